#pragma once

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <cstdlib>

// Ends the process as soon as the named widget's first paint is on screen, so that
// the process's lifetime and peak memory measure start-up to first picture and
// nothing after it. Tearing Qt down is left out on purpose: it is no part of
// start-up, and its cost differs between programs for reasons of its own (a Qt
// that never drew text sets up fontconfig only to shut it down).
class QuitAfterFirstPaint : public QObject {
public:
    explicit QuitAfterFirstPaint(QString widgetName) : m_widgetName(std::move(widgetName)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_done && event->type() == QEvent::Paint && watched->objectName() == m_widgetName) {
            m_done = true;
            // Queued, so the paint that we saw completes and is flushed first; the
            // round trip then waits until the display server has it.
            QTimer::singleShot(0, qApp, [] {
                QGuiApplication::sync();
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    const QString m_widgetName;
    bool m_done = false;
};
