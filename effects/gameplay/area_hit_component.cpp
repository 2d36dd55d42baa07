/*
 * Moves an entity along a velocity that script can rewrite, sweeps a query shape over each step
 * and posts script callbacks for a hit, for leaving the world or using up the range, and for
 * stalling. Update runs Tick, UpdateMatrix and Integrate in turn, and Integrate calls CheckHit
 * before it counts distance and checks for a stall. Tick needs flagC, flagB stops all work, and
 * flagD, set by a hit, stops the motion; Reset puts all three back for a new run. The thunks
 * expose fields and methods to script through one static table.
 */
#include "effects/gameplay/area_hit_component.h"

#include <cmath>
#include <new>
#include <vector>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_callbacks.h"
#include "effects/gameplay/gameplay_signatures.h"
#include "physics/physics_runtime.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"
#include "script/values/script_vector.h"

namespace engine::gameplay {

namespace {

constexpr float kEpsilonSquared = AreaHitEpsilon * AreaHitEpsilon;
// The direction every hit record starts from before its own is set.
constexpr Float3 kStockDirection{0.0f, 1.0f, 0.0f};

Vector4 V4(const Float3& v) { return {v.x, v.y, v.z, 0.0f}; }
Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }

// The comparisons are strict and a NaN fails them, so a position that is not a number counts as
// outside.
bool InsideWorld(const Float3& p) {
  return std::fabs(p.x) < AreaWorldExtent && std::fabs(p.y) < AreaWorldExtent && std::fabs(p.z) < AreaWorldExtent;
}

}  // namespace

// ---- query shapes -----------------------------------------------------------------------

bool QueryShape::Test(const phx::QueryWorld&, const Float3&, const Matrix4&, const phx::QueryFilter&,
                      phx::RayHit*) const {
  return false;
}

