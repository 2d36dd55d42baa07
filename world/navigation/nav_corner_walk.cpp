/*
 * Turns a planned path into script objects one corner at a time. Start copies the path into a
 * walk; Next asks the library for one corner, and FillStep copies the answer into a new step
 * object. A step holds plain copies of the entries met, and GetObjectInfo later resolves one of
 * them to a registered link or to an object of the current mesh. The walk's status is the shared
 * control: while it is 0 the walk can go on, and any other value ends it. The thunks expose the
 * stored fields to scripts, and AddNavCornerWalkEntries binds them per class.
 */
#include "world/navigation/nav_corner_walk.h"

#include <cmath>

#include "platform/navmesh/navmesh.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_signatures.h"
#include "world/navigation/nav_types.h"

namespace engine {

// The buffer is initialised first, so an empty source or a failed Reserve leaves a valid empty
// buffer beside the copied status. The cursor is copied only together with the corners it refers
// to.
NavRouteQueryValue::NavRouteQueryValue(const NavRouteQueryValue& other) : status(other.status), unset(other.unset) {
  nav::InitPathBuffer(&buffer);
  if (other.buffer.corners.count > 0 && buffer.corners.Reserve(other.buffer.corners.count, sizeof(nav::NavCorner))) {
    for (int32_t i = 0; i < other.buffer.corners.count; ++i)
      buffer.corners.At<nav::NavCorner>(i) = other.buffer.corners.At<nav::NavCorner>(i);
    buffer.corners.count = other.buffer.corners.count;
    buffer.cursor = other.buffer.cursor;
  }
}

namespace {

Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }
Float3 AtHeight(const Vector4& v, float h) { return {v.x, h, v.z}; }

// Indices into NavCornerStep::vectors. V4 stands before V3, so V4 is element 3 and V3 is element
// 4; use the names, not the digits.
enum : int { Direction, V1, V2, V4, V3 };

}  // namespace

// The reference height is kept in `unset` and handed to each step Next makes. Status 0 goes in
// last and is what lets Next run.
void NavCornerWalks::Start(NavCornerWalk* walk, const nav::NavLibraryPath& path, float referenceHeight) {
  nav::CopyPathToBuffer(path, &walk->buffer);
  walk->unset = referenceHeight;
  walk->status = 0;
}

// `out` is emptied before anything else, so each early way out answers null. The new status is
// stored in the walk before the step is made: a step with status 1 is still delivered, and the
// call after it returns null.
void NavCornerWalks::Next(NavCornerWalk* walk, ScriptRef* out) {
  out->Reset();
  // 1.
  if (walk->status != 0) return;
  // 2.
  nav::NavCornerStepRecord record;
  record.entries.capacityWord = 0x80000000u;
  walk->status = nav::NextCornerVector(&walk->buffer, &record);
  // 3.-4.
  if (walk->status != 3) {
    // The object can exist without a usable native value, so the value is tested as well. If it is
    // missing, the reference is dropped and the script sees null, not an unfilled step.
    NewNavScriptObject(NavCornerStepClass, out);
    if (auto* step = GetNavValue<NavCornerStep>(*out, NavCornerStepClass)) {
      FillStep(step, record, walk->status, walk->unset);
    } else {
      out->Reset();
    }
  }
  // 5.
  record.entries.Free(sizeof(nav::NavCornerStepEntry));
}

