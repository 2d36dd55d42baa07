// The script classes of target tracking: trackers, their targets and the
// selection objects that trackers hand out. Tables list methods first, then
// properties; plain fields are flagged as such, accessors that run native
// operations are not.
#include <cmath>

#include "views/target_tracking.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/bound_thunks.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// Describes the tracker to NativeScriptClass at compile time: native type, class hash, binding
// table and factory. TrackerOf and the register and release functions at the end of the namespace
// work through the alias made from it.
struct TargetTrackerTraits {
  using Native = TargetTracker;
  static constexpr const char* Name = "TargetTracker";
  static constexpr uint32_t ClassNameHash = TargetTrackerClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  // The table is a function-local static, so the first call here builds it and later calls return
  // the same pointer.
  static ScriptBindingTable* Table() { return TargetTrackerBindingTable(); }
  // A new tracker posts itself to the tracker job.
  static TargetTracker* CreateDefault() { return new TargetTracker(); }
};
using TrackerScript = NativeScriptClass<TargetTrackerTraits>;

// Differs from the tracker's traits in its hook. The weak reference kept by a target is what
// FromTracker reads as weakSelf to get from the selected native target back to its script object.
struct TrackerTargetTraits {
  using Native = TrackerTarget;
  static constexpr const char* Name = "TrackerTarget";
  static constexpr uint32_t ClassNameHash = TrackerTargetClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  // The target keeps a weak reference to its script object.
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return TrackerTargetBindingTable(); }
  static TrackerTarget* CreateDefault() { return new TrackerTarget(); }
};
using TargetScript = NativeScriptClass<TrackerTargetTraits>;

// The payload struct is itself the native type here. Hold, hook and factory are not spelled out as
// they are above; the value-class base is given the payload type and class hash instead.
struct TrackerSelectionTraits : ValueClassTraits<TrackerSelectionPayload, TrackerSelectionClassHash> {
  static constexpr const char* Name = "TrackerSelection";
  static ScriptBindingTable* Table() { return TrackerSelectionBindingTable(); }
};
using SelectionScript = NativeScriptClass<TrackerSelectionTraits>;

// These forward to NativeOf without a test of their own. TargetArgument and the locking wrappers
// rule out null and destroyed objects before they call them, and a new direct caller has to do the
// same.
TargetTracker* TrackerOf(ScriptObject* self) { return TrackerScript::NativeOf(self); }
TrackerTarget* TargetOf(ScriptObject* self) { return TargetScript::NativeOf(self); }
TrackerSelectionPayload* SelectionOf(ScriptObject* self) { return SelectionScript::NativeOf(self); }

// The target behind a live target object, else null.
TrackerTarget* TargetArgument(ScriptObject* object) {
  // A null or destroyed script object becomes a null target, not a script error, so AddTarget and
  // RemoveTarget are called with null in that case.
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  return TargetOf(object);
}

// A tracker's thunks hold its lock: the tracker job reads what they change
// on a worker.
template <ScriptPropertyThunk Inner>
bool LockedTrackerProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The lock is a member of the tracker, so self has to be resolved before it can be taken.
  // Without a tracker there is nothing to lock.
  TargetTracker* tracker = self != nullptr && !self->IsDestroyed() ? TrackerOf(self) : nullptr;
  if (tracker == nullptr) return Inner(vm, self, argc, value);  // reports the bad self
  // The guard lasts until Inner has returned, so a setter's conversion and its store happen under
  // one hold of the lock.
  MutexLock guard(tracker->lock);
  return Inner(vm, self, argc, value);
}
template <ScriptMethodThunk Inner>
bool LockedTrackerMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Same steps as LockedTrackerProperty, for the method signature with argv and result. Inner is a
  // template argument, so an instantiation is a plain function whose address fits a binding table.
  TargetTracker* tracker = self != nullptr && !self->IsDestroyed() ? TrackerOf(self) : nullptr;
  if (tracker == nullptr) return Inner(vm, self, argc, argv, result);
  MutexLock guard(tracker->lock);
  return Inner(vm, self, argc, argv, result);
}

