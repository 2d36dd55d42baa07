/*
 * Binds the gameplay natives to script classes: accessors and method thunks, a binding table for
 * each class that has script entries, and the traits that tell the class machinery how a native is
 * held. A script call reaches a thunk, which resolves self to its native, reads the arguments,
 * acts and ends the call; a thunk that fails on the way returns true before it changes the native.
 * Entries and Rows are both indexed by GameplayClass, so their order has to follow that enum.
 * Classes and the global pool function are announced to the script environment and withdrawn from
 * it by hash. The instance pool is shared module state, held weakly.
 */
#include "effects/gameplay/gameplay_script_classes.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/entity/attachment_script.h"
#include "core/objects/script/part_script.h"
#include "core/scene/model_instance.h"
#include "effects/gameplay/area_hit_component.h"
#include "effects/gameplay/beam_hit_job.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/effect_sources.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/exposure_source.h"
#include "effects/gameplay/segment_test_job.h"
#include "effects/gameplay/gameplay_signatures.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"
#include "engine/sync.h"

namespace engine::gameplay {

namespace {

// ---- small natives ------------------------------------------------------------------

struct FlaggedReference final : CountedObject {
  // Scripts read and write this through GetFlagValue and SetFlagValue; nothing else here acts on
  // it.
  bool flagValue = false;
  // A counted hold: the object stays referenced until a script sets another one or this native
  // goes away.
  ScriptRef objectRef;
  static FlaggedReference* Create() { return new FlaggedReference(); }
};

struct ScalarSetting final : CountedObject {
  // The value a script reads from a new setting before it has set one.
  float scalar = 0.1f;
  static ScalarSetting* Create() { return new ScalarSetting(); }
};

// Two counted kinds that differ only in their type; neither class reads them.
struct CountedKindA final : CountedObject {
  // This kind and the next have no script entries: their traits pass a null table function, and
  // GameplayClassTable gives null for them.
  static CountedKindA* Create() { return new CountedKindA(); }
};
struct CountedKindB final : CountedObject {
  static CountedKindB* Create() { return new CountedKindB(); }
};

// ---- accessor steps ---------------------------------------------------------------

// Property accessors without a native report a bad self (BeginPropertyCall).

void ReturnVector(ScriptValue* result, const Float3& v) {
  // Float3 has no direct script form here, so each returned vector is a newly made object whose
  // reference is moved into the result.
  ScriptRef boxed;
  NewScriptVector3(v, &boxed);
  ReturnObject(result, std::move(boxed));
}

// Counted object fields: the setter counts the new value before the old
// one goes.
bool SetObjectField(ScriptVm* vm, ScriptValue* value, ScriptRef* field) {
  // Shared tail of the object setters. The caller has already resolved self, and this reads the
  // argument, assigns the field and ends the call, so callers return its result directly and must
  // not end the call again.
  ScriptArguments args(vm, value);
  ScriptRef object = args.ObjectRef(0);
  // A rejected argument leaves the field with the object it had.
  if (args.Failed()) return true;
  *field = object;
  return EndCall(vm);
}

// ---- FlaggedReference and ScalarSetting -------------------------------------------

template <class T>
void* CountedSelf(ScriptObject* self) {
  // The result is void* because the resolver is handed to BeginPropertyCall and BeginMethodCall as
  // a template argument; they put the typed pointer into the caller's variable.
  return CountedNativeOf<T>(self);
}

// The pattern of the getters here: resolve self, write the result over value, end the call. The
// same value slot carries the argument in a setter, so one accessor pair shares one signature.
bool GetFlagValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  FlaggedReference* native = nullptr;
  if (!BeginPropertyCall<FlaggedReference, &CountedSelf<FlaggedReference>>(vm, self, argc, value, &native)) return true;
  ReturnBool(value, native->flagValue);
  return EndCall(vm);
}
bool SetFlagValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  FlaggedReference* native = nullptr;
  if (!BeginPropertyCall<FlaggedReference, &CountedSelf<FlaggedReference>>(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  const bool on = args.Bool(0);
  // Failed is asked after the argument has been read and before the field is written, an order the
  // setters here share. Writing first would leave a default value in the native after a bad call.
  if (args.Failed()) return true;
  native->flagValue = on;
  return EndCall(vm);
}
bool GetObjectRef(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  FlaggedReference* native = nullptr;
  if (!BeginPropertyCall<FlaggedReference, &CountedSelf<FlaggedReference>>(vm, self, argc, value, &native)) return true;
  // Hands out the object while objectRef keeps its own hold; the field is not emptied by reading
  // it.
  ReturnObject(value, native->objectRef.Get());
  return EndCall(vm);
}
bool SetObjectRef(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  FlaggedReference* native = nullptr;
  if (!BeginPropertyCall<FlaggedReference, &CountedSelf<FlaggedReference>>(vm, self, argc, value, &native)) return true;
  return SetObjectField(vm, value, &native->objectRef);
}
bool GetScalar(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ScalarSetting* native = nullptr;
  if (!BeginPropertyCall<ScalarSetting, &CountedSelf<ScalarSetting>>(vm, self, argc, value, &native)) return true;
  ReturnFloat(value, native->scalar);
  return EndCall(vm);
}
bool SetScalar(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ScalarSetting* native = nullptr;
  if (!BeginPropertyCall<ScalarSetting, &CountedSelf<ScalarSetting>>(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  // Read through the finite_args helper and not args directly, as the float setters here do, so
  // the check on the number sits in one place.
  const float scalar = FiniteFloatArg(args, 0);
  if (args.Failed()) return true;
  native->scalar = scalar;
  return EndCall(vm);
}

// The function-local static is built by its lambda on the first call, and later calls return the
// same pointer. Each entry needs a slot of its own below the template count, here 0 and 1 of 2;
// the table functions here share this form.
ScriptBindingTable* FlaggedReferenceTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddProperty(0xe8c423c0u, &GetFlagValue, &SetFlagValue, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x0a3b5b8au, &GetObjectRef, &SetObjectRef, ScriptPropertyPlainField, t.Slot(1));
  });
  return &table;
}

// One property, hence a table of one slot; another entry would need both a larger count and a
// change to the class's line in Rows.
ScriptBindingTable* ScalarSettingTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    t.AddProperty(0xf31ede65u, &GetScalar, &SetScalar, ScriptPropertyPlainField, t.Slot(0));
  });
  return &table;
}

