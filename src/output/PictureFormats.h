#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QImage;

namespace quillfen {

enum class PictureFormat { Png, Jpeg, Bmp };

// "png", "jpg"/"jpeg" or "bmp", in any case.
std::optional<PictureFormat> formatFromName(const QString& name);
// By the file name's extension: .png, .jpg, .jpeg or .bmp.
std::optional<PictureFormat> formatFromPath(const QString& path);

// The whole file in that format. BMP gives the very bytes that the save button
// writes; JPEG keeps full colour resolution so that thin red text stays sharp.
QByteArray encodePicture(const QImage& picture, PictureFormat format);

// Baseline JFIF at quality 95, YCbCr without chroma subsampling, 72 dpi.
QByteArray encodeJpegFile(const QImage& picture);

} // namespace quillfen
