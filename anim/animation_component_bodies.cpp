// The animation component's script-facing operations beyond its frame road:
// queries, the pending signal, turn rules, instance release, the rig body
// operations and their queued commands, the physics signals, the resting
// list and its budget.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "anim/animation_component.h"
#include "anim/animation_manager.h"
#include "anim/animation_script_classes.h"
#include "anim/animation_settings.h"
#include "anim/parameter_handles.h"
#include "core/components/animated_model.h"
#include "core/entity/entity.h"
#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "engine/random.h"
#include "physics/body_event_hub.h"
#include "physics/physics_class_tables.h"
#include "physics/physics_script_classes.h"
#include "platform/animation/animation_graph.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/events/script_events.h"
#include "script/utility/hit_record.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// Element type word that the untyped arrays take in Grow and Reserve. It has to match the type the
// array really stores: commands and budgetCandidates hold raw pointers, turnRules holds TurnRule
// values.
constexpr uint32_t PointerWord = ElementWordOf<void*>();
constexpr uint32_t RuleWord = ElementWordOf<TurnRule>();
constexpr uint32_t ComponentClassHash = 0x4334849fu;

// Member hashes for the signals posted to script. They are looked up together with
// ComponentClassHash, and a pair that yields InvalidMemberHandle makes the post a silent no-op.
constexpr uint32_t OnBodyRefreshMember = 0x43eabf60u;
constexpr uint32_t OnRagdollWakeMember = 0xbec7a436u;
constexpr uint32_t OnRagdollRestMember = 0x53ddffe1u;
constexpr uint32_t OnPendingSignalMember = 0x0cef4205u;
constexpr uint32_t OnBodySignalMember = 0xc301b2e1u;
constexpr uint32_t OnBodyHitMember = 0xc49767d6u;

// The hit record travels by value and becomes a HitRecord object.
const ScriptEventRecordOps kHitRecordOps = {
    sizeof(script::HitRecord),
    [](void* to, const void* from) { ::new (to) script::HitRecord(*static_cast<const script::HitRecord*>(from)); },
    [](void* record, ScriptValue* out) {
      ScriptRef object;
      script::NewHitRecordObject(*static_cast<const script::HitRecord*>(record), &object);
      // Detach hands the local reference over to the value, so the new object is not released when
      // this function ends.
      out->AdoptObject(object.Detach());
    },
    [](void* record) { static_cast<script::HitRecord*>(record)->~HitRecord(); },
};

constexpr const char* NoInstanceText = "the animation component has no animation instance";
constexpr const char* NoBodyText = "the animation component has no body of that index";
constexpr const char* NoBindingText = "the animation component has no model or no animation";
// Row length below which OrthonormalizeFrame substitutes an axis instead of dividing by a value
// close to zero.
constexpr float DegenerateRowLength = 1e-6f;

const LogSite kReleaseTrace(3, "Animation", "animation instance released");

// Folds a missing instance, a missing binding and a missing rig into one null, so the loops below
// need no separate checks for them.
AnimRig* RigOf(const AnimationInstance* instance) {
  return instance != nullptr && instance->ragdollBinding != nullptr ? instance->ragdollBinding->rig : nullptr;
}
int32_t RigCount(const AnimationInstance* instance) { return AnimationGraphRuntime::GetRigBodyCount(RigOf(instance)); }
AnimRigBody* RigBody(const AnimationInstance* instance, int32_t i) {
  return AnimationGraphRuntime::GetRigBody(RigOf(instance), i);
}
// Every change of a body's motion is told to the body first.
void PrepareMotionChange(AnimRigBody* body) { ++body->activations; }

// The half-widths of the random range of a part: the vector the map holds
// under the part's node name.
bool RangeOf(ModelInstance* model, AnimationInstance* instance, const ScriptMapPayload& map, int32_t part,
             Float3* out) {
  // Fails for a part with no node name, for a name the map doesn't hold and for an entry that is
  // not a readable vector. The callers then use their default or leave the part alone.
  const std::string_view name = RigPartNodeName(model, instance, part);
  if (name.empty()) return false;
  const ScriptValue* value = map.entries.FindValue(EngineString(name));
  if (value == nullptr || !value->Is(ScriptValueTag::Object) || value->AsObject() == nullptr) return false;
  return ReadScriptVector3(ScriptRef(value->AsObject()), out);
}

// Draws z, then y, then x.
Float3 Draw(const Float3& r) {
  // The generator is shared and each call advances it, so the draw order decides which component
  // gets which number. Separate statements fix that order; drawing inside the braces of the return
  // would run x, y, z. With r.x = 2 the x result lies between -2 and 2.
  RandomGenerator& random = GlobalRandomGenerator();
  const float z = random.NextFloatInRange(-r.z, r.z);
  const float y = random.NextFloatInRange(-r.y, r.y);
  const float x = random.NextFloatInRange(-r.x, r.x);
  return Float3{x, y, z};
}

// A destroyed script object can still be referenced, so the destroyed flag is tested before the
// map is read.
const ScriptMapPayload* LiveMap(const ScriptRef& ref) {
  ScriptObject* o = ref.Get();
  return o != nullptr && !o->IsDestroyed() ? GetScriptMap(ref) : nullptr;
}

bool Live(const ScriptRef& ref) { return ref.Get() != nullptr && !ref->IsDestroyed(); }

// --- Commands ---------------------------------------------------------------------------

class VelocityCommand final : public BodyCommand {
 public:
  // Keeps a copy of the vector, because the command runs after the script call that supplied it
  // has returned.
  explicit VelocityCommand(const Float3& v) : velocity(v) {}
  void Run(AnimationComponent*, ModelInstance*, AnimationInstance* instance) override {
    SetRigLinearVelocity(instance, velocity);
  }
  Float3 velocity;
};

class ImpulseCommand final : public BodyCommand {
 public:
  void Run(AnimationComponent*, ModelInstance*, AnimationInstance* instance) override {
    ApplyRigBodyImpulse(instance, part, impulse, point, noPoint);
  }
  int32_t part = 0;
  // Passed on as atCentre. While it is true the point below is ignored.
  bool noPoint = true;
  Float3 point;
  Float3 impulse;
};

