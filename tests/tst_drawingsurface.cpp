/*
 * Tests how DrawingSurface lays a picture into the panel, paints its background, turns point sizes
 * into pixel heights and writes text. Writes place text from a cell's top-left corner, advance the
 * write position by the text's width, clip at the right edge and leave nothing changed for empty
 * text. The central check, longTextLooksAsIfDrawnWhole, writes long and hostile texts in one call
 * and demands exactly the pixels that drawnWhole gets from one QPainter::drawText of the whole
 * text over the same background. The helpers build those texts deterministically. The last test
 * runs RememberedPass against its bare pass over a seeded series of edits.
 */
#include "PictureTesting.h"
#include "picture/DrawingSurface.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using namespace quillfen;
using testing::boundsOf;
using testing::isInk;

namespace {

// The picture the surface should show: the background, then the whole text drawn
// over it with one drawText call, as if nothing were ever cut.
QImage drawnWhole(const DrawingSurface& surface, QImage background, QPoint start,
                  const QString& text) {
    // The background comes in by value, so painting here leaves the caller's image as it was and
    // the painted copy is the reference.
    QPainter painter(&background);
    // Fixing the direction keeps the reference independent of the application's layout direction,
    // which would otherwise change how mixed-direction text is ordered.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setFont(surface.font());
    // The same conversion the surface uses for its colour ref, so the reference and the surface
    // can differ only in how the text was drawn.
    painter.setPen(DrawingSurface::colourFromRef(surface.textColour()));
    // drawText takes a baseline, so the ascent is added to make start the top of the line. With
    // start (27, 60) and an ascent of 15, the baseline falls at y 75.
    painter.drawText(start + QPoint(0, QFontMetrics(surface.font()).ascent()), text);
    painter.end();
    return background;
}

// Appends whole pieces until the text reaches length, then cuts the surplus: piece "abc" with
// length 7 gives "abcabcabc", truncated to "abcabca".
QString repeated(const QString& piece, qsizetype length) {
    QString text;
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

// The piece and a running number, again and again: no two stretches look alike.
QString numbered(const QString& piece, qsizetype length) {
    QString text;
    // Piece "x" with length 10 builds "x 0 x 1 x 2 " (12 units) and truncates it to "x 0 x 1 x ".
    for (int i = 0; text.size() < length; ++i)
        text += piece + QLatin1Char(' ') + QString::number(i) + QLatin1Char(' ');
    text.truncate(length);
    return text;
}

// Pieces that break naive text handling, in a seeded random order.
QString hostileMixture(qsizetype length) {
    // Combining marks, directional overrides, isolates and their closers, brackets, a tab, digits,
    // a character outside the basic plane and a control character, each a piece on its own.
    const QStringList pieces{
        QStringLiteral(u"a"),      QStringLiteral(u"测"),     QStringLiteral(u" "),
        QStringLiteral(u"مرحبا"),  QStringLiteral(u"שלום"),   QStringLiteral(u"e\u0301\u0327"),
        QStringLiteral(u"\u202E"), QStringLiteral(u"\u202C"), QStringLiteral(u"\u2066"),
        QStringLiteral(u"\u2069"), QStringLiteral(u"("),      QStringLiteral(u")"),
        QStringLiteral(u"\t"),     QStringLiteral(u"12"),     QString::fromUtf8("\xF0\x9F\x98\x80"),
        QString(QChar(0x01)),
    };
    // A fixed seed gives the same mixture on every run, so a failing row can be reproduced.
    // bounded(n) picks an index from 0 to n - 1.
    QRandomGenerator random(7);
    QString text;
    while (text.size() < length)
        text += pieces.at(int(random.bounded(pieces.size())));
    // The cut can fall inside the last piece, so the text may end part-way through a multi-unit
    // piece.
    text.truncate(length);
    return text;
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that its namesake
// fetches.
class DrawingSurfaceTest : public QObject {
    Q_OBJECT

private slots:
    void pictureLayout_data();
    void pictureLayout();
    void paintsBackgroundByLayout_data();
    void paintsBackgroundByLayout();
    void pixelHeights_data();
    void pixelHeights();
    void writesFromTopLeftOfCell_data();
    void writesFromTopLeftOfCell();
    void emptyTextChangesNothing();
    void writeAdvancesByWidth();
    void nextWriteStartsPastTheInk();
    void clipsAtRightEdge();
    void longTextLooksAsIfDrawnWhole_data();
    void longTextLooksAsIfDrawnWhole();
    void writeFollowsLongTextThatEndsInSight();
    void rememberedPassesGiveWhatThePassesGive();
    void clearRestoresBackground();
};

// The expected rectangle is the picture scaled down only when it does not fit, keeping its
// proportions, then centred with the halves truncated.
void DrawingSurfaceTest::pictureLayout_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("exact") << QSize(659, 127) << QSize(659, 127) << QRect(0, 0, 659, 127);
    // (659 - 100) / 2 = 279.5 and (127 - 50) / 2 = 38.5 both truncate, giving (279, 38).
    QTest::newRow("smaller, centred")
        << QSize(659, 127) << QSize(100, 50) << QRect(279, 38, 100, 50);
    QTest::newRow("odd remainder truncated")
        << QSize(659, 127) << QSize(101, 52) << QRect(279, 37, 101, 52);
    // The scale is 659 / 1318 = 0.5, so the height of 127 becomes 63.5, truncated to 63. The top
    // is (127 - 63) / 2 = 32.
    QTest::newRow("wider, halved") << QSize(659, 127) << QSize(1318, 127) << QRect(0, 32, 659, 63);
    // The scale is the smaller of 659 / 700 and 127 / 300, which is 0.423. That gives a width of
    // 296.3, truncated to 296, and a left of (659 - 296) / 2 = 181.
    QTest::newRow("taller and wider")
        << QSize(659, 127) << QSize(700, 300) << QRect(181, 0, 296, 127);
    // The scale is 100 / 300, so the width of 50 becomes 16.7, truncated to 16, and the left is
    // (100 - 16) / 2 = 42.
    QTest::newRow("only taller") << QSize(100, 100) << QSize(50, 300) << QRect(42, 0, 16, 100);
}

void DrawingSurfaceTest::pictureLayout() {
    QFETCH(QSize, client);
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    // pictureLayout is static and works on sizes alone, so no surface is needed.
    QCOMPARE(DrawingSurface::pictureLayout(client, picture), expected);
}

void DrawingSurfaceTest::paintsBackgroundByLayout_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("covered");

    // Each picture is filled red so that its bounds can be found against the blue background
    // colour.
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::red);
    QImage large(1318, 254, QImage::Format_RGB32);
    large.fill(Qt::red);
    QImage exact(659, 127, QImage::Format_RGB32);
    exact.fill(Qt::red);

