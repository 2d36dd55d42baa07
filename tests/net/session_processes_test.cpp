// A host and a client in two processes on 127.0.0.1 (system-chosen port,
// test clock) through a relay that drops a seeded tenth of the datagrams:
// the handshake and the Welcome, remote calls both ways, a one-shot query
// outside the connection, the link figures, connection roles and a kick
// whose reason reaches the client's script.
//
// The two processes run in lock step over a socket pair: the host steps,
// tells the client what to do and waits (poll, bounded) for its report; no
// step waits on the clock.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/session_manager.h"
#include "net/session/session_objects.h"
#include "net/session/session_script_parts.h"
#include "net/session/session_settings.h"
#include "net/session/transport_bridge.h"
#include "net/support/class_table_channel.h"
#include "net/transport/loopback_check.h"
#include "net/transport/transport_clock.h"
#include "script/bitstream/value_serializers.h"
#include "tests/net/lossy_relay.h"
#include "tests/net/net_test_support.h"
#include "tests/net/process_control.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using nettest::LossyRelay;
using nettest::ManualClock;
using nettest::ReceiveAll;
using nettest::SendAll;
using nettest::SendText;
using nettest::SettingScope;
using platform::FieldMember;
using platform::MethodMember;

constexpr uint8_t kQuit = 0;
constexpr uint8_t kStep = 1;
constexpr uint8_t kCallHost = 2;
constexpr uint8_t kQuery = 3;
constexpr uint32_t kMaxReportBytes = 512;
constexpr uint32_t kLossSeed = 7;

// What each process's script saw.
struct Seen {
  ScriptRef connection;  // the host's view, or the client's host object
  int32_t calls = 0;
  ConnectionHandle callSender = 0;
  uint32_t senderDuringCall = 0;
  int32_t answer = 0;
  std::string kick;
  std::string error;
};
Seen g_seen;
NetPeerObject* g_peer = nullptr;
HostReplica* g_host = nullptr;

bool ReceiveText(int fd, std::string* text) { return nettest::ReceiveText(fd, text, kMaxReportBytes); }

bool RecordCall(ScriptObject*, uint32_t, int32_t count, uint64_t, ScriptValue* arguments, EngineString*) {
  ++g_seen.calls;
  if (count == 3) g_seen.answer = arguments[0].AsInt() + arguments[1].AsInt() + arguments[2].AsInt();
  g_seen.callSender = g_peer->CurrentSender();
  if (g_host != nullptr) g_seen.senderDuringCall = g_host->GetCurrentSender().value;
  return true;
}

