/*
 * Binds three component classes (path follower, motion and velocity tracker), the entity reference
 * class and a few global functions to the script VM. Each class has a slot table built on first
 * use that pairs hashed member names with thunks; a thunk checks the call, reads the arguments and
 * forwards to the native object. Register handlers hook into the ScriptEnvironment under the class
 * hash, and when they run they attach the table to the script class and, for two components,
 * publish the handle of a script member. The unregister functions undo this, so those handles are
 * only meaningful between the two. Components share one traits template, while entity references
 * resolve their entity on every call and have a class slot and an instance pool of their own.
 */
#include "core/entity/entity_classes.h"

#include <cstdio>
#include <new>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/motion_component.h"
#include "core/entity/path_follower.h"
#include "core/entity/velocity_tracker.h"
#include "engine/script/script_environment.h"
#include "script/binding/class_registration.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/motion_thunks.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

namespace e = expect;
// These are constexpr because they are passed as template arguments to CheckSignatureOf, which
// makes each distinct signature its own checker function.
constexpr ExpectedType kOrientation = e::Class(ScriptOrientationClassHash);
constexpr ExpectedType kMatrix = e::Class(0xca91fe1du);
constexpr ExpectedType kNodeAttachment = e::Class(0x8c68a61du);
constexpr ExpectedType kEntityRef = e::Class(EntityRefClassHash);
// The entity property has the same hash in all three component tables. The create method is shared
// by the path follower and motion tables only.
constexpr uint32_t kEntityProperty = 0x9a5e2683u;
constexpr uint32_t kCreateEntityMethod = 0xa880d0d3u;

// ---- Thunks shared by the component classes --------------------------------

// Component instances hold their own native type: accessors take the
// holder's word.
template <class C, class Get>
bool Getter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Get get) {
  return motion_thunks::Getter<C, motion_thunks::ByHolder>(vm, self, argc, value, get);
}
template <class C, class Set>
bool Setter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Set set) {
  return motion_thunks::Setter<C, motion_thunks::ByHolder>(vm, self, argc, value, set);
}
// Each of these variable templates is the address of a thunk with the member pointer F fixed at
// compile time. FloatGetter<&P::turn> and FloatGetter<&P::endTime> are therefore two different
// functions, and a table entry needs no extra data to say which field it serves.
template <auto F>
constexpr auto FloatGetter = &motion_thunks::FloatGet<F, motion_thunks::ByHolder>;
template <auto F>
constexpr auto FloatSetter = &motion_thunks::FloatSet<F, motion_thunks::ByHolder>;
// A field the update computes with (a time, a scale, an angle or a rate):
// infinity is refused too, since a step over it gives no number.
template <auto F>
constexpr auto FiniteFloatSetter = &motion_thunks::FiniteFloatSet<F, motion_thunks::ByHolder>;
template <auto F>
constexpr auto BoolGetter = &motion_thunks::BoolGet<F, motion_thunks::ByHolder>;
template <auto F>
constexpr auto BoolSetter = &motion_thunks::BoolSet<F, motion_thunks::ByHolder>;
// Object fields: a counted reference, swapped under the component's lock.
template <auto F>
constexpr auto ObjectGetter = &motion_thunks::LockedRefGet<F, motion_thunks::ByHolder>;
template <auto F>
constexpr auto ObjectSetter = &motion_thunks::LockedRefSet<F, motion_thunks::ByHolder>;

// Used for the entity property of every component table. The component fills a local reference
// with its entity's script object, and that reference is then moved into the return value.
template <class C>
bool EntityGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<C>(vm, self, argc, value, [](C* n, ScriptValue* v) {
    ScriptRef out;
    n->GetEntityScriptObject(&out);
    ReturnObject(v, static_cast<ScriptRef&&>(out));
  });
}
// A script links a component to an entity for the component to work on
// it: no script member enters it into the entity's component list, so the
// link does (a component outside the list never hears the entity's
// transform updates). It leaves the list of the entity it had; native
// owners link and list on their own and are not touched by this.
template <class C, class Link>
void LinkListed(C* component, Link link) {
  // The order matters. Unregister has to run while the component still points at its old entity,
  // and Register once link() has set the new one; linking first would leave the component in the
  // old entity's list with nothing pointing back to it.
  component->Unregister();
  link();
  component->Register();
}

