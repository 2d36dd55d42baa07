#pragma once
// Last, least, greatest and mean of a series of samples, with a smoothed
// mean deviation: the transport's figures of a rate or a time over a window.
#include <cstdint>

namespace engine {

struct RunningStat {
  static constexpr float kSmoothing = 0.125f;

  float last = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
  float sum = 0.0f;
  float deviation = 0.0f;
  uint64_t count = 0;
  // The weight a new sample's distance from the mean has in the deviation.
  float smoothing = kSmoothing;

  void Add(float x);
  float Mean() const;
  // A new window: the count, sum and extremes start again; the last sample,
  // the smoothed deviation and the smoothing stay, so the deviation goes on
  // smoothing across windows rather than jumping back to 0.
  void Restart() {
    min = max = sum = 0.0f;
    count = 0;
  }
};

}  // namespace engine
