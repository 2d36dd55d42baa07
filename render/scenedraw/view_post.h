#pragma once
// The full-view passes of a camera view, followed over the frames: the
// running flash of the view-effect stack (its intensity curve sampled at
// the flash's age, in its colour) and the vignette, tint and blur of the
// view settings, each of which comes in and goes out over its blend time.
// The scene renderer draws what Update gives, after tone mapping.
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
inline constexpr int32_t BlurSlotType = 5;       // the view settings' blur
inline constexpr int32_t TintSlotType = 9;       // the view settings' tint
// The blur's reach in pixels at its full (hard) setting.
inline constexpr float BlurReach = 8.0f;

// A vignette from its setting's values (colour, amount, band, power) at a
// share `weight` of its strength.
ViewPostEffect VignetteOf(const ::render::ScreenEffectRecord& record, float weight);
// A tint (colour, strength) and a blur (soft or hard) the same way.
ViewPostEffect TintOf(const ::render::ScreenEffectRecord& record, float weight);
ViewPostEffect BlurOf(const ::render::ScreenEffectRecord& record, float weight);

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
  // The view settings' passes: the last record seen (for its way out) and
  // how far it has come in.
  struct Blended {
    ::render::ScreenEffectRecord record;
    float weight = 0.0f;
  };
  Blended vignette_;
  Blended tint_;
  Blended blur_;
};

}  // namespace engine
