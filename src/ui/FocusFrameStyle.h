#pragma once

#include <QProxyStyle>

namespace quillfen {

// The window's style over the chosen one (the classic style unless the user names
// another): a radio button's focus rectangle goes round its caption's strokes
// instead of through them. The buttons are 14 pixels high and their 12-pixel
// captions fill almost all of that: the frame goes round the caption's ink, and is
// drawn one screen pixel thin along the button's outermost pixels. The styles draw
// it a whole logical pixel thick, which at 300 % runs across the lowest strokes.
class FocusFrameStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit FocusFrameStyle(QStyle* base);

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

} // namespace quillfen
