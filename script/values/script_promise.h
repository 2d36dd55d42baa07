#pragma once
// Promises given to scripts: script objects of the promise class (NameHash
// 0xa1c0dae0) whose native part points at a settle-once state: pending,
// resolved with a value, or rejected with an integer code and a message.
// The module that defines the class hands it over with
// SetScriptPromiseClass; without it no promise can be made.
#include <cstdint>
#include <string_view>

#include "engine/callable.h"
#include "engine/string.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {

inline constexpr uint32_t ScriptPromiseClassHash = 0xa1c0dae0u;
enum class ScriptPromiseState : uint8_t { Pending = 0, Resolved = 1, Rejected = 2 };

void SetScriptPromiseClass(ScriptClass* promiseClass);
ScriptClass* GetScriptPromiseClass();
// Gives a class the promise's native-part callables.
void SetScriptPromiseCallbacks(ScriptClass* promiseClass);

// A new pending promise; out is null without a promise class or VM.
void NewScriptPromise(ScriptRef* out);
// Settle a pending promise; false when it is settled already or no promise.
bool ResolveScriptPromise(const ScriptRef& promise, const ScriptValue& value);
bool RejectScriptPromise(const ScriptRef& promise, int32_t code, std::string_view message);

// What cancelling a pending promise does (the owner of its work rejects it
// and drops the work); replaces the one set before. False for no promise.
using ScriptPromiseCanceller = Callable<bool()>;
bool SetScriptPromiseCanceller(const ScriptRef& promise, ScriptPromiseCanceller canceller);
// Runs the canceller once; false for a settled promise or one without.
bool CancelScriptPromise(const ScriptRef& promise);

// True for a live object holding a promise's state.
bool IsScriptPromise(const ScriptRef& promise);
// The state of a promise (Pending for anything that is no promise), and
// what it settled with.
ScriptPromiseState GetScriptPromiseState(const ScriptRef& promise);
int32_t GetScriptPromiseCode(const ScriptRef& promise);
ScriptValue GetScriptPromiseValue(const ScriptRef& promise);
EngineString GetScriptPromiseMessage(const ScriptRef& promise);

}  // namespace engine
