#pragma once
// A check the program runs at start: datagrams sent from one loopback
// socket of the transport to another, through framing, the receive queue
// and back out.
#include <cstdint>

namespace engine {

struct LoopbackCheckResult {
  int32_t sent = 0;
  int32_t received = 0;
  int32_t mode = 0;
  int64_t wireBytes = 0;
};

LoopbackCheckResult RunLoopbackCheck(int32_t datagrams);

}  // namespace engine
