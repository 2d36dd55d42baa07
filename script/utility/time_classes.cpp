/*
 * Gives scripts two kinds of boxed 64-bit time values and the functions that work on them. A
 * payload sits in an object's native part beside the address of a holder table, and PayloadOf
 * compares that address before it hands out a pointer, so thunks, native readers and stream
 * functions share one type check. A thunk begins the call, reads its arguments, computes with the
 * operations of time_values.h, boxes the result if it is a time value and ends the call. Boxing
 * needs the class kept by LoadTimePointClass or LoadDurationClass; before that, or after the
 * matching Forget function, it yields a null reference.
 */
#include "script/utility/time_classes.h"

#include <array>
#include <iterator>
#include <utility>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/bitstream/duration_value.h"
#include "script/bitstream/value_serializers.h"
#include "engine/script/binding_table.h"
#include "script/utility/library_classes.h"
#include "script/utility/library_tables.h"
#include "script/utility/time_values.h"

namespace script {

using namespace engine;

namespace {

// {holder, payload}; each class has its own holder table, so a payload is
// never read as the other class's.
struct TimePart {
  // PayloadOf reads this member through ScriptNativePart before it casts to TimePart, so it has to
  // stay first, where ScriptNativePart has its own holder.
  const ScriptHolderTable* holder;
  uint64_t payload;
};

// The payload is a plain integer that owns nothing, so there is nothing to free. Both tables share
// this function and differ only in their address, which is what tells the classes apart.
void DestroyTimePart(ScriptNativePart*) {}
const ScriptHolderTable kTimePointHolder{&DestroyTimePart};
const ScriptHolderTable kDurationHolder{&DestroyTimePart};

// Written by the class loaders, cleared by the Forget functions and UnregisterTimeFunctions, and
// read only when a value is boxed. Being weak, they do not keep an unloaded class alive.
WeakRef g_timePointClass;
WeakRef g_durationClass;

// Returns a pointer into the object itself, so a write through it changes the value for every
// holder of that object. The null, destroyed and native-part tests must come before the part is
// touched, and the holder test before the cast. Null is the single answer for every kind of
// mismatch.
uint64_t* PayloadOf(ScriptObject* object, const ScriptHolderTable* holder) {
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return nullptr;
  ScriptNativePart* part = object->NativePartAddress();
  if (part == nullptr || part->holder != holder) return nullptr;
  return &reinterpret_cast<TimePart*>(part)->payload;
}

// These two fit the resolver parameter of BeginMethodCall, which has no room for a holder
// argument, so each one fixes its own.
void* ResolveTimePoint(ScriptObject* self) { return PayloadOf(self, &kTimePointHolder); }
void* ResolveDuration(ScriptObject* self) { return PayloadOf(self, &kDurationHolder); }

// Shared by the class's construct callback and by NewTimeObject. The flag is set last because
// PayloadOf trusts a part only once the flag is there; with no part memory the object is left
// unflagged and later reads refuse it.
bool FillPart(ScriptObject* instance, void* nativePart, const ScriptHolderTable* holder, uint64_t payload) {
  if (nativePart == nullptr) return false;
  auto* part = static_cast<TimePart*>(nativePart);
  part->holder = holder;
  part->payload = payload;
  instance->flags |= ScriptObject::HasNativePartFlag;
  return true;
}

// Tells the class how much native memory an instance needs and how to fill it. An instance made
// through the construct callback starts with payload 0, which is the epoch for a time point and an
// empty span for a duration.
void SetPartCallbacks(ScriptClass* timeClass, const ScriptHolderTable* holder) {
  const ScriptSizeCallable size([] { return sizeof(TimePart); });
  const ScriptSizeCallable alignment([] { return alignof(TimePart); });
  // The unary plus turns each captureless lambda into a plain function pointer, which gives both
  // arms of the conditional the same type. That is why the holder is spelled out in each lambda
  // and not captured.
  const ScriptConstructCallable construct(
      holder == &kTimePointHolder
          ? +[](ScriptClass*, void* part, ScriptObject* instance) { return FillPart(instance, part, &kTimePointHolder, 0); }
          : +[](ScriptClass*, void* part, ScriptObject* instance) { return FillPart(instance, part, &kDurationHolder, 0); });
  timeClass->SetCallbacks(&size, &alignment, &construct);
}

// Clearing `out` first makes every early return leave it null. The class may have died since it
// was loaded, so the weak reference is resolved anew for each object, and the VM is taken from the
// class.
void NewTimeObject(const WeakRef& classRef, const ScriptHolderTable* holder, uint64_t payload, ScriptRef* out) {
  out->Reset();
  auto* timeClass = classRef.GetAs<ScriptClass>();
  ScriptVm* vm = timeClass != nullptr ? timeClass->Vm() : nullptr;
  if (vm == nullptr) return;
  ScriptConstructionRecord record;
  // Takes the place of the zero payload of the class's construct callback: the value is captured
  // by copy and written while the object is being built, so nobody sees the object with another
  // value first.
  record.initializer = [holder, payload](ScriptObject* instance, void* part) {
    return FillPart(instance, part, holder, payload);
  };
  vm->CreateObjectWith(vm->ObjectAllocator(), ClassRef::FromClass(timeClass), &record, out);
}

// --- Argument reads: a null, destroyed or foreign object is a bad argument,
// reported before anything is read.

bool TimePointArg(ScriptVm* vm, ScriptArguments& args, int32_t index, uint64_t* out) {
  ScriptObject* object = args.Object(index);
  // An argument failure already recorded by `args` ends the read here, so it is not reported a
  // second time as a wrong type.
  if (args.Failed()) return false;
  const uint64_t* payload = PayloadOf(object, &kTimePointHolder);
  if (payload == nullptr) {
    vm->ReportArgumentType(index, "TimePoint");
    return false;
  }
  *out = *payload;
  return true;
}

// The signed twin of TimePointArg. The cast restores the sign of the stored bits: a payload of
// 18446744073709550616 comes out as -1000.
bool DurationArg(ScriptVm* vm, ScriptArguments& args, int32_t index, int64_t* out) {
  ScriptObject* object = args.Object(index);
  if (args.Failed()) return false;
  const uint64_t* payload = PayloadOf(object, &kDurationHolder);
  if (payload == nullptr) {
    vm->ReportArgumentType(index, "Duration");
    return false;
  }
  *out = static_cast<int64_t>(*payload);
  return true;
}

// Boxes through the remembered class. If that class is not loaded, the reference handed to
// ReturnObject is null.
void ReturnTimePoint(ScriptValue* result, uint64_t value) {
  ScriptRef ref;
  NewScriptTimePoint(&ref, &value);
  ReturnObject(result, std::move(ref));
}

void ReturnDuration(ScriptValue* result, int64_t value) {
  ScriptRef ref;
  NewScriptDuration(&ref, &value);
  ReturnObject(result, std::move(ref));
}

// --- Global functions.

bool NowThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ReturnTimePoint(result, TimePointNow());
  return EndCall(vm);
}

// Two time points in, one result out.
template <void (*Body)(uint64_t, uint64_t, ScriptValue*)>
bool TwoTimePointsThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // When the call cannot begin, the thunk returns at once: no argument is read, `result` is not
  // written and EndCall is not reached. The other thunks keep to the same pattern.
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  uint64_t a = 0, b = 0;
  // The second argument is read only if the first was good, so one call reports at most one bad
  // argument.
  if (!TimePointArg(vm, args, 0, &a) || !TimePointArg(vm, args, 1, &b)) return true;
  Body(a, b, result);
  return EndCall(vm);
}

