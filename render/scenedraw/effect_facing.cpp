/*
 * Replaces the camera-facing axes only when the billboard's own are usable; each early return
 * leaves the caller's values in place.
 */
#include "render/scenedraw/effect_facing.h"

#include <cmath>

namespace engine {

void BillboardAxes(const EffectBillboard& b, const Float3& across, const Float3& upward, Float3* right, Float3* up) {
  if (b.facing == EffectFacing::Fixed) {
    if (!IsFinite(b.right) || !IsFinite(b.up) || Dot(b.right, b.right) < 1e-12f || Dot(b.up, b.up) < 1e-12f) return;
    *right = b.right;
    *up = b.up;
  } else if (b.facing == EffectFacing::Along) {
    if (!IsFinite(b.up)) return;
    // The direction as the eye sees it: its share along each view axis.
    const float x = Dot(b.up, across);
    const float y = Dot(b.up, upward);
    const float length = std::sqrt(x * x + y * y);
    // Written negated so that NaN returns too. With x 3 and y 4, up becomes 0.6 across + 0.8
    // upward, and right 0.8 across - 0.6 upward.
    if (!(length > 1e-6f)) return;
    *up = (across * x + upward * y) * (1.0f / length);
    *right = (across * y - upward * x) * (1.0f / length);
  }
}

}  // namespace engine
