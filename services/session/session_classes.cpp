/*
 * Binds twelve script classes to their native parts. Each traits struct joins a class hash and a
 * native type, mostly with a binding table, and one class list drives registration, definition,
 * handle lookup and release. Plain records and three of the flow states travel by value inside
 * their script object, while the service objects and the joined state are counted natives that are
 * created, shared and torn down here. Boxing turns a record into a script object and the accessors
 * near the end go back from object to native. Boxing gives an empty reference until the class has
 * been defined, so registration comes first.
 */
#include "services/session/session_classes.h"

#include <new>

#include "engine/memory.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/jobbindings/native_class.h"
#include "services/session/session_bindings.h"

namespace engine {

namespace {

// Classes without a table of their own (the suspended state) are defined
// without members.
template <class Record, uint32_t Hash>
using ValueClass = ValueClassTraits<Record, Hash>;
template <class Native, uint32_t Hash>
using CountedClass = CountedClassTraits<Native, Hash, InstanceHookKind::BindWeakSelf>;

struct EntryRecordClass : ValueClass<EntryRecord, EntryRecordClassHash> {
  static ScriptBindingTable* Table() { return EntryRecordBindingTable(); }
};
struct DetailRecordClass : ValueClass<DetailRecord, DetailRecordClassHash> {
  static ScriptBindingTable* Table() { return DetailRecordBindingTable(); }
};
using EntryRecordScript = NativeScriptClass<EntryRecordClass>;
using DetailRecordScript = NativeScriptClass<DetailRecordClass>;
struct SessionRequestClass : ValueClassTraits<SessionRequest, SessionRequestClassHash, true> {
  static ScriptBindingTable* Table() { return SessionRequestBindingTable(); }
};
using SessionRequestScript = NativeScriptClass<SessionRequestClass>;
// Reached under two hash names, IdValueClassHash and StringPairValueClassHash, which are the same
// constant; the list therefore holds one entry for it.
struct IdValueClass : ValueClass<SessionTextPair, IdValueClassHash> {
  static ScriptBindingTable* Table() { return IdValueBindingTable(); }
};
using StringPairScript = NativeScriptClass<IdValueClass>;
// A, B and C share one native type and differ here only in hash and table, which is why
// ServiceObjectOf serves all three.
struct ServiceObjectAClass : CountedClassTraits<ServiceObjectNative, ServiceObjectAClassHash,
                                                InstanceHookKind::BindWeakSelf, true> {
  static ScriptBindingTable* Table() { return ServiceObjectABindingTable(); }
};
using ServiceObjectAScript = NativeScriptClass<ServiceObjectAClass>;
struct ServiceObjectBClass : CountedClassTraits<ServiceObjectNative, ServiceObjectBClassHash,
                                                InstanceHookKind::BindWeakSelf, true> {
  static ScriptBindingTable* Table() { return ServiceObjectBBindingTable(); }
};
using ServiceObjectBScript = NativeScriptClass<ServiceObjectBClass>;
struct ServiceObjectCClass : CountedClassTraits<ServiceObjectNative, ServiceObjectCClassHash,
                                                InstanceHookKind::BindWeakSelf, true> {
  static ScriptBindingTable* Table() { return ServiceObjectCBindingTable(); }
};
using ServiceObjectCScript = NativeScriptClass<ServiceObjectCClass>;
// D has a native type of its own, so its objects are read with ServiceObjectDOf and not with
// ServiceObjectOf.
struct ServiceObjectDClass : CountedClassTraits<ServiceObjectDNative, ServiceObjectDClassHash,
                                                InstanceHookKind::BindWeakSelf, true> {
  static ScriptBindingTable* Table() { return ServiceObjectDBindingTable(); }
};
using ServiceObjectDScript = NativeScriptClass<ServiceObjectDClass>;
// The one flow state that is counted; the other three are held by value, so FlowStateOf has to try
// both kinds of lookup.
struct FlowJoinedStateClass : CountedClassTraits<FlowJoinedStateNative, FlowJoinedStateClassHash,
                                                 InstanceHookKind::BindWeakSelf, true> {
  static ScriptBindingTable* Table() { return FlowJoinedStateBindingTable(); }
};
using FlowJoinedStateScript = NativeScriptClass<FlowJoinedStateClass>;
// The idle, requesting and suspended natives add no fields to their base, but as distinct types
// they each get their own holder type, and that is what tells them apart later.
struct FlowIdleStateClass : ValueClass<FlowIdleStateObject, FlowIdleStateClassHash> {
  static ScriptBindingTable* Table() { return FlowIdleStateBindingTable(); }
};
using FlowIdleStateScript = NativeScriptClass<FlowIdleStateClass>;
struct FlowRequestingStateClass : ValueClass<FlowRequestingStateObject, FlowRequestingStateClassHash> {
  static ScriptBindingTable* Table() { return FlowRequestingStateBindingTable(); }
};
using FlowRequestingStateScript = NativeScriptClass<FlowRequestingStateClass>;
using FlowSuspendedStateScript = NativeScriptClass<ValueClass<FlowSuspendedStateObject, FlowSuspendedStateClassHash>>;

// In registration order; released in the reverse order.
const NativeClassEntry kEntries[] = {
    NativeClassEntryOf<EntryRecordScript>(),    NativeClassEntryOf<DetailRecordScript>(),
    NativeClassEntryOf<ServiceObjectAScript>(), NativeClassEntryOf<ServiceObjectDScript>(),
    NativeClassEntryOf<ServiceObjectCScript>(), NativeClassEntryOf<ServiceObjectBScript>(),
    NativeClassEntryOf<SessionRequestScript>(), NativeClassEntryOf<FlowJoinedStateScript>(),
    NativeClassEntryOf<FlowIdleStateScript>(),  NativeClassEntryOf<FlowRequestingStateScript>(),
    NativeClassEntryOf<FlowSuspendedStateScript>(), NativeClassEntryOf<StringPairScript>(),
};
// Registration, definition by hash and handle lookup all go through this list, so a new class has
// to be added to kEntries to take part in any of them.
constexpr NativeClassList kClasses(kEntries);

// How the event queue handles a pair it stores as raw bytes: size, copy in, conversion to a script
// value, destruction. The copy is constructed in place, so the last step runs the destructor only
// and leaves the memory to its holder.
const ScriptEventRecordOps kPairOps = {
    sizeof(SessionTextPair),
    [](void* to, const void* from) { ::new (to) SessionTextPair(*static_cast<const SessionTextPair*>(from)); },
    [](void* record, ScriptValue* out) {
      ScriptRef object;
      // A failed boxing leaves the reference empty, and the call then receives a null object.
      // Otherwise Detach hands the one reference over to the value.
      NewStringPairValue(&object, *static_cast<const SessionTextPair*>(record));
      out->AdoptObject(object.Detach());
    },
    [](void* record) { static_cast<SessionTextPair*>(record)->~SessionTextPair(); },
};

// Counterpart of EngineAlloc plus placement new. A plain delete would return the memory to the
// wrong allocator, so the destructor and the free are separate steps, in this order.
template <class T>
void DestroyNative(T* native) {
  native->~T();
  EngineFree(native);
}

}  // namespace

// The new native starts with a count of 1, which belongs to the caller. Null when the allocation
// fails.
ServiceObjectNative* ServiceObjectNative::Create() {
  void* memory = EngineAlloc(sizeof(ServiceObjectNative), alignof(ServiceObjectNative));
  return memory != nullptr ? ::new (memory) ServiceObjectNative() : nullptr;
}

void ServiceObjectNative::Release(ServiceObjectNative* native) {
  // fetch_sub returns the count before the drop: with two holders the first release sees 2 and
  // returns, the second sees 1 and goes on to destroy. The acquire-release order lets that last
  // holder see what other threads wrote before they dropped theirs.
  if (native == nullptr || native->count.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  native->weakSelf.Release();
  DestroyNative(native);
}

ServiceObjectDNative* ServiceObjectDNative::Create() {
  void* memory = EngineAlloc(sizeof(ServiceObjectDNative), alignof(ServiceObjectDNative));
  if (memory == nullptr) return nullptr;
  auto* native = ::new (memory) ServiceObjectDNative();
  // The results are not checked: if a child class is not defined yet, its reference stays empty
  // and the D native is still returned.
  ServiceObjectBScript::NewInstance(&native->childA);
  ServiceObjectCScript::NewInstance(&native->childB);
  // The backend is still null here, so both children also hold null when Create returns.
  native->SetBackend(native->backend);
  return native;
}

// Change the backend through this method; writing the field alone would leave the children calling
// the previous one. The backend is borrowed, so nothing is released when it is replaced.
void ServiceObjectDNative::SetBackend(ServiceBackend* to) {
  backend = to;
  for (const ScriptRef* child : {&childA, &childB}) {
    // An empty child yields null and is skipped.
    if (ServiceObjectNative* part = ServiceObjectOf(*child)) part->backend = to;
  }
}

void ServiceObjectDNative::Release(ServiceObjectDNative* native) {
  if (native == nullptr || native->count.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  // The document and children are let go while the rest of the native is still intact, and the
  // explicit steps keep this order even if the fields are rearranged.
  native->data = MemberDocument::NewNull();
  native->childB.Reset();
  native->childA.Reset();
  native->weakSelf.Release();
  DestroyNative(native);
}

FlowJoinedStateNative* FlowJoinedStateNative::Create() {
  void* memory = EngineAlloc(sizeof(FlowJoinedStateNative), alignof(FlowJoinedStateNative));
  if (memory == nullptr) return nullptr;
  auto* native = ::new (memory) FlowJoinedStateNative();
  // As with D, a child that could not be made leaves an empty reference, not a failed creation.
  ServiceObjectAScript::NewInstance(&native->child);
  return native;
}

// Leaves the inherited flow pointer alone, since the state object does not own its flow.
void FlowJoinedStateNative::Release(FlowJoinedStateNative* native) {
  if (native == nullptr || native->count.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  native->child.Reset();
  native->weakSelf.Release();
  DestroyNative(native);
}

void RegisterSessionClasses(ScriptEnvironment* environment) { kClasses.RegisterAll(environment); }
void ReleaseSessionClasses(ScriptEnvironment* environment) { kClasses.ReleaseAll(environment, true); }
bool DefineSessionClass(uint32_t classHash, ScriptClass* scriptClass) {
  return kClasses.Define(classHash, scriptClass);
}
ClassHandle* SessionClassHandle(uint32_t classHash) { return kClasses.HandleOf(classHash); }

bool BoxEntryRecord(ScriptRef* out, const EntryRecord& record) { return EntryRecordScript::Box(out, record); }
bool BoxDetailRecord(ScriptRef* out, const DetailRecord& record) { return DetailRecordScript::Box(out, record); }
bool BoxSessionRequest(ScriptRef* out, const SessionRequest& request) {
  return SessionRequestScript::Box(out, request);
}
bool NewStringPairValue(ScriptRef* out, const SessionTextPair& pair) { return StringPairScript::Box(out, pair); }

// Lets the raisers of other files queue pairs with the same operations as PostStringPairEvent.
const ScriptEventRecordOps& StringPairEventOps() { return kPairOps; }

// Takes the member's handle itself, unlike the raisers in session_events, which take an index into
// a binding table. The pair is copied while posting, so it only has to live until this returns.
bool PostStringPairEvent(ScriptObject* target, uint32_t member, const SessionTextPair& pair, bool flag) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return false;
  const ScriptEventValue values[2] = {ScriptEventValue::Record(&pair, kPairOps), ScriptEventValue::Bool(flag)};
  return PostScriptEventValues(&vm->EventQueue(), target, member, values, 2);
}

// The output is cleared before the hash is looked at, so an unknown hash also leaves it empty.
// ServiceObjectDClassHash is not among the cases and gives false.
bool NewServiceObject(ScriptRef* out, uint32_t classHash) {
  if (out == nullptr) return false;
  out->Reset();
  switch (classHash) {
    case ServiceObjectAClassHash: return ServiceObjectAScript::NewInstance(out);
    case ServiceObjectBClassHash: return ServiceObjectBScript::NewInstance(out);
    case ServiceObjectCClassHash: return ServiceObjectCScript::NewInstance(out);
    case FlowJoinedStateClassHash: return FlowJoinedStateScript::NewInstance(out);
    case FlowIdleStateClassHash: return FlowIdleStateScript::NewInstance(out);
    case FlowRequestingStateClassHash: return FlowRequestingStateScript::NewInstance(out);
    case FlowSuspendedStateClassHash: return FlowSuspendedStateScript::NewInstance(out);
    default: return false;
  }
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

FlowJoinedStateNative* FlowJoinedStateOf(const ScriptRef& object) {
  return CountedNativeOf<FlowJoinedStateNative>(object.Get());
}

// Tries the counted joined state first, then the value states one by one. An object matches at
// most one of them, so the order does not change the result, and null from the last lookup means
// it is no flow state.
FlowStateObject* FlowStateOf(const ScriptRef& object) {
  if (FlowJoinedStateNative* joined = FlowJoinedStateOf(object)) return joined;
  if (FlowStateObject* idle = ValueNativeHolder<FlowIdleStateObject>::Of(object.Get())) return idle;
  if (FlowStateObject* requesting = ValueNativeHolder<FlowRequestingStateObject>::Of(object.Get())) return requesting;
  return ValueNativeHolder<FlowSuspendedStateObject>::Of(object.Get());
}

}  // namespace engine
