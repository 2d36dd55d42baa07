#pragma once
// The run's world: the game module's world manager constructed and set up,
// the start world (the StartWorld setting) loaded and unloaded again; when
// the run's frames ran in it (start_world.h), what that load did instead.
#include <cstdint>

namespace engine {

struct WorldDemoResult {
  bool attempted = false;  // a start world is set
  bool loaded = false;
  int32_t built = 0;
  int32_t started = 0;
  int32_t records = 0;
};

WorldDemoResult RunWorldDemo();

}  // namespace engine
