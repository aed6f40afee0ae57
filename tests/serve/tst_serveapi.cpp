// The service's routes called as functions: no sockets, so every status, header
// and picture byte can be checked exactly; and the render pool against one thread.
#include "AnimationDecoding.h"
#include "app/SharedState.h"
#include "output/PictureFormats.h"
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "serve/HttpApi.h"
#include "serve/JsonRequests.h"
#include "serve/Metrics.h"
#include "serve/PictureRenderer.h"
#include "serve/RenderPool.h"
#include "serve/ResponseCache.h"
#include "serve/ServeOptions.h"
#include "serve/ShortLinks.h"
#include "ui/DrawingPanel.h"
#include "ui/MainWindow.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QSemaphore>
#include <QTest>
#include <QUrl>
#include <boost/beast/http/field.hpp>
#include <zlib.h>

using namespace quillfen;
using namespace quillfen::testing;
namespace http = boost::beast::http;

namespace {

// Builds an HTTP/1.1 request, since Beast encodes version 1.1 as 11. The Host header is the only
// one set. The target is passed exactly as given, so malformed percent-encoding, raw bytes and
// absolute forms reach the parser unchanged. The method defaults to GET, and the same helper makes
// the HEAD, POST and OPTIONS requests.
HttpRequest get(const std::string& target, http::verb method = http::verb::get) {
    HttpRequest request{method, target, 11};
    request.set(http::field::host, "localhost");
    return request;
}

template <class Field> std::string header(const HttpResponse& response, Field field) {
    const auto found = response.find(field);
    return found == response.end() ? std::string("<none>") : std::string(found->value());
}

// Returns an empty QString when the body is not JSON or has no "error" string, because a failed
// parse gives an empty object and a missing value converts to empty text. An empty result still
// passes startsWith with an empty prefix.
QString errorOf(const HttpResponse& response) {
    return QJsonDocument::fromJson(response.body()).object().value("error").toString();
}

// The whole answer to a picture request, drawn on this thread when it must be.
HttpResponse respond(const HttpRequest& request, ResponseCache& cache, Metrics& metrics,
                     PictureRenderer& renderer) {
    // answer either finishes the response itself or hands back an order to draw. It finishes it
    // for errors, 304s, redirects and cache hits, and in those cases there is no order and the
    // response is returned untouched.
    Answer result = answer(request, cache, metrics);
    if (!result.order)
        return std::move(result.response);
    // Draws synchronously on the calling thread with the caller's renderer, so one renderer can
    // serve several requests in turn. pictureResponse then builds status and headers from the
    // request, which is why a HEAD request comes back without a body.
    return pictureResponse(request, *result.order, renderer.render(result.order->params));
}

} // namespace

// A Qt Test class: each private slot runs as one test, and a slot ending in _data supplies the
// rows that the slot of the same name without the suffix runs once each.
class ServeApiTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before any test, so buildPlacementTable has been called
    // before the first picture is drawn.
    void initTestCase() { buildPlacementTable(); }
    void pictureTargets_data();
    void pictureTargets();
    void sameBytesAsTheSaveButton_data();
    void sameBytesAsTheSaveButton();
    void scaledLikeDrawPicture_data();
    void scaledLikeDrawPicture();
    void formatsAndHeaders();
    void pictureParameters_data();
    void pictureParameters();
    void widthQualityAndAnimationAgree();
    void shortLinksRoundTrip_data();
    void shortLinksRoundTrip();
    void shortLinkLength();
    void shortLinkCodes_data();
    void shortLinkCodes();
    void defaultTextsAndSpaces();
    void entityTagsAndRevalidation();
    void fileNamesCutBetweenGraphemes_data();
    void fileNamesCutBetweenGraphemes();
    void otherRoutes_data();
    void otherRoutes();
    void cacheAnswersWithoutDrawing();
    void cacheKeepsTheMostRecentWithinItsBudget();
    void poolAgreesWithOneThread_data();
    void poolAgreesWithOneThread();
    void poolRefusesPastItsQueue();
    void poolDropsAbandonedPictures();
    void publicAddresses_data();
    void publicAddresses();
    void jsonFields_data();
    void jsonFields();
    void postSharesTheCacheWithGet();

private:
    // One renderer for the whole object, so pictureParameters, scaledLikeDrawPicture,
    // widthQualityAndAnimationAgree and postSharesTheCacheWithGet draw their rows one after
    // another on the same instance. Any state it keeps between calls is carried across scales,
    // widths and formats.
    PictureRenderer m_scaledRenderer;
};

// Each row is a raw request target, the status answer must give, and for errors the prefix of the
// JSON error message. A 200 row only checks that an order to draw comes back; nothing is drawn.
void ServeApiTest::pictureTargets_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // the start of the error message

    const QByteArray ok = "/baidu/did-you-mean.png";
    // Two engines times two styles times five extensions makes 20 plain paths. Each must route to
    // an order with every parameter left at its default.
    for (const char* engine : {"baidu", "google"})
        for (const char* style : {"did-you-mean", "no-results"})
            for (const char* format : {"png", "jpg", "bmp", "webp", "gif"}) {
                const QByteArray path = QByteArray("/") + engine + '/' + style + '.' + format;
                QTest::newRow(path) << path << 200 << QString();
            }
    QTest::newRow("all parameters") << ok + "?q=a&s=b+c&scale=1" << 200 << QString();
    for (const char* scale : {"2", "3", "4"})
        QTest::addRow("scale %s", scale) << ok + "?scale=" + scale << 200 << QString();
    QTest::newRow("unknown parameter ignored") << ok + "?x=%zz&q=a" << 200 << QString();
    // Exactly 32767 ASCII characters, the largest accepted length. The "too long" row adds one
    // more and must be refused.
    QTest::newRow("longest text") << ok + "?q=" + QByteArray(32767, 'a') << 200 << QString();
    QTest::newRow("empty texts") << ok + "?q=&s" << 200 << QString();
    QTest::newRow("absolute form") << "http://localhost" + ok + "?q=a" << 200 << QString();
    // Parameter values are percent-decoded before they are checked, so an encoded digit passes.
    // The sign, space and other-digit rows show that anything beyond a plain digit still fails
    // after decoding.
    QTest::newRow("scale percent-encoded") << ok + "?scale=%33" << 200 << QString();
    // Each extra parameter at its edge: animate on the two formats that allow it, quality at 1 and
    // 100, download both ways, and width at 1 and 2636. The last target combines width, animate
    // and download.
    const char* fine[] = {"/baidu/did-you-mean.webp?animate=1",    "/google/no-results.gif?animate=1",
                          "/baidu/did-you-mean.gif?animate=0",     "/baidu/did-you-mean.png?animate=0",
                          "/baidu/did-you-mean.jpg?quality=1",     "/baidu/did-you-mean.jpg?quality=100",
                          "/baidu/did-you-mean.png?download=1",    "/baidu/did-you-mean.bmp?download=0",
                          "/baidu/did-you-mean.png?width=1",       "/baidu/did-you-mean.png?width=2636",
                          "/baidu/did-you-mean.gif?width=700&animate=1&download=1"};
    for (const char* target : fine)
        QTest::newRow(target) << QByteArray(target) << 200 << QString();

    // Routing matches the path exactly, with no case folding, no normalising of dot segments and
    // no decoding of %2f, %2e or %00 before the match. Every row here must therefore give 404 "no
    // such picture" instead of reaching a file or another route. "/healthz/" fails even though
    // "/healthz" is served in otherRoutes.
    const char* notFound[] = {"/baidu",
                              "/baidu/",
                              "/baidu/did-you-mean",
                              "/bing/did-you-mean.png",
                              "/baidu/maybe.png",
                              "/baidu/did-you-mean.GIF",
                              "/baidu/did-you-mean.jpeg",
                              "/BAIDU/did-you-mean.png",
                              "//baidu/did-you-mean.png",
                              "/baidu/did-you-mean.png/",
                              "/../baidu/did-you-mean.png",
                              "/baidu/../baidu/did-you-mean.png",
                              "/baidu/%2e%2e/did-you-mean.png",
                              "/%2e%2e/%2e%2e/etc/passwd",
                              "/../../etc/passwd",
                              "/baidu%2fdid-you-mean.png",
                              "/baidu%2Fdid-you-mean.png",
                              "/baidu/did-you-mean%2epng",
                              "/baidu/did-you-mean.png%00",
                              "/baidu\\did-you-mean.png",
                              "/etc/passwd",
                              "/web/index.html",
                              "/index.html",
                              "/templates/baidu-plain.jpg",
                              ":/templates/baidu-plain.jpg",
                              "/baidu/did-you-mean.png.bmp",
                              "/healthz/",
                              "ftp://localhost/baidu/did-you-mean.png"};
    for (const char* target : notFound)
        QTest::newRow(target) << QByteArray(target) << 404 << "no such picture";

    // The message starts with the parameter's name, then the reason. A repeat is refused even with
    // an equal value, as in scale=1&scale=1. A '+' decodes to a space, so "+2" is refused like any
    // other non-digit.
    const struct {
        const char* name;
        const char* query;
        const char* error;
    } bad[] = {
        {"stray percent", "q=%", "q: bad percent-encoding"},
        {"short percent", "q=a%4", "q: bad percent-encoding"},
        {"non-hex percent", "s=%zz", "s: bad percent-encoding"},
        {"invalid UTF-8", "q=%ff", "q: not valid UTF-8"},
        {"overlong UTF-8", "s=%c0%af", "s: not valid UTF-8"},
        {"UTF-8 surrogate", "q=%ed%a0%80", "q: not valid UTF-8"},
        {"cut UTF-8", "q=%e6%b5", "q: not valid UTF-8"},
        {"raw invalid byte", "q=\xff", "q: not valid UTF-8"},
        {"repeated q", "q=a&q=b", "q: given more than once"},
        {"repeated scale", "scale=1&scale=1", "scale: given more than once"},
        {"scale 0", "scale=0", "scale: must be"},
        {"scale 5", "scale=5", "scale: must be"},
        {"scale 1.5", "scale=1.5", "scale: must be"},
        {"scale 01", "scale=01", "scale: must be"},
        {"scale empty", "scale=", "scale: must be"},
        {"scale with a space", "scale=+2", "scale: must be"},
        {"scale with a sign", "scale=%2B2", "scale: must be"},
        {"scale in other digits", "scale=%EF%BC%92", "scale: must be"},
        {"animate on PNG", "animate=1", "animate: only for webp and gif"},
        {"animate 2", "animate=2", "animate: must be 0 or 1"},
        {"animate empty", "animate", "animate: must be 0 or 1"},
        {"quality on PNG", "quality=50", "quality: only for jpg"},
        {"download 01", "download=01", "download: must be 0 or 1"},
        {"repeated download", "download=1&download=1", "download: given more than once"},
        {"width 0", "width=0", "width: must be a whole number from 1 to 2636"},
        {"width 2637", "width=2637", "width: must be a whole number from 1 to 2636"},
        {"width with a sign", "width=%2B5", "width: must be"},
        {"width and scale", "width=300&scale=1", "width: not with scale"},
        {"scale and width", "scale=2&width=300", "width: not with scale"},
    };
    // Every row is appended to the plain PNG path, so a row's query alone decides the error.
    for (const auto& row : bad)
        QTest::newRow(row.name) << ok + '?' + row.query << 400 << row.error;
    // These checks depend on the format: animate is refused for JPEG and BMP, and quality only
    // works with jpg, so WebP is refused too.
    const QByteArray jpg = "/baidu/did-you-mean.jpg";
    QTest::newRow("animate on JPEG") << jpg + "?animate=1" << 400 << "animate: only";
    QTest::newRow("animate on BMP") << QByteArray("/baidu/did-you-mean.bmp?animate=1") << 400 << "animate:";
    QTest::newRow("quality 0") << jpg + "?quality=0" << 400 << "quality: must be";
    QTest::newRow("quality 101") << jpg + "?quality=101" << 400 << "quality: must be";
    QTest::newRow("quality on WebP") << QByteArray("/baidu/did-you-mean.webp?quality=80") << 400
                                     << "quality: only for jpg";
    // The edit box's limit, counted in characters: 32768 Chinese ones are 294912 bytes.
    QTest::newRow("too long") << ok + "?q=" + QByteArray(32768, 'a') << 400
                              << "q: longer than 32767 characters";
    // Each repetition is nine bytes of target but one character once decoded, a three-byte UTF-8
    // sequence. The 32768 repetitions decode to one character too many, showing that the limit
    // counts characters, not bytes.
    QByteArray chinese;
    for (int i = 0; i < 32768; ++i)
        chinese += "%E6%B5%8B";
    QTest::newRow("too long in Chinese")
        << ok + "?s=" + chinese << 400 << "s: longer than 32767 characters";
}

