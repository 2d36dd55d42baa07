#pragma once
// Sliding-window statistics on the transport clock: a RateMeter counts
// events and sums values over a window cut into 20 buckets; a SampleRing
// keeps the last N values with their times.
#include <cstdint>

namespace engine {

struct RateMeter {
  static constexpr int32_t kBuckets = 20;
  struct Bucket {
    int32_t count;
    int32_t value;
  };

  int32_t lastValue = 0;
  float smoothing = 0.0f;
  uint64_t totalCount = 0;
  uint64_t totalValue = 0;
  int32_t bucketStart = 0;  // 0: not started
  int32_t bucketCount = 0;
  int32_t bucketValue = 0;
  int32_t windowMs = 0;
  int32_t bucketMs = 0;
  float perWindowScale = 0.0f;
  int32_t ringIndex = 0;
  Bucket ring[kBuckets] = {};
  int32_t windowCount = 0;
  int32_t windowValue = 0;

  void Init(int32_t windowLengthMs);
  // As Init, keeping the window, bucket length and scale.
  void Reset();
  // Moves completed buckets into the ring; the current bucket counts only
  // once it completes.
  void Advance();
  void Add(int32_t value);
  float CountRate();
  float ValueRate();
};

struct SampleRing {
  static constexpr int32_t kMaxSize = 32;
  struct Sample {
    int32_t time;
    int32_t value;
  };

  int32_t size = 0;
  int32_t next = 0;
  Sample entries[kMaxSize] = {};
  int32_t sum = 0;
  int32_t lastSpan = 0;

  // Sizes outside 1..32 are clamped.
  void Init(int32_t ringSize);
  void Reset();
  void Add(int32_t value);
  int32_t Size() const { return size; }
  int32_t LastSpan() const { return lastSpan; }
  float Average() const { return size > 0 ? static_cast<float>(sum) / static_cast<float>(size) : 0.0f; }
};

}  // namespace engine
