#pragma once

#include "serve/HttpApi.h"

#include <string_view>

namespace quillfen {

// POST /mcp: the Model Context Protocol over its streamable HTTP transport, without
// sessions (every request stands alone) and with one tool, make_search_joke, whose
// arguments are POST /pictures' fields. JSON-RPC errors come as JSON-RPC errors;
// 404 when ApiOptions::mcp is off; 403 for a browser page of a foreign origin.
Answer mcpAnswer(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
                 std::string_view facesFingerprint, const ApiOptions& options);

// The tool call's result once its picture is drawn: the picture as image content
// (base64) and its address, as text and, where the client knows them, as a link.
HttpResponse toolCallResponse(const HttpRequest& request, const PictureOrder& order,
                              const QByteArray& bytes);

} // namespace quillfen
