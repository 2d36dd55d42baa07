#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "engine/stream.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/replicated_values.h"
#include "net/replication/timed_fields.h"
#include "net/session/path_text.h"
#include "net/session/recording_stream.h"
#include "net/session/remote_call_codec.h"
#include "net/session/replica_core.h"
#include "net/support/class_table_channel.h"
#include "script/bitstream/message_header.h"
#include "tests/net/net_test_support.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_pair.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using platform::MethodMember;
using testing_support::BitStreamBuffer;
using testing_support::SessionPair;

// Records what it is told; a callback may act on the table meanwhile.
class Listener : public SessionListener {
 public:
  Listener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnPeerAttached(ConnectionHandle) override { log_->push_back(name_ + " attached"); }
  void OnPeerJoined(ConnectionHandle) override { log_->push_back(name_ + " joined"); }
  void OnPeerDetached(ConnectionHandle) override {
    log_->push_back(name_ + " detached");
    if (onDetached) onDetached();
  }
  std::function<void()> onDetached;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// A host core and a client core over a pair of connection managers. The
// shared object-message handler is one per process: the one the host makes
// serves both here, so the client reserves its ids as a second process
// would.
class SessionComponentTest : public testing_support::ScriptFixture {
 protected:
  SessionComponentTest() {
    ClassLayout* layout = nullptr;
    target = Class("Ping", &layout);
    platform::MemberInfo& method = layout->AddMember("ping", MethodMember, ScriptType::Void());
    method.AddAttribute(net_attributes::RemoteMethod);
    for (const char* name : {"a", "b", "c"}) method.parameters.push_back({EngineString(name), ScriptType::Int()});
    owner = Object(target);
    host.Init(owner, &pair.host, true);
    client.Init(Object(target), &pair.client, false);
    pair.client.MessageIds().Acquire(kClassTableMessageKey, ClassTableChannel::kMessageCount);
    host.NetPeer().AddListener(&hostListener);
    client.NetPeer().AddListener(&clientListener);
  }
  ~SessionComponentTest() override {
    SetRemoteCallInvoker(nullptr);
    host.Release();
    client.Release();
    ClassTableChannel::Destroy();
  }
  void Join() {
    SmallList8 defaults, outgoing;
    defaults.FindOrAdd(kHandshakeKey, &host.Handshake());
    outgoing.FindOrAdd(kHandshakeKey, &client.Handshake());
    pair.Connect(&defaults, outgoing);
    pair.Pump();
  }
  // Message `local` of the component, written by `write`.
  template <class F>
  bool Receive(ReplicaCore* core, ConnectionHandle handle, int32_t local, F&& write) {
    BitStreamBuffer stream(0, 256);
    stream.writer.WriteInt32(kMessageIdKey, kMessageIdBits, core->NetPeer().FirstMessageId() + local);
    write(&stream.writer);
    BitReader reader = stream.Reader();
    return core->NetPeer().OnMessage(handle, &reader, 0);
  }
  RpcCall Call(int32_t a) {
    RpcCall call;
    call.target = ClassOrObjectRef::FromClass(target);
    call.path.Push(static_cast<uint32_t>(platform::FindLayout(target.Get())->FindMember("ping")) * 2);
    for (int32_t k = 0; k < 3; ++k) call.arguments.push_back(ScriptValue::FromInt(a + k));
    return call;
  }

