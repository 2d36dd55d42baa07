#include "services/documents/promise_settlement.h"

#include <utility>

#include "engine/string.h"
#include "engine/task_queue.h"

namespace engine {

namespace {

bool IsPending(const VmTableRef& reference) {
  const Promise* promise = Promise::Of(reference);
  return promise != nullptr && promise->GetState() == Promise::Pending;
}

// The queue's count taken by the caller goes when the post is done. Without
// a queue the reference is let go here.
void PostToQueue(TaskQueue* queue, TaskQueue::Task task) {
  if (queue != nullptr) {
    queue->Post(std::move(task));
    TaskQueue::Release(queue);
  }
}

}  // namespace

void RejectPromiseNow(VmTableRef reference, int32_t code, std::string_view message) {
  if (IsPending(reference)) Promise::Of(reference)->Reject(code, message);
}

bool NewResolvedPromise(ScriptRef* out, const ScriptValue& value) {
  if (out == nullptr) return false;
  out->Reset();
  VmTableRef reference = Promise::Create();
  Promise* promise = Promise::Of(reference);
  if (promise == nullptr) return false;
  promise->Resolve(value);
  return promise->GetScriptObject(out);
}

void PostPromiseRelease(VmTableRef reference, TaskQueue* queue) {
  PostToQueue(queue, TaskQueue::Task([held = std::move(reference)]() mutable { held.Reset(); }));
}

void PostPromiseResolve(VmTableRef reference, const ScriptValue& value, TaskQueue* queue) {
  if (!IsPending(reference)) {
    PostPromiseRelease(std::move(reference), queue);
    return;
  }
  PostToQueue(queue, TaskQueue::Task([held = std::move(reference), copy = value]() mutable {
                if (IsPending(held)) Promise::Of(held)->Resolve(copy);
                held.Reset();
              }));
}

void PostPromiseReject(VmTableRef reference, int32_t code, std::string_view message, TaskQueue* queue) {
  if (!IsPending(reference)) {
    PostPromiseRelease(std::move(reference), queue);
    return;
  }
  PostToQueue(queue, TaskQueue::Task([held = std::move(reference), code, text = EngineString(message)]() mutable {
                if (IsPending(held)) Promise::Of(held)->Reject(code, text.View());
                held.Reset();
              }));
}

}  // namespace engine
