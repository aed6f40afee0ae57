// The command line's picture, made with its short font start-up where it may take
// it, against the window's composition with the system's whole font configuration.
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quillfen;

class HeadlessRenderTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsTheWindowsComposition_data();
    void sameAsTheWindowsComposition();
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

QTEST_MAIN(HeadlessRenderTest)
#include "tst_headlessrender.moc"
