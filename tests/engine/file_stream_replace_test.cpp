#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/stream.h"
#include "support/file_faults.h"
#include "support/test_files.h"

namespace engine {
namespace {

using testing::FileFaults;

std::string Contents(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return "<none>";
  return std::string(bytes.begin(), bytes.end());
}

// A replacing stream shows nothing until it is closed, then the whole new
// file; a failure before the rename keeps the old file, and nothing is left
// beside it.
TEST(FileStreamReplaceTest, TheOldFileStaysUntilTheNewOneIsWholeOnTheDisk) {
  testing::TempFolder folder("stream-replace");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("world.bin");
  ASSERT_TRUE(WriteWholeFile(path, "old", 3));
  bool fired = true;
  for (int64_t n = 0; fired; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(WriteWholeFile(path, "old", 3));
    bool closed;
    {
      FileFaults faults;
      faults.FailAt(n, ENOSPC);
      FileStream stream;
      const bool opened = stream.OpenOnPath(path, FileStream::ModeReplace);
      // A write that fails (the flush of a seek or of Flush reaches the
      // disk) fails the stream, and its close with it.
      bool wrote = false;
      if (opened) {
        // A whole file: it may be patched before it is closed.
        wrote = stream.Write("new ", 4) && stream.Seek(0) == 0 && stream.Write("NEW", 3) && stream.Flush();
      }
      const bool writeFailed = faults.Fired();
      closed = opened && stream.Close();
      fired = n == 0 || faults.Fired();
      if (!writeFailed) {
        EXPECT_EQ(wrote, opened);
      }
      if (!wrote) {
        EXPECT_FALSE(closed);
      }
    }
    // A failed close may still have put the new file in place when only
    // the folder's flush failed; never anything but the two.
    const std::string now = Contents(path);
    EXPECT_TRUE(now == "NEW " || (!closed && now == "old")) << now;
    EXPECT_EQ(FindFiles(folder.Path(), "*").size(), 1u);
    ASSERT_LT(n, 20);
  }
  // Until it is closed the old file is all there is; a stream whose writes
  // failed keeps it too.
  ASSERT_TRUE(WriteWholeFile(path, "old", 3));
  FileStream stream;
  ASSERT_TRUE(stream.OpenOnPath(path, FileStream::ModeReplace));
  EXPECT_TRUE(stream.Write("new", 3));
  EXPECT_TRUE(stream.Flush());
  EXPECT_EQ(Contents(path), "old");
  EXPECT_EQ(stream.Read(nullptr, 0), 0u);  // not readable: marks the stream failed
  EXPECT_FALSE(stream.Close());
  EXPECT_EQ(Contents(path), "old");
  EXPECT_EQ(FindFiles(folder.Path(), "*").size(), 1u);
}

}  // namespace
}  // namespace engine
