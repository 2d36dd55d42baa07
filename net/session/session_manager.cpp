#include "net/session/session_manager.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "core/jobs/frame_tick.h"
#include "core/jobs/timed_loop.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "net/replication/transform_node_stream.h"
#include "net/session/connection_manager.h"
#include "net/session/host_replica_provider.h"
#include "net/session/peer_address_value.h"
#include "net/session/recording_messages.h"
#include "net/session/replica_core.h"
#include "net/session/session_script_parts.h"
#include "net/session/transport_bridge.h"
#include "net/support/class_table_channel.h"
#include "net/support/script/net_binding_tables.h"
#include "net/support/script/net_catalogue.h"
#include "net/support/script/net_class_setup.h"
#include "net/support/script/net_value_codecs.h"
#include "net/transport/transport.h"
#include "net/transport/transport_clock.h"
#include "script/bitstream/value_serializers.h"
#include "script/utility/time_classes.h"
#include "script/utility/time_values.h"

namespace engine {

const uint32_t SessionManager::kCreateHooks[kCreateHookCount] = {
    ModedRemoteObjectClassHash, PairContainerClassHash,     SessionMarkerAClassHash,       HostReplicaClassHash,
    ConnectionViewClassHash,    ClientReplicaClassHash,     RemoteNetObjectClassHash,      PeerAddressClassHash,
    LinkSampleClassHash,        TextBufferClassHash,        SessionMarkerCClassHash,       SessionMarkerBClassHash,
    RecordingPlaybackClassHash, PlaybackRemoteObjectClassHash,
};

const uint32_t SessionManager::kReleasedHooks[kReleasedHookCount] = {
    SessionMarkerBClassHash,  SessionMarkerCClassHash, HostReplicaClassHash,       ConnectionViewClassHash,
    ClientReplicaClassHash,   RemoteNetObjectClassHash, SessionMarkerAClassHash,   ModedRemoteObjectClassHash,
    PairContainerClassHash,
};

// The order their binders go in; a binder is registered once its
// function's thunk exists (net_binding_tables.h).
const uint32_t SessionManager::kGlobalFunctions[kGlobalFunctionCount] = {
    0x46be4ce3u, 0x371d0c4eu, 0xcd32a98au, 0x8abe91a1u, 0x77d05680u, 0x65f289f3u, 0xe3c6f0c8u, 0xa52ca30fu, 0x2498fa8eu,
    0x601c0e98u, 0xff8f6229u, 0x264d057du, 0x65f289f3u, 0xc78a9d06u, 0xd924c271u, 0xf1745160u, 0xd25116b0u,
};

namespace {

constexpr LogSite kCreated(2, "net", "session manager created");
// The live session's replicas, callbacks and transport stay as they are: a
// second start would leave them pointing at a transport it never uses.
constexpr LogSite kAlreadyUp(5, "net",
                             "a session manager is up already: a second one is refused (the running session "
                             "must be destroyed first)");

}  // namespace

// The peer transport is made only when the manager owns its transport.
struct SessionManager::State {
  explicit State(SessionTransport* given)
      : ownTransport(given == nullptr ? std::make_unique<Transport>() : nullptr),
        ownBridge(given == nullptr ? std::make_unique<TransportBridge>(ownTransport.get()) : nullptr),
        transport(given != nullptr ? given : ownBridge.get()),
        connections(transport),
        self(this) {}