// The order of the assignments matters, since Direction needs V1 and V2, and the turn test needs
// V3 and V4. V1 keeps its own height while the others are put at h. With v1 = (1, 0.2, 1), v2 =
// (4, 9, 5) and h = 0.5, V2 becomes (4, 0.5, 5) and Direction (3, 0.3, 4), which is not
// normalised.
void NavCornerWalks::FillStep(NavCornerStep* step, const nav::NavCornerStepRecord& r, int32_t status, float h) {
  step->unset = h;
  step->vectors[V1] = F3(r.v1);
  step->vectors[V2] = AtHeight(r.v2, h);
  step->vectors[Direction] = step->vectors[V2] - step->vectors[V1];
  step->vectors[V3] = AtHeight(r.v3, h);
  step->kind = status;
  // The distance travels in the w component of v3, and its sign is dropped.
  step->distance = std::fabs(r.v3.w);
  // The size stays 0 until the entries are written, so a failed ReserveEntries leaves a step
  // without entries and index checks reject every index.
  step->items.size = 0;
  if (r.entries.count > 0 && step->ReserveEntries(r.entries.count)) {
    for (int32_t i = 0; i < r.entries.count; ++i) {
      const nav::NavCornerStepEntry& e = r.entries.At<nav::NavCornerStepEntry>(i);
      NavRouteStepEntry& to = step->Entries()[i];
      to.position[0] = e.position.x, to.position[1] = e.position.y, to.position[2] = e.position.z,
      to.position[3] = e.position.w;
      // The id is read through its pointer now, because the record's entries are freed when Next
      // ends. A null pointer is stored as id 0.
      to.id = e.id != nullptr ? *e.id : 0u;
    }
    step->items.size = r.entries.count;
  }
  // For these two statuses V4 repeats V2 and the function ends, so `turn` keeps the value the step
  // was created with.
  if (status == 1 || status == 2) {
    step->vectors[V4] = step->vectors[V2];
    return;
  }
  step->vectors[V4] = AtHeight(r.v4, h);
  // Both points were put at height h, so the test depends on x and z. When they differ by less
  // than Epsilon on each axis, `turn` is not written. Otherwise radians become degrees: 1.5708
  // gives about 90.
  const Float3 d = step->vectors[V3] - step->vectors[V4];
  if (std::fabs(d.x) >= Epsilon || std::fabs(d.y) >= Epsilon || std::fabs(d.z) >= Epsilon)
    step->turn = r.turn * 180.0f / 3.14159265358979f;
}

// The bounds are tested before an object is made. StepInfo tests them too, since it must also
// raise a script error, which this function does not do.
void NavCornerWalks::GetObjectInfo(const NavCornerStep& step, int32_t index, ScriptRef* out) {
  out->Reset();
  if (index < 0 || index >= step.items.size) return;
  NewNavScriptObject(NavPathObjectInfoClass, out);
  if (auto* info = GetNavValue<NavPathObjectInfo>(*out, NavPathObjectInfoClass)) {
    FillInfo(info, step.Entries()[index], step.unset);
  } else {
    out->Reset();
  }
}

// vectors[0] is the entry's position moved to height h. It must be set first because
// FillObjectInfo measures from it. Elements 1 to 4 take the four points of the link or mesh
// object.
void NavCornerWalks::FillInfo(NavPathObjectInfo* info, const NavRouteStepEntry& entry, float h) {
  info->vectors[0] = {entry.position[0], h, entry.position[2]};
  if (!NavObjects::IsLinkTag(entry.id)) {
    FillObjectInfo(info, entry.id & NavObjects::IdMask);
    return;
  }
  const auto index = static_cast<int32_t>(NavObjects::TagIndex(entry.id));
  info->link = NavLinkRegistry::Get(index);
  // If the registry no longer has the link, linkIndex and the four points stay as the object was
  // created.
  if (info->link == nullptr) return;
  info->linkIndex = index;
  for (int k = 0; k < 4; ++k) info->vectors[1 + k] = NavLinkResolvedPoint(info->link, k);
}

// The current world is looked up at the time of the call, not at the time of the step. With no
// world, mesh or table, only the position set by FillInfo remains.
void NavCornerWalks::FillObjectInfo(NavPathObjectInfo* info, uint32_t id) {
  NavWorldState* world = GetNavWorldState();
  const NavMeshInstance* instance = world != nullptr ? world->meshRuntime : nullptr;
  NavObjectTable* table = instance != nullptr ? instance->objectTable : nullptr;
  if (table == nullptr) return;
  // Read under a count of its own: the table may go with its instance.
  nav::AddLibraryReference(table);
  // The points come as columns: row 0 holds the four x values, row 1 the y values and row 2 the z
  // values. With rows[0] = {0, 2, 2, 0} and rows[2] = {0, 0, 1, 1}, point 1 has x = 2 and z = 0.
  Vector4 rows[3];
  if (table->GetPoints(id, rows)) {
    const float* x = &rows[0].x;
    const float* y = &rows[1].x;
    const float* z = &rows[2].x;
    for (int k = 0; k < 4; ++k) info->vectors[1 + k] = {x[k], y[k], z[k]};
  }
  const int32_t type = table->GetType(id);
  info->kind = type;
  const float at[3] = {info->vectors[0].x, info->vectors[0].y, info->vectors[0].z};
  float ends[6];
  // `ends` is read only after GetEndPoints succeeded. An end height of 3.0 over a position at 0.5
  // stores 2.5; other types leave `unset` alone.
  if ((type == 2 || type == 5) && NavObjects::GetEndPoints(table, id, at, ends)) info->unset = ends[1] - at[1];
  info->name = EngineString(NavObjects::GetName(instance, type, table->GetIndex(id)).CStr());
  // Pairs with the reference added above. A new early return between the two would leave the
  // table's count too high.
  nav::ReleaseLibraryReference(table);
}