// ---- the request event ------------------------------------------------------------

void* EventSelf(ScriptObject* self) { return ValueNativeHolder<EffectRequestEvent>::OfPart(self); }

// Shared frame of the event methods that take no arguments: it checks self and an argument count
// of 0, lets body write the result, then ends the call. Body runs only with a resolved event, so
// the lambdas below use their reference without a test.
template <class Body>
bool EventMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result, Body&& body) {
  EffectRequestEvent* event = nullptr;
  if (!BeginMethodCall<EffectRequestEvent, &EventSelf>(vm, self, argc, 0, argv, &event)) return true;
  body(*event, result);
  return EndCall(vm);
}

bool GetEventScore(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  EffectRequestEvent* event = nullptr;
  if (!BeginPropertyCall<EffectRequestEvent, &EventSelf>(vm, self, argc, value, &event)) return true;
  // Reads the event's own score field; most of the other getters below go one step deeper, into
  // event->request.
  ReturnFloat(value, event->score);
  return EndCall(vm);
}
bool SetEventScore(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  EffectRequestEvent* event = nullptr;
  if (!BeginPropertyCall<EffectRequestEvent, &EventSelf>(vm, self, argc, value, &event)) return true;
  ScriptArguments args(vm, value);
  const float score = FiniteFloatArg(args, 0);
  if (args.Failed()) return true;
  event->score = score;
  return EndCall(vm);
}
bool GetEventDefinition(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  EffectRequestEvent* event = nullptr;
  if (!BeginPropertyCall<EffectRequestEvent, &EventSelf>(vm, self, argc, value, &event)) return true;
  // The definition is shown to scripts as a name, not as an object, so the getter and setter
  // convert through GetDefinitionName and SetDefinitionByName.
  ReturnString(value, GetDefinitionName(*event));
  return EndCall(vm);
}
bool SetEventDefinition(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  EffectRequestEvent* event = nullptr;
  if (!BeginPropertyCall<EffectRequestEvent, &EventSelf>(vm, self, argc, value, &event)) return true;
  ScriptArguments args(vm, value);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  // The view points into the argument's string, so it is used while args is still in scope.
  SetDefinitionByName(event, name.View());
  return EndCall(vm);
}
bool GetEventPayload(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  EffectRequestEvent* event = nullptr;
  if (!BeginPropertyCall<EffectRequestEvent, &EventSelf>(vm, self, argc, value, &event)) return true;
  ReturnObject(value, event->request.payload.Get());
  return EndCall(vm);
}
bool SetEventPayload(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  EffectRequestEvent* event = nullptr;
  if (!BeginPropertyCall<EffectRequestEvent, &EventSelf>(vm, self, argc, value, &event)) return true;
  // The payload sits in the event's request, so the change is seen by later reads of this event
  // object.
  return SetObjectField(vm, value, &event->request.payload);
}

bool EventPosition(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Passes a lambda without captures to EventMethod, which supplies the event and the result slot.
  // A new method of this kind needs a thunk, a table line and a higher method count in Rows.
  return EventMethod(vm, self, argc, argv, result,
                     [](EffectRequestEvent& e, ScriptValue* out) { ReturnVector(out, e.request.position); });
}
bool EventVector(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return EventMethod(vm, self, argc, argv, result,
                     [](EffectRequestEvent& e, ScriptValue* out) { ReturnVector(out, e.request.vector); });
}
bool EventIsPrimary(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The stored flag is a number; any value other than 0 reads as true in script.
  return EventMethod(vm, self, argc, argv, result,
                     [](EffectRequestEvent& e, ScriptValue* out) { ReturnBool(out, e.request.isPrimary != 0); });
}
bool EventTargetNodeIndex(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return EventMethod(vm, self, argc, argv, result, [](EffectRequestEvent& e, ScriptValue* out) {
    const EffectTargetRef& t = e.request.target;
    // IsValid is tested before node is read, and node before its index. A valid target whose node
    // has index 3 gives 3; a target that is not valid, or has no node, gives -1, so 0 stays free
    // for a real first node.
    ReturnInt(out, t.IsValid() && t.node != nullptr ? t.node->index : -1);
  });
}
bool EventTargetNodeName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return EventMethod(vm, self, argc, argv, result, [](EffectRequestEvent& e, ScriptValue* out) {
    const EffectTargetRef& t = e.request.target;
    // Same two tests as for the index, but the missing case is an empty string. Scripts that need
    // to tell a missing node from an unnamed one can ask for the index.
    ReturnString(out, t.IsValid() && t.node != nullptr ? t.node->name.View() : std::string_view());
  });
}
bool EventTargetIndex(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return EventMethod(vm, self, argc, argv, result, [](EffectRequestEvent& e, ScriptValue* out) {
    // The index of the target itself, not of its node, so only the target's validity matters here;
    // -1 stands for no valid target.
    ReturnInt(out, e.request.target.IsValid() ? e.request.target.index : -1);
  });
}
bool EventTargetName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return EventMethod(vm, self, argc, argv, result,
                     [](EffectRequestEvent& e, ScriptValue* out) { ReturnString(out, e.request.target.GetName()); });
}
bool EventImpulse(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The impulse is worked out by GetImpulse from the event at the time of the call, not read from
  // a field here.
  return EventMethod(vm, self, argc, argv, result,
                     [](EffectRequestEvent& e, ScriptValue* out) { ReturnVector(out, GetImpulse(e)); });
}
bool EventTargetPosition(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return EventMethod(vm, self, argc, argv, result, [](EffectRequestEvent& e, ScriptValue* out) {
    // A target that is not valid gives a null object and not a zero vector, since zero is a
    // position a real target could have. Script callers therefore have to test the result for
    // null.
    if (e.request.target.IsValid()) {
      ReturnVector(out, e.request.target.GetPosition());
    } else {
      ReturnObject(out, static_cast<ScriptObject*>(nullptr));
    }
  });
}
bool EventCopy(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return EventMethod(vm, self, argc, argv, result, [](EffectRequestEvent& e, ScriptValue* out) {
    // Boxes the event into a second script object and moves that reference into the result, so the
    // caller receives an object other than self.
    ScriptRef copy;
    NewRequestEventObject(e, &copy);
    ReturnObject(out, std::move(copy));
  });
}
bool EventDefinitionValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return EventMethod(vm, self, argc, argv, result, [](EffectRequestEvent& e, ScriptValue* out) {
    // The cast gives null both for an event without a definition and for a definition of another
    // record type; either way the script reads 0, the same as a record whose value is 0.
    const auto* record = dynamic_cast<const DefaultDefinitionRecord*>(e.definition);
    ReturnInt(out, record != nullptr ? record->value : 0);
  });
}

