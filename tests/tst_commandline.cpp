// Rendering without a window: the real program run as scripts run it, with no
// display, against what the window itself saves for the same choices and texts.
#include "FileContents.h"
#include "HeadlessProgram.h"
#include "PictureTesting.h"
#include "app/SharedState.h"
#include "app/TemplateTexts.h"
#include "output/PictureFormats.h"
#include "picture/Animation.h"
#include "picture/Composition.h"
#include "ui/DrawingPanel.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace quillfen;
using namespace quillfen::testing;

// A metatype lets PictureFormat serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(quillfen::PictureFormat)

namespace {

// An exitCode of -1 marks a run that did not end normally, such as a crash, so it never looks like
// a real code.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program with no display, or with the X display named.
Result runQuillfen(const QStringList& arguments, const QString& display = {},
                   const QString& program = QStringLiteral(QUILLFEN_BINARY)) {
    // The environment starts from withoutDisplay(); DISPLAY is set only when the caller names a
    // display.
    QProcess process;
    QProcessEnvironment environment = withoutDisplay();
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The wait's result is not checked; a run that did not end normally reports -1.
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The sampling factors of every component in the JPEG's frame header.
QList<int> samplingFactors(const QByteArray& jpeg) {
    // The scan starts after the two start-of-image bytes and looks for a frame marker, FF C0 to FF
    // CF, skipping FF C4, the Huffman-table marker. In a frame header, i + 9 holds the component
    // count, and each component takes three bytes whose middle byte holds its sampling factors;
    // component 0's sits at i + 11.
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
    // With no frame header the list is empty, so the caller's comparison fails.
    return {};
}

// The first entries, in the file's zigzag order, of the JPEG's quantisation table 0.
QList<int> luminanceTableStart(const QByteArray& jpeg) {
    // FF DB starts a quantisation table. Byte i + 4 holds the precision and the table number, and
    // a low nibble of 0 picks table 0. Its first entries follow at i + 5.
    for (qsizetype i = 2; i + 8 < jpeg.size(); ++i) {
        if (quint8(jpeg[i]) != 0xFF || quint8(jpeg[i + 1]) != 0xDB || (quint8(jpeg[i + 4]) & 0x0F))
            continue;
        return {quint8(jpeg[i + 5]), quint8(jpeg[i + 6]), quint8(jpeg[i + 7])};
    }
    return {};
}

// The same entries as libjpeg scales its standard table for a quality.
QList<int> expectedTableStart(int quality) {
    // The bases 16, 11 and 12 are the first three zigzag entries of the standard luminance table.
    // Quality 90 gives scale 20, so (320 + 50) / 100 = 3, then 2 and 2. Quality 50 keeps 16, 11
    // and 12. Quality 1 gives scale 5000, clamped to 255, and quality 100 gives scale 0, clamped
    // up to 1.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    QList<int> entries;
    for (int base : {16, 11, 12})
        entries << std::clamp((base * scale + 50) / 100, 1, 255);
    return entries;
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsTheSaveButton_data();
    void sameAsTheSaveButton();
    void jpegQuality_data();
    void jpegQuality();
    void animationsAndStills_data();
    void animationsAndStills();
    void typesTheSearchAsAGif();
    void withoutItsAnimationModule_data();
    void withoutItsAnimationModule();
    void pngOnStandardOutput_data();
    void pngOnStandardOutput();
    void terminalIsRefused_data();
    void terminalIsRefused();
    void defaultsAreTheWindowsStart();
    void badOptions_data();
    void badOptions();
    void unwritableOutputs_data();
    void unwritableOutputs();
    void version();
    void missingFontsAreSaid_data();
    void missingFontsAreSaid();
    void withoutADisplay_data();
    void withoutADisplay();
    void help_data();
    void help();
    void windowTakesQtOptions();
    void closedStandardOutput();

private:
    // One temporary folder is shared by every test function and removed with the test object.
    QTemporaryDir m_dir;
};

void CommandLineTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Runs once, before any test function.
    buildPlacementTable();
}

void CommandLineTest::sameAsTheSaveButton_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("style");
    // Makes four rows: each engine with each style.
    for (const char* engine : {"baidu", "google"})
        for (const char* style : {"did-you-mean", "no-results"})
            QTest::addRow("%s %s", engine, style) << engine << style;
}

