#include "picture/TextSprites.h"

#include "picture/PanelFont.h"

#include <QColor>
#include <QPainter>
#include <QRect>

namespace quillfen {

namespace {

// The smallest rectangle holding every pixel that is not fully transparent.
QRect inkRect(const QImage& layer) {
    int top = layer.height(), bottom = -1, left = layer.width(), right = -1;
    for (int y = 0; y < layer.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        int first = 0;
        while (first < layer.width() && row[first] == 0)
            ++first;
        if (first == layer.width())
            continue;
        int last = layer.width() - 1;
        while (row[last] == 0)
            --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

const TextSprite& TextSprites::sprite(const QString& text, const PanelFont& font, QRgb colour) {
    return find({text, font.pixelHeight(), font.font().bold(), font.font().underline(), colour, {}},
                font);
}

const TextSprite& TextSprites::sprite(const QString& text, const PanelFont& font, QRgb colour,
                                      const QRect& window) {
    return find(
        {text, font.pixelHeight(), font.font().bold(), font.font().underline(), colour, window},
        font);
}

const TextSprite& TextSprites::find(const Key& key, const PanelFont& font) {
    if (const TextSprite* found = m_sprites.object(key))
        return *found;
    // Room for ink beyond the character cell: overhangs, accents, the underline.
    const int pad = font.pixelHeight();
    const QRect window = key.window.isNull() ? QRect(-pad, -pad, font.width(key.text) + 2 * pad,
                                                     font.height() + 2 * pad)
                                             : key.window;
    auto* made = new TextSprite(render(key.text, font, key.colour, window));
    // The key's text counts too: a long text may key a sprite with little or no ink.
    const qsizetype cost = made->ink.sizeInBytes() + key.text.size() * qsizetype(sizeof(QChar)) +
                           qsizetype(sizeof(TextSprite));
    // A run larger than the whole cache is drawn once and not kept.
    if (cost > m_sprites.maxCost()) {
        m_uncached.reset(made);
        return *m_uncached;
    }
    m_sprites.insert(key, made, cost);
    return *m_sprites.object(key);
}

TextSprite TextSprites::render(const QString& text, const PanelFont& font, QRgb colour,
                               const QRect& window) {
    QImage layer(window.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return {};
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    // Windows draws text left to right unless told otherwise, whatever the locale.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setFont(font.font());
    painter.setPen(QColor(colour));
    painter.drawText(QPoint(-window.left(), -window.top() + font.ascent()), text);
    painter.end();
    const QRect ink = inkRect(layer);
    if (ink.isEmpty())
        return {};
    return {layer.copy(ink), ink.topLeft() + window.topLeft()};
}

} // namespace quillfen
