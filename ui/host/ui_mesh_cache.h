#pragma once
// UiMeshCache: where the movie runtime's meshes live. Every mesh gets a
// block of a vertex chunk and a block of an index chunk; chunks are large
// blocks of the UI's own memory. The cache reserves chunks at start, grows
// by further chunks while the memory limit allows, evicts meshes when room
// runs out (at most frameEvictLimit bytes in a frame) and trims growth
// chunks at the end of a frame. A mesh is written where it lies in its
// chunks and read there when drawn: the drawn UI takes each draw's
// triangles from them into the drawing device's UI pass, so nothing of the
// chunks is copied to a device for that pass.
//
// A chunk can also stand for a device buffer of the render device
// (RecreateBuffer): its ranges are then mapped for writing, recorded as
// dirty, and flushed to the device at the end of the frame in merged runs
// (gaps of up to 16 bytes bridged), one range update per run.
#include <cstdint>
#include <new>
#include <vector>

#include "platform/uimovie/ui_movie_renderer.h"

namespace engine {

namespace platform {
class DeviceBuffer;
class CommandContext;
}  // namespace platform

struct UiDirtyRange {
  int32_t offset;
  int32_t size;
};
// Sorts by offset: quicksort with median-of-three pivots on ranges of
// twelve or more entries, insertion sort below, heap sort once the depth
// budget (twice the number of halvings down to 3) is spent.
void SortDirtyRanges(UiDirtyRange* ranges, int32_t count);
// Sorts the ranges and calls flush(start, size) once per merged run: a
// range that starts at most 16 bytes after the run's end joins it.
template <class Flush>
void MergeDirtyRanges(UiDirtyRange* ranges, int32_t count, Flush&& flush) {
  if (ranges == nullptr || count <= 0) return;
  SortDirtyRanges(ranges, count);
  int64_t start = ranges[0].offset, end = start + ranges[0].size;
  for (int32_t i = 1; i < count; ++i) {
    const int64_t offset = ranges[i].offset, rangeEnd = offset + ranges[i].size;
    if (offset <= end + 16) {
      if (rangeEnd > end) end = rangeEnd;
    } else {
      flush(start, end - start);
      start = offset;
      end = rangeEnd;
    }
  }
  flush(start, end - start);
}

// Six u64 then five u32, in this order.
struct UiMeshCacheParams {
  uint64_t reserveSize, memoryLimit, heapGrowth, listKeepLimit, stagingSize, frameEvictLimit;
  uint32_t batchLimit, eighth, ninth, tenth, eleventh;
};

class UiMeshHeapSet;

class UiMeshChunk {
 public:
  enum Type : uint32_t { Reserve = 1, Growth = 2 };
  enum Kind : uint32_t { Vertex = 0, Index = 1 };
  static constexpr uint32_t MaxChunks = 256;
  // The largest chunk (its offsets are counted in 32 bits).
  static constexpr uint64_t MaxSize = 0xffffffffu;
  static constexpr const char* BufferLabel = "ui mesh chunk";

  // Null when the heap set holds 256 chunks already, the size is 0 or past
  // MaxSize, or its memory cannot be had. The chunk's space goes to the heap
  // set's allocator.
  static UiMeshChunk* Create(uint32_t kind, uint64_t size, uint32_t type, uint32_t key, UiMeshHeapSet* heaps);
  ~UiMeshChunk();

  // The chunk's bytes where [offset, offset + bytes) lies inside it (the
  // chunk's start, which the range is counted from); null otherwise.
  uint8_t* Range(uint64_t offset, uint64_t bytes);
  // The chunk's `size` bytes, zero where nothing was written.
  const uint8_t* Data() const { return memory_; }

  // (Re)builds the chunk's device buffer: a vertex or index buffer of its
  // size on the render device, labelled BufferLabel. False (no buffer) when
  // the device refuses it; a mapped chunk is not rebuilt (its dirty ranges
  // would be flushed into the new buffer).
  bool RecreateBuffer();
  // Maps [offset, offset + bytes) of the device buffer for writing and
  // records it as dirty; a chunk mapped for the first time joins the list
  // at *mappedHead. The buffer's base (the range lies at base + offset);
  // null, with nothing recorded, without a buffer or for a range the
  // buffer refuses.
  uint8_t* MapRange(UiMeshChunk** mappedHead, uint64_t offset, uint64_t bytes);
  // Flushes the dirty ranges in merged runs through the context and
  // unmaps; UnmapAll does so for every chunk of the list and empties it.
  void Unmap(platform::CommandContext* context);
  static void UnmapAll(UiMeshChunk** mappedHead, platform::CommandContext* context);
  // Takes the chunk off the mapped list, dropping its dirty ranges.
  void Forget(UiMeshChunk** mappedHead);

