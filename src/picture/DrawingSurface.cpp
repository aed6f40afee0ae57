#include "picture/DrawingSurface.h"

#include "picture/JpegDecoder.h"
#include "picture/PanelFont.h"
#include "picture/TextCut.h"
#include "picture/TextSprites.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cstring>

namespace quillfen {

namespace {

// Texts up to this length are measured and drawn whole; beyond it, drawing and
// measuring a whole text (up to 32,767 characters) costs milliseconds.
constexpr qsizetype shortText = 256;
constexpr std::size_t maxCachedFonts = 32;

// How far past the right edge a cut text must still reach. Glyphs whose shaping
// could differ at the cut, and glyph ink that overhangs its pen position, stay
// well beyond the edge with this much room.
int edgeMargin(const PanelFont& font) {
    return 4 * font.pixelHeight() + 4;
}

// Whether ink of a text whose character cell starts at row y can reach the picture;
// ink may reach a little outside the cell (accents, descenders, the underline).
bool rowVisible(int y, const PanelFont& font, int pictureHeight) {
    const int pad = font.pixelHeight();
    return y - pad < pictureHeight && y + font.height() + pad > 0;
}

} // namespace

DrawingSurface::DrawingSurface(QSize clientSize, qreal dpi)
    : m_sprites(std::make_unique<TextSprites>()),
      m_backgroundColour(QPalette().color(QPalette::Button)), m_dpi(dpi) {
    m_picture = QImage(clientSize.expandedTo({1, 1}), QImage::Format_RGB32);
    remakeBackground();
    remakePicture();
}

DrawingSurface::~DrawingSurface() {
    endPainting();
}

const QImage& DrawingSurface::picture() const {
    endPainting();
    return m_picture;
}

QPainter& DrawingSurface::painter() {
    if (!m_painter)
        m_painter = std::make_unique<QPainter>(&m_picture);
    return *m_painter;
}

void DrawingSurface::endPainting() const {
    m_painter.reset();
}

void DrawingSurface::setChangeListener(ChangeListener listener) {
    m_listener = std::move(listener);
}

void DrawingSurface::resize(QSize clientSize) {
    clientSize = clientSize.expandedTo({1, 1});
    if (clientSize == m_picture.size())
        return;
    endPainting();
    m_picture = QImage(clientSize, QImage::Format_RGB32);
    remakeBackground();
    remakePicture();
}

void DrawingSurface::setDpi(qreal dpi) {
    m_dpi = dpi;
    m_currentFont.reset();
}

void DrawingSurface::setBackgroundPicture(const QByteArray& bytes) {
    m_backgroundBytes = bytes;
    m_decoded = decodeJpeg(bytes);
    remakeBackground();
    remakePicture();
}

void DrawingSurface::setBackgroundColour(const QColor& colour) {
    m_backgroundColour = colour;
    remakeBackground();
    remakePicture();
}

QRect DrawingSurface::pictureLayout(QSize client, QSize picture) {
    const qint64 W = client.width(), H = client.height();
    qint64 w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0)
        return {};
    if (w > W || h > H) {
        // s = min(W / w, H / h) in whole-number arithmetic, sizes truncated.
        if (W * h <= H * w) {
            h = h * W / w;
            w = W;
        } else {
            w = w * H / h;
            h = H;
        }
    }
    return QRect(static_cast<int>((W - w) / 2), static_cast<int>((H - h) / 2), static_cast<int>(w),
                 static_cast<int>(h));
}

void DrawingSurface::setTextColour(quint32 colourRef) {
    m_textColour = colourRef;
}

QColor DrawingSurface::colourFromRef(quint32 colourRef) {
    return QColor(colourRef & 0xff, (colourRef >> 8) & 0xff, (colourRef >> 16) & 0xff);
}

void DrawingSurface::setFontSize(int points) {
    m_fontSize = points;
    m_currentFont.reset();
}

void DrawingSurface::setFontBold(bool bold) {
    m_fontBold = bold;
    m_currentFont.reset();
}

void DrawingSurface::setFontUnderline(bool underline) {
    m_fontUnderline = underline;
    m_currentFont.reset();
}

const QFont& DrawingSurface::font() const {
    return currentFont()->font();
}

int DrawingSurface::fontPixelHeight() const {
    return PanelFont::pixelHeightFor(m_fontSize, m_dpi);
}

const std::shared_ptr<const PanelFont>& DrawingSurface::currentFont() const {
    if (m_currentFont)
        return m_currentFont;
    const FontKey key{fontPixelHeight(), m_fontBold, m_fontUnderline};
    auto found = m_fonts.find(key);
    if (found == m_fonts.end()) {
        if (m_fonts.size() >= maxCachedFonts)
            m_fonts.clear();
        found = m_fonts
                    .emplace(key, std::make_shared<const PanelFont>(key.pixelHeight, key.bold,
                                                                    key.underline))
                    .first;
    }
    m_currentFont = found->second;
    return m_currentFont;
}

QPoint DrawingSurface::writePosition() const {
    for (const PendingWidth& pending : m_pendingWidths)
        m_writePosition.rx() += pending.font->width(pending.text);
    m_pendingWidths.clear();
    return m_writePosition;
}

void DrawingSurface::setWritePosition(int x, int y) {
    m_pendingWidths.clear();
    m_writePosition = QPoint(x, y);
}

