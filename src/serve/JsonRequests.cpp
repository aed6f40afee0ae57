/*
 * Reads JSON request bodies for pictures and turns them into the same parameters a GET address
 * gives. jsonObjectOf parses the body with QJsonDocument, then walks the raw bytes with FlawFinder
 * to catch what the parser accepts or cannot place: a repeated name, or bytes that are not UTF-8,
 * reported under the field's dotted path. pictureOfJson refuses unknown fields and wrong types,
 * then writes each known field into a target such as "/baidu/did-you-mean.png?q=…". It hands that
 * target to parsePictureTarget, so GET and JSON requests share one set of range and length checks,
 * and renames that parser's query-parameter names in its messages back to JSON names.
 */
#include "serve/JsonRequests.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>

namespace quillfen {

namespace {

// A walk over JSON text that QJsonDocument has no word for: a name given twice in
// one object (it keeps the last without a word), and which field holds bytes that
// are not UTF-8 (it says only where). Bounds-checked throughout, since it also runs
// over text QJsonDocument refused; it stops at anything it does not expect.
class FlawFinder {
public:
    // The view is not copied, so the body's bytes must outlive the walk; find is meant to be
    // called once, since the position is never reset.
    explicit FlawFinder(QByteArrayView text) : m_text(text) {}

    // The root value has an empty path, which fail reports as "body".
    std::optional<RequestError> find() {
        // When the walk stops on text it cannot follow, it leaves no flaw, so the caller falls
        // back to QJsonDocument's own error.
        value({}, 0);
        return m_flaw;
    }

private:
    // Nesting deeper than this ends the walk without a flaw, which bounds the recursion of value
    // on hostile input.
    static constexpr int deepest = 64;

    // Turns false on the first flaw as well as at the end, so every loop and recursion unwinds as
    // soon as one flaw is recorded.
    bool more() const { return !m_flaw && !m_stopped && m_at < m_text.size(); }
    char next() const { return m_text[m_at]; }

    void skipSpace() {
        while (m_at < m_text.size() &&
               (next() == ' ' || next() == '\t' || next() == '\n' || next() == '\r'))
            ++m_at;
    }

    // Returns nullopt so that string() can report and return in one statement; only the first flaw
    // is kept, because more() halts the walk afterwards.
    std::nullopt_t fail(const QString& path, const char* why) {
        m_flaw = RequestError{400, (path.isEmpty() ? QStringLiteral("body") : path).toStdString() +
                                       ": " + why};
        return std::nullopt;
    }

    // A string from its opening quote: its text, with the bytes between escapes
    // decoded as UTF-8 (an escape is ASCII, so it never splits a character).
    std::optional<QString> string(const QString& path) {
        // Steps over the opening quote; run marks where the current stretch of plain, unescaped
        // bytes begins.
        ++m_at;
        QString text;
        qsizetype run = m_at;
        // Each stretch is decoded on its own by a stateless decoder, which is sound because a
        // backslash byte never occurs inside a multi-byte UTF-8 sequence.
        const auto decodeRun = [&]() {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text += utf8.decode(m_text.sliced(run, m_at - run));
            return !utf8.hasError();
        };
        while (m_at < m_text.size() && next() != '"') {
            if (next() != '\\') {
                ++m_at;
                continue;
            }
            if (!decodeRun())
                return fail(path, "not valid UTF-8");
            if (m_at + 1 >= m_text.size())
                break;
            const char escaped = m_text[m_at + 1];
            // The four digits become one UTF-16 unit, so a surrogate pair written as two escapes
            // stays two units here; it is only compared as a name.
            if (escaped == 'u' && m_at + 6 <= m_text.size()) {
                text +=
                    QChar(char16_t(m_text.sliced(m_at + 2, 4).toByteArray().toUInt(nullptr, 16)));
                m_at += 6;
            } else {
                // Which one does not matter for comparing names, only that it differs.
                text += QLatin1Char('\\');
                text += QLatin1Char(escaped);
                m_at += 2;
            }
            run = m_at;
        }
        // An unterminated string stops the walk without a flaw, leaving the report to the parser.
        if (m_at >= m_text.size()) {
            m_stopped = true;
            return std::nullopt;
        }
        if (!decodeRun())
            return fail(path, "not valid UTF-8");
        // Steps over the closing quote.
        ++m_at;
        return text;
    }

