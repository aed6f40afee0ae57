#pragma once

#include <QColor>
#include <QStringList>

class QPainter;

namespace quillfen::assetgen {

// A page's row of channel links: the current one bold black, the others link blue
// and underlined, the last one followed by a small triangle that opens a menu.
struct LinkRow {
    QStringList texts;
    int current = 0;
    int pixelSize = 13;
    QColor linkColour{0, 0, 204};
    QColor currentColour{0, 0, 0};
};

// Spreads the links evenly so that their ink runs from inkLeft to inkRight, all on
// one baseline, with the underlines on row underlineY.
void drawLinkRow(QPainter& painter, const LinkRow& row, int inkLeft, int inkRight, int baseline,
                 int underlineY);

} // namespace quillfen::assetgen
