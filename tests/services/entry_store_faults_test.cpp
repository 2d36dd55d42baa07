// Saving and loading entries while the disk or the allocator fails at every
// call in turn, and while the saving process is killed: the file on disk is
// always the old entry or the new one, whole.
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "services/documents/file_entry_store.h"
#include "support/file_faults.h"
#include "support/test_files.h"

namespace engine {
namespace {

using testing::AllocationFault;
using testing::FileFaults;

const StoreKeyPair kUser{EngineString("user"), EngineString("device")};
constexpr const char* kName = "profile";

// A version's bytes name the version and depend on it throughout, and their
// length changes with it, so a file mixing two versions or cut short is seen.
std::string Version(uint32_t v) {
  std::string bytes(300 + (v * 7919u) % 20000u, '\0');
  std::memcpy(bytes.data(), &v, sizeof v);
  for (size_t i = sizeof v; i < bytes.size(); ++i) bytes[i] = static_cast<char>((v * 31u + i * 7u) >> 2);
  return bytes;
}

// The version a whole entry holds; -1 when it holds none.
int64_t VersionOf(const std::string& bytes) {
  uint32_t v = 0;
  if (bytes.size() < sizeof v) return -1;
  std::memcpy(&v, bytes.data(), sizeof v);
  return bytes == Version(v) ? v : -1;
}

void Save(const std::string& folder, uint32_t v) {
  EncodedEntryStore store(folder);
  const std::string bytes = Version(v);
  store.WriteNow(kUser, kName, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The version on disk, read by a fresh store; -1 for none or a damaged one.
int64_t Load(const std::string& folder) {
  EncodedEntryStore store(folder);
  EngineArray out;
  const bool found = store.GetValue(kUser, kName, &out);
  const std::string bytes = found ? std::string(static_cast<const char*>(out.items), static_cast<size_t>(out.count))
                                  : std::string();
  out.Free();
  return found ? VersionOf(bytes) : -1;
}

class EntryStoreFaultsTest : public ::testing::Test {
 protected:
  // The sweeps log thousands of lines; the tests read them from a capture.
  void SetUp() override {
    SetStandardErrorLogging(false);
    ASSERT_TRUE(folder_.Ok());
    Save(folder_.Path(), 1);
    ASSERT_EQ(Load(folder_.Path()), 1);
  }
  void TearDown() override { SetStandardErrorLogging(true); }
  size_t FilesInFolder() {
    return FindFiles(folder_.Path(), "*").size();
  }
  testing::TempFolder folder_{"entry-faults"};
};

TEST_F(EntryStoreFaultsTest, ASaveFailingAtAnyFileCallLeavesTheOldEntryOrTheNew) {
  for (int code : {ENOSPC, EIO}) {
    bool fired = true;
    for (int64_t n = 1; fired; ++n) {
      SCOPED_TRACE(std::string(std::strerror(code)) + " at call " + std::to_string(n));
      Save(folder_.Path(), 1);
      const int64_t blocks = GetAllocationStats().liveBlocks;
      LogCapture log;
      {
        FileFaults faults;
        faults.FailAt(n, code);
        Save(folder_.Path(), 2);
        fired = faults.Fired();
      }
      const int64_t found = Load(folder_.Path());
      EXPECT_TRUE(found == 1 || found == 2) << found;
      EXPECT_EQ(FilesInFolder(), 1u);  // no temporary file stays behind
      EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
      if (fired && found == 1) {
        // The failure is told once, with the file and the system's reason.
        size_t told = 0;
        for (const LogEntry& entry : log.Entries()) {
          told += entry.text.find("profile.entry") != std::string::npos &&
                  entry.text.find(std::strerror(code)) != std::string::npos;
        }
        EXPECT_EQ(told, 1u);
      }
      ASSERT_LT(n, 100) << "the save makes more file calls than expected";
    }
  }
}

TEST_F(EntryStoreFaultsTest, ALoadFailingAtAnyFileCallFailsCleanlyAndKeepsTheFile) {
  bool fired = true;
  for (int64_t n = 1; fired; ++n) {
    SCOPED_TRACE(n);
    int64_t found;
    {
      FileFaults faults;
      faults.FailAt(n, EIO);
      found = Load(folder_.Path());
      fired = faults.Fired();
    }
    EXPECT_TRUE(found == 1 || (fired && found == -1)) << found;
    EXPECT_EQ(Load(folder_.Path()), 1);
    ASSERT_LT(n, 100);
  }
}

TEST_F(EntryStoreFaultsTest, SavingAndLoadingSurviveAFailedAllocationAtAnyPoint) {
  bool fired = true;
  for (int64_t n = 1; fired; ++n) {
    SCOPED_TRACE(n);
    Save(folder_.Path(), 1);
    const int64_t blocks = GetAllocationStats().liveBlocks;
    int64_t loaded;
    {
      AllocationFault fault(n);
      Save(folder_.Path(), 2);
      loaded = Load(folder_.Path());
      fired = fault.Fired();
    }
    const int64_t found = Load(folder_.Path());
    EXPECT_TRUE(found == 1 || found == 2) << found;
    EXPECT_TRUE(loaded == -1 || loaded == found) << loaded;
    EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
    ASSERT_LT(n, 5000);
  }
}

// The child saves versions 2, 3, ... and reports each finished save over the
// pipe; the test kills it after a seeded number of reports, so the kill
// lands anywhere in a later save.
TEST_F(EntryStoreFaultsTest, KillingTheSavingProcessLeavesAWholeEntry) {
  std::mt19937 random(166);
  uint32_t lastSaved = 1;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int reportsBeforeKill = static_cast<int>(random() % 4);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const uint32_t first = lastSaved + 1;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      for (uint32_t v = first;; ++v) {
        Save(folder_.Path(), v);
        if (write(pipeFds[1], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) _exit(1);
      }
    }
    close(pipeFds[1]);
    uint32_t reported = lastSaved;
    for (int i = 0; i < reportsBeforeKill; ++i) {
      // A bound, not a pace: a child that stops reporting fails the round
      // instead of hanging the test.
      pollfd ready{pipeFds[0], POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 20000), 1) << "the saving process stopped reporting";
      ASSERT_EQ(read(pipeFds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Saves finished after the last report are read up as well.
    uint32_t more = 0;
    while (read(pipeFds[0], &more, sizeof more) == static_cast<ssize_t>(sizeof more)) reported = more;
    close(pipeFds[0]);
    const int64_t found = Load(folder_.Path());
    ASSERT_GE(found, static_cast<int64_t>(reported)) << "an entry that was saved is lost or damaged";
    ASSERT_LE(found, static_cast<int64_t>(reported) + 1);
    lastSaved = static_cast<uint32_t>(found);
  }
  // The temporary files the killed saves left beside the entry go with the
  // next save.
  Save(folder_.Path(), lastSaved + 1);
  EXPECT_EQ(Load(folder_.Path()), lastSaved + 1);
  EXPECT_EQ(FilesInFolder(), 1u);
}

}  // namespace
}  // namespace engine
