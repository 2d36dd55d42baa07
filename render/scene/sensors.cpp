/*
 * Searches a named group for members near an owner or inside a cone, and binds both searches to
 * scripts. Candidates arrive as weak references; those without a position are dropped, the rest
 * are tested by squared distance, sorted and appended to the caller's vector. A script query turns
 * that vector into an array at once, while a proximity run posts it as an event record that is
 * converted on delivery. Run and ForgetSensorClasses share a slot of the static proximity table,
 * and a run posts nothing while the handle in it is invalid.
 */
#include "render/scene/sensors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <new>
#include <string_view>
#include <utility>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/groups/object_groups.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_type.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/sensor_surface.h"
#include "script/jobbindings/native_class.h"
#include "script/binding/signature.h"
#include "script/events/script_events.h"
#include "script/shared/vector_ops.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/native_box.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

const char* const kProximityJobName = "ProximitySensor";

WeakRef g_proximityClass;
WeakRef g_coneClass;

struct Pair {
  float d2;
  WeakRef member;
};

void SortPairs(std::vector<Pair>* pairs) {
  std::sort(pairs->begin(), pairs->end(), [](const Pair& a, const Pair& b) { return a.d2 < b.d2; });
}

// The release store pairs with the acquire loads: a worker that sees the pointer also sees what
// was written before it was installed.
std::atomic<SensorGroupSource> g_groupSource{nullptr};

// The members of a group as weak references: no count of a script object is
// touched, so workers may ask. A named list of the gameplay components
// answers first.
void GroupMembers(std::string_view group, std::vector<WeakRef>* out) {
  // Loaded once, so the null test and the call use the same pointer even if the source is swapped
  // in between. A source that answers true ends the lookup, even when it added nothing.
  const SensorGroupSource source = g_groupSource.load(std::memory_order_acquire);
  if (source != nullptr && source(group, out)) return;
  GetObjectGroups().GetMemberRefs(group, out);
}

void CollectWithin(const Float3& centre, float radius, std::string_view group, std::vector<WeakRef>* out) {
  std::vector<WeakRef> candidates;
  GroupMembers(group, &candidates);
  std::vector<Pair> pairs;
  const float r2 = radius * radius;
  for (WeakRef& c : candidates) {
    // A member without a position is never found. Measuring it as just
    // beyond the radius would not do: a negative radius squares to more than
    // (radius + epsilon) squared and would take it in.
    Float3 p;
    if (!GetMemberPosition(static_cast<ScriptObject*>(c.Get()), &p)) continue;
    const Float3 d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // The bound is inclusive: with the centre at the origin and radius 5, a member at (3, 4, 0)
    // gives 25 >= 25 and is kept. A NaN distance fails the test, so it cannot upset the sort's
    // ordering.
    if (r2 >= d2) pairs.push_back({d2, std::move(c)});
  }
  SortPairs(&pairs);
  for (Pair& p : pairs) out->push_back(std::move(p.member));
}

// --- Record argument of a run's delivery: the members, weakly.

void CopyMembers(void* to, const void* from) {
  ::new (to) std::vector<WeakRef>(*static_cast<const std::vector<WeakRef>*>(from));
}
void ConvertMembers(void* record, ScriptValue* out) {
  ScriptRef array;
  ArrayOfMemberObjects(*static_cast<const std::vector<WeakRef>*>(record), &array);
  out->SetObject(array.Get());
}
void DestroyMembers(void* record) {
  using Members = std::vector<WeakRef>;
  static_cast<Members*>(record)->~Members();
}
// Lets the event code carry the vector without knowing its type. The copy is needed because Run
// passes a local vector that is gone once Run returns.
const ScriptEventRecordOps kMembersRecord{sizeof(std::vector<WeakRef>), &CopyMembers, &ConvertMembers,
                                          &DestroyMembers};

// --- Classes


