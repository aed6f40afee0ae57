// The program's own start-up, ending at its first composed picture on screen.
#include "FirstPaint.h"
#include "app/StartProgram.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QuitAfterFirstPaint quit(QStringLiteral("画板"));
    app.installEventFilter(&quit);
    quillfen::configureApplication(app);
    return quillfen::startProgram();
}
