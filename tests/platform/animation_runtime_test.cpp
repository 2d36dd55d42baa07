/*
 * Covers three parts of AnimationRuntime that work without a loaded animation. Images built with
 * AssetImageWriter are walked record by record, whole and cut at each length, to show that the
 * walk stays inside the size it is given. The registry is taken through handlers, ids and
 * reference counts, from creation to shutdown. The last test runs without a memory table, where a
 * linear allocator in the caller's block still works.
 */
#include <gtest/gtest.h>

#include <vector>

#include "anim/asset_image_writer.h"
#include "platform/animation/animation_runtime.h"

namespace engine {
namespace {

// What the walk saw of one record, copied out of the image.
struct Walked {
  int32_t type;
  uint32_t id;
  uint32_t size;
  uint32_t alignment;
  uint8_t firstKeyByte;
};

std::vector<Walked> Walk(const std::vector<uint8_t>& image, size_t size, bool* failed) {
  RecordIterator it;
  AnimationRuntime::InitRecordIterator(&it, image.data(), size);
  std::vector<Walked> out;
  int32_t type;
  // Four is the value a record without an alignment of its own is expected to leave in place.
  uint32_t id, length, alignment = 4;
  const uint8_t* key;
  const uint8_t* payload;
  while (AnimationRuntime::NextRecord(&it, &type, &id, &key, &payload, &length, &alignment)) {
    out.push_back({type, id, length, alignment, key[0]});
  }
  *failed = it.failed;
  return out;
}

TEST(AnimationRuntimeRecords, WalksEveryRecordAgainstTheImageEnd) {
  const uint8_t key[16] = {42};
  AssetImageWriter writer;
  writer.Add(3, 10, "abc", 3).Add(14, 11, "0123456789", 10, 32, key).Add(-1, 12, nullptr, 0);
  std::vector<uint8_t> image = writer.Finish();
  const size_t exact = image.size();
  image.resize(exact + 13, 0);  // padding after the last record is ignored

  // Starts as true, so the check shows that a good walk reports false.
  bool failed = true;
  const std::vector<Walked> all = Walk(image, image.size(), &failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].type, 3);
  EXPECT_EQ(all[0].size, 3u);
  EXPECT_EQ(all[0].alignment, 4u);  // the preset stays
  EXPECT_EQ(all[1].alignment, 32u);
  EXPECT_EQ(all[1].firstKeyByte, 42);
  EXPECT_EQ(all[2].type, -1);

  // Every cut short of the last payload fails the walk instead of reading
  // past the end.
  for (size_t cut = 0; cut < exact; ++cut) {
    Walk(image, cut, &failed);
    EXPECT_TRUE(failed) << cut;
  }
  // A header that announces more records than the image holds.
  image[8] = 4;
  // Three records were added and the size excludes the padding, so a fourth would have to start
  // right at the end.
  Walk(image, exact, &failed);
  EXPECT_TRUE(failed);
}

TEST(AnimationRuntimeRecords, RegistryHandlersIdsAndHolders) {
  RecordRegistry* registry = AnimationRuntime::InitRecordRegistry();
  ASSERT_NE(registry, nullptr);
  auto handler = [](int32_t, void*, uint32_t) { return true; };
  EXPECT_TRUE(AnimationRuntime::SetRecordHandler(registry, 6, handler));
  // Record types may be negative in an image, as the -1 above, but no handler can be set for such
  // a type.
  EXPECT_FALSE(AnimationRuntime::SetRecordHandler(registry, -1, handler));
  EXPECT_EQ(AnimationRuntime::FindRecordHandler(registry, 6), handler);
  EXPECT_EQ(AnimationRuntime::FindRecordHandler(registry, 7), nullptr);
  EXPECT_EQ(AnimationRuntime::FindRecordHandler(registry, 100000), nullptr);

  int object = 0;
  EXPECT_TRUE(AnimationRuntime::RegisterRecord(registry, &object, 6, 5));
  EXPECT_FALSE(AnimationRuntime::RegisterRecord(registry, &object, 6, 5));
  EXPECT_EQ(AnimationRuntime::FindRecord(registry, 5), &object);
  // Registering does not count as a reference, so the first one added gives 1.
  EXPECT_EQ(AnimationRuntime::AddRecordReference(registry, 5), 1);
  EXPECT_EQ(AnimationRuntime::AddRecordReference(registry, 5), 2);
  EXPECT_EQ(AnimationRuntime::ReleaseRecordReference(registry, 5), 1);
  EXPECT_EQ(AnimationRuntime::ReleaseRecordReference(registry, 5), 0);
  // The count stays at 0 when released again, while an id that is not registered gives -1.
  // Reaching 0 does not remove the record either: unregistering it below still succeeds.
  EXPECT_EQ(AnimationRuntime::ReleaseRecordReference(registry, 5), 0);
  EXPECT_EQ(AnimationRuntime::ReleaseRecordReference(registry, 99), -1);
  EXPECT_TRUE(AnimationRuntime::UnregisterRecord(registry, 5));
  EXPECT_EQ(AnimationRuntime::FindRecord(registry, 5), nullptr);
  AnimationRuntime::ShutdownRecordRegistry();
  EXPECT_EQ(AnimationRuntime::GetRecordRegistry(), nullptr);
}

TEST(AnimationRuntimeMemory, NothingWithoutATable) {
  // The table is shared state of the process, so it is cleared first, whatever ran before.
  AnimationRuntime::ReleaseMemoryFunctions();
  EXPECT_EQ(AnimationRuntime::Allocate(16), nullptr);
  EXPECT_EQ(AnimationRuntime::AllocateAligned(16, 16), nullptr);
  AnimationRuntime::Free(nullptr);
  // Has no functions set; it must be refused and leave no table installed.
  RuntimeMemoryFunctions partial;
  EXPECT_FALSE(AnimationRuntime::SetMemoryFunctions(partial));
  EXPECT_FALSE(AnimationRuntime::HasMemoryFunctions());
  // Room for 64 bytes of capacity and the 64 bytes in front of it: the first allocation below
  // starts at block + 64.
  alignas(16) uint8_t block[128];
  RuntimeAllocator* linear = AnimationRuntime::CreateLinearAllocator(block, 64, 16);
  ASSERT_NE(linear, nullptr);
  EXPECT_TRUE(linear->HasRuntimeBase());
  EXPECT_EQ(linear->Allocate(64, 16), block + 64);
  // The capacity is used up, so even one byte gives null.
  EXPECT_EQ(linear->Allocate(1, 1), nullptr);
  EXPECT_EQ(linear->Reset(), 64u);
  linear->Destroy();
  // Four bytes past a 16-byte boundary, so the alignment asked for is not met.
  EXPECT_EQ(AnimationRuntime::CreateLinearAllocator(block + 4, 64, 16), nullptr);
}

}  // namespace
}  // namespace engine
