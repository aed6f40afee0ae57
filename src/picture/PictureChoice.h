#pragma once

#include <cstdint>

namespace quillfen {

// Which engine's result page is imitated. Zero only until the main window exists.
enum class SearchEngine : std::int32_t { None = 0, Baidu = 1, Google = 2 };

// Which kind of joke picture is made. Zero only until the main window exists.
enum class PictureStyle : std::int32_t { None = 0, DidYouMean = 1, NoResults = 2 };

} // namespace quillfen
