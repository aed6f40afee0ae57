#include "picture/DrawingSurface.h"

#include "picture/JpegDecoder.h"
#include "picture/PanelFont.h"
#include "picture/TextCut.h"

#include <QPainter>
#include <QPalette>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

namespace quillfen {

namespace {

// Texts up to this length are measured and drawn whole; beyond it, drawing and
// measuring a whole text (up to 32,767 characters) costs milliseconds.
constexpr qsizetype shortText = 256;
constexpr std::size_t maxCachedFonts = 32;
// More rectangles than this to restore, and clear() copies the whole frame.
constexpr std::size_t maxDrawnRects = 32;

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

bool invisibleFormat(char32_t c) {
    // Latin, Chinese and most other letters answer without a table lookup.
    if (c < 0xad || (c > 0xad && c < 0x180e) || (c > 0x2064 && c < 0xfeff))
        return false;
    if (c >= 0xe0000 && c <= 0xe007f)
        return true;
    return QChar::category(c) == QChar::Other_Format && QChar::direction(c) == QChar::DirBN;
}

// Letters of right-to-left scripts and their marks, nothing else: one run, drawn
// from its last character on the left to its first on the right.
bool isRightToLeftOnly(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
            ++i;
        }
        const QChar::Direction direction = QChar::direction(c);
        if (direction != QChar::DirR && direction != QChar::DirAL && direction != QChar::DirNSM)
            return false;
    }
    return true;
}

// The text without its long runs of invisible format characters (zero-width
// joiners, tag characters and the like: no ink, no width, no say in the direction).
// Short runs stay, since they join or build emoji sequences (a flag's tags run to
// seven); a longer run builds no sequence, yet laid out whole, each of its
// characters would send the font fallback looking through every face. Of a long
// run only its first two joiner controls stay: they join or part the letters on
// either side as the whole run does, and two, unlike one, make no emoji sequence
// of the pictographs around them.
QString withoutLongInvisibleRuns(const QString& text) {
    constexpr qsizetype longestKept = 64;
    QString result;
    qsizetype copiedTo = 0, runStart = 0, runLength = 0;
    // Not a QString: emptied after every character that is not invisible, it would
    // allocate again for each joiner of an emoji sequence.
    char16_t joiners[2];
    qsizetype joinerCount = 0;
    // The last answers of invisibleFormat, by the character's last four bits: a run
    // of 30,000 joiners, or emoji families repeated (five characters over and over),
    // would otherwise look each character up in Unicode's tables.
    std::array<std::pair<char32_t, bool>, 16> answers;
    answers.fill({0x110000, false}); // no character
    auto invisible = [&answers](char32_t c) {
        auto& [known, answer] = answers[c % answers.size()];
        if (known != c) {
            known = c;
            answer = invisibleFormat(c);
        }
        return answer;
    };
    auto endRun = [&](qsizetype end) {
        if (runLength > longestKept) {
            result.append(QStringView(text).sliced(copiedTo, runStart - copiedTo));
            result.append(QStringView(joiners, joinerCount));
            copiedTo = end;
        }
        runLength = 0;
        joinerCount = 0;
    };
    const ushort* const units = text.utf16();
    for (qsizetype i = 0; i < text.size();) {
        // Runs of tag characters (U+E0000 to U+E007F), the longest seen, pass here
        // two at a time.
        if (runLength > 0) {
            const qsizetype from = i;
            for (quint64 four; i + 4 <= text.size(); i += 4) {
                std::memcpy(&four, units + i, sizeof four);
                if ((four & 0xff80ffffff80ffffULL) != 0xdc00db40dc00db40ULL)
                    break;
            }
            runLength += (i - from) / 2;
            if (i == text.size())
                break;
        }
        char32_t c = text.at(i).unicode();
        qsizetype size = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            size = 2;
        }
        if (!invisible(c)) {
            endRun(i);
        } else {
            if (runLength++ == 0)
                runStart = i;
            // Zero-width non-joiner or joiner.
            if (joinerCount < 2 && (c == 0x200c || c == 0x200d))
                joiners[joinerCount++] = char16_t(c);
        }
        i += size;
    }
    endRun(text.size());
    if (copiedTo == 0)
        return text;
    result.append(QStringView(text).sliced(copiedTo));
    return result;
}