void CommandLineTest::sameAsTheSaveButton() {
    QFETCH(QString, engine);
    QFETCH(QString, style);
    const QString query = QStringLiteral("测试 query");
    const QString words = QStringLiteral("一 two  三");

    // The window's widgets are found by object name, so these strings must match the window's own
    // names; a renamed widget leaves findChild returning null.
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
    // The panel's surface holds the picture the window itself saves.
    const DrawingSurface& surface = window.findChild<DrawingPanel*>()->surface();

    // The name has no picture extension, so the format can only come from --format.
    const QString bmp = m_dir.filePath(engine + style + QStringLiteral(".out"));
    const QString png = m_dir.filePath(engine + style + QStringLiteral(".png"));
    const QStringList common{"--engine", engine, "--style",       style,
                             "--query",  query,  "--suggestions", words};
    const Result asBmp =
        runQuillfen(QStringList{"--output", bmp, "--format", "bmp", "--scale", "1"} + common);
    QCOMPARE(asBmp.exitCode, 0);
    QVERIFY(asBmp.out.isEmpty());
    // The file must hold the very bytes the window's BMP encoding gives.
    QCOMPARE(readAll(bmp), encodePicture(surface.picture(), PictureFormat::Bmp));

    // This run gives no --format, so PNG comes from the name. Both sides are converted to RGB32
    // and compared by pixels.
    QCOMPARE(runQuillfen(QStringList{"--output", png} + common).exitCode, 0);
    QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32),
             surface.picture().convertToFormat(QImage::Format_RGB32));

    // At a scale, the same picture drawn at more pixels.
    QCOMPARE(runQuillfen(QStringList{"--output", png, "--scale", "3"} + common).exitCode, 0);
    // These map the command-line strings to the values drawPicture takes, matching the window's
    // radio buttons.
    const SearchEngine chosenEngine =
        engine == QLatin1String("google") ? SearchEngine::Google : SearchEngine::Baidu;
    const PictureStyle chosenStyle =
        style == QLatin1String("no-results") ? PictureStyle::NoResults : PictureStyle::DidYouMean;
    QImage expected = drawPicture(chosenEngine, chosenStyle, query, words, 3)
                          .convertToFormat(QImage::Format_RGB32);
    expected.setDevicePixelRatio(1); // a PNG file holds no ratio
    QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32), expected);
}

void CommandLineTest::jpegQuality_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("quality");
    // Without --quality the table must match quality 90.
    QTest::newRow("default") << QStringList{} << 90;
    for (int quality : {1, 50, 100})
        QTest::addRow("%d", quality)
            << QStringList{"--quality", QString::number(quality)} << quality;
}

void CommandLineTest::jpegQuality() {
    QFETCH(QStringList, arguments);
    QFETCH(int, quality);
    // The upper-case ".JPEG" must still choose JPEG, so extensions are matched without regard to
    // case.
    const QString path = m_dir.filePath(QStringLiteral("picture.JPEG"));
    QCOMPARE(runQuillfen(QStringList{"-o", path, "--style", "no-results"} + arguments).exitCode, 0);
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("\xFF\xD8"));
    // 659x127 is the picture's size at scale 1.
    QCOMPARE(QImage::fromData(bytes, "JPEG").size(), QSize(659, 127));
    // All three components at 0x11 means every channel is sampled 1x1: no colour subsampling.
    QCOMPARE(samplingFactors(bytes), (QList<int>{0x11, 0x11, 0x11}));
    // The table matches libjpeg's scaling only if the chosen quality reached the encoder.
    QCOMPARE(luminanceTableStart(bytes), expectedTableStart(quality));
}

