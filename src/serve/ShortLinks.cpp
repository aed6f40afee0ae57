#include "serve/PictureParams.h"

#include <libdeflate.h>
#include <memory>

namespace quillfen {

namespace {

// The first byte of every code, outside the compressed part, so that a later way
// of packing can take the next number and links made today keep working.
constexpr char packingVersion = 1;

struct Compressor {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// Version 1, before deflate: engine, style, format, scale, animate, download, quality,
// width (two bytes, big-endian), the search word's UTF-8 length as a base-128 varint,
// the search word, then the suggestions up to the end.
QByteArray packed(const PictureParams& params) {
    const QByteArray query = params.query.toUtf8();
    QByteArray bytes;
    bytes.reserve(16 + query.size() + params.suggestions.size() * 3);
    bytes += char(params.engine);
    bytes += char(params.style);
    bytes += char(params.format);
    bytes += char(params.scale);
    bytes += char(params.animate);
    bytes += char(params.download);
    bytes += char(params.quality);
    bytes += char(params.width >> 8);
    bytes += char(params.width & 0xff);
    for (auto length = std::size_t(query.size()); ; length >>= 7) {
        bytes += char((length & 0x7f) | (length > 0x7f ? 0x80 : 0));
        if (length <= 0x7f)
            break;
    }
    bytes += query;
    bytes += params.suggestions.toUtf8();
    return bytes;
}

} // namespace

std::string shortTarget(const PictureParams& params) {
    const QByteArray plain = packed(params);
    // Raw deflate at libdeflate's strongest level: qCompress adds a length and
    // zlib's header and checksum (10 bytes) to a stream no shorter than this one.
    const std::unique_ptr<libdeflate_compressor, Compressor> compressor(
        libdeflate_alloc_compressor(12));
    if (!compressor)
        return {};
    QByteArray code(1 + qsizetype(libdeflate_deflate_compress_bound(
                            compressor.get(), std::size_t(plain.size()))),
                    Qt::Uninitialized);
    code[0] = packingVersion;
    const std::size_t written =
        libdeflate_deflate_compress(compressor.get(), plain.constData(),
                                    std::size_t(plain.size()), code.data() + 1,
                                    std::size_t(code.size() - 1));
    if (written == 0)
        return {};
    code.truncate(qsizetype(1 + written));
    return "/s/" +
           code.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
               .toStdString();
}

} // namespace quillfen
