/*
 * Lets script objects build, place and move shapes of the navigation library. Each record is a
 * handle on one library shape: marker and area records allocate theirs when constructed, while the
 * two blocker records get a new one each time a source is set. Thunks check the call and its
 * arguments, then hand over to the NavShape functions, which edit the shape's lists and mark it
 * changed. Placement uses the current library world, and a shape has to leave its world before its
 * reference is released. The Update methods copy the transform of a followed entity into the
 * shape.
 */
#include "world/navigation/nav_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "world/navigation/nav_containers.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_outlines.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_signatures.h"

namespace engine {

// The result is null when the library has no memory, so callers have to test it. The memory comes
// from the library's allocator, which is why a handle gives its shape up through
// ReleaseLibraryReference and not with delete.
template <class S>
S* NewNavLibraryShape() {
  void* memory = navmesh::LibraryAllocate(sizeof(S));
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, sizeof(S));
  return ::new (memory) S();
}
// These instantiations emit both bodies here, so other source files can link to the template
// without seeing its definition.
template NavVolumeShape* NewNavLibraryShape<NavVolumeShape>();
template NavAreaShape* NewNavLibraryShape<NavAreaShape>();

// Null if the navigation state, its mesh runtime or the library world is absent, so callers need
// just one test.
navmesh::NavLibraryWorld* CurrentNavLibraryWorld() {
  NavWorldState* world = GetNavWorldState();
  return world != nullptr && world->meshRuntime != nullptr ? world->meshRuntime->world : nullptr;
}

// Runs after the destructor body of a derived record. Those bodies take the shape out of its world
// first, and the reference is dropped here afterwards.
NavLibraryHandle::~NavLibraryHandle() {
  navmesh::ReleaseLibraryReference(shape);
  shape = nullptr;
  owner.Release();
}

// The shape is placed right away only if a library world exists at this moment; otherwise it
// starts out unplaced.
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

// Unlike the linked volume, this shape is not placed here: it has no points yet, and
// NavShapeSetPolygon adds it to the world along with its first ones.
NavAreaVolumeRecord::NavAreaVolumeRecord() { shape = NewNavLibraryShape<NavAreaShape>(); }

NavAreaVolumeRecord::~NavAreaVolumeRecord() { NavShapeClear(this); }

// A null body makes Place stop after its teardown, so the current blocker is removed and released
// and no new one is built.
NavShapeGroupRecord::~NavShapeGroupRecord() { NavShapeGroupPlace(this, nullptr, NavShapeRemovalTime); }

NavShapePlacementRecord::~NavShapePlacementRecord() {
  NavShapePlacementPlace(this, nullptr, NavShapeRemovalTime);
}

namespace {

// The element is copied as raw bytes into the list. If the list cannot grow, the shape is not
// marked changed, because its contents are the same as before.
void AddElement(navmesh::MiddlewareArray* list, navmesh::NavShape* shape, const navmesh::NavShapeElement& element) {
  if (list->Append(&element, sizeof(element))) shape->Changed();
}

Vector4 Point(const Float3& p) { return Vector4{p.x, p.y, p.z, 0.0f}; }

// Replaces the record's blocker. The old shape goes first, whatever the body turns out to be, so a
// failed check further down leaves the record without a shape instead of with a stale one. The
// value serves twice: it is passed along when the old shape is removed, and it is stored in the
// new shape.
template <class S>
void Place(NavLibraryHandle* record, const ScriptRef* body, float value) {
  if (record->shape != nullptr) {
    if (record->shape->world != nullptr) navmesh::RemoveShape(record->shape->world, record->shape, value);
    navmesh::ReleaseLibraryReference(record->shape);
    record->shape = nullptr;
  }
  // A null body is the way to ask for teardown alone; a destroyed source has the same effect.
  if (body == nullptr || body->Get() == nullptr || body->Get()->IsDestroyed()) return;
  NavWorldState* state = GetNavWorldState();
  NavMeshInstance* instance = state != nullptr ? state->meshRuntime : nullptr;
  // The stepper is needed to set the shape's source and the world to place it, so both are checked
  // before anything is allocated.
  if (instance == nullptr || instance->world == nullptr || instance->stepper == nullptr) return;
  // The blocker is built from the geometry its source keeps: a source
  // without one (or not a geometry source) blocks nothing.
  const auto* source = GetNavValue<NavLibraryRecord>(*body, NavGeometrySourceClass);
  auto* geometry = source != nullptr ? static_cast<navmesh::NavMeshObject*>(source->resource) : nullptr;
  if (geometry == nullptr) return;
  S* shape = NewNavLibraryShape<S>();
  if (shape == nullptr) return;
  navmesh::SetShapeSource(shape, geometry, instance->stepper);
  shape->value = value;
  // The record takes the shape before it is placed, so the next Place or the handle's destructor
  // can find and release it.
  record->shape = shape;
  navmesh::AddShape(instance->world, shape);
}

}  // namespace