  SessionPair pair;
  ClassRef target;
  ScriptRef owner;
  ReplicaCore host;
  ReplicaCore client;
  std::vector<std::string> log;
  Listener hostListener{&log, "host"};
  Listener clientListener{&log, "client"};
};

TEST_F(SessionComponentTest, AClientJoinsWithHelloAndWelcome) {
  host.Session() = {0x1234567890ull, 30};
  {
    LogCapture lines;
    Join();
    // Each side says what it sent and received, as information.
    for (const char* said : {"Hello sent to", "Hello from", "Welcome sent to", "Welcome from"}) {
      const std::vector<LogEntry> entries = lines.Entries();
      const auto found = std::find_if(entries.begin(), entries.end(),
                                      [&](const LogEntry& e) { return e.text.find(said) != std::string::npos; });
      ASSERT_NE(found, entries.end()) << said;
      EXPECT_EQ(found->level, 3u) << said;
    }
  }
  EXPECT_EQ(log, (std::vector<std::string>{"client attached", "host attached", "host joined", "client joined"}));
  EXPECT_TRUE(client.NetPeer().Joined());
  EXPECT_EQ(client.NetPeer().LocalPeerId(), pair.hostHandle);
  EXPECT_EQ(client.NetPeer().HostHandle(), pair.clientHandle);
  EXPECT_EQ(client.Session().value, 0x1234567890ull);
  EXPECT_EQ(client.Session().tickRate, 30);
  EXPECT_EQ(host.NetPeer().PeerCount(), 1);

  // A second Welcome while joined is refused.
  EXPECT_FALSE(Receive(&client, pair.clientHandle, kWelcomeMessage, [](BitWriter*) {}));

  log.clear();
  pair.client.SetSlotState(0, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"client detached"}));
  EXPECT_FALSE(client.NetPeer().Joined());
  EXPECT_EQ(client.Session().value, 0u);
}

// The replicator handles no session message: one that reaches it is
// answered as not handled, after a line that says whose its id was.
TEST_F(SessionComponentTest, TheReplicationHandlerNamesAndRefusesEveryMessage) {
  const SmallList8& full = host.HandlersFull();
  SlotHandler* replication = nullptr;
  for (int32_t i = 0; i < full.itemCount; ++i) {
    if (full.keys[i] == kReplicationKey) replication = full.items[i];
  }
  ASSERT_NE(replication, nullptr);
  const int32_t owned = host.NetPeer().FirstMessageId();  // the session component's
  ASSERT_LT(owned, pair.host.MessageIds().EntryCount());
  struct Case {
    int32_t id;  // -1: too few bits for one
    const char* said;
  };
  char foreign[64];
  std::snprintf(foreign, sizeof foreign, "id %d belongs to key 0x%08x", owned,
                pair.host.MessageIds().EntryAt(owned).key);
  for (const Case c : {Case{owned, foreign}, Case{31, "id 31 is outside"}, Case{-1, nullptr}}) {
    BitStreamBuffer stream(0, 16);
    if (c.id >= 0) {
      stream.writer.WriteInt32(kMessageIdKey, kMessageIdBits, c.id);
    } else {
      stream.writer.WriteInt32B(kMessageIdKey, 3, 0);
    }
    BitReader reader = stream.Reader();
    LogCapture log;
    EXPECT_FALSE(replication->OnMessage(pair.hostHandle, &reader, 0)) << c.id;
    if (c.said != nullptr) {
      EXPECT_TRUE(log.Contains(c.said)) << c.said;
    } else {
      EXPECT_TRUE(reader.errorFlag);
      EXPECT_NE(std::string(GetReaderErrorText()).find("replication"), std::string::npos);
      ClearReaderErrorText();
    }
  }
}

TEST_F(SessionComponentTest, TheTickRateIsClampedToEightBits) {
  for (const auto& [sent, read] : {std::pair{-1, 0}, std::pair{300, 255}, std::pair{255, 255}}) {
    SCOPED_TRACE(sent);
    host.Session().tickRate = sent;
    Join();
    EXPECT_EQ(client.Session().tickRate, read);
    pair.client.SetSlotState(0, 0, 0);
    pair.host.SetSlotState(0, 0, 0);
  }
}

TEST_F(SessionComponentTest, HelloAtAClientAndWelcomeAtTheHostAreRefused) {
  Join();
  log.clear();
  EXPECT_FALSE(Receive(&client, pair.clientHandle, kHelloMessage, [](BitWriter*) {}));
  EXPECT_FALSE(Receive(&host, pair.hostHandle, kWelcomeMessage, [](BitWriter*) {}));
  EXPECT_FALSE(Receive(&host, pair.hostHandle, 2, [](BitWriter*) {}));  // unused
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(client.NetPeer().Joined());
  EXPECT_EQ(host.NetPeer().PeerCount(), 1);
}