// The argument is read and checked before LinkListed starts, so a bad value leaves the component
// linked and listed where it was.
template <class C>
bool EntitySet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<C>(vm, self, argc, value, [](C* n, ScriptArguments& a) {
    ScriptRef ref(a.Object(0));
    if (!a.Failed()) LinkListed(n, [&] { n->SetEntityFromScriptRef(&ref); });
  });
}

// Common frame for component methods. Arity is the argument count the call must have, and call
// runs only after BeginMethodCall has accepted the count and found the native object. If it
// refuses, the thunk returns true at once without EndCall; otherwise the thunk's result is
// whatever EndCall gives.
template <class C, int Arity, class Call>
bool Method(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  C* native = nullptr;
  if (!BeginMethodCall(vm, self, argc, Arity, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  call(native, args);
  return EndCall(vm);
}

// CreateEntity takes the place of the link step in LinkListed, so the component leaves its old
// entity's list, gets the new entity and is then listed there. The name is checked first, and a
// bad one changes nothing.
template <class C>
bool CreateEntityThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<C, 1>(vm, self, argc, argv, [](C* n, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) LinkListed(n, [&] { n->CreateEntity(name.CStr()); });
  });
}

// ---- Path follower ----------------------------------------------------------

bool StartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<PathFollower, 0>(vm, self, argc, argv, [](PathFollower* p, ScriptArguments&) { p->Start(); });
}
bool StopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<PathFollower, 0>(vm, self, argc, argv, [](PathFollower* p, ScriptArguments&) { p->Stop(); });
}

using PathTable = ScriptBindingTableOf<16>;
// The last of the 16 slots, numbered 0 to 15. It has a name because BuildPathTable fills it and
// RegisterPathFollowerClass later reads the handle back from the same place.
constexpr int32_t kPathFinishedSlot = PathTable::Slot(15);

// Runs once, from the static table in GetPathFollowerTable. Each slot from 0 to 15 is used exactly
// once, so a new member needs a larger PathTable as well as a free slot number, and moving the
// last entry means changing kPathFinishedSlot.
void BuildPathTable(PathTable& t) {
  constexpr uint32_t Field = ScriptPropertyPlainField;
  using P = PathFollower;
  // Unlike the plain fields below, setting this one does more than store a value: it moves the
  // component between entity lists. It is therefore flagged as having native accessors instead of
  // being a plain field.
  t.AddProperty(kEntityProperty, &EntityGet<P>, &EntitySet<P>, ScriptPropertyNativeAccessors, t.Slot(0));
  t.AddMethod(0x1720e4e2u, &StartThunk, &CheckSignatureVoid, t.Slot(1));
  t.AddMethod(0x97e255deu, &StopThunk, &CheckSignatureVoid, t.Slot(2));
  t.AddProperty(0x2032e9bcu, ObjectGetter<&P::path>, ObjectSetter<&P::path>, Field, t.Slot(3));
  t.AddProperty(0x7a649949u, ObjectGetter<&P::pathOffsets>, ObjectSetter<&P::pathOffsets>, Field, t.Slot(4));
  // This and the next four floats feed the update's arithmetic, so they take the setter that also
  // refuses infinity.
  t.AddProperty(0x459b491du, FloatGetter<&P::segmentTime>, FiniteFloatSetter<&P::segmentTime>, Field, t.Slot(5));
  t.AddProperty(0xed9761f5u, FloatGetter<&P::endTime>, FiniteFloatSetter<&P::endTime>, Field, t.Slot(6));
  t.AddProperty(0xcd03b073u, FloatGetter<&P::offsetScale>, FiniteFloatSetter<&P::offsetScale>, Field, t.Slot(7));
  t.AddProperty(0x550eabceu, FloatGetter<&P::turn>, FiniteFloatSetter<&P::turn>, Field, t.Slot(8));
  t.AddProperty(0xb54d15fbu, FloatGetter<&P::turnRate>, FiniteFloatSetter<&P::turnRate>, Field, t.Slot(9));
  t.AddProperty(0x9f4bb334u, BoolGetter<&P::continueAtEnd>, BoolSetter<&P::continueAtEnd>, Field, t.Slot(10));
  t.AddProperty(0x3f110e83u, BoolGetter<&P::localVelocity>, BoolSetter<&P::localVelocity>, Field, t.Slot(11));
  t.AddProperty(0x1f50bc4du, BoolGetter<&P::relativeMotion>, BoolSetter<&P::relativeMotion>, Field, t.Slot(12));
  t.AddProperty(0x91478819u, ObjectGetter<&P::frame>, ObjectSetter<&P::frame>, Field, t.Slot(13));
  t.AddMethod(kCreateEntityMethod, &CreateEntityThunk<P>, &CheckSignatureVoidString, t.Slot(14));
  // AddMember takes no thunk: the entry exists for its handle, which native code gets through
  // PathFinishedMember() after registration.
  t.AddMember(0x2ded007au, kPathFinishedSlot);
}

