#include "render/scenedraw/view_post.h"

#include <algorithm>
#include <cmath>

#include "render/viewfx/view_effect_manager.h"

namespace engine {

namespace {

ViewCurveSampler g_sampler = nullptr;

float Unit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

}  // namespace

void SetViewCurveSampler(ViewCurveSampler sampler) { g_sampler = sampler; }

ViewPostEffect VignetteOf(const ::render::ScreenEffectRecord& record, float weight) {
  ViewPostEffect effect;
  effect.vignette = true;
  for (int32_t c = 0; c < 3; ++c) effect.colour[c] = Unit(record.values[static_cast<size_t>(c)]);
  effect.amount = Unit(record.values[3]) * Unit(weight);
  effect.band = std::isfinite(record.values[4]) ? std::clamp(record.values[4], 0.0f, 1.0f) : 1.0f;
  effect.power = std::isfinite(record.values[5]) ? std::clamp(record.values[5], 0.01f, 16.0f) : 1.0f;
  return effect;
}

void ViewPostState::Update(float dt, const ViewEffectManager& effects, const ::render::ScreenEffectSlots& slots,
                           int32_t view, std::vector<ViewPostEffect>* out) {
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  // The vignette: toward full strength while set, back to none once cleared,
  // at the pace of its blend time (none: at once).
  const bool set = slots.HasTyped(view, VignetteSlotType);
  if (set) vignette_ = slots.Typed(view, VignetteSlotType);
  const float time = vignette_.fadeTime;
  const float step = time > 0.0f && std::isfinite(time) ? dt / time : 1.0f;
  vignetteWeight_ = std::clamp(vignetteWeight_ + (set ? step : -step), 0.0f, 1.0f);
  if (vignetteWeight_ > 0.0f) out->push_back(VignetteOf(vignette_, vignetteWeight_));

  // The flash: a new record (a new curve or duration) starts at age 0.
  const ViewEffectRecord* flash = effects.Find(view, FlashEffectType);
  if (flash == nullptr) {
    flashing_ = false;
    return;
  }
  const CountedObject* curve = flash->curve.Get();
  if (!flashing_ || curve != flashCurve_ || flash->duration != flashDuration_) {
    flashing_ = true;
    flashCurve_ = curve;
    flashDuration_ = flash->duration;
    flashAge_ = 0.0f;
  } else {
    flashAge_ += dt;
  }
  if (curve == nullptr || g_sampler == nullptr) return;
  ViewPostEffect fade;
  for (int32_t c = 0; c < 3; ++c) fade.colour[c] = Unit(flash->colour[c]);
  fade.amount = Unit(g_sampler(curve, flashAge_) * Unit(flash->colour[3]));
  if (fade.amount > 0.0f) out->push_back(fade);
}

}  // namespace engine
