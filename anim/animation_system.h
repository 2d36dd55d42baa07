#pragma once
// The animation system: the graphs made from loaded assets, one per asset
// name. It exists from the module's start-up to its shutdown.
#include <cstdint>

#include "engine/array.h"
#include "engine/string.h"

namespace engine {

class AssetPackage;
class AnimationPhysicsBridge;

class AnimationSystem {
 public:
  AnimationSystem() = default;
  ~AnimationSystem();
  AnimationSystem(const AnimationSystem&) = delete;
  AnimationSystem& operator=(const AnimationSystem&) = delete;

  // Loads the named asset from its loose file and keeps a graph of it.
  bool LoadGraph(InternedString name);
  // The package path: when a loose file of the name exists in a search
  // folder, sets looseFileFound and loads nothing (true); otherwise opens the
  // name's package entry and loads the asset from it unless a graph of that
  // name exists. False when the entry cannot be opened or the load fails.
  bool LoadFromPackage(InternedString name, AssetPackage* package, bool* looseFileFound);
  bool HasGraph(InternedString name) const;
  int32_t GraphCount() const { return graphs_.count; }
  // Unloads every graph's asset and forgets the graphs.
  void Teardown();

  // The runtime's bridge to the physics world; null when it could not be
  // had.
  AnimationPhysicsBridge* physicsBridge = nullptr;

 private:
  bool AddGraph(InternedString name);

  EngineArray graphs_;  // InternedString asset names
};

// The process-wide system (null outside the module's life).
AnimationSystem* GetAnimationSystem();
bool CreateAnimationSystem();
void DestroyAnimationSystem();

}  // namespace engine
