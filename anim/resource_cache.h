#pragma once
// The animation resource cache: per loaded asset, the external resources
// its root block names (files of their own next to the asset, or entries
// of the package it came from), loaded when the runtime first asks for one
// and kept until the runtime releases it.
//
// The runtime reaches the cache through its two resource callbacks, which
// the animation system installs at its creation and removes at its end.
// While a package-loaded asset is bound the package is the provider: the
// resources then added keep their bare names as paths inside the package,
// and loads read from it.
//
// Names come from asset data: a name with a parent step or a rooted path is
// refused (the resource is listed without a path and never loads). Loads
// read exactly the stream's length, at most MaxResourceBytes, into a
// 16-aligned block whose padding is zeroed. A kind the runtime does not
// handle frees the data and answers null.
//
// No lock: additions, the callbacks and the shutdown run on one thread at
// a time.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/string.h"

namespace engine {

class AssetPackage;

struct AnimationResource {
  EngineString resourceName;
  EngineString path;
  uint32_t key = 0xffffffffu;
  uint8_t kind = 255;
  void* data = nullptr;
};

struct AnimationResourceEntry {
  InternedString assetName;
  EngineString baseFolder;
  EngineArray resources;  // AnimationResource*
};

inline constexpr uint8_t UnknownResourceKind = 255;
inline constexpr int64_t MaxResourceBytes = int64_t{256} << 20;

// Appends an entry unless the name has one.
void AddAnimationResourceEntry(InternedString assetName, std::string_view baseFolder);
// Appends the resource of `key` to the asset's entry (nothing without an
// entry or when the key is listed).
void AddAnimationResource(InternedString assetName, uint32_t key, const void* root, uint32_t rootSize);
// The binding's part: the loaded asset's entry (its contents folder) and
// every resource its root block names.
void BindAnimationResources(InternedString assetName);
AnimationResourceEntry* FindAnimationResourceEntry(InternedString assetName);
AnimationResource* FindAnimationResource(InternedString assetName, uint32_t key);
int32_t AnimationResourceEntryCount();

uint8_t GetResourceKindCode(InternedString kindText);
// Codes other than 0, 2, 3 and 4 give the default text.
InternedString GetResourceKindText(uint8_t code);

// The runtime's callbacks.
void* LoadAnimationResource(uint32_t key, const char* assetName);
void UnloadAnimationResource(uint32_t key, void* unused, const char* assetName);
void InstallResourceCallbacks();
void RemoveResourceCallbacks();

void SetResourceProvider(AssetPackage* package);
void ClearResourceProvider();
AssetPackage* GetResourceProvider();

// Frees every entry (module shutdown).
void ClearAnimationResources();

// The resource callbacks under the loader's names.
struct AssetLoader {
  static void* LoadSource(uint32_t key, const char* assetName) { return LoadAnimationResource(key, assetName); }
  static void ReleaseSource(uint32_t key, void* unused, const char* assetName) {
    UnloadAnimationResource(key, unused, assetName);
  }
};

}  // namespace engine
