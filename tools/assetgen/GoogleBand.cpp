/*
 * Paints the top band of a Google result page into an image: a link row, a light grey strip
 * between two rules, the coloured serif wordmark, a search box, the result count and caption, and
 * a red magnifier. drawGoogleBand keeps one layout. For the plain picture it lifts the link row,
 * strip and box by 3 pixels. The logo and magnifier get their own positions in each variant. Every
 * part is painted through the one QPainter.
 */
#include "GoogleBand.h"

#include "InkText.h"
#include "LinkRow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace quillfen::assetgen {

namespace {

const QColor kBlue(51, 105, 232);
const QColor kRed(213, 15, 37);
const QColor kYellow(238, 178, 17);
const QColor kGreen(0, 153, 37);
const QColor kBandGrey(245, 245, 245);
const QColor kEverythingRed(204, 0, 0);

constexpr int kWidth = kBandSize.width();
// Left edge of the search box, shared by its fill and all its borders.
constexpr int kBoxLeft = 219;

void drawLogo(QPainter& painter, const QRect& box) {
    const QFont serif = makeFont(kLatinSerif, 60);
    // Six letters, each run in its own colour, with a grey passed as the wordmark helper's last
    // argument.
    drawWordmark(painter,
                 {{QStringLiteral("G"), serif, kBlue},
                  {QStringLiteral("o"), serif, kRed},
                  {QStringLiteral("o"), serif, kYellow},
                  {QStringLiteral("g"), serif, kBlue},
                  {QStringLiteral("l"), serif, kGreen},
                  {QStringLiteral("e"), serif, kRed}},
                 QRectF(box), QColor(190, 190, 190));
}

// The red magnifier and 所有结果 of the left column, 17 pixels tall from top;
// the did-you-mean picture lets the bottom edge cut it.
void drawEverything(QPainter& painter, int top) {
    // The save and restore limit antialiasing and the wide pens to the magnifier, so the text
    // after it is drawn without them.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen lens(kEverythingRed, 2.2);
    painter.setPen(lens);
    painter.setBrush(Qt::NoBrush);
    // A ring of radius 5.6 centred 6.6 rows down spans about rows top+1 to top+12.
    painter.drawEllipse(QPointF(50.0, top + 6.6), 5.6, 5.6);
    QPen handle(kEverythingRed, 3.4, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(handle);
    // The flat cap ends the handle at top+16.6, inside the 17 rows; with top 113 that is row
    // 129.6.
    painter.drawLine(QPointF(54.0, top + 10.8), QPointF(59.4, top + 16.6));
    painter.restore();

    // Right-aligned on x 128, its ink centred on the 17 rows of the magnifier.
    const QString words = QStringLiteral("所有结果");
    const QFont font = fitFont(words, kChineseSans, true, QSize(60, 14));
    const QRect ink = inkRect(words, font);
    // Subtracting the ink width and adding 1 puts the ink's last column on x 128: 52-pixel-wide
    // ink starts at 77. Ink 13 rows tall sits 2 rows below top.
    drawInkAt(painter, words, font, QPoint(128 - ink.width() + 1, top + (17 - ink.height()) / 2),
              kEverythingRed);
}

} // namespace

QImage drawGoogleBand(bool withCaption, int scale) {
    // A shift of -3 moves the link row, rules, strip and box up three rows in the plain picture.
    const int shift = withCaption ? 0 : -3;
    QImage picture = blankBand(scale);
    QPainter painter(&picture);

    LinkRow links;
    links.texts = {QStringLiteral("网页"), QStringLiteral("图片"),  QStringLiteral("视频"),
                   QStringLiteral("地图"), QStringLiteral("新闻"),  QStringLiteral("购物"),
                   QStringLiteral("翻译"), QStringLiteral("Gmail"), QStringLiteral("更多")};
    links.current = 0;
    links.pixelSize = 13;
    drawLinkRow(painter, links, 8, 343, 7 + shift, 9 + shift);

    // With the caption, the blue rule is row 14, the grey strip rows 15 to 90 and the closing rule
    // row 91.
    painter.fillRect(0, 14 + shift, kWidth, 1, QColor(201, 215, 241));
    painter.fillRect(0, 15 + shift, kWidth, 76, kBandGrey);
    painter.fillRect(0, 91 + shift, kWidth, 1, QColor(200, 200, 200));

    // The two boxes differ in height as well as position (40 rows against 39), so the logo is not
    // simply shifted.
    drawLogo(painter, withCaption ? QRect(QPoint(43, 30), QPoint(156, 69))
                                  : QRect(QPoint(43, 27), QPoint(156, 65)));

    // The search box runs on past the right edge, so it has no right border.
    const int boxTop = 33 + shift;
    const int boxBottom = 61 + shift;
    // The box spans rows 33 to 61 with the caption, 29 rows including both ends, hence the +1.
    painter.fillRect(kBoxLeft, boxTop, kWidth - kBoxLeft, boxBottom - boxTop + 1, Qt::white);
    painter.fillRect(kBoxLeft, boxTop, kWidth - kBoxLeft, 1, QColor(153, 153, 153));
    painter.fillRect(kBoxLeft, boxTop, 1, boxBottom - boxTop + 1, QColor(153, 153, 153));
    // The lighter bottom line starts one pixel right of kBoxLeft, so the darker left border keeps
    // the bottom-left pixel.
    painter.fillRect(kBoxLeft + 1, boxBottom, kWidth - kBoxLeft - 1, 1, QColor(204, 204, 204));

    if (withCaption) {
        const QString count = QStringLiteral("约有 267,000 项结果（用时 0.05 秒）");
        // A 190 x 11 box that fitFont shrinks the count text into.
        const QRect countBox(QPoint(228, 67), QPoint(417, 77));
        drawInkAt(painter, count, fitFont(count, kChineseSans, false, countBox.size()),
                  countBox.topLeft(), QColor(102, 102, 102));

        const QString caption = QStringLiteral("您是不是要找：");
        const QRect captionBox(QPoint(227, 106), QPoint(326, 121));
        drawInkAt(painter, caption, fitFont(caption, kChineseSans, false, captionBox.size()),
                  captionBox.topLeft(), Qt::black);
    }
    // The magnifier moves 4 rows between variants, not the 3 of shift.
    drawEverything(painter, withCaption ? 113 : 109);
    return picture;
}

} // namespace quillfen::assetgen
