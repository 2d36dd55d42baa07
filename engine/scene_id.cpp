/*
 * Holds the current scene id beside a separate flag, so even an all-zero id can be current.
 */
#include "engine/scene_id.h"

namespace engine {

namespace {
bool gHasScene = false;
SceneId gSceneId;
}  // namespace

bool GetCurrentSceneId(SceneId* out) {
  if (!gHasScene) return false;
  // A null out only asks whether a scene is current.
  if (out != nullptr) *out = gSceneId;
  return true;
}

void SetCurrentSceneId(const SceneId& id) {
  gSceneId = id;
  gHasScene = true;
}

void ClearCurrentScene() {
  gHasScene = false;
  gSceneId = SceneId{};
}

}  // namespace engine
