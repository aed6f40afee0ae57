#pragma once

#include <QByteArray>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillfen {

// Encoded pictures by entity tag, least recently used dropped first once the
// bytes (pictures and keys) pass the budget. Safe to use from any thread.
class ResponseCache {
public:
    explicit ResponseCache(std::size_t budgetBytes) : m_budget(budgetBytes) {}

    // The bytes (shared, not copied), or null; a hit makes the entry the most
    // recently used.
    QByteArray find(const std::string& key);
    // Keeps the bytes unless they alone are over the budget.
    void insert(const std::string& key, const QByteArray& bytes);

    std::size_t bytes() const;
    std::size_t entries() const;

private:
    using Entry = std::pair<std::string, QByteArray>;
    static std::size_t costOf(const Entry& entry);

    const std::size_t m_budget;
    mutable std::mutex m_mutex;
    std::list<Entry> m_order; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    std::size_t m_bytes = 0;
};

} // namespace quillfen
