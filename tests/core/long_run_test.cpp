#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/startup/program_entry.h"
#include "startup_seam.h"
#include "engine/memory.h"

namespace engine {
namespace {

// The engine allocator's live bytes after the frames the run settles in
// and after the last frame, read from a post-frame callback.
constexpr uint64_t SettledFrame = 2000;
constexpr uint64_t LastFrame = 20000;
uint64_t g_framesSeen = 0;
int64_t g_settledBytes = 0;
int64_t g_lastBytes = 0;

void ReadLiveBytes() {
  ++g_framesSeen;
  if (g_framesSeen == SettledFrame) g_settledBytes = GetAllocationStats().liveBytes;
  if (g_framesSeen == LastFrame) g_lastBytes = GetAllocationStats().liveBytes;
}

// A long headless run of the whole program keeps its memory flat: what the
// frames make they let go, and what the stand-ins keep for tests to read
// back stays bounded. The frames run back to back (headless runs are not
// paced), so this measures no time.
TEST(LongRunTest, TwentyThousandFramesGrowTheLiveBytesByLessThanOneMegabyte) {
  QuietLog quiet;
  g_framesSeen = 0;
  g_settledBytes = g_lastBytes = 0;
  const int32_t workers = JobWorkerThreads.Value();
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set JobWorkerThreads 2"), false));
  ASSERT_TRUE(AppendPostFrameCallback(&ReadLiveBytes));
  const int32_t exitCode = ProgramEntry(nullptr, nullptr, "--headless --frames 20000", 0);
  RemovePostFrameCallback(&ReadLiveBytes);
  JobWorkerThreads.SetValue(workers);
  ASSERT_EQ(exitCode, ExitOk);
  ASSERT_EQ(GetLastProgramRun().frames, LastFrame);
  ASSERT_EQ(g_framesSeen, LastFrame);
  const int64_t growth = g_lastBytes - g_settledBytes;
  // The figures go to the XML report (--gtest_output=xml) for the README.
  RecordProperty("liveBytesSettled", std::to_string(g_settledBytes));
  RecordProperty("liveBytesLast", std::to_string(g_lastBytes));
  EXPECT_LT(growth, int64_t{1} << 20) << "live bytes " << g_settledBytes << " at frame " << SettledFrame << ", "
                                      << g_lastBytes << " at frame " << LastFrame;
}

}  // namespace
}  // namespace engine