// ---- Motion ------------------------------------------------------------------

using MotionTable = ScriptBindingTableOf<16>;
constexpr int32_t kMotionAlertSlot = MotionTable::Slot(15);

// Slots 0 to 15 are each used once, as in the path table, but in another order: here the entity
// property is in slot 14 and the create method in slot 13. Slot numbers mean something only within
// their own table, so they can't be carried over from one class to another.
void BuildMotionTable(MotionTable& t) {
  constexpr uint32_t Field = ScriptPropertyPlainField;
  using M = MotionComponent;
  t.AddProperty(0x78d235c1u, BoolGetter<&M::worldSpaceVelocity>, BoolSetter<&M::worldSpaceVelocity>, Field, t.Slot(0));
  t.AddProperty(0x5c41294eu, ObjectGetter<&M::velocity>, ObjectSetter<&M::velocity>, Field, t.Slot(1));
  t.AddProperty(0x2984850au, ObjectGetter<&M::acceleration>, ObjectSetter<&M::acceleration>, Field, t.Slot(2));
  t.AddProperty(0x8c6944e6u, ObjectGetter<&M::damping>, ObjectSetter<&M::damping>, Field, t.Slot(3));
  t.AddProperty(0x7a132011u, ObjectGetter<&M::angularVelocity>, ObjectSetter<&M::angularVelocity>, Field, t.Slot(4));
  t.AddProperty(0xda4d63d6u, ObjectGetter<&M::angularAcceleration>, ObjectSetter<&M::angularAcceleration>, Field,
                t.Slot(5));
  t.AddProperty(0xfd5088beu, ObjectGetter<&M::angularDamping>, ObjectSetter<&M::angularDamping>, Field, t.Slot(6));
  t.AddProperty(0xe02f7010u, ObjectGetter<&M::targetDirection>, ObjectSetter<&M::targetDirection>, Field, t.Slot(7));
  t.AddProperty(0xa76cf9f6u, ObjectGetter<&M::targetNode>, ObjectSetter<&M::targetNode>, Field, t.Slot(8));
  // turnThreshold, maxTurnRate and alertAngle use the ordinary float setter, without the extra
  // refusal of infinity that the path follower's floats have. Code that reads them can't assume a
  // finite value.
  t.AddProperty(0xc32a2e99u, FloatGetter<&M::turnThreshold>, FloatSetter<&M::turnThreshold>, Field, t.Slot(9));
  t.AddProperty(0xe9365c41u, FloatGetter<&M::maxTurnRate>, FloatSetter<&M::maxTurnRate>, Field, t.Slot(10));
  t.AddProperty(0xe79df704u, ObjectGetter<&M::turnOutput>, ObjectSetter<&M::turnOutput>, Field, t.Slot(11));
  t.AddProperty(0x2ccb72aau, FloatGetter<&M::alertAngle>, FloatSetter<&M::alertAngle>, Field, t.Slot(12));
  t.AddMethod(kCreateEntityMethod, &CreateEntityThunk<M>, &CheckSignatureVoidString, t.Slot(13));
  t.AddProperty(kEntityProperty, &EntityGet<M>, &EntitySet<M>, ScriptPropertyNativeAccessors, t.Slot(14));
  t.AddMember(0x0536e8f1u, kMotionAlertSlot);
}

// ---- Velocity tracker -----------------------------------------------------------

using TrackerTable = ScriptBindingTableOf<3>;

