/*
 * Turns a picture address into PictureParams and back, and derives values that depend on them: the
 * drawn size, the largest possible file size, an entity tag and a fingerprint of the installed
 * faces. parsePictureTarget matches the path against fixed tables and percent-decodes each query
 * pair. It reads numbers within bounds and then hands the whole set to settleParams, which
 * enforces the rules between parameters and derives scale from width. canonicalTarget writes the
 * parameters back as a path whose query carries the same values. entityTag mixes in a faces
 * fingerprint given by its caller, so facesFingerprint's scan of the fonts need not run per
 * request.
 */
#include "serve/PictureParams.h"

#include "app/TemplateTexts.h"
#include "picture/DrawingSurface.h"
#include "picture/PanelFont.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <fontconfig/fontconfig.h>
#include <optional>
#include <utility>

namespace quillfen {

namespace {

// A name and an enum value stored as int, so one table serves both lookUp by name and nameOf by
// value.
struct Named {
    std::string_view name;
    int value;
};

constexpr std::array formats{
    Named{"png", int(PictureFormat::Png)}, Named{"jpg", int(PictureFormat::Jpeg)},
    Named{"bmp", int(PictureFormat::Bmp)}, Named{"webp", int(PictureFormat::Webp)},
    Named{"gif", int(PictureFormat::Gif)}};

// Linear search by exact, case-sensitive name; nullopt when no entry matches, which
// parsePictureTarget turns into a 404.
template <std::size_t N>
std::optional<int> lookUp(const std::array<Named, N>& table, std::string_view name) {
    for (const Named& entry : table)
        if (entry.name == name)
            return entry.value;
    return std::nullopt;
}

// The first entry holding the value, or an empty view when none does.
template <std::size_t N> std::string_view nameOf(const std::array<Named, N>& table, int value) {
    for (const Named& entry : table)
        if (entry.value == value)
            return entry.name;
    return {};
}

// -1 marks a character that is not a hex digit, which percentDecode turns into a failure.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form-style decoding of one name or value; nullopt for a stray or short "%".
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else {
            // Needs two characters after the '%': in "a%4", i is 1 and i + 2 equals the size, so
            // the value is refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += char(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

RequestError badParameter(std::string_view name, std::string_view why) {
    return {400, std::string(name) + ": " + std::string(why)};
}

// The picture's text from its decoded bytes, which must be UTF-8.
std::variant<QString, RequestError> textParameter(std::string_view name, std::string_view raw) {
    const auto bytes = percentDecode(raw);
    if (!bytes)
        return badParameter(name, "bad percent-encoding");
    // Stateless, so each value is decoded on its own; any invalid sequence sets hasError and the
    // value is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes->data(), qsizetype(bytes->size())));
    if (decoder.hasError())
        return badParameter(name, "not valid UTF-8");
    if (!textFits(text))
        return badParameter(name, textRule);
    return text;
}

} // namespace

std::variant<PictureParams, RequestError> parsePictureTarget(std::string_view target) {
    const RequestError notFound{404, "no such picture: use /{baidu|google}/{did-you-mean|"
                                     "no-results}.{png|jpg|bmp|webp|gif}"};
    const std::size_t queryStart = target.find('?');
    const std::string_view path = target.substr(0, queryStart);
    const std::string_view query =
        queryStart == std::string_view::npos ? std::string_view() : target.substr(queryStart + 1);

    // "/engine/style.ext", nothing more.
    if (path.size() < 2 || path[0] != '/')
        return notFound;
    // For "/baidu/did-you-mean.png", slash is 6 and dot 19, giving engine "baidu", style
    // "did-you-mean" and extension "png". A dot before the second slash, as in "/a.b/c", is a 404.
    const std::size_t slash = path.find('/', 1);
    const std::size_t dot = path.rfind('.');
    if (slash == std::string_view::npos || dot == std::string_view::npos || dot < slash)
        return notFound;
    const auto engine = engineNamed(path.substr(1, slash - 1));
    const auto style = styleNamed(path.substr(slash + 1, dot - slash - 1));
    const auto format = lookUp(formats, path.substr(dot + 1));
    if (!engine || !style || !format)
        return notFound;

    PictureParams params;
    params.engine = *engine;
    params.style = *style;
    params.format = PictureFormat(*format);
    bool haveQuery = false;
    bool haveSuggestions = false;
    bool haveScale = false;
    // The other numbers, each read by plainNumber within its bounds.
    struct Number {
        std::string_view name;
        int high;
        int low = 0;
        bool seen = false;
        int value = 0;
    };
    // A parameter never given keeps value 0, so quality and width read 0 as "not asked for". An
    // explicit quality=0 or width=0 is refused by their lower bound of 1.
    std::array numbers{Number{"animate", 1}, Number{"download", 1}, Number{"quality", 100, 1},
                       Number{"width", largestWidth(), 1}};

    std::size_t at = 0;
    // Splits on '&'; an empty query skips the loop, and empty pairs from "&&" or a trailing '&'
    // are skipped. After the last pair, at becomes size + 1, which ends the loop.
    while (at <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', at);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view pair = query.substr(at, end - at);
        at = end + 1;
        if (pair.empty())
            continue;
        // Without '=' the value is read as empty, so a bare "q" still counts as given.
        const std::size_t equals = pair.find('=');
        const auto name = percentDecode(pair.substr(0, equals));
        if (!name)
            return badParameter(pair.substr(0, equals), "bad percent-encoding in the name");
        const std::string_view raw =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);

        // q and s may each appear once; a repeat is a 400 rather than the last one winning.
        if (*name == "q" || *name == "s") {
            bool& seen = *name == "q" ? haveQuery : haveSuggestions;
            if (seen)
                return badParameter(*name, "given more than once");
            seen = true;
            auto text = textParameter(*name, raw);
            if (auto* error = std::get_if<RequestError>(&text))
                return std::move(*error);
            (*name == "q" ? params.query : params.suggestions) = std::move(std::get<QString>(text));
        } else if (*name == "scale") {
            if (haveScale)
                return badParameter("scale", "given more than once");
            haveScale = true;
            // Decoded as any value is, then read as the command line reads --scale.
            const auto text = percentDecode(raw);
            const auto scale =
                text ? scaleFrom(QString::fromUtf8(text->data(), qsizetype(text->size())))
                     : std::nullopt;
            if (!scale)
                return badParameter("scale", std::string("must be ") + scaleRule);
            params.scale = *scale;
        } else if (const auto number = std::find_if(
                       numbers.begin(), numbers.end(),
                       [&name](const Number& candidate) { return candidate.name == *name; });
                   number != numbers.end()) {
            // Names matched by none of these branches fall through and are ignored.
            if (number->seen)
                return badParameter(*name, "given more than once");
            number->seen = true;
            const auto text = percentDecode(raw);
            const auto value =
                text ? plainNumber(QString::fromUtf8(text->data(), qsizetype(text->size())),
                                   number->low, number->high)
                     : std::nullopt;
            if (!value)
                return badParameter(*name, number->high == 1
                                               ? std::string("must be 0 or 1")
                                               : "must be a whole number from " +
                                                     std::to_string(number->low) + " to " +
                                                     std::to_string(number->high));
            number->value = *value;
        }
    }
    // Fixed indices into numbers, in the order the array was built: animate, download, quality,
    // width.
    params.animate = numbers[0].value == 1;
    params.download = numbers[1].value == 1;
    params.quality = numbers[2].value;
    params.width = numbers[3].value;
    // The rules between parameters run only after every pair is read, so the order of the query
    // does not matter.
    if (auto error = settleParams(params, haveScale))
        return std::move(*error);
    // Template texts fill in after settleParams, whose rules do not look at the texts.
    if (!haveQuery)
        params.query = templateQuery();
    if (!haveSuggestions)
        params.suggestions = templateSuggestions();
    return params;
}

int largestWidth() {
    // Panel width times the largest scale; the bound that both the width parameter's range and
    // settleParams use.
    return DrawingSurface::panelSize.width() * largestScale;
}

std::optional<RequestError> settleParams(PictureParams& params, bool scaleGiven) {
    if (params.animate && !formatAnimates(params.format))
        return badParameter("animate", "only for webp and gif");
    // quality 0 is the unset value, so only an explicit quality reaches this refusal.
    if (params.quality != 0 && params.format != PictureFormat::Jpeg)
        return badParameter("quality", "only for jpg: the other formats are not lossy here");
    if (params.width != 0) {
        if (scaleGiven)
            return badParameter("width", "not with scale: width chooses the scale");
        // Checked here as well so that parameters built by any caller, not only
        // parsePictureTarget, meet the same bound.
        if (params.width < 1 || params.width > largestWidth())
            return badParameter("width", "must be a whole number from 1 to " +
                                             std::to_string(largestWidth()));
        const int panelWidth = DrawingSurface::panelSize.width();
        // Rounds up: with a panel 659 wide, width=700 gives (700 + 658) / 659 = 2, and width=659
        // gives 1.
        params.scale = (params.width + panelWidth - 1) / panelWidth;
    }
    return std::nullopt;
}

QSize pictureSize(const PictureParams& params) {
    const QSize panel = DrawingSurface::panelSize;
    if (params.width == 0)
        return panel * params.scale;
    // Height rounded to nearest: for a 600 × 400 panel, width=301 gives (120400 + 300) / 600 =
    // 201. A very narrow width can round to 0, hence the max.
    const int height = (panel.height() * params.width + panel.width() / 2) / panel.width();
    return {params.width, std::max(height, 1)};
}

std::string entityTag(const PictureParams& params, std::string_view facesFingerprint) {
    // Hashes the version, the fingerprint, every numeric field joined by commas and both texts
    // with length prefixes. A change in any of these fields then gives another tag, barring
    // collisions.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto addText = [&hash](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // The length first, so that no two pairs of texts run together alike.
        hash.addData(QByteArray::number(utf8.size()) + ':');
        hash.addData(utf8);
    };
    hash.addData(QByteArrayLiteral("quillfen " QUILLFEN_VERSION "\n"));
    hash.addData(QByteArrayView(facesFingerprint.data(), qsizetype(facesFingerprint.size())));
    hash.addData(QByteArray::number(int(params.engine)) + ',' +
                 QByteArray::number(int(params.style)) + ',' +
                 QByteArray::number(int(params.format)) + ',' + QByteArray::number(params.scale) +
                 ',' + QByteArray::number(int(params.animate)) + ',' +
                 QByteArray::number(params.quality) + ',' +
                 QByteArray::number(int(params.download)) + ',' +
                 QByteArray::number(params.width) + '\n');
    addText(params.query);
    addText(params.suggestions);
    // 128 bits are plenty against accidental collisions and keep the header short.
    return '"' + hash.result().left(16).toHex().toStdString() + '"';
}

