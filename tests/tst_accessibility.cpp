// The window without a mouse: what a screen reader learns through Qt's
// accessibility interfaces, and what the keyboard reaches beyond the Tab order.
#include "DialogDriver.h"
#include "app/SharedState.h"
#include "app/Translations.h"
#include "ui/Accessibility.h"
#include "ui/DrawingPanel.h"
#include "ui/EditBox.h"
#include "ui/MainWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace quillfen;
using namespace quillfen::testing;

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // As the program starts: the factory and the texts before any widget.
        installAccessibility();
        installChineseTexts(*qApp);
        buildPlacementTable();
    }
    void init();
    // Destroys the window after each test function, so each one starts from a fresh MainWindow
    // built in init.
    void cleanup() { m_window.reset(); }

    void namesAndRoles_data();
    void namesAndRoles();
    void pictureDescriptionFollowsTheRedraw();
    void linksOpenFromTheKeyboard_data();
    void linksOpenFromTheKeyboard();
    void menuKeysOpenThePictureMenu_data();
    void menuKeysOpenThePictureMenu();
    void ctrlSOpensTheSaveDialog();
    void ctrlShiftCCopiesThePicture();
    void editsFromAssistiveToolsStayInTheText_data();
    void editsFromAssistiveToolsStayInTheText();

private:
    // Looks the control up by objectName among the window's descendants. findChild only matches
    // objects of type T, so a wrong name or a wrong type both end the whole run through qFatal;
    // callers can therefore dereference the result without a check.
    template <typename T = QWidget> T* control(const QString& name) const {
        auto* found = m_window->findChild<T*>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    // Returns the interface that the installed factory makes for the named control.
    QAccessibleInterface* accessible(const QString& name) const {
        return QAccessible::queryAccessibleInterface(control(name));
    }
    // Asked anew at each call, so it reports the drawing panel's description as it is after the
    // latest change.
    QString description() const {
        return accessible(QStringLiteral("画板"))->text(QAccessible::Description);
    }

    std::unique_ptr<MainWindow> m_window;
    // Every URL the window asks to open, in order, collected in place of launching anything.
    QList<QUrl> m_opened;
};

void AccessibilityTest::init() {
    m_window = std::make_unique<MainWindow>();
    m_opened.clear();
    // The opener reports success by returning true; it captures this, which outlives the window
    // because cleanup resets the window first.
    m_window->setUrlOpener([this](const QUrl& url) {
        m_opened << url;
        return true;
    });
    m_window->showAndFocus();
    // Key clicks go to the focus widget, so a window that never becomes active fails the test here
    // rather than in a later key press.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void AccessibilityTest::namesAndRoles_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("focusable");

    // Each row's data tag is the control's objectName, which namesAndRoles reads back to find the
    // control, so the tag must match it exactly. The role is carried as an int and compared as
    // one.
    auto row = [](const char* control, QAccessible::Role role, const char* name, bool focusable) {
        QTest::newRow(control) << int(role) << QString::fromUtf8(name) << focusable;
    };
    row("单选框_百度", QAccessible::RadioButton, "百度", true);
    row("单选框_谷歌", QAccessible::RadioButton, "谷歌", true);
    row("编辑框_搜索词", QAccessible::EditableText, "搜索词", true);
    row("编辑框_下方词", QAccessible::EditableText, "你要找的是不是", true);
    row("按钮_图片另存为", QAccessible::Button, "图片另存为", true);
    row("单选框_你要找的是不是", QAccessible::RadioButton, "你要找的是不是XX", true);
    row("单选框_没有找到", QAccessible::RadioButton, "没有找到你搜索的XX", true);
    row("画板", QAccessible::Graphic, "图片", true);
    row("微博地址", QAccessible::Link, "Tamvek的微博", true);
    row("Tamvek软件地址", QAccessible::Link, "Tamvek软件", true);
    row("分组框1", QAccessible::Grouping, "生成类别", false);
    row("分组框_文本", QAccessible::Grouping, "文本", false);
    row("分组框_搜索引擎", QAccessible::Grouping, "搜索引擎", false);
    row("标签1", QAccessible::StaticText, "搜索词:", false);
    row("标签_下方词标题", QAccessible::StaticText, "你要找的是不是:", false);
    // The label's whole text, with its CR LF pairs, is its accessible name.
    row("标签3", QAccessible::StaticText,
        "QuillfenTamvek版，仅供娱乐！\r\n\r\nTamvek的微博：\r\n\r\nTamvek软件：", false);
}