// One body serves both AddTarget and RemoveTarget; the member pointer picks the operation at
// compile time. The result parameter is unnamed because the table declares both methods as Void.
template <bool (TargetTracker::*Operation)(TrackerTarget*)>
bool ListThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<TargetTracker>(vm, self, argc, 1, argv, &TrackerOf,
                                               [&](TargetTracker& tracker, ScriptArguments& args) {
                                                 // The conversion is checked before the object is
                                                 // used, so a wrong argument leaves the tracker's
                                                 // list as it was.
                                                 ScriptObject* object = args.Object(0);
                                                 if (args.Failed()) return;
                                                 (tracker.*Operation)(TargetArgument(object));
                                               });
}

bool GetSelectionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The 0 is the number of arguments and has to agree with Check<SelectionType> in the table,
  // which names a return type and no arguments.
  return script::RunBoundMethod<TargetTracker>(vm, self, argc, 0, argv, &TrackerOf,
                                               [&](TargetTracker& tracker, ScriptArguments&) {
                                                 // Runs while the Locked wrapper holds the tracker's
                                                 // lock, so no other holder of that lock can change
                                                 // the target, points or scores halfway through the
                                                 // copy. The cast then passes the local reference on
                                                 // as an rvalue.
                                                 ScriptRef selection;
                                                 NewTrackerSelection(tracker, &selection);
                                                 ReturnObject(result, static_cast<ScriptRef&&>(selection));
                                               });
}

bool ViewSourceProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<TargetTracker>(vm, self, argc, value, &TrackerOf, [&](TargetTracker& tracker) {
    // argc tells the two directions apart: 0 is a read that fills value, anything else a write
    // that takes value as its input. That is why one function can be listed as both getter and
    // setter.
    if (argc == 0) return ReturnObject(value, tracker.viewSource.Get());
    ScriptObject* object = nullptr;
    // The write goes through SetViewSource instead of assigning the field, and a value that fails
    // the conversion changes nothing.
    if (script::SetterObject(vm, value, &object)) tracker.SetViewSource(ScriptRef(object));
  });
}

// Zone and Field are fixed at compile time: ZoneProperty<1, &TrackerZone::angle> works on
// zones[1].angle. Zone is not checked at run time, so it must be a valid index.
template <int32_t Zone, float TrackerZone::*Field>
bool ZoneProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<TargetTracker>(vm, self, argc, value, &TrackerOf, [&](TargetTracker& tracker) {
    // Bound as a reference, so that the setter below stores straight into the tracker's zone.
    float& field = tracker.zones[Zone].*Field;
    if (argc == 0) return ReturnFloat(value, field);
    // An infinite angle or distance turns the zone's cone and ramps into no
    // number: the scores a selection hands back would be NaN.
    script::SetterFiniteFloat(vm, value, &field);
  });
}

// Reads take the field and writes call the setter. The compiler does not check that the two belong
// together, so SetEndpointA has to be passed with endpointA and SetEndpointB with endpointB.
template <void (TrackerTarget::*Set)(const ScriptRef&), ScriptRef TrackerTarget::*Field>
bool EndpointProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<TrackerTarget>(vm, self, argc, value, &TargetOf, [&](TrackerTarget& target) {
    if (argc == 0) return ReturnObject(value, (target.*Field).Get());
    ScriptObject* object = nullptr;
    if (script::SetterObject(vm, value, &object)) (target.*Set)(ScriptRef(object));
  });
}

bool IgnoreTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<TrackerTarget>(vm, self, argc, 1, argv, &TargetOf,
                                               [&](TrackerTarget& target, ScriptArguments& args) {
                                                 // Failed is asked before the text is used, so an
                                                 // argument that is not a string does not reach
                                                 // IgnoreText.
                                                 const EngineString& text = args.String(0);
                                                 if (args.Failed()) return;
                                                 target.IgnoreText(text.CStr());
                                               });
}

