#pragma once

#include "picture/DrawingSurface.h"
#include "picture/PictureChoice.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace quillfen {

struct PlacementRecord;

// The two no-results sentences, each split around the search word.
inline const QString baiduNoResultsHead = QStringLiteral(u"抱歉，您输入的内容“");
inline const QString baiduNoResultsTail = QStringLiteral(u"”不在查询范围内。");
inline const QString googleNoResultsHead = QStringLiteral(u"找不到和您的查询 \"");
inline const QString googleNoResultsTail = QStringLiteral(u"\" 相符的内容或信息。");

// Colour references of the written texts.
constexpr quint32 textBlack = 0;
constexpr quint32 textRed = 204;

// Splits the text at every occurrence of the separator. Items may be empty (leading
// or doubled separators); what follows the last separator is an item only when it
// is not empty; an empty text gives no items.
QStringList splitText(const QString& text, const QString& separator);

// Gives the surface the engine's template for this kind of picture, with its
// sharper drawings for surfaces at a scale above 1.
void setPictureTemplate(DrawingSurface& surface, SearchEngine engine, PictureStyle style);

// Repaints the surface with its background and writes the search word in the search
// box; the write position then stands right after the word, where a caret would.
void composeSearchBox(DrawingSurface& surface, const PlacementRecord& placement,
                      const QString& query);

// Composes the joke picture on the surface: the background, the search word in
// the search box, then the suggestion words or the no-results sentence as one line.
// The picture depends only on the surface's background and these arguments.
void composePicture(DrawingSurface& surface, SearchEngine engine, PictureStyle style,
                    const PlacementRecord& placement, const QString& query,
                    const QString& suggestions);

// The whole picture without a window, on the engine's and style's template, for
// the command line and any other caller with no panel: 659 x 127 pixels times the
// scale (rounded up), the background and texts drawn at that resolution and laid
// out exactly as at scale 1. At scale 1 and the default dpi these are the pixels
// the window's panel shows and its save button writes.
QImage drawPicture(SearchEngine engine, PictureStyle style, const QString& query,
                   const QString& suggestions, qreal scale = 1,
                   qreal dpi = DrawingSurface::defaultDpi);

} // namespace quillfen
