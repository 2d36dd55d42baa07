#include "world/navigation/nav_shapes.h"

#include <cstring>
#include <new>

#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_records.h"

namespace engine {

template <class S>
S* NewNavLibraryShape() {
  void* memory = navmesh::LibraryAllocate(sizeof(S));
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, sizeof(S));
  return ::new (memory) S();
}
template NavVolumeShape* NewNavLibraryShape<NavVolumeShape>();
template NavAreaShape* NewNavLibraryShape<NavAreaShape>();

navmesh::NavLibraryWorld* CurrentNavLibraryWorld() {
  NavWorldState* world = GetNavWorldState();
  return world != nullptr && world->meshRuntime != nullptr ? world->meshRuntime->world : nullptr;
}

NavLibraryHandle::~NavLibraryHandle() {
  navmesh::ReleaseLibraryReference(shape);
  shape = nullptr;
  owner.Release();
}

NavLinkedVolumeRecord::NavLinkedVolumeRecord() {
  shape = NewNavLibraryShape<NavVolumeShape>();
  if (navmesh::NavLibraryWorld* world = CurrentNavLibraryWorld()) navmesh::AddShape(world, shape);
}

NavLinkedVolumeRecord::~NavLinkedVolumeRecord() {
  // The shape may have been placed into a world that is gone by now: only
  // the world it is placed in can take it out, and that world cleared its
  // own entries when it went.
  if (shape != nullptr && shape->world != nullptr) navmesh::RemoveShape(shape->world, shape, 0.0f);
}

NavAreaVolumeRecord::NavAreaVolumeRecord() { shape = NewNavLibraryShape<NavAreaShape>(); }

NavAreaVolumeRecord::~NavAreaVolumeRecord() { NavShapeClear(this); }

NavShapeGroupRecord::~NavShapeGroupRecord() { NavShapeGroupPlace(this, nullptr, NavShapeRemovalTime); }

NavShapePlacementRecord::~NavShapePlacementRecord() {
  NavShapePlacementPlace(this, nullptr, NavShapeRemovalTime);
}

namespace {

void AddElement(navmesh::MiddlewareArray* list, navmesh::NavShape* shape, const navmesh::NavShapeElement& element) {
  if (list->Append(&element, sizeof(element))) shape->Changed();
}

Vector4 Point(const Float3& p) { return Vector4{p.x, p.y, p.z, 0.0f}; }

template <class S>
void Place(NavLibraryHandle* record, const ScriptRef* body, float value) {
  if (record->shape != nullptr) {
    if (record->shape->world != nullptr) navmesh::RemoveShape(record->shape->world, record->shape, value);
    navmesh::ReleaseLibraryReference(record->shape);
    record->shape = nullptr;
  }
  if (body == nullptr || body->Get() == nullptr || body->Get()->IsDestroyed()) return;
  navmesh::NavLibraryWorld* world = CurrentNavLibraryWorld();
  if (world == nullptr) return;
  S* shape = NewNavLibraryShape<S>();
  if (shape == nullptr) return;
  shape->value = value;
  record->shape = shape;
  navmesh::AddShape(world, shape);
}

}  // namespace

void NavShapeAddSegment(NavLibraryHandle* record, const Float3& a, const Float3& b) {
  if (record == nullptr || record->shape == nullptr) return;
  AddElement(&record->shape->segments, record->shape, {Point(a), Point(b)});
}

void NavShapeAddSphere(NavLibraryHandle* record, const Float3& point, float radius) {
  if (record == nullptr || record->shape == nullptr) return;
  AddElement(&record->shape->spheres, record->shape, {Point(point), Vector4{radius, 0.0f, 0.0f, 0.0f}});
}

namespace {
ScriptRef* LinkedSlot(const NavLibraryHandle* record) {
  if (record == nullptr || record->shape == nullptr) return nullptr;
  // Every shape of the module is one of its two subclasses, told apart by
  // the library kind.
  if (record->shape->kind == 0) return &static_cast<NavVolumeShape*>(record->shape)->linked;
  return &static_cast<NavAreaShape*>(record->shape)->linked;
}
}  // namespace

ScriptRef NavShapeGetLinkedRef(const NavLibraryHandle* record) {
  ScriptRef* slot = LinkedSlot(record);
  return slot != nullptr ? *slot : ScriptRef();
}

void NavShapeSetLinkedRef(NavLibraryHandle* record, const ScriptRef& object) {
  if (ScriptRef* slot = LinkedSlot(record)) *slot = object;
}

void NavShapeClear(NavLibraryHandle* record) {
  if (record == nullptr || record->shape == nullptr || record->shape->kind != 1) return;
  auto* area = static_cast<navmesh::NavLinkedShape*>(record->shape);
  area->Unlink();
  area->segments.count = 0;
  area->spheres.count = 0;
  area->Changed();
}

void NavShapeGroupPlace(NavShapeGroupRecord* record, const ScriptRef* body, float value) {
  if (record != nullptr) Place<NavVolumeShape>(record, body, value);
}

void NavShapePlacementPlace(NavShapePlacementRecord* record, const ScriptRef* body, float value) {
  if (record != nullptr) Place<NavAreaShape>(record, body, value);
}

}  // namespace engine
