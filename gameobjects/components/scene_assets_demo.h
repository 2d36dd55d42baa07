#pragma once
// The run's look at the scene components' assets: the four asset types
// given handlers in a file service of its own, two script sources queued
// through the source type's handler, and an entry-list component activated
// on an owner whose target gets the list and a part switch over it, and
// the references of a set of child descriptors resolved by name.
// Everything made is released again.
#include <cstdint>

namespace engine::gameobjects {

struct SceneAssetsDemoResult {
  bool ran = false;
  int32_t types = 0;
  int32_t sourcesQueued = 0;
  // Objects the module's document creator made from a C document.
  int32_t documentObjects = 0;
  // References of a set of child descriptors, and those the module's
  // lookup resolved to one of its children.
  int32_t namedRefs = 0;
  int32_t namedRefsResolved = 0;
  int32_t entries = 0;
  // The companion exists and switched the items of one category.
  bool companionReady = false;
};

SceneAssetsDemoResult RunSceneAssetsDemo();

}  // namespace engine::gameobjects
