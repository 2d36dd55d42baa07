#pragma once
// What the map HUD's load requests need of the UI runtime that its own
// code does not keep yet: the asset index (per UI movie, the names of the
// assets it depends on), its once-only asset-list pass, and the UI host's
// count of movie loads in progress. Main thread only.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/string.h"

namespace engine {

// The index's separator: a movie name is looked up by its text before it.
inline constexpr std::string_view UiAssetIndexSeparator = "#";
// Listed names with this prefix are no textures the screens preload.
inline constexpr std::string_view UiAssetInternalPrefix = "$";

// Records the asset names of a movie (replacing earlier ones).
void SetMovieAssetNames(std::string_view movie, const std::vector<EngineString>& names);
// The names recorded for the movie named before the separator; empty when
// the movie is not in the index.
std::vector<EngineString> GetMovieAssetNames(std::string_view movieName);
// The once-only asset-list pass: unless it ran or the asset list is turned
// off (the UI runtime hooks' byte), the asset-list notification runs, then
// the screens' name callable once per listed name without the internal
// prefix, in the index's order.
void EnsureUiAssetIndex();
bool UiAssetIndexLoaded();
// Empties the index and lets the pass run again.
void ResetUiAssetIndex();

// The UI host's brackets around a movie load.
void UiHostBeginLoading();
void UiHostEndLoading();
int32_t UiHostLoadsInProgress();

}  // namespace engine