void AccessibilityTest::namesAndRoles() {
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(bool, focusable);

    QAccessibleInterface* const interface = accessible(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(interface && interface->isValid());
    QCOMPARE(int(interface->role()), role);
    QCOMPARE(interface->text(QAccessible::Name), name);
    // Group boxes and labels must not take focus, while links and the picture must, so keyboard
    // users can reach them.
    QCOMPARE(bool(interface->state().focusable), focusable);
}

// The description is built as engine, a dash, the style's sentence and the suggestion, followed by
// the search word in brackets. With the no-results style the sentence carries the search word
// itself, and the bracketed part is dropped.
void AccessibilityTest::pictureDescriptionFollowsTheRedraw() {
    QCOMPARE(description(), QStringLiteral("百度 — 你要找的是不是：Tamvek（搜索词：tamvek）"));
    control<QLineEdit>(QStringLiteral("编辑框_下方词"))->setText(QStringLiteral("一 二"));
    QCOMPARE(description(), QStringLiteral("百度 — 你要找的是不是：一 二（搜索词：tamvek）"));
    control<QRadioButton>(QStringLiteral("单选框_谷歌"))->click();
    control<QRadioButton>(QStringLiteral("单选框_没有找到"))->click();
    control<QLineEdit>(QStringLiteral("编辑框_搜索词"))->setText(QStringLiteral("测试"));
    QCOMPARE(description(), QStringLiteral("谷歌 — 没有找到你搜索的：测试"));
}

void AccessibilityTest::linksOpenFromTheKeyboard_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QUrl>("address");
    QTest::newRow("微博") << QStringLiteral("微博地址") << microblogAddress();
    QTest::newRow("软件") << QStringLiteral("Tamvek软件地址") << siteAddress();
}

void AccessibilityTest::linksOpenFromTheKeyboard() {
    QFETCH(QString, link);
    QFETCH(QUrl, address);

    // Reached by Tab from the last of the template's stops.
    control(QStringLiteral("单选框_没有找到"))->setFocus();
    // Tabs forward until the link has focus; the loop also stops if a Tab press opened an address,
    // which the next check then rejects.
    while (QApplication::focusWidget() != control(link) && m_opened.isEmpty())
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(m_opened.isEmpty());

    QTest::keyClick(control(link), Qt::Key_Return);
    QTest::keyClick(control(link), Qt::Key_Space);
    // Return, Space and the accessibility press action each open the address once, while
    // Ctrl+Return opens nothing, so exactly three copies are expected.
    QTest::keyClick(control(link), Qt::Key_Return, Qt::ControlModifier); // not an activation
    QAccessibleInterface* const interface = accessible(link);
    QVERIFY(interface->actionInterface());
    interface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(m_opened, QList<QUrl>({address, address, address}));
    // Activating a link must not hide or close the window.
    QVERIFY(m_window->isVisible());
}

void AccessibilityTest::menuKeysOpenThePictureMenu_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << int(Qt::NoModifier) << false;
}

