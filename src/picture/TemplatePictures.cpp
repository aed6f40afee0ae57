#include "picture/TemplatePictures.h"

#include <QResource>
#include <QString>

namespace quillfen {

namespace {

// The resources are stored uncompressed, so their data can be used in place.
QByteArray builtInBytes(const char* path) {
    const QResource resource(QString::fromLatin1(path));
    Q_ASSERT(resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression);
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                   qsizetype(resource.size()));
}

} // namespace

QByteArray baiduSuggestPicture() {
    static const QByteArray bytes = builtInBytes(":/templates/baidu-suggest.jpg");
    return bytes;
}

QByteArray baiduPlainPicture() {
    static const QByteArray bytes = builtInBytes(":/templates/baidu-plain.jpg");
    return bytes;
}

QByteArray googleSuggestPicture() {
    static const QByteArray bytes = builtInBytes(":/templates/google-suggest.jpg");
    return bytes;
}

QByteArray googlePlainPicture() {
    static const QByteArray bytes = builtInBytes(":/templates/google-plain.jpg");
    return bytes;
}

QByteArray templateFor(SearchEngine engine, PictureStyle style) {
    if (engine == SearchEngine::Baidu)
        return style == PictureStyle::DidYouMean ? baiduSuggestPicture() : baiduPlainPicture();
    return style == PictureStyle::DidYouMean ? googleSuggestPicture() : googlePlainPicture();
}

} // namespace quillfen
