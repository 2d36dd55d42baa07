/*
 * Flattens the scene's mesh nodes into objects, meshes and owners held by one storage. The world's
 * nodes go first, then each model's, and AddNode appends to whichever resource table it is handed.
 * An object's meshResource therefore indexes the scene's table when its owner is null, and its
 * owner's table otherwise. Both passes widen the same box.
 */
#include "world/navbuild/nav_scene_view.h"

#include <algorithm>

#include "core/scene/scene.h"

namespace engine {

namespace {

constexpr size_t kPartTriangles = 0xffff / 3;

// The node's mesh as parts into `table`; false for a node without triangles.
bool AddNode(const SceneNode& node, const NavSceneOwner* owner, std::vector<const NavSceneMesh*>* table,
             NavSceneStorage* out, Float3* lo, Float3* hi) {
  if (!node.hasMesh || node.meshTriangles.size() < 3) return false;
  auto mesh = std::make_unique<NavSceneMesh>();
  // Integer division drops leftover corners: 8 corners give 2 triangles.
  const size_t triangles = node.meshTriangles.size() / 3;
  // 50,000 triangles become parts of 21,845, 21,845 and 6,310.
  for (size_t first = 0; first < triangles; first += kPartTriangles) {
    NavSceneMeshPart& part = mesh->parts.emplace_back();
    const size_t count = std::min(kPartTriangles, triangles - first);
    part.vertices.reserve(3 * count);
    part.triangles.reserve(3 * count);
    for (size_t k = 0; k < 3 * count; ++k) {
      const Float3 p = node.world.TransformPoint(node.meshTriangles[3 * first + k]);
      *lo = {std::min(lo->x, p.x), std::min(lo->y, p.y), std::min(lo->z, p.z)};
      *hi = {std::max(hi->x, p.x), std::max(hi->y, p.y), std::max(hi->z, p.z)};
      // Corners are not shared, so each index is its vertex's position; a full part ends at
      // 65,534, which still fits 16 bits.
      part.triangles.push_back(static_cast<uint16_t>(part.vertices.size()));
      part.vertices.push_back(p);
    }
  }
  auto object = std::make_unique<NavSceneObject>();
  object->name = node.name;
  object->properties = node.properties;
  object->flags1 = node.hideWord;
  object->flags2 = node.flagsB;
  object->hasMesh = true;
  // Taken before the push below, so it is the slot this mesh is about to get.
  object->meshResource = static_cast<int32_t>(table->size());
  object->partCount = static_cast<int32_t>(mesh->parts.size());
  object->owner = owner;
  // The tables keep raw pointers; moving the unique_ptrs into the storage afterwards leaves the
  // pointees where they are.
  table->push_back(mesh.get());
  out->scene.objects.push_back(object.get());
  out->meshes.push_back(std::move(mesh));
  out->objects.push_back(std::move(object));
  return true;
}

}  // namespace

void MakeNavSceneView(Scene& scene, NavSceneStorage* out) {
  *out = NavSceneStorage{};
  Float3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  SceneNodeTree& world = scene.WorldNodes();
  for (int32_t i = 0; i < world.Count(); ++i) AddNode(*world.At(i), nullptr, &out->scene.resources, out, &lo, &hi);
  int32_t slot = 0;
  while (ModelInstance* model = scene.NextObject(&slot)) {
    auto owner = std::make_unique<NavSceneOwner>();
    owner->name = model->name;
    SceneNodeTree& nodes = model->Nodes();
    for (int32_t i = 0; i < nodes.Count(); ++i) AddNode(*nodes.At(i), owner.get(), &owner->resources, out, &lo, &hi);
    // An owner without meshes has no object pointing at it, so it can be dropped.
    if (!owner->resources.empty()) out->owners.push_back(std::move(owner));
  }
  // Without any vertex the box stays inverted and the scene keeps its default bounds.
  if (lo.x <= hi.x) {
    out->scene.boundsMin = lo;
    out->scene.boundsMax = hi;
  }
}

}  // namespace engine
