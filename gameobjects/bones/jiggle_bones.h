#pragma once
// Jiggle bones: secondary bones of an animated model (ears, tails,
// antennas, straps) swing after the character's motion. For each configured
// bone a tip point in world space follows where the animation puts it as a
// damped spring, is held inside a box around that rest tip, and the bone is
// turned towards it (and optionally shifted along its axis with the tip's
// vertical speed). Each bone is configured by a parameter set; both the
// parameter set and the component are script classes whose natives live
// inside their script objects.
//
// The component reads its parameter sets from a script map of arrays of
// parameter-set objects. Each bone state holds a count of its parameter
// set's script object, so a set removed from the map stays valid until the
// next rebuild. The update runs where the entity's components are updated;
// it allocates nothing.
#include <cstdint>
#include <vector>

#include "core/entity/entity_component.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ModelInstance;
struct SceneNode;

// l = axis . (point - origin): below `min` the point moves up the axis to
// min, above `max` down to max; otherwise it stays.
void ClampAlongAxis(const Float3& origin, const Float3& axis, float min, float max, Float3* point);

inline constexpr float JiggleEpsilon = 1e-6f;
inline constexpr int32_t MaxJiggleBones = 64;
inline constexpr int32_t JiggleComponentOrder = 6;
// The tip of a new state: a place no real tip takes.
inline constexpr Float3 JiggleUnsetTip{3.0e38f, 3.0e38f, 3.0e38f};
inline constexpr Float3 JiggleDefaultTipAxis{0.0f, 1.0f, 0.0f};
inline constexpr Float3 JiggleDefaultMinLimits{-1.0f, -1.0f, -1.0f};
inline constexpr Float3 JiggleDefaultMaxLimits{1.0f, 1.0f, 1.0f};

// Held inside its script object, after the part's holder word.
struct JiggleBoneParams {
  EngineString boneName;
  float stiffness = 1.0f;
  float mass = 1.0f;
  float damping = 0.1f;
  float gravity = 0.0f;
  ScriptRef tipAxis;  // vector objects; empty or destroyed read as defaults
  float tipLength = 0.0f;
  ScriptRef minLimits;
  ScriptRef maxLimits;
  bool keepClamped = true;
  float stretchFactor = 0.0f;
  float minStretch = 0.0f;
  float maxStretch = 0.0f;

  // Normalised; the default when the vector cannot be normalised.
  Float3 GetTipAxis() const;
  Float3 GetMinLimits() const;
  Float3 GetMaxLimits() const;
};

// The parameter set inside a parameter-set script object; null for any
// other object, a destroyed one or null.
JiggleBoneParams* JiggleParamsOf(const ScriptRef& object);

struct JiggleBoneState {
  SceneNode* bone = nullptr;  // null when the name was not found
  Matrix4 restMatrix;         // the bone's parent-relative matrix at rebuild
  Float3 tipPosition = JiggleUnsetTip;
  Float3 tipVelocity{0.0f, 0.0f, 0.0f};
  ScriptRef params;  // the parameter-set object (counted)
};

class JiggleBoneComponent final : public EntityComponent {
 public:
  // The component before its attachment: no entity, model or states.
  JiggleBoneComponent() : EntityComponent(JiggleComponentOrder) {}
  ~JiggleBoneComponent() override;

  // Detaches from the current entity and model, then attaches to the model
  // of the game object behind `object`; a game object without a model
  // component, without a model or without an entity logs, raises the attach
  // script error and leaves the component unattached.
  void AttachModel(const ScriptRef* object);
  // The same for a model and its entity given directly (no errors; null
  // detaches).
  void AttachToModel(ModelInstance* model, Entity* entity);
  // The states rebuilt from the parameter source (existing ones keep their
  // tips and velocities).
  void RebuildBones();
  // One frame of `dt` seconds.
  void Step(float dt);
  // The entity's component update: a step of the entity's update time.
  bool Update() override;
  bool NeedsUpdate() override { return true; }

  ModelInstance* Model() const;

  ScriptRef parameterSource;
  WeakRef model;  // ModelInstance
  std::vector<JiggleBoneState> bones;

 private:
  // Out of the entity's list, the entity and the model released.
  void LetGo();
  void StepBone(JiggleBoneState& state, const JiggleBoneParams& params, ModelInstance& own, float dt);
};

// The component inside a component script object (embedded); null for any
// other object, a destroyed one or null.
JiggleBoneComponent* JiggleComponentOf(const ScriptRef& object);

}  // namespace engine
