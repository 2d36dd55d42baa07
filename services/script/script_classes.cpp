/*
 * Binds the native service objects to the script VM and keeps the tables by which they are
 * registered, defined and torn down. Each bound class has a traits struct that names its native
 * type, its hold and its binding table, and NativeScriptClass turns that into a script class. A
 * script call lands in a thunk, which resolves the native behind the script object, reads the
 * arguments, forwards the call and writes the result. The environment gets one handler per row of
 * a registration table, while a separate list fixes the order in which classes are let go. The
 * lookups by hash at the end tie classes, handles and record rows together.
 */
#include "services/script/script_classes.h"

#include "diagnostics/crash/report_sender.h"
#include "services/script/counter_service.h"
#include "services/script/json_conversion.h"
#include "services/script/listener_notifications.h"
#include "script/values/shared_byte_buffer.h"
#include "services/script/tuple_counter.h"
#include "services/script/value_conversion.h"
#include "engine/hex_text.h"
#include "engine/time.h"
#include "platform/os/random.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "script/async/async_request.h"
#include "services/client/service_classes.h"

namespace engine {

namespace {

// --- class traits ---------------------------------------------------------------

ScriptBindingTable* CounterServiceTable();
// Declared ahead because the aliases below pass these functions as template arguments, while their
// bodies need the thunks defined further down.
ScriptBindingTable* TupleCounterTableBindings();
ScriptBindingTable* TupleCounterBindings();
ScriptBindingTable* GeneratedIdentifierBindings();

// The native is reference counted: ScriptListenerHolder::Create hands over one count, which the
// script object takes on. The AttachScriptSelf hook lets the holder learn which script object is
// its listener, and without it the holder would have nobody to deliver to. The table function is
// the public one, since code outside also uses it.
struct ServiceListenerClass {
  using Native = ScriptListenerHolder;
  static constexpr const char* Name = "ServiceListener";
  static constexpr uint32_t ClassNameHash = ServiceListenerClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::AttachScriptSelf;
  static constexpr bool Finalize = true;
  static ScriptBindingTable* Table() { return ServiceListenerBindingTable(); }
  static ScriptListenerHolder* CreateDefault() { return ScriptListenerHolder::Create(); }
};
using ServiceListenerScript = NativeScriptClass<ServiceListenerClass>;

// Counted like the listener, but its hook is BindWeakSelf, so the options object is tied to its
// script object in another way than the listener holder is.
struct CounterServiceClass {
  using Native = CounterServiceOptions;
  static constexpr const char* Name = "CounterService";
  static constexpr uint32_t ClassNameHash = CounterServiceClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = true;
  static ScriptBindingTable* Table() { return CounterServiceTable(); }
  static CounterServiceOptions* CreateDefault() { return CounterServiceOptions::Create(); }
};
using CounterServiceScript = NativeScriptClass<CounterServiceClass>;

// Traits shared by the classes whose payload lives by value in the script object. There is no
// count to give back, so unlike the two counted classes it has no CreateDefault, ignores the
// instance hook and asks for no finalizer. The binding table comes in as a function pointer, which
// lets one template serve payloads with different tables.
template <class Payload, uint32_t Hash, ScriptBindingTable* (*Bindings)()>
struct ValueClass {
  using Native = Payload;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return Bindings(); }
};
using TupleCounterScript = NativeScriptClass<ValueClass<TupleCounter, TupleCounterClassHash, &TupleCounterBindings>>;
using TupleCounterTableScript =
    NativeScriptClass<ValueClass<TupleCounterTable, TupleCounterTableClassHash, &TupleCounterTableBindings>>;
using GeneratedIdentifierScript =
    NativeScriptClass<ValueClass<GeneratedIdentifier, GeneratedIdentifierClassHash, &GeneratedIdentifierBindings>>;

// Value-held natives are not found the way counted ones are, so the thunks of these classes pass a
// resolver to BeginMethodCall. It returns void*, and the first template argument of
// BeginMethodCall names the real type: the two must agree, as the compiler can't check the pair.
void* ResolveCounter(ScriptObject* self) { return TupleCounterScript::NativeOf(self); }
void* ResolveIdentifier(ScriptObject* self) { return GeneratedIdentifierScript::NativeOf(self); }

// These are constexpr because they serve as template arguments of CheckSignatureOf in the binding
// tables below.
constexpr ExpectedType kArray = expect::Class(0x40acadd9u);
constexpr ExpectedType kAsync = expect::Class(AsyncRequestClassHash);
constexpr ExpectedType kCounter = expect::Class(TupleCounterClassHash);
constexpr ExpectedType kJsonObject = expect::Class(JsonObjectClassHash);

// --- ServiceListener -------------------------------------------------------------

bool QueryFlagThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ScriptListenerHolder* holder;
  // All method thunks share this shape: when BeginMethodCall refuses the call, the thunk returns
  // true at once, with the native pointer unused and the result unwritten. The number after argc
  // is the count of arguments the method takes and has to match its signature in the binding
  // table.
  if (!BeginMethodCall(vm, self, argc, 0, argv, &holder)) return true;
  // The flag belongs to the service, not to the holder; the holder is resolved only as part of
  // entering the call.
  ReturnBool(result, QueryServiceFlag());
  return EndCall(vm);
}

