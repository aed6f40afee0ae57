#pragma once

#include "serve/HttpApi.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillfen {

// What programs other than a browser on the page ask for: GET /templates, POST
// /pictures and POST /mcp; nothing for every other route.
std::optional<Answer> apiAnswer(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
                                std::string_view facesFingerprint, const ApiOptions& options);

// Cross-origin access to the public, read-only routes (the pictures, /templates,
// /openapi.json, the short links): "Access-Control-Allow-Origin: *", since they
// hold no credentials and no state, and a preflight's answers. Other routes are
// left as they are.
void allowCrossOrigin(const HttpRequest& request, HttpResponse& response);

// The longest body the request's route reads: a picture's JSON for POST /pictures
// and /mcp, a little for every other (read only to answer it).
inline constexpr std::size_t plainBodyLimit = 16 * 1024;
std::size_t bodyLimitOf(const HttpRequest& head);

// 405 naming the allowed methods ("POST, OPTIONS"), and the 204 that answers OPTIONS.
HttpResponse methodNotAllowed(const HttpRequest& request, std::string_view allowed);
HttpResponse allowedMethods(const HttpRequest& request, std::string_view allowed);

// Whether the Content-Type is JSON: a body in another type (a form, plain text) is
// refused rather than guessed at, which also keeps browsers' cross-origin "simple"
// requests, sent without asking first, from reaching the routes that take JSON.
bool jsonContent(const HttpRequest& request);

// Whether the Accept field names the media type with a weight above zero.
bool acceptsMediaType(const HttpRequest& request, std::string_view type);

// "https://example.org" when the public origin is known (--public-url, or the
// proxy's X-Forwarded-* with --trust-proxy); empty otherwise, and addresses stay
// relative to the service's own.
std::string publicOriginOf(const HttpRequest& request, const ApiOptions& options);

} // namespace quillfen
