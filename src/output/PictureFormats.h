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

// How a JPEG file is written. Always baseline YCbCr without chroma subsampling.
struct JpegSettings {
    int quality = 95; // 1 to 100
    int jfifMinorVersion = 1;
    int densityUnit = 1; // 0 none (pixel aspect only), 1 dots per inch
    int xDensity = 72;
    int yDensity = 72;
    bool adobeMarker = false; // an APP14 segment recording the colour transform
    QByteArray app12;         // the data of an APP12 segment, when not empty
};

QByteArray encodeJpegFile(const QImage& picture, const JpegSettings& settings = {});

// An 8-bit RGB PNG; empty only when memory runs out.
QByteArray encodePngFile(const QImage& picture);

} // namespace quillfen
