#pragma once
// The movie the run shows over its world (the setting UiDemoMovie), for
// the game's own use of it: its menu, its backdrop.

namespace engine {

class UiMovie;

// Null before the UI starts it and after it stops.
UiMovie* GetRunUiMovie();

}  // namespace engine
