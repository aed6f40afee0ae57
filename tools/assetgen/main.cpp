// Draws the four template pictures and the application icon into the assets
// folder given on the command line. The program carries the committed output;
// this only runs when the pictures are to be redrawn.

#include "BaiduBand.h"
#include "FaceIcon.h"
#include "GoogleBand.h"
#include "IcoWriter.h"
#include "JpegWriter.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed open or a short write both count as failure and print the path to stderr.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "quillfen_assetgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
    return true;
}

bool writePng(const QString& path, const QImage& image) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "quillfen_assetgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Draws Quillfen's template pictures and icon into an assets folder."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("assets"), QStringLiteral("The assets folder."));
    parser.process(app);
    // showHelp prints the usage and ends the program with exit code 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    using namespace quillfen::assetgen;
    const QDir assets(parser.positionalArguments().constFirst());
    // mkpath also creates the assets folder itself when it does not exist yet.
    if (!assets.mkpath(QStringLiteral("templates")) || !assets.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "quillfen_assetgen: cannot make the folders in %s\n",
                     qPrintable(assets.path()));
        return 1;
    }

    const struct {
        const char* name;
        QImage (*draw)(bool withCaption, int scale);
        bool withCaption;
    } templates[] = {
        {"baidu-suggest", drawBaiduBand, true},
        {"baidu-plain", drawBaiduBand, false},
        {"google-suggest", drawGoogleBand, true},
        {"google-plain", drawGoogleBand, false},
    };
    // Results are combined with &= so that every file is still attempted after a failure, and the
    // exit code is 1 if any write failed.
    bool ok = true;
    // Scale 1 is the picture the program saves; 2 and 3 serve sharp screens, where
    // enlarging scale 1 would blur every line and letter.
    for (const int scale : {1, 2, 3}) {
        for (const auto& entry : templates) {
            const QString name =
                scale == 1 ? QStringLiteral("%1.jpg").arg(QLatin1String(entry.name))
                           : QStringLiteral("%1@%2x.jpg").arg(QLatin1String(entry.name)).arg(scale);
            ok &= writeFile(assets.filePath(QStringLiteral("templates/") + name),
                            encodeTemplateJpeg(entry.draw(entry.withCaption, scale)));
        }
    }

    QList<QImage> icons;
    // The icon list keeps this order, so the icon file lists 256 first. Only that image is wide
    // enough for encodeIco to store it as PNG; the rest become bitmaps.
    for (const int side : {256, 48, 32, 24, 16}) {
        icons << drawFaceIcon(side);
        ok &= writePng(assets.filePath(QStringLiteral("icons/quillfen-%1.png").arg(side)),
                       icons.last());
    }
    // The icon file is written only after all five sizes are drawn, because encodeIco takes them
    // all at once.
    ok &= writeFile(assets.filePath(QStringLiteral("icons/quillfen.ico")), encodeIco(icons));
    ok &= writePng(assets.filePath(QStringLiteral("icons/quillfen-touch-180.png")),
                   drawTouchIcon(180));
    ok &= writeFile(assets.filePath(QStringLiteral("icons/quillfen.svg")), drawFaceIconSvg());
    // The touch icon and the SVG are not part of the icon file, but their write results still
    // count toward the exit code.
    return ok ? 0 : 1;
}
