#include "app/ShutdownSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfen {

namespace {

constexpr int handled[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the pipe from the handler to the event loop. A signal handler
// may do little more than write(), so it hands the signal's number over.
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(g_signalPipe[1], &number, 1);
    errno = saved;
}

} // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ShutdownSignals::deliver);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume, so a write under way finishes.
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

ShutdownSignals::~ShutdownSignals() {
    for (const int signal : handled)
        std::signal(signal, SIG_DFL);
    for (int& end : g_signalPipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

int ShutdownSignals::exitCodeFor(int signal) {
    return signal == SIGINT ? 128 + SIGINT : 0;
}

void ShutdownSignals::deliver() {
    unsigned char number = 0;
    if (::read(g_signalPipe[0], &number, 1) == 1)
        QCoreApplication::exit(exitCodeFor(number));
}

} // namespace quillfen