// ---------------------------------------------------------------------------
// Thunks

namespace {

// The form BeginMethodCall takes as a template argument: it turns the script's self object into
// the native value of the given class.
template <class T, uint32_t Class>
void* Resolve(ScriptObject* self) {
  return GetNavValue<T>(ScriptRef(self), Class);
}

// The frame shared by the thunks without arguments. A true result means the call failed, so a
// failed start returns true and `body` never runs with an unresolved native.
template <class T, uint32_t Class, class Body>
bool Method(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result, Body body) {
  T* native;
  if (!BeginMethodCall<T, &Resolve<T, Class>>(vm, self, argc, 0, argv, &native)) return true;
  body(native, result);
  return EndCall(vm);
}

void ReturnVector(ScriptValue* result, const Float3& v) {
  ScriptRef box;
  NewScriptVector3(v, &box);
  ReturnObject(result, std::move(box));
}

// The end of the walk reaches the script as a null object, so a loop can stop on it and then read
// the reason through WalkState.
bool WalkNext(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavCornerWalk, NavCornerWalkClass>(vm, self, argc, argv, result, [](NavCornerWalk* w, ScriptValue* r) {
    ScriptRef step;
    NavCornerWalks::Next(w, &step);
    ReturnObject(r, std::move(step));
  });
}
bool WalkState(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavCornerWalk, NavCornerWalkClass>(vm, self, argc, argv, result,
                                                   [](NavCornerWalk* w, ScriptValue* r) { ReturnInt(r, w->status); });
}

// K is fixed at compile time, which gives each vector a separate thunk without captured state, as
// the binding table needs plain function pointers.
template <int K>
bool StepVector(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavCornerStep, NavCornerStepClass>(
      vm, self, argc, argv, result, [](NavCornerStep* s, ScriptValue* r) { ReturnVector(r, s->vectors[K]); });
}
bool StepDistance(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavCornerStep, NavCornerStepClass>(vm, self, argc, argv, result,
                                                   [](NavCornerStep* s, ScriptValue* r) { ReturnFloat(r, s->distance); });
}
bool StepTurn(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavCornerStep, NavCornerStepClass>(vm, self, argc, argv, result,
                                                   [](NavCornerStep* s, ScriptValue* r) { ReturnFloat(r, s->turn); });
}
bool StepStatus(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavCornerStep, NavCornerStepClass>(vm, self, argc, argv, result,
                                                   [](NavCornerStep* s, ScriptValue* r) { ReturnInt(r, s->kind); });
}
bool StepCount(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavCornerStep, NavCornerStepClass>(vm, self, argc, argv, result,
                                                   [](NavCornerStep* s, ScriptValue* r) { ReturnInt(r, s->items.size); });
}
constexpr LogSite kNoSuchEntry{5, "navigation", "a route step index lies outside the step's entries"};

// Takes one argument, so it does its own start and end instead of using Method.
bool StepInfo(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavCornerStep* step;
  if (!BeginMethodCall<NavCornerStep, &Resolve<NavCornerStep, NavCornerStepClass>>(vm, self, argc, 1, argv, &step))
    return true;
  ScriptArguments args(vm, argv);
  const int32_t index = args.Int(0);
  if (args.Failed()) return true;
  ScriptRef info;
  // An index outside the step's entries is the script's mistake.
  if (index < 0 || index >= step->items.size) {
    // `info` is still empty here, so the result is set to null before the error is raised.
    ReturnObject(result, std::move(info));
    RaiseNavScriptError(vm, kNoSuchEntry);
    return EndCall(vm);
  }
  NavCornerWalks::GetObjectInfo(*step, index, &info);
  ReturnObject(result, std::move(info));
  return EndCall(vm);
}

template <int K>
bool InfoVector(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavPathObjectInfo, NavPathObjectInfoClass>(
      vm, self, argc, argv, result, [](NavPathObjectInfo* i, ScriptValue* r) { ReturnVector(r, i->vectors[K]); });
}
bool InfoLink(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavPathObjectInfo, NavPathObjectInfoClass>(vm, self, argc, argv, result,
                                                           [](NavPathObjectInfo* i, ScriptValue* r) {
    // The link is looked up again: one that went meanwhile answers null.
    NavVolumeRecord* link = i->linkIndex >= 0 ? NavLinkRegistry::Get(i->linkIndex) : nullptr;
    // The registry can still hold a link whose owner was destroyed; that also answers null.
    ScriptObject* object = link != nullptr ? link->owner.GetAs<ScriptObject>() : nullptr;
    ReturnObject(r, object != nullptr && !object->IsDestroyed() ? object : nullptr);
  });
}
// Judges by the pointer stored when the info was filled, so its answer does not change if the link
// goes away later, unlike that of InfoLink.
bool InfoIsMesh(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavPathObjectInfo, NavPathObjectInfoClass>(
      vm, self, argc, argv, result, [](NavPathObjectInfo* i, ScriptValue* r) { ReturnBool(r, i->link == nullptr); });
}
bool InfoType(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavPathObjectInfo, NavPathObjectInfoClass>(
      vm, self, argc, argv, result, [](NavPathObjectInfo* i, ScriptValue* r) { ReturnInt(r, i->kind); });
}
bool InfoHeight(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavPathObjectInfo, NavPathObjectInfoClass>(
      vm, self, argc, argv, result, [](NavPathObjectInfo* i, ScriptValue* r) { ReturnFloat(r, i->unset); });
}
bool InfoName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<NavPathObjectInfo, NavPathObjectInfoClass>(
      vm, self, argc, argv, result, [](NavPathObjectInfo* i, ScriptValue* r) { ReturnString(r, i->name.View()); });
}

}  // namespace