// A fresh cache and fresh metrics for each row, so no row can be answered from another row's
// entry.
void ServeApiTest::pictureTargets() {
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, error);
    // The argument is the cache's budget in bytes, the same unit bytes() reports in
    // cacheKeepsTheMostRecentWithinItsBudget. 1 << 20 is 1048576.
    ResponseCache cache(1 << 20);
    Metrics metrics;
    Answer result = answer(get(target.toStdString()), cache, metrics);
    if (status == 200) {
        // The failure message shows the error text, so a row that was refused unexpectedly says
        // why.
        QVERIFY2(result.order, qPrintable(errorOf(result.response)));
        return;
    }
    QVERIFY(!result.order);
    QCOMPARE(int(result.response.result_int()), status);
    // Errors are JSON with Cache-Control no-store, which in HTTP forbids any cache from keeping
    // them. A refused address can therefore be answered differently later without a stale copy in
    // the way.
    QCOMPARE(header(result.response, http::field::content_type), "application/json");
    QCOMPARE(header(result.response, http::field::cache_control), "no-store");
    QVERIFY2(errorOf(result.response).startsWith(error), qPrintable(errorOf(result.response)));
}

// One row for each of the four engine and style pairs, all with the same texts.
void ServeApiTest::sameBytesAsTheSaveButton_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("style");
    for (const char* engine : {"baidu", "google"})
        for (const char* style : {"did-you-mean", "no-results"})
            QTest::addRow("%s %s", engine, style) << engine << style;
}

// Drives the real window the way a user would. It sets both edit boxes by object name, clicks the
// matching radio buttons, and then reads the drawing panel's surface that the save button would
// write.
void ServeApiTest::sameBytesAsTheSaveButton() {
    QFETCH(QString, engine);
    QFETCH(QString, style);
    MainWindow window;
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_搜索词"))->setText(u"测试 query"_qs);
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_下方词"))->setText(u"一 two  三"_qs);
    window.findChild<QRadioButton*>(engine == "google" ? "单选框_谷歌" : "单选框_百度")->click();
    window
        .findChild<QRadioButton*>(style == "no-results" ? "单选框_没有找到"
                                                        : "单选框_你要找的是不是")
        ->click();
    const DrawingSurface& surface = window.findChild<DrawingPanel*>()->surface();

    ResponseCache cache(1 << 20);
    Metrics metrics;
    PictureRenderer renderer;
    const std::string path = '/' + engine.toStdString() + '/' + style.toStdString();
    // The same two texts as the edit boxes, percent-encoded. '+' and %20 both become a space, and
    // "++" becomes two spaces, so the double space in the second box's text survives into the
    // service's picture.
    const std::string texts = "?q=%E6%B5%8B%E8%AF%95+query&s=%E4%B8%80%20two++%E4%B8%89";
    const HttpResponse bmp = respond(get(path + ".bmp" + texts), cache, metrics, renderer);
    // result_int is unsigned, hence the 200u.
    QCOMPARE(bmp.result_int(), 200u);
    // The save button writes exactly this encoding of the panel.
    QCOMPARE(bmp.body(), encodePicture(surface.picture(), PictureFormat::Bmp));
    // PNG is compared by pixels after decoding, with both sides converted to RGB32 so that the
    // decoder's choice of pixel format cannot cause a mismatch.
    const HttpResponse png = respond(get(path + ".png" + texts), cache, metrics, renderer);
    QCOMPARE(QImage::fromData(png.body(), "PNG").convertToFormat(QImage::Format_RGB32),
             surface.picture().convertToFormat(QImage::Format_RGB32));
}

// Scales 1 to 4 all appear, and each engine and style is drawn at more than one scale.
void ServeApiTest::scaledLikeDrawPicture_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("scale");
    QTest::newRow("baidu did-you-mean 1") << "baidu"
                                          << "did-you-mean" << 1;
    QTest::newRow("baidu did-you-mean 2") << "baidu"
                                          << "did-you-mean" << 2;
    QTest::newRow("google no-results 2") << "google"
                                         << "no-results" << 2;
    QTest::newRow("google did-you-mean 3") << "google"
                                           << "did-you-mean" << 3;
    QTest::newRow("baidu no-results 4") << "baidu"
                                        << "no-results" << 4;
}

// Each row is drawn first by drawPicture directly, then through the service with the shared
// renderer, and the two must agree.
void ServeApiTest::scaledLikeDrawPicture() {
    // One renderer for every scale in turn, as a worker keeps it: each picture must
    // still be the picture layer's own at that scale, never one of another scale.
    QFETCH(QString, engine);
    QFETCH(QString, style);
    QFETCH(int, scale);
    const QImage expected =
        drawPicture(engine == "google" ? SearchEngine::Google : SearchEngine::Baidu,
                    style == "no-results" ? PictureStyle::NoResults : PictureStyle::DidYouMean,
                    u"测试 query"_qs, u"一 two  三"_qs, scale);
    // The picture layer's pixel size is the panel's 659 by 127 times the scale; scale 3 gives 1977
    // by 381.
    QCOMPARE(expected.size(), QSize(659, 127) * scale);

    ResponseCache cache(1 << 20);
    Metrics metrics;
    PictureRenderer& renderer = m_scaledRenderer;
    const std::string path = '/' + engine.toStdString() + '/' + style.toStdString();
    const std::string texts =
        "?q=%E6%B5%8B%E8%AF%95+query&s=%E4%B8%80%20two++%E4%B8%89&scale=" + std::to_string(scale);
    const HttpResponse bmp = respond(get(path + ".bmp" + texts), cache, metrics, renderer);
    QCOMPARE(bmp.result_int(), 200u);
    // BMP is compared byte for byte with what encodePicture makes of the directly drawn picture.
    QCOMPARE(bmp.body(), encodePicture(expected, PictureFormat::Bmp));
    const HttpResponse png = respond(get(path + ".png" + texts), cache, metrics, renderer);
    QImage decoded = QImage::fromData(png.body(), "PNG");
    // The PNG file itself is checked to hold the full scaled pixel count before the ratio is set
    // for the comparison.
    QCOMPARE(decoded.size(), QSize(659, 127) * scale);
    decoded.setDevicePixelRatio(scale); // a file has pixels, not a ratio
    QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32),
             expected.convertToFormat(QImage::Format_RGB32));
    // JPEG is lossy, so only its decoded size is checked.
    const HttpResponse jpg = respond(get(path + ".jpg" + texts), cache, metrics, renderer);
    QCOMPARE(QImage::fromData(jpg.body(), "JPEG").size(), QSize(659, 127) * scale);
}

