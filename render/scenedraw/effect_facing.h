#pragma once
// The axes of an effect billboard's quad in the world, by its facing.
#include "engine/math.h"
#include "render/scenedraw/effect_draws.h"

namespace engine {

// `across` and `upward` are the eye's axes in the world; `right` and `up`
// come in as the camera-facing quad's (turned by the billboard's angle) and
// leave as the facing's. A direction seen end on keeps the camera's.
void BillboardAxes(const EffectBillboard& b, const Float3& across, const Float3& upward, Float3* right, Float3* up);

}  // namespace engine
