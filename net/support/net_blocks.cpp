/*
 * Creates and destroys the two heap objects by hand: memory comes from the engine's allocators,
 * construction is in place, and destruction runs before the memory is given back.
 */
#include "net/support/net_blocks.h"

#include <new>

#include "engine/memory.h"

namespace engine {

void LargeBlock::Release(LargeBlock* block) {
  // Only the release that takes the count from 1 to 0 goes on.
  if (block == nullptr || block->count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  block->~LargeBlock();
  EngineFree(block);
}

LargeBlock** CreateLargeBlock(LargeBlock** out) {
  void* memory = EngineAllocSecondary(sizeof(LargeBlock), alignof(LargeBlock));
  *out = memory != nullptr ? ::new (memory) LargeBlock() : nullptr;
  return out;
}

void NamedObject::Destroy(NamedObject* object, bool free) {
  if (object == nullptr) return;
  object->~NamedObject();
  if (free) EngineFree(object);
}

NamedObject* NamedObject::Create(EngineString name) {
  void* memory = EngineAlloc(sizeof(NamedObject), alignof(NamedObject));
  return memory != nullptr ? ::new (memory) NamedObject(static_cast<EngineString&&>(name)) : nullptr;
}

}  // namespace engine
