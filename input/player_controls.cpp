#include "input/player_controls.h"

#include "input/binding_descriptors.h"
#include "input/input_system.h"
#include "input/input_settings.h"

namespace engine {

namespace {

// Key codes of the keyboard record and the pad's stick codes.
constexpr int32_t KeyW = 17, KeyA = 30, KeyS = 31, KeyD = 32;
constexpr int32_t KeyEscape = 1, KeyLeftShift = 42, KeyRightShift = 54;
constexpr int32_t PadStart = 0, PadLeftStickPress = 6;
constexpr int32_t KeyUp = 200, KeyLeft = 203, KeyRight = 205, KeyDown = 208;
constexpr int32_t LeftStickRight = 32, LeftStickLeft = 33, LeftStickUp = 34, LeftStickDown = 35;
constexpr int32_t RightStickRight = 36, RightStickLeft = 37, RightStickUp = 38, RightStickDown = 39;
// The mouse's movement codes: x +/-, y +/-.
constexpr int32_t MouseRight = 32, MouseLeft = 33, MouseDown = 34, MouseUp = 35;

void Add(InputBindingList& list, InternedString device, int32_t code) { list.entries.push_back({device, {{code}}}); }

PlayerControls* g_controls = nullptr;

}  // namespace

PlayerControls::PlayerControls() {
  const InternedString keys = KeyboardDeviceName();
  const InternedString pad = XInputPadDeviceName();
  const int32_t keyCodes[4][2] = {{KeyD, KeyRight}, {KeyA, KeyLeft}, {KeyW, KeyUp}, {KeyS, KeyDown}};
  const int32_t stickCodes[4] = {LeftStickRight, LeftStickLeft, LeftStickUp, LeftStickDown};
  for (int32_t i = 0; i < 4; ++i) {
    Add(moveLists_[i], keys, keyCodes[i][0]);
    Add(moveLists_[i], keys, keyCodes[i][1]);
    Add(moveLists_[i], pad, stickCodes[i]);
  }
  move_ = std::make_unique<Axis2DAction>();
  move_->SetBindings(&moveLists_[0], &moveLists_[1], &moveLists_[2], &moveLists_[3]);
  Add(runList_, keys, KeyLeftShift);
  Add(runList_, keys, KeyRightShift);
  Add(runList_, pad, PadLeftStickPress);
  run_ = std::make_unique<HoldAction>();
  run_->SetBindings(&runList_);
  Add(menuList_, keys, KeyEscape);
  Add(menuList_, pad, PadStart);
  menu_ = std::make_unique<HoldAction>();
  menu_->SetBindings(&menuList_);

  // Look: yaw from the mouse's x and the right stick's x, pitch from their
  // y (the mouse's y grows downwards, the stick's upwards). The look action
  // takes the first axis as A - B from a mouse but as B - A from a stick,
  // so the stick's directions stand the other way round in A and B.
  auto* look = new LookBindings();
  const InternedString mouse = MouseDeviceName();
  const int32_t mouseCodes[4] = {MouseRight, MouseLeft, MouseUp, MouseDown};
  const int32_t rightStick[4] = {RightStickLeft, RightStickRight, RightStickUp, RightStickDown};
  for (int32_t i = 0; i < 4; ++i) {
    Add(look->bindingLists[i], mouse, mouseCodes[i]);
    Add(look->bindingLists[i], pad, rightStick[i]);
  }
  lookBindings_ = CountedRef::Adopt(look);
  look_ = std::make_unique<LookAction>();
  look_->BindFrom(look);
}

PlayerControls::~PlayerControls() = default;

bool PlayerControls::InputToGame() const { return toGame_ && InputUiFlag() == 0; }

void PlayerControls::ReadMove(float out[2]) const {
  move_->GetValue(out);
  if (!InputToGame()) out[0] = out[1] = 0.0f;
}

void PlayerControls::ReadLook(float out[2]) const {
  look_->GetValue(out);
  if (!InputToGame()) out[0] = out[1] = 0.0f;
}

bool PlayerControls::Running() const { return InputToGame() && run_->IsDown(); }
bool PlayerControls::MenuPressed() const { return menu_->WasPressed(); }

PlayerControls* GetPlayerControls() { return g_controls; }

void StartPlayerControls() {
  if (g_controls == nullptr) g_controls = new PlayerControls();
}

void StopPlayerControls() {
  delete g_controls;
  g_controls = nullptr;
}

}  // namespace engine
