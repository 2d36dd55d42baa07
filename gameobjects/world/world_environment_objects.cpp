/*
 * Gives the environment blend a callback that lists the global scene's spawn records, and takes
 * that callback away again.
 */
#include "gameobjects/world/world_environment_objects.h"

#include "core/objects/spawn_record.h"
#include "core/scene/scene.h"
#include "engine/document/member_document.h"
#include "gameobjects/object_type.h"
#include "render/scene/environment_blend.h"

namespace engine {

void CollectWorldEnvironmentObjects(std::vector<EnvironmentWorldObject>* out) {
  const Scene* scene = GetGlobalScene();
  if (out == nullptr || scene == nullptr) return;
  // New entries are added after those *out already holds.
  out->reserve(out->size() + scene->spawnRecords.size());
  for (const SpawnRecord& record : scene->spawnRecords) {
    EnvironmentWorldObject object;
    object.name = record.name;
    // A record whose fields are not an object still gets its entry, with default settings, so that
    // the entries stay in step with the records.
    if (MemberDocument::GetType(&record.fields) == MemberType::Object)
      object.settings = MemberValueToNode(&record.fields).GetTable();
    out->push_back(std::move(object));
  }
}

void InstallWorldEnvironmentObjects() { SetEnvironmentWorldSources(&CollectWorldEnvironmentObjects, nullptr); }

void RemoveWorldEnvironmentObjects() { SetEnvironmentWorldSources(nullptr, nullptr); }

}  // namespace engine
