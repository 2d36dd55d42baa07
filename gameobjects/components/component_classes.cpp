/*
 * Exposes four native component states to scripts through thunks, binding tables that list the
 * thunks under name hashes, and traits that say how a script object holds its native part. A class
 * handler, registered with the environment under the class hash, hands the script class to the
 * NativeScriptClass built from those traits. A script call then reaches a thunk, which fetches the
 * native state, reads its arguments, acts on the state and finishes with EndCall. The tables are
 * function statics, so they outlive the release of a class and serve again when it is registered
 * anew.
 */
#include "gameobjects/components/component_classes.h"

#include <new>

#include "engine/script/binding_table.h"
#include "engine/time.h"
#include "gameobjects/components/delegate_table.h"
#include "gameobjects/components/interval_timer.h"
#include "gameobjects/components/resource_loader.h"
#include "gameobjects/components/transform_link_members.h"
#include "core/entity/attachment_script.h"
#include "core/scene/resource_load_module.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

namespace e = expect;

// Members shared by the stopwatch and the timer.
constexpr uint32_t StartMethod = 0x2670932fu;
constexpr uint32_t StopMethod = 0xee01a807u;
// Shared name, different result: the stopwatch answers a float in seconds, the timer an integer,
// so the two tables pair this hash with different signature checks.
constexpr uint32_t ElapsedMethod = 0x712fe26fu;
constexpr uint32_t RunningMethod = 0xcebadca7u;

// The stopwatch is held by value, which is why these traits have no CreateDefault, unlike the
// three counted ones below. StopwatchOf must look it up through the matching value holder.
struct StopwatchTraits {
  using Native = StopwatchValue;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = StopwatchClassHash;
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetStopwatchBindingTable(); }
};
// Held by count: CreateDefault supplies the state for a new script object, and DelegateTableOf
// finds it again through the counted lookup.
struct DelegateTableTraits {
  using Native = DelegateTableState;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = DelegateTableClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetDelegateTableBindingTable(); }
  static DelegateTableState* CreateDefault() { return DelegateTableState::Create(); }
};
// Create allocates without throwing, so a script object can exist with no state behind it;
// DateTimeOf then answers null.
struct DateTimeTraits {
  using Native = DateTimeState;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = DateTimeClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return BuildDateTimeBindingTable(); }
  static DateTimeState* CreateDefault() { return DateTimeState::Create(); }
};
// The one class of the four whose instance hook is not Ignore, because its native part has to
// reach back to the script object.
struct IntervalTimerTraits {
  using Native = IntervalTimerState;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = IntervalTimerClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  // The timer's events go to the object holding it.
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return BuildIntervalTimerBindingTable(); }
  static IntervalTimerState* CreateDefault() { return IntervalTimerState::Create(); }
};

using StopwatchScript = NativeScriptClass<StopwatchTraits>;
using DelegateTableScript = NativeScriptClass<DelegateTableTraits>;
using DateTimeScript = NativeScriptClass<DateTimeTraits>;
using IntervalTimerScript = NativeScriptClass<IntervalTimerTraits>;

// ---- Stopwatch ---------------------------------------------------------------------

bool StopwatchStart(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  StopwatchValue* watch = nullptr;
  // The 0 is the number of arguments the method takes. When the begin step fails the thunk still
  // returns true, and it leaves before the native is used or a result written, so true does not
  // mean that the call succeeded.
  if (!BeginMethodCall(vm, self, argc, 0, argv, &watch)) return true;
  watch->Start();
  return EndCall(vm);
}
bool StopwatchStop(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  StopwatchValue* watch = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &watch)) return true;
  // The number handed to the script is what Stop itself returns, so no separate elapsed query is
  // needed after stopping. It is written as a float to agree with CheckSignatureFloat in the
  // table.
  ReturnFloat(result, watch->Stop());
  return EndCall(vm);
}
bool StopwatchElapsed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  StopwatchValue* watch = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &watch)) return true;
  ReturnFloat(result, watch->GetElapsedSeconds());
  return EndCall(vm);
}
bool StopwatchRunning(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  StopwatchValue* watch = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &watch)) return true;
  ReturnBool(result, watch->IsRunning());
  return EndCall(vm);
}

