/*
 * Checks the picture composition: splitText, the fixed sentences, and where composePicture puts
 * the search word and the second line, found by scanning pixels for dark and red ink in the rows a
 * line of text takes. composed gives each check a fresh DrawingSurface over the plain background,
 * so pictures from separate calls compare pixel for pixel; widthIn predicts where words end and
 * lineRows where a line's ink lies. Further tests redraw on one surface to show that no state or
 * old ink carries over, cut long texts, and compare drawPicture at scales above 1 with the scale-1
 * picture, one case through a child process.
 */
#include "PictureTesting.h"
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PanelFont.h"
#include "picture/PlacementTable.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

using namespace quillfen;
using testing::boundsOf;
using testing::countOf;
using testing::isDark;
using testing::isRed;

// Registered so the enums can be columns of the data-driven tests.
Q_DECLARE_METATYPE(quillfen::SearchEngine)
Q_DECLARE_METATYPE(quillfen::PictureStyle)

namespace {

// The search word in lower case and the suggestion as the same word capitalised, so the two texts
// differ.
const QString query = QStringLiteral("tamvek");
const QString suggestions = QStringLiteral("Tamvek");

// A picture composed on a fresh surface over a white background.
QImage composed(SearchEngine engine, PictureStyle style, const QString& queryText,
                const QString& suggestionText) {
    // A new surface per call, so nothing drawn or set by earlier calls can reach the result.
    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    composePicture(surface, engine, style, placementFor(style, engine), queryText, suggestionText);
    return surface.picture();
}

// Pixel width of text at the given point size and the surface's default dpi; the tests use it to
// find where a word ends.
int widthIn(int points, bool bold, const QString& text) {
    return PanelFont(PanelFont::pixelHeightFor(points, DrawingSurface::defaultDpi), bold, false)
        .width(text);
}

// The rows of the text line that starts at y in the given size.
QRect lineRows(int y, int points) {
    const int pixels = PanelFont::pixelHeightFor(points, DrawingSurface::defaultDpi);
    // Starts two pixels above y and is twice the font's pixel height tall across the full
    // 659-pixel width; a pixel height of 16 gives rows y-2 to y+29.
    return QRect(0, y - 2, 659, 2 * pixels);
}

// Both engines in both styles, four rows, shared by three data functions.
void addCombinations() {
    QTest::addColumn<SearchEngine>("engine");
    QTest::addColumn<PictureStyle>("style");
    QTest::newRow("baidu did-you-mean") << SearchEngine::Baidu << PictureStyle::DidYouMean;
    QTest::newRow("google did-you-mean") << SearchEngine::Google << PictureStyle::DidYouMean;
    QTest::newRow("baidu no-results") << SearchEngine::Baidu << PictureStyle::NoResults;
    QTest::newRow("google no-results") << SearchEngine::Google << PictureStyle::NoResults;
}

} // namespace

class CompositionTest : public QObject {
    Q_OBJECT

private slots:
    void splitsText_data();
    void splitsText();
    void sentencesAreVerbatim();
    void placesTexts_data();
    void placesTexts();
    void underlinesWordsNotSpaces_data();
    void underlinesWordsNotSpaces();
    void deletingLeavesNoTrace_data();
    void deletingLeavesNoTrace();
    void sameInputsSamePicture();
    void noResultsIgnoresSuggestions();
    void longTextsCutAtTheEdge_data();
    void longTextsCutAtTheEdge();
    void sameAtEveryScaleFactor();
    void sharpAtEveryScale_data();
    void sharpAtEveryScale();
    void renderForScaleCheck();
};

void CompositionTest::splitsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");

    // Splitting on single spaces keeps the empty items that leading or doubled spaces produce but
    // drops one trailing empty item: "ab " gives one item, " " gives one empty item and "   "
    // gives three.
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one word") << "Tamvek" << QStringList{"Tamvek"};
    QTest::newRow("two words") << "ab cd" << QStringList{"ab", "cd"};
    QTest::newRow("leading space") << " ab" << QStringList{"", "ab"};
    QTest::newRow("doubled space") << "ab  cd" << QStringList{"ab", "", "cd"};
    QTest::newRow("trailing space") << "ab " << QStringList{"ab"};
    QTest::newRow("one space") << " " << QStringList{""};
    QTest::newRow("three spaces") << "   " << QStringList{"", "", ""};
    QTest::newRow("chinese words")
        << QStringLiteral(u"找到 没有 查询")
        << QStringList{QStringLiteral(u"找到"), QStringLiteral(u"没有"), QStringLiteral(u"查询")};
    QTest::newRow("full-width space is no separator")
        << QStringLiteral(u"找到\u3000没有") << QStringList{QStringLiteral(u"找到\u3000没有")};
}

