// The real program as a person uses it: started as its own process on a virtual
// screen and driven only from outside, by xdotool keys and clicks; checked from
// outside too, by the window's title and place, screenshots and the saved file.
#include "app/SharedState.h"
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfen;

namespace {

const QString windowTitle = QStringLiteral("Quillfen 1.1    BY：Tamvek");
const QString dialogTitle = QStringLiteral("请选择图片保存位置");
const QString confirmationTitle = QStringLiteral("恭喜你！");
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
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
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
bool panelShows(const QImage& expected, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    QImage shown;
    do {
        shown = screenshot(panelOnScreen);
        if (shown == expected)
            return true;
        QTest::qWait(150);
    } while (timer.elapsed() < timeoutMs);
    shown.save(QDir::temp().filePath(QStringLiteral("quillfen-e2e-shown.png")));
    expected.save(QDir::temp().filePath(QStringLiteral("quillfen-e2e-expected.png")));
    return false;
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

private:
    void startProgram(const QStringList& wrapper = {});
    bool stopProgram();
    // Saves through the dialog by typing a path and pressing Enter.
    void saveAs(const QString& path);

    QTemporaryDir m_dir;
    QProcess m_program;
};

void EndToEndTest::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run under tests/e2e/with-xvfb.sh");
    QVERIFY(m_dir.isValid());
}

void EndToEndTest::cleanupTestCase() {
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
}

void EndToEndTest::startProgram(const QStringList& wrapper) {
    // A program that an earlier failure left running would take the keys.
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
    QStringList command = wrapper;
    command << QStringLiteral(QUILLFEN_BINARY);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(command.takeFirst(), command);
    QVERIFY(m_program.waitForStarted());
    QVERIFY2(waitForWindow(windowTitle), "the main window did not appear");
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

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
