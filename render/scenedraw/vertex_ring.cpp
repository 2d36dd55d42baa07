/*
 * Hands out room for a frame's elements, in a mapped buffer while they fit and in a CPU-side
 * vector once they don't. Each write is a Reserve, then a Commit of what was used. Grow folds the
 * spilled tail into larger buffers, and End resets the counts for the next frame.
 */
#include "render/scenedraw/vertex_ring.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace gpu = platform::gpu;

VertexRing::VertexRing(gpu::Device* device, gpu::BufferKind kind, size_t stride, size_t firstCapacity,
                       uint32_t maxCount)
    : device_(device), kind_(kind), stride_(stride), maxCount_(maxCount) {
  if (device_ == nullptr || stride_ == 0 || firstCapacity == 0) return;
  bool ok = true;
  for (gpu::Buffer*& buffer : ring_) {
    buffer = device_->CreateBuffer(kind_, firstCapacity * stride_);
    ok = ok && buffer != nullptr && device_->Mapped(buffer) != nullptr;
  }
  // Set only when every buffer exists and is mapped, so after a partial failure Ready() stays
  // false and Reserve gives null.
  if (ok) capacity_ = firstCapacity;
}

VertexRing::~VertexRing() {
  if (device_ == nullptr) return;
  for (gpu::Buffer* buffer : ring_) device_->DestroyBuffer(buffer);
}

void* VertexRing::Reserve(uint32_t count) {
  reserved_ = 0;
  // Commit takes no more than was reserved, so count_ never passes maxCount_ and the subtraction
  // can't wrap.
  if (!Ready() || count == 0 || count > maxCount_ - count_) return nullptr;
  reserved_ = count;
  // Once elements have spilled, later ones spill too, which keeps the order unbroken. With room
  // for 100 and 90 taken, reserving 20 starts the spill at 90; if 5 are committed, the next go in
  // at spill offset 5.
  if (spill_.empty() && count_ + count <= capacity_) {
    return static_cast<uint8_t*>(device_->Mapped(ring_[slot_])) + static_cast<size_t>(count_) * stride_;
  }
  if (spill_.empty()) spillFrom_ = count_;
  spill_.resize(static_cast<size_t>(count_ - spillFrom_ + count) * stride_);
  return spill_.data() + static_cast<size_t>(count_ - spillFrom_) * stride_;
}

void VertexRing::Commit(uint32_t count) {
  count = std::min(count, reserved_);
  count_ += count;
  reserved_ = 0;
  // What was reserved past the buffer and not taken stays out.
  if (!spill_.empty()) spill_.resize(static_cast<size_t>(count_ - spillFrom_) * stride_);
}

bool VertexRing::Grow() {
  reserved_ = 0;
  if (spill_.empty()) return true;
  // From a capacity of 100, a count of 120 gives 200 and a count of 250 gives 375.
  const size_t capacity = std::max<size_t>(capacity_ * 2, count_ + count_ / 2);
  gpu::Buffer* grown[Size] = {};
  bool ok = true;
  for (gpu::Buffer*& buffer : grown) {
    buffer = device_->CreateBuffer(kind_, capacity * stride_);
    ok = ok && buffer != nullptr && device_->Mapped(buffer) != nullptr;
  }
  if (!ok) {
    for (gpu::Buffer* buffer : grown) device_->DestroyBuffer(buffer);
    return false;
  }
  auto* to = static_cast<uint8_t*>(device_->Mapped(grown[slot_]));
  // Only the current slot holds this frame's elements; the other new buffers start out unwritten.
  std::memcpy(to, device_->Mapped(ring_[slot_]), static_cast<size_t>(spillFrom_) * stride_);
  std::memcpy(to + static_cast<size_t>(spillFrom_) * stride_, spill_.data(),
              static_cast<size_t>(count_ - spillFrom_) * stride_);
  // The old buffers go once the frames reading them have finished.
  for (int32_t i = 0; i < Size; ++i) {
    device_->DestroyBuffer(ring_[i]);
    ring_[i] = grown[i];
  }
  capacity_ = capacity;
  spill_.clear();
  spill_.shrink_to_fit();
  return true;
}

void VertexRing::End(bool drawn) {
  spill_.clear();
  count_ = reserved_ = spillFrom_ = 0;
  // A drawn frame's buffer is read by the device until that frame ends:
  // the next frame writes the next one. An undrawn frame's is free again.
  if (drawn) slot_ = (slot_ + 1) % Size;
}

}  // namespace engine
