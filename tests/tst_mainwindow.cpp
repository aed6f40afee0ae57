// The main window as the user meets it: its controls, the start state and the keys.
#include "app/SharedState.h"
#include "picture/PlacementTable.h"
#include "ui/Accessibility.h"
#include "ui/DrawingPanel.h"
#include "ui/EditBox.h"
#include "ui/MainWindow.h"
#include "ui/StartProgram.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <memory>
#include <vector>

using namespace quillfen;

// init builds a fresh MainWindow for every test and cleanup destroys it. The globals g_engine and
// g_style outlive windows, so init resets them too.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Built once for all tests; startState reads a record from it.
    void initTestCase() {
        // The program's own look: style, font, translations.
        configureApplication(*qApp);
        buildPlacementTable();
    }
    void init();
    void cleanup() { m_window.reset(); }

    void controls_data();
    void controls();
    void stackingFollowsTemplateOrder();
    void frameIsFixed();
    void groupBoxesHaveTheClassicFrame_data();
    void groupBoxesHaveTheClassicFrame();
    void captionsStayReadable_data();
    void captionsStayReadable();
    void centredPosition_data();
    void centredPosition();
    void panelShowsItsFocus();
    void radioFocusClearsTheCaption_data();
    void radioFocusClearsTheCaption();
    void themeFontsLeaveTheLayout();
    void styleOptionIsRead_data();
    void styleOptionIsRead();
    void startState();
    void tabOrder_data();
    void tabOrder();
    void focusAloneChecksNothing();
    void arrowKeysChooseTheOtherButton_data();
    void arrowKeysChooseTheOtherButton();
    void arrowKeysInEditBoxStayThere();
    void escapeClosesFromAnyControl_data();
    void escapeClosesFromAnyControl();
    void enterAndF1DoNothing();
    void hiddenSuggestionBoxKeepsItsText();
    void longTextsAreEditedWhole_data();
    void longTextsAreEditedWhole();
    void longTextsScrollAsIfHeldWhole_data();
    void longTextsScrollAsIfHeldWhole();

private:
    // Looks the name up among all descendants. A missing control aborts the whole run with qFatal
    // rather than failing one test. T narrows the search, so a control of another class counts as
    // missing.
    template <typename T = QWidget> T* control(const char* name) const {
        auto* found = m_window->findChild<T*>(QString::fromUtf8(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // Sends the key to whichever widget holds the focus at that moment, so a run of presses
    // follows the focus as it moves.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), key, modifiers);
    }

    std::unique_ptr<MainWindow> m_window;
};

// Reset to None so startState shows that the window itself set them. The wait matters because
// focus and key tests need an active window.
void MainWindowTest::init() {
    g_engine = SearchEngine::None;
    g_style = PictureStyle::None;
    m_window = std::make_unique<MainWindow>();
    m_window->showAndFocus();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void MainWindowTest::controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // A null string: the row's control is a direct child of the window.
    const QString window;
    auto row = [](const char* name, const char* kind, const QString& container, QRect geometry,
                  const char* text) {
        QTest::newRow(name) << QString::fromLatin1(kind) << container << geometry
                            << QString::fromUtf8(text);
    };
    const QString style = QStringLiteral("分组框1");
    const QString text = QStringLiteral("分组框_文本");
    const QString engine = QStringLiteral("分组框_搜索引擎");
    // Each row: the object name as data tag, the class name (namespaced for the program's own
    // classes), the parent's object name, the geometry in parent coordinates, and the text shown.
    row("Tamvek软件地址", "quillfen::LinkLabel", window, {290, 302, 136, 14}, "www.tamvek.example");
    row("单选框_没有找到", "QRadioButton", style, {12, 48, 128, 14}, "没有找到你搜索的XX");
    row("单选框_你要找的是不是", "QRadioButton", style, {12, 23, 120, 14}, "你要找的是不是XX");
    row("分组框1", "QGroupBox", window, {8, 144, 190, 74}, "生成类别");
    row("微博地址", "quillfen::LinkLabel", window, {290, 278, 136, 14}, "weibo.example/tamvek");
    row("按钮_图片另存为", "QPushButton", window, {559, 176, 100, 32}, "图片另存为");
    row("编辑框_下方词", "QLineEdit", text, {112, 61, 180, 20}, "Tamvek");
    row("标签_下方词标题", "QLabel", text, {20, 63, 96, 14}, "你要找的是不是:");
    row("编辑框_搜索词", "QLineEdit", text, {112, 22, 180, 20}, "tamvek");
    row("标签1", "QLabel", text, {20, 24, 44, 14}, "搜索词:");
    row("分组框_文本", "QGroupBox", window, {212, 144, 320, 98}, "文本");
    row("单选框_谷歌", "QRadioButton", engine, {121, 44, 48, 14}, "谷歌");
    row("单选框_百度", "QRadioButton", engine, {20, 44, 48, 14}, "百度");
    row("分组框_搜索引擎", "QGroupBox", window, {8, 232, 190, 90}, "搜索引擎");
    row("画板", "quillfen::DrawingPanel", window, {7, 8, 659, 127}, "");
    row("标签3", "QLabel", window, {216, 256, 240, 64},
        "QuillfenTamvek版，仅供娱乐！\r\n\r\nTamvek的微博：\r\n\r\nTamvek软件：");
}

void MainWindowTest::controls() {
    QFETCH(QString, kind);
    QFETCH(QString, container);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    const QWidget* widget = control(QTest::currentDataTag());
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    const QWidget* parent = widget->parentWidget();
    // The window itself is named by the null string, matching the window rows.
    QCOMPARE(parent == m_window.get() ? QString() : parent->objectName(), container);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());

    // A line edit is read through wholeText, since an EditBox may hold only part of its text.
    QString shown;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        shown = button->text();
    else if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        shown = wholeText(edit);
    else if (auto* box = qobject_cast<const QGroupBox*>(widget))
        shown = box->title();
    else if (auto* label = qobject_cast<const QLabel*>(widget))
        shown = label->textFormat() == Qt::RichText ? label->accessibleName() : label->text();
    QCOMPARE(shown, text);
}

