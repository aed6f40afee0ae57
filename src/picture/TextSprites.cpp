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
    Key key{text, font.pixelHeight(), font.font().bold(), font.font().underline(), colour};
    if (const TextSprite* found = m_sprites.object(key))
        return *found;
    auto* made = new TextSprite(render(text, font, colour));
    const qsizetype cost = std::max<qsizetype>(1, made->ink.sizeInBytes());
    // A run larger than the whole cache is drawn once and not kept.
    if (cost > m_sprites.maxCost()) {
        m_uncached.reset(made);
        return *m_uncached;
    }
    m_sprites.insert(key, made, cost);
    return *m_sprites.object(key);
}

TextSprite TextSprites::render(const QString& text, const PanelFont& font, QRgb colour) {
    // Room for ink beyond the character cell: overhangs, accents, the underline.
    const int pad = font.pixelHeight();
    const int width = font.width(text);
    QImage layer(width + 2 * pad, font.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return {};
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    // Windows draws text left to right unless told otherwise, whatever the locale.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setFont(font.font());
    painter.setPen(QColor(colour));
    painter.drawText(QPoint(pad, pad + font.ascent()), text);
    painter.end();
    const QRect ink = inkRect(layer);
    if (ink.isEmpty())
        return {};
    return {layer.copy(ink), ink.topLeft() - QPoint(pad, pad)};
}

} // namespace quillfen
