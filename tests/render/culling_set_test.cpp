/*
 * Checks that a culling set hands out handles, keeps a sphere and per-view flags for each, and
 * reuses released entries. The second test has four threads register and write at once, then reads
 * everything back after they have joined.
 */
#include "render/scene/culling_set.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace engine {
namespace {

TEST(CullingSet, HandlesKeepTheirBoundsAndViewsAndAreReusedAfterRelease) {
  CullingSet set;
  const int32_t a = set.Register(10);
  const int32_t b = set.Register(10);
  ASSERT_GE(a, 0);
  ASSERT_NE(a, b);
  set.SetBounds(a, Float3{1, 2, 3}, 4.0f);
  set.SetInView(a, 1, false);
  EXPECT_EQ(set.CenterOf(a).z, 3.0f);
  EXPECT_EQ(set.RadiusOf(a), 4.0f);
  // A new handle starts in view in both views, so only the flag cleared above reads false.
  EXPECT_TRUE(set.IsInView(a, 0));
  EXPECT_FALSE(set.IsInView(a, 1));
  EXPECT_FALSE(set.IsInView(a, 2));  // no such view
  EXPECT_EQ(set.LiveCount(), 2);

  set.Release(a);
  // A radius of -1 means an unknown handle, while a fresh one has 0.
  EXPECT_EQ(set.RadiusOf(a), -1.0f);  // unknown now
  EXPECT_FALSE(set.IsInView(a, 0));
  const int32_t c = set.Register(3);
  EXPECT_EQ(c, a);  // the free entry, fresh
  EXPECT_TRUE(set.IsInView(c, 1));
  EXPECT_EQ(set.RadiusOf(c), 0.0f);
  for (int32_t unknown : {-1, 1 << 30}) {
    set.SetBounds(unknown, Float3{}, 1.0f);
    EXPECT_EQ(set.RadiusOf(unknown), -1.0f);
  }
}

// Workers with handles of their own meet no lock, while handles are made
// past the first chunk.
TEST(CullingSet, WorkersUseTheirOwnHandlesAtOnce) {
  CullingSet set;
  constexpr int32_t PerWorker = CullingSet::ChunkSize;
  std::vector<std::thread> workers;
  // Sized before the threads start: each worker then grows only its own inner vector, and the
  // outer one never moves.
  std::vector<std::vector<int32_t>> handles(4);
  for (int32_t w = 0; w < 4; ++w) {
    workers.emplace_back([&set, &handles, w] {
      for (int32_t i = 0; i < PerWorker; ++i) {
        const int32_t h = set.Register(w);
        handles[static_cast<size_t>(w)].push_back(h);
        // Worker and index go into the centre, so an entry shared by two handles would show up
        // below.
        set.SetBounds(h, Float3{static_cast<float>(w), static_cast<float>(i), 0}, 1.0f);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(set.LiveCount(), 4 * PerWorker);
  for (int32_t w = 0; w < 4; ++w) {
    for (int32_t i = 0; i < PerWorker; ++i) {
      const Float3 c = set.CenterOf(handles[static_cast<size_t>(w)][static_cast<size_t>(i)]);
      EXPECT_EQ(c.x, static_cast<float>(w));
      EXPECT_EQ(c.y, static_cast<float>(i));
    }
  }
}

}  // namespace
}  // namespace engine
