/*
 * Keeps a water surface's heights in two equal square buffers and turns them into drawable water.
 * Impacts lower the current heights, a step writes the next heights over the older buffer and
 * swaps the two, and the drawing side hands the current heights to the frame together with the top
 * of the surface's box.
 */
#include "effects/surfaces/ripple_field.h"

#include <algorithm>
#include <cmath>

#include "effects/surfaces/surface_ripples.h"
#include "render/scenedraw/effect_draws.h"

namespace engine {

namespace {

// The water's look: its colour and strength, and how steeply the ripples
// bend its normal.
constexpr float WaterColour[4] = {0.16f, 0.36f, 0.52f, 0.82f};
constexpr float WaterSlope = 30.0f;
// Just above the surface's top, so that it does not fight the mesh there.
constexpr float WaterLift = 0.01f;

}  // namespace

RippleField::RippleField(int32_t size) : size_(size >= 2 && size <= MaxSize ? size : DefaultSize) {
  current_.assign(static_cast<size_t>(size_) * static_cast<size_t>(size_), 0.0f);
  previous_ = current_;
}

void RippleField::Press(const Float3& low, const Float3& high, const Float3& at, float radius, float strength) {
  const float w = high.x - low.x, d = high.z - low.z;
  // The negated comparisons also reject NaN, which would otherwise reach the integer casts below.
  if (!(w > 0.0f) || !(d > 0.0f) || !(radius > 0.0f) || !std::isfinite(strength) || !std::isfinite(at.x) ||
      !std::isfinite(at.z)) {
    return;
  }
  // Grid points lie on both edges, so there is one gap fewer than points: 64 points over a width
  // of 4 are 4 / 63, about 0.063, apart.
  const float cellX = w / static_cast<float>(size_ - 1), cellZ = d / static_cast<float>(size_ - 1);
  const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor((at.x - radius - low.x) / cellX)));
  const int32_t x1 = std::min(size_ - 1, static_cast<int32_t>(std::ceil((at.x + radius - low.x) / cellX)));
  const int32_t z0 = std::max(0, static_cast<int32_t>(std::floor((at.z - radius - low.z) / cellZ)));
  const int32_t z1 = std::min(size_ - 1, static_cast<int32_t>(std::ceil((at.z + radius - low.z) / cellZ)));
  for (int32_t z = z0; z <= z1; ++z) {
    for (int32_t x = x0; x <= x1; ++x) {
      const float dx = low.x + x * cellX - at.x, dz = low.z + z * cellZ - at.z;
      const float r = std::sqrt(dx * dx + dz * dz) / radius;
      if (r >= 1.0f) continue;
      // A cosine bell: the full strength at the centre, half of it at half the radius and 0 at the
      // rim, so the dip has no hard edge.
      const float fall = 0.5f + 0.5f * std::cos(r * 3.14159265f);
      float& h = current_[static_cast<size_t>(z * size_ + x)];
      h = std::clamp(h - strength * fall, -1.0f, 1.0f);
    }
  }
}

void RippleField::Step() {
  // The two-step wave: what the neighbours hold pulls each value on, what
  // it held before holds it back; the border stays still.
  const int32_t n = size_;
  for (int32_t z = 1; z + 1 < n; ++z) {
    for (int32_t x = 1; x + 1 < n; ++x) {
      const size_t i = static_cast<size_t>(z * n + x);
      const float around = current_[i - 1] + current_[i + 1] + current_[i - static_cast<size_t>(n)] +
                           current_[i + static_cast<size_t>(n)];
      // Only this cell's older height is read from the buffer being written, so the visiting order
      // does not matter. A lone dip of -0.5 gives each of its four neighbours -0.25 * 0.985, about
      // -0.246, while its own cell goes to 0.
      previous_[i] = std::clamp((around * 0.5f - previous_[i]) * Damping, -1.0f, 1.0f);
    }
  }
  current_.swap(previous_);
}

int32_t AddSurfacesToFrame(SurfaceRippleManager& manager, EffectDrawTarget* out) {
  if (out == nullptr) return 0;
  int32_t added = 0;
  for (const RippleSurface& surface : manager.Surfaces()) {
    const RippleField* field = surface.field.get();
    const SceneNode* node = surface.node.Get();
    if (field == nullptr || node == nullptr || node->IsHidden()) continue;
    const Float3& low = surface.bounds.minimum;
    const Float3& high = surface.bounds.maximum;
    if (!(high.x > low.x) || !(high.z > low.z)) continue;
    EffectSurface water;
    // Half extents go on the diagonal and the centre in the last row: a box from x 3 to 7 gives 2
    // and 5.
    water.box.m[0][0] = (high.x - low.x) * 0.5f;
    water.box.m[2][2] = (high.z - low.z) * 0.5f;
    water.box.m[3][0] = (high.x + low.x) * 0.5f;
    water.box.m[3][1] = high.y + WaterLift;
    water.box.m[3][2] = (high.z + low.z) * 0.5f;
    water.width = water.height = field->Size();
    water.heights = field->Heights();
    std::copy(WaterColour, WaterColour + 4, water.colour);
    water.slope = WaterSlope;
    if (out->Surface(std::move(water))) ++added;
  }
  return added;
}

}  // namespace engine
