// The arm component: its entity at the end of a cast-shortened arm, with
// target following, sway and pattern kicks.
#include <algorithm>
#include <cmath>

#include "anim/animation_companions.h"
#include "anim/animation_component.h"
#include "anim/animation_script_classes.h"
#include "anim/companion_constants.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/globals/engine_core_globals.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_node.h"
#include "engine/random.h"
#include "engine/script/script_environment.h"
#include "engine/sincos.h"
#include "script/curves/curve.h"
#include "script/shared/vector_ops.h"
#include "script/utility/hit_record.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_vector.h"

namespace engine {

using namespace companion;

namespace {

Float3 RowOf(const Matrix4& m, int r) { return Float3{m.m[r][0], m.m[r][1], m.m[r][2]}; }

float Now() { return TotalTime; }

// Sine and cosine from the engine's table, by a 15-bit angle index (the
// following's rotation).
void TableSinCos(float angle, float* s, float* c) {
  LookUpSineCosine(static_cast<int32_t>(angle * kSineTableScale), s, c);
}

// Rodrigues' rotation of v about unit axis k.
Float3 RotateAbout(const Float3& v, const Float3& k, float s, float c) {
  return v * c + Cross(k, v) * s + k * (Dot(k, v) * (1.0f - c));
}

}  // namespace

namespace {

const char* const kTimingNodeName = "";

// The arm's timing update as a frame node of its own. Its owner holds it
// (the node's 64-byte alignment stays out of the arm's own allocation).
class ArmTimingNode final : public JobNode {
 public:
  explicit ArmTimingNode(ArmComponent* owner) : JobNode(&kTimingNodeName, 1, false, -1), owner_(owner) {}
  // The placement reads what the timing writes: run after the entity
  // worlds' update.
  void Prepare() override {
    if (EntityWorldsEndNode != nullptr) CoreJobNode::AddDependency(this, EntityWorldsEndNode);
  }
  void Run() override { owner_->UpdateTiming(); }

