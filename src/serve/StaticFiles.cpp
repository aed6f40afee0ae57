#include "serve/StaticFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <array>
#include <map>
#include <zlib.h>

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
    PageFile{"/openapi.json", ":/api/openapi.json", "application/json"},
    PageFile{"/docs", ":/api/docs.html", "text/html; charset=utf-8"},
};

// The page's first load stays small when its text goes compressed; done once, at
// the first request, since the files never change while the program runs.
QByteArray gzip(const QByteArray& bytes) {
    z_stream stream{};
    // 15 + 16: the largest window, with a gzip header and trailer.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return done ? out : QByteArray();
}

std::map<std::string_view, StaticFile> loadPageFiles() {
    std::map<std::string_view, StaticFile> files;
    for (const PageFile& file : pageFiles) {
        QFile resource(QString::fromLatin1(file.resource));
        if (!resource.open(QIODevice::ReadOnly))
            continue;
        StaticFile loaded{resource.readAll(), file.mediaType, {}, {}, {}};
        loaded.entityTag = '"' +
                           QCryptographicHash::hash(loaded.bytes, QCryptographicHash::Sha256)
                               .left(16)
                               .toHex()
                               .toStdString() +
                           '"';
        loaded.gzipped = gzip(loaded.bytes);
        if (!loaded.gzipped.isEmpty())
            loaded.gzippedEntityTag =
                loaded.entityTag.substr(0, loaded.entityTag.size() - 1) + "-gzip\"";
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
