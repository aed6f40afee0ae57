#pragma once

#include "app/SharedState.h"

#include <array>
#include <cstdint>
#include <memory>

namespace quillfen {

// Where the texts go on one template picture, as top-left anchors in panel pixels.
struct PlacementRecord {
    std::int32_t queryX = 0;
    std::int32_t queryY = 0;
    std::int32_t lineX = 0;
    std::int32_t lineY = 0;

    friend bool operator==(const PlacementRecord&, const PlacementRecord&) = default;
};

// The 2 x 2 table indexed [style][engine], both 1-based, stored row by row.
class PlacementTable {
public:
    PlacementRecord& at(PictureStyle style, SearchEngine engine);
    const PlacementRecord& at(PictureStyle style, SearchEngine engine) const;

private:
    static std::size_t indexOf(PictureStyle style, SearchEngine engine);

    std::array<PlacementRecord, 4> m_records{};
};

// Lives from start-up to the exit routine; filled once the main window exists.
extern std::unique_ptr<PlacementTable> g_placement;

// Makes g_placement with four zero records.
void buildPlacementTable();
// Writes the sixteen positions that match the template pictures.
void fillPlacementTable();
// Frees the table; registered as the exit routine.
void releasePlacementTable();

// The filled values, for callers that compose without the shared table.
PlacementRecord placementFor(PictureStyle style, SearchEngine engine);

} // namespace quillfen