// Three formats, each checked for magic bytes, media type, length, caching, sniffing and file
// name.
void ServeApiTest::formatsAndHeaders() {
    ResponseCache cache(1 << 20);
    Metrics metrics;
    PictureRenderer renderer;
    const struct {
        const char* extension;
        const char* mediaType;
        const char* magic;
    } formats[] = {{"png", "image/png", "\x89PNG"},
                   {"jpg", "image/jpeg", "\xff\xd8\xff"},
                   {"bmp", "image/bmp", "BM"}};
    for (const auto& format : formats) {
        // The search word contains a slash and a double quote, encoded as "/a%22b", to test how
        // the file name handles them.
        const std::string target =
            std::string("/google/no-results.") + format.extension + "?q=%E6%B5%8B/a%22b";
        const HttpResponse response = respond(get(target), cache, metrics, renderer);
        QCOMPARE(response.result_int(), 200u);
        QVERIFY(response.body().startsWith(format.magic));
        QCOMPARE(header(response, http::field::content_type), format.mediaType);
        // Content-Length must equal the body's size exactly.
        QCOMPARE(header(response, http::field::content_length),
                 std::to_string(response.body().size()));
        // 31536000 seconds is 365 days. Marking the picture immutable relies on the address fixing
        // every input, so the same address always means the same picture.
        QCOMPARE(header(response, http::field::cache_control),
                 "public, max-age=31536000, immutable");
        // The file name's shape is engine-style.extension in the plain parameter, and the search
        // word in the UTF-8 one. In the expected value the slash has become '_' and the quote
        // stays percent-encoded.
        QCOMPARE(header(response, "X-Content-Type-Options"), "nosniff");
        // The search word names the file, without its slash or its quote breaking out.
        QCOMPARE(header(response, http::field::content_disposition),
                 std::string("inline; filename=\"google-no-results.") + format.extension +
                     "\"; filename*=UTF-8''%E6%B5%8B_a%22b." + format.extension);
        // With no scale or width, the default is the panel's own 659 by 127.
        QCOMPARE(QImage::fromData(response.body()).size(), QSize(659, 127));
        // A long word is cut for the name, never through the middle of a character.
        const HttpResponse cut = respond(get(std::string("/google/no-results.") + format.extension +
                                             "?q=" + std::string(63, 'a') + "%F0%9F%98%80"),
                                         cache, metrics, renderer);
        // 63 'a's plus a four-byte UTF-8 character, which is two UTF-16 units, makes 65 units,
        // past the 64 that fileNamesCutBetweenGraphemes shows a name may hold. The pair cannot be
        // split, so only the 63 'a's remain before the extension.
        QVERIFY(header(cut, http::field::content_disposition)
                    .ends_with("''" + std::string(63, 'a') + '.' + format.extension));

        // HEAD: the same head, no body.
        const HttpResponse head = respond(get(target, http::verb::head), cache, metrics, renderer);
        // The HEAD answer is drawn again, since respond never fills the cache. Its Content-Length
        // and ETag must still match the GET's, so the headers cannot depend on whether a body is
        // sent.
        QCOMPARE(head.result_int(), 200u);
        QVERIFY(head.body().isEmpty());
        QCOMPARE(header(head, http::field::content_length), std::to_string(response.body().size()));
        QCOMPARE(header(head, http::field::etag), header(response, http::field::etag));
    }
}

// Each row gives a target, the media type it must answer with, the size of the final frame,
// whether there is more than one frame, and the kind of Content-Disposition.
void ServeApiTest::pictureParameters_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("mediaType");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("animated");
    QTest::addColumn<QString>("disposition");

    // Width 400 gives 127 × 400 / 659 = 77.09, rounded to 77.
    const QSize panel(659, 127);
    QTest::newRow("still WebP") << QByteArray("/baidu/did-you-mean.webp") << "image/webp" << panel
                                << false << "inline";
    QTest::newRow("WebP animated") << QByteArray("/google/no-results.webp?animate=1&q=ab")
                                   << "image/webp" << panel << true << "inline";
    QTest::newRow("still GIF") << QByteArray("/google/did-you-mean.gif?animate=0") << "image/gif"
                               << panel << false << "inline";
    QTest::newRow("GIF animated, scale 2")
        << QByteArray("/baidu/no-results.gif?animate=1&scale=2&q=%E6%B5%8B%E8%AF%95")
        << "image/gif" << panel * 2 << true << "inline";
    QTest::newRow("WebP animated, width 400, download")
        << QByteArray("/baidu/did-you-mean.webp?animate=1&width=400&download=1&q=ab")
        << "image/webp" << QSize(400, 77) << true << "attachment";
    // Height = 127 × width / 659, rounded, at least one pixel.
    const struct {
        // For example, width 300 gives 57.8, rounded to 58, and width 1 gives 0.19, which rounds
        // to 0 and is raised to the minimum of 1. The rows at 658, 659 and 660 all give 127.
        int width;
        QSize size;
    } widths[] = {{1, {1, 1}},          {300, {300, 58}},   {658, {658, 127}},
                  {659, {659, 127}},    {660, {660, 127}},  {1977, {1977, 381}},
                  {2000, {2000, 385}},  {2636, {2636, 508}}};
    for (const auto& row : widths)
        QTest::addRow("PNG width %d", row.width)
            << "/baidu/did-you-mean.png?width=" + QByteArray::number(row.width) << "image/png"
            << row.size << false << "inline";
    // 127 × 700 / 659 = 134.9, rounded to 135.
    QTest::newRow("BMP width 700") << QByteArray("/google/did-you-mean.bmp?width=700")
                                   << "image/bmp" << QSize(700, 135) << false << "inline";
    QTest::newRow("JPEG quality 5, download")
        << QByteArray("/baidu/did-you-mean.jpg?quality=5&download=1") << "image/jpeg" << panel
        << false << "attachment";
    QTest::newRow("download 0") << QByteArray("/baidu/did-you-mean.png?download=0")
                                << "image/png" << panel << false << "inline";
}

// Drawn with the shared renderer, so each row follows the previous row's scale or width on the
// same instance.
void ServeApiTest::pictureParameters() {
    QFETCH(QByteArray, target);
    QFETCH(QString, mediaType);
    QFETCH(QSize, size);
    QFETCH(bool, animated);
    QFETCH(QString, disposition);
    ResponseCache cache(1 << 20);
    Metrics metrics;
    const HttpResponse response =
        respond(get(target.toStdString()), cache, metrics, m_scaledRenderer);
    QCOMPARE(response.result_int(), 200u);
    // The row's media type is compared as text, so a charset or parameter added to the header
    // would fail the row.
    QCOMPARE(QString::fromStdString(header(response, http::field::content_type)), mediaType);
    // Within the room the service reserves for it before drawing.
    const auto params = parsePictureTarget(target.toStdString());
    QVERIFY(std::size_t(response.body().size()) <=
            largestFileSize(std::get<PictureParams>(params)));
    // Only the kind of disposition changes: the file keeps its name.
    const std::string extension = mediaType == "image/jpeg" ? "jpg" : mediaType.mid(6).toStdString();
    QVERIFY(header(response, http::field::content_disposition)
                .starts_with(disposition.toStdString() + "; filename=\""));
    // Whatever the disposition kind, the file name must still end with the format's extension.
    QVERIFY(header(response, http::field::content_disposition).ends_with('.' + extension));

    // WebP and GIF go through the test's own decoders, which return every frame and the loop
    // count. The still formats are wrapped as a single frame from QImage.
    const Decoded decoded = extension == "webp"  ? decodeWebp(response.body())
                            : extension == "gif" ? decodeGif(response.body())
                                                 : Decoded{{QImage::fromData(response.body())}};
    QVERIFY(!decoded.frames.empty());
    // The last frame is the one that must have the requested size, since an animation ends on the
    // still picture.
    QCOMPARE(decoded.frames.back().size(), size);
    QCOMPARE(decoded.frames.size() > 1, animated);
    if (animated)
        QCOMPARE(decoded.loops, extension == "gif" ? -1 : 0); // for ever, as each reader says
    // Each request counts one picture under its format and animated labels. metrics.text takes the
    // cache's byte and entry counts, given as zero here.
    const std::string counted = "quillfen_pictures_total{format=\"" + extension +
                                "\",animated=\"" + (animated ? "1" : "0") + "\"} 1\n";
    QVERIFY(metrics.text(0, 0).find(counted) != std::string::npos);
}

