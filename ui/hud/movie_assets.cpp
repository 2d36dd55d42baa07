#include "ui/hud/movie_assets.h"

#include <map>
#include <string>

#include "ui/ui_runtime_hooks.h"

namespace engine {

namespace {

struct AssetIndex {
  std::map<std::string, std::vector<EngineString>, std::less<>> movies;
  bool loaded = false;
};
AssetIndex& Index() {
  static AssetIndex index;
  return index;
}
int32_t g_loads = 0;

}  // namespace

void SetMovieAssetNames(std::string_view movie, const std::vector<EngineString>& names) {
  Index().movies[std::string(movie)] = names;
}

std::vector<EngineString> GetMovieAssetNames(std::string_view movieName) {
  const size_t cut = movieName.find(UiAssetIndexSeparator);
  const std::string_view key = cut == std::string_view::npos ? movieName : movieName.substr(0, cut);
  const auto it = Index().movies.find(key);
  return it != Index().movies.end() ? it->second : std::vector<EngineString>{};
}

void EnsureUiAssetIndex() {
  AssetIndex& index = Index();
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  if (index.loaded || hooks.assetListDisabled != 0) return;
  index.loaded = true;
  if (hooks.assetListNotification) hooks.assetListNotification();
  if (!hooks.screensNameCallable) return;
  for (const auto& [movie, names] : index.movies) {
    for (const EngineString& name : names) {
      if (!name.View().starts_with(UiAssetInternalPrefix)) hooks.screensNameCallable(name.View());
    }
  }
}

bool UiAssetIndexLoaded() { return Index().loaded; }

void ResetUiAssetIndex() {
  Index().movies.clear();
  Index().loaded = false;
}

void UiHostBeginLoading() { ++g_loads; }
void UiHostEndLoading() {
  if (g_loads > 0) --g_loads;
}
int32_t UiHostLoadsInProgress() { return g_loads; }

}  // namespace engine
