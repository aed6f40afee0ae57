#pragma once

#include <QLabel>

namespace quillfen {

// A label that reads as a web link: link colour, the hand pointer, and a signal
// when the left mouse button is released over it. Tab reaches it too; Enter or
// Space then activates it as the release does, and it is underlined while it has
// the focus.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget* parent);

    // What the keyboard and assistive tools do instead of a click.
    void activate() { emit activated(); }

signals:
    // The left button released over the label, wherever and with whatever keys
    // held, or the keyboard's or an assistive tool's activation: the links open
    // the same page either way.
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setUnderlined(bool underlined);
};

} // namespace quillfen
