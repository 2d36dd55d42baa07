#pragma once
// The bone sway controller: chains of bones swing with travelling waves.
// Each chain has a root bone and its linked bones at measured distances
// along the chain; a phase runs through time and cos(phase - distance x
// 2 pi / wavelength) gives every link a wave value, which either pushes the
// bones sideways (ApplyChainWaves) or turns them about one of their axes
// (RotateBones). The wave parameters blend from a rest set to a moving set
// by the root's speed, and a slowly turning wind adds a sideways drift.
//
// The owner (a cloth or a spring set) hands the controller its records as
// links, tells it the model whose nodes they are, and drives it from its
// own update on a worker thread; scripts change the parameters between
// frames.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/random.h"
#include "engine/weak_ref.h"

namespace engine {

struct SceneNode;
class ModelInstance;
class BoneRecord;
class ScriptObject;

struct SwayLink {
  float distance = 0.0f;  // along the chain from its root bone
  BoneRecord* item = nullptr;
};

struct SwayChain {
  SceneNode* rootBone = nullptr;
  Float3 previousRootPosition;
  float speedRatio = 0.0f;
  Float3 swingDirection;
  float amplitude = 0.0f;
  float frequency = 1.0f;
  float phase1 = 0.0f;
  float phase2 = 0.0f;
  float wavelength = 1.0f;
  float phaseLag = 0.0f;
  float phaseOffset = 0.0f;
  float maxDistance = 0.000001f;
  std::vector<SwayLink> links;

  // Appends the item unless its bone is the chain's root bone.
  void AddLink(BoneRecord* item);
};

// Counted: the script object holds the first count, each cloth or spring
// set that drives it one more.
class BoneSwayController : public CountedObject {
 public:
  BoneSwayController();
  ~BoneSwayController() override;
  // The instance hook's binding of `selfRef` (null clears it).
  void AttachScriptSelf(ScriptObject* object);

  void ClearChains();
  void SetHierarchyMode(uint8_t mode) { hierarchyMode = mode; }
  void SetAxis(int32_t value) { axis = value; }
  // The model whose nodes the links carry (parents and world matrices).
  void SetModel(ModelInstance* value) { model_ = value; }
  void AddChain(SceneNode* rootBone);
  // Hierarchy mode off: to the last chain (none: nothing). On: to the chain
  // that links the bone's parent, else to a new chain rooted at the parent.
  void AddBone(BoneRecord* item);
  // Appends the item to the chain when one of its links carries the parent
  // of the item's bone; whether it did.
  bool AddLinkUnderParent(SwayChain* chain, BoneRecord* item);
  // A new root chain for the bone, then every chain measured.
  void BuildChains(SceneNode* rootBone);

  // The per-frame operations; nothing while disabled. Advance uses the
  // tick clock for the wind; AdvanceAt takes the tick in milliseconds.
  void Advance(float dt);
  void AdvanceAt(float dt, float tickMilliseconds);
  void ApplyChainWaves();
  void DisplaceBones(SwayChain& chain);
  void RotateBones();
  void RotateChain(SwayChain& chain);
  Float3 ComputeWind(float tickMilliseconds) const;

  std::vector<SwayChain> chains;
  std::unique_ptr<SwayChain> rootChain;
  uint8_t hierarchyMode = 1;
  int32_t axis = 3;
  // The cloth or spring set whose records the chains link; only it drives
  // the controller, and it clears the chains when it lets go.
  const void* owner = nullptr;
  // The script object that made the controller.
  WeakRef selfRef;

  bool enabled = false;
  float windStrength = 0.0f;
  float restAmplitude = 0.0f;
  float restFrequency = 0.0f;
  float restWavelength = 0.0f;
  float restPhaseLag = 0.0f;
  float motionStrength = 0.0f;
  float movingAmplitude = 0.0f;
  float movingFrequency = 0.0f;
  float movingWavelength = 0.0f;
  float movingPhaseLag = 0.0f;
  float referenceSpeed = 0.0f;
  bool secondWave = false;
  float secondFrequencyRatio = 0.0f;
  float secondWavelengthRatio = 0.0f;
  float secondWaveWeight = 0.0f;
  bool syncChains = false;

 private:
  void Measure(SwayChain& chain, bool isRoot);
  void UpdatePhase(SwayChain& chain, float dt, const Float3& wind, bool isRoot);
  void UpdateMotion(SwayChain& chain, float dt, const Float3& wind, bool isRoot);
  // The wave values of a link; false when the chain's wave is undefined.
  bool WaveAt(const SwayChain& chain, float distance, float* w1, float* w2) const;
  SceneNode* ParentOf(const SceneNode* node) const;
  void UpdateWorld(SceneNode* node) const;

  ModelInstance* model_ = nullptr;
  // Each controller draws its own random phases: controllers run on
  // different workers at once.
  RandomGenerator random_;
};

// Into -pi..pi.
float WrapAngle(float radians);

}  // namespace engine
