#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <functional>

namespace quillfen {

// Encoded frames that many animations begin with: the page before anything is typed is
// the same for every word of one engine, kind and scale, and encoding it (the whole
// picture, where later frames are strips) is most of an animation's cost. Keyed by
// the pixels themselves, so a frame that differs in any pixel is never taken for
// another; the most recently used stay within a few MiB. Safe from any thread.
// `variant` names the encoding and anything else its bytes depend on.
QByteArray encodedOnce(quint64 variant, QSize size, QByteArrayView pixels,
                       const std::function<QByteArray()>& encode);

} // namespace quillfen
