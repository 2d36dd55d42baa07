#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/startup/program_entry.h"
#include "startup_seam.h"
#include "engine/memory.h"

namespace engine {
namespace {

// The engine allocator's live bytes and the process's resident size after
// the frames the run settles in and after the last frame, read from a
// post-frame callback. The allocator sees only the engine's own memory; the
// resident size also holds what the graphics driver and the device keep.
uint64_t SettledFrame = 2000;
uint64_t LastFrame = 20000;
uint64_t g_framesSeen = 0;
int64_t g_settledBytes = 0;
int64_t g_lastBytes = 0;
int64_t g_settledResident = 0;
int64_t g_lastResident = 0;

// The process's resident size in bytes (VmRSS), 0 where the system does not
// tell it.
int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

void ReadLiveBytes() {
  ++g_framesSeen;
  if (g_framesSeen == SettledFrame) {
    g_settledBytes = GetAllocationStats().liveBytes;
    g_settledResident = ResidentBytes();
  }
  if (g_framesSeen == LastFrame) {
    g_lastBytes = GetAllocationStats().liveBytes;
    g_lastResident = ResidentBytes();
  }
}

// Runs the whole program for `last` headless frames on the named render
// device and answers the live bytes' growth from frame `settled` to the
// last one.
int64_t RunAndMeasure(const char* device, uint64_t settled, uint64_t last) {
  QuietLog quiet;
  g_framesSeen = 0;
  g_settledBytes = g_lastBytes = 0;
  g_settledResident = g_lastResident = 0;
  SettledFrame = settled;
  LastFrame = last;
  const int32_t workers = JobWorkerThreads.Value();
  EXPECT_TRUE(GetSettings()->Execute(TextRef("set JobWorkerThreads 2"), false));
  EXPECT_TRUE(GetSettings()->Execute(TextRef(std::string("set render.device ") + device), false));
  EXPECT_TRUE(AppendPostFrameCallback(&ReadLiveBytes));
  const std::string line = "--headless --frames " + std::to_string(last);
  const int32_t exitCode = ProgramEntry(nullptr, nullptr, line.c_str(), 0);
  RemovePostFrameCallback(&ReadLiveBytes);
  JobWorkerThreads.SetValue(workers);
  GetSettings()->Execute(TextRef("set render.device vulkan"), false);
  EXPECT_EQ(exitCode, ExitOk);
  EXPECT_EQ(GetLastProgramRun().frames, last);
  EXPECT_EQ(g_framesSeen, last);
  return g_lastBytes - g_settledBytes;
}

// A long headless run of the whole program keeps its memory flat: what the
// frames make they let go, and what the stand-ins keep for tests to read
// back stays bounded. The frames run back to back (headless runs are not
// paced), so this measures no time. The twenty thousand frames go to the
// recording device: drawn on the processor's rasteriser they would take
// most of an hour; the drawing device's own run is the next test's.
TEST(LongRunTest, TwentyThousandFramesGrowTheLiveBytesByLessThanOneMegabyte) {
  const int64_t growth = RunAndMeasure("record", 2000, 20000);
  // The figures go to the XML report (--gtest_output=xml) for the README.
  RecordProperty("liveBytesSettled", std::to_string(g_settledBytes));
  RecordProperty("liveBytesLast", std::to_string(g_lastBytes));
  RecordProperty("residentBytesSettled", std::to_string(g_settledResident));
  RecordProperty("residentBytesLast", std::to_string(g_lastResident));
  EXPECT_LT(growth, int64_t{1} << 20) << "live bytes " << g_settledBytes << " at frame " << SettledFrame << ", "
                                      << g_lastBytes << " at frame " << LastFrame;
}

// The frames drawn on the GPU device (the run's default) keep the engine's
// memory as flat: the scene's meshes, lights and frame files are made per
// frame and let go. So does the whole process: what the device and its
// driver hold for the frames stays the same from frame to frame (a few
// hundred frames: drawn on the processor's rasteriser they take a while).
TEST(LongRunTest, DrawnFramesKeepTheLiveBytesAndTheResidentSizeFlat) {
  const int64_t growth = RunAndMeasure("vulkan", 100, 400);
  EXPECT_LT(growth, int64_t{1} << 20) << "live bytes " << g_settledBytes << " at frame " << SettledFrame << ", "
                                      << g_lastBytes << " at frame " << LastFrame;
  RecordProperty("residentBytesSettled", std::to_string(g_settledResident));
  RecordProperty("residentBytesLast", std::to_string(g_lastResident));
  ASSERT_GT(g_settledResident, 0) << "the system gives no resident size";
  // Within a tenth of the settled size over the three hundred frames; a
  // driver that keeps megabytes for each frame's draws goes far past it.
  EXPECT_LT(g_lastResident - g_settledResident, g_settledResident / 10)
      << "resident " << g_settledResident << " bytes at frame " << SettledFrame << ", " << g_lastResident
      << " at frame " << LastFrame;
}

}  // namespace
}  // namespace engine
