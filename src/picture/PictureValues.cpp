#include "picture/PictureValues.h"

namespace quillfen {

std::optional<int> plainNumber(QStringView text, int low, int high) {
    // Ten digits cannot overflow the long long below.
    if (text.isEmpty() || text.size() > 10 || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    long long value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return int(value);
}

std::optional<int> scaleFrom(QStringView text) {
    return plainNumber(text, smallestScale, largestScale);
}

} // namespace quillfen
