#include "serve/Metrics.h"

#include <cstdio>

namespace quillfen {

namespace {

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

void Metrics::countRequest(const std::string& route, unsigned status) {
    const std::lock_guard lock(m_mutex);
    ++m_requests[{route, status}];
}

void Metrics::observeRender(double seconds) {
    const std::lock_guard lock(m_mutex);
    ++m_renders;
    m_renderSeconds += seconds;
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

    family(out, "quillfen_render_seconds", "histogram", "Time to compose and encode one picture.");
    for (std::size_t i = 0; i < latencyBuckets.size(); ++i)
        out += "quillfen_render_seconds_bucket{le=\"" + number(latencyBuckets[i]) + "\"} " +
               std::to_string(m_buckets[i]) + '\n';
    out += "quillfen_render_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_renders) + '\n';
    out += "quillfen_render_seconds_sum " + number(m_renderSeconds) + '\n';
    out += "quillfen_render_seconds_count " + std::to_string(m_renders) + '\n';

    family(out, "quillfen_cache_hits_total", "counter", "Pictures answered from the cache.");
    out += "quillfen_cache_hits_total " + std::to_string(m_cacheHits.load()) + '\n';
    family(out, "quillfen_cache_misses_total", "counter", "Pictures that had to be drawn.");
    out += "quillfen_cache_misses_total " + std::to_string(m_cacheMisses.load()) + '\n';
    family(out, "quillfen_cache_bytes", "gauge", "Bytes held by the picture cache.");
    out += "quillfen_cache_bytes " + std::to_string(cacheBytes) + '\n';
    family(out, "quillfen_cache_entries", "gauge", "Pictures held by the picture cache.");
    out += "quillfen_cache_entries " + std::to_string(cacheEntries) + '\n';

    family(out, "quillfen_renders_in_flight", "gauge", "Pictures being drawn now.");
    out += "quillfen_renders_in_flight " + std::to_string(rendersInFlight.load()) + '\n';
    family(out, "quillfen_renders_queued", "gauge", "Pictures waiting for a render worker.");
    out += "quillfen_renders_queued " + std::to_string(rendersQueued.load()) + '\n';
    family(out, "quillfen_open_connections", "gauge", "Client connections open now.");
    out += "quillfen_open_connections " + std::to_string(openConnections.load()) + '\n';
    return out;
}

} // namespace quillfen
