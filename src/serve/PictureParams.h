#pragma once

#include "picture/PictureChoice.h"
#include "output/PictureFormats.h"

#include <QString>
#include <string>
#include <string_view>
#include <variant>

namespace quillfen {

// One picture the service can draw: everything the bytes depend on.
struct PictureParams {
    SearchEngine engine = SearchEngine::Baidu;
    PictureStyle style = PictureStyle::DidYouMean;
    PictureFormat format = PictureFormat::Png;
    QString query;
    QString suggestions;
    int scale = 1;
};

// Why a request names no picture: 404 for a path that is not a picture,
// 400 for a bad parameter, with a message that names the parameter.
struct RequestError {
    unsigned status = 400;
    std::string message;
};

// The longest text the window's edit boxes take.
constexpr qsizetype maxTextLength = 32767;

// Reads "/{engine}/{style}.{ext}?q=…&s=…&scale=N". The path is compared as it
// stands, never decoded, so no spelling of "..", "%2f" or "%2e" can name anything
// but a 404. Parameters are percent-decoded ("+" is a space) and must be UTF-8;
// a missing q or s takes the window's template text; other parameters are ignored.
std::variant<PictureParams, RequestError> parsePictureTarget(std::string_view target);

// A strong validator of the picture's bytes: a hash of every input and of the
// program's version, quoted as an entity tag. The response cache uses it as key.
std::string entityTag(const PictureParams& params);

// "png", "jpg" or "bmp", and the matching media type.
std::string_view formatExtension(PictureFormat format);
std::string_view formatMediaType(PictureFormat format);

} // namespace quillfen
