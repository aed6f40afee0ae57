// The real program as a person uses it: started as its own process on a virtual
// screen and driven only from outside, by xdotool keys and clicks; checked from
// outside too, by the window's title and place, screenshots and the saved file.
#include "../PictureTesting.h"
#include "app/SharedState.h"
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"
#include "ui/StartProgram.h"

#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfen;
using namespace quillfen::testing;

namespace {

const QString windowTitle = QStringLiteral("Quillfen 1.1    BY：Tamvek");
const QString dialogTitle = QStringLiteral("请选择图片保存位置");
const QString confirmationTitle = QStringLiteral("恭喜你！");
const QString pngDialogTitle = QStringLiteral("另存为PNG图片");
const QString animationDialogTitle = QStringLiteral("另存为动画");
// The window is centred on the 1024 x 768 screen; the panel sits at (7, 8) in it.
const QPoint windowAt(172, 204);
const QRect panelOnScreen(172 + 7, 204 + 8, 659, 127);

QString run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& arguments) {
    return run(QStringLiteral("xdotool"), arguments);
}

void key(const QString& keys) {
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), keys});
}

void keys(const QStringList& names) {
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")};
    xdotool(arguments + names);
}

void type(const QString& text) {
    // A character outside the keyboard's map is typed through a spare key that xdotool
    // maps to it and back; a window slower than that (under the sanitizers, beside the
    // stress test) reads the key after the map has changed and gets nothing.
    const bool mapped = std::all_of(text.begin(), text.end(),
                                    [](QChar c) { return c.unicode() < 0x80; });
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
             QString::number(mapped ? 40 : 250), text});
}