void MainWindowTest::stackingFollowsTemplateOrder() {
    // The first control listed lies on top of the later ones.
    const QObjectList children = m_window->children();
    // The index in the parent's children list; Qt paints later siblings above earlier ones.
    auto depth = [&](const char* name) { return children.indexOf(control(name)); };
    QVERIFY(depth("Tamvek软件地址") > depth("标签3"));
    QVERIFY(depth("微博地址") > depth("标签3"));
    QVERIFY(depth("分组框1") > depth("画板"));
    const QObjectList inText = control("分组框_文本")->children();
    QVERIFY(inText.indexOf(control("编辑框_下方词")) > inText.indexOf(control("标签_下方词标题")));

    // The link labels cover the part of the notes to their right, and point as links do.
    for (const char* link : {"Tamvek软件地址", "微博地址"}) {
        // childAt at the link's centre must find the link, not 标签3 under it.
        QCOMPARE(m_window->childAt(control(link)->geometry().center()), control(link));
        QCOMPARE(control(link)->cursor().shape(), Qt::PointingHandCursor);
    }
}

void MainWindowTest::frameIsFixed() {
    // Size, minimum and maximum all equal, so the frame cannot be resized.
    QCOMPARE(m_window->size(), MainWindow::clientSize);
    QCOMPARE(m_window->minimumSize(), MainWindow::clientSize);
    QCOMPARE(m_window->maximumSize(), MainWindow::clientSize);
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Quillfen 1.1    BY：Tamvek"));
}

void MainWindowTest::groupBoxesHaveTheClassicFrame_data() {
    QTest::addColumn<QString>("box");
    for (const char* name : {"分组框1", "分组框_文本", "分组框_搜索引擎"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void MainWindowTest::groupBoxesHaveTheClassicFrame() {
    QFETCH(QString, box);
    // The option is filled as the group box fills its own, so the style returns the rectangles it
    // paints with.
    auto* const group = m_window->findChild<QGroupBox*>(box);
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    const QStyle* const style = group->style();
    const QRect frame =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group);
    const QRect title =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);

    // The frame fills the box; the title sits on the left of its top line, its
    // text rows above and below that line.
    QCOMPARE(frame.left(), 0);
    // QRect's right() and bottom() are inclusive, hence width − 1 and height − 1.
    QCOMPARE(frame.right(), group->width() - 1);
    QCOMPARE(frame.bottom(), group->height() - 1);
    QVERIFY2(title.top() < frame.top() && frame.top() < title.bottom(),
             qPrintable(QStringLiteral("title rows %1-%2, frame line %3")
                            .arg(title.top())
                            .arg(title.bottom())
                            .arg(frame.top())));
    // Sitting within the left quarter of the box's width counts as on the left.
    QVERIFY(title.left() < group->width() / 4);

    // No control touches the two-pixel classic frame lines.
    const QRect inside = frame.adjusted(2, 2, -2, -2);
    for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY2(inside.contains(child->geometry()), qPrintable(child->objectName()));

    // The interior is the window's face colour.
    const QImage window = m_window->grab().toImage();
    // Four pixels in from the box's bottom-left corner, against a point at 560, 300, which lies
    // outside every listed control's geometry.
    const QPoint interior = group->geometry().topLeft() + QPoint(4, group->height() - 4);
    QCOMPARE(QColor(window.pixel(interior)), QColor(window.pixel(560, 300)));
}

void MainWindowTest::captionsStayReadable_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("caption");
    QTest::newRow("微博") << "微博地址"
                          << "Tamvek的微博：";
    QTest::newRow("软件") << "Tamvek软件地址"
                          << "Tamvek软件：";
}

