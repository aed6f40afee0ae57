#include "app/StartProgram.h"

#include "app/ApplicationIcon.h"
#include "app/SharedState.h"
#include "app/ShutdownSignals.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStyleFactory>
#include <QTranslator>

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

    // Qt's classic "Windows" style draws what the layout was made for: the group
    // box title on the left of the frame's top line, the frame where the box is,
    // the interior in the window's face colour. Fusion puts the title above the
    // frame and drops the frame onto the controls inside.
    if (QStyle* const classic = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(classic);

    // The whole interface is Chinese, so Qt's own texts (file dialog, prompts,
    // buttons, context menus) are too, whatever the user's locale.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* const translator = new QTranslator(&app);
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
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
            window.move(MainWindow::centredPosition(screen->availableGeometry()));
        window.showAndFocus();
        exitCode = QApplication::exec();
    }
    return exitCode;
}

} // namespace quillfen
