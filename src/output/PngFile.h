#pragma once

#include <QByteArray>

class QImage;

namespace quillfen {

// An 8-bit RGB PNG of the picture (any image format is accepted); a null picture
// gives no bytes. The same pixels always give the same bytes, whatever was encoded
// before, so a file may be named by what it shows.
QByteArray encodePngFile(const QImage& picture);

} // namespace quillfen
