// Socket slots: which operations need the socket system running, what each
// hands to its link, the shutdown order, the hand-over of the caller's
// bytes, and the transport's socket opening through them; the small
// endpoint and id helpers of the transport.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/transport/datagram_link.h"
#include "net/transport/message_types.h"
#include "net/transport/net_endpoint.h"
#include "net/transport/net_link.h"
#include "net/transport/net_log.h"
#include "net/transport/socket_system.h"
#include "net/transport/transport_clock.h"

namespace engine {
namespace {

// A link that notes every call it gets and answers as told.
class NotingLink : public PortLink {
 public:
  // The list is borrowed and must outlive the link, whose destructor still adds an entry to it.
  explicit NotingLink(std::vector<std::string>* calls) : PortLink(EndpointKind::Ipv4), calls_(calls) {}
  ~NotingLink() override { calls_->push_back("delete"); }

  // Reports 0 bytes and leaves the buffer and the sender's endpoint untouched, whatever `answer`
  // says.
  int32_t ReceiveFrom(void*, int32_t, NetEndpoint*) override { return Note("receive", 0); }
  // Claims the whole size as sent, so a test can recognise its own byte count in the result.
  int32_t SendTo(const void*, int32_t size, const NetEndpoint&) override { return Note("send", size); }
  bool Bind(const NetEndpoint&) override { return Note("bind", answer); }
  bool Connect(const NetEndpoint&) override { return Note("connect", answer); }
  // Succeeds even when `answer` is false, so in a shutdown only the close can be made to fail.
  bool Shutdown() override { return Note("stop", true); }
  bool Close() override { return Note("close", answer); }
  bool SetBlocking(bool blocking) override { return Note(blocking ? "blocking" : "non-blocking", answer); }
  bool SetOption(int32_t id, int32_t value) override {
    return Note("option " + std::to_string(id) + "=" + std::to_string(value), answer);
  }
  // Not noted, so a slot may ask for the state without adding to the call lists the tests compare.
  bool IsOpen() const override { return open; }
  bool IsReadable() override { return Note("readable", answer); }
  bool IsWritable() override { return Note("writable", answer); }
  bool GetLocalAddress(NetEndpoint* out) override {
    // Filled in even when `answer` is false; port 4000 is what the query case looks for.
    out->kind = EndpointKind::Ipv4;
    out->SetPorts(4000, 4000);
    return Note("local address", answer);
  }
  EngineString Describe() const override { return EngineString("noting link"); }
  bool EnableReceiveJoining() override { return Note("joining", answer); }

  bool answer = true;
  bool open = true;

 private:
  template <typename T>
  T Note(const std::string& call, T result) {
    // Notes the call and passes the result through in its own type, so the bool and the int32_t
    // overrides can share it.
    calls_->push_back(call);
    return result;
  }
  std::vector<std::string>* calls_;
};

std::string Joined(const std::vector<std::string>& calls) {
  std::string s;
  // {"stop", "close"} becomes "stop, close", and no calls give an empty text, which lets one
  // comparison check both the calls and their order.
  for (const std::string& c : calls) s += (s.empty() ? "" : ", ") + c;
  return s;
}

class SocketSlotTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The slot gives up its link while the system still exists in its running state. The steps
    // below reset state shared with other tests, and being in TearDown they also run after a
    // failed ASSERT.
    slot_.Release(system_);
    system_.Stop();
    SetNetworkModuleUp(false);
    SetNetLogThreshold(3);
  }
  NotingLink* Give() {
    NotingLink* link = new NotingLink(&calls_);
    // Overwrites the pointer without freeing an earlier link, so the slot must be empty. The slot
    // owns the new link; the returned pointer is good until the slot deletes it.
    slot_.link = link;
    return link;
  }

  // Declared before the slot and so destroyed after it: a link deleted late can still note its
  // "delete".
  std::vector<std::string> calls_;
  SocketSystem system_;
  SocketSlot slot_;
};