bool ConstructProximity(ScriptClass*, void*, ScriptObject* instance) {
  // The sensor starts with a count of one, which goes to the holder; if the install fails, Release
  // gives it back. Each path returns false, success included, so the result does not tell whether
  // a sensor was installed.
  auto* sensor = new (std::nothrow) ProximitySensor();
  if (sensor == nullptr) return false;
  // Weak, because the script object already owns the sensor through its holder; a counted
  // reference back would form a cycle.
  AssignWeak(&sensor->self, instance);
  if (!CountedNativeHolder<ProximitySensor>::Install(instance, sensor)) ProximitySensor::Release(sensor);
  return false;
}
bool ConstructCone(ScriptClass*, void*, ScriptObject* instance) {
  auto* sensor = new (std::nothrow) ViewConeSensor();
  if (sensor == nullptr) return false;
  AssignWeak(&sensor->self, instance);
  if (!CountedNativeHolder<ViewConeSensor>::Install(instance, sensor)) ViewConeSensor::Release(sensor);
  return false;
}

using script::RunBoundMethod;
using script::RunBoundProperty;

bool ActivateThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return RunBoundMethod<ProximitySensor>(vm, self, argc, 0, argv, &ProximitySensorOf,
                                         [](ProximitySensor& s, ScriptArguments&) { s.Activate(); });
}

// Registered as both getter and setter: no argument means read, otherwise write. A refused value
// leaves the old one in place, as in the two properties below.
bool ProximityOwnerProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<ProximitySensor>(vm, self, argc, value, &ProximitySensorOf, [&](ProximitySensor& s) {
    if (argc == 0) return ReturnObject(value, s.Owner().Get());
    ScriptObject* object = nullptr;
    if (script::SetterObject(vm, value, &object)) s.SetOwner(ScriptRef(object));
  });
}
bool ProximityGroupProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<ProximitySensor>(vm, self, argc, value, &ProximitySensorOf, [&](ProximitySensor& s) {
    if (argc == 0) return ReturnString(value, s.Group().View());
    std::string_view text;
    if (script::SetterString(vm, value, &text)) s.SetGroup(text);
  });
}
bool ProximityRadiusProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<ProximitySensor>(vm, self, argc, value, &ProximitySensorOf, [&](ProximitySensor& s) {
    if (argc == 0) return ReturnFloat(value, s.Radius());
    float radius = 0;
    if (script::SetterFiniteFloat(vm, value, &radius)) s.SetRadius(radius);
  });
}

}  // namespace

// A worker may have loaded the previous pointer just before the swap, so a replaced source must
// stay callable until such calls are over.
void SetSensorGroupSource(SensorGroupSource source) { g_groupSource.store(source, std::memory_order_release); }
SensorGroupSource GetSensorGroupSource() { return g_groupSource.load(std::memory_order_acquire); }

// Emptied first, so an early return does not leave an older array in the output. The input order
// is kept, which preserves nearest first.
void ArrayOfMemberObjects(const std::vector<WeakRef>& members, ScriptRef* out) {
  out->Reset();
  if (!NewScriptArray(out, ScriptType::Object(kSensorMemberClassName))) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  if (array == nullptr) return;
  for (const WeakRef& m : members) {
    auto* object = static_cast<ScriptObject*>(m.Get());
    if (object == nullptr || object->IsDestroyed()) continue;
    ScriptValue value;
    value.SetObject(object);
    array->PushBack(value);
  }
}

bool GetMemberPosition(ScriptObject* member, Float3* out) {
  const Entity* entity = ResolveEntityObject(member);
  if (entity == nullptr) return false;
  *out = entity->WorldMatrix().GetTranslation();
  return true;
}

// Sensors run in jobs while the owner's link may be replaced: they hold a
// counted reference to it while they evaluate it.
bool GetOwnerWorldMatrix(ScriptObject* owner, Matrix4* out) {
  const Entity* entity = ResolveEntityObject(owner);
  const AttachmentRef attachment = entity != nullptr ? entity->ParentAttachmentRef() : AttachmentRef();
  return attachment && attachment->Evaluate(out);
}

// The owner is placed by its parent attachment, a member by its entity's own world matrix. An
// entity without a parent attachment can be found as a member but finds nothing as an owner.
bool GetOwnerPosition(ScriptObject* owner, Float3* out) {
  const Entity* entity = ResolveEntityObject(owner);
  const AttachmentRef attachment = entity != nullptr ? entity->ParentAttachmentRef() : AttachmentRef();
  return attachment && attachment->EvaluateTranslation(out);
}

