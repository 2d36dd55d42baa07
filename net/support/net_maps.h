#pragma once
// The network module's integer-keyed maps, all one HashMap: pointers by
// u32 id, integers by i32 key, and pairs of class-or-object references by
// i32 id (each reference keeps its count while in the map).
#include <cstdint>

#include "engine/hash_map.h"
#include "net/session/class_or_object_ref.h"

namespace engine {

struct ClassOrObjectRefPair {
  ClassOrObjectRef first;
  ClassOrObjectRef second;
};

using IntRefPairMap = HashMap<int32_t, ClassOrObjectRefPair, IntKeyHash>;

// The address of the value under the key; a new key is added with 0 first.
// Rehashing relinks nodes without moving them, so the address stays valid.
inline int32_t* FindOrAdd(IntIntMap* map, int32_t key) {
  IntIntMap::Iterator it = map->FindOrInsert(key);
  return it.node != nullptr ? &it.node->value : nullptr;
}

}  // namespace engine
