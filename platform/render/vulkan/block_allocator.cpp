#include "platform/render/vulkan/block_allocator.h"

namespace engine::platform::gpu {

int32_t BlockAllocator::AddBlock(uint64_t bytes) {
  Block block;
  block.size = bytes;
  if (bytes > 0) block.free.emplace(0, bytes);
  blocks_.push_back(std::move(block));
  return static_cast<int32_t>(blocks_.size()) - 1;
}

BlockRange BlockAllocator::Allocate(uint64_t bytes, uint64_t alignment) {
  if (bytes == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return {};
  for (size_t b = 0; b < blocks_.size(); ++b) {
    Block& block = blocks_[b];
    for (auto it = block.free.begin(); it != block.free.end(); ++it) {
      const uint64_t start = it->first;
      const uint64_t end = it->first + it->second;
      const uint64_t aligned = (start + alignment - 1) & ~(alignment - 1);
      if (aligned < start || aligned > end || end - aligned < bytes) continue;
      // The gap before the aligned start stays free; so does the tail.
      block.free.erase(it);
      if (aligned > start) block.free.emplace(start, aligned - start);
      if (aligned + bytes < end) block.free.emplace(aligned + bytes, end - aligned - bytes);
      block.taken.emplace(aligned, bytes);
      block.used += bytes;
      return BlockRange{static_cast<int32_t>(b), aligned, bytes};
    }
  }
  return {};
}

bool BlockAllocator::Free(const BlockRange& range) {
  if (range.block < 0 || static_cast<size_t>(range.block) >= blocks_.size()) return false;
  Block& block = blocks_[static_cast<size_t>(range.block)];
  auto taken = block.taken.find(range.offset);
  if (taken == block.taken.end() || taken->second != range.size) return false;
  block.taken.erase(taken);
  block.used -= range.size;
  uint64_t offset = range.offset;
  uint64_t size = range.size;
  auto next = block.free.lower_bound(offset);
  if (next != block.free.end() && next->first == offset + size) {
    size += next->second;
    next = block.free.erase(next);
  }
  if (next != block.free.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == offset) {
      offset = previous->first;
      size += previous->second;
      block.free.erase(previous);
    }
  }
  block.free.emplace(offset, size);
  return true;
}

}  // namespace engine::platform::gpu
