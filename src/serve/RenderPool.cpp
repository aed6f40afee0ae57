/*
 * Runs pictures on a fixed set of threads fed from one deque guarded by m_mutex. trySubmit appends
 * a job and wakes one worker, cancel pulls out a job no worker has taken yet, and each worker
 * takes jobs from the front, draws them with its own PictureRenderer and calls done with no lock
 * held. stop sets m_stopping, wakes every worker and joins them; workers keep taking jobs until
 * the deque is empty. The Metrics counters follow each job from queued to in flight to finished or
 * abandoned.
 */
#include "serve/RenderPool.h"

#include "serve/Metrics.h"
#include "serve/PictureRenderer.h"

#include <algorithm>
#include <chrono>

namespace quillfen {

RenderPool::RenderPool(int workers, int queueLimit, Metrics& metrics)
    : m_queueLimit(std::size_t(std::max(queueLimit, 0))), m_metrics(metrics) {
    // At least one thread is started; 0 or a negative count gives one worker.
    for (int i = 0; i < std::max(workers, 1); ++i)
        m_threads.emplace_back([this] { work(); });
}

RenderPool::~RenderPool() {
    stop();
}

RenderPool::Ticket RenderPool::trySubmit(PictureParams params, Done done, Cancelled cancelled) {
    Ticket ticket = 0;
    {
        const std::lock_guard lock(m_mutex);
        // A negative queueLimit was clamped to 0, and with a limit of 0 every submit is refused.
        if (m_stopping || m_queue.size() >= m_queueLimit)
            return 0;
        // Tickets start at 1, so 0 is left to mean refused.
        ticket = ++m_lastTicket;
        m_queue.push_back({std::move(params), std::move(done), std::move(cancelled), ticket});
        ++m_metrics.rendersQueued;
    }
    // Notified after the lock is released, so the woken worker does not block on m_mutex at once.
    m_wake.notify_one();
    return ticket;
}

bool RenderPool::cancel(Ticket ticket) {
    Job dropped; // its callback may hold the last reference to its connection: let go unlocked
    {
        const std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_queue.begin(), m_queue.end(),
                                        [ticket](const Job& job) { return job.ticket == ticket; });
        if (found == m_queue.end())
            return false;
        dropped = std::move(*found);
        m_queue.erase(found);
        --m_metrics.rendersQueued;
    }
    ++m_metrics.rendersAbandonedQueued;
    return true;
}

void RenderPool::stop(bool discardQueued) {
    std::deque<Job> dropped;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (discardQueued) {
            m_metrics.rendersQueued -= std::int64_t(m_queue.size());
            // The swapped-out jobs are destroyed when stop returns, after the lock is released,
            // and their callbacks never run.
            dropped.swap(m_queue);
        }
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void RenderPool::work() {
    PictureRenderer renderer;
    std::size_t held = 0;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // This is the only exit. A stopping pool whose queue still holds jobs goes on drawing
            // them, so stop(false) finishes every queued picture.
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            --m_metrics.rendersQueued;
        }
        // A client gone before its picture was taken: nothing to draw.
        const std::atomic<bool>* cancelled = job.cancelled.get();
        // A job cancelled while it was queued still gets its callback, with empty bytes, so the
        // submitter always hears back.
        if (cancelled && cancelled->load()) {
            ++m_metrics.rendersAbandonedQueued;
            job.done({});
            continue;
        }
        ++m_metrics.rendersInFlight;
        const auto start = std::chrono::steady_clock::now();
        QByteArray bytes = renderer.render(job.params, cancelled);
        // Encoders reserve ahead (a scale-1 PNG held 84 KB for 37 KB); the rest is
        // given back here, off the network thread, before anyone keeps the bytes.
        bytes.squeeze();
        // Empty bytes with the flag set mean the encoding was skipped. Empty bytes without the
        // flag, such as from a bad scale, are still timed as a render.
        if (bytes.isEmpty() && cancelled && cancelled->load())
            ++m_metrics.rendersAbandonedDrawn; // drawn, not encoded
        else
            m_metrics.observeRender(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        --m_metrics.rendersInFlight;
        // Adds only this worker's growth since its previous job, so the shared counter sums the
        // surfaces of all workers without counting any of them twice.
        m_metrics.surfaceBytes += renderer.heldBytes() - held;
        held = renderer.heldBytes();
        // Runs on this worker's thread with m_mutex released.
        job.done(std::move(bytes));
    }
}

} // namespace quillfen