// ---- DelegateTable -----------------------------------------------------------------

template <bool (*Op)(DelegateTableState*, ScriptObject*, std::string_view, ScriptValue*)>
bool ObjectNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Op is a template argument, so add, remove and contains each become a plain function the table
  // can point to, while the reading of the object and name is written once.
  DelegateTableState* table = nullptr;
  if (!BeginMethodCall(vm, self, argc, 2, argv, &table)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef object = args.ObjectRef(0);
  const EngineString& name = args.String(1);
  // One test after both reads covers either argument, so Op does not run with an argument that
  // failed to convert.
  if (args.Failed()) return true;
  // Op's bool is not looked at; an answer meant for the script has to be written through result.
  Op(table, object.Get(), name.View(), result);
  return EndCall(vm);
}
// Fits Add to the shape ObjectNameThunk expects. The result slot is left alone, in line with the
// Void signature in the table.
bool TableAdd(DelegateTableState* t, ScriptObject* o, std::string_view n, ScriptValue*) {
  t->Add(o, n);
  return true;
}
bool TableRemove(DelegateTableState* t, ScriptObject* o, std::string_view n, ScriptValue*) {
  t->Remove(o, n);
  return true;
}
// The one Op of the three that writes a result, matching its Bool signature.
bool TableContains(DelegateTableState* t, ScriptObject* o, std::string_view n, ScriptValue* result) {
  ReturnBool(result, t->Contains(o, n));
  return true;
}
// Written apart from ObjectNameThunk because it takes a single argument, the name, and returns an
// object.
bool TableFind(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  DelegateTableState* table = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &table)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  ReturnObject(result, table->Find(name.View()));
  return EndCall(vm);
}
bool TableClear(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  DelegateTableState* table = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &table)) return true;
  table->Clear();
  return EndCall(vm);
}

// ---- DateTime ------------------------------------------------------------------------

bool DateTimeNow(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  DateTimeState* state = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &state)) return true;
  // Overwrites the six fields in place. A new state holds zeros until this runs, and afterwards
  // the values stay as they are until the next call or a property set; they do not follow the
  // clock.
  GetCurrentDateTime(state->fields);
  return EndCall(vm);
}
template <int Field>
bool DateTimeGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Field is a compile-time index with no range check. The table instantiates 0 to 5, which are
  // exactly the valid indexes of the six-element array.
  DateTimeState* state = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &state)) return true;
  // A property call has a single slot: value is passed to the begin step and then receives the
  // answer.
  ReturnInt(value, state->fields[Field]);
  return EndCall(vm);
}
// Any 32-bit value is taken: the fields are not a validated calendar date.
template <int Field>
bool DateTimeSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  DateTimeState* state = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &state)) return true;
  // For a setter the same slot carries the incoming value, read as argument 0. If it does not
  // convert to an integer, the field keeps its old value.
  ScriptArguments args(vm, value);
  const int32_t v = args.Int(0);
  if (args.Failed()) return true;
  state->fields[Field] = v;
  return EndCall(vm);
}

// ---- IntervalTimer -------------------------------------------------------------------