class SpinCommand final : public BodyCommand {
 public:
  // Holds a reference to the map, not a copy of its contents. The ranges are read when the command
  // runs, so edits made after queueing take effect, and a map destroyed in the meantime turns the
  // command into a no-op.
  explicit SpinCommand(const ScriptRef& map) : rangeMap(map) {}
  void Run(AnimationComponent*, ModelInstance* model, AnimationInstance* instance) override {
    if (instance == nullptr) {
      RaiseScriptError(nullptr, NoInstanceText);
      return;
    }
    ApplyRigAngularImpulseRandom(model, instance, rangeMap);
  }
  ScriptRef rangeMap;
};

class RandomVelocityCommand final : public BodyCommand {
 public:
  void Run(AnimationComponent*, ModelInstance* model, AnimationInstance* instance) override {
    SetRigLinearVelocityRandom(model, instance, rotation, rangeMap, defaultVelocity);
  }
  // The entity's rotation as it was at the script call; a turn of the entity between queueing and
  // running does not change the result.
  Matrix4 rotation;
  ScriptRef rangeMap;
  ScriptRef defaultVelocity;
};

class WakeCommand final : public BodyCommand {
 public:
  void Run(AnimationComponent*, ModelInstance*, AnimationInstance* instance) override { WakeRigBodies(instance); }
};

class FixCommand final : public BodyCommand {
 public:
  void Run(AnimationComponent*, ModelInstance*, AnimationInstance* instance) override { FixRigBodies(instance); }
};

}  // namespace

// --- Rig body operations ------------------------------------------------------------------

std::string_view RigPartNodeName(ModelInstance* model, AnimationInstance* instance, int32_t part) {
  const AnimRigBody* body = RigBody(instance, part);
  // Callers may pass no model; the instance's own model then supplies the skeleton.
  if (model == nullptr && instance != nullptr) model = instance->model;
  if (body == nullptr || model == nullptr) return {};
  // The name comes from the skeleton node that the body's joint index points at, and the returned
  // view refers to that node's string. An empty view is the answer for a missing part, model or
  // node.
  const ModelSkeleton::Node* node = model->Skeleton()->NodeAt(body->joint);
  return node != nullptr ? node->name.View() : std::string_view();
}

// Gives the rig's bodies one common velocity, replacing what they had instead of adding to it. A
// null instance raises a script error, but an instance that is not physics-driven is skipped
// silently.
void SetRigLinearVelocity(AnimationInstance* instance, const Float3& velocity, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  if (!instance->IsPhysicsDriven()) return;
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    AnimRigBody* body = RigBody(instance, i);
    if (body == nullptr) continue;
    PrepareMotionChange(body);
    body->linearVelocity[0] = velocity.x;
    body->linearVelocity[1] = velocity.y;
    body->linearVelocity[2] = velocity.z;
  }
}

// Chooses a velocity part by part: a random one from the part's range, turned by the rotation,
// else the default, else no change. Like the fixed-velocity version it replaces the old velocity.
void SetRigLinearVelocityRandom(ModelInstance* model, AnimationInstance* instance, const Matrix4& rotation,
                                const ScriptRef& rangeMap, const ScriptRef& defaultVelocity, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  const ScriptMapPayload* map = LiveMap(rangeMap);
  if (!instance->IsPhysicsDriven() || map == nullptr) return;
  Float3 fallback;
  // The default is read once before the loop, and a dead or unreadable object simply means there
  // is no default.
  const bool hasDefault = Live(defaultVelocity) && ReadScriptVector3(defaultVelocity, &fallback);
  const float (&m)[4][4] = rotation.m;
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    AnimRigBody* body = RigBody(instance, i);
    if (body == nullptr) continue;
    Float3 r;
    Float3 v;
    if (RangeOf(model, instance, *map, i, &r)) {
      const Float3 d = Draw(r);
      // Row vector times the upper three rows of the matrix; the translation row is left out
      // because a velocity is a direction. A draw of (0, 0, 1.5) with a third row of (1, 0, 0)
      // becomes (1.5, 0, 0).
      v = Float3{d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
                 d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
    } else if (hasDefault) {
      // The default is taken as given, without the rotation that the drawn values get.
      v = fallback;
    } else {
      // A part without a range or a default keeps its velocity, and its activation count is not
      // raised either.
      continue;
    }
    PrepareMotionChange(body);
    body->linearVelocity[0] = v.x;
    body->linearVelocity[1] = v.y;
    body->linearVelocity[2] = v.z;
  }
}

// Adds a random spin to the parts named in the map. The draws go in without a rotation, there is
// no default, and parts the map doesn't name are untouched.
void ApplyRigAngularImpulseRandom(ModelInstance* model, AnimationInstance* instance, const ScriptRef& rangeMap,
                                  ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  const ScriptMapPayload* map = LiveMap(rangeMap);
  if (!instance->IsPhysicsDriven() || map == nullptr || RigCount(instance) < 1) return;
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    AnimRigBody* body = RigBody(instance, i);
    Float3 r;
    if (body == nullptr || !RangeOf(model, instance, *map, i, &r)) continue;
    const Float3 d = Draw(r);
    PrepareMotionChange(body);
    // These are sums, so spins from several calls add up: 0.5 followed by 0.25 on x leaves 0.75 as
    // long as nothing has consumed the first.
    body->angularImpulse[0] += d.x;
    body->angularImpulse[1] += d.y;
    body->angularImpulse[2] += d.z;
  }
}

