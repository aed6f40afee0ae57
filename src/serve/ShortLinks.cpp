/*
 * Turns a picture's parameters into a compact "/s/" address and reads such addresses back.
 * shortTarget packs the fields into a byte layout, deflates them, puts the version byte in front
 * and encodes the result as base64url. parseShortTarget undoes each step in turn: it drops any
 * query, splits off an optional format extension, decodes base64url and checks the version byte.
 * It then inflates the rest within a size cap, unpacks and bounds-checks each field, and finally
 * runs settleParams. The cap largestPacked keeps a short code from inflating into an unbounded
 * buffer.
 */
#include "serve/ShortLinks.h"

#include "picture/PictureValues.h"

#include <QStringDecoder>

#include <libdeflate.h>
#include <algorithm>
#include <memory>
#include <optional>

namespace quillfen {

namespace {

// The first byte of every code, outside the compressed part, so that a later way
// of packing can take the next number and links made today keep working.
constexpr char packingVersion = 1;

// Past the version byte and the fixed fields: the varint and both texts at their
// longest, every UTF-16 unit three bytes of UTF-8 (a surrogate pair is four).
constexpr std::size_t fixedFields = 9;
// The 3 varint bytes match unpacked's limit of a 14-bit shift, so lengths up to 2^21−1 can be
// written.
constexpr std::size_t largestPacked = fixedFields + 3 + 2 * 3 * std::size_t(maxTextLength);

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
    // Only a capacity hint; suggestions count UTF-16 units, and each is guessed at three bytes.
    bytes.reserve(16 + query.size() + params.suggestions.size() * 3);
    bytes += char(params.engine);
    bytes += char(params.style);
    bytes += char(params.format);
    bytes += char(params.scale);
    bytes += char(params.animate);
    bytes += char(params.download);
    bytes += char(params.quality);
    // Big-endian split, so a width of 640 is stored as 0x02 then 0x80; bits above the sixteenth
    // are not stored.
    bytes += char(params.width >> 8);
    bytes += char(params.width & 0xff);
    // Seven bits per byte, low bits first, with 0x80 marking that more bytes follow: a length of
    // 300 gives 0xAC then 0x02, and an empty query gives the single byte 0x00.
    for (auto length = std::size_t(query.size()); ; length >>= 7) {
        bytes += char((length & 0x7f) | (length > 0x7f ? 0x80 : 0));
        if (length <= 0x7f)
            break;
    }
    bytes += query;
    // The suggestions carry no length of their own, which is why they must come last.
    bytes += params.suggestions.toUtf8();
    return bytes;
}

struct Decompressor {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

RequestError badCode(std::string_view why) {
    return {400, "short link: " + std::string(why)};
}

// The bytes behind the base64url code, which must use that alphabet alone, unpadded.
std::optional<QByteArray> unbased(std::string_view code) {
    const bool alphabet = std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
    // One character left over after groups of four carries only 6 bits, so no byte string encodes
    // to that length.
    if (code.empty() || !alphabet || code.size() % 4 == 1)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(code.data(), qsizetype(code.size())),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// Inflates version 1's deflate stream, at most largestPacked bytes of it.
std::variant<QByteArray, RequestError> inflated(QByteArrayView deflated) {
    // The deleter frees the decompressor on every return path below.
    const std::unique_ptr<libdeflate_decompressor, Decompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return RequestError{503, "short link: no memory to read it"};
    // The buffer is exactly the cap, so output that would go past it fails with
    // LIBDEFLATE_INSUFFICIENT_SPACE instead of growing.
    QByteArray plain(qsizetype(largestPacked), Qt::Uninitialized);
    std::size_t read = 0;
    std::size_t written = 0;
    switch (libdeflate_deflate_decompress_ex(decompressor.get(), deflated.data(),
                                             std::size_t(deflated.size()), plain.data(),
                                             largestPacked, &read, &written)) {
    case LIBDEFLATE_SUCCESS:
        break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return badCode("inflates past " + std::to_string(largestPacked) +
                       " bytes, more than two texts at their longest");
    default:
        return badCode("not a deflate stream");
    }
    // The deflate stream can end before the input does; `read` counts what was used, and anything
    // left over is refused.
    if (read != std::size_t(deflated.size()))
        return badCode("bytes after the end of its deflate stream");
    plain.truncate(qsizetype(written));
    return plain;
}

std::optional<QString> strictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Rejects invalid UTF-8 sequences as well as text that textFits refuses.
    if (decoder.hasError() || !textFits(text))
        return std::nullopt;
    return text;
}

// Version 1's fields, each checked as the address's parameters are.
std::variant<PictureParams, RequestError> unpacked(const QByteArray& bytes) {
    // The fixed fields, plus at least one byte of varint.
    if (std::size_t(bytes.size()) < fixedFields + 1)
        return badCode("too short");
    const auto byte = [&bytes](qsizetype at) { return int(static_cast<unsigned char>(bytes[at])); };
    PictureParams params;
    const int engine = byte(0);
    const int style = byte(1);
    const int format = byte(2);
    // Format is a byte and cannot be negative, so only its upper bound needs checking.
    if (engine < 1 || engine > 2 || style < 1 || style > 2 || format > int(PictureFormat::Gif))
        return badCode("no such engine, style or format");
    params.engine = SearchEngine(engine);
    params.style = PictureStyle(style);
    params.format = PictureFormat(format);
    params.scale = byte(3);
    params.animate = byte(4) == 1;
    params.download = byte(5) == 1;
    params.quality = byte(6);
    // Rebuilds the width from two bytes: 0x02, 0x80 gives 640.
    params.width = byte(7) << 8 | byte(8);
    if (params.scale < smallestScale || params.scale > largestScale || byte(4) > 1 ||
        byte(5) > 1 || params.quality > 100)
        return badCode("a number out of its bounds");

    std::size_t queryLength = 0;
    qsizetype at = qsizetype(fixedFields);
    // Reads the varint that packed wrote: 0xAC, 0x02 gives 44 | 2 << 7 = 300. Shifts of 0, 7 and
    // 14 allow three bytes at most, and running out of input counts as an error.
    for (int shift = 0;; shift += 7) {
        if (at == bytes.size() || shift > 14)
            return badCode("a bad length");
        queryLength |= std::size_t(byte(at) & 0x7f) << shift;
        if ((byte(at++) & 0x80) == 0)
            break;
    }
    // Compared against the bytes left after the varint, so the slice below stays in range.
    if (queryLength > std::size_t(bytes.size() - at))
        return badCode("a length past its end");
    const auto query = strictUtf8(QByteArrayView(bytes).sliced(at, qsizetype(queryLength)));
    // Everything after the query belongs to the suggestions, even when it is empty.
    const auto suggestions =
        strictUtf8(QByteArrayView(bytes).sliced(at + qsizetype(queryLength)));
    if (!query || !suggestions)
        return badCode(std::string("a text that is not valid UTF-8 or ") + textRule);
    params.query = *query;
    params.suggestions = *suggestions;
    return params;
}

} // namespace

bool isShortTarget(std::string_view target) {
    return target.starts_with("/s/");
}

std::variant<ShortLink, RequestError> parseShortTarget(std::string_view target) {
    // The query string plays no part in the link.
    const std::string_view path = target.substr(0, target.find('?'));
    if (!isShortTarget(path))
        return RequestError{404, "no such short link"};
    // Skips the three characters of "/s/".
    std::string_view code = path.substr(3);
    ShortLink link;
    std::optional<PictureFormat> format;
    // Splits at the first dot. The extension must equal a served format's extension exactly, and
    // any extension marks the link as direct.
    if (const std::size_t dot = code.find('.'); dot != std::string_view::npos) {
        const std::string_view extension = code.substr(dot + 1);
        for (const PictureFormat candidate : servedFormats())
            if (formatExtension(candidate) == extension)
                format = candidate;
        if (!format)
            return RequestError{404, "no such short link: the extension names no format"};
        link.direct = true;
        code = code.substr(0, dot);
    }
    const auto bytes = unbased(code);
    if (!bytes)
        return badCode("not base64url");
    // The version is checked before any inflating, so an unknown packing never reaches the version
    // 1 reader.
    if (bytes->isEmpty() || bytes->front() != packingVersion)
        return RequestError{404, "no such short link: a version of links this server does "
                                 "not know"};
    // Skips the version byte, which sits outside the compressed part.
    auto plain = inflated(QByteArrayView(*bytes).sliced(1));
    if (auto* error = std::get_if<RequestError>(&plain))
        return std::move(*error);
    auto params = unpacked(std::get<QByteArray>(plain));
    if (auto* error = std::get_if<RequestError>(&params))
        return std::move(*error);
    link.params = std::move(std::get<PictureParams>(params));
    // An extension overrides the format that was packed into the code.
    if (format)
        link.params.format = *format;
    // Runs the same final check as other parameter paths, told whether the width is zero; any
    // error it returns becomes the answer.
    if (auto error = settleParams(link.params, link.params.width == 0))
        return std::move(*error);
    return link;
}

std::string shortTarget(const PictureParams& params) {
    const QByteArray plain = packed(params);
    // Raw deflate at libdeflate's strongest level: qCompress adds a length and
    // zlib's header and checksum (10 bytes) to a stream no shorter than this one.
    const std::unique_ptr<libdeflate_compressor, Compressor> compressor(
        libdeflate_alloc_compressor(12));
    // An empty string means no link could be made, here and when compression fails below.
    if (!compressor)
        return {};
    // One byte for the version, plus libdeflate's worst-case size for the deflated fields.
    QByteArray code(1 + qsizetype(libdeflate_deflate_compress_bound(
                            compressor.get(), std::size_t(plain.size()))),
                    Qt::Uninitialized);
    code[0] = packingVersion;
    const std::size_t written =
        libdeflate_deflate_compress(compressor.get(), plain.constData(),
                                    std::size_t(plain.size()), code.data() + 1,
                                    std::size_t(code.size() - 1));
    // libdeflate returns 0 when the output does not fit the space given.
    if (written == 0)
        return {};
    code.truncate(qsizetype(1 + written));
    // Omits the padding, since unbased accepts only the unpadded base64url alphabet.
    return "/s/" +
           code.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
               .toStdString();
}

} // namespace quillfen