// The operation is a template argument because a thunk is a bare function pointer with no place
// for extra data. Each operation therefore gets its own instance of this code.
template <void (*Body)(int64_t, int64_t, ScriptValue*)>
bool TwoDurationsThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  int64_t a = 0, b = 0;
  if (!DurationArg(vm, args, 0, &a) || !DurationArg(vm, args, 1, &b)) return true;
  Body(a, b, result);
  return EndCall(vm);
}

// The argument order is fixed: the time point is argument 0 and the duration argument 1. The
// operands are not changed; the result is a new object, unlike the Add and Subtract members, which
// work in place.
template <uint64_t (*Op)(uint64_t, int64_t)>
bool TimePointAndDurationThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  uint64_t t = 0;
  int64_t d = 0;
  if (!TimePointArg(vm, args, 0, &t) || !DurationArg(vm, args, 1, &d)) return true;
  ReturnTimePoint(result, Op(t, d));
  return EndCall(vm);
}

// Unit indexes the factor tables of time_values.h: 0 days, 1 hours, 2 minutes, 3 seconds. With
// Unit 1 an argument of 1.5 becomes a duration of 5400000 ms.
template <int32_t Unit>
bool DurationFromUnitThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  // A NaN would make a zero span and an infinity the longest one there is:
  // neither is the span the script asked for.
  const float x = FiniteFloatArg(args, 0, "a duration cannot be made from a value that is not finite");
  if (args.Failed()) return true;
  ReturnDuration(result, DurationFromUnit(Unit, x));
  return EndCall(vm);
}

