#pragma once

#include "serve/PictureParams.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <string>
#include <variant>

namespace quillfen {

// The longest JSON body a picture may be asked for with (POST /pictures, and the
// assistants' tool): both texts at their longest with every UTF-16 unit written as
// a six-byte \u escape (2 x 32767 x 6 bytes), and room for the other fields.
inline constexpr std::size_t jsonBodyLimit = 400 * 1024;

// A JSON object of a request body, or why it is none: 400 with a message that
// names the field ("query: not valid UTF-8", "scale: given more than once").
// Stricter than QJsonDocument alone, which takes repeated names (the last wins).
std::variant<QJsonObject, RequestError> jsonObjectOf(QByteArrayView body);

// The picture that a JSON object names, read by the same parser as a GET's
// parameters (see parsePictureTarget); unknown fields and wrong types are refused. The
// prefix goes before every field name in the messages ("arguments.query: …").
std::variant<PictureParams, RequestError> pictureOfJson(const QJsonObject& fields,
                                                        std::string_view prefix = {});

} // namespace quillfen
