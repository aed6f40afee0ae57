#pragma once

#include <QLabel>

namespace quillfen {

// A label that reads as a web link: link colour, the hand pointer, and a signal
// when the left mouse button is released over it.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget* parent);

signals:
    // x and y relative to the label; modifiers as 1 Ctrl + 2 Shift + 4 Alt.
    void leftButtonReleased(int x, int y, int modifiers);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace quillfen
