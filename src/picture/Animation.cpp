#include "picture/Animation.h"

#include "picture/Composition.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstring>
#include <numeric>

namespace quillfen {

namespace {

// The caret blinks once before typing starts.
constexpr int caretShownMs = 400;
constexpr int caretHiddenMs = 400;
constexpr int keystrokeMs = 120;
// As if the button were pressed: the caret leaves the box.
constexpr int sendingMs = 600;
constexpr int answerMs = 3000;
constexpr int longestMs = 7000;
// What is left for typing once the rest is told; long words type faster.
constexpr int typingMs = longestMs - caretShownMs - caretHiddenMs - sendingMs - answerMs;
constexpr qsizetype typedOneByOne = 30;
constexpr qsizetype mostChunks = 10;

// Where the search word ends after each keystroke, in UTF-16 units: the first
// graphemes one at a time, the rest in even chunks.
std::vector<qsizetype> keystrokeEnds(const QString& query) {
    std::vector<qsizetype> graphemeEnds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, query);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        graphemeEnds.push_back(at);
    const auto count = static_cast<qsizetype>(graphemeEnds.size());
    if (count <= typedOneByOne)
        return graphemeEnds;
    std::vector<qsizetype> ends(graphemeEnds.begin(), graphemeEnds.begin() + typedOneByOne);
    const qsizetype rest = count - typedOneByOne;
    const qsizetype chunks = std::min(rest, mostChunks);
    for (qsizetype chunk = 1; chunk <= chunks; ++chunk)
        ends.push_back(graphemeEnds[std::size_t(typedOneByOne + rest * chunk / chunks - 1)]);
    return ends;
}

// The colour of more than half the area's pixels (a majority vote): the ground of an
// area that a little ink disturbs.
QRgb groundOf(const QImage& picture, const QRect& area) {
    QRgb candidate = 0;
    qint64 votes = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (votes == 0)
                candidate = row[x];
            votes += row[x] == candidate ? 1 : -1;
        }
    }
    return candidate;
}

// The smallest rectangle inside the area where the two pictures differ.
QRect differenceOf(const QImage& before, const QImage& after, const QRect& area) {
    QRect bounds;
    const auto rowBytes = static_cast<std::size_t>(area.width()) * sizeof(QRgb);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y)) + area.left();
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y)) + area.left();
        if (std::memcmp(a, b, rowBytes) == 0)
            continue;
        int left = 0, right = area.width() - 1;
        while (a[left] == b[left])
            ++left;
        while (a[right] == b[right])
            --right;
        bounds |= QRect(area.left() + left, y, right - left + 1, 1);
    }
    return bounds;
}

// Takes the surface's picture as the next frame, stored as its change from the one
// before. Only what the surface reported as drawn on is compared.
class FrameRecorder {
public:
    explicit FrameRecorder(DrawingSurface& surface) : m_surface(surface) {
        m_surface.setChangeListener([this](const QRect& rect) { m_drawn |= rect; });
    }
    ~FrameRecorder() { m_surface.setChangeListener({}); }
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    void take(int delayMs) {
        const QImage& picture = m_surface.picture();
        AnimationFrame frame;
        frame.delayMs = delayMs;
        if (m_animation.frames.empty()) {
            m_shown = picture.copy();
            m_shown.setDevicePixelRatio(1);
            m_animation.size = m_shown.size();
            frame.changed = m_shown.rect();
            frame.pixels = m_shown;
        } else {
            frame.changed = differenceOf(m_shown, picture, m_surface.toDevice(m_drawn));
            if (!frame.changed.isEmpty()) {
                frame.pixels = picture.copy(frame.changed);
                frame.pixels.setDevicePixelRatio(1);
                applyFrame(m_shown, frame);
            }
        }
        m_drawn = {};
        m_animation.frames.push_back(std::move(frame));
    }

    Animation finish() { return std::move(m_animation); }

private:
    DrawingSurface& m_surface;
    Animation m_animation;
    // The picture as the frames so far leave it.
    QImage m_shown;
    // Client rectangles drawn on since the last frame.
    QRect m_drawn;
};

} // namespace

int Animation::durationMs() const {
    return std::accumulate(
        frames.cbegin(), frames.cend(), 0,
        [](int sum, const AnimationFrame& frame) { return sum + frame.delayMs; });
}

void applyFrame(QImage& canvas, const AnimationFrame& frame) {
    Q_ASSERT(canvas.depth() == 32 && frame.pixels.depth() == 32);
    const QRect& to = frame.changed;
    const auto rowBytes = static_cast<std::size_t>(to.width()) * 4;
    for (int y = 0; y < to.height(); ++y)
        std::memcpy(canvas.scanLine(to.top() + y) + std::size_t(to.left()) * 4,
                    frame.pixels.constScanLine(y), rowBytes);
}

Animation resizedAnimation(const Animation& animation, const QSize& size) {
    Animation resized{size, {}};
    resized.frames.reserve(animation.frames.size());
    QImage canvas(animation.size, QImage::Format_RGB32);
    QImage before;
    for (const AnimationFrame& frame : animation.frames) {
        // Nothing changed, nothing to scale again (a word typed past the edge).
        if (frame.changed.isEmpty() && !before.isNull()) {
            AnimationFrame still;
            still.delayMs = frame.delayMs;
            resized.frames.push_back(std::move(still));
            continue;
        }
        if (!frame.changed.isEmpty())
            applyFrame(canvas, frame);
        QImage after = canvas.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
        AnimationFrame step;
        step.delayMs = frame.delayMs;
        step.changed = before.isNull() ? after.rect() : differenceOf(before, after, after.rect());
        if (!step.changed.isEmpty())
            step.pixels = after.copy(step.changed);
        resized.frames.push_back(std::move(step));
        before = std::move(after);
    }
    return resized;
}

Animation animatePicture(SearchEngine engine, PictureStyle style, const QString& query,
                         const QString& suggestions, qreal scale, qreal dpi) {
    DrawingSurface surface(DrawingSurface::panelSize, dpi);
    surface.setScale(scale);
    setPictureTemplate(surface, engine, style);
    const PlacementRecord placement = placementFor(style, engine);

    const QRect caption = captionArea(engine, style);
    const QColor ground = QColor::fromRgb(groundOf(surface.picture(), surface.toDevice(caption)));
    composeSearchBox(surface, placement, {});
    const int caretHeight = QFontMetrics(surface.font()).height();

    // The search box holding the first characters of the word, before the answer.
    const auto typed = [&](qsizetype length, bool caret) {
        composeSearchBox(surface, placement, query.left(length));
        if (!caption.isEmpty())
            surface.fillRect(caption, ground);
        // Past the panel's edge the caret is out of sight, and a long word's width
        // is not worth measuring.
        if (caret && surface.writePositionInSight())
            surface.fillRect(QRect(surface.writePosition().x(), placement.queryY, 1, caretHeight),
                             Qt::black);
    };

    FrameRecorder recorder(surface);
    typed(0, true);
    recorder.take(caretShownMs);
    typed(0, false);
    recorder.take(caretHiddenMs);
    const std::vector<qsizetype> ends = keystrokeEnds(query);
    if (!ends.empty()) {
        const int keystroke =
            std::min(keystrokeMs, typingMs / static_cast<int>(ends.size()) / 10 * 10);
        for (const qsizetype end : ends) {
            typed(end, true);
            recorder.take(keystroke);
        }
        typed(query.size(), false);
        recorder.take(sendingMs);
    }
    composePicture(surface, engine, style, placement, query, suggestions);
    recorder.take(answerMs);
    return recorder.finish();
}

} // namespace quillfen
