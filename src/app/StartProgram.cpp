#include "app/StartProgram.h"

#include "app/ApplicationIcon.h"
#include "app/StylePictures.h"
#include "picture/PlacementTable.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QScreen>
#include <QTimer>

namespace quillfen {

namespace {

// The icon is for the title bar and the task switcher, not for the first picture:
// its five sizes are decoded once the window has painted for the first time.
class IconAfterFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so that the paint completes and reaches the screen first.
            QTimer::singleShot(0, qApp, [] { QApplication::setWindowIcon(applicationIcon()); });
        }
        return false;
    }
};

} // namespace

void configureApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setOrganizationName(QStringLiteral("Tamvek"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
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
    preloadStylePictures();
    buildPlacementTable();
    // Runs when the application object goes, so after the window is destroyed.
    qAddPostRoutine(releasePlacementTable);
    {
        MainWindow window;
        IconAfterFirstPaint icon;
        window.installEventFilter(&icon);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window.move(MainWindow::centredPosition(screen->geometry().size()));
        window.showAndFocus();
        QApplication::exec();
    }
    return 0;
}

} // namespace quillfen
