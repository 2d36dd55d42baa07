#pragma once
// A check the program runs at start: datagrams sent from one loopback
// socket of the transport to another, through framing, the receive queue
// and back out.
#include <cstdint>
#include <vector>

#include "core/globals/config_variable.h"

namespace engine {

struct LoopbackCheckResult {
  int32_t sent = 0;
  int32_t received = 0;
  int32_t mode = 0;
  int64_t wireBytes = 0;
};

LoopbackCheckResult RunLoopbackCheck(int32_t datagrams);

struct TransportCheckResult {
  bool connected = false;
  int32_t connectMs = 0;
  int32_t messages = 0;
  int64_t bytes = 0;
  int32_t lost = 0;
};

// A second transport connects to a first over loopback and sends `messages`
// reliable messages of `size` bytes. When the settings leave the transport
// inert (no datagram limit), working loopback values are used for the check
// and restored afterwards.
TransportCheckResult RunTransportCheck(int32_t messages, int32_t size);

// While alive, working loopback values for a check of connected transports
// when the settings leave the transport inert (no datagram limit); the
// settings are restored afterwards.
class LoopbackTransportSettings {
 public:
  LoopbackTransportSettings();
  ~LoopbackTransportSettings();
  LoopbackTransportSettings(const LoopbackTransportSettings&) = delete;
  LoopbackTransportSettings& operator=(const LoopbackTransportSettings&) = delete;

 private:
  struct Saved {
    IntVariable* variable;
    int32_t saved;
  };
  std::vector<Saved> saved_;
};

}  // namespace engine
