#pragma once
// The audio module's named settings. All start false or 0.0; the settings
// document supplies working values.
#include "core/globals/config_variable.h"

namespace engine {

struct AudioSettings {
  BoolVariable& occlusionDisabled;
  FloatVariable& occlusionMoveDistance;
  FloatVariable& occlusionMoveRatio;
  FloatVariable& occlusionSmoothing;
  FloatVariable& occlusionBlockedFactor;
  FloatVariable& occlusionOuterGain;
  FloatVariable& occlusionInnerGain;
  FloatVariable& occlusionOuterRatio;
  FloatVariable& occlusionInnerRatio;
  BoolVariable& enabled;
  BoolVariable& listenerUpAsIs;
  BoolVariable& frameJobOrder;
};

// The settings, declared once with the globals.
const AudioSettings& GetAudioSettings();

}  // namespace engine
