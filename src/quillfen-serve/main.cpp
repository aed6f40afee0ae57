#include "app/Translations.h"
#include "picture/FontCheck.h"
#include "serve/ServeOptions.h"
#include "serve/Server.h"

#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const quillfen::ServeCommand command = quillfen::parseServeCommand(arguments);
    switch (command.action) {
    case quillfen::ServeCommand::Action::Print:
        std::fputs(qPrintable(command.text), stdout);
        return 0;
    case quillfen::ServeCommand::Action::Fail:
        std::fprintf(stderr, "quillfen-serve: %s\n", qPrintable(command.text));
        return 1;
    case quillfen::ServeCommand::Action::Serve:
        break;
    }

#if defined(__GLIBC__)
    // Blocks of 128 KiB and more (pictures above scale 1, their files) get mappings of
    // their own, unmapped when freed. glibc's default threshold slides up after the
    // first such free and puts them in arenas, where a burst stayed resident: with
    // 300 unread scale-4 BMPs the peak was 130 MiB with it and 116 MiB without.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    // A client that hangs up mid-answer must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor; the soft limit (often 1024) is raised as far
    // as the hard one allows, so that idle clients do not use up the service.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Fonts but no screen: the pictures are drawn off-screen on the render threads.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "quillfen-serve: %s\n", qPrintable(text));
    });
    QGuiApplication app(argc, argv);
    // The window's and the command line's faces, also where the font configuration
    // does not list them; before any render thread starts.
    if (const QString warning = quillfen::preparePictureFaces(); !warning.isEmpty())
        std::fprintf(stderr, "quillfen-serve: %s\n",
                     qPrintable(quillfen::forTerminal("FontCheck", warning)));

    quillfen::Server server(command.settings);
    std::string why;
    if (!server.listen(&why)) {
        std::fprintf(stderr, "quillfen-serve: %s\n", why.c_str());
        return 1;
    }
    server.run();
    return 0;
}
