/*
 * Checks that a whole-file write replaces a file through a temporary neighbour, so a reader finds
 * either the old contents or the new ones. Every test starts from a file holding "old" in a
 * temporary folder. FileFaults, while in scope, records the system calls of the write or makes a
 * chosen one fail; the tests then compare the reported error, the file's contents and what else
 * lies in the folder. The last test plants temporary files of other writers by hand and looks at
 * which of them one ordinary write removes.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "support/file_faults.h"
#include "support/test_files.h"

namespace engine::platform {
namespace {

using engine::testing::FileFaults;

std::string Contents(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) return "<none>";
  return std::string(bytes.begin(), bytes.end());
}

class WholeFileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    path_ = folder_.Path("data.bin");
    ASSERT_TRUE(WriteFileBytes(path_, "old", 3));
  }
  // Everything in the folder but the file itself.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    ListDirectory(folder_.Path(), "", ListAll, &names);
    std::erase(names, "data.bin");
    return names;
  }
  engine::testing::TempFolder folder_{"whole-file-write"};
  std::string path_;
};

TEST_F(WholeFileWriteTest, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  FileFaults calls;
  // With 0 for both the count and the code nothing fails; the object is here for its record of the
  // calls.
  calls.FailAt(0, 0);
  FileWriteError error;
  ASSERT_TRUE(WriteFileBytes(path_, "new data", 8, &error));
  EXPECT_EQ(error.step, FileWriteStep::None);
  const std::vector<std::string>& trail = calls.Trail();
  ASSERT_EQ(trail.size(), 8u) << ::testing::PrintToString(trail);
  // rfind with position 0 is a starts-with test. The rest of the temporary name differs from run
  // to run, so it is taken from the trail and not predicted.
  ASSERT_EQ(trail[0].rfind("open " + path_ + ".tmp-", 0), 0u) << trail[0];
  // Drops the five characters of "open " and keeps the path.
  const std::string temp = trail[0].substr(5);
  // The order is the point: the data is flushed before the rename, or a crash could leave the
  // final name on an incomplete file, and the folder is flushed after it, because the rename
  // itself is a change to the folder.
  const std::vector<std::string> expected = {"open " + temp, "write", "fsync", "close", "rename " + temp + " " + path_,
                                             "open " + folder_.Path(), "fsync", "close"};
  EXPECT_EQ(trail, expected);
  EXPECT_EQ(Contents(path_), "new data");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(WholeFileWriteTest, AFailedStepKeepsTheOldFileRemovesTheTempAndSaysWhy) {
  struct Case {
    uint32_t kind;
    FileWriteStep step;
  };
  const Case cases[] = {{FileFaults::Open, FileWriteStep::Open},   {FileFaults::Write, FileWriteStep::Write},
                        {FileFaults::Sync, FileWriteStep::Sync},   {FileFaults::Close, FileWriteStep::Close},
                        {FileFaults::Rename, FileWriteStep::Rename}};
  // Nothing rewrites the file between the ten rounds, so a failure that harmed it would also show
  // in the rounds after it.
  for (const Case& c : cases) {
    for (int code : {ENOSPC, EIO}) {
      SCOPED_TRACE(std::string(FileWriteStepName(c.step)) + " " + std::strerror(code));
      FileWriteError error;
      {
        FileFaults faults;
        // Fails the first call of the given kind. For Sync that is the file's own flush, before
        // the rename.
        faults.FailAt(1, code, c.kind);
        EXPECT_FALSE(WriteFileBytes(path_, "new data", 8, &error));
        // Makes sure the write failed because of the planted fault; the scope then ends, so the
        // checks below read the folder without it.
        EXPECT_TRUE(faults.Fired());
      }
      EXPECT_EQ(error.step, c.step);
      EXPECT_EQ(error.code, code);
      EXPECT_EQ(DescribeFileWriteError(error), std::string(FileWriteStepName(c.step)) + ": " + std::strerror(code));
      EXPECT_EQ(Contents(path_), "old");
      EXPECT_EQ(Leftovers(), std::vector<std::string>());
    }
  }
}

TEST_F(WholeFileWriteTest, AFolderThatCannotBeFlushedIsReportedAfterTheNewFileIsInPlace) {
  FileWriteError error;
  {
    FileFaults faults;
    faults.FailAt(2, EIO, FileFaults::Sync);  // the file's flush passes, the folder's fails
    // Here false does not mean that the old file was kept: the rename has already happened, and
    // only the step SyncFolder tells the caller so.
    EXPECT_FALSE(WriteFileBytes(path_, "new data", 8, &error));
  }
  EXPECT_EQ(error.step, FileWriteStep::SyncFolder);
  EXPECT_EQ(error.code, EIO);
  EXPECT_EQ(Contents(path_), "new data");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(WholeFileWriteTest, ReadsThatFailGiveNothing) {
  for (uint32_t kind : {uint32_t{FileFaults::Open}, uint32_t{FileFaults::Read}}) {
    FileFaults faults;
    faults.FailAt(1, EIO, kind);
    // Starts with two bytes to show that a failed read empties the caller's vector and does not
    // leave stale data in it.
    std::vector<uint8_t> bytes = {1, 2};
    EXPECT_FALSE(ReadFileBytes(path_, &bytes));
    EXPECT_TRUE(bytes.empty());
  }
  EXPECT_EQ(Contents(path_), "old");
}

// What killed writers leave beside a file is cleared by the next write of
// that file: only its own pattern, only of processes that are gone or of
// files older than the bound, never this process's, links or folders.
TEST_F(WholeFileWriteTest, TheNextWriteClearsTheTemporaryFilesOfKilledWriters) {
  // A pid that is certainly gone: a child that has ended and been reaped.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves the child without running the exit handlers or flushing the output buffers copied
  // from the parent.
  if (child == 0) _exit(0);
  // Reaping matters: an ended child that nobody waited for still holds its pid.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(getppid());
  const std::string self = std::to_string(getpid());
  // These names are not "data.bin", so writing them does not yet sweep the files planted beside
  // it.
  const auto make = [&](const std::string& name, int64_t ageSeconds = 0) {
    ASSERT_TRUE(WriteFileBytes(folder_.Path(name), "x", 1));
    if (ageSeconds == 0) return;
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= ageSeconds;
    // Sets both the access and the modification time back.
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, folder_.Path(name).c_str(), times, 0), 0);
  };
  // The bound in whole seconds plus a minute, so the file is clearly past it.
  const int64_t overBound = kStaleReplacementAgeNs / 1000000000 + 60;
  make("data.bin.tmp-" + dead + "-3");             // gone: removed
  make("data.bin.tmp-" + alive + "-8", overBound);  // running, but too old: removed
  make("data.bin.tmp-" + alive + "-9");             // running and fresh: kept
  make("data.bin.tmp-" + self + "-77", overBound);  // this process's: kept
  make("other.bin.tmp-" + dead + "-3");             // another file's: kept
  make("data.bin.tmp-" + dead + "-x");              // not the pattern: kept
  make("data.bin.tmp-" + dead);                     // not the pattern: kept
  make("data.bin.tmp-" + dead + "-4.bak");          // not the pattern: kept
  make("target");
  // The name fits the pattern and the pid is gone, so only being a link saves it; the folder below
  // is the same case.
  ASSERT_EQ(symlink(folder_.Path("target").c_str(), folder_.Path("data.bin.tmp-" + dead + "-5").c_str()), 0);
  ASSERT_TRUE(CreateDirectory(folder_.Path("data.bin.tmp-" + dead + "-6")));

  ASSERT_TRUE(WriteFileBytes(path_, "new", 3));
  EXPECT_EQ(Contents(path_), "new");
  std::vector<std::string> expected = {"data.bin.tmp-" + alive + "-9",  "data.bin.tmp-" + self + "-77",
                                       "other.bin.tmp-" + dead + "-3", "data.bin.tmp-" + dead + "-x",
                                       "data.bin.tmp-" + dead,         "data.bin.tmp-" + dead + "-4.bak",
                                       "target",                       "data.bin.tmp-" + dead + "-5",
                                       "data.bin.tmp-" + dead + "-6"};
  // The pids change the order of the names from run to run, and the comparison goes element by
  // element.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Leftovers(), expected);
  RemoveDirectory(folder_.Path("data.bin.tmp-" + dead + "-6"));
}

}  // namespace
}  // namespace engine::platform
