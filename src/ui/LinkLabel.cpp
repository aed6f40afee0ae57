#include "ui/LinkLabel.h"

#include <QMouseEvent>

namespace quillfen {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 118, 236));
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
    // Drawn on the face colour, so that the caption it lies over does not show through.
    setAutoFillBackground(true);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release over the label counts, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit leftButtonReleased();
    QLabel::mouseReleaseEvent(event);
}

} // namespace quillfen
