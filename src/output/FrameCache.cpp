#include "output/FrameCache.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <list>
#include <mutex>

namespace quillfen {

namespace {

// Every engine, kind and scale in both formats, at scale 4 some 300 KB each.
constexpr qsizetype budget = 6 << 20;

struct Key {
    quint64 variant = 0;
    QSize size;
    // Two hashes of the pixels with seeds of this process's own: a frame cannot be
    // made to collide with another without knowing them.
    size_t first = 0;
    size_t second = 0;
    bool operator==(const Key&) const = default;
};

struct Entry {
    Key key;
    QByteArray bytes;
};

Key keyOf(quint64 variant, QSize size, QByteArrayView pixels) {
    static const size_t seeds[2] = {size_t(QRandomGenerator::system()->generate64()),
                                    size_t(QRandomGenerator::system()->generate64())};
    return {variant, size, qHash(pixels, seeds[0]), qHash(pixels, seeds[1])};
}

} // namespace

QByteArray encodedOnce(quint64 variant, QSize size, QByteArrayView pixels,
                       const std::function<QByteArray()>& encode) {
    static std::mutex mutex;
    static std::list<Entry> entries; // the most recently used first
    static qsizetype held = 0;

    const Key key = keyOf(variant, size, pixels);
    const auto found = [&key] {
        for (auto entry = entries.begin(); entry != entries.end(); ++entry)
            if (entry->key == key) {
                entries.splice(entries.begin(), entries, entry);
                return true;
            }
        return false;
    };
    {
        const std::lock_guard lock(mutex);
        if (found())
            return entries.front().bytes;
    }
    const QByteArray bytes = encode();
    if (bytes.isEmpty() || bytes.size() > budget)
        return bytes;
    const std::lock_guard lock(mutex);
    if (found()) // another thread encoded it meanwhile
        return bytes;
    entries.push_front({key, bytes});
    held += bytes.size();
    while (held > budget) {
        held -= entries.back().bytes.size();
        entries.pop_back();
    }
    return bytes;
}

} // namespace quillfen