// Three properties take slots 0 to 2 and eleven methods slots 3 to 13, which fills the 14 slots.
// The row for this class in Rows repeats the counts as 11 and 3.
ScriptBindingTable* RequestEventTable() {
  static ScriptBindingTableOf<14> table([](ScriptBindingTableOf<14>& t) {
    t.AddProperty(0xb90fa336u, &GetEventScore, &SetEventScore, ScriptPropertyPlainField, t.Slot(0));
    // Definition and payload carry the native-accessor flag where score is marked as a plain
    // field: they are reached through a name conversion and through the nested request.
    t.AddProperty(0x9f5323e0u, &GetEventDefinition, &SetEventDefinition, ScriptPropertyNativeAccessors, t.Slot(1));
    t.AddProperty(0x8696b683u, &GetEventPayload, &SetEventPayload, ScriptPropertyNativeAccessors, t.Slot(2));
    t.AddMethod(0xb25d2b00u, &EventPosition, CheckSignatureVector3NoArgs, t.Slot(3));
    t.AddMethod(0x88d07280u, &EventVector, CheckSignatureVector3NoArgs, t.Slot(4));
    t.AddMethod(0x1930b459u, &EventIsPrimary, CheckSignatureBoolNoArgs, t.Slot(5));
    t.AddMethod(0x6e0b7ad7u, &EventTargetNodeIndex, CheckSignatureIntNoArgs, t.Slot(6));
    t.AddMethod(0x7f4ef3f9u, &EventTargetNodeName, CheckSignatureStringNoArgs, t.Slot(7));
    t.AddMethod(0x779e7738u, &EventTargetIndex, CheckSignatureIntNoArgs, t.Slot(8));
    t.AddMethod(0x12758d08u, &EventTargetName, CheckSignatureStringNoArgs, t.Slot(9));
    t.AddMethod(0x546d3656u, &EventImpulse, CheckSignatureVector3NoArgs, t.Slot(10));
    t.AddMethod(0x523a3231u, &EventTargetPosition, CheckSignatureVector3NoArgs, t.Slot(11));
    t.AddMethod(0x996d0f52u, &EventCopy, CheckSignatureRequestEventNoArgs, t.Slot(12));
    t.AddMethod(0x59872f71u, &EventDefinitionValue, CheckSignatureIntNoArgs, t.Slot(13));
  });
  return &table;
}

// ---- the entries' script sides --------------------------------------------------------

constexpr uint32_t OnEffectEventHash = 0x79fc8bc3u;
// Names the slot that EffectTargetTable gives to the member scripts implement. OnEffectEventHandle
// looks the handle up by this constant, so the two have to move together.
constexpr int32_t OnEffectEventSlot = ScriptBindingTableOf<2>::Slot(0);

// Self is resolved with ResolveWeakSelf because the script class holds its component weakly; the
// counted natives above use CountedSelf instead.
bool AddAimPointThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  EffectTargetComponent* target = nullptr;
  if (!BeginMethodCall<EffectTargetComponent, &ResolveWeakSelf>(vm, self, argc, 1, argv, &target)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef node = args.ObjectRef(0);
  if (args.Failed()) return true;
  // A null, destroyed or foreign object holds no attachment: nothing happens.
  target->AddAimPoint(ResolveNodeAttachmentObject(&node));
  return EndCall(vm);
}

// Slot 0 is a member that scripts implement and native code invokes by handle; slot 1 is a method
// that goes the other way, from script into AddAimPointThunk.
ScriptBindingTable* EffectTargetTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMember(OnEffectEventHash, t.Slot(0));
    t.AddMethod(0xdc394f2eu, &AddAimPointThunk, &CheckSignatureVoidClass8C68A61D, t.Slot(1));
  });
  return &table;
}

// The field is a template argument, so each instance is a plain function of its own that can go
// into a table. HitTargetTable makes one getter and setter pair for entityObject and one for
// sizeObject.
template <ScriptRef HitTargetComponent::*Field>
bool GetHitTargetField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  HitTargetComponent* target = nullptr;
  if (!BeginPropertyCall<HitTargetComponent, &ResolveWeakSelf>(vm, self, argc, value, &target)) return true;
  ReturnObject(value, (target->*Field).Get());
  return EndCall(vm);
}
template <ScriptRef HitTargetComponent::*Field>
bool SetHitTargetField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  HitTargetComponent* target = nullptr;
  if (!BeginPropertyCall<HitTargetComponent, &ResolveWeakSelf>(vm, self, argc, value, &target)) return true;
  // SetObjectField ends the call itself, so this returns its result as it is.
  return SetObjectField(vm, value, &(target->*Field));
}

// Two properties that differ only in the member pointer. The getter and setter on one line must
// name the same field, or a script would read back something other than what it set.
ScriptBindingTable* HitTargetTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddProperty(0x7fd87290u, &GetHitTargetField<&HitTargetComponent::entityObject>,
                  &SetHitTargetField<&HitTargetComponent::entityObject>, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x9729523du, &GetHitTargetField<&HitTargetComponent::sizeObject>,
                  &SetHitTargetField<&HitTargetComponent::sizeObject>, ScriptPropertyPlainField, t.Slot(1));
  });
  return &table;
}

// ---- the beam hit job ----------------------------------------------------------------