// An id is the component's only inside its own block of the table: one of
// another block is left for its owner without a line, one past the table
// is logged, and neither changes the session.
TEST_F(SessionComponentTest, IdsOfAnotherBlockOrPastTheTableAreRefused) {
  Join();
  log.clear();
  const IdRangeTable& ids = pair.host.MessageIds();
  int32_t foreign = -1;
  for (int32_t id = 0; id < ids.EntryCount() && foreign < 0; ++id) {
    if (ids.EntryAt(id).key != kSessionComponentKey) foreign = id;
  }
  ASSERT_GE(foreign, 0);
  ASSERT_LT(ids.EntryCount(), 32);
  const auto deliver = [&](int32_t id) {
    BitStreamBuffer stream(0, 256);
    stream.writer.WriteInt32(kMessageIdKey, kMessageIdBits, id);
    BitReader reader = stream.Reader();
    return host.NetPeer().OnMessage(pair.hostHandle, &reader, 0);
  };
  {
    LogCapture lines;
    EXPECT_FALSE(deliver(foreign));
    EXPECT_EQ(lines.Count(), 0u);
  }
  LogCapture lines;
  EXPECT_FALSE(deliver(ids.EntryCount()));
  EXPECT_TRUE(lines.Contains("session message id " + std::to_string(ids.EntryCount()) + " is outside the id table"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(host.NetPeer().PeerCount(), 1);
}

TEST_F(SessionComponentTest, DetachTellsListenersInReverseButNotOnesRemovedMeanwhile) {
  Listener second{&log, "second"};
  Listener third{&log, "third"};
  host.NetPeer().AddListener(&second);
  host.NetPeer().AddListener(&third);
  // The last listener is told first and takes the middle one out.
  third.onDetached = [&] { host.NetPeer().RemoveListener(&second); };
  host.NetPeer().Detach(MakeConnectionHandle(9, 4), 0);  // never attached
  EXPECT_EQ(log, (std::vector<std::string>{"third detached", "host detached"}));

  // A watcher bound twice is listed twice; its end removes both entries.
  {
    ReplicaWatcher watcher;
    watcher.Bind(&host);
    watcher.Bind(&host);
    EXPECT_EQ(host.NetPeer().ListenerCount(), 4);
  }
  EXPECT_EQ(host.NetPeer().ListenerCount(), 2);
}

// A host replica freed while a client is connected, as a script's
// collection frees it before the session ends: its connections and the
// defaults for incoming ones let go of its handlers when it is released,
// detaching them while they stand, so that ending the session afterwards,
// or a connection that comes in, calls nothing of it (the sanitizer build
// sees a call into the freed core). A client replica freed the same way
// leaves its connection too.
TEST_F(SessionComponentTest, AReplicaReleasedWithOpenConnectionsIsNeverCalledAgain) {
  for (const bool hostGoes : {true, false}) {
    SCOPED_TRACE(hostGoes ? "the host's replica goes" : "the client's replica goes");
    SessionPair other;
    auto hostCore = std::make_unique<ReplicaCore>();
    auto clientCore = std::make_unique<ReplicaCore>();
    hostCore->Init(owner, &other.host, true, false);
    clientCore->Init(Object(target), &other.client, false, false);
    clientCore->Handshake().SetNextHandlers(&clientCore->HandlersFull());
    std::vector<std::string> told;
    Listener hostSide{&told, "host"}, clientSide{&told, "client"};
    hostCore->NetPeer().AddListener(&hostSide);
    clientCore->NetPeer().AddListener(&clientSide);
    SmallList8 defaults, outgoing;
    defaults.FindOrAdd(kHandshakeKey, &hostCore->Handshake());
    outgoing.FindOrAdd(kHandshakeKey, &clientCore->Handshake());
    other.Connect(&defaults, outgoing);
    other.Pump();
    ASSERT_TRUE(clientCore->NetPeer().Joined());
    ASSERT_EQ(hostCore->NetPeer().PeerCount(), 1);
    ConnectionManager& side = hostGoes ? other.host : other.client;
    const ConnectionHandle handle = hostGoes ? other.hostHandle : other.clientHandle;
    std::unique_ptr<ReplicaCore>& going = hostGoes ? hostCore : clientCore;
    const SlotHandler* own[] = {&going->Handshake(), &going->PeerStats(), &going->NetPeer()};
    ASSERT_GE(side.FindSlot(handle)->handlers.Find(&going->NetPeer()), 0);

    told.clear();
    going.reset();
    // Told while it stood; the connection stays, without the core's handlers.
    EXPECT_EQ(told, (std::vector<std::string>{hostGoes ? "host detached" : "client detached"}));
    ASSERT_TRUE(side.IsEstablished(handle));
    for (const SlotHandler* gone : own) {
      EXPECT_LT(side.FindSlot(handle)->handlers.Find(gone), 0);
      EXPECT_LT(side.DefaultHandlers().Find(gone), 0);
    }
    // A connection coming in meets no handler of the freed core.
    if (hostGoes) {
      other.host.SetSlotState(1, 3, 0);
      EXPECT_TRUE(other.host.IsEstablished(other.host.HandleOfIndex(1)));
    }
    told.clear();
    other.host.DisconnectAll(reason_names::Stop);
    other.client.DisconnectAll(reason_names::Stop);
    // Only the replica that stayed is told its connection went.
    EXPECT_EQ(told, (std::vector<std::string>{hostGoes ? "client detached" : "host detached"}));
    if (hostCore != nullptr) hostCore->Release();
    if (clientCore != nullptr) clientCore->Release();
  }
}

TEST_F(SessionComponentTest, CallsRunOnBothSidesWithTheSenderKnownDuringTheCall) {
  static ConnectionHandle seenSender = 0;
  static NetPeerObject* running = nullptr;
  static std::vector<int32_t> seen;
  SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue* arguments, EngineString*) {
    seenSender = running->CurrentSender();
    seen.push_back(arguments[0].AsInt() * 100 + arguments[2].AsInt());
    return true;
  });
  Join();
  host.NetPeer().SetCallTarget(target, 3);
  client.NetPeer().SetCallTarget(target, 3);
  EXPECT_EQ(client.NetPeer().FindCallTarget(target.Get()), 3);

  running = &host.NetPeer();
  seen.clear();
  EXPECT_TRUE(client.NetPeer().SendRemoteCall(pair.clientHandle, 3, Call(1)));
  pair.Pump();
  EXPECT_EQ(seen, (std::vector<int32_t>{103}));
  EXPECT_EQ(seenSender, pair.hostHandle);
  EXPECT_EQ(host.NetPeer().CurrentSender(), 0u);

  running = &client.NetPeer();
  EXPECT_TRUE(host.NetPeer().SendRemoteCall(pair.hostHandle, 3, Call(5)));
  pair.Pump();
  EXPECT_EQ(seen, (std::vector<int32_t>{103, 507}));
  EXPECT_EQ(seenSender, pair.clientHandle);
  EXPECT_EQ(client.NetPeer().CurrentSender(), 0u);
}