// The smallest table: three properties and no methods. A tracker gets its entity from script only
// through the entity property, since it has no create method.
void BuildTrackerTable(TrackerTable& t) {
  constexpr uint32_t Field = ScriptPropertyPlainField;
  using V = VelocityTracker;
  // This hash and the next one also appear in the motion table for its velocity and
  // angularVelocity. That is no clash, because each class has its own table.
  t.AddProperty(0x5c41294eu, ObjectGetter<&V::linearVelocity>, ObjectSetter<&V::linearVelocity>, Field, t.Slot(0));
  t.AddProperty(0x7a132011u, ObjectGetter<&V::angularVelocity>, ObjectSetter<&V::angularVelocity>, Field, t.Slot(1));
  t.AddProperty(kEntityProperty, &EntityGet<V>, &EntitySet<V>, ScriptPropertyNativeAccessors, t.Slot(2));
}

// ---- The component classes as native classes -------------------------------------

template <class C, uint32_t Hash, ScriptBindingTable* (*TableOf)(), InstanceHookKind HookKind, bool Fin>
struct ComponentClassTraits {
  using Native = C;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  // The path follower and motion classes, which each have a script member with a published handle,
  // use BindWeakSelf and are finalized. The tracker has no such member and uses Ignore without
  // finalizing.
  static constexpr InstanceHookKind Hook = HookKind;
  static constexpr bool Finalize = Fin;
  // TableOf is a function and not a table address, so the table is built when first asked for and
  // does not depend on static initialisation order.
  static ScriptBindingTable* Table() { return TableOf(); }
  // With nothrow, a failed allocation yields null instead of an exception, so whoever calls this
  // has to expect null.
  static C* CreateDefault() { return new (std::nothrow) C(); }
};

using PathFollowerScript = NativeScriptClass<ComponentClassTraits<PathFollower, PathFollowerClassHash,
                                                                  &GetPathFollowerTable, InstanceHookKind::BindWeakSelf, true>>;
using MotionScript =
    NativeScriptClass<ComponentClassTraits<MotionComponent, MotionClassHash, &GetMotionTable, InstanceHookKind::BindWeakSelf, true>>;
using TrackerScript = NativeScriptClass<ComponentClassTraits<VelocityTracker, VelocityTrackerClassHash,
                                                             &GetVelocityTrackerTable, InstanceHookKind::Ignore, false>>;

// ---- Entity references -------------------------------------------------------------

void* EntitySelf(ScriptObject* self) { return ResolveEntityObject(self); }

// The counterpart of Method for entity references. The difference is the EntitySelf resolver: the
// entity is looked up from the script object on every call and not kept between calls, so a
// reference with no entity behind it is turned away before call runs.
template <int Arity, class Call>
bool EntityMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  Entity* entity = nullptr;
  if (!BeginMethodCall<Entity, &EntitySelf>(vm, self, argc, Arity, argv, &entity)) return true;
  ScriptArguments args(vm, argv);
  call(entity, args);
  return EndCall(vm);
}

// () -> a new boxed value.
template <void (*Make)(const Entity*, ScriptRef*)>
bool NewValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The lambda receives only the entity and the arguments, so the result pointer has to be
  // captured for the new value to be written through it.
  return EntityMethod<0>(vm, self, argc, argv, [result](Entity* entity, ScriptArguments&) {
    ScriptRef out;
    Make(entity, &out);
    ReturnObject(result, static_cast<ScriptRef&&>(out));
  });
}
// NewValueThunk needs a plain function of one fixed shape as its template argument. These small
// wrappers give the entity's methods that shape.
void MakeScale(const Entity* e, ScriptRef* out) { e->NewWorldScaleVector(out); }
void MakeOrientation(const Entity* e, ScriptRef* out) { e->NewWorldOrientation(out); }
void MakeOrientationVector(const Entity* e, ScriptRef* out) { e->NewWorldOrientationVector(out); }
void MakePosition(const Entity* e, ScriptRef* out) { e->NewWorldPositionVector(out); }
// The axis index is fixed here: 0 for X, 1 for Y and 2 for Z. The table lists the three axes in
// the order Z, X, Y, so an index can't be read off a slot number.
void MakeAxisX(const Entity* e, ScriptRef* out) { e->NewWorldAxisVector(0, out); }
void MakeAxisY(const Entity* e, ScriptRef* out) { e->NewWorldAxisVector(1, out); }
void MakeAxisZ(const Entity* e, ScriptRef* out) { e->NewWorldAxisVector(2, out); }
void MakeWorldMatrix(const Entity* e, ScriptRef* out) { e->NewWorldMatrixObject(out); }
void MakeLocalMatrix(const Entity* e, ScriptRef* out) { e->NewLocalMatrixObject(out); }

