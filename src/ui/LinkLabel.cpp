#include "ui/LinkLabel.h"

#include <QMouseEvent>

namespace quillfen {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 118, 236));
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release over the label counts, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        const Qt::KeyboardModifiers held = event->modifiers();
        const int modifiers = (held.testFlag(Qt::ControlModifier) ? 1 : 0) +
                              (held.testFlag(Qt::ShiftModifier) ? 2 : 0) +
                              (held.testFlag(Qt::AltModifier) ? 4 : 0);
        const QPoint at = event->position().toPoint();
        emit leftButtonReleased(at.x(), at.y(), modifiers);
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace quillfen
