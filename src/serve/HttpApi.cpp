#include "serve/HttpApi.h"

#include "picture/PictureValues.h"
#include "serve/IndexPage.h"
#include "serve/ApiRoutes.h"
#include "serve/Mcp.h"
#include "serve/Metrics.h"
#include "serve/ResponseCache.h"
#include "serve/ShortLinks.h"
#include "serve/StaticFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/verb.hpp>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace quillfen {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view immutable = "public, max-age=31536000, immutable";
constexpr std::string_view allowed = "GET, HEAD, OPTIONS";
constexpr std::size_t longestContentLocation = 2048;

// The IMF-fixdate of RFC 9110, always in English and GMT.
std::string httpDate() {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                  utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

} // namespace

HttpResponse startResponse(const HttpRequest& request, unsigned status) {
    HttpResponse response{http::int_to_status(status), request.version()};
    response.set(http::field::date, httpDate());
    response.set(http::field::server, "quillfen-serve/" QUILLFEN_VERSION);
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(request.keep_alive());
    return response;
}

// Sets the body, or for HEAD only its length.
void finish(HttpResponse& response, const HttpRequest& request, std::string_view mediaType,
            const QByteArray& body) {
    response.set(http::field::content_type, mediaType);
    if (request.method() == http::verb::head) {
        response.content_length(std::uint64_t(body.size()));
    } else {
        response.body() = body;
        response.prepare_payload();
    }
}

HttpResponse jsonResponse(const HttpRequest& request, unsigned status, const QJsonObject& json) {
    HttpResponse response = startResponse(request, status);
    response.set(http::field::cache_control, "no-store");
    finish(response, request, "application/json",
           QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n');
    return response;
}

namespace {

// Takes the next item off a comma-separated header value, without its spaces.
// Hand-written for If-None-Match: entity tags are quoted strings, which Beast's
// token_list stops at.
std::string_view nextListItem(std::string_view& list) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
        item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
        item.remove_suffix(1);
    return item;
}

// Whether If-None-Match names the tag; weak and strong tags compare alike here.
bool matchesTag(std::string_view ifNoneMatch, std::string_view tag) {
    while (!ifNoneMatch.empty()) {
        std::string_view item = nextListItem(ifNoneMatch);
        if (item.starts_with("W/"))
            item.remove_prefix(2);
        if (item == "*" || item == tag)
            return true;
    }
    return false;
}

// 304 when the client holds the tag already.
std::optional<HttpResponse> notModified(const HttpRequest& request, const std::string& tag,
                                        std::string_view cacheControl) {
    // Several If-None-Match lines make one list, as any repeated field does.
    const auto [first, last] = request.equal_range(http::field::if_none_match);
    if (std::none_of(first, last,
                     [&](const auto& field) { return matchesTag(field.value(), tag); }))
        return std::nullopt;
    HttpResponse response = startResponse(request, 304);
    response.set(http::field::etag, tag);
    response.set(http::field::cache_control, cacheControl);
    return response;
}

// The search word, cut for a file name.
QString nameOfQuery(const QString& query) {
    return graphemesWithin(query, 64);
}

// "baidu-did-you-mean.png", and the search word as the UTF-8 name for browsers.
std::string contentDisposition(const PictureParams& params) {
    const std::string extension(formatExtension(params.format));
    std::string fallback(engineName(params.engine));
    fallback += '-';
    fallback += styleName(params.style);
    fallback += '.';
    fallback += extension;

    std::string named;
    for (const char c : nameOfQuery(params.query).toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.') {
            named += c;
        } else if (byte < 0x20 || c == '/' || c == '\\' || c == 0x7f) {
            named += '_'; // nothing that a file system could take as a folder
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            named += escaped;
        }
    }
    // download=1 asks the browser to save the file rather than show it.
    std::string value = std::string(params.download ? "attachment" : "inline") +
                        "; filename=\"" + fallback + '"';
    if (!named.empty())
        value += "; filename*=UTF-8''" + named + '.' + extension;
    return value;
}

