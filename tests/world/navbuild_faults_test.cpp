// A navigation mesh built, stored and read back while the engine allocator
// fails at one allocation, for every allocation the build makes: the build
// gives the whole mesh or none, nothing crashes and the allocator's live
// blocks are back where they were; or a text that cannot be had ends the
// process with the string layer's out-of-memory message, its rule. Each
// run is a child process, so that such an end ends only the run.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/log.h"
#include "engine/memory.h"
#include "support/child_run.h"
#include "support/file_faults.h"
#include "world/navbuild/nav_build_demo.h"

namespace engine {
namespace {

constexpr int32_t kCells = 8;
enum : int { kWhole = testing::kFirstVerdict, kNone, kPartial, kLeaked };

TEST(NavBuildFaultsTest, ABuildFailingAtAnyAllocationGivesTheWholeMeshOrNoneAndLeaksNothing) {
  SetStandardErrorLogging(false);
  const NavBuildDemoResult whole = RunNavBuildDemo(kCells);
  ASSERT_GT(whole.faces, 0);
  int64_t total = 0;
  {
    testing::AllocationFault none(0, true);
    RunNavBuildDemo(kCells);
    total = none.Counted();
  }
  SetStandardErrorLogging(true);
  ASSERT_GT(total, 0);
  const auto buildFailingAt = [&](int64_t n) {
    SetStandardErrorLogging(false);
    const int64_t blocks = GetAllocationStats().liveBlocks;
    NavBuildDemoResult result;
    bool threw = false;
    {
      testing::AllocationFault fault(n, true);
      // A container over engine memory that cannot grow throws.
      try {
        result = RunNavBuildDemo(kCells);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (GetAllocationStats().liveBlocks != blocks) _exit(kLeaked);
    if (threw || result.faces == 0) _exit(kNone);
    _exit(result.faces == whole.faces && result.triangles == whole.triangles ? kWhole : kPartial);
  };
  std::vector<int64_t> points;
  for (int64_t n = 1; n <= total; ++n) points.push_back(n);
  int32_t built = 0, none = 0, outOfMemory = 0;
  testing::SweepInChildren(points, total, buildFailingAt, [&](int64_t, int code) {
    EXPECT_NE(code, kPartial) << "a mesh unlike the whole one";
    EXPECT_NE(code, kLeaked) << "live blocks left";
    EXPECT_TRUE(code == -1 || code == kWhole || code == kNone) << "exit code " << code;
    (code == -1 ? outOfMemory : code == kWhole ? built : none) += 1;
  });
  std::printf("[ sweep ] %lld allocations: %d built whole, %d without a mesh, %d out-of-memory ends\n",
              static_cast<long long>(total), built, none, outOfMemory);
  EXPECT_GT(none + outOfMemory, 0);
}

}  // namespace
}  // namespace engine