void QueryShape::Release(QueryShape* shape) {
  // fetch_sub gives the count before the decrease, so 1 means the last reference has just gone.
  // The acquire-release order makes other threads' writes visible before the delete.
  if (shape != nullptr && shape->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete shape;
}

bool RayQueryShape::Test(const phx::QueryWorld& world, const Float3& from, const Matrix4& to,
                         const phx::QueryFilter& filter, phx::RayHit* hit) const {
  if (!world.CastSegment(V4(from), V4(to.GetTranslation()), filter, hit) || !hit->HasHit()) return false;
  hit->SetPosition(hit->GetPosition());
  return true;
}

bool SphereQueryShape::Test(const phx::QueryWorld& world, const Float3& from, const Matrix4& to,
                            const phx::QueryFilter& filter, phx::RayHit* hit) const {
  return world.CastSphere(V4(from), V4(to.GetTranslation()), radius, filter, hit) && hit->HasHit();
}

bool ShapeQueryShape::Test(const phx::QueryWorld& world, const Float3& from, const Matrix4& to,
                           const phx::QueryFilter& filter, phx::RayHit* hit) const {
  thread_local std::vector<phx::RayHit> hits;
  hits.clear();
  // The box keeps one rotation for the whole sweep, the one of the end matrix, or none when
  // useMatrix is off.
  const Quaternion rotation = useMatrix ? Quaternion::FromMatrix(to) : Quaternion::Identity();
  if (!world.SweepBox(V4(from), V4(to.GetTranslation()), V4(halfExtents), rotation, filter, &hits) || hits.empty()) {
    return false;
  }
  *hit = hits.front();  // the body reference takes its count
  // The vector outlives the call, so without this its hits would hold on to their bodies until
  // this thread's next sweep.
  hits.clear();
  return hit->HasHit();
}

QueryShape* QueryShapeOf(ScriptObject* object) { return CountedNativeOf<QueryShape>(object); }

bool InstallQueryShape(ScriptObject* object, QueryShape* shape) {
  if (object == nullptr || shape == nullptr) return false;
  // The reference is taken before installing because the holder keeps it on success. On failure it
  // is given back, which deletes a shape that nobody else holds.
  shape->AddRef();
  if (CountedNativeHolder<QueryShape>::Install(object, shape)) return true;
  QueryShape::Release(shape);
  return false;
}

// ---- the component ------------------------------------------------------------------------

AreaHitComponent::AreaHitComponent() : EntityComponent(ComponentOrder) { NewDefaultScriptVector3(&areaVector); }

AreaHitComponent::~AreaHitComponent() {
  areaVector.Reset();
  areaObjectB.Reset();
  queryFilter.Reset();
  weakSelf.Release();
  if (selfBlock != nullptr) WeakRefBlock::DetachTarget(&selfBlock);
  Detach();
}

AreaHitComponent* AreaHitComponent::Create() { return new (std::nothrow) AreaHitComponent(); }

void AreaHitComponent::Release(AreaHitComponent* component) {
  if (component != nullptr && component->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete component;
}

void AreaHitComponent::OnAttach(Entity*) { Register(); }
void AreaHitComponent::OnDetach(Entity*) { Unregister(); }

bool AreaHitComponent::Update() {
  const Entity* entity = GetEntity();
  Tick(PhysicsScene::GetQueryWorld(), entity != nullptr ? entity->GetUpdateDeltaTime() : FrameDeltaTime);
  return true;
}

void AreaHitComponent::Tick(const phx::QueryWorld* world, float dt) {
  if (flagC == 0) return;
  const Entity* entity = GetEntity();
  // Without an entity the step starts from the identity matrix and its result is thrown away,
  // though the distance counter still advances.
  UpdateMatrix(world, entity != nullptr ? entity->WorldMatrix() : Matrix4::Identity(), dt);
}

ScriptObject* AreaHitComponent::GetScriptObject() const {
  auto* object = weakSelf.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

// The script writes the boxed velocity freely; one that is not finite would
// carry the entity to no position, so the area then does not move.
bool AreaHitComponent::Velocity(Float3* out) const {
  return areaVector && !areaVector->IsDestroyed() && ReadFiniteScriptVector3(areaVector, out);
}

// Puts a callback without arguments on the VM's event queue. Nothing is sent when the script
// object is gone or its class has no VM.
void AreaHitComponent::Post(int32_t slot) {
  ScriptObject* self = GetScriptObject();
  if (self == nullptr) return;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(self);
  if (ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr) {
    PostNoArgumentCallback(&vm->EventQueue(), self, AreaHitComponentTable()->HandleAt(slot));
  }
}

void AreaHitComponent::PostOnAreaEventC() { Post(OnAreaEventCSlot); }

void AreaHitComponent::UpdateMatrix(const phx::QueryWorld* world, Matrix4 m, float dt) {
  // flagB ends the run: no motion, no matrix write and no events from here until it is cleared, by
  // Reset or by script.
  if (flagB != 0) return;
  // Works on the local copy of the matrix. Even when Integrate returns early, as after a hit, the
  // matrix is written back and the tests below still run.
  Integrate(world, dt, &m);
  if (Entity* entity = GetEntity()) entity->SetWorldMatrix(m);
  if (!InsideWorld(m.GetTranslation())) {
    if (flagB == 0) {
      Post(OnAreaEventBSlot);
      flagB = 1;
    }
  } else if (amountB > amountA) {
    // The distance travelled has passed amountA. flagB is left alone, so the event is posted on
    // every further update until flagB is set or the amounts change.
    Post(OnAreaEventBSlot);
  }
}

void AreaHitComponent::Integrate(const phx::QueryWorld* world, float dt, Matrix4* m) {
  Float3 velocity;
  // An earlier hit or an unreadable velocity leaves the matrix as it is, and the distance and
  // stall counters stand still too.
  if (flagD != 0 || !Velocity(&velocity)) return;
  Float3 t = m->GetTranslation();
  if (started == 0) {
    started = 1;
    start = t;
  }
  // The velocity is changed before the move: at 10 with a vectorA of -10 and dt 0.1 it becomes 9
  // and the step is 0.9, not 1. Writing it back lets the next step build on it and shows script
  // the current value.
  velocity += vectorA * dt;
  WriteScriptVector3(areaVector, velocity);
  // At rest at its start there is nothing to sweep. A still area that has left its start goes on,
  // so it is still tested for hits and stalls.
  if (LengthSquared(velocity) < kEpsilonSquared && LengthSquared(start - t) < kEpsilonSquared) return;
  // Used once, then cleared. The direction falls back from the velocity to the way towards the
  // start, then to straight up. The start and the distance counter shift by the launch while the
  // entity's position does not, so a launch uses up part of the range.
  if (flagE != 0) {
    flagE = 0;
    Float3 dir = velocity;
    if (LengthSquared(dir) < kEpsilonSquared) dir = start - t;
    dir = LengthSquared(dir) < kEpsilonSquared ? Float3{0.0f, 1.0f, 0.0f} : Normalize(dir);
    const float launch = amountC + AreaLaunchDistance;
    start += dir * launch;
    amountB += launch;
  }
  const Float3 previous = t;
  t += velocity * dt;
  m->SetTranslation(t);
  // Turned before the hit test because a box shape with useMatrix sweeps with this rotation.
  // vectorB is a rate, scaled by dt.
  m->MultiplyInPlace(Matrix4::FromAngles(vectorB * dt), MatrixOrder::World);
  CheckHit(world, previous, m, velocity);
  // Measured after CheckHit, which may have pulled the matrix back: a step of 2 stopped after 1.2
  // adds 1.2.
  amountB += Length(m->GetTranslation() - previous);
  StallCheck(dt);
}

void AreaHitComponent::StallReset() {
  stallMark = amountB;
  limitC = 0.0f;
}

// Expects more than limitA of travel within a time of limitB. With limitA 2, limitB 0.5 and a mark
// of 10, a distance of 12.5 opens a new window; at 11 with limitC 0.6 the event is posted first,
// so a lasting stall repeats it once per window.
void AreaHitComponent::StallCheck(float dt) {
  if (!(limitA > 0.0f)) return;
  // Reset leaves limitC at -1, meaning that no window is open yet.
  if (limitC < 0.0f) StallReset();
  if (amountB > stallMark + limitA) {
    StallReset();
  } else if (limitC > limitB) {
    Post(OnAreaEventDSlot);
    StallReset();
  }
  limitC += dt;
}

void AreaHitComponent::CheckHit(const phx::QueryWorld* world, const Float3& previous, Matrix4* m,
                                const Float3& velocity) {
  const QueryShape* shape = areaObjectB && !areaObjectB->IsDestroyed() ? QueryShapeOf(areaObjectB.Get()) : nullptr;
  const script::QueryFilter* filter =
      queryFilter && !queryFilter->IsDestroyed() ? script::QueryFilterOf(queryFilter) : nullptr;
  if (shape == nullptr || filter == nullptr || world == nullptr) return;
  phx::RayHit hit;
  if (!shape->Test(*world, previous, *m, *filter, &hit)) return;
  // Set before anything is reported, so the area stops even when no script object is left to hear
  // of it; Reset lets it move again.
  flagD = 1;
  Float3 at = F3(hit.GetPosition());
  const Float3 back = at - previous;
  const float distance = Length(back);
  // With previous at 0, the hit at 10 and amountC 2 the area stops at 10 - 10 x 0.2 = 8; with
  // amountC 12 it goes back to previous. The test on distance avoids dividing by almost zero.
  if (amountC > AreaHitEpsilon && distance > AreaHitEpsilon) {
    // Stand off from the hit along the way back, never behind the start.
    at = distance < amountC ? previous : at - back * (amountC / distance);
  }
  m->SetTranslation(at);
  script::HitRecord record(hit);
  record.InitWithDirection(hit, kStockDirection);
  // An area that barely moves has no usable direction of travel, so the matrix's third row stands
  // in.
  const Float3 direction =
      LengthSquared(velocity) < kEpsilonSquared ? Float3{m->m[2][0], m->m[2][1], m->m[2][2]} : velocity;
  record.SetDirectionFrom(direction);
  ScriptObject* self = GetScriptObject();
  if (self == nullptr) return;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(self);
  if (ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr) {
    PostHitCallback(&vm->EventQueue(), self, AreaHitComponentTable()->HandleAt(OnTargetHitSlot), record);
  }
}

// Readies the area for another run. The limits limitA and limitB, amountA, amountC, flagA,
// vectorA, vectorB, the shape and the filter's other settings keep their values.
void AreaHitComponent::Reset() {
  if (areaVector && !areaVector->IsDestroyed()) WriteScriptVector3(areaVector, DefaultVector3);
  // The filter forgets the objects it passed by; its storage stays.
  if (script::QueryFilter* filter =
          queryFilter && !queryFilter->IsDestroyed() ? script::QueryFilterOf(queryFilter) : nullptr) {
    filter->ignored.clear();
  }
  flagB = 0;
  flagC = 1;
  flagD = 0;
  flagE = 0;
  amountB = 0.0f;
  started = 0;
  start = {0.0f, 0.0f, 0.0f};
  limitC = -1.0f;
  stallMark = 0.0f;
}

void AreaHitComponent::PrepareFilter() {
  script::QueryFilter* filter =
      queryFilter && !queryFilter->IsDestroyed() ? script::QueryFilterOf(queryFilter) : nullptr;
  if (filter == nullptr) return;
  // Changes the script's own filter object, so whatever else uses that object sees it too.
  // SetObjectField calls this on assignment; a later change of flagA through its setter does not
  // reach kind by itself.
  filter->flags |= FilterAreaFlag;
  if (flagA != 0) filter->kind = 4;
}

// ---- thunks ------------------------------------------------------------------------------

namespace {

void* AreaSelf(ScriptObject* self) { return CountedNativeOf<AreaHitComponent>(self); }

// Shared frame of the property thunks: resolves the native component, runs the body, ends the
// call. When the start or the body fails, EndCall is skipped and the thunk still returns true.
template <class Body>
bool AreaProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Body&& body) {
  AreaHitComponent* area = nullptr;
  if (!BeginPropertyCall<AreaHitComponent, &AreaSelf>(vm, self, argc, value, &area)) return true;
  if (!body(*area)) return true;
  return EndCall(vm);
}

template <ScriptRef AreaHitComponent::*Field>
bool GetObjectField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [value](AreaHitComponent& a) {
    ReturnObject(value, (a.*Field).Get());
    return true;
  });
}
template <ScriptRef AreaHitComponent::*Field>
bool SetObjectField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [vm, value](AreaHitComponent& a) {
    ScriptArguments args(vm, value);
    ScriptRef object = args.ObjectRef(0);
    if (args.Failed()) return false;
    a.*Field = object;
    if constexpr (Field == &AreaHitComponent::queryFilter) a.PrepareFilter();
    return true;
  });
}

