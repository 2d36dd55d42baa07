#pragma once
// Counted handles to shared objects without a count of their own: the
// object and the index of its count node in the engine's handle table (the
// one the script VM's handles use). Making a handle takes a fresh node of
// count 1, a copy adds one, a release drops one; the last release frees the
// node and deletes the object. Every count change takes the table's mutex,
// so handles may be copied and released on any thread.
#include <cstdint>

#include "engine/array.h"
#include "engine/weak_ref.h"

namespace engine {

// The objects handles hold are CountedObjects: the handle's last release
// deletes one through its virtual destructor (its own count is not used).

struct CountedHandle {
  CountedObject* object = nullptr;  // null: empty
  int32_t index = 0;
};

// A handle owning `object` through a fresh node; empty (and the object
// deleted) when no node can be had.
CountedHandle MakeCountedHandle(CountedObject* object);
// Adds one count (nothing for an empty handle).
void CopyCountedHandle(const CountedHandle& handle);
// Drops one count; the object goes with the last. The handle is empty
// afterwards; its index stays.
void ReleaseCountedHandle(CountedHandle* handle);
// Releases every handle of an array of CountedHandle in index order and
// sets the count to 0; the storage stays.
void ReleaseHandleArray(EngineArray* handles);

}  // namespace engine
