#pragma once

#include "serve/PictureParams.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <memory>

namespace quillfen {

class DrawingSurface;

// Draws pictures for one thread: it owns a drawing surface per template picture
// and scale, so that the background is decoded once and not for every picture. Not shared
// between threads; each render worker has its own.
class PictureRenderer {
public:
    PictureRenderer();
    ~PictureRenderer();
    PictureRenderer(const PictureRenderer&) = delete;
    PictureRenderer& operator=(const PictureRenderer&) = delete;

    // The picture file, with the window's composition and the program's encoders;
    // BMP at scale 1 is the very bytes of the save button. Empty when the scale is
    // not one of the picture layer's, 1 to 4, and when cancelled is set once the
    // picture is composed (nobody wants it any more: the encoding is skipped).
    QByteArray render(const PictureParams& params, const std::atomic<bool>* cancelled = nullptr);

    // What the surfaces made so far hold: each keeps its picture, the background
    // frame and the decoded template, three 32-bit images of the picture's size.
    std::size_t heldBytes() const { return m_heldBytes; }

private:
    DrawingSurface& surfaceFor(const PictureParams& params);

    // Four templates at each of the four scales, made when first asked for.
    std::array<std::unique_ptr<DrawingSurface>, 16> m_surfaces;
    std::size_t m_heldBytes = 0;
};

} // namespace quillfen
