/*
 * Puts scene objects' own navigation meshes into the loaded mesh's library world and moves them
 * along with their entities. NavTrackedRecordCreateLibraryObject takes a library mesh from the
 * cache, or finds the object's mesh node and builds one, then hangs a new mesh object on the
 * record. NavTrackedRecordUpdateItem writes transforms to that object, so creation has to come
 * first: a record without a resource is skipped.
 */
#include "world/navigation/nav_tracked_objects.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "world/navigation/nav_constants.h"
#include "world/navigation/nav_mesh_instance.h"

namespace engine {

namespace {

// Each entry keeps the count its mesh was built with; ClearNavLibraryMeshCache gives it back.
std::unordered_map<std::string, nav::NavLibraryMesh*> g_meshes;

// The object leaves its world before its reference goes, so the world does not list an object this
// release may have freed. With the resource already null a second call does nothing.
void ReleaseObject(NavTrackedRecord* record) {
  auto* old = static_cast<nav::NavMeshObject*>(record->resource);
  record->resource = nullptr;
  if (old == nullptr) return;
  if (old->world != nullptr) nav::RemoveMeshObject(old->world, old);
  nav::ReleaseLibraryReference(old);
}

const SceneNode* FindMeshNode(const ScriptRef& object) {
  CompositeObject* scene = object.Get() != nullptr ? SceneObjectOfScriptObject(object.Get()) : nullptr;
  ModelInstance* model = scene != nullptr ? scene->GetModelInstance() : nullptr;
  if (model == nullptr) return nullptr;
  const NamePattern pattern(NavTrackedMeshPattern);
  for (int32_t i = 0; i < model->Nodes().Count(); ++i) {
    const SceneNode* node = model->Nodes().At(i);
    // The first match in node order wins; a matching node without triangles is passed over so that
    // a later one can still serve.
    if (node->hasMesh && !node->meshTriangles.empty() && pattern.Matches(node->name.View())) return node;
  }
  return nullptr;
}

}  // namespace

void NavTrackedRecordUpdateItem(NavTrackedRecord* record) {
  // Counts calls, not moves: it goes up even when a check below skips the record.
  ++record->updates;
  // 1.
  ScriptObject* object = record->object.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return;
  auto* meshObject = static_cast<nav::NavMeshObject*>(record->resource);
  if (meshObject == nullptr) return;
  // 2. and 3.
  Entity* entity = ResolveEntityScriptRef(&record->object);
  // An object that is not an entity itself may hold a transform whose entity is used instead.
  if (entity == nullptr) {
    const TransformHolder* holder = ResolveTransformHolderObject(object);
    entity = holder != nullptr ? holder->GetEntity() : nullptr;
  }
  if (entity == nullptr) return;
  const AttachmentRef attachment = entity->ParentAttachmentRef();
  Matrix4 matrix;
  if (attachment.Get() == nullptr || !attachment.Get()->Evaluate(&matrix)) return;
  nav::SetObjectTransform(meshObject, matrix);
}

nav::NavLibraryMesh* NavTrackedRecordBuildLibraryMesh(const SceneNode& node) {
  // Drops corners that do not fill a triangle: 8 corners give 8 / 3 * 3 = 6, so two triangles.
  const auto corners = static_cast<int32_t>(node.meshTriangles.size() / 3 * 3);
  if (corners == 0) return nullptr;
  std::vector<Vector4> vertices;
  std::vector<int32_t> triangles;
  vertices.reserve(static_cast<size_t>(corners));
  triangles.reserve(static_cast<size_t>(corners / 3 * 4));
  for (int32_t i = 0; i < corners; ++i) {
    const Float3& p = node.meshTriangles[static_cast<size_t>(i)];
    vertices.push_back({p.x, p.y, p.z, 0.0f});
  }
  // Triangles share no vertices, so triangle 1 is 3, 4, 5, -1: four ints each, as reserved above.
  for (int32_t t = 0; t < corners / 3; ++t) triangles.insert(triangles.end(), {3 * t, 3 * t + 1, 3 * t + 2, -1});
  const Vector4 up{NavUpAxis.x, NavUpAxis.y, NavUpAxis.z, 0.0f};
  return nav::BuildLibraryMesh(vertices.data(), corners, triangles.data(), corners / 3, up);
}

bool AppendMeshVertices(const SceneNode& node, nav::MiddlewareArray* out) {
  if (out == nullptr || !node.hasMesh) return true;
  // The node's world matrix already holds its parents' matrices and its own.
  for (const Float3& corner : node.meshTriangles) {
    const Float3 p = node.world.TransformPoint(corner);
    const Vector4 v{p.x, p.y, p.z, 0.0f};
    if (!out->Append(&v, static_cast<int32_t>(sizeof(Vector4)))) return false;
  }
  return true;
}

bool NavTrackedRecordCreateLibraryObject(NavTrackedRecord* record, const EngineString& meshName) {
  NavMeshInstance* instance = GetLoadedMeshInstance();
  if (record == nullptr || instance == nullptr || instance->world == nullptr) return false;
  // 1. and 2.
  const std::string key(meshName.View());
  // The name alone is the key: on a hit the record's own model is not searched, and objects with
  // one mesh name share the first one's triangles. A failed build stores nothing, so the next call
  // tries again.
  auto found = g_meshes.find(key);
  if (found == g_meshes.end()) {
    const SceneNode* node = FindMeshNode(record->object);
    nav::NavLibraryMesh* mesh = node != nullptr ? NavTrackedRecordBuildLibraryMesh(*node) : nullptr;
    if (mesh == nullptr) return false;
    found = g_meshes.emplace(key, mesh).first;
  }
  // 3. and 4.
  auto* object = new nav::NavMeshObject(found->second, record);
  // The previous object goes only now, so the failures above leave the record as it was.
  ReleaseObject(record);
  record->resource = object;
  nav::AddMeshObject(instance->world, object);
  return true;
}

int32_t NavLibraryMeshCacheCount() { return static_cast<int32_t>(g_meshes.size()); }

void ClearNavLibraryMeshCache() {
  for (auto& [name, mesh] : g_meshes) nav::ReleaseLibraryReference(mesh);
  g_meshes.clear();
}

void ReleaseNavTrackedObject(NavTrackedRecord* record) { ReleaseObject(record); }

}  // namespace engine
