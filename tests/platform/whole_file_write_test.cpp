#include <errno.h>
#include <gtest/gtest.h>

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
  calls.FailAt(0, 0);
  FileWriteError error;
  ASSERT_TRUE(WriteFileBytes(path_, "new data", 8, &error));
  EXPECT_EQ(error.step, FileWriteStep::None);
  const std::vector<std::string>& trail = calls.Trail();
  ASSERT_EQ(trail.size(), 8u) << ::testing::PrintToString(trail);
  ASSERT_EQ(trail[0].rfind("open " + path_ + ".tmp-", 0), 0u) << trail[0];
  const std::string temp = trail[0].substr(5);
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
  for (const Case& c : cases) {
    for (int code : {ENOSPC, EIO}) {
      SCOPED_TRACE(std::string(FileWriteStepName(c.step)) + " " + std::strerror(code));
      FileWriteError error;
      {
        FileFaults faults;
        faults.FailAt(1, code, c.kind);
        EXPECT_FALSE(WriteFileBytes(path_, "new data", 8, &error));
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
    std::vector<uint8_t> bytes = {1, 2};
    EXPECT_FALSE(ReadFileBytes(path_, &bytes));
    EXPECT_TRUE(bytes.empty());
  }
  EXPECT_EQ(Contents(path_), "old");
}

}  // namespace
}  // namespace engine::platform
