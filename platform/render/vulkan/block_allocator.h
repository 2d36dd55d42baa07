#pragma once
// Ranges of large device allocations handed out first-fit with alignment;
// a freed range joins its free neighbours. Blocks are opened by the caller
// (who makes the device allocation) and named by index; a range too large
// for any block gets a block of its own.
//
// No locking: the device that owns it is driven from one thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace engine::platform::gpu {

struct BlockRange {
  int32_t block = -1;
  uint64_t offset = 0;
  uint64_t size = 0;
  bool Valid() const { return block >= 0; }
};

class BlockAllocator {
 public:
  // The index of a new empty block of `bytes`.
  int32_t AddBlock(uint64_t bytes);
  // A range of `bytes` aligned to `alignment` (a power of two) in any open
  // block; invalid when none has room (the caller then adds a block).
  BlockRange Allocate(uint64_t bytes, uint64_t alignment);
  // Returns the range; false for one that is not handed out.
  bool Free(const BlockRange& range);
  int32_t BlockCount() const { return static_cast<int32_t>(blocks_.size()); }
  uint64_t BlockBytes(int32_t block) const { return blocks_[static_cast<size_t>(block)].size; }
  // Bytes handed out in the block.
  uint64_t UsedBytes(int32_t block) const { return blocks_[static_cast<size_t>(block)].used; }
  int32_t FreeRangeCount(int32_t block) const {
    return static_cast<int32_t>(blocks_[static_cast<size_t>(block)].free.size());
  }

 private:
  struct Block {
    uint64_t size = 0;
    uint64_t used = 0;
    std::map<uint64_t, uint64_t> free;  // offset -> size
    std::map<uint64_t, uint64_t> taken;  // offset -> size
  };
  std::vector<Block> blocks_;
};

}  // namespace engine::platform::gpu
