#pragma once

#include "serve/ServeOptions.h"

#include <memory>
#include <string>

namespace quillfen {

// The HTTP service: one asynchronous session per connection on a network thread,
// pictures drawn by the render pool, answers from the cache where it can.
class Server {
public:
    explicit Server(const ServeSettings& settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the address; false with the reason when it cannot.
    bool listen(std::string* error);
    // The port bound, which --listen ADDR:0 leaves to the system.
    unsigned short port() const;

    // Serves until SIGTERM or SIGINT, then stops accepting, lets the requests that
    // were taken finish (within the shutdown deadline) and returns.
    void run();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillfen
