#pragma once

#include "picture/PanelFont.h"

#include <QCache>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>
#include <memory>

namespace quillfen {

// A text run rendered once onto a transparent layer, cut to its ink.
struct TextSprite {
    QImage ink;    // premultiplied ARGB; null when the run paints nothing
    QPoint offset; // of the ink from the top-left of the character cell
};

// Rendered text runs, most recently used kept. Laying glyphs onto a picture one by
// one costs about a microsecond per Chinese glyph; blending a rendered run costs a
// fraction of that, and a redraw mostly repeats the runs of the previous one (the
// sentences, the suggestion words, the visible start of a long text).
class TextSprites {
public:
    // The run drawn with its character cell's top-left at (0, 0): the glyphs and,
    // when the font has it, the underline, in the given colour.
    const TextSprite& sprite(const QString& text, const PanelFont& font, QRgb colour);
    // Only what of the run lands in the window, given in the same coordinates. The
    // run is still laid out whole, but glyphs outside the window are not rasterised
    // and the layer is no larger than the window.
    const TextSprite& sprite(const QString& text, const PanelFont& font, QRgb colour,
                             const QRect& window);

private:
    struct Key {
        QString text;
        int pixelHeight = 0;
        bool bold = false;
        bool underline = false;
        QRgb colour = 0;
        QRect window; // null for the whole run
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, TextHash{}(key.text), key.pixelHeight, key.bold, key.underline,
                              key.colour, key.window.x(), key.window.y(), key.window.width(),
                              key.window.height());
        }
    };

    const TextSprite& find(const Key& key, const PanelFont& font);
    static TextSprite render(const QString& text, const PanelFont& font, QRgb colour,
                             const QRect& window);

    // Bytes of ink and of the texts that key it: about six panels' worth, far more
    // than one redraw uses. Each surface has its own, and a larger one only fills up
    // with runs that never come back.
    QCache<Key, TextSprite> m_sprites{2 * 1024 * 1024};
    std::unique_ptr<TextSprite> m_uncached;
};

} // namespace quillfen
