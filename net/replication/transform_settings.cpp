#include "net/replication/transform_settings.h"

#include <cmath>

namespace engine {

namespace {

QuantizedFloatRange MakeRange(float min, float max, float deltaHalf, float precision) {
  return QuantizedFloatRange{min, max, -deltaHalf, deltaHalf, precision, 1};
}

}  // namespace

void ClearHistoryRing(TransformSnapshot* ring, int32_t last, int32_t current) {
  const bool inRange = current >= 0 && current < kTransformHistorySize && last < kTransformHistorySize;
  if (last < 0 || !inRange) {
    for (int32_t i = 0; i < kTransformHistorySize; ++i) ring[i] = TransformSnapshot{};
    return;
  }
  // At most 64 steps: once `current` is reached (also when it equals
  // `last`, which walks the whole ring) the loop stops.
  int32_t i = last;
  do {
    i = (i + 1) % kTransformHistorySize;
    ring[i] = TransformSnapshot{};
  } while (i != current);
}

float NormalizeDegrees(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  float d = std::fmod(degrees, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d < -180.0f) d += 360.0f;
  return d;
}

void TransformReplicationSettings::PrepareQuantizers() {
  float half = kDefaultPositionBoxHalfSize;
  if (boundedPosition) {
    // Limited to the default box; a range that is not a positive number
    // leaves the default box.
    if (positionRange > 0.0f && positionRange < half) half = positionRange;
  }
  positionQuantizer.min = {-half, -half, -half};
  positionQuantizer.max = {half, half, half};
  if (quantizersReady) return;
  positionQuantizer.deltaMin = {-positionDeltaRange, -positionDeltaRange, -positionDeltaRange};
  positionQuantizer.deltaMax = {positionDeltaRange, positionDeltaRange, positionDeltaRange};
  positionQuantizer.precision = positionPrecision;
  positionQuantizer.baselineIsQuantized = 1;
  angleQuantizer = MakeRange(-180.0f, 180.0f, angleDeltaRange, anglePrecision);
  velocityDirectionQuantizer = MakeRange(-180.0f, 180.0f, angleDeltaRange, velocityDirectionPrecision);
  velocityMagnitudeQuantizer = MakeRange(0.0f, maxSpeed, magnitudeDeltaRange, velocityMagnitudePrecision);
  angularVelocityDirectionQuantizer = MakeRange(-180.0f, 180.0f, angleDeltaRange, angularVelocityDirectionPrecision);
  angularVelocityMagnitudeQuantizer =
      MakeRange(0.0f, maxSpeed, magnitudeDeltaRange, angularVelocityMagnitudePrecision);
  quantizersReady = 1;
}

}  // namespace engine
