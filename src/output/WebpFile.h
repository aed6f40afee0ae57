#pragma once

#include <QByteArray>

class QImage;

namespace quillfen {

struct Animation;

// A lossless WebP of the picture, so the thin red text keeps every pixel; empty
// only when memory runs out.
QByteArray encodeWebpFile(const QImage& picture);

// The animation as a looping lossless WebP: each frame stored as the rectangle it
// changes, its last frame the very pixels of the still picture.
QByteArray encodeWebpAnimation(const Animation& animation);

} // namespace quillfen