template <void (IntervalTimerState::*Op)()>
bool TimerAction(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // Op is a pointer to member given as a template argument, so start, stop, pause and resume share
  // this body. Such an action must take no arguments and return nothing.
  IntervalTimerState* timer = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &timer)) return true;
  (timer->*Op)();
  return EndCall(vm);
}
bool TimerElapsed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  IntervalTimerState* timer = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &timer)) return true;
  // An integer, where the stopwatch's method of the same name hash returns a float; the table's
  // Int signature has to agree with this.
  ReturnInt(result, timer->ElapsedTime32());
  return EndCall(vm);
}
bool TimerFireCount(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  IntervalTimerState* timer = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &timer)) return true;
  // Read straight from the state, so the script sees the count as the timer last left it.
  ReturnInt(result, timer->fireCount);
  return EndCall(vm);
}
bool TimerRunning(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  IntervalTimerState* timer = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &timer)) return true;
  // Running and paused are separate flags in the state and are reported separately; neither thunk
  // derives its answer from the other flag.
  ReturnBool(result, timer->running);
  return EndCall(vm);
}
bool TimerPaused(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  IntervalTimerState* timer = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &timer)) return true;
  ReturnBool(result, timer->paused);
  return EndCall(vm);
}
bool TimerGetInterval(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  IntervalTimerState* timer = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &timer)) return true;
  // In milliseconds, the unit the setter's error text names.
  ReturnInt(value, timer->interval);
  return EndCall(vm);
}
// The tick divides by the interval: 0 or less is refused, the old value stays.
bool TimerSetInterval(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  IntervalTimerState* timer = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &timer)) return true;
  ScriptArguments args(vm, value);
  const int32_t v = args.Int(0);
  if (args.Failed()) return true;
  // SetInterval makes the range decision and this thunk only reports it. With 250 the interval is
  // stored; with 0 it answers false and the script gets the error. Both cases go on to EndCall.
  if (!timer->SetInterval(v)) RaiseScriptError(vm, "an interval timer's interval must be above 0 ms");
  return EndCall(vm);
}
bool TimerGetLimit(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  IntervalTimerState* timer = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &timer)) return true;
  ReturnInt(value, timer->limit);
  return EndCall(vm);
}
bool TimerSetLimit(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  IntervalTimerState* timer = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &timer)) return true;
  ScriptArguments args(vm, value);
  const int32_t v = args.Int(0);
  if (args.Failed()) return true;
  // Stored as given, zero and negative numbers included: unlike the interval, the limit has no
  // range test in this setter.
  timer->limit = v;
  return EndCall(vm);
}

// The wrapper h lives on this stack frame and is gone on return, so Register has to take what it
// needs from it during the call.
void RegisterIn(ScriptEnvironment* environment, uint32_t hash, void (*handler)(ScriptClass*)) {
  const ScriptEnvironmentHandler h(handler);
  environment->Register(hash, &h);
}

}  // namespace

// ---- states -------------------------------------------------------------------------

DateTimeState* DateTimeState::Create() { return new (std::nothrow) DateTimeState; }
// Relaxed order is enough for taking a count, since the caller must already hold one that keeps
// the state alive.
void DateTimeState::AddRef() { __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED); }
// Null is accepted. A state starts with a count of 1, so after one AddRef (2) the first Release
// leaves 1 and the second reaches 0 and deletes. The acquire-release order makes the writes of
// other holders visible before the delete.
void DateTimeState::Release(DateTimeState* state) {
  if (state != nullptr && __atomic_sub_fetch(&state->count, 1, __ATOMIC_ACQ_REL) <= 0) delete state;
}

// ---- tables ---------------------------------------------------------------------------

ScriptBindingTable* GetStopwatchBindingTable() {
  // Built once, on the first call, and shared from then on. The template argument is the number of
  // slots, and the four entries use slots 0 to 3; a new entry needs both a larger count and a slot
  // of its own.
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    t.AddMethod(StartMethod, &StopwatchStart, &CheckSignatureVoid, t.Slot(0));
    t.AddMethod(StopMethod, &StopwatchStop, &CheckSignatureFloat, t.Slot(1));
    t.AddMethod(ElapsedMethod, &StopwatchElapsed, &CheckSignatureFloat, t.Slot(2));
    t.AddMethod(RunningMethod, &StopwatchRunning, &CheckSignatureBool, t.Slot(3));
  });
  return &table;
}

ScriptBindingTable* GetDelegateTableBindingTable() {
  static ScriptBindingTableOf<5> table([](ScriptBindingTableOf<5>& t) {
    // In the signature list the first type is the return type and the rest are the arguments in
    // order, so this one reads as void (object, string). It must agree with the argument count and
    // the reads in the thunk.
    t.AddMethod(0xbfe08382u, &ObjectNameThunk<&TableAdd>, &CheckSignatureOf<e::Void, e::AnyObject, e::String>,
                t.Slot(0));
    t.AddMethod(0x2c6397deu, &ObjectNameThunk<&TableRemove>, &CheckSignatureOf<e::Void, e::AnyObject, e::String>,
                t.Slot(1));
    t.AddMethod(0x80524144u, &ObjectNameThunk<&TableContains>, &CheckSignatureOf<e::Bool, e::AnyObject, e::String>,
                t.Slot(2));
    // The name is the one argument here; the leading AnyObject is the return type.
    t.AddMethod(0x5268e315u, &TableFind, &CheckSignatureOf<e::AnyObject, e::String>, t.Slot(3));
    t.AddMethod(0xd73ff5beu, &TableClear, &CheckSignatureVoid, t.Slot(4));
  });
  return &table;
}