// The call's trace lines name its class and path, and the slot and size it
// went out with; above the trace level nothing is described.
TEST_F(SessionComponentTest, RemoteCallTracesNameTheCallAndItsSlot) {
  SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue*, EngineString*) { return true; });
  Join();
  host.NetPeer().SetCallTarget(target, 3);
  client.NetPeer().SetCallTarget(target, 3);
  const uint32_t limit = GetLogLevelLimit();
  LogCapture logs;
  SetLogLevelLimit(1);
  EXPECT_TRUE(client.NetPeer().SendRemoteCall(pair.clientHandle, 3, Call(1)));
  SetLogLevelLimit(2);
  EXPECT_TRUE(client.NetPeer().SendRemoteCall(pair.clientHandle, 3, Call(2)));
  SetLogLevelLimit(limit);
  pair.Pump();
  std::vector<std::string> traces;
  for (const LogEntry& entry : logs.Entries())
    if (entry.text.find("remote call") != std::string::npos && entry.level == 1) traces.push_back(entry.text);
  ASSERT_EQ(traces.size(), 2u) << testing::PrintToString(traces);
  EXPECT_NE(traces[0].find("Ping.ping"), std::string::npos) << traces[0];
  const std::string slot = "slot " + std::to_string(SlotIndexOf(pair.clientHandle)) + ",";
  EXPECT_NE(traces[1].find(".ping"), std::string::npos) << traces[1];
  EXPECT_NE(traces[1].find(slot), std::string::npos) << traces[1];
}