// `slot` is passed by value and goes up by one per entry: starting at 4, the walk's two methods
// take slots 4 and 5. The caller must advance its own count. An unknown class hash adds nothing.
void AddNavCornerWalkEntries(uint32_t classHash, NavBindingTable* t, int32_t slot) {
  namespace s = nav_sig;
  if (classHash == NavCornerWalkClass) {
    t->AddMethod(0xe8838d5cu, &WalkNext, s::RouteResultOf, t->Slot(slot++));
    t->AddMethod(0xd19395a3u, &WalkState, s::IntOf, t->Slot(slot++));
  } else if (classHash == NavCornerStepClass) {
    t->AddMethod(0x2b2e3712u, &StepVector<Direction>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0x9af6ad4du, &StepVector<V1>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0x2170ca7eu, &StepVector<V2>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0x1d5b1b22u, &StepVector<V4>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0xcfe11f5fu, &StepVector<V3>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0xde1c912cu, &StepDistance, s::FloatOf, t->Slot(slot++));
    t->AddMethod(0x61c63b64u, &StepTurn, s::FloatOf, t->Slot(slot++));
    t->AddMethod(0x3264868fu, &StepStatus, s::IntOf, t->Slot(slot++));
    t->AddMethod(0x581a4b0au, &StepCount, s::IntOf, t->Slot(slot++));
    t->AddMethod(0xc7956df7u, &StepInfo, s::RouteStepInt, t->Slot(slot++));
  } else if (classHash == NavPathObjectInfoClass) {
    t->AddMethod(0xc78b718fu, &InfoVector<0>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0xc59d3481u, &InfoVector<1>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0x15aa5376u, &InfoVector<2>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0xc45fd6b6u, &InfoVector<3>, s::VectorOf, t->Slot(slot++));
    t->AddMethod(0x508dedf4u, &InfoVector<4>, s::VectorOf, t->Slot(slot++));
    // The step class binds the same member hash to StepInfo; the two do not clash because they
    // belong to different classes.
    t->AddMethod(0xc7956df7u, &InfoLink, s::PlacedObjectOf, t->Slot(slot++));
    t->AddMethod(0xc3ae2828u, &InfoIsMesh, s::BoolOf, t->Slot(slot++));
    t->AddMethod(0x7b559076u, &InfoType, s::IntOf, t->Slot(slot++));
    t->AddMethod(0x7d4f9b17u, &InfoHeight, s::FloatOf, t->Slot(slot++));
    t->AddMethod(0xcfe1a2b2u, &InfoName, s::StringOf, t->Slot(slot++));
  }
}

}  // namespace engine
