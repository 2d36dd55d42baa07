#pragma once
// InputKeyedHandlerLists: the input module's two keyed handler lists. Each
// holds callables with a parallel array of keys; a key comes from the
// list's own counter when the handler is added and is never handed out
// twice by that list.
#include <cstdint>

#include "engine/array.h"
#include "engine/callable.h"

namespace engine {

using InputHandler = Callable<void()>;

struct InputKeyedHandlerList {
  EngineArray handlers;  // InputHandler
  EngineArray keys;      // int32_t, one per handler
  int32_t nextKey = 0;
};

constexpr int32_t InputKeyedHandlerListCount = 2;

// Appends to list `which` (0 or 1); returns the handler's key, or -1 for an
// unknown list, an empty handler or when memory runs out.
int32_t AddInputKeyedHandler(int32_t which, InputHandler handler);
// Removes the handler of that key (later handlers move down); false when
// there is none.
bool RemoveInputKeyedHandler(int32_t which, int32_t key);
int32_t InputKeyedHandlerCount(int32_t which);
// Calls the handlers of list `which` present when the call starts, in order.
void RunInputKeyedHandlers(int32_t which);
// Empties both lists and frees their storage (the counters go on).
void ClearInputKeyedHandlers();

}  // namespace engine
