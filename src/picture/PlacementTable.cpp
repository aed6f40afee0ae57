/*
 * Maps the two 1-based selectors to an index into four placement records stored row by row, and
 * gives the fixed anchors the templates were laid out for.
 */
#include "picture/PlacementTable.h"

#include <QtGlobal>

namespace quillfen {

std::size_t PlacementTable::indexOf(PictureStyle style, SearchEngine engine) {
    const auto s = static_cast<std::int32_t>(style);
    const auto e = static_cast<std::int32_t>(engine);
    // Every handler keeps both selectors at 1 or 2 once the window exists.
    Q_ASSERT(s >= 1 && s <= 2 && e >= 1 && e <= 2);
    // NoResults with Baidu gives (2 - 1) * 2 + (1 - 1) = 2, the third record; with the assert
    // compiled out, a bad selector makes std::array::at throw.
    return static_cast<std::size_t>((s - 1) * 2 + (e - 1));
}

PlacementRecord& PlacementTable::at(PictureStyle style, SearchEngine engine) {
    return m_records.at(indexOf(style, engine));
}

const PlacementRecord& PlacementTable::at(PictureStyle style, SearchEngine engine) const {
    return m_records.at(indexOf(style, engine));
}

PlacementRecord placementFor(PictureStyle style, SearchEngine engine) {
    const bool baidu = engine == SearchEngine::Baidu;
    if (style == PictureStyle::DidYouMean)
        return baidu ? PlacementRecord{27, 58, 132, 102} : PlacementRecord{228, 35, 344, 104};
    return baidu ? PlacementRecord{27, 58, 18, 108} : PlacementRecord{228, 35, 227, 107};
}

} // namespace quillfen
