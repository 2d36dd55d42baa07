#include "net/session/session_manager.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/memory.h"
#include "net/replication/transform_node_stream.h"
#include "net/session/recording_messages.h"
#include "net/session/connection_manager.h"
#include "net/session/host_replica_provider.h"
#include "net/session/transport_bridge.h"
#include "net/transport/transport.h"

namespace engine {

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
  ConnectionManager connections;
  OutOfBandSource* hostReplica = nullptr;
  HostReplicaProvider* provider = nullptr;
  uint8_t scratch[kScratchBytes] = {};
  SessionManager self;
};

namespace {

SessionManager::State* g_state = nullptr;

}  // namespace

bool SessionManager::Init() { return InitWith(nullptr); }

bool SessionManager::InitWith(SessionTransport* transport) {
  if (g_state != nullptr) return true;
  // Nodes, effect values and matrices cross the network as typed values
  // from the first session on; the registrations outlive every session.
  static const bool serializersRegistered = (RegisterNodeValueSerializers(), true);
  (void)serializersRegistered;
  // The recording messages' defaults exist before any recorder's thread
  // can ask for them.
  ProtoMessages::InitDefaults();
  void* memory = EngineAlloc(sizeof(State), alignof(State));
  if (memory == nullptr) return false;
  g_state = ::new (memory) State(transport);
  g_state->self.StartNetwork();
  return true;
}

void SessionManager::Shutdown() {
  if (g_state == nullptr) return;
  State* doomed = g_state;
  doomed->self.StopNetwork();
  g_state = nullptr;
  doomed->~State();
  EngineFree(doomed);
}

bool SessionManager::IsUp() { return g_state != nullptr; }

SessionManager* SessionManager::Instance() { return g_state != nullptr ? &g_state->self : nullptr; }

ConnectionManager& SessionManager::Connections() { return state_->connections; }
OutOfBandSource* SessionManager::HostReplica() const { return state_->hostReplica; }
void SessionManager::SetHostReplica(OutOfBandSource* replica) { state_->hostReplica = replica; }
uint8_t* SessionManager::Scratch() { return state_->scratch; }

void SessionManager::StartNetwork() {
  state_->connections.Start();
  state_->provider = CreateHostReplicaProvider(state_->transport, &state_->hostReplica);
}

void SessionManager::StopNetwork() {
  state_->connections.Stop();
  DestroyHostReplicaProvider(state_->transport, &state_->provider);
  state_->hostReplica = nullptr;
}

void SessionManager::UpdateNetwork() { state_->connections.Update(); }

}  // namespace engine
