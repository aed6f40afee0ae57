/*
 * Holds the handlers' selectors and the placement table; fillPlacementTable writes through
 * g_placement unchecked, so buildPlacementTable must run first.
 */
#include "app/SharedState.h"

namespace quillfen {

SearchEngine g_engine = SearchEngine::None;
PictureStyle g_style = PictureStyle::None;
std::unique_ptr<PlacementTable> g_placement;

void buildPlacementTable() {
    g_placement = std::make_unique<PlacementTable>();
}

void fillPlacementTable() {
    // Two styles by two engines make the four records; None gets none.
    for (auto style : {PictureStyle::DidYouMean, PictureStyle::NoResults})
        for (auto engine : {SearchEngine::Baidu, SearchEngine::Google})
            g_placement->at(style, engine) = placementFor(style, engine);
}

void releasePlacementTable() {
    g_placement.reset();
}

} // namespace quillfen
