/*
 * Stores UI meshes in two sets of chunks, one for vertices and one for indices, both divided into
 * 16-byte units. AllocateMesh takes a block from each set through AllocateBlock, which tries free
 * space, then eviction, then a growth chunk, then further eviction. The linked mesh records its
 * chunks and offsets, MapMesh turns those into pointers, and EvictMesh gives the blocks back.
 * Device buffers have a path of their own: MapRange queues dirty ranges, which EndFrame sorts,
 * merges and flushes. Trim belongs after EndFrame, because freeing a chunk discards the dirty
 * ranges it still holds.
 */
#include "ui/host/ui_mesh_cache.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "ui/host/ui_host_helpers.h"

namespace engine {

// ---------------------------------------------------------------------------
// Dirty ranges

namespace {

inline bool Less(const UiDirtyRange& a, const UiDirtyRange& b) { return a.offset < b.offset; }

// Holds the entry aside and shifts larger ones right until it fits. A span of none or one entry is
// left as it is.
void InsertionSort(UiDirtyRange* first, UiDirtyRange* last) {
  for (UiDirtyRange* i = first + 1; i < last; ++i) {
    UiDirtyRange value = *i;
    UiDirtyRange* j = i;
    for (; j > first && Less(value, j[-1]); --j) *j = j[-1];
    *j = value;
  }
}

// Moves the entry at root down a max-heap of count entries. The value is held aside while larger
// children move up, and is written once where neither child is larger. The second child may lie
// past count, hence the extra test before comparing the two.
void SiftDown(UiDirtyRange* base, int64_t root, int64_t count) {
  UiDirtyRange value = base[root];
  for (;;) {
    int64_t child = 2 * root + 1;
    if (child >= count) break;
    if (child + 1 < count && Less(base[child], base[child + 1])) ++child;
    if (!Less(value, base[child])) break;
    base[root] = base[child];
    root = child;
  }
  base[root] = value;
}

// The fallback for spans that partition badly: its cost stays at n log n whatever the order of the
// input, and it does not recurse.
void HeapSort(UiDirtyRange* first, UiDirtyRange* last) {
  const int64_t count = last - first;
  for (int64_t i = count / 2 - 1; i >= 0; --i) SiftDown(first, i, count);
  // The largest entry sits at first[0]. Swapping it to the end and shrinking the heap by one
  // builds the sorted tail from the back.
  for (int64_t end = count - 1; end > 0; --end) {
    std::swap(first[0], first[end]);
    SiftDown(first, 0, end);
  }
}

void IntroSort(UiDirtyRange* first, UiDirtyRange* last, int32_t budget) {
  while (last - first >= 12) {
    // Each partition uses up one unit, and a nested call inherits what is left. Input that keeps
    // splitting unevenly therefore ends in heap sort instead of quadratic time.
    if (budget-- <= 0) {
      HeapSort(first, last);
      return;
    }
    // Median of three moved to the front as the pivot.
    UiDirtyRange* mid = first + (last - first) / 2;
    UiDirtyRange* back = last - 1;
    if (Less(*mid, *first)) std::swap(*mid, *first);
    if (Less(*back, *mid)) {
      std::swap(*back, *mid);
      if (Less(*mid, *first)) std::swap(*mid, *first);
    }
    std::swap(*first, *mid);
    const UiDirtyRange pivot = *first;
    UiDirtyRange* lo = first + 1;
    UiDirtyRange* hi = last;
    // Neither scan tests the bounds of the span. After the median step the entry at the back is
    // not below the pivot, which stops lo, and the pivot itself at first stops hi. Without that
    // step a scan could run out of the span.
    for (;;) {
      while (Less(*lo, pivot)) ++lo;
      --hi;
      while (Less(pivot, *hi)) --hi;
      if (lo >= hi) break;
      std::swap(*lo, *hi);
      ++lo;
    }
    // Entries from lo on are not below the pivot, so the slot before lo is its final place. It
    // takes no part in the later passes.
    std::swap(*first, *(lo - 1));
    UiDirtyRange* split = lo - 1;
    // Recurse into the smaller side, loop on the larger.
    if (split - first < last - (split + 1)) {
      // The nested call gets less than half of the span, which keeps the stack depth logarithmic
      // even when the splits are uneven.
      IntroSort(first, split, budget);
      first = split + 1;
    } else {
      IntroSort(split + 1, last, budget);
      last = split;
    }
  }
  InsertionSort(first, last);
}

}  // namespace

void SortDirtyRanges(UiDirtyRange* ranges, int32_t count) {
  if (ranges == nullptr || count < 2) return;
  int32_t terms = 0;
  // Counts the values n takes, the starting one included: 100 ranges give 100, 50, 25, 12, 6 and
  // 3, so six terms and a budget of twelve partitions.
  for (int64_t n = count;; n /= 2) {
    ++terms;
    if (n <= 3) break;
  }
  IntroSort(ranges, ranges + count, 2 * terms);
}

// ---------------------------------------------------------------------------
// Chunks and heap sets

void* UiMeshChunk::operator new(size_t bytes) {
  void* memory = UiRuntimeHeap::Allocate(bytes);
  // A plain new expression takes its result as non-null, so running out of memory has to throw
  // here.
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
// Because this form is noexcept, a null return makes the new expression yield null without running
// the constructor. Create depends on that to give its calloc memory back.
void* UiMeshChunk::operator new(size_t bytes, const std::nothrow_t&) noexcept { return UiRuntimeHeap::Allocate(bytes); }
void UiMeshChunk::operator delete(void* memory) { UiRuntimeHeap::Free(memory); }
void* UiMesh::operator new(size_t bytes) {
  void* memory = UiRuntimeHeap::Allocate(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* UiMesh::operator new(size_t bytes, const std::nothrow_t&) noexcept { return UiRuntimeHeap::Allocate(bytes); }
void UiMesh::operator delete(void* memory) { UiRuntimeHeap::Free(memory); }

// Slots of freed chunks are reused before the list grows. They are set to null and not erased,
// because block handles and chunk->slot hold the index and erasing would shift the chunks behind.
uint32_t UiMeshHeapSet::FreeSlot() const {
  for (uint32_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i] == nullptr) return i;
  }
  return static_cast<uint32_t>(chunks.size());
}

void UiMeshHeapSet::Store(uint32_t slot, UiMeshChunk* chunk) {
  if (slot == chunks.size()) {
    if (chunks.size() == chunks.capacity()) {
      // Grows to h + h / 4 for h = count + 1, rounded up to a multiple of 4.
      const size_t h = chunks.size() + 1;
      // An empty list reserves 4 entries. With 4 chunks h is 5, and 5 + 1 + 3 = 9 rounds down to
      // 8; with 8 chunks 9 + 2 + 3 = 14 gives 12.
      chunks.reserve((h + h / 4 + 3) & ~size_t{3});
    }
    chunks.push_back(chunk);
  } else {
    chunks[slot] = chunk;
  }
}

int32_t UiMeshHeapSet::ChunkCount() const {
  int32_t count = 0;
  for (const UiMeshChunk* chunk : chunks) count += chunk != nullptr ? 1 : 0;
  return count;
}

// The slot, the memory and the object are obtained before the heap set is touched, so a null
// return leaves the set as it was.
UiMeshChunk* UiMeshChunk::Create(uint32_t kind, uint64_t size, uint32_t type, uint32_t key, UiMeshHeapSet* heaps) {
  if (heaps == nullptr || size == 0 || size > MaxSize) return nullptr;
  const uint32_t slot = heaps->FreeSlot();
  if (slot >= MaxChunks) return nullptr;
  // Space is counted in 16-byte units, so the size is rounded up: 100 bytes become 112, which is 7
  // units.
  const uint64_t rounded = (size + 15) & ~uint64_t{15};
  // calloc: the reserve's megabytes cost nothing until meshes are written.
  auto* memory = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rounded), 1));
  if (memory == nullptr) return nullptr;
  UiMeshChunk* chunk = new (std::nothrow) UiMeshChunk();
  if (chunk == nullptr) {
    std::free(memory);
    return nullptr;
  }
  chunk->memory_ = memory;
  chunk->size = rounded;
  chunk->key = key;
  chunk->type = type;
  chunk->kind = kind;
  chunk->slot = slot;
  // The space is registered under this slot, starting at unit 0. Handles given out later carry the
  // slot, which is how TryBlock finds the chunk again.
  heaps->allocator.AddSpace(UiBlockAllocator::MakeHandle(slot, 0), static_cast<uint32_t>(chunk->size / 16));
  heaps->used += chunk->size;
  heaps->Store(slot, chunk);
  return chunk;
}

