#pragma once
// The module's script surface and component descriptor in the program's
// run: on a VM of its own, every class handler and global-function binder
// of the module is registered, one object of each class is made, and a
// descriptor goes through the node, member and stream forms in turn.
#include <cstdint>

namespace engine {

struct AnimationTypesDemoResult {
  int32_t classes = 0;    // classes whose object got its native part
  int32_t functions = 0;  // global functions bound
  bool descriptorEqual = false;
};

// Runs while the animation module is up (its components join its updaters).
AnimationTypesDemoResult RunAnimationTypesDemo();

}  // namespace engine