  // Growth list links.
  UiMeshChunk* growthPrev = nullptr;
  UiMeshChunk* growthNext = nullptr;
  bool inGrowthList = false;
  uint32_t key = 0;
  uint32_t type = 0;
  uint64_t size = 0;
  uint32_t slot = 0;
  uint32_t kind = 0;
  // The device side: null until RecreateBuffer; `mapped` is the buffer's
  // base while the chunk is on the mapped list.
  platform::DeviceBuffer* buffer = nullptr;
  uint8_t* mapped = nullptr;
  UiMeshChunk* nextMapped = nullptr;
  std::vector<UiDirtyRange> dirty;

  static void* operator new(size_t bytes);
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* memory);

 private:
  UiMeshChunk() = default;
  // Zeroed pages from the system: a page holds memory once written.
  uint8_t* memory_ = nullptr;
};

class UiMeshHeapSet {
 public:
  // The slot a new chunk takes: the first free one, else the end.
  uint32_t FreeSlot() const;
  void Store(uint32_t slot, UiMeshChunk* chunk);
  UiMeshChunk* At(uint32_t slot) const { return slot < chunks.size() ? chunks[slot] : nullptr; }
  int32_t ChunkCount() const;

  std::vector<UiMeshChunk*> chunks;  // a freed chunk's slot holds null
  UiBlockAllocator allocator;
  uint64_t growthShare = 0;
  uint64_t used = 0;
};

class UiMesh : public UiMeshBase {
 public:
  using UiMeshBase::UiMeshBase;
  UiMeshChunk* vertexChunk = nullptr;
  UiMeshChunk* indexChunk = nullptr;
  uint64_t vertexOffset = 0, vertexSize = 0, indexOffset = 0, indexSize = 0;

  static void* operator new(size_t bytes);
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* memory);
};

class UiMeshCache : public UiMeshCacheBase {
 public:
  static constexpr uint64_t LimitMargin = 0x4000;
  static constexpr uint32_t MaxBatchLimit = 24;
  static constexpr uint64_t MinFrameEvictLimit = 0x40000;

  explicit UiMeshCache(const UiMeshCacheParams& params);
  ~UiMeshCache() override;

  static void ValidateParams(UiMeshCacheParams* params);
  // Vertex share of a size: five ninths in 16-byte units.
  static uint64_t VertexShare(uint64_t size) { return ((size / 16) * 5 / 9) * 16; }

  bool SetParams(const UiMeshCacheParams& params);
  bool Reset();
  bool AllocateReserve(uint64_t size, uint32_t type, uint32_t key);

  int32_t AllocateMesh(UiMeshBase** out, uint32_t key, const void* owner, uint64_t vertexBytes, uint32_t a,
                       uint32_t b, uint32_t indexCount, uint32_t value) override;
  bool MapMesh(UiMeshBase* mesh, uint8_t** vertices, uint8_t** indices) override;
  uint64_t EvictMesh(UiMeshBase* mesh, UiBlockAllocator* interest, uint32_t value) override;
  void EvictMeshesOfChunk(const UiMeshChunk* chunk);
  bool BeginFrame() override;
  void EndFrame() override;
  void Trim(uint32_t a, uint32_t b, uint32_t c);
  void EvictAll();
  void EvictGrowthChunks();
  void EvictKey(uint32_t key);

  const UiMeshCacheParams& Params() const { return params_; }
  UiMeshHeapSet& VertexHeaps() { return vertexHeaps_; }
  UiMeshHeapSet& IndexHeaps() { return indexHeaps_; }
  int32_t ChunkCount() const { return vertexHeaps_.ChunkCount() + indexHeaps_.ChunkCount(); }
  int32_t GrowthChunkCount() const;
  uint64_t UsedBytes() const { return vertexHeaps_.used + indexHeaps_.used; }
  // The chunks mapped this frame (UiMeshChunk::MapRange), flushed by EndFrame.
  UiMeshChunk** MappedChunks() { return &mappedHead_; }

  uint8_t inFrame = 0;
  uint64_t frameEvicted = 0;

 private:
  bool AllocateBlock(UiMeshHeapSet& heaps, uint32_t kind, uint64_t size, UiMeshChunk** chunk, uint64_t* offset);
  bool TryBlock(UiMeshHeapSet& heaps, uint64_t units, UiMeshChunk** chunk, uint64_t* offset);
  void LinkGrowth(UiMeshChunk* chunk);
  void UnlinkGrowth(UiMeshChunk* chunk);
  // Frees chunks (of both sets) that the predicate picks.
  template <class Pick>
  void FreeChunks(Pick&& pick);
  void FreeChunk(UiMeshHeapSet& heaps, UiMeshChunk* chunk);
  void SetShares(uint64_t heapGrowth);

  UiMeshCacheParams params_;
  UiMeshHeapSet vertexHeaps_;
  UiMeshHeapSet indexHeaps_;
  UiMeshChunk* growthHead_ = nullptr;
  UiMeshChunk* growthTail_ = nullptr;
  UiMeshChunk* mappedHead_ = nullptr;
};

}  // namespace engine
