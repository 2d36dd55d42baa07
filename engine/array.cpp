/*
 * Grows, fills, shifts and copies runs of equally sized elements as raw bytes, running no
 * constructors or destructors. An element word is decoded into a size and alignment before storage
 * is touched. Operations that add elements to an existing array go through MakeRoom, which may
 * move the buffer, so slot addresses are computed after it and arguments that point into the
 * buffer are rebased or copied aside first. The count is written after the new bytes are in place,
 * so a failed step does not expose unfilled slots.
 */
#include "engine/array.h"

#include <cstring>

#include "engine/memory.h"

namespace engine {

namespace {

// Counts and capacities are stored as int32_t, but sums and doublings are done in int64_t and
// compared with this limit before they are narrowed.
constexpr int64_t MaxCount = INT32_MAX;
constexpr int32_t MinimumGrowth = 4;

struct Layout {
  size_t size;
  size_t alignment;  // 0: the allocator default
};

// Rejects size 0 and any alignment with more than one bit set: 8 & 7 is 0 and passes, 12 & 11 is 8
// and fails. Alignment 0 passes too. The layout is written only on success.
bool Decode(uint32_t elementWord, Layout* layout) {
  const uint32_t size = ElementSizeOf(elementWord);
  const uint32_t alignment = ElementAlignmentOf(elementWord);
  if (size == 0 || (alignment & (alignment - 1)) != 0) return false;
  layout->size = size;
  layout->alignment = alignment;
  return true;
}

char* Bytes(const EngineArray& array) { return static_cast<char*>(array.items); }

// Does no bounds check. An index equal to the count gives the address just past the last element,
// where appends write.
char* Slot(const EngineArray& array, int64_t index, const Layout& layout) {
  return Bytes(array) + static_cast<size_t>(index) * layout.size;
}

// True when [pointer, pointer + bytes) overlaps the array's buffer.
bool PointsInto(const EngineArray& array, const void* pointer, size_t bytes,
                const Layout& layout) {
  if (array.items == nullptr || pointer == nullptr) return false;
  // The range covers the whole capacity, not just the live elements, and is half open. With a
  // buffer at 1000, capacity 4 and size 8, it ends at 1032: 8 bytes at 1024 overlap, 8 bytes at
  // 1032 do not.
  auto begin = reinterpret_cast<uintptr_t>(array.items);
  auto end = begin + static_cast<size_t>(array.capacity) * layout.size;
  auto p = reinterpret_cast<uintptr_t>(pointer);
  return p < end && p + bytes > begin;
}

// Also serves as the first allocation, when items is null. The fields change only on success, so a
// failure leaves the array with its old pointer and capacity. Callers must have bounded
// newCapacity by MaxCount, since it is narrowed here.
bool Reallocate(EngineArray& array, int64_t newCapacity, const Layout& layout) {
  void* items = EngineRealloc(array.items, static_cast<size_t>(newCapacity) * layout.size,
                              layout.alignment);
  if (items == nullptr) return false;
  array.items = items;
  array.capacity = static_cast<int32_t>(newCapacity);
  return true;
}

// Room for `needed` elements; doubles the capacity when it grows unless
// `exact` asks for exactly `needed`.
bool MakeRoom(EngineArray& array, int64_t needed, const Layout& layout, bool exact) {
  if (needed < 0 || needed > MaxCount) return false;
  if (needed <= array.capacity) return true;
  int64_t newCapacity = needed;
  if (!exact) {
    // From capacity 8, needing 9 gives 16, while needing 20 gives 20 because doubling falls short.
    // An empty array needing 1 gets 4. Doubling in 64 bits lets the next line clamp a result above
    // INT32_MAX instead of overflowing.
    int64_t doubled = array.capacity < MinimumGrowth ? MinimumGrowth : int64_t{array.capacity} * 2;
    if (doubled > MaxCount) doubled = MaxCount;
    if (doubled > newCapacity) newCapacity = doubled;
  }
  return Reallocate(array, newCapacity, layout);
}

// A null value means zero bytes, which is how the callers without a value ask for zero-filled
// elements.
void Fill(char* destination, int64_t elements, const void* value, const Layout& layout) {
  if (elements <= 0) return;
  if (value == nullptr) {
    std::memset(destination, 0, static_cast<size_t>(elements) * layout.size);
    return;
  }
  for (int64_t i = 0; i < elements; ++i) {
    std::memcpy(destination + static_cast<size_t>(i) * layout.size, value, layout.size);
  }
}

bool ConstructCommon(EngineArray& array, int32_t newCount, uint32_t elementWord, const void* value,
                     const void* source) {
  // The fields may hold garbage from raw storage, so they are cleared before anything can fail.
  // Reallocate would otherwise hand a stray pointer to the allocator.
  array.items = nullptr;
  array.count = 0;
  array.capacity = 0;
  Layout layout;
  if (!Decode(elementWord, &layout) || newCount < 0) return false;
  // Zero elements succeed without allocating, leaving items null.
  if (newCount == 0) return true;
  if (!Reallocate(array, newCount, layout)) return false;
  if (source != nullptr) {
    std::memcpy(array.items, source, static_cast<size_t>(newCount) * layout.size);
  } else {
    Fill(Bytes(array), newCount, value, layout);
  }
  array.count = newCount;
  return true;
}

}  // namespace

bool EngineArray::ConstructSized(int32_t newCount, uint32_t elementWord) {
  return ConstructCommon(*this, newCount, elementWord, nullptr, nullptr);
}

bool EngineArray::ConstructFilled(int32_t newCount, uint32_t elementWord, const void* value) {
  return ConstructCommon(*this, newCount, elementWord, value, nullptr);
}

bool EngineArray::ConstructFrom(int32_t newCount, uint32_t elementWord, const void* source) {
  // A null source must be refused here, because ConstructCommon takes it to mean that the elements
  // are to be filled and would return zeroed ones.
  if (source == nullptr && newCount > 0) {
    items = nullptr;
    count = capacity = 0;
    return false;
  }
  return ConstructCommon(*this, newCount, elementWord, nullptr, source);
}

bool EngineArray::Reserve(int32_t minimumCapacity, uint32_t elementWord) {
  Layout layout;
  if (!Decode(elementWord, &layout)) return false;
  // The exact flag skips doubling, so reserving one more element at a time reallocates on each
  // call. A capacity that already suffices is kept; nothing shrinks.
  return MakeRoom(*this, minimumCapacity, layout, true);
}

bool EngineArray::EnsureCapacity(int32_t minimumCapacity, uint32_t elementWord) {
  return Reserve(minimumCapacity, elementWord);
}

void* EngineArray::Grow(uint32_t elementWord) { return Grow(elementWord, nullptr); }

void* EngineArray::Grow(uint32_t elementWord, const void* value) {
  Layout layout;
  if (!Decode(elementWord, &layout)) return nullptr;
  // A value inside the buffer moves with it when the buffer is reallocated.
  const bool inside = PointsInto(*this, value, layout.size, layout);
  // The position is kept as a byte offset, since the old address is useless after a move. With
  // 16-byte elements, a value at element 2 has offset 32 and is found again at the new base plus
  // 32.
  const size_t offset = inside ? static_cast<size_t>(static_cast<const char*>(value) - Bytes(*this)) : 0;
  if (!MakeRoom(*this, int64_t{count} + 1, layout, false)) return nullptr;
  if (inside) value = Bytes(*this) + offset;
  char* slot = Slot(*this, count, layout);
  Fill(slot, 1, value, layout);
  ++count;
  return slot;
}

void* EngineArray::InsertAt(int32_t index, int32_t insertCount, const void* source,
                            uint32_t elementWord) {
  Layout layout;
  if (!Decode(elementWord, &layout)) return nullptr;
  if (index < 0 || index > count || insertCount < 0) return nullptr;
  // Both operands can be near INT32_MAX, so the sum is formed in 64 bits and checked before the
  // byte size is used.
  const int64_t newCount = int64_t{count} + insertCount;
  if (newCount > MaxCount) return nullptr;
  const size_t bytes = static_cast<size_t>(insertCount) * layout.size;

  // Elements taken from this array are copied aside first: both the
  // reallocation and the opening of the gap may move them.
  void* staged = nullptr;
  if (source != nullptr && bytes > 0 && PointsInto(*this, source, bytes, layout)) {
    staged = EngineAlloc(bytes);
    if (staged == nullptr) return nullptr;
    std::memcpy(staged, source, bytes);
    source = staged;
  }
  if (!MakeRoom(*this, newCount, layout, false)) {
    EngineFree(staged);
    return nullptr;
  }
  char* at = Slot(*this, index, layout);
  // Shifts the tail up to open the gap. With count 5, index 2 and 3 insertions, elements 2 to 4
  // move to 5 to 7. The ranges can overlap, hence memmove, and this must precede the writes into
  // the gap.
  std::memmove(at + bytes, at, static_cast<size_t>(count - index) * layout.size);
  if (source != nullptr) {
    std::memcpy(at, source, bytes);
  } else if (bytes > 0) {
    std::memset(at, 0, bytes);
  }
  EngineFree(staged);
  count = static_cast<int32_t>(newCount);
  return at;
}

bool EngineArray::Resize(int32_t newCount, uint32_t elementWord) {
  return ResizeFilled(newCount, elementWord, nullptr);
}

bool EngineArray::ResizeFilled(int32_t newCount, uint32_t elementWord, const void* value) {
  Layout layout;
  if (!Decode(elementWord, &layout) || newCount < 0) return false;
  const bool inside = PointsInto(*this, value, layout.size, layout);
  const size_t offset = inside ? static_cast<size_t>(static_cast<const char*>(value) - Bytes(*this)) : 0;
  if (!MakeRoom(*this, newCount, layout, false)) return false;
  if (inside) value = Bytes(*this) + offset;
  // Slots between the old and new count are rewritten even when the capacity already sufficed, so
  // bytes left by an earlier shrink do not reappear as elements.
  if (newCount > count) Fill(Slot(*this, count, layout), newCount - count, value, layout);
  count = newCount;
  return true;
}

bool EngineArray::AppendRange(const EngineArray& source, int32_t first, int32_t rangeCount,
                              uint32_t elementWord) {
  Layout layout;
  if (!Decode(elementWord, &layout)) return false;
  if (first < 0 || rangeCount < -1) return false;
  // With 5 source elements and first 3, 2 are available, so a rangeCount of 10 takes 2. A first
  // beyond the source's end takes none and still succeeds.
  int64_t available = int64_t{source.count} - first;
  if (available < 0) available = 0;
  const int64_t taken = (rangeCount == -1 || rangeCount > available) ? available : rangeCount;
  if (taken == 0) return true;
  if (!MakeRoom(*this, int64_t{count} + taken, layout, false)) return false;
  // Read the source only now: when it is this array its buffer may have moved.
  std::memmove(Slot(*this, count, layout), Slot(source, first, layout),
               static_cast<size_t>(taken) * layout.size);
  count += static_cast<int32_t>(taken);
  return true;
}

bool EngineArray::AssignFrom(const EngineArray& source, uint32_t elementWord) {
  if (&source == this) return true;
  Layout layout;
  if (!Decode(elementWord, &layout) || source.count < 0) return false;
  const size_t bytes = static_cast<size_t>(source.count) * layout.size;
  // The new block is obtained before the old one is freed, so a failed allocation leaves this
  // array intact. When the current capacity suffices, the buffer is reused and keeps its larger
  // capacity.
  if (source.count > capacity) {
    // Fresh storage: the old elements need not be carried over.
    void* fresh = EngineAlloc(bytes, layout.alignment);
    if (fresh == nullptr) return false;
    EngineFree(items);
    items = fresh;
    capacity = source.count;
  }
  if (bytes > 0) std::memmove(items, source.items, bytes);
  count = source.count;
  return true;
}

bool EngineArray::RemoveAt(int32_t index, int32_t removeCount, uint32_t elementWord) {
  Layout layout;
  if (!Decode(elementWord, &layout)) return false;
  // The order of the tests matters: once index is known to lie in 0..count, count - index cannot
  // be negative, and comparing against it avoids the overflow that index + removeCount could
  // cause.
  if (index < 0 || removeCount < 0 || index > count || removeCount > count - index) return false;
  if (removeCount == 0) return true;
  char* at = Slot(*this, index, layout);
  // With count 6, index 1 and 2 removals, elements 3 to 5 move down to 1 to 3 and the count
  // becomes 4. The capacity stays.
  std::memmove(at, at + static_cast<size_t>(removeCount) * layout.size,
               static_cast<size_t>(count - index - removeCount) * layout.size);
  count -= removeCount;
  return true;
}

void EngineArray::Free(uint32_t) {
  EngineFree(items);
  items = nullptr;
  count = 0;
  capacity = 0;
}

}  // namespace engine
