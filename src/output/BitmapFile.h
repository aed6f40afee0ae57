#pragma once

#include <QByteArray>

class QImage;

namespace quillfen {

// The saved picture file: a 24-bit uncompressed Windows bitmap of the whole
// picture, rows bottom-up in blue-green-red order, each padded with zero bytes
// to a multiple of 4. Any image format is accepted; a null image gives no bytes.
QByteArray encodeBitmapFile(const QImage& picture);

} // namespace quillfen
