#pragma once
// The 16-byte id of the scene now loaded. The world's scene owner publishes
// it; readers of per-scene data (blobs) compare against it.
#include <cstdint>

namespace engine {

struct SceneId {
  uint64_t low = 0;
  uint64_t high = 0;
  bool IsZero() const { return low == 0 && high == 0; }
  friend bool operator==(const SceneId&, const SceneId&) = default;
};

// False (and *out untouched) when no scene is current.
bool GetCurrentSceneId(SceneId* out);
// Makes a scene of that id current; ClearCurrentScene leaves none.
void SetCurrentSceneId(const SceneId& id);
void ClearCurrentScene();

}  // namespace engine
