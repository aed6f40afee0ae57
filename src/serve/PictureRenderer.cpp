#include "serve/PictureRenderer.h"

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

QByteArray PictureRenderer::render(const PictureParams& params,
                                   const std::atomic<bool>* cancelled) {
    if (params.scale < 1 || params.scale > 4)
        return {};
    // The same steps as the window's redraw and the command line: composing starts
    // by clearing to the background, so a surface can be used again and again.
    DrawingSurface& surface = surfaceFor(params);
    composePicture(surface, params.engine, params.style, placementFor(params.style, params.engine),
                   params.query, params.suggestions);
    if (cancelled && cancelled->load())
        return {};
    return encodePicture(surface.picture(), params.format);
}

} // namespace quillfen
