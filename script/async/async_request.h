#pragma once
// The async-request object of script-facing asynchronous operations: it
// keeps the ServiceResult that will carry the outcome (a ScriptValue) and a
// callable that cancels the operation. Scripts hold it through an object of
// the async-request class (name hash 0xa1c0dae0). Counted; the count
// changes atomically.
#include <cstdint>

#include "engine/callable.h"
#include "engine/future.h"
#include "engine/script/values/script_value.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;

using ServiceResult = Future<ScriptValue>;
using ServiceResultRef = FutureRef<ScriptValue>;

inline constexpr uint32_t AsyncRequestClassHash = 0xa1c0dae0;

class AsyncRequest {
 public:
  using CancelCallable = Callable<bool()>;

  // One count for the caller; null when memory runs out.
  static AsyncRequest* Create(ServiceResultRef result, CancelCallable cancel);
  void AddRef();
  static void Release(AsyncRequest* request);

  const ServiceResultRef& Result() const { return result_; }
  // Runs the cancel callable; false when there is none or it declined.
  bool Cancel();

 private:
  AsyncRequest(ServiceResultRef result, CancelCallable cancel);
  ~AsyncRequest() = default;
  int32_t count_ = 1;
  ServiceResultRef result_;
  CancelCallable cancel_;
};

// A new script object of the async-request class holding one count of the
// request into *out; null when the class was never declared or nothing could
// be made.
bool NewAsyncRequestObject(ScriptRef* out, AsyncRequest* request);
// The request behind a script object of the class; null otherwise.
AsyncRequest* AsyncRequestOf(ScriptObject* object);

// The class's registration (what the environment runs when a script declares
// the class) and the module steps around it.
void RegisterAsyncRequestClass(ScriptClass* scriptClass);
void RegisterAsyncRequestLoader(ScriptEnvironment* environment);
void ReleaseAsyncRequestClass(ScriptEnvironment* environment);

}  // namespace engine
