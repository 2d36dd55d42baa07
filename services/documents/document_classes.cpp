#include "services/documents/document_classes.h"

#include <new>

#include "engine/memory.h"
#include "script/jobbindings/native_class.h"
#include "script/values/value_receivers.h"
#include "services/documents/active_service.h"
#include "services/documents/document_bindings.h"
#include "services/documents/named_entry_list.h"
#include "services/documents/service_manager.h"
#include "engine/task_queue.h"

namespace engine {

namespace {

// A value class with its binding table.
template <class Payload, uint32_t Hash, ScriptBindingTable* (*Bindings)()>
struct ValueClass : ValueClassTraits<Payload, Hash> {
  static ScriptBindingTable* Table() { return Bindings(); }
};
struct ActiveServiceClass
    : CountedClassTraits<ActiveService, ActiveServiceClassHash, InstanceHookKind::AttachScriptSelf, true> {
  static ScriptBindingTable* Table() { return GetActiveServiceBindings(); }
};
struct ServiceManagerClass
    : CountedClassTraits<ServiceManager, ServiceManagerClassHash, InstanceHookKind::AttachScriptSelf, true> {
  static ServiceManager* CreateDefault() { return ServiceManager::CreateDefault(); }
  static ScriptBindingTable* Table() { return GetServiceManagerBindings(); }
};
struct TaskQueueHandleClass
    : CountedClassTraits<TaskQueueHandle, TaskQueueHandleClassHash, InstanceHookKind::Ignore> {
  static TaskQueueHandle* CreateDefault() { return TaskQueueHandle::Create(nullptr, nullptr); }
  static ScriptBindingTable* Table() { return GetTaskQueueHandleBindings(); }
};

using StringPairIntScript =
    NativeScriptClass<ValueClass<StringPairInt, StringPairIntClassHash, &GetBindingsBC630FBF>>;
using ActiveServiceScript = NativeScriptClass<ActiveServiceClass>;
using ObjectPairScript = NativeScriptClass<ValueClass<ObjectPair, ObjectPairClassHash, &GetBindingsF1D0E46C>>;
using ObjectHolderScript =
    NativeScriptClass<ValueClass<ObjectHolder, ObjectHolderClassHash, &GetObjectHolderBindings>>;
using IntegerValueScript =
    NativeScriptClass<ValueClass<IntegerValue, IntegerValueClassHash, &GetIntegerValueBindings>>;
struct NamedEntryListClass : ValueClassTraits<NamedEntryList, NamedEntryListClassHash> {
  static constexpr InstanceHookKind Hook = InstanceHookKind::AttachScriptSelf;
  static ScriptBindingTable* Table() { return GetBindingsD63D65AC(); }
};
using NamedEntryListScript = NativeScriptClass<NamedEntryListClass>;
using TaskQueueHandleScript = NativeScriptClass<TaskQueueHandleClass>;
using ServiceManagerScript = NativeScriptClass<ServiceManagerClass>;
using ServiceOwnerScript =
    NativeScriptClass<ValueClass<ServiceOwner, ServiceOwnerClassHash, &GetServiceOwnerBindings>>;

// In the module's order; released in the same order.
const NativeClassEntry kEntries[] = {
    NativeClassEntryOf<StringPairIntScript>(),  NativeClassEntryOf<ActiveServiceScript>(),
    NativeClassEntryOf<NamedEntryListScript>(), NativeClassEntryOf<ObjectPairScript>(),
    NativeClassEntryOf<ObjectHolderScript>(),
    NativeClassEntryOf<IntegerValueScript>(),   NativeClassEntryOf<TaskQueueHandleScript>(),
    NativeClassEntryOf<ServiceManagerScript>(), NativeClassEntryOf<ServiceOwnerScript>(),
};
constexpr NativeClassList kClasses(kEntries);

template <class Script>
bool BoxCounted(ScriptRef* out, typename Script::Native* native) {
  if (out == nullptr) return false;
  ScriptObject* made = nullptr;
  Script::CreateScriptInstance(&made, nullptr, native);
  *out = ScriptRef::Adopt(made);
  return made != nullptr;
}

// A text handed to a text pair from outside (a name a service answered)
// becomes its first text; other values are refused.
bool ReceiveTextPairValue(ScriptNativePart* part, const ScriptValue& value) {
  if (part == nullptr || part->holder != &ValueNativeHolder<StringPairInt>::Table || part->word == nullptr ||
      !value.Is(ScriptValueTag::String) || value.AsString() == nullptr) {
    return false;
  }
  static_cast<StringPairInt*>(part->word)->first = EngineString(value.AsString()->View());
  return true;
}

}  // namespace

TaskQueueHandle::TaskQueueHandle(TaskQueue* queue, ActiveService* service) : queue_(queue), service_(service) {
  if (queue != nullptr) queue->AddRef();
  if (service != nullptr) service->AddRef();
}

TaskQueueHandle* TaskQueueHandle::Create(TaskQueue* queue, ActiveService* service) {
  return new (std::nothrow) TaskQueueHandle(queue, service);
}

TaskQueueHandle::~TaskQueueHandle() {
  ActiveService::Release(service_);
  TaskQueue::Release(queue_);
}

void TaskQueueHandle::Release(TaskQueueHandle* handle) {
  if (handle != nullptr && handle->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete handle;
}

void RegisterDocumentClasses(ScriptEnvironment* environment) { kClasses.RegisterAll(environment); }
void ReleaseDocumentClasses(ScriptEnvironment* environment) { kClasses.ReleaseAll(environment, false); }
void RegisterDocumentClass(ScriptEnvironment* environment, uint32_t classHash) {
  kClasses.RegisterOne(environment, classHash);
}
void ReleaseDocumentClass(ScriptEnvironment* environment, uint32_t classHash) {
  kClasses.ReleaseOne(environment, classHash);
}
bool DefineDocumentClass(uint32_t classHash, ScriptClass* scriptClass) {
  return kClasses.Define(classHash, scriptClass);
}
ClassHandle* DocumentClassHandle(uint32_t classHash) { return kClasses.HandleOf(classHash); }

bool RegisterDocumentValueReceivers() {
  return RegisterValueReceiver(&ValueNativeHolder<StringPairInt>::Table, &ReceiveTextPairValue);
}
void UnregisterDocumentValueReceivers() { UnregisterValueReceiver(&ValueNativeHolder<StringPairInt>::Table); }

bool BoxActiveService(ScriptRef* out, ActiveService* service) {
  return BoxCounted<ActiveServiceScript>(out, service);
}
bool BoxTaskQueueHandle(ScriptRef* out, TaskQueueHandle* handle) {
  return BoxCounted<TaskQueueHandleScript>(out, handle);
}
bool BoxServiceManager(ScriptRef* out, ServiceManager* manager) {
  return BoxCounted<ServiceManagerScript>(out, manager);
}

ActiveService* ActiveServiceOf(const ScriptRef& object) { return CountedNativeOf<ActiveService>(object.Get()); }
ServiceManager* ServiceManagerOf(const ScriptRef& object) { return CountedNativeOf<ServiceManager>(object.Get()); }
TaskQueueHandle* TaskQueueHandleOf(const ScriptRef& object) {
  return CountedNativeOf<TaskQueueHandle>(object.Get());
}
StringPairInt* StringPairIntOf(const ScriptRef& object) { return ValueNativeHolder<StringPairInt>::Of(object.Get()); }
NamedEntryList* NamedEntryListOf(const ScriptRef& object) {
  return ValueNativeHolder<NamedEntryList>::Of(object.Get());
}
ObjectPair* ObjectPairOf(const ScriptRef& object) { return ValueNativeHolder<ObjectPair>::Of(object.Get()); }
ObjectHolder* ObjectHolderOf(const ScriptRef& object) { return ValueNativeHolder<ObjectHolder>::Of(object.Get()); }
IntegerValue* IntegerValueOf(const ScriptRef& object) { return ValueNativeHolder<IntegerValue>::Of(object.Get()); }
ServiceOwner* ServiceOwnerOf(const ScriptRef& object) { return ValueNativeHolder<ServiceOwner>::Of(object.Get()); }

}  // namespace engine