std::string facesFingerprint() {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Sorted so the fingerprint does not depend on the order in which the database lists families.
    QStringList families = QFontDatabase::families();
    families.sort();
    for (const QString& family : families)
        hash.addData(family.toUtf8() + '\n');
    // The files behind the faces the picture asks for, as the font configuration
    // lists them, by name, size and time: a new version of a face is another file
    // or a newer one. Nothing is loaded, so the faces cost no memory here.
    QStringList files;
    for (const QString& family : PanelFont::families()) {
        const QByteArray name = family.toUtf8();
        // Every fontconfig object made for a family is destroyed before the next one. FcFontList
        // with a null configuration uses the current one.
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, nullptr);
        if (FcFontSet* found = FcFontList(nullptr, pattern, wanted)) {
            for (int i = 0; i < found->nfont; ++i) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                    files << QString::fromUtf8(reinterpret_cast<const char*>(file));
            }
            FcFontSetDestroy(found);
        }
        FcObjectSetDestroy(wanted);
        FcPatternDestroy(pattern);
    }
    files.sort();
    // Families may share files; sorting and then removing duplicates hashes each file once, in a
    // fixed order.
    files.removeDuplicates();
    for (const QString& file : files) {
        const QFileInfo info(file);
        hash.addData(QStringLiteral("%1 %2 %3\n")
                         .arg(file)
                         .arg(info.size())
                         .arg(info.lastModified().toMSecsSinceEpoch())
                         .toUtf8());
    }
    // Keeps the first 16 hex digits, that is 64 bits of the digest.
    return hash.result().toHex().left(16).toStdString();
}

