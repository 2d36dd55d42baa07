/*
 * Manages the blocks that tell weak references whether their target still lives, and the storage
 * of counted objects. A target's slot owns one count of its block and Assign adds one per
 * reference; detaching clears the target pointer and drops the slot's count. The last Release
 * returns the block to the shared pool.
 */
#include "engine/weak_ref.h"

#include <new>

namespace engine {

WeakRefBlock* WeakRefBlock::Create(SmallBlockPool& pool, void* object) {
  auto* block = static_cast<WeakRefBlock*>(pool.Allocate(BlockSize, BlockAlignment));
  if (block == nullptr) return nullptr;
  block->object = object;
  block->count = 1;
  block->unused = 0;
  return block;
}

void WeakRefBlock::Free(SmallBlockPool& pool, WeakRefBlock* block) {
  if (block != nullptr) pool.Free(block, BlockSize, BlockAlignment);
}

void WeakRefBlock::Release(WeakRefBlock* block) {
  if (block != nullptr && AtomicDecrement(&block->count) == 0) Free(GetSmallBlockPool(), block);
}

WeakRefBlock* WeakRefBlock::GetOrCreate(WeakRefBlock** slot, void* target) {
  if (slot == nullptr || target == nullptr) return nullptr;
  WeakRefBlock* block = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (block != nullptr) return block;
  WeakRefBlock* made = Create(GetSmallBlockPool(), target);
  if (made == nullptr) return nullptr;
  // Two first uses on different threads: the one that stores first wins, the
  // other gives its block back and takes the winner's.
  WeakRefBlock* expected = nullptr;
  if (__atomic_compare_exchange_n(slot, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    return made;
  }
  // No other thread has seen this block, so it is freed without a count; the failed exchange left
  // the winner's block in expected.
  Free(GetSmallBlockPool(), made);
  return expected;
}

void WeakRefBlock::DetachTarget(WeakRefBlock** slot) {
  if (slot == nullptr) return;
  WeakRefBlock* block = __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL);
  if (block == nullptr) return;
  // Cleared before the share is dropped, since Release may hand the block back to the pool. With
  // two WeakRefs the count goes from 3 to 2 and both read null.
  __atomic_store_n(&block->object, nullptr, __ATOMIC_RELEASE);
  Release(block);
}

void WeakRefBlock::ClearTarget(WeakRefBlock* const* slot) {
  if (slot == nullptr) return;
  WeakRefBlock* block = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (block != nullptr) __atomic_store_n(&block->object, nullptr, __ATOMIC_RELEASE);
}

WeakRef& WeakRef::Assign(void* target, WeakRefBlock** targetSlot) {
  Release();
  if (target == nullptr) return *this;
  WeakRefBlock* block = WeakRefBlock::GetOrCreate(targetSlot, target);
  if (block == nullptr) return *this;
  // Until this count is added only the slot's share holds the block, so the target must not be
  // detached meanwhile.
  AtomicIncrement(&block->count);
  block_ = block;
  return *this;
}

void ClearWeakRefArray(EngineArray* array) {
  if (array == nullptr) return;
  auto* items = static_cast<WeakRef*>(array->items);
  for (int32_t i = 0; i < array->count; ++i) items[i].Release();
  array->count = 0;
  array->Free();
}

CountedObject::~CountedObject() = default;

void* CountedObject::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  // An operator new that may throw must not return null, so running out of memory throws.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void CountedObject::operator delete(void* block) noexcept { EngineFree(block); }

}  // namespace engine
