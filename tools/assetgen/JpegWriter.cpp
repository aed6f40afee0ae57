#include "JpegWriter.h"

#include <QImage>
#include <array>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>

namespace quillfen::assetgen {

namespace {

constexpr int kQuality = 60;

// "Ducky", then one tag (1 = quality, four bytes long) and the end tag.
constexpr std::array<unsigned char, 15> kDuckySegment{'D', 'u', 'c', 'k', 'y',      0, 1, 0,
                                                      4,   0,   0,   0,   kQuality, 0, 0};

} // namespace

QByteArray encodeTemplateJpeg(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);

    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    // JFIF 1.02, pixel aspect 100:100 without a unit.
    cinfo.JFIF_minor_version = 2;
    cinfo.density_unit = 0;
    cinfo.X_density = cinfo.Y_density = 100;
    // For YCbCr data libjpeg records transform 1 in the Adobe segment.
    cinfo.write_Adobe_marker = TRUE;

    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 12, kDuckySegment.data(), kDuckySegment.size());
    for (JSAMPROW row; cinfo.next_scanline < cinfo.image_height;) {
        row = const_cast<JSAMPLE*>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

} // namespace quillfen::assetgen
