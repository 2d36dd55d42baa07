#include "net/session/peer_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log_capture.h"

namespace engine {
namespace {

TEST(PeerRefTest, RoundTripsInEveryTagMode) {
  const FieldKey key = FieldKey::Make(0x29e7383cu);
  struct Case {
    PeerRef ref;
    bool writes;
  };
  const Case cases[] = {
      {{0, 0xffffffffu}, true},  // the empty reference
      {{1, 4095}, true},         // generation 127, slot 31
      {{0, 100}, true},          // a plain number
      {{1, 4096}, false},        // generation 128 does not fit
      {{0, 128}, false},
  };
  for (uint8_t mode : {0, 1, 2}) {
    for (const Case& c : cases) {
      std::vector<uint8_t> bytes(64, 0);
      BitWriter w;
      w.Init(mode);
      BitBufferView view{bytes.data(), 64};
      w.AttachBuffer(&view, 0, 0);
      LogCapture log;
      ASSERT_EQ(WritePeerRef(&w, key, c.ref), c.writes) << c.ref.value;
      if (!c.writes) {
        // The refusal names the value that did not fit and the field's limit,
        // and leaves the writer usable.
        const uint32_t refused = c.ref.isHandle != 0 ? c.ref.value >> 5 : c.ref.value;
        EXPECT_TRUE(log.Contains("value " + std::to_string(refused) + " does not fit its field (at most 127)"));
        EXPECT_EQ(w.errorFlag, 0);
        continue;
      }
      BitReader r;
      r.Init(mode);
      ConstBitBufferView rv{bytes.data(), 64};
      r.AttachBuffer(&rv, 0, 0);
      PeerRef out{9, 9};
      ASSERT_TRUE(ReadPeerRef(&r, key, &out));
      EXPECT_EQ(out.isHandle, c.ref.value == 0xffffffffu ? 0 : c.ref.isHandle);
      EXPECT_EQ(out.value, c.ref.value);
      if (mode == 0 && c.ref.value == 0xffffffffu) {
        EXPECT_EQ(w.BitsWritten(), 1);
      }  // one false bit
    }
  }
  // A truncated stream fails and leaves the output alone.
  std::vector<uint8_t> empty(1, 0);
  BitReader r;
  r.Init(1);
  ConstBitBufferView rv{empty.data(), 1};
  r.AttachBuffer(&rv, 0, 0);
  PeerRef out{7, 7};
  EXPECT_FALSE(ReadPeerRef(&r, key, &out));
  EXPECT_EQ(out.value, 7u);
  ClearReaderErrorText();
  ClearWriterErrorText();
}

// The batched form must make exactly the bits of one call per record, in
// every tag mode, whatever mix of handles, plain numbers and empty records.
TEST(PeerRefTest, BatchedWritesMatchOneCallPerRecord) {
  const FieldKey key = FieldKey::Make(0x29e7383cu);
  const std::vector<PeerRef> refs = {{1, 33}, {1, 4095}, {1, 0},  {1, 70}, {1, 2},
                                     {0, 5},  {1, 99},   {0, 0xffffffffu}, {1, 31}, {1, 64}};
  for (uint8_t mode : {0, 1, 2}) {
    for (int32_t room : {256, 5}) {  // plenty, and a stream that runs out
      std::vector<uint8_t> one(256, 0);
      std::vector<uint8_t> batched(256, 0);
      BitWriter a;
      a.Init(mode);
      BitBufferView av{one.data(), room};
      a.AttachBuffer(&av, 0, 0);
      bool allWritten = true;
      for (const PeerRef& ref : refs) allWritten = allWritten && WritePeerRef(&a, key, ref);
      BitWriter b;
      b.Init(mode);
      BitBufferView bv{batched.data(), room};
      b.AttachBuffer(&bv, 0, 0);
      EXPECT_EQ(WritePeerRefs(&b, key, refs.data(), static_cast<int32_t>(refs.size())), allWritten);
      if (!allWritten) {
        EXPECT_NE(b.errorFlag, 0) << int(mode);
        continue;
      }
      EXPECT_EQ(b.BitsWritten(), a.BitsWritten()) << int(mode);
      EXPECT_EQ(batched, one) << int(mode);
    }
  }
  // A record that does not fit stops the batch.
  const PeerRef tooLarge[] = {{1, 1}, {1, 4096}, {1, 2}};
  std::vector<uint8_t> bytes(64, 0);
  BitWriter w;
  w.Init(0);
  BitBufferView view{bytes.data(), 64};
  w.AttachBuffer(&view, 0, 0);
  EXPECT_FALSE(WritePeerRefs(&w, key, tooLarge, 3));
  ClearWriterErrorText();
}

}  // namespace
}  // namespace engine