template <float AreaHitComponent::*Field>
bool GetFloatField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [value](AreaHitComponent& a) {
    ReturnFloat(value, a.*Field);
    return true;
  });
}
template <float AreaHitComponent::*Field>
bool SetFloatField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [vm, value](AreaHitComponent& a) {
    ScriptArguments args(vm, value);
    const float v = FiniteFloatArg(args, 0);
    if (args.Failed()) return false;
    a.*Field = v;
    return true;
  });
}

template <uint8_t AreaHitComponent::*Field>
bool GetBoolField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [value](AreaHitComponent& a) {
    ReturnBool(value, a.*Field != 0);
    return true;
  });
}
template <uint8_t AreaHitComponent::*Field>
bool SetBoolField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [vm, value](AreaHitComponent& a) {
    ScriptArguments args(vm, value);
    const bool v = args.Bool(0);
    if (args.Failed()) return false;
    a.*Field = v ? 1 : 0;
    return true;
  });
}

// Vector properties hand out a new vector object on every read.
template <Float3 AreaHitComponent::*Field>
bool GetVectorField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [value](AreaHitComponent& a) {
    ScriptRef boxed;
    NewScriptVector3(a.*Field, &boxed);
    ReturnObject(value, std::move(boxed));
    return true;
  });
}
template <Float3 AreaHitComponent::*Field>
bool SetVectorField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [vm, value](AreaHitComponent& a) {
    ScriptArguments args(vm, value);
    Float3 v;
    const bool read = FiniteVector3Arg(args, 0, &v);
    if (args.Failed()) return false;
    // A vector that could not be read, without the call having failed, is ignored: the old value
    // stays and the call ends normally.
    if (read) a.*Field = v;
    return true;
  });
}

