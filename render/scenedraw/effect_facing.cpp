#include "render/scenedraw/effect_facing.h"

#include <cmath>

namespace engine {

namespace {

bool Finite(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float DotOf(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void BillboardAxes(const EffectBillboard& b, const Float3& across, const Float3& upward, Float3* right, Float3* up) {
  if (b.facing == EffectFacing::Fixed) {
    if (!Finite(b.right) || !Finite(b.up) || DotOf(b.right, b.right) < 1e-12f || DotOf(b.up, b.up) < 1e-12f) return;
    *right = b.right;
    *up = b.up;
  } else if (b.facing == EffectFacing::Along) {
    if (!Finite(b.up)) return;
    // The direction as the eye sees it: its share along each view axis.
    const float x = DotOf(b.up, across);
    const float y = DotOf(b.up, upward);
    const float length = std::sqrt(x * x + y * y);
    if (!(length > 1e-6f)) return;
    *up = (across * x + upward * y) * (1.0f / length);
    *right = (across * y - upward * x) * (1.0f / length);
  }
}

}  // namespace engine
