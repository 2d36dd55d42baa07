/*
 * Checks how an id block writes and reads the header at the front of a message, and how a timeline
 * state blob crosses the bit stream. The header tests run over a fake session: its flag byte for a
 * peer becomes the writer's mode, the low two bits of that mode pick the message buffer, and its
 * id table tells which key owns a received id. Error text accumulates from one failing call to the
 * next, so the failure tests add up message lengths and clear the text between cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitstream_test_util.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "script/bitstream/message_header.h"

namespace engine {
namespace {

using namespace testing_bitstream;

// A session with four message buffers, a flag byte per peer record and an
// id table of {index within block, key} entries.
class FakeSession : public MessageSession {
 public:
  FakeSession() {
    for (auto& buffer : buffers) buffer.assign(kMessageBufferBytes, 0);
  }
  // The peer is recorded as passed in, before the mask below, so peersAsked shows whether the
  // caller had already reduced it.
  void GetPeerFlagByte(uint8_t* out, int32_t peer) override {
    peersAsked.push_back(peer);
    *out = flags[peer & 31];
  }
  // The mask maps mode 0x84 to buffer 0, and nullBuffers makes a write start with no memory behind
  // it.
  uint8_t* MessageBuffer(int32_t index) override {
    return nullBuffers ? nullptr : buffers[index & 3].data();
  }
  int32_t IdEntryCount() const override { return static_cast<int32_t>(keys.size()); }
  int32_t IdEntryKey(int32_t id) const override { return keys[static_cast<size_t>(id)]; }

  std::vector<uint8_t> buffers[4];
  uint8_t flags[32] = {};
  std::vector<int32_t> keys;
  std::vector<int32_t> peersAsked;
  bool nullBuffers = false;
};

class MessageHeaderTest : public BitStreamTest {
 protected:
  void SetUp() override {
    BitStreamTest::SetUp();
    SetStandardErrorLogging(false);
    // Ids 0-2 belong to key 0x111, ids 3-6 to key 0x222.
    session.keys = {0x111, 0x111, 0x111, 0x222, 0x222, 0x222, 0x222};
    // The fields after the session are first id, key and number of ids: sub-indices 0 to 3 of own
    // stand for ids 3 to 6, those of other for ids 0 to 2.
    own = IdBlock{&session, 3, 0x222, 4};
    other = IdBlock{&session, 0, 0x111, 3};
  }
  void TearDown() override {
    SetStandardErrorLogging(true);
    BitStreamTest::TearDown();
  }

  BitReader ReaderOver(int32_t bufferIndex, uint8_t mode) {
    BitReader reader;
    reader.Init(mode);
    ConstBitBufferView view{session.buffers[bufferIndex].data(), kMessageBufferBytes};
    reader.AttachBuffer(&view, 0, 0);
    return reader;
  }
  // The same past the message kind (0) that opens every message.
  BitReader BodyOver(int32_t bufferIndex, uint8_t mode) {
    // ReadHeader starts at the id, so the message kind has to be consumed first with the key and
    // width it was written with.
    BitReader reader = ReaderOver(bufferIndex, mode);
    int32_t kind = -1;
    EXPECT_TRUE(reader.ReadInt32(kMessageKindKey, kMessageKindBits, &kind));
    EXPECT_EQ(kind, 0);
    return reader;
  }

  FakeSession session;
  IdBlock own;
  IdBlock other;
};

TEST_F(MessageHeaderTest, WritesFirstIdPlusSubIndexInFiveBits) {
  // In mode 0 the id follows the two kind bits directly. Mode 1 puts an 8-bit tag before each of
  // the two fields, giving 18. Mode 2 spells the tags out as text, so the kind's tag length
  // depends on its hash text and is computed above.
  struct Case {
    uint8_t mode;
    int32_t idBit;  // where the id starts: after the kind and the id key's tag
  };
  char text[16];
  const int32_t kindTag = 16 + 8 * FormatFieldHashText(text, kMessageKindKey.Hash());
  const Case cases[] = {{0, 2}, {1, 8 + 2 + 8}, {2, kindTag + 2 + 8 + 8 * 9}, {0x84, 2}};
  for (const Case& c : cases) {
    session.flags[1] = c.mode;
    BitWriter writer;
    own.BeginWrite(1, 2, &writer);
    ASSERT_EQ(writer.errorFlag, 0);
    EXPECT_EQ(writer.modeByte, c.mode);
    EXPECT_EQ(writer.buffer, session.buffers[c.mode & 3].data());
    EXPECT_EQ(writer.byteCapacity, kMessageBufferBytes);
    EXPECT_EQ(writer.bitCapacity, 2097152);
    EXPECT_EQ(writer.startBit, 0);
    EXPECT_EQ(writer.cursorBit, c.idBit + 5);
    // Reading the same buffer in mode 0 gives bare bits with no tag checks. The id found there is
    // first id 3 plus sub-index 2, which is 5.
    BitReader raw = ReaderOver(c.mode & 3, 0);
    ASSERT_TRUE(raw.Skip(c.idBit));
    EXPECT_EQ(raw.PeekBits(5), 5u);
  }
}

TEST_F(MessageHeaderTest, PeerIndexIsTakenModuloThirtyTwo) {
  session.flags[1] = 1;
  BitWriter a, b;
  own.BeginWrite(1, 0, &a);
  own.BeginWrite(33, 0, &b);
  EXPECT_EQ(a.modeByte, b.modeByte);
  // The fake would return the same flag for 33 and 1 through its own mask, so equal modes alone
  // prove little; the recorded peer shows that BeginWrite did the reduction.
  ASSERT_EQ(session.peersAsked.size(), 2u);
  EXPECT_EQ(session.peersAsked[1], 1);
}

TEST_F(MessageHeaderTest, ReadHeaderAcceptsOnlyItsOwnIds) {
  BitWriter writer;
  own.BeginWriteInMode(1, 3, &writer);  // id 6
  BitReader reader = BodyOver(1, 1);
  int32_t sub = -1;
  EXPECT_TRUE(own.ReadHeader(&sub, &reader));
  EXPECT_EQ(sub, 3);

  // Another module's id: false, no message, the reader stays usable.
  BitWriter otherWriter;
  // This goes to the same buffer 1 and replaces the message with id 6 by one with id 1, whose
  // table key is 0x111.
  other.BeginWriteInMode(1, 1, &otherWriter);
  BitReader shared = BodyOver(1, 1);
  sub = -1;
  EXPECT_FALSE(own.ReadHeader(&sub, &shared));
  EXPECT_EQ(sub, -1);
  EXPECT_EQ(shared.errorFlag, 0);
  EXPECT_EQ(GetReaderErrorTextLength(), 0);
  // A new reader starts again at the front of the message, so the rightful owner sees the id from
  // its first bit.
  BitReader again = BodyOver(1, 1);
  EXPECT_TRUE(other.ReadHeader(&sub, &again));
  EXPECT_EQ(sub, 1);
}

TEST_F(MessageHeaderTest, IdBeyondTheTableIsLoggedAtLevelFive) {
  LogCapture capture;
  BitWriter writer;
  // Five bits can carry ids up to 31, so 3 + 20 = 23 is written without error and the reading side
  // has to check it against the table size.
  own.BeginWriteInMode(0, 20, &writer);  // id 23, the table holds 7
  BitReader reader = BodyOver(0, 0);
  int32_t sub = -1;
  EXPECT_FALSE(own.ReadHeader(&sub, &reader));
  EXPECT_EQ(reader.errorFlag, 0);
  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 5u);
  EXPECT_TRUE(entries[0].arguments.empty());

  // With structured logging off the same goes out as a direct line.
  SetLoggingEnabled(false);
  BitReader direct = BodyOver(0, 0);
  EXPECT_FALSE(own.ReadHeader(&sub, &direct));
  SetLoggingEnabled(true);
  entries = capture.Entries();
  // The capture still holds the structured entry from the first read, so the direct line is the
  // second one.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[1].direct);
}

TEST_F(MessageHeaderTest, HeaderFailures) {
  session.nullBuffers = true;
  BitWriter writer;
  own.BeginWrite(0, 0, &writer);
  EXPECT_EQ(writer.errorFlag, 1);
  // Three messages add up here because each level that sees the failure appends its own.
  EXPECT_EQ(GetWriterErrorTextLength(), 118 + 130 + 330);

  std::vector<uint8_t> bytes(1, 0);
  // Four readable bits are one short of the 5-bit id, so the read fails before the table is
  // consulted.
  BitReader reader = MakeReader(bytes, 0, 4);
  int32_t sub = 0;
  EXPECT_FALSE(own.ReadHeader(&sub, &reader));
  EXPECT_EQ(GetReaderErrorTextLength(), 117 + 126 + 314);
}

TEST_F(MessageHeaderTest, FloatPairAndVectorFields) {
  std::vector<uint8_t> bytes(32, 0);
  BitWriter writer = MakeWriter(bytes, 1);
  const FieldKey key = FieldKey::Make(0x3333u);
  WriteFloat2Field(&writer, key, Float2{1.5f, -2.0f});
  WriteVector3Field(&writer, key, Float3{3.0f, 4.0f, -0.25f});
  ASSERT_EQ(writer.errorFlag, 0);
  // Two floats and then three, each with an 8-bit tag and 32 value bits, make 5 * 40 = 200 bits.
  EXPECT_EQ(writer.BitsWritten(), 5 * 40);
  BitReader reader = MakeReader(bytes, 1);
  float f[5] = {};
  // The pair and the vector have no framing of their own: they read back as five single floats
  // under one key.
  for (float& v : f) ASSERT_TRUE(reader.ReadFloat(key, 32, &v));
  EXPECT_EQ(f[0], 1.5f);
  EXPECT_EQ(f[1], -2.0f);
  EXPECT_EQ(f[2], 3.0f);
  EXPECT_EQ(f[3], 4.0f);
  EXPECT_EQ(f[4], -0.25f);

  // A full Hashed writer: every component leaves 135 and its 144.
  BitWriter full = MakeWriter(bytes, 1, 4);
  WriteFloat2Field(&full, key, Float2{});
  // Four bits cannot hold even the first tag. The later components are still tried after that
  // failure, so the text grows by 279 characters for each one.
  EXPECT_EQ(GetWriterErrorTextLength(), 2 * (135 + 144));
  ClearWriterErrorText();
  BitWriter full3 = MakeWriter(bytes, 1, 4);
  WriteVector3Field(&full3, key, Float3{});
  EXPECT_EQ(GetWriterErrorTextLength(), 3 * (135 + 144));
}

class StateBlobTest : public BitStreamTest {
 protected:
  void SetUp() override {
    BitStreamTest::SetUp();
    ASSERT_TRUE(source.ConstructSized(kTimelineStateBlobBytes, ElementWordOf<uint8_t>()));
    ASSERT_TRUE(target.ConstructSized(kTimelineStateBlobBytes, ElementWordOf<uint8_t>()));
    auto* bytes = static_cast<uint8_t*>(source.items);
    // Multiplying by 7 makes the pattern repeat only after 256 bytes, so data shifted by a byte or
    // a few bits would not compare equal.
    for (int32_t i = 0; i < source.count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    // The fill differs from zero so that target bits the reader leaves alone can be recognised.
    std::memset(target.items, 0xee, static_cast<size_t>(target.count));
    wire.assign(kMessageBufferBytes * 4, 0);
  }
  void TearDown() override {
    source.Free();
    target.Free();
    BitStreamTest::TearDown();
  }
  EngineArray source;
  EngineArray target;
  std::vector<uint8_t> wire;
};

TEST_F(StateBlobTest, RoundTripAtAnUnalignedCursor) {
  // Three bits less than the full array leaves five valid bits in the last byte.
  const uint32_t bitCount = 8 * kTimelineStateBlobBytes - 3;
  BitWriter writer = MakeWriter(wire, 1);
  // The bool in front moves the cursor off a byte boundary, so the blob's bytes straddle bytes of
  // the wire.
  ASSERT_TRUE(writer.WriteBool(kKeyA, true));
  ASSERT_TRUE(WriteTimelineStateBlobData(&writer, source, bitCount));
  BitReader reader = MakeReader(wire, 1);
  bool flag = false;
  ASSERT_TRUE(reader.ReadBool(kKeyA, &flag));
  uint32_t count = 0;
  ASSERT_TRUE(ReadTimelineStateBlobData(&reader, &target, &count));
  EXPECT_EQ(count, bitCount);
  EXPECT_EQ(reader.cursorBit, writer.cursorBit);
  const auto* a = static_cast<const uint8_t*>(source.items);
  const auto* b = static_cast<const uint8_t*>(target.items);
  EXPECT_EQ(0, std::memcmp(a, b, kTimelineStateBlobBytes - 1));
  // The low five bits come from the source and the top three keep the fill, 0xee & 0xe0 = 0xe0: a
  // partial last byte is merged, not overwritten.
  EXPECT_EQ(b[kTimelineStateBlobBytes - 1], (a[kTimelineStateBlobBytes - 1] & 0x1f) | 0xe0);
}

TEST_F(StateBlobTest, EmptyBlobWritesTheCountAndAnEmptyDataField) {
  BitWriter writer = MakeWriter(wire, 1);
  ASSERT_TRUE(WriteTimelineStateBlobData(&writer, source, 0));
  // Tag and 32-bit count, then the data field's tag with no bits after it: 48 in total.
  EXPECT_EQ(writer.BitsWritten(), 8 + 32 + 8);
  BitReader reader = MakeReader(wire, 1);
  uint32_t count = 5;
  ASSERT_TRUE(ReadTimelineStateBlobData(&reader, &target, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(static_cast<uint8_t*>(target.items)[0], 0xee);
}

TEST_F(StateBlobTest, ReceivedCountsBeyondTheArrayAreRefused) {
  // The first count is one bit too many, the second is negative as a signed number, and the third
  // would wrap to 6 if 7 were added in 32 bits to round up to bytes, passing a careless size
  // check.
  const uint32_t counts[] = {8u * kTimelineStateBlobBytes + 1, 0x80000000u, 0xffffffffu};
  for (uint32_t bad : counts) {
    ClearReaderErrorText();
    BitWriter writer = MakeWriter(wire, 0);
    // The count is written by hand because the blob writer itself refuses such values.
    ASSERT_TRUE(writer.WriteInt32B(kStateBlobBitCountKey, 32, bad));
    BitReader reader = MakeReader(wire, 0);
    uint32_t count = 1;
    EXPECT_FALSE(ReadTimelineStateBlobData(&reader, &target, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(reader.errorFlag, 1);
    // The cursor stops right after the count, so the refusal comes before any blob data is
    // consumed.
    EXPECT_EQ(reader.cursorBit, 32);
    EXPECT_GT(GetReaderErrorTextLength(), 0);
    EXPECT_EQ(static_cast<uint8_t*>(target.items)[0], 0xee);
  }
  // The writer refuses a count its array does not hold.
  BitWriter writer = MakeWriter(wire, 0);
  EXPECT_FALSE(WriteTimelineStateBlobData(&writer, source, 8u * kTimelineStateBlobBytes + 8));
  // The size check precedes the first write, leaving no stray count in the stream.
  EXPECT_EQ(writer.cursorBit, 0);
  EXPECT_EQ(writer.errorFlag, 1);
}

TEST_F(StateBlobTest, FailureMessages) {
  std::vector<uint8_t> small(8, 0);
  BitWriter noCount = MakeWriter(small, 0, 16);
  EXPECT_FALSE(WriteTimelineStateBlobData(&noCount, source, 100));
  EXPECT_EQ(GetWriterErrorTextLength(), 118 + 130 + 269);
  ClearWriterErrorText();
  // Eight bytes are 64 bits: the 32-bit count fits, and the 32 left are too few for 100 data bits,
  // so the failure moves to the second step.
  BitWriter noData = MakeWriter(small, 0);
  EXPECT_FALSE(WriteTimelineStateBlobData(&noData, source, 100));
  EXPECT_EQ(GetWriterErrorTextLength(), 118 + 131 + 291);

  BitReader noCountReader = MakeReader(small, 0, 16);
  uint32_t count = 0;
  EXPECT_FALSE(ReadTimelineStateBlobData(&noCountReader, &target, &count));
  EXPECT_EQ(GetReaderErrorTextLength(), 117 + 126 + 268);
  ClearReaderErrorText();
  BitWriter header = MakeWriter(small, 0);
  ASSERT_TRUE(header.WriteInt32B(kStateBlobBitCountKey, 32, 100));
  BitReader noDataReader = MakeReader(small, 0);
  EXPECT_FALSE(ReadTimelineStateBlobData(&noDataReader, &target, &count));
  EXPECT_EQ(GetReaderErrorTextLength(), 117 + 130 + 290);
}

}  // namespace
}  // namespace engine
