/*
 * Looks for the navigation link or mesh object a character is facing and tells a script object
 * when one is found or lost. The update job copies its settings under its lock, turns two entities
 * into matrices, collects user edges in a box ahead of the probe and keeps the accepted edge best
 * aligned with the facing direction. Results go out as script events through the VM's queue. The
 * property functions at the end change the same settings from scripts, so they take the same lock.
 */
#include "world/navigation/nav_link_detector.h"

#include <cmath>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "platform/navmesh/navmesh.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_containers.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_link_categories.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_types.h"

namespace engine {

namespace {

// The world matrix of an entity object whose attachment is valid.
bool EntityMatrix(const ScriptRef& object, Matrix4* out) {
  Entity* entity = ResolveEntityScriptRef(&object);
  if (entity == nullptr) return false;
  const AttachmentRef attachment = entity->ParentAttachmentRef();
  // Evaluated left to right, so a null or invalid attachment is never asked for its matrix. On
  // false `out` holds nothing usable.
  return attachment && attachment->IsValid() && attachment->Evaluate(out);
}

// Flattens the forward row to the ground plane. An axis that points almost straight up or down,
// with a flat part shorter than 1e-6, has no heading and gives false, which ends the search
// without a hit.
bool HorizontalAxis(const Matrix4& m, Float3* out) {
  const Float3 axis{m.m[2][0], 0.0f, m.m[2][2]};
  if (LengthSquared(axis) < 1e-12f) return false;
  *out = Normalize(axis);
  return true;
}

// Rows 0 to 2 are the side, up and forward axes; row 3 is the position.
Float3 Row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

}  // namespace

bool NavLinkDetection::FindLink(const NavLinkDetectorInput& in, NavLinkHit* hit) {
  // 1.
  if (GetLoadedMeshInstance() == nullptr) return false;
  Matrix4 probe, facing;
  // Both entities are required, while the offset below is optional: a null, destroyed or
  // unreadable offset object only means that none is applied.
  if (!EntityMatrix(in.probe, &probe) || !EntityMatrix(in.facing, &facing)) return false;
  Float3 offset;
  const bool hasOffset =
      in.offset.Get() != nullptr && !in.offset.Get()->IsDestroyed() && ReadScriptVector3(in.offset, &offset);
  return FindLinkFrom(probe, facing, hasOffset ? &offset : nullptr, in, hit);
}

// Takes plain matrices, so it can run without entities, as RunNavLinkDemo does. `hit` is written
// only when a candidate takes the lead, so it stays untouched on false. Its `info` belongs to the
// result only when meshObject is 1; after a link it may be left from an earlier candidate.
bool NavLinkDetection::FindLinkFrom(const Matrix4& probe, const Matrix4& facing, const Float3* offset,
                                    const NavLinkDetectorInput& in, NavLinkHit* hit) {
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const nav::NavLayerTable* table = instance != nullptr ? instance->LayerTable() : nullptr;
  if (table == nullptr) return false;
  // 2.
  Float3 probeAxis, facingAxis;
  if (!HorizontalAxis(probe, &probeAxis) || !HorizontalAxis(facing, &facingAxis)) return false;
  // 3.
  const Float3 origin = Row(probe, 3);
  const float half = in.probeSize * HalfFactor;
  // Moves the box centre ahead of the probe by half its size, along the full forward row, pitch
  // included. The offset is given in the probe's own axes and turns with it.
  Float3 point = origin + Row(probe, 2) * half;
  if (offset != nullptr)
    point = point + Row(probe, 0) * offset->x + Row(probe, 1) * offset->y + Row(probe, 2) * offset->z;
  // 4.-5. User half-edges live on layer 0; edges of other layers are never
  // reported.
  const nav::NavMeshLayer* layer = table->LayerAt(0);
  if (layer == nullptr) return false;
  nav::MiddlewareArray candidates;
  // The box is aligned to the world axes whatever the probe's rotation, so it is only a coarse
  // gather; the distance and direction tests below decide.
  nav::CollectUserEdgesInBox(*layer, point - Float3{half, half, half}, point + Float3{half, half, half}, &candidates);
  // 6.
  float best = -NavUnsetFloat;
  bool found = false;
  const Float3 facingOrigin = Row(facing, 3);
  for (int32_t i = 0; i < candidates.count; ++i) {
    const int32_t e = candidates.At<int32_t>(i);
    const nav::NavEdge& edge = layer->Edge(e);
    const int32_t* words = NavGeometry::GetEdgeUserData(const_cast<nav::NavMeshLayer*>(layer), e, false);
    const uint32_t word = words != nullptr ? static_cast<uint32_t>(words[0]) : 0u;
    // 6.1.
    const bool linkTag = NavObjects::IsLinkTag(word);
    if ((edge.flags & nav::UserEdgeFlag) == 0 || (!linkTag && !NavObjects::IsObjectTag(word))) continue;
    // 6.2. An object the table does not hold has no category.
    int32_t category = 0;
    // The category is valid only once the lookup has succeeded. Because the lookup runs first, an
    // edge without a category is dropped even for set -1, which accepts every category.
    if (!NavLinkEdgeCategory(word, &category) || !NavLinkCategories::Accepts(in.categorySet, category)) continue;
    // 6.3.-6.5.
    Float3 nearPoint, normal, farPoint, farNormal;
    // An edge id is layer << 22 | index, so on layer 0 the plain index is already the id.
    if (!ProjectOntoEdge(*table, static_cast<uint32_t>(e), origin, in.edgeMargin, &nearPoint, &normal)) continue;
    // Measured from the probe itself, not from the box centre, so a larger box or an offset does
    // not extend the reach.
    if (Distance(origin, nearPoint) > in.maxDistance) continue;
    // A negative opposite index means there is no far side; testing it first keeps it from being
    // cast to an id. The far point is needed for the midpoint that the score aims at.
    if (edge.oppositeEdge < 0 ||
        !ProjectOntoEdge(*table, static_cast<uint32_t>(edge.oppositeEdge), origin, in.edgeMargin, &farPoint, &farNormal))
      continue;
    // 6.6. A later candidate wins a tie.
    Float3 toward = (nearPoint + farPoint) * HalfFactor - facingOrigin;
    toward.y = 0.0f;
    // A midpoint right above, below or at the facing entity has no horizontal direction to
    // normalize.
    if (LengthSquared(toward) < 1e-12f) continue;
    // Cosine of the angle between heading and link: 1 straight ahead, 0 to the side, -1 behind.
    // Facing (0, 0, 1) with the midpoint at (3, 0, 4) from the entity gives 0.8. Distance plays no
    // part in the ranking.
    const float score = Dot(Normalize(toward), facingAxis);
    if (score < best) continue;
    if (linkTag) {
      // 6.7.
      hit->link = NavLinkRegistry::Get(static_cast<int32_t>(NavObjects::TagIndex(word)));
      hit->point = nearPoint;
      hit->normal = normal;
      hit->meshObject = 0;
    } else {
      // An object of the mesh: where it leads, by its type.
      const NavObjectTable* objects = instance->objectTable;
      const uint32_t id = NavObjects::TagIndex(word);
      const NavDataResource::Settings* settings = instance->GetDataSettings();
      const float radius = settings != nullptr ? settings->agentRadius : 0.0f;
      NavLinkInfo info;
      // A missing table gives type -1, which builds nothing, so `made` also guarantees that
      // `objects` is not null where the name is fetched.
      const int32_t type = objects != nullptr ? objects->GetType(id) : -1;
      const bool made = type == 1   ? NavLinkInfo::FromObjectLanding(nearPoint, farPoint, *objects, id, radius, &info)
                        : type == 2 || type == 5 ? NavLinkInfo::FromObjectEnds(nearPoint, farPoint, *objects, id, radius, &info)
                                                 : false;
      // Skipping here leaves `best` as it was, so an object that cannot be described does not shut
      // out a usable candidate with a lower score.
      if (!made) continue;
      info.name = EngineString(NavObjects::GetName(instance, type, objects->GetIndex(id)).CStr());
      hit->link = nullptr;
      hit->point = nearPoint;
      hit->normal = normal;
      hit->meshObject = 1;
      hit->info = std::move(info);
    }
    best = score;
    found = true;
  }
  // The array is released by hand with its element size. The loop leaves candidates with continue,
  // never return, so this line is always reached once they were collected.
  candidates.Free(sizeof(int32_t));
  return found;
}

// Moves the point horizontally towards `toward` by the radius, but never past it, and keeps its
// height. From (0, 0, 0) towards (3, 5, 4) a radius of 2 gives (1.2, 0, 1.6), and a radius of 8
// stops at (3, 0, 4). Points with no horizontal gap and radii of 0 or less change nothing.
Float3 AdjustPointByRadius(const Float3& point, const Float3& toward, float radius) {
  Float3 d{toward.x - point.x, 0.0f, toward.z - point.z};
  const float length = Length(d);
  if (length < 1e-6f || radius <= 0.0f) return point;
  return point + d * (std::fmin(radius, length) / length);
}

namespace {

// Keeps Normalize away from vectors of almost no length, as when both ends of a link coincide.
Float3 UnitOr(const Float3& v, const Float3& otherwise) {
  return LengthSquared(v) < 1e-12f ? otherwise : Normalize(v);
}

}  // namespace

// Fails, leaving `out` alone, when the object has no end points for this place. The length is the
// gap less one agent radius at each side: a gap of 4 with radius 0.5 gives 3. It is not clamped,
// so a gap below two radii gives a negative length. The caller fills in the name.
bool NavLinkInfo::FromObjectEnds(const Float3& near, const Float3& far, const NavObjectTable& table, uint32_t id,
                                 float agentRadius, NavLinkInfo* out) {
  const float at[3] = {near.x, near.y, near.z};
  float ends[6];
  if (!NavObjects::GetEndPoints(&table, id, at, ends)) return false;
  out->position = {ends[0], ends[1], ends[2]};
  out->direction = UnitOr(far - near, {0.0f, 1.0f, 0.0f});
  out->length = Distance(far, near) - 2.0f * agentRadius;
  out->height = ends[1] - near.y;
  return true;
}

// Always succeeds: without end points the far point supplies the landing height. The position is
// the midpoint between the edges, pushed towards the far side by the agent radius and then set to
// the landing height. Height is relative to the near edge, so going from 3 down to 1 gives -2.
bool NavLinkInfo::FromObjectLanding(const Float3& near, const Float3& far, const NavObjectTable& table, uint32_t id,
                                    float agentRadius, NavLinkInfo* out) {
  const float at[3] = {near.x, near.y, near.z};
  float ends[6];
  Float3 second = far;
  if (NavObjects::GetEndPoints(&table, id, at, ends)) second = {ends[3], ends[4], ends[5]};
  out->direction = UnitOr({far.x - near.x, 0.0f, far.z - near.z}, {0.0f, 1.0f, 0.0f});
  const Float3 middle{(near.x + far.x) * NavLinkDetection::HalfFactor, near.y,
                      (near.z + far.z) * NavLinkDetection::HalfFactor};
  out->position = AdjustPointByRadius(middle, far, agentRadius);
  out->position.y = second.y;
  out->length = 0.0f;
  out->height = second.y - near.y;
  return true;
}

// `flag` remembers whether the last report was a find. A find is posted on every run, a loss only
// once: the results found, found, none, none post found, found, lost and nothing.
void NavUpdateJob::Run() {
  // 1.
  ScriptObject* object = owner.GetAs<ScriptObject>();
  if (object == nullptr || object->IsDestroyed()) return;
  NavLinkDetectorInput input;
  {
    // The lock covers only the copy. The search works on `input`, so script property writes do not
    // wait for it and cannot change settings halfway through.
    MutexLock guard(lock);
    input.probe = refs[0], input.facing = refs[1], input.offset = refs[2];
    input.probeSize = values[0], input.maxDistance = values[1], input.edgeMargin = values[2];
    input.categorySet = index;
  }
  // 2.
  NavLinkHit hit;
  const bool found = NavLinkDetection::FindLink(input, &hit);
  ScriptVm* vm = ScriptVmOf(object);
  // Leaves before `flag` changes, so a result that could not be posted does not count as reported.
  if (vm == nullptr) return;
  if (found && hit.meshObject != 0) {
    // An object of the mesh: a handle at where it leads, for the member to
    // keep.
    NavHandleRecord handle;
    handle.attachment = NewFixedAttachmentFromParts(hit.info.position, hit.info.direction);
    // Height is passed before length; the script member receives them in this order.
    PostScriptEventStringRecordFloat2(&vm->EventQueue(), object,
                                      GetNavMemberHandle(NavDetectorClass, NavDetectorFoundObjectMember),
                                      hit.info.name.View(), &handle, NavHandleRecordEventOps(), hit.info.height,
                                      hit.info.length);
    flag = 1;
  } else if (found) {
    // 4. The link's script object, null once it is gone.
    ScriptRef linkObject;
    if (hit.link != nullptr) linkObject = ScriptRef(hit.link->owner.GetAs<ScriptObject>());
    // A link whose script object is gone or destroyed is still reported, with null as the object
    // beside the point and normal.
    ScriptObject* target = linkObject.Get() != nullptr && !linkObject.Get()->IsDestroyed() ? linkObject.Get() : nullptr;
    PostScriptEventObjectVector2(&vm->EventQueue(), object,
                                 GetNavMemberHandle(NavDetectorClass, NavDetectorFoundLinkMember), target, hit.point,
                                 hit.normal);
    flag = 1;
  } else if (flag == 1) {
    // 5.
    PostScriptEvent(&vm->EventQueue(), object, GetNavMemberHandle(NavDetectorClass, NavDetectorLostMember));
    flag = 0;
  }
}

// Makes the job wait for the mesh instance, if one is loaded, and for the entity update, because
// Run reads both the mesh layers and the entities' matrices.
void NavUpdateJob::Prepare() {
  if (NavMeshInstance* instance = GetLoadedMeshInstance()) CoreJobNode::AddDependency(this, instance);
  OrderNavJobAfterEntityUpdate(this);
}

// Builds a small world of its own and searches it twice from the same spot, first with the default
// input and then with a category set that accepts nothing. The current world state is swapped out
// meanwhile, so nothing else may rely on it during the call.
NavLinkDemoResult RunNavLinkDemo(int32_t n) {
  NavLinkDemoResult result;
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, n);
  NavWorldState* previous = GetNavWorldState();
  NavWorldState* world = CreateNavWorld(builder.Build());
  // The world state has not been swapped yet, so there is nothing to undo on this path.
  if (world == nullptr) return result;
  SetNavWorldState(world);
  NavLinks::OnInstanceAdded(world->meshRuntime);
  // A link from z = 2.5 to z = 6.5 across the column at x = 3.
  NavVolumeRecord* link = NewNavRecord<NavVolumeRecord>();
  const float points[4][3] = {{3.1f, 0, 2.5f}, {3.9f, 0, 2.5f}, {3.1f, 0, 6.5f}, {3.9f, 0, 6.5f}};
  if (link != nullptr) {
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) link->link.worldPoints[i][k] = link->link.localPoints[i][k] = points[i][k];
    // The user value is the link's category, which the second search refuses.
    link->link.userValue = 4;
  }
  if (link != nullptr && NavLinkRegister(link)) {
    // Stands half a unit before the link's near edge at z = 2.5. With no rotation the forward row
    // is +z, straight at the link.
    const Matrix4 walker = Matrix4::Translation({3.5f, 0.0f, 2.0f});
    NavLinkDetectorInput input;
    NavLinkHit hit;
    if (NavLinkDetection::FindLinkFrom(walker, walker, nullptr, input, &hit) && hit.link != nullptr) {
      result.reported = hit.link->id;
      result.distance = Distance(Row(walker, 3), hit.point);
    }
    // Empties all sixteen shared masks, and they remain empty after the demo. Set 0 therefore
    // refuses category 4.
    NavLinkCategories::Reset();
    input.categorySet = 0;
    // The result is tested before the link because `hit` still holds what the first search found.
    if (NavLinkDetection::FindLinkFrom(walker, walker, nullptr, input, &hit) && hit.link != nullptr)
      result.reportedWhenRefused = hit.link->id;
  }
  // Undone in reverse: the link goes before its mesh instance, and the previous world state is
  // back in place before the demo world is destroyed, so the global state never points at a
  // destroyed world.
  ReleaseNavRecord(&link);
  NavLinks::OnInstanceRemoved(world->meshRuntime);
  SetNavWorldState(previous);
  DestroyNavWorld(world);
  return result;
}

