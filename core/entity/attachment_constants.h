#pragma once
// The conventions every transform attachment shares, kept in one place so the
// kinds, the ray-hit builder and ground snapping agree:
//   - the reset vector written into cleared override rows,
//   - the up vector: the default surface direction of a hit and, negated,
//     the ground probe direction (the world's vertical axis is Y),
//   - the ground probe length,
//   - the look-at threshold (a squared distance),
//   - the frame of a position and a direction (AttachmentFrame below): row 2
//     follows the direction, row 1 leans towards the up vector,
//   - the angle order of the rotation filter: Quaternion::ToEulerAngles and
//     Quaternion::FromEulerAngles (degrees, yaw * pitch * roll), inverse to
//     each other.
#include "engine/math.h"

namespace engine {

inline constexpr Float3 kAttachmentResetVector{0.0f, 0.0f, 0.0f};
inline constexpr Float3 kAttachmentUpVector{0.0f, 1.0f, 0.0f};
inline constexpr float kGroundProbeLength = 100.0f;
inline constexpr float kLookAtThreshold = 1.0e-6f;

// A rigid frame at `position` whose row 2 is the unit direction; row 0 is
// up x direction and row 1 direction x row 0. A direction along the up
// vector takes the Z axis as its reference instead; a zero direction gives
// the identity rotation.
Matrix4 AttachmentFrame(const Float3& position, const Float3& direction);
// A matrix of three rows and a translation.
Matrix4 MatrixFromRows(const Float3& x, const Float3& y, const Float3& z, const Float3& position);

}  // namespace engine
