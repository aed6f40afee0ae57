#include "serve/Server.h"

#include "app/Translations.h"
#include "serve/AccessLog.h"
#include "serve/ApiRoutes.h"
#include "serve/HttpApi.h"
#include "serve/JsonRequests.h"
#include "serve/Metrics.h"
#include "serve/PendingBytes.h"
#include "serve/RenderPool.h"
#include "serve/ResponseCache.h"

#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cerrno>
#include <sys/socket.h>
#if defined(__linux__)
#include <cstring>
#include <linux/filter.h>
#endif

namespace quillfen {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The request line and the fields together; a longer head is 414 while the
// request line is still unfinished, 431 after it.
constexpr std::size_t headLimit = 768 * 1024;
// Room for both texts at their longest, in Chinese, percent-encoded.
constexpr std::size_t targetLimit = 700 * 1024;
constexpr std::size_t fieldsLimit = 64 * 1024;
// What a connection's read buffer may keep between requests.
constexpr std::size_t idleBufferLimit = 16 * 1024;
// The longest body of any route (a picture's JSON); each route's own limit
// (bodyLimitOf) is known once its head is read.
constexpr std::size_t bodyLimit = jsonBodyLimit;
constexpr std::chrono::seconds writeTimeout{30};
constexpr std::chrono::seconds lingerTime{2};
// After SIGTERM, handshakes under way get this long to complete before the listening
// socket closes (a round trip, with room for a distant or busy client).
constexpr std::chrono::milliseconds handshakeGrace{250};
// After that, connections waiting for their next request get this long to start it.
constexpr std::chrono::milliseconds drainGrace{500};
// Memory freed after a burst is given back once nothing was answered or closed for this long.
constexpr std::chrono::seconds trimAfter{1};

// Beast 1.74 keeps a field's length in 16 bits and throws std::length_error past
// it, from inside the read, which would end the whole service. The fields are
// therefore counted as they arrive, and past fieldsLimit (well below that) the read
// fails with header_limit, which answers 431.
class RequestParser : public http::request_parser<http::string_body> {
private:
    void on_field_impl(http::field name, beast::string_view nameString, beast::string_view value,
                       beast::error_code& ec) override {
        m_fieldBytes += nameString.size() + value.size() + 4;
        if (m_fieldBytes > fieldsLimit) {
            ec = http::error::header_limit;
            return;
        }
        ec = {};
        get().insert(name, nameString, value);
    }

    std::size_t m_fieldBytes = 0;
};

class Session;

// A read buffer's memory past its first allocations counts as pending: long
// request heads being read share the one limit with the answers not yet sent.
// Past it, the allocation fails as a full buffer does (Beast reads that as
// buffer_overflow) and the session answers 503.
template <class T> class HeadAllocator {
public:
    using value_type = T;
    // Every connection may hold this much without counting: its first read.
    static constexpr std::size_t freeBytes = 64 * 1024;

    HeadAllocator(PendingBytes& pending, bool& refused)
        : m_pending(&pending), m_refused(&refused) {}
    template <class U>
    HeadAllocator(const HeadAllocator<U>& other)
        : m_pending(other.m_pending), m_refused(other.m_refused) {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes > freeBytes && !m_pending->tryAdd(bytes)) {
            *m_refused = true;
            throw std::length_error("request heads over the pending limit");
        }
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        if (count * sizeof(T) > freeBytes)
            m_pending->remove(count * sizeof(T));
        std::allocator<T>().deallocate(pointer, count);
    }
    friend bool operator==(const HeadAllocator& a, const HeadAllocator& b) {
        return a.m_pending == b.m_pending;
    }

private:
    template <class U> friend class HeadAllocator;
    PendingBytes* m_pending;
    bool* m_refused;
};

} // namespace

struct Server::Impl {
    explicit Impl(const ServeSettings& s)
        : settings(s), faces(facesFingerprint()), cache(s.cacheBytes),
          pending(s.maxPendingBytes, metrics.pendingBytes),
          log(s.accessLog, metrics.logLinesDropped), pool(s.workers, s.queueLimit, metrics) {
        metrics.pendingLimit = s.maxPendingBytes;
    }

    void accept();
    void waitForSignal();
    void onSignal();
    void takeAccepted();
    void refuseNewConnections();
    void sweepIdle();
    void watchDrain(Clock::time_point deadline);
    void trimWhenIdle();

