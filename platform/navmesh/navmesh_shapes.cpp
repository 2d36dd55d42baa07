#include <algorithm>
#include <new>

#include "platform/navmesh/navmesh.h"

namespace engine::navmesh {

NavShape::NavShape(int32_t k) : kind(k) {}

NavShape::~NavShape() {
  // A shape can only die once no world holds it (the world owns a count),
  // so there is nothing to take out here.
  segments.Free(sizeof(NavShapeElement));
  spheres.Free(sizeof(NavShapeElement));
}

void NavShape::Destroy() {
  const size_t size = ObjectSize();
  this->~NavShape();
  LibraryFree(this, size);
}

NavLinkedShape::~NavLinkedShape() { Unlink(); }

bool AddShape(NavLibraryWorld* world, NavShape* shape) {
  if (world == nullptr || shape == nullptr || shape->world != nullptr) return false;
  try {
    world->shapes.push_back(shape);
  } catch (const std::bad_alloc&) {
    return false;
  }
  AddLibraryReference(shape);
  shape->world = world;
  return true;
}

void RemoveShape(NavLibraryWorld* world, NavShape* shape, float value) {
  if (world == nullptr || shape == nullptr || shape->world != world) return;
  auto it = std::find(world->shapes.begin(), world->shapes.end(), shape);
  if (it == world->shapes.end()) return;
  world->shapes.erase(it);
  shape->world = nullptr;
  shape->value = value;
  ReleaseLibraryReference(shape);
}

int32_t WorldShapeCount(const NavLibraryWorld* world) {
  return world != nullptr ? static_cast<int32_t>(world->shapes.size()) : 0;
}

}  // namespace engine::navmesh
