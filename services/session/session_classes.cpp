#include "services/session/session_classes.h"

#include <new>

#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

// The session module binds no members of its own here; the class tables
// come with the module's script API.
ScriptBindingTable* NoTable() { return nullptr; }

template <class Record, uint32_t Hash>
struct ValueClass {
  using Native = Record;
  static constexpr const char* Name = "SessionValue";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return NoTable(); }
};

template <class Native_, uint32_t Hash>
struct CountedClass {
  using Native = Native_;
  static constexpr const char* Name = "SessionServiceObject";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return NoTable(); }
  static Native* CreateDefault() { return Native::Create(); }
};

using EntryRecordScript = NativeScriptClass<ValueClass<EntryRecord, EntryRecordClassHash>>;
using DetailRecordScript = NativeScriptClass<ValueClass<DetailRecord, DetailRecordClassHash>>;
using SessionRequestScript = NativeScriptClass<ValueClass<SessionRequest, SessionRequestClassHash>>;
using StringPairScript = NativeScriptClass<ValueClass<SessionTextPair, StringPairValueClassHash>>;
using ServiceObjectAScript = NativeScriptClass<CountedClass<ServiceObjectNative, ServiceObjectAClassHash>>;
using ServiceObjectBScript = NativeScriptClass<CountedClass<ServiceObjectNative, ServiceObjectBClassHash>>;
using ServiceObjectCScript = NativeScriptClass<CountedClass<ServiceObjectNative, ServiceObjectCClassHash>>;
using ServiceObjectDScript = NativeScriptClass<CountedClass<ServiceObjectDNative, ServiceObjectDClassHash>>;

struct ClassEntry {
  uint32_t hash;
  ClassHandle& (*handle)();
  void (*define)(ScriptClass*);
  void (*registerWith)(ScriptEnvironment*);
  void (*release)(ScriptEnvironment*);
};

template <class Script>
constexpr ClassEntry EntryOf(uint32_t hash) {
  return {hash, &Script::Handle, &Script::Register, &Script::RegisterWith,
          static_cast<void (*)(ScriptEnvironment*)>(&Script::Release)};
}

// In registration order; released in the reverse order.
const ClassEntry kClasses[] = {
    EntryOf<EntryRecordScript>(EntryRecordClassHash),
    EntryOf<DetailRecordScript>(DetailRecordClassHash),
    EntryOf<ServiceObjectAScript>(ServiceObjectAClassHash),
    EntryOf<ServiceObjectDScript>(ServiceObjectDClassHash),
    EntryOf<ServiceObjectCScript>(ServiceObjectCClassHash),
    EntryOf<ServiceObjectBScript>(ServiceObjectBClassHash),
    EntryOf<SessionRequestScript>(SessionRequestClassHash),
    EntryOf<StringPairScript>(StringPairValueClassHash),
};

const ClassEntry* FindClass(uint32_t hash) {
  for (const ClassEntry& entry : kClasses) {
    if (entry.hash == hash) return &entry;
  }
  return nullptr;
}

// A new default object of a defined class through the global environment's
// VM; *out stays empty without one.
bool NewDefaultObject(ScriptRef* out, const ClassHandle& handle) {
  out->Reset();
  ScriptEnvironment* environment = GetScriptEnvironment();
  const ClassRef scriptClass = handle.Get();
  if (environment == nullptr || environment->Vm() == nullptr || !scriptClass) return false;
  environment->Vm()->CreateObject(environment->ObjectAllocator(), scriptClass, out);
  return out->Get() != nullptr;
}

template <class T>
void DestroyNative(T* native) {
  native->~T();
  EngineFree(native);
}

}  // namespace

ServiceObjectNative* ServiceObjectNative::Create() {
  void* memory = EngineAlloc(sizeof(ServiceObjectNative), alignof(ServiceObjectNative));
  return memory != nullptr ? ::new (memory) ServiceObjectNative() : nullptr;
}

void ServiceObjectNative::Release(ServiceObjectNative* native) {
  if (native == nullptr || native->count.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  native->weakSelf.Release();
  DestroyNative(native);
}

ServiceObjectDNative* ServiceObjectDNative::Create() {
  void* memory = EngineAlloc(sizeof(ServiceObjectDNative), alignof(ServiceObjectDNative));
  if (memory == nullptr) return nullptr;
  auto* native = ::new (memory) ServiceObjectDNative();
  NewDefaultObject(&native->childA, ServiceObjectBScript::Handle());
  NewDefaultObject(&native->childB, ServiceObjectCScript::Handle());
  native->SetBackend(native->backend);
  return native;
}

void ServiceObjectDNative::SetBackend(ServiceBackend* to) {
  backend = to;
  for (const ScriptRef* child : {&childA, &childB}) {
    if (ServiceObjectNative* part = ServiceObjectOf(*child)) part->backend = to;
  }
}

void ServiceObjectDNative::Release(ServiceObjectDNative* native) {
  if (native == nullptr || native->count.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  native->data = MemberDocument::NewNull();
  native->childB.Reset();
  native->childA.Reset();
  native->weakSelf.Release();
  DestroyNative(native);
}

void RegisterSessionClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (const ClassEntry& entry : kClasses) entry.registerWith(environment);
}

void ReleaseSessionClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (size_t i = sizeof(kClasses) / sizeof(kClasses[0]); i > 0; --i) kClasses[i - 1].release(environment);
}

bool DefineSessionClass(uint32_t classHash, ScriptClass* scriptClass) {
  const ClassEntry* entry = FindClass(classHash);
  if (entry == nullptr) return false;
  entry->define(scriptClass);
  return true;
}

ClassHandle* SessionClassHandle(uint32_t classHash) {
  const ClassEntry* entry = FindClass(classHash);
  return entry != nullptr ? &entry->handle() : nullptr;
}

bool BoxEntryRecord(ScriptRef* out, const EntryRecord& record) { return EntryRecordScript::Box(out, record); }
bool BoxDetailRecord(ScriptRef* out, const DetailRecord& record) { return DetailRecordScript::Box(out, record); }
bool BoxSessionRequest(ScriptRef* out, const SessionRequest& request) {
  return SessionRequestScript::Box(out, request);
}
bool NewStringPairValue(ScriptRef* out, const SessionTextPair& pair) { return StringPairScript::Box(out, pair); }

bool NewServiceObject(ScriptRef* out, uint32_t classHash) {
  if (out == nullptr) return false;
  out->Reset();
  if (classHash != ServiceObjectAClassHash && classHash != ServiceObjectBClassHash &&
      classHash != ServiceObjectCClassHash) {
    return false;
  }
  return NewDefaultObject(out, FindClass(classHash)->handle());
}

EntryRecord* EntryRecordOf(const ScriptRef& object) { return ValueNativeHolder<EntryRecord>::Of(object.Get()); }
DetailRecord* DetailRecordOf(const ScriptRef& object) { return ValueNativeHolder<DetailRecord>::Of(object.Get()); }
SessionRequest* SessionRequestOf(const ScriptRef& object) {
  return ValueNativeHolder<SessionRequest>::Of(object.Get());
}
SessionTextPair* StringPairOf(const ScriptRef& object) { return ValueNativeHolder<SessionTextPair>::Of(object.Get()); }
ServiceObjectNative* ServiceObjectOf(const ScriptRef& object) {
  return CountedNativeOf<ServiceObjectNative>(object.Get());
}
ServiceObjectDNative* ServiceObjectDOf(const ScriptRef& object) {
  return CountedNativeOf<ServiceObjectDNative>(object.Get());
}

}  // namespace engine
