#pragma once

#include "picture/PictureChoice.h"
#include "picture/PlacementTable.h"

#include <memory>

namespace quillfen {

// The three selectors that the handlers share. Only the user-interface thread
// touches them; everything below the handlers receives their values instead.
extern SearchEngine g_engine;
extern PictureStyle g_style;
// Lives from start-up to the exit routine; filled once the main window exists.
extern std::unique_ptr<PlacementTable> g_placement;

// Makes g_placement with four zero records.
void buildPlacementTable();
// Writes the sixteen positions that match the template pictures.
void fillPlacementTable();
// Frees the table; registered as the exit routine.
void releasePlacementTable();

} // namespace quillfen
