#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/stream.h"
#include "net/replication/declaration_queries.h"
#include "net/replication/entity_replicator.h"
#include "net/session/path_text.h"
#include "net/session/session_manager.h"
#include "net/session/query_messages.h"
#include "net/session/session_objects.h"
#include "net/session/session_script_parts.h"
#include "net/support/class_table_channel.h"
#include "platform/scriptvm/class_layout.h"
#include "script/bitstream/value_serializers.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_test_support.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

using testing_support::FakeSessionTransport;

// Replicas over a session manager whose transport is a stand-in.
class SessionReplicasTest : public testing_support::ScriptFixture {
 protected:
  SessionReplicasTest() {
    EXPECT_TRUE(SessionManager::CreateWith(&transport));
    clientClass = Define<ClientReplicaScript>("Connector");
    hostClass = Define<HostReplicaScript>("Host");
    viewClass = Define<ConnectionViewScript>("ConnectionView");
    remoteClass = Define<RemoteNetObjectScript>("HostObject");
  }
  ~SessionReplicasTest() override {
    objects_.clear();
    SessionManager::Destroy();
    ClassTableChannel::Destroy();
    SessionScriptClasses().ReleaseAll(nullptr, false);
  }
  template <class Script>
  ClassRef Define(const char* name) {
    ClassRef made = Class(name);
    Script::Register(made.Get());
    return made;
  }
  void Implement(const ClassRef& scriptClass, std::string_view name, ScriptMemberFunction function) {
    Implement(scriptClass, NameHash(name), std::move(function));
  }
  void Implement(const ClassRef& scriptClass, uint32_t member, ScriptMemberFunction function) {
    ScriptVm::DeclareMember(scriptClass->Scope(), member, nullptr);
    vm_.ImplementMember(scriptClass->Scope(), member, std::move(function));
  }
  ConnectionManager& Connections() { return SessionManager::Instance()->Connections(); }

  FakeSessionTransport transport;
  ClassRef clientClass, hostClass, viewClass, remoteClass;
};

// A client replica is active from its making to its end.
TEST_F(SessionReplicasTest, AClientReplicaIsActiveForItsLife) {
  EXPECT_FALSE(IsClientReplicaActive());
  {
    ClientReplica replica;
    EXPECT_TRUE(IsClientReplicaActive());
  }
  EXPECT_FALSE(IsClientReplicaActive());
}

// The session may end before the replicas its scripts hold (a program's
// shutdown ends its session first): their callables leave the connection
// manager's lists as it stops, so no usage error is reported, and the
// replicas go later without touching the session.
TEST_F(SessionReplicasTest, ReplicasThatOutliveTheSessionLeaveNoCallablesInItsLists) {
  ScriptRef host = Object(hostClass);
  ScriptRef client = Object(clientClass);
  ASSERT_NE(HostReplicaScript::NativeOf(host.Get()), nullptr);
  ASSERT_NE(ClientReplicaScript::NativeOf(client.Get()), nullptr);
  EXPECT_GT(Connections().AfterFrameUpdate().Size(), 0);
  LogCapture log;
  SessionManager::Destroy();
  EXPECT_FALSE(log.Contains("callbacks left")) << "the replicas' callables were taken out first";
  host.Reset();
  client.Reset();
  EXPECT_TRUE(SessionManager::CreateWith(&transport)) << "for the fixture's end";
}

TEST_F(SessionReplicasTest, ADetachReachesTheConnectionObjectBeforeTheReplica) {
  ScriptRef object = Object(clientClass);
  objects_.push_back(object);
  ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
  ASSERT_NE(client, nullptr);
  ScriptRef connection;
  Implement(clientClass, "OnConnected", [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
    connection = ScriptRef(argv[0].AsObject());
    return true;
  });
  ConnectionHandle seenByConnection = 1;
  Implement(remoteClass, "OnDisconnected", [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
    seenByConnection = client->handle;  // the replica has not been told yet
    return true;
  });
  const ConnectionHandle handle = MakeConnectionHandle(3, 2);
  client->OnPeerJoined(handle);
  ASSERT_NE(connection.Get(), nullptr);
  RemoteNetObject* remote = RemoteNetObjectScript::NativeOf(connection.Get());
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->handle, handle);
  EXPECT_EQ(client->core.NetPeer().ListenerCount(), 2);

  client->core.NetPeer().Detach(handle, 0);
  EXPECT_EQ(seenByConnection, handle);
  EXPECT_EQ(client->handle, 0u);
  connection.Reset();
}