// Takes an integer and skips the float path, so each count stays exact. A float cannot hold
// 16777217 and would round it to 16777216.
bool DurationFromMillisecondsThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv,
                                   ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t ms = args.Int(0);
  if (args.Failed()) return true;
  ReturnDuration(result, DurationFromMilliseconds(ms));
  return EndCall(vm);
}

void CompareTimePointsBody(uint64_t a, uint64_t b, ScriptValue* r) { ReturnInt(r, CompareTimePoints(a, b)); }
void TimePointsEqualBody(uint64_t a, uint64_t b, ScriptValue* r) { ReturnBool(r, a == b); }
// The order of the operands sets the sign: 5000 and 8000 give -3000, a negative duration, because
// the second time point is the later one.
void TimeBetweenBody(uint64_t a, uint64_t b, ScriptValue* r) { ReturnDuration(r, TimeBetween(a, b)); }
void CompareDurationsBody(int64_t a, int64_t b, ScriptValue* r) { ReturnInt(r, CompareDurations(a, b)); }
void DurationsEqualBody(int64_t a, int64_t b, ScriptValue* r) { ReturnBool(r, a == b); }
void AddDurationsBody(int64_t a, int64_t b, ScriptValue* r) { ReturnDuration(r, AddDurations(a, b)); }
void SubtractDurationsBody(int64_t a, int64_t b, ScriptValue* r) { ReturnDuration(r, SubtractDurations(a, b)); }

constexpr ExpectedType kTimePointType = expect::Class(kTimePointClassHash);
constexpr ExpectedType kDurationType = expect::Class(kDurationClassHash);

// The hash does two jobs: it is the key under which the binder is registered with the environment,
// and the name under which the thunk is bound in the class's scope.
struct GlobalFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};

// In registration order.
const GlobalFunction kGlobalFunctions[] = {
    {0xe15c2d0fu, &NowThunk, &CheckSignatureOf<kTimePointType>},
    {0xce7a7fd2u, &TwoTimePointsThunk<&CompareTimePointsBody>,
     &CheckSignatureOf<expect::Int, kTimePointType, kTimePointType>},
    {0x94f0b04fu, &TwoTimePointsThunk<&TimePointsEqualBody>,
     &CheckSignatureOf<expect::Bool, kTimePointType, kTimePointType>},
    {0x8f6c241cu, &TimePointAndDurationThunk<&AddToTimePoint>,
     &CheckSignatureOf<kTimePointType, kTimePointType, kDurationType>},
    {0xd39ff149u, &TimePointAndDurationThunk<&SubtractFromTimePoint>,
     &CheckSignatureOf<kTimePointType, kTimePointType, kDurationType>},
    {0x05dc9b69u, &TwoTimePointsThunk<&TimeBetweenBody>,
     &CheckSignatureOf<kDurationType, kTimePointType, kTimePointType>},
    {0x440ca602u, &DurationFromUnitThunk<0>, &CheckSignatureOf<kDurationType, expect::Float>},
    {0xfe086bf4u, &DurationFromUnitThunk<1>, &CheckSignatureOf<kDurationType, expect::Float>},
    {0x7012befdu, &DurationFromUnitThunk<2>, &CheckSignatureOf<kDurationType, expect::Float>},
    {0x6c8477adu, &DurationFromUnitThunk<3>, &CheckSignatureOf<kDurationType, expect::Float>},
    {0x88739d83u, &DurationFromMillisecondsThunk, &CheckSignatureOf<kDurationType, expect::Int>},
    {0x71ceab07u, &TwoDurationsThunk<&CompareDurationsBody>,
     &CheckSignatureOf<expect::Int, kDurationType, kDurationType>},
    {0x49acbefeu, &TwoDurationsThunk<&DurationsEqualBody>,
     &CheckSignatureOf<expect::Bool, kDurationType, kDurationType>},
    {0x5a9d98a1u, &TwoDurationsThunk<&AddDurationsBody>,
     &CheckSignatureOf<kDurationType, kDurationType, kDurationType>},
    {0x6d3d36e7u, &TwoDurationsThunk<&SubtractDurationsBody>,
     &CheckSignatureOf<kDurationType, kDurationType, kDurationType>},
};

