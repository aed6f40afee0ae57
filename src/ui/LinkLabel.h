#pragma once

#include <QLabel>

namespace quillfen {

// A label that reads as a web link: link colour, the hand pointer, and a signal
// when the left mouse button is released over it. Tab reaches it too; Enter or
// Space then activates it, and it is underlined while it has the focus.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget* parent);

    // What the keyboard and assistive tools do instead of a click.
    void activate() { emit activated(); }

signals:
    // x and y relative to the label; modifiers as 1 Ctrl + 2 Shift + 4 Alt.
    void leftButtonReleased(int x, int y, int modifiers);
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setUnderlined(bool underlined);
};

} // namespace quillfen