// --- CounterService ----------------------------------------------------------------

bool SetIntSettingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  CounterServiceOptions* options;
  if (!BeginMethodCall(vm, self, argc, 2, argv, &options)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const int32_t value = args.Int(1);
  // The arguments are read first and checked once together, so a bad first argument doesn't stop
  // the second from being read. Nothing may reach the native before this check.
  if (args.Failed()) return true;
  options->SetIntSetting(name, value);
  return EndCall(vm);
}

bool SetColumnNamesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  CounterServiceOptions* options;
  if (!BeginMethodCall(vm, self, argc, 2, argv, &options)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  // An object argument is kept in a ScriptRef, so the thunk holds its own reference while the
  // native works with it.
  const ScriptRef names = args.ObjectRef(1);
  if (args.Failed()) return true;
  options->SetColumnNames(name, names);
  return EndCall(vm);
}

bool SubmitTablesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  CounterServiceOptions* options;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &options)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef tables = args.ObjectRef(0);
  if (args.Failed()) return true;
  // The native fills the request through a pointer, and the cast then moves the reference into the
  // result. The local must not be read after that.
  ScriptRef request;
  options->SubmitTables(&request, tables);
  ReturnObject(result, static_cast<ScriptRef&&>(request));
  return EndCall(vm);
}

bool FetchTableThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  CounterServiceOptions* options;
  // With no arguments to convert there is no ScriptArguments object and no second early exit.
  if (!BeginMethodCall(vm, self, argc, 0, argv, &options)) return true;
  ScriptRef request;
  options->FetchTable(&request);
  ReturnObject(result, static_cast<ScriptRef&&>(request));
  return EndCall(vm);
}

bool FetchTablesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  CounterServiceOptions* options;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &options)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef names = args.ObjectRef(0);
  if (args.Failed()) return true;
  ScriptRef request;
  options->FetchTables(&request, names);
  ReturnObject(result, static_cast<ScriptRef&&>(request));
  return EndCall(vm);
}

bool SetOptionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  CounterServiceOptions* options;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &options)) return true;
  ScriptArguments args(vm, argv);
  const int32_t value = args.Int(0);
  if (args.Failed()) return true;
  options->SetOption(value);
  return EndCall(vm);
}