// The object lives in UiRuntimeHeap but memory_ comes from calloc, so it must go back through
// free. Lists and the allocator are not touched here; FreeChunk settles those before it deletes.
UiMeshChunk::~UiMeshChunk() {
  if (buffer != nullptr) platform::ReleaseDeviceBuffer(buffer);
  std::free(memory_);
}

bool UiMeshChunk::RecreateBuffer() {
  if (mapped != nullptr) return false;
  if (buffer != nullptr) platform::ReleaseDeviceBuffer(buffer);
  buffer = nullptr;
  const uint32_t bufferKind = kind == Vertex ? platform::VertexBufferKind : platform::IndexBufferKind;
  buffer = platform::CreateDeviceBuffer(platform::GetRenderDevice(), bufferKind, 3, 0, static_cast<uint32_t>(size), 1,
                                        nullptr);
  if (buffer == nullptr) return false;
  platform::SetDeviceBufferLabel(buffer, BufferLabel);
  return true;
}

uint8_t* UiMeshChunk::MapRange(UiMeshChunk** mappedHead, uint64_t offset, uint64_t bytes) {
  // Offsets are kept in 32 bits; a buffer is never as large (the device
  // refuses buffers past 256 MiB).
  if (buffer == nullptr || mappedHead == nullptr || offset > 0x7fffffff || bytes > 0x7fffffff) return nullptr;
  auto* base = static_cast<uint8_t*>(buffer->MapRange(offset, bytes));
  if (base == nullptr) return nullptr;
  // A non-null mapped means the chunk is already listed. A second range in the same frame then
  // adds a dirty entry without linking the chunk again, which would damage the list.
  if (mapped == nullptr) {
    nextMapped = *mappedHead;
    *mappedHead = this;
  }
  mapped = base;
  dirty.push_back({static_cast<int32_t>(offset), static_cast<int32_t>(bytes)});
  return base;
}

