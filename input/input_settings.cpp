/*
 * Defines the input module's start-up settings and the interned names its code compares against.
 * The settings receive their names and defaults in BuildInputGlobals, so that has to run before
 * code that reads them, such as the mouse delay test in InputSystem::NoteDeviceSwitch. The device
 * names and document keys need no such step, since each accessor interns its text on its first
 * call.
 */
#include "input/input_settings.h"

#include "input/bridge/input_bridge.h"

namespace engine {

// constinit rejects any initialiser that would have to run at program start, so these objects can
// be built whatever order the source files initialise in.
constinit StartupVariable<BoolVariable> InputEnabled;
constinit StartupVariable<FloatVariable> MouseSwitchDelay;
constinit StartupVariable<StringVariable> InputTextSetting;
constinit StartupVariable<IntVariable> InputReservedSetting;
constinit StartupVariable<IntVariable> BoostAffinity;
constinit StartupVariable<IntVariable> BoostPoolValue;
constinit StartupVariable<IntVariable> PoolValueOnA;
constinit StartupVariable<IntVariable> PoolValueOffA;
constinit StartupVariable<IntVariable> PoolValueOnB;
constinit StartupVariable<IntVariable> PoolValueOffB;
constinit StartupVariable<IntVariable> JobBroadcastValue;
constinit StartupVariable<IntVariable> BoostPriority;

void BuildInputGlobals(GlobalsRun& run) {
  // Every variable of the module is declared with flag 0 and an empty
  // description.
  run.Build(InputEnabled, TextRef(InputEnabledSettingName), false, false, TextRef("", 0));
  // At the default of 0, NoteDeviceSwitch's test since >= 0 passes without idle time, so the mouse
  // can take over from a pad at once.
  run.Build(MouseSwitchDelay, TextRef(MouseSwitchDelaySettingName), 0.0f, false, TextRef("", 0));
  run.Build(InputTextSetting, TextRef("InputText"), TextRef(), false, TextRef("", 0));
  run.Build(InputReservedSetting, TextRef("InputReserved"), 0, false, TextRef("", 0));
  run.Build(BoostAffinity, TextRef("BoostAffinity"), 0, false, TextRef("", 0));
  run.Build(BoostPriority, TextRef("BoostPriority"), 0, false, TextRef("", 0));
  run.Build(BoostPoolValue, TextRef("BoostPoolValue"), 0, false, TextRef("", 0));
  // Each On and Off pair starts equal, at 0 and 0, which means the pool is left alone.
  run.Build(PoolValueOnA, TextRef("PoolValueOnA"), 0, false, TextRef("", 0));
  run.Build(PoolValueOffA, TextRef("PoolValueOffA"), 0, false, TextRef("", 0));
  run.Build(PoolValueOnB, TextRef("PoolValueOnB"), 0, false, TextRef("", 0));
  run.Build(PoolValueOffB, TextRef("PoolValueOffB"), 0, false, TextRef("", 0));
  run.Build(JobBroadcastValue, TextRef("JobBroadcastValue"), 0, false, TextRef("", 0));
  BuildInputBridgeGlobals(run);
}

namespace {

InternedString Intern(const char* text) { return InternedString::FromCString(text); }

}  // namespace

InternedString MouseDeviceName() {
  // Channel workers may make the first call together; a local static is still initialised only
  // once.
  static const InternedString name = Intern("Mouse");
  return name;
}

InternedString KeyboardDeviceName() {
  static const InternedString name = Intern("Keyboard");
  return name;
}

InternedString JoystickDeviceName() {
  static const InternedString name = Intern("Joystick");
  return name;
}

InternedString HidPadDeviceName() {
  static const InternedString name = Intern("HidPad");
  return name;
}

InternedString XInputPadDeviceName() {
  static const InternedString name = Intern("Pad");
  return name;
}

InternedString XInputPadAltDeviceName() {
  static const InternedString name = Intern("PadAlt");
  return name;
}

const InputSettingsKeys& GetInputSettingsKeys() {
  // Filled by position: the fifth text, "stickRadial0", lands in firstFlag, which
  // ReadInputSettingsDocuments stores in zones[0].radial. All fields share one type, so a swapped
  // pair would still compile.
  static const InputSettingsKeys keys{Intern("invertLook"),     Intern("lookScale"),     Intern("stickDeadZone0"),
                                      Intern("stickDeadZone1"), Intern("stickRadial0"),  Intern("stickRadial1"),
                                      Intern("triggerThreshold")};
  return keys;
}

}  // namespace engine