// The setters take the lock that the job's run holds.
template <float BeamHitJob::*Field>
bool GetBeamFloat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  BeamHitJob* job = nullptr;
  if (!BeginPropertyCall<BeamHitJob, &CountedSelf<BeamHitJob>>(vm, self, argc, value, &job)) return true;
  // Goes through the job's accessor with the member pointer and does not read the field directly,
  // since the job's run may be using these fields.
  ReturnFloat(value, job->GetFloat(Field));
  return EndCall(vm);
}
template <float BeamHitJob::*Field>
bool SetBeamFloat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  BeamHitJob* job = nullptr;
  if (!BeginPropertyCall<BeamHitJob, &CountedSelf<BeamHitJob>>(vm, self, argc, value, &job)) return true;
  ScriptArguments args(vm, value);
  const float f = FiniteFloatArg(args, 0);
  if (args.Failed()) return true;
  // The argument is read and checked before SetFloat is called, so a bad call does not reach the
  // job or wait for its lock.
  job->SetFloat(Field, f);
  return EndCall(vm);
}
template <ScriptRef BeamHitJob::*Field>
bool GetBeamObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  BeamHitJob* job = nullptr;
  if (!BeginPropertyCall<BeamHitJob, &CountedSelf<BeamHitJob>>(vm, self, argc, value, &job)) return true;
  // GetEnd serves the three object fields bound in BeamHitJobTable: the two ends and also
  // queryFilter.
  ReturnObject(value, job->GetEnd(Field));
  return EndCall(vm);
}
template <ScriptRef BeamHitJob::*Field>
bool SetBeamObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  BeamHitJob* job = nullptr;
  if (!BeginPropertyCall<BeamHitJob, &CountedSelf<BeamHitJob>>(vm, self, argc, value, &job)) return true;
  ScriptArguments args(vm, value);
  ScriptRef object = args.ObjectRef(0);
  if (args.Failed()) return true;
  // SetObjectField is not used here because it would write the field directly, without the job's
  // lock; SetEnd does the assignment under it.
  job->SetEnd(Field, object);
  return EndCall(vm);
}
// Turns a job method without arguments or result into a thunk. BeamHitJobTable uses it for Start
// and Stop; another such method needs just a table line and its row count.
template <void (BeamHitJob::*Action)()>
bool BeamAction(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  BeamHitJob* job = nullptr;
  if (!BeginMethodCall<BeamHitJob, &CountedSelf<BeamHitJob>>(vm, self, argc, 0, argv, &job)) return true;
  (job->*Action)();
  return EndCall(vm);
}

// ---- the exposure source --------------------------------------------------------------

template <class T, T ExposureSource::*Field>
bool GetExposureField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ExposureSource* source = nullptr;
  if (!BeginPropertyCall<ExposureSource, &CountedSelf<ExposureSource>>(vm, self, argc, value, &source)) return true;
  // The branch is chosen at compile time from the field's type. A type other than float takes the
  // int path, so a bool or object field would need a branch of its own in the getter and in the
  // setter.
  if constexpr (std::is_same_v<T, float>) {
    ReturnFloat(value, source->*Field);
  } else {
    ReturnInt(value, source->*Field);
  }
  return EndCall(vm);
}
template <class T, T ExposureSource::*Field>
bool SetExposureField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ExposureSource* source = nullptr;
  if (!BeginPropertyCall<ExposureSource, &CountedSelf<ExposureSource>>(vm, self, argc, value, &source)) return true;
  ScriptArguments args(vm, value);
  // Starts as zero so that v has a value whichever branch reads the argument; a failed read is
  // caught below before v can reach the source.
  T v{};
  if constexpr (std::is_same_v<T, float>) {
    v = FiniteFloatArg(args, 0);
  } else {
    v = args.Int(0);
  }
  if (args.Failed()) return true;
  // The number is stored as the script gave it. The limit on maxBodies belongs to the query that
  // uses it, so a script that reads the property back sees its own value and not the bounded one.
  source->*Field = v;
  return EndCall(vm);
}
bool ExposureAddNamedItem(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ExposureSource* source = nullptr;
  if (!BeginMethodCall<ExposureSource, &CountedSelf<ExposureSource>>(vm, self, argc, 2, argv, &source)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  ScriptRef list = args.ObjectRef(1);
  if (args.Failed()) return true;
  // The string is the name to look for and the object is the holder of the effect list. A name
  // that is not found, or an object without a list, is no script error: the call ends normally in
  // both cases.
  source->AddNamedItem(name.View(), list.Get());
  return EndCall(vm);
}
bool ExposureUnregister(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ExposureSource* source = nullptr;
  if (!BeginMethodCall<ExposureSource, &CountedSelf<ExposureSource>>(vm, self, argc, 0, argv, &source)) return true;
  // Removal is queued, so the source may still run until the job's next preparation. The script
  // object keeps its hold on the native meanwhile, and its properties stay usable.
  source->Unregister();
  return EndCall(vm);
}

// ---- segment tests -------------------------------------------------------------------

bool GetSphereRadius(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  SphereTarget* target = nullptr;
  if (!BeginPropertyCall<SphereTarget, &CountedSelf<SphereTarget>>(vm, self, argc, value, &target)) return true;
  // Returns the radius that SetSphereRadius stored; only the setter takes the segment test lock.
  ReturnFloat(value, target->sphereRadius);
  return EndCall(vm);
}
bool SetSphereRadius(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  SphereTarget* target = nullptr;
  if (!BeginPropertyCall<SphereTarget, &CountedSelf<SphereTarget>>(vm, self, argc, value, &target)) return true;
  ScriptArguments args(vm, value);
  const float radius = FiniteFloatArg(args, 0);
  if (args.Failed()) return true;
  {
    // A segment job's run reads it on a worker.
    MutexLock hold(SegmentTestLock());
    // The lock covers just this store: the argument was read before it was taken, and the block
    // ends before EndCall, so a running job is held up no longer than the write needs.
    target->sphereRadius = radius;
  }
  return EndCall(vm);
}
bool GetSphereNode(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  SphereTarget* target = nullptr;
  if (!BeginPropertyCall<SphereTarget, &CountedSelf<SphereTarget>>(vm, self, argc, value, &target)) return true;
  // The node comes back as the script object that was set, not as a native attachment.
  ReturnObject(value, target->node.Get());
  return EndCall(vm);
}
bool SetSphereNode(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  SphereTarget* target = nullptr;
  if (!BeginPropertyCall<SphereTarget, &CountedSelf<SphereTarget>>(vm, self, argc, value, &target)) return true;
  // Held until the function returns, because SetObjectField does the assignment in the middle of
  // its work. The lock therefore also covers reading the argument and ending the call, unlike in
  // SetSphereRadius.
  MutexLock hold(SegmentTestLock());
  return SetObjectField(vm, value, &target->node);
}
bool GetSegmentTargets(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  SegmentTestJob* job = nullptr;
  if (!BeginPropertyCall<SegmentTestJob, &CountedSelf<SegmentTestJob>>(vm, self, argc, value, &job)) return true;
  // The targets are one script object that the job holds, so the property hands over that object
  // and not a list built for the call.
  ReturnObject(value, job->GetTargets());
  return EndCall(vm);
}
bool SetSegmentTargets(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  SegmentTestJob* job = nullptr;
  if (!BeginPropertyCall<SegmentTestJob, &CountedSelf<SegmentTestJob>>(vm, self, argc, value, &job)) return true;
  ScriptArguments args(vm, value);
  ScriptRef targets = args.ObjectRef(0);
  if (args.Failed()) return true;
  // Replaces the targets as a whole through the job, after the argument check; a bad call leaves
  // the earlier targets in place.
  job->SetTargets(targets);
  return EndCall(vm);
}
// Expects exactly three arguments: the start, the end and a subject object that is passed along
// with the segment.
bool QueueSegmentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  SegmentTestJob* job = nullptr;
  if (!BeginMethodCall<SegmentTestJob, &CountedSelf<SegmentTestJob>>(vm, self, argc, 3, argv, &job)) return true;
  ScriptArguments args(vm, argv);
  Float3 from, to;
  // The && stops at the first vector that cannot be taken, so to may be left unread; ends is then
  // false and neither vector is used.
  const bool ends = FiniteVector3Arg(args, 0, &from) && FiniteVector3Arg(args, 1, &to);
  ScriptRef subject = args.ObjectRef(2);
  if (args.Failed()) return true;
  // A segment without both ends is not queued.
  if (ends) job->QueueSegment(from, to, subject.Get());
  return EndCall(vm);
}

