/*
 * Keeps event and value sums over a sliding window, and the sum of the last few samples, up to
 * date as data arrives, so reading a rate needs no walk over the history. Adding to a RateMeter or
 * asking it for a rate first runs Advance, which retires finished buckets by the transport clock.
 * Init comes first, as it sets the bucket length or ring size.
 */
#include "net/transport/rate_meter.h"

#include "net/transport/transport_clock.h"

namespace engine {

namespace {

constexpr float kPerWindowConstant = 1000.0f;

}  // namespace

void RateMeter::Init(int32_t windowLengthMs) {
  *this = RateMeter{};
  windowMs = windowLengthMs;
  bucketMs = windowLengthMs / kBuckets;
  perWindowScale = windowLengthMs != 0 ? kPerWindowConstant / static_cast<float>(windowLengthMs) : 0.0f;
  smoothing = 0.2f;
}

void RateMeter::Reset() {
  const int32_t w = windowMs;
  const int32_t b = bucketMs;
  const float s = perWindowScale;
  *this = RateMeter{};
  windowMs = w;
  bucketMs = b;
  perWindowScale = s;
  smoothing = 0.2f;
}

void RateMeter::Advance() {
  const int32_t now = GetTransportTimeMs();
  int32_t elapsed = AbsDistance(now, bucketStart);
  if (bucketStart != 0 && elapsed < bucketMs) return;
  if (bucketStart == 0) {
    bucketStart = now;
    return;
  }
  if (bucketMs <= 0) return;  // a window under 20 ms has no buckets to move
  // A gap of a whole window drops everything, the unfinished bucket included. The start stays on
  // the bucket grid: 1030 ms with 50 ms buckets puts it 30 ms ago.
  if (elapsed >= kBuckets * bucketMs) {
    for (Bucket& b : ring) b = Bucket{0, 0};
    windowCount = windowValue = bucketCount = bucketValue = 0;
    bucketStart = now - (elapsed % bucketMs);
    return;
  }
  while (elapsed >= bucketMs) {
    // The slot at ringIndex holds the oldest bucket, which leaves the sums as the finished one
    // enters. With 50 ms buckets and 120 ms elapsed, the second pass stores an empty bucket and 20
    // ms remain.
    windowCount += bucketCount - ring[ringIndex].count;
    windowValue += bucketValue - ring[ringIndex].value;
    ring[ringIndex] = Bucket{bucketCount, bucketValue};
    bucketCount = bucketValue = 0;
    ringIndex = (ringIndex + 1) % kBuckets;
    bucketStart += bucketMs;
    elapsed -= bucketMs;
  }
}

void RateMeter::Add(int32_t value) {
  Advance();
  totalCount += 1;
  // Sign extension lets a negative value lower the unsigned total.
  totalValue += static_cast<uint64_t>(static_cast<int64_t>(value));
  bucketCount += 1;
  bucketValue += value;
  lastValue = value;
}

float RateMeter::CountRate() {
  Advance();
  return windowMs > 0 ? static_cast<float>(windowCount) * 1000.0f / static_cast<float>(windowMs) : 0.0f;
}

float RateMeter::ValueRate() {
  Advance();
  return windowMs > 0 ? static_cast<float>(windowValue) * 1000.0f / static_cast<float>(windowMs) : 0.0f;
}

void SampleRing::Init(int32_t ringSize) {
  size = ringSize < 1 ? 1 : (ringSize > kMaxSize ? kMaxSize : ringSize);
  Reset();
}

void SampleRing::Reset() {
  const int32_t now = GetTransportTimeMs();
  for (int32_t i = 0; i < size; ++i) entries[i] = Sample{now, 0};
  next = 0;
  sum = 0;
  lastSpan = 0;
}

void SampleRing::Add(int32_t value) {
  if (size <= 0) return;
  const int32_t now = GetTransportTimeMs();
  // The entry at next is the oldest, so its time and value are used before being overwritten.
  lastSpan = AbsDistance(now, entries[next].time);
  sum += value - entries[next].value;
  entries[next] = Sample{now, value};
  next = (next + 1) % size;
}

}  // namespace engine
