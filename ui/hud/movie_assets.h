#pragma once
// What the map HUD's load requests need of the UI runtime: the asset index
// (per UI movie, the names of the assets it depends on: the UiManager's
// dependency lists, read when it is made) and the once-only pass over the
// UI asset list document. Main thread only.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/string.h"

namespace engine {

// The index's separator: a movie name is looked up by its text before it.
inline constexpr std::string_view UiAssetIndexSeparator = "#";
// Listed names with this prefix are no textures the screens preload.
inline constexpr std::string_view UiAssetInternalPrefix = "$";
// The asset list document: an object whose array of this name lists the
// assets; each entry is cut at its first '.'.
inline constexpr std::string_view UiAssetListArray = "assets";
inline constexpr size_t MaxUiAssetListBytes = 1u << 20;
inline constexpr size_t MaxUiAssetListEntries = 4096;
inline constexpr size_t MaxUiAssetNameBytes = 1024;

// The asset list document's path (the setting "UiAssetList"; none when
// empty).
const EngineString& UiAssetListFile();
void SetUiAssetListFile(std::string_view path);

// The names the UiManager records for the movie named before the
// separator; empty without a manager or when the movie is not in the index.
std::vector<EngineString> GetMovieAssetNames(std::string_view movieName);
// The once-only asset-list pass of the UiManager: unless it ran or the
// asset list is turned off (the UI runtime hooks' byte), the manager notes
// it ran and reads the asset list document; when that is read, the
// asset-list notification runs, then the screens' name callable once per
// listed name without the internal prefix, in the list's order. A list that
// cannot be read is logged and reports nothing. Nothing without a manager.
void EnsureUiAssetIndex();
// The pass itself, run again whenever the movie catalogue must be re-read
// (no once-only note, no turning off): the same reading, notification and
// names as above.
void ScanUiMovieCatalogue();
bool UiAssetIndexLoaded();
// The UiManager's once-only asset-list pass under its manager's name.
inline constexpr auto& EnsureAssetIndex = EnsureUiAssetIndex;

}  // namespace engine
