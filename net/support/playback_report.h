#pragma once
// A recording played back without a session, for the run's report: every
// object of one type counted, one batch a step until the recording ends.
#include <cstddef>
#include <cstdint>

namespace engine {

struct PlaybackSummary {
  int32_t batches = 0;
  int32_t created = 0;
  int32_t live = 0;
  int32_t lastDue = 0;
  bool ended = false;
  bool clean = false;  // no error text
};

PlaybackSummary PlayRecordingBytes(const uint8_t* data, size_t size, uint32_t typeHash);

}  // namespace engine
