// The loss relay and small stand-ins the replication tests over real
// sockets share.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "net/replication/entity_replicator.h"
#include "net/session/message_ids.h"

namespace engine::nettest {

// Forwards datagrams between the client and the host, dropping each 20th,
// or, once SetLoss is called, a seeded share of them.
// A non-blocking UDP socket on a free port of 127.0.0.1; the port in `port`.
inline int OpenRelaySocket(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  socklen_t length = sizeof any;
  getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
  *port = ntohs(any.sin_port);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

class LossyRelay {
 public:
  LossyRelay() { fd_ = OpenRelaySocket(&port); }
  // Until the host's port is known, the client's datagrams go nowhere.
  void SetHost(uint16_t hostPort) {
    host_.sin_family = AF_INET;
    host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    host_.sin_port = htons(hostPort);
  }
  explicit LossyRelay(uint16_t hostPort) : LossyRelay() { SetHost(hostPort); }
  // Drops `percent` of the datagrams, chosen by a generator of the seed.
  void SetLoss(uint32_t seed, uint32_t percent) {
    state_ = seed != 0 ? seed : 1;
    percent_ = percent;
  }
  ~LossyRelay() { close(fd_); }
  void Pump() {
    uint8_t buffer[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) return;
      const bool fromHost = host_.sin_port != 0 && from.sin_port == host_.sin_port;
      if (!fromHost) client_ = from;
      ++received;
      int32_t& count = fromHost ? fromHost_ : fromClient_;
      ++count;
      if (percent_ > 0 ? Next() % 100 < percent_ : count % 20 == 0) {
        ++dropped;
        continue;
      }
      const sockaddr_in& to = fromHost ? client_ : host_;
      if (to.sin_port != 0) sendto(fd_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
  uint16_t port = 0;
  int32_t dropped = 0;
  int32_t received = 0;

 private:
  int fd_ = -1;
  sockaddr_in host_{};
  sockaddr_in client_{};
  int32_t fromHost_ = 0;
  int32_t fromClient_ = 0;
  uint32_t state_ = 1;
  uint32_t percent_ = 0;
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
};

// A replicator whose frame the test sets.
class Replicator : public EntityReplicator {
 public:
  uint32_t Frame() override { return frame; }
  uint32_t frame = 1;
};

// A slot handler that takes every peer and ignores its messages.
class NullHandler : public SlotHandler {
 public:
  uint64_t Attach(ConnectionHandle) override { return 1; }
  bool OnMessage(ConnectionHandle, BitReader*, uint64_t) override { return true; }
  void Detach(ConnectionHandle, uint64_t) override {}
};

}  // namespace engine::nettest