    QTest::newRow("smaller") << testing::jpegOf(small) << QRect(279, 38, 100, 50);
    QTest::newRow("larger") << testing::jpegOf(large) << QRect(0, 0, 659, 127);
    QTest::newRow("exact") << testing::jpegOf(exact) << QRect(0, 0, 659, 127);
    // Bytes that do not decode cover nothing, so the whole panel must stay blue while the bytes
    // themselves are still kept.
    QTest::newRow("undecodable") << QByteArray("no picture") << QRect();
}

void DrawingSurfaceTest::paintsBackgroundByLayout() {
    QFETCH(QByteArray, bytes);
    QFETCH(QRect, covered);

    DrawingSurface surface;
    surface.setBackgroundColour(QColor(0, 0, 255));
    surface.setBackgroundPicture(bytes);
    QCOMPARE(surface.backgroundPicture(), bytes);
    QCOMPARE(surface.picture().size(), DrawingSurface::panelSize);
    QCOMPARE(boundsOf(surface.picture(), testing::isRed), covered);
    const int blue = testing::countOf(
        surface.picture(), [](QRgb p) { return p == qRgb(0, 0, 255); }, surface.picture().rect());
    // Every pixel outside the covered rectangle is blue. For the smaller row that is 659 x 127 -
    // 100 x 50 = 83693 - 5000 = 78693.
    QCOMPARE(blue, 659 * 127 - covered.width() * covered.height());
}