// Adds an impulse to one part, at its centre or at a point. A null instance has no rig and so ends
// in the same script error as an index without a body. Unlike the velocity functions it does not
// ask whether the instance is physics-driven.
void ApplyRigBodyImpulse(AnimationInstance* instance, int32_t part, const Float3& impulse, const Float3& point,
                         bool atCentre, ScriptVm* vm) {
  AnimRigBody* body = RigBody(instance, part);
  if (body == nullptr) {
    RaiseScriptError(vm, NoBodyText);
    return;
  }
  PrepareMotionChange(body);
  // Centre impulses and point impulses are summed separately, since only the second kind comes
  // with a position.
  float* sum = atCentre ? body->impulse : body->pointImpulse;
  sum[0] += impulse.x;
  sum[1] += impulse.y;
  sum[2] += impulse.z;
  if (!atCentre) {
    // The impulse is summed but the point is replaced: (1, 0, 0) at P and then (2, 0, 0) at Q
    // leave (3, 0, 0) with Q as the point.
    body->lastPoint[0] = point.x;
    body->lastPoint[1] = point.y;
    body->lastPoint[2] = point.z;
  }
}

void FixRigBodies(AnimationInstance* instance, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    AnimRigBody* body = RigBody(instance, i);
    if (body == nullptr) continue;
    PrepareMotionChange(body);
    // The same value that IsFirstBodyActive tests for and that OnRestingChanged sets when the
    // ragdoll comes to rest; the three places have to agree.
    body->motionType = 5;
  }
}

// Passes the wake on to the binding. An instance without a ragdoll is not an error here, only a
// missing instance is.
void WakeRigBodies(AnimationInstance* instance, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  if (instance->ragdollBinding != nullptr && instance->ragdollBinding->rig != nullptr) {
    instance->ragdollBinding->WakeBodies();
  }
}

// --- Frames ---------------------------------------------------------------------------------

void OrthonormalizeFrame(AxisFrame* frame) {
  // Gram-Schmidt over the rows: row 0 keeps its direction, row 1 loses its share along row 0, and
  // row 2 is rebuilt from the two. Rows (2, 0, 0) and (3, 4, 0) become (1, 0, 0) and (0, 1, 0),
  // with (0, 0, 1) as the third.
  float* r0 = frame->rows[0];
  float* r1 = frame->rows[1];
  float* r2 = frame->rows[2];
  const float l0 = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
  if (l0 < DegenerateRowLength) {
    r0[0] = 1.0f;
    r0[1] = 0.0f;
    r0[2] = 0.0f;
    r0[3] = 0.0f;
  } else {
    for (int i = 0; i < 3; ++i) r0[i] /= l0;
  }
  // Row 0 must already have unit length here, otherwise d would not be the length of row 1's share
  // along it. In the example d is 3, which leaves (0, 4, 0) to be normalized.
  const float d = r0[0] * r1[0] + r0[1] * r1[1] + r0[2] * r1[2];
  for (int i = 0; i < 3; ++i) r1[i] -= d * r0[i];
  const float l1 = std::sqrt(r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]);
  if (l1 < DegenerateRowLength) {
    r1[0] = 0.0f;
    r1[1] = 1.0f;
    r1[2] = 0.0f;
    r1[3] = 0.0f;
  } else {
    for (int i = 0; i < 3; ++i) r1[i] /= l1;
  }
  // The incoming third row is never read. The cross product of rows 0 and 1 gives a right-handed
  // frame, so scale and mirroring in the input are lost.
  r2[0] = r0[1] * r1[2] - r0[2] * r1[1];
  r2[1] = r0[2] * r1[0] - r0[0] * r1[2];
  r2[2] = r0[0] * r1[1] - r0[1] * r1[0];
}

// --- Posting -----------------------------------------------------------------------------------

void AnimationComponent::PostMember(uint32_t memberHash, const int32_t* intArgument) {
  const uint32_t handle = GetAnimMemberHandle(ComponentClassHash, memberHash);
  auto* object = scriptObject.GetAs<ScriptObject>();
  // A destroyed target is treated as no target. The event is still posted, with a null object, and
  // the virtual machine then falls back to the global one.
  if (object != nullptr && object->IsDestroyed()) object = nullptr;
  ScriptVm* vm = ScriptVmOf(object);
  if (vm == nullptr) vm = GetScriptVm();
  if (handle == InvalidMemberHandle || vm == nullptr) return;
  if (intArgument == nullptr) {
    PostScriptEvent(&vm->EventQueue(), object, handle);
  } else {
    PostScriptEventInt(&vm->EventQueue(), object, handle, *intArgument);
  }
}

// --- Model and queries -------------------------------------------------------------------------

void AnimationComponent::SetModelFromScript(const ScriptRef& object) {
  // Stays null unless the argument proves to be a live model object, so a null, destroyed or
  // foreign object clears the component's model.
  ModelInstance* mi = nullptr;
  ScriptObject* o = object.Get();
  // The exact class comparison has to come before the cast of the native part, which has no type
  // check of its own.
  if (o != nullptr && !o->IsDestroyed() && o->HasNativePart() &&
      ScriptVm::ClassOfObject(o) == ModelObjectScriptClass().Get()) {
    // The class holds its part weakly.
    if (auto* part = static_cast<ModelObject*>(WeakHolder::NativeOf(o))) mi = part->model;
  }
  // Setting the current model again changes nothing, which spares the running instance a needless
  // model switch.
  if (mi != nullptr && mi == GetModelInstance()) return;
  SetModel(mi);
  if (mi != nullptr) {
    // Stored after SetModel, because ReleaseInstance empties modelObject and a release during the
    // switch would otherwise drop the new object.
    modelObject.Assign(o);
  } else {
    modelObject.Release();
  }
}

// The stored object counts only while a model is set and the object is not destroyed. The pointer
// is returned without a reference added here.
ScriptObject* AnimationComponent::GetModelObject() const {
  if (GetModelInstance() == nullptr) return nullptr;
  auto* o = modelObject.GetAs<ScriptObject>();
  return o != nullptr && !o->IsDestroyed() ? o : nullptr;
}

