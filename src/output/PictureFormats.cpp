#include "output/PictureFormats.h"

#include "output/BitmapFile.h"

#include <QFileInfo>
#include <QImage>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <png.h>

namespace quillfen {

std::optional<PictureFormat> formatFromName(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("png"))
        return PictureFormat::Png;
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return PictureFormat::Jpeg;
    if (lower == QLatin1String("bmp"))
        return PictureFormat::Bmp;
    return std::nullopt;
}

std::optional<PictureFormat> formatFromPath(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return std::nullopt;
    return formatFromName(suffix);
}

QByteArray encodePicture(const QImage& picture, PictureFormat format, int jpegQuality) {
    switch (format) {
    case PictureFormat::Bmp:
        return encodeBitmapFile(picture);
    case PictureFormat::Jpeg:
        return encodeJpegFile(picture, jpegQuality);
    case PictureFormat::Png:
        break;
    }
    return encodePngFile(picture);
}

namespace {

void appendToBytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(size));
}

void flushNothing(png_structp) {}

// Kept apart from anything with a destructor: libpng reports errors by longjmp.
bool writePng(png_structp png, png_infop info, QByteArray* bytes, const QImage& rgb32) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, bytes, appendToBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(rgb32.width()), png_uint_32(rgb32.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Chosen by measuring our pictures (see the README): with no row filter the
    // file is both smaller and quicker to make than with libpng's adaptive filters,
    // the JPEG grain of the template defeating them; level 6 is 4 % smaller than
    // level 1 for 1.3 ms more, and level 9 costs ten times as long for 1 % less.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    // RGB32 rows are B, G, R and an unused byte in memory.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < rgb32.height(); ++y)
        png_write_row(png, rgb32.constScanLine(y));
    png_write_end(png, info);
    return true;
}

} // namespace

QByteArray encodePngFile(const QImage& picture) {
    const QImage rgb32 = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    bytes.reserve(qsizetype(rgb32.sizeInBytes() / 4));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info && writePng(png, info, &bytes, rgb32);
    png_destroy_write_struct(&png, &info);
    return written ? bytes : QByteArray();
}

QByteArray encodeJpegFile(const QImage& picture, int quality, const JpegTuning& tune) {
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
    jpeg_set_quality(&cinfo, qBound(1, quality, 100), TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    // Full-resolution chroma: subsampled red text on white smears into pink.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.density_unit = 1;
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    if (tune)
        tune(cinfo, false);

    jpeg_start_compress(&cinfo, TRUE);
    if (tune)
        tune(cinfo, true);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = const_cast<JSAMPLE*>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

} // namespace quillfen
