#pragma once
// The device's registry of its render objects: objects are added to a
// pending list from anywhere and taken in between frames. With `sorted`
// the registry keeps an index list in render-record order (new indices
// merged in, existing ones first on a tie), so a device change can visit
// every object in draw order and then drop the lot.
#include <cstdint>

#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

// The sort key of a render object: compared as unsigned values in member
// order, the first difference deciding.
struct RenderRecord {
  uint32_t keys[4] = {};
  const void* objects[4] = {};
  uint64_t key64 = 0;
  uint32_t keysB[2] = {};
  uint16_t key16 = 0;
  uint8_t keys8[2] = {};
  uint32_t lastKey = 0;
};
// -1, 0 or 1.
int32_t CompareRenderRecords(const RenderRecord& a, const RenderRecord& b);

class DeviceObject {
 public:
  virtual ~DeviceObject();
  // Told, in draw order, that the device changed under it; it is dropped
  // from the registry afterwards and registers again once remade.
  virtual void OnDeviceChanged() {}
  RenderRecord record;
};
// The per-object operation of a registry whose objects remake themselves.
void TellDeviceChanged(void* owner, DeviceObject* object);

class DeviceRegistry {
 public:
  // Told of every object as it is taken in.
  using InsertHook = void (*)(void* owner, DeviceObject* object);
  // The registry's per-object operation, run on every object in index
  // order by Flush.
  using ObjectOperation = void (*)(void* owner, DeviceObject* object);

  explicit DeviceRegistry(bool sorted, InsertHook hook = nullptr, ObjectOperation operation = nullptr,
                          void* owner = nullptr);
  ~DeviceRegistry();
  DeviceRegistry(const DeviceRegistry&) = delete;
  DeviceRegistry& operator=(const DeviceRegistry&) = delete;

  // Queues an object (not owned) for the next ApplyPending. False when
  // memory runs out.
  bool Add(DeviceObject* object);
  // Takes the pending objects in: the hook for each in order, appended to
  // the objects, their indices merged (sorted) or appended.
  void ApplyPending();
  // Under the registry's mutex: ApplyPending, the per-object operation on
  // every object in index order, then both lists emptied and freed.
  void Flush();

  int32_t ObjectCount() const { return objects_.count; }
  int32_t PendingCount() const { return pendingObjects_.count; }
  DeviceObject* ObjectAt(int32_t index) const;
  // The object at position `position` of the index list.
  DeviceObject* InOrder(int32_t position) const;
  Mutex& GetMutex() { return mutex_; }

 private:
  bool sorted_;
  InsertHook hook_;
  ObjectOperation operation_;
  void* owner_;
  Mutex mutex_;
  EngineArray objects_;         // DeviceObject*
  EngineArray indices_;         // int32_t into objects_
  EngineArray pendingObjects_;  // DeviceObject*
  EngineArray pendingIndices_;  // int32_t into pendingObjects_, sorted when the registry is
};

// Merges two index lists sorted by their objects' records into `out`
// (reserved for both): on a tie the existing index comes first; the rest of
// either list is appended. `added` indices are offset by `offset`. False
// when memory runs out (out is left empty).
bool MergeSortedIndices(const EngineArray& existing, const EngineArray& added, int32_t offset,
                        const EngineArray& objects, EngineArray* out);

}  // namespace engine
