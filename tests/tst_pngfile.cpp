// The PNG encoder: every picture decodes to its own pixels, and the same pixels give
// the same bytes whichever bands it already holds.
#include "output/PngFile.h"
#include "picture/Composition.h"
#include "picture/PictureChoice.h"

#include <QImage>
#include <QTest>

using namespace quillfen;

namespace {

// Every pixel different, so a swapped row, column, band or colour channel shows.
QImage patternPicture(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage picture(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgba(x % 256, (7 * y) % 256, (x / 256) * 64 + y % 64,
                                         (x + y) % 256));
    return picture;
}

QImage decoded(const QByteArray& file) {
    return QImage::fromData(file, "PNG").convertToFormat(QImage::Format_RGB32);
}

} // namespace

class PngFileTest : public QObject {
    Q_OBJECT

private slots:
    void decodesToTheSamePixels_data();
    void decodesToTheSamePixels();
    void sameBytesWhateverWasEncodedBefore();
    void oneChangedPixelInAKnownBandShows_data();
    void oneChangedPixelInAKnownBandShows();
    void nullPictureGivesNoBytes();
};

void PngFileTest::decodesToTheSamePixels_data() {
    QTest::addColumn<QImage>("picture");
    // Our pictures, at every scale a screen asks for.
    for (int scale = 1; scale <= 3; ++scale) {
        for (const SearchEngine engine : {SearchEngine::Baidu, SearchEngine::Google}) {
            for (const PictureStyle style : {PictureStyle::DidYouMean, PictureStyle::NoResults}) {
                QImage picture = drawPicture(engine, style, QStringLiteral("tamvek 图片"),
                                             QStringLiteral("Tamvek 一 two"), scale);
                picture.setDevicePixelRatio(1);
                QTest::addRow("engine %d style %d scale %d", int(engine), int(style), scale)
                    << picture;
            }
        }
    }
    // Sizes that do not fill the last band or the hash's last word; colours with an
    // alpha channel and fewer bits, which the file holds as opaque RGB.
    QTest::newRow("1x1") << patternPicture(1, 1);
    QTest::newRow("5x3") << patternPicture(5, 3);
    QTest::newRow("659x13") << patternPicture(659, 13);
    QTest::newRow("2000x9") << patternPicture(2000, 9);
    QTest::newRow("ARGB32") << patternPicture(31, 17, QImage::Format_ARGB32);
    QTest::newRow("RGB16") << patternPicture(31, 17, QImage::Format_RGB16);
}

void PngFileTest::decodesToTheSamePixels() {
    QFETCH(QImage, picture);
    const QByteArray file = encodePngFile(picture);
    QVERIFY(file.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage back = decoded(file);
    QCOMPARE(back.size(), picture.size());
    QCOMPARE(back, picture.convertToFormat(QImage::Format_RGB32));
}

void PngFileTest::sameBytesWhateverWasEncodedBefore() {
    // The first time a band is new, the second it is kept, the third it comes from
    // memory; pictures with other texts on the same template share most bands.
    const QImage picture = patternPicture(659, 127);
    const QByteArray first = encodePngFile(picture);
    QImage other = picture.copy();
    other.setPixel(300, 60, qRgb(1, 2, 3));
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(encodePngFile(picture), first);
        QCOMPARE(decoded(encodePngFile(other)), other);
    }
}

void PngFileTest::oneChangedPixelInAKnownBandShows_data() {
    QTest::addColumn<QPoint>("where");
    // The first and last pixel of a band, and the last pixel of a row, which ends
    // in the hash's last half word.
    QTest::newRow("band start") << QPoint(0, 8);
    QTest::newRow("band end") << QPoint(658, 15);
    QTest::newRow("row end") << QPoint(658, 100);
    QTest::newRow("last band") << QPoint(329, 126);
}

void PngFileTest::oneChangedPixelInAKnownBandShows() {
    QFETCH(QPoint, where);
    const QImage picture = patternPicture(659, 127);
    for (int round = 0; round < 3; ++round)
        encodePngFile(picture);
    QImage changed = picture.copy();
    changed.setPixel(where, changed.pixel(where) ^ 0x010000);
    QCOMPARE(decoded(encodePngFile(changed)), changed);
    QCOMPARE(decoded(encodePngFile(picture)), picture);
}

void PngFileTest::nullPictureGivesNoBytes() {
    QVERIFY(encodePngFile(QImage()).isEmpty());
}

QTEST_MAIN(PngFileTest)
#include "tst_pngfile.moc"
