#include "engine/hash_map.h"

#include "engine/memory.h"

namespace engine {

bool IsPrime(uint32_t n) {
  if (n < 2) return false;
  if (n < 4) return true;
  if (n % 2 == 0 || n % 3 == 0) return false;
  for (uint64_t d = 5; d * d <= n; d += 6) {
    if (n % d == 0 || n % (d + 2) == 0) return false;
  }
  return true;
}

uint32_t NextPrime(uint32_t n) {
  constexpr uint32_t LargestPrime = 4294967291u;
  if (n < 2) return 2;
  if (n >= LargestPrime) return LargestPrime;
  while (!IsPrime(n)) ++n;
  return n;
}

uint32_t HashEngineString(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t words = text.size() / 4;
  uint32_t h = 0;
  for (size_t w = words; w-- > 0;) {
    uint32_t x;
    std::memcpy(&x, bytes + 4 * w, 4);  // little-endian on every target
    h = h * 31 + x;
  }
  for (size_t i = text.size(); i-- > 4 * words;) h = h * 31 + bytes[i];
  return h;
}

void* NodePool::AllocateNode(size_t nodeSize) {
  if (nodeSize < sizeof(void*)) nodeSize = sizeof(void*);
  if (freeList == nullptr) {
    if (nodesPerBlock <= 0) nodesPerBlock = DefaultNodesPerBlock;
    auto* block = static_cast<unsigned char*>(EngineAllocArray(static_cast<size_t>(nodesPerBlock), nodeSize));
    if (block == nullptr) return nullptr;
    if (blocks.Grow(BlockElementWord, &block) == nullptr) {
      EngineFree(block);
      return nullptr;
    }
    for (int32_t i = 0; i < nodesPerBlock; ++i) FreeNode(block + static_cast<size_t>(i) * nodeSize);
  }
  void* node = freeList;
  freeList = *static_cast<void**>(node);
  std::memset(node, 0, nodeSize);
  return node;
}

void NodePool::FreeNode(void* node) {
  if (node == nullptr) return;
  *static_cast<void**>(node) = freeList;
  freeList = node;
}

void NodePool::Clear() {
  for (int32_t i = 0; i < blocks.count; ++i) EngineFree(ArrayAt<void*>(blocks, i));
  blocks.Free();
  freeList = nullptr;
  nodesPerBlock = 0;
}

void DestroyTripleStringArray(EngineArray& array) {
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<TripleStringEntry>(array, i).~TripleStringEntry();
  array.count = 0;
  array.Free();
}

void DestroyStringRecords(EngineArray& array) {
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<StringRecord>(array, i).text.~EngineString();
  array.count = 0;
}

bool LockedPointerList::Add(void* pointer) {
  MutexLock hold(mutex_);
  return items_.Grow(ElementWordOf<void*>(), &pointer) != nullptr;
}

bool LockedPointerList::Remove(void* pointer) {
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < items_.count; ++i) {
    if (ArrayAt<void*>(items_, i) == pointer) return items_.RemoveAt(i, 1, ElementWordOf<void*>());
  }
  return false;
}

int32_t LockedPointerList::Count() {
  MutexLock hold(mutex_);
  return items_.count;
}

}  // namespace engine
