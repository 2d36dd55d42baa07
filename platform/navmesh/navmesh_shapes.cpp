#include <algorithm>
#include <new>

#include "platform/navmesh/navmesh.h"

namespace engine::navmesh {

NavShape::NavShape(int32_t k) : kind(k) {}

NavShape::~NavShape() {
  // A shape can only die once no world holds it (the world owns a count),
  // so there is nothing to take out here.
  SetShapeSource(this, nullptr, nullptr);
  segments.Free(sizeof(NavShapeElement));
  spheres.Free(sizeof(NavShapeElement));
}

void NavShape::Destroy() {
  const size_t size = ObjectSize();
  this->~NavShape();
  LibraryFree(this, size);
}

NavLinkedShape::~NavLinkedShape() { Unlink(); }

void SetShapeSource(NavShape* shape, NavMeshObject* geometry, NavStepper* stepper) {
  if (shape == nullptr) return;
  // Counts on the new ones first: they may be the ones held.
  if (geometry != nullptr) AddLibraryReference(geometry);
  if (stepper != nullptr) AddLibraryReference(stepper);
  ReleaseLibraryReference(shape->geometry);
  ReleaseLibraryReference(shape->stepper);
  shape->geometry = geometry;
  shape->stepper = stepper;
}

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

// ---------------------------------------------------------------------------
// Mesh objects

NavLibraryMesh* BuildLibraryMesh(const Vector4* vertices, int32_t vertexCount, const int32_t* triangles,
                                 int32_t triangleCount, const Vector4& up) {
  if (vertexCount < 0 || triangleCount < 0 || (vertexCount > 0 && vertices == nullptr) ||
      (triangleCount > 0 && triangles == nullptr))
    return nullptr;
  for (int32_t i = 0; i < triangleCount; ++i)
    for (int32_t k = 0; k < 3; ++k)
      if (triangles[4 * i + k] < 0 || triangles[4 * i + k] >= vertexCount) return nullptr;
  auto* mesh = new (std::nothrow) NavLibraryMesh();
  if (mesh == nullptr) return nullptr;
  mesh->referenceWord = OwnObjectWord;
  mesh->vertices.assign(vertices, vertices + vertexCount);
  mesh->triangles.assign(triangles, triangles + 4 * static_cast<size_t>(triangleCount));
  mesh->up = up;
  return mesh;
}

NavMeshObject::NavMeshObject(NavLibraryMesh* mesh, void* user) : mesh(mesh), user(user) {
  referenceWord = OwnObjectWord;
  AddLibraryReference(mesh);
}

NavMeshObject::~NavMeshObject() { ReleaseLibraryReference(mesh); }

bool AddMeshObject(NavLibraryWorld* world, NavMeshObject* object) {
  if (world == nullptr || object == nullptr || object->world != nullptr) return false;
  try {
    world->meshObjects.push_back(object);
  } catch (const std::bad_alloc&) {
    return false;
  }
  AddLibraryReference(object);
  object->world = world;
  return true;
}

void RemoveMeshObject(NavLibraryWorld* world, NavMeshObject* object) {
  if (world == nullptr || object == nullptr || object->world != world) return;
  auto it = std::find(world->meshObjects.begin(), world->meshObjects.end(), object);
  if (it == world->meshObjects.end()) return;
  world->meshObjects.erase(it);
  object->world = nullptr;
  ReleaseLibraryReference(object);
}

void SetObjectTransform(NavMeshObject* object, const Matrix4& transform) {
  if (object == nullptr) return;
  object->transform = transform;
  ++object->transformChanges;
}

}  // namespace engine::navmesh
