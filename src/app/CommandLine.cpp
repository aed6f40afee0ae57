/*
 * Turns the raw argument bytes into one CommandLine decision: print help or the version, fail with
 * a message and exit code 2, open the window with Qt's own options, or render a picture. It also
 * carries out a render without a window. splitArguments first separates Qt's single-dash options
 * from ours. parseCommandLine then feeds ours to a QCommandLineParser without an application
 * object and checks them in a fixed order. renderPicture later encodes and writes the
 * RenderRequest that parseCommandLine built. An option listed in Options::all() is known to the
 * splitter, the parser and the checks alike.
 */
#include "app/CommandLine.h"

#include "app/ShutdownSignals.h"
#include "app/TemplateTexts.h"
#include "app/Translations.h"
#include "output/AnimationEncoders.h"
#include "output/FileWriter.h"
#include "picture/Animation.h"
#include "picture/Composition.h"
#include "picture/PictureValues.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace quillfen {

namespace {

// Every option of the command line in one place; each is given once, and all but
// --animate take one value.
struct Options {
    // Two names, o and output; dashed() and the did-you-mean hint use the last one, so it is shown
    // as --output.
    QCommandLineOption output{
        {QStringLiteral("o"), QStringLiteral("output")},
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
        QStringLiteral("png, jpg, bmp, webp or gif (default: by the file's extension; PNG for "
                       "standard output)."),
        QStringLiteral("format")};
    QCommandLineOption scale{
        QStringLiteral("scale"),
        QStringLiteral("Pixels per picture pixel, 1 to 4 (default 1): a 659N x 127N picture."),
        QStringLiteral("N")};
    // Accepted only when the picture is written as JPEG, and read by plainNumber within 1 to 100.
    QCommandLineOption quality{
        QStringLiteral("quality"),
        QStringLiteral("JPEG quality, 1 to 100 (default %1); colour is kept at full resolution.")
            .arg(defaultJpegQuality),
        QStringLiteral("N")};

    // The one switch, without a value.
    QCommandLineOption animate{
        QStringLiteral("animate"),
        QStringLiteral("The search being typed, as an animation ending on the picture (webp or "
                       "gif only).")};

