#pragma once
// A SnapshotContext whose answers are plain fields: for in-process peers
// (the start-up check, benchmarks, fuzzing) that play both the update
// writer and the update reader.
#include "net/replication/snapshot_context.h"

namespace engine {

struct LocalSnapshotContext : SnapshotContext {
  // The reader's history index follows the sequence unless set to another
  // value here.
  static constexpr int32_t kFollowSequence = -1000;

  uint32_t TargetPeerId() const override { return peer; }
  uint32_t CurrentMessageValue() const override { return message; }
  int32_t CurrentSequence(uint32_t) const override { return sequence; }
  int32_t CurrentHistoryIndex(uint32_t) const override { return sequence % 64; }
  int32_t AcknowledgedHistoryIndex(uint32_t) const override { return ack; }
  int32_t ReadHistoryIndex() const override { return readIndex != kFollowSequence ? readIndex : sequence % 64; }
  int32_t ReadBaselineIndex() const override { return ack; }
  uint32_t ReadSnapshotTime() const override { return time; }
  uint64_t TimeBase() const override { return timeBase; }

  uint32_t peer = 0;
  uint32_t message = 0;
  int32_t sequence = 0;
  int32_t ack = -1;
  int32_t readIndex = kFollowSequence;
  uint32_t time = 0;
  uint64_t timeBase = 0;
};

}  // namespace engine