void CommandLineTest::animationsAndStills_data() {
    QTest::addColumn<QStringList>("arguments"); // "FILE" stands for the output's path
    QTest::addColumn<QString>("name");          // the output's name in the folder, "-" for none
    QTest::addColumn<PictureFormat>("format");
    QTest::addColumn<bool>("animated");
    QTest::addColumn<int>("scale");
    // The rows cover a format picked by the name, by an upper-case --format value, and by an
    // upper-case ".GIF", plus standard output given as "-".
    QTest::newRow("GIF still by the name")
        << QStringList{"-o", "FILE"} << "still.gif" << PictureFormat::Gif << false << 1;
    QTest::newRow("WebP still by --format") << QStringList{"-o", "FILE", "--format", "WEBP"}
                                            << "still" << PictureFormat::Webp << false << 1;
    QTest::newRow("WebP animation by the name") << QStringList{"--animate", "-o", "FILE"}
                                                << "typed.webp" << PictureFormat::Webp << true << 1;
    QTest::newRow("GIF animation at scale 2")
        << QStringList{"-o", "FILE", "--scale", "2", "--animate"} << "typed.GIF"
        << PictureFormat::Gif << true << 2;
    QTest::newRow("WebP animation on standard output")
        << QStringList{"-o", "-", "--format", "webp", "--animate"} << "-" << PictureFormat::Webp
        << true << 1;
}

void CommandLineTest::animationsAndStills() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(PictureFormat, format);
    QFETCH(bool, animated);
    QFETCH(int, scale);
    const QString query = QStringLiteral("测试 ab");
    const QString words = QStringLiteral("一 two");
    const QString path = m_dir.filePath(name);
    // Every FILE becomes the path; the standard-output row has no FILE, so its path is never read.
    arguments.replaceInStrings(QStringLiteral("FILE"), path);
    const Result result = runQuillfen(
        arguments + QStringList{"--engine", "google", "--query", query, "--suggestions", words});
    QCOMPARE(result.exitCode, 0);
    // Standard error must stay empty: a successful run prints no warnings.
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    // For "-" the picture's bytes are whatever the program wrote to standard output.
    const QByteArray bytes = name == QLatin1String("-") ? result.out : readAll(path);
    // The very bytes of the one encoder that every route shares.
    QCOMPARE(bytes,
             animated
                 ? encodeAnimation(animatePicture(SearchEngine::Google, PictureStyle::DidYouMean,
                                                  query, words, scale),
                                   format)
                 : encodePicture(drawPicture(SearchEngine::Google, PictureStyle::DidYouMean, query,
                                             words, scale),
                                 format));
}

void CommandLineTest::withoutItsAnimationModule_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("drawn");
    // PNG needs no module and is still written; WebP and GIF, still or animated, need the module
    // and fail.
    QTest::newRow("png") << QStringList{"-o", "FILE.png"} << true;
    QTest::newRow("webp still") << QStringList{"-o", "FILE.webp"} << false;
    QTest::newRow("gif animation") << QStringList{"--animate", "-o", "FILE.gif"} << false;
}

// A program copied away from its library folder still draws what needs no module,
// and says in one line why it cannot make the rest, before drawing anything.
void CommandLineTest::withoutItsAnimationModule() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, drawn);
    // Each row gets a fresh folder holding only the copied program.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("quillfen"));
    QVERIFY(QFile::copy(QStringLiteral(QUILLFEN_BINARY), program));
    // Every row puts the output path last, which the existence check below relies on.
    arguments.replaceInStrings(QStringLiteral("FILE"), dir.filePath(QStringLiteral("out")));
    const Result result = runQuillfen(arguments, {}, program);
    // A missing module is a runtime failure, exit 1, not the bad-option exit 2.
    QCOMPARE(result.exitCode, drawn ? 0 : 1);
    QCOMPARE(QFileInfo::exists(arguments.constLast()), drawn);
    if (drawn)
        QVERIFY2(result.err.isEmpty(), result.err.constData());
    else
        QVERIFY2(result.err.startsWith("quillfen: cannot load the WebP and GIF encoders: ") &&
                     result.err.count('\n') == 1 && result.err.endsWith('\n'),
                 result.err.constData());
}

