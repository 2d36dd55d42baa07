#pragma once
// Physics assets by path: a process-wide cache sorted by path that loads a
// missing asset once (from a value handed in, else from the file under the
// PhysicsAssetFolder setting) and keeps it until the runtime is torn down,
// and the module's operation for resource requests that name a physics
// asset.
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace engine::phx {
class PhysicsAsset;
class ValueHolder;
}  // namespace engine::phx

namespace engine {

// A physics asset path: this text, from the sixth character this one, and
// this extension; the asset's name lies between the first 12 and the last 4
// characters.
inline constexpr std::string_view PhysicsAssetScheme = "asset";
inline constexpr std::string_view PhysicsAssetFolderMark = "://phy/";
inline constexpr std::string_view PhysicsAssetExtension = ".phy";

struct PhysicsAssetCache {
  // The cached asset of the path (no count for the caller), or the asset
  // loaded now; null when it cannot be loaded, when the path would leave the
  // asset folder, or when memory runs out.
  static phx::PhysicsAsset* Find(const EngineString& path, const phx::ValueHolder* holder);
  static int32_t Count();
  // The names of the assets loaded since the runtime came up.
  static int32_t LoadedNameCount();
  static const EngineString& LoadedName(int32_t index);
  // Releases every asset and name (the runtime's teardown).
  static void Clear();
};

// Whether a name stays inside the asset folder (relative, no ".." step):
// the names scripts hand in are checked with it.
bool IsPlainPhysicsAssetName(std::string_view name);

// The asset made from a value under a name (null when none results).
phx::PhysicsAsset* CreatePhysicsAssetWithValue(const EngineString& name, const void* value);

// Whether a path names a physics asset, and the asset's name when it does.
bool IsPhysicsAssetPath(std::string_view path, std::string_view* name);

// A resource request's path and its operation: false for a path that names
// no physics asset and for an asset that was made; true (logged) when a
// physics asset path yields no asset.
struct PhysicsAssetRequest {
  EngineString path;
};
bool LoadPhysicsAssetRequest(PhysicsAssetRequest* request, const void* value);

}  // namespace engine