// The table is built once, on the first call, and lives until the program ends. The template
// argument is the number of slots and must equal the entries added: six here, slots 0 to 5. Thunk
// and checker have to describe the same call; SetColumnNamesThunk, for one, expects two arguments
// and reads a string at 0 and an object at 1, which matches Void, String, kArray. A new method
// needs a larger count and a slot of its own.
ScriptBindingTable* CounterServiceTable() {
  static ScriptBindingTableOf<6> table([](ScriptBindingTableOf<6>& t) {
    t.AddMethod(0x9ae89d7fu, &SetIntSettingThunk, &CheckSignatureVoidStringInt, t.Slot(0));
    t.AddMethod(0x17c90bfau, &SetColumnNamesThunk, &CheckSignatureOf<expect::Void, expect::String, kArray>, t.Slot(1));
    t.AddMethod(0xce55216fu, &SubmitTablesThunk, &CheckSignatureOf<kAsync, kArray>, t.Slot(2));
    t.AddMethod(0xa23f69d0u, &FetchTableThunk, &CheckSignatureOf<kAsync>, t.Slot(3));
    t.AddMethod(0x15d4310au, &FetchTablesThunk, &CheckSignatureOf<kAsync, kArray>, t.Slot(4));
    t.AddMethod(0x175c6982u, &SetOptionThunk, &CheckSignatureVoidInt, t.Slot(5));
  });
  return &table;
}

// --- TupleCounter ------------------------------------------------------------------

bool SetNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  TupleCounter* counter;
  if (!BeginMethodCall<TupleCounter, &ResolveCounter>(vm, self, argc, 1, argv, &counter)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  counter->name.AssignView(TextRef(name.View()));
  return EndCall(vm);
}

bool CopyFromThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  TupleCounter* counter;
  if (!BeginMethodCall<TupleCounter, &ResolveCounter>(vm, self, argc, 1, argv, &counter)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef other = args.ObjectRef(0);
  if (args.Failed()) return true;
  // CopyFrom gets both script objects, not just the native counters, so finding the counter behind
  // the other object is left to it.
  counter->CopyFrom(self, other.Get());
  return EndCall(vm);
}

bool AddTupleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  TupleCounter* counter;
  if (!BeginMethodCall<TupleCounter, &ResolveCounter>(vm, self, argc, 2, argv, &counter)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef tuple = args.ObjectRef(0);
  const int32_t amount = args.Int(1);
  if (args.Failed()) return true;
  // The script passes the tuple as an array object, and GetScriptArray turns it into the array
  // form the counter works on. GetThunk does the same, so a tuple is added and looked up in one
  // form.
  counter->AddTuple(GetScriptArray(tuple), amount);
  return EndCall(vm);
}

bool GetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  TupleCounter* counter;
  if (!BeginMethodCall<TupleCounter, &ResolveCounter>(vm, self, argc, 1, argv, &counter)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef tuple = args.ObjectRef(0);
  if (args.Failed()) return true;
  ReturnInt(result, counter->Get(GetScriptArray(tuple)));
  return EndCall(vm);
}

bool GetNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  TupleCounter* counter;
  if (!BeginMethodCall<TupleCounter, &ResolveCounter>(vm, self, argc, 0, argv, &counter)) return true;
  ReturnString(result, counter->name.View());
  return EndCall(vm);
}

ScriptBindingTable* TupleCounterBindings() {
  static ScriptBindingTableOf<5> table([](ScriptBindingTableOf<5>& t) {
    t.AddMethod(0xc6db3acau, &SetNameThunk, &CheckSignatureOf<expect::Void, expect::String>, t.Slot(0));
    t.AddMethod(0xd88fcbb3u, &CopyFromThunk, &CheckSignatureOf<expect::Void, kCounter>, t.Slot(1));
    t.AddMethod(0x97e85999u, &AddTupleThunk, &CheckSignatureOf<expect::Void, kArray, expect::Int>, t.Slot(2));
    t.AddMethod(0xd41d0a1fu, &GetThunk, &CheckSignatureOf<expect::Int, kArray>, t.Slot(3));
    t.AddMethod(0x02628345u, &GetNameThunk, &CheckSignatureOf<expect::String>, t.Slot(4));
  });
  return &table;
}

// --- TupleCounterTable (properties) -----------------------------------------------

