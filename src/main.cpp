#include "app/CommandLine.h"
#include "app/HeadlessRender.h"
#include "app/WindowModule.h"

#include <QStringList>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
    // A file-size limit then fails the write, which leaves the old file intact,
    // instead of killing the program halfway through a save.
    std::signal(SIGXFSZ, SIG_IGN);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const quillfen::CommandLine command = quillfen::parseCommandLine(arguments);

    switch (command.action) {
    case quillfen::CommandLine::Action::Print:
        std::fputs(qPrintable(command.text), stdout);
        return command.exitCode;
    case quillfen::CommandLine::Action::Fail:
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(command.text));
        return command.exitCode;
    case quillfen::CommandLine::Action::Render:
        return quillfen::renderWithoutWindow(argc, argv, command.render);
    case quillfen::CommandLine::Action::OpenWindow:
        break;
    }
    return quillfen::openWindow(argc, argv);
}
