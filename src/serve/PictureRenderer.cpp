#include "serve/PictureRenderer.h"

#include "picture/Animation.h"
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"

namespace quillfen {

PictureRenderer::PictureRenderer() = default;
PictureRenderer::~PictureRenderer() = default;

DrawingSurface& PictureRenderer::surfaceFor(const PictureParams& params) {
    const std::size_t index = std::size_t(params.engine == SearchEngine::Baidu ? 0 : 1) +
                              std::size_t(params.style == PictureStyle::DidYouMean ? 0 : 2) +
                              std::size_t(params.scale - 1) * 4;
    std::unique_ptr<DrawingSurface>& surface = m_surfaces[index];
    if (!surface) {
        // Set up as drawPicture() does, so that both give the same pixels.
        surface = std::make_unique<DrawingSurface>(DrawingSurface::panelSize);
        surface->setScale(params.scale);
        setPictureTemplate(*surface, params.engine, params.style);
        m_heldBytes += 3 * std::size_t(surface->picture().sizeInBytes());
    }
    return *surface;
}

QByteArray PictureRenderer::render(const PictureParams& params) {
    if (params.scale < 1 || params.scale > 4)
        return {};
    const QSize size = pictureSize(params);
    if (params.animate) {
        // Its own surface: the frames are drawn from an empty search box on.
        Animation animation = animatePicture(params.engine, params.style, params.query,
                                             params.suggestions, params.scale);
        if (animation.size != size)
            animation = resizedAnimation(animation, size);
        return encodeAnimation(animation, params.format);
    }
    // The same steps as the window's redraw and the command line: composing starts
    // by clearing to the background, so a surface can be used again and again.
    DrawingSurface& surface = surfaceFor(params);
    composePicture(surface, params.engine, params.style, placementFor(params.style, params.engine),
                   params.query, params.suggestions);
    const int quality = params.quality > 0 ? params.quality : defaultJpegQuality;
    if (surface.picture().size() == size)
        return encodePicture(surface.picture(), params.format, quality);
    // width=: drawn at the scale just above and reduced, so the text stays sharp.
    return encodePicture(
        surface.picture().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        params.format, quality);
}

} // namespace quillfen