// Replaces the component's entity with a new one. The member is switched before the old entity is
// released, so entity_ does not point at a released entity during that call. If creation fails the
// old entity still goes and entity_ ends up null.
void AnimationComponent::CreateEntity(const char* name) {
  Entity* created = Entity::Create(name, GetAltWorld());
  Entity* old = entity_;
  entity_ = created;
  if (old != nullptr) old->Release();
  if (created != nullptr) OnAttach(created);
}

// Without an instance the value is dropped, not remembered for a later one.
void AnimationComponent::SetForcedLayer(int32_t layer) {
  if (instance != nullptr) instance->forcedLayer = layer;
}

// There is room for one signal: a second value replaces one that has not been posted yet, and 0
// cancels it because 0 stands for no signal.
void AnimationComponent::SetPendingSignal(int32_t value) {
  if (instance == nullptr || GetModelInstance() == nullptr) return;
  pendingSignal = value;
  PostPendingSignal();
}

void AnimationComponent::PostPendingSignal() {
  Entity* entity = GetEntity();
  if (pendingSignal == 0 || entity == nullptr || GetModelInstance() == nullptr || instance == nullptr) return;
  // Until the component has advanced, the signal stays stored and just the entity's flag is
  // raised. With a value of 7, this call leaves pendingSignal at 7, and a later call with advanced
  // set posts 7 and clears it to 0.
  if (!advanced) {
    entity->notifyFlag = 1;
    return;
  }
  const int32_t value = pendingSignal;
  PostMember(OnPendingSignalMember, &value);
  entity->notifyFlag = 1;
  pendingSignal = 0;
}

// Rebuilds turnRules from a script map. The rules are read out here, so the rule array doesn't
// follow edits to the map until it is set again. A null or destroyed map leaves the list empty.
void AnimationComponent::SetTurnRuleSet(const ScriptRef& object) {
  turnRuleSet = object;
  turnRules.count = 0;
  ScriptMapPayload* map = Live(object) ? GetScriptMap(object) : nullptr;
  if (map == nullptr) return;
  // The entry count is an upper bound, since entries that are not readable rule objects are
  // skipped below. Reserving it up front avoids growing step by step.
  if (turnRules.capacity < map->entries.Count()) turnRules.Reserve(map->entries.Count(), RuleWord);
  for (auto it = map->entries.Begin(); it != map->entries.End(); it = map->entries.Next(it)) {
    const ScriptValue& value = it.node->value;
    TurnRule rule;
    if (value.Is(ScriptValueTag::Object) && ReadTurnRuleObject(ScriptRef(value.AsObject()), &rule)) AddTurnRule(rule);
  }
}

// Finds the part that carries a scene node. If a finger and its hand have no part but the forearm
// above them is part 4, asking for the finger returns 4. An unknown name, or no part up to the
// root, gives -1.
int32_t AnimationComponent::FindBodyIndexByNodeName(std::string_view name) const {
  ModelInstance* mi = GetModelInstance();
  if (mi == nullptr || instance == nullptr) return -1;
  SceneNodeTree& tree = mi->Nodes();
  // The node's own part, else the nearest ancestor's.
  for (SceneNode* node = tree.FindByName(name); node != nullptr; node = tree.GetParent(node)) {
    for (int32_t i = 0; i < RigCount(instance); ++i) {
      if (RigPartNodeName(mi, instance, i) == node->name.View()) return i;
    }
  }
  return -1;
}

int32_t AnimationComponent::GetBodyCount() const { return RigCount(instance); }

// True when the instance is not animation-driven and has a graph runtime to take motion from; a
// missing model also makes it false.
bool AnimationComponent::HasMotionState() const {
  return instance != nullptr && GetModelInstance() != nullptr && !instance->IsAnimationDriven() &&
         instance->runtime != nullptr;
}

// False can mean either not physics-driven or nothing bound; the second case also raises a script
// error.
bool AnimationComponent::IsPhysicsDrivenChecked(ScriptVm* vm) const {
  if (instance == nullptr || GetModelInstance() == nullptr) {
    RaiseScriptError(vm, NoBindingText);
    return false;
  }
  return instance->IsPhysicsDriven();
}

bool AnimationComponent::IsAnimationDrivenChecked(ScriptVm* vm) const {
  if (instance == nullptr || GetModelInstance() == nullptr) {
    RaiseScriptError(vm, NoBindingText);
    return false;
  }
  return instance->IsAnimationDriven();
}

EngineString AnimationComponent::GetDebugName() const {
  ModelInstance* mi = GetModelInstance();
  return mi != nullptr ? mi->Name() : EngineString();
}

// --- Release -------------------------------------------------------------------------------------

namespace {

// The engine body of a rig part, null without one.
phx::Body* HostBody(const AnimationInstance* instance, int32_t part) {
  const AnimRigBody* body = RigBody(instance, part);
  return body != nullptr ? static_cast<phx::Body*>(body->hostBody) : nullptr;
}

}  // namespace

// Gives up the current instance by one of three routes: parked in physicsInstance for
// FinishPendingRelease, queued in pendingReleases, or destroyed at once. It returns false when
// there was no instance or when it was parked, and true for the other two.
bool AnimationComponent::ReleaseInstance() {
  if (instance == nullptr) return false;
  kReleaseTrace.Log({instance->name.View(), physicsDriven ? "physics-driven" : "animation-driven",
                     instance->IsPhysicsDriven() ? "ragdoll" : "posed"});
  // The members are cleared before anything else happens, so code reached from the calls below
  // finds no instance bound and cannot start a second release.
  AnimationInstance* released = instance;
  instance = nullptr;
  modelInstance.Release();
  modelObject.Release();
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (releasePending == 0 && physicsDriven && part != nullptr && part->deferInstanceRelease) {
    // The physics-driven passes give it up at the frame end.
    FinishPendingRelease();
    // These assignments must follow FinishPendingRelease, which clears the same fields while it
    // frees an instance parked earlier.
    releasePending = 1;
    physicsInstance = released;
    // The asset name travels with the parked instance, leaving assetName free for the next one.
    // The physics listeners stay attached until FinishPendingRelease.
    pendingAssetName = assetName;
    assetName = InternedString();
    return false;
  }
  // Detaching comes before destruction because it walks the instance's rig to find the hubs that
  // hold the listeners.
  if (bodiesAttached == released) DetachPhysics(released);
  // Drops the second pointer to the same instance, so FinishPendingRelease cannot destroy it
  // again.
  if (physicsInstance == released) physicsInstance = nullptr;
  // Bodies the physics side knows may still be touched by the step: the
  // instance goes at the frame end.
  if (part != nullptr && part->deferInstanceRelease && BodyEventHub::Find(HostBody(released, 0)) != nullptr) {
    const AnimationComponentPart::PendingRelease entry{released, assetName};
    // If the queue cannot grow, control falls through to the immediate destruction below, with
    // assetName still set for ReleaseAsset.
    if (part->pendingReleases.Grow(ElementWordOf<AnimationComponentPart::PendingRelease>(), &entry) != nullptr) {
      assetName = InternedString();
      return true;
    }
  }
  if (AnimationManager* manager = GetAnimationManager()) {
    manager->DestroyInstance(released);
    manager->ReleaseAsset(assetName);
  }
  assetName = InternedString();
  return true;
}

