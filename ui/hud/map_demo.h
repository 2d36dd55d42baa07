#pragma once
// The map part of the run's UI scene: a map widget in the scene's view
// follows a point walking a circle, heading along its path, with markers on
// a ring around the circle's centre; at the end it prints what the map did.
namespace engine {

// Needs the scene's script environment installed and a focused UI view.
void StartMapDemo();
// Moves the followed point one step; nothing before the start.
void StepMapDemo();
// Prints one line and takes the scene down; nothing before the start.
void StopMapDemo();

}  // namespace engine
