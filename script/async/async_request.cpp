/*
 * Creates counted AsyncRequest objects in engine memory and links them to script objects through
 * one NativeScriptClass instance, to which the registration, lookup and release functions at the
 * end forward. A request starts with a count of 1 for its creator, and the Release that brings it
 * to 0 destroys the result reference and the cancel callable with it.
 */
#include "script/async/async_request.h"

#include <new>

#include "engine/memory.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

struct AsyncRequestClass {
  using Native = AsyncRequest;
  static constexpr const char* Name = "AsyncRequest";
  static constexpr uint32_t ClassNameHash = AsyncRequestClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return nullptr; }
  static AsyncRequest* CreateDefault() { return nullptr; }
};
using AsyncRequestScript = NativeScriptClass<AsyncRequestClass>;

}  // namespace

AsyncRequest::AsyncRequest(ServiceResultRef result, CancelCallable cancel)
    : result_(std::move(result)), cancel_(std::move(cancel)) {}

AsyncRequest* AsyncRequest::Create(ServiceResultRef result, CancelCallable cancel) {
  // Memory from the engine allocator with placement new on top is why Release calls the destructor
  // and EngineFree itself; a plain delete would not match.
  void* block = EngineAllocSecondary(sizeof(AsyncRequest), alignof(AsyncRequest));
  if (block == nullptr) return nullptr;
  return ::new (block) AsyncRequest(std::move(result), std::move(cancel));
}

void AsyncRequest::AddRef() { __atomic_add_fetch(&count_, 1, __ATOMIC_RELAXED); }

void AsyncRequest::Release(AsyncRequest* request) {
  if (request == nullptr) return;
  // Acquire-release ordering makes what other holders wrote before dropping their counts visible
  // to the thread that runs the destructor.
  if (__atomic_sub_fetch(&request->count_, 1, __ATOMIC_ACQ_REL) == 0) {
    request->~AsyncRequest();
    EngineFree(request);
  }
}

// The callable stays in place after the call, so a second Cancel runs it again.
bool AsyncRequest::Cancel() { return cancel_ ? cancel_() : false; }

bool NewAsyncRequestObject(ScriptRef* out, AsyncRequest* request) {
  if (out == nullptr) return false;
  out->Reset();
  ScriptObject* made = nullptr;
  AsyncRequestScript::CreateScriptInstance(&made, nullptr, request);
  *out = ScriptRef::Adopt(made);
  return made != nullptr;
}

AsyncRequest* AsyncRequestOf(ScriptObject* object) { return AsyncRequestScript::NativeOf(object); }

void RegisterAsyncRequestClass(ScriptClass* scriptClass) { AsyncRequestScript::Register(scriptClass); }

void RegisterAsyncRequestLoader(ScriptEnvironment* environment) { AsyncRequestScript::RegisterWith(environment); }

void ReleaseAsyncRequestClass(ScriptEnvironment* environment) { AsyncRequestScript::Release(environment); }

}  // namespace engine
