#pragma once
// A check the program runs at start: a client's connection manager connects
// to a host's over two loopback transports, both reserve the same id
// blocks, and the client's session messages reach the host's handler.
#include <cstdint>

namespace engine {

struct SessionCheckResult {
  int32_t hostSlots = 0;    // established slots on each side
  int32_t clientSlots = 0;
  int32_t idBlocks = 0;
  int32_t idEntries = 0;
  int32_t dispatched = 0;   // messages the host's handler took
};

SessionCheckResult RunSessionCheck(int32_t messages);

}  // namespace engine
