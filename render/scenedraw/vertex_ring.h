#pragma once
// Host-visible, mapped buffers that a frame's draws write their vertices
// (or indices) into as they are issued, where the device reads them: a
// ring of one buffer per frame the device may still be reading and one for
// the frame being issued, so a frame's writes never touch what an earlier
// frame reads. Room past the buffers' end is kept aside until Grow makes
// them larger (outside the writes, before the frame draws).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

class VertexRing {
 public:
  // Buffers in the ring: the frame being issued and the frames in flight
  // before it.
  static constexpr int32_t Size = platform::gpu::FramesInFlight + 1;

  // `stride` bytes an element, room for `firstCapacity` at first, at most
  // `maxCount` a frame.
  VertexRing(platform::gpu::Device* device, platform::gpu::BufferKind kind, size_t stride, size_t firstCapacity,
             uint32_t maxCount);
  ~VertexRing();
  VertexRing(const VertexRing&) = delete;
  VertexRing& operator=(const VertexRing&) = delete;
  bool Ready() const { return capacity_ > 0; }

  // Room for the next `count` elements after Count(), written by the
  // caller; the pointer holds until the next call. Null past the frame's
  // bound (nothing is taken then).
  void* Reserve(uint32_t count);
  // The first `count` of the last reservation are the frame's.
  void Commit(uint32_t count);
  uint32_t Count() const { return count_; }
  // The buffers made large enough for the frame's elements (those kept
  // aside copied in); false when the device refuses (nothing changes).
  bool Grow();
  // The buffer of the frame being issued (the device reads the frame's
  // elements from its start once nothing is spilled).
  platform::gpu::Buffer* Current() const { return ring_[slot_]; }
  // The frame's elements dropped; a frame drawn from the current buffer
  // moves the next frame's writes to the next one.
  void End(bool drawn);

 private:
  platform::gpu::Device* device_;
  platform::gpu::BufferKind kind_;
  size_t stride_;
  uint32_t maxCount_;
  platform::gpu::Buffer* ring_[Size] = {};
  size_t capacity_ = 0;  // elements in each buffer
  int32_t slot_ = 0;
  uint32_t count_ = 0;
  uint32_t reserved_ = 0;
  // The frame's elements from `spillFrom_` on, past the buffer's end.
  uint32_t spillFrom_ = 0;
  std::vector<uint8_t> spill_;
};

}  // namespace engine
