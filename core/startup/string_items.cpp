/*
 * Appends, copies and destroys strings held in an untyped EngineArray: Grow hands out raw storage,
 * placement new builds a string in it, and an explicit destructor call ends it before the storage
 * is freed.
 */
#include "core/startup/string_items.h"

#include <new>

namespace engine {

bool AppendStringItem(EngineArray& array, std::string_view text) {
  void* slot = array.Grow(StringItemWord);
  if (slot == nullptr) return false;
  ::new (slot) EngineString(text);
  return true;
}

bool CopyStringItems(EngineArray& to, const EngineArray& from) {
  // Without this check a self-copy would free the source before reading it.
  if (&to == &from) return true;
  FreeStringItems(to);
  if (from.count == 0) return true;
  if (!to.Reserve(from.count, StringItemWord)) return false;
  for (int32_t i = 0; i < from.count; ++i) {
    if (!AppendStringItem(to, StringItemAt(from, i).View())) {
      FreeStringItems(to);
      return false;
    }
  }
  return true;
}

void FreeStringItems(EngineArray& array) {
  EngineString* items = ArrayItems<EngineString>(array);
  for (int32_t i = 0; i < array.count; ++i) items[i].~EngineString();
  array.count = 0;
  array.Free();
}

}  // namespace engine
