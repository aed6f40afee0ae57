// The built-in template pictures, decoded as the program decodes them, against the
// layout that the placement table relies on; and the application icon files.

#include "app/SharedState.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QList>
#include <QRect>
#include <QResource>
#include <QTest>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

using namespace quillfen;

namespace {

// Filled from libjpeg's header fields and saved markers. When decoding fails, the error path
// returns a fresh value, so ok is false and every field keeps these defaults.
struct DecodedJpeg {
    bool ok = false;
    QImage pixels;
    int components = 0;
    bool everyComponentOneByOne = true;
    bool progressive = false;
    bool sawAdobe = false;
    int adobeTransform = -1;
    bool sawJfif = false;
    int jfifMajor = 0;
    int jfifMinor = 0;
    int densityUnit = -1;
    int xDensity = 0;
    int yDensity = 0;
    bool sawDucky = false;
};

// manager comes first, so the pointer libjpeg keeps in cinfo.err, which points at manager, also
// points at the whole struct and reaches jump.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

// Replaces libjpeg's error_exit, which would otherwise end the process, with a jump back to the
// setjmp in decodeJpeg.
void onJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

DecodedJpeg decodeJpeg(const QByteArray& bytes) {
    DecodedJpeg result;
    jpeg_decompress_struct cinfo{};
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onJpegError;
    jpeg_create_decompress(&cinfo);
    // setjmp returns 0 on this first pass. It returns 1 if any later libjpeg call fails, for
    // example on truncated data; the decoder is then destroyed and an empty result with ok false
    // comes back.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodedJpeg{};
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    // Keeps APP12 segments of up to 0xffff bytes, so they remain in marker_list after the header
    // is read; no other application marker is saved.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 12, 0xffff);
    jpeg_read_header(&cinfo, TRUE);

    result.components = cinfo.num_components;
    for (int i = 0; i < cinfo.num_components; ++i) {
        // Stays true only if every component has sampling factor 1 in both directions, that is, no
        // chroma subsampling.
        result.everyComponentOneByOne &=
            cinfo.comp_info[i].h_samp_factor == 1 && cinfo.comp_info[i].v_samp_factor == 1;
    }
    result.progressive = cinfo.progressive_mode;
    result.sawAdobe = cinfo.saw_Adobe_marker;
    result.adobeTransform = cinfo.Adobe_transform;
    result.sawJfif = cinfo.saw_JFIF_marker;
    result.jfifMajor = cinfo.JFIF_major_version;
    result.jfifMinor = cinfo.JFIF_minor_version;
    result.densityUnit = cinfo.density_unit;
    result.xDensity = cinfo.X_density;
    result.yDensity = cinfo.Y_density;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        // An APP12 segment counts only if it is at least five bytes long and begins with "Ducky".
        result.sawDucky |= marker->marker == JPEG_APP0 + 12 && marker->data_length >= 5 &&
                           QByteArray(reinterpret_cast<const char*>(marker->data), 5) == "Ducky";
    }

    // Set after the header is read and before decompression starts, so each pixel comes out as
    // three bytes, the layout of Format_RGB888.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    result.pixels =
        QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    // Reads one scanline per call, straight into the image row with the same index.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = result.pixels.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    result.ok = true;
    return result;
}

// The frame marker (0xC0 baseline, 0xC1 extended, 0xC2 progressive, ...).
int frameMarker(const QByteArray& bytes) {
    // Starts after the two-byte start-of-image marker. Each segment's big-endian length counts its
    // own two bytes, so the next marker lies 2 + length further on: FF E0 00 10 at offset 2 moves
    // to 20. The loop stops on a byte other than 0xFF or when fewer than four bytes remain,
    // returning -1.
    qsizetype at = 2;
    while (at + 4 <= bytes.size() && quint8(bytes[at]) == 0xff) {
        const int marker = quint8(bytes[at + 1]);
        // 0xC4, 0xC8 and 0xCC fall inside the range but are not frame markers in JPEG.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            return marker;
        at += 2 + (quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]));
    }
    return -1;
}

int luminance(const QImage& image, int x, int y) {
    // qGray weights red, green and blue as 11, 16 and 5 out of 32.
    return qGray(image.pixel(x, y));
}

// The box of pixels darker than the threshold inside the area.
QRect inkBox(const QImage& image, const QRect& area, int threshold) {
    // The area is clipped to the image first, and each dark pixel is united into the box as a 1×1
    // rect. If no pixel is darker, the box stays null.
    QRect box;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (luminance(image, x, y) < threshold)
                box |= QRect(x, y, 1, 1);
    return box;
}

