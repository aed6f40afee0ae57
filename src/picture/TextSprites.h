#pragma once

#include "picture/PanelFont.h"

#include <QCache>
#include <QImage>
#include <QPoint>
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

private:
    struct Key {
        QString text;
        int pixelHeight = 0;
        bool bold = false;
        bool underline = false;
        QRgb colour = 0;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, TextHash{}(key.text), key.pixelHeight, key.bold, key.underline,
                              key.colour);
        }
    };

    static TextSprite render(const QString& text, const PanelFont& font, QRgb colour);

    // Bytes of ink kept: a few screenfuls.
    QCache<Key, TextSprite> m_sprites{8 * 1024 * 1024};
    std::unique_ptr<TextSprite> m_uncached;
};

} // namespace quillfen
