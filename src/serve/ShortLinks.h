#pragma once

#include "serve/PictureParams.h"

#include <string_view>
#include <variant>

namespace quillfen {

// A short link read back (shortTarget() makes them): the picture it names, and
// whether it asks for the picture itself ("/s/CODE.png") rather than for the way to
// its canonical address ("/s/CODE").
struct ShortLink {
    PictureParams params;
    bool direct = false;
};

// Whether the path is under "/s/", the short links' own folder.
bool isShortTarget(std::string_view target);

// Reads "/s/CODE" or "/s/CODE.ext"; the extension overrides the format packed in the
// code, and the picture must then still follow settleParams(). A query is ignored.
// 404 for a code of a packing version this program does not know; 400 naming the
// problem for one that is not base64url, does not inflate, inflates past the texts'
// bounds, has bytes after its end, or packs a bad value.
std::variant<ShortLink, RequestError> parseShortTarget(std::string_view target);

} // namespace quillfen