void clickAt(QPoint screen) {
    xdotool({QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// The id of the visible window with exactly this title, or empty.
QString findWindow(const QString& title) {
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"),
                    QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
        .section(QLatin1Char('\n'), 0, 0);
}

QImage screenshot(const QRect& area);

bool waitForWindow(const QString& title, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!findWindow(title).isEmpty())
            return true;
        QTest::qWait(100);
    }
    // What the screen showed instead, for whoever reads the failure.
    screenshot(QRect(0, 0, 1024, 768))
        .save(QDir::temp().filePath(QStringLiteral("quillfen-e2e-screen.png")));
    return false;
}

QImage screenshot(const QRect& area) {
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    import.waitForFinished(20000);
    QImage screen = QImage::fromData(import.readAllStandardOutput(), "PNG");
    // The PNG carries a colour space; the pixels are what is compared.
    screen.setColorSpace(QColorSpace());
    return screen.copy(area).convertToFormat(QImage::Format_RGB32);
}

QImage composed(SearchEngine engine, PictureStyle style, const QString& query,
                const QString& suggestions) {
    DrawingSurface surface;
    surface.setBackgroundPicture(templateFor(engine, style));
    composePicture(surface, engine, style, placementFor(style, engine), query, suggestions);
    return surface.picture().convertToFormat(QImage::Format_RGB32);
}

// The panel on screen settles within a moment of the last key.
bool panelShows(const QImage& expected, const QRect& panel = panelOnScreen, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    QImage shown;
    do {
        shown = screenshot(panel);
        if (shown == expected)
            return true;
        QTest::qWait(150);
    } while (timer.elapsed() < timeoutMs);
    shown.save(QDir::temp().filePath(QStringLiteral("quillfen-e2e-shown.png")));
    expected.save(QDir::temp().filePath(QStringLiteral("quillfen-e2e-expected.png")));
    return false;
}

// A window's client area on screen, and the window manager's frame around it
// (left, right, top, bottom; all zero without a window manager).
struct Placement {
    QRect client;
    QMargins frame;
    QRect outer() const { return client + frame; }
};

Placement placementOf(const QString& id) {
    // xwininfo gives the client area's place on the root window exactly, also for a
    // window that a window manager has put into its frame.
    Placement placement;
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    auto field = [&](const char* name) {
        return QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)"))
            .match(info)
            .captured(1)
            .toInt();
    };
    placement.client = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                             field("Width"), field("Height"));
    const QRegularExpressionMatch extents =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
            .match(run(QStringLiteral("xprop"),
                       {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
    if (extents.hasMatch())
        placement.frame = QMargins(extents.captured(1).toInt(), extents.captured(3).toInt(),
                                   extents.captured(2).toInt(), extents.captured(4).toInt());
    return placement;
}

bool underAWindowManager() {
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QStringLiteral("window id"));
}

// The scale the program runs at, as the desktop sets it.
int screenScale() {
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
               ? qEnvironmentVariableIntValue("QT_SCALE_FACTOR")
               : 1;
}

// Whether a text in the interface font shows in a screenshot at this scale: its
// dark pixels, drawn here, are searched for among the screenshot's dark pixels.
bool showsText(const QImage& shot, const QString& text, int scale) {
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    QImage drawn(QSize(metrics.horizontalAdvance(text), metrics.height()) * scale,
                 QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        painter.scale(scale, scale);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(0, metrics.ascent(), text);
    }
    // Every pixel of the text's box counts, ink and paper alike; edges antialiased
    // against another background may fall either way.
    auto dark = [](QRgb pixel) { return qGray(pixel) < 110; };
    qsizetype ink = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            ink += dark(drawn.pixel(x, y));
    if (ink == 0)
        return false;
    const qsizetype allowed = ink / 10;
    for (int top = 0; top + drawn.height() <= shot.height(); ++top)
        for (int left = 0; left + drawn.width() <= shot.width(); ++left) {
            qsizetype misses = 0;
            for (int y = 0; y < drawn.height() && misses <= allowed; ++y)
                for (int x = 0; x < drawn.width() && misses <= allowed; ++x)
                    misses += dark(drawn.pixel(x, y)) != dark(shot.pixel(left + x, top + y));
            if (misses <= allowed)
                return true;
        }
    return false;
}

// The title bar that the window manager draws above a window's client area.
QImage titleBar(const Placement& placement) {
    return screenshot(QRect(placement.outer().left(), placement.outer().top(),
                            placement.outer().width(), placement.frame.top()));
}

// Where two pictures of the same size differ.
QRect difference(const QImage& a, const QImage& b) {
    QRect changed;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

bool contains(const QImage& haystack, const QImage& needle) {
    for (int top = 0; top + needle.height() <= haystack.height(); ++top)
        for (int left = 0; left + needle.width() <= haystack.width(); ++left)
            if (haystack.copy(left, top, needle.width(), needle.height()) == needle)
                return true;
    return false;
}

// Closes a dialog with Escape. The dialog takes the focus a moment after it shows,
// longer under the sanitizers; until then the modal dialog keeps the key from the
// main window.
bool dismiss(const QString& title) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTest::qWait(500);
        key(QStringLiteral("Escape"));
        // The key may have come too early; waiting this long before another one
        // keeps a second Escape from ever reaching the main window.
        if (QTest::qWaitFor([&] { return findWindow(title).isEmpty(); }, 3000))
            return true;
    }
    return false;
}

// The main window's client area as it shows now.
QImage clientArea() {
    return screenshot(placementOf(findWindow(windowTitle)).client);
}

// Screenshots to look at after a run, beside the other e2e files in the temporary folder.
void keepForReview(const QImage& shot, const char* name) {
    shot.save(QDir::temp().filePath(QStringLiteral("quillfen-e2e-%1.png").arg(QLatin1String(name))));
}

quint32 le32(const QByteArray& bytes, int offset) {
    return quint32(quint8(bytes[offset])) | quint32(quint8(bytes[offset + 1])) << 8 |
           quint32(quint8(bytes[offset + 2])) << 16 | quint32(quint8(bytes[offset + 3])) << 24;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // One session, in order, as one person would use the program.
    void startsCentredWithTheFirstPicture();
    void typingRecomposesAtOnce();
    void arrowKeysAndClicksSwitchEngineAndStyle();
    void savesThroughTheRealDialog();
    void escapeEndsWithExitCodeZero();

    // Faults, each against a fresh program.
    void failedSavesLoseNothing_data();
    void failedSavesLoseNothing();
    void noBrowserLeavesTheProgramRunning();
    void signalsEndLikeAClose_data();
    void signalsEndLikeAClose();
    void fifoNeverReadKeepsTheWindowAlive();
    void shortcutsCopyAndSave();
    void displayOptionAloneFindsTheScreen();

    // What the keyboard, the desktop's tools and the user's options do to the window.
    void failedPngSaveSaysWhyInChinese();
    void savesTheAnimationFromTheMenu();
    void panelFocusShowsOnThePanel();
    void onlyTheStyleOptionChangesTheLook();

    // A session on a desktop as users have them, with or without a window manager
    // and at the scale given by QT_SCALE_FACTOR; the test list runs it alone so.
    void desktopSession();

private:
    void startProgram(const QStringList& wrapper = {}, const QStringList& arguments = {});
    bool stopProgram();
    // Saves through the dialog by typing a path and pressing Enter.
    void saveAs(const QString& path);

    QTemporaryDir m_dir;
    QProcess m_program;
};