// ---------------------------------------------------------------------------
// ProximitySensor

ProximitySensor::ProximitySensor() : IndexedJobNode(&kProximityJobName) {}

ProximitySensor::~ProximitySensor() {
  // The node's own destructor takes it out of the scheduler's lists before
  // its memory goes.
}

void ProximitySensor::Release(ProximitySensor* sensor) {
  // Its node runs every frame once active: freed between frame graphs.
  if (sensor != nullptr && AtomicDecrement(&sensor->count) <= 0) {
    ReleaseAfterFrameGraph(sensor, [](void* object) { delete static_cast<ProximitySensor*>(object); });
  }
}

void ProximitySensor::SetOwner(const ScriptRef& owner) {
  MutexLock guard(lock_);
  owner_ = owner;
  // Both references change under one lock: the counted one keeps the owner alive and answers the
  // script property, the weak one is what Collect copies.
  AssignWeak(&ownerWeak_, owner.Get());
}

void ProximitySensor::SetGroup(std::string_view group) {
  MutexLock guard(lock_);
  group_ = EngineString(group);
}

EngineString ProximitySensor::Group() const {
  MutexLock guard(lock_);
  return group_;
}

void ProximitySensor::SetRadius(float radius) {
  MutexLock guard(lock_);
  radius_ = radius;
}

float ProximitySensor::Radius() const {
  MutexLock guard(lock_);
  return radius_;
}

void ProximitySensor::Collect(std::vector<WeakRef>* out) const {
  WeakRef owner;
  EngineString group;
  float radius = 0;
  {
    // The lock covers just the three copies, so a setter on the script thread does not wait for a
    // whole search.
    MutexLock guard(lock_);
    owner = ownerWeak_;
    group = group_;
    radius = radius_;
  }
  Float3 centre;
  if (!GetOwnerPosition(static_cast<ScriptObject*>(owner.Get()), &centre)) return;
  CollectWithin(centre, radius, group.View(), out);
}

void ProximitySensor::Query(ScriptRef* out) const {
  std::vector<WeakRef> members;
  Collect(&members);
  ArrayOfMemberObjects(members, out);
}

// A second call answers true without adding the node twice. If the scheduler refuses the node,
// active_ stays false and a later call tries again.
bool ProximitySensor::Activate() {
  if (active_) return true;
  active_ = GetFrameScheduler().AddIndexedNode(this);
  return active_;
}

void ProximitySensor::Run() {
  std::vector<WeakRef> members;
  Collect(&members);
  ScriptVm* vm = GetScriptVm();
  ScriptBindingTable* table = GetProximitySensorTable();
  // The index must match the results member's slot in GetProximitySensorTable and
  // ForgetSensorClasses. It is read on each run because unloading the class invalidates it.
  const uint32_t handle = table->HandleAt(ScriptBindingTable::SlotOffsetOf(5));
  if (vm == nullptr || handle == InvalidMemberHandle) return;
  const ScriptEventValue record = ScriptEventValue::Record(&members, kMembersRecord);
  // Posted for an empty result too, so the script learns that nothing is in range.
  PostScriptEventValues(&vm->EventQueue(), self, handle, &record, 1);
}

// ---------------------------------------------------------------------------
// ViewConeSensor

void ViewConeSensor::Release(ViewConeSensor* sensor) {
  if (sensor != nullptr && AtomicDecrement(&sensor->count) <= 0) delete sensor;
}

