#pragma once

#include "serve/ByteArrayBody.h"
#include "serve/PictureParams.h"
#include "serve/ServeOptions.h"

#include <QJsonObject>
#include <QJsonValue>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string>

namespace quillfen {

class Metrics;
class ResponseCache;

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<ByteArrayBody>;

// A picture that an assistant's tool call asked for: answered inside the call's
// JSON-RPC result instead of as itself.
struct ToolCall {
    QJsonValue id;             // the JSON-RPC request's
    std::string url;           // the picture's address, absolute when the origin is known
    bool resourceLink = false; // whether the client's protocol version knows such links
    std::string origin;        // the browser client's Origin to let read the answer, if any
};

// A picture that is neither cached nor known to the client: it must be drawn.
struct PictureOrder {
    PictureParams params;
    std::string entityTag;
    std::optional<ToolCall> toolCall;
};

// What to do with one request.
struct Answer {
    std::string route;                 // the metrics' label of what was asked for
    std::optional<PictureOrder> order; // set when a picture must be drawn first
    HttpResponse response;             // the whole answer when there is no order
    bool cached = false;               // the response's picture came from the cache
};

// The service's routes as a function of the request alone (and the cache): no
// sockets and no threads, so the whole API can be tested by calling it. The faces'
// fingerprint goes into every picture's entity tag (see facesFingerprint()).
Answer answer(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
              std::string_view facesFingerprint = {}, const ApiOptions& options = {});

// The answer for a picture named by any route (an address, a short link): from the
// client's copy (304), from the cache, or an order to draw it.
Answer pictureAnswer(const HttpRequest& request, PictureParams params, ResponseCache& cache,
                     Metrics& metrics, std::string_view facesFingerprint = {});

// What RFC 9112 makes a server refuse from the head alone, before any body: a
// missing or repeated Host in HTTP/1.1, a Transfer-Encoding that does not end in
// chunked, a body on GET or HEAD. Answered with 400, and the connection closed.
std::optional<RequestError> headRefusal(const HttpRequest& head);

// The answer to an order, once drawn; empty bytes answer 500.
HttpResponse pictureResponse(const HttpRequest& request, const PictureOrder& order,
                             const QByteArray& bytes);

// {"error": message} with the status, never cached.
HttpResponse errorResponse(const HttpRequest& request, unsigned status, std::string_view message);
// 503 with Retry-After, for a full render queue or too many answers unsent.
HttpResponse busyResponse(const HttpRequest& request);

// The most memory the answer to an order can take once drawn, to reserve before.
std::size_t largestAnswerSize(const PictureOrder& order);

// The building blocks of every route's answer, for the routes in other files.
// The request's path, whatever form its target takes ("http://host/p?q" gives "/p").
std::string_view requestPath(const HttpRequest& request);
// The status line, Date, Server and the fields every answer has.
HttpResponse startResponse(const HttpRequest& request, unsigned status);
// Sets the body, or for HEAD only its length.
void finish(HttpResponse& response, const HttpRequest& request, std::string_view mediaType,
            const QByteArray& body);
// The object and a newline, never cached.
HttpResponse jsonResponse(const HttpRequest& request, unsigned status, const QJsonObject& json);
// The picture from the cache (or 304), or the order to draw it: what GET and POST
// answer alike once they know the picture.
Answer orderPicture(const HttpRequest& request, PictureOrder order, ResponseCache& cache,
                    Metrics& metrics, std::string_view facesFingerprint);

} // namespace quillfen
