#pragma once
// What a view sees: the culling volume of a view's camera, the six planes
// of its view-projection, and the test of a world box against it. The
// scene's drawing takes from here which meshes each view draws (and which
// only cast the sun's shadow into it), so a view and the meshes it draws
// agree on one volume.
#include "engine/math.h"

namespace engine {

// A point p is inside when dot(plane.xyz, p) + plane.w >= 0 for each of
// left, right, bottom, top, near and far.
struct ViewFrustum {
  Vector4 planes[6];
};

// The volume of a row-vector view-projection (a point is drawn at
// p x viewProjection) with depth 0 at the near plane and 1 at the far one,
// as RenderCamera::UpdateMatrices makes it.
ViewFrustum ViewFrustumOf(const Matrix4& viewProjection);

// False when the axis-aligned box lies wholly outside one plane: such a box
// is not seen. True otherwise (a box outside near a corner of the volume
// may count as seen, as the test is by plane). A box with a non-finite
// corner counts as seen.
bool FrustumMayContain(const ViewFrustum& frustum, const Float3& low, const Float3& high);

}  // namespace engine