// Reads the fields without a lock, so call it on the thread that sets them. The early returns
// leave the output as it was.
void ViewConeSensor::Collect(std::vector<WeakRef>* out) const {
  Float3 dir;
  if (!script::IsAliveObject(direction) || !ReadScriptVector3(direction, &dir)) return;
  // The negated >= refuses NaN as well, which a plain < would let through. Zero and negative
  // values stop here too.
  if (!(halfAngle >= kSensorEpsilon) || !(range >= kSensorEpsilon)) return;
  Float3 centre;
  if (!GetOwnerPosition(owner.Get(), &centre)) return;
  if (!NormalizeVector3(&dir)) return;
  // Between unit vectors the dot product is the cosine of the angle, so a smaller product means a
  // wider angle. A half-angle of 60 gives a limit of 0.5: a member 45 degrees off scores about
  // 0.71 and stays, one 75 degrees off scores about 0.26 and goes.
  const float c = std::cos(halfAngle * kDegreesToRadians);
  const float r2 = range * range;
  std::vector<WeakRef> candidates;
  GroupMembers(group.View(), &candidates);
  std::vector<Pair> pairs;
  for (WeakRef& m : candidates) {
    Float3 p;
    if (!GetMemberPosition(static_cast<ScriptObject*>(m.Get()), &p)) continue;
    Float3 d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // d2 is taken before this line because normalizing overwrites d. A member exactly at the
    // owner's position has no direction and is dropped.
    if (r2 < d2 || !NormalizeVector3(&d)) continue;
    if (dir.x * d.x + dir.y * d.y + dir.z * d.z < c) continue;
    pairs.push_back({d2, std::move(m)});
  }
  SortPairs(&pairs);
  for (Pair& p : pairs) out->push_back(std::move(p.member));
}

// Filter runs after the sort, so a derived sensor gets its candidates nearest first. Calling
// Collect directly bypasses the filter.
void ViewConeSensor::Query(ScriptRef* out) {
  std::vector<WeakRef> members;
  Collect(&members);
  Filter(&members);
  ArrayOfMemberObjects(members, out);
}

// ---------------------------------------------------------------------------
// Classes

void LoadProximitySensorClass(ScriptClass* c) {
  if (c == nullptr) return;
  c->SetNativePartCallbacks(&ConstructProximity);
  g_proximityClass.Assign(c);
  ScriptVm::ApplyBindingTable(GetProximitySensorTable(), c);
  // Its results member is implemented by scripts: the class is completed
  // once its table is bound.
  c->Finalize();
}

void LoadViewConeSensorClass(ScriptClass* c) {
  if (c == nullptr) return;
  c->SetNativePartCallbacks(&ConstructCone);
  g_coneClass.Assign(c);
  ScriptVm::ApplyBindingTable(GetViewConeSensorTable(), c);
}

void ForgetSensorClasses() {
  g_proximityClass.Release();
  g_coneClass.Release();
  // The results member's handle belonged to the class that went.
  uint64_t* slot = GetProximitySensorTable()->SlotAt(ScriptBindingTable::SlotOffsetOf(5));
  const uint32_t invalid = InvalidMemberHandle;
  // Overwrites just the 32-bit handle at the start of the 64-bit slot. The table is static and
  // outlives the class, so without this Run would go on using the old handle.
  std::memcpy(slot, &invalid, sizeof(invalid));
}

ProximitySensor* ProximitySensorOf(ScriptObject* object) { return CountedNativeOf<ProximitySensor>(object); }
ViewConeSensor* ViewConeSensorOf(ScriptObject* object) { return CountedNativeOf<ViewConeSensor>(object); }

ScriptBindingTable* GetProximitySensorTable() {
  static ScriptBindingTableOf<6> table([](ScriptBindingTableOf<6>& t) {
    t.AddProperty(0x7fd87290u, &ProximityOwnerProperty, &ProximityOwnerProperty, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x3c3d4557u, &ProximityGroupProperty, &ProximityGroupProperty, ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0x5a0c58fdu, &ProximityRadiusProperty, &ProximityRadiusProperty, ScriptPropertyPlainField,
                  t.Slot(2));
    t.AddMethod(0x6fdf366bu, &SensorQueryThunk<ProximitySensor, &ProximitySensorOf>, &CheckSignatureOf<expect::Class(0x40acadd9u)>, t.Slot(3));
    t.AddMethod(0x52a66c0cu, &ActivateThunk, &CheckSignatureOf<expect::Void>, t.Slot(4));
    // Takes no native function: scripts implement this member, and its slot holds the handle Run
    // posts to.
    t.AddMember(kSensorResultsMemberHash, t.Slot(5));
  });
  return &table;
}

ScriptBindingTable* GetViewConeSensorTable() {
  static ScriptBindingTableOf<kViewConeSurfaceSlots> table(
      [](ScriptBindingTableOf<kViewConeSurfaceSlots>& t) { AddViewConeSurface<&ViewConeSensorOf>(t, 0); });
  return &table;
}

}  // namespace engine
