#include "serve/StaticFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <array>
#include <map>

namespace quillfen {

namespace {

struct PageFile {
    std::string_view path;
    const char* resource;
    std::string_view mediaType;
};

// The whole list of what the page may serve; a new file gets a line here and in
// the resources of src/serve/CMakeLists.txt.
constexpr std::array pageFiles{
    PageFile{"/", ":/web/index.html", "text/html; charset=utf-8"},
    PageFile{"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    PageFile{"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
};

std::map<std::string_view, StaticFile> loadPageFiles() {
    std::map<std::string_view, StaticFile> files;
    for (const PageFile& file : pageFiles) {
        QFile resource(QString::fromLatin1(file.resource));
        if (!resource.open(QIODevice::ReadOnly))
            continue;
        StaticFile loaded{resource.readAll(), file.mediaType, {}};
        loaded.entityTag = '"' +
                           QCryptographicHash::hash(loaded.bytes, QCryptographicHash::Sha256)
                               .left(16)
                               .toHex()
                               .toStdString() +
                           '"';
        files.emplace(file.path, std::move(loaded));
    }
    return files;
}

} // namespace

std::optional<StaticFile> staticFile(std::string_view path) {
    static const std::map<std::string_view, StaticFile> files = loadPageFiles();
    const auto found = files.find(path);
    if (found == files.end())
        return std::nullopt;
    return found->second;
}

} // namespace quillfen
