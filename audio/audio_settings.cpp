/*
 * Defines the audio settings as file-local variables and gives the rest of the program one struct
 * of references to them. Callers reach the variables only through GetAudioSettings, so there is a
 * single copy of each value. The struct is const, but its members are references, so a caller can
 * still change a setting through it.
 */
#include "audio/audio_settings.h"

namespace engine {

namespace {

// The string is the name the setting is known by outside the code, so changing it parts the
// variable from its entry in the settings document, and the value then stays at its default.
BoolVariable AudioOcclusionDisabled("audio.occlusionDisabled");
FloatVariable AudioOcclusionMoveDistance("audio.occlusionMoveDistance");
FloatVariable AudioOcclusionMoveRatio("audio.occlusionMoveRatio");
FloatVariable AudioOcclusionSmoothing("audio.occlusionSmoothing");
FloatVariable AudioOcclusionBlockedFactor("audio.occlusionBlockedFactor");
FloatVariable AudioOcclusionOuterGain("audio.occlusionOuterGain");
FloatVariable AudioOcclusionInnerGain("audio.occlusionInnerGain");
FloatVariable AudioOcclusionOuterRatio("audio.occlusionOuterRatio");
FloatVariable AudioOcclusionInnerRatio("audio.occlusionInnerRatio");
BoolVariable AudioEnabled("audio.enabled");
BoolVariable AudioListenerUpAsIs("audio.listenerUpAsIs");
BoolVariable AudioFrameJobOrder("audio.frameJobOrder");
StringVariable AudioDevice("audio.device");
StringVariable AudioMixFile("audio.mixFile");
StringListVariable AudioBanks("audio.banks");

// The members are bound by position, so this list must follow the declaration order of
// AudioSettings exactly. The compiler catches a bool in a float's place, but not two floats
// swapped: exchanging the second and third entries would compile and make occlusionMoveDistance
// read the ratio.
const AudioSettings kSettings{AudioOcclusionDisabled,  AudioOcclusionMoveDistance, AudioOcclusionMoveRatio,
                              AudioOcclusionSmoothing, AudioOcclusionBlockedFactor, AudioOcclusionOuterGain,
                              AudioOcclusionInnerGain, AudioOcclusionOuterRatio,   AudioOcclusionInnerRatio,
                              AudioEnabled,            AudioListenerUpAsIs,        AudioFrameJobOrder,
                              AudioDevice,             AudioMixFile,               AudioBanks};

}  // namespace

// Returns the same object on each call, so the reference may be kept. The variables behind it are
// built during static initialisation; a constructor of a global in another source file may run
// before them and should not read settings.
const AudioSettings& GetAudioSettings() { return kSettings; }

}  // namespace engine
