#pragma once
// The removal listeners of the object model: plain functions told of an
// object just before the object model removes it (the object is still
// whole during the call). Modules that keep pointers into objects add
// theirs at start-up and remove it at shutdown.
//
// Add appends (a function added twice is called twice); Remove takes out
// the first occurrence, the later ones moving down, and ignores a function
// that is not listed. A listener removes only itself, and only outside a
// call: the list is walked in order while it is told. Driving thread only,
// like the object registry that removes the objects.
#include <cstdint>

namespace engine {

class CompositeObject;

class ObjectRemovalListeners {
 public:
  using Listener = void (*)(CompositeObject* object);

  // False when the list cannot grow.
  static bool Add(Listener listener);
  static void Remove(Listener listener);
  // Calls every listener in list order with the object.
  static void Notify(CompositeObject* object);
  static int32_t Count();
};

}  // namespace engine
