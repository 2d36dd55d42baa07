#pragma once
// The program's promise class, Future: the class native code makes its
// promises of (deferred queries, loads, requests), with the members a
// script reads while it waits: whether it settled, how, with what, and a
// cancel. The utility library registers it with the environment; the class
// is built the first time a promise is needed or a script names it.
#include "engine/script/script_environment.h"

namespace script {

inline constexpr uint32_t kFutureIsDoneHash = 0x6caaa1e6u;
inline constexpr uint32_t kFutureIsResolvedHash = 0x3facaf41u;
inline constexpr uint32_t kFutureIsRejectedHash = 0x3f8e8c7eu;
inline constexpr uint32_t kFutureGetValueHash = 0x10c5ea72u;
inline constexpr uint32_t kFutureGetCodeHash = 0xc7fd677bu;
inline constexpr uint32_t kFutureGetMessageHash = 0x6086803eu;
inline constexpr uint32_t kFutureCancelHash = 0xe6f5479cu;

// Registers the class's loader and builds the class, which becomes the
// promise class (nothing without an environment).
void RegisterFutureClass(engine::ScriptEnvironment* environment);
// Removes the loader; the promise class is cleared when it is this one.
void UnregisterFutureClass(engine::ScriptEnvironment* environment);

}  // namespace script
