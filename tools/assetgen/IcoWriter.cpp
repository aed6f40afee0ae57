/*
 * Builds an icon file in memory. Each image is first encoded into its own payload: PNG when it is
 * 256 or more pixels wide, otherwise a bottom-up bitmap with a transparency mask. Then come the
 * six-byte header and one sixteen-byte directory entry per image, followed by the payloads in the
 * same order. Each entry's offset is the sum of the header, the directory and all earlier
 * payloads, so every payload must exist before the directory is written.
 */
#include "IcoWriter.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>

namespace quillfen::assetgen {

namespace {

constexpr int kHeaderBytes = 6;
constexpr int kEntryBytes = 16;
constexpr int kBitmapInfoBytes = 40;

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The icon-file bitmap: an info header with twice the height (colour rows and mask
// rows), BGRA rows bottom-up, then the 1-bit mask with each row padded to 32 bits.
QByteArray bitmapBytes(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int side = image.width();
    // Each mask row holds one bit per pixel, rounded up to whole 32-bit words: side 16 gives (16 +
    // 31) / 32 * 4 = 4 bytes, and side 48 gives 8.
    const int maskStride = (side + 31) / 32 * 4;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // The size field counts colour and mask bytes together, for example 16 * 16 * 4 + 4 * 16 =
    // 1088 at side 16.
    out << quint32(kBitmapInfoBytes) << qint32(side) << qint32(2 * side) << quint16(1)
        << quint16(32) << quint32(0) << quint32(side * side * 4 + maskStride * side) << qint32(0)
        << qint32(0) << quint32(0) << quint32(0);
    for (int y = side - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x)
            out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                << quint8(qAlpha(line[x]));
    }
    for (int y = side - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray mask(maskStride, '\0');
        for (int x = 0; x < side; ++x) {
            // Only fully transparent pixels set their mask bit, most significant bit first: x = 10
            // sets 0x20 in byte 1.
            if (qAlpha(line[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        }
        out.writeRawData(mask.constData(), int(mask.size()));
    }
    return bytes;
}

} // namespace

QByteArray encodeIco(const QList<QImage>& images) {
    QList<QByteArray> payloads;
    for (const QImage& image : images)
        payloads << (image.width() >= 256 ? pngBytes(image) : bitmapBytes(image));

    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Reserved zero, type 1 for icons, then the image count.
    out << quint16(0) << quint16(1) << quint16(images.size());
    // With five images the first payload starts at 6 + 16 * 5 = 86.
    quint32 offset = kHeaderBytes + kEntryBytes * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        // A side of 256 is written as 0 in the one-byte fields.
        const auto side = quint8(images[i].width() & 0xff);
        // Width, height, colour count 0, reserved 0, one plane, 32 bits, payload size, payload
        // offset.
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(payloads[i].size()) << offset;
        offset += quint32(payloads[i].size());
    }
    for (const QByteArray& payload : payloads)
        out.writeRawData(payload.constData(), int(payload.size()));
    return bytes;
}

} // namespace quillfen::assetgen
