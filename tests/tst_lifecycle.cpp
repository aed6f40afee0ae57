// The program's whole life in one process: start, close with Esc, end with exit
// code 0, and the placement table freed once the window has gone.
#include "app/SharedState.h"
#include "ui/MainWindow.h"
#include "ui/StartProgram.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <link.h>
#include <memory>

using namespace quillfen;

namespace {

// Counters filled by check. main returns 1 whenever failures is above zero, whatever startProgram
// returned.
int passes = 0;
int failures = 0;

// Prints one line per check and carries on, so every check reports even after an earlier failure.
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    ++(ok ? passes : failures);
}

// The icon must list exactly these five square sizes in this order. Every pixmap drawn from it
// must come out at that size with an alpha channel, a clear top-left pixel and an opaque centre.
bool checkIcon() {
    const QIcon icon = QApplication::windowIcon();
    QList<QSize> sides;
    for (const int side : {16, 24, 32, 48, 256})
        sides << QSize(side, side);
    bool everySizeDrawn = true;
    for (const QSize side : sides) {
        const QImage image = icon.pixmap(side).toImage();
        // A round face: the corners are clear, the middle is not.
        everySizeDrawn = everySizeDrawn && image.size() == side && image.hasAlphaChannel() &&
                         qAlpha(image.pixel(0, 0)) == 0 &&
                         qAlpha(image.pixel(side.width() / 2, side.height() / 2)) == 255;
    }
    return icon.availableSizes() == sides && everySizeDrawn;
}

// Whether any of Qt's image plug-ins is loaded in this process.
bool imagePluginLoaded() {
    bool loaded = false;
    // The callback runs for each loaded object and returns 0 to keep the walk going. Any path
    // containing "/imageformats/" sets the flag.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (std::strstr(info->dlpi_name, "/imageformats/"))
                *static_cast<bool*>(found) = true;
            return 0;
        },
        &loaded);
    return loaded;
}

} // namespace

int main(int argc, char* argv[]) {
    // One screen, the primary, right of another and below a 28-pixel panel: the
    // window must land on it, centred on its available area.
    QTemporaryDir dir;
    QFile screens(dir.filePath(QStringLiteral("screens.json")));
    if (!dir.isValid() || !screens.open(QIODevice::WriteOnly))
        qFatal("cannot write the screen layout");
    screens.write(R"({"screens": [{"name": "right", "x": 1366, "y": 28, "width": 1024,
                                   "height": 740, "logicalDpi": 96, "logicalBaseDpi": 96}]})");
    screens.close();
    // Set before the QApplication is built, since the offscreen platform reads its screen file
    // then.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    QPointer<MainWindow> window;
    bool filledWhileRunning = false;
    bool iconChecked = false;
    bool noImagePlugin = false;
    QPoint placedAt;
    int result = -1;
    {
        // Destroyed at the end of this block, before the final check on g_placement.
        auto app = std::make_unique<QApplication>(argc, argv);
        configureApplication(*app);
        check(!g_placement, "no table before the start routine");
        check(QApplication::windowIcon().isNull(), "no icon before the first paint");
        // Runs once startProgram's event loop spins. It finds the main window, takes its
        // measurements, then presses Esc, which must end the loop for startProgram to return.
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* main = qobject_cast<MainWindow*>(top))
                    window = main;
            if (!window || !QTest::qWaitForWindowActive(window))
                qFatal("the main window did not come up");
            // Set once the window has painted.
            iconChecked =
                QTest::qWaitFor([] { return !QApplication::windowIcon().isNull(); }) && checkIcon();
            noImagePlugin = !imagePluginLoaded();
            placedAt = window->pos();
            // A missing table, or one holding other numbers, leaves this false.
            filledWhileRunning =
                g_placement && g_placement->at(PictureStyle::DidYouMean, SearchEngine::Baidu) ==
                                   PlacementRecord{27, 58, 132, 102};
            QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
        });
        result = startProgram();

        check(result == 0, "the start routine returns 0");
        check(iconChecked, "the window icon holds the face in all five sizes");
        check(noImagePlugin, "painting the window and its icon loaded no image plug-in");
        check(filledWhileRunning, "the table was filled while the window was open");
        // For a 680 by 360 window, as the centredPosition rows in tst_mainwindow imply: (1024 −
        // 680) / 2 = 172 and (740 − 360) / 2 = 190, added to the screen's origin at 1366, 28.
        check(placedAt == QPoint(1366 + 172, 28 + 190),
              "the window is centred on the primary screen's available area");
        // The QPointer turns null once the window is deleted.
        check(window.isNull(), "the window is destroyed when the loop ends");
        check(g_placement != nullptr, "the table outlives the window");
    }
    check(!g_placement, "the exit routine freed the table");
    std::printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 ? result : 1;
}