TEST_F(SessionReplicasTest, RolesAndDisconnectsActOnlyOnEstablishedConnections) {
  ScriptRef object = Object(hostClass);
  objects_.push_back(object);
  HostReplica* host = HostReplicaScript::NativeOf(object.Get());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->GetRole(), 1);
  // The host's role: 1 to 5 stored (5 leaves the transport switch), others not.
  transport.globalFlag = true;
  host->SetRole(5);
  EXPECT_EQ(host->GetRole(), 5);
  EXPECT_TRUE(transport.globalFlag);
  host->SetRole(6);
  host->SetRole(0);
  EXPECT_EQ(host->GetRole(), 5);
  host->SetRole(1);
  EXPECT_FALSE(transport.globalFlag);
  host->SetRole(2);
  EXPECT_TRUE(transport.globalFlag);

  // Call-target slots from scripts: outside 0..63 a script error, nothing changed.
  EXPECT_TRUE(host->SetCallTarget(viewClass, 63));
  vm_.ClearError();
  EXPECT_FALSE(host->SetCallTarget(remoteClass, 64));
  EXPECT_NE(vm_.GetError().code, 0);
  vm_.ClearError();
  EXPECT_FALSE(host->ClearCallTarget(-1));
  EXPECT_NE(vm_.GetError().code, 0);
  EXPECT_EQ(host->core.NetPeer().CallTargetSlot(63)->Get(), viewClass.Get());
  EXPECT_EQ(host->core.NetPeer().FindCallTarget(remoteClass.Get()), kNoCallTarget);
  vm_.ClearError();

  // A connection still connecting: a disconnect is logged only.
  SmallList8 none;
  const ConnectionHandle connecting = Connections().Connect(0, testing_support::SomePeerEndpoint(), none, {});
  ScriptConnectionView* view = ScriptConnectionView::Create();
  view->Bind(&host->core);
  view->handle = connecting;
  {
    LogCapture log;
    EXPECT_FALSE(view->Disconnect("why"));
    EXPECT_TRUE(log.Contains("is not established"));
  }
  EXPECT_EQ(vm_.GetError().code, 0);
  EXPECT_TRUE(transport.disconnects.empty());
  view->SetRole(0);
  view->SetRole(5);
  EXPECT_EQ(view->GetRole(), 0);
  {
    // Nor does a role a connection that is not up yet.
    LogCapture log;
    view->SetRole(3);
    EXPECT_EQ(view->GetRole(), 0);
    EXPECT_TRUE(log.Contains("slot " + std::to_string(SlotIndexOf(connecting)) + " generation " +
                             std::to_string(GenerationOf(connecting))));
  }

  // A stale handle has no address.
  view->handle = MakeConnectionHandle(GenerationOf(connecting) + 1, SlotIndexOf(connecting));
  EXPECT_TRUE(view->GetAddress().Empty());
  EXPECT_FALSE(view->Call(ScriptRef()));
  ScriptConnectionView::Release(view);
}

// Roles 1 and 2 give a connection the reduced handler set, 3 and 4 the full
// one; 3 holds the client's entity events back and 4 lets them through.
TEST_F(SessionReplicasTest, AConnectionsRoleChoosesItsHandlersAndWhetherItsEventsAreHeld) {
  ScriptRef object = Object(hostClass);
  objects_.push_back(object);
  HostReplica* host = HostReplicaScript::NativeOf(object.Get());
  ASSERT_NE(host, nullptr);
  EntityReplicator* replicator = host->core.Replicator();
  ASSERT_NE(replicator, nullptr);
  SmallList8 none;
  const ConnectionHandle handle = Connections().Connect(0, testing_support::SomePeerEndpoint(), none, {});
  Connections().SetSlotState(static_cast<int32_t>(SlotIndexOf(handle)), 3, 0);
  const int32_t slot = replicator->AddClient(handle);
  ASSERT_GE(slot, 0);
  ScriptConnectionView* view = ScriptConnectionView::Create();
  view->Bind(&host->core);
  view->handle = handle;
  struct Case {
    int32_t role;
    bool full;
    bool muted;
  };
  for (const Case c : {Case{3, true, true}, Case{1, false, true}, Case{4, true, false}, Case{2, false, false}}) {
    view->SetRole(c.role);
    EXPECT_EQ(view->GetRole(), c.role);
    const SmallList8& expected = c.full ? host->core.HandlersFull() : host->core.HandlersReduced();
    const ConnectionSlot* held = Connections().FindSlot(handle);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->handlers.itemCount, expected.itemCount) << c.role;
    EXPECT_EQ(replicator->ClientEventsMuted(slot), c.muted) << c.role;
  }
  ScriptConnectionView::Release(view);
}