void EndToEndTest::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run under tests/e2e/with-xvfb.sh");
    QVERIFY(m_dir.isValid());
    // The program's interface font, for finding its texts in screenshots.
    configureApplication(*qApp);
    buildPlacementTable();
}

void EndToEndTest::cleanupTestCase() {
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
}

void EndToEndTest::startProgram(const QStringList& wrapper, const QStringList& arguments) {
    // A program that an earlier failure left running would take the keys.
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
    QStringList command = wrapper;
    command << QStringLiteral(QUILLFEN_BINARY) << arguments;
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(command.takeFirst(), command);
    QVERIFY(m_program.waitForStarted());
    QVERIFY2(waitForWindow(windowTitle), "the main window did not appear");
    // Without a window manager the focus falls back to the window under the pointer
    // when a dialog closes; an earlier test may have left the pointer anywhere.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), findWindow(windowTitle),
             QStringLiteral("10"), QStringLiteral("10")});
    // Keys go to whichever window has the X input focus; the program takes it itself.
    QTest::qWait(300);
}

bool EndToEndTest::stopProgram() {
    key(QStringLiteral("Escape"));
    return m_program.waitForFinished(10000) && m_program.exitStatus() == QProcess::NormalExit &&
           m_program.exitCode() == 0;
}

void EndToEndTest::saveAs(const QString& path) {
    QVERIFY2(waitForWindow(dialogTitle), "the save dialog did not appear");
    QTest::qWait(300);
    // The file name box has the focus when the dialog opens.
    key(QStringLiteral("ctrl+a"));
    type(path);
    key(QStringLiteral("Return"));
}

void EndToEndTest::startsCentredWithTheFirstPicture() {
    startProgram();
    const QString id = findWindow(windowTitle);
    const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), id});
    QVERIFY2(geometry.contains(QStringLiteral("Position: 172,204")), qPrintable(geometry));
    QVERIFY2(geometry.contains(QStringLiteral("Geometry: 674x335")), qPrintable(geometry));
    QCOMPARE(xdotool({QStringLiteral("getwindowname"), id}), windowTitle);
    QVERIFY(panelShows(composed(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                QStringLiteral("tamvek"), QStringLiteral("Tamvek"))));
}

void EndToEndTest::typingRecomposesAtOnce() {
    // Tab from Baidu: Google, then the search box, whose text Tab selects whole.
    keys({QStringLiteral("Tab"), QStringLiteral("Tab")});
    type(QStringLiteral("hello"));
    key(QStringLiteral("BackSpace"));
    QVERIFY(panelShows(composed(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                QStringLiteral("hell"), QStringLiteral("Tamvek"))));

    key(QStringLiteral("Tab"));
    type(QStringLiteral("测试 例子"));
    QVERIFY(panelShows(composed(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                QStringLiteral("hell"), QStringLiteral("测试 例子"))));
}

