/*
 * Binds a fixed set of record classes and the service client class to the script VM, and makes
 * script objects that carry a native ServiceRecord. The row tables drive the record classes: a
 * row's index selects its weak class handle, its definer and its property table. Registration
 * hands the definers to the environment; a definer that runs later points the handle at the built
 * class, and only then can objects be made through that handle. A script's property access goes
 * through one shared getter and setter, which look the field up in the record's own layout.
 * Shutdown unregisters the classes and releases the handles.
 */
#include "services/client/service_classes.h"

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "services/client/client_bindings.h"
#include "services/client/service_client.h"
#include "services/client/service_records.h"

namespace engine {

namespace {

// The row index is also the index into g_recordHandles and kDefiners, so inserting or moving a row
// shifts all three together. The shutdown positions must stay a permutation of 1 to
// ServiceClassCount, because UnregisterServiceClasses looks for one row per position.
constexpr ServiceClassRow kRows[ServiceClassCount] = {
    {0x952b43b3, "ServiceRecord952B43B3", 25, true},  {0x0cbaf76f, "ServiceRecord0CBAF76F", 24, false},
    {0x68023499, "ServiceRecord68023499", 23, false}, {0x2aabd883, "ServiceRecord2AABD883", 22, false},
    {0x840980f5, "ServiceRecord840980F5", 21, false}, {0x22d4349e, "ServiceRecord22D4349E", 19, false},
    {0x8a36eddc, "ServiceRecord8A36EDDC", 20, false}, {0xc31dcaf9, "ServiceRecordC31DCAF9", 18, false},
    {0x72b4c415, "ServiceRecord72B4C415", 17, false}, {0x1de8694a, "ServiceRecord1DE8694A", 16, false},
    {0xec32298d, "ServiceRecordEC32298D", 15, false}, {0x51170ca9, "ServiceRecord51170CA9", 14, false},
    {0x8f7e3681, "ServiceRecord8F7E3681", 13, false}, {0xbf94d655, "ServiceRecordBF94D655", 12, false},
    {0x0aa0ac0d, "ServiceRecord0AA0AC0D", 11, false}, {0xeb478551, "ServiceRecordEB478551", 10, false},
    {0xd8e371dc, "ServiceRecordD8E371DC", 9, false},  {0xbb372e00, "ServiceRecordBB372E00", 8, false},
    {0xa36989da, "ServiceRecordA36989DA", 7, false},  {0x407483fb, "ServiceRecord407483FB", 6, false},
    {0xb327d698, "ServiceRecordB327D698", 5, false},  {0x369d6bc8, "ServiceRecord369D6BC8", 4, false},
    {0xe41fa132, "ServiceRecordE41FA132", 3, false},  {0x21763cd7, "ServiceRecord21763CD7", 2, false},
    {ServiceClientClassHash, "ServiceClient", 1, true},
};

// The client class holds its native client with one count; the record
// classes get their native records with the record boxes and until then
// define their classes without a native part.
struct ServiceClientClass {
  using Native = ServiceClient;
  static constexpr const char* Name = "ServiceClient";
  static constexpr uint32_t ClassNameHash = ServiceClientClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = true;
  static ScriptBindingTable* Table() { return ClientBindingTable(); }
  // The new client arrives with a count of one, which the Counted hold takes over. Create answers
  // null when memory runs out, and the object then has no client.
  static ServiceClient* CreateDefault() { return ServiceClient::Create(); }
};
using ServiceClientScript = NativeScriptClass<ServiceClientClass>;

// One entry fewer than kRows, since the client class keeps its handle in ServiceClientScript. An
// entry stays unset until its class is defined.
ClassHandle g_recordHandles[ServiceClassCount - 1];

// The request subsystem's record classes (all of its eleven but the byte
// buffer and the counter table): the records and properties that the
// client's answers and events fill. That subsystem's script types module
// registers them.
constexpr ServiceClassRow kRequestRows[RequestRecordClassCount] = {
    {0xe0749404, "ServiceRecordE0749404", 1, false}, {0x09332ee9, "ServiceRecord09332EE9", 2, false},
    {0x715adbe6, "ServiceRecord715ADBE6", 3, false}, {0x3a772515, "ServiceRecord3A772515", 4, false},
    {0x4c23476d, "ServiceRecord4C23476D", 5, false}, {0xd54f7b16, "ServiceRecordD54F7B16", 6, false},
    {0xd89f8478, "ServiceRecordD89F8478", 7, false}, {0x2abf8ed7, "ServiceRecord2ABF8ED7", 8, false},
    {0xad757c64, "ServiceRecordAD757C64", 9, false}, {0xba39ddbd, "ServiceRecordBA39DDBD", 10, false},
};
ClassHandle g_requestHandles[RequestRecordClassCount];

// The native part of a record class: the record, allocated with the
// object and destroyed with it.
using RecordHolder = ValueNativeHolder<ServiceRecord>;
bool InstallRecord(ScriptObject* object, const ServiceRecord& record) { return RecordHolder::Install(object, record); }

size_t RecordPartSize() { return NativeHolderSize; }
size_t RecordPartAlignment() { return NativeHolderAlignment; }

// The row is a template argument because the binding takes a plain function pointer, which has no
// room for data. Each class thus gets its own function, and a default object starts with a fresh
// record of that class's layout.
template <const ServiceClassRow* Rows, int32_t Index>
bool ConstructDefaultRecord(ScriptClass*, void*, ScriptObject* instance) {
  InstallRecord(instance, ServiceRecord(FindServiceRecordClass(Rows[Index].nameHash)));
  return false;
}

// The properties of a record class: one getter and one setter for every
// field, which find their field by the property the VM is running.
const RecordFieldLayout* FieldOfProperty(const ServiceRecord& record, uint32_t property, int32_t* field) {
  for (int32_t i = 0; i < record.FieldCount(); ++i) {
    // Layout entries count from 0 but the record's accessors count fields from 1: a match at
    // fields[2] gives field 3. On no match *field is left as it was, so callers must test the
    // returned layout first.
    if (record.Layout()->fields[i].property == property) {
      *field = i + 1;
      return &record.Layout()->fields[i];
    }
  }
  return nullptr;
}

// The record of the object and the field of the running property; null
// for an object without a record or a property not of its class.
const RecordFieldLayout* FieldInCall(ScriptVm* vm, ScriptObject* self, ServiceRecord** record, int32_t* field) {
  *record = RecordOf(self);
  // PropertyInCall names the property being accessed, so this lookup only makes sense inside a
  // getter or setter the VM is running.
  return *record != nullptr ? FieldOfProperty(**record, vm->PropertyInCall(), field) : nullptr;
}

bool GetRecordField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ServiceRecord* record = nullptr;
  int32_t field = 0;
  const RecordFieldLayout* layout = FieldInCall(vm, self, &record, &field);
  // A non-null layout also means that the record was found, so one test covers both failures
  // before the record is touched.
  if (layout == nullptr) return vm->ReportBadSelf(self, argc, value);
  vm->EnterCall(self, argc, value);
  switch (layout->kind) {
    case RecordFieldKind::Int32: value->SetInt(record->Int(field)); break;
    case RecordFieldKind::Bool: value->SetBool(record->Bool(field)); break;
    case RecordFieldKind::String: value->SetString(record->Text(field)); break;
    case RecordFieldKind::Object: value->SetObject(record->Object(field)); break;
  }
  // The answer is the VM's error state after the transfer, as for every
  // thunk.
  return EndCall(vm);
}

bool SetRecordField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ServiceRecord* record = nullptr;
  int32_t field = 0;
  const RecordFieldLayout* layout = FieldInCall(vm, self, &record, &field);
  if (layout == nullptr) return vm->ReportBadSelf(self, argc, value);
  vm->EnterCall(self, argc, value);
  // A value of another type is refused and leaves the field.
  switch (layout->kind) {
    case RecordFieldKind::Int32:
      // Leaving the switch with break is the refusal path, while a stored value returns from
      // inside its case. Nothing is converted: a bool written to an Int32 field fails this test,
      // breaks out and is reported below as needing "int".
      if (!value->Is(ScriptValueTag::Int)) break;
      record->SetInt(field, value->AsInt());
      return EndCall(vm);
    case RecordFieldKind::Bool:
      if (!value->Is(ScriptValueTag::Bool)) break;
      record->SetBool(field, value->AsBool());
      return EndCall(vm);
    case RecordFieldKind::String:
      if (!value->Is(ScriptValueTag::String)) break;
      record->SetText(field, value->AsString()->View());
      return EndCall(vm);
    case RecordFieldKind::Object:
      // The new object is counted before the old one is let go, so writing
      // the held object again keeps it.
      if (!value->Is(ScriptValueTag::Object) && !value->Is(ScriptValueTag::Empty)) break;
      // Reached for an empty value as well as for an object; the other three kinds accept exactly
      // one tag.
      record->SetObject(field, value->AsObject());
      return EndCall(vm);
  }
  // The refusal is a script error that names the property's type, so the
  // script sees why its value was not stored.
  static constexpr const char* kKindNames[] = {"int", "bool", "string", "object"};
  // The kind's numeric value is the index here, so kKindNames must list the names in the order of
  // RecordFieldKind, and a new kind needs both a case above and a name.
  return vm->ReportArgumentType(0, kKindNames[static_cast<int32_t>(layout->kind)]);
}