std::size_t largestFileSize(const PictureParams& params) {
    const QSize size = pictureSize(params);
    const auto width = std::size_t(size.width());
    const auto height = std::size_t(size.height());
    // BMP rows are padded to four bytes; a PNG row has a filter byte and deflate's
    // stored blocks add 5 bytes in 65535; a JPEG, a lossless WebP or a GIF of these
    // pictures is far smaller. An animation stores the whole picture once and then
    // mostly the search box: at scale 4 with 10,000 Chinese characters in each text
    // its files measured 0.15 to 0.22 MB, against 4 MB here; its frames, at most 80,
    // add a header each and in a GIF perhaps a palette of 768 bytes, which counts in a
    // narrow picture (width=1: 0.5 kB).
    const std::size_t pixels = (width * 3 + 3) / 4 * 4 * height;
    const std::size_t frames = params.animate ? 80 * 1024 : 0;
    // pixels / 8192 covers more than deflate's 5 bytes in 65535, height gives each row a PNG
    // filter byte, 4096 covers headers, and frames allows 1024 bytes for each of up to 80 frames.
    return pixels + pixels / 8192 + height + 4096 + frames;
}

std::string_view formatExtension(PictureFormat format) {
    // Empty for a format not in the table.
    return nameOf(formats, int(format));
}

// In the table's order: png, jpg, bmp, webp, gif.
std::vector<PictureFormat> servedFormats() {
    std::vector<PictureFormat> served;
    for (const Named& entry : formats)
        served.push_back(PictureFormat(entry.value));
    return served;
}

std::string canonicalTarget(const PictureParams& params) {
    // Everything but the unreserved characters of RFC 3986 is percent-encoded, so
    // the address reads back the same through any proxy or chat program.
    const auto encoded = [](const QString& text) {
        return text.toUtf8().toPercentEncoding().toStdString();
    };
    // The path first, then q and s always, even when empty, and then only the parameters that
    // differ from their defaults.
    std::string target = "/";
    target += engineName(params.engine);
    target += '/';
    target += styleName(params.style);
    target += '.';
    target += formatExtension(params.format);
    target += "?q=" + encoded(params.query) + "&s=" + encoded(params.suggestions);
    // width wins over scale: settleParams derived the scale from width and would refuse both
    // together. Reading the target back therefore derives the same scale.
    if (params.width > 0)
        target += "&width=" + std::to_string(params.width);
    else if (params.scale != 1)
        target += "&scale=" + std::to_string(params.scale);
    if (params.animate)
        target += "&animate=1";
    if (params.quality > 0)
        target += "&quality=" + std::to_string(params.quality);
    if (params.download)
        target += "&download=1";
    return target;
}

} // namespace quillfen