// These constants turn a wrapped thunk into an address the table can list. The tracker's entries
// all go through one of them; a new tracker entry listed bare would run without the lock.
template <ScriptMethodThunk Inner>
constexpr ScriptMethodThunk Locked = &LockedTrackerMethod<Inner>;
template <ScriptPropertyThunk Inner>
constexpr ScriptPropertyThunk LockedField = &LockedTrackerProperty<Inner>;
template <int32_t Zone, float TrackerZone::*Field>
constexpr ScriptPropertyThunk ZoneField = &LockedTrackerProperty<&ZoneProperty<Zone, Field>>;
template <float TargetTracker::*Field>
constexpr ScriptPropertyThunk TrackerFloat =
    &LockedTrackerProperty<&script::FloatFieldProperty<TargetTracker, &TrackerOf, Field>>;
// Fields compared with a score or taken off an angle: a finite number only.
template <float TargetTracker::*Field>
constexpr ScriptPropertyThunk TrackerFiniteFloat =
    &LockedTrackerProperty<&script::FiniteFloatFieldProperty<TargetTracker, &TrackerOf, Field>>;

using namespace expect;
// The first type is the result and the rest are the arguments in order: Check<Void, TargetType>
// describes a method that takes one tracker target and returns nothing.
template <ExpectedType R, ExpectedType... A>
constexpr ScriptSignatureChecker Check = &CheckSignatureOf<R, A...>;
// Built from the same class hashes the traits above are given, which ties the signatures to the
// registered classes.
constexpr ExpectedType TargetType = Class(TrackerTargetClassHash);
constexpr ExpectedType SelectionType = Class(TrackerSelectionClassHash);

}  // namespace

// Fills a payload from the tracker's current selection. It takes no lock itself; the script path
// arrives here with the tracker's lock already held.
void TrackerSelectionPayload::FromTracker(const TargetTracker& tracker, TrackerSelectionPayload* out) {
  TrackerTarget* selected = tracker.Selected();
  // With nothing selected the payload gets an empty reference, so a selection object can exist
  // without a target.
  out->target = selected != nullptr ? ScriptRef::FromWeak(selected->weakSelf) : ScriptRef();
  // The payload may have been used before, so its old vectors are dropped before new ones are
  // made.
  out->closestPoint.Reset();
  out->aimPoint.Reset();
  out->leadRates.Reset();
  NewScriptVector3(tracker.closestPoint, &out->closestPoint);
  NewScriptVector3(tracker.aimPoint, &out->aimPoint);
  // NewScriptVector2 is handed a plain array of two floats, hence the repacking.
  const float rates[2] = {tracker.leadRates.x, tracker.leadRates.y};
  NewScriptVector2(rates, &out->leadRates);
  // The array is spread over separate fields because the selection table binds the scores as one
  // property each.
  out->score0 = tracker.scores[0];
  out->score1 = tracker.scores[1];
  out->score2 = tracker.scores[2];
}

// Scores and rates are copied at the moment of the call, so later tracker updates do not show in a
// selection already handed out.
void NewTrackerSelection(const TargetTracker& tracker, ScriptRef* out) {
  TrackerSelectionPayload payload;
  TrackerSelectionPayload::FromTracker(tracker, &payload);
  NewTrackerSelection(payload, out);
}

void NewTrackerSelection(const TrackerSelectionPayload& payload, ScriptRef* out) { SelectionScript::Box(out, payload); }

// Boxes the same payload, but in a class chosen by the caller.
void NewTrackerSelection(const TrackerSelectionPayload& payload, const ClassRef& selectionClass, ScriptRef* out) {
  SelectionScript::BoxIn(out, selectionClass, payload);
}

