/*
 * Swings bones of a model behind its motion. Attaching ties the component to a model and its
 * entity, then RebuildBones turns the script map into one state per parameter set, with the bone
 * looked up by name and its rest matrix stored. The entity's update leads to Step, which runs
 * StepBone on each state that has a bone: spring the tip, hold it in its box, turn the bone
 * towards it and write the result to the model. The tip and its velocity live in the state between
 * frames, so RebuildBones has to run again after the map or the model changes.
 */
#include "gameobjects/bones/jiggle_bones.h"

#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_part.h"
#include "core/objects/object_registries.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "gameobjects/game_object.h"
#include "gameobjects/script/embedded_native.h"
#include "script/binding/thunk.h"
#include "script/shared/vector_ops.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

constexpr LogSite kNoModelComponentSite(5, "bones", "jiggle bones: the object has no model component");
constexpr LogSite kNoModelSite(5, "bones", "jiggle bones: the object's model component has no model");
constexpr LogSite kNoEntitySite(5, "bones", "jiggle bones: the object's model component has no entity");
constexpr const char* kAttachError = "jiggle bones can only attach to a game object with a model";

// A script's vector holding a component that is not finite reads as the
// default: one NaN or infinity would reach the bone's matrix and stay in
// the tip's position and velocity for good.
Float3 VectorOr(const ScriptRef& object, const Float3& fallback) {
  Float3 value;
  if (!ReadScriptVector3(object, &value)) return fallback;
  return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) ? value : fallback;
}

// At 3.0e38 neighbouring floats lie about 2e31 apart, so the tolerance amounts to an exact match
// with the marker value.
bool IsUnset(const Float3& tip) {
  return std::fabs(tip.x - JiggleUnsetTip.x) <= JiggleEpsilon && std::fabs(tip.y - JiggleUnsetTip.y) <= JiggleEpsilon &&
         std::fabs(tip.z - JiggleUnsetTip.z) <= JiggleEpsilon;
}

Float3 Row(const Matrix4& m, int32_t k) { return {m.m[k][0], m.m[k][1], m.m[k][2]}; }

float Component(const Float3& v, int32_t k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// The bone's new world matrix into the model: its parent-relative matrix
// follows, and so do its descendants (which come after it in the tree).
void WriteBoneWorld(ModelInstance& model, SceneNode* bone, const Matrix4& world) {
  // Matrices act on row vectors here: world = local * parentWorld, hence local = world *
  // inverse(parentWorld). If the parent's matrix cannot be inverted, the old local matrix stays.
  SceneNodeTree& tree = model.Nodes();
  const SceneNode* parent = tree.GetParent(bone);
  const Matrix4 parentWorld = parent != nullptr ? parent->world : model.WorldMatrix();
  bone->world = world;
  bone->worldPosition = world.GetTranslation();
  Matrix4 inverse;
  if (Matrix4::Invert(&inverse, parentWorld)) Matrix4::Multiply(&bone->local, world, inverse);
  // Relies on parents having lower indices than their children. The walk climbs until it reaches
  // the bone or passes it: for bone 3, node 6 with parents 5 and then 3 is updated, while a node
  // whose parent is 1 is left alone. Going upwards in index also refreshes each parent before its
  // children.
  for (int32_t i = bone->index + 1; i < tree.Count(); ++i) {
    SceneNode* node = tree.At(i);
    int32_t up = node->parent;
    while (up > bone->index) up = tree.At(up)->parent;
    if (up == bone->index) tree.UpdateWorld(node, model.WorldMatrix());
  }
}

ModelObject* ModelPartOf(const CompositeObject* object) {
  if (object == nullptr) return nullptr;
  static const int32_t typeIndex = GetModelObjectTypeKey()->TypeIndex();
  return static_cast<ModelObject*>(object->FindPart(typeIndex));
}

}  // namespace

void ClampAlongAxis(const Float3& origin, const Float3& axis, float min, float max, Float3* point) {
  // The axis must have unit length for the point to land exactly on the limit: with min -0.5 and l
  // = -0.8 the point moves by 0.3.
  const float l = Dot(axis, *point - origin);
  if (l < min) {
    *point += axis * (min - l);
  } else if (l > max) {
    *point -= axis * (l - max);
  }
}

Float3 JiggleBoneParams::GetTipAxis() const {
  Float3 axis = VectorOr(tipAxis, JiggleDefaultTipAxis);
  return NormalizeVector3(&axis) ? axis : JiggleDefaultTipAxis;
}
Float3 JiggleBoneParams::GetMinLimits() const { return VectorOr(minLimits, JiggleDefaultMinLimits); }
Float3 JiggleBoneParams::GetMaxLimits() const { return VectorOr(maxLimits, JiggleDefaultMaxLimits); }

