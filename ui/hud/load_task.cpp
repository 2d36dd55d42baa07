#include "ui/hud/load_task.h"

#include <utility>

namespace engine {

namespace {

// The one chaining step of both forms: the observers see the outcome, then
// the next task takes it on.
template <class ValueFn, class ErrorFn>
LoadTaskRef Chain(LoadTask* task, ValueFn onValue, ErrorFn onError) {
  if (task == nullptr) return LoadTaskRef();
  return ThenObserve(LoadTaskRef::Share(task), std::move(onValue), std::move(onError));
}

}  // namespace

LoadTaskRef LoadTaskThen(LoadTask* task, LoadTaskValueCallable onValue, LoadTaskErrorCallable onError) {
  return Chain(
      task,
      [onValue = std::move(onValue)](const int32_t& value) {
        if (onValue) onValue(&value);
      },
      [onError = std::move(onError)](const LoadTaskError& error) {
        if (onError) onError(&error);
      });
}

LoadTaskRef LoadTaskThenContinuation(LoadTask* task, LoadTaskContinuationRef continuation) {
  if (!continuation) return LoadTaskRef();
  return Chain(
      task, [continuation](const int32_t& value) { continuation->OnValue(value); },
      [continuation](const LoadTaskError& error) { continuation->OnError(error); });
}

}  // namespace engine
