#include "gameobjects/keyed_containers.h"

#include "engine/log.h"

namespace engine {

U32ArrayMap::AssignResult U32ArrayMap::Assign(uint32_t key, EngineArray* value) {
  AssignResult result;
  if (EngineArray* present = map_.FindValue(key)) {
    present->Free();
    *present = *value;
    *value = EngineArray{};
    result.it.map = &map_;
    result.it.node = map_.Find(key);
    result.it.bucket = U32KeyHash::Hash(key) % map_.BucketCount();
    result.existed = true;
    return result;
  }
  const Map::InsertResult inserted = map_.InsertOrAssign(key, *value);
  if (inserted.it.node == nullptr) return result;
  *value = EngineArray{};
  result.it = inserted.it;
  return result;
}

void U32ArrayMap::Clear() {
  for (Map::Iterator it = map_.Begin(); it != map_.End(); it = map_.Next(it)) it.node->value.Free();
  map_.ClearKeepBuckets();
}

U32EntryMap::Map::Iterator U32EntryMap::Insert(uint32_t key, U32Entry* value) {
  const Map::Iterator it = map_.InsertDuplicate(key, *value);
  if (it.node != nullptr) *value = U32Entry{};
  return it;
}

void U32EntryMap::Clear() {
  for (Map::Iterator it = map_.Begin(); it != map_.End(); it = map_.Next(it)) it.node->value.items.Free();
  map_.ClearKeepBuckets();
}

bool RefPairArray::SetByType(int32_t typeId, CountedObject* value) {
  int32_t at = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (pairs[i].typeId == typeId) {
      at = i;
      break;
    }
  }
  if (value != nullptr) {
    if (at >= 0) {
      pairs[at].value.Assign(value);
      return true;
    }
    if (count >= Capacity) {
      LogDirect(0, 6, "GameObjects", __func__, "option set full: type %d refused", typeId);
      return false;
    }
    pairs[count].typeId = typeId;
    pairs[count].value.Assign(value);
    ++count;
    return true;
  }
  if (at < 0) return true;
  pairs[at].value.Reset();
  const int32_t last = count - 1;
  if (at != last) {
    pairs[at].typeId = pairs[last].typeId;
    pairs[at].value = static_cast<CountedRef&&>(pairs[last].value);
  }
  pairs[last].typeId = 0;
  --count;
  return true;
}

CountedObject* RefPairArray::Find(int32_t typeId) const {
  for (int32_t i = 0; i < count; ++i) {
    if (pairs[i].typeId == typeId) return pairs[i].value.Get();
  }
  return nullptr;
}

void RefPairArray::ReleaseAll() {
  for (int32_t i = 0; i < count; ++i) {
    pairs[i].value.Reset();
    pairs[i].typeId = 0;
  }
  count = 0;
}

int32_t FindFloatIndex(const float* values, int32_t count, const float* value) {
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] == *value) return i;
  }
  return -1;
}

OccupiedSlot FirstOccupiedSlot(void* const* array, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (array[i] != nullptr) return OccupiedSlot{array, array[i], i};
  }
  return OccupiedSlot{};
}

}  // namespace engine
