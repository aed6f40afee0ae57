#pragma once

#include "picture/PictureChoice.h"

#include <array>
#include <cstdint>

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

// The positions that match the template pictures, the values the table is filled with.
PlacementRecord placementFor(PictureStyle style, SearchEngine engine);

} // namespace quillfen