// A binder receives nothing but the class, so the row it binds is compiled in as Index.
template <size_t Index>
void BindGlobal(ScriptClass* globalClass) {
  const GlobalFunction& f = kGlobalFunctions[Index];
  if (globalClass != nullptr) ScriptVm::BindMethod(globalClass->Scope(), f.hash, f.thunk, f.checker, nullptr);
}

// Expands to one binder for each row, BindGlobal<0> to BindGlobal<14> for the present fifteen. The
// size comes from the table, so a new row gets its binder without a change here, and entry i
// always belongs to row i.
template <size_t... I>
constexpr auto MakeBinders(std::index_sequence<I...>) {
  return std::array<void (*)(ScriptClass*), sizeof...(I)>{&BindGlobal<I>...};
}
constexpr auto kGlobalBinders = MakeBinders(std::make_index_sequence<std::size(kGlobalFunctions)>());

// --- Members. The bound object's own payload is the first operand.

constexpr uint32_t kAddHash = 0x97e85999u;
constexpr uint32_t kSubtractHash = 0x65c6edbcu;
constexpr uint32_t kEqualsHash = 0x1574e16au;
constexpr uint32_t kCompareToHash = 0x6ccc1517u;

// Changes the bound object in place and returns no value. The sum is done unsigned, where wrapping
// is defined, and the same bits serve both classes: a duration of 500 less 2000 stores 2^64 -
// 1500, which reads back as -1500.
template <void* (*Resolve)(ScriptObject*), bool Add, bool Signed>
bool AdjustThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  uint64_t* payload = nullptr;
  if (!BeginMethodCall<uint64_t, Resolve>(vm, self, argc, 1, argv, &payload)) return true;
  ScriptArguments args(vm, argv);
  int64_t d = 0;
  // The operand is copied out before the payload is written, so an object may be added to itself,
  // and a bad argument leaves the bound object unchanged.
  if (!DurationArg(vm, args, 0, &d)) return true;
  (void)Signed;
  *payload = Add ? *payload + static_cast<uint64_t>(d) : *payload - static_cast<uint64_t>(d);
  return EndCall(vm);
}

// TimePoint picks the resolver, the argument reader and the ordering; Compare picks between a
// three-way integer and an equality flag. The argument has to be of the same class as the bound
// object.
template <bool TimePoint, bool Compare>
bool CompareThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  uint64_t* payload = nullptr;
  if (!BeginMethodCall<uint64_t, TimePoint ? &ResolveTimePoint : &ResolveDuration>(vm, self, argc, 1, argv, &payload))
    return true;
  ScriptArguments args(vm, argv);
  uint64_t other = 0;
  if constexpr (TimePoint) {
    if (!TimePointArg(vm, args, 0, &other)) return true;
  } else {
    int64_t d = 0;
    if (!DurationArg(vm, args, 0, &d)) return true;
    // Kept as raw bits so that both classes share one variable. Equality can compare the bits
    // directly, but ordering durations needs the casts back to signed, since -1 would otherwise
    // rank above 1.
    other = static_cast<uint64_t>(d);
  }
  if constexpr (Compare) {
    ReturnInt(result, TimePoint ? CompareTimePoints(*payload, other)
                                : CompareDurations(static_cast<int64_t>(*payload), static_cast<int64_t>(other)));
  } else {
    ReturnBool(result, *payload == other);
  }
  return EndCall(vm);
}

// Field extracts one component, not a total. For a payload of 3723004 the four instances return 1,
// 2, 3 and 4: 01:02:03.004.
template <int32_t (*Field)(uint64_t)>
bool TimeOfDayThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  uint64_t* payload = nullptr;
  if (!BeginMethodCall<uint64_t, &ResolveTimePoint>(vm, self, argc, 0, argv, &payload)) return true;
  ReturnInt(result, Field(*payload));
  return EndCall(vm);
}

// Returns the whole duration in one unit, fraction included, and not a clock component: 5400000 ms
// is 1.5 with Unit 1 and 90 with Unit 2.
template <int32_t Unit>
bool TotalUnitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  uint64_t* payload = nullptr;
  if (!BeginMethodCall<uint64_t, &ResolveDuration>(vm, self, argc, 0, argv, &payload)) return true;
  ReturnFloat(result, DurationTotalUnit(Unit, static_cast<int64_t>(*payload)));
  return EndCall(vm);
}

