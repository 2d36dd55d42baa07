/*
 * Keeps one process-wide list of listener functions and calls them in the order they were added.
 */
#include "core/objects/object_removal.h"

#include "engine/array.h"

namespace engine {

namespace {

constexpr uint32_t PointerWord = 0x8000008u;

EngineArray& List() {
  // Built on first use, so Add also works from another file's static initializer.
  static EngineArray list;  // Listener
  return list;
}

}  // namespace

bool ObjectRemovalListeners::Add(Listener listener) {
  if (listener == nullptr) return false;
  return List().Grow(PointerWord, &listener) != nullptr;
}

void ObjectRemovalListeners::Remove(Listener listener) {
  EngineArray& list = List();
  for (int32_t i = 0; i < list.count; ++i) {
    if (ArrayAt<Listener>(list, i) == listener) {
      list.RemoveAt(i, 1, PointerWord);
      return;
    }
  }
}

void ObjectRemovalListeners::Notify(CompositeObject* object) {
  EngineArray& list = List();
  // The count is read again on each pass, so a listener added during the walk is called too.
  for (int32_t i = 0; i < list.count; ++i) ArrayAt<Listener>(list, i)(object);
}

int32_t ObjectRemovalListeners::Count() { return List().count; }

}  // namespace engine