void NavShapeAddSegment(NavLibraryHandle* record, const Float3& a, const Float3& b) {
  if (record == nullptr || record->shape == nullptr) return;
  AddElement(&record->shape->segments, record->shape, {Point(a), Point(b)});
}

// Spheres share the two-vector element of the segments: the first vector is the point and the
// second carries the radius in x. Point (1, 2, 3) with radius 0.5 is stored as {1, 2, 3, 0} and
// {0.5, 0, 0, 0}.
void NavShapeAddSphere(NavLibraryHandle* record, const Float3& point, float radius) {
  if (record == nullptr || record->shape == nullptr) return;
  AddElement(&record->shape->spheres, record->shape, {Point(point), Vector4{radius, 0.0f, 0.0f, 0.0f}});
}

namespace {
// Returns the address of a field inside the shape, so the pointer must not be kept past a call
// that replaces or releases the shape. The kind has to agree with the real subclass, since the
// static casts do not check it.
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

// Without a shape the object is dropped silently, just as the getter then returns an empty
// reference.
void NavShapeSetLinkedRef(NavLibraryHandle* record, const ScriptRef& object) {
  if (ScriptRef* slot = LinkedSlot(record)) *slot = object;
}

// Empties an area shape but keeps the shape itself, so the record can be filled again. Records
// without a shape and shapes of another kind are left alone. The area record's destructor also
// relies on this to take its shape out of the world.
void NavShapeClear(NavLibraryHandle* record) {
  if (record == nullptr || record->shape == nullptr || record->shape->kind != 1) return;
  auto* area = static_cast<navmesh::NavLinkedShape*>(record->shape);
  if (NavAreaShape* polygons = NavShapeAreaOf(record)) {
    // The shape leaves the world before its lists are emptied, so the world does not hold it while
    // its points and bounds are being reset.
    if (polygons->world != nullptr) navmesh::RemoveShape(polygons->world, polygons, 0.0f);
    polygons->points.count = 0;
    polygons->polygonSizes.count = 0;
    polygons->boundsMin = polygons->boundsMax = Float3{0, 0, 0};
    polygons->dirty = 1;
  }
  area->Unlink();
  area->segments.count = 0;
  area->spheres.count = 0;
  area->Changed();
}

namespace {

constexpr LogSite kNoMesh{5, "navigation", "a navigation shape needs a loaded navigation mesh"};
constexpr LogSite kNoModelNode{5, "navigation", "a navigation shape needs a model node with a mesh"};
constexpr LogSite kBadCircle{5, "navigation", "a navigation shape prism has 3 to 1,024 sides"};
constexpr LogSite kBadPoint{5, "navigation", "a navigation shape polygon needs live points with finite components"};

}  // namespace

// Null means no shape or a shape of another subclass. The cast is checked at run time, so callers
// can use this as their type test.
NavAreaShape* NavShapeAreaOf(const NavLibraryHandle* record) {
  if (record == nullptr || record->shape == nullptr) return nullptr;
  return dynamic_cast<NavAreaShape*>(record->shape);
}

// Appends one polygon and keeps the earlier ones. Points lie in one flat list, and polygonSizes
// tells how many belong to each polygon: an 8-point polygon followed by a 3-point one gives sizes
// {8, 3} and 11 points. An empty polygon is refused without a script error, a missing world with
// one.
bool NavShapeSetPolygon(NavLibraryHandle* record, const Vector4* points, int32_t count) {
  NavAreaShape* shape = NavShapeAreaOf(record);
  if (shape == nullptr || count <= 0) return false;
  navmesh::NavLibraryWorld* world = CurrentNavLibraryWorld();
  if (world == nullptr) {
    RaiseNavScriptError(nullptr, kNoMesh);
    return false;
  }
  // Has to be read before the count grows, as it decides below whether these are the first points.
  const bool hadPoints = shape->points.count > 0;
  // Room for the points first, so a failure leaves no size without points.
  if (!shape->points.Reserve(shape->points.count + count, sizeof(Vector4)) ||
      !shape->polygonSizes.Append(&count, sizeof(int32_t)))
    return false;
  // The new points are written behind the current end, into the reserved room. The count is raised
  // only after the loop, because each index is based on the old count.
  for (int32_t i = 0; i < count; ++i) shape->points.At<Vector4>(shape->points.count + i) = points[i];
  shape->points.count += count;
  shape->dirty = 1;
  // The limits start inverted so that the first point replaces both. The loop covers the points of
  // all polygons, not just the new one: (1, 0, 2) and (-3, 4, 0) give a minimum of (-3, 0, 0) and
  // a maximum of (1, 4, 2).
  Float3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (int32_t i = 0; i < shape->points.count; ++i) {
    const Vector4& p = shape->points.At<Vector4>(i);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  shape->boundsMin = lo, shape->boundsMax = hi;
  shape->Changed();
  // Later polygons do not place the shape again. NavShapeClear returns the point count to 0, which
  // opens this path once more for a shape that has no world.
  if (!hadPoints && shape->world == nullptr) navmesh::AddShape(world, shape);
  return true;
}

// Builds an upright prism around the local origin and stores it as one polygon of twice as many
// points as sides.
bool NavShapeAddCircle(NavLibraryHandle* record, float radius, float height, int32_t count) {
  // The count comes from scripts and sizes the point list.
  if (count < NavShapeMinSides || count > NavShapeMaxSides) {
    RaiseNavScriptError(nullptr, kBadCircle);
    return false;
  }
  std::vector<Vector4> points;
  points.reserve(static_cast<size_t>(count) * 2);
  const float step = 6.28318530718f / static_cast<float>(count);
  const float half = height * 0.5f;
  // Each step adds a bottom and a top point at the same angle. With 4 sides, radius 2 and height 3
  // the step is about 1.5708, so the list begins (2, -1.5, 0), (2, 1.5, 0), then roughly (0, -1.5,
  // 2), (0, 1.5, 2), and ends with 8 points.
  for (int32_t i = 0; i < count; ++i) {
    const float x = radius * std::cos(step * i), z = radius * std::sin(step * i);
    points.push_back({x, -half, z, 0.0f});
    points.push_back({x, half, z, 0.0f});
  }
  return NavShapeSetPolygon(record, points.data(), static_cast<int32_t>(points.size()));
}

// All or nothing: points are gathered in a local list, so one bad element raises an error and
// leaves the shape untouched. Something that is not an array, or an empty array, returns false
// without an error.
bool NavShapeAddPolygon(NavLibraryHandle* record, const ScriptRef& arrayObject) {
  const ScriptArrayPayload* array = GetScriptArray(arrayObject);
  if (array == nullptr) return false;
  std::vector<Vector4> points;
  for (int32_t i = 0; i < array->Count(); ++i) {
    const ScriptValue& v = array->At(i);
    Float3 p;
    // A value that is not an object becomes a null reference here, so it takes the same error path
    // as a destroyed vector.
    ScriptRef element(v.Is(ScriptValueTag::Object) ? v.AsObject() : nullptr);
    if (element.Get() == nullptr || element.Get()->IsDestroyed() || !ReadFiniteScriptVector3(element, &p)) {
      RaiseNavScriptError(nullptr, kBadPoint);
      return false;
    }
    points.push_back({p.x, p.y, p.z, 0.0f});
  }
  return NavShapeSetPolygon(record, points.data(), static_cast<int32_t>(points.size()));
}

namespace {

// A mesh node's corners placed in the world, each once, after the points
// already collected; false once the bound is passed.
bool CollectOutlinePoints(const SceneNode& node, std::vector<Vector4>* points) {
  for (const Float3& corner : node.meshTriangles) {
    const Float3 p = node.world.TransformPoint(corner);
    // Corners match when they differ by less than the tolerance on each axis. The list is shared
    // between nodes, so corners where two meshes touch also merge. A box listed as 36 triangle
    // corners comes down to 8 points.
    const bool seen = std::any_of(points->begin(), points->end(), [&](const Vector4& q) {
      return std::fabs(q.x - p.x) < NavCoordTolerance && std::fabs(q.y - p.y) < NavCoordTolerance &&
             std::fabs(q.z - p.z) < NavCoordTolerance;
    });
    if (!seen) points->push_back({p.x, p.y, p.z, 0.0f});
    // Tested after the push, so on a false return the list is one point longer than the bound.
    if (static_cast<int32_t>(points->size()) > 2 * NavShapeMaxSides) return false;
  }
  return true;
}

}  // namespace

// A destroyed model, a missing instance, an unknown node and a node without triangles all end with
// an empty point list, and the one error below covers them.
bool NavShapeAddModelNode(NavLibraryHandle* record, const ScriptRef& model, std::string_view nodeName) {
  ScriptObject* object = model.Get();
  CompositeObject* scene = object != nullptr && !object->IsDestroyed() ? SceneObjectOfScriptObject(object) : nullptr;
  ModelInstance* instance = scene != nullptr ? scene->GetModelInstance() : nullptr;
  std::vector<Vector4> points;
  if (!nodeName.empty()) {
    const SceneNode* node = instance != nullptr ? instance->FindNodeByName(nodeName) : nullptr;
    if (node != nullptr) CollectOutlinePoints(*node, &points);
  } else if (instance != nullptr) {
    // Without a name: every mesh node named as a shape mesh, as one polygon.
    const NamePattern pattern(NavShapeMeshPattern);
    for (int32_t i = 0; i < instance->Nodes().Count(); ++i) {
      const SceneNode* node = instance->Nodes().At(i);
      // The order of the tests matters: points are collected only from matching mesh nodes, and
      // the loop ends only when the bound is passed. What was gathered up to then is still used.
      if (node->hasMesh && pattern.Matches(node->name.View()) && !CollectOutlinePoints(*node, &points)) break;
    }
  }
  if (points.empty()) {
    RaiseNavScriptError(nullptr, kNoModelNode);
    return false;
  }
  return NavShapeSetPolygon(record, points.data(), static_cast<int32_t>(points.size()));
}

// Setting the same detail again returns early, so the shape is not marked dirty for nothing.
void NavShapeSetDetail(NavLibraryHandle* record, uint8_t detail) {
  NavAreaShape* shape = NavShapeAreaOf(record);
  if (shape == nullptr || shape->detail == detail) return;
  shape->detail = detail;
  shape->dirty = 1;
}

void NavShapeGroupPlace(NavShapeGroupRecord* record, const ScriptRef* body, float value) {
  if (record != nullptr) Place<NavVolumeShape>(record, body, value);
}

void NavShapePlacementPlace(NavShapePlacementRecord* record, const ScriptRef* body, float value) {
  if (record != nullptr) Place<NavAreaShape>(record, body, value);
}

}  // namespace engine

// ---------------------------------------------------------------------------
// Thunks of the shape class (its polygons and properties)

namespace engine {

namespace {

constexpr uint32_t kShapeClass = 0x58ef8056u;

// A record whose shape is missing does not resolve. The property bodies below use the shape
// without testing it, so they depend on this check.
void* ResolveShape(ScriptObject* self) {
  auto* record = GetNavValue<NavAreaVolumeRecord>(ScriptRef(self), kShapeClass);
  return NavShapeAreaOf(record) != nullptr ? record : nullptr;
}

bool AddCircleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavAreaVolumeRecord* record;
  if (!BeginMethodCall<NavAreaVolumeRecord, &ResolveShape>(vm, self, argc, 3, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  const float radius = FiniteFloatArg(args, 0), height = FiniteFloatArg(args, 1);
  const int32_t count = args.Int(2);
  // Arguments are all read first and tested once, so a failed read leaves the shape as it was. The
  // other method thunks keep this order too.
  if (args.Failed()) return true;
  NavShapeAddCircle(record, radius, height, count);
  return EndCall(vm);
}

bool AddPolygonThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavAreaVolumeRecord* record;
  if (!BeginMethodCall<NavAreaVolumeRecord, &ResolveShape>(vm, self, argc, 1, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef array = args.ObjectRef(0);
  if (args.Failed()) return true;
  NavShapeAddPolygon(record, array);
  return EndCall(vm);
}

bool AddModelNodeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavAreaVolumeRecord* record;
  if (!BeginMethodCall<NavAreaVolumeRecord, &ResolveShape>(vm, self, argc, 2, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef model = args.ObjectRef(0);
  const EngineString& node = args.String(1);
  if (args.Failed()) return true;
  NavShapeAddModelNode(record, model, node.View());
  return EndCall(vm);
}

bool ClearThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavAreaVolumeRecord* record;
  if (!BeginMethodCall<NavAreaVolumeRecord, &ResolveShape>(vm, self, argc, 0, argv, &record)) return true;
  NavShapeClear(record);
  return EndCall(vm);
}

// Common frame for the property accessors. The same value slot is the output of a getter and the
// input of a setter, and the body runs only once the record has been resolved.
template <class Body>
bool ShapeProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Body body) {
  NavAreaVolumeRecord* record;
  if (!BeginPropertyCall<NavAreaVolumeRecord, &ResolveShape>(vm, self, argc, value, &record)) return true;
  body(record, NavShapeAreaOf(record), value);
  return EndCall(vm);
}

bool GetMask(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ShapeProperty(vm, self, argc, value, [](NavAreaVolumeRecord*, NavAreaShape* s, ScriptValue* v) { ReturnInt(v, s->mask); });
}
bool SetMask(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ShapeProperty(vm, self, argc, value, [](NavAreaVolumeRecord*, NavAreaShape* s, ScriptValue* v) {
    s->mask = NavPayloadInt(v);
  });
}
bool GetDetail(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ShapeProperty(vm, self, argc, value, [](NavAreaVolumeRecord*, NavAreaShape* s, ScriptValue* v) { ReturnInt(v, s->detail); });
}
bool SetDetail(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ShapeProperty(vm, self, argc, value, [](NavAreaVolumeRecord* r, NavAreaShape*, ScriptValue* v) {
    // Goes through NavShapeSetDetail so that a change marks the shape dirty. The cast keeps the
    // low eight bits, so 300 arrives as 44.
    NavShapeSetDetail(r, static_cast<uint8_t>(NavPayloadInt(v)));
  });
}
bool GetFlag(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ShapeProperty(vm, self, argc, value, [](NavAreaVolumeRecord*, NavAreaShape* s, ScriptValue* v) { ReturnBool(v, s->flag != 0); });
}
bool SetFlag(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ShapeProperty(vm, self, argc, value, [](NavAreaVolumeRecord*, NavAreaShape* s, ScriptValue* v) {
    s->flag = NavPayloadByte(v);
  });
}
bool GetEntity(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ShapeProperty(vm, self, argc, value, [](NavAreaVolumeRecord*, NavAreaShape* s, ScriptValue* v) { ReturnObject(v, s->entity.Get()); });
}
bool SetEntity(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ShapeProperty(vm, self, argc, value, [vm](NavAreaVolumeRecord*, NavAreaShape* s, ScriptValue* v) {
    ScriptRef entity;
    // The followed entity is replaced only when the payload could be read; otherwise the previous
    // one stays.
    if (NavObjectPayload(vm, v, &entity)) s->entity = std::move(entity);
  });
}

}  // namespace

// Entries take consecutive slots from the given one: starting at 10, the methods get 10 to 13 and
// the properties 14 to 17. Inserting or moving an entry shifts the slots of those after it.
void AddNavShapeEntries(NavBindingTable* t, int32_t slot) {
  namespace s = nav_sig;
  t->AddMethod(0xd96f77b3u, &AddCircleThunk, s::VoidFloatFloatInt, t->Slot(slot++));
  t->AddMethod(0x117d5301u, &AddPolygonThunk, s::VoidArray, t->Slot(slot++));
  t->AddMethod(0x7b5897f0u, &AddModelNodeThunk, s::VoidObjectString, t->Slot(slot++));
  t->AddMethod(0xd73ff5beu, &ClearThunk, s::VoidOf, t->Slot(slot++));
  t->AddProperty(0xdddeb565u, &GetEntity, &SetEntity, ScriptPropertyNativeAccessors, t->Slot(slot++));
  t->AddProperty(0x1a148554u, &GetMask, &SetMask, 0, t->Slot(slot++));
  t->AddProperty(0x0b321941u, &GetDetail, &SetDetail, 0, t->Slot(slot++));
  t->AddProperty(0x9258db52u, &GetFlag, &SetFlag, 0, t->Slot(slot++));
}

}  // namespace engine

// ---------------------------------------------------------------------------
// Thunks of the marker and the two blocker classes

namespace engine {

namespace {

constexpr uint32_t kMarkerClass = 0x98781137u, kBlockerAClass = 0xec8d479au, kBlockerBClass = 0x7e8819fcu;

// The record leaves as void* and the thunks receive it as NavLibraryHandle, so the handle has to
// stay the first base of these record types.
template <uint32_t Class>
void* ResolveHandle(ScriptObject* self) {
  if (Class == kMarkerClass) return GetNavValue<NavLinkedVolumeRecord>(ScriptRef(self), Class);
  if (Class == kBlockerAClass) return GetNavValue<NavShapeGroupRecord>(ScriptRef(self), Class);
  return GetNavValue<NavShapePlacementRecord>(ScriptRef(self), Class);
}

// A point that is not finite is refused: the shape would keep it.
bool LiveVector(ScriptArguments& args, int32_t index, Float3* out) { return FiniteVector3Arg(args, index, out); }

// (vector, float): a point with its value; null or dead vectors do nothing.
template <uint32_t Class>
bool AddPointThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavLibraryHandle* record;
  if (!BeginMethodCall<NavLibraryHandle, &ResolveHandle<Class>>(vm, self, argc, 2, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  Float3 point;
  const bool live = LiveVector(args, 0, &point);
  // The float is read even if the vector is unusable, so a bad second argument is still noticed by
  // the check below.
  const float value = FiniteFloatArg(args, 1);
  if (args.Failed()) return true;
  if (live) NavShapeAddSphere(record, point, value);
  return EndCall(vm);
}

template <uint32_t Class>
bool AddSegmentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavLibraryHandle* record;
  if (!BeginMethodCall<NavLibraryHandle, &ResolveHandle<Class>>(vm, self, argc, 2, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  Float3 a, b;
  // If the first vector is not usable, the second is not read at all, and the segment is dropped
  // as a whole.
  const bool live = LiveVector(args, 0, &a) && LiveVector(args, 1, &b);
  if (args.Failed()) return true;
  if (live) NavShapeAddSegment(record, a, b);
  return EndCall(vm);
}

// (source object, float): the blocker made again from a live source.
template <uint32_t Class>
bool SetSourceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavLibraryHandle* record;
  if (!BeginMethodCall<NavLibraryHandle, &ResolveHandle<Class>>(vm, self, argc, 2, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef source = args.ObjectRef(0);
  const float value = args.Float(1);
  if (args.Failed()) return true;
  // Class is a compile-time constant that also chose the resolver, so each downcast matches the
  // record type that was looked up. This thunk is registered for the two blocker classes only.
  if (Class == kBlockerAClass) {
    NavShapeGroupPlace(static_cast<NavShapeGroupRecord*>(record), &source, value);
  } else {
    NavShapePlacementPlace(static_cast<NavShapePlacementRecord*>(record), &source, value);
  }
  return EndCall(vm);
}

bool GetAttached(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavLibraryHandle* record;
  if (!BeginPropertyCall<NavLibraryHandle, &ResolveHandle<kMarkerClass>>(vm, self, argc, value, &record)) return true;
  // The temporary reference lives until the end of this statement, so it still holds the object
  // while the return value is written.
  ReturnObject(value, NavShapeGetLinkedRef(record).Get());
  return EndCall(vm);
}
bool SetAttached(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavLibraryHandle* record;
  if (!BeginPropertyCall<NavLibraryHandle, &ResolveHandle<kMarkerClass>>(vm, self, argc, value, &record)) return true;
  ScriptRef object;
  if (NavObjectPayload(vm, value, &object)) NavShapeSetLinkedRef(record, object);
  return EndCall(vm);
}

}  // namespace

// Marker and first blocker class both take points and segments, the marker adds the attached
// object, and the second blocker class has just a source. An unknown class hash adds nothing.
void AddNavBlockerEntries(uint32_t classHash, NavBindingTable* t, int32_t slot) {
  namespace s = nav_sig;
  if (classHash == kMarkerClass) {
    t->AddMethod(0x950bfe37u, &AddPointThunk<kMarkerClass>, s::VoidVectorFloat, t->Slot(slot++));
    t->AddMethod(0xf34d2d88u, &AddSegmentThunk<kMarkerClass>, s::VoidVectorVector, t->Slot(slot++));
    t->AddProperty(0xdddeb565u, &GetAttached, &SetAttached, ScriptPropertyNativeAccessors, t->Slot(slot++));
  } else if (classHash == kBlockerAClass) {
    t->AddMethod(0xb692b547u, &SetSourceThunk<kBlockerAClass>, s::Of<s::Void, s::Object, s::Float>, t->Slot(slot++));
    t->AddMethod(0x950bfe37u, &AddPointThunk<kBlockerAClass>, s::VoidVectorFloat, t->Slot(slot++));
    t->AddMethod(0xf34d2d88u, &AddSegmentThunk<kBlockerAClass>, s::VoidVectorVector, t->Slot(slot++));
  } else if (classHash == kBlockerBClass) {
    t->AddMethod(0xb692b547u, &SetSourceThunk<kBlockerBClass>, s::Of<s::Void, s::Object, s::Float>, t->Slot(slot++));
  }
}

// ---------------------------------------------------------------------------
// Following an entity

namespace {

// The world matrix of a live entity whose attachment is valid.
bool FollowedMatrix(const ScriptRef& object, Matrix4* out) {
  const Entity* entity = ResolveEntityScriptRef(&object);
  if (!GetAttachmentIsValid(entity)) return false;
  *out = entity->WorldMatrix();
  return true;
}

void TakeTransform(navmesh::NavShape* shape, const Matrix4& m) {
  for (int r = 0; r < 4; ++r) shape->transform[r] = {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

}  // namespace

// Without a valid followed entity, the transform and reference stay as the base update left them.
void NavVolumeShape::Update() {
  NavShape::Update();
  Matrix4 m;
  if (!FollowedMatrix(linked, &m)) return;
  TakeTransform(this, m);
  // The fourth matrix row holds the translation, so a last row of (10, 0, 5, 1) gives the
  // reference (10, 0, 5, 0).
  reference = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// Follows the entity field, whereas the volume shape follows its linked object.
void NavAreaShape::Update() {
  NavShape::Update();
  Matrix4 m;
  if (!FollowedMatrix(entity, &m)) return;
  TakeTransform(this, m);
  // The reference is the centre of the local bounds moved into the world, not the entity's origin.
  // Bounds from (0, 0, 0) to (4, 2, 4) have their centre at (2, 1, 2); an unrotated, unscaled
  // entity at (10, 0, 5) puts the reference at (12, 1, 7).
  const Float3 at = m.TransformPoint((boundsMin + boundsMax) * 0.5f);
  reference = {at.x, at.y, at.z, 0.0f};
}

}  // namespace engine
