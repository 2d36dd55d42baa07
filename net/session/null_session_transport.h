/*
 * Implements SessionTransport with fixed neutral answers and two remembered pointers. The listener
 * pointer doubles as the status board: creating the board stores it, deleting clears it, and
 * HasStatusBoard tests it. DisconnectPeer is the one call that reports back, through that
 * listener.
 */
#pragma once
// A transport that has every peer and does nothing: sends are dropped,
// disconnects close the slot at once and records stay zero. The base of
// stand-ins that record or answer only what they care about.
#include "net/session/session_transport.h"

namespace engine {

class NullSessionTransport : public SessionTransport {
 public:
  void CreateStatusBoard(TransportEventListener* l) override { listener = l; }
  void DeleteStatusBoard() override { listener = nullptr; }
  bool HasStatusBoard() const override { return listener != nullptr; }
  void Prepare() override {}
  void StopNetworkThread() override {}
  int32_t PeerIndexFor(int32_t, const NetEndpoint&) override { return 0; }
  // The listener runs inside this call, so the caller must be ready for the slot change before the
  // call returns. Without a status board nothing is reported.
  void DisconnectPeer(int32_t peer, uint32_t) override {
    if (listener != nullptr) listener->SetSlotState(peer, 0, 0);
  }
  void DisconnectAll(uint32_t) override {}
  PeerDisconnectRecord GetDisconnectRecord(int32_t) override { return {}; }
  void ResetConnections() override {}
  void CopyPeerEndpoint(int32_t, NetEndpoint*) override {}
  uint8_t GetPeerFlagByte(int32_t) override { return 0; }
  bool GetGlobalPeerFlag() override { return false; }
  void SetGlobalPeerFlag(bool) override {}
  void AddPacketSink(int32_t, int32_t, PacketSink*) override {}
  void RemovePacketSink(int32_t, int32_t, PacketSink*) override {}
  void SendBuffer(uint32_t, int32_t, uint8_t, const uint8_t*, int32_t, int32_t) override {}
  void Broadcast(uint32_t, uint8_t, const uint8_t*, int32_t, int32_t) override {}
  void SendUnconnected(int32_t, const NetEndpoint&, const uint8_t*, int32_t) override {}
  bool NoteEvent(int32_t, int32_t, const char*, int32_t, int32_t) override { return false; }
  int32_t OpenSocket(const NetEndpoint&) override { return -1; }
  void ReleaseChannel(int32_t) override {}
  bool GetSocketAddress(NetEndpoint*, int32_t) override { return false; }
  void UseSocket(int32_t) override {}
  void FrameUpdate() override {}
  void BoardUpdate(bool, bool) override {}
  void CopyPeerStatus(PeerStatusRecord*, int32_t) override {}
  void SetHostProvider(HostReplicaProvider* p) override { hostProvider = p; }
  void ClearHostProvider() override { hostProvider = nullptr; }

  // Borrowed, not owned: nothing here deletes it, so the listener has to stay alive until
  // DeleteStatusBoard clears the pointer.
  TransportEventListener* listener = nullptr;
  HostReplicaProvider* hostProvider = nullptr;
};

}  // namespace engine
