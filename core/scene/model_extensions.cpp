/*
 * Gives each extension record class its own process-wide type id, which GetOnceTypeId keeps in
 * that class's state and id pair.
 */
#include "core/scene/model_extensions.h"

#include "engine/startup/service_registry.h"

namespace engine {

namespace {

struct OnceId {
  int32_t state = 0;
  int32_t id = 0;
};

int32_t* TakeId(OnceId& once, int32_t* out) {
  *out = GetOnceTypeId(&once.state, &once.id);
  return out;
}

// One pair per class: two getters sharing a pair would return the same id.
OnceId g_effectId, g_colorId, g_nodeMarkId, g_lightId, g_planeId;

}  // namespace

int32_t* GetEffectExtensionTypeId(int32_t* out) { return TakeId(g_effectId, out); }
int32_t* GetColorExtensionTypeId(int32_t* out) { return TakeId(g_colorId, out); }
int32_t* GetNodeMarkExtensionTypeId(int32_t* out) { return TakeId(g_nodeMarkId, out); }
int32_t* GetLightExtensionTypeId(int32_t* out) { return TakeId(g_lightId, out); }
int32_t* GetPlaneExtensionTypeId(int32_t* out) { return TakeId(g_planeId, out); }

}  // namespace engine
