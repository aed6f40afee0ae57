/*
 * Builds search-results animations for every engine and style with animatePicture, replays their
 * frames on a canvas with applyFrame, and compares what they leave with still pictures from
 * drawPicture and with bare templates. story checks the frame counts and durations, the first
 * blink of the caret, the finished search box and a blank, seamless caption area just before the
 * last frame. encoded turns each animation into WebP and GIF, decodes both files back, and checks
 * their size, looping, frame counts, timing and colour fidelity, and that the external
 * command-line tools identify and webpmux read them. stills does the same round trip for single
 * pictures.
 */
#include "AnimationDecoding.h"
#include "PictureTesting.h"
#include "output/GifFile.h"
#include "output/WebpFile.h"
#include "picture/Animation.h"
#include "picture/Composition.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <webp/decode.h>

using namespace quillfen;
using namespace quillfen::testing;

// Registering both enums lets them be used as QTest data columns and fetched again.
Q_DECLARE_METATYPE(quillfen::SearchEngine)
Q_DECLARE_METATYPE(quillfen::PictureStyle)

namespace {

// Every picture and animation uses these same suggestion words, so replayed frames and stills can
// be compared pixel for pixel.
const QString suggestions = QStringLiteral(u"测试 一下");

// 200 characters, every one a grapheme of its own.
QString twoHundredCharacters() {
    // Each pass adds 14 characters, each one UTF-16 unit long; fifteen passes give 210, and the
    // text is cut to 200.
    QString text;
    while (text.size() < 200)
        text += QStringLiteral(u"Quillfen 测试一下 ");
    return text.left(200);
}

// Adds four rows, one for each engine and style pair, each tagged with the engine, the style and
// name. addColumns then appends the caller's remaining columns, which must follow engine and style
// in the column order.
void addChoices(const char* name, const std::function<void(QTestData&)>& addColumns) {
    const struct {
        SearchEngine engine;
        PictureStyle style;
    } choices[] = {{SearchEngine::Baidu, PictureStyle::DidYouMean},
                   {SearchEngine::Google, PictureStyle::DidYouMean},
                   {SearchEngine::Baidu, PictureStyle::NoResults},
                   {SearchEngine::Google, PictureStyle::NoResults}};
    for (const auto& choice : choices)
        addColumns(QTest::addRow("%s %s %s", engineName(choice.engine).data(),
                                 styleName(choice.style).data(), name)
                   << choice.engine << choice.style);
}

// The picture as the first count frames leave it.
QImage canvasAfter(const Animation& animation, std::size_t count) {
    // QImage leaves new pixels uninitialised, so the result is defined only where the frames
    // replayed so far have painted.
    QImage canvas(animation.size, QImage::Format_RGB32);
    for (std::size_t i = 0; i < count; ++i)
        applyFrame(canvas, animation.frames[i]);
    return canvas;
}

QImage stillOf(SearchEngine engine, PictureStyle style, const QString& query, int scale) {
    QImage still = drawPicture(engine, style, query, suggestions, scale);
    // Set to a ratio of 1, like the replayed canvas.
    still.setDevicePixelRatio(1);
    return still;
}

QImage bareTemplate(SearchEngine engine, PictureStyle style, int scale) {
    DrawingSurface surface;
    surface.setScale(scale);
    setPictureTemplate(surface, engine, style);
    QImage bare = surface.picture();
    bare.setDevicePixelRatio(1);
    return bare;
}

// The rows of the search word, from a little left of where it starts.
QRect searchBoxOf(SearchEngine engine, PictureStyle style, int scale) {
    const PlacementRecord place = placementFor(style, engine);
    // Starts 8 units left of and 2 above the query's position and spans 659 by 22 units, all
    // multiplied by the scale, then is clipped to the panel. For example, queryX 100, queryY 50 at
    // scale 2 gives (184, 96) with a size of 1318 by 44.
    return QRect(scale * (place.queryX - 8), scale * (place.queryY - 2), scale * 659, scale * 22) &
           QRect(QPoint(0, 0), DrawingSurface::panelSize * scale);
}

int levelsApart(QRgb a, QRgb b) {
    // The largest difference in any single channel; (10,20,30) against (12,19,30) gives 2.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// Runs a program of Debian's on the file; its exit code and standard output.
std::pair<int, QString> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Waits at most 30 s. A crash or other abnormal exit reports -1, and only standard output is
    // kept.
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace

class AnimationTest : public QObject {
    Q_OBJECT

private slots:
    void story_data() {
        QTest::addColumn<SearchEngine>("engine");
        QTest::addColumn<PictureStyle>("style");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("durationMs");
        // Two frames of blinking caret (400 + 400 ms), a keystroke per grapheme
        // (120 ms), the pause (600 ms) and the answer (3 s).
        const auto rows = [](const char* name, const QString& query, int scale, int frames,
                             int durationMs) {
            addChoices(name,
                       [&](QTestData& row) { row << query << scale << frames << durationMs; });
        };
        // Six graphemes give 2 caret frames, 6 keystrokes, the pause and the answer: 10 frames,
        // lasting 800 + 6×120 + 600 + 3000 = 5120 ms. The scale changes neither the count nor the
        // timing.
        rows("latin", QStringLiteral("tamvek"), 1, 10, 5120);
        rows("chinese", QStringLiteral(u"测试一下"), 1, 8, 4880);
        rows("latin at scale 2", QStringLiteral("tamvek"), 2, 10, 5120);
        rows("chinese at scale 3", QStringLiteral(u"测试一下"), 3, 8, 4880);
        rows("chinese at scale 4", QStringLiteral(u"测试一下"), 4, 8, 4880);
        // No typing, no pause: from the caret straight to the answer.
        rows("empty", QString(), 1, 3, 3800);
        // A family, a thumb with a skin tone and a flag: three graphemes.
        rows("emoji", QStringLiteral(u"👨‍👩‍👧👍🏽🇨🇳"), 1, 7, 4760);
        // 30 graphemes one by one, the other 170 in 10 chunks; 40 keystrokes of 60 ms.
        rows("200 characters", twoHundredCharacters(), 1, 44, 6800);
    }

    void story() {
        QFETCH(SearchEngine, engine);
        QFETCH(PictureStyle, style);
        QFETCH(QString, query);
        QFETCH(int, scale);
        QFETCH(int, frames);
        QFETCH(int, durationMs);

        const Animation animation = animatePicture(engine, style, query, suggestions, scale);
        QCOMPARE(int(animation.frames.size()), frames);
        QCOMPARE(animation.durationMs(), durationMs);
        // Every row, even the longest text, must stay within seven seconds.
        QVERIFY(animation.durationMs() <= 7000);
        const std::size_t count = animation.frames.size();

        // It ends on the still picture, pixel for pixel.
        const QImage still = stillOf(engine, style, query, scale);
        QCOMPARE(canvasAfter(animation, count), still);

        // It starts on the empty search box; the first blink shows only the caret.
        const QRect box = searchBoxOf(engine, style, scale);
        const QImage bare = bareTemplate(engine, style, scale);
        const QImage caretHidden = canvasAfter(animation, 2);
        QCOMPARE(caretHidden.copy(box), bare.copy(box));
        // The second frame changes only the caret: a column one scale unit wide at the query's
        // start, at least 16 units tall.
        const QRect caret = animation.frames[1].changed;
        const PlacementRecord place = placementFor(style, engine);
        QCOMPARE(caret.left(), place.queryX * scale);
        QCOMPARE(caret.width(), scale);
        QVERIFY(caret.height() >= 16 * scale);

        // Until the answer the search box fills and nothing shows below it but the
        // page: the caption's place is plain ground.
        const QImage beforeAnswer = canvasAfter(animation, count - 1);
        // Replaying all but the last frame already gives the finished search box.
        QCOMPARE(beforeAnswer.copy(box), still.copy(box));
        const QRect caption = captionArea(engine, style);
        const QRect deviceCaption(caption.topLeft() * scale, caption.size() * scale);
        const QRgb ground = beforeAnswer.pixel(deviceCaption.topLeft());
        // From row 92×scale down, every pixel must equal the bare template, except inside the
        // caption area, which must be one flat colour taken from its top-left pixel.
        for (int y = 92 * scale; y < beforeAnswer.height(); ++y)
            for (int x = 0; x < beforeAnswer.width(); ++x) {
                const QRgb expected = deviceCaption.contains(x, y) ? ground : bare.pixel(x, y);
                if (beforeAnswer.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) is not the page").arg(x).arg(y)));
            }
        // That ground is the page's own around it: no seam where it ends (a step of
        // one or two levels, where the page is enlarged from a sharper one, is not
        // to be seen).
        if (!caption.isEmpty()) {
            // The one-pixel ring just outside the caption; valid() skips ring pixels beyond the
            // image's edges.
            const QRect ring = deviceCaption.adjusted(-1, -1, 1, 1);
            for (int y = ring.top(); y <= ring.bottom(); ++y)
                for (int x = ring.left(); x <= ring.right(); ++x)
                    if (bare.valid(x, y) && !deviceCaption.contains(x, y))
                        QVERIFY2(levelsApart(bare.pixel(x, y), ground) <= 2,
                                 qPrintable(QStringLiteral("seam at (%1, %2)").arg(x).arg(y)));
        }
    }

    void encoded_data() {
        QTest::addColumn<SearchEngine>("engine");
        QTest::addColumn<PictureStyle>("style");
        QTest::addColumn<int>("scale");
        // Four scale-1 rows, whose tags end with an empty name, plus one row at scale 2.
        addChoices("", [](QTestData& row) { row << 1; });
        QTest::newRow("baidu did-you-mean at scale 2")
            << SearchEngine::Baidu << PictureStyle::DidYouMean << 2;
    }

    void encoded() {
        QFETCH(SearchEngine, engine);
        QFETCH(PictureStyle, style);
        QFETCH(int, scale);
        // Ten characters.
        const QString query = QStringLiteral(u"测试一下tamvek");
        const Animation animation = animatePicture(engine, style, query, suggestions, scale);
        const QImage still = stillOf(engine, style, query, scale);
        const QByteArray webp = encodeWebpAnimation(animation);
        const QByteArray gif = encodeGifAnimation(animation);
        // The size limits apply only at scale 1.
        if (scale == 1) {
            QVERIFY2(webp.size() <= 150'000, qPrintable(QString::number(webp.size())));
            QVERIFY2(gif.size() <= 150'000, qPrintable(QString::number(gif.size())));
        }

        const Decoded fromWebp = decodeWebp(webp);
        QVERIFY(!fromWebp.frames.empty());
        // WebP keeps the last picture exactly, while the first decoded frame is the canvas after a
        // single frame.
        QCOMPARE(fromWebp.frames.back(), still);
        QCOMPARE(fromWebp.frames.front(), canvasAfter(animation, 1));
        QCOMPARE(fromWebp.durationMs, animation.durationMs());
        QCOMPARE(fromWebp.loops, 0); // for ever

        const Decoded fromGif = decodeGif(gif);
        QVERIFY(!fromGif.frames.empty());
        // GIF keeps one frame for each animation frame. Its palette loses detail, so the last
        // frame must reach a PSNR of 38 rather than match exactly.
        QCOMPARE(fromGif.frames.size(), animation.frames.size());
        QCOMPARE(fromGif.durationMs, animation.durationMs());
        QCOMPARE(fromGif.loops, -1); // for ever
        const QImage last = fromGif.frames.back();
        const double quality = psnr(last, still);
        QVERIFY2(quality >= 38, qPrintable(QString::number(quality)));
        // The red of the suggestion words and of the search word in the sentence.
        const QRgb red = DrawingSurface::colourFromRef(textRed).rgb();
        int redPixels = 0;
        for (int y = 0; y < still.height(); ++y)
            for (int x = 0; x < still.width(); ++x)
                if (still.pixel(x, y) == red) {
                    // Each pure red pixel of the still must survive the GIF palette exactly, and
                    // requiring more than 50 of them keeps the check from passing with none.
                    ++redPixels;
                    QCOMPARE(last.pixel(x, y), red);
                }
        QVERIFY(redPixels > 50);

        // Debian's own tools read both files.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString gifPath = dir.filePath(QStringLiteral("a.gif"));
        const QString webpPath = dir.filePath(QStringLiteral("a.webp"));
        // Writes both encodings into the temporary directory so the external tools can read them
        // from disk.
        for (const auto& [path, bytes] : {std::pair{gifPath, gif}, std::pair{webpPath, webp}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        const auto [identified, frameLines] = run(QStringLiteral("identify"), {gifPath});
        QCOMPARE(identified, 0);
        // identify prints one line for each frame, so its line count must equal the number of
        // decoded GIF frames.
        QCOMPARE(frameLines.count(QLatin1Char('\n')), qsizetype(fromGif.frames.size()));
        const auto [muxed, info] =
            run(QStringLiteral("webpmux"), {QStringLiteral("-info"), webpPath});
        QCOMPARE(muxed, 0);
        QVERIFY2(info.contains(QStringLiteral("Number of frames: %1").arg(fromWebp.frames.size())),
                 qPrintable(info));
    }

    // Runs the window without a mouse: it only reads state, so keeping the window from the
    // previous test function would let one test's edits leak into the next. Runs once for the
    // whole run, before the first init, so every window built in init finds these set-ups already
    // in place.
    void stills() {
        const QImage still =
            stillOf(SearchEngine::Google, PictureStyle::DidYouMean, QStringLiteral("tamvek"), 1);

        const QByteArray webp = encodeWebpFile(still);
        int width = 0, height = 0;
        // Decodes with libwebp straight to RGBA. convertToFormat makes a new image, so the
        // decoder's buffer can be freed afterwards.
        uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(webp.constData()),
                                       std::size_t(webp.size()), &width, &height);
        QVERIFY(rgba);
        const QImage fromWebp = QImage(rgba, width, height, QImage::Format_RGBA8888)
                                    .convertToFormat(QImage::Format_RGB32);
        WebPFree(rgba);
        QCOMPARE(fromWebp, still);

        const Decoded fromGif = decodeGif(encodeGifFile(still));
        // A still GIF holds exactly one frame and no loop extension.
        QCOMPARE(fromGif.frames.size(), std::size_t(1));
        QCOMPARE(fromGif.loops, 0); // no loop extension: a still
        QVERIFY(psnr(fromGif.frames.front(), still) >= 38);
    }
};

QTEST_MAIN(AnimationTest)
#include "tst_animation.moc"