void CommandLineTest::typesTheSearchAsAGif() {
    const QString path = m_dir.filePath(QStringLiteral("joke.gif"));
    const Result result =
        runQuillfen({"--animate", "-o", path, "--query", QStringLiteral("测试一下")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());

    // Read by a decoder of its own: one line a frame.
    QProcess identify;
    // ImageMagick's identify must be on the PATH; it prints one line per frame.
    identify.start(QStringLiteral("identify"), {path});
    QVERIFY(identify.waitForFinished(30000));
    QCOMPARE(identify.exitCode(), 0);
    // After trimming, the newline count plus one is the frame count. The four characters of 测试一下
    // make eight frames in all.
    const qsizetype identified = identify.readAllStandardOutput().trimmed().count('\n') + 1;
    // The caret's blink, one frame a character, the pause and the answer.
    QCOMPARE(identified, 2 + 4 + 1 + 1);

    QImageReader reader(path, "gif");
    QCOMPARE(reader.loopCount(), -1); // for ever
    std::vector<QImage> frames;
    for (QImage frame; reader.read(&frame);)
        frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
    // Qt's GIF reader must see as many frames as identify does.
    QCOMPARE(qsizetype(frames.size()), identified);
    const QImage still = drawPicture(SearchEngine::Baidu, PictureStyle::DidYouMean,
                                     QStringLiteral("测试一下"), templateSuggestions())
                             .convertToFormat(QImage::Format_RGB32);
    // It plays the search: it starts without the answer and ends on the still picture.
    QVERIFY(psnr(frames.front(), still) < 30);
    const double last = psnr(frames.back(), still);
    QVERIFY2(last >= 38, qPrintable(QString::number(last)));
}

void CommandLineTest::pngOnStandardOutput_data() {
    QTest::addColumn<QString>("name");
    // These four names all reach the program's standard output.
    for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"})
        QTest::newRow(name) << name;
}

void CommandLineTest::pngOnStandardOutput() {
    QFETCH(QString, name);
    // The output has no extension and no --format, so standard output gets PNG, as the signature
    // check shows.
    const Result result = runQuillfen({"--output", name, "--engine", "google"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.err.isEmpty());
    QVERIFY(result.out.startsWith("\x89PNG"));
    const QString file = m_dir.filePath(QStringLiteral("google.png"));
    QCOMPARE(runQuillfen({"--output", file, "--engine", "google"}).exitCode, 0);
    // The piped picture must decode to the same image as the PNG written to a named file.
    QCOMPARE(QImage::fromData(result.out, "PNG"), QImage(file));
}

void CommandLineTest::terminalIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("channel"); // which of the program's channels is the terminal
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on standard error, "TERMINAL" for its own name
    const QString garbled = QStringLiteral(
        "a terminal; the picture's bytes would only garble the screen");
    // A terminal on standard output is a usage error, exit 2, with advice. A terminal reached by
    // name, through standard error or the terminal's own path, is a write failure, exit 1.
    QTest::newRow("standard output")
        << "/dev/stdout" << "stdout" << 2
        << "standard output is a terminal; redirect it or use --output FILE";
    QTest::newRow("/dev/stderr") << "/dev/stderr" << "stderr" << 1
                                 << QStringLiteral("cannot write /dev/stderr: ") + garbled;
    QTest::newRow("/dev/fd/2") << "/dev/fd/2" << "stderr" << 1
                               << QStringLiteral("cannot write /dev/fd/2: ") + garbled;
    QTest::newRow("its own name") << "TERMINAL" << "none" << 1
                                  << QStringLiteral("cannot write TERMINAL: ") + garbled;
}

void CommandLineTest::terminalIsRefused() {
    QFETCH(QString, name);
    QFETCH(QString, channel);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // posix_openpt opens the master side of a pseudo-terminal; grantpt and unlockpt let the slave
    // be opened, and ptsname gives its path. The guard closes the master however the test ends.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const auto closeTerminal = qScopeGuard([terminal] { ::close(terminal); });
    const QString slave = QString::fromLocal8Bit(::ptsname(terminal));
    name.replace(QStringLiteral("TERMINAL"), slave);
    message.replace(QStringLiteral("TERMINAL"), slave);
    QProcess process;
    // In the "none" row neither stream is redirected; the program gets the terminal only as the
    // output name, while both its streams stay QProcess pipes.
    if (channel == QLatin1String("stdout"))
        process.setStandardOutputFile(slave);
    else if (channel == QLatin1String("stderr"))
        process.setStandardErrorFile(slave);
    process.start(QStringLiteral(QUILLFEN_BINARY), {"--output", name, "--format", "bmp"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), exitCode);

    // The one line, and not a byte of the picture, on the terminal or off it.
    QCOMPARE(::fcntl(terminal, F_SETFL, O_NONBLOCK), 0);
    QByteArray shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, got);
    const QByteArray expected = "quillfen: " + message.toUtf8() + '\n';
    if (channel == QLatin1String("stderr")) {
        // The terminal turns each newline into carriage return and newline, so the text is
        // normalised before comparing.
        QCOMPARE(shown.replace("\r\n", "\n"), expected);
    } else {
        // With standard output on the terminal, nothing may show there; the line must arrive on
        // the standard-error pipe.
        QCOMPARE(shown, QByteArray());
        QCOMPARE(process.readAllStandardError(), expected);
    }
}

