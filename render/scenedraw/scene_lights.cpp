/*
 * Copies one source's light data into a renderer light, giving an unusable range, colour or inner
 * cosine a fallback and leaving the light without a cone when its cone or direction is unusable.
 */
#include "render/scenedraw/scene_lights.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Compared with a squared length, so directions up to about 1e-6 long count as none.
constexpr float MinDirectionSquared = 1e-12f;
}  // namespace

SceneLight SceneLightOf(const platform::LightSource& source, const Float3& position) {
  platform::LightData data;
  source.FillLightData(&data);
  SceneLight light;
  light.position = position;
  light.range = std::isfinite(data.ranges[0]) && data.ranges[0] > 0.0f ? data.ranges[0] : DefaultSceneLightRange;
  const Vector4& c = data.colourA;
  // Only the sum must be positive: black becomes white, (0.5, 0, 0) stays.
  const bool coloured = std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && c.x + c.y + c.z > 0.0f;
  light.colour = coloured ? Float3{c.x, c.y, c.z} : Float3{1.0f, 1.0f, 1.0f};
  const float outer = data.shape[0];
  const Float3 direction = source.GetEntryDirection(0);
  const float length2 = LengthSquared(direction);
  if (std::isfinite(outer) && outer > -1.0f && outer < 1.0f && std::isfinite(length2) &&
      length2 > MinDirectionSquared) {
    light.spot = true;
    light.direction = direction * (1.0f / std::sqrt(length2));
    light.outerCosine = outer;
    const float inner = data.shape[1];
    // Outer is below 1 here, as clamp's bounds need; outer 0.8 with inner 0.5 gives 0.8.
    light.innerCosine = std::isfinite(inner) ? std::clamp(inner, outer, 1.0f) : outer;
  }
  return light;
}

}  // namespace engine
