/*
 * Loads physics assets by path and caches them in a sorted array that holds one reference per
 * asset. Requests pass from LoadPhysicsAssetRequest, which cuts the name out of the path, through
 * CreatePhysicsAssetWithValue to PhysicsAssetCache::Find. The cache, the loaded names and the
 * loader are file-wide state without a lock, and Clear releases all three together.
 */
#include "physics/physics_assets.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/log.h"
#include "physics/physics_settings.h"
#include "platform/physics/physics_engine.h"
#include "script/shared/keyed_arrays.h"

namespace engine {

namespace {

// Sorted named pairs: the path and the asset (one count) as its value.
EngineArray g_assets;

phx::PhysicsAsset* AssetAt(int32_t index) {
  return reinterpret_cast<phx::PhysicsAsset*>(static_cast<uintptr_t>(ArrayAt<SortedNamedPair>(g_assets, index).value));
}
std::vector<EngineString> g_loadedNames;
phx::ResourceLoader* g_loader = nullptr;

// The file of an asset path under the asset folder, with forward slashes;
// empty for an absolute path or one with a ".." step, which would leave the
// folder.
std::string AssetFile(std::string_view path) {
  std::string relative(path);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  // A colon anywhere is refused, which covers drive letters and paths with a scheme.
  if (relative.empty() || relative.front() == '/' || relative.find(':') != std::string::npos) return {};
  size_t start = 0;
  // Whole steps are compared, so "a/.." is refused while "a..b" passes. The bound includes the
  // size so that a trailing slash gives one last empty step, which compare still accepts as a
  // position.
  while (start <= relative.size()) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    if (relative.compare(start, end - start, "..") == 0) return {};
    start = end + 1;
  }
  std::string folder(PhysicsAssetFolder.Value().View());
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder + relative;
}

}  // namespace

bool IsPlainPhysicsAssetName(std::string_view name) { return !AssetFile(name).empty(); }

phx::PhysicsAsset* PhysicsAssetCache::Find(const EngineString& path, const phx::ValueHolder* holder) {
  const std::string_view key = path.View();
  // A cached path answers at once and ignores `holder`: a new value under a known name does not
  // replace the asset.
  if (const int32_t at = SortedNamedPairsFind(g_assets, key); at >= 0) return AssetAt(at);
  if (g_loader == nullptr) g_loader = new phx::ResourceLoader();
  phx::PhysicsAsset* asset = nullptr;
  // With a holder the path serves only as a name, so the folder check applies just to loads from a
  // file.
  if (holder != nullptr) {
    asset = g_loader->Load(std::string(key), holder);
  } else {
    const std::string file = AssetFile(key);
    if (!file.empty()) asset = g_loader->LoadFile(file);
  }
  if (asset == nullptr) return nullptr;
  SortedNamedPair entry;
  entry.key = path;
  entry.value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(asset));
  // Mode 1: a name cached by now (a load that asked for it again) keeps its
  // asset, and the one just loaded goes.
  const int32_t at = SortedNamedPairsInsert(&g_assets, &entry, 1);
  // Either the insert failed or another asset already holds the name. The reference from the load
  // has no owner then and is dropped here.
  if (at < 0 || AssetAt(at) != asset) {
    asset->RemoveReference();
    return at < 0 ? nullptr : AssetAt(at);
  }
  g_loadedNames.emplace_back(std::string_view(asset->name));
  return asset;
}

int32_t PhysicsAssetCache::Count() { return g_assets.count; }
int32_t PhysicsAssetCache::LoadedNameCount() { return static_cast<int32_t>(g_loadedNames.size()); }
const EngineString& PhysicsAssetCache::LoadedName(int32_t index) { return g_loadedNames[static_cast<size_t>(index)]; }

void PhysicsAssetCache::Clear() {
  // References go first, because the array about to be freed holds the only pointers this cache
  // has to the assets.
  for (int32_t i = 0; i < g_assets.count; ++i) AssetAt(i)->RemoveReference();
  SortedNamedPairsFree(&g_assets);
  g_loadedNames.clear();
  delete g_loader;
  g_loader = nullptr;
}

phx::PhysicsAsset* CreatePhysicsAssetWithValue(const EngineString& name, const void* value) {
  auto* holder = new phx::ValueHolder(value);
  phx::PhysicsAsset* asset = PhysicsAssetCache::Find(name, holder);
  // Drops the reference held since `new`, whether or not an asset came out. The returned asset
  // belongs to the cache, so the caller must not release it.
  holder->RemoveReference();
  return asset;
}

bool IsPhysicsAssetPath(std::string_view path, std::string_view* name) {
  constexpr size_t NameStart = 12;
  static_assert(PhysicsAssetScheme.size() <= 5 && 5 + PhysicsAssetFolderMark.size() == NameStart,
                "the name starts at the thirteenth character");
  const size_t ext = PhysicsAssetExtension.size();
  if (path.size() < NameStart + ext) return false;
  if (path.substr(0, PhysicsAssetScheme.size()) != PhysicsAssetScheme) return false;
  if (path.substr(5, PhysicsAssetFolderMark.size()) != PhysicsAssetFolderMark) return false;
  if (path.substr(path.size() - ext) != PhysicsAssetExtension) return false;
  if (name != nullptr) *name = path.substr(NameStart, path.size() - NameStart - ext);
  return true;
}

bool LoadPhysicsAssetRequest(PhysicsAssetRequest* request, const void* value) {
  if (request == nullptr) return false;
  std::string_view name;
  if (!IsPhysicsAssetPath(request->path.View(), &name)) return false;
  // The cache key is the bare name, such as "box", and not the full request path.
  if (CreatePhysicsAssetWithValue(EngineString(name), value) != nullptr) return false;
  // The view need not end in a null character, so its length is passed along with the pointer.
  LogDirect(0, 5, "physics", "LoadPhysicsAssetRequest", "no physics asset for %.*s",
            static_cast<int>(request->path.View().size()), request->path.View().data());
  return true;
}

}  // namespace engine