JiggleBoneParams* JiggleParamsOf(const ScriptRef& object) { return EmbeddedNativeHolder<JiggleBoneParams>::Of(object); }
JiggleBoneComponent* JiggleComponentOf(const ScriptRef& object) {
  return EmbeddedNativeHolder<JiggleBoneComponent>::Of(object);
}

JiggleBoneComponent::~JiggleBoneComponent() { LetGo(); }

ModelInstance* JiggleBoneComponent::Model() const { return model.GetAs<ModelInstance>(); }

// Does nothing harmful on an unattached component, so both attach paths and the destructor can
// begin with it. The states in `bones` stay; Step ignores them while there is no model.
void JiggleBoneComponent::LetGo() {
  if (entity_ != nullptr) EntityComponent::Detach();
  model.Release();
}

void JiggleBoneComponent::AttachToModel(ModelInstance* target, Entity* entity) {
  LetGo();
  if (target == nullptr || entity == nullptr) return;
  // The model has to be set before RebuildBones, which looks the bone names up in it.
  model.Assign(target);
  SetEntity(entity);
  entity->AddComponent(this, JiggleComponentOrder);
  RebuildBones();
}

void JiggleBoneComponent::AttachModel(const ScriptRef* object) {
  // Letting go comes before the checks, so a null or destroyed object, or one without a game
  // object, simply detaches without an error.
  LetGo();
  if (object == nullptr || object->Get() == nullptr || object->Get()->IsDestroyed()) return;
  GameObject* owner = GameObjectOfScript(object->Get());
  if (owner == nullptr) return;
  ModelObject* part = ModelPartOf(owner);
  const LogSite* failure = nullptr;
  if (part == nullptr) {
    failure = &kNoModelComponentSite;
  } else if (part->model == nullptr) {
    failure = &kNoModelSite;
  } else if (part->GetEntity() == nullptr) {
    failure = &kNoEntitySite;
  }
  if (failure != nullptr) {
    failure->Log();
    RaiseScriptError(nullptr, kAttachError);
    return;
  }
  AttachToModel(part->model, part->GetEntity());
}

void JiggleBoneComponent::RebuildBones() {
  // Up to 64 parameter sets, map entries in bucket order, array elements in
  // order; null and destroyed elements are skipped.
  ScriptRef found[MaxJiggleBones];
  int32_t count = 0;
  if (ScriptMapPayload* map = GetScriptMap(parameterSource)) {
    auto& entries = map->entries;
    for (auto it = entries.Begin(); it != entries.End() && count < MaxJiggleBones; it = entries.Next(it)) {
      const ScriptValue& value = it.node->value;
      if (!value.Is(ScriptValueTag::Object)) continue;
      ScriptArrayPayload* array = GetScriptArray(ScriptRef(value.AsObject()));
      if (array == nullptr) continue;
      for (int32_t i = 0; i < array->Count() && count < MaxJiggleBones; ++i) {
        const ScriptValue& element = array->At(i);
        if (!element.Is(ScriptValueTag::Object)) continue;
        ScriptRef candidate(element.AsObject());
        // The count is taken here, before any state is overwritten. An object listed twice fills
        // two states.
        if (JiggleParamsOf(candidate) != nullptr) found[count++] = static_cast<ScriptRef&&>(candidate);
      }
    }
  }
  // States are matched by index, not by parameter set. If the map gave A, B, C and now gives A, C,
  // then C continues with the tip and velocity held at index 1. Added states start with the unset
  // tip.
  bones.resize(static_cast<size_t>(count));
  ModelInstance* own = Model();
  for (int32_t i = 0; i < count; ++i) {
    JiggleBoneState& state = bones[static_cast<size_t>(i)];
    state.params = static_cast<ScriptRef&&>(found[i]);
    const JiggleBoneParams* params = JiggleParamsOf(state.params);
    state.bone = own != nullptr ? own->FindNodeByName(params->boneName.View()) : nullptr;
    // StepBone starts from this stored matrix and not from the bone's current local one, which it
    // overwrites; otherwise each frame's turn would add to the last.
    if (state.bone != nullptr) state.restMatrix = state.bone->local;
  }
}

bool JiggleBoneComponent::Update() {
  Step(entity_ != nullptr ? entity_->GetUpdateDeltaTime() : 0.0f);
  return true;
}