// Ranges {72, 32} and {0, 64} are sorted first; the gap of 8 is within 16, so they go out as one
// update of 104 bytes from offset 0. Without a buffer the ranges are dropped.
void UiMeshChunk::Unmap(platform::CommandContext* context) {
  if (!dirty.empty() && buffer != nullptr) {
    platform::DeviceBuffer* target = buffer;
    MergeDirtyRanges(dirty.data(), static_cast<int32_t>(dirty.size()), [&](int64_t start, int64_t length) {
      target->UpdateRange(context, static_cast<uint32_t>(start), static_cast<uint32_t>(length));
    });
  }
  dirty.clear();
  mapped = nullptr;
}

void UiMeshChunk::UnmapAll(UiMeshChunk** mappedHead, platform::CommandContext* context) {
  if (mappedHead == nullptr) return;
  UiMeshChunk* chunk = *mappedHead;
  while (chunk != nullptr) {
    // The link is read before it is cleared two lines down. Clearing it lets the chunk join a new
    // list next frame without a stale neighbour.
    UiMeshChunk* next = chunk->nextMapped;
    chunk->Unmap(context);
    chunk->nextMapped = nullptr;
    chunk = next;
  }
  *mappedHead = nullptr;
}

void UiMeshChunk::Forget(UiMeshChunk** mappedHead) {
  if (mappedHead != nullptr && mapped != nullptr) {
    // Walks by the address of each link, so the head and an inner chunk are taken out the same
    // way.
    for (UiMeshChunk** link = mappedHead; *link != nullptr; link = &(*link)->nextMapped) {
      if (*link == this) {
        *link = nextMapped;
        break;
      }
    }
  }
  nextMapped = nullptr;
  mapped = nullptr;
  dirty.clear();
}

