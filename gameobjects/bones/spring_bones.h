#pragma once
// Spring bones: chosen nodes of an animated model lag behind their animated
// pose like damped springs, optionally drift, bend toward a hang direction,
// keep their animated distance from their parents, are pushed out of
// capsule colliders spanned by node pairs, and finally turn their parents
// toward themselves. A set is configured by spring bone settings, bound to a
// model and stepped once per frame by the spring manager (an item job on
// the workers); an optional sway controller adds its waves.
//
// A set touches only its own records, its model's nodes and its sway
// controller; two sets sharing nodes are not coordinated.
#include <cstdint>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "engine/math.h"
#include "engine/weak_ref.h"
#include "gameobjects/bones/bone_collider.h"
#include "gameobjects/bones/item_job.h"
#include "gameobjects/bones/spring_settings.h"

namespace engine {

class ModelInstance;
class BoneSwayController;
class SpringBoneSet;
class ScriptObject;

// The angle epsilon (radians; also the threshold of `bend` and `maxAngle`),
// the velocity cap per axis and the hang direction of `bend`.
inline constexpr float SpringAngleEpsilon = 1e-4f;
inline constexpr float SpringVelocityCap = 10000.0f;
inline constexpr Float3 SpringHangDirection{0.0f, -1.0f, 0.0f};
// The node handed to the sway controller as the root of its root chain.
inline constexpr const char* SpringSwayRootName = "root";

class SpringBoneNode final : public BoneRecord {
 public:
  SpringBoneNode(SceneNode* node, const SpringBoneNodeSettings& settings) : BoneRecord(node), settings(settings) {}
  Float3 position;
  Float3 velocity;
  // A copy of the settings record: a reload of the settings never leaves
  // the set pointing into freed records.
  SpringBoneNodeSettings settings;
};

class SpringBoneCollider final : public Collider {
 public:
  SpringBoneCollider(SceneNode* first, SceneNode* second, float radius) : first(first), second(second), radius(radius) {}
  Float3 SegmentStart() const override;
  Float3 SegmentEnd() const override;
  float Radius() const override { return radius; }
  SceneNode* first;
  SceneNode* second;
  float radius;
};

class SpringBoneSet {
 public:
  // Queued for the spring manager's next preparation when one exists.
  SpringBoneSet();
  // Leaves the manager at once (never named by it afterwards).
  ~SpringBoneSet();
  SpringBoneSet(const SpringBoneSet&) = delete;
  SpringBoneSet& operator=(const SpringBoneSet&) = delete;

  void AddRef() { AtomicIncrement(&refCount); }
  static void Release(SpringBoneSet* set);

  // Each rebuilds the node records.
  void SetSettings(SpringBoneSettings* value);
  // Counted, without a rebuild (the next model or settings change builds).
  void AdoptSettings(SpringBoneSettings* value) { settings.Assign(value); }
  // The instance hook's binding of `selfRef` (null clears it).
  void AttachScriptSelf(ScriptObject* object);
  void SetModel(ModelInstance* value);
  // Counted; no rebuild. The controller is driven once a rebuild handed it
  // the records.
  void SetSwayController(BoneSwayController* value);
  BoneSwayController* SwayController() const;
  ModelInstance* Model() const;

  // The per-frame step with the frame time; Update reads the frame's.
  void Update();
  void Step(float dt);
  void Rebuild();
  void BuildColliders(ModelInstance* own, ModelInstance* parent);
  void RefreshColliders();
  void OrientParents();
  // Colliders marked for the parent model are looked up on the model that
  // the own model object's entity hangs on: its parent link, when that link
  // follows a model object (checked at every update).
  // Whether the link the own model hangs on, or that link's live model,
  // differs from the one the colliders were built against.
  bool ParentAttachmentChanged() const;
  // Whether the own model's entity hangs on a link that gives a live model.
  bool HasParentModel() const;

  int32_t refCount = 1;
  WeakRef selfRef;  // the script object that made the set
  CountedRef settings;  // SpringBoneSettings
  float timeScale = 33.0f;
  WeakRef model;        // ModelInstance
  CountedRef swayController;
  std::vector<SpringBoneNode> nodes;
  std::vector<SpringBoneCollider> colliders;
  std::vector<Collider*> colliderList;  // the colliders, for the collision stage
  AttachmentRef parentAttachment;  // the parent link the colliders were built against
  const ModelInstance* cachedParent = nullptr;  // and the model it gave
  bool usesParentModel = false;

 private:
  void StepNode(SpringBoneNode& record, ModelInstance& own, float dt);
  void ClearColliders();
  void LetGoOfSway();
};

// The spring manager: steps every listed set once per frame after the
// entity core's second phase. Null before the module starts and after it
// stops.
using SpringManagerJob = MemberItemJob<SpringBoneSet>;
SpringManagerJob* GetSpringManager();
// Makes the manager once (true; false when memory runs out); the reverse.
bool CreateSpringManager();
void DestroySpringManager();

}  // namespace engine