// The result is a 32-bit integer while the payload has 64 bits, so only values within the int32_t
// range, a little under 25 days either way, come back unchanged. A payload of 4294967301 returns
// 5.
bool TotalMillisecondsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  uint64_t* payload = nullptr;
  if (!BeginMethodCall<uint64_t, &ResolveDuration>(vm, self, argc, 0, argv, &payload)) return true;
  ReturnInt(result, DurationTotalMilliseconds(static_cast<int64_t>(*payload)));
  return EndCall(vm);
}

// These two adapters only drop the ValueSerializer argument that the registry's function type
// carries, so native code can call the stream functions without one.
bool WriteDurationEntry(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  return WriteDurationValue(writer, value);
}
bool ReadDurationEntry(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  return ReadDurationValue(reader, value);
}

// A null `which` releases the reference whatever it holds; otherwise it is released only while it
// still points to that class, so a class loaded later is not forgotten by mistake.
void ForgetClass(WeakRef* ref, ScriptClass* which) {
  if (which == nullptr || ref->Get() == which) ref->Release();
}

}  // namespace

// The callbacks are installed before the class is remembered, so boxing never finds a class that
// lacks them. Loading again replaces the remembered class, while a null argument keeps the earlier
// one.
void LoadTimePointClass(ScriptClass* c) {
  if (c == nullptr) return;
  SetPartCallbacks(c, &kTimePointHolder);
  g_timePointClass.Assign(c);
}

void LoadDurationClass(ScriptClass* c) {
  if (c == nullptr) return;
  SetPartCallbacks(c, &kDurationHolder);
  g_durationClass.Assign(c);
}

// Only the boxing of new values stops here. Objects that already exist stay readable, because
// PayloadOf checks their holder table and not their class.
void ForgetTimePointClass() { g_timePointClass.Release(); }
void ForgetDurationClass() { g_durationClass.Release(); }

// The table is built on the first call and the same one is returned from then on. Its template
// argument has to match the number of AddMethod calls, each of which uses a slot of its own.
ScriptBindingTable* GetTimePointTable() {
  static ScriptBindingTableOf<8> table([](ScriptBindingTableOf<8>& t) {
    t.AddMethod(kAddHash, &AdjustThunk<&ResolveTimePoint, true, false>, &CheckSignatureOf<expect::Void, kDurationType>,
                t.Slot(0));
    t.AddMethod(kSubtractHash, &AdjustThunk<&ResolveTimePoint, false, false>,
                &CheckSignatureOf<expect::Void, kDurationType>, t.Slot(1));
    t.AddMethod(kEqualsHash, &CompareThunk<true, false>, &CheckSignatureOf<expect::Bool, kTimePointType>, t.Slot(2));
    t.AddMethod(kCompareToHash, &CompareThunk<true, true>, &CheckSignatureOf<expect::Int, kTimePointType>, t.Slot(3));
    t.AddMethod(0xac00d60eu, &TimeOfDayThunk<&TimePointHour>, &CheckSignatureOf<expect::Int>, t.Slot(4));
    t.AddMethod(0xcdf3fe70u, &TimeOfDayThunk<&TimePointMinute>, &CheckSignatureOf<expect::Int>, t.Slot(5));
    t.AddMethod(0x24f7763fu, &TimeOfDayThunk<&TimePointSecond>, &CheckSignatureOf<expect::Int>, t.Slot(6));
    t.AddMethod(0x31cdbc37u, &TimeOfDayThunk<&TimePointMillisecond>, &CheckSignatureOf<expect::Int>, t.Slot(7));
  });
  return &table;
}

// Uses the same member hashes as the time point table with other thunk instances. Slot numbers
// count within one table, so equality and comparison may sit in a different order here.
ScriptBindingTable* GetDurationTable() {
  static ScriptBindingTableOf<9> table([](ScriptBindingTableOf<9>& t) {
    t.AddMethod(kAddHash, &AdjustThunk<&ResolveDuration, true, true>, &CheckSignatureOf<expect::Void, kDurationType>,
                t.Slot(0));
    t.AddMethod(kSubtractHash, &AdjustThunk<&ResolveDuration, false, true>,
                &CheckSignatureOf<expect::Void, kDurationType>, t.Slot(1));
    t.AddMethod(kCompareToHash, &CompareThunk<false, true>, &CheckSignatureOf<expect::Int, kDurationType>, t.Slot(2));
    t.AddMethod(kEqualsHash, &CompareThunk<false, false>, &CheckSignatureOf<expect::Bool, kDurationType>, t.Slot(3));
    t.AddMethod(0x8d5694d1u, &TotalUnitThunk<0>, &CheckSignatureOf<expect::Float>, t.Slot(4));
    t.AddMethod(0x95fc4c8fu, &TotalUnitThunk<1>, &CheckSignatureOf<expect::Float>, t.Slot(5));
    t.AddMethod(0x76e8a281u, &TotalUnitThunk<2>, &CheckSignatureOf<expect::Float>, t.Slot(6));
    t.AddMethod(0x4c367a55u, &TotalUnitThunk<3>, &CheckSignatureOf<expect::Float>, t.Slot(7));
    t.AddMethod(0x81a29e96u, &TotalMillisecondsThunk, &CheckSignatureOf<expect::Int>, t.Slot(8));
  });
  return &table;
}

void RegisterTimeFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  RegisterLibraryClass(environment, kTimePointClass);
  RegisterLibraryClass(environment, kDurationClass);
  for (size_t i = 0; i < std::size(kGlobalFunctions); ++i) {
    // Binder and hash are taken by the same index, which holds because kGlobalBinders is generated
    // from kGlobalFunctions.
    const ScriptEnvironmentHandler binder(kGlobalBinders[i]);
    environment->RegisterHash(kGlobalFunctions[i].hash, &binder);
  }
  RegisterDurationValueSerializer();
}

void RegisterDurationValueSerializer() {
  RegisterValueSerializer(kDurationClassHash, &WriteDurationEntry, &ReadDurationEntry, 0xffffffffu);
}

void UnregisterTimeFunctions(ScriptEnvironment* environment) {
  if (environment != nullptr) {
    UnregisterLibraryClassFrom(environment, kTimePointClass);
    UnregisterLibraryClassFrom(environment, kDurationClass);
    for (const GlobalFunction& f : kGlobalFunctions) environment->Unregister(f.hash);
  }
  // Runs even without an environment, because the serializer registry and the two class references
  // do not belong to one.
  UnregisterValueSerializer(kDurationClassHash);
  ForgetClass(&g_timePointClass, nullptr);
  ForgetClass(&g_durationClass, nullptr);
}

// Reads through `value` without a test, so it must not be null.
void NewScriptTimePoint(ScriptRef* out, const uint64_t* value) {
  NewTimeObject(g_timePointClass, &kTimePointHolder, *value, out);
}

void NewScriptDuration(ScriptRef* out, const int64_t* value) {
  NewTimeObject(g_durationClass, &kDurationHolder, static_cast<uint64_t>(*value), out);
}

bool ReadScriptTimePoint(ScriptObject* object, uint64_t* out) {
  const uint64_t* payload = PayloadOf(object, &kTimePointHolder);
  if (payload == nullptr) return false;
  *out = *payload;
  return true;
}

bool ReadScriptDuration(ScriptObject* object, int64_t* out) {
  const uint64_t* payload = PayloadOf(object, &kDurationHolder);
  if (payload == nullptr) return false;
  *out = static_cast<int64_t>(*payload);
  return true;
}

// Overwrites the payload of an existing object, so everyone who refers to that object sees the new
// duration.
bool WriteScriptDuration(ScriptObject* object, int64_t value) {
  uint64_t* payload = PayloadOf(object, &kDurationHolder);
  if (payload == nullptr) return false;
  *payload = static_cast<uint64_t>(value);
  return true;
}

int32_t CompareWithTimePoint(const uint64_t* value, const ScriptRef& object) {
  uint64_t other = 0;
  if (!ReadScriptTimePoint(object.Get(), &other)) return 1;
  return CompareTimePoints(*value, other);
}

int32_t CompareWithDuration(const int64_t* value, const ScriptRef& object) {
  int64_t other = 0;
  if (!ReadScriptDuration(object.Get(), &other)) return 1;
  return CompareDurations(*value, other);
}

bool WriteDurationValue(BitWriter* writer, const ScriptValue& value) {
  int64_t payload = 0;
  if (!ReadScriptDuration(value.AsObject(), &payload)) return false;
  return WriteDurationPayload(writer, payload);
}

// The value must already hold a live duration object, since none is created here. That is checked
// before the reader is used, so a wrong value consumes no bits.
bool ReadDurationValue(BitReader* reader, ScriptValue* value) {
  ScriptObject* object = value != nullptr ? value->AsObject() : nullptr;
  int64_t payload = 0;
  if (!ReadScriptDuration(object, &payload)) return false;
  // Decodes into a local, so a failed read leaves the object's old duration in place.
  if (!ReadDurationPayload(reader, &payload)) return false;
  return WriteScriptDuration(object, payload);
}

}  // namespace script