template <const ServiceClassRow* Rows, int32_t Index>
ScriptBindingTable* RecordTable() {
  // Each combination of Rows and Index has its own static table, filled on the first call and
  // shared by later definitions of the same class.
  static ScriptBindingTableOf<ServiceRecordFieldsMax> table([](ScriptBindingTableOf<ServiceRecordFieldsMax>& t) {
    const RecordClassLayout* layout = FindServiceRecordClass(Rows[Index].nameHash);
    // Every record property is bound as a plain field (each reads and
    // writes one field of the record, nothing more).
    int32_t slot = 0;
    for (int32_t i = 0; layout != nullptr && i < layout->fieldCount; ++i) {
      // A field without a property hash is not visible to scripts and uses up no slot. With the
      // properties 7, 0, 9 the first and third fields get slots 0 and 1, yet the third is still
      // field 3 for the accessors, which count layout entries and not slots.
      if (layout->fields[i].property == 0) continue;
      t.AddProperty(layout->fields[i].property, &GetRecordField, &SetRecordField, ScriptPropertyPlainField,
                    t.Slot(slot++));
    }
  });
  return &table;
}

template <const ServiceClassRow* Rows, ClassHandle* Handles, int32_t Index>
void DefineRecordClass(ScriptClass* scriptClass) {
  ScriptClassBinding binding;
  binding.table = &RecordTable<Rows, Index>;
  binding.nativeSize = &RecordPartSize;
  binding.nativeAlignment = &RecordPartAlignment;
  binding.construct = &ConstructDefaultRecord<Rows, Index>;
  // Points the handle in the row's slot at this class, which is what lets RecordClassHandle's
  // callers and IsRecordClass find it afterwards. The row decides whether the class is also
  // finalized.
  RegisterScriptClassInSlot(&Handles[Index].ref, scriptClass, binding, Rows[Index].finalize);
}