    // Every option that takes a value, so not --animate. The splitter lets each of these take the
    // next word as its value, and misuse() counts their values.
    QList<const QCommandLineOption*> all() const {
        return {&output, &engine, &style, &query, &suggestions, &format, &scale, &quality};
    }
    // Options whose empty value could only be a script's mistake.
    QList<const QCommandLineOption*> neverEmpty() const {
        // --query and --suggestions are left out, so an empty one passes here and is judged by
        // textFits() instead.
        return {&output, &engine, &style, &format, &scale, &quality};
    }
};

// Qt's own options, as QGuiApplication, QApplication and the xcb plug-in read
// them; the window gets them, the rendering has no use for them.
struct QtOption {
    // Compared exactly with the word after the single dash, up to any '='.
    const char* name;
    const char* value; // nullptr for a switch
    const char* description;
};
// The order matters only to qtOptionsHelp, which lists the entries as they stand; a switch
// (nullptr value) never takes the next argument.
constexpr QtOption qtOptions[] = {
    {"platform", "name", "The window system: xcb, wayland or offscreen."},
    {"platformtheme", "name", "The platform theme."},
    {"platformpluginpath", "path", "Where to look for platform plug-ins."},
    {"plugin", "name", "Loads an input plug-in."},
    {"display", "display", "The X display (xcb)."},
    {"name", "name", "The window's class name (xcb)."},
    {"visual", "id", "The X visual (xcb)."},
    {"qwindowgeometry", "geometry", "The window's place and size, as WxH+X+Y."},
    {"geometry", "geometry", "The same (xcb)."},
    {"qwindowtitle", "title", "The window's title."},
    {"title", "title", "The same (xcb)."},
    {"qwindowicon", "icon", "The window's icon."},
    {"icon", "icon", "The same (xcb)."},
    {"style", "style", "The widget style, such as fusion; also -style=<style>."},
    {"stylesheet", "file", "A style sheet; also -stylesheet=<file>."},
    {"session", "id", "Restores a session."},
    {"reverse", nullptr, "Lays the window out right to left."},
    {"widgetcount", nullptr, "Prints the number of widgets left at the end."},
    {"nograb", nullptr, "Never grabs the mouse or keyboard (xcb)."},
    {"dograb", nullptr, "Grabs even under a debugger (xcb)."},
    {"sync", nullptr, "Talks to the X server synchronously (xcb)."},
    {"testability", nullptr, "Loads the testability library."},
};

// A linear search by exact name, so -plat or -Platform give nullptr and are refused as unknown
// options.
const QtOption* qtOption(const QByteArray& word) {
    for (const QtOption& option : qtOptions)
        if (word == option.name)
            return &option;
    return nullptr;
}

// Built in two passes so that every description starts in one column. The first pass forms '-name
// <value>' for each entry and records the widest. The second pads each to that width with a
// negative field width, which left-aligns it. names and qtOptions share an index because both
// follow the table's order.
QString qtOptionsHelp() {
    QStringList names;
    qsizetype width = 0;
    for (const QtOption& option : qtOptions) {
        names << QStringLiteral("-%1").arg(QLatin1String(option.name)) +
                     (option.value ? QStringLiteral(" <%1>").arg(QLatin1String(option.value))
                                   : QString());
        width = std::max(width, names.constLast().size());
    }
    QString text = QStringLiteral("\nQt options for the window (one dash):\n");
    for (qsizetype i = 0; i < names.size(); ++i)
        text += QStringLiteral("  %1  %2\n")
                    .arg(names.at(i), -int(width))
                    .arg(QLatin1String(qtOptions[i].description));
    return text;
}

// In every option here the last name is the long one, e.g. --output for {o, output}.
QString dashed(const QCommandLineOption& option) {
    return QStringLiteral("--") + option.names().constLast();
}

// Exit code 2 marks a usage error; renderPicture also returns 2 when standard output is a
// terminal.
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
    // At each position, the shortest slice of one to four bytes that decodes and re-encodes
    // unchanged is taken as one character. If there is none, the single byte is written as \xNN
    // and the scan moves on by one. For 'a\xff', 'a' round-trips at length 1. At the 0xFF byte,
    // length 1 fails and length 2 runs past the end, so it becomes \xff.
    for (qsizetype i = 0; i < argument.size();) {
        qsizetype length = 1;
        while (i + length <= argument.size() && length <= 4 &&
               QString::fromUtf8(argument.mid(i, length)).toUtf8() != argument.mid(i, length))
            ++length;
        if (length <= 4 && i + length <= argument.size()) {
            text += withVisibleEscapes(QString::fromUtf8(argument.mid(i, length)));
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
    // values() returns one entry per occurrence, so giving --query twice makes 2.
    for (const QCommandLineOption* option : options.all())
        if (parser.values(*option).size() > 1)
            return forTerminal("CommandLine", "%1 given more than once").arg(dashed(*option));
    // --animate carries no value, so its repeats are counted among the option names as given.
    if (parser.optionNames().count(options.animate.names().constFirst()) > 1)
        return forTerminal("CommandLine", "%1 given more than once").arg(dashed(options.animate));
    // Reached only when nothing is repeated; among the empty options, the first in table order is
    // the one reported.
    for (const QCommandLineOption* option : options.neverEmpty())
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return forTerminal("CommandLine", "%1 needs a value; see --help").arg(dashed(*option));
    return std::nullopt;
}

// The arguments parted into ours and Qt's own (for the window).
struct SplitArguments {
    // Words for our QCommandLineParser, in their original order.
    QList<QByteArray> ours;
    QList<QByteArray> qt;
    QStringList qtNames; // the Qt options given, for a refusal
    // Set on the first unusable word, where splitting stops; parseCommandLine then fails with this
    // message.
    std::optional<QString> error;
};

SplitArguments splitArguments(const QList<QByteArray>& arguments, const Options& options) {
    SplitArguments split;
    // With no arguments at all, not even a name, both lists stay empty and no error is raised.
    if (arguments.isEmpty())
        return split;
    // The program's name goes to both lists so that each can serve as an argv on its own.
    split.ours << arguments.constFirst();
    split.qt << arguments.constFirst();
    // Matches only the exact spellings -x for one-letter names and --name for longer ones;
    // --format=png carries its value inside, so it takes no next word.
    const auto takesValue = [&](const QByteArray& word) {
        for (const QCommandLineOption* option : options.all())
            for (const QString& name : option->names())
                if (word == QByteArray(name.size() == 1 ? "-" : "--") + name.toLatin1())
                    return true;
        return false;
    };
    // A single left-to-right pass; a value taken by its option is skipped by the ++i inside, so it
    // is never judged as an option itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& word = arguments.at(i);
        // Everything from '--' on, the marker included, goes to our parser, which reads what
        // follows as positional words; any such word is then refused as an unexpected argument.
        if (word == "--") {
            split.ours += arguments.mid(i);
            break;
        }
        // Plain words, a lone '-', double-dash words and our three short options stay ours; any
        // other single-dash word must be one of Qt's options.
        if (!word.startsWith('-') || word == "-" || word.startsWith("--") || word == "-h" ||
            word == "-v" || word == "-o") {
            split.ours << word;
            // A value of ours may itself start with a dash (--query -style).
            if (takesValue(word) && i + 1 < arguments.size())
                split.ours << arguments.at(++i);
            continue;
        }
        // name is the part between the dash and any '=': -style=fusion gives 'style', and -display
        // gives 'display'.
        const qsizetype equals = word.indexOf('=');
        const QByteArray name = word.mid(1, equals < 0 ? -1 : equals - 1);
        const QtOption* qt = qtOption(name);
        // Qt reads -style=fusion and -stylesheet=file, and no other option so.
        if (qt && (equals < 0 || name == "style" || name == "stylesheet")) {
            // The word goes to Qt as given, with any '=' value included; qtNames keeps just the
            // name, for the refusal under --output.
            split.qt << word;
            split.qtNames << QString::fromLatin1("-" + name);
            // A Qt option that takes a value claims the next word whatever it looks like, so in
            // -style --help the '--help' goes to Qt.
            if (qt->value && equals < 0) {
                // A value option that comes last fails at once rather than reaching Qt without its
                // value.
                if (i + 1 == arguments.size()) {
                    split.error =
                        forTerminal("CommandLine", "-%1 needs a value").arg(QLatin1String(name));
                    return split;
                }
                split.qt << arguments.at(++i);
            }
            continue;
        }
        // Reached for an unknown single-dash word, and for a Qt option written with '=' other than
        // -style or -stylesheet, e.g. -platform=xcb.
        const QString shown = spelledOut(word);
        // A single-dash spelling of one of our long names, such as -query, earns a hint naming
        // --query.
        for (const QCommandLineOption* option : options.all())
            if (QString::fromLocal8Bit(name) == option->names().constLast()) {
                split.error = forTerminal("CommandLine", "unknown option '%1'; did you mean %2?")
                                  .arg(shown, dashed(*option));
                return split;
            }
        split.error =
            forTerminal("CommandLine", "unknown option '%1': ours start with -- (see --help), Qt's "
                                       "own are listed by --help-all")
                .arg(shown);
        return split;
    }
    return split;
}

} // namespace

