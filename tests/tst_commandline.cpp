// Rendering without a window: the real program run as scripts run it, with no
// display, against what the window itself saves for the same choices and texts.
#include "FileContents.h"
#include "app/SharedState.h"
#include "output/PictureFormats.h"
#include "picture/Composition.h"
#include "ui/DrawingPanel.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace quillfen;
using namespace quillfen::testing;

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result runQuillfen(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUILLFEN_BINARY), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The sampling factors of every component in the JPEG's frame header.
QList<int> samplingFactors(const QByteArray& jpeg) {
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        if (quint8(jpeg[i]) != 0xFF || (quint8(jpeg[i + 1]) & 0xF0) != 0xC0 ||
            quint8(jpeg[i + 1]) == 0xC4)
            continue;
        QList<int> factors;
        const int components = quint8(jpeg[i + 9]);
        for (int c = 0; c < components; ++c)
            factors << quint8(jpeg[i + 11 + 3 * c]);
        return factors;
    }
    return {};
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsTheSaveButton_data();
    void sameAsTheSaveButton();
    void jpegIsRealAndFullColour();
    void pngOnStandardOutput();
    void defaultsAreTheWindowsStart();
    void badOptions_data();
    void badOptions();
    void unwritableOutputs_data();
    void unwritableOutputs();
    void version();

private:
    QTemporaryDir m_dir;
};

void CommandLineTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    buildPlacementTable();
}

void CommandLineTest::sameAsTheSaveButton_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("style");
    for (const char* engine : {"baidu", "google"})
        for (const char* style : {"did-you-mean", "no-results"})
            QTest::addRow("%s %s", engine, style) << engine << style;
}

void CommandLineTest::sameAsTheSaveButton() {
    QFETCH(QString, engine);
    QFETCH(QString, style);
    const QString query = QStringLiteral("测试 query");
    const QString words = QStringLiteral("一 two  三");

    MainWindow window;
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_搜索词"))->setText(query);
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_下方词"))->setText(words);
    window
        .findChild<QRadioButton*>(engine == QLatin1String("google") ? "单选框_谷歌" : "单选框_百度")
        ->click();
    window
        .findChild<QRadioButton*>(style == QLatin1String("no-results") ? "单选框_没有找到"
                                                                       : "单选框_你要找的是不是")
        ->click();
    const DrawingSurface& surface = window.findChild<DrawingPanel*>()->surface();

    const QString bmp = m_dir.filePath(engine + style + QStringLiteral(".out"));
    const QString png = m_dir.filePath(engine + style + QStringLiteral(".png"));
    const QStringList common{"--engine", engine, "--style",       style,
                             "--query",  query,  "--suggestions", words};
    const Result asBmp =
        runQuillfen(QStringList{"--output", bmp, "--format", "bmp", "--scale", "1"} + common);
    QCOMPARE(asBmp.exitCode, 0);
    QVERIFY(asBmp.out.isEmpty());
    QCOMPARE(readAll(bmp), encodePicture(surface.picture(), PictureFormat::Bmp));

    QCOMPARE(runQuillfen(QStringList{"--output", png} + common).exitCode, 0);
    QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32),
             surface.picture().convertToFormat(QImage::Format_RGB32));

    // At a scale, the same picture drawn at more pixels.
    QCOMPARE(runQuillfen(QStringList{"--output", png, "--scale", "3"} + common).exitCode, 0);
    const SearchEngine chosenEngine =
        engine == QLatin1String("google") ? SearchEngine::Google : SearchEngine::Baidu;
    const PictureStyle chosenStyle =
        style == QLatin1String("no-results") ? PictureStyle::NoResults : PictureStyle::DidYouMean;
    QImage expected = drawPicture(chosenEngine, chosenStyle, query, words, 3)
                          .convertToFormat(QImage::Format_RGB32);
    expected.setDevicePixelRatio(1); // a PNG file holds no ratio
    QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32), expected);
}

void CommandLineTest::jpegIsRealAndFullColour() {
    const QString path = m_dir.filePath(QStringLiteral("picture.JPEG"));
    QCOMPARE(runQuillfen({"--output", path, "--style", "no-results"}).exitCode, 0);
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("\xFF\xD8"));
    QCOMPARE(QImage::fromData(bytes, "JPEG").size(), QSize(659, 127));
    QCOMPARE(samplingFactors(bytes), (QList<int>{0x11, 0x11, 0x11}));
}

void CommandLineTest::pngOnStandardOutput() {
    const Result result = runQuillfen({"--output", "-", "--engine", "google"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.startsWith("\x89PNG"));
    const QString file = m_dir.filePath(QStringLiteral("google.png"));
    QCOMPARE(runQuillfen({"--output", file, "--engine", "google"}).exitCode, 0);
    QCOMPARE(QImage::fromData(result.out, "PNG"), QImage(file));
}

void CommandLineTest::defaultsAreTheWindowsStart() {
    MainWindow window;
    const QString path = m_dir.filePath(QStringLiteral("defaults.bmp"));
    QCOMPARE(runQuillfen({"--output", path}).exitCode, 0);
    QCOMPARE(readAll(path), encodePicture(window.findChild<DrawingPanel*>()->surface().picture(),
                                          PictureFormat::Bmp));
}

void CommandLineTest::badOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named"); // what the one line must name
    QTest::newRow("engine") << QStringList{"--output", "x.png", "--engine", "bing"} << "google";
    QTest::newRow("style") << QStringList{"--output", "x.png", "--style", "funny"} << "no-results";
    QTest::newRow("format") << QStringList{"--output", "x.png", "--format", "gif"} << "bmp";
    QTest::newRow("extension") << QStringList{"--output", "x.gif"} << "--format";
    QTest::newRow("no extension") << QStringList{"--output", "x"} << "--format";
    QTest::newRow("option without --output") << QStringList{"--engine", "google"} << "--output";
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "colour";
    QTest::newRow("scale too large")
        << QStringList{"--output", "x.png", "--scale", "5"} << "1 to 4";
    QTest::newRow("scale not whole") << QStringList{"--output", "x.png", "--scale", "1.5"} << "1.5";
}

void CommandLineTest::badOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const Result result = runQuillfen(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    const QString message = QString::fromUtf8(result.err).trimmed();
    QVERIFY2(!message.contains(QLatin1Char('\n')), qPrintable(message));
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY(!QFile::exists(QStringLiteral("x.png")) && !QFile::exists(QStringLiteral("x.gif")));
}

void CommandLineTest::unwritableOutputs_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("a folder in the way") << "folder";
}

void CommandLineTest::unwritableOutputs() {
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("out.png"));
    if (fault == QLatin1String("missing")) {
        target = dir.filePath(QStringLiteral("gone/out.png"));
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.png")));
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner));
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    const Result result = runQuillfen({"--output", target});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    const QString message = QString::fromUtf8(result.err).trimmed();
    QVERIFY2(!message.isEmpty() && !message.contains(QLatin1Char('\n')), qPrintable(message));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    if (fault == QLatin1String("read-only"))
        QCOMPARE(readAll(target), QByteArray("old"));
}

void CommandLineTest::version() {
    const Result result = runQuillfen({"--version"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("Quillfen 1.1.0.0\n"));
}

QTEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
