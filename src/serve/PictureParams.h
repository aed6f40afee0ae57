#pragma once

#include "output/PictureFormats.h"
#include "picture/PictureChoice.h"
#include "picture/PictureValues.h"

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// Reads "/{engine}/{style}.{ext}?q=…&s=…&scale=N". The path is compared as it
// stands, never decoded, so no spelling of "..", "%2f" or "%2e" can name anything
// but a 404. Parameters are percent-decoded ("+" is a space) and must be UTF-8;
// a missing q or s takes the window's template text; other parameters are ignored.
std::variant<PictureParams, RequestError> parsePictureTarget(std::string_view target);

// A strong validator of the picture's bytes: a hash of every input, of the
// program's version and of the faces that draw it, quoted as an entity tag. The
// response cache uses it as key.
std::string entityTag(const PictureParams& params, std::string_view facesFingerprint = {});

// What the faces are here, computed once at start-up (after preparePictureFaces()):
// every family there is, and the files of the faces the picture asks for. Another
// font set, or another version of a face, gives
// another fingerprint, and so other entity tags for pictures that may differ.
std::string facesFingerprint();

// The largest file the picture can make in its format, to reserve memory for it
// before it is drawn: the uncompressed pixels and room for the headers.
std::size_t largestFileSize(const PictureParams& params);

// "png", "jpg" or "bmp".
std::string_view formatExtension(PictureFormat format);

// The formats a picture's address may end in, in the order the service lists them.
std::vector<PictureFormat> servedFormats();

} // namespace quillfen
