#pragma once

class QByteArray;
class QImage;

namespace quillfen {

// Decodes a complete JPEG file into an RGB32 image with libjpeg. Bytes that are not
// a whole JPEG picture (garbage, a truncated file, an unsupported colour space) give
// a null image; the decoder never aborts the program.
QImage decodeJpeg(const QByteArray& bytes);

} // namespace quillfen
