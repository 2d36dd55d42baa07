// What the timeline's record writer links against from the transport: its
// trace sequence counter.
#include <atomic>
#include <cstdint>

#include "net/transport/transport_clock.h"

namespace engine {

int32_t NextSequenceId() {
  static std::atomic<int32_t> next{0};
  return next.fetch_add(1) + 1;
}

}  // namespace engine
