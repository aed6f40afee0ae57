#pragma once

#include "serve/HttpApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quillfen {

// One line per request, as key=value pairs that log tools split without a grammar:
//   time=2026-12-13T04:40:01.123Z remote=127.0.0.1 method=GET target="/baidu/…"
//   status=200 bytes=5123 ms=2.310 cache=miss
// to standard error, to a file, or nowhere; and the service's own notes (start,
// stop, trouble) to standard error. Lines go into a bounded buffer that a thread
// of its own writes out: when the reader stalls (a pipe nobody drains, a full
// disk), lines past the buffer are dropped and counted, and no request waits.
class AccessLog {
public:
    // "stderr", "off" or a file's path; dropped lines are added to the counter.
    AccessLog(std::string destination, std::atomic<std::uint64_t>& dropped);
    // Writes what is buffered, for at most a second, then ends the thread.
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // Opens the file (created 0640, appended to); false with the reason if it cannot.
    bool open(std::string* error);
    // The file is opened again before the next line, for logrotate (SIGHUP).
    void reopen();

    void write(const std::string& remote, const HttpRequest& request, const HttpResponse& response,
               std::chrono::steady_clock::duration took, const std::string& cache);
    // A line about the service itself.
    void note(const std::string& text);

    // Bytes of lines waiting to be written, at most.
    static constexpr std::size_t bufferLimit = 256 * 1024;

    struct State;

private:
    void put(std::string line, bool access);

    const std::string m_destination;
    std::atomic<std::uint64_t>& m_dropped;
    // Shared with the writing thread, which is left behind if a reader never
    // takes the last lines at exit.
    std::shared_ptr<State> m_state;
};

} // namespace quillfen
