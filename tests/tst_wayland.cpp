// The window on a Wayland session: Debian's Weston on its headless back end, the
// real program on Qt's wayland platform, and the compositor's own screenshot
// showing the very picture the command line renders for the same defaults.
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>

namespace {

// Where `picture` lies pixel for pixel inside `screen`, or (-1, -1).
QPoint findPicture(const QImage& screen, const QImage& picture) {
    const QImage haystack = screen.convertToFormat(QImage::Format_RGB32);
    const QImage needle = picture.convertToFormat(QImage::Format_RGB32);
    const qsizetype rowBytes = needle.width() * 4;
    for (int y = 0; y + needle.height() <= haystack.height(); ++y) {
        for (int x = 0; x + needle.width() <= haystack.width(); ++x) {
            bool same = true;
            for (int row = 0; same && row < needle.height(); ++row)
                same = std::memcmp(haystack.constScanLine(y + row) + x * 4,
                                   needle.constScanLine(row), rowBytes) == 0;
            if (same)
                return {x, y};
        }
    }
    return {-1, -1};
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT

private slots:
    void windowShowsThePictureOnWayland();
};

void WaylandTest::windowShowsThePictureOnWayland() {
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    const QString screenshooter =
        QStandardPaths::findExecutable(QStringLiteral("weston-screenshooter"));
    QVERIFY2(!weston.isEmpty() && !screenshooter.isEmpty(), "weston is not installed");

    QTemporaryDir runtime;
    QTemporaryDir work;
    QVERIFY(runtime.isValid() && work.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The reference: what the command line draws for the window's start texts.
    const QString reference = work.filePath(QStringLiteral("reference.png"));
    QCOMPARE(
        QProcess::execute(QStringLiteral(QUILLFEN_BINARY), {QStringLiteral("--output"), reference}),
        0);
    const QImage picture(reference);
    QVERIFY(!picture.isNull());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));

    // Pixman renders for real (the default renderer draws nothing); --debug lets
    // the screenshooter client in.
    QProcess compositor;
    compositor.setProcessEnvironment(environment);
    compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                              QStringLiteral("--use-pixman"), QStringLiteral("--debug"),
                              QStringLiteral("--socket=quillfen-test"),
                              QStringLiteral("--width=1024"), QStringLiteral("--height=768")});
    QVERIFY(compositor.waitForStarted());
    auto stopCompositor = qScopeGuard([&] {
        compositor.terminate();
        compositor.waitForFinished(10000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime.filePath(QStringLiteral("quillfen-test"))),
                             20000);

    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("quillfen-test"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
#ifdef QUILLFEN_KEEP_LIBRARIES_LOADED
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLFEN_KEEP_LIBRARIES_LOADED));
    // The sanitizer's runtime must otherwise come first.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":verify_asan_link_order=0"));
#endif
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QUILLFEN_BINARY), {});
    QVERIFY(program.waitForStarted());

    // Screenshots until the picture is on screen; each lands in the working folder.
    QDir shots(work.filePath(QStringLiteral("shots")));
    QVERIFY(shots.mkpath(QStringLiteral(".")));
    QPoint found(-1, -1);
    QElapsedTimer clock;
    clock.start();
    while (found.x() < 0 && clock.elapsed() < 30000 && program.state() == QProcess::Running) {
        QProcess shooter;
        shooter.setProcessEnvironment(environment);
        shooter.setWorkingDirectory(shots.path());
        shooter.start(screenshooter, {});
        QVERIFY(shooter.waitForFinished(10000));
        for (const QString& name : shots.entryList(QDir::Files)) {
            found = findPicture(QImage(shots.filePath(name)), picture);
            shots.remove(name);
        }
        if (found.x() < 0)
            QTest::qWait(300);
    }
    QVERIFY2(found.x() >= 0, "the picture never appeared on the Wayland screen");
    QCOMPARE(program.state(), QProcess::Running);

    // A desktop ending its session sends SIGTERM; the program goes promptly,
    // through its usual shutdown.
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(WaylandTest)
#include "tst_wayland.moc"