bool GetEntityField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [value](AreaHitComponent& a) {
    ScriptRef entity;
    a.GetEntityScriptObject(&entity);
    ReturnObject(value, std::move(entity));
    return true;
  });
}
bool SetEntityField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AreaProperty(vm, self, argc, value, [vm, value](AreaHitComponent& a) {
    ScriptArguments args(vm, value);
    ScriptRef entity = args.ObjectRef(0);
    if (args.Failed()) return false;
    a.SetEntityFromScriptRef(&entity);
    return true;
  });
}

// Unlike in AreaProperty, the body has no result and EndCall runs even after a failed argument, so
// a body that reads arguments must test args.Failed() before it acts.
template <int32_t Arity, class Body>
bool AreaMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Body&& body) {
  AreaHitComponent* area = nullptr;
  if (!BeginMethodCall<AreaHitComponent, &AreaSelf>(vm, self, argc, Arity, argv, &area)) return true;
  ScriptArguments args(vm, argv);
  body(*area, args);
  return EndCall(vm);
}

bool CreateEntityThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AreaMethod<1>(vm, self, argc, argv, [](AreaHitComponent& a, ScriptArguments& args) {
    const EngineString& name = args.String(0);
    if (!args.Failed()) a.CreateEntity(name.CStr());
  });
}
bool SetActiveThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AreaMethod<1>(vm, self, argc, argv, [](AreaHitComponent& a, ScriptArguments& args) {
    const bool on = args.Bool(0);
    if (!args.Failed()) a.SetActive(on);
  });
}
bool StoppedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AreaMethod<0>(vm, self, argc, argv,
                       [result](AreaHitComponent& a, ScriptArguments&) { ReturnBool(result, a.flagD != 0); });
}
bool SetLaunchThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AreaMethod<1>(vm, self, argc, argv, [](AreaHitComponent& a, ScriptArguments& args) {
    const bool on = args.Bool(0);
    if (!args.Failed()) a.SetLaunch(on);
  });
}
bool ResetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AreaMethod<0>(vm, self, argc, argv, [](AreaHitComponent& a, ScriptArguments&) { a.Reset(); });
}
// Accepted and ignored: the class shares the member with animated models.
bool IgnoredThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AreaMethod<2>(vm, self, argc, argv, [](AreaHitComponent&, ScriptArguments&) {});
}

}  // namespace