class SessionProcessesTest : public testing_support::ScriptFixture {
 protected:
  // However the test ends, its session goes before the transport it runs
  // on: a session left up would point the next test at a freed bridge.
  void TearDown() override {
    g_seen = Seen{};
    SessionManager::Destroy();
    ClassTableChannel::Destroy();
    if (transport_) transport_->Shutdown();
    bridge_.reset();
    transport_.reset();
  }
  ~SessionProcessesTest() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (control_ >= 0) close(control_);
    g_seen = Seen{};
    g_peer = nullptr;
    g_host = nullptr;
    SetRemoteCallInvoker(nullptr);
  }

  // A script member of the class, run by the stand-in VM.
  void Implement(const ClassRef& scriptClass, std::string_view name, ScriptMemberFunction function) {
    Implement(scriptClass, NameHash(name), std::move(function));
  }
  void Implement(const ClassRef& scriptClass, uint32_t member, ScriptMemberFunction function) {
    ScriptVm::DeclareMember(scriptClass->Scope(), member, nullptr);
    vm_.ImplementMember(scriptClass->Scope(), member, std::move(function));
  }
  template <class Script>
  ClassRef Define(const char* name) {
    ClassRef made = Class(name);
    Script::Register(made.Get());
    return made;
  }

  // The classes both processes know: the session's own, a message class
  // with a remote method, and the query and reply classes.
  void DefineClasses() {
    hostClass_ = Define<HostReplicaScript>("Host");
    clientClass_ = Define<ClientReplicaScript>("Connector");
    viewClass_ = Define<ConnectionViewScript>("ConnectionView");
    remoteClass_ = Define<RemoteNetObjectScript>("HostObject");
    Define<PeerAddressScript>("PeerAddress");
    ClassLayout* layout = nullptr;
    ping_ = Class("Ping", &layout);
    for (const char* field : {"a", "b", "c"}) layout->AddMember(field, FieldMember, ScriptType::Int());
    platform::MemberInfo& method = layout->AddMember("ping", MethodMember, ScriptType::Void());
    method.AddAttribute(net_attributes::RemoteMethod);
    for (const char* p : {"a", "b", "c"}) method.parameters.push_back({EngineString(p), ScriptType::Int()});
    for (const std::string_view name : {kQueryClassName, kQueryReplyClassName}) {
      // Built by the environment: the replicas find them by name.
      const ClassRef made = environment_.BuildClass(name);
      ClassLayout* l = platform::LayoutOf(made.Get());
      l->AddMember("value", FieldMember, ScriptType::Int());
      l->AddMember(kQuerySenderMember, FieldMember, ScriptType::String());
      ScriptCodec* codec = RegisterScriptCodec(made->NameHash());
      codec->AddField(0);
      codec->scriptClass.Assign(made.Get());
      codec->creationMarker = ScriptCodec::CreateMissingInstance;  // received objects are made
    }
    const auto keepConnection = [](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
      g_seen.connection = ScriptRef(argv[0].AsObject());
      return true;
    };
    const auto keepReason = [](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
      g_seen.kick = argv[0].AsString() != nullptr ? std::string(argv[0].AsString()->View()) : std::string();
      return true;
    };
    Implement(hostClass_, "OnListen", [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) { return true; });
    Implement(hostClass_, "OnJoined", keepConnection);
    Implement(clientClass_, "OnConnected", keepConnection);
    Implement(viewClass_, "OnDisconnected", keepReason);
    Implement(remoteClass_, "OnDisconnected", keepReason);
    Implement(clientClass_, session_events::Error, [](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
      g_seen.error = argv[0].AsString() != nullptr ? std::string(argv[0].AsString()->View()) : std::string();
      return true;
    });
    Implement(clientClass_, session_events::QueryReply, [](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
      ScriptValue answer;
      platform::GetField(argv[0].AsObject(), 0, &answer);
      g_seen.answer = answer.AsInt();
      return true;
    });
    SetRemoteCallInvoker(&RecordCall);
  }

  ScriptRef Message(int32_t a, int32_t b, int32_t c) {
    ScriptRef message = Object(ping_);
    platform::SetField(message.Get(), 0, ScriptValue::FromInt(a));
    platform::SetField(message.Get(), 1, ScriptValue::FromInt(b));
    platform::SetField(message.Get(), 2, ScriptValue::FromInt(c));
    return message;
  }

  // The client's process: connects through the relay, steps when told and
  // answers with what its script saw.
  [[noreturn]] void RunClient(int control) {
    uint16_t relayPort = 0;
    if (!ReceiveAll(control, &relayPort, sizeof relayPort)) _exit(2);
    ManualClock clock;
    clock.Advance(1);
    SettingScope interval(session_settings::StatsIntervalMs, 0);
    Transport transport;
    TransportBridge bridge{&transport};
    if (!SessionManager::CreateWith(&bridge)) _exit(3);
    DefineClasses();
    ScriptRef replicaObject = Object(clientClass_);
    ClientReplica* client = ClientReplicaScript::NativeOf(replicaObject.Get());
    if (client == nullptr) _exit(4);
    g_peer = &client->core.NetPeer();
    g_peer->SetCallTarget(ping_, 3);
    const std::string host = "udp://127.0.0.1:" + std::to_string(relayPort);
    if (client->Connect("udp://127.0.0.1:0", host).Empty()) _exit(5);
    for (;;) {
      uint8_t command = 0;
      if (!ReceiveAll(control, &command, 1)) _exit(7);
      if (command == kQuit) break;
      auto* remote = RemoteNetObjectScript::NativeOf(g_seen.connection.Get());
      if (command == kCallHost && remote != nullptr) remote->Call(Message(10, 20, 30));
      if (command == kQuery) {
        const ScriptRef query = Object(environment_.Find(NameHash(kQueryClassName)));
        platform::SetField(query.Get(), 0, ScriptValue::FromInt(21));
        client->SendQuery(host, query);
      }
      SessionManager::Instance()->UpdateNetwork();
      vm_.EventQueue().Pump();
      int32_t stats = 0;
      for (uint32_t slot = 0; slot < 32; ++slot) stats += client->core.PeerStats().GetEntry(slot).valid;
      char report[256];
      std::snprintf(report, sizeof report, "joined=%d version=%d local=%u calls=%d sender=%u answer=%d stats=%d kick=%s",
                    g_peer->Joined() ? 1 : 0, client->core.Handshake().Finished() ? kProtocolVersion : 0,
                    remote != nullptr ? remote->GetLocalId().value : 0u, g_seen.calls, g_seen.callSender,
                    g_seen.answer, stats > 0 ? 1 : 0, g_seen.kick.c_str());
      if (!SendText(control, report)) _exit(8);
      clock.Advance(5);
      UpdateNetClock();
    }
    replicaObject.Reset();
    g_seen = Seen{};
    SessionManager::Destroy();
    ClassTableChannel::Destroy();
    transport.Shutdown();
    _exit(0);
  }

  ClassRef hostClass_, clientClass_, viewClass_, remoteClass_, ping_;
  // The host's, made after the fork.
  std::optional<Transport> transport_;
  std::optional<TransportBridge> bridge_;
  pid_t child_ = -1;
  int control_ = -1;
};