// The remote calls a recording holds, frame by frame.
std::vector<const RemoteCallCommand*> RecordedCalls(RecordingReader* reader, std::vector<RecordedFrame>* frames) {
  while (const RecordedFrame* frame = reader->ReadFrame()) frames->push_back(*frame);
  std::vector<const RemoteCallCommand*> calls;
  for (const RecordedFrame& frame : *frames) {
    for (const RecordedCommand& command : frame.commands())
      if (command.has_remotecall()) calls.push_back(&command.remotecall());
  }
  return calls;
}

TEST_F(SessionComponentTest, RecordingsStartFromTheWelcomeAndKeepTheCallsOfTheHost) {
  SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue*, EngineString*) { return true; });
  host.Session() = {0x1234567890ull, 30};
  SmallList8 defaults, outgoing;
  defaults.FindOrAdd(kHandshakeKey, &host.Handshake());
  outgoing.FindOrAdd(kHandshakeKey, &client.Handshake());
  pair.Connect(&defaults, outgoing);
  MemoryStream sent, received;
  ASSERT_TRUE(host.Replicator()->AddRecorderOnStream(pair.hostHandle, &sent, "host side"));
  ASSERT_TRUE(client.Replicator()->AddRecorderOnStream(pair.clientHandle, &received, "client side"));
  pair.Pump();
  ASSERT_TRUE(client.NetPeer().Joined());
  EXPECT_TRUE(host.NetPeer().Welcomed(pair.hostHandle));
  host.NetPeer().SetCallTarget(target, 3);
  client.NetPeer().SetCallTarget(target, 3);
  EXPECT_TRUE(host.NetPeer().SendRemoteCall(pair.hostHandle, 3, Call(5)));
  EXPECT_TRUE(client.NetPeer().SendRemoteCall(pair.clientHandle, 3, Call(1)));  // a client's own calls: not kept
  pair.Pump();
  host.Replicator()->RemoveRecorder(pair.hostHandle);
  client.Replicator()->RemoveRecorder(pair.clientHandle);

  RecordingReader hostSide, clientSide;
  ASSERT_TRUE(hostSide.Open(std::make_shared<MemoryStream>(sent.Data(), sent.ByteSize())));
  ASSERT_TRUE(clientSide.Open(std::make_shared<MemoryStream>(received.Data(), received.ByteSize())));
  const RecordingStartState& written = hostSide.Header().startstate();
  const RecordingStartState& read = clientSide.Header().startstate();
  EXPECT_EQ(written.startvalue(), 0x1234567890ull);
  EXPECT_EQ(written.startflags(), 30u);
  EXPECT_EQ(read.startvalue(), 0x1234567890ull);
  EXPECT_EQ(read.startflags(), 30u);
  EXPECT_GT(written.payload().bitcount(), 64u);
  EXPECT_EQ(written.payload().SerializeAsString(), read.payload().SerializeAsString());  // the same Welcome body

  std::vector<RecordedFrame> hostFrames, clientFrames;
  const auto hostCalls = RecordedCalls(&hostSide, &hostFrames);
  const auto clientCalls = RecordedCalls(&clientSide, &clientFrames);
  ASSERT_EQ(hostCalls.size(), 1u);
  ASSERT_EQ(clientCalls.size(), 1u);
  EXPECT_EQ(hostCalls[0]->targetid(), 3u);
  EXPECT_EQ(clientCalls[0]->targetid(), 3u);
  EXPECT_EQ(hostCalls[0]->payload().SerializeAsString(), clientCalls[0]->payload().SerializeAsString());

  // Gone, the connection is no longer counted as welcomed.
  pair.host.SetSlotState(0, 0, 0);
  EXPECT_FALSE(host.NetPeer().Welcomed(pair.hostHandle));
}

