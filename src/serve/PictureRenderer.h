#pragma once

#include "serve/PictureSpec.h"

#include <QByteArray>
#include <array>
#include <memory>

namespace quillfen {

class DrawingSurface;

// Draws pictures for one thread: it owns a drawing surface per template picture,
// so that the background is decoded once and not for every picture. Not shared
// between threads; each render worker has its own.
class PictureRenderer {
public:
    PictureRenderer();
    ~PictureRenderer();
    PictureRenderer(const PictureRenderer&) = delete;
    PictureRenderer& operator=(const PictureRenderer&) = delete;

    // The picture file, with the window's composition and the program's encoders;
    // BMP is the very bytes of the save button. Empty when the scale is not drawn.
    QByteArray render(const PictureSpec& spec);

    // Which scales this build draws.
    static bool canDrawScale(int scale) { return scale == 1; }

private:
    DrawingSurface& surfaceFor(const PictureSpec& spec);

    std::array<std::unique_ptr<DrawingSurface>, 4> m_surfaces;
};

} // namespace quillfen