// ---- traits -------------------------------------------------------------------------

template <class T, uint32_t Hash, ScriptBindingTable* (*TableOf)()>
struct CountedTraits : CountedClassTraits<T, Hash, InstanceHookKind::Ignore> {
  // TableOf is null for the two kinds without entries, so the test decides between calling it and
  // returning no table.
  static ScriptBindingTable* Table() { return TableOf != nullptr ? TableOf() : nullptr; }
};

// The event is a value kept inside its script object, where the other natives are counted or held
// weakly. That is why its self resolver goes through ValueNativeHolder and not CountedNativeOf.
struct RequestEventTraits : ValueClassTraits<EffectRequestEvent, RequestEventClassHash> {
  static ScriptBindingTable* Table() { return RequestEventTable(); }
};

template <class T, uint32_t Hash, bool FinalizeClass, ScriptBindingTable* (*TableOf)()>
struct WeakTraits {
  using Native = T;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  // Script objects of these classes do not own their component, so a thunk has to resolve self
  // again on each call and give up when that fails.
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  // The three classes that use WeakTraits pass false here, matching the seventh column of their
  // rows.
  static constexpr bool Finalize = FinalizeClass;
  static ScriptBindingTable* Table() { return TableOf != nullptr ? TableOf() : nullptr; }
};

using FlaggedReferenceScript = NativeScriptClass<CountedTraits<FlaggedReference, 0xc9bdce37u, &FlaggedReferenceTable>>;
using ScalarSettingScript = NativeScriptClass<CountedTraits<ScalarSetting, 0x310361fcu, &ScalarSettingTable>>;
using CountedKindAScript = NativeScriptClass<CountedTraits<CountedKindA, 0x794090feu, nullptr>>;
using CountedKindBScript = NativeScriptClass<CountedTraits<CountedKindB, 0xec683d9au, nullptr>>;
using RequestEventScript = NativeScriptClass<RequestEventTraits>;
// The class hash comes from the native itself, and the last argument, false, agrees with the
// seventh column of this class's row. Its table function is defined outside this file's shown
// tables and is reached through Table.
struct RequestSourceTraits : CountedClassTraits<EffectRequestSource, EffectRequestSource::ClassHash,
                                                InstanceHookKind::AttachScriptSelf, false> {
  static ScriptBindingTable* Table() { return RequestSourceTable(); }
};
using RequestSourceScript = NativeScriptClass<RequestSourceTraits>;
// Uses BindWeakSelf, which goes with H::BackReference in Rows; the exposure source and the area
// hit component pair the two in the same way.
struct BeamHitJobTraits : CountedClassTraits<BeamHitJob, BeamHitJob::ClassHash, InstanceHookKind::BindWeakSelf, true> {
  static ScriptBindingTable* Table() { return BeamHitJobTable(); }
};
using BeamHitJobScript = NativeScriptClass<BeamHitJobTraits>;
// ExposureSource has a weakSelf field for the back reference this hook binds; a strong one would
// make script object and native keep each other alive.
struct ExposureSourceTraits
    : CountedClassTraits<ExposureSource, ExposureSource::ClassHash, InstanceHookKind::BindWeakSelf, true> {
  static ScriptBindingTable* Table() { return ExposureSourceTable(); }
};
using ExposureSourceScript = NativeScriptClass<ExposureSourceTraits>;
// Takes the same AttachScriptSelf hook as the request source, though their rows differ: this one
// has H::FirstCall and that one H::BackReferenceFirstCall.
struct SurfaceSourceTraits : CountedClassTraits<SurfaceEffectSource, SurfaceEffectSource::ClassHash,
                                                InstanceHookKind::AttachScriptSelf, false> {
  static ScriptBindingTable* Table() { return SurfaceSourceTable(); }
};
using SurfaceEffectSourceScript = NativeScriptClass<SurfaceSourceTraits>;
// Ignores the instance hook, as its row's H::None says, but passes true as the last argument, so
// the two settings are independent of each other.
struct SphereTargetTraits
    : CountedClassTraits<SphereTarget, SphereTarget::ClassHash, InstanceHookKind::Ignore, true> {
  static ScriptBindingTable* Table() { return SphereTargetTable(); }
};
using SphereTargetScript = NativeScriptClass<SphereTargetTraits>;
// Has neither a hook nor the last flag set; the job is reached from script only through its own
// two table entries.
struct SegmentTestJobTraits
    : CountedClassTraits<SegmentTestJob, SegmentTestJob::ClassHash, InstanceHookKind::Ignore, false> {
  static ScriptBindingTable* Table() { return SegmentTestJobTable(); }
};
using SegmentTestJobScript = NativeScriptClass<SegmentTestJobTraits>;
struct AreaHitComponentTraits : CountedClassTraits<AreaHitComponent, AreaHitComponent::ClassHash,
                                                   InstanceHookKind::BindWeakSelf, true> {
  static ScriptBindingTable* Table() { return AreaHitComponentTable(); }
};
using AreaHitComponentScript = NativeScriptClass<AreaHitComponentTraits>;
using EffectTargetScript = NativeScriptClass<WeakTraits<EffectTargetComponent, 0x53f5e8cfu, false, &EffectTargetTable>>;
using HitTargetScript = NativeScriptClass<WeakTraits<HitTargetComponent, 0xbf2c05ddu, false, &HitTargetTable>>;
using ExposureTargetScript = NativeScriptClass<WeakTraits<ExposureComponent, 0xd0d66f05u, false, &ExposureTargetTable>>;