// The rectangle scaled by the factor, grown to whole pixels.
QRect scaledOutwards(const QRect& rect, qreal factor) {
    return QRectF(rect.x() * factor, rect.y() * factor, rect.width() * factor,
                  rect.height() * factor)
        .toAlignedRect();
}

QSize deviceSize(QSize client, qreal scale) {
    return {qCeil(client.width() * scale - 1e-6), qCeil(client.height() * scale - 1e-6)};
}

} // namespace

DrawingSurface::DrawingSurface(QSize clientSize, qreal dpi)
    : m_clientSize(clientSize.expandedTo({1, 1})),
      m_backgroundColour(QPalette().color(QPalette::Button)), m_dpi(dpi) {
    chooseFont();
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
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>(&m_picture);
        // The picture imitates Windows' plain text output, which lays a line out left
        // to right whatever the locale; Qt would follow the locale's direction, and
        // a search word would then start at another place under a right-to-left one.
        m_painter->setLayoutDirection(Qt::LeftToRight);
    }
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
    if (clientSize == m_clientSize)
        return;
    m_clientSize = clientSize;
    remakeBackground();
    remakePicture();
}

void DrawingSurface::setScale(qreal scale) {
    scale = std::clamp<qreal>(scale, 1, 4);
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    remakeBackground();
    remakePicture();
}

void DrawingSurface::setDpi(qreal dpi) {
    m_dpi = dpi;
    chooseFont();
}

void DrawingSurface::setBackgroundPicture(const QByteArray& bytes,
                                          const QList<QByteArray>& sharper) {
    m_backgroundBytes = bytes;
    m_sharperBytes = sharper;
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
    chooseFont();
}

void DrawingSurface::setFontBold(bool bold) {
    m_fontBold = bold;
    chooseFont();
}

void DrawingSurface::setFontUnderline(bool underline) {
    m_fontUnderline = underline;
    chooseFont();
}

const QFont& DrawingSurface::font() const {
    return m_font->font();
}

int DrawingSurface::fontPixelHeight() const {
    return PanelFont::pixelHeightFor(m_fontSize, m_dpi);
}

void DrawingSurface::chooseFont() {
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
    m_font = found->second;
}

QPoint DrawingSurface::writePosition() const {
    QPoint position = m_writePosition;
    for (const OwedWidth& owed : m_owed)
        position.rx() += owed.font->width(owed.text);
    return position;
}

void DrawingSurface::setWritePosition(int x, int y) {
    m_owed.clear();
    m_writePosition = QPoint(x, y);
}

bool DrawingSurface::writePositionInSight() const {
    return m_owed.empty() && m_writePosition.x() < m_clientSize.width() + m_font->pixelHeight() &&
           rowVisible(m_writePosition.y(), *m_font, m_clientSize.height());
}

void DrawingSurface::clear() {
    endPainting();
    // Only what was drawn on goes back to the background: a redraw while typing
    // changes a few text rows, and copying the whole frame would cost as much as
    // drawing them.
    if (m_drawn.size() > maxDrawnRects)
        m_drawn = {m_picture.rect()};
    const qsizetype depth = 4; // both frames are RGB32
    for (const QRect& rect : m_drawn) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memcpy(m_picture.scanLine(y) + rect.left() * depth,
                        m_backgroundFrame.constScanLine(y) + rect.left() * depth,
                        static_cast<std::size_t>(rect.width() * depth));
    }
    for (const QRect& rect : std::exchange(m_drawn, {}))
        notify(toClient(rect));
    setWritePosition(0, 0);
}

void DrawingSurface::write(const QString& text) {
    if (text.isEmpty())
        return;
    // Once a write ran past the right edge, the position stays out of sight for
    // the rest of the line; only its width is owed.
    if (!m_owed.empty()) {
        m_owed.push_back({text, m_font});
        return;
    }
    const int width = drawText(m_writePosition.x(), m_writePosition.y(), text, *m_font);
    if (width >= 0)
        m_writePosition.rx() += width;
    else
        m_owed.push_back({text, m_font});
}

void DrawingSurface::writeAt(int x, int y, const QString& text) {
    if (text.isEmpty())
        return;
    drawText(x, y, text, *m_font);
}