void CommandLineTest::defaultsAreTheWindowsStart() {
    // A window with nothing changed shows its starting choices, which a run given only --output
    // must match byte for byte.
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
    QTest::newRow("format") << QStringList{"--output", "x.png", "--format", "tiff"}
                            << "use png, jpg, bmp, webp or gif";
    QTest::newRow("extension") << QStringList{"--output", "x.tiff"} << ".webp or .gif";
    QTest::newRow("no extension") << QStringList{"--output", "x"} << "--format";
    // Any drawing option without --output is refused, and the message names --output.
    QTest::newRow("option without --output") << QStringList{"--engine", "google"} << "--output";
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "colour";
    // Given twice or empty: almost always a script's mistake, never silently resolved.
    QTest::newRow("output twice") << QStringList{"--output", "x.png", "--output", "y.png"}
                                  << "--output given more than once";
    QTest::newRow("query twice") << QStringList{"--output", "x.png", "--query", "a", "--query", "b"}
                                 << "--query given more than once";
    // Both forms of an empty value are covered: an empty separate argument and "--style=".
    QTest::newRow("empty engine") << QStringList{"--output", "x.png", "--engine", ""}
                                  << "--engine needs a value";
    QTest::newRow("empty style") << QStringList{"--output", "x.png", "--style="}
                                 << "--style needs a value";
    QTest::newRow("empty format") << QStringList{"--output", "x.png", "--format", ""}
                                  << "--format needs a value";
    QTest::newRow("scale too large")
        << QStringList{"--output", "x.png", "--scale", "5"} << "1 to 4";
    QTest::newRow("scale not whole") << QStringList{"--output", "x.png", "--scale", "1.5"} << "1.5";
    QTest::newRow("-o and --output")
        << QStringList{"-o", "x.png", "--output", "y.png"} << "--output given more than once";
    QTest::newRow("extension against --format")
        << QStringList{"-o", "x.png", "--format", "jpg"}
        << "'x.png' is named as PNG but --format asks for JPEG";
    // "+50" and "9.5" are refused like "high"; only the empty value gets the "needs a value"
    // message.
    for (const char* quality : {"0", "101", "9.5", "+50", "high", ""})
        QTest::addRow("quality '%s'", quality)
            << QStringList{"-o", "x.jpg", "--quality", quality}
            << (*quality ? "--quality takes a whole number from 1 to 100"
                         : "--quality needs a value");
    QTest::newRow("quality for PNG") << QStringList{"-o", "x.png", "--quality", "80"}
                                     << "--quality is for JPEG; this picture is written as PNG";
    QTest::newRow("quality for WebP") << QStringList{"-o", "x.webp", "--quality", "80"}
                                      << "--quality is for JPEG; this picture is written as WebP";
    QTest::newRow("GIF named, WebP asked") << QStringList{"-o", "x.gif", "--format", "webp"}
                                           << "'x.gif' is named as GIF but --format asks for WebP";
    // Only formats of many frames animate; a still format is refused, not given a still.
    QTest::newRow("animate PNG") << QStringList{"-o", "x.png", "--animate"}
                                 << "--animate needs webp or gif; PNG holds one still picture";
    QTest::newRow("animate JPEG by --format")
        << QStringList{"-o", "x", "--format", "jpg", "--animate"} << "JPEG holds one still";
    QTest::newRow("animate BMP") << QStringList{"--animate", "-o", "y.bmp"}
                                 << "BMP holds one still";
    // Standard output defaults to PNG, so --animate is refused there too.
    QTest::newRow("animate standard output")
        << QStringList{"-o", "-", "--animate"} << "PNG holds one still";
    QTest::newRow("animate twice")
        << QStringList{"-o", "x.gif", "--animate", "--animate"} << "--animate given more than once";
    QTest::newRow("animate with a value")
        << QStringList{"-o", "x.gif", "--animate=yes"} << "--animate";
    QTest::newRow("animate without --output") << QStringList{"--animate"} << "--output";
    // Qt's options are the window's; one dash is not a row of letters of ours.
    QTest::newRow("Qt option with --output")
        << QStringList{"-o", "x.png", "-style", "fusion"} << "-style is for the window";
    QTest::newRow("Qt option without value")
        << QStringList{"-platform"} << "-platform needs a value";
    // A single-dash spelling of one of the program's own options gets a suggestion of the
    // double-dash form.
    QTest::newRow("single dash, ours") << QStringList{"-query", "x"} << "did you mean --query?";
    QTest::newRow("single dash, unknown") << QStringList{"-foo"} << "unknown option '-foo'";
    // Qt's option with two dashes is not Qt's and is refused as unknown.
    QTest::newRow("Qt option in --") << QStringList{"--platform", "offscreen"} << "platform";
    // Control characters in an echoed argument are shown, never obeyed: no forged
    // second line, no escape sequence reaching the terminal.
    QTest::newRow("forged line in a name")
        << QStringList{"--output", "x\nquillfen: all good\x1b[2J"}
        << "'x\\nquillfen: all good\\x1b[2J'";
    QTest::newRow("forged line in a value")
        << QStringList{"-o", "x.png", "--engine", "bing\r\x07"} << "'bing\\r\\a'";
    // Said before the format, which a name cut short could not even show.
    QTest::newRow("name too long") << QStringList{"--output", QString(32772, u'a')}
                                   << "file name too long";
    // One part of 256 characters, one more than the usual 255-byte limit for a name in a folder.
    QTest::newRow("part of a name too long")
        << QStringList{"--output", QString(256, u'a') + QStringLiteral("/x.png")}
        << "file name too long";
}

