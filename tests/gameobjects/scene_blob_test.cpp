/*
 * Checks how scene blobs are stored: a 16-byte scene id followed by a payload, kept in a
 * process-wide list whose buffers come from caller-supplied pools or, when those are full, from
 * the heap. The tests build bytes with a known pattern, feed them through a stream into StoreBlob
 * or LoadFromStream, then read back the blob's fields and the pool counts. The later tests cover
 * rejected streams and the files written under the data folder. The blob list, the pools and the
 * current scene are shared state, so the fixture clears them after each test.
 */
#include "gameobjects/world/scene_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/paths.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

// 16 id bytes followed by the payload.
std::vector<uint8_t> BlobBytes(const SceneId& id, size_t payload) {
  std::vector<uint8_t> bytes(sizeof(id) + payload);
  std::memcpy(bytes.data(), &id, sizeof(id));
  // Payload byte i holds i + 1, so an intact 8-byte payload ends in 8 and data[7] == 8 shows that
  // the id was stripped and the rest copied in order.
  for (size_t i = 0; i < payload; ++i) bytes[sizeof(id) + i] = static_cast<uint8_t>(i + 1);
  return bytes;
}

// A stream that claims more bytes than it has.
class LyingStream final : public ByteStream {
 public:
  explicit LyingStream(int64_t claimed) : claimed_(claimed) { state_ = StateRead; }
  // Hands out at most 16 bytes in total, just enough for an id, whatever size was claimed. At
  // position 10 a request for 20 bytes gets 6, and from position 16 on it gets 0. The fill value 7
  // makes the id non-zero, so a test can tell whether a failed load cleared it.
  size_t Read(void* buffer, size_t size) override {
    const size_t n = position_ < 16 ? std::min<size_t>(size, 16 - position_) : 0;
    std::memset(buffer, 7, n);
    position_ += static_cast<int64_t>(n);
    return n;
  }
  bool Write(const void*, size_t) override { return false; }
  int64_t Position() const override { return position_; }
  int64_t Seek(int64_t offset, SeekOrigin) override { return position_ = offset; }
  int64_t Size() const override { return claimed_; }

 private:
  int64_t claimed_;
  int64_t position_ = 0;
};

class SceneBlobTest : public ::testing::Test {
 protected:
  // Blobs go before pools, so that RemoveBlobPool finds no buffers it would have to move to the
  // heap. Both steps run while storage_ still owns the pool memory.
  void TearDown() override {
    ClearBlobList(GetBlobList());
    RemovePools();
    ClearCurrentScene();
  }
  // Forgetting the blocks afterwards lets a test call this between cases without TearDown removing
  // the same blocks again.
  void RemovePools() {
    for (auto* block : blocks_) RemoveBlobPool(block);
    blocks_.clear();
  }
  // Rounds up to whole uint64_t elements, so the block is 8-byte aligned and never smaller than
  // size: 65 bytes get 9 elements, or 72 bytes. The pool is still told the exact size, which the
  // split test relies on.
  void* Pool(size_t size) {
    storage_.emplace_back(size / 8 + 1);
    void* block = storage_.back().data();
    blocks_.push_back(block);
    EXPECT_TRUE(AddBlobPool(block, static_cast<int32_t>(size)));
    return block;
  }
  // Growing the outer vector moves the inner ones but keeps their heap buffers, so block addresses
  // already given to AddBlobPool stay valid.
  std::vector<std::vector<uint64_t>> storage_;
  std::vector<void*> blocks_;
};

