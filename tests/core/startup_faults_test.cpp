// The start-up of all 48 modules while the engine allocator fails at one
// allocation: the start either succeeds or stops with its position's
// texts, the shutdown that follows runs every module's and the allocator's
// live blocks are back where they were; or a text that cannot be had ends
// the process with the string layer's out-of-memory message, which is its
// rule. Each run is a child process, so that such an end ends only the run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/audio_module.h"
#include "core/jobs/job_globals.h"
#include "core/startup/module_sequence.h"
#include "core/startup/service_types.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "engine/startup/service_registry.h"
#include "startup_seam.h"
#include "support/child_run.h"
#include "support/file_faults.h"

namespace engine {
namespace {

// How a child's run ended (its exit code).
enum : int {
  kStarted = testing::kFirstVerdict,
  kStopped,
  kNoTexts,
  kLeaked,
  kShutdowns,
};


class StartupFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One worker and one background thread: each start brings the pools
    // up and down again.
    workers_ = JobWorkerThreads.Value();
    background_ = BackgroundThreads.Value();
    JobWorkerThreads->SetValue(1);
    BackgroundThreads->SetValue(1);
    registry.Set(NewService<ApplicationInfo>());
    registry.Set(NewService<AudioStartupState>());
    // A first run makes what stays for the process (the transport's room).
    ASSERT_TRUE(StartModules(&registry));
    ShutdownModules(&registry);
  }
  void TearDown() override {
    JobWorkerThreads->SetValue(workers_);
    BackgroundThreads->SetValue(background_);
  }

  // The child: one start with the nth allocation failing, then the shutdown.
  [[noreturn]] void StartFailingAt(int64_t n) {
    capture.Clear();
    const int64_t blocks = GetAllocationStats().liveBlocks;
    bool started = false;
    {
      testing::AllocationFault fault(n, true);
      started = StartModules(&registry);
    }
    int code = started ? kStarted : kStopped;
    if (!started) {
      const ModuleSequenceStats stats = GetModuleSequenceStats();
      const ModulePositionTexts* texts = stats.failedPosition > 0 ? GetModulePositionTexts(stats.failedPosition) : nullptr;
      const std::vector<std::vector<std::string>> fatals = FatalMessages(capture);
      if (texts == nullptr || fatals.empty() ||
          fatals.back() != std::vector<std::string>{texts->shortText, texts->message})
        code = kNoTexts;
    }
    ShutdownModules(&registry);
    if (GetModuleSequenceStats().shutdownsCalled != ModuleCount) code = kShutdowns;
    if (GetAllocationStats().liveBlocks != blocks) {
      std::fprintf(stderr, "%lld live blocks more after %s", static_cast<long long>(GetAllocationStats().liveBlocks - blocks),
                   started ? "a start" : ("a stop at position " + std::to_string(GetModuleSequenceStats().failedPosition)).c_str());
      code = kLeaked;
    }
    _exit(code);
  }

  int32_t workers_ = 0, background_ = 0;
  QuietLog quiet;
  LogCapture capture;
  ModuleCallRecorder recorder;
  ServiceRegistry registry;
};

TEST_F(StartupFaultsTest, AStartFailingAtAnyAllocationSucceedsOrStopsClearlyAndLeaksNothing) {
  int64_t total = 0;
  {
    testing::AllocationFault none(0, true);
    ASSERT_TRUE(StartModules(&registry));
    total = none.Counted();
    ShutdownModules(&registry);
  }
  ASSERT_GT(total, 0);
  // A start takes tens of milliseconds (the pools' threads come and go), so
  // the allocations are sampled: an even spread from the first one, four
  // children at a time. Only this thread's allocations are counted, so the
  // same allocation fails in every run (every one of them has passed).
  std::vector<int64_t> points;
  for (int64_t n = 1; n <= total; n += total / 40 + 1) points.push_back(n);
  int32_t started = 0, stopped = 0, outOfMemory = 0;
  testing::SweepInChildren(points, total, [&](int64_t n) { StartFailingAt(n); }, [&](int64_t, int code) {
    EXPECT_NE(code, kNoTexts) << "stopped without its position's texts";
    EXPECT_NE(code, kShutdowns) << "not every shutdown ran";
    EXPECT_NE(code, kLeaked) << "live blocks left after the shutdown";
    EXPECT_TRUE(code == -1 || code == kStarted || code == kStopped) << "exit code " << code;
    (code == -1 ? outOfMemory : code == kStarted ? started : stopped) += 1;
  });
  std::printf("[ sweep ] %zu of %lld allocations: %d started, %d stopped with their texts, %d out-of-memory ends\n",
              points.size(), static_cast<long long>(total), started, stopped, outOfMemory);
  EXPECT_GT(stopped + outOfMemory, 0);
}

}  // namespace
}  // namespace engine