TEST_F(SocketSlotTest, OperationsReachTheLinkOnlyWhileTheSystemRuns) {
  const NetEndpoint address = NetEndpoint::FromText("udp://127.0.0.1:4000");
  struct Case {
    const char* name;
    // A std::function, since some of the operations capture the address.
    std::function<int32_t(SocketSlot&, SocketSystem&)> op;
    bool needsRunning;
    int32_t result;     // while running (stopped: 0, or -3 for receive and send)
    const char* calls;  // while running
  };
  const Case cases[] = {
      {"open", [&](SocketSlot& s, SocketSystem& y) { return s.Open(y, address); }, true, 1, "connect"},
      {"close registration", [&](SocketSlot& s, SocketSystem& y) { return s.CloseRegistration(y, address); }, true,
       1, "bind"},
      {"close registration anyway",
       [&](SocketSlot& s, SocketSystem& y) { return s.CloseRegistrationAnyway(y, address); }, false, 1, "bind"},
      {"mode 0", [](SocketSlot& s, SocketSystem& y) { return s.SetMode(y, 0); }, true, 1, "non-blocking"},
      // Only the low byte counts.
      {"mode 0x100", [](SocketSlot& s, SocketSystem& y) { return s.SetMode(y, 0x100); }, true, 1, "non-blocking"},
      {"mode 1", [](SocketSlot& s, SocketSystem& y) { return s.SetMode(y, 1); }, true, 1, "blocking"},
      {"forward a", [](SocketSlot& s, SocketSystem& y) { return s.ForwardA(y, 2, 1); }, true, 1, "option 2=1"},
      {"forward b", [](SocketSlot& s, SocketSystem& y) { return s.ForwardB(y); }, true, 1, "joining"},
      {"forward c", [](SocketSlot& s, SocketSystem& y) { return s.ForwardC(y); }, true, 1, "readable"},
      {"send",
       [](SocketSlot& s, SocketSystem& y) {
         // Five bytes go in, and the link reports the size it was given, hence the result 5.
         const uint8_t bytes[5] = {};
         SlotFrame view{bytes, 5};
         return s.Send(y, &view, NetEndpoint{});
       },
       true, 5, "send"},
      {"receive",
       [](SocketSlot& s, SocketSystem& y) {
         uint8_t bytes[8];
         SlotBuffer view{bytes, 8};
         int32_t time = -1;
         return s.Receive(y, &view, nullptr, &time);
       },
       true, 0, "receive"},
      {"query",
       [](SocketSlot& s, SocketSystem&) {
         NetEndpoint out;
         // Folds the answer and the port into one number, so that 4000 means the query succeeded
         // and filled in the endpoint.
         return s.Query(&out) ? static_cast<int32_t>(out.firstPort) : 0;
       },
       false, 4000, "local address"},
  };
  for (const Case& c : cases) {
    for (const bool running : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (running ? " running" : " stopped"));
      if (running) system_.Start();
      else system_.Stop();
      Give();
      // Drops the "delete" that the previous round's Destroy left behind.
      calls_.clear();
      const int32_t r = c.op(slot_, system_);
      // An operation that does not need the system reaches the link in both rounds. For "open"
      // while stopped this is false, so the result must be 0 and the call list empty.
      const bool reaches = running || !c.needsRunning;
      // Send and receive return byte counts, where 0 is a valid result, so their refusal is -3
      // instead.
      const bool io = std::string(c.name) == "send" || std::string(c.name) == "receive";
      EXPECT_EQ(r, reaches ? c.result : (io ? -3 : 0));
      EXPECT_EQ(Joined(calls_), reaches ? c.calls : "");
      // Deletes this round's link and empties the slot for the next Give.
      slot_.Destroy();
    }
  }
}