TEST_F(SessionComponentTest, TheFrameStepFlushesEachRecordedPeersFrameOnce) {
  Join();
  nettest::ManualClock clock(7000);
  clock.Advance(25);
  MemoryStream out;
  ASSERT_TRUE(host.Replicator()->AddRecorderOnStream(pair.hostHandle, &out, "flushed"));
  Recorder* recorder = host.Replicator()->FindRecorder(pair.hostHandle);
  recorder->WriteHeader();
  recorder->BeginFrame(40, 0.5f);
  recorder->AddSessionEvent(3);
  recorder->SetFrameStamp(-1);
  // The frame step stamps the frame with the network time and writes it at
  // the transport time; a frame the next update writes keeps its own time.
  const uint32_t flushedAt = static_cast<uint32_t>(GetTransportTimeMs());
  host.Update();
  EXPECT_EQ(recorder->FrameCount(), 1);
  EXPECT_EQ(recorder->FrameStamp(), GetNetClock());
  host.Update();  // no update began a frame since
  recorder->BeginFrame(60, 0.5f);
  EXPECT_EQ(recorder->FrameCount(), 1);  // the update did not write it again
  host.Replicator()->RemoveRecorder(pair.hostHandle);
  RecordingReader reader;
  ASSERT_TRUE(reader.Open(std::make_shared<MemoryStream>(out.Data(), out.ByteSize())));
  std::vector<uint32_t> times;
  while (const RecordedFrame* frame = reader.ReadFrame()) times.push_back(frame->timems());
  EXPECT_NE(flushedAt, 40u);
  EXPECT_EQ(times, (std::vector<uint32_t>{flushedAt, 60}));
}

TEST_F(SessionComponentTest, CallTargetsOutsideTheTableOrGoneAreRefused) {
  Join();
  host.NetPeer().SetCallTarget(target, 63);
  // Slots from scripts outside 0..63 change nothing.
  EXPECT_FALSE(host.NetPeer().SetCallTarget(target, 64));
  EXPECT_FALSE(host.NetPeer().SetCallTarget(target, -1));
  EXPECT_FALSE(host.NetPeer().ClearCallTarget(64));
  EXPECT_EQ(host.NetPeer().CallTargetSlot(64), nullptr);

  const auto withIndex = [](uint32_t index) { return [index](BitWriter* w) { w->WriteInt32B(kCallTargetKey, 8, index); }; };
  EXPECT_FALSE(Receive(&host, pair.hostHandle, kRemoteCallMessage, withIndex(64)));
  EXPECT_NE(std::string(GetReaderErrorText()).find("outside the 64"), std::string::npos);
  EXPECT_EQ(host.NetPeer().CurrentSender(), 0u);
  ClearReaderErrorText();

  LogCapture logs;
  EXPECT_FALSE(Receive(&host, pair.hostHandle, kRemoteCallMessage, withIndex(5)));  // empty
  ScriptVm::KillClass(target.Get());
  EXPECT_FALSE(Receive(&host, pair.hostHandle, kRemoteCallMessage, withIndex(63)));
  EXPECT_TRUE(logs.Contains("target index 63 names no live class"));
  EXPECT_EQ(host.NetPeer().FindCallTarget(target.Get()), kNoCallTarget);
  EXPECT_EQ(host.NetPeer().FindCallTarget(nullptr), 0);  // a destroyed class counts as empty
  EXPECT_EQ(host.NetPeer().CurrentSender(), 0u);
}

TEST_F(SessionComponentTest, TheHostRecordsTimedFieldsForItsPeersAndTheClientPlaysThemBack) {
  ASSERT_NE(host.PeerFields(), nullptr);
  EXPECT_EQ(host.ClockedFields(), nullptr);
  ASSERT_NE(client.ClockedFields(), nullptr);
  EXPECT_EQ(client.FieldRegistry(), static_cast<ReplicaListener*>(client.ClockedFields()));

  SentFlag sent;
  host.PeerFields()->Subscribe(4, 0, 50, &sent);
  Join();
  EXPECT_TRUE(host.PeerFields()->Peers().empty()) << "joined, not yet replicated to";
  pair.host.SwapHandlers(pair.hostHandle, host.HandlersFull());
  ASSERT_EQ(host.PeerFields()->Peers().size(), 1u) << "the client replication now reaches";
  EXPECT_EQ(sent.peers.size(), 1u);
  pair.host.SetSlotState(0, 0, 0);
  EXPECT_TRUE(host.PeerFields()->Peers().empty());
  EXPECT_TRUE(sent.peers.empty());

  ReceivedFlag received;
  client.ClockedFields()->Subscribe(4, 0, 50, &received);
  host.Release();
  client.Release();
  EXPECT_EQ(sent.Owner(), nullptr) << "released with the core";
  EXPECT_EQ(received.Owner(), nullptr);
  EXPECT_EQ(client.FieldRegistry(), nullptr);
}

}  // namespace
}  // namespace engine