// With a zero budget the cache stores nothing, as cacheKeepsTheMostRecentWithinItsBudget shows.
// Every call below is therefore drawn, never looked up.
void ServeApiTest::widthQualityAndAnimationAgree() {
    ResponseCache cache(0);
    Metrics metrics;
    // A refused target gives empty bytes, so an unexpected error shows up as a mismatch rather
    // than as error JSON being compared as a picture.
    const auto body = [&](const std::string& target) {
        const HttpResponse response = respond(get(target), cache, metrics, m_scaledRenderer);
        return response.result_int() == 200 ? response.body() : QByteArray();
    };
    // Decoded and converted to RGB32 so images from different requests compare by pixels alone.
    const auto image = [&](const std::string& target) {
        return QImage::fromData(body(target)).convertToFormat(QImage::Format_RGB32);
    };
    const std::string png = "/google/did-you-mean.png?q=%E6%B5%8B%E8%AF%95&s=ab";
    // A width that is a scale's own is that scale's picture, pixel for pixel.
    QCOMPARE(image(png + "&width=659"), image(png));
    QCOMPARE(image(png + "&width=1318"), image(png + "&scale=2"));
    // Reduced from the scale above it: closer to the larger picture made smaller than
    // to the smaller picture made larger, so the text stays sharp.
    const QImage reduced = image(png + "&width=1000");
    // 1000 lies between 659 and 1318. The height is 127 × 1000 / 659 = 192.7, rounded to 193.
    QCOMPARE(reduced.size(), QSize(1000, 193));
    QCOMPARE(reduced, image(png + "&scale=2")
                          .scaled(1000, 193, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32));
    // The animation reduced to a width ends on the still picture of that width.
    const std::string webp = "/google/did-you-mean.webp?q=%E6%B5%8B%E8%AF%95&s=ab&width=400";
    // The animated WebP is decoded to frames. More than three frames, and a first frame that
    // differs from the last, show that it really moves.
    const Decoded animation = decodeWebp(body(webp + "&animate=1"));
    QVERIFY(animation.frames.size() > 3);
    QCOMPARE(animation.frames.back(), image(png + "&width=400"));
    // The still WebP at the same width is compared too, so both paths must end on the same reduced
    // picture as the PNG.
    QCOMPARE(decodeWebp(body(webp)).frames.back(), image(png + "&width=400"));
    QVERIFY(animation.frames.front() != animation.frames.back());

    const std::string jpg = "/baidu/no-results.jpg?q=ab";
    QCOMPARE(body(jpg + "&quality=90"), body(jpg)); // the command line's default
    // Quality must change the output strongly: at 10 the file is under half its size at 100.
    QVERIFY(body(jpg + "&quality=10").size() < body(jpg + "&quality=100").size() / 2);
}

namespace {

// 32767 characters of common Chinese, none repeating in a pattern deflate could find.
QString longestChineseText() {
    // A fixed seed, so every call returns the same text. The round-trip row passes it as both
    // texts and compares against it.
    QString text;
    std::uint32_t state = 2026;
    for (qsizetype i = 0; i < maxTextLength; ++i) {
        // A linear congruential step. The state is unsigned 32-bit, so the product wraps modulo
        // 2^32 by the language's rules.
        state = state * 1664525u + 1013904223u;
        // The high 16 bits modulo 0x5000 select a code point from 0x4E00 to 0x9DFF, a range of
        // 20480. Each of these is a single UTF-16 unit, so the text is exactly maxTextLength
        // characters long.
        text += QChar(char16_t(0x4e00 + (state >> 16) % 0x5000));
    }
    return text;
}

// QUrl::toPercentEncoding leaves only unreserved ASCII as it is. '&', '=', '+', '%' and NUL inside
// a text therefore arrive at the parser as data, not as syntax.
std::string percentEncoded(const QString& text) {
    return QUrl::toPercentEncoding(text).toStdString();
}

} // namespace

// Each row has a path, the two texts, and any further parameters appended to the target as given.
void ServeApiTest::shortLinksRoundTrip_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("suggestions");
    QTest::addColumn<QString>("more"); // further parameters

    const QString chinese = QStringLiteral(u"测试一下");
    const QString emoji = QStringLiteral(u"👍🏽 👨‍👩‍👧 🇨🇳");
    QTest::newRow("empty") << "/baidu/did-you-mean.png" << QString() << QString() << QString();
    QTest::newRow("Chinese") << "/google/no-results.jpg" << chinese << chinese
                             << "&quality=75&download=1";
    QTest::newRow("emoji") << "/baidu/no-results.webp" << emoji << emoji << "&animate=1";
    QTest::newRow("longest Latin")
        << "/google/did-you-mean.gif" << QString(maxTextLength, u'a') << QString(maxTextLength, u'b')
        << "&width=1000&animate=1";
    QTest::newRow("longest Chinese") << "/baidu/did-you-mean.bmp" << longestChineseText()
                                     << longestChineseText() << "&scale=4";
    // QStringLiteral keeps the embedded NUL, so the search word has four characters. The
    // suggestions look like query syntax and must come back unchanged.
    QTest::newRow("a NUL and a percent") << "/baidu/did-you-mean.png" << QStringLiteral("a\0%b")
                                         << QStringLiteral("&s=+") << QString();
}

// Four forms of one picture must all carry one entity tag: the percent-encoded target, its
// canonical address, the short link, and the short link with an extension.
void ServeApiTest::shortLinksRoundTrip() {
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, suggestions);
    QFETCH(QString, more);
    const std::string target = path.toStdString() + "?q=" + percentEncoded(query) +
                               "&s=" + percentEncoded(suggestions) + more.toStdString();
    auto parsed = parsePictureTarget(target);
    QVERIFY(std::holds_alternative<PictureParams>(parsed));
    const PictureParams& params = std::get<PictureParams>(parsed);
    // Compared after parsing, so a NUL, a percent sign or the longest text cannot be lost or
    // altered by the percent-encoding.
    QCOMPARE(params.query, query);
    const std::string tag = entityTag(params);

    // The canonical address names the very same picture, and is its own canonical form.
    const std::string canonical = canonicalTarget(params);
    // Parsing the canonical address again must give the same tag, and it must print back to the
    // same string.
    auto again = parsePictureTarget(canonical);
    QVERIFY(std::holds_alternative<PictureParams>(again));
    QCOMPARE(entityTag(std::get<PictureParams>(again)), tag);
    QCOMPARE(canonicalTarget(std::get<PictureParams>(again)), canonical);

    const std::string link = shortTarget(params);
    QVERIFY(link.starts_with("/s/"));
    // parseShortTarget recovers the parameters from the code alone, without the service's state.
    auto read = parseShortTarget(link);
    QVERIFY(std::holds_alternative<ShortLink>(read));
    QCOMPARE(entityTag(std::get<ShortLink>(read).params), tag);

    ResponseCache cache(1 << 20);
    Metrics metrics;
    // A fresh cache holds nothing, so the short link is answered either by a redirect or by an
    // order to draw.
    const Answer redirect = answer(get(link), cache, metrics);
    if (canonical.size() > 7990) {
        // Past what clients take as an address: the picture itself.
        QVERIFY(redirect.order);
        // Above 7990 characters the picture is drawn straight away under its own tag instead of
        // redirecting.
        QCOMPARE(redirect.order->entityTag, tag);
    } else {
        QCOMPARE(redirect.response.result_int(), 301u);
        // The Location is relative: resolved against /s/code, the ".." goes up past "/s/", landing
        // on the canonical path at the root.
        QCOMPARE(header(redirect.response, http::field::location), ".." + canonical);
        // With a public address configured, the Location becomes that origin followed by the
        // canonical target, with no ".." left.
        ApiOptions options;
        options.publicUrl = "https://example.org/jokes";
        QCOMPARE(header(answer(get(link), cache, metrics, {}, options).response,
                        http::field::location),
                 options.publicUrl + canonical);
    }
    // With the format's extension, the picture itself, under the same tag.
    const std::string extension(formatExtension(params.format));
    // The query string after an extension is ignored, and the extension turns the redirect into
    // the picture itself.
    const Answer direct = answer(get(link + '.' + extension + "?ignored=1"), cache, metrics);
    QVERIFY(direct.order);
    QCOMPARE(direct.order->entityTag, tag);
}

// Only engine, style, format and scale keep the defaults PictureParams gives them; the two texts
// are set here.
void ServeApiTest::shortLinkLength() {
    // Ordinary searches, each as long as people type them. The limit assumed is
    // 2,000 characters for the whole address, the shortest that chat programs and
    // old browsers keep whole; 1,900 leaves a hundred for the origin.
    const struct {
        const char16_t* query;
        const char16_t* suggestions;
    } searches[] = {
        {u"测试一下", u"测试 一下"},
        {u"how to center a div", u"how to center a dog"},
        {u"为什么天空是蓝色的", u"为什么 天空 是 蓝色 的"},
        {u"今天晚上吃什么好呢有没有推荐的餐厅附近便宜又好吃的那种",
         u"今天 晚上 吃 什么 好呢 有没有 推荐 的 餐厅"},
    };
    for (const auto& search : searches) {
        PictureParams params;
        params.query = QString::fromUtf16(search.query);
        params.suggestions = QString::fromUtf16(search.suggestions);
        // Both lengths are counted on the path alone, without the origin, which is why the limit
        // is 1900 and not 2000.
        const std::size_t shortLength = shortTarget(params).size();
        const std::size_t longLength = canonicalTarget(params).size();
        qInfo("%s: short link %zu characters, address %zu", qPrintable(params.query),
              shortLength, longLength);
        QVERIFY(shortLength <= 1900);
        // The short link must be the shorter of the two, except when the address is already under
        // 80 characters.
        QVERIFY(shortLength < longLength || longLength < 80);
    }
}

