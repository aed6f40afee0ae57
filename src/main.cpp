#include "app/CommandLine.h"
#include "app/StartProgram.h"
#include "picture/FontCheck.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr char noDisplay[] =
    "quillfen: cannot open a display (set DISPLAY or WAYLAND_DISPLAY, or use --output)\n";

} // namespace

namespace {

// The window and the command line choose the picture's faces alike, and both say
// so when they cannot have them.
void warnAboutFaces() {
    const QString warning = quillfen::preparePictureFaces();
    if (!warning.isEmpty())
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(warning));
}

} // namespace

int main(int argc, char* argv[]) {
    // A file-size limit then fails the write, which leaves the old file intact,
    // instead of killing the program halfway through a save.
    std::signal(SIGXFSZ, SIG_IGN);
    // A pipeline's reader that goes away fails the write with a message, instead
    // of killing the program (and with it the window) without a word.
    std::signal(SIGPIPE, SIG_IGN);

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
    case quillfen::CommandLine::Action::Render: {
        // Rendering needs fonts but no screen: it works with no display at all.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Scripts read our one-line errors; Qt's notes about the environment (no
        // runtime folder and the like) would only get in their way.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "quillfen: %s\n", qPrintable(text));
        });
        QGuiApplication app(argc, argv);
        warnAboutFaces();
        return quillfen::renderPicture(command.render);
    }
    case quillfen::CommandLine::Action::OpenWindow:
        break;
    }

    // Without a display Qt prints several lines about platform plug-ins and aborts;
    // one line and exit code 1 tell a user or a script what is wrong.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !command.windowArguments.contains(QByteArrayLiteral("-platform"))) {
        std::fputs(noDisplay, stderr);
        return 1;
    }
    // A display that is named but cannot be reached fails inside the constructor:
    // keep Qt's notes quiet there and turn its fatal message into the same line.
    const QtMessageHandler standard =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtFatalMsg) {
                std::fputs(noDisplay, stderr);
                std::_Exit(1);
            }
        });
    // Qt's own options (-style, -platform, -display ...) and nothing of ours: Qt
    // would read a --style of ours as its widget style.
    QList<QByteArray> windowArguments = command.windowArguments;
    std::vector<char*> windowArgv;
    for (QByteArray& argument : windowArguments)
        windowArgv.push_back(argument.data());
    windowArgv.push_back(nullptr);
    int windowArgc = int(windowArguments.size());
    QApplication app(windowArgc, windowArgv.data());
    qInstallMessageHandler(standard);
    quillfen::configureApplication(app);
    warnAboutFaces();
    return quillfen::startProgram();
}