void DrawingSurfaceTest::pixelHeights_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<int>("pixels");

    // Pixels are points x dpi / 72, rounded: 10 x 96 / 72 = 13.3 gives 13, 11 x 96 / 72 = 14.7
    // gives 15, and 10 x 120 / 72 = 16.7 gives 17.
    QTest::newRow("10 at 96") << 10 << 96.0 << 13;
    QTest::newRow("11 at 96") << 11 << 96.0 << 15;
    QTest::newRow("12 at 96") << 12 << 96.0 << 16;
    QTest::newRow("10 at 120") << 10 << 120.0 << 17;
    QTest::newRow("11 at 120") << 11 << 120.0 << 18;
    QTest::newRow("12 at 120") << 12 << 120.0 << 20;
    // 9 x 96 / 72 = 12 exactly; 3 x 108 / 72 = 4.5 rounds away from zero.
    QTest::newRow("half rounds up") << 3 << 108.0 << 5;
}

void DrawingSurfaceTest::pixelHeights() {
    QFETCH(int, points);
    QFETCH(qreal, dpi);
    QFETCH(int, pixels);

    // The dpi given to the constructor, not the screen's, decides the conversion.
    DrawingSurface surface(DrawingSurface::panelSize, dpi);
    surface.setFontSize(points);
    surface.setFontBold(true);
    // The surface sets the font by pixel size, so pixelSize, not pointSize, holds the converted
    // height.
    QCOMPARE(surface.font().pixelSize(), pixels);
    QCOMPARE(surface.font().weight(), QFont::Bold);
}

void DrawingSurfaceTest::writesFromTopLeftOfCell_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("latin") << QStringLiteral("Hamvek");
    QTest::newRow("chinese") << QStringLiteral(u"找没查");
}

void DrawingSurfaceTest::writesFromTopLeftOfCell() {
    QFETCH(QString, text);

    DrawingSurface surface;
    // A plain background lets isInk tell the text's pixels from everything else.
    surface.setBackgroundPicture(testing::plainJpeg());
    surface.setFontSize(12);
    surface.writeAt(100, 40, text);

    const QRect ink = boundsOf(surface.picture(), isInk);
    // One or two columns of slack on either side of 100 allow for the glyphs' side bearings.
    QVERIFY2(ink.left() >= 99 && ink.left() <= 102, qPrintable(QString::number(ink.left())));
    QVERIFY(ink.top() >= 40);
    QVERIFY(ink.top() <= 40 + QFontMetrics(surface.font()).ascent() / 2);
    QVERIFY(ink.bottom() < 40 + QFontMetrics(surface.font()).height() + 1);
    // writeAt draws at the given cell without touching the write position, which stays at its
    // default origin.
    QCOMPARE(surface.writePosition(), QPoint(0, 0));
}

void DrawingSurfaceTest::emptyTextChangesNothing() {
    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    surface.setFontUnderline(true);
    surface.setWritePosition(50, 50);
    const QImage before = surface.picture();
    int changes = 0;
    // The listener counts reported change rectangles; an empty write must report none.
    surface.setChangeListener([&](const QRect&) { ++changes; });

    surface.write(QString());
    surface.writeAt(10, 10, QString());

    // Even with underlining on, the picture, the position and the change count must all stay as
    // they were.
    QCOMPARE(surface.picture(), before);
    QCOMPARE(surface.writePosition(), QPoint(50, 50));
    QCOMPARE(changes, 0);
}

void DrawingSurfaceTest::writeAdvancesByWidth() {
    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    surface.setWritePosition(20, 30);
    surface.setFontSize(10);
    surface.setFontBold(true);
    const QString first = QStringLiteral(u"Tamvek 找到");
    surface.write(first);
    // Measured with the font the text was written in, before the font changes below.
    const int firstWidth = QFontMetrics(surface.font()).horizontalAdvance(first);
    // Only x advances; the line stays at y 30.
    QCOMPARE(surface.writePosition(), QPoint(20 + firstWidth, 30));

    // The second piece starts where the first ended, in its own font.
    surface.setFontSize(12);
    surface.setFontBold(false);
    surface.write(QStringLiteral("  "));
    // The second advance is measured in the new font (12 points, not bold), added to where the
    // first write ended.
    QCOMPARE(surface.writePosition().x(),
             20 + firstWidth + QFontMetrics(surface.font()).horizontalAdvance("  "));
}

