/*
 * Prepares the quantizers and grids that a transform message is coded on, clears skipped entries
 * of a snapshot ring and folds angles into range. The first PrepareQuantizers call fills every
 * quantizer from the settings; later calls rewrite just the absolute position box and rebuild the
 * position or angle grids when their quantizer no longer matches. That state lives in the settings
 * object, while the other functions work on their arguments alone.
 */
#include "net/replication/transform_settings.h"

#include <cmath>

namespace engine {

namespace {

QuantizedFloatRange MakeRange(float min, float max, float deltaHalf, float precision) {
  return QuantizedFloatRange{min, max, -deltaHalf, deltaHalf, precision, 1};
}

}  // namespace

EngineString TransformSnapshotText(const TransformSnapshot& s) {
  const auto d = [](float v) { return static_cast<double>(v); };
  return EngineString::Format("p (%.3f, %.3f, %.3f) a (%.2f, %.2f, %.2f) v (%.3f, %.3f, %.3f) w (%.3f, %.3f, %.3f)",
                              d(s.position.x), d(s.position.y), d(s.position.z), d(s.angle0), d(s.angle1),
                              d(s.angle2), d(s.velocity.x), d(s.velocity.y), d(s.velocity.z), d(s.angularVelocity.x),
                              d(s.angularVelocity.y), d(s.angularVelocity.z));
}

void ClearHistoryRing(TransformSnapshot* ring, int32_t last, int32_t current) {
  const bool inRange = current >= 0 && current < kTransformHistorySize && last < kTransformHistorySize;
  // A negative last means nothing was written yet, so the whole ring is zeroed rather than a
  // stretch of it.
  if (last < 0 || !inRange) {
    for (int32_t i = 0; i < kTransformHistorySize; ++i) ring[i] = TransformSnapshot{};
    return;
  }
  // At most 64 steps: once `current` is reached (also when it equals
  // `last`, which walks the whole ring) the loop stops.
  int32_t i = last;
  // Stepping before the test leaves the entry at last intact unless the walk comes full circle:
  // last 62 and current 1 clear 63, 0 and 1.
  do {
    i = (i + 1) % kTransformHistorySize;
    ring[i] = TransformSnapshot{};
  } while (i != current);
}

float NormalizeDegrees(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  // fmod keeps the sign and leaves a value within (-360, 360), so one correction is enough: 270
  // becomes -90 and -190 becomes 170. Both 180 and -180 stay as they are.
  float d = std::fmod(degrees, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d < -180.0f) d += 360.0f;
  return d;
}

namespace {

bool SameVector(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Compares exactly, so the smallest change counts; a NaN field never equals itself and reads as a
// change on every call.
bool SameBox(const QuantizedBox3& a, const QuantizedBox3& b) {
  return SameVector(a.min, b.min) && SameVector(a.max, b.max) && SameVector(a.deltaMin, b.deltaMin) &&
         SameVector(a.deltaMax, b.deltaMax) && a.precision == b.precision &&
         a.baselineIsQuantized == b.baselineIsQuantized;
}

bool SameRange(const QuantizedFloatRange& a, const QuantizedFloatRange& b) {
  return a.min == b.min && a.max == b.max && a.deltaMin == b.deltaMin && a.deltaMax == b.deltaMax &&
         a.precision == b.precision && a.baselineIsQuantized == b.baselineIsQuantized;
}

}  // namespace

void TransformReplicationSettings::PrepareQuantizers() {
  float half = kDefaultPositionBoxHalfSize;
  if (boundedPosition) {
    // Limited to the default box; a range that is not a positive number
    // leaves the default box.
    if (positionRange > 0.0f && positionRange < half) half = positionRange;
  }
  positionQuantizer.min = {-half, -half, -half};
  positionQuantizer.max = {half, half, half};
  if (quantizersReady) {
    // The grids follow their quantizers, however those were changed.
    if (!SameBox(positionGrids.source, positionQuantizer)) MakeDeltaBoxGrids(positionQuantizer, &positionGrids);
    if (!SameRange(angleGrids.source, angleQuantizer)) MakeDeltaFloatGrids(angleQuantizer, &angleGrids);
    return;
  }
  // Reached until quantizersReady is set: later edits to the precisions, delta ranges or maxSpeed
  // don't alter the quantizers by themselves.
  positionQuantizer.deltaMin = {-positionDeltaRange, -positionDeltaRange, -positionDeltaRange};
  positionQuantizer.deltaMax = {positionDeltaRange, positionDeltaRange, positionDeltaRange};
  positionQuantizer.precision = positionPrecision;
  positionQuantizer.baselineIsQuantized = 1;
  angleQuantizer = MakeRange(-180.0f, 180.0f, angleDeltaRange, anglePrecision);
  velocityDirectionQuantizer = MakeRange(-180.0f, 180.0f, angleDeltaRange, velocityDirectionPrecision);
  // A magnitude starts at 0, but its delta range spans both signs because a speed can also drop.
  velocityMagnitudeQuantizer = MakeRange(0.0f, maxSpeed, magnitudeDeltaRange, velocityMagnitudePrecision);
  angularVelocityDirectionQuantizer = MakeRange(-180.0f, 180.0f, angleDeltaRange, angularVelocityDirectionPrecision);
  angularVelocityMagnitudeQuantizer =
      MakeRange(0.0f, maxSpeed, magnitudeDeltaRange, angularVelocityMagnitudePrecision);
  MakeDeltaBoxGrids(positionQuantizer, &positionGrids);
  MakeDeltaFloatGrids(angleQuantizer, &angleGrids);
  quantizersReady = 1;
}

}  // namespace engine
