#include "app/HeadlessRender.h"

#include "app/CommandLine.h"
#include "app/HeadlessFonts.h"
#include "app/ModuleFolder.h"
#include "app/Translations.h"
#include "picture/Composition.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace quillfen {

int renderWithoutWindow(int argc, char* argv[], const RenderRequest& request) {
    // glibc maps every block of 128 KiB or more on its own and unmaps it when freed,
    // so each picture the drawing makes (335 KB at scale 1) cost fresh pages and a
    // TLB flush; from the heap, a freed one's pages serve the next. The process
    // ends soon after, so the heap's growth costs nothing. 32 MiB is glibc's limit.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    useOwnFontConfiguration({request.query, request.suggestions, baiduNoResultsHead,
                             baiduNoResultsTail, googleNoResultsHead, googleNoResultsTail});
    // Rendering needs fonts but no screen: it works with no display at all.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt reads the metadata of every platform plug-in and theme in its folders before
    // it loads the one named; the program's own folder links the offscreen plug-in
    // alone. A program without it (copied elsewhere) searches Qt's folders.
    const QString plugins = QString::fromStdString(moduleFolder());
    if (QFileInfo::exists(plugins + QStringLiteral("/platforms/libqoffscreen.so")))
        QCoreApplication::setLibraryPaths({plugins});
    // Scripts read our one-line errors; Qt's notes about the environment (no
    // runtime folder and the like) would only get in their way.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "quillfen: %s\n", qPrintable(text));
    });
    QGuiApplication app(argc, argv);
    // Messages follow the locale: Chinese under zh_CN, English for scripts otherwise.
    if (localeIsChinese())
        installChineseTexts(app);
    warnAboutPictureFaces();
    const int exitCode = renderPicture(request);
#if !defined(__SANITIZE_ADDRESS__)
    // The file is complete and closed (or standard output flushed) by now; taking
    // Qt down would only free memory that the system reclaims anyway, at a cost of
    // more than a millisecond. The sanitizer build goes the long way, so that its
    // leak check still sees the whole run.
    std::fflush(nullptr);
    std::_Exit(exitCode);
#endif
    return exitCode;
}

} // namespace quillfen
