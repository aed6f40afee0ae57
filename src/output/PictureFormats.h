#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QImage;
struct jpeg_compress_struct;

namespace quillfen {

struct Animation;

enum class PictureFormat { Png, Jpeg, Bmp, Webp, Gif };

// "png", "jpg"/"jpeg", "bmp", "webp" or "gif", in any case.
std::optional<PictureFormat> formatFromName(const QString& name);
// By the file name's extension: .png, .jpg, .jpeg, .bmp, .webp or .gif.
std::optional<PictureFormat> formatFromPath(const QString& path);

// The format's usual short name, as formatFromName reads it: "png", "jpg", ...
QString pictureFormatName(PictureFormat format);
// The name a sentence gives it: "PNG", "JPEG", "WebP", ...
QString pictureFormatTitle(PictureFormat format);
// Its media type, as a web server or a clipboard names it: "image/png", ...
QString pictureMediaType(PictureFormat format);
// Whether the format can hold the animation of the search being typed.
bool formatAnimates(PictureFormat format);

// What a JPEG gets unless asked otherwise.
inline constexpr int defaultJpegQuality = 90;

// The whole file in that format. BMP gives the very bytes that the save button
// writes; JPEG keeps full colour resolution so that thin red text stays sharp.
// jpegQuality (1 to 100) counts only for JPEG.
// WebP is lossless; a GIF is the one still frame in at most 256 colours. Empty when
// memory runs out, or for those two when their encoders cannot be loaded
// (see AnimationEncoders.h).
QByteArray encodePicture(const QImage& picture, PictureFormat format,
                         int jpegQuality = defaultJpegQuality);

// The whole animation in that format (see animatePicture), or an empty array for a
// format that cannot animate (see formatAnimates) or whose encoders cannot be loaded.
QByteArray encodeAnimation(const Animation& animation, PictureFormat format);

// Lets a writer with settings of its own (the asset generator's template pictures)
// share this one encoder: called once the defaults are set, then again right after
// compression has begun, when markers may be written.
using JpegTuning = std::function<void(jpeg_compress_struct& settings, bool started)>;

// Baseline JFIF at the given quality (1 to 100), YCbCr without chroma
// subsampling (4:4:4), 72 dpi, unless tuned otherwise.
QByteArray encodeJpegFile(const QImage& picture, int quality = defaultJpegQuality,
                          const JpegTuning& tune = {});

} // namespace quillfen
