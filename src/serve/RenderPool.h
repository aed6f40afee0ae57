#pragma once

#include "serve/PictureParams.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillfen {

class Metrics;

// A fixed set of render threads, each with its own drawing surfaces, fed from one
// bounded queue. Connections hand a picture in and are called back when it is
// drawn, so no connection ever waits on a worker and no worker on a connection.
class RenderPool {
public:
    // Called on the worker thread with the picture file (empty when not drawn).
    using Done = std::function<void(QByteArray bytes)>;

    RenderPool(int workers, int queueLimit, Metrics& metrics);
    // Finishes what is queued, then ends the threads.
    ~RenderPool();
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    // Names a queued picture for cancel(); 0 names none.
    using Ticket = std::uint64_t;
    // A flag the submitter sets once nobody wants the picture any more.
    using Cancelled = std::shared_ptr<const std::atomic<bool>>;

    // Queues the picture; 0 at once when the queue is full or the pool stops. Once
    // cancelled is set, a worker that takes the picture drops it undrawn, and one
    // drawing it skips the encoding; either way done gets empty bytes.
    Ticket trySubmit(PictureParams params, Done done, Cancelled cancelled = {});

    // Takes a picture out of the queue before any worker has it: true when it was
    // still there (its callback is then destroyed unrun), false when it was taken.
    bool cancel(Ticket ticket);

    // Stops taking pictures; with discardQueued, what has not started is dropped
    // (its callbacks destroyed unrun). Waits for the threads to end.
    void stop(bool discardQueued = false);

    int workers() const { return int(m_threads.size()); }

private:
    struct Job {
        PictureParams params;
        Done done;
        Cancelled cancelled;
        Ticket ticket = 0;
    };
    void work();

    const std::size_t m_queueLimit;
    Metrics& m_metrics;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    Ticket m_lastTicket = 0;
    std::vector<std::thread> m_threads;
};

} // namespace quillfen
