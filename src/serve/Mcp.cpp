/*
 * Answers the MCP endpoint: JSON-RPC 2.0 messages sent one per POST, offering one tool that draws
 * a search-joke picture. mcpAnswer checks in a fixed order (service on, Origin, HTTP method,
 * Accept, Content-Type, the MCP-Protocol-Version header), then the message's envelope, and
 * dispatches initialize, ping, tools/list and tools/call. A tools/call turns its arguments into
 * picture parameters with pictureOfJson and hands orderPicture a PictureOrder whose ToolCall
 * carries the request's id, the picture's address, whether a resource link may be sent, and the
 * allowed origin. toolCallResponse builds the JSON-RPC result from the drawn bytes, reading those
 * values back from that ToolCall.
 */
#include "serve/Mcp.h"

#include "serve/ApiRoutes.h"
#include "serve/JsonRequests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <array>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

namespace quillfen {

namespace http = boost::beast::http;

namespace {

// The protocol's versions that have the streamable HTTP transport, newest first.
// A client asking for another gets the newest, and decides whether to go on.
constexpr std::array versions{"2025-11-25", "2025-06-18", "2025-03-26"};
// What a request without MCP-Protocol-Version speaks, as the transport says.
constexpr const char* unnamedVersion = "2025-03-26";
// The first version whose results may hold resource links.
constexpr const char* linksSince = "2025-06-18";

// Offered by tools/list and the only name that tools/call accepts.
constexpr const char* toolName = "make_search_joke";

// The standard JSON-RPC 2.0 error codes, of which this server uses four.
enum RpcCode {
    parseError = -32700,
    invalidRequest = -32600,
    noMethod = -32601,
    badParams = -32602
};

// Only an exact match counts: a version with an extra suffix is unknown.
bool knownVersion(std::string_view version) {
    return std::find(versions.begin(), versions.end(), version) != versions.end();
}

std::string_view authorityOf(std::string_view origin) {
    const std::size_t scheme = origin.find("://");
    if (scheme == std::string_view::npos)
        return {};
    const std::string_view rest = origin.substr(scheme + 3);
    return rest.substr(0, rest.find('/'));
}

// The transport asks servers to check Origin against DNS rebinding: a page of a
// foreign site must not drive the tool through a browser that reaches this service.
// Clients that are not browsers send none (""); a browser client may run on this
// machine (any port of localhost) or under the public address. Nothing: refused.
std::optional<std::string> allowedOrigin(const HttpRequest& request, const ApiOptions& options) {
    // No Origin header gives an empty string, which means "allowed, not a browser"; nullopt is
    // kept for refusal.
    const auto field = request.find(http::field::origin);
    if (field == request.end())
        return std::string();
    const std::string_view origin = field->value();
    std::string_view host = authorityOf(origin);
    // Drops the port: "[::1]:3000" keeps the brackets and gives "[::1]", while "localhost:5173"
    // gives "localhost".
    host =
        host.starts_with('[') ? host.substr(0, host.find(']') + 1) : host.substr(0, host.find(':'));
    const bool local =
        (origin.starts_with("http://") || origin.starts_with("https://")) &&
        (boost::beast::iequals(host, "localhost") || host == "127.0.0.1" || host == "[::1]");
    const std::string_view publicUrl = options.publicUrl;
    const bool ours =
        !publicUrl.empty() &&
        boost::beast::iequals(origin,
                              publicUrl.substr(0, publicUrl.find('/', publicUrl.find("://") + 3)));
    if (!local && !ours)
        return std::nullopt;
    return std::string(origin);
}

// A browser client may read the answer when its origin passed the check.
void allowOrigin(HttpResponse& response, const std::string& origin) {
    // Vary is set even without CORS headers, because the answer depends on Origin and a shared
    // cache must not reuse it for another origin.
    response.set(http::field::vary, "Origin");
    if (origin.empty())
        return;
    response.set(http::field::access_control_allow_origin, origin);
    // Lets a browser script read the version header of the answer.
    response.set(http::field::access_control_expose_headers, "MCP-Protocol-Version");
}

// The envelope that every answer shares, with the request's id echoed back, or null when the
// message could not be read.
QJsonObject rpc(const QJsonValue& id) {
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
}

HttpResponse rpcResult(const HttpRequest& request, const QJsonValue& id, const QJsonObject& result,
                       const std::string& origin) {
    QJsonObject message = rpc(id);
    message.insert(QStringLiteral("result"), result);
    HttpResponse response = jsonResponse(request, 200, message);
    allowOrigin(response, origin);
    return response;
}

// Errors of the message itself (not JSON, not JSON-RPC) are HTTP 400 too; those
// of a well-formed request come with 200, as the answer to that request.
HttpResponse rpcError(const HttpRequest& request, unsigned status, const QJsonValue& id, int code,
                      const std::string& text, const std::string& origin) {
    QJsonObject message = rpc(id);
    message.insert(QStringLiteral("error"),
                   QJsonObject{{QStringLiteral("code"), code},
                               {QStringLiteral("message"), QString::fromStdString(text)}});
    HttpResponse response = jsonResponse(request, status, message);
    allowOrigin(response, origin);
    return response;
}

// The arguments' schema is POST /pictures' body, as the API's description gives it.
QJsonObject pictureSchema() {
    // Read from the program's Qt resources; if the file cannot be opened, any object is accepted
    // as the schema, and pictureOfJson still checks the arguments.
    QFile file(QStringLiteral(":/api/openapi.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {{QStringLiteral("type"), QStringLiteral("object")}};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QStringLiteral("components"))
        .toObject()
        .value(QStringLiteral("schemas"))
        .toObject()
        .value(QStringLiteral("PictureRequest"))
        .toObject();
}

QJsonObject toolList() {
    // Built on the first call and kept, so the resource is read once; C++ guarantees that this
    // static is initialized only once across threads.
    static const QJsonObject schema = pictureSchema();
    const QJsonObject tool{
        {QStringLiteral("name"), QString::fromLatin1(toolName)},
        {QStringLiteral("title"), QStringLiteral("Search joke picture")},
        {QStringLiteral("description"),
         QStringLiteral("Draws a joke picture of the top of a search engine's result page "
                        "(Baidu or Google): \"did you mean\" (你要找的是不是) with the "
                        "suggestions in red, or \"no results\" (没有找到你搜索的) for the "
                        "query. Returns the picture and its web address.")},
        {QStringLiteral("inputSchema"), schema},
        {QStringLiteral("annotations"), QJsonObject{{QStringLiteral("readOnlyHint"), true},
                                                    {QStringLiteral("destructiveHint"), false},
                                                    {QStringLiteral("idempotentHint"), true},
                                                    {QStringLiteral("openWorldHint"), false}}}};
    return {{QStringLiteral("tools"), QJsonArray{tool}}};
}

// A tool result flagged isError, with the text as content, so the assistant sees the reason rather
// than a protocol error.
QJsonObject toolError(const std::string& text) {
    return {{QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                    {QStringLiteral("text"), QString::fromStdString(text)}}}},
            {QStringLiteral("isError"), true}};
}

} // namespace

Answer mcpAnswer(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
                 std::string_view facesFingerprint, const ApiOptions& options) {
    // The route names the answer for its caller; it turns into "other" when the tool is off.
    Answer result{"mcp", {}, {}};
    if (!options.mcp) {
        result.route = "other";
        // When the tool is off, the path answers like any unknown route.
        result.response = errorResponse(request, 404,
                                        "no such route: the tool for assistants is "
                                        "off (--no-mcp)");
        return result;
    }
    const auto allowed = allowedOrigin(request, options);
    if (!allowed) {
        // A refused origin gets no CORS headers, so a browser page cannot read even this error.
        result.response = errorResponse(request, 403, "Origin: not allowed to use the tool");
        result.response.set(http::field::vary, "Origin");
        return result;
    }
    const std::string& origin = *allowed;
    if (request.method() == http::verb::options) {
        // A CORS preflight: the method and header permissions are sent only to a browser origin,
        // and the browser may cache them for 86400 seconds, one day.
        result.response = allowedMethods(request, "POST, OPTIONS");
        allowOrigin(result.response, origin);
        if (!origin.empty()) {
            result.response.set(http::field::access_control_allow_methods, "POST");
            result.response.set(http::field::access_control_allow_headers,
                                "Accept, Content-Type, MCP-Protocol-Version, Mcp-Session-Id, "
                                "Last-Event-ID");
            result.response.set(http::field::access_control_max_age, "86400");
        }
        return result;
    }
    // GET would open a stream of the server's own messages; it never has any.
    if (request.method() != http::verb::post) {
        result.response = methodNotAllowed(request, "POST, OPTIONS");
        allowOrigin(result.response, origin);
        return result;
    }
    // Used for errors found before the id has been read, so the id sent back is null.
    const auto fail = [&](unsigned status, int code, const std::string& text) {
        result.response = rpcError(request, status, QJsonValue::Null, code, text, origin);
        return result;
    };
    // A request without Accept is served; one that lists types must take JSON or a wildcard.
    if (request.count(http::field::accept) != 0 && !acceptsMediaType(request, "application/json") &&
        !acceptsMediaType(request, "*/*") && !acceptsMediaType(request, "application/*")) {
        result.response = errorResponse(request, 406, "Accept: must take application/json");
        allowOrigin(result.response, origin);
        return result;
    }
    if (!jsonContent(request)) {
        result.response = errorResponse(request, 415, "Content-Type: must be application/json");
        allowOrigin(result.response, origin);
        return result;
    }
    const auto versionField = request.find("MCP-Protocol-Version");
    // Absent, the header means the oldest version; a client that names a version must name one of
    // those listed.
    const std::string version =
        versionField == request.end() ? unnamedVersion : std::string(versionField->value());
    if (!knownVersion(version))
        return fail(400, invalidRequest, "MCP-Protocol-Version: not a version this server speaks");

    auto parsed = jsonObjectOf(request.body());
    if (auto* error = std::get_if<RequestError>(&parsed)) {
        // A batch (an array) was taken until 2025-06-18; no version this server
        // speaks requires it any more.
        const bool batch =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body())).isArray();
        return fail(400, batch ? invalidRequest : parseError,
                    batch ? "batches are not supported: send one message per request"
                          : error->message);
    }
    const QJsonObject message = std::get<QJsonObject>(parsed);
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (message.value(QStringLiteral("jsonrpc")) != QStringLiteral("2.0"))
        return fail(400, invalidRequest, "jsonrpc: must be \"2.0\"");
    const QJsonValue method = message.value(QStringLiteral("method"));
    // A message carrying result or error is the client's reply to a request, which may have no
    // method.
    const bool reply =
        message.contains(QStringLiteral("result")) || message.contains(QStringLiteral("error"));
    if (method.isUndefined() && !reply)
        return fail(400, invalidRequest, "method: missing");
    // A notification, or the client's answer to a request: taken, with nothing to say.
    if (id.isUndefined() || method.isUndefined()) {
        result.response = startResponse(request, 202);
        result.response.set(http::field::cache_control, "no-store");
        result.response.prepare_payload();
        allowOrigin(result.response, origin);
        return result;
    }
    if (!id.isString() && !id.isDouble())
        return fail(400, invalidRequest, "id: must be a string or a number");
    if (!method.isString())
        return fail(400, invalidRequest, "method: must be a string");
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    if (!paramsValue.isUndefined() && !paramsValue.isObject())
        return fail(400, invalidRequest, "params: must be an object");
    // Absent params read as an empty object.
    const QJsonObject params = paramsValue.toObject();
    const auto answerWith = [&](const QJsonObject& value) {
        result.response = rpcResult(request, id, value, origin);
        return result;
    };
    // Errors of a readable request echo its id and come with HTTP 200.
    const auto refuse = [&](int code, const std::string& text) {
        result.response = rpcError(request, 200, id, code, text, origin);
        return result;
    };

    const QString name = method.toString();
    if (name == QStringLiteral("initialize")) {
        const std::string asked =
            params.value(QStringLiteral("protocolVersion")).toString().toStdString();
        // Answers with the version the client asked for when it is known, else the newest; the
        // header checked earlier is validated separately.
        return answerWith(
            {{QStringLiteral("protocolVersion"),
              QString::fromLatin1(knownVersion(asked) ? asked.c_str() : versions.front())},
             {QStringLiteral("capabilities"),
              QJsonObject{
                  {QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
             {QStringLiteral("serverInfo"),
              QJsonObject{{QStringLiteral("name"), QStringLiteral("quillfen-serve")},
                          {QStringLiteral("title"), QStringLiteral("Quillfen")},
                          {QStringLiteral("version"), QStringLiteral(QUILLFEN_VERSION)}}},
             {QStringLiteral("instructions"),
              QStringLiteral("Call make_search_joke to make a joke picture of a search "
                             "engine's result page; texts may be Chinese.")}});
    }
    if (name == QStringLiteral("ping"))
        return answerWith({});
    if (name == QStringLiteral("tools/list"))
        return answerWith(toolList());
    if (name != QStringLiteral("tools/call"))
        return refuse(noMethod, "method not found: " + name.toStdString());

    if (params.value(QStringLiteral("name")).toString() != QLatin1String(toolName))
        return refuse(badParams, "unknown tool: " +
                                     params.value(QStringLiteral("name")).toString().toStdString());
    const QJsonValue arguments = params.value(QStringLiteral("arguments"));
    // Absent arguments become an empty object, so every field takes its default.
    if (!arguments.isUndefined() && !arguments.isObject())
        return refuse(badParams, "arguments: must be an object");
    // Wrong arguments are the tool's error, not the protocol's: the assistant reads
    // the message and may try again.
    auto picture = pictureOfJson(arguments.toObject());
    if (auto* error = std::get_if<RequestError>(&picture))
        return answerWith(toolError(error->message));
    PictureOrder order{std::move(std::get<PictureParams>(picture)), {}, ToolCall{}};
    order.toolCall->id = id;
    // The address is absolute only when the public origin is known; toolCallResponse tests for
    // that before sending a link.
    order.toolCall->url = publicOriginOf(request, options) + canonicalTarget(order.params);
    // The versions are dates written the same way, so comparing the strings orders them in time.
    order.toolCall->resourceLink = version >= linksSince;
    order.toolCall->origin = origin;
    // The picture is drawn or taken from the cache there, and that path's answer is built by
    // toolCallResponse from this order.
    return orderPicture(request, std::move(order), cache, metrics, facesFingerprint);
}

HttpResponse toolCallResponse(const HttpRequest& request, const PictureOrder& order,
                              const QByteArray& bytes) {
    const ToolCall& call = *order.toolCall;
    // No bytes means drawing failed; the call still gets a result, flagged as the tool's error.
    if (bytes.isEmpty())
        return rpcResult(request, call.id, toolError("the picture could not be drawn"),
                         call.origin);
    const QString url = QString::fromStdString(call.url);
    const QString mediaType = pictureMediaType(order.params.format);
    // The picture travels inline as base64, followed by its address as text, so a client without
    // links still gets both.
    QJsonArray content{QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                   {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())},
                                   {QStringLiteral("mimeType"), mediaType}},
                       QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"), url}}};
    // A link needs an absolute address: only with the public origin known.
    if (call.resourceLink && url.startsWith(QStringLiteral("http")))
        content.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("resource_link")},
                        {QStringLiteral("uri"), url},
                        {QStringLiteral("name"),
                         QString::fromStdString(std::string(engineName(order.params.engine)) + '-' +
                                                std::string(styleName(order.params.style)) + '.' +
                                                std::string(formatExtension(order.params.format)))},
                        {QStringLiteral("mimeType"), mediaType}});
    // The id and origin come from the ToolCall that mcpAnswer filled, so the answer matches the
    // request that caused it.
    return rpcResult(request, call.id, {{QStringLiteral("content"), content}}, call.origin);
}

} // namespace quillfen
