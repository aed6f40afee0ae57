/*
 * Draws one row of links. Each text's ink is measured first, bold for the current entry and
 * regular for the rest. The total ink plus the triangle's gap and width is subtracted from the
 * span, and the remainder is split evenly between neighbouring texts. Each text is then drawn at
 * its rounded position, every entry except the current one is underlined, and the triangle is
 * drawn flush with inkRight.
 */
#include "LinkRow.h"

#include "InkText.h"

#include <QFont>
#include <QList>
#include <QPainter>
#include <QPolygon>

namespace quillfen::assetgen {

namespace {

constexpr int kTriangleGap = 3;
constexpr int kTriangleWidth = 7;

} // namespace

void drawLinkRow(QPainter& painter, const LinkRow& row, int inkLeft, int inkRight, int baseline,
                 int underlineY) {
    const QFont linkFont = makeFont(kChineseSans, row.pixelSize);
    const QFont currentFont = makeFont(kChineseSans, row.pixelSize, true);
    QList<QRect> inks;
    // The total starts with the triangle's 10 pixels, so the last text ends kTriangleGap blank
    // pixels before the triangle.
    int inkTotal = kTriangleGap + kTriangleWidth;
    for (qsizetype i = 0; i < row.texts.size(); ++i) {
        inks << inkRect(row.texts[i], i == row.current ? currentFont : linkFont);
        inkTotal += inks.last().width();
    }
    const int gaps = int(row.texts.size()) - 1;
    // With inkLeft 0, inkRight 599, 400 pixels of ink and five texts, the gap is 200 / 4 = 50.
    const double gap = double(inkRight - inkLeft + 1 - inkTotal) / gaps;

    double x = inkLeft;
    for (qsizetype i = 0; i < row.texts.size(); ++i) {
        // x stays fractional and only each left edge is rounded, so rounding errors do not
        // accumulate along the row.
        const int left = int(x + 0.5);
        const bool current = i == row.current;
        painter.setFont(current ? currentFont : linkFont);
        painter.setPen(current ? row.currentColour : row.linkColour);
        // Subtracting the ink's left offset makes the visible ink start exactly at left.
        painter.drawText(QPoint(left - inks[i].left(), baseline), row.texts[i]);
        if (!current)
            painter.fillRect(left, underlineY, inks[i].width(), 1, row.linkColour);
        x += inks[i].width() + gap;
    }

    // The menu triangle ends the row exactly at inkRight.
    const int right = inkRight;
    const int left = right - kTriangleWidth + 1;
    // For pixel size 13 the triangle's top row is baseline - 4 - 1 = baseline - 5.
    const int top = baseline - row.pixelSize / 3 - 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(row.linkColour);
    // Rows of 7, 5, 3 and 1 pixels, each one further right, form a downward triangle centred on
    // left + 3.
    for (int r = 0; r < 4; ++r)
        painter.fillRect(left + r, top + r, kTriangleWidth - 2 * r, 1, row.linkColour);
    painter.restore();
}

} // namespace quillfen::assetgen