// Completes a release that ReleaseInstance parked. Without a parked instance it just resets the
// flag. Otherwise the order is detach, destroy the instance, release its asset name.
void AnimationComponent::FinishPendingRelease() {
  releasePending = 0;
  AnimationInstance* kept = physicsInstance;
  physicsInstance = nullptr;
  if (kept == nullptr) return;
  if (bodiesAttached == kept) DetachPhysics(kept);
  if (AnimationManager* manager = GetAnimationManager()) {
    manager->DestroyInstance(kept);
    manager->ReleaseAsset(pendingAssetName);
  }
  pendingAssetName = InternedString();
}

// --- Body members -------------------------------------------------------------------------------

AnimRig* AnimationComponent::Rig() const { return RigOf(instance); }

// Takes ownership of the command and deletes it when it cannot be stored. Callers can pass the
// result of a nothrow new unchecked, since null is handled here as a failure.
bool AnimationComponent::QueueCommand(BodyCommand* command) {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (command == nullptr || part == nullptr || commands.Grow(PointerWord, &command) == nullptr) {
    delete command;
    return false;
  }
  // The first command of a batch enters the component in the part's list, with a reference to keep
  // it alive; later commands rely on that entry. RunCommands resets the count to 0, so the next
  // batch enters it anew.
  if (commands.count == 1) {
    AnimationComponent* self = this;
    if (part->commandComponents.Grow(PointerWord, &self) != nullptr) {
      AddRef();
    }
  }
  return true;
}

void AnimationComponent::RunCommands() {
  // A command may queue nothing more: the flag is clear when the list runs.
  for (int32_t i = 0; i < commands.count; ++i) {
    // Commands run in the order they were queued. Model and instance are looked up now, so a
    // command acts on what is bound at this moment, not on what was bound when it was queued.
    ArrayAt<BodyCommand*>(commands, i)->Run(this, GetModelInstance(), GetInstanceIfBound());
  }
  DropCommands();
}

// The list owns its commands, so they are deleted here whether or not they have run. The array
// keeps its capacity.
void AnimationComponent::DropCommands() {
  for (int32_t i = 0; i < commands.count; ++i) delete ArrayAt<BodyCommand*>(commands, i);
  commands.count = 0;
}

namespace {
// Decides for the body operations below whether they act at once or queue a command. Both ways end
// in the same rig functions; a queued command passes no virtual machine, so its errors use the
// default argument. Without a component part nothing is deferred.
bool Deferring() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  return part != nullptr && part->deferBodyCommands;
}
}  // namespace

void AnimationComponent::SetBodiesVelocity(const Float3& velocity, ScriptVm* vm) {
  if (Deferring()) {
    QueueCommand(new (std::nothrow) VelocityCommand(velocity));
    return;
  }
  SetRigLinearVelocity(GetInstanceIfBound(), velocity, vm);
}

// A null point means the part's centre. The point is copied into the command, as the caller's
// pointer need not outlive the call.
void AnimationComponent::ApplyBodyImpulse(int32_t part, const Float3& impulse, const Float3* point, ScriptVm* vm) {
  if (Deferring()) {
    auto* command = new (std::nothrow) ImpulseCommand();
    if (command != nullptr) {
      command->part = part;
      command->noPoint = point == nullptr;
      command->point = point != nullptr ? *point : Float3{};
      command->impulse = impulse;
    }
    QueueCommand(command);
    return;
  }
  ApplyRigBodyImpulse(GetInstanceIfBound(), part, impulse, point != nullptr ? *point : Float3{}, point == nullptr, vm);
}

