#include "JpegWriter.h"

#include "output/PictureFormats.h"

#include <QImage>
#include <array>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace quillfen::assetgen {

namespace {

constexpr int kQuality = 60;

// "Ducky", then one tag (1 = quality, four bytes long) and the end tag.
constexpr std::array<unsigned char, 15> kDuckySegment{'D', 'u', 'c', 'k', 'y',      0, 1, 0,
                                                      4,   0,   0,   0,   kQuality, 0, 0};

} // namespace

QByteArray encodeTemplateJpeg(const QImage& picture) {
    return encodeJpegFile(picture, kQuality, [](jpeg_compress_struct& settings, bool started) {
        if (started) {
            jpeg_write_marker(&settings, JPEG_APP0 + 12, kDuckySegment.data(),
                              kDuckySegment.size());
            return;
        }
        // JFIF 1.02, pixel aspect 100:100 without a unit.
        settings.JFIF_minor_version = 2;
        settings.density_unit = 0;
        settings.X_density = settings.Y_density = 100;
        // For YCbCr data libjpeg records transform 1 in the Adobe segment.
        settings.write_Adobe_marker = TRUE;
    });
}

} // namespace quillfen::assetgen
