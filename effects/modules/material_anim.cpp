/*
 * Animates the owner's material through a platform controller. Start builds the kind the settings
 * ask for and keeps it; the other methods act on that controller and do nothing until one exists.
 */
#include "effects/modules/material_anim.h"

#include "effects/modules/colour_fade.h"
#include "effects/modules/module_settings.h"

namespace engine {

const MaterialAnimSettings* MaterialAnimModule::Settings() const {
  return dynamic_cast<const MaterialAnimSettings*>(descriptor.Get());
}

void MaterialAnimModule::Start() {
  const MaterialAnimSettings* settings = Settings();
  if (owner == nullptr || settings == nullptr) return;
  std::unique_ptr<platform::MaterialController> made;
  if (settings->controllerKind.value == 0) {
    auto offsets = std::make_unique<platform::OffsetController>();
    offsets->rateA = settings->offsetParams.rateA;
    offsets->rateB = settings->offsetParams.rateB;
    offsets->offsetA = settings->offsetParams.offsetA;
    offsets->offsetB = settings->offsetParams.offsetB;
    made = std::move(offsets);
  } else if (settings->controllerKind.value == 1) {
    auto frames = std::make_unique<platform::FrameController>();
    const MaterialFrameParams& p = settings->frameParams;
    // The flag is inverted: a set playFlag passes 0, a clear one passes NoAutoPlay.
    frames->Initialise({p.playFlag ? 0u : platform::FrameController::NoAutoPlay, p.intA, p.intB, p.floatA, p.floatB,
                        p.startIndex});
    made = std::move(frames);
  } else {
    // An unknown kind leaves a controller from an earlier Start in place.
    return;
  }
  made->Attach(owner);
  made->flags |= platform::MaterialController::EnabledBit;
  // This destroys any earlier controller, so the raw pointer must be renewed right after it.
  controller_ = std::move(made);
  controller = controller_.get();
}

void MaterialAnimModule::Enable() {
  if (controller != nullptr) controller->flags |= platform::MaterialController::EnabledBit;
}

void MaterialAnimModule::Disable() {
  if (controller != nullptr) controller->flags &= ~platform::MaterialController::EnabledBit;
}

void MaterialAnimModule::SetParameter(std::string_view parameterName, float value) {
  if (controller == nullptr) return;
  if (auto* frames = dynamic_cast<platform::FrameController*>(controller)) {
    // The name is not looked at for frames. The added half rounds to the nearest frame: 2.6
    // becomes 3.1, then 3.
    frames->frame = SaturatingToInt(value + 0.5f);
    return;
  }
  auto* offsets = dynamic_cast<platform::OffsetController*>(controller);
  if (offsets == nullptr) return;
  const float now = offsets->CurrentTime();
  if (parameterName == OffsetNameA) {
    offsets->offsetA = value;
    // Without this the offset would drift away from the value just set.
    offsets->rateA = 0.0f;
  } else if (parameterName == OffsetNameB) {
    offsets->offsetB = value;
    offsets->rateB = 0.0f;
  } else if (parameterName == RateNameA) {
    // Banks the movement made at the old rate before the rate changes, so the offset does not
    // jump: offset 1, rate 2 and 3 units since timeBase give 7.
    offsets->offsetA += (now - offsets->timeBase) * offsets->rateA;
    offsets->timeBase = now;
    offsets->rateA = value;
  } else if (parameterName == RateNameB) {
    offsets->offsetB += (now - offsets->timeBase) * offsets->rateB;
    offsets->timeBase = now;
    offsets->rateB = value;
  }
}

}  // namespace engine