void EndToEndTest::arrowKeysAndClicksSwitchEngineAndStyle() {
    const QString query = QStringLiteral("hell");
    const QString words = QStringLiteral("测试 例子");
    // Back from the suggestion box to Baidu, then Right chooses Google.
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
          QStringLiteral("Right")});
    QVERIFY(panelShows(composed(SearchEngine::Google, PictureStyle::DidYouMean, query, words)));

    // A click on the no-results button, inside the style box at (8, 144) in the window.
    clickAt(windowAt + QPoint(8 + 12 + 20, 144 + 48 + 7));
    QVERIFY(panelShows(composed(SearchEngine::Google, PictureStyle::NoResults, query, words)));

    key(QStringLiteral("Up"));
    QVERIFY(panelShows(composed(SearchEngine::Google, PictureStyle::DidYouMean, query, words)));
    key(QStringLiteral("Down"));
    QVERIFY(panelShows(composed(SearchEngine::Google, PictureStyle::NoResults, query, words)));

    // Tab goes round from the no-results button past the picture and the two links
    // to Baidu and Google, the search box, and past the hidden suggestion box.
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
          QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    type(QStringLiteral("x"));
    QVERIFY(panelShows(
        composed(SearchEngine::Google, PictureStyle::NoResults, QStringLiteral("x"), words)));
}

void EndToEndTest::savesThroughTheRealDialog() {
    const QImage onScreen = screenshot(panelOnScreen);
    key(QStringLiteral("Tab")); // from the search box straight to the save button
    key(QStringLiteral("space"));
    saveAs(m_dir.filePath(QStringLiteral("joke")));
    QVERIFY2(waitForWindow(confirmationTitle), "no confirmation after the save");
    key(QStringLiteral("Return"));
    QTRY_VERIFY(findWindow(confirmationTitle).isEmpty());

    // The default extension was added; the content is the panel as a BMP file.
    QFile file(m_dir.filePath(QStringLiteral("joke.jpg")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 251514);
    QVERIFY(bytes.startsWith("BM"));
    QCOMPARE(le32(bytes, 10), 54u);
    QCOMPARE(QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB32), onScreen);
}

void EndToEndTest::escapeEndsWithExitCodeZero() {
    QVERIFY(stopProgram());
}

void EndToEndTest::failedSavesLoseNothing_data() {
    QTest::addColumn<QString>("fault");
    // The same steps on a file that can be replaced: proof that the faults below
    // are what stops the save, not the steps.
    QTest::newRow("control: nothing wrong") << "none";
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("folder without write permission") << "no-permission";
    QTest::newRow("disk full") << "disk-full";
}

void EndToEndTest::failedSavesLoseNothing() {
    QFETCH(QString, fault);
    const QByteArray oldContent(300000, 'o'); // longer than a picture
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/old.jpg");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(oldContent);
    }

    QStringList wrapper;
    if (fault == QLatin1String("read-only")) {
        QVERIFY(
            QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (fault == QLatin1String("no-permission")) {
        // Root may write anywhere, so the program runs as an ordinary user here.
        QVERIFY(::chown(qPrintable(dir.path()), 65534, 65534) == 0);
        QVERIFY(::chown(qPrintable(folder), 65534, 65534) == 0);
        QVERIFY(::chown(qPrintable(target), 65534, 65534) == 0);
        QVERIFY(::chmod(qPrintable(folder), 0555) == 0);
        if (geteuid() == 0)
            wrapper << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534")
                    << QStringLiteral("--regid=65534") << QStringLiteral("--clear-groups")
                    << QStringLiteral("--");
    } else if (fault == QLatin1String("disk-full")) {
        // A file-size limit below the picture's size makes the write fail partway.
        wrapper << QStringLiteral("prlimit") << QStringLiteral("--fsize=100000")
                << QStringLiteral("--");
    }

    startProgram(wrapper);
    // Baidu, Google, the search box, the suggestion box, the save button.
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
          QStringLiteral("Tab")});
    key(QStringLiteral("space"));
    saveAs(target);
    // The dialog asks before replacing the existing file; answer yes.
    QVERIFY2(waitForWindow(dialogTitle), "the dialog closed without asking");
    QTest::qWait(500);
    key(QStringLiteral("alt+y"));
    if (fault == QLatin1String("none")) {
        QVERIFY2(waitForWindow(confirmationTitle), "the control save was not confirmed");
        key(QStringLiteral("Return"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), 251514);
        QVERIFY(stopProgram());
        return;
    }
    QTest::qWait(1500);
    QVERIFY2(findWindow(confirmationTitle).isEmpty(), "a failed save was confirmed");

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), oldContent);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("old.jpg")});
    QVERIFY(stopProgram());
}