namespace {

// Version 1's fields as a short link packs them, before deflate.
QByteArray packedFields(int engine = 1, int style = 1, int format = 0, int scale = 1,
                        int animate = 0, int width = 0) {
    // Nine bytes: engine, style, format, scale and animate, two zero bytes, then the width as two
    // bytes with the high byte first. Width 2637 is 10 × 256 + 77, so it packs as 0x0A then 0x4D.
    // The default rows' 301s redirect under "../baidu/", so engine 1 is read as that engine.
    const char fields[] = {char(engine), char(style), char(format), char(scale), char(animate), 0,
                           0,            char(width >> 8), char(width & 0xff)};
    return QByteArray(fields, sizeof fields);
}

// The search word's byte length comes first, seven bits per byte with the lowest group first. Each
// byte has its top bit set while more follow. The suggestions come last with no length, running to
// the end.
QByteArray packedTexts(const QByteArray& query, const QByteArray& suggestions) {
    QByteArray bytes;
    // Length 1 gives the single byte 0x01. Length 32768 gives 0x80, 0x80, 0x02: two empty groups
    // carrying the continue bit, then 2 × 2^14.
    for (auto length = std::size_t(query.size());; length >>= 7) {
        bytes += char((length & 0x7f) | (length > 0x7f ? 0x80 : 0));
        if (length <= 0x7f)
            break;
    }
    return bytes + query + suggestions;
}

// Raw deflate by zlib, behind a version byte, in base64url: a code made without the
// service's own packing.
QByteArray codeOf(const QByteArray& plain, char version = 1, const QByteArray& tail = {}) {
    // Windowbits of -15 asks zlib for raw deflate with no zlib header or checksum. Level 9 and
    // memory level 9 are zlib's highest settings.
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer for the worst case, so a single deflate call with Z_FINISH
    // fits the whole stream. truncate then cuts it down to the bytes actually written.
    QByteArray deflated(qsizetype(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = uInt(deflated.size());
    deflate(&stream, Z_FINISH);
    deflated.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // The version byte goes before the stream, and the tail goes after its end. The result is
    // base64url without '=' padding, behind "/s/".
    return "/s/" + (version + deflated + tail)
                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

// Each row is a short-link target, the status it must get, and the error prefix. For 301, only the
// redirect's direction is checked.
void ServeApiTest::shortLinkCodes_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // the start of the error message

    const QByteArray plain = packedFields() + packedTexts("a", "b");
    const QByteArray good = codeOf(plain);
    // The code is made by zlib, not by the service, yet it must still redirect. Any valid raw
    // deflate stream of the right fields is read.
    QTest::newRow("packed by zlib") << good << 301 << QString();
    QTest::newRow("as JPEG") << good + ".jpg" << 200 << QString();
    // Links are read only as unpadded base64url: '=' padding, '+', '/' and percent-encoding are
    // all refused. "AQAAA" is five characters, and five modulo four leaves one character that
    // cannot hold a whole byte.
    QTest::newRow("empty") << QByteArray("/s/") << 400 << "short link: not base64url";
    QTest::newRow("base64, not base64url") << QByteArray("/s/AQ+/") << 400 << "short link: not";
    QTest::newRow("padded") << QByteArray("/s/AQ==") << 400 << "short link: not base64url";
    QTest::newRow("cut short") << QByteArray("/s/AQAAA") << 400 << "short link: not base64url";
    QTest::newRow("percent-encoded") << QByteArray("/s/A%51") << 400 << "short link: not";
    // An unknown version byte is 404, not 400: the code is well formed but names nothing.
    QTest::newRow("version 0") << codeOf(plain, 0) << 404 << "no such short link: a version";
    QTest::newRow("version 2") << codeOf(plain, 2) << 404 << "no such short link: a version";
    const QByteArray notDeflate = QByteArray("\x01\xff\xff\xff\xff", 5);
    QTest::newRow("not deflate")
        << "/s/" + notDeflate.toBase64(QByteArray::Base64UrlEncoding |
                                       QByteArray::OmitTrailingEquals)
        << 400 << "short link: not a deflate stream";
    // Dropping four base64 characters removes three bytes and keeps the length modulo four. The
    // text still decodes, but the deflate stream ends early.
    QTest::newRow("stream cut") << good.chopped(4) << 400 << "short link: not a deflate";
    QTest::newRow("bytes after the stream")
        << codeOf(plain, 1, "xyz") << 400 << "short link: bytes after the end";
    // A megabyte of 'a's deflates to a small code but is refused with 400 instead of being
    // inflated without limit.
    QTest::newRow("decompression bomb")
        << codeOf(packedFields() + packedTexts("a", QByteArray(1 << 20, 'a'))) << 400
        << "short link: inflates past 196614 bytes";
    // Only the first five of the nine field bytes, so the fields themselves are incomplete.
    QTest::newRow("too short") << codeOf(packedFields().left(5)) << 400 << "short link: too short";
    // packedTexts("abc", {}) is 0x03 then "abc". Changing the first byte to 0x09 claims nine bytes
    // where only three remain.
    QTest::newRow("length past the end")
        << codeOf(packedFields() + packedTexts("abc", {}).replace(0, 1, "\x09")) << 400
        << "short link: a length past its end";
    QTest::newRow("invalid UTF-8") << codeOf(packedFields() + packedTexts("\xff", "b")) << 400
                                   << "short link: a text that is not valid UTF-8";
    QTest::newRow("surrogate in UTF-8")
        << codeOf(packedFields() + packedTexts("a", "\xed\xa0\x80")) << 400
        << "short link: a text that is not valid UTF-8";
    // 32768 ASCII bytes are valid UTF-8, so this row is refused only for its length; the message
    // shared with bad UTF-8 is matched in full.
    QTest::newRow("text too long")
        << codeOf(packedFields() + packedTexts(QByteArray(32768, 'a'), "b")) << 400
        << "short link: a text that is not valid UTF-8 or longer than 32767";
    // An engine byte of 3, and then a format byte of 5, are outside their sets. Both share one
    // message, whose start is checked.
    QTest::newRow("no such engine") << codeOf(packedFields(3) + packedTexts("a", "b")) << 400
                                    << "short link: no such engine";
    QTest::newRow("no such format") << codeOf(packedFields(1, 1, 5) + packedTexts("a", "b"))
                                    << 400 << "short link: no such engine, style or format";
    QTest::newRow("scale 5") << codeOf(packedFields(1, 1, 0, 5) + packedTexts("a", "b")) << 400
                             << "short link: a number out of its bounds";
    // The packed width reaches the same check as the width parameter, so its message is the query
    // route's.
    QTest::newRow("width past 2636")
        << codeOf(packedFields(1, 1, 0, 1, 0, 2637) + packedTexts("a", "b")) << 400
        << "width: must be";
    QTest::newRow("animated PNG") << codeOf(packedFields(1, 1, 0, 1, 1) + packedTexts("a", "b"))
                                  << 400 << "animate: only for webp and gif";
    // With format 3 and animate 1 the link redirects. Adding .gif draws it, but adding .png is
    // refused: the extension replaces the packed format, while the packed animate flag stays and
    // is checked against the new format.
    const QByteArray animatedWebp = codeOf(packedFields(1, 1, 3, 1, 1) + packedTexts("a", "b"));
    QTest::newRow("animated WebP") << animatedWebp << 301 << QString();
    QTest::newRow("animated WebP as GIF") << animatedWebp + ".gif" << 200 << QString();
    QTest::newRow("animated WebP as PNG")
        << animatedWebp + ".png" << 400 << "animate: only for webp and gif";
    // Only a single known extension is accepted after the code; anything else is 404.
    QTest::newRow("no such extension") << good + ".tif" << 404 << "no such short link";
    QTest::newRow("two extensions") << good + ".png.png" << 404 << "no such short link";
}

// The same fresh cache and fresh metrics per row as pictureTargets.
void ServeApiTest::shortLinkCodes() {
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, error);
    ResponseCache cache(1 << 20);
    Metrics metrics;
    const Answer result = answer(get(target.toStdString()), cache, metrics);
    if (status == 200) {
        QVERIFY2(result.order, qPrintable(errorOf(result.response)));
        return;
    }
    QVERIFY(!result.order);
    QCOMPARE(int(result.response.result_int()), status);
    // Every non-drawing answer to a short link is labelled with the route "short", including
    // redirects and errors.
    QCOMPARE(result.route, "short");
    if (status == 301) {
        QVERIFY(header(result.response, http::field::location).starts_with("../baidu/"));
        return;
    }
    QVERIFY2(errorOf(result.response).startsWith(error), qPrintable(errorOf(result.response)));
}

void ServeApiTest::defaultTextsAndSpaces() {
    ResponseCache cache(1 << 20);
    Metrics metrics;
    const auto tagOf = [&](const std::string& target) {
        Answer result = answer(get(target), cache, metrics);
        return result.order ? result.order->entityTag : std::string("<none>");
    };
    // Leaving out q and s draws the same picture as q=tamvek&s=Tamvek, so those are the default
    // texts.
    QCOMPARE(tagOf("/baidu/did-you-mean.png"), tagOf("/baidu/did-you-mean.png?q=tamvek&s=Tamvek"));
    // In a query, '+' and %20 are both a space, so these two give one picture.
    QCOMPARE(tagOf("/baidu/did-you-mean.png?s=a+b"), tagOf("/baidu/did-you-mean.png?s=a%20b"));
    QCOMPARE(tagOf("/baidu/did-you-mean.png?scale=1"), tagOf("/baidu/did-you-mean.png"));
    // %2B is a literal plus, not a space, so it must give a different tag.
    QVERIFY(tagOf("/baidu/did-you-mean.png?s=a%2Bb") != tagOf("/baidu/did-you-mean.png?s=a+b"));
    // An empty q is an empty search word, not a missing one, so it does not fall back to the
    // default.
    QVERIFY(tagOf("/baidu/did-you-mean.png?q=") != tagOf("/baidu/did-you-mean.png"));
}

void ServeApiTest::entityTagsAndRevalidation() {
    ResponseCache cache(1 << 20);
    Metrics metrics;
    const auto tagOf = [&](const std::string& target) {
        Answer result = answer(get(target), cache, metrics);
        return result.order ? result.order->entityTag : std::string("<none>");
    };
    // Every input changes the tag, and texts cannot slide from one into the other.
    const std::string base = "/baidu/did-you-mean.png?q=ab&s=c";
    // Each address differs from the base in one input. The fourth moves a character from the
    // search word to the suggestions, with the concatenation unchanged.
    const std::string others[] = {
        "/google/did-you-mean.png?q=ab&s=c",       "/baidu/no-results.png?q=ab&s=c",
        "/baidu/did-you-mean.jpg?q=ab&s=c",        "/baidu/did-you-mean.png?q=a&s=bc",
        "/baidu/did-you-mean.png?q=ab&s=C",        "/baidu/did-you-mean.png?q=ab&s=c&scale=2",
        "/baidu/did-you-mean.png?q=ab&s=c&scale=4", "/baidu/did-you-mean.png?q=ab&s=c&download=1",
        "/baidu/did-you-mean.png?q=ab&s=c&width=659"};
    const std::string tag = tagOf(base);
    // 34 characters including the surrounding double quotes, which leaves 32 inside.
    QCOMPARE(tag.size(), 34u);
    QVERIFY(tag.front() == '"' && tag.back() == '"');
    for (const std::string& other : others)
        QVERIFY2(tagOf(other) != tag, other.c_str());
    // Asking again gives the same tag, so the tag depends only on the address.
    QCOMPARE(tagOf(base), tag);
    QVERIFY(tagOf("/baidu/did-you-mean.webp?animate=1") != tagOf("/baidu/did-you-mean.webp"));
    QVERIFY(tagOf("/baidu/did-you-mean.jpg?quality=80") != tagOf("/baidu/did-you-mean.jpg"));
    // Width 1318 and scale 2 give equal pixels in widthQualityAndAnimationAgree, yet their tags
    // differ. The tag follows the parameters, not the pixels.
    QVERIFY(tagOf("/baidu/did-you-mean.png?width=1318") != tagOf("/baidu/did-you-mean.png?scale=2"));

    // Matching uses weak comparison: a W/ prefix, a list, "*" and spaces around the comma all
    // match. Each match gets 304 with the same ETag and Cache-Control, no body, and no order, so
    // nothing is drawn.
    for (const std::string& condition :
         {tag, "W/" + tag, "\"x\", " + tag, std::string("*"), " \"x\" ,W/" + tag + " "}) {
        HttpRequest request = get(base);
        request.set(http::field::if_none_match, condition);
        Answer result = answer(request, cache, metrics);
        QVERIFY2(!result.order, condition.c_str());
        QCOMPARE(result.response.result_int(), 304u);
        QCOMPARE(header(result.response, http::field::etag), tag);
        QCOMPARE(header(result.response, http::field::cache_control),
                 "public, max-age=31536000, immutable");
        QVERIFY(result.response.body().isEmpty());
    }
    // Two lines of the field are one list.
    HttpRequest twoLines = get(base);
    // Two If-None-Match lines are read as one list, so the tag on the second line still matches.
    twoLines.insert(http::field::if_none_match, "\"0123\"");
    twoLines.insert(http::field::if_none_match, tag);
    QCOMPARE(answer(twoLines, cache, metrics).response.result_int(), 304u);
    // Neither entry is the tag, and W/"abc" is only a weak tag that differs. The request gets an
    // order and is drawn.
    HttpRequest stale = get(base);
    stale.set(http::field::if_none_match, "\"0123\", W/\"abc\"");
    QVERIFY(answer(stale, cache, metrics).order);
}

// The name keeps at most 64 UTF-16 units and backs off to the last grapheme boundary. Sixty-three
// 'a's plus 'e' and a combining accent is 65 units. 'e' alone would fit at 64, but it cannot be
// parted from its accent, so the name is the 63 'a's.
void ServeApiTest::fileNamesCutBetweenGraphemes_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("name"); // what the file is named after

    const QString a62(62, u'a');
    const QString a63(63, u'a');
    QTest::newRow("short") << "abc"
                           << "abc";
    QTest::newRow("64 units whole") << QString(64, u'a') << QString(64, u'a');
    QTest::newRow("pair across 64") << a63 + QString::fromUtf8("\U0001F600") << a63;
    // The flag is two regional indicators, four units in all. After 62 'a's that makes 66, so the
    // whole flag goes. In the next row it starts at 61 and ends at 64, so it stays and the 'x' is
    // cut.
    QTest::newRow("flag across 64") << a62 + QString::fromUtf8("\U0001F1E8\U0001F1F3") << a62;
    QTest::newRow("flag within 64") << a62.left(60) + QString::fromUtf8("\U0001F1E8\U0001F1F3x")
                                    << a62.left(60) + QString::fromUtf8("\U0001F1E8\U0001F1F3");
    QTest::newRow("accent after 64") << a63 + QString::fromUtf8("e\u0301") << a63;
    // 58 'a's, then three two-unit people joined by two one-unit zero-width joiners: 8 units,
    // reaching 66. The joined sequence is one grapheme, so it goes whole.
    QTest::newRow("joined family across 64")
        << a62.left(58) + QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467")
        << a62.left(58);
    // Three conjoining jamo form one syllable of three units. After 62 'a's it would reach 65, so
    // it is cut whole.
    QTest::newRow("Hangul jamo across 64") << a62 + QString::fromUtf8("\u1100\u1161\u11A8") << a62;
}

void ServeApiTest::fileNamesCutBetweenGraphemes() {
    QFETCH(QString, query);
    QFETCH(QString, name);
    PictureOrder order;
    order.params.query = query;
    // A default order and a two-byte body are enough: only the headers are checked, and the
    // default format gives the ".png" extension expected below.
    const HttpResponse response = pictureResponse(get("/"), order, "BM");
    const std::string disposition = header(response, http::field::content_disposition);
    // The expected name is encoded the way filename* carries it, so non-ASCII and reserved
    // characters appear as %XX.
    const std::string encoded = QUrl::toPercentEncoding(name, "-_.").toStdString();
    QVERIFY2(disposition.ends_with("''" + encoded + ".png"), disposition.c_str());
}

void ServeApiTest::otherRoutes_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("bodyHas");

