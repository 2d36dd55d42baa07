#include "render/frame/view_culling.h"


namespace engine {

namespace {

// Column j of a row-vector matrix: what clip coordinate j is made of.
Vector4 Column(const Matrix4& m, int32_t j) { return Vector4{m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]}; }

}  // namespace

ViewFrustum ViewFrustumOf(const Matrix4& viewProjection) {
  const Vector4 x = Column(viewProjection, 0), y = Column(viewProjection, 1);
  const Vector4 z = Column(viewProjection, 2), w = Column(viewProjection, 3);
  ViewFrustum frustum;
  // -w <= x <= w, -w <= y <= w, 0 <= z <= w.
  frustum.planes[0] = w + x;
  frustum.planes[1] = w - x;
  frustum.planes[2] = w + y;
  frustum.planes[3] = w - y;
  frustum.planes[4] = z;
  frustum.planes[5] = w - z;
  return frustum;
}

bool FrustumMayContain(const ViewFrustum& frustum, const Float3& low, const Float3& high) {
  for (const Vector4& p : frustum.planes) {
    // The box corner farthest along the plane's normal.
    const float x = p.x >= 0.0f ? high.x : low.x;
    const float y = p.y >= 0.0f ? high.y : low.y;
    const float z = p.z >= 0.0f ? high.z : low.z;
    const float distance = p.x * x + p.y * y + p.z * z + p.w;
    // NaN compares false: a box with a non-finite corner is not culled.
    if (distance < 0.0f) return false;
  }
  return true;
}

}  // namespace engine