    void value(const QString& path, int depth) {
        skipSpace();
        if (!more() || depth > deepest)
            return void(m_stopped = true);
        const char first = next();
        if (first == '"') {
            // A string value's bytes are checked under the path of the field that holds it.
            string(path);
        } else if (first == '{' || first == '[') {
            const bool object = first == '{';
            ++m_at;
            // Names are tracked per object, so the same name in sibling or nested objects is not a
            // repeat.
            std::set<QString> names;
            for (int index = 0; more(); ++index) {
                skipSpace();
                // Consumes the closing bracket, so an empty object or array ends here on its first
                // pass.
                if (m_at < m_text.size() && next() == (object ? '}' : ']'))
                    return void(++m_at);
                QString inner = path;
                if (object) {
                    if (!more() || next() != '"')
                        return void(m_stopped = true);
                    // A member name is decoded under the parent's path, because the name's own
                    // path is not yet known.
                    const auto name = string(path);
                    if (!name)
                        return;
                    // Paths join with dots, so {"a":{"b":…}} gives "a.b", and an array element
                    // adds its index, as in "a[0]".
                    inner = path.isEmpty() ? *name : path + '.' + *name;
                    // For {"scale":1,"scale":2} the second insert fails and the flaw reads "scale:
                    // given more than once".
                    if (!names.insert(*name).second)
                        return void(fail(inner, "given more than once"));
                    skipSpace();
                    if (!more() || next() != ':')
                        return void(m_stopped = true);
                    ++m_at;
                } else {
                    inner += QStringLiteral("[%1]").arg(index);
                }
                value(inner, depth + 1);
                skipSpace();
                // A missing comma is not flagged here; the walk simply continues with the next
                // value.
                if (more() && next() == ',')
                    ++m_at;
            }
        } else {
            // A number, true, false or null: up to what ends it.
            while (more() && !QByteArrayView(",]} \t\r\n").contains(next()))
                ++m_at;
        }
    }

    QByteArrayView m_text;
    qsizetype m_at = 0;
    bool m_stopped = false;
    std::optional<RequestError> m_flaw;
};

// Name fields pick from a fixed set and go into the address's path; the other kinds become query
// parameters.
enum class Kind { Name, Text, Number, Switch };

struct Field {
    std::string_view name;      // in JSON
    std::string_view parameter; // in a GET's query; the path's parts have none
    Kind kind;
};

// The order of this array is the order of the parameters in the built query, and the only set of
// names pictureOfJson accepts.
constexpr std::array fields{
    Field{"engine", "", Kind::Name},
    Field{"style", "", Kind::Name},
    Field{"format", "", Kind::Name},
    Field{"query", "q", Kind::Text},
    Field{"suggestions", "s", Kind::Text},
    Field{"scale", "scale", Kind::Number},
    Field{"quality", "quality", Kind::Number},
    Field{"animate", "animate", Kind::Switch},
    Field{"download", "download", Kind::Switch},
    Field{"width", "width", Kind::Number},
};

// Joins names with the separator and "or" before the last: {"a","b","c"} gives "a, b or c", one
// name gives itself, and none gives "".
std::string joined(std::string_view separator, const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            text += i + 1 == names.size() ? " or " : std::string(separator);
        text += names[i];
    }
    return text;
}

} // namespace

// The walk's flaw takes precedence even over a parse error, because it can name the field while
// the parser gives only a byte offset.
std::variant<QJsonObject, RequestError> jsonObjectOf(QByteArrayView body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray(), &error);
    // The walk names the field of a UTF-8 error, and finds what the parser lets by.
    if (auto flaw = FlawFinder(body).find())
        return std::move(*flaw);
    if (error.error != QJsonParseError::NoError)
        return RequestError{400, "body: not JSON: " + error.errorString().toStdString() +
                                     " at byte " + std::to_string(error.offset)};
    if (!document.isObject())
        return RequestError{400, "body: must be a JSON object"};
    return document.object();
}

