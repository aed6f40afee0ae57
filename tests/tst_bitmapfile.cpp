// The saved picture file, byte by byte.
#include "output/BitmapFile.h"

#include <QImage>
#include <QTest>
#include <QtEndian>

using namespace quillfen;

namespace {

// Reads the little-endian field at offset: two bytes when size is 2, otherwise four. The caller
// must keep offset plus the bytes read inside the file.
quint32 fieldAt(const QByteArray& file, int offset, int size) {
    const auto* at = reinterpret_cast<const uchar*>(file.constData()) + offset;
    return size == 2 ? qFromLittleEndian<quint16>(at) : qFromLittleEndian<quint32>(at);
}

// Every pixel different, so a swapped row, column or colour channel shows.
QImage patternPicture(int width, int height) {
    // Red follows x mod 256, green follows 7y mod 256, and blue joins x / 256 with y mod 64. For
    // example, pixel (300, 70) gets red 44, green 234 (490 − 256) and blue 70 (64 + 6).
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(x % 256, (7 * y) % 256, (x / 256) * 64 + y % 64));
    return picture;
}

} // namespace

class BitmapFileTest : public QObject {
    Q_OBJECT

private slots:
    void headerFields_data();
    void headerFields();
    void smallPictureBytes_data();
    void smallPictureBytes();
    void panelSizedPicture();
    void nullPictureGivesNoBytes();
};

void BitmapFileTest::headerFields_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("fieldSize");
    QTest::addColumn<quint32>("expected");

    // fileSize is always the 54 header bytes plus imageSize, and imageSize is the padded row times
    // the height: 5x3 gives 16 × 3 = 48 and 102 in all, and 659x127 gives 1980 × 127 = 251460 and
    // 251514 in all.
    struct Case {
        const char* name;
        QSize size;
        quint32 fileSize;
        quint32 imageSize;
    };
    // Rows of 5 pixels take 15 bytes, padded to 16; rows of 659 take 1977, padded to 1980.
    const Case cases[] = {{"5x3", {5, 3}, 102, 48}, {"659x127", {659, 127}, 251514, 251460}};
    for (const Case& c : cases) {
        // Each row is named after its case and field, such as "5x3 bfSize", so a failure names
        // both.
        const auto row = [&](const char* field, int offset, int fieldSize, quint32 expected) {
            QTest::addRow("%s %s", c.name, field) << c.size << offset << fieldSize << expected;
        };
        // The offsets run through the 14-byte file header and then the 40-byte info header. Their
        // sum, 54, is why bfOffBits must be 54.
        row("bfSize", 2, 4, c.fileSize);
        row("bfReserved1", 6, 2, 0);
        row("bfReserved2", 8, 2, 0);
        row("bfOffBits", 10, 4, 54);
        row("biSize", 14, 4, 40);
        row("biWidth", 18, 4, quint32(c.size.width()));
        row("biHeight", 22, 4, quint32(c.size.height()));
        row("biPlanes", 26, 2, 1);
        // At 24 bits a pixel takes three bytes with no palette, which is why biClrUsed and
        // biClrImportant stay 0.
        row("biBitCount", 28, 2, 24);
        row("biCompression", 30, 4, 0);
        row("biSizeImage", 34, 4, c.imageSize);
        row("biXPelsPerMeter", 38, 4, 0);
        row("biYPelsPerMeter", 42, 4, 0);
        row("biClrUsed", 46, 4, 0);
        row("biClrImportant", 50, 4, 0);
    }
}

void BitmapFileTest::headerFields() {
    QFETCH(QSize, size);
    QFETCH(int, offset);
    QFETCH(int, fieldSize);
    QFETCH(quint32, expected);

    // Each case encodes a patterned picture of its size, so the size fields come from real pixels.
    const QByteArray file = encodeBitmapFile(patternPicture(size.width(), size.height()));
    QVERIFY(file.startsWith("BM"));
    // Whatever field a row checks, bfSize must also equal the real length of the file.
    QCOMPARE(quint32(file.size()), fieldAt(file, 2, 4));
    QCOMPARE(fieldAt(file, offset, fieldSize), expected);
}