void MainWindowTest::captionsStayReadable() {
    QFETCH(QString, link);
    QFETCH(QString, caption);
    const auto* const notes = control<QLabel>("标签3");
    const auto* const label = m_window->findChild<QLabel*>(link);
    const QImage window = m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QFontMetrics metrics(notes->font());
    // The caption's advance without its last character is where the colon begins; with it, where
    // the colon ends. For "Tamvek软件：" the colon spans the advance of "Tamvek软件" up to that of the
    // whole caption.
    const int colonStart = notes->x() + metrics.horizontalAdvance(caption.chopped(1));
    const int captionEnd = notes->x() + metrics.horizontalAdvance(caption);
    // The link's rows, from the notes' left edge to the link's right edge.
    const QRect row(notes->x(), label->y(), label->geometry().right() - notes->x() + 1,
                    label->height());

    auto dark = [](QRgb pixel) { return qGray(pixel) < 100 && qBlue(pixel) < 150; };
    auto blue = [](QRgb pixel) { return qBlue(pixel) > 150 && qRed(pixel) < 100; };
    int colonInk = 0;
    // Starts past the row, so if no blue pixel is found the check below fails.
    int firstBlue = row.right() + 1;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const QRgb pixel = window.pixel(x, y);
            if (x >= colonStart && x < captionEnd && dark(pixel))
                ++colonInk;
            if (blue(pixel))
                firstBlue = qMin(firstBlue, x);
        }
    // The full-width colon shows, and the link's text begins after a gap.
    QVERIFY2(colonInk >= 2, qPrintable(QString::number(colonInk)));
    QVERIFY2(
        firstBlue >= captionEnd + 2 && firstBlue <= row.right(),
        qPrintable(
            QStringLiteral("caption ends at %1, link text at %2").arg(captionEnd).arg(firstBlue)));
    // The address still fits its label whole, across and down: as many rows of ink
    // as the same text drawn with room to spare, the descenders of "p" included.
    QVERIFY(label->contentsMargins().left() + metrics.horizontalAdvance(label->text()) <=
            label->width());
    // Counts rows holding at least one blue pixel; the break stops after the first one found in a
    // row.
    const auto inkRows = [&](const QImage& image, const QRect& area) {
        int rows = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (blue(image.pixel(x, y))) {
                    ++rows;
                    break;
                }
        return rows;
    };
    // Three label heights tall, with the baseline at two heights, so neither ascenders nor
    // descenders can be clipped.
    QImage roomy(label->width(), 3 * label->height(), QImage::Format_RGB32);
    roomy.fill(label->palette().color(QPalette::Window));
    {
        QPainter painter(&roomy);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(QPalette::WindowText));
        painter.drawText(QPoint(0, 2 * label->height()), label->text());
    }
    QCOMPARE(inkRows(window, label->geometry()), inkRows(roomy, roomy.rect()));
}

void MainWindowTest::centredPosition_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("topLeft");
    // These rows imply a 680 by 360 window: (1024 − 680) / 2 = 172 and (768 − 360) / 2 = 204. For
    // 1025 by 769, 172.5 and 204.5 truncate to 172 and 204. For 601 by 299, −39.5 and −30.5
    // truncate toward zero to −39 and −30. The screen's origin is then added: 1366 + 172 = 1538
    // and −1024 + 172 = −852.
    QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QPoint(172, 204);
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QPoint(343, 204);
    QTest::newRow("odd sizes truncate") << QRect(0, 0, 1025, 769) << QPoint(172, 204);
    QTest::newRow("smaller than the window") << QRect(0, 0, 601, 299) << QPoint(-39, -30);
    QTest::newRow("second screen") << QRect(1366, 0, 1024, 768) << QPoint(1538, 204);
    QTest::newRow("screen left of the origin") << QRect(-1024, 0, 1024, 768) << QPoint(-852, 204);
}

void MainWindowTest::centredPosition() {
    QFETCH(QRect, screen);
    QFETCH(QPoint, topLeft);
    QCOMPARE(MainWindow::centredPosition(screen), topLeft);
}

void MainWindowTest::panelShowsItsFocus() {
    auto* const panel = control<DrawingPanel>("画板");
    // The start state, with the focus on 单选框_百度.
    const QImage onBaidu = m_window->grab().toImage();
    panel->setFocus(Qt::TabFocusReason);
    QVERIFY(panel->hasFocus());
    const QImage focused = m_window->grab().toImage();
    // Only inside the panel, near its edge all round; never in the picture itself.
    // Elsewhere only 百度's own focus rectangle went away.
    const QWidget* const baidu = control("单选框_百度");
    // Mapped into window coordinates, because the grab's pixels are indexed that way.
    const QRect baiduRect(baidu->mapTo(m_window.get(), QPoint()), baidu->size());
    // A union of one-pixel rectangles: the bounding box of every changed pixel.
    QRect changed;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != onBaidu.pixel(x, y) && !baiduRect.contains(x, y))
                changed |= QRect(x, y, 1, 1);
    QVERIFY(!changed.isEmpty());
    QVERIFY2(panel->geometry().contains(changed),
             qPrintable(QStringLiteral("changed %1,%2 %3x%4")
                            .arg(changed.x())
                            .arg(changed.y())
                            .arg(changed.width())
                            .arg(changed.height())));
    // The box spans all but under 8 pixels of the panel each way, so the focus shows near every
    // edge.
    QVERIFY(changed.width() > panel->width() - 8 && changed.height() > panel->height() - 8);
    // The unfocused panel shows exactly the surface's picture, pixel for pixel.
    QCOMPARE(panel->surface().picture().convertToFormat(QImage::Format_RGB32),
             onBaidu.copy(panel->geometry()).convertToFormat(QImage::Format_RGB32));
    control("单选框_百度")->setFocus();
    // Moving the focus back must restore the first grab exactly.
    QCOMPARE(m_window->grab().toImage(), onBaidu);
}

