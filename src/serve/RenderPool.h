#pragma once

#include "serve/PictureParams.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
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

    // Queues the picture; false at once when the queue is full or the pool stops.
    bool trySubmit(PictureParams params, Done done);

    // Stops taking pictures; with discardQueued, what has not started is dropped
    // (its callbacks destroyed unrun). Waits for the threads to end.
    void stop(bool discardQueued = false);

    int workers() const { return int(m_threads.size()); }

private:
    struct Job {
        PictureParams params;
        Done done;
    };
    void work();

    const std::size_t m_queueLimit;
    Metrics& m_metrics;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace quillfen
