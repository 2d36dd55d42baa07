#include "render/scene/scene_lighting.h"

#include <algorithm>
#include <cmath>

#include "platform/environment/environment_service.h"

namespace engine {

namespace {
Float3 g_ambient{1.0f, 1.0f, 1.0f};
float g_ambientValue = 1.0f;
}

Float3 SampleAmbientLight(const Float3&, const Float3&) {
  // The environment's ambient light, when its globals give one, is the one
  // the scene is drawn with; effects take the same.
  Float3 light = g_ambient;
  const EnvironmentGlobals& globals = GetEnvironmentService().globals;
  if (globals.enabled != 0) {
    const Float3 ambient{globals.ambient.x, globals.ambient.y, globals.ambient.z};
    const bool finite = std::isfinite(ambient.x) && std::isfinite(ambient.y) && std::isfinite(ambient.z);
    if (finite && ambient.x + ambient.y + ambient.z > 0.0f) light = ambient;
  }
  return Float3{std::max(light.x, 0.0f), std::max(light.y, 0.0f), std::max(light.z, 0.0f)};
}

void SetAmbientLight(const Float3& colour) { g_ambient = colour; }

float SampleAmbientValue(const Float3&) { return g_ambientValue; }

void SetAmbientValue(float value) { g_ambientValue = value; }

}  // namespace engine
