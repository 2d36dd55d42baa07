/*
 * Answers which physics body belongs to a script object, a scene object or an attachment's target
 * by walking the bodies of a world in order. The Scene functions look up the query world on each
 * call and pass it to the Find functions. InstallObjectBodySources hands two of these lookups out
 * as callbacks, and RemoveObjectBodySources sets both back to null.
 */
#include "physics/object_bodies.h"

#include "core/entity/transform_attachment.h"
#include "core/objects/object_attachments.h"
#include "engine/hook_directory.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/query_functions.h"
#include "script/utility/scene_queries.h"

namespace engine {

namespace {

OrbitColliderSource g_colliderSource = nullptr;

const phx::World* SceneWorld() {
  const phx::QueryWorld* query = script::GetSceneQueryWorld();
  return query != nullptr ? query->world : nullptr;
}

}  // namespace

ENGINE_HOOK_SLOT(OrbitColliderSource, "physics", g_colliderSource != nullptr);

void SetOrbitColliderSource(OrbitColliderSource source) { g_colliderSource = source; }
OrbitColliderSource GetOrbitColliderSource() { return g_colliderSource; }

phx::Body* FindBodyOfScriptObject(const phx::World& world, ScriptObject* owner) {
  if (owner == nullptr) return nullptr;
  for (phx::Body* body : world.bodies)
    if (body != nullptr && body->ownerObject == owner) return body;
  // Reached only after every body failed the direct owner test, so a direct owner late in the list
  // wins over an earlier body of the same scene object.
  const CompositeObject* object = SceneObjectOfScriptObject(owner);
  return object != nullptr ? FindBodyOfSceneObject(world, object) : nullptr;
}

phx::Body* FindBodyOfSceneObject(const phx::World& world, const CompositeObject* object) {
  // Without this test, a body whose owner leads to no scene object would match a null `object`.
  if (object == nullptr) return nullptr;
  for (phx::Body* body : world.bodies) {
    if (body != nullptr && body->ownerObject != nullptr && SceneObjectOfScriptObject(body->ownerObject) == object)
      return body;
  }
  return nullptr;
}

phx::Body* SceneBodyOfScriptObject(ScriptObject* owner) {
  const phx::World* world = SceneWorld();
  return world != nullptr ? FindBodyOfScriptObject(*world, owner) : nullptr;
}

const phx::Body* SceneBodyOfAttachmentTarget(TransformAttachment* target) {
  const phx::World* world = SceneWorld();
  if (world == nullptr || target == nullptr) return nullptr;
  return FindBodyOfSceneObject(*world, target->GetTargetObject());
}

void InstallObjectBodySources() {
  script::SetObjectBodyResolver(&SceneBodyOfScriptObject);
  SetOrbitColliderSource(&SceneBodyOfAttachmentTarget);
}

void RemoveObjectBodySources() {
  script::SetObjectBodyResolver(nullptr);
  SetOrbitColliderSource(nullptr);
}

}  // namespace engine
