#include "output/BitmapFile.h"

#include <QImage>
#include <QtEndian>
#include <cstring>

namespace quillfen {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

void put16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}

void put32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}

} // namespace

QByteArray encodeBitmapFile(const QImage& picture) {
    if (picture.isNull())
        return {};

    // BGR888 stores each row exactly as the file wants it, whatever the source held.
    const QImage pixels = picture.convertToFormat(QImage::Format_BGR888);
    const int width = pixels.width();
    const int height = pixels.height();
    const int rowBytes = 3 * width;
    const int stride = (rowBytes + 3) / 4 * 4;
    const quint32 imageSize = quint32(stride) * quint32(height);

    // Zero-filled, so reserved fields, the zero pixels-per-metre fields (Qt's own
    // writer puts 2835 there) and the row padding need no writing.
    QByteArray file(kPixelOffset + qsizetype(imageSize), '\0');
    char* const data = file.data();

    data[0] = 'B';
    data[1] = 'M';
    put32(data + 2, quint32(file.size()));
    put32(data + 10, kPixelOffset);

    char* const info = data + kFileHeaderSize;
    put32(info + 0, kInfoHeaderSize);
    put32(info + 4, quint32(width));
    put32(info + 8, quint32(height)); // positive height: bottom row first
    put16(info + 12, 1);
    put16(info + 14, 24);
    put32(info + 16, 0); // BI_RGB
    put32(info + 20, imageSize);

    char* row = data + kPixelOffset;
    for (int y = height - 1; y >= 0; --y, row += stride)
        std::memcpy(row, pixels.constScanLine(y), size_t(rowBytes));
    return file;
}

} // namespace quillfen
