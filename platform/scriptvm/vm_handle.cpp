/*
 * Keeps objects alive by count: a caller gets an index for an object, and when the index's count
 * reaches 0 the object goes to its release function, if it has one. Acquire links a node through
 * InsertIndexedNode and fills the target slot at the same index. Both release paths end in
 * FreeNode, which hands the index back for reuse. FromType and GetType put script type copies
 * through this same path.
 */
#include "platform/scriptvm/vm_handle.h"

#include <new>

#include "engine/script/values/script_type.h"

namespace engine::platform {

namespace {

constexpr uint32_t NodeWord = ElementWordOf<VmHandleNode>();
constexpr uint32_t TargetWord = ElementWordOf<VmHandleTarget>();

VmHandleTarget* TargetAt(const VmHandleTable& table, int32_t index) {
  return index >= 0 && index < table.targets.count ? static_cast<VmHandleTarget*>(table.targets.items) + index
                                                   : nullptr;
}

void ReleaseTypeCopy(void* object) { delete static_cast<ScriptType*>(object); }

}  // namespace

// The counts are ignored here: a target still in use is released once, whether its count is 1 or
// 5.
VmHandleTable::~VmHandleTable() {
  for (int32_t i = firstInUse; i >= 0;) {
    VmHandleNode* node = Node(i);
    VmHandleTarget* target = TargetAt(*this, i);
    if (target != nullptr && target->release != nullptr) target->release(target->object);
    i = node->next;
  }
  nodes.Free();
  targets.Free();
}

int32_t InsertIndexedNode(int32_t* head, int32_t* tail, int32_t* freeHead, EngineArray* nodes, int32_t value,
                          int32_t after) {
  auto at = [nodes](int32_t i) {
    return i >= 0 && i < nodes->count ? static_cast<VmHandleNode*>(nodes->items) + i : nullptr;
  };
  // Checked before a node is taken, so a bad `after` leaves the free list and the array as they
  // were. An empty list ignores `after`.
  if (*head >= 0 && after != -1 && at(after) == nullptr) return -1;
  // 1.
  int32_t index = *freeHead;
  if (index >= 0) {
    *freeHead = at(index)->next;
  } else {
    if (nodes->Grow(NodeWord) == nullptr) return -1;
    index = nodes->count - 1;
  }
  VmHandleNode* node = at(index);
  node->value = value;
  // 2.
  if (*head < 0) {
    node->previous = node->next = -1;
    *head = *tail = index;
    return index;
  }
  // 3.
  const int32_t w = after == -1 ? *tail : after;
  VmHandleNode* before = at(w);
  // The old successor must be read before before->next is overwritten. With 0 -> 1 in the list,
  // inserting node 2 after 0 gives 0 -> 2 -> 1 and the tail stays 1.
  node->next = before->next;
  node->previous = w;
  before->next = index;
  if (node->next == -1) {
    *tail = index;
  } else {
    at(node->next)->previous = index;
  }
  // 4.
  return index;
}

int32_t VmHandleTable::Acquire(void* object, void (*release)(void* object)) {
  MutexLock lock(mutex);
  // A new handle's count 1 goes after the last handle in use; its target
  // slot sits at the same index.
  const bool appends = freeHead < 0;
  // With a free node to reuse, its target slot exists already, so neither array grows.
  if (appends && targets.Grow(TargetWord) == nullptr) return -1;
  const int32_t index = InsertIndexedNode(&firstInUse, &lastInUse, &freeHead, &nodes, 1, -1);
  if (index < 0) {
    // Takes back the slot just added, so both arrays keep equal counts: 4 and 4 became 5 and 4,
    // and return to 4 and 4.
    if (appends) targets.count -= 1;
    return -1;
  }
  *TargetAt(*this, index) = VmHandleTarget{object, release};
  return index;
}

void VmHandleTable::Release(int32_t index) {
  VmHandleNode* node = Node(index);
  if (node == nullptr || node->value <= 0) return;
  if (--node->value > 0) return;
  FreeNode(index);
}

void VmHandleTable::ReleaseShared(int32_t index) {
  {
    MutexLock lock(mutex);
    VmHandleNode* node = Node(index);
    if (node == nullptr || node->value <= 0) return;
    // At 0 the node is not yet on the free list, so Acquire cannot hand it out, and AddCount and
    // further releases ignore it until FreeNode runs.
    if (--node->value > 0) return;
  }
  FreeNode(index);
}

void VmHandleTable::FreeNode(int32_t index) {
  VmHandleTarget target{};
  {
    MutexLock lock(mutex);
    VmHandleNode* node = Node(index);  // the array may have moved while unlocked
    if (node->previous >= 0) {
      Node(node->previous)->next = node->next;
    } else {
      firstInUse = node->next;
    }
    if (node->next >= 0) {
      Node(node->next)->previous = node->previous;
    } else {
      lastInUse = node->previous;
    }
    node->previous = -1;
    node->next = freeHead;
    // The index freed last is reused first: after freeing 3 and then 5, the next Acquire returns
    // 5.
    freeHead = index;
    VmHandleTarget* slot = TargetAt(*this, index);
    // Copied out because, once the mutex is let go, Acquire may reuse the index and overwrite the
    // slot.
    target = *slot;
    *slot = VmHandleTarget{nullptr, nullptr};
  }
  // Outside the lock: releasing a target may release further handles.
  if (target.release != nullptr) target.release(target.object);
}

int32_t VmHandleTable::CountOf(int32_t index) const {
  const VmHandleNode* node = Node(index);
  return node != nullptr && node->value > 0 ? node->value : 0;
}

void* VmHandleTable::TargetOf(int32_t index) const {
  if (CountOf(index) == 0) return nullptr;
  return TargetAt(*this, index)->object;
}

int32_t VmHandleTable::InUseCount() const {
  MutexLock lock(const_cast<Mutex&>(mutex));
  int32_t count = 0;
  for (int32_t i = firstInUse; i >= 0; i = Node(i)->next) ++count;
  return count;
}

VmHandleTable* GetVmHandleTable() {
  // Never destroyed: handles held by statics are released after main.
  static VmHandleTable* table = new VmHandleTable();
  return table;
}

// Equal types are not looked up: two calls make two copies and two entries.
VmHandle VmHandle::FromType(const ScriptType& type) {
  auto* copy = new (std::nothrow) ScriptType(type);
  if (copy == nullptr) return VmHandle();
  VmHandleTable* table = GetVmHandleTable();
  int32_t index = table->Acquire(copy, &ReleaseTypeCopy);
  if (index < 0) {
    // A failed Acquire has not taken the copy over.
    delete copy;
    return VmHandle();
  }
  // Adopt adds no count; the 1 set by Acquire becomes this handle's.
  return Adopt(table, index);
}

const ScriptType* VmHandle::GetType() const {
  if (table == nullptr || table->CountOf(index) == 0) return nullptr;
  const VmHandleTarget* target = TargetAt(*table, index);
  // The release function doubles as the type tag that makes the cast valid.
  return target->release == &ReleaseTypeCopy ? static_cast<const ScriptType*>(target->object) : nullptr;
}

}  // namespace engine::platform