  std::unique_ptr<Transport> ownTransport;
  std::unique_ptr<TransportBridge> ownBridge;
  SessionTransport* transport;
  CallbackList<void()> callbacks;
  ConnectionManager connections;
  OutOfBandSource* hostReplica = nullptr;
  HostReplicaProvider* provider = nullptr;
  uint8_t scratch[kScratchBytes] = {};
  SessionManager self;
};

namespace {

SessionManager::State* g_state = nullptr;

void StepConnections() {
  if (SessionManager* manager = SessionManager::Instance()) manager->UpdateNetwork();
}
// Frames that stepped the connections since the timed loop last came due.
// The loop keeps the step going when frames stop stepping it (a frame that
// stalls on a load); a frame that has stepped it already is not stepped
// twice.
uint32_t g_frameSteps = 0;
SessionManager::TimedLoopRuns g_timedRuns;
void StepConnectionsEachFrame() {
  ++g_frameSteps;
  StepConnections();
}
void StepConnectionsOnTimedLoop() {
  if (g_frameSteps != 0) {
    g_frameSteps = 0;
    ++g_timedRuns.leftToFrames;
    return;
  }
  ++g_timedRuns.stepped;
  StepConnections();
}
void StepCallbacks() {
  if (SessionManager* manager = SessionManager::Instance()) manager->FrameUpdate();
}

int32_t FrameKey() { return static_cast<int32_t>(static_cast<uint32_t>(ModuleCallbackKey()) | 0x80000000u); }

}  // namespace

int32_t ModuleCallbackKey() {
  static std::atomic<int32_t> counter{0x5e55};
  static const int32_t key = counter.fetch_add(1);
  return key;
}

bool NetworkModule::SubInitA() { return RegisterReplicationClasses(); }
bool NetworkModule::SubInitB() { return RegisterRegistryClasses(); }
bool NetworkModule::SubInitC() { return RegisterNetworkGlobalFunctions(); }
void NetworkModule::SubShutdownA() { UnregisterReplicationClasses(); }
void NetworkModule::SubShutdownB() { UnregisterRegistryClasses(); }
void NetworkModule::SubShutdownC() { UnregisterNetworkGlobalFunctions(); }

bool SessionManager::Create() { return CreateWith(nullptr); }

bool SessionManager::CreateWith(SessionTransport* transport) {
  if (g_state != nullptr) {
    kAlreadyUp.Log();
    return false;
  }
  // The recording messages' defaults exist before any recorder's thread
  // can ask for them.
  ProtoMessages::InitDefaults();
  void* memory = EngineAlloc(sizeof(State), alignof(State));
  if (memory == nullptr) return false;
  g_state = ::new (memory) State(transport);
  ScriptEnvironment* environment = GetScriptEnvironment();
  const NativeClassList& classes = SessionScriptClasses();
  for (int32_t i = 0; i < 12; ++i) classes.RegisterOne(environment, kCreateHooks[i]);
  RegisterPeerAddressValueSerializer();
  RegisterValueSerializer(script::kTimePointClassHash, &net_script::WriteTimeValue, &net_script::ReadTimeValue,
                          0xffffffffu);
  for (int32_t i = 12; i < kCreateHookCount; ++i) classes.RegisterOne(environment, kCreateHooks[i]);
  if (!NetworkModule::SubInitA()) {
    LogFatal("Network", "The replication module's first registrations failed.");
    return false;
  }
  if (!NetworkModule::SubInitB()) {
    LogFatal("Network", "The replication module's second registrations failed.");
    return false;
  }
  // Nodes, effect values and matrices cross the network as typed values.
  RegisterNodeValueSerializers();
  g_state->self.StartNetwork();
  g_state->transport->SetGlobalPeerFlag(true);
  FrameBeginCallbacks().AddWithKey(FrameKey(), &StepConnectionsEachFrame);
  // The same step goes on at the timed loop's pace while the session runs:
  // the session owns the loop's switch.
  g_frameSteps = 0;
  TimedLoopCallbacks().AddWithKey(FrameKey(), &StepConnectionsOnTimedLoop);
  TimedLoop().SetActive(true);
  PostActivationCallables().AddWithKey(FrameKey(), &StepCallbacks);
  net_script::RegisterGlobalFunctions(GetScriptEnvironment(), net_script::Registrar::Session);
  if (!NetworkModule::SubInitC()) {
    LogFatal("Network", "The support module's registrations failed.");
    return false;
  }
  g_state->connections.ReasonNames().Register(reason_names::Unspecified);
  kCreated.Log();
  return true;
}

void SessionManager::Destroy() {
  if (g_state == nullptr) return;
  NetworkModule::SubShutdownC();
  NetworkModule::SubShutdownA();
  NetworkModule::SubShutdownB();
  State* doomed = g_state;
  // The replicas' shared object handler holds the connection manager.
  ClassTableChannel::Destroy();
  doomed->connections.ReasonNames().Unregister(reason_names::Unspecified);
  doomed->self.StopNetwork();
  // The transport's peer switch is process-wide: the transport shuts down
  // with it back at its start value.
  doomed->transport->SetGlobalPeerFlag(false);
  g_state = nullptr;
  doomed->~State();
  EngineFree(doomed);
  TimedLoop().SetActive(false);
  TimedLoopCallbacks().Remove(FrameKey());
  FrameBeginCallbacks().Remove(FrameKey());
  PostActivationCallables().Remove(FrameKey());
  ScriptEnvironment* environment = GetScriptEnvironment();
  // The binders go, so a later start registers them once; the value classes
  // they make stay registered.
  net_script::UnregisterGlobalFunctions(environment, net_script::Registrar::Session);
  for (uint32_t hash : kReleasedHooks) SessionScriptClasses().ReleaseOne(environment, hash);
}

SessionManager::TimedLoopRuns SessionManager::TimedLoopCounts() { return g_timedRuns; }

bool SessionManager::IsUp() { return g_state != nullptr; }

SessionManager* SessionManager::Instance() { return g_state != nullptr ? &g_state->self : nullptr; }

ConnectionManager* SessionManager::GetConnectionManager() {
  return g_state != nullptr ? &g_state->connections : nullptr;
}

ConnectionManager& SessionManager::Connections() { return state_->connections; }
OutOfBandSource* SessionManager::HostReplica() const { return state_->hostReplica; }
void SessionManager::SetHostReplica(OutOfBandSource* replica) { state_->hostReplica = replica; }
uint8_t* SessionManager::Scratch() { return state_->scratch; }
CallbackList<void()>& SessionManager::Callbacks() { return state_->callbacks; }

void SessionManager::StartNetwork() {
  state_->connections.Start();
  state_->provider = CreateHostReplicaProvider(state_->transport, &state_->hostReplica);
}

void SessionManager::StopNetwork() {
  // Replicas the scripts still hold outlive the session: their callables
  // leave the manager's lists before it stops.
  NetPeerObject::DetachAllFrom(&state_->connections);
  state_->connections.Stop();
  DestroyHostReplicaProvider(state_->transport, &state_->provider);
  state_->hostReplica = nullptr;
}

void SessionManager::UpdateNetwork() { state_->connections.Update(); }

void SessionManager::FrameUpdate() {
  UpdateNetClock();
  state_->callbacks.Invoke();
}

}  // namespace engine