int DrawingSurface::drawText(int x, int y, const QString& text, const PanelFont& font,
                             bool mayBeThin, bool typed) {
    // Short texts are measured whole; a long one only as far as it can reach the
    // picture.
    const int width = text.size() <= shortText ? font.width(text) : -1;
    const int reach = m_clientSize.width() + edgeMargin(font);
    if (!rowVisible(y, font, m_clientSize.height()) || x >= reach)
        return width;
    if (width >= 0) {
        // Spaces without an underline leave no ink; the suggestion line writes two
        // after every word.
        const bool blank =
            !font.font().underline() &&
            std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char(' '); });
        if (!blank && x + width + font.pixelHeight() > 0)
            paintText(x, y, text, font, width);
        return width;
    }
    // Nothing but invisible controls (32,000 isolates, overrides closed again):
    // laid out, each would cost a search through the font fallback for nothing.
    // Underlined, Qt still draws a dot of underline for them.
    if (!font.font().underline() && isInvisibleText(text))
        return 0;
    // Marks stacked beyond any script's need draw nothing the picture keeps.
    // The passes remember the text as typed, not what they made of it.
    if (const QString fewerMarks = typed ? m_marksPass(text) : withoutExcessMarks(text);
        fewerMarks.size() < text.size())
        return drawText(x, y, fewerMarks, font, mayBeThin, false);
    // Nor do directional controls nested past the deepest level.
    if (const QString fewer = typed ? m_controlsPass(text) : withoutOverflowingControls(text);
        fewer.size() < text.size())
        return drawText(x, y, fewer, font, mayBeThin, false);
    // Right-to-left letters alone are laid out from the text's end: its last
    // characters are what shows.
    if (isRightToLeftOnly(text)) {
        const auto [from, suffixWidth] = visibleSuffix(x, text, font);
        paintText(x, y, text.mid(from), font, suffixWidth);
        return from > 0 ? -1 : suffixWidth;
    }
    auto [prefix, prefixWidth] = visiblePrefix(x, text, font, mayBeThin);
    if (prefix < 0) {
        // Characters that draw nothing, in a row where the text shows; measured as
        // they are, a long run of them would cost milliseconds. Runs beyond what
        // shows are left alone: they change nothing there, and finding them takes a
        // pass over the whole text, on every keystroke.
        const QString visible = withoutLongInvisibleRuns(text);
        if (visible.size() < text.size())
            return drawText(x, y, visible, font, true, false);
        // Short runs only (a flag's tags): measured as they are.
        std::tie(prefix, prefixWidth) = visiblePrefix(x, text, font, false);
    }
    paintText(x, y, text.left(prefix), font, prefixWidth);
    // Not cut: the text may well end in sight, and what follows it needs its width.
    return prefix < text.size() ? -1 : prefixWidth;
}

std::pair<qsizetype, int> DrawingSurface::visiblePrefix(int x, const QString& text,
                                                        const PanelFont& font,
                                                        bool mayBeThin) const {
    // The prefix must end this far right of x; everything a glyph after the cut
    // could paint then lies beyond the right edge.
    const qint64 needed = qint64(m_clientSize.width()) + edgeMargin(font) - x;
    const qsizetype length = text.size();
    TextCut cut(text);
    // A first guess from the width of the first few characters: Chinese takes
    // twice the room of Latin, and a guess far too long is measured and drawn.
    constexpr qsizetype sample = 16;
    const int sampleWidth = font.width(text.left(sample));
    qsizetype count = std::min<qsizetype>(
        length, sampleWidth <= 0 ? 2 * sample : needed * sample / sampleWidth + 8);
    for (;;) {
        cut.scanTo(count);
        while (!cut.cutHere())
            cut.scanTo(cut.scanned() + 1);
        count = cut.scanned();
        if (mayBeThin && cut.metInvisibleRun())
            return {-1, 0};
        const int width = font.width(text.left(count));
        if (count == length || width >= needed)
            return {count, width};
        // Grow by the characters still missing at the average width so far, and at
        // least double: characters without width (marks, invisible controls) never
        // fill the room, and measuring ever longer prefixes a little longer each
        // time would cost the square of the text's length.
        const qint64 perChar = std::max<qint64>(1, width / std::max<qsizetype>(1, count));
        count = std::min<qsizetype>(
            length, count + std::max<qint64>(count, (needed - width) / perChar + 16));
    }
}