template <const ServiceClassRow* Rows, ClassHandle* Handles, int32_t... Indices>
constexpr auto MakeDefiners(std::integer_sequence<int32_t, Indices...>) {
  // A function cannot return a bare array, so the pointers travel in a struct. The pack expands in
  // index order, making define[i] the definer of row i at compile time.
  struct Row {
    void (*define[sizeof...(Indices)])(ScriptClass*);
  };
  return Row{{&DefineRecordClass<Rows, Handles, Indices>...}};
}
constexpr auto kDefiners =
    MakeDefiners<kRows, g_recordHandles>(std::make_integer_sequence<int32_t, ServiceClassCount - 1>{});
constexpr auto kRequestDefiners =
    MakeDefiners<kRequestRows, g_requestHandles>(std::make_integer_sequence<int32_t, RequestRecordClassCount>{});

// The loops over record classes stop one short of ServiceClassCount, and the index checks treat
// the last row as the client, so another row in that place would be handled as the wrong kind.
static_assert(kRows[ServiceClassCount - 1].nameHash == ServiceClientClassHash, "the client class comes last");

}  // namespace

const ServiceClassRow* ServiceClassRows() { return kRows; }

ClassHandle* ServiceClassHandle(int32_t index) {
  if (index < 0 || index >= ServiceClassCount) return nullptr;
  if (index == ServiceClassCount - 1) return &ServiceClientScript::Handle();
  return &g_recordHandles[index];
}

void DefineServiceClass(int32_t index, ScriptClass* scriptClass) {
  if (index < 0 || index >= ServiceClassCount) return;
  if (index == ServiceClassCount - 1) {
    ServiceClientScript::Register(scriptClass);
  } else {
    kDefiners.define[index](scriptClass);
  }
}

void RegisterServiceClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (int32_t i = 0; i < ServiceClassCount - 1; ++i) {
    const ScriptEnvironmentHandler handler(kDefiners.define[i]);
    environment->Register(kRows[i].nameHash, &handler);
  }
  // The client has no entry in kDefiners and registers through its own class; doing so after the
  // loop keeps the row order.
  ServiceClientScript::RegisterWith(environment);
}

void UnregisterServiceClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // Walking the rows backwards would not do: rows 5 and 6 hold positions 19 and 20, so row 5 goes
  // before row 6, although the other rows do go in reverse. Position 1 finds row 24, the client,
  // and position 25 finds row 0.
  for (int32_t position = 1; position <= ServiceClassCount; ++position) {
    for (int32_t i = 0; i < ServiceClassCount; ++i) {
      if (kRows[i].shutdownPosition == position) UnregisterServiceClassFrom(environment, i);
    }
  }
}