// (boxed value) -> void: the write reports a bad argument itself.
template <bool (Entity::*Write)(const ScriptRef&) const>
bool WriteThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The argument is held in a ScriptRef for the length of the write. The bool that Write returns
  // is not used; the thunk's result comes from EndCall.
  return EntityMethod<1>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    ScriptRef target = a.ObjectRef(0);
    if (!a.Failed()) (entity->*Write)(target);
  });
}

bool MoveToThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<1>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    ScriptRef matrix = a.ObjectRef(0);
    if (!a.Failed()) entity->MoveToFromScript(matrix);
  });
}
// Both arguments are read before the single Failed() check, which covers them together. A good
// parent with a bad matrix therefore changes nothing.
bool SetParentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<2>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    ScriptRef parent = a.ObjectRef(0);
    ScriptRef local = a.ObjectRef(1);
    if (!a.Failed()) entity->SetParentFromScript(parent, local);
  });
}
bool AttachToNodeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<1>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    ScriptRef node = a.ObjectRef(0);
    if (!a.Failed()) entity->AttachToNodeObject(node);
  });
}
bool DetachThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<0>(vm, self, argc, argv, [](Entity* entity, ScriptArguments&) { entity->DetachFromScript(); });
}
bool SetLocalThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<2>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    ScriptRef local = a.ObjectRef(0);
    const bool driven = a.Bool(1);
    if (!a.Failed()) entity->SetLocalFromScript(local, driven);
  });
}
// All three arguments are bools, so neither the signature checker nor the C++ compiler would
// notice two of them swapped. A script call with (true, false, false) gives rotation = true,
// position = false and driven = false, and this order must match SetInheritance.
bool InheritanceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<3>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    const bool rotation = a.Bool(0);
    const bool position = a.Bool(1);
    const bool driven = a.Bool(2);
    if (!a.Failed()) entity->SetInheritance(rotation, position, driven);
  });
}
bool WorldByNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<1>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) entity->SetWorldByName(name.CStr());
  });
}
bool SuspendedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<1>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    const bool suspended = a.Bool(0);
    if (!a.Failed()) entity->SetSuspended(suspended);
  });
}
// The integer is passed on as it came, so whatever range applies is decided by SetUpdateFrequency.
bool FrequencyThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return EntityMethod<1>(vm, self, argc, argv, [](Entity* entity, ScriptArguments& a) {
    const int32_t frequency = a.Int(0);
    if (!a.Failed()) entity->SetUpdateFrequency(frequency);
  });
}
// Property accessors have one value cell and no separate result, so this does by hand what
// EntityMethod does for methods. The entity is resolved before EnterCall, and a null one is
// reported and returns without entering the call.
bool ActiveGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Entity* entity = ResolveEntityObject(self);
  if (entity == nullptr) {
    vm->ReportBadSelf(self, argc, value);
    return true;
  }
  vm->EnterCall(self, argc, value);
  // The cell that was passed to EnterCall as the arguments also receives the result.
  ReturnBool(value, entity->IsActive());
  return EndCall(vm);
}
// Mirrors ActiveGet, but here the cell holds the new value, which is read as argument 0. SetActive
// is reached only when that value was read as a bool without failure.
bool ActiveSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Entity* entity = ResolveEntityObject(self);
  if (entity == nullptr) {
    vm->ReportBadSelf(self, argc, value);
    return true;
  }
  vm->EnterCall(self, argc, value);
  ScriptArguments args(vm, value);
  const bool active = args.Bool(0);
  if (args.Failed()) return true;
  entity->SetActive(active);
  return EndCall(vm);
}

using EntityTable = ScriptBindingTableOf<26>;

