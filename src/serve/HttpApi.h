#pragma once

#include "serve/ByteArrayBody.h"
#include "serve/PictureParams.h"
#include "serve/ServeOptions.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string>

namespace quillfen {

class Metrics;
class ResponseCache;

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<ByteArrayBody>;

// A picture that is neither cached nor known to the client: it must be drawn.
struct PictureOrder {
    PictureParams params;
    std::string entityTag;
};

// What to do with one request.
struct Answer {
    std::string route;                 // the metrics' label of what was asked for
    std::optional<PictureOrder> order; // set when a picture must be drawn first
    HttpResponse response;             // the whole answer when there is no order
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

} // namespace quillfen
