// The web page's files as the service sends them: the strict headers, gzip for the
// clients that take it, revalidation of each form, and the page's size budget; the
// page itself as the address's state makes it, with the head that previews it.
#include "serve/HttpApi.h"
#include "serve/Metrics.h"
#include "serve/ResponseCache.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <boost/beast/http/field.hpp>
#include <map>
#include <zlib.h>

using namespace quillfen;
namespace http = boost::beast::http;

namespace {

// Each call answers through a fresh cache and fresh metrics, so no response can come from an
// earlier request's cache entry. The request is an HTTP/1.1 GET.
HttpResponse fetchWith(const std::string& target, const ApiOptions& options,
                       const std::map<std::string, std::string>& fields) {
    HttpRequest request{http::verb::get, target, 11};
    // Set before the extra fields, so a "Host" among them replaces localhost.
    request.set(http::field::host, "localhost");
    for (const auto& [name, value] : fields)
        request.set(name, value);
    ResponseCache cache(1 << 20);
    Metrics metrics;
    Answer result = answer(request, cache, metrics, {}, options);
    return std::move(result.response);
}

// An empty argument leaves its header out. The options are the defaults.
HttpResponse fetch(const std::string& target, const std::string& acceptEncoding = {},
                   const std::string& ifNoneMatch = {}) {
    std::map<std::string, std::string> fields;
    if (!acceptEncoding.empty())
        fields["Accept-Encoding"] = acceptEncoding;
    if (!ifNoneMatch.empty())
        fields["If-None-Match"] = ifNoneMatch;
    return fetchWith(target, {}, fields);
}

// The attribute `wanted` of the first element that has name="value" (or property=…),
// entities left as they are.
QString attribute(const QByteArray& page, const QString& element, const QString& name,
                  const QString& value, const QString& wanted) {
    // Only the value is escaped. The tag must have a space after the element's name, and the
    // matching attribute may sit anywhere in it. A page without such a tag gives an empty result.
    const QRegularExpression pattern(QStringLiteral("<%1 [^>]*%2=\"%3\"[^>]*>")
                                         .arg(element, name, QRegularExpression::escape(value)));
    const QString tag = pattern.match(QString::fromUtf8(page)).captured(0);
    // The leading space keeps an attribute that merely ends in the wanted name from matching in
    // its place.
    return QRegularExpression(QStringLiteral(" %1=\"([^\"]*)\"").arg(wanted))
        .match(tag)
        .captured(1);
}

// Open Graph keys live in the property attribute, all others in the name attribute.
QString meta(const QByteArray& page, const QString& property) {
    const QString name = property.startsWith(QLatin1String("og:")) ? QStringLiteral("property")
                                                                   : QStringLiteral("name");
    return attribute(page, QStringLiteral("meta"), name, property, QStringLiteral("content"));
}

template <class Field> std::string header(const HttpResponse& response, Field field) {
    const auto found = response.find(field);
    return found == response.end() ? std::string("<none>") : std::string(found->value());
}

// A window size of 15 + 16 makes zlib accept only a gzip wrapper.
QByteArray gunzip(const QByteArray& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    QByteArray out(1 << 20, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // A single call with Z_FINISH into a 1 MiB buffer. It succeeds only when the whole stream ends
    // within that room; otherwise "<not gzip>" is returned, which never equals a page body.
    const bool done = inflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return done ? out : QByteArray("<not gzip>");
}

// Every file the page is made of, shared by the header, budget and compression tests.
const char* const pageTargets[] = {"/",      "/app.js", "/picture-worker.js", "/style.css",
                                   "/sw.js", "/manifest.webmanifest"};

} // namespace

class PageFilesTest : public QObject {
    Q_OBJECT

private slots:
    void strictHeadersAndBudget();
    void gzipWhereAccepted_data();
    void gzipWhereAccepted();
    void eachFormRevalidatesByItsOwnTag();
    void previewOfTheState_data();
    void previewOfTheState();
    void formAndFirstPictureFromTheAddress();
    void iconsAndManifest();
};

// Each file must answer 200 and carry the strict policy. Its sources begin at 'self', and no
// "http" may appear anywhere in it, which also rules out https origins.
void PageFilesTest::strictHeadersAndBudget() {
    qsizetype total = 0;
    for (const char* target : pageTargets) {
        const HttpResponse response = fetch(target);
        QCOMPARE(response.result_int(), 200u);
        const std::string policy = header(response, "Content-Security-Policy");
        QVERIFY2(policy.starts_with("default-src 'self';"), policy.c_str());
        // Searching for "http" also catches "https".
        QVERIFY2(policy.find("http") == std::string::npos, policy.c_str());
        QCOMPARE(header(response, "Referrer-Policy"), "no-referrer");
        // Sizes are summed before compression, because fetch sends no Accept-Encoding.
        total += response.body().size();
    }
    // Hand-written and small: the whole page with its workers and manifest, before
    // compression (20 KB before the preview head, sharing and recovery came, 32 KB
    // before the stills were drawn off the page's thread).
    QVERIFY2(total < 40 * 1024, QByteArray::number(total));
}

// The coding names are matched without regard to case, and a weight of zero, however it is spaced
// or written, refuses gzip. Only the exact token gzip counts, so x-gzip alone gets the plain body.
void PageFilesTest::gzipWhereAccepted_data() {
    QTest::addColumn<QString>("acceptEncoding");
    QTest::addColumn<bool>("gzipped");
    QTest::newRow("none") << "" << false;
    QTest::newRow("browser") << "gzip, deflate, br, zstd" << true;
    QTest::newRow("upper case, weighted") << "br;q=1.0, GZIP;q=0.5" << true;
    QTest::newRow("refused") << "gzip;q=0, deflate" << false;
    QTest::newRow("refused, spaced") << "deflate, gzip ; q=0.000" << false;
    QTest::newRow("other codings only") << "deflate, x-gzip, br" << false;
}

// Each compressed answer is checked against the plain answer for the same file.
void PageFilesTest::gzipWhereAccepted() {
    QFETCH(QString, acceptEncoding);
    QFETCH(bool, gzipped);
    for (const char* target : pageTargets) {
        const HttpResponse plain = fetch(target);
        const HttpResponse response = fetch(target, acceptEncoding.toStdString());
        QCOMPARE(response.result_int(), 200u);
        // Vary names Accept-Encoding even on a plain answer, so that caches keep both forms apart.
        QCOMPARE(header(response, http::field::vary), "Accept-Encoding");
        QCOMPARE(header(response, http::field::content_type),
                 header(plain, http::field::content_type));
        QCOMPARE(header(response, http::field::content_encoding), gzipped ? "gzip" : "<none>");
        QCOMPARE(gzipped ? gunzip(response.body()) : response.body(), plain.body());
        if (gzipped) {
            QVERIFY(response.body().size() < plain.body().size());
            // The compressed form needs its own entity tag, because its bytes differ from the
            // plain ones.
            QVERIFY(header(response, http::field::etag) != header(plain, http::field::etag));
        }
    }
}

// Each form answers 304 only to the tag of its own bytes.
void PageFilesTest::eachFormRevalidatesByItsOwnTag() {
    const std::string plainTag = header(fetch("/app.js"), http::field::etag);
    const std::string gzipTag = header(fetch("/app.js", "gzip"), http::field::etag);
    QCOMPARE(fetch("/app.js", "gzip", gzipTag).result_int(), 304u);
    QCOMPARE(fetch("/app.js", {}, plainTag).result_int(), 304u);
    // A tag of the other form names other bytes: the whole file again.
    QCOMPARE(fetch("/app.js", {}, gzipTag).result_int(), 200u);
    QCOMPARE(fetch("/app.js", "gzip", plainTag).result_int(), 200u);
}

using Fields = std::map<std::string, std::string>;
// Lets the map of request fields be a test data column.
Q_DECLARE_METATYPE(Fields)

void PageFilesTest::previewOfTheState_data() {
    // The state string is written as it appears in HTML, with &amp; between parameters and the
    // keys in the order e, k, q, s.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("publicUrl");
    QTest::addColumn<bool>("trustProxy");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QString>("origin"); // what absolute links start with
    QTest::addColumn<QString>("state");  // the page's query, as the server writes it
    QTest::addColumn<QString>("title");

    const QString plain = QStringLiteral("?e=baidu&amp;k=did-you-mean&amp;q=tamvek&amp;s=Tamvek");
    // A plus in the request's query comes back as %20 in the written state, while %26 stays
    // encoded, so the ampersand remains part of q.
    const QString google =
        QStringLiteral("?e=google&amp;k=no-results&amp;q=a%20b%26%E4%BD%A0&amp;s=x");
    const QByteArray googleTarget = "/?e=google&k=no-results&q=a+b%26%E4%BD%A0&s=x";
    QTest::newRow("defaults, no origin: paths from the root")
        << QByteArray("/") << "" << false << Fields{} << "" << plain
        << "“tamvek”：你要找的是不是 Tamvek";
    QTest::newRow("public URL with a path")
        << googleTarget << "https://example.org/jokes" << false << Fields{}
        << "https://example.org/jokes" << google << "没有找到你搜索的“a b&amp;你”";
    // Without a public URL or a trusted proxy, no origin is derived from the request, so links
    // stay root-relative.
    QTest::newRow("a Host alone names nothing")
        << googleTarget << "" << false << Fields{{"Host", "evil.example"}} << "" << google
        << "没有找到你搜索的“a b&amp;你”";
    QTest::newRow("forwarded fields ignored without --trust-proxy")
        << QByteArray("/") << "" << false
        << Fields{{"X-Forwarded-Proto", "https"}, {"X-Forwarded-Host", "evil.example"}} << ""
        << plain << "“tamvek”：你要找的是不是 Tamvek";
    // Only the first item of each comma-separated list is used. The host is lower-cased and its
    // port kept.
    QTest::newRow("trusted proxy, first of each list")
        << QByteArray("/") << "" << true
        << Fields{{"X-Forwarded-Proto", "https, http"},
                  {"X-Forwarded-Host", "Jokes.example:8443, inner"}}
        << "https://jokes.example:8443" << plain << "“tamvek”：你要找的是不是 Tamvek";
    QTest::newRow("trusted proxy, host alone")
        << QByteArray("/") << "" << true << Fields{{"X-Forwarded-Host", "jokes.example"}} << ""
        << plain << "“tamvek”：你要找的是不是 Tamvek";
    // A forwarded host containing a path or query is refused entirely, along with the scheme, so
    // no origin is used.
    QTest::newRow("trusted proxy, a host that is no host")
        << QByteArray("/") << "" << true
        << Fields{{"X-Forwarded-Proto", "https"}, {"X-Forwarded-Host", "evil.example/x?"}} << ""
        << plain << "“tamvek”：你要找的是不是 Tamvek";
    // A configured public URL wins over the forwarded fields.
    QTest::newRow("public URL before the proxy")
        << QByteArray("/") << "http://example.org" << true
        << Fields{{"X-Forwarded-Proto", "https"}, {"X-Forwarded-Host", "other.example"}}
        << "http://example.org" << plain << "“tamvek”：你要找的是不是 Tamvek";
    // The older parameter names engine and style are still read and written back under their short
    // names.
    QTest::newRow("names of older links")
        << QByteArray("/?engine=google&style=no-results&q=a+b%26%E4%BD%A0&s=x") << "" << false
        << Fields{} << "" << google << "没有找到你搜索的“a b&amp;你”";
    // An unknown engine and an empty kind fall back to the defaults, and the older name engine
    // does not override the short name e that is present.
    QTest::newRow("unknown choices take the defaults")
        << QByteArray("/?e=bing&k=&engine=google") << "" << false << Fields{} << "" << plain
        << "“tamvek”：你要找的是不是 Tamvek";
    QTest::newRow("animation switch on: the link keeps it, the preview stays the still")
        << googleTarget + "&a=1" << "" << false << Fields{} << "" << google + "&amp;a=1"
        << "没有找到你搜索的“a b&amp;你”";
    QTest::newRow("only a=1 turns the switch on")
        << QByteArray("/?a=true") << "" << false << Fields{} << "" << plain
        << "“tamvek”：你要找的是不是 Tamvek";
    // Quotes and angle brackets in the query are percent-encoded in the link and entity-escaped in
    // the title.
    QTest::newRow("markup in the texts stays text")
        << QByteArray("/?q=%22%3E%3Cscript%3E&s=%3C%2Fmeta") << "" << false << Fields{} << ""
        << QStringLiteral("?e=baidu&amp;k=did-you-mean&amp;q=%22%3E%3Cscript%3E&amp;s=%3C%2Fmeta")
        << "“&quot;&gt;&lt;script&gt;”：你要找的是不是 &lt;/meta";
}

// Renders the page for one request and checks that the link, the preview tags, the picture address
// and the Vary field all agree with the state read from the address.
void PageFilesTest::previewOfTheState() {
    QFETCH(QByteArray, target);
    QFETCH(QString, publicUrl);
    QFETCH(bool, trustProxy);
    QFETCH(Fields, fields);
    QFETCH(QString, origin);
    QFETCH(QString, state);
    QFETCH(QString, title);
    const HttpResponse response =
        fetchWith(target.toStdString(), {publicUrl.toStdString(), trustProxy, true}, fields);
    QCOMPARE(response.result_int(), 200u);
    const QByteArray& page = response.body();
    // No template placeholder may be left unfilled.
    QVERIFY(!page.contains("{{"));

    // The animation switch is expected on exactly when the written state ends in a=1.
    const bool animate = state.endsWith(QLatin1String("a=1"));
    const QRegularExpression switchTag(QStringLiteral("<input [^>]*id=\"animate\"[^>]*>"));
    const QString animateSwitch = switchTag.match(QString::fromUtf8(page)).captured(0);
    QVERIFY(!animateSwitch.isEmpty());
    QCOMPARE(animateSwitch.endsWith(QLatin1String(" checked>")), animate);
    // With an empty origin, the link is root-relative, such as "/?e=…".
    const QString link = origin + '/' + state;
    QCOMPARE(attribute(page, "link", "rel", "canonical", "href"), link);
    QCOMPARE(meta(page, "og:url"), link);
    QCOMPARE(meta(page, "og:title"), title);
    QCOMPARE(meta(page, "twitter:title"), title);
    QCOMPARE(meta(page, "og:image:alt"), title);
    QCOMPARE(meta(page, "twitter:card"), "summary_large_image");
    QVERIFY(!meta(page, "description").isEmpty());
    QCOMPARE(meta(page, "og:description"), meta(page, "description"));

    // The PNG of that state at scale 2, 1318 x 254.
    const QString picture = meta(page, "og:image");
    // 1318 × 254 is scale 2 of 659 × 127.
    QCOMPARE(meta(page, "twitter:image"), picture);
    QCOMPARE(meta(page, "og:image:width"), "1318");
    QCOMPARE(meta(page, "og:image:height"), "254");
    QVERIFY2(picture.startsWith(origin + '/'), qPrintable(picture));
    // Removing the origin and turning &amp; back into & leaves the real path and query of the
    // picture.
    const QString path = picture.mid(origin.size()).replace(QLatin1String("&amp;"), "&");
    const bool noResults = state.contains(QLatin1String("no-results"));
    const bool onGoogle = state.contains(QLatin1String("google"));
    // The part before the '?' must be /engine/kind.png for the state's engine and kind.
    QCOMPARE(path.section('?', 0, 0),
             QStringLiteral("/%1/%2.png")
                 .arg(onGoogle ? "google" : "baidu", noResults ? "no-results" : "did-you-mean"));
    QVERIFY2(path.endsWith(QLatin1String("&scale=2")), qPrintable(path));
    // It names what the API would draw for the page's texts.
    const auto params = parsePictureTarget(path.toStdString());
    QVERIFY(std::holds_alternative<PictureParams>(params));
    const auto& drawn = std::get<PictureParams>(params);
    QCOMPARE(drawn.scale, 2);
    QCOMPARE(QString(drawn.query.toHtmlEscaped()),
             attribute(page, "input", "id", "q", "value").replace(QLatin1String("&#39;"), "'"));

    // The page's answer depends on the proxy's fields only where they are read.
    const bool forwarded = trustProxy && publicUrl.isEmpty();
    QCOMPARE(header(response, http::field::vary),
             forwarded ? "Accept-Encoding, X-Forwarded-Proto, X-Forwarded-Host"
                       : "Accept-Encoding");
}

void PageFilesTest::formAndFirstPictureFromTheAddress() {
    // The boxes' limit cuts a long text between graphemes: never half of the emoji.
    const QString longQuery = QString(32766, u'a') + QStringLiteral("👍");
    // 32766 'a' plus the emoji's two UTF-16 units make 32768, one more than the box holds. The
    // emoji is therefore dropped whole rather than split. %F0%9F is an unfinished UTF-8 sequence.
    const QByteArray page =
        fetch("/?k=no-results&q=" + QUrl::toPercentEncoding(longQuery).toStdString() + "&s=%F0%9F")
            .body();
    QCOMPARE(attribute(page, "input", "id", "q", "value"), QString(32766, u'a'));
    // An undecodable byte is no reason to refuse the page.
    const QString undecodable = attribute(page, "input", "id", "s", "value");
    QVERIFY(!undecodable.isEmpty());
    QCOMPARE(undecodable, QString(undecodable.size(), QChar::ReplacementCharacter));
    // The preview's title keeps a line's length.
    QCOMPARE(meta(page, "og:title"),
             QStringLiteral("没有找到你搜索的“%1…”").arg(QString(60, u'a')));
    // The kind from the address chooses its radio button, and for no-results the suggestion row is
    // hidden.
    QVERIFY(page.contains("value=\"no-results\" checked>"));
    QVERIFY(page.contains("id=\"suggestion-row\" hidden>"));

    // The first picture without any script: a source for every scale, and the same
    // address as the script asks for at scale 1.
    const QByteArray defaults = fetch("/").body();
    // No query in the address means the default texts.
    QCOMPARE(attribute(defaults, "img", "id", "picture", "src"),
             "/baidu/did-you-mean.png?q=tamvek&amp;s=Tamvek");
    const QString srcset = attribute(defaults, "img", "id", "picture", "srcset");
    // 659 × 2, 3 and 4 give the widths 1318, 1977 and 2636.
    for (const int scale : {2, 3, 4})
        QVERIFY2(srcset.contains(QStringLiteral("&amp;scale=%1 %2w").arg(scale).arg(659 * scale)),
                 qPrintable(srcset));
    QCOMPARE(attribute(defaults, "img", "id", "picture", "alt"), "“tamvek”：你要找的是不是 Tamvek");
}

void PageFilesTest::iconsAndManifest() {
    const QByteArray page = fetch("/").body();
    QStringList icons;
    // The back-reference \1 makes only square sizes such as 180x180 match. Each match is kept as
    // "side path".
    const QRegularExpression iconLink(
        QStringLiteral("<link rel=\"(?:icon|apple-touch-icon)\"[^>]* sizes=\"(\\d+)x\\1\""
                       "[^>]* href=\"([^\"]+)\""));
    for (const auto& match : iconLink.globalMatch(QString::fromUtf8(page)))
        icons << match.captured(1) + ' ' + match.captured(2);
    QVERIFY2(icons.size() >= 5, qPrintable(icons.join(", ")));

    const HttpResponse manifestResponse =
        fetch(attribute(page, "link", "rel", "manifest", "href").toStdString());
    QCOMPARE(header(manifestResponse, http::field::content_type), "application/manifest+json");
    QJsonParseError error;
    const QJsonObject manifest = QJsonDocument::fromJson(manifestResponse.body(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Each of these keys must be present as a non-empty string.
    for (const char* key : {"name", "short_name", "lang", "start_url", "theme_color"})
        QVERIFY2(!manifest[key].toString().isEmpty(), key);
    QCOMPARE(manifest["display"].toString(), "standalone");
    bool large = false;
    for (const auto& icon : manifest["icons"].toArray()) {
        const QString sizes = icon[QLatin1String("sizes")].toString();
        icons << sizes.section('x', 0, 0) + ' ' + icon[QLatin1String("src")].toString();
        // At least one icon in the manifest must be 192 pixels or larger.
        large |= sizes.section('x', 0, 0).toInt() >= 192; // what installing needs
    }
    QVERIFY(large);

    // Each one a PNG of the size it claims, opaque where a phone's home screen shows it.
    for (const QString& icon : icons) {
        // The path comes after the space and the side before it.
        const HttpResponse response = fetch(icon.section(' ', 1).toStdString());
        QCOMPARE(response.result_int(), 200u);
        QCOMPARE(header(response, http::field::content_type), "image/png");
        const QImage image = QImage::fromData(response.body(), "PNG");
        const int side = icon.section(' ', 0, 0).toInt();
        QCOMPARE(image.size(), QSize(side, side));
        // An icon whose path contains "touch" must have no alpha channel.
        if (icon.contains(QLatin1String("touch")))
            QVERIFY(!image.hasAlphaChannel());
    }
    // The favicon is served as well, with the ICO media type.
    QCOMPARE(header(fetch("/favicon.ico"), http::field::content_type), "image/vnd.microsoft.icon");
}

QTEST_MAIN(PageFilesTest)
#include "tst_pagefiles.moc"
