/*
 * Builds the page served at "/" from the compiled-in template ":/web/index.html". pageStateFrom
 * turns the page's query string into a PageState, and pageOrigin decides the absolute origin for
 * its links. indexPage then fills the template's {{name}} slots with link-preview meta tags, the
 * picture's src and srcset, and the form's values. It returns the result through staticFileOf, so
 * the page can be served like any other static file.
 */
#include "serve/IndexPage.h"

#include "app/TemplateTexts.h"
#include "picture/PictureValues.h"

#include <QFile>
#include <QTextBoundaryFinder>
#include <QUrlQuery>
#include <map>

namespace quillfen {

namespace {

QByteArray bytesOf(std::string_view name) {
    return QByteArray(name.data(), qsizetype(name.size()));
}

// The characters JavaScript's encodeURIComponent leaves alone, so that the page's
// script asks for the very address the server wrote and finds it in the cache.
QByteArray componentEncoded(const QString& text) {
    // Qt leaves letters, digits and "-._~" unescaped by default; adding "!*'()" gives exactly
    // encodeURIComponent's set. For example, "a b" becomes "a%20b".
    return text.toUtf8().toPercentEncoding("!*'()");
}

// For text and attribute values in double quotes alike.
QByteArray htmlText(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// Latin-1 maps each byte to one character, so ASCII bytes pass through unchanged and only the
// characters HTML gives meaning to are escaped.
QByteArray htmlEscaped(const QByteArray& ascii) {
    return htmlText(QString::fromLatin1(ascii));
}

// A preview's line: at most `count` graphemes, with an ellipsis where it was cut.
QString shortened(const QString& text, int count) {
    // Each toNextBoundary steps over one grapheme. For "abcdef" with count 3 the finder stops at
    // 3, giving "abc…". For "abc" it stops at the end, so the text comes back whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < count; ++i)
        if (graphemes.toNextBoundary() < 0)
            return text;
    return graphemes.position() >= text.size() ? text : text.left(graphemes.position()) + u'…';
}

QByteArray pictureTarget(const PageState& state, int scale) {
    QByteArray target =
        '/' + bytesOf(engineName(state.engine)) + '/' + bytesOf(styleName(state.style)) +
        ".png?q=" + componentEncoded(state.query) + "&s=" + componentEncoded(state.suggestions);
    // Scale 1 adds no parameter, so the plain src matches the address of a picture that was asked
    // for without a scale.
    if (scale > 1)
        target += "&scale=" + QByteArray::number(scale);
    return target;
}

QByteArray pageTarget(const PageState& state) {
    // "a=1" is written only when animation is on, and pageStateFrom reads only "1" as on, so a
    // page link reproduces the switch.
    return "/?e=" + bytesOf(engineName(state.engine)) + "&k=" + bytesOf(styleName(state.style)) +
           "&q=" + componentEncoded(state.query) + "&s=" + componentEncoded(state.suggestions) +
           (state.animate ? "&a=1" : "");
}

// What the picture says, in words: the preview's title and the picture's alt text.
QString jokeText(const PageState& state, int longest) {
    const QString query = shortened(state.query, longest);
    // A NoResults picture shows only the query, so the suggestions are left out of its words.
    if (state.style == PictureStyle::NoResults)
        return QStringLiteral("没有找到你搜索的“%1”").arg(query);
    return QStringLiteral("“%1”：你要找的是不是 %2")
        .arg(query, shortened(state.suggestions, longest));
}

// Fills {{name}} in the template; a name it does not know stays, for the tests to see.
QByteArray filled(const QByteArray& page, const std::map<QByteArray, QByteArray>& values) {
    QByteArray out;
    out.reserve(page.size() + 4096);
    qsizetype at = 0;
    // Stops at the first "{{" with no "}}" after it, and the rest of the page is copied as it
    // stands. For example, "a{{x}}b" with x set to "1" gives "a1b".
    while (true) {
        const qsizetype open = page.indexOf("{{", at);
        const qsizetype close = open < 0 ? -1 : page.indexOf("}}", open + 2);
        if (close < 0)
            break;
        const auto value = values.find(page.mid(open + 2, close - open - 2));
        out += page.mid(at, open - at);
        // An unknown name keeps its braces, so "{{y}}" stays "{{y}}" in the output.
        out += value == values.end() ? page.mid(open, close + 2 - open) : value->second;
        at = close + 2;
    }
    out += page.mid(at);
    return out;
}

} // namespace

PageState pageStateFrom(std::string_view queryString) {
    // Form encoding: "+" is a space; QUrlQuery decodes the rest.
    QString raw = QString::fromUtf8(queryString.data(), qsizetype(queryString.size()));
    // QUrlQuery leaves "+" as it is, so it is turned into %20 first. A literal plus arrives as %2B
    // and is decoded back to "+".
    raw.replace(u'+', QLatin1String("%20"));
    const QUrlQuery query(raw);
    // The current name wins over the older one. When neither is present, nullopt leaves the
    // PageState default in place.
    const auto value = [&query](const QString& name, const QString& older = {}) {
        if (query.hasQueryItem(name))
            return std::optional(query.queryItemValue(name, QUrl::FullyDecoded));
        if (!older.isEmpty() && query.hasQueryItem(older))
            return std::optional(query.queryItemValue(older, QUrl::FullyDecoded));
        return std::optional<QString>();
    };
    PageState state;
    // "engine" and "style" are what older links call them.
    if (const auto engine = value(QStringLiteral("e"), QStringLiteral("engine")))
        state.engine = engineNamed(engine->toStdString()).value_or(state.engine);
    if (const auto style = value(QStringLiteral("k"), QStringLiteral("style")))
        state.style = styleNamed(style->toStdString()).value_or(state.style);
    // Only a missing q falls back to the template's text; "q=" with no value gives an empty query.
    state.query =
        graphemesWithin(value(QStringLiteral("q")).value_or(templateQuery()), maxTextLength);
    state.suggestions =
        graphemesWithin(value(QStringLiteral("s")).value_or(templateSuggestions()), maxTextLength);
    // Only "1", as the picture's own animate=1; anything else leaves the switch off.
    state.animate = value(QStringLiteral("a")) == QLatin1String("1");
    return state;
}

std::optional<std::string> pageOrigin(const HttpRequest& request, const ApiOptions& options) {
    // --public-url takes precedence over the proxy's fields, even when --trust-proxy is set.
    if (!options.publicUrl.empty())
        return options.publicUrl;
    if (!options.trustProxy)
        return std::nullopt;
    // The first of each list: the proxy nearest the client wrote it.
    const auto first = [&request](std::string_view name) {
        const auto field = request.find(name);
        if (field == request.end())
            return QString();
        // For example, "https, http" gives "https".
        const std::string_view value = field->value().substr(0, field->value().find(','));
        return QString::fromLatin1(value.data(), qsizetype(value.size())).trimmed();
    };
    const QString scheme = first("X-Forwarded-Proto");
    const QString host = first("X-Forwarded-Host");
    // A host containing '/' or '@' is refused, so the field cannot add a path or user info to the
    // origin.
    if (scheme.isEmpty() || host.isEmpty() || host.contains(u'/') || host.contains(u'@'))
        return std::nullopt;
    return publicOrigin(scheme + QLatin1String("://") + host);
}

std::optional<StaticFile> indexPage(const PageState& state,
                                    const std::optional<std::string>& origin) {
    // Read once per process. If the resource cannot be opened, page stays empty and every call
    // returns nullopt.
    static const QByteArray page = [] {
        QFile file(QStringLiteral(":/web/index.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    if (page.isEmpty())
        return std::nullopt;

    // With no origin, base is empty and every link stays relative to the service's own address.
    const QByteArray base = origin ? QByteArray::fromStdString(*origin) : QByteArray();
    const QByteArray link = htmlEscaped(base + pageTarget(state));
    // The preview is the scale-2 picture; its 659 × 2 = 1318 pixels of width is what
    // og:image:width states.
    const QByteArray preview = htmlEscaped(base + pictureTarget(state, 2));
    const QByteArray title = htmlText(jokeText(state, 60));
    const QByteArray description =
        htmlText(QStringLiteral("%1搜索结果的玩笑截图，用 Quillfen 做成。打开链接就能改字，"
                                "做一张你自己的。")
                     .arg(state.engine == SearchEngine::Google ? QStringLiteral("谷歌")
                                                               : QStringLiteral("百度")));
    const std::pair<const char*, QByteArray> named[] = {
        {"description", description}, {"twitter:card", "summary_large_image"},
        {"twitter:title", title},     {"twitter:description", description},
        {"twitter:image", preview},   {"twitter:image:alt", title},
    };
    const std::pair<const char*, QByteArray> properties[] = {
        {"og:type", "website"},     {"og:site_name", "Quillfen"},
        {"og:locale", "zh_CN"},     {"og:url", link},
        {"og:title", title},        {"og:description", description},
        {"og:image", preview},      {"og:image:type", "image/png"},
        {"og:image:width", "1318"}, {"og:image:height", "254"},
        {"og:image:alt", title},
    };
    QByteArray head = "<link rel=\"canonical\" href=\"" + link + "\">";
    for (const auto& [name, content] : named)
        head += "\n<meta name=\"" + QByteArray(name) + "\" content=\"" + content + "\">";
    for (const auto& [property, content] : properties)
        head += "\n<meta property=\"" + QByteArray(property) + "\" content=\"" + content + "\">";

    // Every scale the service draws, so that the browser takes the one the shown
    // width needs before any script runs.
    QByteArray srcset;
    // Each entry's width is 659 times its scale, so scale 3 gives "1977w". The comma separator
    // comes before each scale above 1.
    for (int scale = smallestScale; scale <= largestScale; ++scale)
        srcset += (scale > 1 ? ", " : "") + htmlEscaped(pictureTarget(state, scale)) + ' ' +
                  QByteArray::number(659 * scale) + 'w';

    const bool google = state.engine == SearchEngine::Google;
    const bool noResults = state.style == PictureStyle::NoResults;
    // One value serves as the boolean attribute for every radio button and checkbox; an empty
    // value leaves the control unchecked.
    const QByteArray checked = " checked";
    return staticFileOf(
        filled(page, {{"head", head},
                      {"src", htmlEscaped(pictureTarget(state, 1))},
                      {"srcset", srcset},
                      {"alt", htmlText(jokeText(state, 200))},
                      {"q", htmlText(state.query)},
                      {"s", htmlText(state.suggestions)},
                      {"baidu", google ? QByteArray() : checked},
                      {"google", google ? checked : QByteArray()},
                      {"did-you-mean", noResults ? QByteArray() : checked},
                      {"no-results", noResults ? checked : QByteArray()},
                      {"animate", state.animate ? checked : QByteArray()},
                      {"suggestions-hidden", noResults ? QByteArray(" hidden") : QByteArray()}}),
        "text/html; charset=utf-8");
}

} // namespace quillfen
