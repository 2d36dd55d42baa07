#pragma once
// A check the program runs at start: a host's and a client's replica core
// over two loopback transports go through the handshake and the join, the
// host serves the connection with its full handler set, and each side
// makes one three-argument remote call to a class both hold as a call
// target.
#include <cstdint>

namespace engine {

struct JoinCheckResult {
  bool joined = false;
  int32_t version = 0;       // the protocol both handshakes finished on, 0 when not
  int32_t calls = 0;         // remote calls run, on either side
  int32_t statsEntries = 0;  // valid link figures on the client
  bool sealed = false;       // every datagram sealed and opened with the pair's key
};

JoinCheckResult RunJoinCheck(int32_t maxSteps);

}  // namespace engine
