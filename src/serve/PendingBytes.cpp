/*
 * Keeps a shared byte count against a limit: tryAdd admits bytes with a compare-and-swap loop, and
 * a Lease gives its share back when destroyed or overwritten.
 */
#include "serve/PendingBytes.h"

namespace quillfen {

PendingBytes::Lease& PendingBytes::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        m_owner = other.m_owner;
        m_bytes = other.m_bytes;
        other.m_owner = nullptr;
    }
    return *this;
}

void PendingBytes::Lease::resize(std::size_t bytes) {
    if (!m_owner)
        return;
    // Adding before subtracting means the count never dips below what is really held, so a
    // concurrent tryAdd sees no false room.
    m_owner->m_bytes += bytes;
    m_owner->m_bytes -= m_bytes;
    m_bytes = bytes;
}

void PendingBytes::Lease::release() {
    if (m_owner)
        m_owner->m_bytes -= m_bytes;
    m_owner = nullptr;
}

std::optional<PendingBytes::Lease> PendingBytes::tryReserve(std::size_t bytes) {
    if (!tryAdd(bytes))
        return std::nullopt;
    return Lease(this, bytes);
}

bool PendingBytes::tryAdd(std::size_t bytes) {
    std::size_t now = m_bytes.load();
    do {
        // Zero pending admits any size: with limit 100, 150 bytes pass when nothing is held, but
        // 60 on top of 50 are refused.
        if (now != 0 && now + bytes > m_limit)
            return false;
    } while (!m_bytes.compare_exchange_weak(now, now + bytes));
    return true;
}

} // namespace quillfen