// What a client replica says names what it is about: the text that did not
// parse, the query's class with its sequence id, a recording's stop.
TEST_F(SessionReplicasTest, AClientReplicasLinesNameWhatTheyAreAbout) {
  ScriptRef object = Object(clientClass);
  objects_.push_back(object);
  ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
  ASSERT_NE(client, nullptr);
  LogCapture log;
  struct Case {
    const char* local;
    const char* host;
    const char* named;
  };
  for (const Case c : {Case{"nowhere at all", "udp://127.0.0.1:9", "the local address 'nowhere at all'"},
                       Case{"udp://127.0.0.1:0", "no host here", "the host address 'no host here'"}}) {
    log.Clear();
    EXPECT_TRUE(client->Connect(c.local, c.host).Empty());
    EXPECT_TRUE(log.Contains(std::string(c.named) + " is not an endpoint")) << c.named;
  }

  const uint32_t limit = GetLogLevelLimit();
  SetLogLevelLimit(1);
  log.Clear();
  client->SendQuery("udp://127.0.0.1:9", ScriptRef());
  SetLogLevelLimit(limit);
  bool named = false;
  for (const LogEntry& entry : log.Entries()) {
    if (entry.message.rfind("query ", 0) == 0 && entry.arguments.size() == 2) named = entry.arguments[1] == kQueryClassName;
  }
  EXPECT_TRUE(named) << "the query's line names its class after the sequence id";

  const ConnectionHandle handle = MakeConnectionHandle(1, 4);
  client->handle = handle;
  client->SetRecordingName("match one");
  MemoryStream stream;
  ASSERT_TRUE(client->core.Replicator()->AddRecorderOnStream(handle, &stream, "match one"));
  log.Clear();
  client->StopRecording();
  EXPECT_EQ(client->core.Replicator()->FindRecorder(handle), nullptr);
  EXPECT_TRUE(log.Contains("recording to match one stopped"));
  client->handle = 0;
}

// The host's connection objects answer the session's times and the
// process's own id as the client's object for its host does.
TEST_F(SessionReplicasTest, AHostsConnectionTellsTheSessionTimeAndItsOwnId) {
  ScriptRef object = Object(hostClass);
  objects_.push_back(object);
  HostReplica* host = HostReplicaScript::NativeOf(object.Get());
  ASSERT_NE(host, nullptr);
  ScriptConnectionView* view = ScriptConnectionView::Create();
  view->Bind(&host->core);
  host->core.Replicator()->SetTimeBase(0x2'0000'0000ull);
  // The clock runs between the calls: the view's time lies between two reads.
  const uint64_t before = host->core.Replicator()->SessionTime();
  const uint64_t time = view->GetTime();
  EXPECT_LE(before, time);
  EXPECT_LE(time, host->core.Replicator()->SessionTime());
  EXPECT_GE(time, 0x2'0000'0000ull);
  const PeerRef own = view->GetLocalId();
  EXPECT_EQ(own.isHandle, 1u);
  EXPECT_EQ(own.value, host->core.NetPeer().LocalPeerId());
  ScriptConnectionView::Release(view);
}

TEST_F(SessionReplicasTest, APeerThatAttachesIsNamedToTheHostsScriptByItsId) {
  ScriptRef object = Object(hostClass);
  objects_.push_back(object);
  HostReplica* host = HostReplicaScript::NativeOf(object.Get());
  ASSERT_NE(host, nullptr);
  Define<PeerAddressScript>("PeerAddress");
  std::vector<PeerRef> named;
  Implement(hostClass, session_events::PeerId, [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
    const PeerRef* id = argc == 1 ? PeerAddressScript::NativeOf(argv[0].AsObject()) : nullptr;
    named.push_back(id != nullptr ? *id : PeerRef{});
    return true;
  });
  const ConnectionHandle handle = MakeConnectionHandle(2, 7);
  host->core.NetPeer().Attach(handle);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].isHandle, 1u);
  EXPECT_EQ(named[0].value, handle);
  host->core.NetPeer().Detach(handle, 0);
}