void CompositionTest::splitsText() {
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(splitText(text, QStringLiteral(" ")), items);
}

void CompositionTest::sentencesAreVerbatim() {
    // Compared with literal text, so any change to the sentences fails here.
    QCOMPARE(baiduNoResultsHead, QString::fromUtf8("抱歉，您输入的内容“"));
    QCOMPARE(baiduNoResultsTail, QString::fromUtf8("”不在查询范围内。"));
    QCOMPARE(googleNoResultsHead, QString::fromUtf8("找不到和您的查询 \""));
    QCOMPARE(googleNoResultsTail, QString::fromUtf8("\" 相符的内容或信息。"));
}

void CompositionTest::placesTexts_data() {
    addCombinations();
}

// Black search word at its anchor; the second line from its anchor; red exactly for
// the suggestion words or for the search word inside the sentence.
void CompositionTest::placesTexts() {
    QFETCH(SearchEngine, engine);
    QFETCH(PictureStyle, style);
    const PlacementRecord place = placementFor(style, engine);
    const bool baidu = engine == SearchEngine::Baidu;
    const QImage picture = composed(engine, style, query, suggestions);

    // The query is 12 points regular for both engines: its ink must start within 2 pixels of its
    // anchor, not above it, end within its predicted width, and contain no red.
    const QRect queryArea = lineRows(place.queryY, 12);
    const QRect queryInk = boundsOf(picture, isDark, queryArea);
    QVERIFY2(qAbs(queryInk.left() - place.queryX) <= 2,
             qPrintable(QString::number(queryInk.left())));
    QVERIFY(queryInk.top() >= place.queryY);
    QVERIFY(queryInk.right() <= place.queryX + widthIn(12, false, query) + 1);
    QCOMPARE(countOf(picture, isRed, queryArea), 0);

    if (style == PictureStyle::DidYouMean) {
        // The suggestion line is Baidu 10 points bold, Google 12 points regular, and must be all
        // red with no dark ink.
        const int points = baidu ? 10 : 12;
        const QRect red = boundsOf(picture, isRed, lineRows(place.lineY, points));
        QVERIFY2(qAbs(red.left() - place.lineX) <= 2, qPrintable(QString::number(red.left())));
        QVERIFY(red.top() >= place.lineY);
        QVERIFY(red.right() <= place.lineX + widthIn(points, baidu, suggestions) + 1);
        QCOMPARE(countOf(picture, isDark, lineRows(place.lineY, points)), 0);
        return;
    }
    const int points = baidu ? 11 : 12;
    const QString head = baidu ? baiduNoResultsHead : googleNoResultsHead;
    const QString tail = baidu ? baiduNoResultsTail : googleNoResultsTail;
    // In the no-results sentence the red query starts where the head text ends; Baidu uses 11
    // points, Google 12.
    const int redStart = place.lineX + widthIn(points, false, head);
    const int redEnd = redStart + widthIn(points, false, query);
    const QRect rows = lineRows(place.lineY, points);
    const QRect black = boundsOf(picture, isDark, rows);
    const QRect red = boundsOf(picture, isRed, rows);
    QVERIFY2(qAbs(black.left() - place.lineX) <= 2, qPrintable(QString::number(black.left())));
    QVERIFY(black.top() >= place.lineY);
    // The red may begin up to 2 pixels after the head's predicted end, since glyph ink can start
    // inside its advance.
    QVERIFY(red.left() >= redStart && red.left() <= redStart + 2);
    QVERIFY(red.right() < redEnd);
    // Black on both sides of the red word, none inside it.
    QCOMPARE(countOf(picture, isDark,
                     QRect(redStart + 1, rows.top(), redEnd - redStart - 2, rows.height())),
             0);
    // The tail sentence supplies the black to the right of the red word.
    QVERIFY(countOf(picture, isDark, QRect(redEnd, rows.top(), 659 - redEnd, rows.height())) > 0);
    QVERIFY(black.right() <= redEnd + widthIn(points, false, tail));
}

