#pragma once
// The fixed values of a navigation build that no setting carries. One place,
// so that the digest, the links and the volume tests agree on them.
#include <cstdint>

namespace engine::nav_build {

// A navigation object's packed index: the low 24 bits address its record
// among those of its type.
inline constexpr int32_t RecordIndex(int32_t packed) { return packed & 0xffffff; }

// Coordinates closer than this count as the same (digest sums, link points,
// duplicate volume points, the shortest segment that is shortened).
inline constexpr float CompareTolerance = 1.0e-4f;
// A triple product below this counts as flat: the points span no volume.
inline constexpr float VolumeTolerance = 1.0e-6f;

// A triangle corner counts inside a clip plane up to this distance outside
// it, and outside only beyond this distance (the band between is split).
inline constexpr float ClipInsideTolerance = 1.0e-4f;
inline constexpr float ClipOutsideTolerance = -1.0e-4f;
// Both bands also widen by this many float epsilons of the plane function's
// terms at the corner: the rounding a corner cut onto a plane carries.
inline constexpr float ClipRoundingFactor = 8.0f;

// Links: where unplaced points sit, the least squared length of an edge
// normal that is normalised, how far past the agent radius an edge is pushed
// sideways, how much longer than the agent's width an edge stays, the up
// vector handed to the library and the library's joining tolerance.
inline constexpr float LinkDefaultPoint[3] = {0.0f, 0.0f, 0.0f};
inline constexpr float LinkNormalTolerance = 1.0e-8f;
inline constexpr float LinkSideOffset = 0.05f;
inline constexpr float LinkEndMargin = 0.1f;
inline constexpr float LinkUp[3] = {0.0f, 1.0f, 0.0f};
inline constexpr float LinkTolerance = 0.05f;

// A vector read from a document table: its three keys and the value of
// each one that is missing or not a number.
inline constexpr const char* VectorKeys[3] = {"x", "y", "z"};
inline constexpr float VectorDefault = 0.0f;

// Extruded areas: the integer weight is the property weight times this.
inline constexpr float AreaWeightScale = 100.0f;

// Traversal filters: below this a gap width counts as none; vectors shorter
// (squared) than this are not normalised; the clearance query's side axis
// and its fixed vector; degrees per radian for the slope limits.
inline constexpr float GapTolerance = 1.0e-3f;
inline constexpr float DirectionTolerance = 1.0e-8f;
inline constexpr float ClearanceAxis[3] = {0.0f, 1.0f, 0.0f};
inline constexpr float ClearanceVector[3] = {0.0f, 1.0f, 0.0f};
inline constexpr float DegreesPerRadian = 57.29577951f;

// Visibility: spacing of area samples per unit of weight, the end fraction
// of edge sampling, the ring's angle step and height factor, the single
// target offset without a ring, the eye axis, the probe inset towards the
// face centre, the downward cast length, the path width factor, the reference
// heading and the faces per batch and per thread.
inline constexpr float AreaSpacingFactor = 0.01f;
inline constexpr float EdgeEndFraction = 0.5f;
inline constexpr float RingAngleStep = 2.0943951f;  // a third of a turn
inline constexpr float RingHeightFactor = 0.5f;
inline constexpr float TargetOffset[3] = {0.0f, 0.0f, 0.0f};
inline constexpr float EyeAxis[3] = {0.0f, 1.0f, 0.0f};
inline constexpr float ProbeInset = 0.25f;
inline constexpr float CastDown = 1000.0f;
inline constexpr float PathWidthFactor = 2.0f;
inline constexpr float ReferenceHeading[3] = {0.0f, 0.0f, 1.0f};
inline constexpr int32_t FacesPerBatch = 200;
// At most this many samples: their indices are kept in 16 bits.
inline constexpr int32_t MaxSamples = 65536;
// At most about this many line tests along one hidden path: a step from the
// build document finer than the path's length over this is taken as that.
inline constexpr float MaxHiddenPathTests = 1024.0f;

}  // namespace engine::nav_build
