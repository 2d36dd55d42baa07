#pragma once
// Load tasks: the outcome of one of frame rendering's background loads, a
// 32-bit value or an error, passed to one continuation. A load task is the
// engine's future over int32_t (each texture request's completion is one,
// resolved with 0 once its textures have loaded; a request released before
// that leaves it pending for good). The map HUD chains its callables to
// those tasks here.
#include <cstdint>

#include "engine/callable.h"
#include "engine/future.h"

namespace engine {

using LoadTask = Future<int32_t>;
using LoadTaskRef = FutureRef<int32_t>;
using LoadTaskError = FutureError;
using LoadTaskContinuationRef = SharedRef<FutureContinuation<int32_t>>;
using LoadTaskValueCallable = Callable<void(const int32_t* value)>;
using LoadTaskErrorCallable = Callable<void(const LoadTaskError* error)>;

// Attaches the callables (either may be empty) to `task` and returns the
// next task, which settles with the task's own outcome once the callable
// has seen it. On a settled task the callable runs before this returns and
// the next task is settled already. A task keeps one continuation: a second
// one replaces the first, whose next task then stays pending.
LoadTaskRef LoadTaskThen(LoadTask* task, LoadTaskValueCallable onValue, LoadTaskErrorCallable onError);
// The same with a continuation the caller made.
LoadTaskRef LoadTaskThenContinuation(LoadTask* task, LoadTaskContinuationRef continuation);

}  // namespace engine
