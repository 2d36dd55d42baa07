// Sound files: the wave writer that a kill cannot tear, and what reading
// says of a file that is cut short.
#include "platform/audio/sound_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/files.h"
#include "platform/os/files.h"
#include "tests/support/child_run.h"
#include "tests/support/test_files.h"

namespace engine::platform {
namespace {

constexpr int32_t kRate = 48000;
constexpr int kPieces = 40;
constexpr int kPieceFrames = 300;

// Kills the process at its nth file-system call (the writer's opens,
// writes, flushes, renames and closes all count); 0 kills never but counts.
struct KillAt {
  static inline int64_t at = 0, calls = 0;
  static void Count() {
    if (++calls == at) raise(SIGKILL);
  }
  static int Open(const char* path, int flags, unsigned mode) { return Count(), ::open(path, flags, static_cast<mode_t>(mode)); }
  static long Write(int fd, const void* b, size_t n) { return Count(), ::write(fd, b, n); }
  static int Sync(int fd) { return Count(), ::fsync(fd); }
  static int Close(int fd) { return Count(), ::close(fd); }
  static int Rename(const char* from, const char* to) { return Count(), ::rename(from, to); }
  static int Unlink(const char* path) { return Count(), ::unlink(path); }
  static FileSystemCalls Table() {
    FileSystemCalls calls;
    calls.open = &Open;
    calls.write = &Write;
    calls.fsync = &Sync;
    calls.close = &Close;
    calls.rename = &Rename;
    calls.unlink = &Unlink;
    return calls;
  }
};

// The new file: pieces of a ramp, flushed as a running mix is.
bool WriteNewMix(const std::string& path) {
  WaveFileWriter writer;
  if (!writer.Open(path, 2, kRate)) return false;
  std::vector<int16_t> piece(2 * kPieceFrames);
  for (int p = 0; p < kPieces; ++p) {
    for (int i = 0; i < 2 * kPieceFrames; ++i) piece[static_cast<size_t>(i)] = static_cast<int16_t>(p * 100 + i % 50);
    if (!writer.WriteShort(piece.data(), kPieceFrames)) return false;
  }
  return writer.Close();
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(WaveFileWriter, AKillLeavesTheOldFileOrTheWholeNewOne) {
  engine::testing::TempFolder folder("wave-kill");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("mix.wav");
  const std::vector<float> old(2 * 1000, 0.5f);
  ASSERT_TRUE(WriteWaveFile(path, old.data(), 1000, 2, kRate));
  std::vector<uint8_t> oldBytes;
  ASSERT_TRUE(ReadWholeFile(path, &oldBytes));
  // How many calls a whole write makes.
  const FileSystemCalls table = KillAt::Table();
  SetFileSystemCalls(&table);
  KillAt::at = 0;
  KillAt::calls = 0;
  ASSERT_TRUE(WriteNewMix(folder.Path("probe.wav")));
  SetFileSystemCalls(nullptr);
  const int64_t total = KillAt::calls;
  ASSERT_GT(total, kPieces);
  std::filesystem::remove(folder.Path("probe.wav"));

  uint32_t seed = 12345;
  int killed = 0;
  for (int run = 0; run < 24; ++run) {
    seed = seed * 1103515245u + 12345u;
    // Every call once near the end (the commit), seeded ones elsewhere.
    const int64_t at = run < 8 ? total - run : 1 + static_cast<int64_t>((seed >> 8) % static_cast<uint32_t>(total));
    engine::testing::ChildRun child = engine::testing::SpawnChild([&] {
      SetFileSystemCalls(&table);
      KillAt::at = at;
      KillAt::calls = 0;
      _exit(WriteNewMix(path) ? 20 : 21);
    });
    ASSERT_GT(child.pid, 0);
    int status = 0;
    engine::testing::FinishChild(child, &status);
    const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(wasKilled || (WIFEXITED(status) && WEXITSTATUS(status) == 20)) << "call " << at;
    killed += wasKilled ? 1 : 0;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(path, &bytes)) << "call " << at;
    if (bytes != oldBytes) {
      // The new file, whole.
      std::vector<int16_t> samples;
      SoundFileInfo info;
      EngineString error;
      ASSERT_TRUE(ReadWholeSound(path, 1 << 20, &samples, &info, &error)) << "call " << at << ": " << error.CStr();
      EXPECT_EQ(info.frames, kPieces * kPieceFrames) << "call " << at;
      EXPECT_EQ(info.missingFrames, 0) << "call " << at;
    }
    // What a killed writer left beside it states no more than it holds.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      const std::string name = entry.path().filename().string();
      if (name == "mix.wav") continue;
      std::vector<uint8_t> temp;
      ASSERT_TRUE(ReadWholeFile(entry.path().string(), &temp));
      if (temp.size() < 44) continue;
      EXPECT_EQ(std::memcmp(temp.data(), "RIFF", 4), 0) << name;
      EXPECT_LE(U32(temp, 40), temp.size() - 44) << name << " after call " << at;
      EXPECT_EQ(U32(temp, 4), U32(temp, 40) + 36) << name;
    }
    ASSERT_TRUE(WriteWaveFile(path, old.data(), 1000, 2, kRate));  // the old file again
  }
  EXPECT_GT(killed, 16);
  // The next writer of the path removed what the killed ones left.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST(SoundFileReader, AWaveFileCutInsideItsDataSaysHowMuchIsMissing) {
  engine::testing::TempFolder folder("wave-cut");
  ASSERT_TRUE(folder.Ok());
  const std::vector<float> tone(2000, 0.25f);
  ASSERT_TRUE(WriteWaveFile(folder.Path("whole.wav"), tone.data(), 2000, 1, kRate));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(folder.Path("whole.wav"), &bytes));
  bytes.resize(44 + 2 * 1500 + 1);  // 1,500 frames and half of the next
  ASSERT_TRUE(WriteWholeFile(folder.Path("cut.wav"), bytes.data(), bytes.size()));
  SoundFileReader reader;
  EngineString error;
  ASSERT_TRUE(reader.Open(folder.Path("cut.wav"), &error)) << error.CStr();
  EXPECT_EQ(reader.Info().frames, 1500);
  EXPECT_EQ(reader.Info().missingFrames, 500);
  ASSERT_TRUE(reader.Open(folder.Path("whole.wav"), &error));
  EXPECT_EQ(reader.Info().missingFrames, 0);
  // Why a file cannot be read.
  std::filesystem::create_directory(folder.Path("folder.wav"));
  EXPECT_FALSE(reader.Open(folder.Path("folder.wav"), &error));
  EXPECT_STREQ(error.CStr(), "a folder, not a file");
  EXPECT_FALSE(reader.Open(folder.Path("none.wav"), &error));
  EXPECT_STREQ(error.CStr(), "no such file");
  if (geteuid() != 0) {  // the superuser reads whatever the permissions say
    std::filesystem::permissions(folder.Path("whole.wav"), std::filesystem::perms::none);
    EXPECT_FALSE(reader.Open(folder.Path("whole.wav"), &error));
    EXPECT_STREQ(error.CStr(), "cannot be read (Permission denied)");
  }
}

}  // namespace
}  // namespace engine::platform
