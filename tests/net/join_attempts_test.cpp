// A client replica's join through the session's frames on a hand-driven
// clock, its transport a stand-in that takes the connect request and never
// answers: each attempt ends after its connect time, the probe of the
// host's port tells its cause (the port here is vacant: it refuses), and
// the schedule of further attempts is logged as it runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/session/session_manager.h"
#include "net/session/session_objects.h"
#include "net/session/session_secret.h"
#include "net/session/session_script_parts.h"
#include "net/support/class_table_channel.h"
#include "tests/net/net_test_support.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using nettest::FloatSetting;
using nettest::IntSetting;
using nettest::ManualClock;
using nettest::SettingScope;

// A port of 127.0.0.1 nothing listens on (taken from the system, then let go).
int VacantPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
  if (fd >= 0) close(fd);
  return bound ? ntohs(a.sin_port) : 0;
}

// The stand-in with a socket to send from.
class SilentHostTransport : public testing_support::FakeSessionTransport {
 public:
  int32_t OpenSocket(const NetEndpoint&) override {
    ++openedSockets;
    return 0;
  }
  int32_t openedSockets = 0;
};

class JoinAttemptsTest : public testing_support::ScriptFixture {
 protected:
  JoinAttemptsTest() {
    EXPECT_TRUE(SessionManager::CreateWith(&transport_));
    clientClass_ = Class("Connector");
    ClientReplicaScript::Register(clientClass_.Get());
  }
  ~JoinAttemptsTest() override {
    objects_.clear();
    SessionManager::Destroy();
    ClassTableChannel::Destroy();
    SessionScriptClasses().ReleaseAll(nullptr, false);
  }

  struct Line {
    int64_t atMs;
    std::string text;
  };
  // Runs the session's frames 100 ms apart until the join fails for good
  // (or `limitMs` pass), collecting the session's lines with their times.
  std::vector<Line> JoinVacantPort(int64_t limitMs) { return JoinPort(VacantPort(), limitMs); }
  std::vector<Line> JoinPort(int port, int64_t limitMs) {
    EXPECT_GT(port, 0);
    host_ = "udp://127.0.0.1:" + std::to_string(port);
    objects_.clear();  // one client replica at a time, as a program holds
    ScriptRef object = Object(clientClass_);
    objects_.push_back(object);
    ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
    EXPECT_NE(client, nullptr);
    std::vector<Line> lines;
    if (client == nullptr) return lines;
    LogCapture log;
    client->Connect("udp://127.0.0.1:0", host_);
    size_t seen = 0;
    for (int64_t t = 0; t <= limitMs; t += 100) {
      SessionManager::Instance()->Connections().Update();
      const std::vector<LogEntry> entries = log.Entries();
      for (; seen < entries.size(); ++seen)
        if (entries[seen].category == "session") lines.push_back({t, entries[seen].text});
      if (!JoinFailure().Empty()) break;
      clock_.Advance(100);
    }
    return lines;
  }

  ManualClock clock_;
  IntSetting connectTimeout_{net_settings::ConnectTimeout, 1500};
  SilentHostTransport transport_;
  ClassRef clientClass_;
  std::string host_;
};

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

// Each "attempt N failed: ...; the next in S s" is followed by attempt N+1
// S seconds later (to the second the line rounds to), not in the same frame.
TEST_F(JoinAttemptsTest, TheNextAttemptComesWhenTheFailedOnesLineSays) {
  FloatSetting join{session_settings::JoinSeconds, 30.0f};
  const std::vector<Line> lines = JoinVacantPort(60000);
  std::vector<std::string> texts;
  for (const Line& l : lines) texts.push_back(std::to_string(l.atMs) + " " + l.text);
  int checked = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& text = lines[i].text;
    const size_t next = text.find("; the next in ");
    if (next == std::string::npos) continue;
    const int64_t seconds = std::stoll(text.substr(next + 14));
    size_t j = i + 1;
    while (j < lines.size() && lines[j].text.find(": attempt ") == std::string::npos) ++j;
    if (j == lines.size()) continue;  // the join's time ran out first
    const int64_t waited = lines[j].atMs - lines[i].atMs;
    EXPECT_GE(waited, seconds * 1000 - 500) << Joined(texts);
    EXPECT_LE(waited, seconds * 1000 + 600) << Joined(texts);
    ++checked;
  }
  EXPECT_GE(checked, 2) << Joined(texts);
}