uint8_t* UiMeshChunk::Range(uint64_t offset, uint64_t bytes) {
  // The offset is tested first, so size - offset cannot wrap, and offset + bytes is not computed
  // at all. With a size of 112, offset 96 and 32 bytes fail because 16 are left.
  if (memory_ == nullptr || offset > size || size - offset < bytes) return nullptr;
  return memory_;
}

// ---------------------------------------------------------------------------
// Cache

UiMeshCache::UiMeshCache(const UiMeshCacheParams& params) : params_(params) { SetShares(params.heapGrowth); }

// The heap sets hold plain pointers, so their vectors alone would not free the chunks.
UiMeshCache::~UiMeshCache() { EvictAll(); }

void UiMeshCache::SetShares(uint64_t heapGrowth) {
  vertexHeaps_.growthShare = VertexShare(heapGrowth);
  // The index share is what the vertex share leaves, so the two add up to heapGrowth rounded down
  // to 16. For 0x300000 that is 1747616 bytes for vertices and 1398112 for indices.
  indexHeaps_.growthShare = (heapGrowth & ~uint64_t{15}) - vertexHeaps_.growthShare;
}

void UiMeshCache::ValidateParams(UiMeshCacheParams* params) {
  if (params == nullptr) return;
  params->batchLimit = std::min(params->batchLimit, MaxBatchLimit);
  params->frameEvictLimit = std::max(params->frameEvictLimit, MinFrameEvictLimit);
  // Staging has a lower bound taken from two other parameters: with tenth at 0x4000 and eleventh
  // at 0x1800 it is 0x8000 + 0x6000 = 0xe000. SetParams applies the same bound.
  params->stagingSize = std::max<uint64_t>(params->stagingSize, 2ull * params->tenth + 4ull * params->eleventh);
}

bool UiMeshCache::Reset() {
  if (!ResizeStaging(params_.stagingSize)) return false;
  if (params_.reserveSize > 0 && !AllocateReserve(params_.reserveSize, UiMeshChunk::Reserve, 0)) {
    EvictAll();
    return false;
  }
  return true;
}

// Makes both chunks or neither. A size below 32 bytes fails, because its vertex share comes to 0
// and Create refuses that.
bool UiMeshCache::AllocateReserve(uint64_t size, uint32_t type, uint32_t key) {
  const uint64_t vertexBytes = VertexShare(size);
  const uint64_t indexBytes = (size & ~uint64_t{15}) - vertexBytes;
  UiMeshChunk* vertex = UiMeshChunk::Create(UiMeshChunk::Vertex, vertexBytes, type, key, &vertexHeaps_);
  if (vertex == nullptr) return false;
  if (UiMeshChunk::Create(UiMeshChunk::Index, indexBytes, type, key, &indexHeaps_) == nullptr) {
    FreeChunk(vertexHeaps_, vertex);
    return false;
  }
  return true;
}