bool DrawingSurface::writePositionInSight() const {
    if (!m_pendingWidths.empty())
        return false;
    const PanelFont& font = *currentFont();
    return m_writePosition.x() < m_picture.width() + font.pixelHeight() &&
           rowVisible(m_writePosition.y(), font, m_picture.height());
}

void DrawingSurface::clear() {
    endPainting();
    const auto bytes = static_cast<std::size_t>(m_picture.sizeInBytes());
    if (m_picture.isDetached())
        std::memcpy(m_picture.bits(), m_backgroundFrame.constBits(), bytes);
    else
        m_picture = m_backgroundFrame.copy();
    setWritePosition(0, 0);
    notify(m_picture.rect());
}

void DrawingSurface::write(const QString& text) {
    if (text.isEmpty())
        return;
    const std::shared_ptr<const PanelFont>& font = currentFont();
    // Once a write ran past the right edge, the position stays out of sight for
    // the rest of the line; only its width is owed.
    if (!m_pendingWidths.empty()) {
        m_pendingWidths.push_back({text, font});
        return;
    }
    const int width = drawText(m_writePosition.x(), m_writePosition.y(), text, *font);
    if (width >= 0)
        m_writePosition.rx() += width;
    else
        m_pendingWidths.push_back({text, font});
}

void DrawingSurface::writeAt(int x, int y, const QString& text) {
    if (text.isEmpty())
        return;
    drawText(x, y, text, *currentFont());
}

int DrawingSurface::drawText(int x, int y, const QString& text, const PanelFont& font) {
    // Short texts are measured whole (the width is remembered); a long one only as
    // far as it can reach the picture.
    const int width = text.size() <= shortText ? font.width(text) : -1;
    const int reach = m_picture.width() + edgeMargin(font);
    if (!rowVisible(y, font, m_picture.height()) || x >= reach)
        return width;
    if (width >= 0 && (qint64(x) + width <= reach || x + width <= 0)) {
        if (x + width + font.pixelHeight() > 0)
            paintText(x, y, text, font);
        return width;
    }
    const qsizetype prefix = visiblePrefix(x, text, font);
    if (prefix < text.size()) {
        paintVisiblePart(x, y, text.left(prefix), font);
        return width;
    }
    // Not cut: the text may well end in sight, and what follows it needs its width.
    paintVisiblePart(x, y, text, font);
    return font.width(text);
}

qsizetype DrawingSurface::visiblePrefix(int x, const QString& text, const PanelFont& font) const {
    // The prefix must end this far right of x; everything a glyph after the cut
    // could paint then lies beyond the right edge.
    const qint64 needed = qint64(m_picture.width()) + edgeMargin(font) - x;
    const qsizetype length = text.size();
    TextCut cut(text);
    qsizetype count =
        std::min<qsizetype>(length, needed / std::max(1, font.pixelHeight() / 2) + 16);
    for (;;) {
        cut.scanTo(count);
        while (!cut.cutHere())
            cut.scanTo(cut.scanned() + 1);
        count = cut.scanned();
        if (count == length)
            return length;
        const int width = font.width(text.left(count));
        if (width >= needed)
            return count;
        // Grow by the characters still missing at the average width so far.
        const qint64 perChar = std::max<qint64>(1, width / std::max<qsizetype>(1, count));
        count = std::min<qsizetype>(length, count + (needed - width) / perChar + 16);
    }
}

void DrawingSurface::paintText(int x, int y, const QString& text, const PanelFont& font) {
    blend(QPoint(x, y), m_sprites->sprite(text, font, colourFromRef(m_textColour).rgb()));
}

void DrawingSurface::paintVisiblePart(int x, int y, const QString& text, const PanelFont& font) {
    // The picture's rectangle as seen from the text's character cell, no taller than
    // the rows its ink can reach.
    const int pad = font.pixelHeight();
    const QRect window = QRect(QPoint(-x, -y), m_picture.size()) &
                         QRect(-x, -pad, m_picture.width(), font.height() + 2 * pad);
    if (window.isEmpty())
        return;
    blend(QPoint(x, y), m_sprites->sprite(text, font, colourFromRef(m_textColour).rgb(), window));
}

void DrawingSurface::blend(QPoint cell, const TextSprite& sprite) {
    if (sprite.ink.isNull())
        return;
    const QPoint at = cell + sprite.offset;
    const QRect changed = QRect(at, sprite.ink.size()) & m_picture.rect();
    if (changed.isEmpty())
        return;
    painter().drawImage(changed.topLeft(), sprite.ink, changed.translated(-at));
    notify(changed);
}

void DrawingSurface::remakeBackground() {
    m_backgroundFrame = QImage(m_picture.size(), QImage::Format_RGB32);
    m_backgroundFrame.fill(m_backgroundColour);
    if (m_decoded.isNull())
        return;
    const QRect target = pictureLayout(m_backgroundFrame.size(), m_decoded.size());
    if (target.isEmpty())
        return;
    QPainter painter(&m_backgroundFrame);
    if (target.size() == m_decoded.size())
        painter.drawImage(target.topLeft(), m_decoded);
    else
        painter.drawImage(target, m_decoded.scaled(target.size(), Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation));
}

void DrawingSurface::remakePicture() {
    endPainting();
    m_picture = m_backgroundFrame.copy();
    notify(m_picture.rect());
}

void DrawingSurface::notify(const QRect& rect) const {
    if (m_listener && !rect.isEmpty())
        m_listener(rect);
}

} // namespace quillfen
