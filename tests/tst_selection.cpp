// The window's picture follows every choice and every change of text at once.
#include "app/SharedState.h"
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"
#include "ui/DrawingPanel.h"
#include "ui/EditBox.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace quillfen;

namespace {

// Composes the reference picture from nothing: a new surface, the template for engine and style as
// background, then both texts placed where placementFor puts them. The window's picture must equal
// it pixel for pixel, so any state left over from an earlier redraw shows up as a difference.
QImage freshPicture(SearchEngine engine, PictureStyle style, const QString& query,
                    const QString& suggestions) {
    DrawingSurface surface;
    surface.setBackgroundPicture(templateFor(engine, style));
    composePicture(surface, engine, style, placementFor(style, engine), query, suggestions);
    return surface.picture();
}

} // namespace

class SelectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { buildPlacementTable(); }
    void init();
    void cleanup() { m_window.reset(); }

    void opensOnBaiduDidYouMean();
    void choicesSwitchThePicture_data();
    void choicesSwitchThePicture();
    void everyEditRecomposesOnce_data();
    void everyEditRecomposesOnce();

private:
    QRadioButton* radio(const char* name) const {
        return m_window->findChild<QRadioButton*>(QString::fromUtf8(name));
    }
    QLineEdit* edit(const char* name) const {
        return m_window->findChild<QLineEdit*>(QString::fromUtf8(name));
    }
    // The off-screen picture of the panel named 画板, which every comparison uses.
    QImage shown() const {
        return m_window->findChild<DrawingPanel*>(QStringLiteral("画板"))->surface().picture();
    }

    // Rebuilt in init() and destroyed in cleanup(), so each row starts from the window's opening
    // state.
    std::unique_ptr<MainWindow> m_window;
};

void SelectionTest::init() {
    m_window = std::make_unique<MainWindow>();
    m_window->showAndFocus();
    // Key clicks reach the line edits only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void SelectionTest::opensOnBaiduDidYouMean() {
    // The opening state is Baidu with did-you-mean, holding tamvek and Tamvek in the two boxes.
    QCOMPARE(shown(), freshPicture(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                   QStringLiteral("tamvek"), QStringLiteral("Tamvek")));
    // What the panel puts on the screen is the off-screen picture.
    QCOMPARE(m_window->findChild<DrawingPanel*>()->grab().toImage().convertToFormat(
                 QImage::Format_RGB32),
             shown().convertToFormat(QImage::Format_RGB32));
}

// Engine and style are stored as plain ints and cast back in the test. The last row clicks the
// radio that is already checked and still expects one redraw and the opening choices.
void SelectionTest::choicesSwitchThePicture_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("engine");
    QTest::addColumn<int>("style");

    const int baidu = int(SearchEngine::Baidu), google = int(SearchEngine::Google);
    const int mean = int(PictureStyle::DidYouMean), none = int(PictureStyle::NoResults);
    QTest::newRow("Google") << QStringList{"单选框_谷歌"} << google << mean;
    QTest::newRow("no-results") << QStringList{"单选框_没有找到"} << baidu << none;
    QTest::newRow("Google no-results")
        << QStringList{"单选框_没有找到", "单选框_谷歌"} << google << none;
    QTest::newRow("back to Baidu did-you-mean")
        << QStringList{"单选框_谷歌", "单选框_没有找到", "单选框_百度", "单选框_你要找的是不是"}
        << baidu << mean;
    QTest::newRow("the checked one again") << QStringList{"单选框_百度"} << baidu << mean;
}

void SelectionTest::choicesSwitchThePicture() {
    QFETCH(QStringList, clicks);
    QFETCH(int, engine);
    QFETCH(int, style);
    edit("编辑框_搜索词")->setText(QStringLiteral("搜索"));
    edit("编辑框_下方词")->setText(QStringLiteral("一个 两个"));

    for (const QString& name : clicks) {
        const int before = m_window->redrawCount();
        QTest::mouseClick(m_window->findChild<QRadioButton*>(name), Qt::LeftButton);
        // Every click, even on the button that is already checked, must raise the redraw count by
        // exactly one: no redraw skipped and none doubled.
        QCOMPARE(m_window->redrawCount(), before + 1);
    }
    QCOMPARE(int(g_engine), engine);
    QCOMPARE(int(g_style), style);
    const bool didYouMean = style == int(PictureStyle::DidYouMean);
    // The suggestions box is visible only in the did-you-mean style.
    QCOMPARE(edit("编辑框_下方词")->isVisible(), didYouMean);
    QCOMPARE(radio("单选框_你要找的是不是")->isChecked(), didYouMean);
    QCOMPARE(radio("单选框_百度")->isChecked(), engine == int(SearchEngine::Baidu));
    QCOMPARE(shown(), freshPicture(SearchEngine(engine), PictureStyle(style),
                                   QStringLiteral("搜索"), QStringLiteral("一个 两个")));
}

void SelectionTest::everyEditRecomposesOnce_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    // Five edits for each of the two boxes. start is that box's opening text, so deleting from
    // "tamvek" leaves "tamve", cutting after select-all leaves nothing, and undoing the prepared
    // backspace brings start back.
    for (const char* box : {"编辑框_搜索词", "编辑框_下方词"}) {
        const QString b = QString::fromUtf8(box);
        const QString start = b == QStringLiteral("编辑框_搜索词") ? "tamvek" : "Tamvek";
        QTest::newRow(qPrintable(b + " typing")) << b << "type" << start + QStringLiteral("测");
        QTest::newRow(qPrintable(b + " deleting")) << b << "backspace" << start.chopped(1);
        QTest::newRow(qPrintable(b + " pasting")) << b << "paste" << start + QStringLiteral("贴");
        QTest::newRow(qPrintable(b + " cutting")) << b << "cut" << QString();
        QTest::newRow(qPrintable(b + " undoing")) << b << "undo" << start;
    }
}

void SelectionTest::everyEditRecomposesOnce() {
    QFETCH(QString, box);
    QFETCH(QString, how);
    QFETCH(QString, expected);
    QLineEdit* target = m_window->findChild<QLineEdit*>(box);
    target->setFocus();
    // Moves the cursor to the end without selecting, so typed and pasted text is appended.
    target->end(false);
    if (how == QLatin1String("undo")) {
        QTest::keyClick(target, Qt::Key_Backspace); // something to undo
    }
    // Counted after the prepared backspace, so only the edit under test is measured.
    const int before = m_window->redrawCount();

    if (how == QLatin1String("type")) {
        // A key press that carries only text, so the character arrives with no key code.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("测"));
        QApplication::sendEvent(target, &press);
    } else if (how == QLatin1String("backspace")) {
        QTest::keyClick(target, Qt::Key_Backspace);
    } else if (how == QLatin1String("paste")) {
        QApplication::clipboard()->setText(QStringLiteral("贴"));
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    } else if (how == QLatin1String("cut")) {
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    } else {
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    }

    QCOMPARE(wholeText(target), expected);
    QCOMPARE(m_window->redrawCount(), before + 1);
    // The reference is composed from the whole text of both boxes, so an edit in either one must
    // show up in the picture.
    QCOMPARE(shown(), freshPicture(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                   wholeText(edit("编辑框_搜索词")),
                                   wholeText(edit("编辑框_下方词"))));
}

QTEST_MAIN(SelectionTest)
#include "tst_selection.moc"
