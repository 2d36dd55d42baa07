/*
 * Keeps a promise as a counted native object that is reached through entries of the VM handle
 * table or through script objects made on request. Create hands the first count to the table
 * entry, whose release callback gives it back, and the promise is deleted when the last count
 * goes. The outcome is written once, on leaving Pending.
 */
#include "script/values/promise.h"

#include <new>

#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

struct PromiseClass {
  using Native = Promise;
  static constexpr const char* Name = "Promise";
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return nullptr; }
  static Promise* CreateDefault() { return nullptr; }
};
using PromiseScript = NativeScriptClass<PromiseClass>;

void ReleaseTarget(void* target) { Promise::Release(static_cast<Promise*>(target)); }

}  // namespace

VmTableRef Promise::Create() {
  auto* promise = new (std::nothrow) Promise();
  if (promise == nullptr) return {};
  VmHandleTable* table = GetVmHandleTable();
  const int32_t index = table->Acquire(promise, &ReleaseTarget);
  if (index < 0) {
    // No entry took the promise, so its initial count is dropped here, which deletes it.
    Release(promise);
    return {};
  }
  return VmHandle::Adopt(table, index);
}

Promise* Promise::Of(const VmTableRef& ref) {
  return ref.IsNull() ? nullptr : static_cast<Promise*>(ref.table->TargetOf(ref.index));
}

bool Promise::Resolve(const ScriptValue& value) {
  if (state_ != Pending) return false;
  value_ = value;
  state_ = Resolved;
  return true;
}

bool Promise::Reject(int32_t code, std::string_view message) {
  if (state_ != Pending) return false;
  code_ = code;
  message_.Assign(message);
  state_ = Rejected;
  return true;
}

bool Promise::GetScriptObject(ScriptRef* out) {
  if (out == nullptr) return false;
  out->Reset();
  // The class is built and registered only while its handle is empty; once that is set, calls go
  // straight to making the instance.
  if (!PromiseScript::Handle().Get()) {
    ScriptEnvironment* environment = GetScriptEnvironment();
    if (environment == nullptr) return false;
    ClassRef made = environment->BuildClass(PromiseClass::Name);
    PromiseScript::Register(made.Get());
  }
  ScriptObject* object = nullptr;
  Promise* self = this;
  PromiseScript::CreateScriptInstance(&object, nullptr, self);
  *out = ScriptRef::Adopt(object);
  // The pointer stays null when no instance could be made, so *out is then empty and the caller
  // gets false.
  return object != nullptr;
}

Promise* Promise::OfObject(ScriptObject* object) { return PromiseScript::NativeOf(object); }

void Promise::Release(Promise* promise) {
  if (promise != nullptr && --promise->count_ == 0) delete promise;
}

}  // namespace engine