void DrawingSurfaceTest::nextWriteStartsPastTheInk() {
    // U+009C ends a text for QFontMetrics (it parts alternative texts there), not for
    // the drawing; a control is no reason for the next piece to overlap this one.
    const QString texts[] = {QStringLiteral(u"ab\u009Ccd"),
                             QStringLiteral(u"Tamvek \u009C\u009C 找到 ") + QString(70, u'w')};
    // For each text, the next write must start to the right of every inked column.
    for (const QString& text : texts) {
        DrawingSurface surface;
        surface.setBackgroundPicture(testing::plainJpeg());
        surface.setWritePosition(20, 30);
        surface.write(text);
        const QRect ink = boundsOf(surface.picture(), isInk);
        QVERIFY2(ink.right() < surface.writePosition().x(),
                 qPrintable(QStringLiteral("ink to %1, next at %2")
                                .arg(ink.right())
                                .arg(surface.writePosition().x())));
    }
}

void DrawingSurfaceTest::clipsAtRightEdge() {
    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    surface.setWritePosition(600, 40);
    const QString text = QStringLiteral("Wide text running past the edge");
    surface.write(text);

    const QRect ink = boundsOf(surface.picture(), isInk);
    QVERIFY(ink.left() >= 599);
    // Column 658 is the last of the 659-wide panel, so the ink reaches the edge and stops there.
    QCOMPARE(ink.right(), 658);
    // The position still advances by the full width, past the panel's edge.
    QCOMPARE(surface.writePosition().x(),
             600 + QFontMetrics(surface.font()).horizontalAdvance(text));
}