void UnregisterServiceClass(int32_t index) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment != nullptr) UnregisterServiceClassFrom(environment, index);
}

void UnregisterServiceClassFrom(ScriptEnvironment* environment, int32_t index) {
  // This range check also guarantees that ServiceClassHandle below answers a handle and not null.
  if (index < 0 || index >= ServiceClassCount) return;
  if (environment != nullptr) environment->Unregister(kRows[index].nameHash);
  ServiceClassHandle(index)->ref.Release();
}

// Finding a handle does not mean the class is defined: the handle may still be unset, and callers
// have to check what it yields. The client's hash is not searched for and gives null.
ClassHandle* RecordClassHandle(uint32_t classHash) {
  for (int32_t i = 0; i < ServiceClassCount - 1; ++i) {
    if (kRows[i].nameHash == classHash) return &g_recordHandles[i];
  }
  for (int32_t i = 0; i < RequestRecordClassCount; ++i) {
    if (kRequestRows[i].nameHash == classHash) return &g_requestHandles[i];
  }
  return nullptr;
}

bool IsRecordClass(const ScriptClass* scriptClass) {
  // A handle whose class is not defined yields null, so a null argument has to be turned away
  // before the comparisons or it would match such a handle.
  if (scriptClass == nullptr) return false;
  for (int32_t i = 0; i < ServiceClassCount - 1; ++i) {
    // Compares identity, not name: a class with the same hash that the handle does not point at is
    // not recognised.
    if (g_recordHandles[i].Get().Get() == scriptClass) return true;
  }
  for (int32_t i = 0; i < RequestRecordClassCount; ++i) {
    if (g_requestHandles[i].Get().Get() == scriptClass) return true;
  }
  return false;
}

const ServiceClassRow* RequestRecordClassRows() { return kRequestRows; }

void DefineRequestRecordClass(int32_t index, ScriptClass* scriptClass) {
  if (index >= 0 && index < RequestRecordClassCount) kRequestDefiners.define[index](scriptClass);
}

void RegisterRequestRecordClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (int32_t i = 0; i < RequestRecordClassCount; ++i) {
    const ScriptEnvironmentHandler handler(kRequestDefiners.define[i]);
    environment->Register(kRequestRows[i].nameHash, &handler);
  }
}

void UnregisterRequestRecordClasses(ScriptEnvironment* environment) {
  // Without an environment the handles are kept too, unlike in UnregisterServiceClassFrom, which
  // releases its handle regardless.
  if (environment == nullptr) return;
  for (int32_t i = 0; i < RequestRecordClassCount; ++i) {
    environment->Unregister(kRequestRows[i].nameHash);
    g_requestHandles[i].ref.Release();
  }
}

bool NewRecordObject(ScriptRef* out, uint32_t classHash, const ServiceRecord& record) {
  if (out == nullptr) return false;
  // Cleared before the checks, so a refused call leaves null and not the caller's earlier object.
  out->Reset();
  ClassHandle* handle = RecordClassHandle(classHash);
  // The getter and setter search the record's layout, not the object's class. A record of another
  // class would leave the object with properties that find no field, hence the hash comparison.
  if (handle == nullptr || record.Layout() == nullptr || record.Layout()->nameHash != classHash) return false;
  return NewRecordObjectOfClass(out, handle->Get(), record);
}

// Compares no hashes, so the caller must pass a class that was defined for the record's layout.
bool NewRecordObjectOfClass(ScriptRef* out, const ClassRef& scriptClass, const ServiceRecord& record) {
  if (out == nullptr) return false;
  out->Reset();
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || !scriptClass) return false;
  return CreateRecordObject(environment->Vm(), environment->ObjectAllocator(), scriptClass, record, out);
}

bool CreateRecordObject(ScriptVm* vm, ScriptObjectAllocator* allocator, const ClassRef& scriptClass,
                        const ServiceRecord& record, ScriptRef* out) {
  if (vm == nullptr) return false;
  // Objects made with an initializer skip the class's default construction.
  ScriptConstructionRecord construction{ScriptInitializer([&record](ScriptObject* instance, void*) {
                                          // The record is captured by reference and copied into
                                          // the object here, so it has to stay alive until
                                          // CreateObjectWith returns.
                                          InstallRecord(instance, record);
                                          return false;
                                        }),
                                        vm->InstanceCallable(), TextRef("", 0)};
  return vm->CreateObjectWith(allocator, scriptClass, &construction, out);
}

ServiceRecord* RecordOf(ScriptObject* object) { return RecordHolder::Of(object); }

ServiceClient* ServiceClientOf(ScriptObject* object) { return ServiceClientScript::NativeOf(object); }

}  // namespace engine
