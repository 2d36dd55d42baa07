/*
 * Collects pointers to render objects in two stages and visits them when the device changes. Add
 * puts an object into a pending pair of lists, and ApplyPending moves that pair into the main one:
 * an array of objects and an array of indices that gives the visiting order. Flush does this under
 * the mutex, runs the operation over the indices and empties the main pair, so an object must be
 * added again to be visited again. Sorted registries order their index lists by
 * CompareRenderRecords, others by arrival.
 */
#include "render/frame/device_registry.h"

#include <cstdint>

namespace engine {
namespace {

constexpr uint32_t PointerWord = ElementWordOf<DeviceObject*>();
constexpr uint32_t IndexWord = ElementWordOf<int32_t>();

// Compares instead of subtracting, since an unsigned difference wraps: 1 against 0xffffffff gives
// -1 here, while 1 - 0xffffffff would be 2.
template <class T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

const RenderRecord& RecordAt(const EngineArray& objects, int32_t index) {
  return ArrayAt<DeviceObject*>(objects, index)->record;
}

}  // namespace

int32_t CompareRenderRecords(const RenderRecord& a, const RenderRecord& b) {
  for (int32_t i = 0; i < 4; ++i) {
    if (const int32_t o = Order(a.keys[i], b.keys[i])) return o;
  }
  // Addresses go through uintptr_t because < on pointers to unrelated objects has no specified
  // result. The order groups records that share an object, but it can differ from run to run.
  for (int32_t i = 0; i < 4; ++i) {
    const auto pa = reinterpret_cast<uintptr_t>(a.objects[i]);
    const auto pb = reinterpret_cast<uintptr_t>(b.objects[i]);
    if (const int32_t o = Order(pa, pb)) return o;
  }
  if (const int32_t o = Order(a.key64, b.key64)) return o;
  for (int32_t i = 0; i < 2; ++i) {
    if (const int32_t o = Order(a.keysB[i], b.keysB[i])) return o;
  }
  if (const int32_t o = Order(a.key16, b.key16)) return o;
  for (int32_t i = 0; i < 2; ++i) {
    if (const int32_t o = Order(a.keys8[i], b.keys8[i])) return o;
  }
  return Order(a.lastKey, b.lastKey);
}

DeviceObject::~DeviceObject() = default;

void TellDeviceChanged(void*, DeviceObject* object) { object->OnDeviceChanged(); }

DeviceRegistry::DeviceRegistry(bool sorted, InsertHook hook, ObjectOperation operation, void* owner)
    : sorted_(sorted), hook_(hook), operation_(operation), owner_(owner) {
  mutex_.Init();
}

DeviceRegistry::~DeviceRegistry() {
  objects_.Free();
  indices_.Free();
  pendingObjects_.Free();
  pendingIndices_.Free();
  mutex_.Destroy();
}

DeviceObject* DeviceRegistry::ObjectAt(int32_t index) const {
  return index >= 0 && index < objects_.count ? ArrayAt<DeviceObject*>(objects_, index) : nullptr;
}

DeviceObject* DeviceRegistry::InOrder(int32_t position) const {
  return position >= 0 && position < indices_.count ? ObjectAt(ArrayAt<int32_t>(indices_, position)) : nullptr;
}

bool DeviceRegistry::Add(DeviceObject* object) {
  if (object == nullptr) return false;
  MutexLock lock(mutex_);
  // The index counts within the pending list; ApplyPending later shifts it by the size of the main
  // list.
  const int32_t index = pendingObjects_.count;
  if (pendingObjects_.Grow(PointerWord, &object) == nullptr) return false;
  // Sorted registries keep the pending indices in record order (later
  // equal records after earlier ones), so taking them in is one merge.
  int32_t at = pendingIndices_.count;
  if (sorted_) {
    // Finds the first position whose record is greater than the new one. With pending keys 2, 5,
    // 5, 8 a new 5 is tested against the second 5, then 8, and lands at 3, behind its equals.
    int32_t lo = 0, hi = pendingIndices_.count;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (CompareRenderRecords(RecordAt(pendingObjects_, ArrayAt<int32_t>(pendingIndices_, mid)), object->record) <= 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    at = lo;
  }
  if (pendingIndices_.InsertAt(at, 1, &index, IndexWord) == nullptr) {
    --pendingObjects_.count;
    return false;
  }
  return true;
}

bool MergeSortedIndices(const EngineArray& existing, const EngineArray& added, int32_t offset,
                        const EngineArray& objects, EngineArray* out) {
  out->Free();
  if (!out->Reserve(existing.count + added.count, IndexWord)) return false;
  int32_t i = 0, j = 0;
  while (i < existing.count && j < added.count) {
    const int32_t a = ArrayAt<int32_t>(existing, i);
    // Added indices count from 0 in the pending list: with offset 2, index 0 names objects[2], so
    // the new objects must be in the array before the merge.
    const int32_t b = ArrayAt<int32_t>(added, j) + offset;
    if (CompareRenderRecords(RecordAt(objects, b), RecordAt(objects, a)) < 0) {
      out->Grow(IndexWord, &b);
      ++j;
    } else {
      out->Grow(IndexWord, &a);
      ++i;
    }
  }
  for (; i < existing.count; ++i) out->Grow(IndexWord, &ArrayAt<int32_t>(existing, i));
  for (; j < added.count; ++j) {
    const int32_t b = ArrayAt<int32_t>(added, j) + offset;
    out->Grow(IndexWord, &b);
  }
  return true;
}

void DeviceRegistry::ApplyPending() {
  if (pendingObjects_.count == 0 && pendingIndices_.count == 0) return;
  // Every allocation comes first: an index may only name an object the
  // array holds, so a take-in that runs out of memory leaves both lists as
  // they were and the pending objects wait for the next one.
  const int32_t offset = objects_.count;
  if (!objects_.Reserve(offset + pendingObjects_.count, PointerWord)) return;
  objects_.AppendRange(pendingObjects_, 0, pendingObjects_.count, PointerWord);  // within the reserve
  EngineArray merged;
  if (sorted_) {
    if (!MergeSortedIndices(indices_, pendingIndices_, offset, objects_, &merged)) {
      // Cuts the appended objects off again; the pending lists still hold them.
      objects_.count = offset;
      return;
    }
  } else if (!indices_.Reserve(indices_.count + pendingIndices_.count, IndexWord)) {
    objects_.count = offset;
    return;
  }
  // The hooks run once no allocation is left that could fail, so a retry after a failed take-in
  // does not call them twice for an object. They go in order of arrival, even in a sorted
  // registry.
  for (int32_t i = 0; i < pendingObjects_.count; ++i) {
    if (hook_ != nullptr) hook_(owner_, ArrayAt<DeviceObject*>(pendingObjects_, i));
  }
  if (sorted_) {
    indices_.Free();
    indices_ = merged;
  } else {
    for (int32_t i = 0; i < pendingIndices_.count; ++i) {
      const int32_t index = ArrayAt<int32_t>(pendingIndices_, i) + offset;
      indices_.Grow(IndexWord, &index);  // within the reserve
    }
  }
  pendingObjects_.count = 0;
  pendingIndices_.count = 0;
}

void DeviceRegistry::Flush() {
  MutexLock lock(mutex_);
  ApplyPending();
  // Without an operation the loop is skipped, but the lists are emptied all the same.
  for (int32_t i = 0; i < indices_.count && operation_ != nullptr; ++i) {
    DeviceObject* object = ObjectAt(ArrayAt<int32_t>(indices_, i));
    if (object != nullptr) operation_(owner_, object);
  }
  objects_.count = 0;
  indices_.count = 0;
  objects_.Free();
  indices_.Free();
}

}  // namespace engine