// Built once, on the first call; the language guards the initialisation of a local static against
// concurrent callers. The 20 entries are 3 methods, owner, view source, 3 x 4 zone floats and 3
// tracker floats. A further entry needs the count raised in both places.
ScriptBindingTable* TargetTrackerBindingTable() {
  static ScriptBindingTableOf<20> table([](ScriptBindingTableOf<20>& t) {
    // Slots follow the order of the statements: methods 0 to 2, owner 3, view source 4, zones 5 to
    // 16, and the last three floats 17 to 19. Moving a statement renumbers the entries after it.
    int32_t slot = 0;
    // The two list methods share one checker.
    constexpr ScriptSignatureChecker list = Check<Void, TargetType>;
    t.AddMethod(0x4d75805au, Locked<&ListThunk<&TargetTracker::AddTarget>>, list, t.Slot(slot++));
    t.AddMethod(0x444491e1u, Locked<&ListThunk<&TargetTracker::RemoveTarget>>, list, t.Slot(slot++));
    t.AddMethod(0x81decdd1u, Locked<&GetSelectionThunk>, Check<SelectionType>, t.Slot(slot++));
    using Tracker = TargetTracker;
    constexpr ScriptPropertyThunk owner =
        LockedField<&script::ObjectFieldProperty<Tracker, &TrackerOf, &Tracker::owner>>;
    t.AddProperty(0x7b3ef444u, owner, owner, ScriptPropertyPlainField, t.Slot(slot++));
    constexpr ScriptPropertyThunk view = LockedField<&ViewSourceProperty>;
    t.AddProperty(0x3b903265u, view, view, ScriptPropertyPlainField, t.Slot(slot++));
    // Rows are zones; columns are angle, maxDistance, fadeDistance and nearDistance. The hash
    // array below must keep this layout, because the loop pairs the two by index alone.
    const ScriptPropertyThunk zoneAccessors[3][4] = {
        {ZoneField<0, &TrackerZone::angle>, ZoneField<0, &TrackerZone::maxDistance>,
         ZoneField<0, &TrackerZone::fadeDistance>, ZoneField<0, &TrackerZone::nearDistance>},
        {ZoneField<1, &TrackerZone::angle>, ZoneField<1, &TrackerZone::maxDistance>,
         ZoneField<1, &TrackerZone::fadeDistance>, ZoneField<1, &TrackerZone::nearDistance>},
        {ZoneField<2, &TrackerZone::angle>, ZoneField<2, &TrackerZone::maxDistance>,
         ZoneField<2, &TrackerZone::fadeDistance>, ZoneField<2, &TrackerZone::nearDistance>},
    };
    const uint32_t zoneHashes[3][4] = {{0x3618b751u, 0x903a0ad5u, 0x71ea1f90u, 0x3d9921d3u},
                                       {0x2c841177u, 0x0b6c58d0u, 0xef446600u, 0xbb28f465u},
                                       {0xa31e18ccu, 0x82dfe937u, 0xf8f2ca32u, 0x07a3935eu}};
    // Field f of zone z lands in slot 5 + 4z + f: the nearDistance of zone 2 gets 5 + 8 + 3 = 16.
    for (int32_t z = 0; z < 3; ++z) {
      for (int32_t f = 0; f < 4; ++f) {
        t.AddProperty(zoneHashes[z][f], zoneAccessors[z][f], zoneAccessors[z][f], ScriptPropertyPlainField,
                      t.Slot(slot++));
      }
    }
    t.AddProperty(0xdea60e5cu, TrackerFiniteFloat<&Tracker::priorityThreshold>,
                  TrackerFiniteFloat<&Tracker::priorityThreshold>, ScriptPropertyPlainField, t.Slot(slot++));
    t.AddProperty(0xa1a4f763u, TrackerFiniteFloat<&Tracker::priorityAngleBonus>,
                  TrackerFiniteFloat<&Tracker::priorityAngleBonus>, ScriptPropertyPlainField, t.Slot(slot++));
    t.AddProperty(0xa362412fu, TrackerFloat<&Tracker::lockTime>, TrackerFloat<&Tracker::lockTime>,
                  ScriptPropertyPlainField, t.Slot(slot++));
  });
  return &table;
}