bool GetTableName(ScriptVm*, ScriptObject* self, int32_t, ScriptValue* value) {
  // Property accessors return false on every path, unlike the thunks, whose early exits return
  // true. If the object has no native table, the value is left as the caller passed it.
  if (const TupleCounterTable* table = TupleCounterTableScript::NativeOf(self)) value->SetString(table->name.View());
  return false;
}
bool SetTableName(ScriptVm*, ScriptObject* self, int32_t, ScriptValue* value) {
  TupleCounterTable* table = TupleCounterTableScript::NativeOf(self);
  // A value that holds no string is ignored and the old name stays.
  if (table != nullptr && value->AsString() != nullptr) table->name.Assign(value->AsString()->View());
  return false;
}
bool GetTableCounters(ScriptVm*, ScriptObject* self, int32_t, ScriptValue* value) {
  // Hands out the stored object itself, not a copy, so changes a script makes to it are seen by
  // the table too.
  if (const TupleCounterTable* table = TupleCounterTableScript::NativeOf(self)) value->SetObject(table->counters.Get());
  return false;
}
bool SetTableCounters(ScriptVm*, ScriptObject* self, int32_t, ScriptValue* value) {
  TupleCounterTable* table = TupleCounterTableScript::NativeOf(self);
  // Here a null object is not skipped as a missing string is in SetTableName: it replaces the old
  // reference and so empties the field.
  if (table != nullptr) table->counters = ScriptRef(value->AsObject());
  return false;
}

// Both entries are properties with a getter and a setter, so a script reads and writes them like
// fields; this class has no methods.
ScriptBindingTable* TupleCounterTableBindings() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddProperty(0x3efbdc4cu, &GetTableName, &SetTableName, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x11bd614fu, &GetTableCounters, &SetTableCounters, ScriptPropertyPlainField, t.Slot(1));
  });
  return &table;
}

// --- GeneratedIdentifier -------------------------------------------------------------

bool IdentifierTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  GeneratedIdentifier* identifier;
  if (!BeginMethodCall<GeneratedIdentifier, &ResolveIdentifier>(vm, self, argc, 0, argv, &identifier)) return true;
  ReturnString(result, identifier->idText.View());
  return EndCall(vm);
}

// Only the text is bound. The creation time stays on the native side, with no entry here through
// which a script could read it.
ScriptBindingTable* GeneratedIdentifierBindings() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    t.AddMethod(0x3b808d0cu, &IdentifierTextThunk, &CheckSignatureOf<expect::String>, t.Slot(0));
  });
  return &table;
}

// --- global functions ------------------------------------------------------------------

bool ToJsonObjectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The two JSON thunks enter the call by hand instead of through BeginFunctionCall. The count has
  // to be checked before argv[0] is read, and on a mismatch the return value of
  // ReportArgumentCount is passed straight on.
  if (argc != 1) return vm->ReportArgumentCount(argc, 1, argv);
  // There is no self for a global function, hence the null. From here on the thunk has to leave
  // through EndCall.
  vm->EnterCall(nullptr, argc, argv);
  const ScriptRef object(argv[0].AsObject());
  ScriptRef made;
  ScriptObjectToJsonObject(&made, &object);
  ReturnObject(result, static_cast<ScriptRef&&>(made));
  return EndCall(vm);
}

bool FromJsonObjectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 1) return vm->ReportArgumentCount(argc, 1, argv);
  vm->EnterCall(nullptr, argc, argv);
  const ScriptRef object(argv[0].AsObject());
  ScriptRef made;
  // The reverse of ToJsonObjectThunk, with the same steps around the other conversion.
  ScriptObjectFromJsonObject(&made, &object);
  ReturnObject(result, static_cast<ScriptRef&&>(made));
  return EndCall(vm);
}

bool DeliverThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  // The listener's group and item members run inside this call, so script code is entered again
  // before the thunk returns. The done member is only queued and comes later.
  DeliverNotificationDocument();
  return EndCall(vm);
}

bool Sha1Thunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& text = args.String(0);
  if (args.Failed()) return true;
  EngineString digest;
  Sha1HexText(digest, text);
  ReturnString(result, digest.View());
  return EndCall(vm);
}

// The handler the environment runs for a global function. It ignores the class it is given, since
// a function has none, and binds into the global scope instead. Hash, thunk and checker are
// template arguments, so every function gets a plain function pointer of its own and no state has
// to travel with it.
template <uint32_t Hash, ScriptMethodThunk Thunk, ScriptSignatureChecker Checker>
void BindGlobal(ScriptClass*) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  ScriptVm::BindMethod(environment->GlobalScope(), Hash, Thunk, Checker, nullptr);
}

