#pragma once

#include <QByteArray>
#include <QList>

class QImage;

namespace quillfen::assetgen {

// A Windows icon file holding every image given (32 bits per pixel, square, at
// most 256 pixels), in the order given. The 256-pixel image is stored as PNG, the
// smaller ones as bitmaps with their transparency mask, as older Windows versions
// expect.
QByteArray encodeIco(const QList<QImage>& images);

} // namespace quillfen::assetgen