    QTest::newRow("index") << QByteArray("/") << "GET" << 200 << "text/html; charset=utf-8"
                           << "/app.js";
    // The index ignores a query string and serves the same page.
    QTest::newRow("index with query")
        << QByteArray("/?q=x") << "GET" << 200 << "text/html; charset=utf-8"
        << "/app.js";
    QTest::newRow("healthz") << QByteArray("/healthz") << "GET" << 200 << "application/json"
                             << "\"ok\"";
    // The metrics route answers in the Prometheus text exposition format, version 0.0.4, which the
    // content type names.
    QTest::newRow("metrics") << QByteArray("/metrics") << "GET" << 200
                             << "text/plain; version=0.0.4; charset=utf-8"
                             << "# TYPE quillfen_render_seconds histogram";
    QTest::newRow("unknown") << QByteArray("/nothing") << "GET" << 404 << "application/json"
                             << "\"error\"";
    // Five methods times four targets makes 20 rows of 405, picture routes included.
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "CONNECT"})
        for (const char* target : {"/", "/healthz", "/metrics", "/baidu/no-results.png"})
            QTest::addRow("%s %s", method, target)
                << QByteArray(target) << method << 405 << "application/json"
                << "method not allowed";
    // OPTIONS answers 204 with no Content-Type, even for "*". The empty bodyHas always passes
    // contains.
    for (const char* target : {"*", "/", "/healthz", "/metrics", "/baidu/no-results.png"})
        QTest::addRow("OPTIONS %s", target) << QByteArray(target) << "OPTIONS" << 204 << "<none>"
                                            << "";
}

void ServeApiTest::otherRoutes() {
    QFETCH(QByteArray, target);
    QFETCH(QString, method);
    QFETCH(int, status);
    QFETCH(QString, contentType);
    QFETCH(QString, bodyHas);
    ResponseCache cache(1 << 20);
    Metrics metrics;
    // string_to_verb turns the row's method name into Beast's verb, so OPTIONS and CONNECT reach
    // answer as real methods.
    Answer result = answer(get(target.toStdString(), http::string_to_verb(method.toStdString())),
                           cache, metrics);
    QVERIFY(!result.order);
    const HttpResponse& response = result.response;
    QCOMPARE(int(response.result_int()), status);
    QCOMPARE(QString::fromStdString(header(response, http::field::content_type)), contentType);
    QVERIFY2(response.body().contains(bodyHas.toUtf8()), response.body().left(200).constData());
    QCOMPARE(header(response, "X-Content-Type-Options"), "nosniff");
    // Every route sends a Date header, in the HTTP date form that ends in " GMT".
    QVERIFY(header(response, http::field::date).ends_with(" GMT"));
    // Allow is sent only with 405 and 204, and lists the three methods the service takes.
    QCOMPARE(header(response, http::field::allow),
             status == 405 || status == 204 ? "GET, HEAD, OPTIONS" : "<none>");
}

