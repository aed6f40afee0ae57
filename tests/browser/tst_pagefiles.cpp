// The web page's files as the service sends them: the strict headers, gzip for the
// clients that take it, revalidation of each form, and the page's size budget.
#include "serve/HttpApi.h"
#include "serve/Metrics.h"
#include "serve/ResponseCache.h"

#include <QTest>
#include <boost/beast/http/field.hpp>
#include <zlib.h>

using namespace quillfen;
namespace http = boost::beast::http;

namespace {

HttpResponse fetch(const std::string& target, const std::string& acceptEncoding = {},
                   const std::string& ifNoneMatch = {}) {
    HttpRequest request{http::verb::get, target, 11};
    request.set(http::field::host, "localhost");
    if (!acceptEncoding.empty())
        request.set(http::field::accept_encoding, acceptEncoding);
    if (!ifNoneMatch.empty())
        request.set(http::field::if_none_match, ifNoneMatch);
    ResponseCache cache(1 << 20);
    Metrics metrics;
    Answer result = answer(request, cache, metrics);
    return std::move(result.response);
}

template <class Field> std::string header(const HttpResponse& response, Field field) {
    const auto found = response.find(field);
    return found == response.end() ? std::string("<none>") : std::string(found->value());
}

QByteArray gunzip(const QByteArray& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    QByteArray out(1 << 20, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = inflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return done ? out : QByteArray("<not gzip>");
}

const char* const pageTargets[] = {"/", "/app.js", "/style.css"};

} // namespace

class PageFilesTest : public QObject {
    Q_OBJECT

private slots:
    void strictHeadersAndBudget();
    void gzipWhereAccepted_data();
    void gzipWhereAccepted();
    void eachFormRevalidatesByItsOwnTag();
};

void PageFilesTest::strictHeadersAndBudget() {
    qsizetype total = 0;
    for (const char* target : pageTargets) {
        const HttpResponse response = fetch(target);
        QCOMPARE(response.result_int(), 200u);
        const std::string policy = header(response, "Content-Security-Policy");
        QVERIFY2(policy.starts_with("default-src 'self';"), policy.c_str());
        QVERIFY2(policy.find("http") == std::string::npos, policy.c_str());
        QCOMPARE(header(response, "Referrer-Policy"), "no-referrer");
        total += response.body().size();
    }
    // Hand-written and small: the whole page, before compression.
    QVERIFY2(total < 20 * 1024, QByteArray::number(total));
}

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

void PageFilesTest::gzipWhereAccepted() {
    QFETCH(QString, acceptEncoding);
    QFETCH(bool, gzipped);
    for (const char* target : pageTargets) {
        const HttpResponse plain = fetch(target);
        const HttpResponse response = fetch(target, acceptEncoding.toStdString());
        QCOMPARE(response.result_int(), 200u);
        QCOMPARE(header(response, http::field::vary), "Accept-Encoding");
        QCOMPARE(header(response, http::field::content_type),
                 header(plain, http::field::content_type));
        QCOMPARE(header(response, http::field::content_encoding), gzipped ? "gzip" : "<none>");
        QCOMPARE(gzipped ? gunzip(response.body()) : response.body(), plain.body());
        if (gzipped) {
            QVERIFY(response.body().size() < plain.body().size());
            QVERIFY(header(response, http::field::etag) != header(plain, http::field::etag));
        }
    }
}

void PageFilesTest::eachFormRevalidatesByItsOwnTag() {
    const std::string plainTag = header(fetch("/app.js"), http::field::etag);
    const std::string gzipTag = header(fetch("/app.js", "gzip"), http::field::etag);
    QCOMPARE(fetch("/app.js", "gzip", gzipTag).result_int(), 304u);
    QCOMPARE(fetch("/app.js", {}, plainTag).result_int(), 304u);
    // A tag of the other form names other bytes: the whole file again.
    QCOMPARE(fetch("/app.js", {}, gzipTag).result_int(), 200u);
    QCOMPARE(fetch("/app.js", "gzip", plainTag).result_int(), 200u);
}

QTEST_MAIN(PageFilesTest)
#include "tst_pagefiles.moc"
