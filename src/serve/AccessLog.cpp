#include "serve/AccessLog.h"

#include <QDateTime>
#include <cstdio>

namespace quillfen {

namespace {

// Quoted, with quotes, backslashes and control bytes escaped, and a huge target
// cut short: a log line stays one line of bounded length whatever was asked.
std::string quoted(std::string_view text) {
    constexpr std::size_t longest = 512;
    std::string out = "\"";
    for (const char c : text.substr(0, longest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    if (text.size() > longest)
        out += "...";
    return out + '"';
}

std::string now() {
    return QDateTime::currentDateTimeUtc()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

} // namespace

void AccessLog::write(const std::string& remote, const HttpRequest& request,
                      const HttpResponse& response, std::chrono::steady_clock::duration took,
                      const std::string& cache) {
    char numbers[96];
    const auto length = response.find(boost::beast::http::field::content_length);
    std::snprintf(numbers, sizeof numbers,
                  " status=%u bytes=%s ms=%.3f cache=", response.result_int(),
                  length == response.end() ? "0" : std::string(length->value()).c_str(),
                  std::chrono::duration<double, std::milli>(took).count());
    const std::string_view method = request.method_string();
    put("time=" + now() + " remote=" + remote +
        " method=" + std::string(method.empty() ? "-" : method) +
        " target=" + quoted(request.target()) + numbers + cache + '\n');
}

void AccessLog::note(const std::string& text) {
    put("time=" + now() + " note=" + quoted(text) + '\n');
}

void AccessLog::put(const std::string& line) {
    // One write per line, so that lines from several threads never interleave.
    const std::lock_guard lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace quillfen
