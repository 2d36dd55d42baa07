/*
 * Checks the binary format that TaggedBinaryWriter produces and TaggedBinaryReader consumes, over
 * memory, file and purpose-built streams. WriteRecord and ReadRecord share one fixed order of
 * values, so the offsets noted while writing predict where a read of a shortened copy has to fail.
 * Two small ByteStream subclasses stand in for a pipe and for a full device. The later tests cover
 * limits on lengths, the error that stays set after a failure, and chunk framing, where each chunk
 * must be closed before the next begins and an end marker closes the series.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/files.h"
#include "engine/memory.h"
#include "engine/stream.h"
#include "engine/string.h"
#include "support/test_files.h"

namespace engine {
namespace {

// One value of every primitive, written in a fixed order. `starts` receives
// the stream offset of each value; the last entry is the end of the record.
bool WriteRecord(TaggedBinaryWriter& writer, std::vector<int64_t>* starts) {
  // The array sizes here must match those in ReadRecord, because the reader is told how many bytes
  // and elements to fetch.
  const uint8_t raw[3] = {9, 8, 7};
  const uint16_t elements[2] = {0x1234, 0xabcd};
  bool ok = true;
  // The offset is noted before its write, so starts[i] is where value i begins and starts[i + 1]
  // is where it ends. Seventeen values give eighteen entries.
  auto mark = [&] { starts->push_back(writer.Position()); };
  // The &= does not short-circuit, so later writes are still attempted after a failure and the
  // offsets keep their full count.
  mark(), ok &= writer.WriteTag(0x0667477fu);
  mark(), ok &= writer.WriteUInt(0xfffffffeu);
  mark(), ok &= writer.WriteInt(-123456);
  mark(), ok &= writer.WriteUInt8(0xa5);
  mark(), ok &= writer.WriteUInt64(0x0123456789abcdefull);
  // The smallest 64-bit value has only its top bit set, so a lost or misplaced high byte would
  // show.
  mark(), ok &= writer.WriteInt64(std::numeric_limits<int64_t>::min());
  mark(), ok &= writer.WriteFloat(-1.5f);
  mark(), ok &= writer.WriteDouble(3.141592653589793);
  mark(), ok &= writer.WriteBool(true);
  mark(), ok &= writer.WriteBool(false);
  mark(), ok &= writer.WriteString("modelName");
  mark(), ok &= writer.WriteString("");
  // The explicit length of 3 keeps the embedded zero byte; built from the bare literal, the view
  // would end after the "a".
  mark(), ok &= writer.WriteString(std::string_view("a\0b", 3));
  mark(), ok &= writer.WriteBytes(raw, sizeof(raw));
  mark(), ok &= writer.WriteElements(elements, sizeof(elements[0]), 2);
  mark(), ok &= writer.WriteLength(70000);
  mark(), ok &= writer.WriteFloat(std::numeric_limits<float>::infinity());
  mark();
  return ok;
}

// Reads the record back; stops at the first failure and returns how many
// values were read. Outputs are preset so that a failed read shows whether
// it stored anything.
int ReadRecord(TaggedBinaryReader& reader, bool expectValues) {
  // Each preset differs from the value in the record, otherwise a store made by a failing read
  // could go unnoticed. This is why b1 starts false and b2 true, the reverse of what was written.
  uint32_t tag = 0xffffffffu, u = 7;
  int32_t i = 7;
  uint8_t u8 = 7;
  uint64_t u64 = 7;
  int64_t i64 = 7;
  float f = 7, inf = 7;
  double d = 7;
  bool b1 = false, b2 = true;
  EngineString s1("keep"), s2("keep"), s3("keep");
  uint8_t raw[3] = {};
  uint16_t elements[2] = {};
  uint32_t length = 7;

  // Doubles as the index of the value being read: it still names the failed value when the chain
  // stops.
  int count = 0;
  // ++count yields at least 1, so it never ends the chain; only a failed read does. If ReadInt
  // fails, two increments have happened and count is 2, the index of i in the record.
  const bool all = reader.ReadTag(&tag) && ++count && reader.ReadUInt(&u) && ++count &&
                   reader.ReadInt(&i) && ++count && reader.ReadUInt8(&u8) && ++count &&
                   reader.ReadUInt64(&u64) && ++count && reader.ReadInt64(&i64) && ++count &&
                   reader.ReadFloat(&f) && ++count && reader.ReadDouble(&d) && ++count &&
                   reader.ReadBool(&b1) && ++count && reader.ReadBool(&b2) && ++count &&
                   reader.ReadString(&s1) && ++count && reader.ReadString(&s2) && ++count &&
                   reader.ReadString(&s3) && ++count && reader.ReadBytes(raw, sizeof(raw)) &&
                   ++count && reader.ReadElements(elements, sizeof(elements[0]), 2) && ++count &&
                   reader.ReadLength(&length) && ++count && reader.ReadFloat(&inf) && ++count;
  if (expectValues) {
    EXPECT_TRUE(all) << reader.GetError();
    EXPECT_EQ(tag, 0x0667477fu);
    EXPECT_EQ(u, 0xfffffffeu);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(u8, 0xa5);
    EXPECT_EQ(u64, 0x0123456789abcdefull);
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(d, 3.141592653589793);
    EXPECT_TRUE(b1);
    EXPECT_FALSE(b2);
    EXPECT_EQ(s1, "modelName");
    EXPECT_EQ(s2, "");
    // Compared as a view with a length, because a comparison that stops at the zero byte would
    // accept "a" alone.
    EXPECT_EQ(s3.View(), std::string_view("a\0b", 3));
    EXPECT_EQ(raw[0], 9);
    EXPECT_EQ(raw[2], 7);
    EXPECT_EQ(elements[0], 0x1234);
    EXPECT_EQ(elements[1], 0xabcd);
    EXPECT_EQ(length, 70000u);
    EXPECT_TRUE(std::isinf(inf));
  } else {
    // The value that failed kept its preset.
    const bool presetKept[] = {tag == 0xffffffffu, u == 7, i == 7, u8 == 7, u64 == 7,
                               i64 == 7, f == 7, d == 7, !b1, b2,
                               s1 == "keep", s2 == "keep", s3 == "keep", raw[0] == 0,
                               elements[0] == 0, length == 7, inf == 7};
    // When all seventeen values were read, count is 17 and there is no failed value to look up.
    // The order of presetKept has to follow the order of the reads.
    if (count < static_cast<int>(std::size(presetKept))) {
      EXPECT_TRUE(presetKept[count]) << "value " << count << " was changed by a failed read";
    }
  }
  return count;
}

TEST(TaggedBinaryTest, ByteLayoutIsLittleEndianWithCountedStrings) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  ASSERT_TRUE(writer.WriteTag(0x0667477fu));
  ASSERT_TRUE(writer.WriteInt(-2));
  ASSERT_TRUE(writer.WriteFloat(1.0f));
  ASSERT_TRUE(writer.WriteBool(true));
  ASSERT_TRUE(writer.WriteString("ab"));
  ASSERT_TRUE(writer.WriteUInt64(0x0102030405060708ull));
  // Low bytes come first: 0x0667477f becomes 7f 47 67 06, -2 becomes fe ff ff ff and 1.0f, whose
  // bits are 0x3f800000, becomes 00 00 80 3f. The bool takes one byte, and "ab" is a four-byte
  // count of 2 followed by its characters with no terminator. The whole comes to 4 + 4 + 4 + 1 + 6
  // + 8 = 27 bytes.
  const uint8_t expected[] = {0x7f, 0x47, 0x67, 0x06, 0xfe, 0xff, 0xff, 0xff, 0x00, 0x00,
                              0x80, 0x3f, 0x01, 0x02, 0x00, 0x00, 0x00, 'a',  'b',  0x08,
                              0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  // An ASSERT, because the memcmp below would read beyond the stream's data if the stream were
  // shorter than the expected bytes.
  ASSERT_EQ(stream.ByteSize(), sizeof(expected));
  EXPECT_EQ(std::memcmp(stream.Data(), expected, sizeof(expected)), 0);
}

TEST(TaggedBinaryTest, EveryPrimitiveRoundTripsInMemory) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  std::vector<int64_t> starts;
  ASSERT_TRUE(WriteRecord(writer, &starts));
  EXPECT_FALSE(writer.Failed());
  EXPECT_TRUE(writer.GetError().empty());

  // A second stream over the written bytes starts at position 0, so the writer's stream needs no
  // rewinding.
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  ReadRecord(reader, true);
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_FALSE(reader.Failed());
  // -1 means that no error was recorded; 0 could not serve, since it is a valid offset for an
  // error.
  EXPECT_EQ(reader.GetErrorOffset(), -1);
}

TEST(TaggedBinaryTest, EveryPrimitiveRoundTripsThroughAFile) {
  const engine::testing::TempFolder folder("tagged-test");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("record.bin");
  {
    // The inner scope ends the writer and its stream before the same path is opened for reading.
    FileStream out;
    ASSERT_TRUE(out.OpenOnPath(path, FileStream::ModeWrite, -1));
    TaggedBinaryWriter writer(out);
    std::vector<int64_t> starts;
    ASSERT_TRUE(WriteRecord(writer, &starts));
    // Finish comes before the size check, so that the check sees the completed output.
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(out.Size(), starts.back());
  }
  FileStream in;
  ASSERT_TRUE(in.OpenOnPath(path, FileStream::ModeRead, -1));
  TaggedBinaryReader reader(in);
  ReadRecord(reader, true);
  EXPECT_EQ(reader.Remaining(), 0);
  // Past the end: fails cleanly, at the end offset.
  uint32_t tag = 0xffffffffu;
  // The output keeps its preset here too, and the error offset is where the failed read began,
  // which is the end of the file.
  EXPECT_FALSE(reader.ReadTag(&tag));
  EXPECT_EQ(tag, 0xffffffffu);
  EXPECT_EQ(reader.GetErrorOffset(), in.Size());
  in.Close();
}

TEST(TaggedBinaryTest, EveryTruncationFailsAtTheCutValue) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  std::vector<int64_t> starts;
  ASSERT_TRUE(WriteRecord(writer, &starts));
  const size_t total = stream.ByteSize();
  // With cut = 6 the tag (0 to 4) fits and the next value (4 to 8) does not, so failing is 1 and
  // the error offset must be 4. The search for the failing value ends in time because cut stays
  // below the total, which is the last entry of starts.
  for (size_t cut = 0; cut < total; ++cut) {
    SCOPED_TRACE(cut);
    // The first value that does not fit in the cut.
    size_t failing = 0;
    while (starts[failing + 1] <= static_cast<int64_t>(cut)) ++failing;

    MemoryStream in(stream.Data(), cut);
    TaggedBinaryReader reader(in);
    EXPECT_EQ(ReadRecord(reader, false), static_cast<int>(failing));
    EXPECT_TRUE(reader.Failed());
    // The offset is the start of the value, even when the cut falls deeper inside it. "modelName"
    // has its length word at 43 and its characters from 47, so a cut at 50 still reports 43.
    EXPECT_EQ(reader.GetErrorOffset(), starts[failing]);
    EXPECT_NE(reader.GetError().find("at offset " + std::to_string(starts[failing])),
              std::string_view::npos)
        << reader.GetError();
    EXPECT_LE(in.Position(), static_cast<int64_t>(cut));
    // Sticky: nothing reads after the error, even a value that would fit.
    EXPECT_FALSE(reader.Skip(0));
    // Neither of these calls needs a byte from the stream, so only the remembered error can make
    // them fail.
    EXPECT_FALSE(reader.ReadBytes(nullptr, 0));
  }
}

// A stream that does not know its size and cannot seek, as a pipe.
class UnsizedStream final : public ByteStream {
 public:
  // The state is set by hand because this class has no open step, and the reader needs a stream
  // that is open for reading.
  UnsizedStream(const void* data, size_t size) : view_(data, size) { state_ = StateRead; }
  size_t Read(void* buffer, size_t size) override { return view_.Read(buffer, size); }
  bool Write(const void*, size_t) override { return false; }
  int64_t Position() const override { return view_.Position(); }
  // -1 is the failure answer of Seek and the "unknown" answer of Size, so a reader has to find the
  // end by reading up to it.
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }
  int64_t Size() const override { return -1; }

 private:
  MemoryStream view_;
};

struct LargestAllocation {
  size_t largest = 0;
};
// Matches the signature that SetAllocationFailureHook expects; the context is the pointer
// registered along with the function. The result tells whether the allocation should fail.
bool RecordAllocation(size_t size, void* context) {
  auto* record = static_cast<LargestAllocation*>(context);
  if (size > record->largest) record->largest = size;
  return false;  // never fail, only watch
}

TEST(TaggedBinaryTest, OversizedStringLengthIsRejectedWithoutAllocating) {
  // A declared length of almost 4 GiB followed by three bytes.
  const uint8_t bytes[] = {0xf0, 0xff, 0xff, 0xff, 'a', 'b', 'c'};
  for (bool sized : {true, false}) {
    SCOPED_TRACE(sized ? "sized stream" : "unsized stream");
    MemoryStream view(bytes, sizeof(bytes));
    UnsizedStream pipe(bytes, sizeof(bytes));
    // The cast gives both branches the common base type. Without it the conditional would have two
    // unrelated classes and would not compile.
    ByteStream& stream = sized ? static_cast<ByteStream&>(view) : pipe;
    TaggedBinaryReader reader(stream);
    EngineString text("keep");
    LargestAllocation record;
    // The hook points at a local record, so it has to be removed before the record goes out of
    // scope. It is set around the one read only, which keeps other allocations out of the
    // measurement.
    SetAllocationFailureHook(&RecordAllocation, &record);
    // The largest possible limit lets the declared 0xfffffff0 pass, so the refusal has to come
    // from the missing data and not from the limit.
    EXPECT_FALSE(reader.ReadString(&text, 0xffffffffu));
    SetAllocationFailureHook(nullptr, nullptr);
    // The bound is 1 MiB. A reader may use a modest buffer while it looks for the end of an
    // unsized stream, but it may not reserve what the length word claims.
    EXPECT_LT(record.largest, 1u << 20);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(reader.GetErrorOffset(), 0);
    EXPECT_FALSE(reader.GetError().empty());
  }
  // Within the data but above the caller's limit.
  const uint8_t five[] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
  MemoryStream view(five, sizeof(five));
  TaggedBinaryReader limited(view);
  EngineString text;
  // All five characters are present, so only the limit of 4 can refuse them. The read with a limit
  // of 5 shows that the limit is inclusive.
  EXPECT_FALSE(limited.ReadString(&text, 4));
  EXPECT_NE(limited.GetError().find("limit"), std::string_view::npos);
  MemoryStream again(five, sizeof(five));
  TaggedBinaryReader exact(again);
  EXPECT_TRUE(exact.ReadString(&text, 5));
  EXPECT_EQ(text, "hello");
}

TEST(TaggedBinaryTest, BoolBytesOtherThanZeroOrOneAreErrors) {
  struct Case {
    uint8_t byte;
    bool valid;
  };
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{0xff, false}}) {
    // The leading byte moves the bool to offset 1, so its error offset cannot be confused with the
    // start of the stream.
    const uint8_t bytes[] = {0xaa, c.byte};
    MemoryStream view(bytes, sizeof(bytes));
    TaggedBinaryReader reader(view);
    ASSERT_TRUE(reader.Skip(1));
    // Starting from true, a valid 0 must change the value and a refused 2 must leave it alone.
    bool value = true;
    EXPECT_EQ(reader.ReadBool(&value), c.valid) << int(c.byte);
    if (c.valid) {
      EXPECT_EQ(value, c.byte == 1);
    } else {
      EXPECT_TRUE(value);
      EXPECT_EQ(reader.GetErrorOffset(), 1);
      EXPECT_NE(reader.GetError().find("bool"), std::string_view::npos);
    }
  }
}

TEST(TaggedBinaryTest, PeekSkipAndLengthLimits) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  ASSERT_TRUE(writer.WriteTag(0xbcd9296eu));
  ASSERT_TRUE(writer.WriteLength(3));
  ASSERT_TRUE(writer.WriteLength(4));
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  uint32_t tag = 0;
  ASSERT_TRUE(reader.PeekTag(&tag));
  EXPECT_EQ(tag, 0xbcd9296eu);
  // Peeking leaves the position at 0, so the tag still has to be skipped before the lengths can be
  // read.
  EXPECT_EQ(reader.Position(), 0);
  ASSERT_TRUE(reader.Skip(4));
  uint32_t length = 0;
  ASSERT_TRUE(reader.ReadLength(&length, 3));
  EXPECT_EQ(length, 3u);
  // The second length, 4, is over the limit of 3. It starts at offset 8, after the tag and the
  // first length, and the earlier result of 3 stays in place.
  EXPECT_FALSE(reader.ReadLength(&length, 3));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(reader.GetErrorOffset(), 8);

  MemoryStream short_(stream.Data(), 6);
  TaggedBinaryReader skipper(short_);
  // Seven bytes are asked for and six exist; the skip is refused as a whole and the stream does
  // not move.
  EXPECT_FALSE(skipper.Skip(7));
  EXPECT_EQ(skipper.GetErrorOffset(), 0);
  EXPECT_EQ(short_.Position(), 0);
}

// Accepts `budget` bytes, then refuses every write; counts write calls.
class LimitedStream final : public ByteStream {
 public:
  explicit LimitedStream(size_t budget) : budget_(budget) { state_ = StateWrite; }
  size_t Read(void*, size_t) override { return 0; }
  bool Write(const void*, size_t size) override {
    ++writes;
    // All or nothing: a write that is too large takes no budget, so a smaller one after it could
    // still fit. The call count, not a refusal here, is therefore what shows that the writer has
    // stopped.
    if (size > budget_) {
      SetFailed();
      return false;
    }
    budget_ -= size;
    position_ += static_cast<int64_t>(size);
    return true;
  }
  int64_t Position() const override { return position_; }
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }
  int64_t Size() const override { return position_; }

  int writes = 0;

 private:
  size_t budget_;
  int64_t position_ = 0;
};

TEST(TaggedBinaryTest, WriterErrorsAreSticky) {
  // The tag uses four of the six bytes, which leaves two when the string begins at offset 4.
  LimitedStream stream(6);
  TaggedBinaryWriter writer(stream);
  ASSERT_TRUE(writer.WriteTag(1));
  EXPECT_FALSE(writer.WriteString("long enough"));  // its length word fits, its bytes do not
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.GetErrorOffset(), 4);
  // The bool and the byte below would each fit in the remaining budget, so an unchanged count
  // proves that the writer did not even try.
  const int writes = stream.writes;
  EXPECT_FALSE(writer.WriteBool(true));
  EXPECT_FALSE(writer.WriteUInt8(1));
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(stream.writes, writes);
  EXPECT_EQ(writer.GetErrorOffset(), 4);

  const char bytes[4] = {};
  // A MemoryStream built over existing constant data is open for reading only, so the writer must
  // refuse its first value.
  MemoryStream readOnly(bytes, sizeof(bytes));
  TaggedBinaryWriter refused(readOnly);
  EXPECT_FALSE(refused.IsOpenForWriting());
  EXPECT_FALSE(refused.WriteFloat(1.0f));
  EXPECT_NE(refused.GetError().find("not open for writing"), std::string_view::npos);

  FileStream closed;
  TaggedBinaryReader closedReader(closed);
  EXPECT_FALSE(closedReader.IsOpenForReading());
  EXPECT_FALSE(closedReader.ReadTag(nullptr));
  EXPECT_NE(closedReader.GetError().find("not open for reading"), std::string_view::npos);
}

TEST(TaggedBinaryTest, ChunksAreFramedAndUnreadPartsPassedOver) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  ASSERT_TRUE(writer.WriteTag(45));  // a version word before the chunks
  ASSERT_TRUE(writer.BeginChunk(0));
  ASSERT_TRUE(writer.WriteString("mesh"));
  ASSERT_TRUE(writer.EndChunk());
  ASSERT_TRUE(writer.BeginChunk(7));  // a chunk the reader does not know
  ASSERT_TRUE(writer.WriteDouble(1.0));
  ASSERT_TRUE(writer.EndChunk());
  ASSERT_TRUE(writer.BeginChunk(4));
  ASSERT_TRUE(writer.WriteUInt(11));
  ASSERT_TRUE(writer.WriteUInt(22));  // left unread
  ASSERT_TRUE(writer.EndChunk());
  ASSERT_TRUE(writer.WriteEndOfChunks());
  ASSERT_TRUE(writer.Finish());

  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  uint32_t version = 0;
  ASSERT_TRUE(reader.ReadTag(&version));
  std::vector<uint16_t> seen;
  uint16_t id = 0;
  // NextChunk returns false both at the end marker and on an error; AtEndOfChunks and Failed tell
  // the two apart after the loop.
  while (reader.NextChunk(&id)) {
    seen.push_back(id);
    if (id == 0) {
      EngineString name;
      ASSERT_TRUE(reader.ReadString(&name));
      EXPECT_EQ(name, "mesh");
    } else if (id == 4) {
      uint32_t first = 0;
      // Only the first of the two numbers is read. The following NextChunk has to pass over the
      // other one to find the end marker, just as it passes over the whole of chunk 7.
      ASSERT_TRUE(reader.ReadUInt(&first));
      EXPECT_EQ(first, 11u);
    }
  }
  EXPECT_EQ(seen, (std::vector<uint16_t>{0, 7, 4}));
  EXPECT_TRUE(reader.AtEndOfChunks());
  EXPECT_FALSE(reader.Failed()) << reader.GetError();
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_FALSE(reader.NextChunk(&id));
}

TEST(TaggedBinaryTest, BadChunkFramingFails) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  ASSERT_TRUE(writer.BeginChunk(1));
  ASSERT_TRUE(writer.WriteUInt(5));
  ASSERT_TRUE(writer.EndChunk());
  ASSERT_TRUE(writer.BeginChunk(2));
  ASSERT_TRUE(writer.EndChunk());
  ASSERT_TRUE(writer.WriteEndOfChunks());
  // Each chunk header and the end marker take 6 bytes. Chunk 1 has its body from 6 to 10, chunk 2
  // is a bare header from 10 to 16, and the marker ends at 22.
  const size_t total = stream.ByteSize();  // 6 + 4 + 6 + 6

  {  // A chunk reader that reads past its chunk.
    MemoryStream in(stream.Data(), total);
    TaggedBinaryReader reader(in);
    uint16_t id = 0;
    ASSERT_TRUE(reader.NextChunk(&id));
    // A null output discards the value but still consumes its 8 bytes. The read runs from 6 to 14,
    // past the chunk end at 10, and is not stopped itself; the next NextChunk detects it and
    // reports offset 10.
    ASSERT_TRUE(reader.ReadUInt64(nullptr));
    EXPECT_FALSE(reader.NextChunk(&id));
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.GetErrorOffset(), 10);
  }
  {  // A body cut short, and data without the end marker.
    // A cut at 8 leaves two of the four body bytes of chunk 1. A cut at 16 keeps both chunks whole
    // and loses only the end marker, which must count as an error and not as a normal end.
    for (size_t cut : {size_t{8}, total - 6}) {
      MemoryStream in(stream.Data(), cut);
      TaggedBinaryReader reader(in);
      uint16_t id = 0;
      while (reader.NextChunk(&id)) {
      }
      EXPECT_TRUE(reader.Failed()) << cut;
      EXPECT_FALSE(reader.AtEndOfChunks());
    }
  }
  {  // Writer misuse.
    // Each misuse gets its own writer, because the first error would make all later calls on the
    // same writer fail.
    MemoryStream out;
    TaggedBinaryWriter bad(out);
    EXPECT_FALSE(bad.EndChunk());
    MemoryStream out2;
    TaggedBinaryWriter nested(out2);
    ASSERT_TRUE(nested.BeginChunk(1));
    EXPECT_FALSE(nested.BeginChunk(2));
    MemoryStream out3;
    TaggedBinaryWriter reserved(out3);
    // The id 0xffff is reserved and cannot name a chunk.
    EXPECT_FALSE(reserved.BeginChunk(0xffff));
    MemoryStream out4;
    TaggedBinaryWriter open(out4);
    ASSERT_TRUE(open.BeginChunk(3));
    EXPECT_FALSE(open.Finish());
  }
}

}  // namespace
}  // namespace engine