ScriptBindingTable* BuildDateTimeBindingTable() {
  // Seven slots: one method and six properties.
  static ScriptBindingTableOf<7> table([](ScriptBindingTableOf<7>& t) {
    t.AddMethod(0xfc4249f5u, &DateTimeNow, &CheckSignatureVoid, t.Slot(0));
    // Field n sits in slot n + 1 because the method has taken slot 0: field 0 is in slot 1 and
    // field 5 in slot 6.
    t.AddProperty(0xc2b4c106u, &DateTimeGet<0>, &DateTimeSet<0>, ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0xe65d09b6u, &DateTimeGet<1>, &DateTimeSet<1>, ScriptPropertyPlainField, t.Slot(2));
    t.AddProperty(0xb2f80b48u, &DateTimeGet<2>, &DateTimeSet<2>, ScriptPropertyPlainField, t.Slot(3));
    t.AddProperty(0xd3e72c51u, &DateTimeGet<3>, &DateTimeSet<3>, ScriptPropertyPlainField, t.Slot(4));
    t.AddProperty(0x01e97364u, &DateTimeGet<4>, &DateTimeSet<4>, ScriptPropertyPlainField, t.Slot(5));
    t.AddProperty(0xe6081a65u, &DateTimeGet<5>, &DateTimeSet<5>, ScriptPropertyPlainField, t.Slot(6));
  });
  return &table;
}

ScriptBindingTable* BuildIntervalTimerBindingTable() {
  // Sixteen slots: eight methods in 0 to 7, two properties in 8 and 9, and six event members in 10
  // to 15.
  static ScriptBindingTableOf<16> table([](ScriptBindingTableOf<16>& t) {
    // Start and stop use the stopwatch's name hashes but are bound to the timer's own actions.
    // Stop returns nothing here, where the stopwatch's returns a float.
    t.AddMethod(StartMethod, &TimerAction<&IntervalTimerState::Start>, &CheckSignatureVoid, t.Slot(0));
    t.AddMethod(StopMethod, &TimerAction<&IntervalTimerState::Stop>, &CheckSignatureVoid, t.Slot(1));
    t.AddMethod(0xe8a74861u, &TimerAction<&IntervalTimerState::Pause>, &CheckSignatureVoid, t.Slot(2));
    t.AddMethod(0xa8384440u, &TimerAction<&IntervalTimerState::Resume>, &CheckSignatureVoid, t.Slot(3));
    t.AddMethod(ElapsedMethod, &TimerElapsed, &CheckSignatureOf<e::Int>, t.Slot(4));
    t.AddMethod(0x0854e024u, &TimerFireCount, &CheckSignatureOf<e::Int>, t.Slot(5));
    t.AddMethod(RunningMethod, &TimerRunning, &CheckSignatureBool, t.Slot(6));
    t.AddMethod(0x8599fe08u, &TimerPaused, &CheckSignatureBool, t.Slot(7));
    t.AddProperty(0x82ee5383u, &TimerGetInterval, &TimerSetInterval, ScriptPropertyNativeAccessors, t.Slot(8));
    t.AddProperty(0xd6a6f36au, &TimerGetLimit, &TimerSetLimit, ScriptPropertyNativeAccessors, t.Slot(9));
    // Event members are entered by hash and slot alone, with no native function or signature
    // check.
    t.AddMember(timer_events::Started, t.Slot(10));
    t.AddMember(timer_events::Stopped, t.Slot(11));
    t.AddMember(timer_events::Paused, t.Slot(12));
    t.AddMember(timer_events::Resumed, t.Slot(13));
    t.AddMember(timer_events::Finished, t.Slot(14));
    t.AddMember(timer_events::Tick, t.Slot(15));
  });
  return &table;
}

// ---- classes --------------------------------------------------------------------------

