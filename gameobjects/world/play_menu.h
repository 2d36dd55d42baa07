#pragma once
// The run's menu in a window: the shown movie's "menu" (Play, Quit) and its
// "background" backdrop over the world while the menu has the input, gone
// while the game has it. Play (a click on it) gives the input to the game,
// Escape or the pad's Start brings the menu back (and leaves it again),
// Quit ends the run through its shutdown. A run without the player's
// controls (headless, on its scripted input) plays from the start: no
// menu and no backdrop over its world.
//
// Main thread, at each frame's start.
#include <cstdint>

namespace engine {

class Application;
class UiMovie;

struct PlayMenuState {
  bool shown = false;
  int32_t opened = 0;  // times the menu came up
  int32_t played = 0;  // times Play or Escape gave the input to the game
  bool quit = false;   // Quit was clicked
};

// Installs the menu's step at the application's frame start.
bool InstallPlayMenu(Application& app);
const PlayMenuState& GetPlayMenuState();

// Which of the menu's buttons ("play", "quit") lies under a point of the
// movie's stage (its pixels from the top left); empty for none.
const char* PlayMenuButtonAt(UiMovie* movie, double x, double y);

}  // namespace engine