void CompositionTest::underlinesWordsNotSpaces_data() {
    QTest::addColumn<SearchEngine>("engine");
    QTest::newRow("baidu") << SearchEngine::Baidu;
    QTest::newRow("google") << SearchEngine::Google;
}

void CompositionTest::underlinesWordsNotSpaces() {
    QFETCH(SearchEngine, engine);
    const bool baidu = engine == SearchEngine::Baidu;
    const int points = baidu ? 10 : 12;
    const PlacementRecord place = placementFor(PictureStyle::DidYouMean, engine);
    const QImage picture =
        composed(engine, PictureStyle::DidYouMean, query, QStringLiteral(u"ab 找到"));

    // Word edges for the text "ab 找到": the first word spans from lineX to firstEnd, the second
    // from secondStart to secondEnd.
    const int firstEnd = place.lineX + widthIn(points, baidu, "ab");
    const int secondStart = firstEnd + widthIn(points, baidu, "  ");
    const int secondEnd = secondStart + widthIn(points, baidu, QStringLiteral(u"找到"));
    const QRect rows = lineRows(place.lineY, points);

    // The underline: one row red across (nearly) the whole word.
    auto underlined = [&](int from, int to) {
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            if (countOf(picture, isRed, QRect(from, y, to - from, 1)) >= to - from - 2)
                return true;
        return false;
    };
    QVERIFY(underlined(place.lineX, firstEnd));
    QVERIFY(underlined(secondStart, secondEnd));
    // No red between the words, one pixel in from each side, so the space is not underlined.
    QCOMPARE(countOf(picture, isRed,
                     QRect(firstEnd + 1, rows.top(), secondStart - firstEnd - 2, rows.height())),
             0);
    QCOMPARE(countOf(picture, isRed, QRect(secondEnd + 1, rows.top(), 659, rows.height())), 0);
}

void CompositionTest::deletingLeavesNoTrace_data() {
    addCombinations();
}

void CompositionTest::deletingLeavesNoTrace() {
    QFETCH(SearchEngine, engine);
    QFETCH(PictureStyle, style);

    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    const PlacementRecord place = placementFor(style, engine);
    // Longer texts are drawn first and then shorter ones on the same surface; the result must
    // equal a fresh picture of the shorter texts, so the extra W glyphs must have been erased.
    composePicture(surface, engine, style, place, "abW", QStringLiteral(u"ab 找W"));
    composePicture(surface, engine, style, place, "ab", QStringLiteral(u"ab 找"));
    QCOMPARE(surface.picture(), composed(engine, style, "ab", QStringLiteral(u"ab 找")));
}

void CompositionTest::sameInputsSamePicture() {
    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    // Leave every attribute of the surface somewhere else first.
    surface.setFontSize(30);
    surface.setFontBold(true);
    surface.setFontUnderline(true);
    surface.setTextColour(0xff00ff);
    surface.setWritePosition(300, 10);
    surface.write(QStringLiteral("leftover"));
    for (auto style : {PictureStyle::NoResults, PictureStyle::DidYouMean})
        for (auto engine : {SearchEngine::Google, SearchEngine::Baidu})
            composePicture(surface, engine, style, placementFor(style, engine),
                           QStringLiteral(u"其他 other"), QStringLiteral(u"x  y z"));

    composePicture(surface, SearchEngine::Google, PictureStyle::NoResults,
                   placementFor(PictureStyle::NoResults, SearchEngine::Google), query, suggestions);
    QCOMPARE(surface.picture(),
             composed(SearchEngine::Google, PictureStyle::NoResults, query, suggestions));
}

void CompositionTest::noResultsIgnoresSuggestions() {
    // Extra suggestion words must change nothing in a no-results picture.
    QCOMPARE(composed(SearchEngine::Baidu, PictureStyle::NoResults, query, "many words here"),
             composed(SearchEngine::Baidu, PictureStyle::NoResults, query, QString()));
}

void CompositionTest::longTextsCutAtTheEdge_data() {
    addCombinations();
}

