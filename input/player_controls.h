#pragma once
// The player's own controls in a run on the system's devices: a move
// action (W, A, S, D and the arrow keys, the pad's left stick), a run
// action (either Shift, the pad's left stick pressed in), a look action
// (the mouse, the pad's right stick) and a menu action (Escape, the pad's
// Start), which the world's character and the run's menu follow in place
// of their scripted input. Made when the input system
// starts on the system's devices; a run on virtual devices keeps its
// scripted input and has none.
//
// Runs on the thread of the input frame; the world reads the values after
// the input frame of the same frame.
#include <memory>

#include "engine/weak_ref.h"
#include "input/input_action.h"
#include "input/look_action.h"

namespace engine {

class PlayerControls {
 public:
  PlayerControls();
  ~PlayerControls();
  PlayerControls(const PlayerControls&) = delete;
  PlayerControls& operator=(const PlayerControls&) = delete;

  // This frame's move (x to the right, y forwards, each in [-1, 1]) and
  // look delta (the look action's output: yaw, then pitch).
  // Both read zero while the input is not the game's (a menu has it).
  void ReadMove(float out[2]) const;
  void ReadLook(float out[2]) const;
  // Whether the run action is held (false while the menu has the input).
  bool Running() const;
  // Whether the menu action went down in this frame.
  bool MenuPressed() const;

  // The input is the game's, or the menu's (the menu reads the pointer,
  // the character stands). The game's by default.
  // A UI screen that has the input (the input module's UI flag) keeps it
  // from the game as well.
  void SetInputToGame(bool game) { toGame_ = game; }
  bool InputToGame() const;

 private:
  InputBindingList moveLists_[4];  // right, left, forwards, backwards
  InputBindingList runList_;
  InputBindingList menuList_;
  std::unique_ptr<Axis2DAction> move_;
  std::unique_ptr<HoldAction> run_;
  std::unique_ptr<HoldAction> menu_;
  bool toGame_ = true;
  std::unique_ptr<LookAction> look_;
  CountedRef lookBindings_;
};

// Made by the input system when it reads the system's devices (null
// otherwise, and after the input system stops).
PlayerControls* GetPlayerControls();
void StartPlayerControls();
void StopPlayerControls();

}  // namespace engine