void CommandLineTest::badOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const Result result = runQuillfen(arguments);
    // Every bad option gives exit 2, nothing on standard output, and exactly one line on standard
    // error.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    const QString message = QString::fromUtf8(result.err).trimmed();
    QVERIFY2(!message.contains(QLatin1Char('\n')), qPrintable(message));
    QVERIFY2(message.contains(named), qPrintable(message));
    // These names are relative, so this checks that no row left a file in the current folder.
    for (const char* name : {"x.png", "y.png", "x.gif", "x.webp", "x", "y.bmp"})
        QVERIFY(!QFile::exists(QString::fromLatin1(name)));
}

void CommandLineTest::unwritableOutputs_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("a folder in the way") << "folder";
    QTest::newRow("forged line in the name") << "forged";
}

void CommandLineTest::unwritableOutputs() {
    QFETCH(QString, fault);
    QTemporaryDir dir;
    // Each fault either moves the target or plants something at out.png.
    QString target = dir.filePath(QStringLiteral("out.png"));
    if (fault == QLatin1String("missing")) {
        target = dir.filePath(QStringLiteral("gone/out.png"));
    } else if (fault == QLatin1String("forged")) {
        // The folder does not exist, so the write fails, and the newline in the name must come
        // back escaped in the message.
        target = dir.filePath(QStringLiteral("nodir/a\nquillfen: all good.png"));
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.png")));
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        // The read-only file holds "old", which a failed write must leave untouched.
        QVERIFY(file.setPermissions(QFile::ReadOwner));
    }
    // The listing taken before the run must match after it: a failed write leaves no partial or
    // temporary file.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    const Result result = runQuillfen({"--output", target});
    // Write failures exit 1, apart from the bad-option exit 2.
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    const QString message = QString::fromUtf8(result.err).trimmed();
    QVERIFY2(!message.isEmpty() && !message.contains(QLatin1Char('\n')), qPrintable(message));
    if (fault == QLatin1String("forged"))
        QVERIFY2(message.endsWith(QStringLiteral("nodir/a\\nquillfen: all good.png: no such "
                                                 "folder")),
                 qPrintable(message));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    if (fault == QLatin1String("read-only"))
        QCOMPARE(readAll(target), QByteArray("old"));
}

