#include "picture/Composition.h"

#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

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

// Hands out the items of splitText one at a time, so that a composition can stop
// at the panel's edge without splitting a 32,767-character text first.
class TextSplitter {
public:
    TextSplitter(QStringView text, QStringView separator) : m_text(text), m_separator(separator) {}

    bool next(QStringView& item) {
        if (m_separator.isEmpty()) {
            item = m_text.sliced(m_start);
            m_start = m_text.size();
            return !item.isEmpty();
        }
        while (m_text.size() - m_at >= m_separator.size()) {
            if (m_text.sliced(m_at, m_separator.size()) == m_separator) {
                item = m_text.sliced(m_start, m_at - m_start);
                m_at += m_separator.size();
                m_start = m_at;
                return true;
            }
            // Never look for the separator inside a character.
            m_at += m_text.at(m_at).isHighSurrogate() && m_at + 1 < m_text.size() ? 2 : 1;
        }
        // What follows the last separator is an item only when it is not empty.
        item = m_text.sliced(m_start);
        m_start = m_at = m_text.size();
        return !item.isEmpty();
    }

private:
    QStringView m_text;
    QStringView m_separator;
    qsizetype m_start = 0;
    qsizetype m_at = 0;
};

} // namespace

QStringList splitText(const QString& text, const QString& separator) {
    QStringList items;
    TextSplitter splitter(text, separator);
    for (QStringView item; splitter.next(item);)
        items.append(item.toString());
    return items;
}

void composeSearchBox(DrawingSurface& surface, const PlacementRecord& placement,
                      const QString& query) {
    surface.clear();
    surface.setTextColour(textBlack);
    surface.setFontSize(12);
    surface.setFontBold(false);
    surface.setFontUnderline(false);
    surface.setWritePosition(placement.queryX, placement.queryY);
    surface.write(query);
}

void composePicture(DrawingSurface& surface, SearchEngine engine, PictureStyle style,
                    const PlacementRecord& placement, const QString& query,
                    const QString& suggestions) {
    const bool baidu = engine == SearchEngine::Baidu;
    composeSearchBox(surface, placement, query);

    if (style == PictureStyle::DidYouMean) {
        TextSplitter suggestionWords(suggestions, wordSeparator);
        if (baidu)
            setLineStyle(surface, 10, textRed, true, true);
        else
            setLineStyle(surface, 12, textRed, false, true);
        surface.setWritePosition(placement.lineX, placement.lineY);
        // Once the line has run past the right edge, the words left can change no
        // pixel; they are not written, so the write position stops out of sight.
        for (QStringView word; surface.writePositionInSight() && suggestionWords.next(word);) {
            surface.setFontUnderline(true);
            surface.write(word.toString());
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

void setPictureTemplate(DrawingSurface& surface, SearchEngine engine, PictureStyle style) {
    surface.setBackgroundPicture(templateFor(engine, style), sharperTemplatesFor(engine, style));
}

QImage drawPicture(SearchEngine engine, PictureStyle style, const QString& query,
                   const QString& suggestions, qreal scale, qreal dpi) {
    DrawingSurface surface(DrawingSurface::panelSize, dpi);
    surface.setScale(scale);
    setPictureTemplate(surface, engine, style);
    composePicture(surface, engine, style, placementFor(style, engine), query, suggestions);
    return surface.picture();
}

} // namespace quillfen