std::variant<PictureParams, RequestError> pictureOfJson(const QJsonObject& object,
                                                        std::string_view prefix) {
    const auto refuse = [prefix](std::string_view name, std::string_view why) {
        return RequestError{400, std::string(prefix) + std::string(name) + ": " + std::string(why)};
    };
    // Unknown names are refused before any value is checked, so a typo is reported ahead of an
    // error in a known field.
    for (auto member = object.begin(); member != object.end(); ++member) {
        const std::string name = member.key().toStdString();
        if (std::none_of(fields.begin(), fields.end(),
                         [&](const Field& field) { return field.name == name; }))
            return refuse(name, "unknown field");
    }

    std::vector<std::string> formatNames;
    for (const PictureFormat format : servedFormats())
        formatNames.emplace_back(formatExtension(format));
    // Defaults for fields that are absent; the texts have no default here, so the target parser
    // decides what their absence means.
    std::string engine = "baidu", style = "did-you-mean", format = "png", query;
    for (const Field& field : fields) {
        const QJsonValue value = object.value(QLatin1String(field.name.data(), field.name.size()));
        if (value.isUndefined())
            continue;
        switch (field.kind) {
        case Kind::Name: {
            // toString gives "" for a value that is not a string, which is why each check below
            // also tests isString.
            const std::string name = value.toString().toStdString();
            if (field.name == "engine" && (!value.isString() || !engineNamed(name)))
                return refuse(field.name, "must be \"baidu\" or \"google\"");
            if (field.name == "style" && (!value.isString() || !styleNamed(name)))
                return refuse(field.name, "must be \"did-you-mean\" or \"no-results\"");
            if (field.name == "format" &&
                (!value.isString() ||
                 std::find(formatNames.begin(), formatNames.end(), name) == formatNames.end()))
                return refuse(field.name, "must be " + joined(", ", formatNames));
            (field.name == "engine" ? engine : field.name == "style" ? style : format) = name;
            continue;
        }
        case Kind::Text:
            if (!value.isString())
                return refuse(field.name, "must be a string");
            // QJsonDocument takes a "\ud800" escape alone; UTF-8 has no such character.
            if (!QStringView(value.toString()).isValidUtf16())
                return refuse(field.name, "not valid Unicode (half of a surrogate pair)");
            // Percent-encoding keeps a "&" or "=" inside a text from splitting the query.
            query += '&' + std::string(field.parameter) + '=' +
                     QUrl::toPercentEncoding(value.toString()).toStdString();
            continue;
        case Kind::Number: {
            if (!value.isDouble())
                return refuse(field.name, "must be a number");
            // Written as the address would have it, so the one parser of numbers
            // decides: 2 and 2.0 are the same JSON number; 2.5 and 1e30 are refused.
            const double number = value.toDouble();
            // For 2.0 this writes "2"; for 2.5 or a magnitude of 1e15 or more it writes the double
            // with 17 significant digits, so the query parser sees the exact value and applies its
            // own rule.
            const bool whole = std::trunc(number) == number && std::abs(number) < 1e15;
            query +=
                '&' + std::string(field.parameter) + '=' +
                (whole ? QByteArray::number(qint64(number)) : QByteArray::number(number, 'g', 17))
                    .toStdString();
            continue;
        }
        case Kind::Switch:
            if (!value.isBool())
                return refuse(field.name, "must be true or false");
            // A switch becomes "=1" or "=0", the same form a GET address uses.
            query += '&' + std::string(field.parameter) + (value.toBool() ? "=1" : "=0");
            continue;
        }
    }
    // The first "&" becomes "?": with only a query of "hi", the string "&q=hi" turns into "?q=hi".
    if (!query.empty())
        query[0] = '?';

    auto parsed = parsePictureTarget('/' + engine + '/' + style + '.' + format + query);
    if (auto* error = std::get_if<RequestError>(&parsed)) {
        // The address's names of the fields in its messages, as JSON names them.
        for (const Field& field : fields) {
            const std::string said = std::string(field.parameter) + ": ";
            // A message such as "q: …" is rewritten as "query: …" with the prefix; fields with no
            // parameter are skipped, since they live in the path.
            if (!field.parameter.empty() && error->message.starts_with(said))
                return refuse(field.name, error->message.substr(said.size()));
        }
        // Messages that name no parameter keep their wording and only gain the prefix.
        error->message = std::string(prefix) + error->message;
    }
    return parsed;
}

} // namespace quillfen
