#include "ui/DrawingPanel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

namespace quillfen {

DrawingPanel::DrawingPanel(QWidget* parent, QSize clientSize)
    : QWidget(parent), m_surface(clientSize) {
    setFocusPolicy(Qt::NoFocus);
    // Every pixel comes from the surface; nothing behind needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(m_surface.clientSize());
    m_surface.setDpi(screenDpi());
    m_surface.setChangeListener([this](const QRect& rect) { update(rect); });
}

DrawingPanel::~DrawingPanel() {
    m_surface.setChangeListener({});
}

QSize DrawingPanel::sizeHint() const {
    return m_surface.clientSize();
}

void DrawingPanel::paintEvent(QPaintEvent* event) {
    const QRect exposed = event->rect();
    QPainter painter(this);
    painter.drawImage(exposed.topLeft(), m_surface.picture(), exposed);
}

void DrawingPanel::resizeEvent(QResizeEvent* event) {
    m_surface.resize(event->size());
    QWidget::resizeEvent(event);
}

bool DrawingPanel::event(QEvent* event) {
    // A move to another screen changes the pixel height of later writes.
    if (event->type() == QEvent::ScreenChangeInternal)
        m_surface.setDpi(screenDpi());
    return QWidget::event(event);
}

qreal DrawingPanel::screenDpi() const {
    const QScreen* const current = screen();
    return current ? current->logicalDotsPerInchY() : DrawingSurface::defaultDpi;
}

} // namespace quillfen
