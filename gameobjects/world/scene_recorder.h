#pragma once
// The scene event recorder: while a world loads it keeps two handlers
// subscribed to two named events of the manager's event registry. The first
// collects the names the world's resource depends on into the load's
// options; the second loads further content that a document describes into
// the scene. Inert unless the SceneEventRecording setting is on.
#include <cstdint>
#include <string_view>

#include "engine/callable.h"
#include "engine/string.h"
#include "gameobjects/world/scene_names.h"

namespace engine {

class Scene;
class WorldResourceStore;

// The two events: collect the names of the world's resource (the document
// is not read); load the world named by the document's "world" member.
inline constexpr std::string_view CollectNamesEvent = "world.collectNames";
inline constexpr std::string_view LoadContentEvent = "world.loadContent";

// The key of a resource path in the store's resource graph.
uint64_t ResourceKeyOf(std::string_view path);

class SceneEventRecorder {
 public:
  // Subscribes when recording is on and the world's resource key resolves
  // (else a level-4 warning and nothing).
  SceneEventRecorder(const WorldResourceStore* storage, WorldEventRegistry* events, Scene* scene,
                     std::string_view worldName);
  // Removes both handlers again (nothing when it never subscribed).
  ~SceneEventRecorder();
  SceneEventRecorder(const SceneEventRecorder&) = delete;
  SceneEventRecorder& operator=(const SceneEventRecorder&) = delete;

  int32_t firstId = NoCallbackKey;
  int32_t secondId = NoCallbackKey;
  bool active = false;
  WorldEventRegistry* registry = nullptr;
};

// Appends the world file that `description`'s "world" member names (a
// plain name searched like any world) to the scene: its entries and its
// records, parents moved past the records already there. False when the
// member is missing or the world does not load.
bool LoadDescribedContent(Scene* scene, const MemberDocument* description);

}  // namespace engine
