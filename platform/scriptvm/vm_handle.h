#pragma once
// The VM's handle table and the counted handles into it.
//
// The table keeps its nodes {previous, next, value} in one array; in-use
// nodes form a doubly linked list from firstInUse to lastInUse, released
// nodes a singly linked free list from freeHead (through `next`); -1 ends a
// list. A node's value is the count of the references that own it. The lists
// change under the table's Mutex. Handles are copied and released on any
// thread (continuations of requests hold them), so a handle's count changes
// under the same mutex: a count never changes while Acquire moves the node
// array, which an atomic increment on the old array would lose.
#include <cstdint>

#include "engine/array.h"
#include "engine/sync.h"

namespace engine {
class ScriptType;
}

namespace engine::platform {

struct VmHandleNode {
  int32_t previous;
  int32_t next;
  int32_t value;  // count; 0 while the node is free
};
static_assert(sizeof(VmHandleNode) == 12, "handle-table entries are 12 bytes");

// Insertion into an indexed linked list: head, tail and free-list head
// indices over an array of VmHandleNode. The node is the free list's first
// (its index reused) or a zeroed node appended to the array; it gets the
// value and goes after node `after`, or after the tail when `after` is -1
// (an empty list makes it head and tail). Returns its index, -1 when the
// array cannot grow or `after` names no node of the array.
int32_t InsertIndexedNode(int32_t* head, int32_t* tail, int32_t* freeHead, EngineArray* nodes, int32_t value,
                          int32_t after);

// A list of int values in one node array: -1 ends every index chain.
struct IndexedLinkedList {
  int32_t head = -1;
  int32_t tail = -1;
  int32_t freeHead = -1;
  EngineArray nodes;  // VmHandleNode

  IndexedLinkedList() = default;
  IndexedLinkedList(const IndexedLinkedList&) = delete;
  IndexedLinkedList& operator=(const IndexedLinkedList&) = delete;
  ~IndexedLinkedList() { nodes.Free(); }

  int32_t Insert(int32_t value, int32_t after) { return InsertIndexedNode(&head, &tail, &freeHead, &nodes, value, after); }
  VmHandleNode* Node(int32_t index) const {
    return index >= 0 && index < nodes.count ? static_cast<VmHandleNode*>(nodes.items) + index : nullptr;
  }
};

// What a handle stands for, released when the last count goes.
struct VmHandleTarget {
  void* object;
  void (*release)(void* object);
};

struct VmHandleTable {
  int32_t firstInUse = -1;
  int32_t lastInUse = -1;
  int32_t freeHead = -1;
  EngineArray nodes;    // VmHandleNode
  EngineArray targets;  // VmHandleTarget, parallel to nodes
  Mutex mutex;

  VmHandleTable() = default;
  VmHandleTable(const VmHandleTable&) = delete;
  VmHandleTable& operator=(const VmHandleTable&) = delete;
  // Releases the targets of the nodes still in use.
  ~VmHandleTable();

  // A node with count 1 for `object` (release may be null), appended to the
  // in-use list; -1 when memory runs out.
  int32_t Acquire(void* object, void (*release)(void* object));
  // Plain increment of an in-use node's count; other indices are ignored.
  void AddCount(int32_t index) {
    VmHandleNode* node = Node(index);
    if (node != nullptr && node->value > 0) ++node->value;
  }
  // Drops one count; at zero the node leaves the in-use list, its target is
  // released and it heads the free list. Indices of free nodes or outside the
  // table are ignored.
  void Release(int32_t index);
  // The same two under the mutex, for handles copied and released away
  // from the script thread: a count never changes while another thread's
  // Acquire moves the node array.
  void AddCountShared(int32_t index) {
    MutexLock lock(mutex);
    AddCount(index);
  }
  void ReleaseShared(int32_t index);

  int32_t CountOf(int32_t index) const;  // 0 for free nodes and bad indices
  void* TargetOf(int32_t index) const;   // null likewise
  int32_t InUseCount() const;
  bool IsInUse(int32_t index) const { return CountOf(index) > 0; }

  VmHandleNode* Node(int32_t index) const {
    return index >= 0 && index < nodes.count ? static_cast<VmHandleNode*>(nodes.items) + index : nullptr;
  }

 private:
  // Unlinks a node whose count reached 0 and releases its target outside
  // the lock.
  void FreeNode(int32_t index);
};

// The process-wide table; never destroyed, so handles may be released from
// static destructors.
VmHandleTable* GetVmHandleTable();

// A counted handle {table, index}. Copying adds one count to the entry when
// the table pointer is set; destruction (VmHandle::~VmHandle) drops it. Both
// may happen on any thread.
struct VmHandle {
  VmHandleTable* table = nullptr;
  int32_t index = 0;
  int32_t unused = 0;

  VmHandle() noexcept = default;
  VmHandle(const VmHandle& other) noexcept : table(other.table), index(other.index) {
    if (table != nullptr) table->AddCountShared(index);
  }
  VmHandle(VmHandle&& other) noexcept : table(other.table), index(other.index) { other.table = nullptr; }
  ~VmHandle() { Reset(); }
  VmHandle& operator=(const VmHandle& other) noexcept {
    if (this != &other) {
      if (other.table != nullptr) other.table->AddCountShared(other.index);
      Reset();
      table = other.table;
      index = other.index;
    }
    return *this;
  }
  VmHandle& operator=(VmHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      table = other.table;
      index = other.index;
      other.table = nullptr;
    }
    return *this;
  }

  void Reset() noexcept {
    if (table != nullptr) {
      VmHandleTable* owner = table;
      table = nullptr;
      owner->ReleaseShared(index);
    }
  }
  // Points the handle at a new entry (count 1) for `object` in the
  // process-wide table, `release` freeing it with the last handle; then
  // drops what the handle held. A null object leaves the handle empty.
  // False (the handle empty, the object still the caller's) when the table
  // cannot grow.
  bool Assign(void* object, void (*release)(void* object)) {
    VmHandle previous(static_cast<VmHandle&&>(*this));
    if (object == nullptr) return true;
    VmHandleTable* owner = GetVmHandleTable();
    const int32_t acquired = owner->Acquire(object, release);
    if (acquired < 0) return false;
    table = owner;
    index = acquired;
    return true;
  }
  // Drops this handle's count; the last one frees the object.
  void Release() noexcept { Reset(); }
  bool IsNull() const { return table == nullptr; }
  int32_t Count() const { return table != nullptr ? table->CountOf(index) : 0; }

  // Takes over a count that Acquire handed out.
  static VmHandle Adopt(VmHandleTable* table, int32_t index) {
    VmHandle handle;
    if (table != nullptr && index >= 0) {
      handle.table = table;
      handle.index = index;
    }
    return handle;
  }

  // Interns a copy of `type` in the process-wide table (a null handle when
  // memory runs out); the copy lives while handles to it remain.
  static VmHandle FromType(const ScriptType& type);
  // The type a FromType handle stands for; null for other handles.
  const ScriptType* GetType() const;
};
static_assert(sizeof(VmHandle) == 16, "a VmHandle is a table pointer and an index");

}  // namespace engine::platform

namespace engine {
using platform::GetVmHandleTable;
using platform::VmHandle;
using platform::VmHandleTable;
}  // namespace engine