void JiggleBoneComponent::Step(float dt) {
  const ScriptObject* source = parameterSource.Get();
  if (source == nullptr || source->IsDestroyed()) return;
  ModelInstance* own = Model();
  // Written as a negated comparison so that a NaN time step is refused too. Update passes 0
  // without an entity, which also ends here.
  if (own == nullptr || !(dt >= JiggleEpsilon)) return;
  for (JiggleBoneState& state : bones) {
    const JiggleBoneParams* params = JiggleParamsOf(state.params);
    if (params == nullptr || state.bone == nullptr) continue;
    StepBone(state, *params, *own, dt);
  }
}

void JiggleBoneComponent::StepBone(JiggleBoneState& state, const JiggleBoneParams& params, ModelInstance& own,
                                   float dt) {
  SceneNode* parent = own.Nodes().GetParent(state.bone);
  // A massless bone would divide by nothing: it is left alone this frame.
  if (parent == nullptr || !(params.mass > JiggleEpsilon)) return;
  Matrix4 m = state.restMatrix * parent->world;
  // The scale is taken out so that the tip length counts in world units and the rows can serve as
  // unit axes for the clamp; it is put back just before the bone is written.
  const Float3 scale = m.RemoveScale();
  Float3 t;
  RotateVector3(m, params.GetTipAxis(), &t);
  t *= params.tipLength;
  const Float3 origin = m.GetTranslation();
  const Float3 restTip = origin + t;
  Matrix4 r = m;
  r.SetTranslation(restTip);
  // A new state starts at rest, so the first step has no spring pull.
  if (IsUnset(state.tipPosition)) state.tipPosition = restTip;

  // Gravity is added as a force along world y and is divided by the mass like the spring. With an
  // offset of 0.2, stiffness 5, gravity -0.5 and mass 0.5, the y force is 0.5 and the acceleration
  // 1.
  Float3 acc = (restTip - state.tipPosition) * params.stiffness;
  acc.y += params.gravity;
  acc *= 1.0f / params.mass;
  // The new velocity moves the tip in the same step. The exponential keeps the damping factor
  // between 0 and 1 for any non-negative damping, however long the frame: 0.1 at 1/60 s gives
  // about 0.998.
  state.tipVelocity = (state.tipVelocity + acc * dt) * std::exp(-dt * params.damping);
  state.tipPosition += state.tipVelocity * dt;

  // Limits are multiples of the tip length, measured from the rest tip along the resting bone's
  // axes: a length of 0.3 with limits of -1 and 1 allows 0.3 each way.
  const Float3 lo = params.GetMinLimits() * params.tipLength;
  const Float3 hi = params.GetMaxLimits() * params.tipLength;
  Float3 p = state.tipPosition;
  for (int32_t k = 0; k < 3; ++k) ClampAlongAxis(restTip, Row(r, k), Component(lo, k), Component(hi, k), &p);
  // Without this the box limits only the pose: the stored tip swings on outside it. The velocity
  // is not changed in either case.
  if (params.keepClamped) state.tipPosition = p;

  // The lower bound is applied last and wins if the two cross. A factor of 0.1 at speed 2 gives
  // 0.2; a maximum of 0.15 then shifts the bone by 15% of its tip vector.
  const float stretch =
      std::max(std::min(params.stretchFactor * state.tipVelocity.y, params.maxStretch), params.minStretch);

  Float3 d = p - origin;
  // Below a length of about 0.001 there is no usable direction, so the bone is not written. This
  // includes the default tip length of 0.
  if (LengthSquared(d) < JiggleEpsilon || LengthSquared(t) < JiggleEpsilon) return;
  Float3 n = t;
  NormalizeVector3(&n);
  NormalizeVector3(&d);
  Matrix4 b = m;
  Float3 axis = Cross(n, d);
  // Parallel directions give no axis, and the bone keeps its rest direction.
  if (NormalizeVector3(&axis)) {
    // Rounding can push the dot product just past 1, for which acos returns NaN.
    const float angle = std::acos(std::max(-1.0f, std::min(1.0f, Dot(n, d))));
    b.Rotate(Quaternion::FromAxisAngle(axis, angle), MatrixOrder::World);
  }
  b.SetTranslation(b.GetTranslation() + t * stretch);
  b.Scale(scale, MatrixOrder::Local);
  // The owner's model component sets the named bone, its parent-relative
  // matrix and its descendants, and tells its entity; a model that no
  // object owns has no component, and the bone is written the same way.
  ModelObject* part = ModelPartOf(GetOwnerObject(&own));
  if (part != nullptr && part->model == &own) {
    part->SetNodeWorldMatrix(params.boneName, b, true);
  } else {
    WriteBoneWorld(own, state.bone, b);
  }
}

}  // namespace engine
