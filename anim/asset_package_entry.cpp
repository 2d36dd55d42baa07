#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "anim/animation_settings.h"
#include "anim/animation_system.h"
#include "anim/asset_loader.h"
#include "audio/audio_module.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr const char* Category = "animation";

constinit TypedLogSite<std::string_view> NameLog(5, Category, "animation asset name is unusable: {}");
constinit TypedLogSite<const char*> LooseLog(3, Category, "animation asset {} is taken from its loose file");
constinit TypedLogSite<const char*> VerboseLog(3, Category, "animation asset {} loaded from its package");

}  // namespace

namespace {

// A folder setting as a full path, taken against the working folder of the
// moment the settings are read, so that a later change of the working
// folder does not move the asset folders. Unset stays unset; a path that
// cannot be made full is kept as given.
std::string FullFolderPath(std::string_view text) {
  if (text.empty()) return {};
  std::string given(text);
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(given), error);
  return error ? given : full.lexically_normal().generic_string();
}

}  // namespace

void SetAnimationAssetFolders() {
  SetAnimationAssetFolderTexts(FullFolderPath(AnimationAssetOverrideFolder->Value().View()),
                               FullFolderPath(AnimationAssetFolder->Value().View()));
}

// --- The package entry --------------------------------------------------------

uint8_t AnimationAssetLoadHandler(const AnimationLoadRequest* request, AssetPackage* package,
                                  const PackageOptionsTable* options) {
  if (request == nullptr) return 1;
  const std::string_view requested = request->assetName.View();
  if (requested.size() >= AssetPathCapacity) {
    NameLog.Log(requested);
    return 1;
  }
  char name[AssetPathCapacity];
  std::memcpy(name, requested.data(), requested.size());
  name[requested.size()] = '\0';
  AnimationSystem* system = GetAnimationSystem();
  if (system == nullptr) return 1;
  bool looseFileFound = false;
  const InternedString interned = InternedString::FromCString(name);
  if (!system->LoadFromPackage(interned, package, &looseFileFound)) return 1;
  if (looseFileFound) {
    LooseLog.Log(name);
    return 0;
  }
  const uint32_t typeId = static_cast<uint32_t>(GetAudioTypeIdB());
  static const AnimationLoadOptions defaults;
  const AnimationLoadOptions* chosen = &defaults;
  if (options != nullptr) {
    const int32_t used = options->count < 0 ? 0 : (options->count > 16 ? 16 : options->count);
    for (int32_t i = 0; i < used; ++i) {
      if (options->entries[i].typeId == typeId && options->entries[i].options != nullptr) {
        chosen = options->entries[i].options;
        break;
      }
    }
  }
  if (chosen->flags[1] != 0) VerboseLog.Log(name);
  return 0;
}

}  // namespace engine