// Slots 0 to 24 are methods and slot 25 is the one property. The slots follow no grouping by axis:
// WriteScale in slot 12 sits between the X and Y axis writes, so check both the hash and the
// function when editing an entry.
void BuildEntityTable(EntityTable& t) {
  // The first type given to CheckSignatureOf is the return type and the rest are parameters.
  // CheckSignatureOf<e::Vector3> thus means no arguments and a vector back, while
  // CheckSignatureOf<e::Void, kMatrix> means one matrix in and nothing back.
  const ScriptSignatureChecker newVector = &CheckSignatureOf<e::Vector3>;
  const ScriptSignatureChecker newMatrix = &CheckSignatureOf<kMatrix>;
  t.AddMethod(0x338374d7u, &NewValueThunk<&MakeScale>, newVector, t.Slot(0));
  t.AddMethod(0x7f394f15u, &NewValueThunk<&MakeOrientation>, &CheckSignatureOf<kOrientation>, t.Slot(1));
  t.AddMethod(0xa0d7c17cu, &NewValueThunk<&MakeOrientationVector>, newVector, t.Slot(2));
  t.AddMethod(0x36e27d6cu, &NewValueThunk<&MakePosition>, newVector, t.Slot(3));
  t.AddMethod(0xc1f917cdu, &NewValueThunk<&MakeAxisZ>, newVector, t.Slot(4));
  t.AddMethod(0x08fdef25u, &NewValueThunk<&MakeAxisX>, newVector, t.Slot(5));
  t.AddMethod(0x92aec12fu, &NewValueThunk<&MakeAxisY>, newVector, t.Slot(6));
  // Orientation is exposed in two forms: this entry takes the orientation class, and the next one
  // takes a Vector3. Each has its own checker, so the two can't share an entry.
  t.AddMethod(0x9615ee0du, &WriteThunk<&Entity::WriteOrientation>, &CheckSignatureOf<e::Void, kOrientation>,
              t.Slot(7));
  t.AddMethod(0xe979ad63u, &WriteThunk<&Entity::WriteOrientationVector>, &CheckSignatureVoidVector3, t.Slot(8));
  t.AddMethod(0x27673199u, &WriteThunk<&Entity::WritePosition>, &CheckSignatureVoidVector3, t.Slot(9));
  t.AddMethod(0x71ecdaf1u, &WriteThunk<&Entity::WriteAxisZ>, &CheckSignatureVoidVector3, t.Slot(10));
  t.AddMethod(0x9274229au, &WriteThunk<&Entity::WriteAxisX>, &CheckSignatureVoidVector3, t.Slot(11));
  t.AddMethod(0x848d817du, &WriteThunk<&Entity::WriteScale>, &CheckSignatureVoidVector3, t.Slot(12));
  t.AddMethod(0xda44faadu, &WriteThunk<&Entity::WriteAxisY>, &CheckSignatureVoidVector3, t.Slot(13));
  t.AddMethod(0x0e5c2da4u, &NewValueThunk<&MakeWorldMatrix>, newMatrix, t.Slot(14));
  t.AddMethod(0x10768e8cu, &MoveToThunk, &CheckSignatureOf<e::Void, kMatrix>, t.Slot(15));
  t.AddMethod(0x3ac6f1bcu, &SetParentThunk, &CheckSignatureOf<e::Void, kEntityRef, kMatrix>, t.Slot(16));
  t.AddMethod(0x3c48c0abu, &AttachToNodeThunk, &CheckSignatureOf<e::Void, kNodeAttachment>, t.Slot(17));
  t.AddMethod(0x3fee356au, &DetachThunk, &CheckSignatureVoid, t.Slot(18));
  t.AddMethod(0x925ecdbeu, &NewValueThunk<&MakeLocalMatrix>, newMatrix, t.Slot(19));
  t.AddMethod(0xe51e45dbu, &SetLocalThunk, &CheckSignatureOf<e::Void, kMatrix, e::Bool>, t.Slot(20));
  t.AddMethod(0x1fc9efbau, &InheritanceThunk, &CheckSignatureOf<e::Void, e::Bool, e::Bool, e::Bool>, t.Slot(21));
  t.AddMethod(0x6f420e04u, &WorldByNameThunk, &CheckSignatureVoidString, t.Slot(22));
  t.AddMethod(0x0fbcd3f0u, &SuspendedThunk, &CheckSignatureVoidBool, t.Slot(23));
  t.AddMethod(0x7ae3ad19u, &FrequencyThunk, &CheckSignatureVoidInt, t.Slot(24));
  t.AddProperty(0x9258db52u, &ActiveGet, &ActiveSet, ScriptPropertyNativeAccessors, t.Slot(25));
}

