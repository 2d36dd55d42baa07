/*
 * Simulates chains of bones that lag behind the animation like damped springs. Each SpringBoneSet
 * lists itself with the manager, whose job calls Update once per listed set; settings and model
 * are resolved into node records and colliders by Rebuild. A step first refreshes the colliders,
 * then moves each node, lets an owned sway controller displace the bones, and finally turns the
 * parents towards their moved children. Colliders and sway chains hold plain pointers into the
 * model or the set's own vectors, so much of the code is about dropping them before their targets
 * go.
 */
#include "gameobjects/bones/spring_bones.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/frame_pacing.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_part.h"
#include "core/objects/object_registries.h"
#include "core/scene/model_instance.h"
#include "gameobjects/bones/bone_rotation.h"
#include "gameobjects/bones/bone_sway.h"

namespace engine {

namespace {

class SpringManager final : public SpringManagerJob {
 public:
  SpringManager() : SpringManagerJob(&SpringBoneSet::Update, "spring bones") {}
  void AddFrameDependencies() override {
    // The springs start from the frame's pose, so the job waits for the second entity phase when
    // that node exists.
    if (EntitySecondPhaseNode() != nullptr) DependOn(EntitySecondPhaseNode());
    // The engine's shared job reads the bones the springs moved.
    if (ReplicatedJob* shared = GetSharedReplicatedJob()) shared->DependOnReplicated(*this);
  }
};

// Published with release and read with acquire, so a thread that sees the pointer also sees the
// finished manager.
std::atomic<SpringManager*> g_manager{nullptr};


// One axis of the lag: s is goal minus node, u its velocity.
void IntegrateAxis(float& s, float& u, float k, float c, float im, float h) {
  // The spring term is divided by the mass, the damping term is not. With k = 2, inverse mass 0.5,
  // s = 0.4 and u = 0 the acceleration is -0.4, which shrinks the lag.
  auto acc = [&](float ss, float uu) { return -k * ss * im - c * uu; };
  const float a1 = acc(s, u);
  const float u2 = u + 0.5f * h * a1;
  const float a2 = acc(s + 0.5f * h * u, u2);
  const float u3 = u + 0.5f * h * a2;
  const float a3 = acc(s + 0.5f * h * u2, u3);
  const float u4 = u + h * a3;
  const float a4 = acc(s + h * u3, u4);
  // Fourth-order Runge-Kutta: the start and end slopes count once, the two midpoint slopes twice.
  const float s1 = s + h / 6.0f * (u + 2.0f * u2 + 2.0f * u3 + u4);
  const float v1 = u + h / 6.0f * (a1 + 2.0f * a2 + 2.0f * a3 + a4);
  s = s1;
  // A runaway velocity is set to zero instead of being cut to the cap, so a spring that has blown
  // up starts again from standstill.
  u = (!std::isfinite(v1) || std::fabs(v1) > SpringVelocityCap) ? 0.0f : v1;
}

// The parent link of the entity of the model object that carries `own`
// (counted: the update runs on workers while the game thread may relink),
// and the model that link follows when it follows a model object.
ModelInstance* ParentModelOf(const ModelInstance* own, AttachmentRef* link) {
  CompositeObject* owner = GetOwnerObject(own);
  const auto* part = owner != nullptr ? owner->FindPartAs<ModelObject>(GetModelObjectTypeKey()) : nullptr;
  Entity* entity = part != nullptr ? part->GetEntity() : nullptr;
  *link = entity != nullptr ? entity->ParentAttachmentRef() : AttachmentRef();
  // The kind is tested before the cast, as other kinds of attachment have no model behind them.
  // The caller's `link` keeps the attachment counted while the result is in use.
  if (!*link || AttachmentKind(link->Get()) != ModelNodeAttachment::Kind) return nullptr;
  return static_cast<const ModelNodeAttachment*>(link->Get())->GetModelInstance();
}

Float3 NormalizedOrSelf(const Float3& v) {
  const float q = LengthSquared(v);
  // A vector too short to normalise comes back unchanged, which avoids dividing by zero.
  return q >= BoneEpsilon ? v * (1.0f / std::sqrt(q)) : v;
}

}  // namespace

Float3 SpringBoneCollider::SegmentStart() const { return first != nullptr ? NodeWorldPosition(first) : Float3{}; }
Float3 SpringBoneCollider::SegmentEnd() const { return second != nullptr ? NodeWorldPosition(second) : Float3{}; }

SpringManagerJob* GetSpringManager() { return g_manager.load(std::memory_order_acquire); }

bool CreateSpringManager() {
  if (g_manager.load(std::memory_order_acquire) != nullptr) return true;
  auto* manager = new (std::nothrow) SpringManager();
  g_manager.store(manager, std::memory_order_release);
  return manager != nullptr;
}

// The pointer is swapped out before the delete, so later lookups get null. A second call deletes
// null, which does nothing.
void DestroySpringManager() { delete g_manager.exchange(nullptr, std::memory_order_acq_rel); }

SpringBoneSet::SpringBoneSet() {
  if (SpringManagerJob* manager = GetSpringManager()) manager->Add(this, false);
}

SpringBoneSet::~SpringBoneSet() {
  // Takes the set off the list so that the job does not update a destroyed object.
  if (SpringManagerJob* manager = GetSpringManager()) manager->Forget(this);
  LetGoOfSway();
}

void SpringBoneSet::LetGoOfSway() {
  // Chains that link our records must not outlive them.
  BoneSwayController* sway = SwayController();
  // The controller may meanwhile serve another set; its chains are cleared only if they belong to
  // this one.
  if (sway != nullptr && sway->owner == this) {
    sway->ClearChains();
    sway->owner = nullptr;
  }
}

void SpringBoneSet::Release(SpringBoneSet* set) {
  if (set != nullptr && AtomicDecrement(&set->refCount) < 1) delete set;
}

void SpringBoneSet::SetSettings(SpringBoneSettings* value) {
  settings.Assign(value);
  Rebuild();
}

void SpringBoneSet::SetModel(ModelInstance* value) {
  model.Assign(value);
  Rebuild();
}

ModelInstance* SpringBoneSet::Model() const { return model.GetAs<ModelInstance>(); }

void SpringBoneSet::SetSwayController(BoneSwayController* value) {
  if (value == SwayController()) return;
  // The new controller is not filled here. It gets its chains and owner at the next Rebuild, and
  // until then Step passes over it.
  LetGoOfSway();
  swayController.Assign(value);
}

BoneSwayController* SpringBoneSet::SwayController() const { return swayController.GetAs<BoneSwayController>(); }

void SpringBoneSet::ClearColliders() {
  // Both go together: the list holds pointers to the elements of the vector.
  colliders.clear();
  colliderList.clear();
}

void SpringBoneSet::BuildColliders(ModelInstance* own, ModelInstance* parent) {
  ClearColliders();
  const auto* s = settings.GetAs<SpringBoneSettings>();
  if (s == nullptr) return;
  colliders.reserve(s->colliderSettings.size());
  for (const SpringBoneColliderSettings& k : s->colliderSettings) {
    ModelInstance* m = own;
    if (k.onParentModel) {
      // Noted even when there is no parent model yet; this is what makes RefreshColliders look for
      // one in later steps.
      usesParentModel = true;
      if (parent == nullptr) continue;
      m = parent;
    }
    colliders.emplace_back(m->FindNodeByName(k.firstNode.View()), m->FindNodeByName(k.secondNode.View()), k.radius);
  }
  // Pointers are taken only once the vector is complete, since growing it could move the elements.
  for (SpringBoneCollider& c : colliders) colliderList.push_back(&c);
}

void SpringBoneSet::RefreshColliders() {
  if (!usesParentModel) return;
  ModelInstance* own = Model();
  if (own == nullptr) return;
  AttachmentRef link;
  ModelInstance* parent = ParentModelOf(own, &link);
  // The model is compared too: a link kept while its model object went
  // would leave the colliders on the nodes of a model that is gone.
  if (link.Get() == parentAttachment.Get() && parent == cachedParent) return;
  if (parent != nullptr) {
    BuildColliders(own, parent);
    parentAttachment = link;
    cachedParent = parent;
  } else {
    parentAttachment.Reset();
    cachedParent = nullptr;
    ClearColliders();
  }
}

// The same comparison as in RefreshColliders, made without changing anything.
bool SpringBoneSet::ParentAttachmentChanged() const {
  if (Model() == nullptr) return false;
  AttachmentRef link;
  const ModelInstance* parent = ParentModelOf(Model(), &link);
  return link.Get() != parentAttachment.Get() || parent != cachedParent;
}

bool SpringBoneSet::HasParentModel() const {
  if (Model() == nullptr) return false;
  AttachmentRef link;
  return ParentModelOf(Model(), &link) != nullptr;
}

void SpringBoneSet::Rebuild() {
  // Must come before the nodes are cleared, because the sway chains point at those records.
  LetGoOfSway();
  nodes.clear();
  ModelInstance* own = Model();
  if (own == nullptr) return;
  BuildColliders(own, nullptr);
  // Forgetting the parent makes the next RefreshColliders see a present parent as new and add its
  // colliders.
  parentAttachment.Reset();
  cachedParent = nullptr;
  const auto* s = settings.GetAs<SpringBoneSettings>();
  if (s != nullptr) {
    nodes.reserve(s->nodeSettings.size());
    for (const SpringBoneNodeSettings& record : s->nodeSettings) {
      SceneNode* node = own->FindNodeByName(record.name.View());
      // The step needs the node and its parent.
      if (node == nullptr || own->Nodes().GetParent(node) == nullptr) continue;
      nodes.emplace_back(node, record);
      // Starting at the bone's current place gives the spring no initial jolt.
      nodes.back().position = NodeWorldPosition(node);
    }
  }
  if (BoneSwayController* sway = SwayController()) {
    sway->ClearChains();
    sway->SetAxis(0);
    sway->SetHierarchyMode(1);
    sway->SetModel(own);
    sway->owner = this;
    // The controller is given addresses of elements in `nodes`, so the vector must not grow after
    // this loop.
    for (SpringBoneNode& record : nodes) sway->AddBone(&record);
    sway->BuildChains(own->FindNodeByName(SpringSwayRootName));
  }
}

void SpringBoneSet::Update() { Step(FrameDeltaTime); }

void SpringBoneSet::Step(float dt) {
  ModelInstance* own = Model();
  if (own == nullptr) return;
  RefreshColliders();
  BoneSwayController* sway = SwayController();
  if (sway != nullptr && sway->owner != this) sway = nullptr;
  if (sway != nullptr) sway->Advance(dt);
  // Records run in the order of the settings. A parent listed before its child has already moved
  // when the child is stepped, so the motion runs down the chain within one frame.
  for (SpringBoneNode& record : nodes) StepNode(record, *own, dt);
  if (sway != nullptr && sway->enabled) {
    for (SwayChain& chain : sway->chains) sway->DisplaceBones(chain);
  }
  // Comes after all positions are final, since each parent is aimed at where its child ended up.
  OrientParents();
  if (sway != nullptr) sway->RotateBones();
}

void SpringBoneSet::StepNode(SpringBoneNode& record, ModelInstance& own, float dt) {
  const SpringBoneNodeSettings& s = record.settings;
  SceneNodeTree& tree = own.Nodes();
  const float h = dt * timeScale;
  // Puts the node back at its animated offset from the parent, which may itself have been moved by
  // an earlier record.
  tree.UpdateWorld(record.node, own.world);
  const SceneNode* parent = tree.GetParent(record.node);
  if (parent == nullptr) return;
  const Float3 p = NodeWorldPosition(parent);
  const Float3 animated = NodeWorldPosition(record.node);
  const float length = Distance(p, animated);
  if (DriftEnabled) record.position -= DriftVelocity * dt;

  Float3 goal = animated;
  const Float3 dS = NormalizedOrSelf(record.position - p);
  const Float3 dN = NormalizedOrSelf(animated - p);
  // Bend draws the goal towards the hanging direction by a share of the angle between them: 0.5 on
  // a bone 90 degrees away turns the goal by 45 degrees around the parent.
  if (s.bend > SpringAngleEpsilon) {
    const float t = std::clamp(s.bend, 0.0f, 1.0f) * AngleBetweenVectors(dN, SpringHangDirection);
    goal = p + Quaternion::RotateVector(RotationFromTo(dN, SpringHangDirection, t), goal - p);
  }
  // The node starts from last frame's direction, but no further than maxAngle from the animated
  // one: at a limit of 30 a bone 50 degrees off starts at 30. A limit of about zero means none,
  // hence the half turn.
  const Quaternion turn = s.maxAngle > SpringAngleEpsilon ? RotationFromTo(dN, dS, s.maxAngle * kDegreesToRadians)
                                                          : RotationFromTo(dN, dS, kPi);
  Float3 position = p + Quaternion::RotateVector(turn, animated - p);

  // A mass of about zero skips the spring, and the node keeps the position found by the turn.
  if (s.mass > BoneEpsilon) {
    const float im = 1.0f / s.mass;
    float* axes[3] = {&position.x, &position.y, &position.z};
    const float goals[3] = {goal.x, goal.y, goal.z};
    float* velocities[3] = {&record.velocity.x, &record.velocity.y, &record.velocity.z};
    for (int a = 0; a < 3; ++a) {
      // The goal stands still during the step, so the position follows from the lag: for a goal of
      // 1.0 and a node at 0.6, a lag falling from 0.4 to 0.3 gives 0.7. The stored velocity is
      // that of the lag, so it is positive while the node falls further behind.
      float lag = goals[a] - *axes[a];
      IntegrateAxis(lag, *velocities[a], s.stiffness, s.damping, im, h);
      *axes[a] = goals[a] - lag;
    }
  }
  // The spring moves each axis freely, which changes the distance to the parent; the candidate is
  // set back to the bone's length.
  const Float3 candidate = PlaceAtDistance(p, position, length);
  // A failed push-out leaves the spring's position, not the candidate.
  ResolveCollisions(colliderList.data(), static_cast<int32_t>(colliderList.size()), candidate, &position,
                    &record.clearance);
  // One bad value would otherwise be stored and feed every later step, so the node returns to its
  // animated place at rest.
  if (!IsFinite(position)) {
    position = animated;
    record.velocity = Float3{};
  }
  SetNodeWorldPosition(record.node, position);
  record.position = position;
}

void SpringBoneSet::OrientParents() {
  ModelInstance* own = Model();
  if (own == nullptr) return;
  for (SpringBoneNode& record : nodes) {
    if (record.settings.noOrient) continue;
    SceneNode* parent = own->Nodes().GetParent(record.node);
    if (parent == nullptr) continue;
    const Float3 d = NodeWorldPosition(record.node) - NodeWorldPosition(parent);
    const float q = LengthSquared(d);
    // Node and parent coincide, so there is no direction to aim at.
    if (q < BoneEpsilon) continue;
    const Float3 dir = d * (1.0f / std::sqrt(q));
    // The first row is the parent's x axis, the one that is turned onto the child; flipAxis uses
    // its opposite. If several records share a parent, the last one that orients it decides.
    Float3 axis{parent->world.m[0][0], parent->world.m[0][1], parent->world.m[0][2]};
    if (record.settings.flipAxis) axis = -axis;
    const Quaternion turn = RotationFromTo(axis, dir, kPi);
    // Position and scale are saved before the turn and written back after it, so that only the
    // parent's direction changes.
    const Float3 translation = parent->world.GetTranslation();
    const Float3 scale = parent->world.GetScale();
    parent->world.Rotate(turn, MatrixOrder::World);
    parent->world.Scale(scale, MatrixOrder::Replace);
    SetNodeWorldPosition(parent, translation);
  }
}

}  // namespace engine
