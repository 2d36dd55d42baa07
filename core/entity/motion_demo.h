#pragma once
// The headless run's moving entities: one follows a square path of boxed
// matrices (two regular segments of a second, an end segment of a second),
// one is moved by a motion component whose entity updates at 10 Hz through
// the update scheduler. After the last frame the run prints how far the
// follower got, where the mover is and how many members the scheduler has.
namespace engine {

class Application;

bool InstallMotionDemo(Application& app);

}  // namespace engine