void MainWindowTest::radioFocusClearsTheCaption_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("scale");
    // Twelve rows: four buttons at three scales. "%d00%%" turns 2 into "200%".
    for (const int scale : {1, 2, 3})
        for (const char* name : {"单选框_百度", "单选框_谷歌", "单选框_你要找的是不是", "单选框_没有找到"})
            QTest::addRow("%s at %d00%%", name, scale) << QString::fromUtf8(name) << scale;
}

void MainWindowTest::radioFocusClearsTheCaption() {
    QFETCH(QString, radio);
    QFETCH(int, scale);
    auto* const button = m_window->findChild<QRadioButton*>(radio);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect frame =
        button->style()->subElementRect(QStyle::SE_RadioButtonFocusRect, &option, button);
    // The focus frame must fit inside the button, or part of it would be clipped.
    QVERIFY(button->rect().contains(frame));
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);

    // The button as a screen at this scale shows it, without and with the focus.
    auto drawn = [&] {
        QImage image(button->size() * scale, QImage::Format_RGB32);
        // With this ratio, render paints at the scale as a high-density screen would. The image is
        // size × scale device pixels.
        image.setDevicePixelRatio(scale);
        image.fill(button->palette().color(QPalette::Window));
        button->render(&image);
        return image;
    };
    button->clearFocus();
    const QImage plain = drawn();
    button->setFocus();
    QVERIFY(button->hasFocus());
    const QImage focused = drawn();

    // The frame's outermost screen pixels, and the ring just inside them.
    const QRect outer(frame.topLeft() * scale, frame.size() * scale);
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    auto onRing = [](const QRect& ring, int x, int y) {
        return ring.contains(x, y) && (x == ring.left() || x == ring.right() ||
                                       y == ring.top() || y == ring.bottom());
    };
    int dots = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = contents.left() * scale; x < plain.width(); ++x) {
            const bool ink = qGray(plain.pixel(x, y)) < 100;
            const bool changed = plain.pixel(x, y) != focused.pixel(x, y);
            // The dots lie on the outermost ring only, and never on a stroke...
            QVERIFY2(!changed || onRing(outer, x, y),
                     qPrintable(QStringLiteral("focus drawn at %1,%2").arg(x).arg(y)));
            QVERIFY2(!ink || !onRing(outer, x, y),
                     qPrintable(QStringLiteral("stroke under the frame at %1,%2").arg(x).arg(y)));
            // ...with a screen pixel of room between them and the strokes where
            // the screen has pixels to spare.
            QVERIFY2(scale == 1 || !ink || !onRing(inner, x, y),
                     qPrintable(QStringLiteral("stroke touches the frame at %1,%2").arg(x).arg(y)));
            dots += changed;
        }
    // More changed pixels than the ring is wide, so a missing focus frame fails.
    QVERIFY(dots > outer.width());
}

void MainWindowTest::themeFontsLeaveTheLayout() {
    // A desktop theme tool (qt6ct, KDE) sets its own application font after start.
    const QImage before = m_window->grab().toImage();
    const QFont ours = QApplication::font();
    QFont large(QStringLiteral("DejaVu Serif"));
    large.setPointSize(14);
    large.setBold(true);
    QApplication::setFont(large);
    // Class-specific fonts override the application font for those classes, so both paths are
    // tried.
    QApplication::setFont(large, "QRadioButton");
    QApplication::setFont(large, "QLabel");
    // Lets the font-change events reach the widgets before the grab.
    QApplication::processEvents();
    const QImage after = m_window->grab().toImage();
    // Restored before QCOMPARE, which returns on failure and would leave the large font for later
    // tests.
    QApplication::setFont(ours);
    QCOMPARE(after, before);
}

void MainWindowTest::styleOptionIsRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("style");
    // A null result means no -style option. Both "-style NAME" and "-style=NAME" forms are read,
    // the last one wins, and "-style" taken as -display's value is not an option.
    QTest::newRow("none") << QStringList{"quillfen"} << QString();
    QTest::newRow("-style NAME") << QStringList{"quillfen", "-style", "fusion"} << "fusion";
    QTest::newRow("-style=NAME") << QStringList{"quillfen", "-style=Fusion"} << "Fusion";
    QTest::newRow("last one wins")
        << QStringList{"quillfen", "-style", "windows", "-style=fusion"} << "fusion";
    QTest::newRow("a value, not the option")
        << QStringList{"quillfen", "-display", "-style"} << QString();
}

