// The member events of the active service and of the service manager: the
// members' handles come from the classes' binding tables.
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/shared/log_emitters.h"
#include "services/documents/active_service.h"
#include "services/documents/document_bindings.h"
#include "services/documents/service_manager.h"
#include "services/session/session_classes.h"
#include "services/session/session_events.h"

namespace engine {

namespace {

// Entry indices of the script-implemented members in the two tables.
constexpr int32_t kServicePairEvent = 19;
constexpr int32_t kServiceEventB = 20;
constexpr int32_t kServiceEventC = 21;
constexpr int32_t kServiceEventE = 22;
constexpr int32_t kServiceEventD = 23;
constexpr int32_t kServiceEventA = 26;
constexpr int32_t kManagerFirstPostedEvent = ServiceManagerMethodCount + 4;

const TypedLogSite<> kServiceEventALog(3, "services", "active service event");
const TypedLogSite<std::string_view, std::string_view> kPairEventLog(3, "services", "active service pair {} {}");
// The manager's five events, each with its own message.
constexpr LogSite kManagerEventLogs[5] = {
    {3, "services", "service manager event A"}, {3, "services", "service manager event B"},
    {3, "services", "service manager event C"}, {3, "services", "service manager event D"},
    {3, "services", "service manager event E"},
};

void InvokeNow(ScriptObject* target, int32_t index) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  vm->InvokeMember(target, MemberHandleAt(GetActiveServiceBindings(), index), 0, nullptr);
}

bool PostWeak(const WeakRef& target, const ScriptBindingTable* table, int32_t index) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return false;
  return PostScriptEvent(&vm->EventQueue(), target, MemberHandleAt(table, index));
}

}  // namespace

void ActiveService::RaiseEventA() {
  kServiceEventALog.Log();
  InvokeNow(ScriptSelf(), kServiceEventA);
}
void ActiveService::RaiseEventB() { InvokeNow(ScriptSelf(), kServiceEventB); }
void ActiveService::RaiseEventC() { InvokeNow(ScriptSelf(), kServiceEventC); }
bool ActiveService::PostEventD() { return PostWeak(scriptSelf_, GetActiveServiceBindings(), kServiceEventD); }
bool ActiveService::PostEventE() { return PostWeak(scriptSelf_, GetActiveServiceBindings(), kServiceEventE); }

bool ActiveService::PostPairEvent(const StoreKeyPair& pair, bool flag) {
  kPairEventLog.Log(pair.display.View(), flag ? "on" : "off");
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return false;
  const ScriptEventValue values[2] = {ScriptEventValue::Record(&pair, StringPairEventOps()),
                                      ScriptEventValue::Bool(flag)};
  return PostScriptEventValues(&vm->EventQueue(), scriptSelf_,
                               MemberHandleAt(GetActiveServiceBindings(), kServicePairEvent), values, 2);
}

bool ServiceManager::PostEvent(int32_t index) {
  kManagerEventLogs[index].Log();
  const ScriptRef target = ScriptRef::FromWeak(scriptSelf_);
  if (target.Get() == nullptr) return false;
  return PostWeak(scriptSelf_, GetServiceManagerBindings(), kManagerFirstPostedEvent + index);
}

bool ServiceManager::PostEventA() { return PostEvent(0); }
bool ServiceManager::PostEventB() { return PostEvent(1); }
bool ServiceManager::PostEventC() { return PostEvent(2); }
bool ServiceManager::PostEventD() { return PostEvent(3); }
bool ServiceManager::PostEventE() { return PostEvent(4); }

}  // namespace engine
