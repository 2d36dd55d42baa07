#pragma once
// A fixed-capacity allocator of small indices (the particle tables' slots,
// the decal pools, the decal count slots): indices are handed out in order
// until the capacity is reached; freed ones are reused last-freed first,
// and once every index handed out is back the list starts over from 0.
#include <cstdint>

namespace engine {

template <int32_t Capacity>
class FixedIndexPool {
 public:
  // The next index, -1 when all are out.
  int32_t Pop() {
    if (depth_ > 0) return stack_[--depth_];
    if (next_ >= Capacity) return -1;
    return next_++;
  }
  // Gives an index back; once every index is back the list starts over.
  // An index never handed out, or one too many, is ignored.
  void Push(int32_t index) {
    if (index < 0 || index >= next_ || depth_ >= next_) return;
    stack_[depth_++] = index;
    if (depth_ == next_) {
      depth_ = 0;
      next_ = 0;
    }
  }
  void Clear() {
    depth_ = 0;
    next_ = 0;
  }
  int32_t Depth() const { return depth_; }
  int32_t Next() const { return next_; }
  int32_t InUse() const { return next_ - depth_; }

  // The names of the decal pools.
  int32_t Take() { return Pop(); }
  void Give(int32_t index) { Push(index); }
  void Reset() { Clear(); }

 private:
  int32_t stack_[Capacity];
  int32_t depth_ = 0;
  int32_t next_ = 0;
};

}  // namespace engine
