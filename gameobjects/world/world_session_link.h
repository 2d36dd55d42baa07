#pragma once
// The characters of a session with other processes, carried on each of the
// session manager's connections (see world_session.h): each process sends
// its own character, the host sends each client every other character it
// holds, and what a client holds is what the host last sent.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/math.h"
#include "gameobjects/world/world_session.h"
#include "net/session/connection_manager.h"

namespace engine {

class Entity;

// The numbers a host gives its clients, 1 to `highest`: a number is given
// only while no live connection holds it, going on from the last one given
// (a number just freed is the last to come back, so that the others see
// its player leave before another takes it).
class PlayerNumbers {
 public:
  explicit PlayerNumbers(int32_t highest);
  // A free number, held until Free; 0 when every one is held.
  int32_t Take();
  void Free(int32_t number);
  bool Held(int32_t number) const;
  int32_t HeldCount() const { return held_; }

 private:
  std::vector<bool> taken_;  // by number; 0 is the host's
  int32_t last_ = 0;
  int32_t held_ = 0;
};

class WorldSessionLink : public PacketHandler {
 public:
  static constexpr int32_t kMaxPlayerId = 1023;

  WorldSessionLink(ConnectionManager* connections, bool host, int32_t limit);
  ~WorldSessionLink() override;

  void SetOwn(const Float3& position, float yaw) {
    own_ = position;
    ownYaw_ = yaw;
  }
  // Takes the connections that came up and lets go of those that went;
  // each peer is sent the places once a frame. A host turns away a joiner
  // past its player limit or without a free player number, saying why.
  void Step();
  WorldSessionStatus Status() const;
  bool Host() const { return host_; }
  void ResetWorstRoundTrip() { worstRoundTripMs_ = -1; }
  // The player number a host gave the connection (-1 for none).
  int32_t PlayerOf(ConnectionHandle handle) const;

  bool WantsToWrite(ConnectionHandle handle) override;
  bool WritePayload(ConnectionHandle handle, int32_t sequence, BitWriter* writer) override;
  int32_t ReadPayload(ConnectionHandle handle, int32_t sequence, BitReader* reader) override;
  void OnDelivery(ConnectionHandle, int32_t, bool, bool) override {}
  void OnReset(ConnectionHandle) override {}
  const char* GetName(int32_t, int32_t, int32_t) override { return "characters"; }

 private:
  struct RemoteCharacter {
    SessionCharacter seen;
    Entity* entity = nullptr;
  };
  // One connection's side of the character exchange.
  struct LinkPeer {
    ConnectionHandle handle = 0;
    int32_t player = 0;      // the client's number (the host's side)
    uint32_t peerStamp = 0;  // the peer's last stamp, echoed back
    uint32_t stampTakenMs = 0;
    bool due = true;  // the frame's places not yet written
  };

  LinkPeer* Find(ConnectionHandle handle);
  const LinkPeer* Find(ConnectionHandle handle) const;
  void Place(int32_t player, const Float3& p, float yaw);
  void Remove(int32_t player, bool left);
  bool ReadFromClient(const LinkPeer& peer, BitReader* reader);
  bool ReadFromHost(BitReader* reader);
  void Drop(const LinkPeer& peer);

  ConnectionManager* connections_;
  bool host_;
  int32_t limit_;
  int32_t self_;
  PlayerNumbers numbers_{kMaxPlayerId};
  Float3 own_;
  float ownYaw_ = 0.0f;
  std::vector<LinkPeer> peers_;
  std::map<int32_t, RemoteCharacter> characters_;
  int64_t bytesIn_ = 0, bytesOut_ = 0;
  int32_t worstRoundTripMs_ = -1;
};

}  // namespace engine
