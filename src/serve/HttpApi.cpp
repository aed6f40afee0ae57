#include "serve/HttpApi.h"

#include "serve/Metrics.h"
#include "serve/ResponseCache.h"
#include "serve/StaticFiles.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <cctype>
#include <cstdio>

namespace quillfen {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view immutable = "public, max-age=31536000, immutable";

HttpResponse startResponse(const HttpRequest& request, unsigned status) {
    HttpResponse response{http::int_to_status(status), request.version()};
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

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

HttpResponse jsonResponse(const HttpRequest& request, unsigned status, const std::string& json) {
    HttpResponse response = startResponse(request, status);
    response.set(http::field::cache_control, "no-store");
    finish(response, request, "application/json", QByteArray::fromStdString(json + '\n'));
    return response;
}

// Takes the next item off a comma-separated header value, without its spaces.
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

// "baidu-did-you-mean.png", and the search word as the UTF-8 name for browsers.
std::string contentDisposition(const PictureParams& params) {
    const std::string extension(formatExtension(params.format));
    std::string fallback(engineName(params.engine));
    fallback += '-';
    fallback += styleName(params.style);
    fallback += '.';
    fallback += extension;

    std::string named;
    // At most 64 UTF-16 units, never half of a pair (it would encode as "?").
    qsizetype length = std::min<qsizetype>(params.query.size(), 64);
    if (length > 0 && length < params.query.size() && params.query.at(length - 1).isHighSurrogate())
        --length;
    for (const char c : params.query.left(length).toUtf8()) {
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
    std::string value = "inline; filename=\"" + fallback + '"';
    if (!named.empty())
        value += "; filename*=UTF-8''" + named + '.' + extension;
    return value;
}

// Whether the client takes gzip: named in Accept-Encoding and not refused with q=0.
bool acceptsGzip(const HttpRequest& request) {
    const auto header = request.find(http::field::accept_encoding);
    std::string_view list = header == request.end() ? std::string_view() : header->value();
    while (!list.empty()) {
        const std::string_view item = nextListItem(list);
        const std::size_t semicolon = std::min(item.find(';'), item.size());
        std::string_view coding = item.substr(0, semicolon);
        while (coding.ends_with(' '))
            coding.remove_suffix(1);
        if (!boost::beast::iequals(coding, "gzip"))
            continue;
        std::string_view weight = item.substr(semicolon);
        weight.remove_prefix(std::min(weight.size(), weight.find_first_not_of("; ")));
        const std::string_view quality = weight.starts_with("q=") ? weight.substr(2) : "1";
        return quality.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

bool readOnly(const HttpRequest& request) {
    return request.method() == http::verb::get || request.method() == http::verb::head;
}

} // namespace

HttpResponse errorResponse(const HttpRequest& request, unsigned status, std::string_view message) {
    HttpResponse response =
        jsonResponse(request, status, "{\"error\": " + jsonString(message) + '}');
    if (status == 405)
        response.set(http::field::allow, "GET, HEAD");
    return response;
}

HttpResponse busyResponse(const HttpRequest& request) {
    HttpResponse response =
        errorResponse(request, 503, "busy: too many pictures are waiting; try again shortly");
    response.set(http::field::retry_after, "1");
    return response;
}

Answer answer(const HttpRequest& request, ResponseCache& cache, Metrics& metrics) {
    const std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));

    if (path == "/healthz" || path == "/metrics") {
        Answer result{std::string(path.substr(1)), {}, {}};
        if (!readOnly(request))
            result.response = errorResponse(request, 405, "method not allowed: use GET or HEAD");
        else if (path == "/healthz")
            result.response = jsonResponse(request, 200, "{\"status\": \"ok\"}");
        else {
            result.response = startResponse(request, 200);
            result.response.set(http::field::cache_control, "no-store");
            finish(result.response, request, "text/plain; version=0.0.4; charset=utf-8",
                   QByteArray::fromStdString(metrics.text(cache.bytes(), cache.entries())));
        }
        return result;
    }

    if (const auto file = staticFile(path)) {
        Answer result{path == "/" ? "index" : "static", {}, {}};
        if (!readOnly(request)) {
            result.response = errorResponse(request, 405, "method not allowed: use GET or HEAD");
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
                // data: only for the empty icon that keeps browsers from asking for one.
                result.response.set("Content-Security-Policy",
                                    "default-src 'self'; img-src 'self' blob: data:; "
                                    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
                if (gzipped)
                    result.response.set(http::field::content_encoding, "gzip");
                finish(result.response, request, file->mediaType,
                       gzipped ? file->gzipped : file->bytes);
            }
            result.response.set(http::field::vary, "Accept-Encoding");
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
    PictureParams& params = std::get<PictureParams>(parsed);
    Answer result{"picture", {}, {}};
    if (!readOnly(request)) {
        result.response = errorResponse(request, 405, "method not allowed: use GET or HEAD");
        return result;
    }
    PictureOrder order{std::move(params), {}};
    order.entityTag = entityTag(order.params);
    if (auto unchanged = notModified(request, order.entityTag, immutable)) {
        result.response = std::move(*unchanged);
        return result;
    }
    const QByteArray cached = cache.find(order.entityTag);
    metrics.countCacheLookup(!cached.isEmpty());
    if (!cached.isEmpty())
        result.response = pictureResponse(request, order, cached);
    else
        result.order = std::move(order);
    return result;
}

HttpResponse pictureResponse(const HttpRequest& request, const PictureOrder& order,
                             const QByteArray& bytes) {
    if (bytes.isEmpty())
        return errorResponse(request, 500, "the picture could not be drawn");
    HttpResponse response = startResponse(request, 200);
    response.set(http::field::etag, order.entityTag);
    response.set(http::field::cache_control, immutable);
    response.set(http::field::content_disposition, contentDisposition(order.params));
    finish(response, request, formatMediaType(order.params.format), bytes);
    return response;
}

} // namespace quillfen