TEST_F(SocketSlotTest, OpenMarksTheLinkActiveAndShutdownStopsOnlyAnActiveOne) {
  system_.Start();
  NotingLink* link = Give();
  EXPECT_FALSE(slot_.IsActive());
  EXPECT_TRUE(slot_.StateBit4() == false);
  // StateBit4 follows the blocking flag. The link is still not active, so the shutdown below
  // closes it without a stop.
  link->SetFlags(kLinkBlocking);
  EXPECT_TRUE(slot_.StateBit4());
  EXPECT_TRUE(slot_.Shutdown());
  EXPECT_EQ(Joined(calls_), "close");

  calls_.clear();
  // The same link can be opened again because its `open` is a plain field, which the close above
  // did not change.
  ASSERT_TRUE(slot_.Open(system_, NetEndpoint::FromText("udp://127.0.0.1:4000")));
  EXPECT_EQ(link->Flags() & (kLinkActive | kLinkOpened), kLinkActive | kLinkOpened);
  EXPECT_TRUE(slot_.IsActive());
  link->answer = false;  // the close fails: so does the shutdown
  EXPECT_FALSE(slot_.Shutdown());
  // The first entry is from the Open above. The stop comes before the close, and the close is
  // still tried.
  EXPECT_EQ(Joined(calls_), "connect, stop, close");

  // A link without a socket is neither stopped nor closed.
  calls_.clear();
  link->open = false;
  EXPECT_FALSE(slot_.Shutdown());
  EXPECT_EQ(Joined(calls_), "");
  slot_.Destroy();
  // Destroy deletes the link without closing it first.
  EXPECT_EQ(Joined(calls_), "delete");
  EXPECT_EQ(slot_.link, nullptr);
  EXPECT_EQ(slot_.Describe().View(), "");
  slot_.Destroy();  // an empty slot stays empty

  // A failed connect leaves the link as it was.
  link = Give();
  // Connect now fails: the slot keeps its link, still able to describe itself, but not marked
  // active.
  link->answer = false;
  EXPECT_FALSE(slot_.Open(system_, NetEndpoint::FromText("udp://127.0.0.1:4000")));
  EXPECT_FALSE(slot_.IsActive());
  EXPECT_EQ(slot_.Describe().View(), "noting link");
}

TEST_F(SocketSlotTest, ModeOfALinkWithoutASocketIsRefusedWithALine) {
  system_.Start();
  // Lowered so that the refusal's line gets past the threshold and into the capture; TearDown sets
  // it again.
  SetNetLogThreshold(1);
  Give()->open = false;
  LogCapture log;
  EXPECT_FALSE(slot_.SetMode(system_, 0));
  EXPECT_TRUE(log.Contains("socket mode not set"));
  // The refusal comes before the link is asked, so not even a "non-blocking" is noted.
  EXPECT_EQ(Joined(calls_), "");
}

TEST_F(SocketSlotTest, ReceiveAndSendTakeTheCallersBytesEvenWhileStopped) {
  uint8_t bytes[16] = {};
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    // The system is never stopped in here: the first round relies on it not having been started
    // yet.
    if (running) system_.Start();
    for (const bool withLink : {false, true}) {
      if (withLink) Give();
      // A new view each round, because the call empties it, even when it returns -3. Whoever
      // passes a view must keep its own pointer to the bytes.
      SlotBuffer in{bytes, 16};
      // -1 marks "not written", so a different value afterwards shows that the time was set, in
      // the stopped round too.
      int32_t time = -1;
      const int32_t r = slot_.Receive(system_, &in, nullptr, &time);
      EXPECT_EQ(r, running && withLink ? 0 : -3);
      EXPECT_EQ(in.data, nullptr);
      EXPECT_EQ(in.size, 0);
      // An unregistered link's receive is stamped with the transport time.
      if (withLink) {
        EXPECT_NE(time, -1);
      }
      SlotFrame out{bytes, 16};
      // Sixteen only when the system runs and there is a link; the other three combinations give
      // -3.
      EXPECT_EQ(slot_.Send(system_, &out, NetEndpoint{}), running && withLink ? 16 : -3);
      EXPECT_EQ(out.data, nullptr);
      EXPECT_EQ(out.size, 0);
      slot_.Destroy();
    }
  }
}

