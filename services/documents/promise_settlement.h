#pragma once
// Settling the promises handed to scripts. Promises are settled and let go
// on the main thread only: a continuation running elsewhere posts the
// settlement (or just the release) to the manager's task queue, and each
// posted settlement tests again that the promise is pending when it runs.
// The posting operations take the reference and the queue's count by value
// and let both go before returning.
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_value.h"
#include "script/values/promise.h"

namespace engine {

class TaskQueue;

// Main thread: a new promise resolved at once with `value`, as its script
// object into *out (cleared first); false when none could be made.
bool NewResolvedPromise(ScriptRef* out, const ScriptValue& value);
// Main thread: rejects a pending promise with the code and message, then
// lets the reference go.
void RejectPromiseNow(VmTableRef reference, int32_t code, std::string_view message);
// Any thread: the last count of the reference goes on the main thread.
void PostPromiseRelease(VmTableRef reference, TaskQueue* queue);
// Any thread: the promise is resolved with a copy of `value` (rejected with
// the code and a copy of the message) on the main thread; a settled promise
// only has its release posted.
void PostPromiseResolve(VmTableRef reference, const ScriptValue& value, TaskQueue* queue);
void PostPromiseReject(VmTableRef reference, int32_t code, std::string_view message, TaskQueue* queue);

}  // namespace engine
