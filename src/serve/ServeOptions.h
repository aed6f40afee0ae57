#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace quillfen {

// What the routes take from the command line, beyond the pictures themselves.
struct ApiOptions {
    // "https://example.org" or "https://example.org/jokes", never with a slash at the
    // end; empty when not given. Absolute links (a page's preview picture) start with it.
    std::string publicUrl;
    // Whether X-Forwarded-Proto and X-Forwarded-Host name the origin when publicUrl is
    // empty; a bare Host field never does, since any client can send any.
    bool trustProxy = false;
    // Whether POST /mcp answers.
    bool mcp = true;
};

// How the service runs; every field has its command-line option.
struct ServeSettings {
    std::string address = "127.0.0.1";
    unsigned short port = 8080;
    int workers = 1;     // render threads
    int queueLimit = 64; // pictures waiting for a worker before 503
    std::size_t cacheBytes = 64u << 20;
    // Answers drawn, being drawn or unsent may hold this much; past it, 503.
    std::size_t maxPendingBytes = 64u << 20;
    // "stderr", "off" or a file's path.
    std::string accessLog = "stderr";
    // A whole request must arrive within this, counted from the connection or the
    // previous response: it is the keep-alive idle time and the slow-client limit.
    std::chrono::milliseconds requestTimeout{10000};
    // After SIGTERM: how long requests already taken may still run.
    std::chrono::milliseconds shutdownDeadline{10000};
    ApiOptions api;
};

// What the command line asks for.
struct ServeCommand {
    enum class Action { Serve, Print, Fail };
    Action action = Action::Serve;
    QString text; // what to print, or the one-line error
    ServeSettings settings;
};

// "https://Example.org:8443/jokes/" as "https://example.org:8443/jokes"; nothing for
// what is not an http or https address with a host (a query, a fragment or a user
// name make no public address either).
std::optional<std::string> publicOrigin(const QString& text);

// Reads the arguments (the program's name first); defaults to one worker per core.
ServeCommand parseServeCommand(const QStringList& arguments);

} // namespace quillfen
