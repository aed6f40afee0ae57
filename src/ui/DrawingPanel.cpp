#include "ui/DrawingPanel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWindow>

namespace quillfen {

DrawingPanel::DrawingPanel(QWidget* parent, QSize clientSize)
    : QWidget(parent), m_surface(clientSize) {
    setFocusPolicy(Qt::NoFocus);
    // Every pixel comes from the surface; nothing behind needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(m_surface.clientSize());
    followScreen();
    m_surface.setChangeListener([this](const QRect& rect) { update(rect); });
}

DrawingPanel::~DrawingPanel() {
    m_surface.setChangeListener({});
}

QSize DrawingPanel::sizeHint() const {
    return m_surface.clientSize();
}

void DrawingPanel::paintEvent(QPaintEvent* event) {
    // Qt 6.4 tells a widget of a new device pixel ratio only through an internal
    // event (a public one came with Qt 6.6), so a paint that finds the ratio
    // changed recomposes first.
    followScreen();
    const QRect exposed = event->rect();
    const qreal scale = m_surface.scale();
    QPainter painter(this);
    painter.drawImage(QRectF(exposed), m_surface.picture(),
                      QRectF(exposed.x() * scale, exposed.y() * scale, exposed.width() * scale,
                             exposed.height() * scale));
    // Tab reaches the panel (its menu opens from the keyboard), so it shows the
    // focus as the radio buttons do: a dotted rectangle, here just inside its edge.
    // Only on screen; the picture itself never has it.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        focus.backgroundColor = Qt::white;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void DrawingPanel::focusInEvent(QFocusEvent* event) {
    // The whole edge, also where the surface has nothing new to show.
    update();
    QWidget::focusInEvent(event);
}

void DrawingPanel::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void DrawingPanel::resizeEvent(QResizeEvent* event) {
    m_surface.resize(event->size());
    QWidget::resizeEvent(event);
}

void DrawingPanel::showEvent(QShowEvent* event) {
    // A move to another screen changes the scale and the pixel height of later writes.
    if (QWindow* const handle = window()->windowHandle())
        connect(handle, &QWindow::screenChanged, this, &DrawingPanel::followScreen,
                Qt::UniqueConnection);
    followScreen();
    QWidget::showEvent(event);
}

void DrawingPanel::followScreen() {
    const QScreen* const current = screen();
    const qreal dpi = current ? current->logicalDotsPerInchY() : DrawingSurface::defaultDpi;
    const qreal scale = devicePixelRatioF();
    if (qFuzzyCompare(dpi, m_surface.dpi()) && qFuzzyCompare(scale, m_surface.scale()))
        return;
    m_surface.setDpi(dpi);
    m_surface.setScale(scale);
    emit scaleChanged();
}

} // namespace quillfen