 private:
  ArmComponent* owner_;
};

}  // namespace

bool ArmComponent::InitModule() {
  RegisterAnimationClassHandler(GetScriptEnvironment(), ClassHash);
  return true;
}

void ArmComponent::ShutdownModule() { UnregisterAnimationClassHandler(GetScriptEnvironment(), ClassHash); }

ArmComponent::ArmComponent() {
  pattern = kDefaultPattern;
  for (int i = 0; i < 2; ++i) kick[i] = kickFrom[i] = kickTo[i] = kInitialKick[i];
  script::NewHitRecordObject(script::HitRecord(), &hitObject);
  NewScriptVector3(Float3{}, &endPoint);
  timingNode_ = new (std::nothrow) ArmTimingNode(this);
}

ArmComponent::~ArmComponent() { delete timingNode_; }

float ArmComponent::CurveValue() const {
  const Curve* c = GetScriptCurve(curve);
  if (c == nullptr) return 0.0f;
  float t;
  {
    std::lock_guard<std::mutex> lock(kickLock);
    t = curveTime;
  }
  return c->Evaluate(t) * curveScale;
}

float ArmComponent::RampValue() const {
  float last;
  {
    std::lock_guard<std::mutex> lock(kickLock);
    last = lastKickTime;
  }
  float a = 0.0f;
  float b = 1.0f;
  float start = last + kickDuration;
  float end = last + 2.0f * kickDuration;
  if (kickDuration < 0.0f) std::swap(a, b);
  float value;
  const float now = Now();
  if (std::fabs(end - start) < kArmEpsilon) {
    value = 0.0f;
  } else if (kickDuration >= 0.0f) {
    value = now <= start ? a : now >= end ? b : a + (b - a) * (now - start) / (end - start);
  } else {
    // A negative duration runs the times backwards: end lies before start.
    value = now <= end ? a : now >= start ? b : a + (b - a) * (now - end) / (start - end);
  }
  return value * rampScale;
}

float ArmComponent::GetCurveValue() const { return CurveValue() * ringRadius3; }
float ArmComponent::GetRampValue() const { return RampValue() * swayAmplitude; }

void ArmComponent::KickOffset(int32_t kickIndex, float* x, float* y) const {
  *x = 0.0f;
  *y = 0.0f;
  const int32_t length = static_cast<int32_t>(pattern.View().size());
  if (length == 0) return;
  // A pattern with no columns has nowhere to place a kick.
  const int32_t columns = std::max(ringColumns, 1);
  const int32_t letter = static_cast<int32_t>(pattern.View()[static_cast<size_t>(kickIndex % length)]) - 'a';
  const int32_t ring = letter < 0 ? -1 : letter / columns;
  RandomGenerator& random = GlobalRandomGenerator();
  // A negative ring still draws its radius, from [0, 0]: every letter
  // takes the generator the same two steps.
  float radius = 0.0f;
  if (ring < 0) {
    radius = random.NextFloatInRange(0.0f, 0.0f);
  } else if (ring == 0) {
    radius = random.NextFloatInRange(0.0f, ringRadius1);
  } else if (ring == 1) {
    radius = random.NextFloatInRange(ringRadius1, ringRadius2);
  } else if (ring >= 2) {
    radius = random.NextFloatInRange(ringRadius2, ringRadius3);
  }
  const float step = kFullTurn / static_cast<float>(columns);
  const int32_t column = letter < 0 ? 0 : letter % columns;
  const float angle = (random.NextFloatUpTo(step) + static_cast<float>(column) * step) * kArmAngleUnit;
  float p;
  float q;
  SinCos(&p, &q, angle);
  *x = q * radius;
  *y = p * radius;
}

void ArmComponent::Kick() {
  std::lock_guard<std::mutex> lock(kickLock);
  const float now = Now();
  const float since = now - lastKickTime;
  curveTime += std::min(since, kickDuration);
  const float span = since >= 0.0f && since <= kickDuration ? since : kickDuration;
  ++kickCount;
  lastKickTime = now;
  kickTo[0] = kickTo[1] = 0.0f;
  KickOffset(kickCount, &kickTo[0], &kickTo[1]);
  kickFrom[0] = kick[0];
  kickFrom[1] = kick[1];
  kickEndTime = now + span;
}

float ArmComponent::RecoverCurveTime(float time, float budget) const {
  const Curve* c = GetScriptCurve(curve);
  if (c == nullptr) return time;
  const float start = c->Evaluate(time);
  float t = time;
  float dropAtT = 0.0f;
  // Counted steps from the start time: each is one step further back even
  // where the float no longer tells a step from the time, and the walk ends.
  for (int32_t i = 1; i <= kArmMaxRecoverySteps && t > kArmEpsilon; ++i) {
    const float next = static_cast<float>(std::max(0.0, static_cast<double>(time) - i * double{kArmMinStep}));
    const float drop = std::fabs(start - c->Evaluate(next));
    if (drop > budget) {
      // The last step only as far as the budget reaches.
      return LerpByKey(t, next, dropAtT, drop, budget);
    }
    t = next;
    dropAtT = drop;
  }
  return t;
}

void ArmComponent::SwayAt(float phase, float* x, float* y) const {
  float p;
  float q;
  SinCos(&p, &q, phase);
  *x = q * std::sin(phase * kSwayFreqA) * swayAmplitude;
  *y = std::sin(phase * kSwayFreqB) * std::cos(phase * kSwayFreqC) * p * swayAmplitude;
}

void ArmComponent::UpdateTiming() {
  const float now = Now();
  const float dt = FrameDeltaTime;
  std::lock_guard<std::mutex> lock(kickLock);
  if (now > lastKickTime + kickDuration && GetScriptCurve(curve) != nullptr) {
    curveTime = RecoverCurveTime(curveTime, dt * recoveryRate);
  }
  if (curveTimeOverride >= 0.0f) curveTime = curveTimeOverride;
  if (!std::isfinite(kickEndTime)) kickEndTime = lastKickTime;
  const float span = kickEndTime - lastKickTime;
  for (int i = 0; i < 2; ++i) {
    if (span < kArmEpsilon || now >= kickEndTime) {
      kick[i] = kickTo[i];
    } else if (now <= lastKickTime) {
      kick[i] = kickFrom[i];
    } else {
      kick[i] = kickFrom[i] + (kickTo[i] - kickFrom[i]) * (now - lastKickTime) / span;
    }
  }
  swayPhase += dt * swaySpeed;
  SwayAt(swayPhase, &sway[0], &sway[1]);
  // The timing carries its values from frame to frame: one that a
  // script's duration, rate or speed made no number would stay so after
  // the script mends the setting, so it starts again from rest.
  if (!std::isfinite(curveTime)) curveTime = 0.0f;
  if (!std::isfinite(swayPhase)) swayPhase = 0.0f;
  for (int i = 0; i < 2; ++i) {
    if (!std::isfinite(kick[i])) kick[i] = kickFrom[i] = kickTo[i] = 0.0f;
    if (!std::isfinite(sway[i])) sway[i] = 0.0f;
  }
}

bool ArmComponent::OrbitOffset(const Float3& point, float sideAngle, float upAngle, Float3* out) const {
  Matrix4 tm;
  if (!EvaluateEntityReference(target, &tm)) return false;
  const Float3 v = point - tm.GetTranslation();
  Float3 s = Cross(v, kUpAxis);
  if (LengthSquared(s) < kSquaredLengthEpsilon) return false;
  s = Normalize(s);
  const Float3 u = Cross(s, v);
  if (LengthSquared(u) < kSquaredLengthEpsilon) return false;
  *out = (Normalize(u) * std::sin(upAngle * kArmAngleUnit) + s * std::sin(sideAngle * kArmAngleUnit)) * Length(v);
  return true;
}

void ArmComponent::OnTransformChanged(const TransformChange*) {
  Entity* entity = entityPart.GetEntity();
  if (entity == nullptr) return;
  // 1. The parent link, counted for the step.
  TransformAttachment* link = entity->GetParentAttachment();
  if (link == nullptr || !link->IsValid()) return;
  link->AddRef();
  Matrix4 a;
  if (!link->Evaluate(&a)) {
    TransformAttachment::Release(link);
    return;
  }
  const Float3 o = a.GetTranslation();
  const Float3 d = RowOf(a, 2);
  // 2-4. The cast along the arm.
  phx::QueryFilter filter;
  filter.Init(256, 0xffff9f, 32, 0);
  // The model's own bodies are not obstacles: the bodies of a model name
  // its script object as their owner, and the filter passes them by.
  if (ScriptObject* owner = model.Get(); owner != nullptr && !owner->IsDestroyed()) {
    filter.ignored.emplace_back();
    filter.ignored.back().Assign(owner);
  }
  const Float3 end = o + d * armLength;
  // A length that is no finite number gives no arm to cast along (see below).
  if (!IsFinite(end)) {
    TransformAttachment::Release(link);
    return;
  }
  WriteScriptVector3(endPoint, end);
  script::HitRecord record;
  const float length = Length(d) * armLength;
  bool hit = false;
  if (length > kArmEpsilon) {
    script::CastRayToHitRecord(o, Normalize(d), length, &filter, record);
    hit = record.position.unset == 0;
  }
  // The held record takes every cast's result, a miss too: a script reads
  // the arm's direction from it whether or not something was hit.
  if (script::HitRecord* held = script::HitRecordOf(hitObject)) held->InitWithDirection(record.hit, d);
  // 5.
  Float3 p = stopAtHit && hit ? record.position.value : end;
  // 6. Following the target.
  Matrix4 tm;
  if (EvaluateEntityReference(target, &tm)) {
    const Float3 t = tm.GetTranslation();
    const float w = Dot(t - o, d);
    const Float3 perp = (t - o) - d * w;
    const float inside = targetRadius * targetRadius - LengthSquared(perp);
    const float enter = w + (inside > 0.0f ? std::sqrt(inside) : kArmMinStep);
    const float reachDistance = std::max(Length(p - o), std::max(enter, minDistance));
    bool rotated = false;
    if (LengthSquared(perp) >= kSquaredLengthEpsilon) {
      const Float3 axisRaw = Cross(Normalize(perp), d);
      if (LengthSquared(axisRaw) >= kSquaredLengthEpsilon) {
        const Float3 axis = Normalize(axisRaw);
        const Float3 from = o + d * distance - t;
        const Float3 to = o + d * reachDistance - t;
        float f = 0.0f;
        SignedAngleAround(from, to, axis, &f);
        const float h = angleCurveEnd > kArmEpsilon ? LerpByKey(kArmMinStep, 1.0f, 0.0f, angleCurveEnd, std::fabs(f))
                                                    : 1.0f;
        // Plus or minus the step: a negative speed bounds the turn by its
        // size, rather than giving the bound's ends in the wrong order.
        const float limit = std::fabs(FrameDeltaTime * angularSpeed);
        f = std::clamp(f, -limit, limit);
        float sn;
        float cs;
        TableSinCos(f * h, &sn, &cs);
        const Float3 moved = t + RotateAbout(from, axis, sn, cs);
        // Back onto the arm line.
        distance = Dot(moved - o, d) / std::max(LengthSquared(d), kSquaredLengthEpsilon);
        rotated = true;
      }
    }
    if (!rotated) distance = reachDistance;
    p = o + d * distance;
  }
  // 7. Sway and kick around the target.
  const float ramp = RampValue();
  const float curveValue = CurveValue();
  float kickNow[2];
  float swayNow[2];
  {
    std::lock_guard<std::mutex> lock(kickLock);
    kickNow[0] = kick[0];
    kickNow[1] = kick[1];
    swayNow[0] = sway[0];
    swayNow[1] = sway[1];
  }
  Float3 offset;
  if (OrbitOffset(p, ramp * swayNow[0] + curveValue * kickNow[1], ramp * swayNow[1] + curveValue * kickNow[0],
                  &offset)) {
    p = p + offset;
  }
  // A script's length, radius, sway or kick that is not a finite number
  // leaves the entity where it was rather than sending it to no position;
  // the following starts again from the arm's length.
  if (!IsFinite(p)) {
    if (!std::isfinite(distance)) distance = armLength;
    TransformAttachment::Release(link);
    return;
  }
  lastLength = Length(p - o);
  // 8. The attached entity at the arm's end, turned as the arm's base is
  // (its roll included, which the direction alone would lose).
  if (Entity* other = ResolveEntityScriptRef(&attached)) {
    Matrix4 endFrame = a;
    endFrame.m[3][0] = p.x;
    endFrame.m[3][1] = p.y;
    endFrame.m[3][2] = p.z;
    if (TransformAttachment* fixed = NewFixedAttachment(endFrame)) {
      other->AttachWithLocal(fixed, Matrix4::Identity());
      TransformAttachment::Release(fixed);
    }
  }
  // 9. The entity at P, facing along the arm.
  Float3 forward = p - o;
  forward = LengthSquared(forward) >= kSquaredLengthEpsilon ? Normalize(forward) : Float3{0.0f, 0.0f, 1.0f};
  Float3 right = Cross(kUpAxis, forward);
  if (LengthSquared(right) < kSquaredLengthEpsilon) right = Float3{1.0f, 0.0f, 0.0f};
  right = Normalize(right);
  const Float3 up = Cross(forward, right);
  Matrix4 world = Matrix4::Identity();
  const Float3 rows[4] = {right, up, forward, p};
  for (int r = 0; r < 4; ++r) {
    world.m[r][0] = rows[r].x;
    world.m[r][1] = rows[r].y;
    world.m[r][2] = rows[r].z;
  }
  entity->SetWorldMatrix(world);
  // 10.
  TransformAttachment::Release(link);
}

}  // namespace engine
