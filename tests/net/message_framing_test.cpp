/*
 * Feeds hand-packed bits to the message receiver, the bit writer and the peer reference and
 * compares the results with worked values. For dispatch, a recording handler sits in a slot that
 * the receiver is given by address; the kind at the front of the payload decides which of its
 * readers run, and the handler can empty that slot from inside the first one. The other tests roll
 * a writer back to a saved bit position and turn signed numbers into peer references and text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session/message_receiver.h"
#include "net/session/peer_ref.h"
#include "script/bitstream/bit_stream.h"

namespace engine {
namespace {

class RecordingHandler : public MessageHandler {
 public:
  explicit RecordingHandler(MessageHandler** slot) : slot_(slot) {}
  void ReadBody(PeerRef, BitReader* reader) override { calls.push_back(reader->errorFlag ? "body!" : "body"); }
  void ReadLeadIn(PeerRef, BitReader* reader) override {
    calls.push_back(reader->errorFlag ? "lead-in!" : "lead-in");
    // Empties the slot in mid-dispatch. The receiver has to look at it again before the body, so
    // the case {0, true} records the lead-in alone.
    if (clearOnLeadIn) *slot_ = nullptr;
  }
  std::vector<std::string> calls;
  bool clearOnLeadIn = false;

 private:
  MessageHandler** slot_;
};

TEST(MessageFramingTest, TheKindChoosesTheReaders) {
  struct Case {
    int32_t kind;  // -1: an empty payload
    bool clearOnLeadIn;
    std::vector<std::string> calls;
  };
  // An empty payload goes the way of kind 0, but both readers then see the error flag, recorded as
  // a trailing "!".
  const std::vector<Case> cases = {
      {-1, false, {"lead-in!", "body!"}},
      {0, false, {"lead-in", "body"}},
      {1, false, {"body"}},
      {2, false, {}},
      {3, false, {}},  // read as 2
      {0, true, {"lead-in"}},
  };
  for (const Case& c : cases) {
    MessageHandler* slot = nullptr;
    RecordingHandler handler(&slot);
    handler.clearOnLeadIn = c.clearOnLeadIn;
    slot = &handler;
    uint8_t bytes[4] = {};
    BitWriter writer;
    writer.Init(1);
    BitBufferView view{bytes, 4};
    writer.AttachBuffer(&view, 0, 0);
    if (c.kind >= 0) {
      ASSERT_TRUE(writer.WriteInt32(kMessageKindKey, 2, c.kind));
    }
    MessageReceiver receiver(&slot);
    ClearReaderErrorText();
    receiver.Dispatch(PeerRef::FromSigned(3), {bytes, c.kind >= 0 ? 4 : 0, 1});
    EXPECT_EQ(handler.calls, c.calls) << c.kind;
    EXPECT_EQ(GetReaderErrorTextLength(), 0) << "the failed message's text is dropped";
  }
}

TEST(MessageFramingTest, RestoringAPositionZeroesWhatWasWrittenAfterIt) {
  uint8_t bytes[8];
  for (uint8_t& b : bytes) b = 0;
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes, 6};
  writer.AttachBuffer(&view, 0, 0);
  ASSERT_TRUE(writer.WriteU8(FieldKey::Make(1), 8, 0xff));
  ASSERT_TRUE(writer.WriteU8(FieldKey::Make(1), 5, 0x1f));
  const BitWriterPosition saved = writer.SavePosition();
  // Fills bits 13 to 42, reaching into byte 5, so the rollback has the top of byte 1 and bytes 2
  // to 5 to clear.
  ASSERT_TRUE(writer.WriteU64(FieldKey::Make(1), 30, ~0ull));
  bytes[6] = 0xaa;  // outside the writer's buffer
  writer.errorFlag = 1;
  writer.RestorePosition(saved);
  EXPECT_EQ(writer.cursorBit, 13);
  EXPECT_EQ(writer.errorFlag, 0);
  EXPECT_EQ(bytes[0], 0xff);
  EXPECT_EQ(bytes[1], 0x1f) << "the five low bits of byte 1 stay";
  for (int i = 2; i < 6; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[6], 0xaa) << "nothing past the buffer is zeroed";
}

TEST(MessageFramingTest, PeerReferencesFromSignedValuesAndAsText) {
  const PeerRef negative = PeerRef::FromSigned(-5);
  EXPECT_EQ(negative.isHandle, 0);
  EXPECT_EQ(negative.value, 5u);
  const PeerRef zero = PeerRef::FromSigned(0);
  EXPECT_EQ(zero.isHandle, 1);
  EXPECT_EQ(zero.value, 0u);
  EXPECT_EQ(PeerRefText(PeerRef()).View(), "no peer");
  EXPECT_EQ(PeerRefText(negative).View(), "peer 5");
  // 3 << 5 | 7 is 103: the low five bits give the 7, the bits above them the 3.
  EXPECT_EQ(PeerRefText(PeerRef::FromSigned(3 << 5 | 7)).View(), "connection 7:3");
}

}  // namespace
}  // namespace engine
