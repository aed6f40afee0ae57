#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QImage;
struct jpeg_compress_struct;

namespace quillfen {

enum class PictureFormat { Png, Jpeg, Bmp };

// "png", "jpg"/"jpeg" or "bmp", in any case.
std::optional<PictureFormat> formatFromName(const QString& name);
// By the file name's extension: .png, .jpg, .jpeg or .bmp.
std::optional<PictureFormat> formatFromPath(const QString& path);

// What a JPEG gets unless asked otherwise.
inline constexpr int defaultJpegQuality = 90;

// The whole file in that format. BMP gives the very bytes that the save button
// writes; JPEG keeps full colour resolution so that thin red text stays sharp.
// jpegQuality (1 to 100) counts only for JPEG.
QByteArray encodePicture(const QImage& picture, PictureFormat format,
                         int jpegQuality = defaultJpegQuality);

// Lets a writer with settings of its own (the asset generator's template pictures)
// share this one encoder: called once the defaults are set, then again right after
// compression has begun, when markers may be written.
using JpegTuning = std::function<void(jpeg_compress_struct& settings, bool started)>;

// Baseline JFIF at the given quality (1 to 100), YCbCr without chroma
// subsampling (4:4:4), 72 dpi, unless tuned otherwise.
QByteArray encodeJpegFile(const QImage& picture, int quality = defaultJpegQuality,
                          const JpegTuning& tune = {});

} // namespace quillfen