// A weight of RFC 9110 §12.4.2 ("0", "0.5", "1.000"); a malformed one counts as 1.
bool weightIsZero(std::string_view weight) {
    if (weight.size() >= 2 && weight.front() == '"' && weight.back() == '"')
        weight = weight.substr(1, weight.size() - 2);
    return !weight.empty() && weight.front() == '0' &&
           weight.find_first_not_of("0.") == std::string_view::npos;
}

// Whether the client takes gzip: named (or "*") in Accept-Encoding and not refused
// with q=0. Several lines of the field make one list.
bool acceptsGzip(const HttpRequest& request) {
    std::optional<bool> named;
    std::optional<bool> anyCoding;
    const auto [first, last] = request.equal_range(http::field::accept_encoding);
    for (auto field = first; field != last; ++field)
        for (const auto& [coding, parameters] : http::ext_list(field->value())) {
            bool refused = false;
            for (const auto& [name, value] : parameters)
                if (boost::beast::iequals(name, "q"))
                    refused = weightIsZero(value);
            if (boost::beast::iequals(coding, "gzip"))
                named = !refused;
            else if (coding == "*")
                anyCoding = !refused;
        }
    return named.value_or(anyCoding.value_or(false));
}

bool readOnly(const HttpRequest& request) {
    return request.method() == http::verb::get || request.method() == http::verb::head;
}

// "http://host/path?query" as "/path?query". Servers must take the absolute form
// (RFC 9112 §3.2.2); the authority is the client's business here, since every
// name of this service draws the same pictures.
std::string_view originForm(std::string_view target) {
    const std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || target.starts_with('/'))
        return target;
    const std::string_view name = target.substr(0, scheme);
    if (!boost::beast::iequals(name, "http") && !boost::beast::iequals(name, "https"))
        return target;
    const std::string_view rest = target.substr(scheme + 3);
    const std::size_t path = rest.find_first_of("/?");
    if (path == std::string_view::npos)
        return "/";
    // "http://host?q" has an empty path, which is "/".
    return rest[path] == '/' ? rest.substr(path) : std::string_view("/");
}

HttpResponse optionsResponse(const HttpRequest& request) {
    HttpResponse response = startResponse(request, 204);
    response.set(http::field::allow, allowed);
    return response;
}

} // namespace

std::optional<RequestError> headRefusal(const HttpRequest& head) {
    if (head.version() >= 11 && head.count(http::field::host) != 1)
        return RequestError{400, head.count(http::field::host) == 0
                                     ? "an HTTP/1.1 request needs a Host field"
                                     : "more than one Host field"};
    const auto [first, last] = head.equal_range(http::field::transfer_encoding);
    if (first != last) {
        // RFC 9112 §6.3: without "chunked" last the body's end cannot be known, and
        // HTTP/1.0 has no transfer codings at all.
        std::string_view final;
        for (auto field = first; field != last; ++field)
            for (const auto coding : http::token_list(field->value()))
                final = coding;
        if (head.version() < 11 || !boost::beast::iequals(final, "chunked"))
            return RequestError{400, "a Transfer-Encoding must end in chunked"};
    }
    const bool body = first != last || head.count(http::field::content_length) != 0;
    if (readOnly(head) && body) {
        const auto length = head.find(http::field::content_length);
        if (first != last || (length != head.end() && length->value() != "0"))
            return RequestError{400, "a GET or HEAD request takes no body"};
    }
    return std::nullopt;
}

HttpResponse errorResponse(const HttpRequest& request, unsigned status, std::string_view message) {
    HttpResponse response = jsonResponse(
        request, status,
        {{QStringLiteral("error"), QString::fromUtf8(message.data(), qsizetype(message.size()))}});
    if (status == 405)
        response.set(http::field::allow, allowed);
    return response;
}

HttpResponse busyResponse(const HttpRequest& request) {
    HttpResponse response =
        errorResponse(request, 503, "busy: too many pictures are waiting; try again shortly");
    response.set(http::field::retry_after, "1");
    allowCrossOrigin(request, response);
    return response;
}

std::string_view requestPath(const HttpRequest& request) {
    const std::string_view target = originForm(request.target());
    return target.substr(0, target.find('?'));
}

