/*
 * Answers which assets a movie depends on from the UiManager's lists, and separately hands the
 * names in a configured document to the UI runtime hooks. EnsureUiAssetIndex guards that pass with
 * a flag on the manager, while ScanUiMovieCatalogue does the work and can be called again by
 * itself. The names read are passed on and not kept.
 */
#include "ui/hud/movie_assets.h"

#include "core/globals/config_variable.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/log.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {

namespace {

StringVariable g_assetList(InlineRegistered, "UiAssetList", "");

// The listed names, each cut at its first '.'; false when the document
// cannot be read or is no object.
bool ReadAssetList(const EngineString& file, std::vector<EngineString>* names) {
  const int64_t size = GetFileSize(file.View());
  std::vector<uint8_t> bytes;
  MemberDocument doc;
  // The order matters: the size is tested for a negative result before the cast, and against the
  // limit before the file is read into memory.
  if (size < 0 || static_cast<uint64_t>(size) > MaxUiAssetListBytes || !ReadWholeFile(file.View(), &bytes) ||
      !MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), doc) ||
      MemberDocument::GetType(&doc) != MemberType::Object) {
    return false;
  }
  const MemberDocument* list = MemberDocument::GetMember(&doc, UiAssetListArray);
  // A document without the array counts as read with no names, so the notification still runs.
  if (list == nullptr || MemberDocument::GetType(list) != MemberType::Array) return true;
  const size_t count = std::min(MemberDocument::GetSize(list), MaxUiAssetListEntries);
  for (size_t i = 0; i < count; ++i) {
    const MemberDocument* item = MemberDocument::GetElement(list, i);
    if (MemberDocument::GetType(item) != MemberType::String) continue;
    std::string_view text = MemberDocument::GetStringView(item);
    if (text.size() > MaxUiAssetNameBytes) continue;
    // The name hud.icons.png becomes hud, and .png becomes an empty name that is still listed. The
    // length was tested on the uncut text.
    if (const size_t dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
    names->emplace_back(text);
  }
  return true;
}

}  // namespace

const EngineString& UiAssetListFile() { return g_assetList.Value(); }
void SetUiAssetListFile(std::string_view path) { g_assetList.SetValue(path); }

std::vector<EngineString> GetMovieAssetNames(std::string_view movieName) {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return {};
  const size_t cut = movieName.find(UiAssetIndexSeparator);
  const UiDependencyList list = manager->GetDependencies(cut == std::string_view::npos ? movieName : movieName.substr(0, cut));
  return std::vector<EngineString>(list.items, list.items + list.count);
}

void EnsureUiAssetIndex() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr || manager->assetIndexLoaded != 0 || GetUiRuntimeHooks().assetListDisabled != 0) return;
  // Set before the scan, so a hook that calls back here returns at once, and a list that could not
  // be read is not tried again.
  manager->assetIndexLoaded = 1;
  ScanUiMovieCatalogue();
}

void ScanUiMovieCatalogue() {
  if (GetUiManager() == nullptr) return;
  const EngineString& file = UiAssetListFile();
  if (file.Empty()) return;
  std::vector<EngineString> names;
  if (!ReadAssetList(file, &names)) {
    LogDirect(0, 4, "ui", "ScanUiMovieCatalogue", "UI asset list %s not read", file.CStr());
    return;
  }
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  if (hooks.assetListNotification) hooks.assetListNotification();
  if (!hooks.screensNameCallable) return;
  for (const EngineString& name : names) {
    if (!name.View().starts_with(UiAssetInternalPrefix)) hooks.screensNameCallable(name.View());
  }
}

// True means that the once-only pass was started, even if the list was empty or could not be read.
bool UiAssetIndexLoaded() {
  UiManager* manager = GetUiManager();
  return manager != nullptr && manager->assetIndexLoaded != 0;
}

}  // namespace engine