// The binding wants function pointers for size and alignment, so these two forward to the
// functions that know the layout of the native part.
size_t EntityPartSize() { return EntityRefNativeSize(); }
size_t EntityPartAlignment() { return EntityRefNativeAlignment(); }
// `new` from a script: an empty reference, so every member reports a bad
// bound object until native code boxes a live entity.
bool ConstructEntityPart(ScriptClass*, void* nativePart, ScriptObject* instance) {
  // The null entity is what makes the reference empty. The native part is still initialised, so
  // ResolveEntityObject has a valid part to look at.
  InitEntityRefNativePart(instance, nativePart, nullptr);
  return false;
}

// ---- The global functions ------------------------------------------------------------

bool ObjectStringStub(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // A global function has no self to resolve, so this uses BeginFunctionCall, which checks only
  // the call itself, and the ScriptObject parameter stays unnamed.
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  return EndCall(vm);
}
bool NodeNameStub(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ReturnString(result, "");
  return EndCall(vm);
}

// Hash, thunk and checker are template arguments so that each instantiation is a plain function of
// a ScriptClass pointer, the shape a ScriptEnvironmentHandler takes. A null class binds nothing.
template <uint32_t Hash, ScriptMethodThunk Thunk, ScriptSignatureChecker Checker>
void BindGlobal(ScriptClass* global) {
  if (global != nullptr) ScriptVm::BindMethod(global->Scope(), Hash, Thunk, Checker, nullptr);
}

}  // namespace

// The function-local static is built by the first call, which C++ guarantees to happen once even
// with several threads, and later calls return the same address. The other three table getters
// work the same way.
ScriptBindingTable* GetPathFollowerTable() {
  static PathTable table(&BuildPathTable);
  return &table;
}
ScriptBindingTable* GetMotionTable() {
  static MotionTable table(&BuildMotionTable);
  return &table;
}
ScriptBindingTable* GetVelocityTrackerTable() {
  static TrackerTable table(&BuildTrackerTable);
  return &table;
}
ScriptBindingTable* GetEntityRefTable() {
  static EntityTable table(&BuildEntityTable);
  return &table;
}

// Register comes first so that the table is attached to the class before the handle is copied out
// of it. Native code then uses PathFinishedMember() without having to look the member up by hash.
void RegisterPathFollowerClass(ScriptClass* scriptClass) {
  PathFollowerScript::Register(scriptClass);
  PathFinishedMember() = GetPathFollowerTable()->HandleAt(kPathFinishedSlot);
}
void RegisterMotionClass(ScriptClass* scriptClass) {
  MotionScript::Register(scriptClass);
  MotionAlertMember() = GetMotionTable()->HandleAt(kMotionAlertSlot);
}
void RegisterVelocityTrackerClass(ScriptClass* scriptClass) { TrackerScript::Register(scriptClass); }

// Entity references don't use NativeScriptClass. The binding is filled in by hand with the size,
// alignment and constructor of the native part, and the class is recorded in EntityRefClassSlot(),
// which the pool functions and the unregister path also use.
void RegisterEntityRefClass(ScriptClass* scriptClass) {
  ScriptClassBinding binding;
  binding.nativeSize = &EntityPartSize;
  binding.nativeAlignment = &EntityPartAlignment;
  binding.construct = &ConstructEntityPart;
  // The getter itself is stored here, not its result, so this line does not build the table.
  binding.table = &GetEntityRefTable;
  RegisterScriptClassInSlot(&EntityRefClassSlot(), scriptClass, binding, false);
}

// Works on the class held in EntityRefClassSlot(), so RegisterEntityRefClass has to have filled
// that slot first.
void CreateEntityRefInstancePool(int32_t count) { CreateInstancePoolInSlot(EntityRefClassSlot(), count); }

void ClearEntityRefInstancePool() { ClearInstancePoolInSlot(EntityRefClassSlot()); }

