#include "app/CommandLine.h"

#include "app/TemplateTexts.h"
#include "output/FileWriter.h"
#include "picture/Composition.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>
#include <unistd.h>

namespace quillfen {

namespace {

CommandLine failure(const QString& message) {
    CommandLine line;
    line.action = CommandLine::Action::Fail;
    line.text = message;
    line.exitCode = 2;
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Makes joke pictures of the top of a search engine's result page.\n"
                       "Without --output it opens its window; with --output it renders the "
                       "picture without one."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("Render the picture into <file> without a window; - for PNG on "
                       "standard output."),
        QStringLiteral("file"));
    const QCommandLineOption engine(QStringLiteral("engine"),
                                    QStringLiteral("The imitated engine: baidu or google "
                                                   "(default baidu)."),
                                    QStringLiteral("engine"));
    const QCommandLineOption style(
        QStringLiteral("style"),
        QStringLiteral("The kind of picture: did-you-mean or no-results (default did-you-mean)."),
        QStringLiteral("style"));
    const QCommandLineOption query(QStringLiteral("query"),
                                   QStringLiteral("The search word (default tamvek)."),
                                   QStringLiteral("text"));
    const QCommandLineOption suggestions(
        QStringLiteral("suggestions"),
        QStringLiteral("The suggestion words, separated by spaces (default Tamvek)."),
        QStringLiteral("text"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("png, jpg or bmp (default: by the file's extension; PNG for -)."),
        QStringLiteral("format"));
    const QCommandLineOption scale(
        QStringLiteral("scale"),
        QStringLiteral("Pixels per picture pixel, 1 to 4 (default 1): a 659N x 127N picture."),
        QStringLiteral("N"));
    parser.addOptions({output, engine, style, query, suggestions, format, scale});

    if (!parser.parse(arguments))
        return failure(parser.errorText());

    CommandLine line;
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Print;
        line.text = QStringLiteral("Quillfen %1\n").arg(QStringLiteral(QUILLFEN_VERSION));
        return line;
    }
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::Print;
        line.text = parser.helpText();
        return line;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument '%1'; see --help")
                           .arg(parser.positionalArguments().constFirst()));
    if (!parser.isSet(output)) {
        for (const QCommandLineOption* option :
             {&engine, &style, &query, &suggestions, &format, &scale})
            if (parser.isSet(*option))
                return failure(
                    QStringLiteral("--%1 needs --output <file>").arg(option->names().constFirst()));
        return line;
    }

    RenderRequest& render = line.render;
    line.action = CommandLine::Action::Render;
    render.output = parser.value(output);
    if (render.output.isEmpty())
        return failure(QStringLiteral("--output needs a file name, or - for standard output"));

    const QString engineName = parser.value(engine).toLower();
    if (engineName == QLatin1String("google"))
        render.engine = SearchEngine::Google;
    else if (!engineName.isEmpty() && engineName != QLatin1String("baidu"))
        return failure(
            QStringLiteral("unknown engine '%1': use baidu or google").arg(parser.value(engine)));

    const QString styleName = parser.value(style).toLower();
    if (styleName == QLatin1String("no-results"))
        render.style = PictureStyle::NoResults;
    else if (!styleName.isEmpty() && styleName != QLatin1String("did-you-mean"))
        return failure(QStringLiteral("unknown style '%1': use did-you-mean or no-results")
                           .arg(parser.value(style)));

    render.query = parser.isSet(query) ? parser.value(query) : templateQuery();
    render.suggestions =
        parser.isSet(suggestions) ? parser.value(suggestions) : templateSuggestions();

    if (parser.isSet(scale)) {
        bool number = false;
        render.scale = parser.value(scale).toInt(&number);
        if (!number || render.scale < 1 || render.scale > 4)
            return failure(QStringLiteral("--scale takes a whole number from 1 to 4, not '%1'")
                               .arg(parser.value(scale)));
    }

    if (parser.isSet(format)) {
        const auto chosen = formatFromName(parser.value(format));
        if (!chosen)
            return failure(QStringLiteral("unknown format '%1': use png, jpg or bmp")
                               .arg(parser.value(format)));
        render.format = *chosen;
    } else if (render.output != QLatin1String("-")) {
        const auto byName = formatFromPath(render.output);
        if (!byName)
            return failure(QStringLiteral("cannot tell the format of '%1': name it .png, .jpg, "
                                          ".jpeg or .bmp, or use --format png, jpg or bmp")
                               .arg(render.output));
        render.format = *byName;
    }
    return line;
}

int renderPicture(const RenderRequest& request) {
    const QByteArray bytes = encodePicture(drawPicture(request.engine, request.style, request.query,
                                                       request.suggestions, request.scale),
                                           request.format);

    if (request.output == QLatin1String("-")) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
            !out.flush()) {
            std::fprintf(stderr, "quillfen: cannot write the picture to standard output\n");
            return 1;
        }
        return 0;
    }
    QString why;
    if (!writeFile(request.output, bytes, &why)) {
        std::fprintf(stderr, "quillfen: cannot write %s: %s\n", qPrintable(request.output),
                     qPrintable(why));
        return 1;
    }
    return 0;
}

} // namespace quillfen