std::pair<qsizetype, int> DrawingSurface::visibleSuffix(int x, const QString& text,
                                                        const PanelFont& font) const {
    const qint64 needed = qint64(m_clientSize.width()) + edgeMargin(font) - x;
    const qsizetype length = text.size();
    constexpr qsizetype sample = 16;
    const int sampleWidth = font.width(text.right(sample));
    qsizetype count = std::min<qsizetype>(
        length, sampleWidth <= 0 ? 2 * sample : needed * sample / sampleWidth + 8);
    for (;;) {
        // Never between a letter and its marks, nor inside a surrogate pair.
        qsizetype from = length - count;
        while (from > 0 && (text.at(from).isLowSurrogate() || text.at(from).isMark()))
            --from;
        const int width = font.width(text.mid(from));
        if (from == 0 || width >= needed)
            return {from, width};
        // At least double, as for a prefix.
        count = std::min(length, std::max(2 * (length - from), length - from + 16));
    }
}

void DrawingSurface::paintText(int x, int y, const QString& text, const PanelFont& font,
                               int width) {
    // Room for ink beyond the character cell: overhangs, accents, the underline.
    // Ink beyond it (marks stacked high) is cut off, since clear() restores no more.
    const int pad = font.pixelHeight();
    const QRect cell(x - pad, y - pad, std::max(0, width) + 2 * pad, font.height() + 2 * pad);
    const QRect changed = toDevice(cell);
    if (changed.isEmpty())
        return;
    QPainter& p = painter();
    p.setClipRect(cell);
    p.setFont(font.font());
    p.setPen(colourFromRef(m_textColour));
    font.draw(p, QPoint(x, y + font.ascent()), text);
    markDrawn(changed);
}

void DrawingSurface::fillRect(const QRect& rect, const QColor& colour) {
    const QRect changed = toDevice(rect);
    if (changed.isEmpty())
        return;
    QPainter& p = painter();
    p.setClipRect(rect);
    p.fillRect(rect, colour);
    markDrawn(changed);
}

void DrawingSurface::markDrawn(const QRect& changed) {
    // The pieces of one line share their rows: restored as one rectangle, the
    // padding between them is copied once.
    if (!m_drawn.empty() && m_drawn.back().top() == changed.top() &&
        m_drawn.back().bottom() == changed.bottom() && m_drawn.back().right() >= changed.left() &&
        m_drawn.back().left() <= changed.right())
        m_drawn.back() |= changed;
    else
        m_drawn.push_back(changed);
    notify(toClient(changed));
}

QRect DrawingSurface::toClient(const QRect& deviceRect) const {
    return scaledOutwards(deviceRect, 1 / m_scale);
}

QRect DrawingSurface::toDevice(const QRect& rect) const {
    return scaledOutwards(rect, m_scale) & m_picture.rect();
}

QImage DrawingSurface::sharpestBackground() const {
    // The sharper picture that needs no enlarging at this scale, else the sharpest.
    const auto wanted = static_cast<qsizetype>(qCeil(m_scale - 1e-6)) - 2;
    if (wanted < 0 || m_sharperBytes.isEmpty())
        return m_decoded;
    const QImage sharper =
        decodeJpeg(m_sharperBytes.at(std::min(wanted, m_sharperBytes.size() - 1)));
    return sharper.isNull() ? m_decoded : sharper;
}

void DrawingSurface::remakeBackground() {
    m_backgroundFrame = QImage(deviceSize(m_clientSize, m_scale), QImage::Format_RGB32);
    m_backgroundFrame.fill(m_backgroundColour);
    if (m_decoded.isNull())
        return;
    const QRect target = pictureLayout(m_clientSize, m_decoded.size());
    if (target.isEmpty())
        return;
    const QImage source = sharpestBackground();
    const QRect deviceTarget = scaledOutwards(target, m_scale);
    QPainter painter(&m_backgroundFrame);
    if (deviceTarget.size() == source.size())
        painter.drawImage(deviceTarget.topLeft(), source);
    else
        painter.drawImage(
            deviceTarget.topLeft(),
            source.scaled(deviceTarget.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void DrawingSurface::remakePicture() {
    endPainting();
    m_picture = m_backgroundFrame.copy();
    m_picture.setDevicePixelRatio(m_scale);
    m_drawn.clear();
    notify(QRect(QPoint(0, 0), m_clientSize));
}

void DrawingSurface::notify(const QRect& rect) const {
    if (m_listener && !rect.isEmpty())
        m_listener(rect);
}

} // namespace quillfen