void DrawingSurfaceTest::longTextLooksAsIfDrawnWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("underline");

    // Each long text is 32767 units long, so most of it lies far beyond the right edge.
    const QString latin = repeated(QStringLiteral("AVAWaffle fifty quill, "), 32767);
    const QString chinese = repeated(QStringLiteral(u"没有找到查询结果，"), 32767);
    const QString mixed = repeated(QStringLiteral(u"Tamvek找到 ok查"), 32767);
    // Columns are the start x, the point size and underlining. The test makes 10-point rows bold.
    QTest::newRow("latin") << latin << 27 << 12 << false;
    QTest::newRow("latin underlined bold") << latin << 132 << 10 << true;
    QTest::newRow("chinese") << chinese << 18 << 11 << false;
    QTest::newRow("mixed, cut elsewhere") << mixed << 5 << 12 << true;
    // Starting at x 640 leaves 19 columns before the edge.
    QTest::newRow("starting near the edge") << mixed << 640 << 12 << false;
    QTest::newRow("hebrew later on")
        << QString(latin.left(2000) + QStringLiteral(u"שלום עולם") + latin.left(2000)) << 27 << 12
        << false;
    QTest::newRow("hebrew in sight")
        << QString(QStringLiteral(u"ab שלום עולם ") + latin.left(3000)) << 27 << 12 << false;
    // Right-to-left runs, numbers and directional controls in sight: a cut is only
    // safe where nothing after it can reorder what comes before.
    const QString hebrew = QStringLiteral(u"שלום");
    QTest::newRow("arabic and numbers in sight")
        << QString(QStringLiteral(u"مرحبا 12 34 ab ") + latin.left(3000)) << 27 << 12 << false;
    QTest::newRow("override never closed")
        << QString(QStringLiteral(u"ab \u202Ecd ") + hebrew + latin.left(3000)) << 27 << 12 << true;
    QTest::newRow("override closed in sight")
        << QString(QStringLiteral(u"ab \u202Ecd ") + hebrew + QStringLiteral(u"\u202C ef ") +
                   latin.left(3000))
        << 27 << 12 << false;
    QTest::newRow("isolate never closed")
        << QString(QStringLiteral(u"ab \u2067") + hebrew + latin.left(3000)) << 27 << 12 << false;
    QTest::newRow("bracket closed far away")
        << QString(hebrew + QStringLiteral(u" (") + hebrew + QStringLiteral(u" ") +
                   latin.left(3000) + QStringLiteral(u")"))
        << 27 << 12 << false;
    QTest::newRow("long right-to-left run")
        << QString(QStringLiteral(u"ab ") + numbered(hebrew, 3000) + QStringLiteral(u"cd")) << 27
        << 12 << false;
    QTest::newRow("no letter left to right") << numbered(hebrew, 32767) << 27 << 12 << false;
    QTest::newRow("tabs inside an override") << QString(QStringLiteral(u"ab\u202Ecd\t") + hebrew +
                                                        QStringLiteral(u"\tef ") + latin.left(3000))
                                             << 27 << 12 << false;
    QTest::newRow("hostile mixture") << hostileMixture(32767) << 27 << 12 << false;
    // Characters without width never fill the room up to the edge.
    const QString tags = repeated(QString::fromUcs4(U"\U000E0041"), 2 * 4000);
    QTest::newRow("long run of tag characters")
        << QString(QStringLiteral("ab") + tags + QStringLiteral("cd ") + latin.left(300)) << 27
        << 12 << false;
    QTest::newRow("tag characters to the end")
        << QString(QStringLiteral("ab") + tags) << 27 << 11 << true;
    QTest::newRow("short emoji tag sequence")
        << QString(QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E"
                                     U"\U000E0067\U000E007F") +
                   latin.left(3000))
        << 27 << 12 << false;
    // A long run of non-joiners still parts the letters on either side.
    QTest::newRow("long run of non-joiners between letters")
        << QString(QStringLiteral(u"ب") + repeated(QStringLiteral(u"‌"), 70) +
                   QStringLiteral(u"ب") + latin.left(400))
        << 27 << 12 << false;
    // Joiners inside emoji sequences: short invisible runs, kept, measured again.
    const QString family =
        QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    // family.size() counts UTF-16 units, so the length is exactly 2900 whole families, and no copy
    // is cut.
    QTest::newRow("2,900 emoji families") << repeated(family, 2900 * family.size()) << 27 << 12
                                          << false;
    QTest::newRow("emoji families and letters, underlined")
        << repeated(family + QStringLiteral(" ab "), 30000) << 27 << 10 << true;
    // Lone joiners in sight, a long run of them only far past the edge.
    QTest::newRow("emoji, then a long run of joiners out of sight")
        << QString(family + latin.left(400) + QString(5000, QChar(0x200D)) + latin.left(50))
        << 27 << 12 << false;
    // Neither run is long; together, without the letter between them, they would be.
    QTest::newRow("a letter between two runs of non-joiners")
        << QString(QStringLiteral(u"ب") + repeated(QStringLiteral(u"‌"), 40) +
                   QStringLiteral(u"l") + repeated(QStringLiteral(u"‌"), 40) +
                   QStringLiteral(u"ب") + latin.left(400))
        << 27 << 12 << false;
    // 3000 combining acute accents stacked on one e.
    QTest::newRow("stacked combining marks")
        << QString(QStringLiteral("e") + repeated(QStringLiteral(u"\u0301"), 3000) +
                   latin.left(300))
        << 27 << 12 << false;
    // Texts that once stalled a keystroke, at the edit box's length: marks beyond
    // those kept, and runs of directional controls, change no pixel.
    QTest::newRow("a letter and 32,766 accents")
        << QString(QLatin1Char('a') + QString(32766, QChar(0x0301))) << 27 << 12 << false;
    QTest::newRow("300 of one mark, then others, on letters in turn")
        << repeated(QStringLiteral("o") + QString(300, QChar(0x0308)) + QStringLiteral("\u0301") +
                        QString(257, QChar(0x20DD)) + QStringLiteral(" e"),
                    4000)
        << 27 << 12 << true;
    QTest::newRow("16,000 overrides closed by isolate ends")
        << QString(QString(16000, QChar(0x202E)) + QString(16000, QChar(0x2069)) +
                   latin.left(300))
        << 27 << 12 << false;
    QTest::newRow("32,000 isolates") << QString(32000, QChar(0x2067)) << 27 << 12 << false;
    QTest::newRow("16,000 overrides closed by isolate ends alone")
        << QString(QString(16000, QChar(0x202E)) + QString(16000, QChar(0x2069))) << 27 << 12
        << true;
    // The same, with something typed after them, and right-to-left letters alone.
    const QString typed = QStringLiteral("x");
    QTest::newRow("32,000 isolates, then a letter")
        << QString(QString(32000, QChar(0x2067)) + typed) << 27 << 12 << false;
    QTest::newRow("isolates nested past the deepest level, closed after a letter")
        << QString(QString(200, QChar(0x2067)) + hebrew + typed + QString(150, QChar(0x2069)) +
                   hebrew + latin.left(300))
        << 27 << 12 << false;
    QTest::newRow("an embedding opened past the deepest level")
        << QString(QString(200, QChar(0x2067)) + QChar(0x202A) + QStringLiteral("ab ") + hebrew +
                   QStringLiteral(" cd ") + latin.left(300))
        << 27 << 12 << false;
    QTest::newRow("16,000 overrides and isolate ends, then a letter")
        << QString(QString(16000, QChar(0x202E)) + QString(16000, QChar(0x2069)) + typed)
        << 27 << 12 << true;
    QTest::newRow("overrides nested past the deepest level, closed after letters")
        << QString(QString(200, QChar(0x202D)) + hebrew + QString(140, QChar(0x202C)) + hebrew +
                   typed + latin.left(300))
        << 27 << 12 << false;
    QTest::newRow("isolate ends after isolates opened")
        << QString(QStringLiteral("ab") + QString(5, QChar(0x2067)) + hebrew + QString(300, QChar(0x2069)) +
                   hebrew + latin.left(300))
        << 27 << 12 << false;
    // Letters in an order that never repeats, so that the wrong end drawn shows.
    QString letters, pointed;
    // The index runs from 0x05D0 over 27 values by i x i + 7i mod 27: i = 0, 1, 2 and 3 give
    // offsets 0, 8, 18 and 3.
    for (int i = 0; letters.size() < 32766; ++i) {
        const QChar letter(0x05D0 + (i * i + 7 * i) % 27);
        letters += letter;
        pointed += letter;
        // Every third letter gets a qamats and every fifth a hiriq, so letter 0 gets both. The
        // pointed text grows faster and is later cut to 3000.
        if (i % 3 == 0)
            pointed += QChar(0x05B8); // qamats
        if (i % 5 == 0)
            pointed += QChar(0x05B4); // hiriq
    }
    QTest::newRow("32,766 Hebrew letters") << letters << 27 << 12 << false;
    QTest::newRow("Hebrew letters with points, underlined")
        << pointed.left(3000) << 27 << 12 << true;
    // Arabic letters take joined forms, so the shapes depend on their neighbours wherever a cut
    // falls.
    QTest::newRow("Arabic letters that join")
        << repeated(QStringLiteral(u"مرحبا"), 5000) << 200 << 10 << false;
    QTest::newRow("every kind of invisible control")
        << repeated(QString::fromUcs4(U"\u00AD\u034F\u061C\u180B\u200B\u200E\u202A\u202E"
                                      U"\u2066\u2069\uFE0F\uFEFF\U0001D173\U000E0041"),
                    30000)
        << 27 << 12 << false;
}

