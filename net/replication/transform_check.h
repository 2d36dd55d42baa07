#pragma once
// The start-up check of transform replication: one moving entity written to
// two in-process peers, each decoding against its acknowledged baselines.
#include <cstdint>

namespace engine {

struct TransformCheckResult {
  int32_t peers = 0;
  int32_t messages = 0;     // read back whole, over all peers
  float bitsPerMessage = 0;
  float largestError = 0;   // between the sender's position and a peer's
  bool historiesAgree = false;
};

TransformCheckResult RunTransformReplicationCheck(int32_t frames);

}  // namespace engine
