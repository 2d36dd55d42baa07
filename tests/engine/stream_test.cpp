/*
 * Exercises a byte stream over memory and one over files: growth, seeking, short reads, open modes
 * and error reporting. The memory tests use either a stream that owns its buffer or a read-only
 * view of a local array. The file tests share a fixture with a temporary folder, and prepare or
 * inspect files with whole-file helpers around the stream calls. A refused read, write or seek
 * sets an error bit, while a short read at the end does not.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/stream.h"
#include "support/test_files.h"

namespace engine {
namespace {

// The stream must be open: Size answers -1 for a closed file stream, and the cast would turn that
// into a huge length. The check is an EXPECT because gtest's ASSERT macros do not compile in a
// function that returns a value.
std::string ReadAll(ByteStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0);
  EXPECT_EQ(stream.Read(bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

TEST(MemoryStreamTest, OwnedBufferGrowsOverwritesAndReadsBack) {
  MemoryStream stream;
  EXPECT_EQ(stream.GetState(), ByteStream::StateRead | ByteStream::StateWrite);
  std::string big(5000, 'x');
  ASSERT_TRUE(stream.Write("hello", 5));
  ASSERT_TRUE(stream.Write(big.data(), big.size()));
  EXPECT_EQ(stream.Size(), 5005);
  EXPECT_EQ(stream.Position(), 5005);

  ASSERT_EQ(stream.Seek(1), 1);
  ASSERT_TRUE(stream.Write("EL", 2));  // overwrite inside keeps the size
  EXPECT_EQ(stream.Size(), 5005);
  EXPECT_EQ(stream.View().substr(0, 6), "hELlox");

  // 5005 - 3 = 5002, so 3 bytes are left for a buffer of 8. The first read gives those 3 and the
  // next gives 0.
  ASSERT_EQ(stream.Seek(-3, SeekOrigin::End), 5002);
  char tail[8] = {};
  EXPECT_EQ(stream.Read(tail, sizeof(tail)), 3u);  // short read at the end
  EXPECT_EQ(stream.Read(tail, sizeof(tail)), 0u);
  EXPECT_FALSE(stream.IsFailed());
  EXPECT_EQ(stream.Remaining(), 0);

  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStreamTest, ViewIsReadOnly) {
  const char bytes[] = {'a', 'b', 'c'};
  MemoryStream view(bytes, sizeof(bytes));
  EXPECT_EQ(view.GetState(), ByteStream::StateRead);
  EXPECT_FALSE(view.IsWritable());
  EXPECT_FALSE(view.Write("z", 1));
  EXPECT_TRUE(view.IsFailed());
  EXPECT_EQ(bytes[0], 'a');
  view.ClearError();
  EXPECT_EQ(ReadAll(view), "abc");
}

TEST(MemoryStreamTest, SeekOriginsAndBounds) {
  const char bytes[10] = {};
  struct Case {
    int64_t start;
    int64_t offset;
    SeekOrigin origin;
    int64_t expected;  // -1: refused
  };
  // Ten bytes make 0 to 10 the permitted positions, the end included. From 4, an offset of 7 would
  // reach 11 and -5 would reach -1, so both are refused. INT64_MAX added to 4 does not fit in a
  // signed 64-bit value, so the bound has to hold without relying on that sum.
  const Case cases[] = {
      {4, 2, SeekOrigin::Current, 6},  {4, -4, SeekOrigin::Current, 0},
      {4, 7, SeekOrigin::Current, -1}, {4, -5, SeekOrigin::Current, -1},
      {4, 10, SeekOrigin::Begin, 10},  {4, 11, SeekOrigin::Begin, -1},
      {4, -1, SeekOrigin::Begin, -1},  {4, 0, SeekOrigin::End, 10},
      {4, -10, SeekOrigin::End, 0},    {4, 1, SeekOrigin::End, -1},
      {4, INT64_MAX, SeekOrigin::Current, -1},
  };
  for (const Case& c : cases) {
    // A new view for each case keeps the error bit of one refused seek out of the next case.
    MemoryStream view(bytes, sizeof(bytes));
    ASSERT_EQ(view.Seek(c.start), c.start);
    EXPECT_EQ(view.Seek(c.offset, c.origin), c.expected)
        << c.offset << " from origin " << static_cast<int>(c.origin);
    EXPECT_EQ(view.Position(), c.expected < 0 ? c.start : c.expected);
    EXPECT_EQ(view.IsFailed(), c.expected < 0);
  }
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Ok()); }
  std::string Path(std::string_view name) const { return JoinPath(root_, name); }
  // Reads by path and not through the test's stream, so callers close that stream first to have
  // its bytes in the file.
  std::string FileText(std::string_view name) const {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(Path(name), &bytes));
    return std::string(bytes.begin(), bytes.end());
  }

  // Declaration order matters: members are initialized from top to bottom, and root_ is bound to
  // what folder_ returns.
  engine::testing::TempFolder folder_{"stream-test"};
  const std::string& root_ = folder_.Path();
};

TEST_F(FileStreamTest, OpenFailuresLeaveStateZero) {
  ASSERT_TRUE(WriteWholeFile(Path("present"), "x", 1));
  struct Case {
    std::string path;
    int mode;
  };
  const Case cases[] = {
      {Path("missing"), FileStream::ModeRead},
      {Path("missing"), FileStream::ModeReadWrite},
      {Path("no/such/folder/file"), FileStream::ModeWrite},
      {Path("no/such/folder/file"), FileStream::ModeReplace},
      {root_, FileStream::ModeRead},   // a folder
      {root_, FileStream::ModeWrite},
      {root_, FileStream::ModeReplace},
      {"", FileStream::ModeRead},
      {Path("present"), 0},            // bad modes
      {Path("present"), 4},
      {Path("present"), -1},
  };
  for (const Case& c : cases) {
    FileStream stream;
    EXPECT_FALSE(stream.OpenOnPath(c.path, c.mode, -1)) << c.path << " mode " << c.mode;
    EXPECT_EQ(stream.GetState(), 0);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Size(), -1);
    EXPECT_EQ(stream.Read(nullptr, 0), 0u);
  }
  // A failed open of an open stream closes the old one as well.
  FileStream stream;
  ASSERT_TRUE(stream.Open(Path("present").c_str(), FileStream::ModeRead));
  EXPECT_FALSE(stream.OpenOnPath(Path("missing"), FileStream::ModeRead));
  EXPECT_EQ(stream.GetState(), 0);
}

TEST_F(FileStreamTest, StateBitsFollowTheMode) {
  ASSERT_TRUE(WriteWholeFile(Path("f"), "abc", 3));
  struct Case {
    int mode;
    uint8_t state;
  };
  // ModeReadWrite reports StateUpdate and not StateWrite, so a test for StateWrite alone misses
  // it; IsWritable is true for both modes. ModeWrite empties the file but leaves it in place,
  // which the ModeReadWrite case after it needs.
  const Case cases[] = {
      {FileStream::ModeRead, ByteStream::StateRead},
      {FileStream::ModeWrite, ByteStream::StateWrite},
      {FileStream::ModeReadWrite, ByteStream::StateRead | ByteStream::StateUpdate},
  };
  for (const Case& c : cases) {
    FileStream stream;
    ASSERT_TRUE(stream.OpenOnPath(Path("f"), c.mode, -1));
    EXPECT_EQ(stream.GetState(), c.state) << "mode " << c.mode;
    EXPECT_EQ(stream.IsWritable(), c.mode != FileStream::ModeRead);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(stream.GetState(), 0);
    EXPECT_TRUE(stream.Close());  // closing twice is harmless
  }
}

TEST_F(FileStreamTest, WriteThenReadWholeFileForEachBufferSize) {
  for (int bufferSize : {-1, 0, 1, 1024}) {
    SCOPED_TRACE(bufferSize);
    const uint32_t words[3] = {1, 2, 3};
    {
      FileStream out;
      ASSERT_TRUE(out.OpenOnPath(Path("data"), FileStream::ModeWrite, bufferSize));
      ASSERT_TRUE(out.WriteBytes(words, sizeof(words[0]), 3));
      ASSERT_TRUE(out.Printf("%d-%s", 42, "end"));
      ASSERT_TRUE(out.WriteBytes("!", 1, 1));
      // Three words of 4 bytes make 12, "42-end" adds 6 and "!" adds 1. Both answers must include
      // bytes that are still waiting in the buffer.
      EXPECT_EQ(out.Size(), 12 + 7);
      EXPECT_EQ(out.Position(), 12 + 7);
      // The destructor closes, and so flushes the buffer.
    }
    FileStream in;
    ASSERT_TRUE(in.OpenOnPath(Path("data"), FileStream::ModeRead, bufferSize));
    ASSERT_EQ(in.Size(), 19);
    std::vector<char> whole(static_cast<size_t>(in.Size()));
    ASSERT_EQ(in.Read(whole.data(), whole.size()), whole.size());
    EXPECT_EQ(std::memcmp(whole.data(), words, sizeof(words)), 0);
    EXPECT_EQ(std::string(whole.data() + 12, 7), "42-end!");
    char extra = 0;
    EXPECT_EQ(in.Read(&extra, 1), 0u);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_TRUE(in.Close());
  }
}

TEST_F(FileStreamTest, WriteModeEmptiesAndReadWriteModeKeeps) {
  ASSERT_TRUE(WriteWholeFile(Path("f"), "0123456789", 10));
  FileStream stream;
  ASSERT_TRUE(stream.OpenOnPath(Path("f"), FileStream::ModeReadWrite));
  EXPECT_EQ(stream.Size(), 10);
  char two[2];
  ASSERT_EQ(stream.Read(two, 2), 2u);
  // No seek stands between the read and the write, so the stream itself must switch direction.
  // "ab" replaces "23", and the next read starts at 4.
  ASSERT_TRUE(stream.Write("ab", 2));  // read then write at the same position
  ASSERT_EQ(stream.Read(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "45");
  ASSERT_EQ(stream.Seek(0, SeekOrigin::End), 10);
  ASSERT_TRUE(stream.Write("XY", 2));
  EXPECT_EQ(stream.Size(), 12);
  ASSERT_EQ(stream.Seek(-4, SeekOrigin::Current), 8);
  ASSERT_EQ(stream.Read(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "89");
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(FileText("f"), "01ab456789XY");

  ASSERT_TRUE(stream.OpenOnPath(Path("f"), FileStream::ModeWrite));
  EXPECT_EQ(stream.Size(), 0);
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(FileText("f"), "");
}

TEST_F(FileStreamTest, MisuseSetsTheErrorBitAndCloseReportsIt) {
  ASSERT_TRUE(WriteWholeFile(Path("f"), "abc", 3));
  FileStream stream;
  ASSERT_TRUE(stream.OpenOnPath(Path("f"), FileStream::ModeRead));
  EXPECT_FALSE(stream.Write("x", 1));
  EXPECT_TRUE(stream.IsFailed());
  EXPECT_EQ(stream.GetState(), ByteStream::StateRead | ByteStream::StateError);
  // Close returns false because of the earlier refused write, yet the same object can be opened
  // again.
  EXPECT_FALSE(stream.Close());
  EXPECT_EQ(FileText("f"), "abc");

  ASSERT_TRUE(stream.OpenOnPath(Path("f"), FileStream::ModeWrite));
  char byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0u);
  EXPECT_TRUE(stream.IsFailed());
  // Clearing the bit first makes the next IsFailed check speak for the refused seek and not for
  // the refused read.
  stream.ClearError();
  EXPECT_EQ(stream.Seek(1), -1);  // past the (now empty) end
  EXPECT_TRUE(stream.IsFailed());
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_FALSE(stream.Close());
}

}  // namespace
}  // namespace engine
