#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "ui/host/ui_mesh_cache.h"

namespace engine {
namespace {

UiMeshCacheParams SmallParams() {
  // 1 KiB reserve, growth steps of 1 KiB up to 4 KiB plus the margin.
  return UiMeshCacheParams{0x400, 0x1000 + UiMeshCache::LimitMargin, 0x400, 0, 0, 0x40000, 24, 5, 0x10, 0x10, 0x10};
}

using Runs = std::vector<std::pair<int64_t, int64_t>>;

Runs Merge(std::vector<UiDirtyRange> ranges) {
  Runs runs;
  MergeDirtyRanges(ranges.data(), static_cast<int32_t>(ranges.size()),
                   [&](int64_t start, int64_t size) { runs.emplace_back(start, size); });
  return runs;
}

TEST(UiMeshCache, DirtyRangesMergeAcrossGapsOfSixteenBytes) {
  const struct {
    std::vector<UiDirtyRange> ranges;
    Runs runs;
  } cases[] = {
      {{{30, 10}, {0, 16}}, {{0, 40}}},             // out of order, a gap of 14 bridged
      {{{0, 16}, {32, 8}}, {{0, 40}}},              // a gap of exactly 16 bridged
      {{{0, 16}, {40, 8}}, {{0, 16}, {40, 8}}},     // a gap of 24 is not
      {{{0, 100}, {10, 5}}, {{0, 100}}},            // a range inside the run keeps its end
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ranges.size());
    EXPECT_EQ(Merge(c.ranges), c.runs);
  }
}

TEST(UiMeshCache, DirtyRangeSortMatchesTheStandardSort) {
  std::mt19937 random(7);
  auto byOffset = [](const UiDirtyRange& a, const UiDirtyRange& b) { return a.offset < b.offset; };
  for (int32_t count : {1, 11, 12, 13, 1000, 10000}) {
    std::vector<UiDirtyRange> ranges(static_cast<size_t>(count));
    for (auto& r : ranges) r = {static_cast<int32_t>(random() % 5000), 1};
    std::vector<UiDirtyRange> expected = ranges;
    std::sort(expected.begin(), expected.end(), byOffset);
    SortDirtyRanges(ranges.data(), count);
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(ranges[i].offset, expected[i].offset) << count << " at " << i;
  }
  // Equal keys and reversed input, where a poor pivot degrades.
  std::vector<UiDirtyRange> same(5000, UiDirtyRange{3, 1});
  SortDirtyRanges(same.data(), 5000);
  std::vector<UiDirtyRange> reversed(5000);
  for (int32_t i = 0; i < 5000; ++i) reversed[i] = {5000 - i, 1};
  SortDirtyRanges(reversed.data(), 5000);
  EXPECT_TRUE(std::is_sorted(reversed.begin(), reversed.end(), byOffset));
}

// A chunk's device buffer: ranges mapped in a frame are flushed at its end
// in merged runs, one range update each, and the chunks leave the list.
TEST(UiMeshCache, MappedChunkRangesAreFlushedInMergedRunsAtTheFrameEnd) {
  platform::RenderDevice device;
  platform::RenderDevice* before = platform::SetRenderDevice(&device);
  const int32_t buffers = platform::DeviceBufferCount();
  {
    UiMeshCache cache(SmallParams());
    ASSERT_TRUE(cache.Reset());
    UiMeshChunk* vertex = cache.VertexHeaps().At(0);
    UiMeshChunk* index = cache.IndexHeaps().At(0);
    EXPECT_EQ(vertex->MapRange(cache.MappedChunks(), 0, 16), nullptr) << "no buffer yet";
    EXPECT_EQ(*cache.MappedChunks(), nullptr);
    ASSERT_TRUE(vertex->RecreateBuffer());
    ASSERT_TRUE(index->RecreateBuffer());
    EXPECT_EQ(platform::DeviceBufferCount(), buffers + 2);
    EXPECT_EQ(vertex->buffer->kind, platform::VertexBufferKind);
    EXPECT_EQ(index->buffer->kind, platform::IndexBufferKind);
    EXPECT_EQ(vertex->buffer->Size(), vertex->size);
    EXPECT_STREQ(vertex->buffer->label, UiMeshChunk::BufferLabel);

    cache.BeginFrame();
    uint8_t* base = vertex->MapRange(cache.MappedChunks(), 30, 10);
    ASSERT_NE(base, nullptr);
    base[30] = 0xab;
    EXPECT_EQ(vertex->MapRange(cache.MappedChunks(), 0, 16), base);
    EXPECT_EQ(vertex->MapRange(cache.MappedChunks(), 0, vertex->size + 16), nullptr) << "past the end";
    ASSERT_NE(index->MapRange(cache.MappedChunks(), 0, 16), nullptr);
    ASSERT_NE(index->MapRange(cache.MappedChunks(), 40, 8), nullptr);
    EXPECT_EQ(vertex->dirty.size(), 2u);
    cache.EndFrame();

    std::vector<std::pair<const void*, Runs::value_type>> updates;
    for (int32_t e = 0; e < device.EventCount(); ++e) {
      const platform::RenderEvent& event = device.Events()[e];
      if (event.op == platform::ContextOp::UpdateBufferRange) updates.push_back({event.object, {event.a, event.b}});
    }
    ASSERT_EQ(updates.size(), 3u);
    std::sort(updates.begin(), updates.end(), [&](const auto& a, const auto& b) {
      return std::make_pair(a.first != vertex->buffer, a.second) < std::make_pair(b.first != vertex->buffer, b.second);
    });
    EXPECT_EQ(updates[0], std::make_pair(static_cast<const void*>(vertex->buffer), Runs::value_type{0, 40}));
    EXPECT_EQ(updates[1], std::make_pair(static_cast<const void*>(index->buffer), Runs::value_type{0, 16}));
    EXPECT_EQ(updates[2], std::make_pair(static_cast<const void*>(index->buffer), Runs::value_type{40, 8}));
    EXPECT_EQ(vertex->buffer->Data()[30], 0xab);
    EXPECT_EQ(*cache.MappedChunks(), nullptr);
    EXPECT_EQ(vertex->mapped, nullptr);
    EXPECT_TRUE(vertex->dirty.empty());

    // A chunk freed while mapped leaves the list: the frame's end flushes
    // nothing of it.
    cache.BeginFrame();
    ASSERT_NE(vertex->MapRange(cache.MappedChunks(), 0, 16), nullptr);
    const int32_t events = device.EventCount();
    cache.EvictAll();
    EXPECT_EQ(*cache.MappedChunks(), nullptr);
    EXPECT_EQ(platform::DeviceBufferCount(), buffers) << "a freed chunk's buffer goes with it";
    cache.EndFrame();
    EXPECT_EQ(device.EventCount(), events);
  }
  platform::SetRenderDevice(before);
}

TEST(UiMeshCache, TheReserveSplitsFiveNinthsToVertices) {
  UiMeshCache cache(SmallParams());
  ASSERT_TRUE(cache.AllocateReserve(0x300000, UiMeshChunk::Reserve, 0));
  ASSERT_EQ(cache.VertexHeaps().ChunkCount(), 1);
  EXPECT_EQ(cache.VertexHeaps().At(0)->size, 1747616u);
  EXPECT_EQ(cache.IndexHeaps().At(0)->size, 1398112u);
  EXPECT_EQ(cache.UsedBytes(), 0x300000u);
  // The chunks are the UI's memory, zeroed: nothing of them is a device's.
  EXPECT_EQ(cache.VertexHeaps().At(0)->Data()[0], 0);
  EXPECT_EQ(cache.IndexHeaps().At(0)->Data()[cache.IndexHeaps().At(0)->size - 1], 0);
}

TEST(UiMeshCache, ParametersAreClampedWhenStored) {
  UiMeshCache cache(SmallParams());
  UiMeshCacheParams p = SmallParams();
  p.batchLimit = 40;
  p.frameEvictLimit = 0;
  p.stagingSize = 0;
  p.tenth = 16384;
  p.eleventh = 6144;
  ASSERT_TRUE(cache.SetParams(p));
  EXPECT_EQ(cache.Params().batchLimit, 24u);
  EXPECT_EQ(cache.Params().frameEvictLimit, 0x40000u);
  EXPECT_EQ(cache.Params().stagingSize, 57344u);
  EXPECT_EQ(cache.StagingSize(), 57344u);
  UiMeshCache::ValidateParams(&p);
  EXPECT_EQ(p.stagingSize, 57344u);
}

TEST(UiMeshCache, AHeapSetHoldsAtMost256Chunks) {
  UiMeshHeapSet heaps;
  for (uint32_t i = 0; i < UiMeshChunk::MaxChunks; ++i) {
    ASSERT_NE(UiMeshChunk::Create(UiMeshChunk::Vertex, 16, UiMeshChunk::Growth, 0, &heaps), nullptr) << i;
  }
  EXPECT_EQ(UiMeshChunk::Create(UiMeshChunk::Vertex, 16, UiMeshChunk::Growth, 0, &heaps), nullptr);
  // The last chunk's blocks carry its slot in the handle's top byte.
  uint32_t handle = 0;
  UiBlockAllocator& allocator = heaps.allocator;
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(allocator.Allocate(1, &handle));
  EXPECT_EQ(UiBlockAllocator::SlotOf(handle), 255u);
  EXPECT_EQ(handle, 255u << 24);
  for (UiMeshChunk* chunk : heaps.chunks) delete chunk;
}

TEST(UiMeshCache, MeshesGrowTheCacheThenEvictAndTrim) {
  platform::RenderDevice device;
  platform::RenderDevice* before = platform::SetRenderDevice(&device);
  const int32_t buffers = platform::DeviceBufferCount();
  {
    UiMeshCache cache(SmallParams());
    ASSERT_TRUE(cache.Reset());
    cache.BeginFrame();
    // 256-byte meshes: the reserve's vertex chunk (560 bytes) holds two.
    std::vector<UiMeshBase*> meshes;
    for (uint32_t key = 1; key <= 6; ++key) {
      UiMeshBase* mesh = nullptr;
      ASSERT_EQ(cache.AllocateMesh(&mesh, key, nullptr, 256, 0, 0, 8, 0), UiMeshCacheBase::Allocated) << key;
      uint8_t* v = nullptr;
      uint8_t* i = nullptr;
      ASSERT_TRUE(cache.MapMesh(mesh, &v, &i));
      std::fill(v, v + 256, static_cast<uint8_t>(key));
      meshes.push_back(mesh);
    }
    EXPECT_GT(cache.GrowthChunkCount(), 0);
    EXPECT_LE(cache.UsedBytes(), SmallParams().memoryLimit);
    // Each mesh reads back as written, in chunks of the UI's own: the
    // device is given no buffer and no update for them.
    for (size_t m = 0; m < meshes.size(); ++m) {
      uint8_t* v = nullptr;
      ASSERT_TRUE(cache.MapMesh(meshes[m], &v, nullptr));
      EXPECT_EQ(v[0], m + 1);
      EXPECT_EQ(v[255], m + 1);
    }
    EXPECT_EQ(platform::DeviceBufferCount(), buffers);
    cache.EndFrame();
    EXPECT_EQ(device.EventCount(), 0);

    // Meshes drawn before are given up first, the oldest first.
    for (UiMeshBase* mesh : meshes) cache.MoveToList(mesh, UiMeshCacheBase::DrawnList);
    cache.EndFrameStep(0, 0, 0);
    cache.BeginFrame();
    UiMeshBase* extra = nullptr;
    for (uint32_t key = 10; key < 20; ++key) {
      ASSERT_EQ(cache.AllocateMesh(&extra, key, nullptr, 256, 0, 0, 8, 0), UiMeshCacheBase::Allocated);
    }
    EXPECT_GT(cache.meshesGone, 0);
    EXPECT_EQ(cache.FindMesh(1, nullptr), nullptr);  // the oldest went first
    cache.EndFrame();

    // Nothing kept: trimming gives every growth chunk back.
    cache.ClearMeshLists();
    cache.Trim(0, 0, 0);
    EXPECT_EQ(cache.GrowthChunkCount(), 0);
    EXPECT_EQ(cache.UsedBytes(), 0x400u);
  }
  platform::SetRenderDevice(before);
}

// Trimming keeps growth chunks while the chunks' total exceeds 1.25 times
// what the kept lists hold by at most one growth step.
TEST(UiMeshCache, TrimmingKeepsGrowthWithinOneStepOfTheKeptMeshes) {
  UiMeshCache cache(SmallParams());
  ASSERT_TRUE(cache.Reset());
  cache.BeginFrame();
  std::vector<UiMeshBase*> meshes;
  for (uint32_t key = 1; key <= 6; ++key) {
    UiMeshBase* mesh = nullptr;
    ASSERT_EQ(cache.AllocateMesh(&mesh, key, nullptr, 256, 0, 0, 8, 0), UiMeshCacheBase::Allocated) << key;
    meshes.push_back(mesh);
  }
  cache.EndFrame();
  // Two vertex growth chunks of 560 bytes beside the 1 KiB reserve.
  ASSERT_EQ(cache.GrowthChunkCount(), 2);
  ASSERT_EQ(cache.UsedBytes(), 0x400u + 2 * 560u);
  // All six kept (6 x 272 bytes): 2144 - 1632 - 408 = 104, within a step.
  for (UiMeshBase* mesh : meshes) cache.MoveToList(mesh, UiMeshCacheBase::KeptList);
  cache.Trim(0, 0, 0);
  EXPECT_EQ(cache.GrowthChunkCount(), 2);
  EXPECT_EQ(cache.MeshCount(), 6);
  // One kept: 2144 - 272 - 68 = 1804; the oldest chunk brings it to 1244,
  // still past the step, the next to 684.
  for (size_t m = 1; m < meshes.size(); ++m) cache.MoveToList(meshes[m], UiMeshCacheBase::DrawnList);
  cache.Trim(0, 0, 0);
  EXPECT_EQ(cache.GrowthChunkCount(), 0);
  EXPECT_EQ(cache.UsedBytes(), 0x400u);
  EXPECT_NE(cache.FindMesh(1, nullptr), nullptr) << "the reserve's meshes stay";
  EXPECT_EQ(cache.FindMesh(6, nullptr), nullptr) << "a trimmed chunk's meshes go with it";
}

// Eviction by kind and by key: the growth list goes with a key eviction
// whatever the key, the growth chunks alone with EvictGrowthChunks (the
// staging area stays), every chunk with key 0.
TEST(UiMeshCache, EvictionByGrowthAndByKey) {
  platform::RenderDevice device;
  platform::RenderDevice* before = platform::SetRenderDevice(&device);
  {
    UiMeshCache cache(SmallParams());
    ASSERT_TRUE(cache.Reset());
    cache.BeginFrame();
    for (uint32_t key = 1; key <= 6; ++key) {
      UiMeshBase* mesh = nullptr;
      ASSERT_EQ(cache.AllocateMesh(&mesh, key, nullptr, 256, 0, 0, 8, 0), UiMeshCacheBase::Allocated) << key;
    }
    cache.EndFrame();
    ASSERT_GT(cache.GrowthChunkCount(), 0);
    const int32_t chunks = cache.ChunkCount();
    ASSERT_GT(chunks, 2);
    ASSERT_TRUE(cache.AllocateReserve(0x200, UiMeshChunk::Reserve, 77));
    EXPECT_EQ(cache.ChunkCount(), chunks + 2);

    cache.EvictKey(77);
    EXPECT_EQ(cache.ChunkCount(), chunks) << "only the chunks of that key";
    EXPECT_EQ(cache.GrowthChunkCount(), 0) << "the growth list is emptied all the same";
    EXPECT_EQ(cache.FindMesh(1, nullptr), nullptr) << "the mesh lists are cleared";

    const uint64_t staging = cache.StagingSize();
    cache.EvictGrowthChunks();
    EXPECT_EQ(cache.ChunkCount(), 2) << "the reserve's pair stays";
    EXPECT_EQ(cache.UsedBytes(), 0x400u);
    EXPECT_EQ(cache.StagingSize(), staging);

    cache.EvictKey(0);
    EXPECT_EQ(cache.ChunkCount(), 0);
    EXPECT_EQ(cache.UsedBytes(), 0u);
  }
  platform::SetRenderDevice(before);
}

// A mesh whose vertices lie in a growth chunk keeps its indices in the
// reserve: trimming the growth chunk must give that index block back too.
TEST(UiMeshCache, TrimmingAGrowthChunkFreesItsMeshesOtherBlocks) {
  platform::RenderDevice device;
  platform::RenderDevice* before = platform::SetRenderDevice(&device);
  {
    UiMeshCache cache(SmallParams());
    ASSERT_TRUE(cache.Reset());
    const uint64_t indexUnits = cache.IndexHeaps().allocator.FreeUnits();
    cache.BeginFrame();
    for (uint32_t key = 1; key <= 6; ++key) {
      UiMeshBase* mesh = nullptr;
      ASSERT_EQ(cache.AllocateMesh(&mesh, key, nullptr, 256, 0, 0, 8, 0), UiMeshCacheBase::Allocated) << key;
    }
    cache.EndFrame();
    ASSERT_GT(cache.GrowthChunkCount(), 0);
    ASSERT_EQ(cache.IndexHeaps().ChunkCount(), 1) << "every index block is in the reserve";
    cache.Trim(0, 0, 0);
    ASSERT_EQ(cache.GrowthChunkCount(), 0);
    EXPECT_EQ(cache.MeshCount(), 2) << "the meshes of the reserve stay";
    cache.ClearMeshLists();
    EXPECT_EQ(cache.IndexHeaps().allocator.FreeUnits(), indexUnits) << "no index block is left behind";
  }
  platform::SetRenderDevice(before);
}

TEST(UiMeshCache, AllocationFailsCleanlyWithoutRoom) {
  UiMeshCacheParams p = SmallParams();
  p.memoryLimit = 0;  // no growth
  UiMeshCache cache(p);
  ASSERT_TRUE(cache.Reset());
  UiMeshBase* mesh = nullptr;
  EXPECT_EQ(cache.AllocateMesh(&mesh, 1, nullptr, 0x1000, 0, 0, 4, 0), UiMeshCacheBase::NoBlock);
  EXPECT_EQ(mesh, nullptr);
  cache.roomClosed = true;
  EXPECT_EQ(cache.AllocateMesh(&mesh, 2, nullptr, 16, 0, 0, 4, 0), UiMeshCacheBase::NoRoom);
  cache.roomClosed = false;
  // The failed mesh left its space free: a fitting one still goes in.
  EXPECT_EQ(cache.AllocateMesh(&mesh, 3, nullptr, 0x200, 0, 0, 4, 0), UiMeshCacheBase::Allocated);
  EXPECT_EQ(cache.MeshCount(), 1);
}

}  // namespace
}  // namespace engine