void StopwatchClassHandler(ScriptClass* scriptClass) { StopwatchScript::Register(scriptClass); }
// Handlers have the plain function type that RegisterIn takes; the class-specific work is chosen
// by the traits behind the alias.
void DelegateTableClassHandler(ScriptClass* scriptClass) { DelegateTableScript::Register(scriptClass); }
void DateTimeClassHandler(ScriptClass* scriptClass) { DateTimeScript::Register(scriptClass); }
void IntervalTimerClassHandler(ScriptClass* scriptClass) { IntervalTimerScript::Register(scriptClass); }

// Returns a reference to the handle kept for these traits, not a copy, so a caller sees the state
// that registration and release leave in it.
ClassHandle& StopwatchClassHandle() { return StopwatchScript::Handle(); }
ClassHandle& DelegateTableClassHandle() { return DelegateTableScript::Handle(); }
ClassHandle& DateTimeClassHandle() { return DateTimeScript::Handle(); }
ClassHandle& IntervalTimerClassHandle() { return IntervalTimerScript::Handle(); }

// The lookup has to match the Hold in the traits: a value holder here, the counted lookup for the
// other three.
StopwatchValue* StopwatchOf(ScriptObject* object) { return ValueNativeHolder<StopwatchValue>::Of(object); }
DelegateTableState* DelegateTableOf(ScriptObject* object) { return CountedNativeOf<DelegateTableState>(object); }
DateTimeState* DateTimeOf(ScriptObject* object) { return CountedNativeOf<DateTimeState>(object); }
IntervalTimerState* IntervalTimerOf(ScriptObject* object) { return CountedNativeOf<IntervalTimerState>(object); }

void RegisterTimerClasses(ScriptEnvironment* environment) {
  // The environment may be missing, in which case nothing is registered and the caller is not
  // told.
  if (environment == nullptr) return;
  RegisterIn(environment, IntervalTimerClassHash, &IntervalTimerClassHandler);
  RegisterIn(environment, StopwatchClassHash, &StopwatchClassHandler);
}

void UnregisterTimerClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // Released in the reverse of the order in which the pair was registered.
  StopwatchScript::Release(environment);
  IntervalTimerScript::Release(environment);
}

void RegisterDelegateTableClass(ScriptEnvironment* environment) {
  if (environment != nullptr) RegisterIn(environment, DelegateTableClassHash, &DelegateTableClassHandler);
}

void UnregisterDelegateTableClass(ScriptEnvironment* environment) {
  if (environment != nullptr) DelegateTableScript::Release(environment);
}

void RegisterDateTimeClass(ScriptEnvironment* environment) {
  if (environment != nullptr) RegisterIn(environment, DateTimeClassHash, &DateTimeClassHandler);
}

void UnregisterDateTimeClass(ScriptEnvironment* environment) {
  if (environment != nullptr) DateTimeScript::Release(environment);
}

// The result says whether the hash belongs to a component class, not whether something was
// released. With DateTimeClassHash and a null environment the date-time case runs, its helper does
// nothing, and the answer is still true.
bool UnregisterComponentClass(ScriptEnvironment* environment, uint32_t classHash) {
  switch (classHash) {
    case StopwatchClassHash:
      // Releases the stopwatch alone; UnregisterTimerClasses would take the interval timer with
      // it.
      if (environment != nullptr) StopwatchScript::Release(environment);
      return true;
    case IntervalTimerClassHash:
      if (environment != nullptr) IntervalTimerScript::Release(environment);
      return true;
    case DelegateTableClassHash:
      UnregisterDelegateTableClass(environment);
      return true;
    case DateTimeClassHash:
      UnregisterDateTimeClass(environment);
      return true;
    case NodeAttachmentClassHash:
      UnregisterTransformLinkClass(environment);
      return true;
    case ResourceLoaderClassHash:
      if (environment != nullptr) UnregisterResourceLoaderClass(environment);
      return true;
    case ResourceRequestClassHash:
      if (environment != nullptr) UnregisterResourceRequestClass(environment);
      return true;
    default:
      // Reached for a hash outside the cases above, so a caller can go on to try other groups of
      // classes.
      return false;
  }
}

bool UnregisterComponentClass(uint32_t classHash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // With no process-wide environment even a known hash gives false, whereas the overload above
  // answers true for a known hash and a null environment.
  if (environment == nullptr) return false;
  return UnregisterComponentClass(environment, classHash);
}

}  // namespace engine
