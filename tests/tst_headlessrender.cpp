// The command line's picture, made with its short font start-up where it may take
// it, against the window's composition with the system's whole font configuration.
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quillfen;

class HeadlessRenderTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsTheWindowsComposition_data();
    void sameAsTheWindowsComposition();
    void readsOnlyTheOffscreenPlugin_data();
    void readsOnlyTheOffscreenPlugin();
};

void HeadlessRenderTest::sameAsTheWindowsComposition_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("suggestions");
    const QString mixed = QStringLiteral("tamvek 图片 Äö ﬁ");
    for (const char* engine : {"baidu", "google"})
        for (const char* style : {"did-you-mean", "no-results"})
            QTest::addRow("%s %s", engine, style)
                << engine << style << mixed << QStringLiteral("Tamvek 秋芬 WAVE");
    // Neither face has these: the full configuration's fallback draws them.
    QTest::newRow("fallback") << "baidu"
                              << "did-you-mean" << QStringLiteral("tamvek مرحبا")
                              << QStringLiteral("😀 Tamvek");
}

void HeadlessRenderTest::sameAsTheWindowsComposition() {
    QFETCH(QString, engine);
    QFETCH(QString, style);
    QFETCH(QString, query);
    QFETCH(QString, suggestions);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.bmp"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUILLFEN_BINARY),
                  {"--output", path, "--engine", engine, "--style", style, "--query", query,
                   "--suggestions", suggestions});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);

    // This process reads the system's whole font configuration, as the window does.
    const SearchEngine e =
        engine == QLatin1String("google") ? SearchEngine::Google : SearchEngine::Baidu;
    const PictureStyle s =
        style == QLatin1String("no-results") ? PictureStyle::NoResults : PictureStyle::DidYouMean;
    DrawingSurface surface;
    surface.setBackgroundPicture(templateFor(e, s));
    composePicture(surface, e, s, placementFor(s, e), query, suggestions);
    const QImage picture = QImage(path).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), surface.picture().size());
    QVERIFY2(picture == surface.picture().convertToFormat(QImage::Format_RGB32),
             "the command line's picture differs from the composition");
}

void HeadlessRenderTest::readsOnlyTheOffscreenPlugin_data() {
    QTest::addColumn<bool>("besideItsLibraryFolder");
    QTest::newRow("as built") << true;
    // Without its folder the program falls back to Qt's, and draws all the same.
    QTest::newRow("copied elsewhere") << false;
}

// Qt reads the metadata of every plug-in in the folders it searches, which costs the
// command line half a millisecond; it searches only its own folder, which links
// Qt's offscreen plug-in.
void HeadlessRenderTest::readsOnlyTheOffscreenPlugin() {
    QFETCH(bool, besideItsLibraryFolder);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir dir;
    QString program = QStringLiteral(QUILLFEN_BINARY);
    if (!besideItsLibraryFolder) {
        QVERIFY(QFile::copy(program, dir.filePath(QStringLiteral("quillfen"))));
        program = dir.filePath(QStringLiteral("quillfen"));
    }
    const QString log = dir.filePath(QStringLiteral("calls"));
    const QString picture = dir.filePath(QStringLiteral("out.png"));
    QProcess tracer;
    // LeakSanitizer cannot work under ptrace and fails the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":detect_leaks=0"));
    tracer.setProcessEnvironment(environment);
    tracer.start(strace, {"-f", "-qq", "-e", "trace=open,openat", "-o", log, program, "--output",
                          picture, "--query", QStringLiteral("tamvek 图片")});
    QVERIFY(tracer.waitForFinished(60000));
    QCOMPARE(tracer.exitCode(), 0);
    QVERIFY(!QImage(picture).isNull());

    QFile calls(log);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    const QString qtPlugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + u'/';
    const QRegularExpression opened(QStringLiteral("open(?:at)?\\(.*\"([^\"]+)\".*\\) = \\d+$"));
    QStringList plugins;
    for (const QByteArray& line : calls.readAll().split('\n'))
        if (const auto match = opened.match(QString::fromUtf8(line));
            match.hasMatch() && match.captured(1).startsWith(qtPlugins))
            plugins.append(match.captured(1).mid(qtPlugins.size()));
    plugins.removeDuplicates();
    if (besideItsLibraryFolder)
        QCOMPARE(plugins, QStringList{QStringLiteral("platforms/libqoffscreen.so")});
    else
        QVERIFY2(plugins.size() > 1, qPrintable(plugins.join(u' ')));
}

QTEST_MAIN(HeadlessRenderTest)
#include "tst_headlessrender.moc"