    const ServeSettings settings;
    const std::string faces;
    Metrics metrics;
    ResponseCache cache;
    PendingBytes pending;
    AccessLog log;
    // Answers sent and connections ended, and how many there were at the last look
    // and when memory was last given back.
    std::atomic<std::uint64_t> activity{0};
    std::uint64_t activityAtTick = 0;
    std::uint64_t activityAtTrim = 0;
    std::mutex sessionsMutex;
    std::list<std::weak_ptr<Session>> sessions;
    std::atomic<bool> draining{false};
    RenderPool pool;
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    net::signal_set signalSet{io, SIGTERM, SIGINT, SIGHUP};
    net::steady_timer drainTimer{io};
    net::steady_timer trimTimer{io};
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, Server::Impl& server)
        : m_stream(std::move(socket)),
          m_buffer(headLimit + bodyLimit, HeadAllocator<char>(server.pending, m_overPending)),
          m_server(server) {
        beast::error_code ec;
        const auto peer = m_stream.socket().remote_endpoint(ec);
        m_remote = ec ? "-" : peer.address().to_string();
        ++m_server.metrics.openConnections;
    }

    ~Session() {
        --m_server.metrics.openConnections;
        // Its answer may have held the last memory of a burst.
        ++m_server.activity;
        const std::lock_guard lock(m_server.sessionsMutex);
        m_server.sessions.erase(m_entry);
    }

    void start() {
        {
            const std::lock_guard lock(m_server.sessionsMutex);
            m_entry = m_server.sessions.insert(m_server.sessions.end(), weak_from_this());
        }
        net::dispatch(m_stream.get_executor(),
                      beast::bind_front_handler(&Session::read, shared_from_this()));
    }

    net::any_io_executor executor() { return m_stream.get_executor(); }

    // After SIGTERM: a connection that has not begun a request is closed.
    void closeIfIdle() {
        if (m_reading && m_buffer.size() == 0)
            m_stream.close();
    }

