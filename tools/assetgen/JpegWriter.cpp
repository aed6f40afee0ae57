#include "JpegWriter.h"

#include <QImage>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace quillfen::assetgen {

namespace {

constexpr int kQuality = 60;

// "Ducky", then one tag (1 = quality, four bytes long) and the end tag.
constexpr std::array<JOCTET, 15> kDuckySegment{'D', 'u', 'c', 'k', 'y',      0, 1, 0,
                                               4,   0,   0,   0,   kQuality, 0, 0};

} // namespace

QByteArray encodeTemplateJpeg(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    cinfo.density_unit = 0;
    cinfo.X_density = 100;
    cinfo.Y_density = 100;
    // For YCbCr data libjpeg records transform 1 in the Adobe segment.
    cinfo.write_Adobe_marker = TRUE;

    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 12, kDuckySegment.data(), kDuckySegment.size());
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

} // namespace quillfen::assetgen