void EndToEndTest::noBrowserLeavesTheProgramRunning() {
    // No program to open web addresses with: the release does nothing at all.
    QStringList wrapper{QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("BROWSER"),
                        QStringLiteral("PATH=/nonexistent")};
    startProgram(wrapper);
    clickAt(windowAt + QPoint(290 + 20, 302 + 7));
    clickAt(windowAt + QPoint(290 + 20, 278 + 7));
    QTest::qWait(500);
    QVERIFY(!findWindow(windowTitle).isEmpty());
    QVERIFY(panelShows(composed(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                QStringLiteral("tamvek"), QStringLiteral("Tamvek"))));
    QVERIFY(stopProgram());
}

void EndToEndTest::signalsEndLikeAClose_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    // A desktop that logs out sends SIGTERM or SIGHUP: as good as a close.
    QTest::newRow("SIGTERM") << SIGTERM << 0;
    QTest::newRow("SIGHUP") << SIGHUP << 0;
    QTest::newRow("SIGINT") << SIGINT << 128 + SIGINT;
}

void EndToEndTest::signalsEndLikeAClose() {
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    startProgram({QStringLiteral("env"), QStringLiteral("TMPDIR=") + temporary.path()});

    // A drag out of the panel, dropped on the bare screen: its file stays behind
    // for whoever may still read it, until the program ends.
    const QPoint from = panelOnScreen.center();
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 10; ++step)
        xdotool({QStringLiteral("mousemove"), QString::number(from.x() + 20 * step),
                 QString::number(from.y() + 30 * step)});
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(temporary.path()).isEmpty(), 5000);

    QCOMPARE(::kill(pid_t(m_program.processId()), signal), 0);
    QVERIFY(m_program.waitForFinished(10000));
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), exitCode);
    QCOMPARE(
        QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

void EndToEndTest::fifoNeverReadKeepsTheWindowAlive() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    // A reader that holds the FIFO open and never reads.
    QProcess reader;
    reader.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                        QStringLiteral("exec sleep 300 < \"$0\""), fifo});
    const auto stopReader = qScopeGuard([&] {
        reader.kill();
        reader.waitForFinished();
    });

    startProgram();
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
          QStringLiteral("Tab")});
    key(QStringLiteral("space"));
    saveAs(fifo);
    // The dialog asks before replacing what is there; answer yes.
    QTest::qWait(800);
    if (!findWindow(dialogTitle).isEmpty())
        key(QStringLiteral("alt+y"));

    // The picture fills the pipe and the rest waits. The program's own timer shows
    // that it waits, so its event loop runs on.
    QVERIFY2(waitForWindow(QStringLiteral("保存")), "no sign that the save waits");
    // Typing still recomposes the picture: back to the main window, from the save
    // button to the suggestion box, whose text Tab selects whole.
    const QImage before = screenshot(panelOnScreen);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), findWindow(windowTitle)});
    key(QStringLiteral("shift+Tab"));
    type(QStringLiteral("zz"));
    QVERIFY(QTest::qWaitFor([&] { return screenshot(panelOnScreen) != before; }, 5000));

    // SIGTERM ends it within a second, as from a window that waits for nothing.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(::kill(pid_t(m_program.processId()), SIGTERM), 0);
    QVERIFY(m_program.waitForFinished(5000));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
    struct stat info {};
    QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

void EndToEndTest::shortcutsCopyAndSave() {
    startProgram();
    // Ctrl+Shift+C hands the picture to the clipboard, where another program reads it.
    key(QStringLiteral("ctrl+shift+c"));
    const QImage onScreen = screenshot(panelOnScreen);
    QTRY_COMPARE_WITH_TIMEOUT(
        QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), onScreen,
        5000);
    // Ctrl+S asks where to save, as the save button does.
    key(QStringLiteral("ctrl+s"));
    QVERIFY2(waitForWindow(dialogTitle), "Ctrl+S did not open the save dialog");
    QVERIFY(dismiss(dialogTitle));
    QVERIFY(stopProgram());
}

