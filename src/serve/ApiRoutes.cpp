/*
 * Answers the JSON API paths and supplies the HTTP helpers they and the other routes share.
 * apiAnswer dispatches on the path to the pictures, MCP or templates handlers and returns nullopt
 * for any other path, so the caller can go on to its own routes. The pictures handler validates a
 * POST in stages (method, Content-Type, JSON body, picture fields), each failure becoming an error
 * response, and then either returns links to the picture or passes the order to orderPicture for
 * rendering. allowCrossOrigin opens only the public paths to other sites, and bodyLimitOf gives
 * JSON posts their larger body limit.
 */
#include "serve/ApiRoutes.h"

#include "serve/IndexPage.h"

#include "serve/JsonRequests.h"
#include "serve/Mcp.h"

#include <QJsonArray>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

namespace quillfen {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view postOnly = "POST, OPTIONS";

// Strips only spaces and tabs, the whitespace allowed around header list items.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The paths any origin may use: the menu, the API description, the picture endpoint, short links
// under /s/, and every target that parses as a picture; /mcp is not among them.
bool publicPath(std::string_view path) {
    return path == "/templates" || path == "/openapi.json" || path == "/pictures" ||
           path.starts_with("/s/") ||
           std::holds_alternative<PictureParams>(parsePictureTarget(path));
}

// The API names arrive as bytes in a string_view, which need not end in a terminator, so the
// length is passed explicitly.
QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// What a bot needs to build its menu: each choice with its name in the API, its
// Chinese name as the window shows it, and an address to try.
QJsonObject templates(const std::string& base) {
    const QString prefix = QString::fromStdString(base);
    const auto entry = [&](const QString& name, const char* chinese, const QString& example) {
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("chinese"), QString::fromUtf8(chinese)},
                           {QStringLiteral("example"), prefix + example}};
    };
    // The same query string is appended to every example address.
    const QString sample =
        QStringLiteral("?q=%E6%B5%8B%E8%AF%95&s=%E6%B5%8B%E8%AF%95%E4%B8%80%E4%B8%8B");
    QJsonArray engines, styles, formats, scales;
    for (const auto& [engine, chinese] :
         {std::pair{SearchEngine::Baidu, "百度"}, std::pair{SearchEngine::Google, "谷歌"}})
        engines.append(
            entry(latin1(engineName(engine)), chinese,
                  QStringLiteral("/%1/did-you-mean.png").arg(latin1(engineName(engine))) + sample));
    for (const auto& [style, chinese] : {std::pair{PictureStyle::DidYouMean, "你要找的是不是"},
                                         std::pair{PictureStyle::NoResults, "没有找到你搜索的"}})
        styles.append(
            entry(latin1(styleName(style)), chinese,
                  QStringLiteral("/baidu/%1.png").arg(latin1(styleName(style))) + sample));
    for (const PictureFormat format : servedFormats()) {
        const QString extension = latin1(formatExtension(format));
        QJsonObject item =
            entry(extension, (pictureFormatTitle(format) + QStringLiteral(" 图片")).toUtf8(),
                  QStringLiteral("/baidu/did-you-mean.") + extension + sample);
        item.insert(QStringLiteral("mediaType"), pictureMediaType(format));
        formats.append(item);
    }
    // Each scale multiplies the 659 by 127 picture, so scale 2 lists 1318 by 254.
    for (int scale = smallestScale; scale <= largestScale; ++scale) {
        QJsonObject item{
            {QStringLiteral("value"), scale},
            {QStringLiteral("chinese"), QStringLiteral("%1 倍").arg(scale)},
            {QStringLiteral("width"), 659 * scale},
            {QStringLiteral("height"), 127 * scale},
            {QStringLiteral("example"), prefix + QStringLiteral("/baidu/did-you-mean.png") +
                                            sample + QStringLiteral("&scale=%1").arg(scale)}};
        scales.append(item);
    }
    return {{QStringLiteral("engines"), engines},
            {QStringLiteral("styles"), styles},
            {QStringLiteral("formats"), formats},
            {QStringLiteral("scales"), scales}};
}

Answer picturesAnswer(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
                      std::string_view facesFingerprint, const ApiOptions& options) {
    // "picture" labels this answer whichever branch below produces it.
    Answer result{"picture", {}, {}};
    if (request.method() == http::verb::options) {
        result.response = allowedMethods(request, postOnly);
        return result;
    }
    if (request.method() != http::verb::post) {
        result.response = methodNotAllowed(request, postOnly);
        return result;
    }
    // Checked before the body is parsed, so a wrong type gets 415 whatever the body holds.
    if (!jsonContent(request)) {
        result.response = errorResponse(request, 415, "Content-Type: must be application/json");
        return result;
    }
    auto object = jsonObjectOf(request.body());
    if (auto* error = std::get_if<RequestError>(&object)) {
        result.response = errorResponse(request, error->status, error->message);
        return result;
    }
    auto params = pictureOfJson(std::get<QJsonObject>(object));
    if (auto* error = std::get_if<RequestError>(&params)) {
        result.response = errorResponse(request, error->status, error->message);
        return result;
    }
    PictureParams& picture = std::get<PictureParams>(params);
    // A client that takes JSON gets the canonical and short addresses instead of an image, and
    // nothing is rendered for this request.
    if (acceptsMediaType(request, "application/json")) {
        const QString base = QString::fromStdString(publicOriginOf(request, options));
        result.response = jsonResponse(
            request, 200,
            {{QStringLiteral("url"), base + QString::fromStdString(canonicalTarget(picture))},
             {QStringLiteral("short"), base + QString::fromStdString(shortTarget(picture))}});
        return result;
    }
    // The picture params move into the order, and the caller receives whatever orderPicture
    // answers.
    return orderPicture(request, PictureOrder{std::move(picture), {}, {}}, cache, metrics,
                        facesFingerprint);
}

} // namespace

