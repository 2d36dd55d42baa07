#pragma once
// A replicator whose network clock and frame counter the test sets.
#include <cstdint>

#include "net/replication/entity_replicator.h"

namespace engine::testing_support {

class ClockedReplicator : public EntityReplicator {
 public:
  uint32_t Now() override { return now; }
  uint32_t Frame() override { return frame; }
  uint32_t now = 100;
  uint32_t frame = 1;
};

}  // namespace engine::testing_support
