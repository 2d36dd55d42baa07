#pragma once
// The player's own controls in a run on the system's devices: a move
// action (W, A, S, D and the arrow keys, the pad's left stick) and a look
// action (the mouse, the pad's right stick), which the world's character
// follows in place of its scripted path. Made when the input system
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
  void ReadMove(float out[2]) const;
  void ReadLook(float out[2]) const;

 private:
  InputBindingList moveLists_[4];  // right, left, forwards, backwards
  std::unique_ptr<Axis2DAction> move_;
  std::unique_ptr<LookAction> look_;
  CountedRef lookBindings_;
};

// Made by the input system when it reads the system's devices (null
// otherwise, and after the input system stops).
const PlayerControls* GetPlayerControls();
void StartPlayerControls();
void StopPlayerControls();

}  // namespace engine