// Names only the first method of the list, so "POST, OPTIONS" gives "use POST", while the Allow
// header carries the full list.
HttpResponse methodNotAllowed(const HttpRequest& request, std::string_view allowed) {
    HttpResponse response = errorResponse(request, 405,
                                          "method not allowed: use " +
                                              std::string(allowed.substr(0, allowed.find(','))));
    response.set(http::field::allow, allowed);
    return response;
}

HttpResponse allowedMethods(const HttpRequest& request, std::string_view allowed) {
    // An empty 204 whose Allow header allowCrossOrigin later copies into a preflight answer.
    HttpResponse response = startResponse(request, 204);
    response.set(http::field::allow, allowed);
    return response;
}

bool jsonContent(const HttpRequest& request) {
    const auto type = request.find(http::field::content_type);
    if (type == request.end())
        return false;
    const std::string_view value = type->value();
    // Parameters after ';' such as a charset are ignored, and the type is compared without regard
    // to case.
    return boost::beast::iequals(trimmed(value.substr(0, value.find(';'))), "application/json");
}

bool acceptsMediaType(const HttpRequest& request, std::string_view type) {
    // A request may carry several Accept headers; each one's comma list is searched.
    const auto [first, last] = request.equal_range(http::field::accept);
    for (auto field = first; field != last; ++field) {
        std::string_view list = field->value();
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view item = list.substr(0, comma);
            // After the last item the list becomes empty, which ends the loop.
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            const std::size_t semicolon = item.find(';');
            if (!boost::beast::iequals(trimmed(item.substr(0, semicolon)), type))
                continue;
            // "q=0" refuses it; any other weight takes it.
            std::string_view weight = semicolon == std::string_view::npos
                                          ? std::string_view()
                                          : trimmed(item.substr(semicolon + 1));
            // "q=0", "q=0.0" and "q=0.000" refuse; in "q=0.5" the digit 5 is not a 0 or a dot, so
            // it accepts.
            if (!(weight.starts_with("q=0") &&
                  weight.find_first_not_of("0.", 2) == std::string_view::npos))
                return true;
        }
    }
    return false;
}

std::optional<Answer> apiAnswer(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
                                std::string_view facesFingerprint, const ApiOptions& options) {
    const std::string_view path = requestPath(request);
    if (path == "/pictures")
        return picturesAnswer(request, cache, metrics, facesFingerprint, options);
    if (path == "/mcp")
        return mcpAnswer(request, cache, metrics, facesFingerprint, options);
    // Any other path is left to the caller's remaining routes.
    if (path != "/templates")
        return std::nullopt;
    Answer result{"templates", {}, {}};
    if (request.method() == http::verb::options)
        result.response = allowedMethods(request, "GET, HEAD, OPTIONS");
    else if (request.method() != http::verb::get && request.method() != http::verb::head)
        result.response = methodNotAllowed(request, "GET, HEAD, OPTIONS");
    else
        result.response = jsonResponse(request, 200, templates(publicOriginOf(request, options)));
    return result;
}

void allowCrossOrigin(const HttpRequest& request, HttpResponse& response) {
    // Other paths get no cross-origin headers, so browsers keep other sites from reading them.
    if (!publicPath(requestPath(request)))
        return;
    response.set(http::field::access_control_allow_origin, "*");
    // A preflight is an OPTIONS request that carries both Origin and
    // Access-Control-Request-Method; a plain OPTIONS is treated like any other answer.
    const bool preflight = request.method() == http::verb::options &&
                           request.count(http::field::origin) != 0 &&
                           request.count(http::field::access_control_request_method) != 0;
    if (!preflight) {
        // What a script on another site may read of the answer beyond the basics.
        response.set(http::field::access_control_expose_headers,
                     "ETag, Content-Disposition, Content-Location, Retry-After");
        return;
    }
    const auto allow = response.find(http::field::allow);
    // Mirrors the Allow header that allowedMethods set; an answer without one gets no allowed
    // methods.
    if (allow != response.end())
        response.set(http::field::access_control_allow_methods, allow->value());
    response.set(http::field::access_control_allow_headers, "Accept, Content-Type, If-None-Match");
    // Browsers may reuse this preflight for 86400 seconds, one day.
    response.set(http::field::access_control_max_age, "86400");
}

std::size_t bodyLimitOf(const HttpRequest& head) {
    const std::string_view path = requestPath(head);
    // Only a POST to one of the two JSON endpoints gets the larger limit; a GET on the same path
    // keeps the plain one.
    if (head.method() == http::verb::post && (path == "/pictures" || path == "/mcp"))
        return jsonBodyLimit;
    return plainBodyLimit;
}

// Empty when the page rule yields no origin, so the links come out as bare paths such as
// "/baidu/did-you-mean.png?…".
std::string publicOriginOf(const HttpRequest& request, const ApiOptions& options) {
    // The page's rule, so that a picture's link and the page's preview agree.
    return pageOrigin(request, options).value_or(std::string());
}

} // namespace quillfen
