#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "net/session/connection_manager.h"
#include "tests/net/session_test_support.h"
#include "world/timeline/session_channel_link.h"
#include "world/timeline/timeline_demo.h"

namespace engine {
namespace {

using testing_support::FakeSessionTransport;

// One side of a session: a connection manager over a recording transport,
// a hub joined to it and the slot its one peer lives in.
struct Side {
  FakeSessionTransport transport;
  ConnectionManager manager{&transport};
  BitChannelHub hub;
  SessionChannelLink link;
  int32_t slot;

  Side(bool role, int32_t peerSlot) : slot(peerSlot) {
    manager.Start();
    // Another component's block first, so the hub's ids do not start at 0.
    manager.MessageIds().Acquire(0x1234u, 3);
    EXPECT_TRUE(link.Bind(&manager, &hub, role));
    SmallList8 handlers;
    EXPECT_TRUE(link.AddTo(&handlers));
    manager.SetDefaultHandlers(&handlers);
  }
  ~Side() {
    link.Close();
    manager.Stop();
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  void Connect() { manager.SetSlotState(slot, 3, 0); }
  void Drop() { manager.SetSlotState(slot, 0, 0); }
};

// Carries every message sent by one side into the other's manager.
int32_t Carry(Side& from, Side& to) {
  int32_t carried = 0;
  std::vector<FakeSessionTransport::Sent> sent;
  sent.swap(from.transport.sent);
  for (FakeSessionTransport::Sent& message : sent) {
    EXPECT_EQ(message.peer, from.slot);
    EXPECT_EQ(message.sendClass, SessionChannelLink::kSendClass);
    BitReader reader;
    reader.Init(message.tagMode);
    ConstBitBufferView view{message.bytes.data(), static_cast<int32_t>(message.bytes.size())};
    reader.AttachBuffer(&view, 0, static_cast<int32_t>(message.bytes.size()) * 8);
    to.manager.ReceiveMessage(to.slot, &reader);
    reader.ReleaseErrorText();
    ++carried;
  }
  return carried;
}

TEST(TimelineSession, ControllersOverTheSessionAgreeAfterLateCalls) {
  Side a(true, 3), b(false, 5);
  a.Connect();
  b.Connect();
  EXPECT_EQ(a.link.FirstId(), 3);
  ASSERT_EQ(a.hub.Peers().size(), 1u);
  EXPECT_EQ(a.hub.Peers()[0].key, a.manager.HandleOfIndex(3));

  DemoScriptHost localHost, remoteHost;
  TimelineController local(&localHost), remote(&remoteHost);
  local.Start(&a.hub, "timeline", 0.15f, 0.0f);
  remote.Start(&b.hub, "timeline", 0.15f, 0.0f);
  EXPECT_TRUE(local.IsLocal());
  EXPECT_FALSE(remote.IsLocal());
  auto& script = localHost.script;
  for (int32_t g = 0; g < 4; ++g) script.push_back({0, DemoCall::AddGate(0, float(g), 4, float(g))});
  for (int32_t g = 0; g < 3; ++g) script.push_back({0, DemoCall::AddLink(g, g + 1)});
  for (int32_t k = 0; k < 3; ++k) script.push_back({4 + 2 * k, DemoCall::Spawn(k, 0, 0.5f, 2.0f)});

  float now = 0.0f;
  int32_t carried = 0;
  auto frame = [&](bool update) {
    a.hub.Run(now);
    b.hub.Run(now);
    carried += Carry(a, b);
    carried += Carry(b, a);
    if (update) {
      local.Update(1.0f / 60.0f);
      remote.Update(1.0f / 60.0f);
    }
    now += 1.0f / 60.0f;
  };
  // The link takes its stream position before the first record is written.
  for (int32_t f = 0; f < 8; ++f) frame(false);
  for (int32_t f = 0; f < 600; ++f) frame(true);

  EXPECT_GT(carried, 100);
  EXPECT_GT(remote.MarkersReceived(), 20);
  EXPECT_EQ(remoteHost.firstSteps, 1);
  EXPECT_GT(remote.RewindCount(), 0);
  // Compare the newest step both sides confirmed.
  bool compared = false;
  for (auto it = remoteHost.confirmedStates.rbegin(); it != remoteHost.confirmedStates.rend() && !compared; ++it) {
    const auto match = localHost.confirmedStates.find(it->first);
    if (match == localHost.confirmedStates.end()) continue;
    EXPECT_TRUE(SameSimulatedState(match->second, it->second));
    EXPECT_EQ(it->second.liveMoverCount, 3);
    compared = true;
  }
  EXPECT_TRUE(compared);
  local.Stop();
  remote.Stop();
}

TEST(TimelineSession, DetachedSlotsLeaveTheHubAndStaleTokensReachNoPeer) {
  Side a(true, 3), b(false, 5);
  a.Connect();
  const ConnectionHandle first = a.manager.HandleOfIndex(3);
  ASSERT_EQ(a.hub.Peers().size(), 1u);
  a.Drop();
  EXPECT_TRUE(a.hub.Peers()[0].IsFree());

  // A message of the old connection's token does not reach a new peer.
  a.Connect();
  const ConnectionHandle second = a.manager.HandleOfIndex(3);
  EXPECT_NE(first, second);
  ASSERT_EQ(a.hub.Peers()[0].key, second);
  BitReader reader;
  reader.Init(0);
  uint8_t bytes[8] = {};
  ConstBitBufferView view{bytes, 8};
  reader.AttachBuffer(&view, 0, 64);
  EXPECT_FALSE(a.link.OnMessage(first, &reader, 0));
  EXPECT_FALSE(a.link.OnMessage(second, &reader, ~0ull));

  // A full id table refuses the hub's block and binds nothing.
  FakeSessionTransport transport;
  ConnectionManager full(&transport);
  full.MessageIds().Acquire(0x99u, 30);
  BitChannelHub hub;
  SessionChannelLink link;
  EXPECT_FALSE(link.Bind(&full, &hub, true));
  EXPECT_EQ(link.Hub(), nullptr);
  EXPECT_EQ(link.Attach(second), ~0ull);

  // The session's end empties the hub and the link reaches it no more.
  a.link.Close();
  EXPECT_TRUE(a.hub.Peers().empty());
  EXPECT_EQ(a.link.Attach(second), ~0ull);
}

}  // namespace
}  // namespace engine