int lightestAndDarkest(const QImage& image, const QRect& area, int* darkest) {
    // Starts from 0 and 255, so an area that misses the image returns lightest 0 and darkest 255.
    int lightest = 0;
    *darkest = 255;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            lightest = std::max(lightest, luminance(image, x, y));
            *darkest = std::min(*darkest, luminance(image, x, y));
        }
    return lightest;
}

// A drawn part of a picture: its ink (pixels darker than threshold) fills box,
// give or take the one-pixel blur of the compression.
struct InkPart {
    const char* what;
    QRect box;
    // The default threshold; captions are given 128 instead.
    int threshold = 192;
};

// A row whose left end (x 0 to 7, where no picture draws anything else) has the
// given luminance.
struct GroundRow {
    int y;
    int luminance;
};

struct Layout {
    // The box whose interior must hold the query line.
    QRect searchBox;
    QList<InkPart> parts;
    QList<GroundRow> rows;
};

// Both corners are inclusive: box(15, 50, 549, 81) is 535 by 32 pixels.
QRect box(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QByteArray builtIn(const char* path) {
    // The raw bytes of a compiled-in resource, with no decoding.
    const QResource resource(QString::fromLatin1(path));
    return QByteArray(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
}

} // namespace

// Lets Layout be a test data column.
Q_DECLARE_METATYPE(Layout)

class TemplatesTest : public QObject {
    Q_OBJECT

private slots:
    void encoding_data();
    void encoding();
    void selection_data();
    void selection();
    void layout_data();
    void layout();
    void icon_data();
    void icon();
    void iconFile();
};

void TemplatesTest::encoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("baiduSuggest") << baiduSuggestPicture();
    QTest::newRow("baiduPlain") << baiduPlainPicture();
    QTest::newRow("googleSuggest") << googleSuggestPicture();
    QTest::newRow("googlePlain") << googlePlainPicture();
}

void TemplatesTest::encoding() {
    QFETCH(QByteArray, bytes);
    const DecodedJpeg jpeg = decodeJpeg(bytes);
    QVERIFY(jpeg.ok);
    // 659 by 127, the size that every layout check uses at scale 1.
    QCOMPARE(jpeg.pixels.size(), QSize(659, 127));
    QCOMPARE(jpeg.components, 3);
    QVERIFY(jpeg.everyComponentOneByOne);
    QVERIFY(!jpeg.progressive);
    // The frame marker is read from the bytes themselves, because libjpeg's progressive flag alone
    // does not tell baseline from extended sequential.
    QCOMPARE(frameMarker(bytes), 0xc0);
    QVERIFY(jpeg.sawAdobe);
    QCOMPARE(jpeg.adobeTransform, 1);
    QVERIFY(jpeg.sawJfif);
    QCOMPARE(jpeg.jfifMajor, 1);
    QCOMPARE(jpeg.jfifMinor, 2);
    // Density unit 0 makes the 100 by 100 densities an aspect ratio only.
    QCOMPARE(jpeg.densityUnit, 0);
    QCOMPARE(jpeg.xDensity, 100);
    QCOMPARE(jpeg.yDensity, 100);
    QVERIFY(jpeg.sawDucky);
}

void TemplatesTest::selection_data() {
    QTest::addColumn<SearchEngine>("engine");
    QTest::addColumn<PictureStyle>("style");
    QTest::addColumn<QString>("resource");
    const QString baiduSuggest = QStringLiteral(":/templates/baidu-suggest.jpg");
    const QString baiduPlain = QStringLiteral(":/templates/baidu-plain.jpg");
    const QString googleSuggest = QStringLiteral(":/templates/google-suggest.jpg");
    const QString googlePlain = QStringLiteral(":/templates/google-plain.jpg");
    QTest::newRow("Baidu did-you-mean")
        << SearchEngine::Baidu << PictureStyle::DidYouMean << baiduSuggest;
    QTest::newRow("Baidu no-results")
        << SearchEngine::Baidu << PictureStyle::NoResults << baiduPlain;
    QTest::newRow("Google did-you-mean")
        << SearchEngine::Google << PictureStyle::DidYouMean << googleSuggest;
    QTest::newRow("Google no-results")
        << SearchEngine::Google << PictureStyle::NoResults << googlePlain;
    // Only "equals the first value" is ever asked, so anything else takes the second.
    QTest::newRow("engine 0") << SearchEngine::None << PictureStyle::DidYouMean << googleSuggest;
    QTest::newRow("Baidu, style 0") << SearchEngine::Baidu << PictureStyle::None << baiduPlain;
    QTest::newRow("Google, style 0") << SearchEngine::Google << PictureStyle::None << googlePlain;
}