// ---------------------------------------------------------------------------
// Properties

namespace {

constexpr LogSite kBadSet{5, "navigation", "a link detector's category set lies outside -1 to 15"};

// Maps the script object to its job record; the property functions hand it to BeginPropertyCall,
// which fills `d` through it.
void* Resolve(ScriptObject* self) { return GetNavValue<NavUpdateJob>(ScriptRef(self), NavDetectorClass); }

using Accessor = bool (*)(ScriptVm*, ScriptObject*, int32_t, ScriptValue*);

// K picks the reference as Run reads it: 0 probe, 1 facing, 2 offset. The copy keeps the lock
// short, and the value is handed to the script after it is released. When BeginPropertyCall
// returns false, `d` must not be used.
template <int K>
bool GetRef(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavUpdateJob* d;
  if (!BeginPropertyCall<NavUpdateJob, &Resolve>(vm, self, argc, value, &d)) return true;
  ScriptRef copy;
  {
    MutexLock guard(d->lock);
    copy = d->refs[K];
  }
  ReturnObject(value, copy.Get());
  return EndCall(vm);
}
template <int K>
bool SetRef(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavUpdateJob* d;
  if (!BeginPropertyCall<NavUpdateJob, &Resolve>(vm, self, argc, value, &d)) return true;
  ScriptRef next;
  // Converted before the lock is taken, so a value of the wrong kind leaves the old reference in
  // place.
  if (!NavObjectPayload(vm, value, &next)) return true;
  {
    MutexLock guard(d->lock);
    std::swap(d->refs[K], next);
  }
  return EndCall(vm);  // the old reference goes outside the lock
}
// K is 0 for the probe size, 1 for the maximum distance and 2 for the edge margin, matching the
// copy in Run.
template <int K>
bool GetValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavUpdateJob* d;
  if (!BeginPropertyCall<NavUpdateJob, &Resolve>(vm, self, argc, value, &d)) return true;
  MutexLock guard(d->lock);
  ReturnFloat(value, d->values[K]);
  return EndCall(vm);
}
template <int K>
bool SetValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavUpdateJob* d;
  if (!BeginPropertyCall<NavUpdateJob, &Resolve>(vm, self, argc, value, &d)) return true;
  // A value that is not a number is ignored: the field keeps its old value and the call still ends
  // normally.
  if (float x; NavPayloadNumber(value, &x)) {
    MutexLock guard(d->lock);
    d->values[K] = x;
  }
  return EndCall(vm);
}
bool GetSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavUpdateJob* d;
  if (!BeginPropertyCall<NavUpdateJob, &Resolve>(vm, self, argc, value, &d)) return true;
  MutexLock guard(d->lock);
  ReturnInt(value, d->index);
  return EndCall(vm);
}
bool SetSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavUpdateJob* d;
  if (!BeginPropertyCall<NavUpdateJob, &Resolve>(vm, self, argc, value, &d)) return true;
  const int32_t set = NavPayloadInt(value);
  // Accepts -1 and 0 to 15. A set of 16 raises the script error and returns before the lock, so
  // the stored set is unchanged.
  if (set != NavLinkCategories::AllSets && !NavLinkCategories::IsValidSet(set)) {
    RaiseNavScriptError(vm, kBadSet);
    return true;
  }
  MutexLock guard(d->lock);
  d->index = set;
  return EndCall(vm);
}

}  // namespace

// Properties take consecutive slots in table order, so reordering the rows moves them to other
// slots. The seven rows need seven slots: starting at 10 they use 10 to 16.
void AddNavLinkDetectorEntries(NavBindingTable* t, int32_t slot) {
  const struct {
    uint32_t hash;
    Accessor get, set;
  } properties[] = {
      {0xfbfbae22u, &GetRef<0>, &SetRef<0>},   {0x93ed83f0u, &GetRef<1>, &SetRef<1>},
      {0xca6b41fbu, &GetRef<2>, &SetRef<2>},   {0xa5711f8eu, &GetValue<0>, &SetValue<0>},
      {0xc3f0217eu, &GetValue<1>, &SetValue<1>}, {0x25122c9au, &GetValue<2>, &SetValue<2>},
      {0xb0254768u, &GetSet, &SetSet},
  };
  // Each reads one field of the record (under its lock).
  for (const auto& p : properties) t->AddProperty(p.hash, p.get, p.set, ScriptPropertyPlainField, t->Slot(slot++));
}

}  // namespace engine