TEST_F(SocketSlotTest, CloseRegistrationTakesARegisteredLinkOutOfTheQueue) {
  system_.Start();
  SocketSlot other;
  other.link = new NotingLink(&calls_);
  // Takes the first of the two places in the queue and stays registered, so that the slot under
  // test is the one that makes room.
  ASSERT_TRUE(other.Register(system_));
  Give();
  ASSERT_TRUE(slot_.Register(system_));
  EXPECT_TRUE(slot_.Registered());
  // The queue holds two links: a third finds no room.
  SocketSlot third;
  third.link = new NotingLink(&calls_);
  EXPECT_FALSE(third.Register(system_));
  // The refused link still belongs to its slot, which has to delete it.
  third.Destroy();

  // Does two things: it binds the link to the address and takes it out of the queue.
  EXPECT_TRUE(slot_.CloseRegistration(system_, NetEndpoint::FromText("udp://127.0.0.1:4000")));
  EXPECT_FALSE(slot_.Registered());
  // A queue slot of -1 means the link is in no queue.
  EXPECT_EQ(slot_.link->QueueSlot(), -1);
  // Back with its owner: a release deletes it at once, and the queue has
  // room again.
  calls_.clear();
  slot_.Release(system_);
  EXPECT_EQ(Joined(calls_), "close, delete");
  third.link = new NotingLink(&calls_);
  // The same registration that was refused above now succeeds, which shows that the place was
  // really freed.
  EXPECT_TRUE(third.Register(system_));
  EXPECT_FALSE(system_.Queue().Unregister(nullptr));
  third.Release(system_);
  other.Release(system_);
  // Releasing a registered link empties the slot at once, even though the queue still has to deal
  // with the link.
  EXPECT_EQ(other.link, nullptr);
  // Lets the queue finish with the released links while `calls_`, which their destructors write
  // to, still exists.
  system_.Queue().LockedProcessReleases();
}

// The transport opens its sockets through the slot operations: bound,
// non-blocking, read through the queue; nothing is left in a slot whose
// opening failed.
TEST(NetLinkSocketTest, OpensThroughTheSlotAndLeavesNothingOnFailure) {
  SocketSystem system;
  NetLink link(&system);
  link.Init();
  // Port 0 leaves the choice of a free port to the operating system, so the test does not depend
  // on a fixed one.
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  EXPECT_FALSE(link.OpenSocket(0, any, true));  // the system does not run
  EXPECT_EQ(link.Slot(0).link, nullptr);
  EXPECT_FALSE(link.OpenSocket(0, NetEndpoint{}, true));  // no socket class for no scheme

  // The module flag and the running system are both in place before the first opening that is
  // meant to succeed.
  SetNetworkModuleUp(true);
  system.Start();
  // Index 0 is expected because the two failed openings above left that slot empty.
  ASSERT_EQ(link.OpenAnySocket(any), 0);
  SocketSlot& slot = link.Slot(0);
  EXPECT_TRUE(slot.Registered());
  EXPECT_FALSE(slot.StateBit4());  // non-blocking
  EXPECT_FALSE(slot.IsActive());   // bound, not connected
  NetEndpoint local;
  // Gives the port the system picked, which the next opening tries to bind a second time.
  ASSERT_TRUE(link.LocalAddress(0, &local));
  EXPECT_NE(local.firstPort, 0);
  // A port in use cannot be bound again: the slot stays empty.
  EXPECT_FALSE(link.OpenSocket(1, local, false));
  EXPECT_EQ(link.Slot(1).link, nullptr);
  // Closes the sockets and empties the slots before the socket system stops.
  link.Shutdown();
  EXPECT_EQ(link.Slot(0).link, nullptr);
  system.Stop();
  SetNetworkModuleUp(false);
}

