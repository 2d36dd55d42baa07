#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "gameobjects/world/world_scripts.h"
#include "gameobjects/world/world_session.h"
#include "gameobjects/world/world_session_link.h"
#include "net/session/connection_manager.h"
#include "net/session/path_text.h"
#include "net/session/session_script_parts.h"
#include "platform/scriptvm/class_layout.h"
#include "net/transport/transport_settings.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/bit_stream.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

// The scripts' script: it implements the network class's remote method
// (and that of a class the peers hold at no call target), sends calls over
// the scripts' connection in the first frame and says, at the end, on
// which objects the calls ran and with what.
constexpr char kScript[] = R"(
local Call = 0x8e9eb028
local connection, sender = Connection, nil
local ran = {}
function Greeting:Greet(n)
  ran[#ran + 1] = string.format("%d%s", n, self == sender and " on the sender's object" or "")
end
function Unheld:Greet(n) ran[#ran + 1] = "unheld " .. n end
function OnWorldFrame(frame)
  if frame ~= 1 or connection == nil then return end
  sender = Greeting.new()
  connection[Call](connection, ref(sender, "Greet", 7))
  connection[Call](connection, ref(Unheld.new(), "Greet", 9))
  connection[Call](connection, ref(sender, "Greet", 8))
  local bad = pcall(ref, 5, "Greet")
  ran[#ran + 1] = bad and "ref took a number" or "ref refused a number"
end
function OnWorldEnded()
  if connection == nil then return "no connection" end
  return table.concat(ran, ", ")
end
)";

struct WorldSessionTest : ::testing::Test {
  std::string root, file;
  void SetUp() override {
    char pattern[] = "/tmp/world_session_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    file = root + "/remote.lua";
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(kScript, out);
    std::fclose(out);
  }
  void TearDown() override {
    std::remove(file.c_str());
    rmdir(root.c_str());
  }
};

// A script's call reference, sent over the client's connection to the
// host, runs the script's implementation of the remote method on the
// host's own object of the class (not the sender's), with the values the
// script formed it with, in the order sent; a reference of a class the
// peers hold at no call target goes nowhere; the connection goes with the
// world scripts.
TEST_F(WorldSessionTest, AScriptsRemoteCallRunsOnTheHostWithItsValues) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  RemoteNetObjectScript::RegisterWith(&environment);
  const ClassRef unheld = vm.CreateClass("Unheld");
  platform::MemberInfo& greet =
      platform::LayoutOf(unheld.Get())->AddMember("Greet", platform::MethodMember, ScriptType::Void());
  greet.AddAttribute(net_attributes::RemoteMethod);
  greet.parameters.push_back({EngineString("n"), ScriptType::Int()});
  ScriptVm::DeclareMember(unheld->Scope(), NameHash("Greet"), nullptr);
  const uint32_t limit = GetLogLevelLimit();
  SetLogLevelLimit(7);
  const WorldScriptsResult loaded = RunWorldScripts(root, 0);
  EXPECT_EQ(loaded.failed, 0);
  EXPECT_NE(WorldSessionConnection(), nullptr) << "the session joined and the scripts got its connection";
  for (int32_t frame = 1; frame <= 20; ++frame) RunWorldScriptFrame(frame);
  WorldScriptsResult ended;
  EndWorldScripts(&ended);
  SetLogLevelLimit(limit);
  EXPECT_EQ(WorldSessionConnection(), nullptr);
  RemoteNetObjectScript::Release(&environment);
  SetScriptEnvironment(previous);
  EXPECT_EQ(ended.failedLater, 0);
  EXPECT_EQ(ended.saidAtEnd, "ref refused a number, 7, 8");
}

// The settings' texts: what plays locally, what hosts or joins, and which
// addresses reach the transport.
TEST(WorldSessionSettingsTest, ModesAddressesAndPlayerLimits) {
  struct ModeCase {
    const char* text;
    WorldSessionMode mode;
  };
  for (const ModeCase& c : {ModeCase{"", WorldSessionMode::Local}, ModeCase{"local", WorldSessionMode::Local},
                            ModeCase{"host", WorldSessionMode::Host}, ModeCase{"join", WorldSessionMode::Join},
                            ModeCase{"Host", WorldSessionMode::Invalid}, ModeCase{"serve", WorldSessionMode::Invalid}}) {
    EXPECT_EQ(ParseWorldSessionMode(c.text), c.mode) << c.text;
  }
  struct AddressCase {
    const char* text;
    const char* endpoint;  // empty: refused
  };
  for (const AddressCase& c : {
           AddressCase{"127.0.0.1:47000", "udp://127.0.0.1:47000"},
           AddressCase{"127.0.0.2:0", "udp://127.0.0.2:0"},
           AddressCase{"127.0.0.1", ""},
           AddressCase{":47000", ""},
           AddressCase{"127.0.0.1:", ""},
           AddressCase{"127.0.0.1:65536", ""},
           AddressCase{"127.0.0.1:99999999999", ""},
           AddressCase{"127.0.0.1:4x", ""},
           AddressCase{"udp://127.0.0.1:1", ""},
           AddressCase{"host name:1", ""},
           // A name is looked up: the transport takes numbers alone before
           // its network starts.
           AddressCase{"localhost:47330", "udp://127.0.0.1:47330"},
       }) {
    EXPECT_EQ(SessionEndpointText(c.text), c.endpoint) << c.text;
  }
  // Within 1 and the transport's peer count, which holds at least one.
  EXPECT_EQ(SessionPlayerLimit(0), 1);
  EXPECT_EQ(SessionPlayerLimit(-5), 1);
  EXPECT_LE(SessionPlayerLimit(1000), kConnectionSlots);
}

// The host's minute line: rates over the window, the worst round trip or
// that none was measured.
TEST(WorldSessionSettingsTest, HostStatusLine) {
  WorldSessionStatus before, now;
  before.bytesIn = 1000;
  before.bytesOut = 3000;
  now.players = 2;
  now.bytesIn = 7000;
  now.bytesOut = 15000;
  now.worstRoundTripMs = 41;
  EXPECT_EQ(DescribeHostStatus(now, before, 60.0), "2 players, 100 B/s in, 200 B/s out, worst round trip 41 ms");
  now.players = 1;
  now.worstRoundTripMs = -1;
  EXPECT_EQ(DescribeHostStatus(now, now, 60.0), "1 player, 0 B/s in, 0 B/s out, no round trip measured");
  // No time passed: no division by zero, a finite rate.
  EXPECT_NE(DescribeHostStatus(now, before, 0.0).find("B/s in"), std::string::npos);
}

// The numbers a host gives: each held until freed, going on from the last
// given, none once all are held.
TEST(WorldSessionPlayersTest, NumbersAreGivenOnlyWhileFreeAndRunOutSaying0) {
  PlayerNumbers numbers(3);
  EXPECT_EQ(numbers.Take(), 1);
  EXPECT_EQ(numbers.Take(), 2);
  numbers.Free(1);
  EXPECT_EQ(numbers.Take(), 3) << "a number just freed is the last to come back";
  EXPECT_EQ(numbers.Take(), 1);
  EXPECT_EQ(numbers.Take(), 0) << "every number is held";
  numbers.Free(2);
  numbers.Free(2);  // twice: no effect the second time
  numbers.Free(0);
  numbers.Free(99);
  EXPECT_EQ(numbers.HeldCount(), 2);
  EXPECT_EQ(numbers.Take(), 2);
}

// One side of the character link over a connection manager whose slots
// the test opens and closes as joins and leaves.
struct LinkSide {
  explicit LinkSide(bool host, int32_t limit = 4) : link(&manager, host, limit) { manager.Start(); }
  ~LinkSide() {
    for (int32_t i = 0; i < kConnectionSlots; ++i) {
      if (manager.SlotAt(i)->state != SlotState::Free) manager.SetSlotState(i, 0, 0);
    }
    manager.Stop();
  }
  // The slot's connection comes up (or goes) and the link takes it.
  ConnectionHandle Join(int32_t slot) {
    manager.SetSlotState(slot, 3, 0);
    link.Step();
    return manager.HandleOfIndex(slot);
  }
  void Leave(int32_t slot) {
    manager.SetSlotState(slot, 0, 0);
    link.Step();
  }
  testing_support::FakeSessionTransport transport;
  ConnectionManager manager{&transport};
  WorldSessionLink link;
};

// What the host writes to a client, read by that client: the number the
// client learns is its own.
int32_t NumberTheClientLearns(LinkSide* host, ConnectionHandle toClient, LinkSide* client) {
  uint8_t bytes[512] = {};
  BitWriter writer;
  writer.Init(ConfiguredTagMode());
  BitBufferView out{bytes, sizeof bytes};
  writer.AttachBuffer(&out, 0, sizeof bytes * 8);
  if (!host->link.WantsToWrite(toClient) || !host->link.WritePayload(toClient, 0, &writer)) return -2;
  BitReader reader;
  reader.Init(ConfiguredTagMode());
  ConstBitBufferView in{bytes, sizeof bytes};
  reader.AttachBuffer(&in, 0, writer.cursorBit);
  if (client->link.ReadPayload(client->manager.HandleOfIndex(0), 0, &reader) != 0) return -3;
  return client->link.Status().player;
}

// A host that has numbered past the highest number starts again from the
// lowest free one: 2,000 joins and leaves beside a player who stays never
// give its number to another, the joiners always learn a number of their
// own, and the host turns away a joiner past its player limit.
TEST(WorldSessionPlayersTest, AConnectedPlayersNumberIsNeverGivenAwayOver2000JoinsAndLeaves) {
  LinkSide host(true, 3), stays(false), joiner(false);
  stays.Join(0);
  const ConnectionHandle toStays = host.Join(0);
  const int32_t kept = host.link.PlayerOf(toStays);
  ASSERT_EQ(kept, 1);
  ASSERT_EQ(NumberTheClientLearns(&host, toStays, &stays), kept);
  joiner.Join(0);
  int32_t wrapped = 0, last = kept;
  for (int32_t round = 0; round < 2000; ++round) {
    // Two joiners at a time on alternating slots, so that numbers are held
    // and freed out of order.
    const int32_t slot = 1 + round % 2;
    const ConnectionHandle toJoiner = host.Join(slot);
    const int32_t number = host.link.PlayerOf(toJoiner);
    ASSERT_GT(number, 0) << "round " << round;
    ASSERT_NE(number, kept) << "round " << round;
    wrapped += number < last;
    last = number;
    if (round % 97 == 0) {
      ASSERT_EQ(NumberTheClientLearns(&host, toJoiner, &joiner), number) << "round " << round;
    }
    if (round > 0) host.Leave(1 + (round + 1) % 2);
  }
  EXPECT_GE(wrapped, 1) << "the numbers ran past the highest and started again";
  EXPECT_EQ(host.link.PlayerOf(toStays), kept);
  host.link.Step();  // a new frame: the places are due again
  EXPECT_EQ(NumberTheClientLearns(&host, toStays, &stays), kept) << "the player who stayed keeps its number";

  // Past the limit (3): the joiner is told why.
  host.Join(1);
  host.Join(2);
  host.Join(3);
  EXPECT_EQ(host.link.Status().players, 3);
  EXPECT_EQ(host.link.PlayerOf(host.manager.HandleOfIndex(3)), -1);
  ASSERT_FALSE(host.transport.disconnects.empty());
  EXPECT_EQ(host.transport.disconnects.back().second, ReasonHash(reason_names::SessionFull));
}

}  // namespace
}  // namespace engine
