#include "app/StartProgram.h"

#include "app/ApplicationIcon.h"
#include "app/SharedState.h"
#include "app/ShutdownSignals.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QScreen>

namespace quillfen {

void configureApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setOrganizationName(QStringLiteral("Tamvek"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    QApplication::setWindowIcon(applicationIcon());
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.tamvek.Quillfen"));

    // The layout is fixed in pixels and drawn for a 12-pixel interface font whose
    // Latin letters are half as wide as its Chinese ones; the captions only fit
    // with such metrics. The Simplified Chinese family is named outright: left to
    // fontconfig, the captions take Japanese glyph forms in any other locale.
    QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferFullHinting);
    app.setFont(font);
}

int startProgram() {
    buildPlacementTable();
    // Runs when the application object goes, so after the window is destroyed.
    qAddPostRoutine(releasePlacementTable);
    int exitCode = 0;
    {
        const ShutdownSignals shutdown;
        MainWindow window;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window.move(MainWindow::centredPosition(screen->geometry().size()));
        window.showAndFocus();
        exitCode = QApplication::exec();
    }
    return exitCode;
}

} // namespace quillfen
