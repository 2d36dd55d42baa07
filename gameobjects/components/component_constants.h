#pragma once
// The tuning constants of the gameplay component classes, kept together so
// a change is made in one place.
#include <cstdint>

namespace engine::component_constants {

// The most the per-frame timer tick advances the timer clock by (ms).
inline constexpr uint32_t TimerClockStepCapMs = 500;
// Seconds of a stopwatch = ticks x StopwatchScale / timer frequency.
inline constexpr float StopwatchScale = 1.0f;
// Capacity of the transform-link instance pool made at start-up.
inline constexpr int32_t TransformLinkPoolSize = 1000;

// Trigger volumes. Lengths below the epsilon count as no direction or no
// size.
inline constexpr float VolumeEpsilon = 1e-6f;
// Bounding radius = sqrt(|diagonal|^2 x factor): half the diagonal.
inline constexpr float VolumeRadiusFactor = 0.25f;
// The box's centre offset = diagonal x factor: boxes are centred on their
// placement.
inline constexpr float BoxCenterFactor = 0.0f;
// A cylinder reaches half its height above and below its placement.
inline constexpr float CylinderHalfHeightFactor = 0.5f;
// Half-angles are in radians, the unit AngleBetweenVectors answers in.
inline constexpr float VolumeAngleFactor = 1.0f;
// The degree-valued signed angles are turned into that unit.
inline constexpr float DegreesToVolumeAngle = 3.14159265358979323846f / 180.0f;
// The sector's angle tests start from this value (failed measurements keep it).
inline constexpr float SectorUnmeasuredAngle = 888.888f;
// The fixed axis of an upright cylinder: the world's vertical.
inline constexpr float CylinderFixedAxis[3] = {0.0f, 1.0f, 0.0f};

}  // namespace engine::component_constants
