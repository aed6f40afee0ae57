#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

// Ends the process right after the named widget has painted for the first time,
// so that the process's lifetime measures start-up to first picture.
class QuitAfterFirstPaint : public QObject {
public:
    explicit QuitAfterFirstPaint(QString widgetName) : m_widgetName(std::move(widgetName)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_done && event->type() == QEvent::Paint && watched->objectName() == m_widgetName) {
            m_done = true;
            // Queued, so the paint that we saw completes first.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }

private:
    const QString m_widgetName;
    bool m_done = false;
};