// The checks run in a fixed order and the first failure wins: splitting, parsing, version, help,
// undecodable bytes, stray words, repeats and empties, the window-or-render choice, then each
// render value. Version and help come before the byte and misuse checks, so they answer even when
// the rest of the line is bad.
CommandLine parseCommandLine(const QList<QByteArray>& arguments) {
    const Options options;
    const SplitArguments split = splitArguments(arguments, options);
    if (split.error)
        return failure(*split.error);

    // Names are bytes; one that does not decode exactly would name another file.
    QStringList texts;
    QList<QByteArray> inexact;
    for (const QByteArray& argument : split.ours) {
        texts << QString::fromLocal8Bit(argument);
        // An argument whose local 8-bit decoding does not re-encode to the same bytes is noted
        // here, but it is refused only after --help and --version have had their chance.
        if (texts.constLast().toLocal8Bit() != argument)
            inexact << argument;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Makes joke pictures of the top of a search engine's result page.\n"
                       "Without --output it opens its window; with --output it renders the "
                       "picture without one."));
    const QCommandLineOption help = parser.addHelpOption();
    // parse() does not answer --version, so its text is built below.
    const QCommandLineOption version = parser.addVersionOption();
    for (const QCommandLineOption* option : options.all())
        parser.addOption(*option);
    parser.addOption(options.animate);

    // parse() is used rather than process(), which would print and exit by itself; here every
    // outcome must come back as a CommandLine.
    if (!parser.parse(texts))
        return failure(withVisibleEscapes(optionErrorForTerminal(parser.errorText())));

    CommandLine line;
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Print;
        line.text = QStringLiteral("Quillfen %1\n").arg(QStringLiteral(QUILLFEN_VERSION));
        return line;
    }
    // addHelpOption() also knows --help-all, which QCommandLineParser::process()
    // would answer; parse() leaves it to us. Without an application object the
    // parser cannot name the program, nor list Qt's options.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.action = CommandLine::Action::Print;
        // helpText() starts with a usage line; section(..., 1) drops it, and the fixed line takes
        // its place.
        line.text = QStringLiteral("Usage: quillfen [options]\n") +
                    parser.helpText().section(QLatin1Char('\n'), 1);
        if (parser.isSet(QStringLiteral("help-all")))
            line.text += qtOptionsHelp();
        return line;
    }
    // Undecodable names are refused only now, after help and version; the first one is spelled out
    // with its bad bytes as \xNN.
    if (!inexact.isEmpty())
        return failure(forTerminal("CommandLine",
                                   "'%1' is not valid UTF-8, so it cannot be used exactly as "
                                   "a name or a text; rename the file or write to standard "
                                   "output")
                           .arg(spelledOut(inexact.constFirst())));
    // Any word left unclaimed, including words after '--', is refused; the first one is shown.
    if (!parser.positionalArguments().isEmpty())
        return failure(forTerminal("CommandLine", "unexpected argument '%1'; see --help")
                           .arg(withVisibleEscapes(parser.positionalArguments().constFirst())));
    if (const auto wrong = misuse(parser, options))
        return failure(*wrong);
    // Without --output the window opens, so every render option is refused here, and --animate
    // too, since all() leaves it out.
    if (!parser.isSet(options.output)) {
        for (const QCommandLineOption* option : options.all())
            if (parser.isSet(*option))
                return failure(
                    forTerminal("CommandLine", "%1 needs --output <file>").arg(dashed(*option)));
        if (parser.isSet(options.animate))
            return failure(forTerminal("CommandLine", "%1 needs --output <file>")
                               .arg(dashed(options.animate)));
        // action keeps its default, OpenWindow; Qt's options travel on as bytes, with the
        // program's name first.
        line.windowArguments = split.qt;
        return line;
    }
    // The reverse case: with --output, any Qt option given is refused, and the first one is named.
    if (!split.qtNames.isEmpty())
        return failure(
            forTerminal("CommandLine", "%1 is for the window; it does nothing with --output")
                .arg(split.qtNames.constFirst()));

    RenderRequest& render = line.render;
    line.action = CommandLine::Action::Render;
    // From here action is Render; each value below overrides a RenderRequest default only when it
    // is given.
    render.output = parser.value(options.output);

    if (parser.isSet(options.engine)) {
        // Lowercased first, so --engine Google and --engine google are read alike.
        const QByteArray name = parser.value(options.engine).toLower().toUtf8();
        const auto engine = engineNamed(std::string_view(name.constData(), name.size()));
        if (!engine)
            return failure(forTerminal("CommandLine", "unknown engine '%1': use baidu or google")
                               .arg(withVisibleEscapes(parser.value(options.engine))));
        render.engine = *engine;
    }
    if (parser.isSet(options.style)) {
        const QByteArray name = parser.value(options.style).toLower().toUtf8();
        const auto style = styleNamed(std::string_view(name.constData(), name.size()));
        if (!style)
            return failure(
                forTerminal("CommandLine", "unknown style '%1': use did-you-mean or no-results")
                    .arg(withVisibleEscapes(parser.value(options.style))));
        render.style = *style;
    }

    // An unset text option falls back to the template's own words, not to an empty string.
    render.query = parser.isSet(options.query) ? parser.value(options.query) : templateQuery();
    render.suggestions = parser.isSet(options.suggestions) ? parser.value(options.suggestions)
                                                           : templateSuggestions();
    // The same values as the service takes (picture/PictureValues.h).
    for (const QCommandLineOption* option : {&options.query, &options.suggestions})
        if (!textFits(parser.value(*option)))
            return failure(forTerminal("CommandLine", "%1 is %2")
                               .arg(dashed(*option), forTerminal("PictureValues", textRule)));

    if (parser.isSet(options.scale)) {
        const auto scale = scaleFrom(parser.value(options.scale));
        if (!scale)
            return failure(forTerminal("CommandLine", "--scale takes %1, not '%2'")
                               .arg(forTerminal("PictureValues", scaleRule),
                                    withVisibleEscapes(parser.value(options.scale))));
        render.scale = *scale;
    }

    // Whatever else is wrong with it, a name the file system cannot take is the
    // first thing to say (its extension may be cut off the end of a long one).
    if (!isStandardOutputName(render.output) && isNameTooLong(render.output)) {
        return failure(forTerminal("FileWriter", "cannot write %1: %2")
                           .arg(withVisibleEscapes(render.output),
                                forTerminal("FileWriter", "file name too long")));
    }
    // Standard output has no extension, so it defaults to PNG; a file name may yield no format at
    // all.
    const auto byName = isStandardOutputName(render.output)
                            ? std::optional<PictureFormat>(PictureFormat::Png)
                            : formatFromPath(render.output);
    // An explicit --format must agree with a recognised extension; for standard output, or a name
    // whose extension gives no format, it simply decides. For example, out.png with --format jpg
    // fails, while '-' with --format jpg writes JPEG to standard output.
    if (parser.isSet(options.format)) {
        const auto chosen = formatFromName(parser.value(options.format));
        if (!chosen)
            return failure(
                forTerminal("CommandLine", "unknown format '%1': use png, jpg, bmp, webp or gif")
                    .arg(withVisibleEscapes(parser.value(options.format))));
        // A name that says one format over bytes of another misleads every reader.
        if (byName && *byName != *chosen && !isStandardOutputName(render.output))
            return failure(forTerminal("CommandLine",
                                       "'%1' is named as %2 but --format asks for %3; rename "
                                       "the file or leave out --format")
                               .arg(withVisibleEscapes(render.output), pictureFormatTitle(*byName),
                                    pictureFormatTitle(*chosen)));
        render.format = *chosen;
    } else if (byName) {
        render.format = *byName;
    } else {
        return failure(forTerminal("CommandLine",
                                   "cannot tell the format of '%1': name it .png, .jpg, "
                                   ".jpeg, .bmp, .webp or .gif, or use --format png, jpg, "
                                   "bmp, webp or gif")
                           .arg(withVisibleEscapes(render.output)));
    }

    // Checked after the format is settled, since only the chosen format decides whether the
    // picture can animate.
    if (parser.isSet(options.animate)) {
        if (!formatAnimates(render.format))
            return failure(forTerminal("CommandLine",
                                       "--animate needs webp or gif; %1 holds one still "
                                       "picture")
                               .arg(pictureFormatTitle(render.format)));
        render.animate = true;
    }
    // The format is checked before the number, so --quality 90 with out.png fails even though 90
    // is valid.
    if (parser.isSet(options.quality)) {
        if (render.format != PictureFormat::Jpeg)
            return failure(
                forTerminal("CommandLine", "--quality is for JPEG; this picture is written as %1")
                    .arg(pictureFormatTitle(render.format)));
        const auto quality = plainNumber(parser.value(options.quality), 1, 100);
        if (!quality)
            return failure(
                forTerminal("CommandLine", "--quality takes a whole number from 1 to 100, not '%1'")
                    .arg(withVisibleEscapes(parser.value(options.quality))));
        render.quality = *quality;
    }
    // Every check has passed, and line carries the full RenderRequest.
    return line;
}

