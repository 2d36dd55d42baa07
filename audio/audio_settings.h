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
  // The output: "loopback" (mixed into memory each frame, headless runs),
  // "device" (the system's sound device), anything else none (records
  // only, nothing heard).
  StringVariable& device;
  // With the loopback output: the wave file the run's mix is written to.
  StringVariable& mixFile;
  // The sound banks loaded at start-up, by name (data/sounds/sample).
  StringListVariable& banks;
};

// The settings, declared once with the globals.
const AudioSettings& GetAudioSettings();

}  // namespace engine
