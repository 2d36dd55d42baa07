#include <gtest/gtest.h>

#include <vector>

#include "net/transport/net_endpoint.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_containers.h"
#include "net_test_support.h"

namespace engine {
namespace {

NetEndpoint Ipv4(uint32_t address) {
  NetEndpoint e;
  e.kind = EndpointKind::Ipv4;
  e.ipv4 = address;
  e.SetPorts(5000, 5000);
  return e;
}

TEST(TransportContainersTest, SplitSkipsEmptyPiecesAndKeepsToItsRoom) {
  EngineString pieces[3];
  EXPECT_EQ(SplitText("a,,b,", ',', pieces, 3), 2);
  EXPECT_EQ(pieces[0], EngineString("a"));
  EXPECT_EQ(pieces[1], EngineString("b"));
  EXPECT_EQ(SplitText(",,", ',', pieces, 3), 0);
  EngineString small[3];
  EXPECT_EQ(SplitText("1,2,3,4,5", ',', small, 3), 3);  // never written past its room
  EXPECT_EQ(small[2], EngineString("3"));

  EXPECT_EQ(JoinTexts(',', small, 3, -1), EngineString("1,2,3"));
  EXPECT_EQ(JoinTexts(',', small, 3, 2), EngineString("1,2,..."));
  EXPECT_EQ(JoinTexts(',', small, 3, 5), EngineString("1,2,3"));
  EXPECT_EQ(JoinTexts(',', small, 0, -1), EngineString(""));
}

TEST(TransportContainersTest, RunningStatTracksSeries) {
  RunningStat stat;
  EXPECT_EQ(stat.Mean(), 0.0f);
  stat.Add(4.0f);
  EXPECT_EQ(stat.min, 4.0f);
  EXPECT_EQ(stat.max, 4.0f);
  EXPECT_EQ(stat.last, 4.0f);
  EXPECT_EQ(stat.Mean(), 4.0f);
  EXPECT_EQ(stat.deviation, 0.0f);
  stat.Add(2.0f);
  stat.Add(9.0f);
  EXPECT_EQ(stat.min, 2.0f);
  EXPECT_EQ(stat.max, 9.0f);
  EXPECT_EQ(stat.last, 9.0f);
  EXPECT_EQ(stat.count, 3u);
  EXPECT_FLOAT_EQ(stat.Mean(), 5.0f);
  EXPECT_GT(stat.deviation, 0.0f);
}

// The clock's update-rate figures are kept by the running statistic: one
// sample per one-second window, restarted (with its smoothing) every 30 s.
TEST(TransportContainersTest, ClockUpdateRateGoesThroughRunningStat) {
  TransportClock& clock = GetTransportClock();
  const TransportClock saved = clock;
  clock = TransportClock{};
  clock.frozen = 1;
  auto tickAt = [&](uint32_t ms) {
    clock.frozenTick = ms;
    clock.Tick();
  };
  tickAt(1000);  // the first window: no rate known yet
  for (uint32_t ms = 1100; ms <= 1900; ms += 100) tickAt(ms);
  tickAt(2000);  // ten updates in the second window
  EXPECT_EQ(clock.rateStats.count, 2u);
  EXPECT_FLOAT_EQ(clock.rateStats.last, 10.0f);
  EXPECT_FLOAT_EQ(clock.rateStats.min, 0.0f);
  EXPECT_FLOAT_EQ(clock.rateStats.max, 10.0f);
  EXPECT_FLOAT_EQ(clock.rateStats.Mean(), 5.0f);
  EXPECT_FLOAT_EQ(clock.rateStats.deviation, 0.5f);  // 0.1 of |5 - 10|
  tickAt(32000);  // past 30 s: logged, restarted, then the new window's rate
  EXPECT_EQ(clock.rateStats.count, 1u);
  EXPECT_FLOAT_EQ(clock.rateStats.min, clock.rateStats.last);
  EXPECT_FLOAT_EQ(clock.rateStats.smoothing, 0.1f);
  // The deviation is kept across the restart: the new window's sample is its
  // own mean, so it only decays.
  EXPECT_FLOAT_EQ(clock.rateStats.deviation, 0.45f);
  clock = saved;
}

TEST(TransportContainersTest, SearchesIgnoreUnsetIdentitiesAndMatchEndpoints) {
  PeerIdentity records[3];
  records[0].bytes[0] = 7;  // equal bytes but not set: never matches
  records[2].bytes[0] = 7;
  records[2].set = 1;
  PeerIdentity key;
  key.bytes[0] = 7;
  EXPECT_EQ(FindIdentity(records, 3, key), -1);  // the key is unset
  key.set = 1;
  EXPECT_EQ(FindIdentity(records, 3, key), 2);
  key.bytes[15] = 1;
  EXPECT_EQ(FindIdentity(records, 3, key), -1);

  NetEndpoint list[3] = {Ipv4(0x7f000001u), Ipv4(0x7f000002u), NetEndpoint{}};
  EXPECT_EQ(FindEndpoint(list, 3, Ipv4(0x7f000002u)), 1);
  EXPECT_EQ(FindEndpoint(list, 3, NetEndpoint{}), 2);
  EXPECT_EQ(FindEndpoint(list, 3, Ipv4(0x7f000003u)), -1);
}

TEST(TransportContainersTest, RegistryPutModes) {
  SchemeRegistry registry;
  NetEndpoint prototype;
  prototype.channel = 1;
  ASSERT_TRUE(registry.Register("m", EndpointKind::Ipv4, 0, prototype));
  NetEndpoint other;
  other.channel = 2;
  const SchemeRegistry::Entry entry{"m", EndpointKind::Ipv4, 1, other};
  EXPECT_EQ(registry.Put(entry, 1), 0);  // kept as it is
  EXPECT_EQ(registry.Find("m")->plain, 0);
  EXPECT_EQ(registry.Put(entry, 0), 0);  // replaced in place
  EXPECT_EQ(registry.Find("m")->plain, 1);
  EXPECT_EQ(registry.Find("m")->prototype.channel, 2);
  EXPECT_EQ(registry.Count(), 1);
  const SchemeRegistry::Entry twin{"m", EndpointKind::Ipv6, 0, prototype};
  EXPECT_EQ(registry.Put(twin, 2), 0);  // the new one first, both kept
  EXPECT_EQ(registry.Count(), 2);
  EXPECT_EQ(registry.FindKind(EndpointKind::Ipv6)->name, std::string_view("m"));
  EXPECT_EQ(registry.Put(entry, 3), -1);
  EXPECT_EQ(registry.Put(SchemeRegistry::Entry{"a", EndpointKind::Numbered, 0, prototype}, 0), 0);  // sorted place
  for (int i = registry.Count(); i < SchemeRegistry::kCapacity; ++i) {
    static char names[16][4];
    names[i][0] = 'z';
    names[i][1] = static_cast<char>('a' + i);
    EXPECT_GE(registry.Put(SchemeRegistry::Entry{names[i], EndpointKind::Ipv4, 0, prototype}, 0), 0);
  }
  EXPECT_EQ(registry.Put(SchemeRegistry::Entry{"full", EndpointKind::Ipv4, 0, prototype}, 0), -1);
  EXPECT_EQ(registry.Count(), SchemeRegistry::kCapacity);
}

// Raw bits at the cursor: a write leaves the cursor and the bits around it
// alone, a read takes exactly its bits and moves on, and neither goes past
// the stream's room.
TEST(TransportContainersTest, RawBitsAtTheCursor) {
  std::vector<uint8_t> bytes(6, 0xFF);
  BitWriter w = nettest::WriterOver(bytes, 0);
  w.cursorBit = 3;
  EXPECT_EQ(PutBitsAt(&w, 0xABCDE012u, 32), 32);
  EXPECT_EQ(w.cursorBit, 3);
  EXPECT_EQ(bytes[0] & 7, 7);  // the bits before the cursor kept
  EXPECT_EQ(bytes[4] & 0xF8, 0xF8);  // and those after the field
  EXPECT_EQ(PutBitsAt(&w, 0, 0), 0);
  w.cursorBit = 48 - 8;
  EXPECT_EQ(PutBitsAt(&w, 0, 9), 0);  // past the room: nothing written
  EXPECT_EQ(bytes[5], 0xFF);
  EXPECT_EQ(w.errorFlag, 0);

  BitReader r = nettest::ReaderOver(bytes, 0);
  EXPECT_EQ(ReadRaw32(&r, 3), 7u);
  EXPECT_EQ(ReadRaw32(&r, 32), 0xABCDE012u);
  EXPECT_EQ(r.cursorBit, 35);
  EXPECT_EQ(ReadRaw32(&r, 0), 0u);
  EXPECT_EQ(r.errorFlag, 0);
  EXPECT_EQ(ReadRaw32(&r, 13), 0x1FFFu);
  EXPECT_EQ(ReadRaw32(&r, 1), 0u);  // the stream is spent
  EXPECT_EQ(r.errorFlag, 1);
  EXPECT_EQ(r.cursorBit, 48);
  r.ReleaseErrorText();

  BitReader wide = nettest::ReaderOver(bytes, 0);
  EXPECT_EQ(ReadRaw32(&wide, 33), 0u);
  EXPECT_EQ(wide.errorFlag, 1);
  EXPECT_EQ(wide.cursorBit, 0);
  wide.ReleaseErrorText();
}

TEST(TransportContainersTest, TimeSinceIsSignedAndDistanceAbsolute) {
  const int32_t now = GetTransportTimeMs();
  const int32_t ahead = now + 1'000'000;  // far ahead, so the clock's own advance cannot reach it
  EXPECT_LT(GetTransportTimeSince(ahead), 0);
  EXPECT_GE(GetElapsedMs(ahead), 999'000);
  EXPECT_GE(GetTransportTimeSince(now - 5), 5);
}

}  // namespace
}  // namespace engine