// Works in three stages: refuse a terminal as standard output, encode the picture in memory (the
// typed animation or a single still), then write the bytes. It returns 2 when the terminal is
// refused, 1 for any later failure and 0 on success.
int renderPicture(const RenderRequest& request) {
    // Checked before any work, as gzip does: a picture would only garble the screen.
    if (isStandardOutputName(request.output) && ::isatty(STDOUT_FILENO)) {
        const QString why = QString::fromLatin1(standardOutputIsTerminal);
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(forTerminal("FileWriter", why)));
        return 2;
    }
    // The WebP and GIF encoders come from a module of their own, which has said why
    // it cannot be loaded.
    if (formatAnimates(request.format) && !animationEncoders())
        return 1;
    // The quality reaches only still pictures; an animation is encoded by its format alone.
    const QByteArray bytes =
        request.animate
            ? encodeAnimation(animatePicture(request.engine, request.style, request.query,
                                             request.suggestions, request.scale),
                              request.format)
            : encodePicture(drawPicture(request.engine, request.style, request.query,
                                        request.suggestions, request.scale),
                            request.format, request.quality);
    // The encoders give nothing only when memory runs out; an empty file would pass
    // for a picture.
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "quillfen: %s\n",
                     qPrintable(forTerminal("CommandLine", "out of memory")));
        return 1;
    }

    // writeFile fills this with the reason when it fails, and it then becomes the one-line
    // message.
    QString why;
    // Waiting for a reader (as cp does), but no longer than until an ending signal.
    const bool written = writeFile(request.output, bytes, &why,
                                   std::chrono::milliseconds::max(), endingSignalDescriptor());
    // A signal that came meanwhile ends the program now, by its own action; a file
    // is then either complete in its place or not there at all.
    endIfSignalled();
    if (!written) {
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(writeFailureForTerminal(why)));
        return 1;
    }
    return 0;
}

} // namespace quillfen
