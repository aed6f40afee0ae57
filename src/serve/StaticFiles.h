#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>

namespace quillfen {

// A file of the web page, built into the program.
struct StaticFile {
    QByteArray bytes;
    std::string_view mediaType;
    std::string entityTag;
    // The same bytes gzip-compressed, with a tag of their own; empty if that fails.
    QByteArray gzipped;
    std::string gzippedEntityTag;
};

// The file for these bytes: its entity tag, and its gzip form for text.
StaticFile staticFileOf(QByteArray bytes, std::string_view mediaType);

// The page's files by their exact URL path, from a fixed list of built-in
// resources: no path is ever looked up on disk, so none can escape.
std::optional<StaticFile> staticFile(std::string_view path);

} // namespace quillfen
