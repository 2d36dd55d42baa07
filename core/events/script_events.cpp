/*
 * Calls a member of a script object from native code, either at once or through the VM's event
 * queue. The raise functions check the VM and the object, then invoke the member directly or let
 * Queue write the object, the handle and an optional payload into a deferred call. The matching
 * deliver function must read those values in the same order; it checks the object again, because
 * it may have been destroyed while the call waited.
 */
#include "core/events/script_events.h"

#include "platform/scriptvm/script_vm.h"
#include "script/values/script_object.h"
#include "script/values/script_value.h"

namespace engine {

namespace {

ScriptPairBoxer g_pairBoxer = nullptr;

void BoxPair(float first, float second, ScriptValue* out) {
  if (g_pairBoxer != nullptr) g_pairBoxer(first, second, out);
}

// Travels through the queue as raw bytes, so RaiseScriptPairEvent and DeliverPairEvent must use
// this same layout.
struct FloatPair {
  float first, second;
};

bool Usable(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

// Queues `handler` with the object (counted until delivery), the handle and
// `extra` bytes.
bool Queue(ScriptVm* vm, const DeferredCallHandler& handler, ScriptObject* object, uint32_t handle,
           const void* extra, size_t extraSize) {
  DeferredCall call;
  DeferredCall::Begin(&vm->EventQueue(), &call, &handler, TextRef("input event"));
  // Taken before Submit, so the count is already held when the delivery comes to drop it. If
  // Submit fails, the count is given back below.
  object->AddRef();
  call.Add(object);
  call.Add(handle);
  if (extra != nullptr) DeferredCall::AddArgument(&call, extra, extraSize);
  if (DeferredCall::Submit(&call)) return true;
  ScriptObject::Release(object);
  return false;
}

}  // namespace

void DeliverEvent(DeferredCallReader* reader) {
  auto* object = reader->Read<ScriptObject*>();
  const auto handle = reader->Read<uint32_t>();
  if (object == nullptr) return;
  ScriptVm* vm = GetScriptVm();
  // A missing VM or a destroyed object skips only the call. The release below still runs,
  // otherwise the count taken in Queue would leak.
  if (vm != nullptr && !object->IsDestroyed()) vm->InvokeMember(object, handle, 0, nullptr);
  ScriptObject::Release(object);
}

bool RaiseScriptEvent(ScriptObject* object, uint32_t handle, bool immediate) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr || !Usable(object)) return false;
  if (immediate) return vm->InvokeMember(object, handle, 0, nullptr);
  // Static, so the handler whose address is passed to the deferred call outlives this function.
  static const DeferredCallHandler handler(&DeliverEvent);
  return Queue(vm, handler, object, handle, nullptr, 0);
}

void SetScriptPairBoxer(ScriptPairBoxer box) { g_pairBoxer = box; }

void DeliverPairEvent(DeferredCallReader* reader) {
  auto* object = reader->Read<ScriptObject*>();
  const auto handle = reader->Read<uint32_t>();
  const auto pair = reader->Read<FloatPair>();
  if (object == nullptr) return;
  ScriptVm* vm = GetScriptVm();
  if (vm != nullptr && !object->IsDestroyed()) {
    ScriptValue argument;
    BoxPair(pair.first, pair.second, &argument);
    vm->InvokeMember(object, handle, 1, &argument);
  }
  ScriptObject::Release(object);
}

bool RaiseScriptPairEvent(ScriptObject* object, uint32_t handle, float first, float second, bool immediate) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr || !Usable(object)) return false;
  if (immediate) {
    ScriptValue argument;
    BoxPair(first, second, &argument);
    return vm->InvokeMember(object, handle, 1, &argument);
  }
  static const DeferredCallHandler handler(&DeliverPairEvent);
  const FloatPair pair{first, second};
  return Queue(vm, handler, object, handle, &pair, sizeof(pair));
}

}  // namespace engine
