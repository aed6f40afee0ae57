// The floor: one empty Qt Widgets window of the program's size, nothing else.
#include "FirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QuitAfterFirstPaint quit(QStringLiteral("window"));
    app.installEventFilter(&quit);
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    window.setFixedSize(674, 335);
    window.show();
    return app.exec();
}
