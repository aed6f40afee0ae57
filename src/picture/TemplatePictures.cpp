/*
 * Hands out the built-in template JPEGs as byte arrays over the resource data, each looked up once
 * into a function-local static, and the rectangle of each did-you-mean caption; anything not Baidu
 * gets a Google picture, anything not DidYouMean the plain one.
 */
#include "picture/TemplatePictures.h"

#include <QResource>
#include <QString>

namespace quillfen {

namespace {

// The resources are stored uncompressed, so their data can be used in place.
QByteArray builtInBytes(const QString& path) {
    const QResource resource(path);
    Q_ASSERT(resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression);
    // fromRawData wraps the resource memory without copying; a compressed resource would give
    // compressed bytes rather than the JPEG, which the assert catches only in debug builds.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                   qsizetype(resource.size()));
}

} // namespace

QByteArray baiduSuggestPicture() {
    // Looked up on the first call only; every call returns a shallow copy sharing the same raw
    // data.
    static const QByteArray bytes = builtInBytes(QStringLiteral(":/templates/baidu-suggest.jpg"));
    return bytes;
}

QByteArray baiduPlainPicture() {
    static const QByteArray bytes = builtInBytes(QStringLiteral(":/templates/baidu-plain.jpg"));
    return bytes;
}

QByteArray googleSuggestPicture() {
    static const QByteArray bytes = builtInBytes(QStringLiteral(":/templates/google-suggest.jpg"));
    return bytes;
}

QByteArray googlePlainPicture() {
    static const QByteArray bytes = builtInBytes(QStringLiteral(":/templates/google-plain.jpg"));
    return bytes;
}

QList<QByteArray> sharperTemplatesFor(SearchEngine engine, PictureStyle style) {
    static const auto load = [](const char* name) {
        return QList<QByteArray>{
            builtInBytes(QStringLiteral(":/templates/%1@2x.jpg").arg(QLatin1String(name))),
            builtInBytes(QStringLiteral(":/templates/%1@3x.jpg").arg(QLatin1String(name)))};
    };
    // All four lists are built on the first call, whichever pair it asks for.
    static const QList<QByteArray> baiduSuggest = load("baidu-suggest");
    static const QList<QByteArray> baiduPlain = load("baidu-plain");
    static const QList<QByteArray> googleSuggest = load("google-suggest");
    static const QList<QByteArray> googlePlain = load("google-plain");
    if (engine == SearchEngine::Baidu)
        return style == PictureStyle::DidYouMean ? baiduSuggest : baiduPlain;
    return style == PictureStyle::DidYouMean ? googleSuggest : googlePlain;
}

QByteArray templateFor(SearchEngine engine, PictureStyle style) {
    if (engine == SearchEngine::Baidu)
        return style == PictureStyle::DidYouMean ? baiduSuggestPicture() : baiduPlainPicture();
    return style == PictureStyle::DidYouMean ? googleSuggestPicture() : googlePlainPicture();
}

QRect captionArea(SearchEngine engine, PictureStyle style) {
    if (style != PictureStyle::DidYouMean)
        return {};
    // Around the caption's ink (Baidu x 15 to 122, y 103 to 115; Google x 227 to 326,
    // y 106 to 121), in whole blocks of 8 rows and columns.
    if (engine == SearchEngine::Baidu)
        return QRect(QPoint(8, 96), QPoint(135, 119));
    return QRect(QPoint(224, 104), QPoint(335, 126));
}

} // namespace quillfen
