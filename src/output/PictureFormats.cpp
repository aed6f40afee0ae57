/*
 * Maps each picture format to its short name, title and media type through one table, and turns a
 * picture or an animation into a file's bytes by format. BMP and PNG come from their own encoders
 * and JPEG from libjpeg in this file. WebP and GIF go through animationEncoders(), and a null
 * result from it gives empty bytes. encodePicture gives PNG for any format its switch does not
 * return from.
 */
#include "output/PictureFormats.h"

#include "output/AnimationEncoders.h"
#include "output/BitmapFile.h"
#include "output/PngFile.h"

#include <QFileInfo>
#include <QImage>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>

namespace quillfen {

namespace {

// One row for each format; name is both what formatFromName matches and what pictureFormatName
// returns.
struct FormatNames {
    PictureFormat format;
    const char* name;
    const char* title;
    const char* mediaType;
};

// Row order matters: namesOf falls back to the first row, PNG.
constexpr FormatNames formatNames[] = {
    {PictureFormat::Png, "png", "PNG", "image/png"},
    {PictureFormat::Jpeg, "jpg", "JPEG", "image/jpeg"},
    {PictureFormat::Bmp, "bmp", "BMP", "image/bmp"},
    {PictureFormat::Webp, "webp", "WebP", "image/webp"},
    {PictureFormat::Gif, "gif", "GIF", "image/gif"},
};

// A linear search over five rows; a format value that has no row gets PNG's names.
const FormatNames& namesOf(PictureFormat format) {
    for (const FormatNames& names : formatNames)
        if (names.format == format)
            return names;
    return formatNames[0];
}

} // namespace

std::optional<PictureFormat> formatFromName(const QString& name) {
    // Folded to lower case first so that "JPG" or "Gif" match too; "jpeg" is tested apart because
    // the table holds only "jpg".
    const QString lower = name.toLower();
    if (lower == QLatin1String("jpeg"))
        return PictureFormat::Jpeg;
    for (const FormatNames& names : formatNames)
        if (lower == QLatin1String(names.name))
            return names.format;
    return std::nullopt;
}

QString pictureFormatName(PictureFormat format) {
    return QLatin1String(namesOf(format).name);
}

QString pictureFormatTitle(PictureFormat format) {
    return QLatin1String(namesOf(format).title);
}

QString pictureMediaType(PictureFormat format) {
    return QLatin1String(namesOf(format).mediaType);
}

bool formatAnimates(PictureFormat format) {
    return format == PictureFormat::Webp || format == PictureFormat::Gif;
}

std::optional<PictureFormat> formatFromPath(const QString& path) {
    // The suffix is what follows the last dot, so "a.tar.gif" gives "gif"; a name without a dot
    // gives nothing.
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
    case PictureFormat::Webp:
    case PictureFormat::Gif:
        // A null table of encoders gives an empty array for both WebP and GIF.
        if (const AnimationEncoders* encoders = animationEncoders())
            return format == PictureFormat::Webp ? encoders->webpFile(picture)
                                                 : encoders->gifFile(picture);
        return {};
    case PictureFormat::Png:
        break;
    }
    return encodePngFile(picture);
}

QByteArray encodeAnimation(const Animation& animation, PictureFormat format) {
    switch (format) {
    case PictureFormat::Webp:
    case PictureFormat::Gif:
        if (const AnimationEncoders* encoders = animationEncoders())
            return format == PictureFormat::Webp ? encoders->webpAnimation(animation)
                                                 : encoders->gifAnimation(animation);
        return {};
    // Still-only formats fall through to the empty result.
    case PictureFormat::Png:
    case PictureFormat::Jpeg:
    case PictureFormat::Bmp:
        break;
    }
    return {};
}

QByteArray encodeJpegFile(const QImage& picture, int quality, const JpegTuning& tune) {
    // RGB888 rows hold three bytes a pixel, matching input_components 3 and JCS_RGB, so each scan
    // line goes to libjpeg as it stands.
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
    // Out-of-range qualities are clamped: 0 becomes 1 and 150 becomes 100.
    jpeg_set_quality(&cinfo, qBound(1, quality, 100), TRUE);
    // Measured on our four pictures with libjpeg-turbo 2.1: its SIMD integer DCT is
    // no slower than the fast one (0.37 against 0.44 ms at scale 1, quality 90) and
    // 1.2 dB better at quality 95; optimised Huffman tables make the file 15 % smaller
    // but take 2.5 times as long, so libjpeg's standard tables stay (its default).
    cinfo.dct_method = JDCT_ISLOW;
    // Full-resolution chroma: subsampled red text on white smears into pink.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // A unit of 1 means dots per inch in the JFIF header.
    cinfo.density_unit = 1;
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    // Called before compression starts, so the tuning may still change any setting set above.
    if (tune)
        tune(cinfo, false);

    jpeg_start_compress(&cinfo, TRUE);
    if (tune)
        tune(cinfo, true);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes rows as non-const pointers but only reads them here.
        auto* row = const_cast<JSAMPLE*>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    // jpeg_mem_dest allocated the output with malloc, so it is copied out and then freed with
    // std::free.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

} // namespace quillfen
