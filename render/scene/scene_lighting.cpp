#include "render/scene/scene_lighting.h"

#include <algorithm>

namespace engine {

namespace {
Float3 g_ambient{1.0f, 1.0f, 1.0f};
}

Float3 SampleAmbientLight(const Float3&, const Float3&) {
  return Float3{std::max(g_ambient.x, 0.0f), std::max(g_ambient.y, 0.0f), std::max(g_ambient.z, 0.0f)};
}

void SetAmbientLight(const Float3& colour) { g_ambient = colour; }

}  // namespace engine