void DrawingSurfaceTest::longTextLooksAsIfDrawnWhole() {
    QFETCH(QString, text);
    QFETCH(int, x);
    QFETCH(int, points);
    QFETCH(bool, underline);

    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    surface.setFontSize(points);
    // Bold only for the 10-point rows, so both weights are covered.
    surface.setFontBold(points == 10);
    surface.setFontUnderline(underline);
    surface.setTextColour(204);
    surface.setWritePosition(x, 60);
    // Taken before the write, so that the reference starts from the very pixels the write started
    // from.
    const QImage background = surface.picture();
    surface.write(text);

    // Pixel for pixel: any cut, reordering or lost mark that changes the look fails here.
    QCOMPARE(surface.picture(), drawnWhole(surface, background, {x, 60}, text));
    // The advance must be that of the whole text, not of the part that reached the panel.
    QCOMPARE(surface.writePosition().x(), x + QFontMetrics(surface.font()).horizontalAdvance(text));
}

// A long text that cannot be cut (here, overrides nested too deep to follow) yet
// ends in sight: the next write still lands right after it.
void DrawingSurfaceTest::writeFollowsLongTextThatEndsInSight() {
    // 300 nested overrides followed by four Hebrew letters.
    const QString text = QString(300, QChar(0x202E)) + QStringLiteral(u"שלום");
    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    surface.setWritePosition(20, 60);
    const QImage background = surface.picture();
    surface.write(text);
    surface.write(QStringLiteral("after"));

    // The end comes from the whole text's advance. end < 300 shows the text really ends inside the
    // panel.
    const int end = 20 + QFontMetrics(surface.font()).horizontalAdvance(text);
    QVERIFY(end < 300);
    // The expected picture layers "after" at the end of the first text over the first text's own
    // reference.
    QCOMPARE(surface.picture(), drawnWhole(surface, drawnWhole(surface, background, {20, 60}, text),
                                           {end, 60}, QStringLiteral("after")));
}

