#pragma once
// The input module's settings and the names it compares by pointer: device
// class names and the keys of the input settings documents. The settings
// are start-up globals built by the module's globals run; the names are
// interned once, on first use.
#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "engine/string.h"

namespace engine {

// Setting names.
inline constexpr const char* InputEnabledSettingName = "InputEnabled";
inline constexpr const char* MouseSwitchDelaySettingName = "MouseSwitchDelay";

// When false at init, no input system and no device list are made.
extern StartupVariable<BoolVariable> InputEnabled;
// Idle time of the current device before the mouse may take over (seconds).
extern StartupVariable<FloatVariable> MouseSwitchDelay;
// Declared for settings files that name them; the input module reads none.
extern StartupVariable<StringVariable> InputTextSetting;
extern StartupVariable<IntVariable> InputReservedSetting;
// Applied to the plug-in worker host's thread while its worker asks for a
// boost (0: leave as it is).
extern StartupVariable<IntVariable> BoostAffinity;
extern StartupVariable<IntVariable> BoostPriority;
// The worker pool's priority during the boost.
extern StartupVariable<IntVariable> BoostPoolValue;
// Affinities of the worker pool (A) and the background pool (B) while a
// loaded plug-in answers active and after it stops (a pair whose two values
// are equal is left alone), and the instance count of the alternate world's
// job while it is active (0: left alone).
extern StartupVariable<IntVariable> PoolValueOnA;
extern StartupVariable<IntVariable> PoolValueOffA;
extern StartupVariable<IntVariable> PoolValueOnB;
extern StartupVariable<IntVariable> PoolValueOffB;
extern StartupVariable<IntVariable> JobBroadcastValue;

void BuildInputGlobals(GlobalsRun& run);

// Device class names.
InternedString MouseDeviceName();
InternedString KeyboardDeviceName();
InternedString JoystickDeviceName();
InternedString HidPadDeviceName();
InternedString XInputPadDeviceName();
// The name of the pads of the second accepted product family.
InternedString XInputPadAltDeviceName();

// Keys of the input settings documents.
struct InputSettingsKeys {
  InternedString invert, scale, firstPair, secondPair, firstFlag, secondFlag, sharedValue;
};
const InputSettingsKeys& GetInputSettingsKeys();

// Names of the two input settings documents (the second overrides the first).
inline constexpr const char* InputDefaultSettingsDocument = "input/default_settings";
inline constexpr const char* InputUserSettingsDocument = "input/user_settings";

}  // namespace engine