void TemplatesTest::selection() {
    QFETCH(SearchEngine, engine);
    QFETCH(PictureStyle, style);
    QFETCH(QString, resource);
    // The picture must be the resource's own storage, so comparing data pointers and sizes proves
    // that no decoding or copying took place.
    const QByteArray picture = templateFor(engine, style);
    const QResource expected(resource);
    QVERIFY(expected.isValid());
    // The very bytes of the resource, not a copy of them.
    QCOMPARE(static_cast<const void*>(picture.constData()),
             static_cast<const void*>(expected.data()));
    QCOMPARE(picture.size(), expected.size());
}

void TemplatesTest::layout_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SearchEngine>("engine");
    QTest::addColumn<PictureStyle>("style");
    QTest::addColumn<Layout>("layout");

    // Each layout gives inclusive boxes for the drawn parts, and the expected luminance of rows
    // sampled at x 0 to 7.
    const Layout baiduSuggest{box(15, 50, 549, 81),
                              {{"logo", box(15, 5, 131, 42)},
                               {"channel links", box(152, 27, 510, 41)},
                               {"search box", box(15, 50, 549, 81)},
                               {"button", box(555, 50, 649, 81)},
                               {"caption", box(15, 103, 122, 115), 128}},
                              {{0, 255}, {126, 255}}};
    const Layout baiduPlain{box(18, 52, 553, 83),
                            {{"logo", box(18, 7, 134, 44)},
                             {"channel links", box(155, 29, 513, 43)},
                             {"search box", box(18, 52, 553, 83)},
                             {"button", box(559, 52, 653, 83)}},
                            {{124, 255}, {125, 221}, {126, 221}}};
    const Layout googleSuggest{box(219, 33, 658, 61),
                               {{"top links", box(8, 0, 343, 9)},
                                {"logo", box(43, 30, 156, 69)},
                                {"search box", box(219, 33, 658, 61)},
                                {"result count", box(228, 67, 417, 77)},
                                {"all results", box(43, 113, 128, 126)},
                                {"caption", box(227, 106, 326, 121), 128}},
                               {{13, 255}, {14, 212}, {15, 245}, {90, 245}, {91, 200}, {92, 255}}};
    const Layout googlePlain{box(219, 30, 658, 58),
                             {{"top links", box(8, 0, 343, 6)},
                              {"logo", box(43, 27, 156, 65)},
                              {"search box", box(219, 30, 658, 58)},
                              {"all results", box(43, 109, 128, 125)}},
                             {{10, 255}, {11, 212}, {12, 245}, {87, 245}, {88, 200}, {89, 255}}};

    QTest::newRow("baiduSuggest") << baiduSuggestPicture() << SearchEngine::Baidu
                                  << PictureStyle::DidYouMean << baiduSuggest;
    QTest::newRow("baiduPlain") << baiduPlainPicture() << SearchEngine::Baidu
                                << PictureStyle::NoResults << baiduPlain;
    QTest::newRow("googleSuggest") << googleSuggestPicture() << SearchEngine::Google
                                   << PictureStyle::DidYouMean << googleSuggest;
    QTest::newRow("googlePlain") << googlePlainPicture() << SearchEngine::Google
                                 << PictureStyle::NoResults << googlePlain;
}

