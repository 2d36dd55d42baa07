#pragma once
// The fallback kept with a promise's script object: when it is called with
// a value instead of the promise being settled, the promise (still pending)
// is rejected with code 0 and a message naming that value. Script thread.
#include "engine/callable.h"
#include "script/values/promise.h"
#include "engine/script/values/script_value.h"

namespace engine {

inline constexpr int32_t PromiseFallbackCode = 0;

using PromiseFallback = Callable<bool(const ScriptValue& value)>;

// A fallback holding its own count of the promise; it answers false.
PromiseFallback MakePromiseFallback(const VmTableRef& promise);
// Its body: false, and nothing happens for a null or settled promise.
bool RejectPromiseWithValue(const VmTableRef& promise, const ScriptValue& value);

}  // namespace engine
