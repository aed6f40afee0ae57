#pragma once

#include "picture/DrawingSurface.h"

#include <QWidget>

namespace quillfen {

// The drawing panel 画板: a borderless widget without focus that shows its drawing
// surface. It only copies exposed parts of the surface's picture to the screen.
class DrawingPanel : public QWidget {
    Q_OBJECT

public:
    explicit DrawingPanel(QWidget* parent = nullptr, QSize clientSize = DrawingSurface::panelSize);
    ~DrawingPanel() override;

    DrawingSurface& surface() { return m_surface; }
    const DrawingSurface& surface() const { return m_surface; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    qreal screenDpi() const;

    DrawingSurface m_surface;
};

} // namespace quillfen
