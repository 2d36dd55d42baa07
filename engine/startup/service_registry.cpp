/*
 * Holds services in a flat array searched linearly by type id, and destroys objects through the
 * deleter stored beside them. The first `count` entries are the used ones. SetEntry and DestroyAll
 * change the table before they call a deleter, because a deleter may look services up.
 */
#include "engine/startup/service_registry.h"

#include "engine/atomics.h"

namespace engine {

int32_t GetOnceTypeId(int32_t* state, int32_t* id) {
  RunOnce(state, [id] { __atomic_store_n(id, AllocateTypeId(), __ATOMIC_RELEASE); });
  return __atomic_load_n(id, __ATOMIC_ACQUIRE);
}

ServiceRegistry::~ServiceRegistry() { DestroyAll(); }

bool ServiceRegistry::SetEntry(int32_t typeId, ServiceDeleter deleter, void* object) {
  int32_t found = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i].typeId == typeId) {
      found = i;
      break;
    }
  }

  if (object == nullptr) {
    if (found < 0) return true;
    Entry removed = entries[found];
    // Take the entry out before its object goes, so that the deleter sees a
    // consistent table.
    if (found != count - 1) entries[found] = entries[count - 1];
    entries[count - 1] = Entry{};
    --count;
    if (removed.object != nullptr && removed.deleter != nullptr) removed.deleter(removed.object);
    return true;
  }

  if (found >= 0) {
    Entry& entry = entries[found];
    // The same object again: destroying the old one would destroy the one being kept, so just the
    // deleter changes.
    if (entry.object == object) {
      entry.deleter = deleter;
      return true;
    }
    Entry old = entry;
    entry.deleter = deleter;
    entry.object = object;
    if (old.object != nullptr && old.deleter != nullptr) old.deleter(old.object);
    return true;
  }

  if (count >= Capacity) {
    // The refused object is destroyed here, so the caller must not use it after false.
    if (deleter != nullptr) deleter(object);
    return false;
  }
  entries[count++] = Entry{typeId, deleter, object};
  return true;
}

void* ServiceRegistry::GetEntry(int32_t typeId) const {
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].typeId == typeId) return entries[i].object;
  return nullptr;
}

void ServiceRegistry::DestroyAll() {
  for (int32_t i = 0; i < count; ++i) {
    void* object = entries[i].object;
    ServiceDeleter deleter = entries[i].deleter;
    // Entries further on are still filled, so a deleter can reach the services behind its own.
    entries[i].object = nullptr;
    if (object != nullptr && deleter != nullptr) deleter(object);
  }
  for (int32_t i = 0; i < count; ++i) entries[i] = Entry{};
  count = 0;
}

}  // namespace engine
