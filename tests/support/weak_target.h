#pragma once
// A weakly referenceable object for tests: it keeps its block in its first
// word and lets its weak references read null when it goes.
#include "engine/weak_ref.h"

namespace engine::testing {

struct WeakTarget {
  WeakRefBlock* block = nullptr;
  WeakRefBlock** WeakBlockSlot() { return &block; }
  ~WeakTarget() { WeakRefBlock::DetachTarget(&block); }
};

}  // namespace engine::testing