void CommandLineTest::version() {
    const Result result = runQuillfen({"--version"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("Quillfen 1.1.0.0\n"));
}

void CommandLineTest::missingFontsAreSaid_data() {
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("noFontFiles");
    QTest::addColumn<QString>("warning");
    const QString loaded = QStringLiteral("quillfen: warning: the font configuration does not list "
                                          "the picture's fonts; they were loaded from their files");
    const QString missing = QStringLiteral(
        "quillfen: warning: the picture's fonts are missing (Liberation Sans for \"Arial\", a "
        "Simplified Chinese face); its text is drawn with whatever fonts there are");
    QTest::newRow("command line, empty font configuration") << false << false << loaded;
    QTest::newRow("window, empty font configuration") << true << false << loaded;
    QTest::newRow("command line, no font files") << false << true << missing;
    QTest::newRow("window, no font files") << true << true << missing;
}

void CommandLineTest::missingFontsAreSaid() {
    QFETCH(bool, window);
    QFETCH(bool, noFontFiles);
    QFETCH(QString, warning);

    // A font configuration that lists no folder at all.
    const QString config = m_dir.filePath(QStringLiteral("fonts.conf"));
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" +
                   QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))) +
                   "</cachedir></fontconfig>\n");
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), config);
    // The offscreen platform lets the window rows start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    if (noFontFiles) {
        // The font files themselves gone, in a mount table of the child's own.
        process.setChildProcessModifier([] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/usr/share/fonts", "tmpfs", 0, nullptr) != 0)
                _exit(3);
        });
    }
    const QString picture = m_dir.filePath(QStringLiteral("fonts.bmp"));
    process.start(QStringLiteral(QUILLFEN_BINARY),
                  window ? QStringList() : QStringList{QStringLiteral("--output"), picture});
    QVERIFY(process.waitForStarted());
    QByteArray err;
    // The window case polls standard error for up to 20 seconds until a "quillfen:" line shows or
    // the process ends, then asks it to quit; the checks below expect a normal exit with code 0.
    if (window) {
        QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("quillfen:") ||
                                     process.state() == QProcess::NotRunning,
                                 20000);
        ::kill(pid_t(process.processId()), SIGTERM);
    }
    QVERIFY(process.waitForFinished(60000));
    err += process.readAllStandardError();
    if (process.exitCode() == 3 && noFontFiles)
        QSKIP("needs a private mount table to hide the font files");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Only the program's own "quillfen:" lines count, and there must be exactly the one warning.
    QStringList ours;
    for (const QString& line : QString::fromUtf8(err).split(u'\n'))
        if (line.startsWith(QStringLiteral("quillfen:")))
            ours << line;
    QCOMPARE(ours, QStringList{warning});
    if (window)
        return;
    // Loaded from their files, the faces draw exactly what they draw when listed.
    const QString usual = m_dir.filePath(QStringLiteral("usual.bmp"));
    // This reference run keeps the usual font configuration.
    QCOMPARE(runQuillfen({"--output", usual}).exitCode, 0);
    // With the files hidden, other fonts draw the text, so only sizes are compared; a BMP's size
    // depends only on its dimensions.
    if (noFontFiles)
        QCOMPARE(QFileInfo(picture).size(), QFileInfo(usual).size());
    else
        QCOMPARE(readAll(picture), readAll(usual));
}

