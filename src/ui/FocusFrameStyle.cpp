#include "ui/FocusFrameStyle.h"

#include <QPainter>
#include <QPen>
#include <QRadioButton>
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

void FocusFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    const auto* const radio = qobject_cast<const QRadioButton*>(widget);
    if (element != PE_FrameFocusRect || !radio) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The styles ask their own geometry for the rectangle, not this proxy's
    // (QCommonStyle's CE_RadioButton in Qt 6.4), so it is asked again here.
    QStyleOptionButton button;
    button.initFrom(radio);
    button.text = radio->text();
    button.icon = radio->icon();
    button.iconSize = radio->iconSize();
    const QRect frame = subElementRect(SE_RadioButtonFocusRect, &button, radio);
    // Dots one screen pixel apart on the rectangle's outermost screen pixels.
    // A screen pixel in the painter's units: the device's pixel ratio, also when the
    // widget is rendered into a picture of another ratio.
    const qreal scale = painter->deviceTransform().m22();
    const qreal pixel = 1.0 / (scale > 0 ? scale : painter->device()->devicePixelRatioF());
    QPen dots(option->palette.color(QPalette::WindowText), 0);
    dots.setDashPattern({1, 1});
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(dots);
    painter->setBrush(Qt::NoBrush);
    // An aliased line covers the pixels below and right of its coordinates.
    painter->drawRect(QRectF(frame).adjusted(0, 0, -pixel, -pixel));
    painter->restore();
}

} // namespace quillfen
