/*
 * Checks how fixed-size blocks are carved out of pages and how 40-byte nodes come from batches.
 * The pool tests set up one page, drain it with Pop and add a second by hand with AddPage, since
 * an empty pool answers null. The list refills itself inside Take, so its test follows the
 * addresses through one batch, a returned node and the start of a second batch.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "anim/block_pool.h"

namespace engine {
namespace {

TEST(BlockPool, HandsOutAPageInAddressOrderThenAddsOne) {
  BlockPool pool;
  ASSERT_TRUE(BlockPool::Init(&pool, 256));
  ASSERT_EQ(pool.pages.count, 1);
  auto* page = static_cast<uint8_t*>(ArrayAt<BlockPage>(pool.pages, 0).page);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 256, 0u);
  EXPECT_EQ(ArrayAt<BlockPage>(pool.pages, 0).size, 4096u);
  EXPECT_EQ(ArrayAt<BlockPage>(pool.pages, 0).alignment, 256u);
  // 4096 / 256 gives 16 blocks, the last at offset 3840, so the loop empties the page and the next
  // Pop has nothing to hand out.
  for (uint32_t offset = 0; offset <= 3840; offset += 256) EXPECT_EQ(pool.Pop(), page + offset) << offset;
  EXPECT_EQ(pool.Pop(), nullptr);

  ASSERT_TRUE(BlockPool::AddPage(&pool, 256));
  EXPECT_EQ(pool.pages.count, 2);
  EXPECT_EQ(pool.Pop(), ArrayAt<BlockPage>(pool.pages, 1).page);
  EXPECT_EQ(pool.reservedBytes, 8192u);
  BlockPool::Destroy(&pool);
  EXPECT_EQ(pool.reservedBytes, 0u);
  EXPECT_EQ(pool.pages.count, 0);
}

TEST(BlockPool, PairsAndNewPagesComeFirst) {
  BlockPool pools[2];
  ASSERT_TRUE(BlockPool::InitPair(pools, 32));
  EXPECT_EQ(ArrayAt<BlockPage>(pools[0].pages, 0).alignment, 32u);
  EXPECT_EQ(ArrayAt<BlockPage>(pools[1].pages, 0).alignment, 64u);
  // A block freed before a new page arrives comes after the new page's blocks.
  void* kept = pools[1].Pop();
  pools[1].Push(kept);
  ASSERT_TRUE(BlockPool::AddPage(&pools[1], 64));
  auto* newPage = static_cast<uint8_t*>(ArrayAt<BlockPage>(pools[1].pages, 1).page);
  // 64 blocks of 64 bytes use up the new page; after them the list goes on into the first page,
  // whose head is the block pushed back.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(pools[1].Pop(), newPage + 64 * i);
  EXPECT_EQ(pools[1].Pop(), kept);
  BlockPool::Destroy(&pools[1]);
  BlockPool::Destroy(&pools[0]);
  EXPECT_EQ(pools[0].reservedBytes + pools[1].reservedBytes, 0u);
}

TEST(FreeList40, RefillsInBatchesHighestFirstAndClears) {
  FreeList40 list;
  auto* first = static_cast<uint8_t*>(list.Take());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(list.batchCount, 16);
  ASSERT_EQ(list.batches.count, 1);
  auto* batch = static_cast<uint8_t*>(ArrayAt<void*>(list.batches, 0));
  EXPECT_EQ(first, batch + 15 * 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(first[i], 0);
  // Dirtying the node gives the later zero check its meaning: untouched memory would still be zero
  // from the first Take.
  std::memset(first, 0xff, 40);
  for (int i = 14; i >= 0; --i) EXPECT_EQ(list.Take(), batch + i * 40);
  // A node given back is the next one taken, zeroed again, without a new
  // batch.
  list.Give(first);
  EXPECT_EQ(list.Take(), first);
  EXPECT_EQ(first[39], 0);
  EXPECT_EQ(list.batches.count, 1);
  EXPECT_NE(list.Take(), nullptr);  // a second batch
  EXPECT_EQ(list.batches.count, 2);
  list.Clear();
  EXPECT_EQ(list.batchCount, 0);
  EXPECT_EQ(list.batches.count, 0);
  EXPECT_EQ(list.freeHead, nullptr);
}

}  // namespace
}  // namespace engine
