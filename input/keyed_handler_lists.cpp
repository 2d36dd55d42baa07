/*
 * Keeps callables in two global lists, each a pair of parallel arrays in which one index gives a
 * handler and its key. Adding and removing change both arrays together, and running walks the
 * handlers by index, so order of addition is order of calling. Nothing here takes a lock.
 */
#include "input/keyed_handler_lists.h"

#include <new>
#include <utility>

namespace engine {

namespace {

constexpr uint32_t HandlerWord = ElementWordOf<InputHandler>();
constexpr uint32_t KeyWord = ElementWordOf<int32_t>();

InputKeyedHandlerList g_lists[InputKeyedHandlerListCount];

InputKeyedHandlerList* ListOf(int32_t which) {
  return which >= 0 && which < InputKeyedHandlerListCount ? &g_lists[which] : nullptr;
}

}  // namespace

int32_t AddInputKeyedHandler(int32_t which, InputHandler handler) {
  InputKeyedHandlerList* list = ListOf(which);
  if (list == nullptr || !handler) return -1;
  // Room in both arrays first, so that a failure leaves them in step.
  if (!list->handlers.EnsureCapacity(list->handlers.count + 1, HandlerWord) ||
      !list->keys.EnsureCapacity(list->keys.count + 1, KeyWord)) {
    return -1;
  }
  // Taken only once both arrays have room, so a failed add uses up no key. Keys start at 0, and
  // removal never lowers the counter.
  const int32_t key = list->nextKey++;
  ::new (list->handlers.Grow(HandlerWord)) InputHandler(std::move(handler));
  list->keys.Grow(KeyWord, &key);
  return key;
}

bool RemoveInputKeyedHandler(int32_t which, int32_t key) {
  InputKeyedHandlerList* list = ListOf(which);
  if (list == nullptr) return false;
  for (int32_t i = 0; i < list->keys.count; ++i) {
    if (ArrayAt<int32_t>(list->keys, i) != key) continue;
    // Moved out first, so that whatever the callable owns is released only on return.
    InputHandler removed = std::move(ArrayAt<InputHandler>(list->handlers, i));
    ArrayAt<InputHandler>(list->handlers, i).~InputHandler();
    list->handlers.RemoveAt(i, 1, HandlerWord);
    list->keys.RemoveAt(i, 1, KeyWord);
    return true;  // `removed` is destroyed after the lists are consistent
  }
  return false;
}

int32_t InputKeyedHandlerCount(int32_t which) {
  InputKeyedHandlerList* list = ListOf(which);
  return list != nullptr ? list->handlers.count : 0;
}

void RunInputKeyedHandlers(int32_t which) {
  InputKeyedHandlerList* list = ListOf(which);
  if (list == nullptr) return;
  const int32_t present = list->handlers.count;
  // Handlers added during the run wait for the next one; the live count stops the loop when
  // removals shorten the list, say from 3 to 2.
  for (int32_t i = 0; i < present && i < list->handlers.count; ++i) {
    // A copy: a handler may add or remove handlers, moving the array.
    InputHandler handler = ArrayAt<InputHandler>(list->handlers, i);
    handler();
  }
}

void ClearInputKeyedHandlers() {
  for (InputKeyedHandlerList& list : g_lists) {
    const int32_t count = list.handlers.count;
    // Zeroed before the destructors run, so code they reach counts no handlers and runs none.
    list.handlers.count = 0;
    for (int32_t i = 0; i < count; ++i) ArrayItems<InputHandler>(list.handlers)[i].~InputHandler();
    list.handlers.Free();
    list.keys.Free();
  }
}

}  // namespace engine