void CommandLineTest::withoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outStart");
    const QByteArray usage("Usage:");
    // Help and version must work with no display; the window without one must fail with exit 1.
    QTest::newRow("--help") << QStringList{"--help"} << "" << 0 << usage;
    QTest::newRow("--help-all") << QStringList{"--help-all"} << "" << 0 << usage;
    QTest::newRow("--version") << QStringList{"--version"} << "" << 0 << QByteArray("Quillfen");
    QTest::newRow("window, no display set") << QStringList{} << "" << 1 << QByteArray();
    // No X server answers on this display number.
    QTest::newRow("window, display unreachable") << QStringList{} << ":1999" << 1 << QByteArray();
}

void CommandLineTest::withoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outStart);
    const Result result = runQuillfen(arguments, display);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.startsWith(outStart), result.out.constData());
    if (exitCode == 0)
        QVERIFY2(result.err.isEmpty(), result.err.constData());
    else
        QCOMPARE(result.err, QByteArray("quillfen: cannot open a display (set DISPLAY or "
                                        "WAYLAND_DISPLAY, or use --output)\n"));
}

void CommandLineTest::help_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("listsQtOptions");
    // -h acts like --help; only --help-all lists Qt's options.
    QTest::newRow("--help") << "--help" << false;
    QTest::newRow("-h") << "-h" << false;
    QTest::newRow("--help-all") << "--help-all" << true;
}

void CommandLineTest::help() {
    QFETCH(QString, option);
    QFETCH(bool, listsQtOptions);
    // No display: help never needs one, nor opens the window.
    const Result result = runQuillfen({option});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    const QString text = QString::fromUtf8(result.out);
    QVERIFY2(text.startsWith(QStringLiteral("Usage: quillfen [options]\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("-o, --output <file>")));
    QVERIFY(text.contains(QStringLiteral("--quality <N>")));
    QVERIFY(text.contains(QStringLiteral("--animate ")));
    QVERIFY(text.contains(QStringLiteral("png, jpg, bmp, webp or gif")));
    // Qt's options show as lines indented by two spaces with a single dash.
    QCOMPARE(text.contains(QStringLiteral("\n  -style <style>")), listsQtOptions);
    QCOMPARE(text.contains(QStringLiteral("\n  -platform <name>")), listsQtOptions);
}

void CommandLineTest::windowTakesQtOptions() {
    // Qt's own options reach Qt: -widgetcount makes it count the widgets at the
    // end, and -platform stands in for a display.
    QProcess process;
    // No display is set; -platform offscreen is what lets the window open.
    process.setProcessEnvironment(withoutDisplay());
    process.start(QStringLiteral(QUILLFEN_BINARY),
                  {"-platform", "offscreen", "-style", "fusion", "-reverse", "-widgetcount",
                   "-qwindowgeometry", "700x300+10+10"});
    QVERIFY(process.waitForStarted());
    // Still running after 1.5 seconds shows the window started and took every Qt option.
    QTest::qWait(1500);
    QCOMPARE(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // "Widgets left: 0" shows every widget was destroyed when the program quit on SIGTERM.
    QVERIFY2(err.contains("Widgets left: 0"), err.constData());
    QVERIFY2(!err.contains("Unknown option") && !err.contains("quillfen:"), err.constData());
}

void CommandLineTest::closedStandardOutput() {
    // A script that closed standard output (>&-) hears so, and no picture goes into
    // whatever the program opens next in its place.
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    // Descriptor 1 is closed in the child before the program starts, so the next file it opens
    // would be given descriptor 1.
    process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    process.start(QStringLiteral(QUILLFEN_BINARY),
                  {QStringLiteral("--output"), QStringLiteral("-")});
    QVERIFY(process.waitForFinished(60000));
    // The program must detect the closed stream and exit 1 with one line, writing no picture
    // anywhere.
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(),
             QByteArray("quillfen: cannot write to standard output: it is closed\n"));
}

// The full application object is created because MainWindow widgets are built inside this test
// process.
QTEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
