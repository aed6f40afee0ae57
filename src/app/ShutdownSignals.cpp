#include "app/ShutdownSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quillfen {

namespace {

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&set, signal);
    return set;
}

// A program started from here (a browser for a link) gets the mask through exec
// and would ignore its own SIGTERM; fork()'s children get it cleared.
void unblockInChild() {
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// The signal taken from the descriptor, or 0 when none is pending.
int takeEndingSignal() {
    const int fd = endingSignalDescriptor();
    signalfd_siginfo info{};
    if (fd < 0 || ::read(fd, &info, sizeof info) != sizeof info)
        return 0;
    return int(info.ssi_signo);
}

} // namespace

void blockEndingSignals() {
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    static const bool registered = pthread_atfork(nullptr, nullptr, unblockInChild) == 0;
    (void)registered;
}

int endingSignalDescriptor() {
    static const int fd = [] {
        const sigset_t set = endingSignals();
        return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    }();
    return fd;
}

void endIfSignalled() {
    const int signal = takeEndingSignal();
    if (signal == 0)
        return;
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // Not reached: the default action of every ending signal ends the process.
    _exit(128 + signal);
}

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    // For a program whose main() did not: its own thread at least.
    blockEndingSignals();
    const int fd = endingSignalDescriptor();
    if (fd < 0)
        return;
    auto* const notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ShutdownSignals::deliver);
}

int ShutdownSignals::exitCodeFor(int signal) {
    return signal == SIGINT ? 128 + SIGINT : 0;
}

void ShutdownSignals::deliver() {
    if (const int signal = takeEndingSignal())
        QCoreApplication::exit(exitCodeFor(signal));
}

} // namespace quillfen
