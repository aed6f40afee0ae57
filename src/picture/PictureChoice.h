#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillfen {

// Which engine's result page is imitated. Zero only until the main window exists.
enum class SearchEngine : std::int32_t { None = 0, Baidu = 1, Google = 2 };

// Which kind of joke picture is made. Zero only until the main window exists.
enum class PictureStyle : std::int32_t { None = 0, DidYouMean = 1, NoResults = 2 };

// The names that the command line, the service's addresses and file names use.
constexpr std::string_view engineName(SearchEngine engine) {
    return engine == SearchEngine::Google ? "google" : "baidu";
}
constexpr std::string_view styleName(PictureStyle style) {
    return style == PictureStyle::NoResults ? "no-results" : "did-you-mean";
}

// The choice by its exact name, if it names one.
constexpr std::optional<SearchEngine> engineNamed(std::string_view name) {
    for (const SearchEngine engine : {SearchEngine::Baidu, SearchEngine::Google})
        if (name == engineName(engine))
            return engine;
    return std::nullopt;
}
constexpr std::optional<PictureStyle> styleNamed(std::string_view name) {
    for (const PictureStyle style : {PictureStyle::DidYouMean, PictureStyle::NoResults})
        if (name == styleName(style))
            return style;
    return std::nullopt;
}

} // namespace quillfen
