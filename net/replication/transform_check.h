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
  // The first peer's messages played back 100 ms behind through an
  // interpolating receiver: the largest distance between the played
  // sample and the newest one.
  int32_t playedFrames = 0;
  float largestLag = 0;
};

TransformCheckResult RunTransformReplicationCheck(int32_t frames);

}  // namespace engine
