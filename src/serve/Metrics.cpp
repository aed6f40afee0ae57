/*
 * Tallies requests, pictures and render times in maps and a histogram guarded by one mutex, and
 * writes them with the service's atomic gauges as Prometheus text. The count methods only
 * increment under the lock, so text() reads the maps and the histogram as one consistent snapshot.
 * The atomics and cache counts are read as they stand at that moment and may move on their own.
 * Each metric family gets its HELP and TYPE lines from family() before its samples.
 */
#include "serve/Metrics.h"

#include <cstdio>
#include <string_view>

namespace quillfen {

namespace {

// Up to nine significant digits and no trailing zeros, so bucket bounds print as 0.001 or 5 rather
// than 0.001000000.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

} // namespace

// A route and status pair not seen before starts at zero through map's operator[], so every
// combination that ever occurred stays listed from then on.
void Metrics::countRequest(const std::string& route, unsigned status) {
    const std::lock_guard lock(m_mutex);
    ++m_requests[{route, status}];
}

void Metrics::countPicture(const std::string& format, bool animated) {
    const std::lock_guard lock(m_mutex);
    ++m_pictures[{format, animated}];
}

void Metrics::observeRender(double seconds) {
    const std::lock_guard lock(m_mutex);
    ++m_renders;
    m_renderSeconds += seconds;
    // Buckets are cumulative, as Prometheus expects: a 0.03-second render counts in every bucket
    // from 0.05 up. One slower than 5 seconds counts only in m_renders, which is printed as the
    // +Inf bucket.
    for (std::size_t i = 0; i < latencyBuckets.size(); ++i)
        if (seconds <= latencyBuckets[i])
            ++m_buckets[i];
}

std::string Metrics::text(std::size_t cacheBytes, std::size_t cacheEntries) const {
    std::string out;
    const std::lock_guard lock(m_mutex);

    family(out, "quillfen_http_requests_total", "counter", "HTTP requests answered.");
    for (const auto& [key, count] : m_requests)
        out += "quillfen_http_requests_total{route=\"" + key.first + "\",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + '\n';

    family(out, "quillfen_pictures_total", "counter",
           "Pictures asked for, by format and whether they animate.");
    for (const auto& [key, count] : m_pictures)
        out += "quillfen_pictures_total{format=\"" + key.first + "\",animated=\"" +
               (key.second ? "1" : "0") + "\"} " + std::to_string(count) + '\n';

    family(out, "quillfen_render_seconds", "histogram", "Time to compose and encode one picture.");
    for (std::size_t i = 0; i < latencyBuckets.size(); ++i)
        out += "quillfen_render_seconds_bucket{le=\"" + number(latencyBuckets[i]) + "\"} " +
               std::to_string(m_buckets[i]) + '\n';
    out += "quillfen_render_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_renders) + '\n';
    out += "quillfen_render_seconds_sum " + number(m_renderSeconds) + '\n';
    out += "quillfen_render_seconds_count " + std::to_string(m_renders) + '\n';

    struct Single {
        const char* name;
        const char* type;
        const char* help;
        std::uint64_t value;
    };
    // Each single-valued metric gets its own family header and one unlabeled sample. The cache's
    // size comes from the caller because it is not kept here.
    const Single singles[] = {
        {"quillfen_cache_hits_total", "counter", "Pictures answered from the cache.", m_cacheHits},
        {"quillfen_cache_misses_total", "counter", "Pictures that had to be drawn.", m_cacheMisses},
        {"quillfen_cache_bytes", "gauge", "Bytes held by the picture cache.", cacheBytes},
        {"quillfen_cache_entries", "gauge", "Pictures held by the picture cache.", cacheEntries},
        {"quillfen_renders_in_flight", "gauge", "Pictures being drawn now.",
         std::uint64_t(rendersInFlight.load())},
        {"quillfen_renders_queued", "gauge", "Pictures waiting for a render worker.",
         std::uint64_t(rendersQueued.load())},
        {"quillfen_open_connections", "gauge", "Client connections open now.",
         std::uint64_t(openConnections.load())},
        {"quillfen_pending_bytes", "gauge", "Bytes of answers being drawn or waiting to be sent.",
         pendingBytes.load()},
        {"quillfen_pending_limit_bytes", "gauge",
         "The limit of pending bytes past which new pictures get 503.", pendingLimit.load()},
        {"quillfen_surface_bytes", "gauge", "Bytes held by the render workers' drawing surfaces.",
         surfaceBytes.load()},
        {"quillfen_log_lines_dropped_total", "counter",
         "Access-log lines dropped because their reader fell behind.", logLinesDropped.load()},
    };
    for (const Single& single : singles) {
        family(out, single.name, single.type, single.help);
        out += std::string(single.name) + ' ' + std::to_string(single.value) + '\n';
    }
    return out;
}

} // namespace quillfen
