#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillfen {

// Ends the program on SIGTERM, SIGHUP and SIGINT through the same shutdown as a
// closed window: the event loop quits once the running handler has finished (so
// never in the middle of a write), the window and its temporary files go, and
// the exit routines run. A desktop that logs out sends these signals.
class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // Needs the application object; one at a time.
    explicit ShutdownSignals(QObject* parent = nullptr);
    // Gives the signals back their default actions.
    ~ShutdownSignals() override;

    // The exit code for a signal: 0 for SIGTERM and SIGHUP, as for a close; the
    // shell's 128 + signal for an interrupt.
    static int exitCodeFor(int signal);

private:
    void deliver();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace quillfen
