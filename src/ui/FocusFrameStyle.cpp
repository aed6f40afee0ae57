#include "ui/FocusFrameStyle.h"

#include <QStyleOptionButton>

namespace quillfen {

FocusFrameStyle::FocusFrameStyle(QStyle* base) : QProxyStyle(base) {}

QRect FocusFrameStyle::subElementRect(SubElement element, const QStyleOption* option,
                                      const QWidget* widget) const {
    const QRect framed = QProxyStyle::subElementRect(element, option, widget);
    const auto* const button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != SE_RadioButtonFocusRect || !button || button->text.isEmpty())
        return framed;
    // Where the caption's ink lies as the style draws it: left-aligned and centred
    // vertically in the contents. A pixel of room on every side, within the button.
    const QRect contents = QProxyStyle::subElementRect(SE_RadioButtonContents, option, widget);
    const QFontMetrics& metrics = button->fontMetrics;
    const QRect line = alignedRect(button->direction, Qt::AlignLeft | Qt::AlignVCenter,
                                   QSize(metrics.horizontalAdvance(button->text), metrics.height()),
                                   contents);
    const QRect ink = metrics.tightBoundingRect(button->text)
                          .translated(line.left(), line.top() + metrics.ascent());
    return ink.adjusted(-2, -2, 2, 2).intersected(button->rect);
}

} // namespace quillfen