// Texts of the edit box's full length give the same pixels as texts cut well past
// the right edge: nothing beyond the edge reaches the picture.
void CompositionTest::longTextsCutAtTheEdge() {
    QFETCH(SearchEngine, engine);
    QFETCH(PictureStyle, style);

    QString text;
    // The text repeats up to 32767 characters, the length the comment above gives for the edit
    // box.
    while (text.size() < 32767)
        text += QStringLiteral(u"Tamvek 没有找到 ");
    text.truncate(32767);
    const QString cut = text.left(150);

    const QImage full = composed(engine, style, text, text);
    QCOMPARE(full, composed(engine, style, cut, cut));
    // A 20-character text must give a different picture, which shows that the 150-character cut
    // really runs past the edge rather than the texts being ignored.
    QVERIFY(full != composed(engine, style, text.left(20), text.left(20)));
}

void CompositionTest::sameAtEveryScaleFactor() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("scaled.png");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child runs this same executable with only renderForScaleCheck, under a scale factor of
    // 2, and saves its picture to path; it gets up to 60 seconds.
    environment.insert("QT_SCALE_FACTOR", "2");
    environment.insert("QUILLFEN_RENDER_TO", path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"renderForScaleCheck"});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    const QImage scaled(path);
    QVERIFY(!scaled.isNull());
    const QImage here = composed(SearchEngine::Baidu, PictureStyle::DidYouMean, query,
                                 QStringLiteral(u"找到 没有 Wave"));
    // Converted to RGB32 for comparison with the picture composed here at the normal scale; any
    // difference means composition depends on the scale factor.
    QCOMPARE(scaled.convertToFormat(QImage::Format_RGB32), here);
}

void CompositionTest::sharpAtEveryScale_data() {
    QTest::addColumn<SearchEngine>("engine");
    QTest::addColumn<PictureStyle>("style");
    QTest::addColumn<qreal>("scale");
    // Five scales in two combinations each; 1.0 checks the reduction and colour tests on their
    // own.
    for (const qreal scale : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        QTest::addRow("baidu did-you-mean at %g", scale)
            << SearchEngine::Baidu << PictureStyle::DidYouMean << scale;
        QTest::addRow("google no-results at %g", scale)
            << SearchEngine::Google << PictureStyle::NoResults << scale;
    }
}

// How much of a text's ink is edge: pixels whose coverage (how far they moved from
// the text-free picture, against the most any pixel moved) lies strictly between
// 15 % and 85 %, as a share of all pixels covered more than 15 %. Rendered at more
// pixels, a glyph's edge stays about one pixel wide while its body grows, so the
// share falls; an enlarged picture keeps or widens its edges.
double edgeShare(const QImage& withText, const QImage& without, const QRect& area) {
    // Starting at 1 keeps the division below defined when no pixel moves.
    int most = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, qAbs(qGray(withText.pixel(x, y)) - qGray(without.pixel(x, y))));
    int edge = 0, ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // With most at 200, a pixel moved by 100 has coverage 0.5 and counts as ink and edge,
            // one moved by 190 (0.95) as ink only, one moved by 20 (0.1) as neither.
            const double coverage =
                qAbs(qGray(withText.pixel(x, y)) - qGray(without.pixel(x, y))) / double(most);
            ink += coverage > 0.15 ? 1 : 0;
            edge += coverage > 0.15 && coverage < 0.85 ? 1 : 0;
        }
    // No ink gives 1, the highest share, so a sharpness comparison against it fails.
    return ink == 0 ? 1 : double(edge) / ink;
}

QRect scaledRect(const QRect& rect, qreal scale) {
    // toAlignedRect takes the smallest integer rectangle that covers the scaled one: QRect(10, 20,
    // 200, 24) at 1.25 becomes (12.5, 25, 250, 30) and then x 12, y 25, width 251, height 30.
    return QRectF(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale)
        .toAlignedRect();
}