// Staging is settled first, then the reserve, and params_ is written last, so it keeps its old
// values when false is returned.
bool UiMeshCache::SetParams(const UiMeshCacheParams& params) {
  ClearMeshLists();
  const uint64_t staging = std::max<uint64_t>(params.stagingSize, 2ull * params.tenth + 4ull * params.eleventh);
  if (staging != StagingSize()) {
    const uint64_t old = StagingSize();
    if (!ResizeStaging(staging)) {
      ResizeStaging(old);
      return false;
    }
  }
  // A change of either size frees every chunk, growth chunks included, along with the listed
  // meshes that lie in them. Freeing before allocating means the old and the new reserve do not
  // have to fit in memory together.
  if (params.reserveSize != params_.reserveSize || params.heapGrowth != params_.heapGrowth) {
    ClearMeshLists();
    FreeChunks([](const UiMeshChunk*) { return true; });
    if (params.reserveSize > 0 && !AllocateReserve(params.reserveSize, UiMeshChunk::Reserve, 0)) {
      if (params_.reserveSize > 0) AllocateReserve(params_.reserveSize, UiMeshChunk::Reserve, 0);
      return false;
    }
    SetShares(params.heapGrowth);
  }
  params_.reserveSize = params.reserveSize;
  params_.memoryLimit = params.memoryLimit;
  params_.heapGrowth = params.heapGrowth;
  params_.listKeepLimit = params.listKeepLimit;
  params_.stagingSize = staging;
  params_.frameEvictLimit = std::max(params.frameEvictLimit, MinFrameEvictLimit);
  params_.batchLimit = std::min(params.batchLimit, MaxBatchLimit);
  params_.eighth = params.eighth;
  params_.ninth = params.ninth;
  params_.tenth = params.tenth;
  params_.eleventh = params.eleventh;
  return true;
}

bool UiMeshCache::TryBlock(UiMeshHeapSet& heaps, uint64_t units, UiMeshChunk** chunk, uint64_t* offset) {
  uint32_t handle = 0;
  // The request is bounded before the cast to 32 bits, which could otherwise turn a huge request
  // into a small one that succeeds.
  if (units > 0xffffffu || !heaps.allocator.Allocate(static_cast<uint32_t>(units), &handle)) return false;
  *chunk = heaps.At(UiBlockAllocator::SlotOf(handle));
  *offset = static_cast<uint64_t>(UiBlockAllocator::UnitsOf(handle)) * 16;
  return *chunk != nullptr;
}

// Tries the cheaper ways first. The memory limit, with LimitMargin to spare, gates EvictForRoom
// and growth; the last resort evicts the oldest meshes whatever the memory use, since it adds no
// chunk.
bool UiMeshCache::AllocateBlock(UiMeshHeapSet& heaps, uint32_t kind, uint64_t size, UiMeshChunk** chunk,
                                uint64_t* offset) {
  const uint64_t units = (size + 15) / 16;
  const uint64_t bytes = units * 16;
  if (TryBlock(heaps, units, chunk, offset)) return true;
  if (params_.memoryLimit >= UsedBytes() + LimitMargin) {
    if (EvictForRoom(&heaps.allocator, bytes, params_.listKeepLimit)) return TryBlock(heaps, units, chunk, offset);
    if (heaps.growthShare >= bytes) {
      // A growth chunk is cut to what the limit leaves. With a limit of 16 MiB and 15 MiB used, n
      // is 1048576 and not the vertex share of 1747616. If that is less than the request, no chunk
      // is made, as the block would not fit in it.
      const uint64_t n = std::min(params_.memoryLimit - UsedBytes(), heaps.growthShare);
      if (n >= bytes) {
        if (UiMeshChunk* grown = UiMeshChunk::Create(kind, n, UiMeshChunk::Growth, 0, &heaps)) {
          LinkGrowth(grown);
          return TryBlock(heaps, units, chunk, offset);
        }
      }
    }
  }
  if (!FindRoom(heaps.allocator, bytes)) {
    // Tested before evicting starts and not between victims, so a request that begins within the
    // limit goes on until it has room or no victim is left.
    if (frameEvicted > params_.frameEvictLimit) return false;
    for (;;) {
      UiMeshBase* victim = OldestEvictable();
      if (victim == nullptr) return false;
      // The result is what Free reported for this allocator, in bytes. A victim that yields too
      // little does not end the loop; the next oldest follows.
      if (EvictMesh(victim, &heaps.allocator, 0) >= bytes) break;
    }
  }
  return TryBlock(heaps, units, chunk, offset);
}