// One method and five properties make up the 6 entries. They are listed bare, since the lock
// wrappers resolve self as a tracker and cannot take a target.
ScriptBindingTable* TrackerTargetBindingTable() {
  static ScriptBindingTableOf<6> table([](ScriptBindingTableOf<6>& t) {
    int32_t slot = 0;
    using Target = TrackerTarget;
    t.AddMethod(0x05de7275u, &IgnoreTextThunk, Check<Void, String>, t.Slot(slot++));
    // The tracker's table uses this same hash for its own owner field.
    t.AddProperty(0x7b3ef444u, &script::ObjectFieldProperty<Target, &TargetOf, &Target::owner>,
                  &script::ObjectFieldProperty<Target, &TargetOf, &Target::owner>, ScriptPropertyPlainField,
                  t.Slot(slot++));
    t.AddProperty(0x86b34222u, &EndpointProperty<&Target::SetEndpointA, &Target::endpointA>,
                  &EndpointProperty<&Target::SetEndpointA, &Target::endpointA>, ScriptPropertyPlainField,
                  t.Slot(slot++));
    t.AddProperty(0xe4b5ff3eu, &EndpointProperty<&Target::SetEndpointB, &Target::endpointB>,
                  &EndpointProperty<&Target::SetEndpointB, &Target::endpointB>, ScriptPropertyPlainField,
                  t.Slot(slot++));
    // A radius that is squared and compared with distances: finite only.
    t.AddProperty(0x5a0c58fdu, &script::FiniteFloatFieldProperty<Target, &TargetOf, &Target::radius>,
                  &script::FiniteFloatFieldProperty<Target, &TargetOf, &Target::radius>, ScriptPropertyPlainField,
                  t.Slot(slot++));
    t.AddProperty(0x1a486506u, &script::BoolFieldProperty<Target, &TargetOf, &Target::flag>,
                  &script::BoolFieldProperty<Target, &TargetOf, &Target::flag>, ScriptPropertyPlainField,
                  t.Slot(slot++));
  });
  return &table;
}

// Seven properties and no methods. The accessors work on the payload inside the selection object,
// so a script that writes one changes that object and not the tracker it came from.
ScriptBindingTable* TrackerSelectionBindingTable() {
  static ScriptBindingTableOf<7> table([](ScriptBindingTableOf<7>& t) {
    int32_t slot = 0;
    using S = TrackerSelectionPayload;
    // Lists one accessor as getter and setter and takes the next slot. Despite its name it
    // registers the float scores as well.
    auto object = [&](uint32_t hash, ScriptPropertyThunk accessor) {
      t.AddProperty(hash, accessor, accessor, ScriptPropertyPlainField, t.Slot(slot++));
    };
    object(0x7bf5163cu, &script::ObjectFieldProperty<S, &SelectionOf, &S::target>);
    object(0xbfc97ca7u, &script::ObjectFieldProperty<S, &SelectionOf, &S::closestPoint>);
    object(0xef829d86u, &script::ObjectFieldProperty<S, &SelectionOf, &S::aimPoint>);
    object(0x4737059cu, &script::FloatFieldProperty<S, &SelectionOf, &S::score0>);
    object(0x47af9a1du, &script::FloatFieldProperty<S, &SelectionOf, &S::score1>);
    object(0x5840c959u, &script::FloatFieldProperty<S, &SelectionOf, &S::score2>);
    // Comes after the scores and so gets slot 6, although FromTracker fills it before them.
    object(0x7a132011u, &script::ObjectFieldProperty<S, &SelectionOf, &S::leadRates>);
  });
  return &table;
}

// The tracker's method signatures refer to the other two classes, and it is registered after both.
void RegisterTrackerScriptClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  TargetScript::RegisterWith(environment);
  SelectionScript::RegisterWith(environment);
  TrackerScript::RegisterWith(environment);
}

// The exact reverse of registration: the tracker goes while the classes named in its signatures
// are still registered.
void UnregisterTrackerScriptClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  TrackerScript::Release(environment);
  SelectionScript::Release(environment);
  TargetScript::Release(environment);
}

}  // namespace engine
