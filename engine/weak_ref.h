#pragma once
// Weak and counted references shared by the whole program.
//
// WeakRefBlock: the 16-byte control block {target, count} of a weakly
// referenceable object, taken from the process-wide SmallBlockPool (size 16,
// alignment 8). The target creates its block on the first weak use with
// count 1, which is the target's own share; every WeakRef adds one. When the
// target dies it clears the block's target pointer and drops its share, so
// the block outlives the target and every reference then reads null. Counts
// change only atomically: a WeakRef may be copied or released on any thread.
//
// CountedRef: a counted reference to a CountedObject (virtual destructor and
// an atomic i32 count); the object is deleted when a release takes the count
// below 1.
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "engine/array.h"
#include "engine/atomics.h"
#include "engine/memory.h"

namespace engine {

struct WeakRefBlock {
  void* object;    // the target; null once the target died
  int32_t count;   // the target's own share plus one per WeakRef
  int32_t unused;

  static constexpr size_t BlockSize = 16;
  static constexpr size_t BlockAlignment = 8;

  // A block {object, count 1} from `pool`; null when the pool has no memory.
  static WeakRefBlock* Create(SmallBlockPool& pool, void* object);
  // Returns a non-null block to `pool`.
  static void Free(SmallBlockPool& pool, WeakRefBlock* block);

  // Drops one count; the block goes back to the shared pool at zero. Null is
  // ignored.
  static void Release(WeakRefBlock* block);

  // The block held in a target's slot, created as {target, 1} when the slot is
  // empty (concurrent first uses agree on one block). Null when the pool has
  // no memory. No count is added for the caller.
  static WeakRefBlock* GetOrCreate(WeakRefBlock** slot, void* target);

  // For a target that dies: clears the block's target pointer, drops the
  // target's own share and empties the slot. Nothing happens for an empty slot.
  static void DetachTarget(WeakRefBlock** slot);
  // For a target that is dead but whose memory stays for a while: clears the
  // block's target pointer and keeps the block (and the target's share) in
  // the slot, so that weak references taken later read null as well.
  // DetachTarget still runs when the memory goes.
  static void ClearTarget(WeakRefBlock* const* slot);

