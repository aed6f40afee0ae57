// The program's own start-up, through the same window module that the program
// loads, ending at its first composed picture on screen.
#include "FirstPaint.h"
#include "app/WindowModule.h"

int main(int argc, char* argv[]) {
    return quillfen::openWindow(argc, argv, QUILLFEN_WINDOW_MODULE_FILE, [](QGuiApplication& app) {
        static QuitAfterFirstPaint quit(QStringLiteral("画板"));
        app.installEventFilter(&quit);
    });
}