int32_t UiMeshCache::AllocateMesh(UiMeshBase** out, uint32_t key, const void* owner, uint64_t vertexBytes,
                                  uint32_t a, uint32_t b, uint32_t indexCount, uint32_t) {
  if (out == nullptr) return NoRoom;
  *out = nullptr;
  if (!HasRoom(key, owner) && !CanMakeRoom()) return NoRoom;
  UiMeshChunk* vertexChunk = nullptr;
  uint64_t vertexOffset = 0;
  if (!AllocateBlock(vertexHeaps_, UiMeshChunk::Vertex, vertexBytes, &vertexChunk, &vertexOffset)) return NoBlock;
  // Indices take 2 bytes each: 300 of them need 600 bytes, which occupy 38 units (608 bytes),
  // while indexSize keeps the exact 600. Widening first keeps the product from overflowing 32
  // bits.
  const uint64_t indexBytes = static_cast<uint64_t>(indexCount) * 2;
  const uint32_t vertexUnits = static_cast<uint32_t>((vertexBytes + 15) / 16);
  UiMeshChunk* indexChunk = nullptr;
  uint64_t indexOffset = 0;
  if (!AllocateBlock(indexHeaps_, UiMeshChunk::Index, indexBytes, &indexChunk, &indexOffset)) {
    // The vertex chunk may have gone while the index side evicted.
    if (vertexHeaps_.At(vertexChunk->slot) == vertexChunk) {
      vertexHeaps_.allocator.Free(UiBlockAllocator::MakeHandle(vertexChunk->slot, static_cast<uint32_t>(vertexOffset / 16)),
                                  vertexUnits);
    }
    return NoBlock;
  }
  UiMesh* mesh = new (std::nothrow) UiMesh(key, owner, vertexBytes + indexBytes, a, b);
  if (mesh == nullptr) {
    vertexHeaps_.allocator.Free(UiBlockAllocator::MakeHandle(vertexChunk->slot, static_cast<uint32_t>(vertexOffset / 16)),
                                vertexUnits);
    indexHeaps_.allocator.Free(UiBlockAllocator::MakeHandle(indexChunk->slot, static_cast<uint32_t>(indexOffset / 16)),
                               static_cast<uint32_t>((indexBytes + 15) / 16));
    return NoRoom;
  }
  mesh->vertexChunk = vertexChunk;
  mesh->indexChunk = indexChunk;
  mesh->vertexOffset = vertexOffset;
  mesh->vertexSize = vertexBytes;
  mesh->indexOffset = indexOffset;
  mesh->indexSize = indexBytes;
  mesh->indexCount = indexCount;
  // Linked once its chunks and offsets are set, because EvictMeshesOfChunk reads them from
  // whatever is in the lists.
  Link(mesh, 0);
  *out = mesh;
  return Allocated;
}

bool UiMeshCache::MapMesh(UiMeshBase* base, uint8_t** vertices, uint8_t** indices) {
  auto* mesh = static_cast<UiMesh*>(base);
  if (mesh == nullptr || mesh->vertexChunk == nullptr || mesh->indexChunk == nullptr) return false;
  uint8_t* v = mesh->vertexChunk->Range(mesh->vertexOffset, mesh->vertexSize);
  uint8_t* i = mesh->indexChunk->Range(mesh->indexOffset, mesh->indexSize);
  // Range answers with the start of the chunk, so the mesh's offset is added here. The two sides
  // are checked separately: when false is returned, one of the pointers may still be non-null.
  if (vertices != nullptr) *vertices = v != nullptr ? v + mesh->vertexOffset : nullptr;
  if (indices != nullptr) *indices = i != nullptr ? i + mesh->indexOffset : nullptr;
  return v != nullptr && i != nullptr;
}

