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
// "/" is not among them: its head and form follow the address (IndexPage.h).
constexpr std::array pageFiles{
    PageFile{"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    PageFile{"/picture-worker.js", ":/web/picture-worker.js", "text/javascript; charset=utf-8"},
    PageFile{"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
    // At the root, so that it may serve the whole origin.
    PageFile{"/sw.js", ":/web/sw.js", "text/javascript; charset=utf-8"},
    PageFile{"/manifest.webmanifest", ":/web/manifest.webmanifest", "application/manifest+json"},
    PageFile{"/favicon.ico", ":/web/favicon.ico", "image/vnd.microsoft.icon"},
    PageFile{"/icons/quillfen-16.png", ":/icons/quillfen-16.png", "image/png"},
    PageFile{"/icons/quillfen-32.png", ":/icons/quillfen-32.png", "image/png"},
    PageFile{"/icons/quillfen-48.png", ":/icons/quillfen-48.png", "image/png"},
    PageFile{"/icons/quillfen-256.png", ":/icons/quillfen-256.png", "image/png"},
    PageFile{"/icons/quillfen-touch-180.png", ":/web/quillfen-touch-180.png", "image/png"},
    PageFile{"/openapi.json", ":/api/openapi.json", "application/json"},
    PageFile{"/docs", ":/api/docs.html", "text/html; charset=utf-8"},
};

// The page's first load stays small when its text goes compressed; done once for
// the files, which never change while the program runs, and for each page asked for.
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
        if (resource.open(QIODevice::ReadOnly))
            files.emplace(file.path, staticFileOf(resource.readAll(), file.mediaType));
    }
    return files;
}

} // namespace

StaticFile staticFileOf(QByteArray bytes, std::string_view mediaType) {
    StaticFile file{std::move(bytes), mediaType, {}, {}, {}};
    const QByteArray hash = QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256);
    file.entityTag = '"' + hash.left(16).toHex().toStdString() + '"';
    // Pictures are compressed already.
    if (!mediaType.starts_with("image/png"))
        file.gzipped = gzip(file.bytes);
    if (!file.gzipped.isEmpty())
        file.gzippedEntityTag = file.entityTag.substr(0, file.entityTag.size() - 1) + "-gzip\"";
    return file;
}

std::optional<StaticFile> staticFile(std::string_view path) {
    static const std::map<std::string_view, StaticFile> files = loadPageFiles();
    const auto found = files.find(path);
    if (found == files.end())
        return std::nullopt;
    return found->second;
}

} // namespace quillfen