// A first join that never got in ends within its join time (10 s unless
// set), whatever the rejoin time of a lost connection is, with the cause.
TEST_F(JoinAttemptsTest, AFirstJoinEndsWithinItsJoinTimeNotTheRejoinTime) {
  FloatSetting rejoin{session_settings::RejoinSeconds, 60.0f};
  const std::vector<Line> lines = JoinVacantPort(70000);
  std::vector<std::string> texts;
  for (const Line& l : lines) texts.push_back(std::to_string(l.atMs) + " " + l.text);
  ASSERT_FALSE(JoinFailure().Empty()) << Joined(texts);
  EXPECT_NE(JoinFailure().View().find("could not join " + host_), std::string::npos) << JoinFailure().View();
  EXPECT_NE(JoinFailure().View().find("no host answers there"), std::string::npos) << JoinFailure().View();
  EXPECT_LE(lines.back().atMs, 10500) << Joined(texts);
  EXPECT_NE(Joined(texts).find("attempt 2"), std::string::npos) << "it was tried again\n" << Joined(texts);
  // Set to 0, one attempt.
  FloatSetting once{session_settings::JoinSeconds, 0.0f};
  const std::vector<Line> single = JoinVacantPort(70000);
  texts.clear();
  for (const Line& l : single) texts.push_back(std::to_string(l.atMs) + " " + l.text);
  ASSERT_FALSE(JoinFailure().Empty()) << Joined(texts);
  EXPECT_EQ(Joined(texts).find("attempt 2"), std::string::npos) << Joined(texts);
}

// A join the script releases (the connector's Disconnect with a reason)
// lets go of the handshake's failure callable at once: the attempt's end
// reaches no one, so no rejoin is scheduled and no join failure is named.
TEST_F(JoinAttemptsTest, AReleasedJoinLeavesNoFailureCallableAndNothingFollows) {
  ScriptRef object = Object(clientClass_);
  objects_.push_back(object);
  ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
  ASSERT_NE(client, nullptr);
  host_ = "udp://127.0.0.1:" + std::to_string(VacantPort());
  LogCapture log;
  ASSERT_FALSE(client->Connect("udp://127.0.0.1:0", host_).Empty());
  ASSERT_TRUE(client->core.Handshake().HasFailureCallback());
  client->DisconnectAll(reason_names::Stop);
  EXPECT_FALSE(client->core.Handshake().HasFailureCallback());
  for (int64_t t = 0; t <= 20000; t += 100) {
    SessionManager::Instance()->Connections().Update();
    clock_.Advance(100);
  }
  EXPECT_TRUE(JoinFailure().Empty()) << JoinFailure().View();
  EXPECT_FALSE(client->Rejoin().Active());
  EXPECT_FALSE(log.Contains("attempt 2"));
}

// The cause named is what came back: a port that refuses is "nothing
// receives datagrams"; a port that takes the datagrams and says nothing (as
// a host under another secret does, or a machine whose refusals are spent)
// is said to be silent, every cause of silence named, none blamed.
TEST_F(JoinAttemptsTest, TheCauseNamedIsWhatCameBack) {
  FloatSetting once{session_settings::JoinSeconds, 0.0f};
  nettest::BoolSetting keyed{net_settings::PacketSecurity, true};
  SettingScope<StringVariable, EngineString> secret{session_settings::SessionSecret, EngineString("the joiner's")};
  JoinVacantPort(30000);
  EXPECT_NE(JoinFailure().View().find("no host answers there: nothing receives datagrams on that port"),
            std::string::npos)
      << JoinFailure().View();

  // A socket that takes datagrams and never answers.
  const int silent = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &size), 0);
  JoinPort(ntohs(a.sin_port), 30000);
  close(silent);
  const std::string said(JoinFailure().View());
  EXPECT_NE(said.find("no host answers there: nothing came back"), std::string::npos) << said;
  EXPECT_NE(said.find("another session.secret stays silent too"), std::string::npos) << said;
  EXPECT_EQ(said.find("most likely"), std::string::npos) << "nothing heard blames nothing: " << said;
}