// Returns the bytes freed in the allocator named by interest, so AllocateBlock does not mistake
// freed index space for vertex room. Both blocks are released either way, and a null interest
// gives 0.
uint64_t UiMeshCache::EvictMesh(UiMeshBase* base, UiBlockAllocator* interest, uint32_t) {
  auto* mesh = static_cast<UiMesh*>(base);
  if (mesh == nullptr) return 0;
  uint64_t freed = 0;
  if (mesh->vertexChunk != nullptr && vertexHeaps_.At(mesh->vertexChunk->slot) == mesh->vertexChunk) {
    const uint32_t units = vertexHeaps_.allocator.Free(
        UiBlockAllocator::MakeHandle(mesh->vertexChunk->slot, static_cast<uint32_t>(mesh->vertexOffset / 16)),
        static_cast<uint32_t>((mesh->vertexSize + 15) / 16));
    if (interest == &vertexHeaps_.allocator) freed = static_cast<uint64_t>(units) * 16;
  }
  if (mesh->indexChunk != nullptr && indexHeaps_.At(mesh->indexChunk->slot) == mesh->indexChunk) {
    const uint32_t units = indexHeaps_.allocator.Free(
        UiBlockAllocator::MakeHandle(mesh->indexChunk->slot, static_cast<uint32_t>(mesh->indexOffset / 16)),
        static_cast<uint32_t>((mesh->indexSize + 15) / 16));
    if (interest == &indexHeaps_.allocator) freed = static_cast<uint64_t>(units) * 16;
  }
  // The frame's eviction count takes in vertex bytes; index bytes are left out.
  frameEvicted += mesh->vertexSize;
  MeshGone(mesh);
  delete mesh;
  return freed;
}

void UiMeshCache::EvictMeshesOfChunk(const UiMeshChunk* chunk) {
  for (int32_t list = 0; list < ListCount; ++list) {
    UiMeshBase* mesh = List(list).head;
    while (mesh != nullptr) {
      // Read before the eviction, which deletes the mesh and its link with it.
      UiMeshBase* next = mesh->next;
      auto* m = static_cast<UiMesh*>(mesh);
      // Evicted whole: a mesh whose vertices lie in this chunk may keep its
      // indices in another one, whose block must be given back too.
      if (m->vertexChunk == chunk || m->indexChunk == chunk) EvictMesh(m, nullptr, 0);
      mesh = next;
    }
  }
}

bool UiMeshCache::BeginFrame() {
  inFrame = 1;
  frameEvicted = 0;
  frameFlags |= 1u;
  return true;
}

void UiMeshCache::EndFrame() {
  if (mappedHead_ != nullptr) UiMeshChunk::UnmapAll(&mappedHead_, GetWorkerCommandContext());
  inFrame = 0;
  frameFlags &= ~1u;
}

void UiMeshCache::Trim(uint32_t a, uint32_t b, uint32_t c) {
  EndFrameStep(a, b, c);
  const uint64_t keep = std::min(List(PreviousList).total, params_.listKeepLimit) + List(KeptList).total;
  // Signed, since use may be below what is kept. With 9 MiB used and 4 MiB to keep, the excess is
  // 9 - 4 - 1 = 4 MiB, above a heapGrowth of 3 MiB. Freeing one vertex chunk of 1747616 bytes
  // leaves 2446688, and the loop stops.
  int64_t excess = static_cast<int64_t>(UsedBytes()) - static_cast<int64_t>(keep) - static_cast<int64_t>(keep / 4);
  while (excess > static_cast<int64_t>(params_.heapGrowth) && growthTail_ != nullptr) {
    UiMeshChunk* chunk = growthTail_;
    UnlinkGrowth(chunk);
    // The meshes go before their chunk, because EvictMesh still reads the slot through their chunk
    // pointers.
    EvictMeshesOfChunk(chunk);
    excess -= static_cast<int64_t>(chunk->size);
    FreeChunk(chunk->kind == UiMeshChunk::Vertex ? vertexHeaps_ : indexHeaps_, chunk);
  }
}