private:
    // The head first: what it refuses is answered before any body is read.
    void read() {
        m_overPending = false;
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(headLimit));
        m_parser->body_limit(bodyLimit);
        m_stream.expires_after(m_server.settings.requestTimeout);
        m_reading = true;
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                beast::bind_front_handler(&Session::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        if (ec || m_parser->is_done())
            return onRead(ec, 0);
        m_reading = false;
        m_started = Clock::now();
        const auto& head = m_parser->get();
        if (const auto refusal = headRefusal(head))
            return refuse(refusal->status, refusal->message);
        const auto length = m_parser->content_length();
        const std::size_t limit = bodyLimitOf(head);
        if (length && *length > limit)
            return refuse(413, "the request's body is too large");
        // Chunks are counted against what is left of it as they come.
        m_parser->body_limit(limit);
        // A long body waits in memory until it is answered, as a long head does.
        const std::size_t body = length.value_or(limit);
        if (body > plainBodyLimit && !(m_bodyLease = m_server.pending.tryReserve(body)))
            return refuse(503, "busy: too many long requests are being read; try again shortly");
        // RFC 9110 §10.1.1: a client that waits for it gets the interim answer; an
        // HTTP/1.0 one never waits.
        const auto expect = head.find(http::field::expect);
        if (head.version() >= 11 && expect != head.end() &&
            beast::iequals(expect->value(), "100-continue")) {
            auto interim =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(
                m_stream, *interim,
                [self = shared_from_this(), interim](beast::error_code ec, std::size_t) {
                    if (ec)
                        return self->close();
                    self->readBody();
                });
            return;
        }
        readBody();
    }

    void readBody() {
        m_reading = true;
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        m_reading = false;
        m_started = Clock::now();
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == net::error::eof)
            return close();
        if (ec)
            return refuse(statusOfReadError(ec), messageOf(ec));
        if (const auto refusal = headRefusal(m_parser->get()))
            return refuse(refusal->status, refusal->message);
        m_request = m_parser->release();

        if (m_request.target().size() > targetLimit)
            return respond(errorResponse(m_request, 414, "the URI is too long"));

        Answer answer =
            quillfen::answer(m_request, m_server.cache, m_server.metrics, m_server.faces,
                             m_server.settings.api);
        // The body is read; what it asked for is in the answer now.
        std::string().swap(m_request.body());
        m_bodyLease.reset();
        m_route = std::move(answer.route);
        if (!answer.order) {
            m_cacheNote = answer.cached ? "hit" : "-";
            // A cached picture is shared with the cache, until the cache lets it go;
            // the other answers of these routes (a tool list, a short link's JSON)
            // are counted alike.
            const bool held = answer.response.result() == http::status::ok &&
                              (m_route == "picture" || m_route == "short" || m_route == "mcp");
            if (held && !(m_lease = m_server.pending.tryReserve(answer.response.body().size())))
                return busy();
            return respond(std::move(answer.response));
        }

        // Room for the largest file it can make, taken before it is drawn.
        m_lease = m_server.pending.tryReserve(largestAnswerSize(*answer.order));
        if (!m_lease)
            return busy();
        m_order = std::move(answer.order);
        m_cacheNote = "miss";
        m_cancelled = std::make_shared<std::atomic<bool>>(false);
        m_ticket = m_server.pool.trySubmit(
            m_order->params,
            [self = shared_from_this()](QByteArray bytes) mutable {
                auto executor = self->m_stream.get_executor();
                net::post(executor, [self = std::move(self), bytes = std::move(bytes)] {
                    self->onRendered(bytes);
                });
            },
            m_cancelled);
        if (!m_ticket)
            return busy();
        watchForAbort();
    }

    // While its picture waits or is drawn, the connection is watched: a client that
    // closes it (the page drops the picture of every keystroke but the last) no longer
    // wants the picture, which is then not drawn, or not encoded.
    void watchForAbort() {
        m_stream.socket().async_wait(
            tcp::socket::wait_read,
            [self = shared_from_this(), ticket = m_ticket](beast::error_code ec) {
                if (!ec && self->m_order && self->m_ticket == ticket)
                    self->onReadable();
            });
    }

    void onReadable() {
        // A peek tells the end of the connection (nothing to read, or a reset) from a
        // pipelined request, which is left for the next read. A client that only shuts
        // down its sending side looks closed too, as it does to nginx.
        char byte;
        const auto got =
            ::recv(m_stream.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0)
            return;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return watchForAbort();
        m_cancelled->store(true);
        close();
        // Otherwise a worker has it and hands it back, empty, through onRendered.
        if (m_server.pool.cancel(m_ticket))
            abandoned();
    }

    // Logged as nginx logs a client that closed its request early; nothing is sent.
    void abandoned() {
        m_order.reset();
        m_lease.reset();
        HttpResponse response;
        response.result(499);
        m_server.metrics.countRequest(m_route, 499);
        m_server.log.write(m_remote, m_request, response, Clock::now() - m_started, m_cacheNote);
        ++m_server.activity;
    }

    void busy() {
        m_lease.reset();
        m_cacheNote = "busy";
        respond(busyResponse(m_request));
    }

    // Nothing after the request line can be trusted: answer and close. The method
    // and target, when they came, go into the log.
    void refuse(unsigned status, const std::string& message) {
        m_request = {};
        m_request.method_string(m_parser->get().method_string());
        m_request.target(m_parser->get().target());
        m_request.version(11);
        m_request.keep_alive(false);
        m_lingering = true;
        HttpResponse response = errorResponse(m_request, status, message);
        if (status == 503)
            response.set(http::field::retry_after, "1");
        respond(std::move(response));
    }

    void onRendered(const QByteArray& bytes) {
        if (m_cancelled->load())
            return abandoned();
        beast::error_code ignored;
        m_stream.socket().cancel(ignored); // the watch for an abort
        m_server.cache.insert(m_order->entityTag, bytes);
        HttpResponse response = pictureResponse(m_request, *m_order, bytes);
        // The picture itself is shared with the cache; a tool's answer is a copy.
        m_lease->resize(std::size_t(response.body().size()));
        respond(std::move(response));
    }

    unsigned statusOfReadError(const beast::error_code& ec) const {
        if (ec == http::error::buffer_overflow && m_overPending)
            return 503;
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            // The parser sets the target once the request line is whole: before
            // that, the URI is what is too long.
            return m_parser->get().target().empty() ? 414 : 431;
        if (ec == http::error::body_limit)
            return 413;
        return 400;
    }

    std::string messageOf(const beast::error_code& ec) const {
        switch (statusOfReadError(ec)) {
        case 414:
            return "the URI is too long";
        case 431:
            return "the request's header fields are too large";
        case 413:
            return "the request's body is too large";
        case 503:
            return "busy: too many long requests are being read; try again shortly";
        }
        return "malformed request: " + ec.message();
    }

    void respond(HttpResponse&& response) {
        m_order.reset();
        if (m_server.draining)
            response.keep_alive(false);
        m_response = std::move(response);
        m_server.metrics.countRequest(m_route.empty() ? "other" : m_route, m_response.result_int());
        m_server.log.write(m_remote, m_request, m_response, Clock::now() - m_started, m_cacheNote);
        m_route.clear();
        m_cacheNote = "-";
        ++m_server.activity;
        m_stream.expires_after(writeTimeout);
        http::async_write(m_stream, m_response,
                          beast::bind_front_handler(&Session::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, std::size_t) {
        m_lease.reset();
        m_bodyLease.reset();
        if (!ec && m_lingering)
            return linger();
        if (ec || !m_response.keep_alive())
            return close();
        m_response = {};
        m_request = {};
        if (m_server.draining && m_buffer.size() == 0)
            return close();
        // A long address grew the buffer (up to the head limit); a connection kept
        // open does not keep that memory while it waits.
        if (m_buffer.size() == 0 && m_buffer.capacity() > idleBufferLimit)
            m_buffer.shrink_to_fit();
        read();
    }

    // After refusing a request that was not read whole: the rest of it is read and
    // dropped for a while before closing, since closing with unread data resets the
    // connection and the client could lose the answer before reading it.
    void linger() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_buffer.clear();
        m_stream.expires_after(lingerTime);
        // What is read here is dropped, so every session may share one place for it.
        static std::array<char, 64 * 1024> dropped;
        m_stream.async_read_some(net::buffer(dropped),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec)
                                         return self->m_stream.close();
                                     self->linger();
                                 });
    }

    void close() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.close();
    }

    beast::tcp_stream m_stream;
    bool m_overPending = false;
    beast::basic_flat_buffer<HeadAllocator<char>> m_buffer;
    std::optional<RequestParser> m_parser;
    HttpRequest m_request;
    HttpResponse m_response;
    std::optional<PictureOrder> m_order;
    std::optional<PendingBytes::Lease> m_lease;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    RenderPool::Ticket m_ticket = 0;
    std::optional<PendingBytes::Lease> m_bodyLease;
    std::string m_route;
    std::string m_cacheNote = "-";
    std::string m_remote;
    Clock::time_point m_started = Clock::now();
    bool m_reading = false;
    bool m_lingering = false;
    Server::Impl& m_server;
    std::list<std::weak_ptr<Session>>::iterator m_entry;
};

} // namespace

