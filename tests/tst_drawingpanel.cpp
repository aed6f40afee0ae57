#include "PictureTesting.h"
#include "app/SharedState.h"
#include "picture/Composition.h"
#include "picture/PlacementTable.h"
#include "ui/DrawingPanel.h"
#include "ui/MainWindow.h"
#include "ui/PictureSharing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

using namespace quillfen;

class DrawingPanelTest : public QObject {
    Q_OBJECT

private slots:
    void showsThePicture();
    void sharpOnAScaledScreen();
};

// What the panel shows is the surface's picture, also after later writes that only
// repaint the rectangles they changed.
void DrawingPanelTest::showsThePicture() {
    DrawingPanel panel;
    QCOMPARE(panel.size(), DrawingSurface::panelSize);
    QCOMPARE(panel.focusPolicy(), Qt::NoFocus);
    DrawingSurface& surface = panel.surface();
    surface.setBackgroundPicture(testing::plainJpeg(QColor(250, 240, 200)));
    composePicture(surface, SearchEngine::Baidu, PictureStyle::DidYouMean,
                   placementFor(PictureStyle::DidYouMean, SearchEngine::Baidu),
                   QStringLiteral("tamvek"), QStringLiteral(u"Tamvek 找到"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(panel.grab().toImage().convertToFormat(QImage::Format_RGB32), surface.picture());

    // What reached the screen, not a fresh rendering of the whole widget.
    auto onScreen = [&panel] {
        return panel.screen()
            ->grabWindow(panel.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    QTRY_COMPARE(onScreen(), surface.picture());
    surface.setWritePosition(400, 20);
    surface.write(QStringLiteral(u"later 没有"));
    QTRY_COMPARE(onScreen(), surface.picture());
}

// On a screen scaled by 2 the window's panel composes at 2 and shows those pixels
// one to one; a copied picture has them too. Runs itself in a child process, since
// the scale is fixed when the application starts.
void DrawingPanelTest::sharpOnAScaledScreen() {
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"sharpOnAScaledScreen"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    buildPlacementTable();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* panel = window.findChild<DrawingPanel*>();
    QVERIFY(panel);
    QCOMPARE(panel->size(), DrawingSurface::panelSize);
    QCOMPARE(panel->surface().scale(), 2.0);

    const QImage expected = drawPicture(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                        QStringLiteral("tamvek"), QStringLiteral("Tamvek"), 2);
    QCOMPARE(expected.size(), QSize(1318, 254));
    QCOMPARE(panel->surface().picture(), expected);
    const QImage shown = panel->grab().toImage();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), expected);

    window.findChild<PictureSharing*>()->copyPicture();
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), expected);
    releasePlacementTable();
}

QTEST_MAIN(DrawingPanelTest)
#include "tst_drawingpanel.moc"