TEST_F(SessionProcessesTest, AClientJoinsCallsQueriesAndIsKicked) {
  LoopbackTransportSettings settings;
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  LossyRelay relay;
  relay.SetLoss(kLossSeed, 10);
  // Nothing with a thread exists yet: the child is a copy of one thread.
  child_ = fork();
  ASSERT_GE(child_, 0);
  if (child_ == 0) {
    close(pair[0]);
    RunClient(pair[1]);
  }
  close(pair[1]);
  control_ = pair[0];

  ManualClock clock;
  clock.Advance(1);
  Transport& transport = transport_.emplace();
  ASSERT_TRUE(SessionManager::CreateWith(&bridge_.emplace(&transport)));
  DefineClasses();
  ScriptRef hostObject = Object(hostClass_);
  HostReplica* host = HostReplicaScript::NativeOf(hostObject.Get());
  ASSERT_NE(host, nullptr);
  g_host = host;
  g_peer = &host->core.NetPeer();
  g_peer->SetCallTarget(ping_, 3);
  ClassLayout* handlerLayout = nullptr;
  const ClassRef handlerClass = Class("QueryHandler", &handlerLayout);
  Implement(handlerClass, "OnQueryReply", [this](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue* result) {
    ScriptValue question;
    platform::GetField(argv[0].AsObject(), 0, &question);
    const ScriptRef reply = Object(environment_.Find(NameHash(kQueryReplyClassName)));
    platform::SetField(reply.Get(), 0, ScriptValue::FromInt(question.AsInt() * 2));
    result->SetObject(reply.Get());
    return true;
  });
  host->queryHandler = Object(handlerClass);
  transport.SetServing(true);
  ASSERT_FALSE(host->Listen("udp://127.0.0.1:0").Empty());
  NetEndpoint address;
  ASSERT_TRUE(SessionManager::Instance()->Connections().GetSocketAddress(&address, host->socketIndex));
  relay.SetHost(address.firstPort);
  ASSERT_TRUE(SendAll(control_, &relay.port, sizeof relay.port));

  std::string client;
  const auto step = [&](uint8_t command) -> bool {
    relay.Pump();
    SessionManager::Instance()->UpdateNetwork();
    vm_.EventQueue().Pump();
    if (!SendAll(control_, &command, 1) || !ReceiveText(control_, &client)) return false;
    relay.Pump();
    clock.Advance(5);
    UpdateNetClock();
    return true;
  };
  const auto stepUntil = [&](auto&& done, uint8_t command = kStep, int32_t every = 0) -> bool {
    for (int32_t i = 0; i < 4000; ++i) {
      const bool send = i == 0 || (every > 0 && i % every == 0);
      if (!step(send ? command : kStep)) return false;
      if (done()) return true;
    }
    return false;
  };
  const auto has = [&](const std::string& part) { return client.find(part) != std::string::npos; };

  // The handshake, then the Welcome: the client knows its id on the host.
  ASSERT_TRUE(stepUntil([&] { return has("joined=1") && g_seen.connection.Get() != nullptr; })) << client;
  EXPECT_TRUE(has("version=8")) << client;
  ConnectionView* view = ConnectionViewScript::NativeOf(g_seen.connection.Get());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(stepUntil([&] { return has("local=" + std::to_string(view->handle) + " "); })) << client;

  // Roles: 0 and 5 change nothing on a connection, 3 gives it the full set.
  view->SetRole(0);
  view->SetRole(5);
  EXPECT_EQ(view->GetRole(), 0);
  view->SetRole(3);
  EXPECT_EQ(view->GetRole(), 3);
  host->SetRole(5);
  host->SetRole(6);
  EXPECT_EQ(host->GetRole(), 5);
  ASSERT_TRUE(stepUntil([&] { return has("stats=1"); })) << client;

  // Calls both ways; the receiver knows who called while the call runs.
  EXPECT_TRUE(view->Call(Message(1, 2, 3)));
  ASSERT_TRUE(stepUntil([&] { return has("calls=1 ") && has("answer=6"); })) << client;
  ASSERT_TRUE(stepUntil([&] { return g_seen.calls == 1; }, kCallHost)) << client;
  EXPECT_EQ(g_seen.answer, 60);
  EXPECT_EQ(g_seen.callSender, view->handle);
  EXPECT_EQ(g_seen.senderDuringCall, view->handle);
  EXPECT_EQ(host->GetCurrentSender().isHandle, 0) << "no call runs now";

  // A query outside the connection, asked again until a reply comes back.
  ASSERT_TRUE(stepUntil([&] { return has("answer=42"); }, kQuery, 40)) << client;

  // The kick: its reason reaches the client's script.
  EXPECT_TRUE(view->Disconnect(KickReason));
  ASSERT_TRUE(stepUntil([&] { return has("kick=" + std::string(KickReason)); })) << client;
  EXPECT_GT(relay.dropped, 0);

  const uint8_t quit = kQuit;
  ASSERT_TRUE(SendAll(control_, &quit, 1));
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace engine
