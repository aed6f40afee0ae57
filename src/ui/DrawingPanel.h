#pragma once

#include "picture/DrawingSurface.h"

#include <QWidget>

namespace quillfen {

// The drawing panel 画板: a borderless widget that shows its drawing surface (and,
// when a window lets Tab reach it, a focus rectangle). It only copies exposed
// parts of the surface's picture to the screen.
// The surface draws at the screen's device pixel ratio, so that a scaled desktop
// shows the picture sharp rather than enlarged.
class DrawingPanel : public QWidget {
    Q_OBJECT

public:
    explicit DrawingPanel(QWidget* parent = nullptr, QSize clientSize = DrawingSurface::panelSize);
    ~DrawingPanel() override;

    DrawingSurface& surface() { return m_surface; }
    const DrawingSurface& surface() const { return m_surface; }

    QSize sizeHint() const override;

signals:
    // The surface now draws at another scale or dpi; what it showed is gone and
    // the picture must be composed again.
    void scaleChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Matches the surface to the screen the panel is on now.
    void followScreen();

    DrawingSurface m_surface;
};

} // namespace quillfen