// The first answer misses the cache and returns an order. A marked body is then stored under that
// order's tag, standing in for a rendered picture.
void ServeApiTest::cacheAnswersWithoutDrawing() {
    ResponseCache cache(1 << 20);
    Metrics metrics;
    const HttpRequest request = get("/google/did-you-mean.bmp?q=x");
    Answer first = answer(request, cache, metrics);
    QVERIFY(first.order);
    const QByteArray marked = "BM: from the cache";
    cache.insert(first.order->entityTag, marked);

    // The second identical request must be served from the cache without an order. Its body is the
    // marked bytes exactly, not a fresh render.
    Answer second = answer(request, cache, metrics);
    QVERIFY(!second.order);
    QCOMPARE(second.response.result_int(), 200u);
    QCOMPARE(second.response.body(), marked);
    QCOMPARE(header(second.response, http::field::etag), first.order->entityTag);
    // The first request counted one miss and the second one hit. One entry is held.
    const std::string text = metrics.text(cache.bytes(), cache.entries());
    QVERIFY(text.find("quillfen_cache_hits_total 1\n") != std::string::npos);
    QVERIFY(text.find("quillfen_cache_misses_total 1\n") != std::string::npos);
    QVERIFY(text.find("quillfen_cache_entries 1\n") != std::string::npos);
}

// Four entries of 1000 bytes, each with a one-character key, against a 3900-byte budget.
void ServeApiTest::cacheKeepsTheMostRecentWithinItsBudget() {
    const QByteArray picture(1000, 'x');
    // Room for three such entries with their keys and bookkeeping, not four.
    ResponseCache cache(3 * 1300);
    cache.insert("a", picture);
    cache.insert("b", picture);
    cache.insert("c", picture);
    // find makes "a" the most recently used, so the insert of "d" evicts "b", now the oldest,
    // instead.
    QVERIFY(!cache.find("a").isEmpty()); // now the most recent
    cache.insert("d", picture);
    QCOMPARE(cache.entries(), 3u);
    QVERIFY(cache.find("b").isEmpty());
    for (const char* kept : {"a", "c", "d"})
        QVERIFY2(!cache.find(kept).isEmpty(), kept);
    // bytes() counts the entries' full cost, which stays within the budget given.
    QVERIFY(cache.bytes() <= 3 * 1300);

    // Inserting under an existing key replaces the value, so the entry count stays at 3.
    cache.insert("d", QByteArray(10, 'y')); // replaced, not counted twice
    QCOMPARE(cache.find("d"), QByteArray(10, 'y'));
    QCOMPARE(cache.entries(), 3u);
    // An entry larger than the whole budget is not stored, and evicts nothing to make room.
    cache.insert("huge", QByteArray(5000, 'z'));
    QVERIFY(cache.find("huge").isEmpty());
    QCOMPARE(cache.entries(), 3u);

    // A zero budget turns the cache off: inserts keep nothing.
    ResponseCache off(0);
    off.insert("a", picture);
    QCOMPARE(off.entries(), 0u);
}

void ServeApiTest::poolAgreesWithOneThread_data() {
    QTest::addColumn<int>("scale");
    QTest::newRow("scale 1") << 1;
    QTest::newRow("scale 2") << 2;
}

// 48 pictures, with engine alternating and style changing every two. The format cycles through the
// first three values of PictureFormat, and the texts' numbers repeat every 7 and every 5.
void ServeApiTest::poolAgreesWithOneThread() {
    // Many pictures on several threads at once, each with its own surfaces, must
    // come out exactly as one thread draws them: fonts and glyph caches are shared
    // by Qt underneath.
    QFETCH(int, scale);
    std::vector<PictureParams> requested;
    for (int i = 0; i < 48; ++i) {
        PictureParams params;
        params.engine = i % 2 ? SearchEngine::Google : SearchEngine::Baidu;
        params.style = i % 4 < 2 ? PictureStyle::DidYouMean : PictureStyle::NoResults;
        params.format = PictureFormat(i % 3);
        params.query = QStringLiteral(u"测试%1 query").arg(i % 7);
        params.suggestions = QStringLiteral(u"一 two%1 三 四").arg(i % 5);
        params.scale = scale;
        requested.push_back(params);
    }
    Metrics metrics;
    std::vector<QByteArray> results(requested.size());
    QSemaphore finished;
    {
        // Four workers and a queue as long as the list, so no submission can be refused.
        RenderPool pool(4, int(requested.size()), metrics);
        for (std::size_t i = 0; i < requested.size(); ++i)
            QVERIFY(pool.trySubmit(requested[i], [&results, &finished, i](QByteArray bytes) {
                results[i] = std::move(bytes);
                finished.release();
            }));
        // Waits up to 120 seconds for all 48 callbacks. The pool's scope then ends, so its
        // destructor runs before the results are read.
        QVERIFY(finished.tryAcquire(int(requested.size()), 120000));
    }
    // Each pooled result is compared byte for byte with one renderer drawing the same parameters
    // alone, on the test thread.
    PictureRenderer alone;
    for (std::size_t i = 0; i < requested.size(); ++i)
        QVERIFY2(results[i] == alone.render(requested[i]), qPrintable(QString::number(i)));
    // Both gauges are back at zero once every picture is done. The render histogram counted all
    // 48.
    QCOMPARE(metrics.rendersInFlight.load(), 0);
    QCOMPARE(metrics.rendersQueued.load(), 0);
    QVERIFY(metrics.text(0, 0).find("quillfen_render_seconds_count 48\n") != std::string::npos);
}

// One worker and room for two queued pictures. Twenty submissions in a tight loop cannot all fit
// while the worker is busy with a slow picture.
void ServeApiTest::poolRefusesPastItsQueue() {
    Metrics metrics;
    std::atomic<int> done{0};
    int accepted = 0;
    int refused = 0;
    {
        RenderPool pool(1, 2, metrics);
        PictureParams params;
        params.query = QString(2000, u'字'); // slow enough that the queue fills
        for (int i = 0; i < 20; ++i)
            (pool.trySubmit(params, [&done](QByteArray) { ++done; }) ? accepted : refused)++;
    } // the destructor finishes what was queued
    // At least two are accepted, since the queue is empty at first. By the time the destructor
    // returns, every accepted callback has run once.
    QVERIFY(refused > 0);
    QVERIFY(accepted >= 2);
    QCOMPARE(done.load(), accepted);

    // A queue of size 0 refuses every submission.
    RenderPool none(1, 0, metrics);
    QVERIFY(!none.trySubmit(PictureParams{}, [](QByteArray) {}));
}

// trySubmit returns a handle for cancel, and optionally takes a shared flag that abandons the
// picture if it is set before a worker takes it.
void ServeApiTest::poolDropsAbandonedPictures() {
    Metrics metrics;
    PictureParams params;
    params.query = QStringLiteral(u"测试");
    QSemaphore started;
    QSemaphore gate;
    QSemaphore finished;
    std::atomic<int> calledAfterCancel{0};
    QByteArray setBeforeTaken("not called");
    QByteArray kept;
    const auto setFlag = std::make_shared<std::atomic<bool>>(false);
    {
        RenderPool pool(1, 10, metrics);
        // The one worker is held inside its first callback.
        const auto holding = pool.trySubmit(params, [&](QByteArray) {
            started.release();
            gate.acquire();
        });
        QVERIFY(started.tryAcquire(1, 60000));
        const auto removed = pool.trySubmit(params, [&](QByteArray) { ++calledAfterCancel; });
        // This picture carries setFlag, which is set later, before the worker is freed.
        pool.trySubmit(
            params,
            [&](QByteArray bytes) {
                setBeforeTaken = bytes;
                finished.release();
            },
            setFlag);
        const auto last = pool.trySubmit(params, [&](QByteArray bytes) {
            kept = bytes;
            finished.release();
        });
        // The handles must be non-null and distinct from one another.
        QVERIFY(holding && removed && last && holding != removed && removed != last);
        // The three pictures after the held one are queued.
        QCOMPARE(metrics.rendersQueued.load(), 3);
        // cancel succeeds only while a picture is still queued: the picture in a worker cannot be
        // taken back, and a second cancel of the same handle fails.
        QVERIFY(!pool.cancel(holding)); // a worker has it
        QVERIFY(pool.cancel(removed));
        QVERIFY(!pool.cancel(removed));
        QCOMPARE(metrics.rendersQueued.load(), 2);
        // The flag is set before the gate opens, so the worker sees it when it takes that picture.
        setFlag->store(true);
        gate.release();
        // Two callbacks must run: the flagged picture's and the last one's.
        QVERIFY(finished.tryAcquire(2, 60000));
    }
    // Of the three queued, the cancelled one's callback never runs. The flagged one's runs with
    // empty bytes, replacing "not called". Only the last one's receives a PNG.
    QCOMPARE(calledAfterCancel.load(), 0);
    QVERIFY(setBeforeTaken.isEmpty());
    QVERIFY(kept.startsWith("\x89PNG"));
    QCOMPARE(metrics.rendersQueued.load(), 0);
    // Both abandoned pictures count as abandoned while queued, and none as abandoned after
    // drawing. Only the held picture and the last were rendered, so the render count is 2.
    QCOMPARE(metrics.rendersAbandonedQueued.load(), 2u);
    QCOMPARE(metrics.rendersAbandonedDrawn.load(), 0u);
    const std::string text = metrics.text(0, 0);
    QVERIFY(text.find("quillfen_render_seconds_count 2\n") != std::string::npos);
    QVERIFY(text.find("quillfen_renders_abandoned_total{stage=\"queued\"} 2\n") !=
            std::string::npos);

    // Cancelled once composed: the encoding is skipped; the next picture on the same
    // surface is whole.
    PictureRenderer renderer;
    // render takes a pointer to an atomic flag. A flag already true yields empty bytes, and a
    // false one lets the picture finish.
    const std::atomic<bool> cancelled{true};
    const std::atomic<bool> wanted{false};
    QVERIFY(renderer.render(params, &cancelled).isEmpty());
    const QByteArray whole = renderer.render(params, &wanted);
    QVERIFY(!whole.isEmpty());
    // A brand-new renderer is the reference, so any state the cancelled call left in the reused
    // one would show up as a difference.
    QCOMPARE(whole, PictureRenderer().render(params));
}