// In GameplayClass order.
constexpr NativeClassEntry Entries[] = {
    NativeClassEntryOf<FlaggedReferenceScript>(),    NativeClassEntryOf<ScalarSettingScript>(),
    NativeClassEntryOf<CountedKindAScript>(),        NativeClassEntryOf<CountedKindBScript>(),
    NativeClassEntryOf<RequestEventScript>(),        NativeClassEntryOf<RequestSourceScript>(),
    NativeClassEntryOf<BeamHitJobScript>(),          NativeClassEntryOf<ExposureSourceScript>(),
    NativeClassEntryOf<SurfaceEffectSourceScript>(), NativeClassEntryOf<SphereTargetScript>(),
    NativeClassEntryOf<SegmentTestJobScript>(),      NativeClassEntryOf<AreaHitComponentScript>(),
    NativeClassEntryOf<EffectTargetScript>(),        NativeClassEntryOf<HitTargetScript>(),
    NativeClassEntryOf<ExposureTargetScript>(),
};
// Catches a class added to the enum's count but not here, or the reverse. It cannot see a wrong
// order, which would make IndexOf pick another class's entry.
static_assert(std::size(Entries) == GameplayClassCount);
// The same entries, wrapped so that AnnounceGameplayClass and WithdrawGameplayClass can find one
// by its hash.
constexpr NativeClassList ClassList(Entries);

using N = GameplayNativePart;
using H = GameplayHook;
// What is expected of each class, in the same order as Entries. After the hash and the kind of
// native come the numbers of methods, properties and members scripts implement. The beam hit job
// has 2, 5 and 2, which add up to the 9 slots of its table. A change to a table has to be repeated
// here.
constexpr GameplayClassRow Rows[] = {
    {0xc9bdce37u, N::Counted, 0, 2, 0, H::None, false, true},
    {0x310361fcu, N::Counted, 0, 1, 0, H::None, false, true},
    {0x794090feu, N::Counted, 0, 0, 0, H::None, false, true},
    {0xec683d9au, N::Counted, 0, 0, 0, H::None, false, true},
    {0x9e83ef7bu, N::Inline, 11, 3, 0, H::None, false, true},
    {0xc5d589b9u, N::Counted, 2, 2, 0, H::BackReferenceFirstCall, false, true},
    {0x729e1485u, N::Counted, 2, 5, 2, H::BackReference, true, true},
    {0x5cf4f1f6u, N::Counted, 2, 6, 0, H::BackReference, true, true},
    {0x2aa23ca0u, N::Counted, 5, 0, 0, H::FirstCall, false, true},
    {0xb21269ffu, N::Counted, 0, 2, 1, H::None, true, true},
    {0xdca31edbu, N::Counted, 1, 1, 0, H::None, false, true},
    {0xcfe1efc9u, N::Counted, 6, 13, 4, H::BackReference, true, true},
    {0x53f5e8cfu, N::PartHolder, 1, 0, 1, H::None, false, true},
    {0xbf2c05ddu, N::PartHolder, 0, 2, 0, H::None, false, true},
    {0xd0d66f05u, N::PartHolder, 0, 0, 1, H::None, false, true},
};
// Checks the length only, as for Entries; the hashes let a reader compare the order of the two
// lists line by line.
static_assert(std::size(Rows) == GameplayClassCount);

// The enum value is the index, with no range check, so id must be one of the real classes and
// below GameplayClassCount.
int32_t IndexOf(GameplayClass id) { return static_cast<int32_t>(id); }

// ---- the instance pool --------------------------------------------------------------

// Weak: the pool belongs to the scripts, which may drop or destroy it.
WeakRef g_instancePool;

// The function is bound on the global class, so the self argument is left unnamed and
// BeginFunctionCall is used, which takes no self.
bool SetInstancePoolThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef pool = args.ObjectRef(0);
  if (args.Failed()) return true;
  // Null and destroyed objects are passed on as they are; SetInstancePool treats both as a request
  // to clear the pool.
  SetInstancePool(pool.Get());
  return EndCall(vm);
}

// Runs as the environment's handler for InstancePoolFunctionHash and adds the function to the
// scope of the class it is given; without a class there is nothing to bind to.
void BindInstancePoolFunction(ScriptClass* global) {
  if (global == nullptr) return;
  ScriptVm::BindMethod(global->Scope(), InstancePoolFunctionHash, &SetInstancePoolThunk,
                       CheckSignatureVoidClass7AD98104, nullptr);
}

// ---- type names ---------------------------------------------------------------------

