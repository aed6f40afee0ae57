/*
 * Buffers log lines under one mutex and hands them to a detached writer thread that drains them to
 * standard error and to the log file. put appends whole lines to one of two pending strings in the
 * shared State and charges their bytes against bufferLimit. run swaps both strings out under the
 * lock and writes them without it, so a request thread never waits on slow output. reopen only
 * raises a flag that the thread acts on before its next writes. The destructor sets stopping and a
 * deadline, waits a bounded time for done, and then unhooks the drop counter from the state.
 */
#include "serve/AccessLog.h"

#include "app/Translations.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quillfen {

// Everything the caller and the writer thread share; the thread holds its own shared_ptr to it, so
// the state outlives the AccessLog if the thread is still writing.
struct AccessLog::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::string toStandardError;
    std::string toFile;
    // Bytes in both pending strings together; run resets it each time it takes them, so the limit
    // covers only what is waiting, not what is being written.
    std::size_t buffered = 0;
    bool reopenAsked = false;
    bool stopping = false;
    bool done = false;
    // Read only once stopping is set.
    std::chrono::steady_clock::time_point deadline;
    std::string path;
    // -1 while no file is open; writeOut then counts every line meant for it as dropped.
    int file = -1;
    std::atomic<std::uint64_t>* dropped = nullptr; // guarded by the mutex

    void run();
    void writeOut(int descriptor, const std::string& text);
    bool openFile(std::string* error);
};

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
            // Room for the four characters of an escape such as \x1b and the terminator.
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

bool AccessLog::State::openFile(std::string* error) {
    // O_CLOEXEC keeps the log's descriptor out of any child process.
    const int opened = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (opened < 0) {
        // Saved at once, since the string building below may change errno.
        const int why = errno;
        if (error)
            *error =
                forTerminal("AccessLog", "cannot open the access log %1: %2")
                    .arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(why)))
                    .toStdString();
        return false;
    }
    // The new descriptor is opened before the old one is closed, so a failed reopen leaves the old
    // file in use.
    if (file >= 0)
        ::close(file);
    file = opened;
    return true;
}

// Waits until the descriptor takes more (a pipe: at least a page, so writes of at
// most that never block), and past the deadline at exit gives up. Lines that are
// not delivered count as dropped.
void AccessLog::State::writeOut(int descriptor, const std::string& text) {
    std::size_t at = 0;
    const auto giveUp = [&] {
        // Counts newlines only in the unwritten rest, so a line cut off partway through is counted
        // as dropped.
        const auto lines = std::count(text.begin() + std::ptrdiff_t(at), text.end(), '\n');
        const std::lock_guard lock(mutex);
        if (dropped) // null once the log is gone
            *dropped += std::uint64_t(lines);
    };
    while (at < text.size()) {
        if (descriptor < 0)
            return giveUp();
        pollfd ready{descriptor, POLLOUT, 0};
        // A 100 ms timeout, so the exit deadline is checked that often even while the reader is
        // stalled.
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR)
            return giveUp();
        if (polled <= 0) {
            std::unique_lock lock(mutex);
            if (stopping && std::chrono::steady_clock::now() > deadline) {
                lock.unlock();
                return giveUp();
            }
            continue;
        }
        const ssize_t written =
            ::write(descriptor, text.data() + at, std::min<std::size_t>(text.size() - at, 4096));
        if (written < 0 && errno != EINTR && errno != EAGAIN)
            return giveUp(); // a closed reader or a full disk
        if (written > 0)
            at += std::size_t(written);
    }
}

void AccessLog::State::run() {
    for (;;) {
        std::string standardError;
        std::string fileLines;
        bool reopenNow = false;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] {
                return stopping || reopenAsked || !toStandardError.empty() || !toFile.empty();
            });
            standardError.swap(toStandardError);
            fileLines.swap(toFile);
            buffered = 0;
            reopenNow = std::exchange(reopenAsked, false);
            // Ends only when stopping and nothing is left; lines put after stopping was set still
            // get another round.
            if (stopping && standardError.empty() && fileLines.empty() && !reopenNow)
                break;
        }
        if (reopenNow)
            openFile(nullptr); // on failure the old file stays in use
        writeOut(STDERR_FILENO, standardError);
        writeOut(file, fileLines);
    }
    // Under the lock, because open() works on the same descriptor under it.
    const std::lock_guard lock(mutex);
    if (file >= 0)
        ::close(file);
    done = true;
    finished.notify_all();
}

AccessLog::AccessLog(std::string destination, std::atomic<std::uint64_t>& dropped)
    : m_destination(std::move(destination)), m_dropped(dropped),
      m_state(std::make_shared<State>()) {
    m_state->path = m_destination;
    m_state->dropped = &m_dropped;
    // The lambda copies the shared_ptr, which is what keeps the state alive after the AccessLog is
    // gone.
    std::thread([state = m_state] { state->run(); }).detach();
}

AccessLog::~AccessLog() {
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    // The wait below is half a second longer than this deadline, leaving the thread time to notice
    // it between polls and finish.
    m_state->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    m_state->wake.notify_one();
    // The thread holds the state itself, so a reader that never drains costs only
    // the lines it did not take.
    m_state->finished.wait_for(lock, std::chrono::milliseconds(1500),
                               [this] { return m_state->done; });
    // Cleared while the lock is still held, so a thread still running after the wait stops adding
    // to the caller's counter.
    m_state->dropped = nullptr;
}

bool AccessLog::open(std::string* error) {
    // Neither needs a file.
    if (m_destination == "stderr" || m_destination == "off")
        return true;
    const std::lock_guard lock(m_state->mutex);
    return m_state->openFile(error);
}

void AccessLog::reopen() {
    if (m_destination == "stderr" || m_destination == "off")
        return;
    const std::lock_guard lock(m_state->mutex);
    m_state->reopenAsked = true;
    m_state->wake.notify_one();
}

void AccessLog::write(const std::string& remote, const HttpRequest& request,
                      const HttpResponse& response, std::chrono::steady_clock::duration took,
                      const std::string& cache) {
    if (m_destination == "off")
        return;
    // For example " status=200 bytes=5123 ms=2.310 cache=", with the cache label appended after
    // it.
    char numbers[96];
    const auto length = response.find(boost::beast::http::field::content_length);
    std::snprintf(numbers, sizeof numbers,
                  " status=%u bytes=%s ms=%.3f cache=", response.result_int(),
                  length == response.end() ? "0" : std::string(length->value()).c_str(),
                  std::chrono::duration<double, std::milli>(took).count());
    const std::string_view method = request.method_string();
    put("time=" + now() + " remote=" + remote +
            " method=" + std::string(method.empty() ? "-" : method) +
            " target=" + quoted(request.target()) + numbers + cache + '\n',
        true);
}

void AccessLog::note(const std::string& text) {
    put("time=" + now() + " note=" + quoted(text) + '\n', false);
}

void AccessLog::put(std::string line, bool access) {
    const std::lock_guard lock(m_state->mutex);
    // A line that would push the total past bufferLimit is dropped whole and counted, never kept
    // in part; notes are subject to this too.
    if (m_state->buffered + line.size() > bufferLimit) {
        ++m_dropped;
        return;
    }
    m_state->buffered += line.size();
    // Access lines go to the file unless the destination is "stderr"; notes always go to standard
    // error, even when access logging is "off".
    std::string& lines =
        access && m_destination != "stderr" ? m_state->toFile : m_state->toStandardError;
    // Whole lines only, so that lines from several threads never interleave.
    lines += line;
    m_state->wake.notify_one();
}

} // namespace quillfen
