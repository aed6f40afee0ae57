#include "ui/StartProgram.h"

#include "app/SharedState.h"
#include "app/ShutdownSignals.h"
#include "app/Translations.h"
#include "ui/Accessibility.h"
#include "ui/ApplicationIcon.h"
#include "ui/FocusFrameStyle.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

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

// Qt 6.4's Chinese catalogue lacks the file kinds that the file dialog lists
// (they moved to QAbstractFileIconProvider in Qt 6 and were not translated again).
class FileKindsInChinese : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const QHash<QByteArray, QString> kinds{
            {"Drive", QStringLiteral("驱动器")},      {"Folder", QStringLiteral("文件夹")},
            {"File", QStringLiteral("文件")},         {"%1 File", QStringLiteral("%1 文件")},
            {"Shortcut", QStringLiteral("快捷方式")}, {"Alias", QStringLiteral("别名")},
            {"Unknown", QStringLiteral("未知")}};
        return kinds.value(source);
    }
};

} // namespace

QString styleOption(int argc, char* argv[]) {
    QString named;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-style" && i + 1 < argc)
            named = QString::fromLocal8Bit(argv[++i]);
        else if (argument.startsWith("-style="))
            named = QString::fromLocal8Bit(argument.mid(7));
    }
    return named;
}

void configureApplication(QApplication& app, const QString& style) {
    // First of all, before any widget exists: Qt keeps the interface it made for a
    // widget, so a factory installed later would never reach the links.
    installAccessibility();

    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setOrganizationName(QStringLiteral("Tamvek"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.tamvek.Quillfen"));

    app.setFont(MainWindow::interfaceFont());

    // Qt's classic "Windows" style draws what the layout was made for: the group
    // box title on the left of the frame's top line, the frame where the box is,
    // the interior in the window's face colour. Fusion puts the title above the
    // frame and drops the frame onto the controls inside. Another style is used
    // only when the user names it (-style); a desktop's default never replaces it.
    QStyle* chosen = style.isEmpty() ? nullptr : QStyleFactory::create(style);
    if (!chosen)
        chosen = QStyleFactory::create(QStringLiteral("Windows"));
    if (chosen)
        QApplication::setStyle(new FocusFrameStyle(chosen));

    // The whole interface is Chinese, so Qt's own texts (file dialog, prompts,
    // buttons, context menus) are too, whatever the user's locale.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* const translator = new QTranslator(&app);
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    QCoreApplication::installTranslator(new FileKindsInChinese(&app));
    installChineseTexts(app);
}

int startProgram() {
    buildPlacementTable();
    // Runs when the application object goes, so after the window is destroyed.
    qAddPostRoutine(releasePlacementTable);
    int exitCode = 0;
    {
        const ShutdownSignals shutdown;
        MainWindow window;
        IconAfterFirstPaint icon;
        window.installEventFilter(&icon);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window.move(MainWindow::centredPosition(screen->geometry()));
        window.showAndFocus();
        exitCode = QApplication::exec();
    }
    return exitCode;
}

} // namespace quillfen
