#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

namespace quillfen {

// The bytes of answers drawn, being drawn or waiting to be sent, against one limit
// that the operator sets (--max-pending-mb). A picture is taken only when its
// largest possible size still fits, so clients that never read cannot make the
// service hold more than the limit, plus at most one picture.
class PendingBytes {
public:
    // The count is kept in a counter of the caller's (a gauge of the metrics).
    PendingBytes(std::size_t limit, std::atomic<std::size_t>& count)
        : m_limit(limit), m_bytes(count) {}
    PendingBytes(const PendingBytes&) = delete;
    PendingBytes& operator=(const PendingBytes&) = delete;

    // A share of the limit, given back when it is destroyed.
    class Lease {
    public:
        Lease(Lease&& other) noexcept : m_owner(other.m_owner), m_bytes(other.m_bytes) {
            other.m_owner = nullptr;
        }
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        // Once the picture is drawn: from its largest size to its real one.
        void resize(std::size_t bytes);

    private:
        friend class PendingBytes;
        Lease(PendingBytes* owner, std::size_t bytes) : m_owner(owner), m_bytes(bytes) {}
        void release();
        PendingBytes* m_owner;
        std::size_t m_bytes;
    };

    // Nothing when the bytes do not fit; an answer larger than the whole limit is
    // still taken when nothing else is pending, so that it is not refused for ever.
    std::optional<Lease> tryReserve(std::size_t bytes);

    // The same without a lease, for an allocator: false when the bytes do not fit.
    bool tryAdd(std::size_t bytes);
    void remove(std::size_t bytes) { m_bytes -= bytes; }

    std::size_t bytes() const { return m_bytes.load(); }
    std::size_t limit() const { return m_limit; }

private:
    const std::size_t m_limit;
    std::atomic<std::size_t>& m_bytes;
};

} // namespace quillfen
