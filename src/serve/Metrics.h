#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace quillfen {

// The service's counters, read out in the Prometheus text format. Safe to
// update from any thread.
class Metrics {
public:
    // Upper bounds of the render latency buckets, in seconds.
    static constexpr std::array<double, 12> latencyBuckets{0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                                           0.1,   0.2,   0.5,   1,    2,    5};

    void countRequest(const std::string& route, unsigned status);
    // A picture asked for (by its address, a short link, POST /pictures or a tool
    // call, answered or not modified), by its format and whether it animates.
    void countPicture(const std::string& format, bool animated);
    void observeRender(double seconds);
    void countCacheLookup(bool hit) { (hit ? m_cacheHits : m_cacheMisses)++; }

    std::atomic<std::int64_t> rendersInFlight{0};
    std::atomic<std::int64_t> rendersQueued{0};
    std::atomic<std::int64_t> openConnections{0};
    // Kept by their owners: the answers not yet sent (PendingBytes) and the
    // access-log lines dropped because their reader fell behind (AccessLog).
    std::atomic<std::size_t> pendingBytes{0};
    std::atomic<std::size_t> pendingLimit{0};
    std::atomic<std::uint64_t> logLinesDropped{0};
    // What the render workers' drawing surfaces hold (PictureRenderer::heldBytes).
    std::atomic<std::size_t> surfaceBytes{0};
    // Pictures whose client closed its connection first: taken out of the queue
    // undrawn, or drawn and not encoded (kept by RenderPool).
    std::atomic<std::uint64_t> rendersAbandonedQueued{0};
    std::atomic<std::uint64_t> rendersAbandonedDrawn{0};

    // Everything, with the cache's size given by its owner.
    std::string text(std::size_t cacheBytes, std::size_t cacheEntries) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, unsigned>, std::uint64_t> m_requests;
    std::map<std::pair<std::string, bool>, std::uint64_t> m_pictures;
    std::array<std::uint64_t, latencyBuckets.size()> m_buckets{};
    std::uint64_t m_renders = 0;
    double m_renderSeconds = 0;
    std::atomic<std::uint64_t> m_cacheHits{0};
    std::atomic<std::uint64_t> m_cacheMisses{0};
};

} // namespace quillfen
