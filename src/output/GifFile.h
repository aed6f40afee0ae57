#pragma once

#include <QByteArray>

class QImage;

namespace quillfen {

struct Animation;

// The picture as a GIF of one frame, in at most 256 colours without dithering;
// empty when it cannot be made.
QByteArray encodeGifFile(const QImage& picture);

// The animation as a GIF that plays for ever: each frame the rectangle it changes,
// drawn over the frames before it, where the pixels it leaves as they were are
// transparent; every frame has its own palette of at most 256 colours.
QByteArray encodeGifAnimation(const Animation& animation);

} // namespace quillfen
