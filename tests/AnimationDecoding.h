#pragma once

#include <QByteArray>
#include <QImage>
#include <vector>

namespace quillfen::testing {

// An animation (or a still picture) as an independent decoder reads it back.
struct Decoded {
    std::vector<QImage> frames; // each the whole canvas so far, RGB32
    int durationMs = 0;
    int loops = -2;
};

// libwebp's own decoder, frames composed on the canvas.
Decoded decodeWebp(const QByteArray& bytes);

// Qt's GIF reader, which composes each frame over the ones before it.
Decoded decodeGif(const QByteArray& bytes);

} // namespace quillfen::testing