void BitmapFileTest::smallPictureBytes_data() {
    // Every format must encode to the same bytes, so the encoder must convert each one to the same
    // 24-bit rows.
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("RGB32") << QImage::Format_RGB32;
    QTest::newRow("ARGB32 premultiplied") << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("RGB888") << QImage::Format_RGB888;
    QTest::newRow("indexed") << QImage::Format_Indexed8;
}

void BitmapFileTest::smallPictureBytes() {
    QFETCH(QImage::Format, format);

    // 3 pixels make 9 bytes a row, so each stored row needs 3 bytes of padding.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(0x11, 0x12, 0x13));
    picture.setPixel(1, 0, qRgb(0x21, 0x22, 0x23));
    picture.setPixel(2, 0, qRgb(0x31, 0x32, 0x33));
    picture.setPixel(0, 1, qRgb(0x41, 0x42, 0x43));
    picture.setPixel(1, 1, qRgb(0x51, 0x52, 0x53));
    picture.setPixel(2, 1, qRgb(0x61, 0x62, 0x63));
    // Threshold and no dithering make the indexed copy keep the six colours exactly; dithered
    // pixels would change the expected bytes.
    if (format == QImage::Format_Indexed8)
        picture = picture.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
    else
        picture = picture.convertToFormat(format);

    const QByteArray file = encodeBitmapFile(picture);
    // The 54 header bytes come first, then two rows of 12 bytes: 9 bytes of pixels and 3 of
    // padding each.
    QCOMPARE(file.size(), 54 + 2 * 12);
    // Each pixel is stored blue, green, red, so qRgb(0x41, 0x42, 0x43) becomes 43 42 41. The
    // picture's lower row, y = 1, is stored first.
    const QByteArray rows = QByteArray::fromHex("434241 535251 636261 000000"   // bottom row
                                                "131211 232221 333231 000000"); // top row
    // Comparing spaced hex turns a mismatch into a readable byte-by-byte difference.
    QCOMPARE(file.mid(54).toHex(' '), rows.toHex(' '));
}

void BitmapFileTest::panelSizedPicture() {
    QImage picture = patternPicture(659, 127);
    // The corner markers locate the rows. The bottom row is stored first, so its left pixel starts
    // at byte 54, and the top row starts 126 rows of 1980 bytes later.
    picture.setPixel(0, 126, qRgb(0xAA, 0xBB, 0xCC)); // bottom left
    picture.setPixel(0, 0, qRgb(0x01, 0x02, 0x03));   // top left

    const QByteArray file = encodeBitmapFile(picture);
    QCOMPARE(file.size(), 251514);
    QCOMPARE(file.mid(54, 3), QByteArray("\xCC\xBB\xAA"));
    QCOMPARE(file.mid(54 + 126 * 1980, 3), QByteArray("\x03\x02\x01"));
    // Each of the 127 rows has 1977 pixel bytes (659 × 3), then 3 zero bytes to reach 1980.
    for (int row = 0; row < 127; ++row)
        QCOMPARE(file.mid(54 + row * 1980 + 1977, 3), QByteArray(3, '\0'));

    // Qt's own BMP reader must decode the file back to the same pixels, which checks the file as a
    // whole.
    const QImage decoded = QImage::fromData(file, "BMP");
    QCOMPARE(decoded.size(), picture.size());
    QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), picture);
}

void BitmapFileTest::nullPictureGivesNoBytes() {
    // A null picture yields an empty array, not a header with no rows.
    QVERIFY(encodeBitmapFile(QImage()).isEmpty());
}

// The runner uses no GUI application object; QImage needs none to encode and decode.
QTEST_GUILESS_MAIN(BitmapFileTest)
#include "tst_bitmapfile.moc"