void TemplatesTest::layout() {
    QFETCH(QByteArray, bytes);
    QFETCH(SearchEngine, engine);
    QFETCH(PictureStyle, style);
    QFETCH(Layout, layout);
    const QImage picture = decodeJpeg(bytes).pixels;
    QVERIFY(!picture.isNull());

    // The sharper pictures hold the same parts at the same places, scaled: within
    // a pixel of scale 1 each way, at their own resolution.
    const QList<QByteArray> sharper = sharperTemplatesFor(engine, style);
    // Two sharper pictures per template, at twice and three times the size.
    QCOMPARE(sharper.size(), 2);
    for (const int scale : {1, 2, 3}) {
        // Scale 2 reads index 0 of the sharper list and scale 3 reads index 1.
        const QImage scaled = scale == 1 ? picture : decodeJpeg(sharper.at(scale - 2)).pixels;
        QCOMPARE(scaled.size(), QSize(659, 127) * scale);
        for (const InkPart& part : layout.parts) {
            // For the Baidu logo box(15, 5, 131, 42) at scale 2, the box starts at (30, 10) and is
            // 234 by 76.
            const QRect box(part.box.topLeft() * scale, part.box.size() * scale);
            const int margin = scale;
            // The search reaches three margins beyond the box, so stray ink just outside it is
            // found and fails the outer check.
            const QRect found =
                inkBox(scaled, box.adjusted(-3 * margin, -3 * margin, 3 * margin, 3 * margin),
                       part.threshold);
            const QRect outer = box.adjusted(-margin, -margin, margin, margin);
            const QRect inner = box.adjusted(margin, margin, -margin, -margin);
            // The ink must lie inside the box grown by one margin and must cover the box shrunk by
            // one margin. A null found fails, since QRect::contains is false for a null rect.
            QVERIFY2(outer.contains(found) && found.contains(inner),
                     qPrintable(QStringLiteral("%1 ink at (%2,%3)-(%4,%5) at scale %6")
                                    .arg(QLatin1String(part.what))
                                    .arg(found.left())
                                    .arg(found.top())
                                    .arg(found.right())
                                    .arg(found.bottom())
                                    .arg(scale)));
        }
    }
    for (const GroundRow& row : layout.rows) {
        int darkest = 0;
        // The eight pixels at the row's left end: both the lightest and the darkest must be within
        // 8 of the expected luminance.
        const int lightest = lightestAndDarkest(picture, QRect(0, row.y, 8, 1), &darkest);
        QVERIFY2(std::abs(lightest - row.luminance) <= 8 && std::abs(darkest - row.luminance) <= 8,
                 qPrintable(
                     QStringLiteral("row %1 from %2 to %3").arg(row.y).arg(darkest).arg(lightest)));
    }

    // The search word is written inside the box, on white, in a 16-pixel line.
    const PlacementRecord place = placementFor(style, engine);
    // The 120 by 16 query line at the placement point must fit inside the search box's border and
    // be near-white: lightest 255, darkest at least 245.
    const QRect interior = layout.searchBox.adjusted(1, 1, -1, -1);
    const QRect queryLine(place.queryX, place.queryY, 120, 16);
    QVERIFY(interior.contains(queryLine));
    int darkest = 0;
    QCOMPARE(lightestAndDarkest(picture, queryLine, &darkest), 255);
    QVERIFY2(darkest >= 245, qPrintable(QString::number(darkest)));

    // The second line starts right after the caption, or at the left margin of the
    // empty area, and runs on over plain white ground to the right.
    const QRect secondLine(place.lineX, place.lineY, 280, 16);
    QVERIFY(lightestAndDarkest(picture, secondLine, &darkest) == 255);
    QVERIFY2(darkest >= 240, qPrintable(QString::number(darkest)));
    const InkPart* caption = nullptr;
    for (const InkPart& part : layout.parts)
        if (qstrcmp(part.what, "caption") == 0)
            caption = &part;
    if (style == PictureStyle::DidYouMean) {
        QVERIFY(caption);
        // The second line must start 5 to 23 pixels right of the caption's right edge and within 4
        // pixels of its top.
        QVERIFY(place.lineX > caption->box.right() + 4);
        QVERIFY(place.lineX < caption->box.right() + 24);
        QVERIFY(std::abs(place.lineY - caption->box.top()) <= 4);
    } else {
        QVERIFY(!caption);
        // Nothing on the line's own rows between the left column and its start.
        const QRect before(engine == SearchEngine::Baidu ? 0 : 130, place.lineY,
                           place.lineX - (engine == SearchEngine::Baidu ? 0 : 130), 16);
        QVERIFY(lightestAndDarkest(picture, before, &darkest) == 255);
        QVERIFY2(darkest >= 240, qPrintable(QString::number(darkest)));
    }
}

void TemplatesTest::icon_data() {
    QTest::addColumn<int>("side");
    // The same five sizes that the .ico file holds.
    for (const int side : {16, 24, 32, 48, 256})
        QTest::addRow("%d", side) << side;
}