void EndToEndTest::displayOptionAloneFindsTheScreen() {
    // Qt's -display option names the screen as well as DISPLAY does.
    startProgram({QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("DISPLAY")},
                 {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY")});
    QVERIFY(stopProgram());
}

void EndToEndTest::failedPngSaveSaysWhyInChinese() {
    const int scale = screenScale();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    // Nobody may write there, root included.
    QVERIFY(::chmod(qPrintable(locked), 0555) == 0);

    startProgram();
    // From 百度 back past the two links to the picture; its menu from the keyboard
    // opens on its first entry, and Down reaches the PNG save.
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
          QStringLiteral("shift+F10")});
    QTest::qWait(500);
    keys({QStringLiteral("Down"), QStringLiteral("Return")});
    QVERIFY2(waitForWindow(pngDialogTitle), "the PNG dialog did not appear");
    QTest::qWait(500);
    key(QStringLiteral("ctrl+a"));
    type(locked + QStringLiteral("/joke"));
    key(QStringLiteral("Return"));
    // The dialog goes and the warning comes, under the same title.
    QTest::qWait(1500);
    const QString warning = findWindow(pngDialogTitle);
    QVERIFY2(!warning.isEmpty(), "no warning after the failed save");
    const QImage box = screenshot(placementOf(warning).client);
    keepForReview(box, "png-failure");
    QVERIFY2(showsText(box, QStringLiteral("无法写入"), scale) &&
                 showsText(box, QStringLiteral("权限不足"), scale),
             "the warning does not say in Chinese why the save failed");
    QVERIFY(!showsText(box, QStringLiteral("cannot"), scale));
    key(QStringLiteral("Return"));
    QTRY_VERIFY(findWindow(pngDialogTitle).isEmpty());
    QVERIFY(QDir(locked).isEmpty());
    QVERIFY(stopProgram());
}

