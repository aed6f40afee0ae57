#include "app/CommandLine.h"

#include "app/TemplateTexts.h"
#include "output/FileWriter.h"
#include "picture/Composition.h"

#include <QCommandLineParser>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace quillfen {

namespace {

// Every option of the command line in one place; each takes one value, once.
struct Options {
    QCommandLineOption output{
        QStringLiteral("output"),
        QStringLiteral("Render the picture into <file> without a window; - (or /dev/stdout) for "
                       "standard output."),
        QStringLiteral("file")};
    QCommandLineOption engine{
        QStringLiteral("engine"),
        QStringLiteral("The imitated engine: baidu or google (default baidu)."),
        QStringLiteral("engine")};
    QCommandLineOption style{
        QStringLiteral("style"),
        QStringLiteral("The kind of picture: did-you-mean or no-results (default did-you-mean)."),
        QStringLiteral("style")};
    QCommandLineOption query{QStringLiteral("query"),
                             QStringLiteral("The search word (default tamvek)."),
                             QStringLiteral("text")};
    QCommandLineOption suggestions{
        QStringLiteral("suggestions"),
        QStringLiteral("The suggestion words, separated by spaces (default Tamvek)."),
        QStringLiteral("text")};
    QCommandLineOption format{
        QStringLiteral("format"),
        QStringLiteral("png, jpg or bmp (default: by the file's extension; PNG for standard "
                       "output)."),
        QStringLiteral("format")};
    QCommandLineOption scale{
        QStringLiteral("scale"),
        QStringLiteral("Pixels per picture pixel, 1 to 4 (default 1): a 659N x 127N picture."),
        QStringLiteral("N")};

    QList<const QCommandLineOption*> all() const {
        return {&output, &engine, &style, &query, &suggestions, &format, &scale};
    }
    // Options whose empty value could only be a script's mistake.
    QList<const QCommandLineOption*> neverEmpty() const {
        return {&output, &engine, &style, &format, &scale};
    }
};

QString dashed(const QCommandLineOption& option) {
    return QStringLiteral("--") + option.names().constFirst();
}

CommandLine failure(const QString& message) {
    CommandLine line;
    line.action = CommandLine::Action::Fail;
    line.text = message;
    line.exitCode = 2;
    return line;
}

// The argument as it was given, with the bytes that are not UTF-8 spelled out.
QString spelledOut(const QByteArray& argument) {
    QString text;
    for (qsizetype i = 0; i < argument.size();) {
        qsizetype length = 1;
        while (i + length <= argument.size() && length <= 4 &&
               QString::fromUtf8(argument.mid(i, length)).toUtf8() != argument.mid(i, length))
            ++length;
        if (length <= 4 && i + length <= argument.size()) {
            text += QString::fromUtf8(argument.mid(i, length));
            i += length;
        } else {
            text += QStringLiteral("\\x%1").arg(quint8(argument[i]), 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return text;
}

// What no option may be: given twice, or empty where only a value makes sense.
std::optional<QString> misuse(const QCommandLineParser& parser, const Options& options) {
    for (const QCommandLineOption* option : options.all())
        if (parser.values(*option).size() > 1)
            return QStringLiteral("%1 given more than once").arg(dashed(*option));
    for (const QCommandLineOption* option : options.neverEmpty())
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return QStringLiteral("%1 needs a value; see --help").arg(dashed(*option));
    return std::nullopt;
}

} // namespace

CommandLine parseCommandLine(const QList<QByteArray>& arguments) {
    // Names are bytes; one that does not decode exactly would name another file.
    QStringList texts;
    QList<QByteArray> inexact;
    for (const QByteArray& argument : arguments) {
        texts << QString::fromLocal8Bit(argument);
        if (texts.constLast().toLocal8Bit() != argument)
            inexact << argument;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Makes joke pictures of the top of a search engine's result page.\n"
                       "Without --output it opens its window; with --output it renders the "
                       "picture without one."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const Options options;
    for (const QCommandLineOption* option : options.all())
        parser.addOption(*option);

    if (!parser.parse(texts))
        return failure(parser.errorText());

    CommandLine line;
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Print;
        line.text = QStringLiteral("Quillfen %1\n").arg(QStringLiteral(QUILLFEN_VERSION));
        return line;
    }
    // addHelpOption() also knows --help-all, which QCommandLineParser::process()
    // would answer; parse() leaves it to us.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.action = CommandLine::Action::Print;
        line.text = parser.helpText();
        return line;
    }
    if (!inexact.isEmpty())
        return failure(QStringLiteral("'%1' is not valid UTF-8, so it cannot be used exactly as "
                                      "a name or a text; rename the file or write to standard "
                                      "output")
                           .arg(spelledOut(inexact.constFirst())));
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument '%1'; see --help")
                           .arg(parser.positionalArguments().constFirst()));
    if (const auto wrong = misuse(parser, options))
        return failure(*wrong);
    if (!parser.isSet(options.output)) {
        for (const QCommandLineOption* option : options.all())
            if (parser.isSet(*option))
                return failure(QStringLiteral("%1 needs --output <file>").arg(dashed(*option)));
        return line;
    }

    RenderRequest& render = line.render;
    line.action = CommandLine::Action::Render;
    render.output = parser.value(options.output);

    const QString engineName = parser.value(options.engine).toLower();
    if (engineName == QLatin1String("google"))
        render.engine = SearchEngine::Google;
    else if (parser.isSet(options.engine) && engineName != QLatin1String("baidu"))
        return failure(QStringLiteral("unknown engine '%1': use baidu or google")
                           .arg(parser.value(options.engine)));

    const QString styleName = parser.value(options.style).toLower();
    if (styleName == QLatin1String("no-results"))
        render.style = PictureStyle::NoResults;
    else if (parser.isSet(options.style) && styleName != QLatin1String("did-you-mean"))
        return failure(QStringLiteral("unknown style '%1': use did-you-mean or no-results")
                           .arg(parser.value(options.style)));

    render.query = parser.isSet(options.query) ? parser.value(options.query) : templateQuery();
    render.suggestions = parser.isSet(options.suggestions) ? parser.value(options.suggestions)
                                                           : templateSuggestions();

    if (parser.isSet(options.scale)) {
        bool number = false;
        render.scale = parser.value(options.scale).toInt(&number);
        if (!number || render.scale < 1 || render.scale > 4)
            return failure(QStringLiteral("--scale takes a whole number from 1 to 4, not '%1'")
                               .arg(parser.value(options.scale)));
    }

    if (parser.isSet(options.format)) {
        const auto chosen = formatFromName(parser.value(options.format));
        if (!chosen)
            return failure(QStringLiteral("unknown format '%1': use png, jpg or bmp")
                               .arg(parser.value(options.format)));
        render.format = *chosen;
    } else if (!isStandardOutputName(render.output)) {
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
    // Checked before any work, as gzip does: a picture would only garble the screen.
    if (isStandardOutputName(request.output) && ::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "quillfen: %s\n", standardOutputIsTerminal);
        return 2;
    }
    const QByteArray bytes = encodePicture(drawPicture(request.engine, request.style, request.query,
                                                       request.suggestions, request.scale),
                                           request.format);

    QString why;
    if (!writeFile(request.output, bytes, &why)) {
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(why));
        return 1;
    }
    return 0;
}

} // namespace quillfen
