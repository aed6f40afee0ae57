#include "app/CommandLine.h"
#include "app/HeadlessRender.h"
#include "app/ShutdownSignals.h"
#include "app/WindowModule.h"
#include "output/FileWriter.h"

#include <QByteArray>
#include <QList>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[]) {
    // Before any thread exists, so that every thread inherits the mask: an ending
    // signal then waits for the one place that takes it, and never ends the program
    // in the middle of a save.
    quillfen::blockEndingSignals();
    // A file-size limit then fails the write, which leaves the old file intact,
    // instead of killing the program halfway through a save.
    std::signal(SIGXFSZ, SIG_IGN);
    // A pipeline's reader that goes away fails the write with a message, instead
    // of killing the program (and with it the window) without a word.
    std::signal(SIGPIPE, SIG_IGN);

    // A descriptor among 0 to 2 that the caller closed would be the next one opened
    // (Qt's first is an eventfd), and a picture for standard output would go into
    // it. /dev/null holds the place; standard output is remembered as closed.
    const bool standardOutputClosed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1)
            ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);

    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const quillfen::CommandLine command = quillfen::parseCommandLine(arguments);

    switch (command.action) {
    case quillfen::CommandLine::Action::Print:
        std::fputs(qPrintable(command.text), stdout);
        return command.exitCode;
    case quillfen::CommandLine::Action::Fail:
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(command.text));
        return command.exitCode;
    case quillfen::CommandLine::Action::Render:
        if (standardOutputClosed && quillfen::isStandardOutputName(command.render.output)) {
            std::fputs("quillfen: cannot write to standard output: it is closed\n", stderr);
            return 1;
        }
        return quillfen::renderWithoutWindow(argc, argv, command.render);
    case quillfen::CommandLine::Action::OpenWindow:
        break;
    }

    // Without a display Qt prints several lines about platform plug-ins and aborts;
    // one line and exit code 1 tell a user or a script what is wrong, before the
    // window module is even looked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !command.windowArguments.contains(QByteArrayLiteral("-platform")) &&
        !command.windowArguments.contains(QByteArrayLiteral("-display"))) {
        std::fputs(quillfen::noDisplayMessage, stderr);
        return 1;
    }
    // Qt's own options (-style, -platform, -display ...) and nothing of ours: Qt
    // would read a --style of ours as its widget style.
    QList<QByteArray> windowArguments = command.windowArguments;
    std::vector<char*> windowArgv;
    for (QByteArray& argument : windowArguments)
        windowArgv.push_back(argument.data());
    windowArgv.push_back(nullptr);
    return quillfen::openWindow(int(windowArguments.size()), windowArgv.data());
}
