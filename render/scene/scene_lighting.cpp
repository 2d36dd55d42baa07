#include "render/scene/scene_lighting.h"

#include <algorithm>

namespace engine {

namespace {
Float3 g_ambient{1.0f, 1.0f, 1.0f};
float g_ambientValue = 1.0f;
}

Float3 SampleAmbientLight(const Float3&, const Float3&) {
  return Float3{std::max(g_ambient.x, 0.0f), std::max(g_ambient.y, 0.0f), std::max(g_ambient.z, 0.0f)};
}

void SetAmbientLight(const Float3& colour) { g_ambient = colour; }

float SampleAmbientValue(const Float3&) { return g_ambientValue; }

void SetAmbientValue(float value) { g_ambientValue = value; }

}  // namespace engine