void AnimationComponent::ApplyRandomSpin(const ScriptRef& rangeMap, ScriptVm* vm) {
  // A missing or destroyed map is ignored without an error, before anything is queued.
  if (!Live(rangeMap)) return;
  if (Deferring()) {
    QueueCommand(new (std::nothrow) SpinCommand(rangeMap));
    return;
  }
  AnimationInstance* bound = GetInstanceIfBound();
  if (bound == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  ApplyRigAngularImpulseRandom(GetModelInstance(), bound, rangeMap, vm);
}

void AnimationComponent::ApplyRandomVelocity(const ScriptRef& rangeMap, const ScriptRef& defaultVelocity,
                                             ScriptVm* vm) {
  if (!Live(rangeMap)) return;
  // Taken before the choice between queueing and acting, so both ways use the rotation the entity
  // has at the time of the call.
  const Matrix4 rotation = GetEntity() != nullptr ? GetEntity()->WorldMatrix() : Matrix4();
  if (Deferring()) {
    auto* command = new (std::nothrow) RandomVelocityCommand();
    if (command != nullptr) {
      command->rotation = rotation;
      command->rangeMap = rangeMap;
      command->defaultVelocity = defaultVelocity;
    }
    QueueCommand(command);
    return;
  }
  SetRigLinearVelocityRandom(GetModelInstance(), GetInstanceIfBound(), rotation, rangeMap, defaultVelocity, vm);
}

// Without a model the call is ignored silently. With a model but no instance, WakeRigBodies raises
// the script error.
void AnimationComponent::WakeBodies(ScriptVm* vm) {
  if (GetModelInstance() == nullptr) return;
  if (Deferring()) {
    QueueCommand(new (std::nothrow) WakeCommand());
    return;
  }
  WakeRigBodies(instance, vm);
}

// Runs FixRigBodies, directly or through a FixCommand, which gives the bodies the motion type that
// IsFirstBodyActive looks for.
void AnimationComponent::ActivateBodies(ScriptVm* vm) {
  if (GetModelInstance() == nullptr) return;
  if (Deferring()) {
    QueueCommand(new (std::nothrow) FixCommand());
    return;
  }
  FixRigBodies(instance, vm);
}

// Matches the part's own node name exactly and does not climb to ancestors, unlike
// GetBodyBySceneNode. The result points into the rig and is valid no longer than the instance.
void* AnimationComponent::FindBodyByNode(std::string_view nodeName) const {
  ModelInstance* mi = GetModelInstance();
  if (mi == nullptr || instance == nullptr) return nullptr;
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    if (RigPartNodeName(mi, instance, i) == nodeName) return RigBody(instance, i);
  }
  return nullptr;
}

void* AnimationComponent::GetBodyBySceneNode(std::string_view nodeName) const {
  const int32_t index = FindBodyIndexByNodeName(nodeName);
  return index >= 0 ? RigBody(instance, index) : nullptr;
}

void* AnimationComponent::GetBodyByIndex(int32_t index) const {
  return GetModelInstance() != nullptr ? RigBody(instance, index) : nullptr;
}

void AnimationComponent::LinkBodies(std::string_view nameA, std::string_view nameB) {
  ModelInstance* mi = GetModelInstance();
  if (mi == nullptr || instance == nullptr) return;
  int32_t a = -1;
  int32_t b = -1;
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    const std::string_view name = RigPartNodeName(mi, instance, i);
    // The first part with the name wins. Both names are found in one pass, and the call does
    // nothing unless both turn up.
    if (a < 0 && name == nameA) a = i;
    if (b < 0 && name == nameB) b = i;
  }
  if (a < 0 || b < 0) return;
  // The binding's joints link the parts' physics bodies.
  void* bodyA = instance->GetBody(a);
  void* bodyB = instance->GetBody(b);
  if (bodyA != nullptr && bodyB != nullptr) instance->MarkBodiesFromJoint(bodyA, bodyB);
}

// Looks at part 0 alone and takes it as the answer for the rig.
bool AnimationComponent::IsFirstBodyActive() const {
  const AnimRigBody* body = RigBody(instance, 0);
  return body != nullptr && body->motionType == 5;
}

// Moves the animation root to a position while keeping the entity's facing. A physics-driven
// instance is skipped silently.
void AnimationComponent::Teleport(const Float3& position, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  if (instance->IsPhysicsDriven() || instance->runtime == nullptr) return;
  const Matrix4 world = GetEntity() != nullptr ? GetEntity()->WorldMatrix() : Matrix4();
  AxisFrame frame;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) frame.rows[r][c] = world.m[r][c];
    frame.rows[r][3] = 1.0f;
  }
  // Removes scale and skew from the entity's world rows, so the root gets a pure rotation.
  OrthonormalizeFrame(&frame);
  Matrix4 m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = frame.rows[r][c];
    m.m[r][3] = 0.0f;
  }
  // The translation sits in the fourth row, which matches the row-vector layout used for the
  // random velocities.
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1.0f;
  // Twice: the previous and the current root, so no motion is implied.
  AnimationGraphRuntime::PushRootTransform(instance->runtime, &m.m[0][0]);
  AnimationGraphRuntime::PushRootTransform(instance->runtime, &m.m[0][0]);
  AnimationGraphRuntime::CommitRootTransform(instance->runtime, true);
}

// The pointer must be an AnimRigBody, as the body getters above return it; the cast from void is
// unchecked. The output is reset first, so a failure leaves it empty.
void AnimationComponent::WrapBody(void* body, ScriptRef* out) {
  out->Reset();
  if (body == nullptr) return;
  // A part with an engine body gives an object bound to it (its motion
  // type's name with it).
  if (auto* engineBody = static_cast<phx::Body*>(static_cast<AnimRigBody*>(body)->hostBody)) {
    NewBoundBodyObject(engineBody, out);
    // If no bound object could be made, the plain body object below is tried instead.
    if (out->Get() != nullptr) return;
  }
  const ClassRef bodyClass = ClassRef::FromClass(RecordedPhysicsClass(PhysicsBodyClassHash));
  ScriptVm* vm = bodyClass ? bodyClass->Vm() : nullptr;
  if (vm == nullptr) return;
  // Without an engine body the object only stands for the part.
  vm->CreateObject(vm->ObjectAllocator(), bodyClass, out);
}

// --- Physics signals ------------------------------------------------------------------------------

void AnimationComponent::OnFirstRefreshRequest() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  // With physics inactive the request is handled at once; while it is active the component is
  // merely flagged and listed.
  if (part == nullptr || !part->physicsActive) {
    BeginRestCount();
    return;
  }
  // The two flags exclude each other, so when both requests arrive before the list is read, the
  // later one counts.
  refreshA = 1;
  refreshB = 0;
  // The list keeps the component alive until the frame end reads it.
  AddRef();
  // A failed push means the list holds no entry, so the reference taken for it is given back.
  if (!part->flaggedList.Push(this)) Release(this);
}

// Counterpart of OnFirstRefreshRequest with the flags swapped; when it can act at once it posts
// the refresh signal instead of starting the rest count.
void AnimationComponent::OnSecondRefreshRequest() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (part == nullptr || !part->physicsActive) {
    PostBodyRefresh();
    return;
  }
  refreshA = 0;
  refreshB = 1;
  // The list keeps the component alive until the frame end reads it.
  AddRef();
  if (!part->flaggedList.Push(this)) Release(this);
}

