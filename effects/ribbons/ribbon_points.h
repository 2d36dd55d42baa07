#pragma once
// How ribbon points are born and updated from the ribbon settings, and how
// a segment's noise tracks, direction modifiers and light sample evolve.
// Random draws use the stream handed in (the effect's own), or the global
// generator when none is.
#include <cstdint>

#include "effects/ribbons/ribbon_rings.h"
#include "effects/ribbons/ribbon_settings.h"
#include "engine/math.h"

namespace engine {
class RandomGenerator;
}

namespace engine {

// Degrees to radians: rotations and spin rates are authored in degrees.
inline constexpr float RibbonAngleUnit = 0.017453292f;
inline constexpr float RibbonEpsilon = 1e-6f;

// The place of an age in the 64-sample tables.
struct AgeSample {
  uint32_t index = 0;
  float fraction = 0.0f;
};
AgeSample AgeSampleAt(float age);
float BlendAgeTable(const AgeTable& table, AgeSample at);
// A table that is absent reads as the default given.
inline float SampleAgeTable(const AgeTable& table, float age) { return BlendAgeTable(table, AgeSampleAt(age)); }

// Alpha in the top byte, then the three channels.
uint32_t RibbonGradientColour(const RibbonGradient& gradient, float age, float distance, float oldestDistance,
                              float newestDistance, float intensity);
Float3 RibbonMotionStep(const RibbonMotion& motion, const Float3& position, AgeSample at, const Float3& newest,
                        float dt, const Float3& segmentOffset);
// The place of x in a table by the table's own domain.
AgeSample TableSampleAt(const AgeTable& table, float x);
// The same step with each table read at x through its own domain.
Float3 RibbonMotionStepAt(const RibbonMotion& motion, const Float3& position, float x, const Float3& newest, float dt,
                          const Float3& segmentOffset);
float AdvanceNormalizedAge(float lifetime, float age, float dt);
// The packed colour as four 0..255 values (the three channels, then alpha).
Vector4 UnpackRibbonColour(const RibbonPoint& point);
// The settings' life fade curve at the point's age (1 without a curve).
float RibbonPointLifeCurve(const RibbonPoint& point, const RibbonSettings& settings);
// A's position moved sideways from the line A-B by factor x half-width.
Float3 RibbonSideOffset(const RibbonPoint& a, const RibbonPoint& b, float factor, float halfWidth);

void InitRibbonPoint(RibbonPoint& point, const RibbonSettings& settings, const Vector4& light, RandomGenerator* random);
void InitRibbonPointAt(RibbonPoint& point, const RibbonSettings& settings, const Float3& position,
                       const Vector4& light, RandomGenerator* random);
void InitRibbonPointAtAge(RibbonPoint& point, const RibbonSettings& settings, const Float3& position, float age,
                          const Vector4& light, RandomGenerator* random);
// A point with a negative age is not simulated.
void UpdateRibbonPoint(RibbonPoint& point, const RibbonSettings& settings, float dt, float intensity,
                       const Float3& segmentOffset, const RibbonPoint& oldest, const RibbonPoint& newest);

void UpdateSegmentPoints(RibbonSegment& segment, const RibbonSettings& settings, float dt, float intensity);
// The per-frame segment step (segments of two points or more).
void UpdateSegmentByTime(RibbonSegment& segment, const RibbonSettings& settings, float dt, RandomGenerator& random);
// Modifiers past the third have no state and are ignored.
void UpdateSegmentModifiers(RibbonSegment& segment, const RibbonSettings& settings, RandomGenerator& random, float x,
                            int32_t kind);
Float3 SumModifierOffsets(const RibbonSegment& segment, const RibbonSettings& settings, int32_t kind);
// The frame's ribbon option (RenderSettings::ribbonOptionalPath).
bool RibbonOptionalPathOn();
// The ambient light at a position from the engine's light sampler, with the
// two cache words the caller keeps: `out` takes the colour held to at least
// 0 and the fourth value as the sampler gives it; the sampler's own answer
// is returned. The sampler runs in mode 0, or in mode 2 while the ribbon
// option is on.
Vector4 SampleRibbonAmbientLight(uint16_t* cellCache, int32_t* indexCache, const Float3& position, Vector4* out);
// False while the position is within the resampling distance of the last
// sample; else the light is sampled there (in the sampler's second mode
// while the ribbon option is on).
bool SampleSegmentLight(RibbonSegment& segment, const Float3& position);
inline void ResetSegmentLight(RibbonSegment& segment) { segment.light = {1.0f, 1.0f, 1.0f, 1.0f}; }

}  // namespace engine
