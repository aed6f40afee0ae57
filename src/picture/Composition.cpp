#include "picture/Composition.h"

#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"

namespace quillfen {

namespace {

const QString wordSeparator = QStringLiteral(" ");
const QString afterEachWord = QStringLiteral("  ");

// Size, colour, bold, underline: the order in which each line's style is set.
void setLineStyle(DrawingSurface& surface, int points, quint32 colour, bool bold, bool underline) {
    surface.setFontSize(points);
    surface.setTextColour(colour);
    surface.setFontBold(bold);
    surface.setFontUnderline(underline);
}

} // namespace

QStringList splitText(const QString& text, const QString& separator) {
    QStringList items;
    if (text.isEmpty())
        return items;
    if (separator.isEmpty())
        return {text};
    qsizetype start = 0;
    qsizetype at = 0;
    while (text.size() - at >= separator.size()) {
        if (QStringView(text).sliced(at, separator.size()) == separator) {
            items.append(text.sliced(start, at - start));
            at += separator.size();
            start = at;
        } else {
            // Never look for the separator inside a character.
            at += text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        }
    }
    if (start < text.size())
        items.append(text.sliced(start));
    return items;
}

void composePicture(DrawingSurface& surface, SearchEngine engine, PictureStyle style,
                    const PlacementRecord& placement, const QString& query,
                    const QString& suggestions) {
    const bool baidu = engine == SearchEngine::Baidu;
    surface.clear();
    surface.setTextColour(textBlack);
    surface.setFontSize(12);
    surface.setFontBold(false);
    surface.setFontUnderline(false);
    surface.writeAt(placement.queryX, placement.queryY, query);

    if (style == PictureStyle::DidYouMean) {
        const QStringList suggestionWords = splitText(suggestions, wordSeparator);
        if (baidu)
            setLineStyle(surface, 10, textRed, true, true);
        else
            setLineStyle(surface, 12, textRed, false, true);
        surface.setWritePosition(placement.lineX, placement.lineY);
        for (const QString& word : suggestionWords) {
            surface.setFontUnderline(true);
            surface.write(word);
            surface.setFontUnderline(false);
            surface.write(afterEachWord);
        }
        return;
    }

    surface.setWritePosition(placement.lineX, placement.lineY);
    setLineStyle(surface, baidu ? 11 : 12, textBlack, false, false);
    surface.write(baidu ? baiduNoResultsHead : googleNoResultsHead);
    surface.setTextColour(textRed);
    surface.write(query);
    surface.setTextColour(textBlack);
    surface.write(baidu ? baiduNoResultsTail : googleNoResultsTail);
}

} // namespace quillfen
