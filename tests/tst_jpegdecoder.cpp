/*
 * Checks decodeJpeg against bytes made by testing::jpegOf from a known picture. The colour and
 * greyscale encodings must come back at the source size as opaque RGB32, and the colour one must
 * keep red on the left and blue on the right. Empty, text, truncated, header-only and PNG input
 * must come back as a null image. An invalid QSize in a row stands for that null result.
 */
#include "PictureTesting.h"
#include "picture/JpegDecoder.h"

#include <QBuffer>
#include <QTest>

using namespace quillfen;

class JpegDecoderTest : public QObject {
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
};

void JpegDecoderTest::decodes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");

    // Red left, blue right: catches swapped channels as well as wrong sizes.
    QImage picture(659, 127, QImage::Format_RGB32);
    picture.fill(QColor(200, 0, 0));
    // Columns from 330 on turn blue, so the samples at x 100 and x 500 lie well inside each half,
    // away from the blurred edge.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 330; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(0, 0, 200));
    const QByteArray good = testing::jpegOf(picture);

    QTest::newRow("good") << good << QSize(659, 127);
    QTest::newRow("grey") << testing::jpegOf(picture.convertToFormat(QImage::Format_Grayscale8))
                          << QSize(659, 127);
    QTest::newRow("empty") << QByteArray() << QSize();
    QTest::newRow("garbage") << QByteArray("this is not a picture at all, just words") << QSize();
    QTest::newRow("truncated") << good.left(good.size() / 2) << QSize();
    QTest::newRow("header only") << good.left(200) << QSize();
    // Real PNG bytes, so the decoder must reject another valid picture format, not just noise.
    QTest::newRow("png") << [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
        return bytes;
    }() << QSize();
}

void JpegDecoderTest::decodes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);

    const QImage decoded = decodeJpeg(bytes);
    QCOMPARE(decoded.isNull(), !size.isValid());
    if (decoded.isNull())
        return;
    QCOMPARE(decoded.size(), size);
    QCOMPARE(decoded.format(), QImage::Format_RGB32);
    if (QTest::currentDataTag() == QByteArray("good")) {
        const QRgb left = decoded.pixel(100, 60);
        const QRgb right = decoded.pixel(500, 60);
        QVERIFY2(qRed(left) > 180 && qBlue(left) < 30, "left half should be red");
        QVERIFY2(qBlue(right) > 180 && qRed(right) < 30, "right half should be blue");
    }
    // Opaque even for the greyscale row.
    QCOMPARE(qAlpha(decoded.pixel(0, 0)), 255);
}

QTEST_GUILESS_MAIN(JpegDecoderTest)
#include "tst_jpegdecoder.moc"
