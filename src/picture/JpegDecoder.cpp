#include "picture/JpegDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QSysInfo>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace quillfen {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return; the
// default one calls exit(). Ours jumps back into the decoder instead.
struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    bool truncated = false;
};

[[noreturn]] void jumpOnError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

// Warnings would go to stderr by default. A file that ends early only raises a
// warning (libjpeg pads it with grey), but a cut-off picture is no picture for us.
void noteWarning(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        errors->truncated = true;
}

// Owns the libjpeg state so that it is released on every path, including after a
// longjmp. setjmp lives in the small functions below, whose frames hold no C++
// objects with destructors that a longjmp could skip.
class Decompressor {
public:
    Decompressor() {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = jumpOnError;
        errors.base.emit_message = noteWarning;
        jpeg_create_decompress(&cinfo);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    bool readHeader(const unsigned char* data, unsigned long size) {
        if (setjmp(errors.jump))
            return false;
        jpeg_mem_src(&cinfo, data, size);
        if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
            return false;
        // Four bytes per pixel in the byte order of QImage::Format_RGB32; the
        // padding byte that libjpeg-turbo writes is 0xFF.
        cinfo.out_color_space =
            QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        jpeg_calc_output_dimensions(&cinfo);
        return true;
    }

    bool readPixels(unsigned char* bits, qsizetype bytesPerLine) {
        if (setjmp(errors.jump))
            return false;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = bits + bytesPerLine * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        return !errors.truncated;
    }

    jpeg_decompress_struct cinfo{};
    ErrorManager errors;
};

} // namespace

QImage decodeJpeg(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    Decompressor decompressor;
    if (!decompressor.readHeader(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                 static_cast<unsigned long>(bytes.size())))
        return {};
    QImage image(static_cast<int>(decompressor.cinfo.output_width),
                 static_cast<int>(decompressor.cinfo.output_height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    if (!decompressor.readPixels(image.bits(), image.bytesPerLine()))
        return {};
    return image;
}

} // namespace quillfen