// Only puts the binder in place under the hash; the function itself is bound when the environment
// runs BindGlobal. Functions go through RegisterHash, whereas the record classes use Register.
template <uint32_t Hash, ScriptMethodThunk Thunk, ScriptSignatureChecker Checker>
void RegisterGlobal(ScriptEnvironment* environment) {
  const ScriptEnvironmentHandler handler(&BindGlobal<Hash, Thunk, Checker>);
  environment->RegisterHash(Hash, &handler);
}

// --- record classes ------------------------------------------------------------------

int32_t RecordIndexOf(uint32_t classHash) {
  // A linear search that gives the row's position, or -1 for a hash that is no record class.
  // Callers that may be asked about foreign hashes rely on the -1.
  const ServiceClassRow* rows = RequestRecordClassRows();
  for (int32_t i = 0; i < RequestRecordClassCount; ++i) {
    if (rows[i].nameHash == classHash) return i;
  }
  return -1;
}

// The index is passed on unchecked, so a hash used with RegisterRecord must be one of the rows
// RequestRecordClassRows returns.
template <uint32_t Hash>
void DefineRecord(ScriptClass* scriptClass) {
  DefineRequestRecordClass(RecordIndexOf(Hash), scriptClass);
}

template <uint32_t Hash>
void RegisterRecord(ScriptEnvironment* environment) {
  const ScriptEnvironmentHandler handler(&DefineRecord<Hash>);
  environment->Register(Hash, &handler);
}

using Registration = void (*)(ScriptEnvironment*);
// The hash is kept beside the function although the function already knows it, so that
// RegistrationHashes can list the order without registering anything.
struct RegistrationRow {
  uint32_t hash;
  Registration registration;
};

// Positions matter here: ScriptTypesModule registers ranges of this table by number. Row 0 is the
// SHA-1 function, row 1 the delivery, rows 2 to 4 the counter classes, rows 5 and 6 the JSON
// functions, and rows 7 to 19 the rest. Moving a row means adjusting those constants. The array
// size is fixed, so with too few rows the tail would hold null functions, which
// RegisterScriptTypeRows would call.
constexpr RegistrationRow kRegistrations[ScriptTypeRegistrationCount] = {
    {Sha1TextFunctionHash, &RegisterGlobal<Sha1TextFunctionHash, &Sha1Thunk, &CheckSignatureOf<expect::String, expect::String>>},
    {DeliverNotificationDocumentHash,
     &RegisterGlobal<DeliverNotificationDocumentHash, &DeliverThunk, &CheckSignatureOf<expect::Void>>},
    {TupleCounterClassHash, &TupleCounterScript::RegisterWith},
    {TupleCounterTableClassHash, &TupleCounterTableScript::RegisterWith},
    {CounterServiceClassHash, &CounterServiceScript::RegisterWith},
    {ScriptObjectToJsonObjectHash,
     &RegisterGlobal<ScriptObjectToJsonObjectHash, &ToJsonObjectThunk, &CheckSignatureOf<kJsonObject, expect::AnyObject>>},
    {ScriptObjectFromJsonObjectHash,
     &RegisterGlobal<ScriptObjectFromJsonObjectHash, &FromJsonObjectThunk, &CheckSignatureOf<expect::AnyObject, kJsonObject>>},
    {GeneratedIdentifierClassHash, &GeneratedIdentifierScript::RegisterWith},
    {0x715adbe6u, &RegisterRecord<0x715adbe6u>},
    {0x3a772515u, &RegisterRecord<0x3a772515u>},
    {0x09332ee9u, &RegisterRecord<0x09332ee9u>},
    {0xe0749404u, &RegisterRecord<0xe0749404u>},
    {SharedByteBufferClassHash, &RegisterSharedByteBufferLoader},
    {0x4c23476du, &RegisterRecord<0x4c23476du>},
    {0xd54f7b16u, &RegisterRecord<0xd54f7b16u>},
    {0xd89f8478u, &RegisterRecord<0xd89f8478u>},
    {0x2abf8ed7u, &RegisterRecord<0x2abf8ed7u>},
    {0xba39ddbdu, &RegisterRecord<0xba39ddbdu>},
    {0xad757c64u, &RegisterRecord<0xad757c64u>},
    {ServiceListenerClassHash, &ServiceListenerScript::RegisterWith},
};