void MainWindowTest::styleOptionIsRead() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, style);
    // argv points into these buffers, so bytes must be filled first and outlive the call.
    QList<QByteArray> bytes;
    std::vector<char*> argv;
    for (const QString& argument : arguments)
        bytes << argument.toUtf8();
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    QCOMPARE(styleOption(int(argv.size()), argv.data()), style);
}

void MainWindowTest::startState() {
    QVERIFY(control<QRadioButton>("单选框_百度")->isChecked());
    QVERIFY(control<QRadioButton>("单选框_你要找的是不是")->isChecked());
    QVERIFY(!control<QRadioButton>("单选框_谷歌")->isChecked());
    QVERIFY(!control<QRadioButton>("单选框_没有找到")->isChecked());
    QCOMPARE(g_engine, SearchEngine::Baidu);
    QCOMPARE(g_style, PictureStyle::DidYouMean);
    QCOMPARE(g_placement->at(PictureStyle::NoResults, SearchEngine::Google),
             (PlacementRecord{228, 35, 227, 107}));
    QCOMPARE(focused(), control("单选框_百度"));
    // Setting the initial texts ran no handler: only the created routine composed.
    QCOMPARE(m_window->redrawCount(), 1);
    const auto* query = control<QLineEdit>("编辑框_搜索词");
    QCOMPARE(query->cursorPosition(), 0);
    QVERIFY(!query->hasSelectedText());
}

void MainWindowTest::tabOrder_data() {
    QTest::addColumn<bool>("noResults");
    QTest::addColumn<QStringList>("forward");
    // The template's seven stops, then the picture and the two links.
    const QStringList all{
        "单选框_谷歌",           "编辑框_搜索词",   "编辑框_下方词", "按钮_图片另存为",
        "单选框_你要找的是不是", "单选框_没有找到", "画板",          "微博地址",
        "Tamvek软件地址",        "单选框_百度"};
    QStringList withoutSuggestions = all;
    withoutSuggestions.removeAll(QStringLiteral("编辑框_下方词"));
    QTest::newRow("did-you-mean") << false << all;
    QTest::newRow("no-results skips the hidden box") << true << withoutSuggestions;
}

void MainWindowTest::tabOrder() {
    QFETCH(bool, noResults);
    QFETCH(QStringList, forward);
    // Clicking 单选框_没有找到 takes the focus, so it is put back on 单选框_百度 and tabbing starts from the
    // same place as the other row.
    if (noResults) {
        control<QRadioButton>("单选框_没有找到")->click();
        control("单选框_百度")->setFocus();
    }
    // Taken after the click, so only redraws caused by tabbing would show.
    const int redraws = m_window->redrawCount();

    QStringList visited;
    for (qsizetype i = 0; i < forward.size(); ++i) {
        press(Qt::Key_Tab);
        visited << focused()->objectName();
    }
    QCOMPARE(visited, forward);

    QStringList backward;
    for (qsizetype i = 0; i < forward.size(); ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focused()->objectName();
    }
    // After the full forward cycle the focus is back on forward.last(). Shift+Tab then visits
    // forward.last() − 1 down to forward[0] (单选框_谷歌), and one more press wraps to 单选框_百度.
    QStringList expectedBack(forward.crbegin() + 1, forward.crend());
    expectedBack << forward.last();
    QCOMPARE(backward, expectedBack);
    // Moving the focus alone redraws nothing.
    QCOMPARE(m_window->redrawCount(), redraws);
}

void MainWindowTest::focusAloneChecksNothing() {
    press(Qt::Key_Tab);
    QCOMPARE(focused(), control("单选框_谷歌"));
    QVERIFY(!control<QRadioButton>("单选框_谷歌")->isChecked());
    QCOMPARE(g_engine, SearchEngine::Baidu);
    QCOMPARE(m_window->redrawCount(), 1);
}

void MainWindowTest::arrowKeysChooseTheOtherButton_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("engine");
    QTest::addColumn<int>("style");

    const int baidu = int(SearchEngine::Baidu), google = int(SearchEngine::Google);
    const int mean = int(PictureStyle::DidYouMean), none = int(PictureStyle::NoResults);
    // With two buttons per group, every arrow key, in either direction, lands on the other one.
    for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down}) {
        // QTest::toString hands over a new[] string.
        const std::unique_ptr<char[]> keyName(QTest::toString(Qt::Key(key)));
        const QByteArray k(keyName.get());
        QTest::newRow("百度 " + k) << "单选框_百度" << key << "单选框_谷歌" << google << mean;
        QTest::newRow("谷歌 " + k) << "单选框_谷歌" << key << "单选框_百度" << baidu << mean;
        QTest::newRow("你要找 " + k)
            << "单选框_你要找的是不是" << key << "单选框_没有找到" << baidu << none;
        QTest::newRow("没有找到 " + k)
            << "单选框_没有找到" << key << "单选框_你要找的是不是" << baidu << mean;
    }
}

