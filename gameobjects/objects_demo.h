#pragma once
// The run's small game-object scene: the object types of a member
// document (its "types" member: per type its component table and an
// object count), the objects made from them, then torn down.
#include <cstdint>
#include <string_view>

namespace engine {

struct GameObjectsDemoResult {
  bool loaded = false;
  int32_t types = 0;
  int32_t objects = 0;
  int32_t components = 0;
};

GameObjectsDemoResult RunGameObjectsDemo(std::string_view path);

}  // namespace engine
