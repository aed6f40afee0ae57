#include "ui/LinkLabel.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quillfen {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 118, 236));
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only: a click opens the link and leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release over the label counts, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent*) {
    // The interface font's line (17 pixels) is taller than the label's 14, and
    // QLabel then hangs it from the top edge, cutting off the descenders of "p" and
    // "y". The line is set on the bottom edge instead, which also puts its baseline
    // level with the caption's beside it.
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPoint(contentsRect().left(), height() - fontMetrics().descent()), text());
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (event->modifiers() == Qt::NoModifier) {
            activate();
            return;
        }
        break;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
    setUnderlined(true);
    QLabel::focusInEvent(event);
}

void LinkLabel::focusOutEvent(QFocusEvent* event) {
    setUnderlined(false);
    QLabel::focusOutEvent(event);
}

void LinkLabel::setUnderlined(bool underlined) {
    // The label's own font with the underline changed: every other attribute stays
    // as the window set it, never the desktop's.
    QFont underline = font();
    underline.setUnderline(underlined);
    setFont(underline);
}

} // namespace quillfen