// Classes only, without the four functions. It is close to the registration order reversed but not
// equal to it: 0xe0749404 goes earlier, and the byte buffer and the listener go later, so it can't
// be derived from kRegistrations. A class left out here would keep its handler and handle after
// shutdown.
constexpr uint32_t kShutdownOrder[ScriptTypeClassCount] = {
    0xad757c64u, 0xba39ddbdu, 0xe0749404u, 0x2abf8ed7u, 0xd89f8478u, 0xd54f7b16u, 0x4c23476du, 0x09332ee9u,
    0x3a772515u, 0x715adbe6u, GeneratedIdentifierClassHash, SharedByteBufferClassHash, ServiceListenerClassHash,
    CounterServiceClassHash, TupleCounterTableClassHash, TupleCounterClassHash,
};

// Callers want a plain run of hashes, but in kRegistrations they alternate with function pointers,
// so the column is copied out once. The struct is there because a lambda can't return a bare
// array. The pointer stays good for the life of the program.
const uint32_t* RegistrationHashes() {
  static const auto hashes = [] {
    struct Hashes {
      uint32_t values[ScriptTypeRegistrationCount];
    } h{};
    for (int32_t i = 0; i < ScriptTypeRegistrationCount; ++i) h.values[i] = kRegistrations[i].hash;
    return h;
  }();
  return hashes.values;
}

}  // namespace

// The first entry is native code that scripts call. The other two go the opposite way: scripts
// implement them and native code calls them, so they have a slot but no thunk or checker.
ScriptBindingTable* ServiceListenerBindingTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddMethod(ListenerQueryFlagHash, &QueryFlagThunk, &CheckSignatureOf<expect::Bool>, t.Slot(0));
    t.AddMember(ListenerDoneMemberHash, t.Slot(1));
    t.AddMember(ListenerDeclaredMemberHash, t.Slot(2));
  });
  return &table;
}

// Every default construction draws a new identifier. The 16 bytes become lower-case hex text, two
// digits a byte and so 32 characters; bytes 0x0a, 0xff at the front would give "0aff". The bytes
// are used as drawn, with no version or variant bits set as a UUID would have.
GeneratedIdentifier::GeneratedIdentifier() {
  uint8_t bytes[16] = {};
  platform::GetRandomBytes(bytes, sizeof(bytes));
  idText.Assign(BytesToLowerHex(bytes, sizeof(bytes)));
  creationTime = static_cast<int64_t>(GetWallClockMilliseconds());
}

void RegisterScriptTypes(ScriptEnvironment* environment) {
  RegisterScriptTypeRows(environment, 0, ScriptTypeRegistrationCount);
}

void RegisterScriptTypeRows(ScriptEnvironment* environment, int32_t first, int32_t count) {
  if (environment == nullptr || first < 0 || count <= 0) return;
  // Comparing with count subtracted avoids computing first + count when that could overflow. For
  // first 5 and count 2, 5 < 18 gives end 7; for first 18 and count 5, 18 < 15 fails and end is
  // 20, so rows 18 and 19 run. A first beyond the table also gives end 20, and the loop does
  // nothing.
  const int32_t end = first < ScriptTypeRegistrationCount - count ? first + count : ScriptTypeRegistrationCount;
  // Nothing records which rows have run, so a range asked for twice is registered twice.
  for (int32_t i = first; i < end; ++i) kRegistrations[i].registration(environment);
}

