/*
 * Keeps an ordered array of reference-counted callback nodes behind a small lock. The list holds
 * one reference to each node and a snapshot holds another, so an invocation can walk its snapshot
 * unlocked while entries are replaced or removed. Nodes leave the array under the lock, then are
 * marked removed and released after it is dropped, because destroying one may run code that uses
 * the list again.
 */
#include "engine/callable.h"

#include <new>

#include "engine/atomics.h"
#include "engine/memory.h"

namespace engine {

namespace {

constexpr int32_t Unlocked = 0;
constexpr int32_t Locked = 1;
// Tells Unlock that a thread may be asleep on the lock word and needs a wake-up.
constexpr int32_t LockedWithWaiters = 2;
constexpr int SpinsBeforeSleeping = 64;

}  // namespace

// A three-state lock: a short spin, then a sleep on the lock word. The
// critical sections only touch the node array, so contention is brief.
void CallbackListCore::Lock() const {
  int32_t expected = Unlocked;
  if (lock_.compare_exchange_strong(expected, Locked, std::memory_order_acquire)) return;
  for (int i = 0; i < SpinsBeforeSleeping; ++i) {
    SpinPause();
    // A failed exchange overwrites expected with the value it found, so it is reset on each round.
    expected = Unlocked;
    if (lock_.load(std::memory_order_relaxed) == Unlocked &&
        lock_.compare_exchange_weak(expected, Locked, std::memory_order_acquire)) {
      return;
    }
  }
  // Stores the waiters state even when this exchange takes the lock, since other threads may still
  // be asleep. Taking it as plain Locked could leave them without a wake-up; the cost is at most a
  // needless notify.
  while (lock_.exchange(LockedWithWaiters, std::memory_order_acquire) != Unlocked) {
    lock_.wait(LockedWithWaiters, std::memory_order_relaxed);
  }
}

void CallbackListCore::Unlock() const {
  if (lock_.exchange(Unlocked, std::memory_order_release) == LockedWithWaiters) lock_.notify_one();
}

void CallbackListCore::Release(Node* node) {
  if (node->references.fetch_sub(1, std::memory_order_acq_rel) == 1) node->destroy(node);
}

CallbackListCore::Snapshot::~Snapshot() {
  for (size_t i = 0; i < count_; ++i) Release(nodes_[i]);
  if (nodes_ != inline_) EngineFree(nodes_);
}

CallbackListCore::~CallbackListCore() { Clear(); }

void CallbackListCore::Add(Node* node) {
  Node* replaced = nullptr;
  Lock();
  for (int32_t i = 0; i < count_; ++i) {
    // Both fields must match, so a pointer key and a counter key with equal numeric values remain
    // separate entries.
    if (nodes_[i]->key == node->key && nodes_[i]->numbered == node->numbered) {
      replaced = nodes_[i];
      nodes_[i] = node;
      break;
    }
  }
  if (replaced == nullptr) {
    if (count_ == capacity_) {
      // Capacity goes 0, 4, 8 and so on, capped at INT32_MAX. At the cap grown equals capacity_,
      // which is handled as a failed allocation.
      const int32_t grown = capacity_ < 4 ? 4 : (capacity_ > INT32_MAX / 2 ? INT32_MAX : capacity_ * 2);
      void* items = grown > capacity_
                        ? EngineRealloc(nodes_, sizeof(Node*) * static_cast<size_t>(grown))
                        : nullptr;
      if (items == nullptr) {
        Unlock();
        // Add took over the caller's reference, so it is dropped before throwing.
        Release(node);
        throw std::bad_alloc();
      }
      nodes_ = static_cast<Node**>(items);
      capacity_ = grown;
    }
    nodes_[count_++] = node;
  }
  Unlock();
  if (replaced != nullptr) {
    replaced->removed.store(true, std::memory_order_release);
    Release(replaced);
  }
}

int32_t CallbackListCore::AddNumbered(Node* node) {
  Lock();
  const int32_t key = nextKey_;
  nextKey_ = key == INT32_MAX ? 0 : key + 1;  // keys stay non-negative, never NoCallbackKey
  // The lock is not recursive and Add takes it itself, so it must be released first.
  Unlock();
  node->key = static_cast<uintptr_t>(static_cast<uint32_t>(key));
  node->numbered = true;
  Add(node);
  return key;
}

bool CallbackListCore::Remove(uintptr_t key, bool numbered) {
  Node* removed = nullptr;
  Lock();
  for (int32_t i = 0; i < count_; ++i) {
    if (nodes_[i]->key == key && nodes_[i]->numbered == numbered) {
      removed = nodes_[i];
      // Shifting down, rather than moving the last entry into the hole, preserves the invocation
      // order.
      for (int32_t j = i + 1; j < count_; ++j) nodes_[j - 1] = nodes_[j];
      --count_;
      break;
    }
  }
  Unlock();
  if (removed == nullptr) return false;
  removed->removed.store(true, std::memory_order_release);
  Release(removed);
  return true;
}

void CallbackListCore::Clear() {
  Lock();
  Node** nodes = nodes_;
  const int32_t count = count_;
  nodes_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  Unlock();
  // Released outside the lock: a callable's destructor may use the list.
  for (int32_t i = 0; i < count; ++i) {
    nodes[i]->removed.store(true, std::memory_order_release);
    Release(nodes[i]);
  }
  EngineFree(nodes);
}

size_t CallbackListCore::Size() const {
  Lock();
  const int32_t count = count_;
  Unlock();
  return static_cast<size_t>(count);
}

void CallbackListCore::TakeSnapshot(Snapshot* snapshot) const {
  Lock();
  const size_t count = static_cast<size_t>(count_);
  // Up to 16 nodes fit in the snapshot itself; 17 need a heap array. If that allocation fails,
  // count_ is still 0, so the snapshot's destructor releases nothing.
  if (count > Snapshot::InlineNodes) {
    void* nodes = EngineAllocArray(count, sizeof(Node*));
    if (nodes == nullptr) {
      Unlock();
      throw std::bad_alloc();
    }
    snapshot->nodes_ = static_cast<Node**>(nodes);
  }
  for (size_t i = 0; i < count; ++i) {
    // Relaxed order is enough here: the list's own reference keeps the node alive while the lock
    // is held.
    nodes_[i]->references.fetch_add(1, std::memory_order_relaxed);
    snapshot->nodes_[i] = nodes_[i];
  }
  snapshot->count_ = count;
  Unlock();
}

}  // namespace engine
