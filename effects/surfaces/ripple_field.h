#pragma once
// The height field a ripple surface's simulation keeps on the CPU, so that
// the scene renderer can shade the surface with it: a damped wave over a
// square grid laid over the surface's box (x across, z along the rows).
// Impacts and moving sources push the water down where they touch it; each
// fixed step spreads the waves to the neighbours.
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace engine {

class EffectDrawTarget;
class SurfaceRippleManager;

class RippleField {
 public:
  static constexpr int32_t DefaultSize = 64;
  static constexpr int32_t MaxSize = 256;
  // The share of a wave left after a step.
  static constexpr float Damping = 0.985f;

  // A side below 2 or above MaxSize is taken as DefaultSize.
  explicit RippleField(int32_t size = DefaultSize);
  int32_t Size() const { return size_; }

  // A dip of `strength` (heights are kept in -1..1) within `radius` of the
  // world point, on a field over [low, high] in x and z; nothing outside.
  void Press(const Float3& low, const Float3& high, const Float3& at, float radius, float strength);
  void Step();
  // Row-major, rows along z.
  const std::vector<float>& Heights() const { return current_; }
  float At(int32_t x, int32_t z) const { return current_[static_cast<size_t>(z * size_ + x)]; }

 private:
  int32_t size_;
  std::vector<float> current_;
  std::vector<float> previous_;
};

// The manager's surfaces with a field issued to `out` as rippling surfaces
// (water colours over the top of each surface's box); how many it took.
int32_t AddSurfacesToFrame(SurfaceRippleManager& manager, EffectDrawTarget* out);

}  // namespace engine