void MainWindowTest::arrowKeysChooseTheOtherButton() {
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);
    QFETCH(int, engine);
    QFETCH(int, style);

    auto* start = m_window->findChild<QRadioButton*>(from);
    auto* target = m_window->findChild<QRadioButton*>(to);
    start->setFocus();
    const int redraws = m_window->redrawCount();

    press(Qt::Key(key));

    QVERIFY(target->isChecked());
    QVERIFY(!start->isChecked());
    QCOMPARE(focused(), target);
    QCOMPARE(m_window->redrawCount(), redraws + 1); // its clicked handler ran once
    QCOMPARE(int(g_engine), engine);
    QCOMPARE(int(g_style), style);
    // The suggestion box and its caption show only for DidYouMean.
    QCOMPARE(control("编辑框_下方词")->isVisible(), style == int(PictureStyle::DidYouMean));
    QCOMPARE(control("标签_下方词标题")->isVisible(), style == int(PictureStyle::DidYouMean));
}

void MainWindowTest::arrowKeysInEditBoxStayThere() {
    auto* query = control<QLineEdit>("编辑框_搜索词");
    query->setFocus();
    query->setCursorPosition(0);
    press(Qt::Key_Right);
    QCOMPARE(focused(), query);
    // Right moves the caret rather than the focus, and the engine stays as it was.
    QCOMPARE(query->cursorPosition(), 1);
    QCOMPARE(g_engine, SearchEngine::Baidu);
}

void MainWindowTest::escapeClosesFromAnyControl_data() {
    QTest::addColumn<QString>("from");
    for (const char* name : {"单选框_百度", "编辑框_搜索词", "编辑框_下方词", "按钮_图片另存为"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void MainWindowTest::escapeClosesFromAnyControl() {
    QFETCH(QString, from);
    m_window->findChild<QWidget*>(from)->setFocus();
    press(Qt::Key_Escape);
    QVERIFY(!m_window->isVisible());
}

void MainWindowTest::enterAndF1DoNothing() {
    // Return, Enter and F1 on each control: the focus stays, nothing is redrawn and the query text
    // is unchanged.
    for (const char* name : {"编辑框_搜索词", "编辑框_下方词", "按钮_图片另存为", "单选框_百度"}) {
        QWidget* widget = control(name);
        widget->setFocus();
        press(Qt::Key_Return);
        press(Qt::Key_Enter);
        press(Qt::Key_F1);
        QCOMPARE(focused(), widget);
    }
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->redrawCount(), 1);
    QCOMPARE(wholeText(control<QLineEdit>("编辑框_搜索词")), QStringLiteral("tamvek"));
}

void MainWindowTest::hiddenSuggestionBoxKeepsItsText() {
    auto* suggestions = control<QLineEdit>("编辑框_下方词");
    suggestions->setText(QStringLiteral("一 二"));
    control<QRadioButton>("单选框_没有找到")->click();
    QVERIFY(!suggestions->isVisible());
    control<QRadioButton>("单选框_你要找的是不是")->click();
    QVERIFY(suggestions->isVisible());
    QCOMPARE(wholeText(suggestions), QStringLiteral("一 二"));
}

void MainWindowTest::longTextsAreEditedWhole_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("copied"); // null: not looked at

    QString words;
    // Each entry adds six characters: four zero-padded digits, 测 and a space. "0000测 0001测 …"
    // stops after 5000 entries at exactly 30000.
    for (int i = 0; words.size() < 30000; ++i)
        words += QStringLiteral("%1测 ").arg(i, 4, 10, QLatin1Char('0'));
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\u200D\xF0\x9F\x91\xA9\u200D"
                                             "\xF0\x9F\x91\xA7\u200D\xF0\x9F\x91\xA6");
    // maximumLength − 1 combining accents after one letter: exactly maximumLength UTF-16 units, so
    // the box is full.
    const QString accents = QLatin1Char('a') + QString(EditBox::maximumLength - 1, QChar(0x0301));
    const QList<std::pair<const char*, QString>> texts{
        {"words", words},
        {"accents", accents}, // one grapheme, the box full
        {"emoji", family.repeated(2900)},
        {"isolates", QString(32000, QChar(0x2067))},
    };
    // Models the length limit. For the accents text, which is already at maximumLength, typing
    // "XY" changes nothing.
    const auto typed = [](const QString& text, qsizetype at, const QString& what) {
        // A full box takes nothing more.
        return text.size() + what.size() > EditBox::maximumLength ? text
                                                                  : QString(text).insert(at, what);
    };
    // A null string, so the clipboard check is skipped for these rows.
    const QString none;
    for (const auto& [name, text] : texts) {
        // Tagged "name: what"; every row here edits 编辑框_搜索词.
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(name, what)))
                   << QStringLiteral("编辑框_搜索词") << text;
        };
        const qsizetype n = text.size();
        row("select-all copy") << "SelectAll Copy" << text << text;
        row("select-all cut, undo") << "SelectAll Cut Undo" << text << text;
        row("select to the start from the end") << "End ShiftHome Copy" << text << text;
        row("menu's select-all") << "Home MenuSelectAll Copy" << text << text;
        row("Tab selects it whole") << "TabIn Copy" << text << text;
        row("typing at the start") << "Home type:XY" << typed(text, 0, "XY") << none;
        row("typing at the end") << "End type:XY" << typed(text, n, "XY") << none;
        // Each typed run is undone by one Undo, so two bring back the original text.
        row("undo after the window moved")
            << "End type:abc Home type:Z Undo Undo" << text << none;
        row("redo after the window moved")
            << "End type:abc Home type:Z Undo Undo Redo" << typed(text, n, "abc") << none;
        row("a long paste over a short text")
            << "SelectAll Copy type:q SelectAll Paste" << text << text;
    }
    // The caret walked across the window's edges, one character at a time.
    QTest::newRow("words: typing in the middle")
        << QStringLiteral("编辑框_搜索词") << words << "Home Right*250 type:XY"
        << QString(words).insert(250, QStringLiteral("XY")) << none;
    // End then 250 Left puts the caret at n − 250. Backspace removes the character at n − 251,
    // then Delete removes the one that follows it, so two characters go from n − 251.
    QTest::newRow("words: deleting in the middle")
        << QStringLiteral("编辑框_下方词") << words << "End Left*250 Backspace Delete"
        << QString(words).remove(words.size() - 251, 2) << none;
    // An input method composes a word in place, then commits it.
    QTest::newRow("words: composing across the window's move")
        << QStringLiteral("编辑框_搜索词") << words
        << "End Left*79 preedit:ce preedit:ceshi commit Left*5 type:Z"
        << QString(words)
               .insert(words.size() - 79, QStringLiteral(u"测试"))
               .insert(words.size() - 82, QLatin1Char('Z'))
        << none;
    // The keys that delete to the line's end, or the whole line, take the whole text's.
    QTest::newRow("words: deleting to the end from the middle")
        << QStringLiteral("编辑框_搜索词") << words << "Home Right*500 DeleteToEnd"
        << words.left(500) << words.mid(500);
    QTest::newRow("words: deleting the whole line")
        << QStringLiteral("编辑框_下方词") << words << "End Left*500 DeleteLine" << QString()
        << words;
    // The caret at 10, then 300 characters selected: mid(10, 300).
    QTest::newRow("words: selecting across the window")
        << QStringLiteral("编辑框_下方词") << words << "Home Right*10 ShiftRight*300 Copy"
        << words << words.mid(10, 300);
    // A short text is QLineEdit's own.
    QTest::newRow("short: undo")
        << QStringLiteral("编辑框_下方词") << QStringLiteral("tamvek")
        << "End type:XY Left*3 type:Z Undo Undo" << QStringLiteral("tamvek") << none;
}

