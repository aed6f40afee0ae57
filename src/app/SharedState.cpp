#include "app/SharedState.h"

namespace quillfen {

SearchEngine g_engine = SearchEngine::None;
PictureStyle g_style = PictureStyle::None;

} // namespace quillfen