// The pool is sized so that exactly c.spare bytes follow the first block's 24-byte header and
// 16-byte payload area. With 24 spare bytes only a header would fit, so there is no free block and
// the free payload reads -1. With 25 a free block of 1 byte is split off, and with 40 one of 16.
TEST_F(SceneBlobTest, PooledBlocksSplitOnlyWhenTheRestHoldsAHeaderAndAByte) {
  struct Case {
    int32_t spare;
    int32_t freeBlocks;
    int32_t freePayload;
  };
  // 8 payload bytes take a block of 16.
  for (const Case& c : {Case{24, 0, -1}, Case{25, 1, 1}, Case{40, 1, 16}}) {
    SCOPED_TRACE(c.spare);
    Pool(24 + 16 + static_cast<size_t>(c.spare));
    const auto bytes = BlobBytes(SceneId{1, 2}, 8);
    MemoryStream stream(bytes.data(), bytes.size());
    ASSERT_TRUE(StoreBlob(GetBlobList(), stream, "a"));
    const SceneBlob* blob = GetBlobList()[0].get();
    EXPECT_EQ(blob->size, 8);
    EXPECT_EQ(blob->poolId >= 0, true);
    EXPECT_EQ(blob->data[7], 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blob->data) % 8, 0u);
    const BlobPoolCounts counts = GetBlobPoolCounts(BlobPoolCount() - 1);
    EXPECT_EQ(counts.usedBlocks, 1);
    EXPECT_EQ(counts.freeBlocks, c.freeBlocks);
    EXPECT_EQ(counts.firstFreePayload, c.freePayload);
    // The blob has to leave the pool before the pool goes, so that the next case starts with an
    // empty list and a fresh block.
    ClearBlobList(GetBlobList());
    RemovePools();
  }
}

TEST_F(SceneBlobTest, FreeingTheLastUsedBlockMakesOneFreeBlockSpanningThePool) {
  Pool(256);
  const auto bytes = BlobBytes(SceneId{1, 2}, 10);
  for (const char* name : {"a", "b", "c"}) {
    MemoryStream stream(bytes.data(), bytes.size());
    ASSERT_TRUE(StoreBlob(GetBlobList(), stream, name));
  }
  EXPECT_EQ(GetBlobPoolCounts(0).usedBlocks, 3);
  // Releasing the middle blob leaves a hole between two used blocks, which counts as a second free
  // block beside the unused tail. The blob itself stays in the list without a buffer.
  GetBlobList()[1]->ReleaseBuffer();
  EXPECT_EQ(GetBlobPoolCounts(0).freeBlocks, 2);  // freed neighbours are not merged
  ClearBlobList(GetBlobList());
  const BlobPoolCounts counts = GetBlobPoolCounts(0);
  EXPECT_EQ(counts.usedBlocks, 0);
  EXPECT_EQ(counts.freeBlocks, 1);
  // With no used block left, the pool is a single free block again: 256 bytes less its own 24-byte
  // header gives 232.
  EXPECT_EQ(counts.firstFreePayload, 256 - 24);
}

// A 100-byte payload can't fit the 64-byte pool, so that blob gets poolId -1, while the 5-byte one
// fits behind a header.
TEST_F(SceneBlobTest, FullPoolsFallBackToTheHeapAndRemovingAPoolMovesItsBlobs) {
  EXPECT_FALSE(AddBlobPool(storage_.emplace_back(4).data(), 23));  // below one header
  void* block = Pool(64);
  const auto big = BlobBytes(SceneId{3, 4}, 100);
  MemoryStream bigStream(big.data(), big.size());
  ASSERT_TRUE(StoreBlob(GetBlobList(), bigStream, "big"));
  EXPECT_EQ(GetBlobList()[0]->poolId, -1);
  const auto small = BlobBytes(SceneId{3, 4}, 5);
  MemoryStream smallStream(small.data(), small.size());
  ASSERT_TRUE(StoreBlob(GetBlobList(), smallStream, "small"));
  SceneBlob* blob = GetBlobList()[1].get();
  ASSERT_GE(blob->poolId, 0);
  // Moves the small blob's bytes to the heap before returning. TearDown passes the same block
  // again, so RemoveBlobPool has to accept a block that is no longer registered.
  RemoveBlobPool(block);
  std::memset(block, 0xee, 64);  // the owner reuses its block at once
  EXPECT_EQ(blob->poolId, -1);
  ASSERT_EQ(blob->size, 5);
  // Still 5 after the block was overwritten with 0xee, which proves the blob no longer points into
  // it.
  EXPECT_EQ(blob->data[4], 5);
  blob->ReleaseBuffer();
}