// Every route but those of ApiRoutes.cpp, which answer() asks first.
static Answer answerRoute(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
                          std::string_view facesFingerprint, const ApiOptions& options) {
    const std::string_view target = originForm(request.target());
    const std::string_view path = target.substr(0, target.find('?'));
    const auto notAllowed = [&request] {
        return errorResponse(request, 405, "method not allowed: use GET or HEAD");
    };

    if (request.method() == http::verb::connect)
        return {"other", {}, notAllowed()};
    if (target == "*")
        return {"other",
                {},
                request.method() == http::verb::options
                    ? optionsResponse(request)
                    : errorResponse(request, 400, "only OPTIONS applies to the whole server")};

    if (path == "/healthz" || path == "/metrics") {
        Answer result{std::string(path.substr(1)), {}, {}};
        if (request.method() == http::verb::options)
            result.response = optionsResponse(request);
        else if (!readOnly(request))
            result.response = notAllowed();
        else if (path == "/healthz")
            result.response = jsonResponse(request, 200, {{QStringLiteral("status"), "ok"}});
        else {
            result.response = startResponse(request, 200);
            result.response.set(http::field::cache_control, "no-store");
            finish(result.response, request, "text/plain; version=0.0.4; charset=utf-8",
                   QByteArray::fromStdString(metrics.text(cache.bytes(), cache.entries())));
        }
        return result;
    }

    // The page's own address holds its state, which its head and form are made from.
    std::optional<StaticFile> file;
    if (path == "/") {
        const std::string_view query =
            path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
        file = indexPage(pageStateFrom(query), pageOrigin(request, options));
    } else {
        file = staticFile(path);
    }
    if (file) {
        Answer result{path == "/" ? "index" : "static", {}, {}};
        if (request.method() == http::verb::options) {
            result.response = optionsResponse(request);
        } else if (!readOnly(request)) {
            result.response = notAllowed();
        } else {
            const bool gzipped = !file->gzipped.isEmpty() && acceptsGzip(request);
            const std::string& tag = gzipped ? file->gzippedEntityTag : file->entityTag;
            if (auto unchanged = notModified(request, tag, "no-cache")) {
                result.response = std::move(*unchanged);
            } else {
                result.response = startResponse(request, 200);
                result.response.set(http::field::etag, tag);
                // Revalidated on every load, so a new version shows at once.
                result.response.set(http::field::cache_control, "no-cache");
                result.response.set("Referrer-Policy", "no-referrer");
                // The page, its service worker, manifest and icons all come from here;
                // blob: is the picture the script fetched.
                result.response.set("Content-Security-Policy",
                                    "default-src 'self'; img-src 'self' blob:; "
                                    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
                if (gzipped)
                    result.response.set(http::field::content_encoding, "gzip");
                finish(result.response, request, file->mediaType,
                       gzipped ? file->gzipped : file->bytes);
            }
            // The proxy's fields name the origin the page's links start with.
            const bool forwarded = path == "/" && options.trustProxy && options.publicUrl.empty();
            result.response.set(http::field::vary,
                                forwarded ? "Accept-Encoding, X-Forwarded-Proto, X-Forwarded-Host"
                                          : "Accept-Encoding");
        }
        return result;
    }

    if (isShortTarget(path)) {
        auto link = parseShortTarget(target);
        if (const auto* error = std::get_if<RequestError>(&link))
            return {"short", {}, errorResponse(request, error->status, error->message)};
        ShortLink& found = std::get<ShortLink>(link);
        std::string location;
        if (!found.direct)
            location = (options.publicUrl.empty() ? std::string("..") : options.publicUrl) +
                       canonicalTarget(found.params);
        // RFC 9110 asks every client for 8000 octets of address, and many stop there;
        // past that the link answers the picture itself (a 32767-character text is an
        // address of 590 kB, past even a header field's 64 kB here).
        if (found.direct || location.size() > 8000) {
            Answer result = pictureAnswer(request, std::move(found.params), cache, metrics,
                                          facesFingerprint);
            result.route = "short";
            return result;
        }
        Answer result{"short", {}, {}};
        if (request.method() == http::verb::options) {
            result.response = optionsResponse(request);
        } else if (!readOnly(request)) {
            result.response = notAllowed();
        } else {
            // 301: the code names the same picture for ever, and only GET and HEAD get
            // here, where 308 would mean the same to the few clients that know it.
            // Without a public address the link is relative ("../baidu/…"), so it holds
            // behind a proxy that serves the service under a path of its own.
            result.response = startResponse(request, 301);
            result.response.set(http::field::location, location);
            result.response.set(http::field::cache_control, immutable);
            finish(result.response, request, "text/plain; charset=utf-8", {});
        }
        return result;
    }

    auto parsed = parsePictureTarget(target);
    if (const auto* error = std::get_if<RequestError>(&parsed)) {
        const bool picture = error->status != 404;
        return {picture ? "picture" : "other",
                {},
                errorResponse(request, error->status, error->message)};
    }
    return pictureAnswer(request, std::move(std::get<PictureParams>(parsed)), cache, metrics,
                         facesFingerprint);
}

Answer pictureAnswer(const HttpRequest& request, PictureParams params, ResponseCache& cache,
                     Metrics& metrics, std::string_view facesFingerprint) {
    Answer result{"picture", {}, {}};
    if (request.method() == http::verb::options) {
        result.response = optionsResponse(request);
        return result;
    }
    if (!readOnly(request)) {
        result.response = errorResponse(request, 405, "method not allowed: use GET or HEAD");
        return result;
    }
    return orderPicture(request, PictureOrder{std::move(params), {}, {}}, cache, metrics,
                        facesFingerprint);
}

Answer answer(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
              std::string_view facesFingerprint, const ApiOptions& options) {
    auto result = apiAnswer(request, cache, metrics, facesFingerprint, options);
    if (!result)
        result = answerRoute(request, cache, metrics, facesFingerprint, options);
    allowCrossOrigin(request, result->response);
    return std::move(*result);
}

Answer orderPicture(const HttpRequest& request, PictureOrder order, ResponseCache& cache,
                    Metrics& metrics, std::string_view facesFingerprint) {
    Answer result{order.toolCall ? "mcp" : "picture", {}, {}};
    metrics.countPicture(std::string(formatExtension(order.params.format)), order.params.animate);
    order.entityTag = entityTag(order.params, facesFingerprint);
    if (!order.toolCall) {
        if (auto unchanged = notModified(request, order.entityTag, immutable)) {
            result.response = std::move(*unchanged);
            return result;
        }
    }
    const QByteArray cached = cache.find(order.entityTag);
    metrics.countCacheLookup(!cached.isEmpty());
    result.cached = !cached.isEmpty();
    if (result.cached)
        result.response = pictureResponse(request, order, cached);
    else
        result.order = std::move(order);
    return result;
}

std::size_t largestAnswerSize(const PictureOrder& order) {
    const std::size_t file = largestFileSize(order.params);
    // A tool's answer holds the file in base64, the picture's address twice (as
    // text and as a link), and a little JSON around them.
    return order.toolCall ? (file + 2) / 3 * 4 + 2 * order.toolCall->url.size() + 4096 : file;
}

HttpResponse pictureResponse(const HttpRequest& request, const PictureOrder& order,
                             const QByteArray& bytes) {
    if (order.toolCall)
        return toolCallResponse(request, order, bytes);
    if (bytes.isEmpty())
        return errorResponse(request, 500, "the picture could not be drawn");
    HttpResponse response = startResponse(request, 200);
    allowCrossOrigin(request, response);
    // POST /pictures: the same picture has this address too, named when it is short
    // enough for every header buffer on the way (nginx's is 4 KiB by default; Beast
    // throws past 64 KiB).
    if (request.method() == http::verb::post) {
        const std::string target = canonicalTarget(order.params);
        if (target.size() <= longestContentLocation)
            response.set(http::field::content_location, target);
    }
    response.set(http::field::etag, order.entityTag);
    response.set(http::field::cache_control, immutable);
    response.set(http::field::content_disposition, contentDisposition(order.params));
    finish(response, request, pictureMediaType(order.params.format).toStdString(), bytes);
    return response;
}

} // namespace quillfen