void AnimationComponent::OnBodyHit(const phx::RayHit& contact, const Float3& direction,
                                   const ModelInstance* otherModel) {
  AnimationComponentPart* part = GetAnimationComponentPart();
  // Hits are dropped while the physics side is active, and so are hits on a body that belongs to
  // this component's own model.
  if ((part != nullptr && part->physicsActive) || otherModel == GetModelInstance()) return;
  script::HitRecord record;
  record.InitWithDirection(contact, direction);
  const uint32_t handle = GetAnimMemberHandle(ComponentClassHash, OnBodyHitMember);
  auto* object = scriptObject.GetAs<ScriptObject>();
  if (object != nullptr && object->IsDestroyed()) object = nullptr;
  ScriptVm* vm = ScriptVmOf(object);
  if (vm == nullptr) vm = GetScriptVm();
  if (handle == InvalidMemberHandle || vm == nullptr) return;
  // The record is a local, so the event has to carry its own copy. The operations table supplies
  // the copying, the conversion to a script object and the destruction.
  const ScriptEventValue value = ScriptEventValue::Record(&record, kHitRecordOps);
  PostScriptEventValues(&vm->EventQueue(), object, handle, &value, 1);
}

// The parts the physics side calls: the first body's contacts, and the
// activity notices of every part's body.
struct ComponentBodyParts {
  struct Contacts final : BodyContactListener {
    void OnContact(phx::Body* other, const Float3& position, const Float3& normal, float) override {
      owner->OnBodyContact(other, position, normal);
    }
    void OnContactEnd() override { owner->OnBodySignal(); }
    // Plain back pointer without a reference. The callbacks use it unchecked, so AttachPhysics
    // sets it before it registers the listeners.
    AnimationComponent* owner = nullptr;
  };
  struct Activity final : BodyNotifyListener {
    void OnFirst() override { owner->OnFirstRefreshRequest(); }
    void OnSecond() override { owner->OnSecondRefreshRequest(); }
    AnimationComponent* owner = nullptr;
  };
  Contacts contacts;
  Activity activity;
};

// The struct is defined in this file, and code that knows it by name alone could not delete it
// properly.
void FreeComponentBodyParts(ComponentBodyParts* parts) { delete parts; }

// Registers the component's listeners with the hubs of the rig's bodies: contacts on part 0,
// activity notices on the parts when bodyFlagsEnabled is set. An older attachment is removed
// first, and the listener block is reused from one instance to the next.
void AnimationComponent::AttachPhysics() {
  if (instance == nullptr || RigCount(instance) <= 0) return;
  if (bodiesAttached != nullptr && bodiesAttached != instance) DetachPhysics(bodiesAttached);
  if (bodyParts == nullptr) {
    bodyParts = new (std::nothrow) ComponentBodyParts();
    if (bodyParts == nullptr) return;
    bodyParts->contacts.owner = this;
    bodyParts->activity.owner = this;
  }
  ModelInstance* model = GetModelInstance();
  BodyEventHub* first = BodyEventHub::ForBody(HostBody(instance, 0));
  if (first == nullptr) return;
  first->contacts.Add(&bodyParts->contacts);
  // The hub remembers the model, which is how OnBodyContact on another component learns whose body
  // it touched.
  if (model != nullptr) first->ownerRef.Assign(model);
  if (bodyFlagsEnabled) {
    for (int32_t i = 0; i < RigCount(instance); ++i) {
      BodyEventHub* hub = BodyEventHub::ForBody(HostBody(instance, i));
      if (hub == nullptr) continue;
      if (model != nullptr) hub->ownerRef.Assign(model);
      hub->notify.Add(&bodyParts->activity);
    }
  }
  // Set last, after the registrations. DetachPhysics compares against it, so an attach that
  // stopped early is not undone as if it had succeeded.
  bodiesAttached = instance;
}

// Undoes AttachPhysics for the attached instance and ignores other instances. The instance must
// still have its rig, because the hubs are found through its bodies.
void AnimationComponent::DetachPhysics(AnimationInstance* from) {
  if (from == nullptr || from != bodiesAttached) return;
  bodiesAttached = nullptr;
  if (bodyParts == nullptr) return;
  // The activity listener leaves every part too: a hub must not keep a
  // listener of a component that may go before its bodies.
  for (int32_t i = 0; i < RigCount(from); ++i) {
    BodyEventHub* hub = BodyEventHub::Find(HostBody(from, i));
    if (hub == nullptr) continue;
    if (i == 0) hub->contacts.Remove(&bodyParts->contacts);
    hub->notify.Remove(&bodyParts->activity);
  }
}

// Turns a physics contact into the hit record form used by OnBodyHit. A body without a hub, such
// as one never attached, has no known model and is passed on with null.
void AnimationComponent::OnBodyContact(void* otherBody, const Float3& position, const Float3& normal) {
  auto* other = static_cast<phx::Body*>(otherBody);
  const BodyEventHub* hub = BodyEventHub::Find(other);
  const ModelInstance* otherModel = hub != nullptr ? hub->ownerRef.GetAs<ModelInstance>() : nullptr;
  // Its own parts touching each other are no hit.
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    if (other != nullptr && HostBody(instance, i) == other) return;
  }
  phx::RayHit contact;
  contact.hit = true;
  // A touch has no ray and no travelled distance, so the fraction is 0; the contact normal also
  // serves as the hit direction below.
  contact.fraction = 0.0f;
  contact.position = phx::ToVector4(position);
  contact.normal = phx::ToVector4(normal);
  contact.body = other;
  if (other != nullptr) contact.bodyRef.Assign(other);
  OnBodyHit(contact, normal, otherModel);
}

void AnimationComponent::PostBodyRefresh() { PostMember(OnBodyRefreshMember); }
void AnimationComponent::OnBodySignal() { PostMember(OnBodySignalMember); }

