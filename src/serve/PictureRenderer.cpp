#include "serve/PictureRenderer.h"

#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

namespace quillfen {

PictureRenderer::PictureRenderer() = default;
PictureRenderer::~PictureRenderer() = default;

DrawingSurface& PictureRenderer::surfaceFor(const PictureSpec& spec) {
    const std::size_t index = std::size_t(spec.engine == SearchEngine::Baidu ? 0 : 1) +
                              std::size_t(spec.style == PictureStyle::DidYouMean ? 0 : 2) +
                              std::size_t(spec.scale - 1) * 4;
    std::unique_ptr<DrawingSurface>& surface = m_surfaces[index];
    if (!surface) {
        // Set up as drawPicture() does, so that both give the same pixels.
        surface = std::make_unique<DrawingSurface>(DrawingSurface::panelSize);
        surface->setScale(spec.scale);
        surface->setBackgroundPicture(templateFor(spec.engine, spec.style),
                                      sharperTemplatesFor(spec.engine, spec.style));
    }
    return *surface;
}

QByteArray PictureRenderer::render(const PictureSpec& spec) {
    if (spec.scale < 1 || spec.scale > 4)
        return {};
    // The same steps as the window's redraw and the command line: composing starts
    // by clearing to the background, so a surface can be used again and again.
    DrawingSurface& surface = surfaceFor(spec);
    composePicture(surface, spec.engine, spec.style, placementFor(spec.style, spec.engine),
                   spec.query, spec.suggestions);
    return encodePicture(surface.picture(), spec.format);
}

} // namespace quillfen
