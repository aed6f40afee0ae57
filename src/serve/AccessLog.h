#pragma once

#include "serve/HttpApi.h"

#include <chrono>
#include <mutex>
#include <string>

namespace quillfen {

// One line per request on standard error, as key=value pairs that log tools
// split without a grammar:
//   time=2026-12-13T04:40:01.123Z remote=127.0.0.1 method=GET target="/baidu/…"
//   status=200 bytes=5123 ms=2.310 cache=miss
class AccessLog {
public:
    void write(const std::string& remote, const HttpRequest& request, const HttpResponse& response,
               std::chrono::steady_clock::duration took, const std::string& cache);
    // A line about the service itself (start, stop, trouble).
    void note(const std::string& text);

private:
    void put(const std::string& line);
    std::mutex m_mutex;
};

} // namespace quillfen
