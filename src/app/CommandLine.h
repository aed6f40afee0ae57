#pragma once

#include "app/SharedState.h"
#include "output/PictureFormats.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quillfen {

// A picture to render without a window.
struct RenderRequest {
    QString output; // a file path, or "-" (or another name of it) for standard output
    SearchEngine engine = SearchEngine::Baidu;
    PictureStyle style = PictureStyle::DidYouMean;
    QString query;
    QString suggestions;
    PictureFormat format = PictureFormat::Png;
    int scale = 1; // 1 to 4
    int quality = defaultJpegQuality; // JPEG only
    bool animate = false;             // the search typed, for a format that animates
};

// What the command line asks for.
struct CommandLine {
    enum class Action { OpenWindow, Print, Render, Fail };

    Action action = Action::OpenWindow;
    QString text;     // what to print (Print) or the one-line error (Fail)
    int exitCode = 0; // for Print and Fail
    RenderRequest render;
    // For OpenWindow: the program's name and Qt's own options (-style fusion,
    // -platform xcb, ...) as given, for QApplication.
    QList<QByteArray> windowArguments;
};

// Reads the arguments as the program got them, bytes, the program's name first,
// without needing an application object, so that --help, --version and errors
// work without a display. Our options take two dashes (-o, -h and -v aside);
// Qt's own take one and are kept for the window. Any other single-dash word is
// refused whole rather than read as a row of one-letter options.
CommandLine parseCommandLine(const QList<QByteArray>& arguments);

// Composes the picture with the window's own routine and writes it whole or not
// at all. Needs a QGuiApplication. Returns the process's exit code; on failure
// one line explains why on standard error.
int renderPicture(const RenderRequest& request);

} // namespace quillfen