// The scheme and host are lowercased and the port kept. Trailing slashes are dropped and an
// international host becomes its xn-- ASCII form. A non-HTTP scheme, no host, no scheme, a query,
// user info or a space is refused.
void ServeApiTest::publicAddresses_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("origin"); // empty: refused
    QTest::newRow("plain") << "https://example.org" << "https://example.org";
    QTest::newRow("case, port, slashes")
        << "HTTPS://Example.ORG:8443/jokes//" << "https://example.org:8443/jokes";
    QTest::newRow("IPv6") << "http://[::1]:8080/" << "http://[::1]:8080";
    QTest::newRow("international") << "https://例子.测试" << "https://xn--fsqu00a.xn--0zwm56d";
    QTest::newRow("other scheme") << "ftp://example.org" << "";
    QTest::newRow("no host") << "https:///path" << "";
    QTest::newRow("relative") << "example.org" << "";
    QTest::newRow("query") << "https://example.org/?a=1" << "";
    QTest::newRow("user") << "https://me@example.org" << "";
    QTest::newRow("space") << "https://exa mple.org" << "";
}

void ServeApiTest::publicAddresses() {
    QFETCH(QString, given);
    QFETCH(QString, origin);
    // A refused address gives an empty optional, compared as an empty QString.
    const auto parsed = publicOrigin(given);
    QCOMPARE(parsed ? QString::fromStdString(*parsed) : QString(), origin);
}

// A success row gives the canonical target, which lists parameters in its own fixed order whatever
// order the JSON used. For example, width comes before animate, and download false is left out.
void ServeApiTest::jsonFields_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("result"); // the canonical target, or the error message's start

    const QString plain = "/baidu/did-you-mean.png?q=tamvek&s=Tamvek";
    // An empty object takes every default, including the two default texts.
    QTest::newRow("empty object") << QByteArray("{}") << plain;
    QTest::newRow("spaces everywhere") << QByteArray(" \n{ \"scale\" :\t2 } \r\n")
                                       << plain + "&scale=2";
    // Numbers are judged by value, so 2.0 and 1e2 are accepted as the whole numbers 2 and 100.
    QTest::newRow("2.0 is 2") << QByteArray(R"({"scale": 2.0})") << plain + "&scale=2";
    QTest::newRow("1e2 is 100") << QByteArray(R"({"format": "jpg", "quality": 1e2})")
                                << "/baidu/did-you-mean.jpg?q=tamvek&s=Tamvek&quality=100";
    QTest::newRow("every field")
        << QByteArray(R"({"engine": "google", "style": "no-results", "query": "a b",)"
                      R"( "suggestions": "\u6d4b", "format": "gif", "animate": true,)"
                      R"( "width": 400, "download": false})")
        << "/google/no-results.gif?q=a%20b&s=%E6%B5%8B&width=400&animate=1";
    QTest::newRow("NUL is a character") << QByteArray(R"({"query": "\u0000"})")
                                        << "/baidu/did-you-mean.png?q=%00&s=Tamvek";

    // Field names are matched exactly, so "Query" is unknown.
    QTest::newRow("unknown") << QByteArray(R"({"Query": "a"})") << "Query: unknown field";
    QTest::newRow("repeated by escape")
        << QByteArray(R"({"scale": 1, "sc\u0061le": 2})") << "scale: given more than once";
    QTest::newRow("repeated deeper")
        << QByteArray(R"({"query": {"a": 1, "a": 2}})") << "query.a: given more than once";
    // Invalid UTF-8 in a name is reported against the body as a whole. In a string value it is
    // reported against that field.
    QTest::newRow("bad UTF-8 in a name") << QByteArray("{\"q\xc3\": 1}") << "body: not valid";
    QTest::newRow("overlong UTF-8") << QByteArray("{\"query\": \"\xc0\xaf\"}")
                                    << "query: not valid UTF-8";
    // Escaped surrogates must form a pair: a lone low one, or a pair with text between, is
    // refused.
    QTest::newRow("lone low surrogate") << QByteArray(R"({"query": "\udc00"})")
                                        << "query: not valid Unicode";
    QTest::newRow("pair split") << QByteArray(R"({"query": "\ud83d x \ude00"})")
                                << "query: not valid Unicode";
    // Each field checks its JSON type: a number is not a string, 1 is not a boolean, and null is
    // not an engine.
    QTest::newRow("text as number") << QByteArray(R"({"query": 5})") << "query: must be a string";
    QTest::newRow("bool as number") << QByteArray(R"({"download": 1})")
                                    << "download: must be true or false";
    QTest::newRow("negative") << QByteArray(R"({"scale": -1})") << "scale: must be a whole";
    // 1e300 is far outside any whole-number range and is refused like -1.
    QTest::newRow("huge") << QByteArray(R"({"scale": 1e300})") << "scale: must be a whole";
    QTest::newRow("null engine") << QByteArray(R"({"engine": null})") << "engine: must be";
    QTest::newRow("format by case") << QByteArray(R"({"format": "PNG"})") << "format: must be";
    QTest::newRow("quality on png") << QByteArray(R"({"quality": 50})") << "quality: only for jpg";
    QTest::newRow("animate on jpg") << QByteArray(R"({"animate": true, "format": "jpg"})")
                                    << "animate: only for webp and gif";
    QTest::newRow("width and scale") << QByteArray(R"({"width": 300, "scale": 1})")
                                     << "width: not with scale";
    // The same character limit as the query route, here on the suggestions.
    QTest::newRow("too long") << "{\"suggestions\": \"" + QByteArray(32768, 'a') + "\"}"
                              << "suggestions: longer than";
    // The body must be a single JSON object with nothing after it.
    QTest::newRow("array") << QByteArray("[]") << "body: must be a JSON object";
    QTest::newRow("trailing garbage") << QByteArray("{} {}") << "body: not JSON";
}

// Two stages: jsonObjectOf parses the body, then pictureOfJson checks the fields. An error from
// either stage must be a 400 starting with the row's text.
void ServeApiTest::jsonFields() {
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    auto object = jsonObjectOf(body);
    // The initial RequestError is only a starting value: both branches below overwrite it.
    std::variant<PictureParams, RequestError> picture = RequestError{};
    if (auto* error = std::get_if<RequestError>(&object))
        picture = *error;
    else
        picture = pictureOfJson(std::get<QJsonObject>(object));
    if (const auto* error = std::get_if<RequestError>(&picture)) {
        QCOMPARE(error->status, 400u);
        QVERIFY2(QString::fromStdString(error->message).startsWith(result), error->message.c_str());
    } else {
        // A successful parse is compared through canonicalTarget, so the fields are checked in the
        // same form as a GET address.
        QCOMPARE(QString::fromStdString(canonicalTarget(std::get<PictureParams>(picture))), result);
    }
}

// The GET is drawn once with the shared renderer and stored in the cache under its tag, as the
// service does after drawing.
void ServeApiTest::postSharesTheCacheWithGet() {
    ResponseCache cache(1 << 20);
    Metrics metrics;
    const HttpRequest request = get("/google/no-results.png?q=%E6%B5%8B");
    const Answer drawing = answer(request, cache, metrics);
    QVERIFY(drawing.order);
    const QByteArray bytes = m_scaledRenderer.render(drawing.order->params);
    cache.insert(drawing.order->entityTag, bytes);
    const HttpResponse got = pictureResponse(request, *drawing.order, bytes);
    HttpRequest posted = get("/pictures", http::verb::post);
    posted.set(http::field::content_type, "application/json; charset=utf-8");
    posted.body() = R"({"engine": "google", "style": "no-results", "query": "\u6d4b"})";
    // Drawn once: the second route finds it in the cache.
    Answer result = answer(posted, cache, metrics);
    // The POST gets no order: its tag matches the GET's cached entry, so the stored bytes are
    // sent.
    QVERIFY(!result.order);
    QCOMPARE(header(result.response, http::field::etag), header(got, http::field::etag));
    QCOMPARE(result.response.body(), got.body());
    // Content-Location gives the canonical GET address, including the default suggestions the JSON
    // left out. Access-Control-Allow-Origin is "*" so any page may read the answer.
    QCOMPARE(header(result.response, http::field::content_location),
             "/google/no-results.png?q=%E6%B5%8B&s=Tamvek");
    QCOMPARE(header(result.response, http::field::access_control_allow_origin), "*");
}

// QTEST_MAIN creates the application object and runs every private slot as a test, each once per
// row of its _data slot.
QTEST_MAIN(ServeApiTest)
#include "tst_serveapi.moc"
