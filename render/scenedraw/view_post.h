#pragma once
// The full-view passes of a camera view, followed over the frames: the
// running flash of the view-effect stack (its intensity curve sampled at
// the flash's age, in its colour) and the vignette of the view settings,
// which comes in and goes out over its blend time. The scene renderer draws
// what Update gives, after tone mapping.
#include <cstdint>
#include <vector>

#include "render/scenedraw/scene_renderer.h"
#include "render/viewsettings/render_services.h"

namespace engine {

class CountedObject;
class ViewEffectManager;

// The curves of view-effect records belong to the effects, which sit above
// the renderer: they give the sampler (the curve's value at a time).
using ViewCurveSampler = float (*)(const CountedObject* curve, float time);
void SetViewCurveSampler(ViewCurveSampler sampler);

// The record types the passes come from.
inline constexpr int32_t FlashEffectType = 3;    // the view-effect stack's flash
inline constexpr int32_t VignetteSlotType = 2;   // the view settings' vignette

// A vignette from its setting's values (colour, amount, band, power) at a
// share `weight` of its strength.
ViewPostEffect VignetteOf(const ::render::ScreenEffectRecord& record, float weight);

class ViewPostState {
 public:
  // One frame of `dt` seconds on `view`: advances the flash and the
  // vignette's blend and gives the passes to draw, in order.
  void Update(float dt, const ViewEffectManager& effects, const ::render::ScreenEffectSlots& slots, int32_t view,
              std::vector<ViewPostEffect>* out);

 private:
  const CountedObject* flashCurve_ = nullptr;
  float flashDuration_ = -1.0f;
  float flashAge_ = 0.0f;
  bool flashing_ = false;
  ::render::ScreenEffectRecord vignette_;  // the last one seen, for its way out
  float vignetteWeight_ = 0.0f;
};

}  // namespace engine
