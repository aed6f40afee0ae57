#pragma once

#include "output/PictureFormats.h"
#include "picture/PictureChoice.h"
#include "picture/PictureValues.h"

#include <QSize>
#include <QString>
#include <cstddef>
#include <optional>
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
    // The scale drawn at; with width, the smallest scale at least that wide.
    int scale = 1;
    // animate=1: the search being typed, for the formats that animate (WebP, GIF).
    bool animate = false;
    // quality=1..100 for JPEG; 0 when not asked for (the command line's 90). Refused
    // (400) with every other format, none of which is lossy here: WebP is always
    // lossless, GIF a palette.
    int quality = 0;
    // download=1: offered as an attachment to save rather than shown inline.
    bool download = false;
    // width=N: drawn at scale and then reduced to exactly N pixels wide, the
    // height in proportion; 0 when not asked for (scale alone decides).
    int width = 0;
};

// Why a request names no picture: 404 for a path that is not a picture,
// 400 for a bad parameter, with a message that names the parameter.
struct RequestError {
    unsigned status = 400;
    std::string message;
};

// Reads "/{engine}/{style}.{ext}?q=…&s=…&scale=N" (or width=W), with animate,
// quality and download. The path is compared as it
// stands, never decoded, so no spelling of "..", "%2f" or "%2e" can name anything
// but a 404. Parameters are percent-decoded ("+" is a space) and must be UTF-8;
// numbers are plainNumber's; a missing q or s takes the window's template text;
// other parameters are ignored.
std::variant<PictureParams, RequestError> parsePictureTarget(std::string_view target);

// The widest picture width= may ask for: the largest scale's width, 4 × 659.
int largestWidth();

// The rules between parameters, for every way a picture is asked for: animate only
// with a format that animates, quality only with JPEG, width not with scale. With
// width it sets the scale: the smallest whose picture is at least that wide.
std::optional<RequestError> settleParams(PictureParams& params, bool scaleGiven);

// The size of the picture the parameters make: width × its height in proportion
// (rounded, at least 1) with width, or the panel at the scale.
QSize pictureSize(const PictureParams& params);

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

// "png", "jpg", "bmp", "webp" or "gif".
std::string_view formatExtension(PictureFormat format);

// The formats a picture's address may end in, in the order the service lists them.
std::vector<PictureFormat> servedFormats();

// The one GET path and query that names exactly these parameters, with every
// parameter that differs from its default and both texts spelled out:
// "/baidu/did-you-mean.png?q=…&s=…&scale=2". No origin.
std::string canonicalTarget(const PictureParams& params);

// The short link of the same picture, "/s/CODE": the parameters packed, deflated and
// base64url-encoded behind a version byte, so that any replica reads it back and
// nothing is stored. No origin.
std::string shortTarget(const PictureParams& params);

} // namespace quillfen
