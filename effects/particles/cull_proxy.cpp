/*
 * Answers whether a view can see a proxy, from cheapest test to dearest: registration, then the
 * layer bit in the handle's mask, then the box against the view's planes.
 */
#include "effects/particles/cull_proxy.h"

#include <algorithm>

namespace engine {

bool CullVolume::Contains(const Float3& boxMin, const Float3& boxMax) const {
  for (int32_t i = 0; i < planeCount && i < 6; ++i) {
    const Vector4& p = planes[i];
    // The box corner farthest along the plane's normal.
    const Float3 far{p.x >= 0.0f ? boxMax.x : boxMin.x, p.y >= 0.0f ? boxMax.y : boxMin.y,
                     p.z >= 0.0f ? boxMax.z : boxMin.z};
    // One plane with even the farthest corner outside rejects the box. A box outside the volume
    // but not wholly outside any single plane still passes, so the answer errs towards visible.
    if (p.x * far.x + p.y * far.y + p.z * far.z + p.w < 0.0f) return false;
  }
  return true;
}

void CullProxy::Init(int32_t proxyKind, uint32_t flags) {
  kind = proxyKind;
  platform::RegisterVisibility(&handle, proxyKind, flags);
}

void CullProxy::Release() {
  platform::ReleaseVisibility(&handle);
  hasBox = false;
}

void CullProxy::SetBox(const OrientedBox& box) {
  Float3 lo = box.origin;
  Float3 hi = box.origin;
  // The bits of `corner` choose the edges to add: 5 (binary 101) is the origin plus axes 0 and 2.
  // Corner 0 is the origin itself, which already seeds both limits.
  for (int32_t corner = 1; corner < 8; ++corner) {
    Float3 p = box.origin;
    for (int32_t a = 0; a < 3; ++a) {
      if ((corner >> a) & 1) p = p + box.Axis(a) * box.Extent(a);
    }
    lo = Float3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = Float3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  boxMin = lo;
  boxMax = hi;
  hasBox = true;
}

bool CullProxy::IsVisible(uint8_t layer, const CullVolume& volume) const {
  if (!IsRegistered()) return false;
  if (layer < 8 && (handle.mask & (1u << layer)) == 0) return false;
  return !hasBox || volume.Contains(boxMin, boxMax);
}

}  // namespace engine