struct TypeNameRow {
  // The type's own name, which GameplayTypeNameOf returns and GameplayTypeIsKindOf compares first.
  const char* name;
  // The full chain of ancestors, nearest first, with null in the unused places. A row does not
  // refer to its parent's row, so a new ancestor in the middle of a chain has to be written into
  // each descendant's row. Three is the longest chain that fits.
  const char* ancestors[3];
};
// Three hierarchies under "Record" (R1), "GameplayObject" (T2) and "JobBase"
// (T15), and "EffectRequestEvent" (T4) alone; "RequestRecord" is R2.
constexpr TypeNameRow TypeNames[] = {
    {"Setting", {"Record"}},                                      // T1
    {"GameplayObject", {}},                                       // T2
    {"ScalarSetting", {"Record"}},                                // T3
    {"EffectRequestEvent", {}},                                   // T4
    {"FlaggedReference", {"Counted", "GameplayObject"}},          // T5
    {"EffectRequestSource", {"Counted", "GameplayObject"}},       // T6
    {"SphereTarget", {"GameplayObject"}},                         // T7
    {"SurfaceEffectSourceB", {"SurfaceEffectSource", "Counted", "GameplayObject"}},  // T8
    {"SurfaceEffectSource", {"Counted", "GameplayObject"}},       // T9
    {"Counted", {"GameplayObject"}},                              // T10
    {"PlainRequest", {"RequestRecord", "Record"}},                // T11
    {"TargetRequest", {"RequestRecord", "Record"}},               // T12
    {"AreaRequest", {"RequestRecord", "Record"}},                 // T13
    {"SegmentTestJob", {"JobBase"}},                              // T14
    {"JobBase", {}},                                              // T15
};
// Rows are found by casting GameplayTypeName to an index, so one is needed for each value before
// Count, in the enum's order. This proves the number, not the order.
static_assert(std::size(TypeNames) == static_cast<size_t>(GameplayTypeName::Count));

}  // namespace

// The reference is to a constant table, so it stays valid for the whole run and callers may keep
// it.
const GameplayClassRow& GameplayClassRowOf(GameplayClass id) { return Rows[IndexOf(id)]; }
// Taken from the entry's traits, not from Rows; the announce and withdraw functions below use this
// hash, so it is the one the class is registered under.
uint32_t GameplayClassHash(GameplayClass id) { return Entries[IndexOf(id)].hash(); }
// Returns the entry's own weak reference and not a copy, so a caller that assigns to it changes
// what this module sees as the class.
WeakRef& GameplayClassSlot(GameplayClass id) { return Entries[IndexOf(id)].handle().ref; }

// Six properties in slots 0 to 5 and two methods in 6 and 7. The field type is written out for
// each property because the accessors choose float or int handling by it; it has to be the exact
// type of the member.
ScriptBindingTable* ExposureSourceTable() {
  static ScriptBindingTableOf<8> table([](ScriptBindingTableOf<8>& t) {
    t.AddProperty(0xf9244cb4u, &GetExposureField<int32_t, &ExposureSource::maxBodies>,
                  &SetExposureField<int32_t, &ExposureSource::maxBodies>, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x2a2a1bd9u, &GetExposureField<float, &ExposureSource::radius>,
                  &SetExposureField<float, &ExposureSource::radius>, ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0x077eeec8u, &GetExposureField<float, &ExposureSource::minSize>,
                  &SetExposureField<float, &ExposureSource::minSize>, ScriptPropertyPlainField, t.Slot(2));
    t.AddProperty(0xf54f0fa6u, &GetExposureField<float, &ExposureSource::maxSize>,
                  &SetExposureField<float, &ExposureSource::maxSize>, ScriptPropertyPlainField, t.Slot(3));
    t.AddProperty(0x69aa17f0u, &GetExposureField<float, &ExposureSource::maxAge>,
                  &SetExposureField<float, &ExposureSource::maxAge>, ScriptPropertyPlainField, t.Slot(4));
    t.AddProperty(0x4b6f2a3cu, &GetExposureField<int32_t, &ExposureSource::interval>,
                  &SetExposureField<int32_t, &ExposureSource::interval>, ScriptPropertyPlainField, t.Slot(5));
    t.AddMethod(0x9fb0e0fau, &ExposureAddNamedItem, CheckSignatureVoidStringObject, t.Slot(6));
    t.AddMethod(0xee01a807u, &ExposureUnregister, CheckSignatureVoidNoArgs, t.Slot(7));
  });
  return &table;
}

// A single slot with no accessor: the component's scripts implement this member and native code
// calls it, under the same hash the exposure source's header declares.
ScriptBindingTable* ExposureTargetTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) { t.AddMember(OnExposureHash, t.Slot(0)); });
  return &table;
}

// The member scripts implement comes first here, so the properties start at slot 1; a table does
// not need a fixed order of kinds, just distinct slots.
ScriptBindingTable* SphereTargetTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddMember(SphereTarget::OnSegmentHitHash, t.Slot(0));
    t.AddProperty(0x5a0c58fdu, &GetSphereRadius, &SetSphereRadius, ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0x48bd2d05u, &GetSphereNode, &SetSphereNode, ScriptPropertyPlainField, t.Slot(2));
  });
  return &table;
}

// One property and one method, as the 1 and 1 in the job's row say.
ScriptBindingTable* SegmentTestJobTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddProperty(0x309f72e4u, &GetSegmentTargets, &SetSegmentTargets, ScriptPropertyPlainField, t.Slot(0));
    t.AddMethod(0xace08620u, &QueueSegmentThunk, CheckSignatureVoidVector3Vector3Object, t.Slot(1));
  });
  return &table;
}

// Five properties and two methods use slots 0 to 6 of the nine, which leaves 7 and 8 for the two
// members at the end.
ScriptBindingTable* BeamHitJobTable() {
  static ScriptBindingTableOf<9> table([](ScriptBindingTableOf<9>& t) {
    t.AddProperty(0xeaad6cdcu, &GetBeamFloat<&BeamHitJob::interval>, &SetBeamFloat<&BeamHitJob::interval>,
                  ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0xf6b523a0u, &GetBeamFloat<&BeamHitJob::cooldown>, &SetBeamFloat<&BeamHitJob::cooldown>,
                  ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0x2400650au, &GetBeamObject<&BeamHitJob::anchorEnd>, &SetBeamObject<&BeamHitJob::anchorEnd>,
                  ScriptPropertyPlainField, t.Slot(2));
    t.AddProperty(0xb752de52u, &GetBeamObject<&BeamHitJob::sweepEnd>, &SetBeamObject<&BeamHitJob::sweepEnd>,
                  ScriptPropertyPlainField, t.Slot(3));
    t.AddProperty(0x852fa055u, &GetBeamObject<&BeamHitJob::queryFilter>, &SetBeamObject<&BeamHitJob::queryFilter>,
                  ScriptPropertyPlainField, t.Slot(4));
    t.AddMethod(0xe01164adu, &BeamAction<&BeamHitJob::Start>, CheckSignatureVoidNoArgs, t.Slot(5));
    t.AddMethod(0x74d245f3u, &BeamAction<&BeamHitJob::Stop>, CheckSignatureVoidNoArgs, t.Slot(6));
    // These slots come from constants in BeamHitJob and not from t.Slot. They have to name the two
    // places still free, or an entry would land on another one's slot.
    t.AddMember(BeamHitJob::OnTargetHitHash, BeamHitJob::OnTargetHitSlot);
    t.AddMember(BeamHitJob::OnBeamBlockedHash, BeamHitJob::OnBeamBlockedSlot);
  });
  return &table;
}

