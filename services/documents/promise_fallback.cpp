#include "services/documents/promise_fallback.h"

#include <string>

#include "platform/scriptvm/script_vm.h"

namespace engine {

bool RejectPromiseWithValue(const VmTableRef& promise, const ScriptValue& value) {
  const VmTableRef held = promise;  // kept for the call
  Promise* target = Promise::Of(held);
  if (target == nullptr || target->GetState() != Promise::Pending) return false;
  EngineString text;
  ScriptVm::DescribeValue(value, &text);
  const std::string message = "the operation ended without settling its promise (value " +
                              std::string(text.View()) + ")";
  target->Reject(PromiseFallbackCode, message);
  return false;
}

PromiseFallback MakePromiseFallback(const VmTableRef& promise) {
  return PromiseFallback([promise](const ScriptValue& value) { return RejectPromiseWithValue(promise, value); });
}

}  // namespace engine
