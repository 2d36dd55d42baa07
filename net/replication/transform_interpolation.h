#pragma once
// Interpolation of timed transforms: the rotation and angular velocity are
// blended; the position follows a straight line or a curve that keeps the
// velocities at both samples, through the point where the motion turns
// around (the top of a jump). Pairs further apart than
// maxInterpolationSpeed allows are not interpolated: the newer sample wins.
//
// Two small arrival-ordered histories of the same family answer the newest
// position or an interpolated rotation.
#include <cstdint>

#include "engine/math.h"
#include "net/session/transform_sample.h"

namespace engine {

class FloatVariable;

// Units per second; 0 (the default) interpolates only pairs that do not
// move.
extern FloatVariable MaxInterpolationSpeed;

// Bit 0: straight line, velocity from the positions. Bit 1 (bit 0 clear):
// straight line, velocity blended. Neither: the turning-point curve.
inline constexpr uint8_t kInterpolateLinear = 1;
inline constexpr uint8_t kInterpolateBlendVelocity = 2;

// t is the fraction from older (0) to newer (1), span the seconds between
// them; a span of 0 gives a velocity of 0.
void TransformInterpolate(uint8_t mode, const TransformSample& older, const TransformSample& newer, float t,
                          float span, TransformSample* out);

float TurningPointCurveScalar(float a, float b, float va, float vb, float t, float span);
// The curve value is kept unless it lies further from a than va x span (the
// signed older velocity): then the straight line.
float TurningPointBound(float a, float b, float va, float value, float t, float span);
Float3 TurningPointCurve(const Float3& a, const Float3& b, const Float3& va, const Float3& vb, float t, float span);

class PositionSampleHistory {
 public:
  static constexpr int32_t kCapacity = 256;
  struct Sample {
    uint32_t time;
    Float3 position;
    Float3 auxiliary;
  };

  explicit PositionSampleHistory(int32_t baseTime = 0);

  // A sample of the newest sample's time replaces it; a full history drops
  // its oldest.
  void Push(uint32_t time, const Float3& position, const Float3& auxiliary);
  bool SampleNewest(uint32_t now, Float3* out);
  bool PeekNewest(uint32_t now, Float3* out);
  // 0 without samples.
  float DistanceToNewest() const;

  int32_t Count() const { return count_; }
  const Sample& At(int32_t i) const { return samples_[i]; }
  const Float3& LastAuxiliary() const { return lastAuxiliary_; }
  uint32_t LastQueryTime() const { return lastQueryTime_; }
  int32_t InstanceNumber() const { return instanceNumber_; }

 private:
  int32_t baseTime_;
  Float3 lastAuxiliary_;
  Float3 lastPosition_;
  uint32_t lastQueryTime_ = 0;
  int32_t instanceNumber_;
  Sample samples_[kCapacity];
  int32_t count_ = 0;
};

class RotationSampleHistory {
 public:
  static constexpr int32_t kCapacity = 16;
  struct Sample {
    uint32_t time;
    Quaternion rotation;
  };

  explicit RotationSampleHistory(int32_t baseTime = 0) : baseTime_(baseTime) {}

  void Push(uint32_t time, const Quaternion& rotation);
  // Before every sample (or after all): the newest, without roll. Between
  // two: their blend without roll, and the samples before the older of the
  // two are dropped.
  bool Sample(uint32_t now, Quaternion* out);

  int32_t Count() const { return count_; }
  const struct Sample& At(int32_t i) const { return samples_[i]; }

 private:
  int32_t baseTime_;
  struct Sample samples_[kCapacity];
  int32_t count_ = 0;
};

}  // namespace engine