// A one-shot query goes to its address outside any connection, its trace
// naming the query class; a reply is taken only when it names the reply
// class's members, and one that names another class is dropped quietly.
TEST_F(SessionReplicasTest, AQueryGoesOutOfBandAndOnlyAReplyOfTheReplyClassIsTaken) {
  struct Codecs {
    ~Codecs() {
      for (std::string_view name : {kQueryClassName, kQueryReplyClassName}) UnregisterValueSerializer(NameHash(name));
    }
  } codecs;
  std::vector<ClassRef> bodies;
  for (const std::string_view name : {kQueryClassName, kQueryReplyClassName}) {
    const ClassRef made = environment_.BuildClass(name);
    ClassLayout* layout = platform::LayoutOf(made.Get());
    // Their replicated members differ, so the two classes hash apart.
    layout->AddMember(name == kQueryClassName ? "asked" : "answer", platform::FieldMember, ScriptType::Int())
        .AddAttribute(net_attributes::ReplicatedField);
    layout->AddMember(kQuerySenderMember, platform::FieldMember, ScriptType::String());
    ScriptCodec* codec = RegisterScriptCodec(made->NameHash());
    ASSERT_NE(codec, nullptr);
    codec->AddField(0);
    codec->scriptClass.Assign(made.Get());
    codec->creationMarker = ScriptCodec::CreateMissingInstance;
    bodies.push_back(made);
  }
  ASSERT_NE(QueryBodyHash(kQueryClassName), QueryBodyHash(kQueryReplyClassName));
  ScriptRef object = Object(clientClass);
  objects_.push_back(object);
  ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
  ASSERT_NE(client, nullptr);
  std::vector<int32_t> answers;
  Implement(clientClass, session_events::QueryReply, [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
    ScriptValue answer;
    platform::GetField(argv[0].AsObject(), 0, &answer);
    answers.push_back(answer.AsInt());
    return true;
  });

  const ScriptRef query = Object(bodies[0]);
  platform::SetField(query.Get(), 0, ScriptValue::FromInt(21));
  {
    LogCapture log;
    EXPECT_TRUE(client->SendQuery("udp://127.0.0.1:4000", query));
    EXPECT_TRUE(log.Contains(" of " + std::string(kQueryClassName) + " sent"));
  }
  EXPECT_EQ(transport.unconnected.size(), 1u);
  EXPECT_EQ(SessionManager::Instance()->HostReplica(), static_cast<OutOfBandSource*>(client));

  const auto reply = [&](std::string_view className, const ScriptRef& body) {
    std::vector<uint8_t> bytes(256, 0);
    BitWriter writer;
    writer.Init(1);
    BitBufferView view{bytes.data(), 256};
    writer.AttachBuffer(&view, 0, 0);
    EXPECT_TRUE(WriteQueryBody(&writer, className, kQueryReplyValueKey, body.Get(), nullptr));
    BitReader reader;
    reader.Init(1);
    ConstBitBufferView in{bytes.data(), 256};
    reader.AttachBuffer(&in, 0, writer.BitsWritten());
    client->OnQueryReply(NetEndpoint::FromText("udp://127.0.0.1:4000"), &reader);
    vm_.EventQueue().Pump();
  };
  reply(kQueryClassName, query);
  EXPECT_TRUE(answers.empty()) << "a reply naming the query class is not the reply";
  EXPECT_STREQ(GetReaderErrorText(), "");
  const ScriptRef answer = Object(bodies[1]);
  platform::SetField(answer.Get(), 0, ScriptValue::FromInt(42));
  reply(kQueryReplyClassName, answer);
  EXPECT_EQ(answers, std::vector<int32_t>{42});
  ClearWriterErrorText();
}

// A client records its connection under the name its script set: the
// recorder starts when the peer attaches (none without a name) and goes
// when the script stops it, and a detach forgets the name. Each step says
// what it did: no connection is a warning, a connection without a recorder
// an error.
TEST_F(SessionReplicasTest, AClientRecordsItsConnectionUnderTheNameItsScriptSet) {
  engine::testing::TempFolder folder("client-recording");
  ASSERT_TRUE(folder.Ok());
  ScriptRef object = Object(clientClass);
  objects_.push_back(object);
  ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
  ASSERT_NE(client, nullptr);
  EntityReplicator* replicator = client->core.Replicator();
  ASSERT_NE(replicator, nullptr);
  const auto said = [](const LogCapture& log, uint32_t level, const std::string& text) {
    for (const LogEntry& e : log.Entries())
      if (e.level == level && e.text.find(text) != std::string::npos) return true;
    return false;
  };
  const ConnectionHandle handle = MakeConnectionHandle(3, 4);
  {
    LogCapture log;
    client->StopRecording();
    EXPECT_TRUE(said(log, 4, "no connection to stop recording"));
  }
  client->OnPeerAttached(handle);
  EXPECT_EQ(replicator->FindRecorder(handle), nullptr) << "no name, no recorder";

  const std::string file = folder.Path("session.rec");
  {
    LogCapture log;
    client->SetRecordingName(file);
    client->OnPeerAttached(handle);
    EXPECT_TRUE(said(log, 3, "recording to " + file));
  }
  ASSERT_NE(replicator->FindRecorder(handle), nullptr);
  client->handle = handle;
  {
    LogCapture log;
    client->StopRecording();
    EXPECT_TRUE(said(log, 3, "recording to " + file));
    EXPECT_EQ(replicator->FindRecorder(handle), nullptr);
    client->StopRecording();
    EXPECT_TRUE(said(log, 5, "the connection has no recorder"));
  }

  // A detach forgets the name: the next connection is not recorded unasked.
  client->OnPeerDetached(handle);
  EXPECT_TRUE(client->recordingName.Empty());
  client->OnPeerAttached(handle);
  EXPECT_EQ(replicator->FindRecorder(handle), nullptr);
}

}  // namespace
}  // namespace engine