  void* Target() const { return __atomic_load_n(&object, __ATOMIC_ACQUIRE); }
  int32_t Count() const { return AtomicLoad(&count); }
};
static_assert(sizeof(WeakRefBlock) == 16, "weak-reference blocks are 16 bytes");
// The block calls under their short names.
inline WeakRefBlock* NewWeakRefBlock(SmallBlockPool& pool, void* object) { return WeakRefBlock::Create(pool, object); }
inline void FreeSmallBlock(SmallBlockPool& pool, WeakRefBlock* block) {
  if (block != nullptr) WeakRefBlock::Free(pool, block);
}

// Objects that keep their own block pointer expose where it is.
template <class T>
concept WeakReferenceable = requires(T* object) {
  { object->WeakBlockSlot() } -> std::same_as<WeakRefBlock**>;
};

// A pointer to a block that holds one count of it. The target is alive while
// the block's target pointer is set.
class WeakRef {
 public:
  WeakRef() noexcept = default;
  WeakRef(const WeakRef& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) AtomicIncrement(&block_->count);
  }
  WeakRef(WeakRef&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  ~WeakRef() { Release(); }
  WeakRef& operator=(const WeakRef& other) noexcept {
    if (other.block_ != nullptr) AtomicIncrement(&other.block_->count);
    WeakRefBlock* old = block_;
    block_ = other.block_;
    WeakRefBlock::Release(old);
    return *this;
  }
  WeakRef& operator=(WeakRef&& other) noexcept {
    if (this != &other) {
      WeakRefBlock* old = block_;
      block_ = other.block_;
      other.block_ = nullptr;
      WeakRefBlock::Release(old);
    }
    return *this;
  }

  // Releases the block held before and clears the reference; then, for a
  // non-null target, takes the target's block (creating it with the target's
  // own count of 1 when the target has none) and adds one count. A null
  // target, or a block that cannot be made, leaves the reference cleared.
  WeakRef& Assign(void* target, WeakRefBlock** targetSlot);
  template <WeakReferenceable T>
  WeakRef& Assign(T* target) {
    return Assign(static_cast<void*>(target), target != nullptr ? target->WeakBlockSlot() : nullptr);
  }

  // A new reference to the object; null (nothing allocated) for null.
  template <WeakReferenceable T>
  static WeakRef FromObject(T* object) {
    WeakRef ref;
    if (object != nullptr) ref.Assign(object);
    return ref;
  }

  // The name script-facing code uses: points the reference at an object's
  // native part (the part that keeps the block slot), or clears it for null.
  template <WeakReferenceable T>
  WeakRef& AssignToNativePart(T* object) {
    return Assign(object);
  }

  // Drops the count and clears the reference.
  void Release() noexcept {
    WeakRefBlock* old = block_;
    block_ = nullptr;
    WeakRefBlock::Release(old);
  }

  // The target, or null when the reference is empty or the target died.
  void* Get() const { return block_ != nullptr ? block_->Target() : nullptr; }
  template <class T>
  T* GetAs() const {
    return static_cast<T*>(Get());
  }
  bool IsAlive() const { return Get() != nullptr; }
  bool IsNull() const { return block_ == nullptr; }
  WeakRefBlock* Block() const { return block_; }

 private:
  WeakRefBlock* block_ = nullptr;
};
static_assert(sizeof(WeakRef) == 8, "a WeakRef is one pointer");

// On an EngineArray of WeakRefs: releases every element, sets the count to 0
// and frees the storage.
void ClearWeakRefArray(EngineArray* array);

// Base of objects shared through CountedRef. Allocated from the engine
// allocator; deleted through the virtual destructor when a release leaves
// the count below 1. A new object starts with count 1, owned by its creator.
class CountedObject {
 public:
  CountedObject() noexcept = default;
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;
  virtual ~CountedObject();

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  void AddRef() noexcept { AtomicIncrement(&refCount_); }
  // Deletes the object when the count falls below 1. Null is ignored.
  static void Release(CountedObject* object) noexcept {
    if (object != nullptr && AtomicDecrement(&object->refCount_) < 1) delete object;
  }
  int32_t RefCount() const noexcept { return AtomicLoad(&refCount_); }

 private:
  int32_t refCount_ = 1;
};

class CountedRef {
 public:
  CountedRef() noexcept = default;
  // Takes a count of its own.
  explicit CountedRef(CountedObject* object) noexcept : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  // Takes over the caller's count.
  static CountedRef Adopt(CountedObject* object) noexcept {
    CountedRef ref;
    ref.object_ = object;
    return ref;
  }
  CountedRef(const CountedRef& other) noexcept : CountedRef(other.object_) {}
  CountedRef(CountedRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  ~CountedRef() { Reset(); }
  CountedRef& operator=(const CountedRef& other) noexcept { return Assign(&other); }
  CountedRef& operator=(CountedRef&& other) noexcept {
    if (this != &other) {
      CountedObject* old = object_;
      object_ = other.object_;
      other.object_ = nullptr;
      CountedObject::Release(old);
    }
    return *this;
  }

  // Increments the new object's count, stores it, then releases the old one;
  // assigning the object the reference already holds (itself, or another
  // reference to the same object) changes no count.
  CountedRef& Assign(const CountedRef* from) noexcept { return Assign(from != nullptr ? from->object_ : nullptr); }
  CountedRef& Assign(CountedObject* object) noexcept {
    if (object == object_) return *this;  // the count it holds stays the one it needs
    if (object != nullptr) object->AddRef();
    CountedObject* old = object_;
    object_ = object;
    CountedObject::Release(old);
    return *this;
  }
  void Reset() noexcept {
    CountedObject* old = object_;
    object_ = nullptr;
    CountedObject::Release(old);
  }
  // Hands the count to the caller and clears the reference.
  CountedObject* Detach() noexcept {
    CountedObject* object = object_;
    object_ = nullptr;
    return object;
  }

  CountedObject* Get() const noexcept { return object_; }
  CountedObject* operator->() const noexcept { return object_; }
  template <class T>
  T* GetAs() const noexcept {
    return static_cast<T*>(object_);
  }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  CountedObject* object_ = nullptr;
};
static_assert(sizeof(CountedRef) == 8, "a CountedRef is one pointer");

}  // namespace engine