void EndToEndTest::savesTheAnimationFromTheMenu() {
    startProgram();
    // Google, so that the file shows the window's state and not the one it starts with;
    // then back past 百度 and the two links to the picture, its menu, and its third entry.
    keys({QStringLiteral("Right"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
          QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+F10")});
    QTest::qWait(500);
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    QVERIFY2(waitForWindow(animationDialogTitle), "the animation's dialog did not appear");
    QTest::qWait(500);
    keepForReview(screenshot(placementOf(findWindow(animationDialogTitle)).client),
                  "animation-dialog");
    key(QStringLiteral("ctrl+a"));
    type(m_dir.filePath(QStringLiteral("typed")));
    key(QStringLiteral("Return"));
    QVERIFY2(waitForWindow(confirmationTitle), "no confirmation after the save");
    key(QStringLiteral("Return"));
    QTRY_VERIFY(findWindow(confirmationTitle).isEmpty());

    // GIF, the dialog's first type, added to the bare name; it plays the search being
    // typed and ends on the picture the window shows, at the picture's own size even
    // on a scaled screen.
    const QString saved = m_dir.filePath(QStringLiteral("typed.gif"));
    QImageReader reader(saved, "gif");
    std::vector<QImage> frames;
    for (QImage frame; reader.read(&frame);)
        frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
    QVERIFY2(frames.size() > 3, qPrintable(QString::number(frames.size())));
    const QImage still = composed(SearchEngine::Google, PictureStyle::DidYouMean,
                                  QStringLiteral("tamvek"), QStringLiteral("Tamvek"));
    QCOMPARE(frames.back().size(), still.size());
    QVERIFY(psnr(frames.front(), still) < 30);
    const double last = psnr(frames.back(), still);
    QVERIFY2(last >= 38, qPrintable(QString::number(last)));
    QVERIFY(stopProgram());
}

void EndToEndTest::panelFocusShowsOnThePanel() {
    const int scale = screenScale();
    startProgram();
    const QImage onBaidu = clientArea();
    // Shift+Tab from 百度: the software link, the microblog link, the picture.
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")});
    QTest::qWait(500);
    const QImage onPanel = clientArea();
    keepForReview(onPanel, "panel-focus");
    const QRect panel(QPoint(7, 8) * scale, QSize(659, 127) * scale);
    const QRect baidu(QPoint(8 + 20, 232 + 44) * scale, QSize(48, 14) * scale);
    // Inside the panel its focus rectangle appeared; outside it, only 百度's went away.
    QRect inPanel;
    QRect elsewhere;
    for (int y = 0; y < onPanel.height(); ++y)
        for (int x = 0; x < onPanel.width(); ++x)
            if (onPanel.pixel(x, y) != onBaidu.pixel(x, y))
                (panel.contains(x, y) ? inPanel : elsewhere) |= QRect(x, y, 1, 1);
    QVERIFY2(inPanel.width() > panel.width() * 9 / 10 && inPanel.height() > panel.height() * 9 / 10,
             "the panel shows no focus rectangle along its edges");
    QVERIFY(elsewhere.isEmpty() || baidu.contains(elsewhere));
    // The picture itself stays as it is, for the save button and the menu.
    QVERIFY(stopProgram());
}

void EndToEndTest::onlyTheStyleOptionChangesTheLook() {
    startProgram();
    const QImage plain = clientArea();
    key(QStringLiteral("ctrl+s"));
    QVERIFY(waitForWindow(dialogTitle));
    const QSize plainDialog = placementOf(findWindow(dialogTitle)).client.size();
    keepForReview(screenshot(placementOf(findWindow(dialogTitle)).client), "dialog");
    QVERIFY(dismiss(dialogTitle));
    QVERIFY(stopProgram());

    // qt6ct, the desktop's Qt theming tool outside KDE, with a 14-point font.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("qt6ct"))));
    {
        QFile file(config.filePath(QStringLiteral("qt6ct/qt6ct.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Appearance]\nstyle=Fusion\ncustom_palette=false\n"
                   "[Fonts]\ngeneral=\"DejaVu Serif,14,-1,5,700,0,0,0,0,0,0,0,0,0,0,1\"\n"
                   "fixed=\"DejaVu Sans Mono,14,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n");
    }
    startProgram({QStringLiteral("env"), QStringLiteral("QT_QPA_PLATFORMTHEME=qt6ct"),
                  QStringLiteral("XDG_CONFIG_HOME=") + config.path()});
    QTest::qWait(500);
    const QImage themed = clientArea();
    keepForReview(themed, "qt6ct");
    // The tool did reach the program: Qt's own dialog takes its font.
    key(QStringLiteral("ctrl+s"));
    QVERIFY(waitForWindow(dialogTitle));
    const QSize themedDialog = placementOf(findWindow(dialogTitle)).client.size();
    QVERIFY(dismiss(dialogTitle));
    QVERIFY(stopProgram());
    QVERIFY2(themedDialog != plainDialog, "qt6ct's font did not reach the program at all");
    QVERIFY2(themed == plain, "the theme tool's font changed the window");

    // -style, as the user gives it, does change the look; the picture stays.
    startProgram({}, {QStringLiteral("-style"), QStringLiteral("fusion")});
    const QImage fusion = clientArea();
    keepForReview(fusion, "fusion");
    QVERIFY(stopProgram());
    QVERIFY2(fusion != plain, "-style fusion was ignored");
    const QRect panel(QPoint(7, 8) * screenScale(), QSize(659, 127) * screenScale());
    QCOMPARE(fusion.copy(panel), plain.copy(panel));
}

void EndToEndTest::desktopSession() {
    const int scale = screenScale();
    const bool managed = underAWindowManager();
    startProgram();
    const Placement main = placementOf(findWindow(windowTitle));
    // The outer window is centred in logical pixels on the whole 1024 x 768 logical
    // screen, its client area the layout's size. Under the window manager a panel
    // keeps the bottom of the screen (openbox's margin), which does not move it.
    QCOMPARE(main.client.size(), QSize(674, 335) * scale);
    if (managed) {
        const QString workArea = run(QStringLiteral("xprop"),
                                     {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
        QVERIFY2(workArea.contains(QStringLiteral(", %1, %2")
                                       .arg(1024 * scale)
                                       .arg(768 * scale - 48)),
                 qPrintable(workArea));
    }
    QCOMPARE(managed ? main.outer().topLeft() : main.client.topLeft(), QPoint(172, 204) * scale);
    if (managed)
        QVERIFY(main.frame.top() > 0);

    const QRect panel(main.client.topLeft() + QPoint(7, 8) * scale, QSize(659, 127) * scale);
    if (scale == 1) {
        QVERIFY(panelShows(composed(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                    QStringLiteral("tamvek"), QStringLiteral("Tamvek")),
                           panel));
    } else {
        // The panel draws the picture at the screen's resolution: the same picture as
        // the command line's at that scale.
        QProcess render;
        render.start(QStringLiteral(QUILLFEN_BINARY),
                     {QStringLiteral("--scale"), QString::number(scale), QStringLiteral("--output"),
                      QStringLiteral("-")});
        QVERIFY(render.waitForFinished(30000));
        QCOMPARE(render.exitCode(), 0);
        QImage sharp = QImage::fromData(render.readAllStandardOutput(), "PNG");
        QCOMPARE(sharp.size(), QSize(659, 127) * scale);
        sharp.setColorSpace(QColorSpace());
        QVERIFY(panelShows(sharp.convertToFormat(QImage::Format_RGB32), panel));
    }

    // Baidu, Google, the search box, the suggestion box, the save button.
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
          QStringLiteral("Tab"), QStringLiteral("space")});
    QVERIFY2(waitForWindow(dialogTitle), "the save dialog did not appear");
    QTest::qWait(500);
    key(QStringLiteral("ctrl+a"));
    type(m_dir.filePath(QStringLiteral("desktop")));
    // With a name typed the save button is enabled, its text black.
    QTest::qWait(300);
    const Placement dialog = placementOf(findWindow(dialogTitle));
    // The dialog's buttons are in its lowest rows, beside the name and type boxes.
    const QRect buttonRows = dialog.client.adjusted(0, dialog.client.height() * 7 / 10, 0, 0);
    const QImage dialogShot = screenshot(buttonRows);
    const bool chinese = showsText(dialogShot, QStringLiteral("保存"), scale) &&
                         showsText(dialogShot, QStringLiteral("取消"), scale);
    // A control for the search itself: the English texts are nowhere.
    const bool english = showsText(dialogShot, QStringLiteral("Save"), scale) ||
                         showsText(dialogShot, QStringLiteral("Cancel"), scale);
    if (!chinese || english)
        dialogShot.save(QDir::temp().filePath(QStringLiteral("quillfen-e2e-dialog.png")));
    QVERIFY2(chinese && !english, "the save dialog's buttons do not read 保存 and 取消");
    key(QStringLiteral("Return"));

    QVERIFY2(waitForWindow(confirmationTitle), "no confirmation after the save");
    QTest::qWait(500);
    const Placement box = placementOf(findWindow(confirmationTitle));
    if (managed) {
        // The same title on a window far wider than it needs: its title bar, less the
        // bar of that window untitled, is the title as the window manager draws it.
        // The confirmation's title bar must show all of it.
        QWidget reference;
        reference.setFixedSize(600, 80);
        reference.setWindowTitle(confirmationTitle);
        reference.show();
        reference.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&reference));
        QTest::qWait(500);
        const Placement wide = placementOf(QString::number(reference.winId()));
        const QImage titled = titleBar(wide);
        reference.setWindowTitle(QStringLiteral(" "));
        QTest::qWait(500);
        const QRect text = difference(titled, titleBar(wide));
        QVERIFY(!text.isEmpty());
        reference.close();
        // The confirmation is active again once the reference has gone.
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                        findWindow(confirmationTitle)});
        QTest::qWait(500);
        QVERIFY2(contains(titleBar(box), titled.copy(text)),
                 qPrintable(QStringLiteral("title bar of %1 pixels hides part of the title")
                                .arg(box.outer().width())));
    }
    key(QStringLiteral("Return"));
    QTRY_VERIFY(findWindow(confirmationTitle).isEmpty());

    // What leaves the program is the same at every scale: the command line's bitmap.
    QFile file(m_dir.filePath(QStringLiteral("desktop.jpg")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QProcess bitmap;
    bitmap.start(QStringLiteral(QUILLFEN_BINARY),
                 {QStringLiteral("--format"), QStringLiteral("bmp"), QStringLiteral("--output"),
                  QStringLiteral("-")});
    QVERIFY(bitmap.waitForFinished(30000));
    QCOMPARE(bitmap.exitCode(), 0);
    const QByteArray saved = file.readAll();
    QCOMPARE(saved.size(), 251514);
    QVERIFY(saved == bitmap.readAllStandardOutput());
    QVERIFY(stopProgram());
}

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
