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
    // Released over the label, wherever and with whatever keys held: the links
    // open the same page either way.
    void leftButtonReleased();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace quillfen