// Two handlers go under the same hash: the first registers the class and the second creates its
// pool. They are added in that order because the pool needs the class already in its slot. Both
// are locals passed by address, so this relies on Register taking what it needs before it returns.
void RegisterEntityRefHandlers(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler registration(&RegisterEntityRefClass);
  environment->Register(EntityRefClassHash, &registration);
  // The handler supplies only a class, so this captureless lambda adds the pool size and ignores
  // the class, which the pool function finds through the slot.
  const ScriptEnvironmentHandler pool([](ScriptClass*) { CreateEntityRefInstancePool(EntityRefPoolSize); });
  environment->Register(EntityRefClassHash, &pool);
}

void RegisterPathFollowerHandler(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(&RegisterPathFollowerClass);
  environment->Register(PathFollowerClassHash, &handler);
}
void RegisterMotionHandler(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(&RegisterMotionClass);
  environment->Register(MotionClassHash, &handler);
}
void RegisterVelocityTrackerHandler(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(&RegisterVelocityTrackerClass);
  environment->Register(VelocityTrackerClassHash, &handler);
}

// The pool is cleared first because it is reached through the class slot, which is released last.
// Clearing also comes before the null check, so it happens with or without an environment, while
// unregistering and releasing need one.
void UnregisterEntityRefHandlers(ScriptEnvironment* environment) {
  ClearEntityRefInstancePool();
  if (environment == nullptr) return;
  environment->Unregister(EntityRefClassHash);
  EntityRefClassSlot().Release();
}
void UnregisterPathFollowerHandler(ScriptEnvironment* environment) {
  PathFollowerScript::Release(environment);
  // Resets the published handle so that native code finds InvalidMemberHandle and not a handle
  // into a class that has been released. The motion version does the same.
  PathFinishedMember() = InvalidMemberHandle;
}
void UnregisterMotionHandler(ScriptEnvironment* environment) {
  MotionScript::Release(environment);
  MotionAlertMember() = InvalidMemberHandle;
}
void UnregisterVelocityTrackerHandler(ScriptEnvironment* environment) { TrackerScript::Release(environment); }

void UnregisterEntityRefHandlers() {
  // The pool leaves the class even when the environment went first: a class
  // still held elsewhere must not keep handing out slots of a module that
  // has shut down.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    UnregisterEntityRefHandlers(environment);
  } else {
    ClearEntityRefInstancePool();
  }
}
// Uses the current environment and does nothing when there is none. The motion and tracker
// versions below follow the same rule; only the entity reference version has work left to do in
// that case.
void UnregisterPathFollowerHandler() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) UnregisterPathFollowerHandler(environment);
}
void UnregisterMotionHandler() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) UnregisterMotionHandler(environment);
}
void UnregisterVelocityTrackerHandler() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) UnregisterVelocityTrackerHandler(environment);
}

void RegisterEntityScriptFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // The first two functions share this checker. It has to be constexpr because it is passed to
  // BindGlobal as a template argument.
  constexpr ScriptSignatureChecker objectString = &CheckSignatureOf<e::Void, e::AnyObject, e::String>;
  // The indices are written out because each hash is a template argument and can't come from a
  // loop variable. A further entry in EntityScriptFunctionHashes needs its own handler and its own
  // RegisterHash call here.
  const ScriptEnvironmentHandler first(&BindGlobal<EntityScriptFunctionHashes[0], &ObjectStringStub, objectString>);
  const ScriptEnvironmentHandler second(&BindGlobal<EntityScriptFunctionHashes[1], &ObjectStringStub, objectString>);
  const ScriptEnvironmentHandler third(
      &BindGlobal<EntityScriptFunctionHashes[2], &NodeNameStub, &CheckSignatureOf<e::String, kNodeAttachment>>);
  environment->RegisterHash(EntityScriptFunctionHashes[0], &first);
  environment->RegisterHash(EntityScriptFunctionHashes[1], &second);
  environment->RegisterHash(EntityScriptFunctionHashes[2], &third);
}

void UnregisterEntityScriptFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // Walks the whole hash array, so a function added to it is removed here without a change to this
  // loop.
  for (uint32_t hash : EntityScriptFunctionHashes) environment->Unregister(hash);
}

}  // namespace engine
