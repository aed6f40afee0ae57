#pragma once

#include "picture/DrawingSurface.h"
#include "picture/PictureChoice.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

namespace quillfen {

// One frame of an animation as a change of the frame before it.
struct AnimationFrame {
    // Where this frame differs from the one before, in the picture's pixels: the
    // whole picture for the first frame, an empty rectangle when nothing changed.
    QRect changed;
    // The pixels of that rectangle (RGB32, changed.size()).
    QImage pixels;
    // How long the frame stays, in milliseconds (whole hundredths of a second).
    int delayMs = 0;
};

struct Animation {
    // The picture's size in pixels.
    QSize size;
    std::vector<AnimationFrame> frames;

    int durationMs() const;
};

// Puts a frame's changed pixels on the picture of the frames before it.
void applyFrame(QImage& canvas, const AnimationFrame& frame);

// The same animation smoothly resized: each frame is the whole picture so far,
// resized, then stored again as the rectangle where it differs from the one before.
Animation resizedAnimation(const Animation& animation, const QSize& size);

// The search being typed, as frames: the page with an empty search box and a
// blinking caret; the search word one grapheme at a time, the caret after it;
// a pause as the search is sent, the caret gone; then the answer, the
// did-you-mean line or the no-results sentence, held for a while before the
// animation starts over. Until the answer the caption and the line are not there.
// The last frame is the picture drawPicture gives for the same arguments, pixel for
// pixel. Long words are typed in larger steps past their first 30 graphemes, so the
// animation never runs past 7 seconds (44 frames); an empty word goes straight
// from the blinking caret to the answer.
Animation animatePicture(SearchEngine engine, PictureStyle style, const QString& query,
                         const QString& suggestions, qreal scale = 1,
                         qreal dpi = DrawingSurface::defaultDpi);

} // namespace quillfen
