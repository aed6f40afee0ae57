#pragma once

#include <QObject>

namespace quillfen {

// The ending signals, SIGTERM, SIGHUP and SIGINT, are never delivered to a thread:
// main() blocks them before any thread exists, so every thread Qt starts later
// (the xcb reader, the pool that composes large pictures) inherits the mask, and
// they wait, pending, until one place takes them from a signalfd. A signal that
// landed on a thread without the mask would end the program halfway through a
// save, leaving its temporary file.
void blockEndingSignals();

// Readable while an ending signal is pending; made once per copy of this library
// (the window module has its own). -1 if the system refused one.
int endingSignalDescriptor();

// The command line's place: ends the process by the pending ending signal, with
// its default action, as if it had never been blocked; returns when none is pending.
void endIfSignalled();

// Ends the window on an ending signal through the same shutdown as a closed
// window: the event loops quit (a save that waits for a FIFO's reader is cancelled
// first), the window and its temporary files go, and the exit routines run. A
// desktop that logs out sends these signals.
class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // Needs the application object; one at a time.
    explicit ShutdownSignals(QObject* parent = nullptr);

    // The exit code for a signal: 0 for SIGTERM and SIGHUP, as for a close; the
    // shell's 128 + signal for an interrupt.
    static int exitCodeFor(int signal);

private:
    void deliver();
};

} // namespace quillfen
