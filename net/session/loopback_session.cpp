/*
 * Brings up a host and a client against each other, from startup to teardown. The constructor does
 * the whole start; a step that fails returns early and leaves toHost_ invalid, and Step then does
 * nothing. The destructor undoes what was reached, with managersStarted_ telling whether there are
 * managers and cores to take down.
 */
#include "net/session/loopback_session.h"

#include "net/session/session_settings.h"
#include "net/transport/net_endpoint.h"
#include "net/transport/socket_system.h"

namespace engine {

LoopbackSession::LoopbackSession(const ScriptRef& hostOwner, const ScriptRef& clientOwner)
    : wasUp_(IsNetworkModuleUp()),
      hostBridge_(&hostTransport_),
      clientBridge_(&clientTransport_),
      hostManager_(&hostBridge_),
      clientManager_(&clientBridge_) {
  // The transports' peer switch is process-wide; a session that holds its
  // peers (none hosting or joining yet) must not stop this one's.
  held_ = hostTransport_.GetGlobalPeerFlag();
  hostTransport_.SetGlobalPeerFlag(false);
  if (!hostTransport_.Startup(&hostBridge_) || !clientTransport_.Startup(&clientBridge_)) return;
  hostTransport_.SetServing(true);
  hostManager_.Start();
  clientManager_.Start();
  managersStarted_ = true;
  host_ = std::make_unique<ReplicaCore>();
  client_ = std::make_unique<ReplicaCore>();
  host_->Init(hostOwner, &hostManager_, true, false);
  client_->Init(clientOwner, &clientManager_, false, false);
  // Set before Connect, because a successful handshake swaps these in. The host's full set is put
  // in later, by Step.
  client_->Handshake().SetNextHandlers(&client_->HandlersFull());
  defaults_.FindOrAdd(kHandshakeKey, &host_->Handshake());
  hostManager_.SetDefaultHandlers(&defaults_);
  // Port 0 lets the system pick a free port for each socket, so the host's real address has to be
  // read back before the client can connect.
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  NetEndpoint to;
  if (hostManager_.OpenSocket(any) != 0 || clientManager_.OpenSocket(any) != 0 ||
      !hostManager_.GetSocketAddress(&to, 0))
    return;
  outgoing_.FindOrAdd(kHandshakeKey, &client_->Handshake());
  toHost_ = clientManager_.Connect(0, to, outgoing_, {});
}

LoopbackSession::~LoopbackSession() {
  if (managersStarted_) {
    clientManager_.DisconnectAll(reason_names::Stop);
    hostManager_.DisconnectAll(reason_names::Stop);
    client_->Release();
    host_->Release();
    clientManager_.Stop();
    hostManager_.Stop();
    // The handler lists point into the cores, so the cores are deleted only after both managers
    // have stopped.
    client_.reset();
    host_.reset();
  }
  hostTransport_.SetGlobalPeerFlag(held_);
  clientTransport_.Shutdown();
  hostTransport_.Shutdown();
  SetNetworkModuleUp(wasUp_);
}

bool LoopbackSession::Step() {
  if (!Started()) return false;
  clientManager_.Update();
  hostManager_.Update();
  // The swap happens once: toClient_ is not cleared again, so Joined stays true from then on.
  if (toClient_ == 0 && client_->NetPeer().Joined() && host_->NetPeer().PeerCount() > 0) {
    toClient_ = host_->NetPeer().PeerAt(0);
    hostManager_.SwapHandlers(toClient_, host_->HandlersFull());
  }
  return Joined();
}

bool LoopbackSession::Sealed() {
  // Needs traffic both ways first, as an opened count of zero on either side gives false.
  return hostTransport_.Link().IsSecured(0) && clientTransport_.Link().IsSecured(0) &&
         hostTransport_.Link().OpenedCount() > 0 && clientTransport_.Link().OpenedCount() > 0;
}

void LoopbackSession::SetCallTarget(const ClassRef& scriptClass, int32_t index) {
  if (host_ == nullptr) return;
  host_->NetPeer().SetCallTarget(scriptClass, index);
  client_->NetPeer().SetCallTarget(scriptClass, index);
}

}  // namespace engine
