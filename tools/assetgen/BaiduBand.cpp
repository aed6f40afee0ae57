/*
 * Paints the top band of a Baidu result page into an image: the wordmark, a row of nine links, a
 * sunken search box with a gradient button beside it, and at the bottom either a caption or a grey
 * rule. drawBaiduBand picks one of two fixed layouts by withCaption and passes each part's
 * rectangle to a helper. All helpers paint through the one QPainter, in call order. Coordinates
 * are absolute pixels of the unscaled band.
 */
#include "BaiduBand.h"

#include "InkText.h"
#include "LinkRow.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace quillfen::assetgen {

namespace {

const QColor kLogoRed(225, 6, 2);
const QColor kLogoBlue(36, 44, 225);

// Where each part of the band sits; the plain picture's band is not a pure shift,
// its box is one pixel wider and its button one pixel further out.
struct BaiduLayout {
    // Rectangle the wordmark is fitted into.
    QRect logo;
    // Horizontal bounds handed to drawLinkRow for the link texts.
    int linksLeft = 0;
    int linksRight = 0;
    // Row where the link glyphs' ink should start, not a text baseline.
    int linksTop = 0;
    QRect box;
    // Left edge of the button; its top and height come from box, so the two always line up.
    int buttonLeft = 0;
};

const BaiduLayout kSuggestLayout{QRect(QPoint(15, 5), QPoint(131, 42)),  152, 510, 27,
                                 QRect(QPoint(15, 50), QPoint(549, 81)), 555};
const BaiduLayout kPlainLayout{QRect(QPoint(18, 7), QPoint(134, 44)),  155, 513, 29,
                               QRect(QPoint(18, 52), QPoint(553, 83)), 559};

// Fixed for both layouts; with the caption layout the button spans x 555 to 649.
constexpr int kButtonWidth = 95;

void drawLogo(QPainter& painter, const QRect& box) {
    QFont latin = makeFont(kLatinSans, 40, true);
    latin.setItalic(true);
    const QFont chinese = makeFont(kChineseSans, 34, true);
    // The trailing space in "du " keeps a gap between the Latin runs and the Chinese run within
    // one wordmark.
    drawWordmark(painter,
                 {{QStringLiteral("Bai"), latin, kLogoRed},
                  {QStringLiteral("du "), latin, kLogoBlue},
                  {QStringLiteral("百度"), chinese, kLogoRed}},
                 QRectF(box));
}

void drawSearchBox(QPainter& painter, const QRect& box) {
    // The white fill goes first; the four one-pixel edges are then painted over its outermost rows
    // and columns.
    painter.fillRect(box, Qt::white);
    // Sunken edit box: darker on the top and left edges.
    painter.fillRect(box.left(), box.top(), box.width(), 1, QColor(123, 123, 123));
    painter.fillRect(box.left(), box.top(), 1, box.height(), QColor(123, 123, 123));
    // The light bottom and right edges are drawn after the dark ones, so the bottom-left and
    // top-right corner pixels end up light.
    painter.fillRect(box.left(), box.bottom(), box.width(), 1, QColor(182, 182, 182));
    painter.fillRect(box.right(), box.top(), 1, box.height(), QColor(182, 182, 182));
}

void drawButton(QPainter& painter, const QRect& button) {
    QLinearGradient face(button.topLeft(), button.bottomLeft());
    face.setColorAt(0, QColor(252, 252, 252));
    face.setColorAt(1, QColor(221, 221, 221));
    painter.fillRect(button, face);
    // The save and restore keep the outline pens from carrying over to later drawing on the shared
    // painter.
    painter.save();
    painter.setPen(QColor(151, 151, 151));
    // The -1 adjustment keeps the one-pixel outline on the button's own outermost pixels rather
    // than one past its right and bottom.
    painter.drawRect(button.adjusted(0, 0, -1, -1));
    painter.setPen(QColor(112, 112, 112));
    painter.drawLine(button.bottomLeft(), button.bottomRight());
    painter.drawLine(button.topRight(), button.bottomRight());
    painter.restore();

    const QString label = QStringLiteral("百度一下");
    const QFont font = makeFont(kChineseSans, 15);
    const QRect ink = inkRect(label, font);
    // Integer centring by ink, not font metrics: a 95-pixel button and 60-pixel-wide ink give an
    // offset of 17, with any odd pixel going right.
    drawInkAt(painter, label, font,
              QPoint(button.left() + (button.width() - ink.width()) / 2,
                     button.top() + (button.height() - ink.height()) / 2),
              Qt::black);
}

} // namespace

QImage drawBaiduBand(bool withCaption, int scale) {
    const BaiduLayout& layout = withCaption ? kSuggestLayout : kPlainLayout;
    QImage picture = blankBand(scale);
    QPainter painter(&picture);

    drawLogo(painter, layout.logo);

    LinkRow links;
    links.texts = {QStringLiteral("新闻"), QStringLiteral("网页"), QStringLiteral("贴吧"),
                   QStringLiteral("知道"), QStringLiteral("MP3"),  QStringLiteral("图片"),
                   QStringLiteral("视频"), QStringLiteral("地图"), QStringLiteral("更多")};
    // Index 1 marks 网页 as the current link.
    links.current = 1;
    links.pixelSize = 14;
    // The ink rectangle of 新闻 at the link size gives the glyphs' top offset; subtracting it makes
    // the ink start at linksTop.
    const QRect glyphs = inkRect(QStringLiteral("新闻"), makeFont(kChineseSans, links.pixelSize));
    drawLinkRow(painter, links, layout.linksLeft, layout.linksRight, layout.linksTop - glyphs.top(),
                layout.linksTop + 14);

    drawSearchBox(painter, layout.box);
    drawButton(painter,
               QRect(layout.buttonLeft, layout.box.top(), kButtonWidth, layout.box.height()));

    if (withCaption) {
        const QString caption = QStringLiteral("您要找的是不是:");
        // Only the caption layout uses this box, a 108 x 13 area that fitFont sizes the text to.
        const QRect box(QPoint(15, 103), QPoint(122, 115));
        drawInkAt(painter, caption, fitFont(caption, kChineseSans, true, box.size()), box.topLeft(),
                  Qt::black);
    } else {
        // Covers rows 125 and 126, the last two rows of the 127-row band.
        painter.fillRect(0, 125, kBandSize.width(), 2, QColor(221, 221, 221));
    }
    return picture;
}

} // namespace quillfen::assetgen