void TemplatesTest::icon() {
    QFETCH(int, side);
    const QByteArray png = builtIn(qPrintable(QStringLiteral(":/icons/quillfen-%1.png").arg(side)));
    // IHDR: eight bits per sample, colour type 6 (RGBA), so 32 bits per pixel.
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    // A PNG begins with its 8-byte signature, then the IHDR length and type and the 4-byte width
    // and height, so bytes 24 and 25 are the bit depth and the colour type.
    QCOMPARE(int(png[24]), 8);
    QCOMPARE(int(png[25]), 6);

    const QImage image = QImage::fromData(png).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(side, side));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // A round orange-yellow face, blue eyes in its upper half and a red mouth below.
    const QRgb middle = image.pixel(side / 2, side / 2);
    QVERIFY(qAlpha(middle) == 255 && qRed(middle) > 220 && qGreen(middle) > 120 &&
            qBlue(middle) < 90);
    int blueAbove = 0;
    int redBelow = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb p = image.pixel(x, y);
            if (y < side / 2 && qBlue(p) > 180 && qRed(p) < 80)
                ++blueAbove;
            if (y > side / 2 && qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60)
                ++redBelow;
        }
    // At least 1/64 of the pixels: 4 for side 16, 1024 for side 256.
    QVERIFY2(blueAbove >= side * side / 64, qPrintable(QString::number(blueAbove)));
    QVERIFY2(redBelow >= side * side / 64, qPrintable(QString::number(redBelow)));
}

void TemplatesTest::iconFile() {
    // QUILLFEN_ASSETS_DIR is a string literal from the build, joined to the rest of the path.
    QFile file(QStringLiteral(QUILLFEN_ASSETS_DIR "/icons/quillfen.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    QDataStream in(ico);
    // The icon directory: reserved 0, type 1 for icons and the image count, all little-endian,
    // followed by one 16-byte entry per image in the order of sides.
    in.setByteOrder(QDataStream::LittleEndian);
    // reserved starts at 1, so a read that fails cannot pass as 0.
    quint16 reserved = 1, type = 0, count = 0;
    in >> reserved >> type >> count;
    QCOMPARE(reserved, quint16(0));
    QCOMPARE(type, quint16(1));
    QCOMPARE(count, quint16(5));

    const QList<int> sides{256, 48, 32, 24, 16};
    for (const int side : sides) {
        quint8 width = 0, height = 0, colours = 0, zero = 0;
        quint16 planes = 0, bits = 0;
        quint32 size = 0, offset = 0;
        in >> width >> height >> colours >> zero >> planes >> bits >> size >> offset;
        // A width or height byte of 0 stands for 256.
        QCOMPARE(width ? int(width) : 256, side);
        QCOMPARE(height ? int(height) : 256, side);
        QCOMPARE(bits, quint16(32));
        // Each entry's data must lie inside the file.
        QVERIFY(qsizetype(offset) + qsizetype(size) <= ico.size());
        const QByteArray data = ico.mid(offset, size);
        const QImage png =
            QImage::fromData(
                builtIn(qPrintable(QStringLiteral(":/icons/quillfen-%1.png").arg(side))))
                .convertToFormat(QImage::Format_ARGB32);
        // The 256 entry holds PNG data, which must decode to the same pixels as the built-in PNG.
        if (side == 256) {
            QVERIFY(data.startsWith("\x89PNG\r\n\x1a\n"));
            QCOMPARE(QImage::fromData(data).convertToFormat(QImage::Format_ARGB32), png);
            continue;
        }
        // A bitmap: info header with double height, BGRA rows bottom-up, then the mask.
        QDataStream bitmap(data);
        bitmap.setByteOrder(QDataStream::LittleEndian);
        quint32 headerSize = 0;
        qint32 bitmapWidth = 0, bitmapHeight = 0;
        quint16 bitmapPlanes = 0, bitmapBits = 0;
        bitmap >> headerSize >> bitmapWidth >> bitmapHeight >> bitmapPlanes >> bitmapBits;
        QCOMPARE(headerSize, quint32(40));
        QCOMPARE(bitmapWidth, side);
        QCOMPARE(bitmapHeight, 2 * side);
        QCOMPARE(bitmapBits, quint16(32));
        // The mask has one bit per pixel, with rows padded to 32 bits: side 16 gives 4 × 16 = 64
        // bytes, so the entry is 40 + 1024 + 64 = 1128 bytes.
        const int maskBytes = (side + 31) / 32 * 4 * side;
        QCOMPARE(data.size(), 40 + side * side * 4 + maskBytes);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Rows are stored bottom-up, so image row y is bitmap row side - 1 - y. Each pixel
                // is stored as B, G, R, A.
                const char* p = data.constData() + 40 + ((side - 1 - y) * side + x) * 4;
                const QRgb expected = png.pixel(x, y);
                QCOMPARE(qRgba(quint8(p[2]), quint8(p[1]), quint8(p[0]), quint8(p[3])), expected);
            }
    }
}

// Runs without a window system, since these tests only decode and compare bytes and pixels.
QTEST_GUILESS_MAIN(TemplatesTest)
#include "tst_templates.moc"