void AccessibilityTest::menuKeysOpenThePictureMenu() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);

    QWidget* const panel = control(QStringLiteral("画板"));
    // Focus is given with a keyboard reason, as if reached by Tab.
    panel->setFocus(Qt::TabFocusReason);
    QVERIFY(panel->hasFocus());
    QTest::keyClick(panel, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // activePopupWidget is null when no menu opened, which is what the F10-alone row expects.
    QWidget* const popup = QApplication::activePopupWidget();
    QCOMPARE(popup != nullptr, opens);
    if (!popup)
        return;
    QCOMPARE(popup->objectName(), QStringLiteral("pictureMenu"));
    // A screen reader names the menu and reads its first entry, chosen at once.
    auto* const menu = qobject_cast<QMenu*>(popup);
    QVERIFY(menu);
    QCOMPARE(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name),
             QStringLiteral("图片"));
    QCOMPARE(menu->activeAction(), menu->actions().constFirst());
    // It opens over the picture, not wherever the mouse pointer happens to be.
    QVERIFY(panel->rect().contains(panel->mapFromGlobal(popup->pos())));
    popup->close();
}

void AccessibilityTest::ctrlSOpensTheSaveDialog() {
    QString title;
    // The dialog is modal and blocks in the key click, so the handler is registered before the
    // click; it records the title and rejects the dialog, which lets the key click return.
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        dialog->reject();
    });
    auto* query = control<QLineEdit>(QStringLiteral("编辑框_搜索词"));
    query->setFocus();
    QTest::keyClick(query, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(title, QStringLiteral("请选择图片保存位置"));
    // The shortcut must not reach the edit box as typed text.
    QCOMPARE(wholeText(query), QStringLiteral("tamvek"));
}

void AccessibilityTest::ctrlShiftCCopiesThePicture() {
    QClipboard* const clipboard = QApplication::clipboard();
    auto* query = control<QLineEdit>(QStringLiteral("编辑框_搜索词"));
    query->setFocus();
    query->selectAll();

    // Clearing the clipboard first means any image found afterwards can only come from this
    // shortcut.
    clipboard->clear();
    QTest::keyClick(query, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QImage copied = clipboard->image();
    QVERIFY(!copied.isNull());
    // Both sides are converted to RGB32, so only the pixels are compared, not the image format.
    QCOMPARE(copied.convertToFormat(QImage::Format_RGB32),
             control<DrawingPanel>(QStringLiteral("画板"))
                 ->surface()
                 .picture()
                 .convertToFormat(QImage::Format_RGB32));

    // Ctrl+C alone stays the edit box's copy of its selected text.
    QTest::keyClick(query, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("tamvek"));
    // The plain copy replaces the clipboard's content with text only, so the picture copied
    // earlier is gone.
    QVERIFY(clipboard->image().isNull());
}

// Any client on the accessibility bus may send any range; a long text is edited whole.
void AccessibilityTest::editsFromAssistiveToolsStayInTheText_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Three hundred characters in all, the digits 0 to 9 repeated.
    const QString digits = QString(QStringLiteral("0123456789")).repeated(30);
    QTest::newRow("a range far into a long text")
        << 250 << 260 << "x" << QString(digits).replace(250, 10, QStringLiteral("x"));
    // An end before the start is treated as an empty range at the start, so the x is inserted at
    // 20 and nothing is removed.
    QTest::newRow("the end before the start") << 20 << -10 << "x" << QString(digits).insert(20, 'x');
    // A range lying wholly before the text shrinks to position 0, so the x is prepended.
    QTest::newRow("before the start") << -5 << -1 << "x" << QLatin1Char('x') + digits;
    // An end past the text is cut back to 300, so the last ten characters are removed and 290
    // remain.
    QTest::newRow("past the end") << 290 << 5000 << "" << digits.left(290);
}

void AccessibilityTest::editsFromAssistiveToolsStayInTheText() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    auto* const box = control<EditBox>(QStringLiteral("编辑框_搜索词"));
    box->setWholeText(QString(QStringLiteral("0123456789")).repeated(30));
    QAccessibleEditableTextInterface* const editable =
        QAccessible::queryAccessibleInterface(box)->editableTextInterface();
    QVERIFY(editable);
    editable->replaceText(start, end, text);
    // Checks wholeText, the box's whole content, after the edit.
    QVERIFY(box->wholeText() == expected);
}

// Creates the application object and runs every private slot in declaration order, with init
// before and cleanup after each test function.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
