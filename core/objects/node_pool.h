#pragma once
// The object model's pooled map header: chained nodes from the engine's
// NodePool (engine/hash_map.h), which hands out zeroed nodes from blocks of
// 16 (the last node of a block first) and frees them all at once.
#include <cstddef>
#include <cstdint>

#include "engine/array.h"
#include "engine/hash_map.h"

namespace engine {

// A map whose chained 32-byte nodes come from its own pool (the buckets and
// the pool start empty).
struct PooledHashMap {
  int32_t count = 0;
  EngineArray buckets;  // node pointers
  NodePool pool;

  ~PooledHashMap() { buckets.Free(); }
};

}  // namespace engine