void UnregisterScriptTypeClasses(ScriptEnvironment* environment) {
  // Without an environment the handles are not released either, though that step doesn't use it.
  if (environment == nullptr) return;
  for (uint32_t hash : kShutdownOrder) {
    // The handler goes before the handle, so by the time a class reference is dropped its handler
    // is no longer registered.
    environment->Unregister(hash);
    if (ClassHandle* handle = ScriptTypeClassHandle(hash)) handle->ref.Release();
  }
  // The global functions' binders go with the classes.
  for (uint32_t hash : {Sha1TextFunctionHash, DeliverNotificationDocumentHash, ScriptObjectToJsonObjectHash,
                        ScriptObjectFromJsonObjectHash})
    environment->Unregister(hash);
}

// Neither pointer carries a length: this one has ScriptTypeRegistrationCount entries, the shutdown
// order only ScriptTypeClassCount.
const uint32_t* ScriptTypeRegistrationOrder() { return RegistrationHashes(); }
const uint32_t* ScriptTypeShutdownOrder() { return kShutdownOrder; }

// The six classes with their own binding code are picked by the switch, and the records are looked
// up afterwards. The hashes of the four global functions give false, as they are registered but
// are no classes. A new class of the first kind needs a case here and in ScriptTypeClassHandle,
// besides its rows in the two tables above.
bool DefineScriptTypeClass(uint32_t classHash, ScriptClass* scriptClass) {
  switch (classHash) {
    case TupleCounterClassHash: TupleCounterScript::Register(scriptClass); return true;
    case TupleCounterTableClassHash: TupleCounterTableScript::Register(scriptClass); return true;
    case CounterServiceClassHash: CounterServiceScript::Register(scriptClass); return true;
    case GeneratedIdentifierClassHash: GeneratedIdentifierScript::Register(scriptClass); return true;
    case ServiceListenerClassHash: ServiceListenerScript::Register(scriptClass); return true;
    case SharedByteBufferClassHash: RegisterSharedByteBufferClass(scriptClass); return true;
    default: break;
  }
  const int32_t index = RecordIndexOf(classHash);
  if (index < 0) return false;
  DefineRequestRecordClass(index, scriptClass);
  return true;
}

ClassHandle* ScriptTypeClassHandle(uint32_t classHash) {
  switch (classHash) {
    case TupleCounterClassHash: return &TupleCounterScript::Handle();
    case TupleCounterTableClassHash: return &TupleCounterTableScript::Handle();
    case CounterServiceClassHash: return &CounterServiceScript::Handle();
    case GeneratedIdentifierClassHash: return &GeneratedIdentifierScript::Handle();
    case ServiceListenerClassHash: return &ServiceListenerScript::Handle();
    case SharedByteBufferClassHash: return &SharedByteBufferClassHandle();
    // Records are defined by index but their handles are found by hash. The index is looked up
    // only to make sure RecordClassHandle is never asked about a foreign hash.
    default: return RecordIndexOf(classHash) >= 0 ? RecordClassHandle(classHash) : nullptr;
  }
}

// --- the tuple classes' boxes (tuple_counter.h) ---------------------------------------

bool NewTupleCounterObject(ScriptRef* out, const TupleCounter& counter) { return TupleCounterScript::Box(out, counter); }
// The script class types are local to this file, so these functions are how other code boxes a
// payload, reaches it again or asks for its type.
bool NewTupleCounterTableObject(ScriptRef* out, const TupleCounterTable& table) {
  return TupleCounterTableScript::Box(out, table);
}
// The pointer leads to the payload inside the script object, so it may be used only while that
// object is alive.
TupleCounter* TupleCounterOf(ScriptObject* object) { return ValueNativeHolder<TupleCounter>::Of(object); }
TupleCounterTable* TupleCounterTableOf(ScriptObject* object) { return ValueNativeHolder<TupleCounterTable>::Of(object); }

// The type is taken from the class handle on every call and not cached here, because
// UnregisterScriptTypeClasses releases the handle's reference.
ScriptType TupleCounterObjectType() { return ScriptTypeOfClass(TupleCounterScript::Handle().Get().Get()); }
ScriptType TupleCounterTableObjectType() { return ScriptTypeOfClass(TupleCounterTableScript::Handle().Get().Get()); }

}  // namespace engine