void MainWindowTest::longTextsAreEditedWhole() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    QFETCH(QString, copied);

    auto* const edit = dynamic_cast<EditBox*>(m_window->findChild<QLineEdit*>(box));
    QVERIFY(edit);
    edit->setWholeText(text);
    edit->setFocus();
    QClipboard* const clipboard = QApplication::clipboard();
    clipboard->clear();
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        // "Right*250" splits into the name and a count; a step without '*' runs once.
        const QString name = step.section(QLatin1Char('*'), 0, 0);
        const int times =
            step.contains(QLatin1Char('*')) ? step.section(QLatin1Char('*'), 1).toInt() : 1;
        for (int i = 0; i < times; ++i) {
            if (name.startsWith(QLatin1String("type:"))) {
                QTest::keyClicks(edit, name.mid(5));
            } else if (name.startsWith(QLatin1String("preedit:"))) {
                // An empty attribute list: the preedit text is shown while composing, nothing
                // committed.
                QInputMethodEvent composing(name.mid(8), {});
                QApplication::sendEvent(edit, &composing);
            } else if (name == QLatin1String("commit")) {
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral(u"测试"));
                QApplication::sendEvent(edit, &commit);
            } else if (name == QLatin1String("TabIn")) {
                control("单选框_谷歌")->setFocus();
                press(Qt::Key_Tab);
                QCOMPARE(focused(), edit);
            } else if (name == QLatin1String("MenuSelectAll")) {
                const QPoint at = edit->rect().center();
                // Opened as from the keyboard at the box's centre; the menu is then found as the
                // active popup and its action by object name.
                QContextMenuEvent event(QContextMenuEvent::Keyboard, at, edit->mapToGlobal(at));
                QApplication::sendEvent(edit, &event);
                auto* const menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                QAction* const selectAll = menu->findChild<QAction*>(QStringLiteral("select-all"));
                QVERIFY(selectAll && selectAll->isEnabled());
                selectAll->trigger();
                menu->close();
            } else {
                static const QHash<QString, QKeyCombination> keys{
                    {"Home", Qt::Key_Home},
                    {"End", Qt::Key_End},
                    {"Left", Qt::Key_Left},
                    {"Right", Qt::Key_Right},
                    {"ShiftRight", Qt::SHIFT | Qt::Key_Right},
                    {"ShiftHome", Qt::SHIFT | Qt::Key_Home},
                    {"Backspace", Qt::Key_Backspace},
                    {"Delete", Qt::Key_Delete},
                    {"SelectAll", Qt::CTRL | Qt::Key_A},
                    {"Copy", Qt::CTRL | Qt::Key_C},
                    {"Cut", Qt::CTRL | Qt::Key_X},
                    {"Paste", Qt::CTRL | Qt::Key_V},
                    {"Undo", Qt::CTRL | Qt::Key_Z},
                    {"Redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z},
                };
                // Keys that only some platforms bind (Ctrl+K and Ctrl+U under X11).
                static const QHash<QString, QKeySequence::StandardKey> bound{
                    {"DeleteToEnd", QKeySequence::DeleteEndOfLine},
                    {"DeleteLine", QKeySequence::DeleteCompleteLine},
                };
                // These keys are looked up at run time. continue skips the processEvents below,
                // since one was just run.
                if (bound.contains(name)) {
                    const QList<QKeySequence> sequences = QKeySequence::keyBindings(bound[name]);
                    if (sequences.isEmpty())
                        QSKIP("the platform binds no key to this");
                    QTest::keySequence(edit, sequences.first());
                    QCoreApplication::processEvents();
                    continue;
                }
                QVERIFY2(keys.contains(name), qPrintable(name));
                const QKeyCombination key = keys.value(name);
                QTest::keyClick(edit, key.key(), key.keyboardModifiers());
            }
            QCoreApplication::processEvents();
        }
    }

    // Sizes are compared first so a failure prints lengths, not 30000-character strings. QVERIFY
    // then checks the content without printing it.
    QCOMPARE(edit->wholeText().size(), expected.size());
    QVERIFY(edit->wholeText() == expected);
    if (!copied.isNull()) {
        QCOMPARE(clipboard->text().size(), copied.size());
        QVERIFY(clipboard->text() == copied);
    }
    // What a screen reader reads, and what the picture was drawn from.
    QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(accessible->text(QAccessible::Value) == expected);
    QCOMPARE(accessible->textInterface()->characterCount(), int(expected.size()));
    QVERIFY(accessible->textInterface()->text(0, int(expected.size())) == expected);
    const QString query = wholeText(control<QLineEdit>("编辑框_搜索词"));
    const QString suggestions = wholeText(control<QLineEdit>("编辑框_下方词"));
    // The panel's description must come from both boxes' whole texts and the current globals.
    QVERIFY(control("画板")->accessibleDescription() ==
            describePicture(g_engine, g_style, query, suggestions));
    // Long, the box holds no more than a window of it, once nothing is selected.
    edit->deselect();
    QCoreApplication::processEvents();
    // text() is the QLineEdit's own content, which for a long text is only a slice of at most
    // three windows.
    if (expected.size() > EditBox::longText)
        QVERIFY(edit->text().size() <= 3 * EditBox::windowLength);
    else
        QCOMPARE(edit->text(), expected);
}