TEST(TransportValuesTest, TimersIdsBytesAndEndpointTexts) {
  IntervalTimer a{100, 50, 1}, b = a;
  EXPECT_TRUE(a.Equals(b));
  struct TimerCase {
    IntervalTimer other;
    bool equal;
  } timers[] = {{{101, 50, 1}, false}, {{100, 51, 1}, false}, {{100, 50, 0}, false}};
  // Each of these differs from `a` in one field, so a comparison that skipped a field would fail
  // here.
  for (const TimerCase& t : timers) EXPECT_EQ(a.Equals(t.other), t.equal);
  IntervalTimer off{100, 50, 0};
  EXPECT_FALSE(off.Equals(off));  // disabled timers are never equal

  uint64_t id = 42;
  EXPECT_FALSE(IsNullId(id));
  MakeNullId(&id);
  EXPECT_TRUE(IsNullId(id));

  const uint8_t bytes[8] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff};
  // Two lower-case digits for each byte with leading zeros kept, so 8 bytes give 16 digits and
  // 0x01 reads "01".
  EXPECT_EQ(FormatBytes8(bytes).View(), "00017f80abcdefff");
  PeerIdentity identity;
  EXPECT_EQ(identity.ToText().View(), "(no identity)") << "the bytes of an unset identity are not shown";
  std::memcpy(identity.bytes, bytes, 8);
  std::memset(identity.bytes + 8, 0x5a, 8);
  // `set` decides whether the bytes are shown; filling them in is not enough.
  identity.set = 1;
  EXPECT_EQ(identity.ToText().View(), "00017f80abcdefff5a5a5a5a5a5a5a5a");

  // Done before the first parse in this test; the ASSERT below stops it if the text was not
  // understood.
  GetSchemeRegistry().RegisterTransportSchemes();
  const NetEndpoint v4 = NetEndpoint::FromText("udp://10.1.2.3:4000");
  ASSERT_FALSE(v4.Empty());
  // Only the kind changes: the address and the port are carried over from `v4`.
  const NetEndpoint ext = NetEndpoint::CopyWithScheme(EndpointKind::Ipv4Ext, v4);
  EXPECT_EQ(ext.kind, EndpointKind::Ipv4Ext);
  EXPECT_EQ(ext.ipv4, v4.ipv4);
  EXPECT_EQ(ext.firstPort, 4000);
  // Copying to no scheme drops the address as well and gives an unset endpoint, while copying to
  // its own scheme gives an equal one.
  EXPECT_TRUE(NetEndpoint::CopyWithScheme(EndpointKind::None, v4) == NetEndpoint{});
  EXPECT_TRUE(NetEndpoint::CopyWithScheme(EndpointKind::Ipv4, v4) == v4);
  // Points at the endpoint itself, not at a copy, so the pointer lives only as long as the
  // endpoint. Once cleared it gives null.
  EXPECT_EQ(v4.GetIfSet(), &v4);
  NetEndpoint closed = v4;
  closed.Clear();
  EXPECT_EQ(closed.GetIfSet(), nullptr);

  // One element more than the bound, so that there is a real entry just past it to leave out.
  NetEndpoint list[kMaxResolvedEndpoints + 1];
  list[0] = v4;
  // Entry 1 stays unset and prints as empty text but keeps its place, so three entries read "[x, ,
  // x]". Counts of 0 and below print "[]".
  list[2] = v4;
  const std::string one = v4.Describe().CStr();
  struct TextCase {
    int32_t count;
    std::string text;
  } texts[] = {{0, "[]"},
               {-1, "[]"},
               {1, "[" + one + "]"},
               {3, "[" + one + ", , " + one + "]"}};
  for (const TextCase& t : texts) EXPECT_EQ(DescribeEndpoints(list, t.count).View(), t.text) << t.count;
  list[kMaxResolvedEndpoints] = v4;  // past the bound: not read
  // The larger count is cut to the bound. Entry kMaxResolvedEndpoints is a set endpoint, so
  // reading it would lengthen the first text and the two would differ.
  EXPECT_EQ(DescribeEndpoints(list, kMaxResolvedEndpoints + 1).View(),
            DescribeEndpoints(list, kMaxResolvedEndpoints).View());
}

}  // namespace
}  // namespace engine
