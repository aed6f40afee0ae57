#include "output/PngFile.h"

#include <QImage>
#include <QRandomGenerator>
#include <QtEndian>
#include <array>
#include <libdeflate.h>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <zlib.h>

// Chosen by measuring our four pictures with typical texts at scales 1 to 3 (sizes
// and times in the README). Row filters only make these files larger (the template's
// JPEG grain defeats them) and zlib's run-length strategy up to 31 % larger, so
// the rows go unfiltered; at level 1 libdeflate and zlib take 1.0 and 1.2 ms for a
// scale-1 picture against libpng's 2.8 ms at level 6, 3 to 5 % larger. What changes
// between two of our pictures is a quarter of their rows, where the texts are; the
// rest is the template. So the picture is cut into bands of rows, each compressed on
// its own into deflate blocks that end on a byte (zlib's sync flush), and a band seen
// before takes its blocks from memory: 0.5 ms at scale 1, 5 % larger than libpng's.
// The bands that change are compressed by zlib at level 1: libdeflate cannot end a
// stream on a block that is not the last one.

namespace quillfen {

namespace {

// Bands of 4 rows make the file 2 % larger for their block headers; bands of 16
// compress more of the template again around the texts, 20 to 30 % slower at scales 2
// and 3.
constexpr int kBandRows = 8;
constexpr int kLevel = 1;
// A band is kept from the second time it is seen, so that the texts' bands, new in
// every picture, do not push out the templates' ones. When the bands seen once pass
// this count, that list starts again empty; when the kept blocks pass this size, all
// of them are forgotten. Every template at scales 1 to 4 takes about 2 MiB.
constexpr std::size_t kSeenOnceLimit = 4096;
constexpr qsizetype kKeptBytesLimit = 8 * 1024 * 1024;

constexpr std::array<char, 8> kSignature{'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

// Raw deflate blocks of one band's rows (filter byte 0, then R, G, B), none of them
// the last one, ending on a byte boundary and referring to nothing before them, so
// they fit wherever the band stands.
struct Segment {
    QByteArray blocks;
    quint32 adler = 1; // of the band's bytes before compression
    qsizetype length = 0;
};

// 128 bits of the band's pixels, with a seed drawn once a process: two bands with
// one key would swap rows, which for pixels nobody chose to collide happens with a
// chance of about 2^-128.
struct BandKey {
    quint64 low = 0;
    quint64 high = 0;
    bool operator==(const BandKey&) const = default;
};

struct BandKeyHash {
    std::size_t operator()(const BandKey& key) const { return std::size_t(key.low); }
};

// Four independent lanes of 64-bit multiply-rotate rounds over the rows, folded two
// ways at the end; much quicker than compressing the rows, which is what it saves.
class BandHash {
public:
    explicit BandHash(quint64 seed) : m_lanes{seed + kPrime1 + kPrime2, seed + kPrime2, seed,
                                              seed - kPrime1} {}

    void add(const uchar* bytes, qsizetype length) {
        qsizetype i = 0;
        for (; i + 32 <= length; i += 32)
            for (int lane = 0; lane < 4; ++lane)
                m_lanes[lane] = round(m_lanes[lane], word(bytes + i + 8 * lane));
        for (; i + 8 <= length; i += 8)
            m_lanes[0] = round(m_lanes[0], word(bytes + i));
        for (; i < length; ++i)
            m_lanes[1] = round(m_lanes[1], bytes[i]);
        m_length += quint64(length);
    }

    BandKey key() const {
        const quint64 low = rotate(m_lanes[0], 1) + rotate(m_lanes[1], 7) +
                            rotate(m_lanes[2], 12) + rotate(m_lanes[3], 18);
        const quint64 high = (m_lanes[0] ^ rotate(m_lanes[1], 29)) * kPrime1 +
                             (m_lanes[2] ^ rotate(m_lanes[3], 43)) * kPrime2;
        return {mix(low + m_length), mix(high ^ m_length)};
    }

private:
    static constexpr quint64 kPrime1 = 0x9E3779B185EBCA87ULL;
    static constexpr quint64 kPrime2 = 0xC2B2AE3D27D4EB4FULL;
    static constexpr quint64 kPrime3 = 0x165667B19E3779F9ULL;

    static quint64 rotate(quint64 x, int bits) { return x << bits | x >> (64 - bits); }
    static quint64 word(const uchar* bytes) { return qFromLittleEndian<quint64>(bytes); }
    static quint64 round(quint64 lane, quint64 input) {
        return rotate(lane + input * kPrime2, 31) * kPrime1;
    }
    static quint64 mix(quint64 x) {
        x ^= x >> 33;
        x *= kPrime2;
        x ^= x >> 29;
        x *= kPrime3;
        return x ^ x >> 32;
    }

    std::array<quint64, 4> m_lanes;
    quint64 m_length = 0;
};

// The bands seen so far, shared by every thread that encodes (the service's workers).
class SegmentCache {
public:
    SegmentCache() : m_seed(QRandomGenerator::system()->generate64()) {}

    quint64 seed() const { return m_seed; }

    std::optional<Segment> find(const BandKey& key) {
        const std::lock_guard lock(m_mutex);
        const auto found = m_kept.find(key);
        if (found == m_kept.end())
            return std::nullopt;
        return found->second;
    }

    void offer(const BandKey& key, const Segment& segment) {
        const std::lock_guard lock(m_mutex);
        if (m_seenOnce.erase(key) == 0) {
            if (m_seenOnce.size() >= kSeenOnceLimit)
                m_seenOnce.clear();
            m_seenOnce.insert(key);
            return;
        }
        if (m_keptBytes + segment.blocks.size() > kKeptBytesLimit) {
            m_kept.clear();
            m_keptBytes = 0;
        }
        if (m_kept.emplace(key, segment).second)
            m_keptBytes += segment.blocks.size();
    }

private:
    const quint64 m_seed;
    std::mutex m_mutex;
    std::unordered_map<BandKey, Segment, BandKeyHash> m_kept;
    std::unordered_set<BandKey, BandKeyHash> m_seenOnce;
    qsizetype m_keptBytes = 0;
};

SegmentCache& segmentCache() {
    static SegmentCache cache;
    return cache;
}

// One deflate stream a thread, reset for every band: setting one up costs as much as
// compressing a band.
class BandDeflater {
public:
    BandDeflater() {
        m_ready = deflateInit2(&m_stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8,
                               Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~BandDeflater() {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    std::optional<Segment> deflateBand(const QImage& rgb32, int top, int rows) {
        if (!m_ready || deflateReset(&m_stream) != Z_OK)
            return std::nullopt;
        const int width = rgb32.width();
        const qsizetype length = (1 + 3 * qsizetype(width)) * rows;
        m_rows.resize(std::size_t(length));
        uchar* out = m_rows.data();
        for (int y = top; y < top + rows; ++y) {
            const auto* pixel = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
            *out++ = 0; // no row filter
            for (int x = 0; x < width; ++x, out += 3) {
                out[0] = uchar(qRed(pixel[x]));
                out[1] = uchar(qGreen(pixel[x]));
                out[2] = uchar(qBlue(pixel[x]));
            }
        }

        Segment segment;
        segment.length = length;
        segment.adler = quint32(libdeflate_adler32(1, m_rows.data(), std::size_t(length)));
        // The bound is for a finished stream; the sync flush adds a few bytes more.
        segment.blocks.resize(qsizetype(deflateBound(&m_stream, uLong(length))) + 64);
        m_stream.next_in = m_rows.data();
        m_stream.avail_in = uInt(length);
        for (;;) {
            const qsizetype written = qsizetype(m_stream.total_out);
            m_stream.next_out = reinterpret_cast<Bytef*>(segment.blocks.data()) + written;
            m_stream.avail_out = uInt(segment.blocks.size() - written);
            if (deflate(&m_stream, Z_SYNC_FLUSH) == Z_STREAM_ERROR)
                return std::nullopt;
            if (m_stream.avail_out > 0)
                break;
            segment.blocks.resize(segment.blocks.size() * 2);
        }
        segment.blocks.resize(qsizetype(m_stream.total_out));
        return segment;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
    std::vector<uchar> m_rows;
};

void append32(QByteArray& bytes, quint32 value) {
    char at[4];
    qToBigEndian(value, at);
    bytes.append(at, 4);
}

void appendChunk(QByteArray& file, const char* type, const QByteArray& data) {
    append32(file, quint32(data.size()));
    const qsizetype start = file.size();
    file.append(type, 4);
    file.append(data);
    append32(file, quint32(libdeflate_crc32(0, file.constData() + start, std::size_t(4 + data.size()))));
}

} // namespace

QByteArray encodePngFile(const QImage& picture) {
    if (picture.isNull())
        return {};
    const QImage rgb32 = picture.convertToFormat(QImage::Format_RGB32);
    const int width = rgb32.width();
    const int height = rgb32.height();

    QByteArray file;
    file.reserve(qsizetype(width) * height / 2 + 256);
    file.append(kSignature.data(), kSignature.size());
    QByteArray header;
    append32(header, quint32(width));
    append32(header, quint32(height));
    // 8 bits a sample, RGB, deflate, the five basic filters, not interlaced.
    header.append("\x08\x02\x00\x00\x00", 5);
    appendChunk(file, "IHDR", header);

    const qsizetype idat = file.size();
    append32(file, 0); // the length, once known
    file.append("IDAT", 4);
    // zlib: deflate with a 32 KiB window, the fastest level, no dictionary.
    file.append("\x78\x01", 2);
    quint32 adler = 1;
    SegmentCache& cache = segmentCache();
    thread_local BandDeflater deflater;
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        BandHash hash(cache.seed() ^ (quint64(width) << 32 | quint64(rows)));
        for (int y = top; y < top + rows; ++y)
            hash.add(rgb32.constScanLine(y), 4 * qsizetype(width));
        const BandKey key = hash.key();
        std::optional<Segment> segment = cache.find(key);
        if (!segment) {
            segment = deflater.deflateBand(rgb32, top, rows);
            if (!segment)
                return {};
            cache.offer(key, *segment);
        }
        file.append(segment->blocks);
        adler = quint32(adler32_combine(adler, segment->adler, z_off_t(segment->length)));
    }
    // The last block: empty, with the fixed codes, and marked as the last.
    file.append("\x03\x00", 2);
    append32(file, adler);
    const qsizetype idatLength = file.size() - idat - 8;
    qToBigEndian(quint32(idatLength), file.data() + idat);
    append32(file, quint32(libdeflate_crc32(0, file.constData() + idat + 4,
                                            std::size_t(idatLength + 4))));
    appendChunk(file, "IEND", {});
    return file;
}

} // namespace quillfen
