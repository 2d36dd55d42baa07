/*
 * Turns view settings and the running flash into a list of full-view effects, once a frame. Update
 * moves each setting's weight by the frame time, and the conversion functions scale the setting's
 * strength by that weight and clamp its values. The flash keeps an age between frames and reads
 * its intensity through the sampler set from outside. Effects are appended to the caller's list,
 * which is not cleared here.
 */
#include "render/scenedraw/view_post.h"

#include <algorithm>
#include <cmath>

#include "render/viewfx/view_effect_manager.h"

namespace engine {

namespace {

ViewCurveSampler g_sampler = nullptr;

// NaN and infinities become 0, because std::clamp would let a NaN through to the effect.
float Unit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

}  // namespace

void SetViewCurveSampler(ViewCurveSampler sampler) { g_sampler = sampler; }

ViewPostEffect VignetteOf(const ::render::ScreenEffectRecord& record, float weight) {
  ViewPostEffect effect;
  effect.kind = ViewPostKind::Vignette;
  for (int32_t c = 0; c < 3; ++c) effect.colour[c] = Unit(record.values[static_cast<size_t>(c)]);
  effect.amount = Unit(record.values[3]) * Unit(weight);
  effect.band = std::isfinite(record.values[4]) ? std::clamp(record.values[4], 0.0f, 1.0f) : 1.0f;
  // The lower bound keeps the exponent above zero.
  effect.power = std::isfinite(record.values[5]) ? std::clamp(record.values[5], 0.01f, 16.0f) : 1.0f;
  return effect;
}

ViewPostEffect TintOf(const ::render::ScreenEffectRecord& record, float weight) {
  ViewPostEffect effect;
  effect.kind = ViewPostKind::Tint;
  for (int32_t c = 0; c < 3; ++c) effect.colour[c] = Unit(record.values[static_cast<size_t>(c)]);
  effect.amount = Unit(record.values[3]) * Unit(weight);
  return effect;
}

ViewPostEffect BlurOf(const ::render::ScreenEffectRecord& record, float weight) {
  ViewPostEffect effect;
  effect.kind = ViewPostKind::Blur;
  effect.amount = Unit(weight);
  // A setting of 0.5 gives 4 pixels; anything up to 0.125 gives the minimum of 1.
  effect.band = std::max(Unit(record.values[0]) * BlurReach, 1.0f);
  return effect;
}

void ViewPostState::Update(float dt, const ViewEffectManager& effects, const ::render::ScreenEffectSlots& slots,
                           int32_t view, std::vector<ViewPostEffect>* out) {
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  // Each setting: toward full strength while set, back to none once
  // cleared, at the pace of its blend time (none: at once).
  auto blend = [&](Blended& state, int32_t type, ViewPostEffect (*of)(const ::render::ScreenEffectRecord&, float)) {
    const bool set = slots.HasTyped(view, type);
    // The record is copied while set, so that once the slot is cleared the way out still has its
    // values and fade time.
    if (set) state.record = slots.Typed(view, type);
    const float time = state.record.fadeTime;
    // At a fade time of 0.5 and a dt of 0.1 the weight moves 0.2 a frame, so it is fully in after
    // five frames.
    const float step = time > 0.0f && std::isfinite(time) ? dt / time : 1.0f;
    state.weight = std::clamp(state.weight + (set ? step : -step), 0.0f, 1.0f);
    if (state.weight > 0.0f) out->push_back(of(state.record, state.weight));
  };
  // The tint and blur act on the picture, the vignette darkens its frame.
  blend(tint_, TintSlotType, &TintOf);
  blend(blur_, BlurSlotType, &BlurOf);
  blend(vignette_, VignetteSlotType, &VignetteOf);

  // The flash: a new record (a new curve or duration) starts at age 0.
  const ViewEffectRecord* flash = effects.Find(view, FlashEffectType);
  if (flash == nullptr) {
    flashing_ = false;
    return;
  }
  const CountedObject* curve = flash->curve.Get();
  // The same curve with the same duration counts as the same flash and goes on ageing. The
  // duration is only compared here; the flash ends when Find no longer returns a record.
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
  // The curve's value is clamped only after the colour's fourth value scales it: a curve at 3 with
  // 0.5 gives 1.5, drawn as 1.
  fade.amount = Unit(g_sampler(curve, flashAge_) * Unit(flash->colour[3]));
  if (fade.amount > 0.0f) out->push_back(fade);
}

}  // namespace engine