// The picture at a scale is the scale-1 picture drawn again at more pixels: reduced
// to scale 1 it shows the same texts at the same places in the same colours, yet
// its text edges are narrower than any enlargement of the scale-1 picture has.
void CompositionTest::sharpAtEveryScale() {
    QFETCH(SearchEngine, engine);
    QFETCH(PictureStyle, style);
    QFETCH(qreal, scale);
    const QString queryText = QStringLiteral(u"tamvek 没有");
    const QString suggestionText = QStringLiteral(u"Tamvek 找到");
    const QImage one = drawPicture(engine, style, queryText, suggestionText);
    const QImage scaled = drawPicture(engine, style, queryText, suggestionText, scale);
    // Sizes round up: at 1.25, 659 by 127 becomes 824 by 159.
    QCOMPARE(scaled.size(), QSize(qCeil(659 * scale), qCeil(127 * scale)));
    QCOMPARE(scaled.devicePixelRatio(), scale);

    // Where the texts are: the search word in its box, the red of the second line.
    const PlacementRecord place = placementFor(style, engine);
    // The search word's box: from 4 pixels left and 2 above its anchor, 200 by 24 pixels.
    const QRect queryArea(place.queryX - 4, place.queryY - 2, 200, 24);
    const QRect lineArea = lineRows(place.lineY, 12);
    // Reduced smoothly back to the scale-1 size so bounds and colours can be compared pixel for
    // pixel.
    const QImage reduced =
        scaled.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    for (const auto& [test, area] : {std::pair{&isDark, queryArea}, std::pair{&isRed, lineArea}}) {
        const QRect expected = boundsOf(one, *test, area);
        const QRect seen = boundsOf(reduced, *test, area);
        QVERIFY(!expected.isEmpty());
        for (const auto& [a, b] :
             {std::pair{expected.left(), seen.left()}, std::pair{expected.top(), seen.top()},
              std::pair{expected.right(), seen.right()},
              std::pair{expected.bottom(), seen.bottom()}})
            QVERIFY2(qAbs(a - b) <= 2, qPrintable(QStringLiteral("%1 against %2").arg(b).arg(a)));
    }
    // The same colours everywhere, up to the anti-aliasing and the JPEG's noise.
    long long difference = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y), b = reduced.pixel(x, y);
            difference +=
                qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
        }
    // The mean difference per colour channel over the whole picture must stay below 8.
    QVERIFY(double(difference) / (3.0 * one.width() * one.height()) < 8);

    // At scale 1 there is nothing larger to compare with an enlargement.
    if (scale == 1)
        return;
    // Pictures without texts, at both sizes, are the reference from which edgeShare measures how
    // far each pixel moved.
    const QImage bare = drawPicture(engine, style, {}, {});
    const QImage scaledBare = drawPicture(engine, style, {}, {}, scale);
    const QRect area = scaledRect(queryArea, scale);
    const double sharp = edgeShare(scaled, scaledBare, area);
    auto enlarged = [&](const QImage& picture, Qt::TransformationMode mode) {
        return picture.scaled(scaled.size(), Qt::IgnoreAspectRatio, mode);
    };
    const double smooth = edgeShare(enlarged(one, Qt::SmoothTransformation),
                                    enlarged(bare, Qt::SmoothTransformation), area);
    QVERIFY2(sharp < smooth, qPrintable(QStringLiteral("%1 against %2").arg(sharp).arg(smooth)));
    // Enlarging by a little repeats every fourth or fifth row and column, which keeps
    // the edges' share; it still differs from glyphs drawn at the larger size.
    const QImage blocky = enlarged(one, Qt::FastTransformation);
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            differing += qAbs(qGray(scaled.pixel(x, y)) - qGray(blocky.pixel(x, y))) > 48 ? 1 : 0;
    // More than one pixel in fifty of the area must differ in grey by over 48 from the
    // pixel-repeated enlargement.
    QVERIFY2(differing > area.width() * area.height() / 50, qPrintable(QString::number(differing)));
    // The share is compared with the blocky enlargement only from 1.5 up; below that only the
    // pixel difference above is checked.
    if (scale >= 1.5) {
        const double blockyShare = edgeShare(blocky, enlarged(bare, Qt::FastTransformation), area);
        QVERIFY2(sharp < blockyShare,
                 qPrintable(QStringLiteral("%1 against %2").arg(sharp).arg(blockyShare)));
    }
}

// The child half of sameAtEveryScaleFactor, run in a process of its own.
void CompositionTest::renderForScaleCheck() {
    const QString path = qEnvironmentVariable("QUILLFEN_RENDER_TO");
    // Skipped in an ordinary run, where the variable is absent, so the test only acts as the
    // child.
    if (path.isEmpty())
        QSKIP("runs only as the child of sameAtEveryScaleFactor");
    // Same inputs as the parent's picture; a failed save makes the child exit nonzero, which the
    // parent checks.
    QVERIFY(composed(SearchEngine::Baidu, PictureStyle::DidYouMean, query,
                     QStringLiteral(u"找到 没有 Wave"))
                .save(path));
}

QTEST_MAIN(CompositionTest)
#include "tst_composition.moc"
