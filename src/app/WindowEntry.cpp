// The window module's one entry point, loaded by the program only to open its window.
#include "app/StartProgram.h"
#include "app/WindowModule.h"

#include <QApplication>

extern "C" __attribute__((visibility("default"))) int
quillfen_open_window(int argc, char* argv[], quillfen::PrepareApplication prepare) {
    QApplication app(argc, argv);
    quillfen::configureApplication(app);
    if (prepare)
        prepare(app);
    return quillfen::startProgram();
}
