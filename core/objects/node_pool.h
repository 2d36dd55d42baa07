#pragma once
// The object model's pooled map: the engine's chained map (engine/hash_map.h)
// with i32 keys and arrays of pointers as values; its 32-byte nodes come from
// the map's own NodePool, which hands out zeroed nodes from blocks of 16 (the
// last node of a block first). ClearKeepBuckets returns the nodes to the
// pool and leaves the bucket count 0, so the next insert sizes the buckets
// to 17 again.
#include <cstdint>
#include <vector>

#include "engine/hash_map.h"

namespace engine {

using PooledHashMap = HashMap<uint32_t, std::vector<void*>, U32KeyHash>;

}  // namespace engine