void Server::Impl::accept() {
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        // Taken even while stopping: the client has a connection and waits for its answer.
        if (!ec)
            std::make_shared<Session>(std::move(socket), *this)->start();
        if (ec == net::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Out of file descriptors, most likely: wait a little instead of spinning.
            log.note("accept failed: " + ec.message());
            auto pause = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(100));
            pause->async_wait([this, pause](beast::error_code) { accept(); });
            return;
        }
        accept();
    });
}

void Server::Impl::waitForSignal() {
    signalSet.async_wait([this](beast::error_code ec, int signal) {
        if (ec)
            return;
        if (signal != SIGHUP)
            return onSignal();
        log.reopen();
        waitForSignal();
    });
}

// Connections the kernel has completed wait in the listening socket's backlog;
// closing it would reset them although their clients already sent a request.
void Server::Impl::takeAccepted() {
    beast::error_code ec;
    acceptor.non_blocking(true, ec);
    while (!ec) {
        tcp::socket socket(net::make_strand(io));
        acceptor.accept(socket, ec);
        if (!ec)
            std::make_shared<Session>(std::move(socket), *this)->start();
    }
}

void Server::Impl::onSignal() {
    draining = true;
    log.note("stopping: no new connections; finishing the requests taken");
    // Closing at once would reset the connections whose handshake is under way: the
    // client already counts them as made. New ones are turned away at the door first;
    // those under way are taken for a moment, then the rest of the backlog.
    refuseNewConnections();
    drainTimer.expires_after(handshakeGrace);
    drainTimer.async_wait([this](beast::error_code ec) {
        if (ec)
            return;
        takeAccepted();
        beast::error_code ignored;
        acceptor.close(ignored);
        drainTimer.expires_after(drainGrace);
        drainTimer.async_wait([this](beast::error_code ec) {
            if (ec)
                return;
            sweepIdle();
            watchDrain(Clock::now() + settings.shutdownDeadline);
        });
    });
}