void AnimationComponent::BeginRestCount() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  // A value of -1 means the component is not counting. Repeated requests during a count stop here,
  // so they take no second slot.
  if (part == nullptr || entityHook.restingFrames != -1) return;
  entityHook.restingFrames = 0;
  // The counter holds the index of the last used slot, with -1 for an empty list. Going from 4 to
  // 5 therefore gives this caller slot 5, and the atomic add keeps two workers from getting the
  // same one.
  const int32_t slot = part->restingCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (slot >= RestingListCapacity) {
    // With the list full, the increment is taken back so the counter again names the last used
    // slot.
    part->restingCounter.fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  part->restingList[slot].Assign(this);
}

namespace {

// Takes slot i out of the resting list: the last slot moves into it.
// Main thread, after the workers.
void RemoveRestingSlot(AnimationComponentPart* part, int32_t i) {
  const int32_t top = part->restingCounter.load(std::memory_order_relaxed);
  if (i < 0 || i > top) return;
  // Order is not kept. With top 5 and i 2, slot 5 is copied into slot 2, slot 5 is emptied and the
  // counter becomes 4. When i is the top itself, there is nothing to move.
  if (i != top) part->restingList[i] = part->restingList[top];
  part->restingList[top].Release();
  part->restingCounter.store(top - 1, std::memory_order_relaxed);
}

}  // namespace

// State 1 means the ragdoll has come to rest and 0 that it woke; other values do nothing. At rest
// the component leaves the resting list, tells script and gives its bodies motion type 5.
void AnimationComponent::OnRestingChanged(int32_t state) {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (state == 1) {
    if (part != nullptr) {
      // A worker raises the counter before it finds the list full, so the value is capped to the
      // last valid index.
      const int32_t top = std::min(part->restingCounter.load(std::memory_order_relaxed), RestingListCapacity - 1);
      for (int32_t i = 0; i <= top; ++i) {
        if (part->restingList[i].Get() == this) {
          RemoveRestingSlot(part, i);
          break;
        }
      }
    }
    // Back to -1, which lets BeginRestCount start a new count later.
    entityHook.restingFrames = -1;
    PostMember(OnRagdollRestMember);
    for (int32_t i = 0; i < RigCount(instance); ++i) {
      if (AnimRigBody* body = RigBody(instance, i)) {
        PrepareMotionChange(body);
        body->motionType = 5;
      }
    }
  } else if (state == 0) {
    PostMember(OnRagdollWakeMember);
  }
}

// Holds the number of resting components to two limits, picking the lowest priorities first. It
// returns true when the total exceeded the soft limit and the budget was applied.
bool EnforceComponentBudget(int32_t softLimit, int32_t hardLimit) {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (part == nullptr) return false;
  // Workers only take slots during the frame's jobs; this pass runs on the
  // main thread after them, so plain loads and stores of the counter do.
  assert(IsComponentPartThread());
  int32_t top = part->restingCounter.load(std::memory_order_relaxed);
  // The counter is an index, so the number of slots is one more: top 3 means four components,
  // which a soft limit of 4 still allows.
  if (top + 1 <= softLimit) return false;
  EngineArray& candidates = part->budgetCandidates;
  if (candidates.capacity < top + 1) candidates.Reserve(top + 1, PointerWord);
  candidates.count = 0;
  int32_t waiting = 0;
  top = std::min(top, RestingListCapacity - 1);
  part->restingCounter.store(top, std::memory_order_relaxed);
  // The counter is read again on each round because RemoveRestingSlot lowers it.
  for (int32_t i = 0; i <= part->restingCounter.load(std::memory_order_relaxed); ++i) {
    auto* component = part->restingList[i].GetAs<AnimationComponent>();
    if (component == nullptr || component->retired) {
      // A gone component leaves no hole: the last slot takes its place.
      RemoveRestingSlot(part, i);
      // The former last component now sits in slot i, so the same index is looked at again.
      --i;
      continue;
    }
    const bool takesPart = component->instance != nullptr && component->instance->IsPhysicsDriven();
    if (!takesPart) {
      // Components without a physics-driven instance count toward the limits but cannot be picked
      // to bring the total down.
      ++waiting;
    } else {
      candidates.Grow(PointerWord, &component);
    }
  }
  const int32_t listed = candidates.count;
  int32_t excess = listed + waiting - softLimit;
  if (excess <= 0) return false;
  auto** begin = static_cast<AnimationComponent**>(candidates.items);
  // Ascending priority puts the least important first, and the stable sort keeps list order among
  // equals.
  std::stable_sort(begin, begin + listed,
                   [](const AnimationComponent* a, const AnimationComponent* b) { return a->priority < b->priority; });
  int32_t over = listed + waiting - hardLimit;
  // Past the hard limit, the surplus gets ApplyBudget(1) and the stretch between the limits gets
  // ApplyBudget(0). With soft 4, hard 6, seven listed and one waiting, over is 2 and excess
  // becomes 2: two components get 1, the next two get 0 and three are left alone.
  if (over > 0) excess = hardLimit - softLimit;
  // Walks the candidate array instead of the resting list, so a component that leaves the resting
  // list during ApplyBudget does not disturb the loop.
  for (int32_t i = 0; i < listed; ++i) {
    AnimationComponent* component = begin[i];
    if (over > 0) {
      --over;
      component->ApplyBudget(1);
    } else if (excess > 0) {
      --excess;
      component->ApplyBudget(0);
    } else {
      break;
    }
  }
  // Forgets the raw pointers, since the array holds no references and the components may be gone
  // by the next pass.
  candidates.count = 0;
  return true;
}

// Takes the soft limit from the first setting and the hard limit from the second. Until both
// settings are built, no limit is enforced.
bool RunContactLimitPass() {
  if (!AnimationRestingLimit.IsBuilt() || !AnimationRestingLimitSecond.IsBuilt()) return false;
  return EnforceComponentBudget(AnimationRestingLimit->Value(), AnimationRestingLimitSecond->Value());
}

}  // namespace engine