// Finds a class's table by id without going through its traits. A new class with a table needs a
// case here as well as its traits, since the two are not linked.
ScriptBindingTable* GameplayClassTable(GameplayClass id) {
  switch (id) {
    case GameplayClass::FlaggedReference: return FlaggedReferenceTable();
    case GameplayClass::ScalarSetting: return ScalarSettingTable();
    case GameplayClass::RequestEvent: return RequestEventTable();
    case GameplayClass::EffectTarget: return EffectTargetTable();
    case GameplayClass::HitTarget: return HitTargetTable();
    case GameplayClass::BeamHitJob: return BeamHitJobTable();
    case GameplayClass::ExposureSource: return ExposureSourceTable();
    case GameplayClass::ExposureTarget: return ExposureTargetTable();
    case GameplayClass::SphereTarget: return SphereTargetTable();
    case GameplayClass::SegmentTestJob: return SegmentTestJobTable();
    case GameplayClass::RequestSource: return RequestSourceTable();
    case GameplayClass::AreaHitComponent: return AreaHitComponentTable();
    case GameplayClass::SurfaceEffectSource: return SurfaceSourceTable();
    // Reached by the two counted kinds without script entries; null means no table, not an error.
    default: return nullptr;
  }
}

// Calls the entry's define function on a class the caller supplies, without going through the
// script environment.
void DefineGameplayClass(GameplayClass id, ScriptClass* scriptClass) { Entries[IndexOf(id)].define(scriptClass); }

// Registers this one class with the script environment under its hash. WithdrawGameplayClass must
// be given the same id to undo it.
void AnnounceGameplayClass(GameplayClass id) { ClassList.RegisterOne(GetScriptEnvironment(), GameplayClassHash(id)); }
void WithdrawGameplayClass(GameplayClass id) { ClassList.ReleaseOne(GetScriptEnvironment(), GameplayClassHash(id)); }

// Registers a handler, so the function is bound when the environment runs
// BindInstancePoolFunction, not by this call. Without an environment nothing is registered and
// nothing is remembered for later.
void AnnounceInstancePoolFunction() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(&BindInstancePoolFunction);
  environment->RegisterHash(InstancePoolFunctionHash, &handler);
}

// Takes back the registration by the same hash. It does not touch the pool that was set;
// ClearInstancePool does that.
void WithdrawInstancePoolFunction() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(InstancePoolFunctionHash);
}

// Replaces the earlier pool. Passing null or an object already destroyed leaves no pool at all, so
// the old one does not stay in use by accident.
void SetInstancePool(ScriptObject* pool) {
  if (pool == nullptr || pool->IsDestroyed()) {
    g_instancePool.Release();
  } else {
    g_instancePool.Assign(pool);
  }
}
// The pool can be destroyed after it was set, so the state is tested again on each call and null
// is a normal answer. The pointer carries no count; a caller that keeps it must take its own.
ScriptObject* GetInstancePool() {
  auto* pool = g_instancePool.GetAs<ScriptObject>();
  return pool != nullptr && !pool->IsDestroyed() ? pool : nullptr;
}
void ClearInstancePool() { g_instancePool.Release(); }

// Gets the table first, which builds it if this is its first use, so the handle can be asked for
// before any class has been defined.
uint32_t OnEffectEventHandle() { return EffectTargetTable()->HandleAt(OnEffectEventSlot); }

// Boxes the event into a new object of the module's own event class. This is the path of EventCopy
// and of the deferred request callback. A null out makes the call do nothing.
void NewRequestEventObject(const EffectRequestEvent& event, ScriptRef* out) {
  if (out == nullptr) return;
  RequestEventScript::Box(out, event);
}

// Like NewRequestEventObject, but the caller chooses the script class of the new object.
void NewRequestEventObjectOfClass(const ClassRef& scriptClass, const EffectRequestEvent& event, ScriptRef* out) {
  if (out == nullptr) return;
  RequestEventScript::BoxIn(out, scriptClass, event);
}

// Makes an event object without a source event, for callers that mean to fill it in afterwards.
void NewDefaultRequestEventObject(ScriptRef* out) {
  if (out == nullptr) return;
  RequestEventScript::NewInstance(out);
}

void NewDefaultObjectOfClass(const ClassRef& scriptClass, ScriptRef* out) {
  if (out == nullptr) return;
  // Emptied first, so an empty class leaves out empty and not still holding the caller's earlier
  // object.
  out->Reset();
  if (scriptClass) native_class_detail::CreateDefaultInstance(out, scriptClass);
}

// Gives the event stored in the object, not a copy: writes through the pointer change what scripts
// see, and it must not be used after the object has gone.
EffectRequestEvent* RequestEventOf(const ScriptRef& object) {
  return ValueNativeHolder<EffectRequestEvent>::Of(object.Get());
}

// No range check: type has to be below Count, which is itself no valid argument.
const char* GameplayTypeNameOf(GameplayTypeName type) { return TypeNames[static_cast<size_t>(type)].name; }

// True when name is the type's own name or one of its ancestors', compared as case-sensitive text.
// For the "SurfaceEffectSourceB" row and "Counted", the own name and the first ancestor differ and
// the second matches, so the result is true; for "Record" nothing matches and it is false.
bool GameplayTypeIsKindOf(GameplayTypeName type, const char* name) {
  if (name == nullptr) return false;
  const TypeNameRow& row = TypeNames[static_cast<size_t>(type)];
  if (std::strcmp(row.name, name) == 0) return true;
  for (const char* ancestor : row.ancestors) {
    // Unused places in the row are null, which strcmp must not be given.
    if (ancestor != nullptr && std::strcmp(ancestor, name) == 0) return true;
  }
  return false;
}

}  // namespace engine::gameplay