// New chunks join at the head, so the tail is the oldest one, which Trim takes first.
void UiMeshCache::LinkGrowth(UiMeshChunk* chunk) {
  chunk->growthPrev = nullptr;
  chunk->growthNext = growthHead_;
  if (growthHead_ != nullptr) growthHead_->growthPrev = chunk;
  growthHead_ = chunk;
  if (growthTail_ == nullptr) growthTail_ = chunk;
  chunk->inGrowthList = true;
}

void UiMeshCache::UnlinkGrowth(UiMeshChunk* chunk) {
  // Makes the call harmless for reserve chunks, which are not in the list, and for FreeChunk after
  // Trim has already unlinked the chunk.
  if (!chunk->inGrowthList) return;
  if (chunk->growthPrev != nullptr) chunk->growthPrev->growthNext = chunk->growthNext;
  if (chunk->growthNext != nullptr) chunk->growthNext->growthPrev = chunk->growthPrev;
  if (growthHead_ == chunk) growthHead_ = chunk->growthNext;
  if (growthTail_ == chunk) growthTail_ = chunk->growthPrev;
  chunk->growthPrev = chunk->growthNext = nullptr;
  chunk->inGrowthList = false;
}

int32_t UiMeshCache::GrowthChunkCount() const {
  int32_t count = 0;
  for (const UiMeshChunk* c = growthHead_; c != nullptr; c = c->growthNext) ++count;
  return count;
}

void UiMeshCache::FreeChunk(UiMeshHeapSet& heaps, UiMeshChunk* chunk) {
  if (chunk == nullptr) return;
  UnlinkGrowth(chunk);
  // A mapped chunk leaves the mapped list first; what it had written goes
  // with its buffer.
  chunk->Forget(&mappedHead_);
  // The slot's space leaves the allocator before the memory is freed, so that no later block lands
  // in it. The slot then turns null for FreeSlot to reuse.
  heaps.allocator.RemoveSlot(chunk->slot);
  heaps.used -= chunk->size;
  if (chunk->slot < heaps.chunks.size()) heaps.chunks[chunk->slot] = nullptr;
  delete chunk;
}

template <class Pick>
void UiMeshCache::FreeChunks(Pick&& pick) {
  for (UiMeshHeapSet* heaps : {&vertexHeaps_, &indexHeaps_}) {
    // Freeing during the walk is possible because FreeChunk sets the slot to null and does not
    // resize the vector.
    for (UiMeshChunk* chunk : heaps->chunks) {
      if (chunk != nullptr && pick(chunk)) {
        EvictMeshesOfChunk(chunk);
        FreeChunk(*heaps, chunk);
      }
    }
  }
}

void UiMeshCache::EvictAll() {
  ClearMeshLists();
  FreeChunks([](const UiMeshChunk*) { return true; });
  growthHead_ = growthTail_ = nullptr;
  ResetStaging();
}

void UiMeshCache::EvictGrowthChunks() {
  ClearMeshLists();
  // Chunks of type Reserve stay allocated, so the cache keeps its starting room.
  FreeChunks([](const UiMeshChunk* chunk) { return chunk->type == UiMeshChunk::Growth; });
}

void UiMeshCache::EvictKey(uint32_t key) {
  ClearMeshLists();
  // Key 0 stands for every chunk; another key picks the chunks created with it.
  FreeChunks([key](const UiMeshChunk* chunk) { return key == 0 || chunk->key == key; });
  while (growthHead_ != nullptr) UnlinkGrowth(growthHead_);
}

}  // namespace engine
