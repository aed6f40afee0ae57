/*
 * Turns the service's command line into a ServeCommand that either prints help or the version,
 * fails with a one-line message, or serves with checked ServeSettings. parseServeCommand declares
 * the options, parses them, and answers help and version before anything else is checked. It then
 * validates the listen address, each numeric option against its own range, and the public URL
 * through publicOrigin. Each error returns at once as a Fail command, so a Serve command only
 * comes back when every value passed.
 */
#include "serve/ServeOptions.h"

#include "app/Translations.h"
#include "picture/PictureValues.h"

#include <QCommandLineParser>
#include <QUrl>
#include <boost/asio/ip/address.hpp>
#include <optional>
#include <thread>

namespace quillfen {

namespace {

// Builds the Fail result that every error path returns; its settings keep their defaults and are
// not used.
ServeCommand failure(const QString& message) {
    ServeCommand command;
    command.action = ServeCommand::Action::Fail;
    command.text = message;
    return command;
}

} // namespace

std::optional<std::string> publicOrigin(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    // Rebuilt from its parts, so the host is lower case and IDNA-encoded, as links need it.
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    origin.setPort(url.port());
    return (origin.toString(QUrl::FullyEncoded) + path).toStdString();
}

ServeCommand parseServeCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves Quillfen's pictures over HTTP: "
        "GET /{baidu|google}/{did-you-mean|no-results}.{png|jpg|bmp}?q=…&s=…&scale=1…4"));
    // Not addHelpOption(): its --help-all promises Qt's own options, which the service
    // takes none of; --help-all stays a name for the same help.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"),
                                   QStringLiteral("help-all")},
                                  QStringLiteral("Displays help on commandline options."));
    // The help option is added before the version option.
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("The address and port to listen on (default 127.0.0.1:8080; port 0 "
                       "picks a free one). [::1]:8080 for IPv6."),
        QStringLiteral("address:port"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption workers(QStringLiteral("workers"),
                                     QStringLiteral("Render threads (default one per core)."),
                                     QStringLiteral("n"));
    const QCommandLineOption queue(
        QStringLiteral("queue"),
        QStringLiteral("Pictures that may wait for a worker; past that, 503 (default 64)."),
        QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption cache(QStringLiteral("cache-mb"),
                                   QStringLiteral("Memory for finished pictures, in MiB; 0 turns "
                                                  "the cache off (default 64)."),
                                   QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption pending(
        QStringLiteral("max-pending-mb"),
        QStringLiteral("Memory for answers being drawn or waiting to be sent, and for long "
                       "request heads being read, in MiB; past it, 503 (default 64)."),
        QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption accessLog(
        QStringLiteral("access-log"),
        QStringLiteral("Where the access log goes: stderr, off, or a file (opened again on "
                       "SIGHUP; default stderr)."),
        QStringLiteral("stderr|off|file"), QStringLiteral("stderr"));
    const QCommandLineOption requestTimeout(
        QStringLiteral("request-timeout"),
        QStringLiteral("Seconds a connection may take to send a whole request, idle time "
                       "included (default 10)."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption shutdownTimeout(
        QStringLiteral("shutdown-timeout"),
        QStringLiteral("Seconds that requests already taken may run after SIGTERM (default 10)."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption publicUrl(
        QStringLiteral("public-url"),
        QStringLiteral("The address people reach the service at, like https://example.org; "
                       "links that must be absolute (a page's preview picture) start with it."),
        QStringLiteral("url"));
    const QCommandLineOption trustProxy(
        QStringLiteral("trust-proxy"),
        QStringLiteral("Take the address people use from X-Forwarded-Proto and "
                       "X-Forwarded-Host when --public-url is not given; only behind a "
                       "proxy that sets both."));
    const QCommandLineOption noMcp(QStringLiteral("no-mcp"),
                                   QStringLiteral("Turns the assistants' tool (POST /mcp) off."));
    parser.addOptions({listen, workers, queue, cache, pending, accessLog, requestTimeout,
                       shutdownTimeout, publicUrl, trustProxy, noMcp});

    // Fails on an unknown option or on an option whose value is missing.
    if (!parser.parse(arguments))
        return failure(optionErrorForTerminal(parser.errorText()));
    ServeCommand command;
    // When both flags are given, the version is printed.
    if (parser.isSet(version) || parser.isSet(help)) {
        command.action = ServeCommand::Action::Print;
        // section('\n', 1) drops the first line of Qt's help text, which is its own usage line,
        // and the prefix given here takes its place.
        command.text =
            parser.isSet(version)
                ? QStringLiteral("quillfen-serve %1\n").arg(QStringLiteral(QUILLFEN_VERSION))
                // Parsed before any application object exists, Qt cannot name the
                // program in the usage line; it is said here.
                : QStringLiteral("Usage: quillfen-serve [options]\n") +
                      parser.helpText().section(QLatin1Char('\n'), 1);
        return command;
    }
    // Extra words are checked only after help and version, so "--help foo" still prints the help.
    if (!parser.positionalArguments().isEmpty())
        return failure(forTerminal("ServeOptions", "unexpected argument '%1'; see --help")
                           .arg(parser.positionalArguments().constFirst()));

    ServeSettings& settings = command.settings;
    const QString where = parser.value(listen);
    // Splitting at the last colon keeps IPv6 working: "[::1]:8080" gives the host "[::1]", which
    // loses its brackets, and the port "8080".
    const qsizetype colon = where.lastIndexOf(u':');
    QString host = where.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // Port 0 is accepted, since it asks the system for a free port.
    const auto port = plainNumber(where.mid(colon + 1), 0, 65535);
    boost::system::error_code bad;
    // Only IPv4 or IPv6 literals parse, so a host name such as "localhost" sets bad and is
    // refused.
    boost::asio::ip::make_address(host.toStdString(), bad);
    // A missing colon is checked here, after the other two checks, because left(-1) and mid(0) are
    // still harmless on a string with no colon.
    if (colon < 0 || !port || bad)
        return failure(
            forTerminal("ServeOptions",
                        "bad --listen '%1': give an IP address and a port, like 127.0.0.1:8080")
                .arg(where));
    settings.address = host.toStdString();
    settings.port = static_cast<unsigned short>(*port);

    // hardware_concurrency may return 0, so the default worker count is never below 1.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const auto workerCount =
        plainNumber(parser.isSet(workers) ? parser.value(workers) : QString::number(cores), 1, 256);
    const auto queueLimit = plainNumber(parser.value(queue), 0, 1000000);
    const auto cacheMb = plainNumber(parser.value(cache), 0, 1 << 20);
    // Unlike the cache, which 0 turns off, the pending limit must be at least 1 MiB.
    const auto pendingMb = plainNumber(parser.value(pending), 1, 1 << 20);
    const auto requestSeconds = plainNumber(parser.value(requestTimeout), 1, 3600);
    const auto shutdownSeconds = plainNumber(parser.value(shutdownTimeout), 0, 3600);
    if (!workerCount)
        return failure(forTerminal("ServeOptions", "--workers takes a whole number from 1 to 256"));
    if (!queueLimit)
        return failure(
            forTerminal("ServeOptions", "--queue takes a whole number from 0 to 1000000"));
    if (!cacheMb)
        return failure(forTerminal("ServeOptions", "--cache-mb takes a whole number of MiB"));
    if (!pendingMb)
        return failure(forTerminal("ServeOptions",
                                   "--max-pending-mb takes a whole number of MiB, at least 1"));
    // Any text other than an empty one is passed on as it stands, and "stderr", "off" or a path is
    // only told apart by whatever reads accessLog.
    if (parser.value(accessLog).isEmpty())
        return failure(
            forTerminal("ServeOptions", "--access-log takes stderr, off or a file's path"));
    if (!requestSeconds || !shutdownSeconds)
        return failure(forTerminal("ServeOptions", "the timeouts take a whole number of seconds"));
    settings.workers = int(*workerCount);
    settings.queueLimit = int(*queueLimit);
    // MiB become bytes after widening to size_t: 64 gives 67108864, and the largest allowed value,
    // 1 << 20 MiB, gives 1 TiB.
    settings.cacheBytes = std::size_t(*cacheMb) << 20;
    settings.maxPendingBytes = std::size_t(*pendingMb) << 20;
    settings.accessLog = parser.value(accessLog).toStdString();
    // Whole seconds are stored in the millisecond fields, so 10 becomes 10000 ms.
    settings.requestTimeout = std::chrono::seconds(*requestSeconds);
    settings.shutdownDeadline = std::chrono::seconds(*shutdownSeconds);

    // Without the option, publicUrl stays empty.
    if (parser.isSet(publicUrl)) {
        auto url = publicOrigin(parser.value(publicUrl));
        if (!url)
            return failure(forTerminal("ServeOptions",
                                       "bad --public-url '%1': give http:// or https://, a "
                                       "host and at most a path, like https://example.org")
                               .arg(parser.value(publicUrl)));
        settings.api.publicUrl = std::move(*url);
    }
    // trustProxy and mcp are plain flags and can never fail.
    settings.api.trustProxy = parser.isSet(trustProxy);
    settings.api.mcp = !parser.isSet(noMcp);
    return command;
}

} // namespace quillfen
