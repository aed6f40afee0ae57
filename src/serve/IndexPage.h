#pragma once

#include "picture/PictureChoice.h"
#include "serve/HttpApi.h"
#include "serve/StaticFiles.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace quillfen {

// What the page's form shows, as its address says: "/?e=google&k=no-results&q=…&s=…",
// and "&a=1" where the 动画 switch is on.
struct PageState {
    SearchEngine engine = SearchEngine::Baidu;
    PictureStyle style = PictureStyle::DidYouMean;
    QString query;
    QString suggestions;
    bool animate = false;
};

// Reads the page's query string leniently: a page link always opens, so an unknown
// choice takes the default, a missing text the template's and an overlong one is cut
// at the last whole grapheme within the boxes' limit.
PageState pageStateFrom(std::string_view queryString);

// "https://example.org" (or with a path) that absolute links start with: the
// --public-url, else with --trust-proxy X-Forwarded-Proto and X-Forwarded-Host
// together; nothing otherwise. A bare Host field never names it, since any client
// can send any, and a forged one would put a stranger's address into a preview.
std::optional<std::string> pageOrigin(const HttpRequest& request, const ApiOptions& options);

// The page at "/" for the state, from the page's built-in template: the form filled
// in, the picture's first address, and the head that previews the joke where the link
// is pasted. Its links are absolute under the origin; without one they are paths
// from the root (see the manual page).
std::optional<StaticFile> indexPage(const PageState& state,
                                    const std::optional<std::string>& origin);

} // namespace quillfen