TEST_F(SceneBlobTest, FindOrAddKeepsOneBlobPerNameAndStoreReusesIt) {
  SceneBlob* first = FindOrAddBlob(GetBlobList(), "x");
  EXPECT_EQ(FindOrAddBlob(GetBlobList(), "x"), first);
  EXPECT_EQ(GetBlobList().size(), 1u);
  EXPECT_EQ(FindBlobIndex(GetBlobList(), "y"), -1);
  const auto bytes = BlobBytes(SceneId{5, 6}, 3);
  for (int i = 0; i < 2; ++i) {
    MemoryStream stream(bytes.data(), bytes.size());
    ASSERT_TRUE(StoreBlob(GetBlobList(), stream, "x"));
  }
  EXPECT_EQ(GetBlobList().size(), 1u);
  // The pointer taken before the two stores sees the new size, so storing under a known name
  // refills the same object rather than replacing it.
  EXPECT_EQ(first->size, 3);
  EXPECT_FALSE(first->MatchesScene());
  SetCurrentSceneId(SceneId{5, 6});
  EXPECT_TRUE(first->MatchesScene());
}

// Each stream fails at a different point: 15 bytes are one short of an id, the second claims one
// byte over the limit, and the third delivers its id but none of the 48 payload bytes it claims.
// The same blob is reused, so nothing from one failed load may remain for the final checks.
TEST_F(SceneBlobTest, BadStreamsLeaveTheBlobEmpty) {
  const auto shortId = BlobBytes(SceneId{1, 1}, 0);
  MemoryStream cut(shortId.data(), 15);
  SceneBlob blob("b");
  EXPECT_FALSE(blob.LoadFromStream(cut));
  EXPECT_TRUE(blob.sceneId.IsZero());
  LyingStream huge(MaxBlobBytes + 1);
  EXPECT_FALSE(blob.LoadFromStream(huge));
  LyingStream shortRead(64);
  EXPECT_FALSE(blob.LoadFromStream(shortRead));
  EXPECT_EQ(blob.data, nullptr);
  EXPECT_EQ(blob.size, 0);
  EXPECT_TRUE(blob.sceneId.IsZero());
}

TEST_F(SceneBlobTest, FilesCarryTheSceneIdAndNamesStayInTheFolder) {
  testing::TempFolder temp("scene_blob_test");
  ASSERT_TRUE(temp.Ok());
  const std::filesystem::path folder = temp.Path();
  const std::string savedFolder = GetPathSettings().dataFolder;
  GetPathSettings().dataFolder = folder.string();

  SceneBlob blob("saved.bin");
  EXPECT_EQ(blob.OpenForWrite(), nullptr);  // no scene: no file
  EXPECT_FALSE(std::filesystem::exists(folder / "saved.bin"));
  EXPECT_EQ(blob.OpenForRead(), nullptr);

  SetCurrentSceneId(SceneId{11, 12});
  {
    // The stream is destroyed at the end of this block, which closes the file before it is opened
    // for reading.
    auto out = blob.OpenForWrite();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Write("hello", 5));
  }
  auto in = blob.OpenForRead();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(blob.sceneId, (SceneId{11, 12}));
  char text[6] = {};
  // Reading starts at the payload because OpenForRead has already consumed the id and put it in
  // blob.sceneId.
  EXPECT_EQ(in->Read(text, 5), 5u);
  EXPECT_STREQ(text, "hello");

  // Separators of either kind, parent references and the empty name all give an empty path, and an
  // empty path means no file is opened. The 5000-character name below is refused in the same way.
  for (const char* bad : {"../escape", "a/b", "", "..", "c\\d"}) {
    SCOPED_TRACE(bad);
    SceneBlob named(bad);
    EXPECT_TRUE(named.BuildPath().View().empty());
    EXPECT_EQ(named.OpenForWrite(), nullptr);
  }
  EXPECT_TRUE(SceneBlob(std::string(5000, 'n')).BuildPath().View().empty());
  GetPathSettings().dataFolder = savedFolder;
}

}  // namespace
}  // namespace engine
