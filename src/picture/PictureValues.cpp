/*
 * Reads a number under one strict spelling rule and cuts a text back to a whole grapheme;
 * scaleFrom is plainNumber bound to the scale range.
 */
#include "picture/PictureValues.h"

#include <QTextBoundaryFinder>
#include <algorithm>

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

QString graphemesWithin(const QString& text, qsizetype longest) {
    if (text.size() <= longest)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // Position longest may fall inside a grapheme, and then the boundary before it is used: with
    // longest 3 and a four-unit flag first, nothing of the flag is kept.
    graphemes.setPosition(longest);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return text.left(std::max<qsizetype>(graphemes.position(), 0));
}

} // namespace quillfen
