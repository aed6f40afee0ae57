#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace quillfen {

// The picture's values as people and programs write them, read by one set of rules
// for the command line and the service, so that both take and refuse the same.

// A whole number in plain ASCII digits within [low, high]: no sign, no space, no
// other script's digits and no leading zero ("02" is refused; "0" alone is zero).
// One spelling per number keeps addresses, cache keys and scripts unambiguous.
std::optional<int> plainNumber(QStringView text, int low, int high);

// Pixels per picture pixel: a 659N x 127N picture.
inline constexpr int smallestScale = 1;
inline constexpr int largestScale = 4;
inline constexpr const char* scaleRule =
    QT_TRANSLATE_NOOP("PictureValues", "a whole number from 1 to 4");
std::optional<int> scaleFrom(QStringView text);

// The longest text the window's edit boxes take, in UTF-16 units, for the search
// word and the suggestions alike.
inline constexpr qsizetype maxTextLength = 32767;
inline constexpr const char* textRule =
    QT_TRANSLATE_NOOP("PictureValues", "longer than 32767 characters");
inline bool textFits(const QString& text) {
    return text.size() <= maxTextLength;
}

// The text up to the last whole grapheme within `longest` UTF-16 units: never half a
// flag, an accent without its letter or a dangling joiner.
QString graphemesWithin(const QString& text, qsizetype longest);

} // namespace quillfen
