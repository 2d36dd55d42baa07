#pragma once
// The tuning constants and texts of the animation companions (aim
// constraint, drivers, stall detector, surface probe, arm component, clip
// sets). Angles are radians throughout, the unit of the engine's angle
// functions.
#include <cstdint>

#include "engine/math.h"

namespace engine::companion {

// Vectors shorter than this (squared) are not normalized: the same limit the
// component uses.
inline constexpr float kSquaredLengthEpsilon = 1e-8f;
// Times, spans and lengths below this count as zero.
inline constexpr float kSmallEpsilon = 1e-6f;
// World up; the engine's normalization falls back to it.
inline constexpr Float3 kUpAxis{0.0f, 1.0f, 0.0f};
// The model's forward axis in its own frame (input drivers turn from it).
inline constexpr Float3 kForwardAxis{0.0f, 0.0f, 1.0f};
inline constexpr Float3 kZeroVector{0.0f, 0.0f, 0.0f};

// --- Aim constraint ---------------------------------------------------------
// Pitch = kPitchBias - angle from up: 0 at the horizon, positive upwards.
inline constexpr float kPitchBias = 1.57079633f;
// The parameter names the constraint writes (module texts).
inline constexpr const char* kAimYawName = "aim_yaw";
inline constexpr const char* kAimPitchName = "aim_pitch";
inline constexpr const char* kAimTargetName = "aim_target";

// --- Drivers ------------------------------------------------------------------
inline constexpr float kHalfTurn = 3.14159265f;
// Input turn: angles at or below kTurnAngleMin give kTurnAtMin, at or above
// kTurnAngleMax 1; between them (angle - min) * scale - 1, so the full range
// maps onto [-1, 1].
inline constexpr float kTurnAngleMin = -3.14159265f;
inline constexpr float kTurnAngleMax = 3.14159265f;
inline constexpr float kTurnScale = 1.0f / 3.14159265f;
inline constexpr float kTurnAtMin = -1.0f;
// The stall detector starts from this position until a model is bound.
inline constexpr Float3 kInitialPosition{0.0f, 0.0f, 0.0f};
// Ten updates summing below kStallLimit (after kStallScale) post a stall.
inline constexpr int32_t kStallSamples = 10;
inline constexpr float kStallScale = 1.0f;
inline constexpr float kStallLimit = 0.1f;
inline constexpr const char* kNoVectorText = "the driver needs a direction vector";
inline constexpr const char* kNoModelText = "the driver has no model";
inline constexpr const char* kNoModelInstanceText = "the driver's model has no instance";
inline constexpr const char* kNoHandlesText = "the driver needs a speed and a heading handle";

// --- Surface probe ------------------------------------------------------------
inline constexpr float kMidFactor = 0.5f;
inline constexpr float kSweepStep = 0.25f;
inline constexpr float kMinStep = 0.01f;
// The most sweep steps of one update (256 m of reach): the reach is a
// script's, and a float step added to a large enough sum no longer moves it.
inline constexpr int32_t kMaxSweepSteps = 1024;
inline constexpr float kQueryRadius = 1.0f;
inline constexpr float kHeightMargin = 0.05f;
inline constexpr float kNearLimit = 0.0f;
inline constexpr float kProbeEpsilon = 1e-4f;
// The slope is tan of the surface's tilt from its reference axis, so the
// measurement compensates a ramp.
inline constexpr float kAngleUnit = 1.0f;
inline constexpr float kSlopeBias = 0.0f;  // c1
inline constexpr Float3 kReferenceAxis{0.0f, 0.0f, 1.0f};
// The two probe frames sit either side of the subject.
inline constexpr Float3 kOffsetAxisA{1.0f, 0.0f, 0.0f};
inline constexpr Float3 kOffsetAxisB{-1.0f, 0.0f, 0.0f};
inline constexpr int32_t kTriangleCapacity = 100;

// --- Arm component --------------------------------------------------------------
inline constexpr float kArmEpsilon = 1e-4f;
inline constexpr float kArmMinStep = 0.01f;
// The most steps one timing update walks the curve back: a curve time a
// script pinned far out would otherwise take that many curve evaluations in
// one frame, and past the float's reach of a step none of them would move.
inline constexpr int32_t kArmMaxRecoverySteps = 4096;
inline constexpr float kFullTurn = 6.28318531f;
inline constexpr float kArmAngleUnit = 1.0f;
inline constexpr float kSwayFreqA = 0.5f;
inline constexpr float kSwayFreqB = 0.75f;
inline constexpr float kSwayFreqC = 0.25f;
inline constexpr const char* kDefaultPattern = "abcd";
inline constexpr float kInitialKick[2] = {0.0f, 0.0f};
// The sine table lookup of the target following: 15-bit angle index.
inline constexpr float kSineTableScale = 32768.0f / 6.28318531f;

// --- Clip sets ------------------------------------------------------------------
inline constexpr float kDefaultClipValue = 0.0f;
inline constexpr float kSampleEpsilon = 1e-4f;
inline constexpr float kSampleNearest = 1.0f;
inline constexpr int32_t kMaxSamplesPerSet = 256;
// Event times are kept per asked user-data value, which a script chooses:
// the oldest goes beyond this bound, as samples do.
inline constexpr int32_t kMaxEventTimesPerSet = 256;
inline constexpr float kUnitScale = 1.0f;
inline constexpr const char* kNoInstanceDescription = "(no animation instance)";

}  // namespace engine::companion