ScriptBindingTable* AreaHitComponentTable() {
  using A = AreaHitComponent;
  // Built on the first call and shared from then on. The 23 entries take slots 0 to 22, and the
  // numbers must not collide with the slot constants that Post looks up through HandleAt.
  static ScriptBindingTableOf<23> table([](ScriptBindingTableOf<23>& t) {
    t.AddProperty(0x852fa055u, &GetObjectField<&A::queryFilter>, &SetObjectField<&A::queryFilter>,
                  ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0xec2c8fa4u, &GetObjectField<&A::areaObjectB>, &SetObjectField<&A::areaObjectB>,
                  ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0x8e5a0472u, &GetObjectField<&A::areaVector>, &SetObjectField<&A::areaVector>,
                  ScriptPropertyPlainField, t.Slot(2));
    // Reading this gives a fresh copy, so script must assign the property to change it. areaVector
    // above hands out the stored object itself, and writes to its fields reach the motion
    // directly.
    t.AddProperty(0x935b9de7u, &GetVectorField<&A::vectorA>, &SetVectorField<&A::vectorA>,
                  ScriptPropertyNativeAccessors, t.Slot(3));
    t.AddProperty(0xe9365c41u, &GetVectorField<&A::vectorB>, &SetVectorField<&A::vectorB>,
                  ScriptPropertyNativeAccessors, t.Slot(4));
    t.AddMethod(0xa880d0d3u, &CreateEntityThunk, CheckSignatureVoidString, t.Slot(5));
    t.AddProperty(0x9a5e2683u, &GetEntityField, &SetEntityField, ScriptPropertyNativeAccessors, t.Slot(6));
    t.AddProperty(0x517abef3u, &GetFloatField<&A::limitA>, &SetFloatField<&A::limitA>, ScriptPropertyPlainField,
                  t.Slot(7));
    t.AddProperty(0x477ef3c0u, &GetFloatField<&A::limitB>, &SetFloatField<&A::limitB>, ScriptPropertyPlainField,
                  t.Slot(8));
    t.AddProperty(0xb5564265u, &GetFloatField<&A::amountA>, &SetFloatField<&A::amountA>, ScriptPropertyPlainField,
                  t.Slot(9));
    t.AddProperty(0x383b8b1cu, &GetFloatField<&A::amountB>, &SetFloatField<&A::amountB>, ScriptPropertyPlainField,
                  t.Slot(10));
    t.AddProperty(0x250f9e3au, &GetFloatField<&A::amountC>, &SetFloatField<&A::amountC>, ScriptPropertyPlainField,
                  t.Slot(11));
    t.AddProperty(0xf3cfac00u, &GetBoolField<&A::flagB>, &SetBoolField<&A::flagB>, ScriptPropertyPlainField,
                  t.Slot(12));
    t.AddProperty(0x2302542du, &GetBoolField<&A::flagA>, &SetBoolField<&A::flagA>, ScriptPropertyPlainField,
                  t.Slot(13));
    // These four have no thunk here: the component posts to them by slot.
    t.AddMember(A::OnTargetHitHash, A::OnTargetHitSlot);
    t.AddMember(A::OnAreaEventBHash, A::OnAreaEventBSlot);
    t.AddMember(A::OnAreaEventCHash, A::OnAreaEventCSlot);
    t.AddMember(A::OnAreaEventDHash, A::OnAreaEventDSlot);
    t.AddMethod(0x2ee7d507u, &SetActiveThunk, CheckSignatureVoidBool, t.Slot(18));
    t.AddMethod(0x8dfcc616u, &StoppedThunk, CheckSignatureBoolNoArgs, t.Slot(19));
    t.AddMethod(0xbf802f6du, &SetLaunchThunk, CheckSignatureVoidBool, t.Slot(20));
    t.AddMethod(0x744b8f32u, &ResetThunk, CheckSignatureVoidNoArgs, t.Slot(21));
    t.AddMethod(0xc49bd092u, &IgnoredThunk, CheckSignatureVoidStringFloat, t.Slot(22));
  });
  return &table;
}

}  // namespace engine::gameplay