// A join whose local or host address is no endpoint fails at once, and its
// failure says which address it was.
TEST_F(JoinAttemptsTest, AnAddressThatIsNoEndpointIsNamedInTheFailure) {
  struct Case {
    const char* local;
    const char* host;
    const char* said;
  };
  const Case cases[] = {
      {"nowhere", "udp://127.0.0.1:9", "could not join udp://127.0.0.1:9: the local address 'nowhere' is not an endpoint"},
      {"udp://127.0.0.1:0", "nowhere", "could not join nowhere: the host address 'nowhere' is not an endpoint"},
  };
  for (const Case& c : cases) {
    objects_.clear();
    ScriptRef object = Object(clientClass_);
    objects_.push_back(object);
    ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->Connect(c.local, c.host).Empty());
    EXPECT_EQ(JoinFailure().View(), c.said);
    EXPECT_EQ(transport_.openedSockets, 0) << "no socket is opened for a join that cannot start";
  }
}

// A replica keeps the one socket it opened: a second join from the same
// local address uses it again, one from another local address is refused
// with a line naming both.
TEST_F(JoinAttemptsTest, ASecondJoinUsesTheSocketOfItsLocalAddressOnly) {
  ScriptRef object = Object(clientClass_);
  objects_.push_back(object);
  ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
  ASSERT_NE(client, nullptr);
  const std::string host = "udp://127.0.0.1:" + std::to_string(VacantPort());
  EXPECT_FALSE(client->Connect("udp://127.0.0.1:0", host).Empty());
  EXPECT_FALSE(client->Connect("udp://127.0.0.1:0", host).Empty());
  EXPECT_EQ(transport_.openedSockets, 1);
  LogCapture log;
  EXPECT_TRUE(client->Connect("udp://127.0.0.2:0", host).Empty());
  EXPECT_EQ(transport_.openedSockets, 1);
  bool said = false;
  for (const LogEntry& e : log.Entries()) {
    said = said || (e.level == 6 && e.text.find("127.0.0.1:0 already, not on udp://127.0.0.2:0") != std::string::npos);
  }
  EXPECT_TRUE(said) << log.Entries().size();
}

// Connecting and connected are read off the slot the replica's handle
// names, and only while the handle's generation is the slot's.
TEST_F(JoinAttemptsTest, ConnectingAndConnectedFollowTheSlotOfALiveHandle) {
  ScriptRef object = Object(clientClass_);
  objects_.push_back(object);
  ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
  ASSERT_NE(client, nullptr);
  ASSERT_FALSE(client->Connect("udp://127.0.0.1:0", "udp://127.0.0.1:" + std::to_string(VacantPort())).Empty());
  const ConnectionHandle made = client->handle;
  ASSERT_GE(made, 32u);
  EXPECT_TRUE(client->IsConnecting());
  EXPECT_FALSE(client->IsConnected());
  SessionManager::Instance()->Connections().EstablishSlot(static_cast<int32_t>(SlotIndexOf(made)));
  EXPECT_FALSE(client->IsConnecting());
  EXPECT_TRUE(client->IsConnected());
  for (const ConnectionHandle other : {SlotIndexOf(made), MakeConnectionHandle(GenerationOf(made) + 1, SlotIndexOf(made))}) {
    client->handle = other;  // no generation, or another one
    EXPECT_FALSE(client->IsConnecting()) << other;
    EXPECT_FALSE(client->IsConnected()) << other;
  }
  client->handle = made;
}

}  // namespace
}  // namespace engine
