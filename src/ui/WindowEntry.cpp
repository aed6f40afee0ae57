// The window module's one entry point, loaded by the program only to open its window.
#include "app/HeadlessFonts.h"
#include "app/WindowModule.h"
#include "ui/StartProgram.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int
quillfen_open_window(int argc, char* argv[], quillfen::PrepareApplication prepare) {
    // A display that is named but cannot be reached fails inside the constructor:
    // keep Qt's notes quiet there and turn its fatal message into the program's line.
    const QtMessageHandler standard =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtFatalMsg) {
                std::fputs(quillfen::noDisplayMessage, stderr);
                std::_Exit(1);
            }
        });
    const QString style = quillfen::styleOption(argc, argv);
    QApplication app(argc, argv);
    qInstallMessageHandler(standard);
    quillfen::configureApplication(app, style);
    if (prepare)
        prepare(app);
    quillfen::warnAboutPictureFaces();
    return quillfen::startProgram();
}
