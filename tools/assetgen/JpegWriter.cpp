#include "JpegWriter.h"

#include "output/PictureFormats.h"

#include <QImage>
#include <array>

namespace quillfen::assetgen {

namespace {

constexpr int kQuality = 60;

// "Ducky", then one tag (1 = quality, four bytes long) and the end tag.
constexpr std::array<unsigned char, 15> kDuckySegment{'D', 'u', 'c', 'k', 'y',      0, 1, 0,
                                                      4,   0,   0,   0,   kQuality, 0, 0};

} // namespace

QByteArray encodeTemplateJpeg(const QImage& picture) {
    JpegSettings settings;
    settings.quality = kQuality;
    settings.jfifMinorVersion = 2;
    settings.densityUnit = 0;
    settings.xDensity = 100;
    settings.yDensity = 100;
    settings.adobeMarker = true;
    settings.app12 = QByteArray(reinterpret_cast<const char*>(kDuckySegment.data()),
                                qsizetype(kDuckySegment.size()));
    return encodeJpegFile(picture, settings);
}

} // namespace quillfen::assetgen
