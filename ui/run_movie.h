#pragma once
// The movie the run shows over its world (the setting UiDemoMovie), for
// the game's own use of it: its menu, its backdrop.

namespace engine {

class UiMovie;

// Null before the UI starts it and after it stops.
UiMovie* GetRunUiMovie();

// Where a point of the output's pixels (the window's) lies on the run's
// movie's stage, which is drawn fitted into the output: one scale for both
// axes, centred. False (the point unchanged) without a movie, a stage or
// an output size.
bool OutputPointToRunMovie(double* x, double* y);

}  // namespace engine