void MainWindowTest::longTextsScrollAsIfHeldWhole_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("steps");
    // Each row gives the start key, the key repeated, and how many repeats follow the start.
    QTest::newRow("walking left from the end")
        << int(Qt::Key_End) << int(Qt::Key_Left) << 200;
    QTest::newRow("walking right from the start")
        << int(Qt::Key_Home) << int(Qt::Key_Right) << 200;
    QTest::newRow("from the end to the start") << int(Qt::Key_End) << int(Qt::Key_Home) << 2;
    QTest::newRow("from the start to the end") << int(Qt::Key_Home) << int(Qt::Key_End) << 2;
}

// The box next to a plain QLineEdit holding the whole text, both driven by the same
// keys: every picture of the two the same, as the window moves along.
void MainWindowTest::longTextsScrollAsIfHeldWhole() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, steps);

    QString words;
    for (int i = 0; words.size() < 30000; ++i)
        words += QStringLiteral("%1测 ").arg(i, 4, 10, QLatin1Char('0'));
    auto* const box = dynamic_cast<EditBox*>(control<QLineEdit>("编辑框_搜索词"));
    QVERIFY(box);
    // Forty pixels below the box, with the same font and palette, so their grabs can be compared
    // pixel for pixel.
    QLineEdit plain(box->parentWidget());
    plain.setGeometry(box->geometry().translated(0, 40));
    plain.setFont(box->font());
    plain.setPalette(box->palette());
    plain.show();
    box->setWholeText(words);
    plain.setText(words);
    // Neither has the focus: no caret blinking in one and not the other.
    control("单选框_百度")->setFocus();
    // Step 0 presses the start key in both; steps 1 to steps press the repeated key. The carets
    // and grabs are compared after each press.
    for (int step = 0; step <= steps; ++step) {
        QTest::keyClick(box, Qt::Key(step == 0 ? start : key));
        QTest::keyClick(&plain, Qt::Key(step == 0 ? start : key));
        QCoreApplication::processEvents();
        QCOMPARE(box->wholeCursorPosition(), qsizetype(plain.cursorPosition()));
        if (box->grab().toImage() != plain.grab().toImage())
            QFAIL(qPrintable(QStringLiteral("step %1: the box shows other text").arg(step)));
    }
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