// A classic socket filter on the listening socket that drops every SYN without
// ACK: no new handshake starts (the client's connect is refused once the socket
// closes), while the final ACKs of those under way still pass.
void Server::Impl::refuseNewConnections() {
#if defined(__linux__)
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13),          // the TCP header's flags
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),       // SYN and ACK
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 0, 1), // SYN alone:
        BPF_STMT(BPF_RET | BPF_K, 0),                    //   dropped
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffu),          // the rest kept whole
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_ATTACH_FILTER, &program,
                     sizeof program) != 0)
        log.note(std::string("cannot turn new connections away: ") + std::strerror(errno));
#endif
}

void Server::Impl::sweepIdle() {
    const std::lock_guard lock(sessionsMutex);
    for (const auto& weak : sessions)
        if (auto session = weak.lock())
            net::post(session->executor(), [session] { session->closeIfIdle(); });
}

// glibc keeps freed memory for later (and, past a burst of large answers, in
// arenas it never shrinks by itself); once answers and closes stop for a moment
// it is handed back, so the service rests near its size before the burst.
void Server::Impl::trimWhenIdle() {
    trimTimer.expires_after(trimAfter);
    trimTimer.async_wait([this](beast::error_code ec) {
        if (ec)
            return;
        const std::uint64_t now = activity.load();
        if (now == activityAtTick && now != activityAtTrim) {
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
            activityAtTrim = now;
        }
        activityAtTick = now;
        trimWhenIdle();
    });
}

void Server::Impl::watchDrain(Clock::time_point deadline) {
    const auto open = metrics.openConnections.load();
    if (open == 0) {
        io.stop();
        return;
    }
    if (Clock::now() >= deadline) {
        log.note("shutdown deadline passed with " + std::to_string(open) +
                 " connections still open");
        io.stop();
        return;
    }
    drainTimer.expires_after(std::chrono::milliseconds(20));
    drainTimer.async_wait([this, deadline](beast::error_code ec) {
        if (!ec)
            watchDrain(deadline);
    });
}

Server::Server(const ServeSettings& settings) : m_impl(std::make_unique<Impl>(settings)) {}

Server::~Server() {
    m_impl->pool.stop(true);
}

bool Server::listen(std::string* error) {
    Impl& impl = *m_impl;
    if (!impl.log.open(error))
        return false;
    beast::error_code ec;
    const auto address = net::ip::make_address(impl.settings.address, ec);
    const tcp::endpoint endpoint(address, impl.settings.port);
    const auto fail = [&](const char* what) {
        *error = forTerminal("Server", "cannot listen on %1: %2: %3")
                     .arg(QString::fromStdString(impl.settings.address + ':' +
                                                 std::to_string(impl.settings.port)),
                          forTerminal("Server", what), QString::fromStdString(ec.message()))
                     .toStdString();
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        return false;
    };
    if (ec)
        return fail(QT_TRANSLATE_NOOP("Server", "bad address"));
    if (impl.acceptor.open(endpoint.protocol(), ec))
        return fail("socket");
    if (impl.acceptor.set_option(net::socket_base::reuse_address(true), ec))
        return fail("socket option");
    if (impl.acceptor.bind(endpoint, ec))
        return fail("bind");
    if (impl.acceptor.listen(net::socket_base::max_listen_connections, ec))
        return fail("listen");
    return true;
}

unsigned short Server::port() const {
    beast::error_code ec;
    return m_impl->acceptor.local_endpoint(ec).port();
}

void Server::run() {
    Impl& impl = *m_impl;
    impl.waitForSignal();
    impl.trimWhenIdle();
    impl.log.note("listening on " + impl.settings.address + ':' + std::to_string(port()) +
                  " with " + std::to_string(impl.pool.workers()) + " render workers");
    impl.accept();
    impl.io.run();
    // Renders still queued after the deadline have nobody left to answer.
    impl.pool.stop(true);
    impl.log.note("stopped");
}

} // namespace quillfen