void DrawingSurfaceTest::clearRestoresBackground() {
    DrawingSurface surface;
    surface.setBackgroundPicture(testing::plainJpeg());
    const QImage background = surface.picture();
    surface.setWritePosition(5, 5);
    surface.write(QStringLiteral("something"));
    const QImage drawn = surface.picture();
    QVERIFY(drawn != background);

    // clear repaints the background and returns the write position to the origin.
    surface.clear();
    QCOMPARE(surface.picture(), background);
    QCOMPARE(surface.writePosition(), QPoint(0, 0));
    // A copy taken before the clear keeps what it showed.
    QVERIFY(drawn != background);
}

// Typed at the end and taken back, in pieces of every kind the passes look at or
// pass over (letters, marks, controls, paragraph ends, halves of a pair, runs long
// enough to be cut), texts come out of a remembered pass as out of the pass itself.
void DrawingSurfaceTest::rememberedPassesGiveWhatThePassesGive() {
    // Single marks and long runs of them, isolates, override and isolate closers, paragraph
    // separators, a surrogate pair as a whole and as lone halves, a joiner and a Hebrew letter.
    const QString pieces[] = {
        QStringLiteral("x"),          QStringLiteral(u"\u0301"), QString(70, QChar(0x0301)),
        QStringLiteral(u"\u2067"),    QString(70, QChar(0x2067)), QStringLiteral(u"\u2069"),
        QStringLiteral(u"\u202E"),    QStringLiteral(u"\u202C"), QStringLiteral(u"\u2029"),
        QStringLiteral("\n"),         QStringLiteral(u"\U0001F468"), QStringLiteral(u"\u200D"),
        QString(QChar(0xD83D)),       QString(QChar(0xDC68)),    QStringLiteral(u"ש")};
    // Starting texts that already carry long runs of marks, isolates or overrides with closers,
    // and a plain text 3300 units long.
    const QString starts[] = {QLatin1Char('a') + QString(300, QChar(0x0301)),
                              QString(200, QChar(0x2067)),
                              QString(100, QChar(0x202E)) + QString(100, QChar(0x2069)),
                              repeated(QStringLiteral("plain text "), 300)};
    // Each pass is paired with the predicate handed to RememberedPass alongside it.
    const std::pair<RememberedPass::Pass, RememberedPass::IsPlain> passes[] = {
        {withoutExcessMarks, isPlainForMarks}, {withoutOverflowingControls, isPlainForControls}};
    // A fixed seed keeps the series of edits the same on every run.
    QRandomGenerator random(20261213);
    for (const auto& [pass, isPlain] : passes) {
        for (const QString& start : starts) {
            // A new RememberedPass for each start, so that what it remembers comes only from this
            // series of edits.
            RememberedPass remembered(pass, isPlain);
            QString text = start;
            for (int step = 0; step < 200; ++step) {
                // One step in three chops 1 to min(size - 1, 80) units and never empties the text:
                // at size 5, bounded(4) gives 0 to 3, so 1 to 4 units go.
                if (random.bounded(3) == 0 && text.size() > 1)
                    text.chop(1 + random.bounded(std::min<qsizetype>(text.size() - 1, 80)));
                else
                    text += pieces[random.bounded(int(std::size(pieces)))];
                // Every intermediate text is checked, so the remembered result must match the bare
                // pass after every edit, not only at the end.
                QCOMPARE(remembered(text), pass(text));
            }
        }
    }
}

// Creates the application the tests need and runs every private slot in order.
QTEST_MAIN(DrawingSurfaceTest)
#include "tst_drawingsurface.moc"
