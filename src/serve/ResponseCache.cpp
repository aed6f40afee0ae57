#include "serve/ResponseCache.h"

namespace quillfen {

std::size_t ResponseCache::costOf(const Entry& entry) {
    // What the bytes hold, not what they show: an encoder's room to grow counts
    // until it is given back. The key is stored twice (list and index), plus a
    // rough bookkeeping cost.
    return std::size_t(entry.second.capacity()) + 2 * entry.first.capacity() + 128;
}

QByteArray ResponseCache::find(const std::string& key) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return {};
    m_order.splice(m_order.begin(), m_order, found->second);
    return found->second->second;
}

void ResponseCache::insert(const std::string& key, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    Entry entry{key, bytes};
    const std::size_t cost = costOf(entry);
    if (cost > m_budget)
        return;
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_index.find(key); found != m_index.end()) {
        m_bytes -= costOf(*found->second);
        m_order.erase(found->second);
        m_index.erase(found);
    }
    while (!m_order.empty() && m_bytes + cost > m_budget) {
        m_bytes -= costOf(m_order.back());
        m_index.erase(m_order.back().first);
        m_order.pop_back();
    }
    m_order.push_front(std::move(entry));
    m_index.emplace(m_order.front().first, m_order.begin());
    m_bytes += cost;
}

std::size_t ResponseCache::bytes() const {
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t ResponseCache::entries() const {
    const std::lock_guard lock(m_mutex);
    return m_order.size();
}

} // namespace quillfen
