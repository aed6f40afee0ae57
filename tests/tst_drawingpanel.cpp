#include "PictureTesting.h"
#include "picture/Composition.h"
#include "picture/PlacementTable.h"
#include "ui/DrawingPanel.h"

#include <QScreen>
#include <QTest>

using namespace quillfen;

class DrawingPanelTest : public QObject {
    Q_OBJECT

private slots:
    void showsThePicture();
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

QTEST_MAIN(DrawingPanelTest)
#include "tst_drawingpanel.moc"
