/*
 * Places a camera entity around a target. Update runs the frame: it measures the target's
 * velocity, turns the follow angles, has ComputeMatrix build the view and writes it to the entity.
 * PositionForPitch and AimAnglesTo ask ComputeMatrix what-if questions, and a Build value decides
 * which stored state such a call may change. The smoothed pivot, follow angles, collision factors
 * and spring timer carry over from frame to frame, so the order of steps in Update matters.
 * Scripts set the inputs and call in through the thunks and the binding table at the end.
 */
#include "views/orbit_camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "engine/hook_directory.h"
#include "engine/script/script_environment.h"
#include "physics/object_bodies.h"
#include "physics/physics_runtime.h"
#include "platform/physics/physics_engine.h"
#include "views/component_thunks.h"
#include "engine/script/binding_table.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/utility/bound_thunks.h"
#include "script/curves/curve.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/step_sequence.h"
#include "script/values/script_vector.h"

namespace engine {

// A switch for all cameras: while it is true, UpdateFollow holds the follow angles at zero.
bool OrbitFollowOff = false;

namespace {

constexpr float Eps = OrbitEpsilon;
// A squared length: the aim point must be at least 0.01 units from the camera.
constexpr float AimMinDistanceSquared = 1e-4f;
// With this and both biases at 0, FollowAngle compares plain signs and its bias term drops out.
constexpr float FollowSign = 0.0f;  // the sign constant of FollowAngle
constexpr float FollowBiasAbove = 0.0f;
constexpr float FollowBiasBelow = 0.0f;


// Takes precedence over the scene's world when set. It is borrowed and not deleted here.
phx::QueryWorld* g_queryWorld = nullptr;
// Cleared before and after a sweep; reuse saves an allocation per probe, and one list per thread
// keeps probes on different threads apart.
thread_local std::vector<phx::RayHit> t_hits;  // the sweep's hit list, reused

phx::QueryWorld* QueryWorld() { return g_queryWorld != nullptr ? g_queryWorld : PhysicsScene::GetQueryWorld(); }

// Rows 0, 1 and 2 are used as the right, up and forward axes.
Float3 Row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void SetRow(Matrix4* m, int r, const Float3& v) {
  m->m[r][0] = v.x;
  m->m[r][1] = v.y;
  m->m[r][2] = v.z;
}

// m = rotation x m: the rotation applied in m's own frame.
void RotateLocal(Matrix4* m, const Matrix4& rotation) {
  // The product goes into a temporary because m is also an input. A rotation carries no
  // translation, so m keeps its position and turns on the spot.
  Matrix4 out;
  Matrix4::Multiply(&out, rotation, *m);
  *m = out;
}

// About the yaw axis (0, 1, 0): forward (0, 0, 1) turns to (sin, 0, cos).
Matrix4 YawRotation(float a) {
  // A quarter turn makes row 0 (0, 0, -1) and row 2 (1, 0, 0).
  Matrix4 r = Matrix4::Identity();
  SetRow(&r, 0, {std::cos(a), 0.0f, -std::sin(a)});
  SetRow(&r, 2, {std::sin(a), 0.0f, std::cos(a)});
  return r;
}

// About the pitch axis (1, 0, 0): a positive pitch tilts forward down.
Matrix4 PitchRotation(float a) {
  // A quarter turn makes the forward row (0, -1, 0), straight down.
  Matrix4 r = Matrix4::Identity();
  SetRow(&r, 1, {0.0f, std::cos(a), std::sin(a)});
  SetRow(&r, 2, {0.0f, -std::sin(a), std::cos(a)});
  return r;
}

// Keeps the sign of x: minus one and a quarter turns becomes minus a quarter turn.
float Wrap(float x) { return std::fmod(x, OrbitFullTurn); }
// The result is not negative as long as x is no less than minus one full turn, since just one turn
// is added.
float WrapPositive(float x) { return std::fmod(x + OrbitFullTurn, OrbitFullTurn); }

// An angle difference brought into (-half turn, half turn].
float WrapAngleSigned(float x) {
  // Three quarters of a turn comes out as minus a quarter, and exactly minus half a turn as plus
  // half. This gives the short way round: from 0.95 of a turn to 0.05, the raw difference of -0.9
  // becomes 0.1.
  const float half = 0.5f * OrbitFullTurn;
  x = std::fmod(x, OrbitFullTurn);
  if (x > half) x -= OrbitFullTurn;
  if (x <= -half) x += OrbitFullTurn;
  return x;
}

float SignOf(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// Cosine of the angle between two vectors, clamped to [-1, 1]; 1 for a zero
// vector.
float CosAngle(const Float3& a, const Float3& b) {
  const float l = Length(a) * Length(b);
  // Written as a negated test so that a NaN length also takes this exit.
  if (!(l > 1e-12f)) return 1.0f;
  return std::clamp(Dot(a, b) / l, -1.0f, 1.0f);
}

// Rounding can push c * c past 1, and the max keeps the root from becoming NaN. The result is not
// negative, which fits the angles of a triangle.
float SinFromCos(float c) { return std::sqrt(std::max(0.0f, 1.0f - c * c)); }

float Smoothstep(float x, float a, float b, float va, float vb) {
  // Equal bounds would divide by zero, so they give s = 1 and the result vb.
  const float s = b != a ? std::clamp((x - a) / (b - a), 0.0f, 1.0f) : 1.0f;
  return va + (3.0f - 2.0f * s) * s * s * (vb - va);
}

bool ReadVector(const ScriptRef& ref, Float3* out) { return ReadScriptVector3(ref, out); }

// The caller owns the filter. Those made through the registry end up in collisionFilter, which
// SetCollisionFilter and the destructor delete.
phx::QueryFilter* NewFilter(int32_t group, uint32_t mask) {
  auto* filter = new phx::QueryFilter();
  filter->Init(group, mask, phx::DefaultQueryFilterFlags, 0);
  return filter;
}

phx::QueryFilter* MakeWideFilter() { return NewFilter(1, 0xFFFFFF); }
// Unlike the wide mask, this one leaves out bits 1, 2, 4, 5 and 6.
phx::QueryFilter* MakeNarrowFilter() { return NewFilter(1, 0xFFFF89); }

struct OrbitCameraClass {
  using Native = OrbitCamera;
  static constexpr const char* Name = "OrbitCamera";
  static constexpr uint32_t ClassNameHash = OrbitCameraClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  // The camera keeps a weak reference to its script object.
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return OrbitCameraBindingTable(); }
  static OrbitCamera* CreateDefault() { return new OrbitCamera(); }
};
using OrbitCameraScript = NativeScriptClass<OrbitCameraClass>;

OrbitCamera* OrbitOf(ScriptObject* self) { return OrbitCameraScript::NativeOf(self); }

bool AimAnglesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<OrbitCamera>(vm, self, argc, 1, argv, &OrbitOf,
                                             [&](OrbitCamera& c, ScriptArguments& args) {
                                               const ScriptRef point = args.ObjectRef(0);
                                               if (args.Failed()) return;
                                               ScriptRef out;
                                               c.AimAnglesTo(point, &out);
                                               ReturnObject(result, static_cast<ScriptRef&&>(out));
                                             });
}

// The first two values of the vector; the third is not used.
bool AddAngleInputThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<OrbitCamera>(vm, self, argc, 1, argv, &OrbitOf,
                                             [&](OrbitCamera& c, ScriptArguments& args) {
                                               const ScriptRef input = args.ObjectRef(0);
                                               if (args.Failed()) return;
                                               Float3 v;
                                               // An argument that cannot be read as a vector is
                                               // ignored, and the angles stay.
                                               if (ReadVector(input, &v)) c.AddAngleInput({v.x, v.y});
                                             });
}

bool ResetAnglesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<OrbitCamera>(vm, self, argc, 0, argv, &OrbitOf,
                                             [](OrbitCamera& c, ScriptArguments&) { c.ResetAngles(); });
}

bool EffectivePitchThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<OrbitCamera>(vm, self, argc, 0, argv, &OrbitOf,
                                             [&](OrbitCamera& c, ScriptArguments&) {
                                               ReturnFloat(result, c.EffectivePitch());
                                             });
}

template <const EngineString& (OrbitCamera::*Get)() const, void (OrbitCamera::*Set)(const char*)>
bool OrbitTextProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<OrbitCamera>(vm, self, argc, value, &OrbitOf, [&](OrbitCamera& c) {
    // No arguments means a read; otherwise value holds the text to set.
    if (argc == 0) return ReturnString(value, (c.*Get)().View());
    std::string_view text;
    // The temporary string supplies the terminating zero that a view need not have. It lives only
    // until Set returns, so Set has to copy the text it keeps.
    if (script::SetterString(vm, value, &text)) (c.*Set)(EngineString(text).CStr());
  });
}

template <ScriptRef OrbitCamera::*Field>
constexpr ScriptPropertyThunk OrbitObject = &script::ObjectFieldProperty<OrbitCamera, &OrbitOf, Field>;
// Distances, radii, strengths and delays take finite values only: an
// infinite follow strength times a zero speed left the follow angles no
// number, kept from frame to frame, and an infinite probe radius went into
// the physics query.
template <float OrbitCamera::*Field>
constexpr ScriptPropertyThunk OrbitFloat = &script::FiniteFloatFieldProperty<OrbitCamera, &OrbitOf, Field>;
template <bool OrbitCamera::*Field>
constexpr ScriptPropertyThunk OrbitBool = &script::BoolFieldProperty<OrbitCamera, &OrbitOf, Field>;

}  // namespace

// Null goes back to the scene's own world. A world set here must outlive its use by the cameras.
void SetOrbitCameraQueryWorld(phx::QueryWorld* world) { g_queryWorld = world; }

void FollowRotation::Reset() {
  current = {};
  previous = {};
  // Makes the next UpdateFollow only record the pivot, because a velocity taken from the old
  // position would be a false jump.
  restart = true;
}

// How one camera matrix is built.
struct OrbitCamera::Build {
  // The stored pivot is what SmoothPivotHeight measures from, so what-if builds switch this off to
  // leave the real camera's motion alone.
  bool storePivot = true;     // remember lastPivot
  bool useCurrentFollow = false;  // the follow state's current angles, not the previous ones
  // Update probes and moves the stored factors, Compute probes into local factors without the
  // spring, and None takes the stored factors as they are.
  enum Probe { Update, Compute, None } probe = Update;
};

OrbitCamera::OrbitCamera() : EntityComponent(3), defaultFilter(NewFilter(256, 0xFFFF9F)) {}

OrbitCamera::~OrbitCamera() {
  // Lets go of the entity before the rest of the camera is torn down.
  SetEntityFromScriptRef(nullptr);
  delete collisionFilter;
  delete defaultFilter;
}

void OrbitCamera::AddAngleInput(const Float2& input) {
  // A script's input that is not finite would leave the stored angles lost.
  if (!std::isfinite(input.x) || !std::isfinite(input.y)) return;
  // Pitch stops at its limits while yaw runs round, so the two halves of the input are treated
  // differently.
  pitch = std::clamp(pitch + input.x, OrbitMinPitch, OrbitMaxPitch);
  yaw = Wrap(yaw + input.y);
}

// The offset is added after the clamp on pitch, so the result can lie outside the pitch limits.
// OffsetPoint and LookPoint clamp it again, and DistanceForPitch holds its end values there.
float OrbitCamera::EffectivePitch() const {
  float offset[2];
  return ReadScriptVector2(angleOffset, offset) ? Wrap(pitch + offset[0]) : pitch;
}

float OrbitCamera::EffectiveYaw() const {
  float offset[2];
  return ReadScriptVector2(angleOffset, offset) ? Wrap(yaw + offset[1]) : yaw;
}

void OrbitCamera::SetCollisionFilter(const char* name) {
  const std::string_view wanted(name != nullptr ? name : "");
  // The current name again, or empty against empty, changes nothing and keeps the existing filter
  // object.
  if (wanted == filterName.View()) return;
  const phx::QueryFilterFactory factory = phx::GetCollisionFilterRegistry().FindOrDefault(name);
  // Without a factory the filter becomes null, and ProbeCollision then does nothing.
  phx::QueryFilter* made = factory != nullptr ? factory() : nullptr;
  delete collisionFilter;
  collisionFilter = made;
  filterName = EngineString(wanted);
}

// False when the target has no attachment or its matrix cannot be evaluated, in which case out is
// not to be used.
bool OrbitCamera::TargetMatrix(Matrix4* out) const {
  TransformAttachment* attachment = ResolveNodeAttachmentObject(&target);
  return attachment != nullptr && attachment->Evaluate(out);
}

Float3 OrbitCamera::GetTargetPosition() const {
  Matrix4 m;
  // An unresolved target reads as the origin; code that must tell the two apart uses TargetMatrix,
  // as Update does.
  return TargetMatrix(&m) ? m.GetTranslation() : Float3{};
}

// Takes over the target's position only, so a turning target does not swing the camera.
Matrix4 OrbitCamera::PivotMatrix() const {
  Matrix4 m = Matrix4::Identity();
  m.SetTranslation(GetTargetPosition());
  return m;
}

// Lets the pivot's height trail the target while x and z follow at once. Each early return leaves
// the pivot at the target's own height. It has to run before the yaw and follow rotations, while
// the up row is still the world's y axis.
void OrbitCamera::SmoothPivotHeight(Matrix4* m) const {
  const Curve* curve = GetScriptCurve(heightLagCurve);
  if (curve == nullptr || !lastPivotKnown) return;
  const Float3 pivot = m->GetTranslation();
  const Float3 d = pivot - lastPivot;
  if (LengthSquared(d) < Eps) return;
  const Float3 up = Row(*m, 1);
  const float f = Dot(up, d);
  if (std::fabs(f) < Eps) return;
  // Within the limit the curve turns the height gap into a speed. At or beyond it the pivot moves
  // at the target's own vertical speed, so the gap stops widening.
  const float rate = std::fabs(f) >= heightLagLimit ? Dot(up, targetVelocity) : SignOf(f) * curve->Evaluate(std::fabs(f));
  if (std::fabs(rate) < Eps) return;
  // With a gap of 0.5, a rate of 3 and a frame of 0.02, the pivot climbs 0.06. Once the frame's
  // move covers the gap, the step is the gap itself, which prevents overshoot.
  const float step = std::fabs(f) <= std::fabs(FrameDeltaTime * rate) ? f : FrameDeltaTime * rate;
  m->SetTranslation({lastPivot.x + d.x, lastPivot.y + step, lastPivot.z + d.z});
}

Float3 OrbitCamera::OffsetPoint(float p, const Matrix4& m) const {
  Float3 mid, low, high;
  // Without an offset point the pivot itself is the answer, and the other control points are not
  // read.
  if (!ReadVector(offsetPoint, &mid)) return m.GetTranslation();
  if (!ReadVector(lowControlPoint, &low)) low = mid;
  if (!ReadVector(highControlPoint, &high)) high = mid;
  const float clamped = std::clamp(p, OrbitMinPitch, OrbitMaxPitch);
  // 0 at the lowest pitch, 1 at the highest.
  const float t = (clamped - OrbitMinPitch) / (OrbitMaxPitch - OrbitMinPitch);
  const float u = 1.0f - t;
  // A cubic Bezier curve whose two inner control points are both mid. Halfway, it weighs low by
  // 1/8, mid by 3/4 and high by 1/8. If low and high are missing they equal mid, and the curve
  // stays at mid for any pitch.
  const Float3 curve = low * (u * u * u) + mid * (3.0f * t * u * u) + mid * (3.0f * t * t * u) + high * (t * t * t);
  // The sideways part comes from mid alone, so pitch changes only height and depth; a negative
  // sideScale swaps the shoulder.
  const Float3 local{mid.x * sideScale, curve.y, curve.z};
  return m.TransformPoint(local);
}

Float3 OrbitCamera::LookPoint(float p, const Matrix4& m) const {
  const float clamped = std::clamp(p, OrbitMinPitch, OrbitMaxPitch);
  Float3 local;
  if (clamped > Eps) {
    if (const Curve3* up = GetScriptCurve3(lookCurveUp)) local = up->Evaluate(clamped / OrbitMaxPitch);
  } else {
    // Dividing by the lower limit gives 0 at level and 1 at the lowest pitch, so both curves run
    // outward from level.
    if (const Curve3* down = GetScriptCurve3(lookCurveDown)) local = down->Evaluate(clamped / OrbitMinPitch);
  }
  local.x *= sideScale;
  return m.TransformPoint(local);
}

// Two eased halves that meet at distanceAtLevel. With 4 at level and 2 at the top, half the upper
// pitch range gives 3. Pitches beyond the limits hold the end values.
float OrbitCamera::DistanceForPitch(float x) const {
  if (x > Eps) {
    if (x >= OrbitMaxPitch) return distanceAtMax;
    return Smoothstep(x, 0.0f, OrbitMaxPitch, distanceAtLevel, distanceAtMax);
  }
  if (x < OrbitMinPitch) return distanceAtMin;
  if (x > 0.0f) return distanceAtLevel;
  return Smoothstep(x, OrbitMinPitch, 0.0f, distanceAtMin, distanceAtLevel);
}

void OrbitCamera::ProbeCollision(float p, const Float3& a, const Matrix4& m, const Float3& b, float* distance,
                                 float* blend) const {
  phx::QueryWorld* world = QueryWorld();
  // The outputs stay untouched on this exit and on unreadable extents, so callers preset both to
  // 1, meaning unobstructed.
  if (collisionFilter == nullptr || world == nullptr) return;
  // From here on, a is the offset point, b the look point and s the place the camera would take at
  // full distance. The probe runs from b to s.
  const Float3 s = a - Row(m, 2) * DistanceForPitch(p);
  const Float3 bs = b - s;
  float l = 1.0f;
  bool hit = false;
  if (sweepMode) {
    Float3 extents;
    if (!ReadVector(probeExtents, &extents)) return;
    t_hits.clear();
    if (world->SweepBox(phx::ToVector4(b), phx::ToVector4(s), phx::ToVector4(extents), Quaternion::FromMatrix(m),
                        *collisionFilter, &t_hits)) {
      // Only the first entry of the hit list counts.
      l = t_hits.front().GetFraction();
      hit = true;
    }
    t_hits.clear();
  } else {
    phx::RayHit rayHit;
    if (world->CastSphere(phx::ToVector4(b), phx::ToVector4(s), probeRadius, *collisionFilter, &rayHit)) {
      const Float3 at = phx::Vector4ToFloat3(rayHit.position);
      const float near = LengthSquared(a - at);
      const float full = LengthSquared(a - s);
      l = near < Eps || !(full > 0.0f) ? 0.0f : std::min(near / full, 1.0f);
      hit = true;
    }
  }
  // Nothing in the way: the camera keeps its full distance and blend.
  if (!hit) {
    *distance = 1.0f;
    *blend = 1.0f;
    return;
  }
  // The sines at the three corners of the triangle a, b, s.
  const float sinA = SinFromCos(CosAngle(b - a, s - a));
  const float sinB = SinFromCos(CosAngle(a - b, s - b));
  const float sinS = SinFromCos(CosAngle(bs, a - s));
  const float as = Length(a - s), ab = Length(a - b);
  // A flat triangle has no usable sine to divide by.
  if (sinA < Eps) {
    // The three points on one line: the hit scales both parts alike.
    *distance = as < Eps ? 0.0f : l;
    *blend = ab < Eps ? 0.0f : l;
    return;
  }
  // By the law of sines, each side over the sine of its opposite angle is the same, so both
  // factors shrink the triangle toward b by l. With ab = 3, as = 4, bs = 5 and l = 0.5, sinA is 1
  // and k is 2.5; the distance is 2.5 x 0.8 / 4 = 0.5 and the blend 2.5 x 0.6 / 3 = 0.5.
  const float k = Length(bs) * l / sinA;
  *distance = as < Eps ? 0.0f : std::min(k * sinB / as, 1.0f);
  *blend = ab < Eps ? 0.0f : std::min(k * sinS / ab, 1.0f);
}

// Shrinks the stored factors at once, so the camera does not stay behind an obstacle, but lets
// them grow back only after springDelay and at the spring curve's pace.
void OrbitCamera::UpdateCollisionFactors(float p, const Float3& a, const Matrix4& m, const Float3& b) {
  float results[2] = {1.0f, 1.0f};
  ProbeCollision(p, a, m, b, &results[0], &results[1]);
  // A probe of points a script's values made non-finite reports no hit:
  // a NaN factor would never grow back.
  for (float& r : results) {
    if (!std::isfinite(r)) r = 1.0f;
  }
  const Curve* spring = GetScriptCurve(springCurve);
  float* factors[2] = {&distanceFactor, &blendFactor};
  // Without a spring curve the probe's result applies directly, both ways.
  if (spring == nullptr) {
    distanceFactor = results[0];
    blendFactor = results[1];
    return;
  }
  bool waited = false;
  for (int i = 0; i < 2; ++i) {
    float& factor = *factors[i];
    const float r = results[i];
    if (r < factor) {
      factor = r;
      // The timer is shared: a shrink of either factor restarts the wait for both.
      springTimer = 0.0f;
    } else if (r > factor) {
      if (springTimer > springDelay) {
        // With a factor of 0.4, a result of 1, a spring value of 5 and a frame of 0.02, the factor
        // grows by 5 x 0.6 x 0.02 = 0.06 to 0.46. The clamp catches an overshoot on long frames.
        factor = std::clamp(factor + spring->Evaluate(factor) * (r - factor) * FrameDeltaTime, 0.0f, 1.0f);
      } else {
        waited = true;
      }
    }
  }
  // Added after the loop, so the frame time counts once even when both factors wait.
  if (waited) springTimer += FrameDeltaTime;
}

// Builds the view from the pivot outward: height smoothing, yaw, follow angles, offset and look
// points, pitch, then the pull-back. Later steps read the axes that earlier ones turned, so the
// order is part of the result.
Matrix4 OrbitCamera::ComputeMatrix(float p, float y, const Build& how) {
  Matrix4 m = PivotMatrix();
  SmoothPivotHeight(&m);
  if (how.storePivot) {
    lastPivot = m.GetTranslation();
    lastPivotKnown = true;
  }
  RotateLocal(&m, YawRotation(y));
  if (follow.enabled) {
    // UpdateFollow saves the old angles as previous before it changes current, so the default
    // build shows the follow turn one frame late.
    const Float3& angles = how.useCurrentFollow ? follow.current : follow.previous;
    RotateLocal(&m, YawRotation(angles.x));
    RotateLocal(&m, PitchRotation(angles.z));
  }
  // Both points are taken before the pitch rotation, because pitch already enters them as a
  // parameter and would otherwise count twice.
  const Float3 a = OffsetPoint(p, m);
  const Float3 b = LookPoint(p, m);
  RotateLocal(&m, PitchRotation(p));
  float distance = distanceFactor, blend = blendFactor;
  if (how.probe == Build::Update) {
    UpdateCollisionFactors(p, a, m, b);
    distance = distanceFactor;
    blend = blendFactor;
  } else if (how.probe == Build::Compute) {
    distance = blend = 1.0f;
    ProbeCollision(p, a, m, b, &distance, &blend);
  }
  // Blend 0 puts the start on the look point and 1 on the offset point. From there the camera
  // backs off along its forward axis; with both factors at 1 it lands on the point s of
  // ProbeCollision.
  m.SetTranslation(b + (a - b) * blend - Row(m, 2) * (DistanceForPitch(p) * distance));
  return m;
}

bool OrbitCamera::AnglesToLookAt(const Matrix4& m, const Float3& point, bool flipUp, float* outPitch,
                                 float* outYaw) const {
  Float3 n = point - m.GetTranslation();
  // A point on the camera itself has no direction, so straight up stands in and avoids a division
  // by zero.
  n = LengthSquared(n) < Eps ? Float3{0.0f, 1.0f, 0.0f} : Normalize(n);
  if (LengthSquared(Row(m, 2)) < Eps) return false;
  // The camera's yaw and pitch rotations keep no roll, so the direction
  // alone fixes both angles (the up axis only settles the roll).
  (void)flipUp;
  *outPitch = std::asin(std::clamp(-n.y, -1.0f, 1.0f));
  *outYaw = std::atan2(n.x, n.z);
  // A direction of (1, 0, 0) gives pitch 0 and yaw a quarter turn; (0, -1, 0) gives a positive
  // quarter turn of pitch, matching PitchRotation.
  return true;
}

// Eases the angle c toward the one the curve assigns to the speed along axis, on the side opposite
// to the motion. Without a curve the angle is 0.
float OrbitCamera::FollowAngle(const Float3& axis, float c, const Float3& v, const Curve* curve,
                               float strength) const {
  if (curve == nullptr) return 0.0f;
  const float f = Dot(axis, v);
  const float g = f < FollowSign ? 1.0f : (f > FollowSign ? -1.0f : 0.0f);
  const float h = curve->FollowTarget(std::fabs(f));
  // Evaluate goes from angle to speed here, so m is the speed that would match the current angle;
  // the difference from f drives the turn.
  const float m = curve->Evaluate(std::fabs(c));
  const float d = c < FollowSign ? 1.0f : (c > FollowSign ? -1.0f : 0.0f);
  const float o = h * g - c;
  // Also keeps the division by o below away from zero.
  if (std::fabs(o) < Eps) return h * g;
  const float r = o > 0.0f ? FollowBiasAbove : (o == 0.0f ? 0.0f : FollowBiasBelow);
  // With c = 0, f = 2, strength 0.5 and a target of -0.4, the drive is 1, and a frame of 0.02
  // gives k = 0.05. The angle moves by about -0.0195, close to drive x time.
  const float k = std::fabs(((f - m * d) * strength - r) / o) * FrameDeltaTime;
  // k is not negative, so the share of the gap taken stays between 0 and 1 and the angle cannot
  // pass its target.
  return c + o * (1.0f - std::exp(-k));
}

void OrbitCamera::UpdateFollow() {
  follow.enabled = followRotation;
  // A view-change step that watches the camera asks every tracking run to
  // start over, so the step sees the camera's own motion only.
  if (!follow.enabled || OrbitFollowOff || script::ViewMotionTrackingRestarts()) {
    follow.current = {};
    follow.previous = {};
    follow.restart = true;
    return;
  }
  // Must come before current changes, since ComputeMatrix reads previous for the frame being
  // built.
  follow.previous = follow.current;
  Matrix4 m = PivotMatrix();
  // The axes carry the camera's yaw without the follow turn, so the angles do not feed back into
  // the speeds they are derived from. Sideways speed then drives the yaw, forward speed the pitch.
  RotateLocal(&m, YawRotation(EffectiveYaw()));
  const Float3 pivot = m.GetTranslation();
  // No velocity from a frame without time: the angles stay.
  if (!follow.restart && FrameDeltaTime > Eps) {
    const Float3 v = (pivot - follow.lastTargetPosition) * (1.0f / FrameDeltaTime);
    follow.current.x = FollowAngle(Row(m, 0), follow.current.x, v, GetScriptCurve(yawFollowCurve), yawFollowStrength);
    follow.current.z =
        FollowAngle(Row(m, 2), follow.current.z, v, GetScriptCurve(pitchFollowCurve), pitchFollowStrength);
  }
  // Stored even on a restart or a frame without time, so the next velocity spans one frame only.
  follow.lastTargetPosition = pivot;
  follow.restart = false;
}

// Returns true only when a finite matrix was built. An inactive camera, a lost target or a missing
// offset point leaves before any tracking state changes.
bool OrbitCamera::Update() {
  Matrix4 targetMatrix;
  Float3 offset;
  if (!active || !TargetMatrix(&targetMatrix) || !ReadVector(offsetPoint, &offset)) return false;
  if (collisionFilter != nullptr) {
    const OrbitColliderSource colliderSource = GetOrbitColliderSource();
    // Set again on each run because a script may have changed the target; without a source, null
    // is passed.
    collisionFilter->SetIgnored(colliderSource != nullptr ? colliderSource(ResolveNodeAttachmentObject(&target))
                                                          : nullptr);
  }
  const Float3 position = targetMatrix.GetTranslation();
  // The first run has no earlier position, and a frame without time would divide by zero; both
  // keep the previous velocity.
  if (lastTargetKnown && FrameDeltaTime > Eps) {
    targetVelocity = (position - lastTargetPosition) * (1.0f / FrameDeltaTime);
  }
  lastTargetPosition = position;
  lastTargetKnown = true;
  // Comes after the velocity and before the build, which needs this frame's saved follow angles.
  UpdateFollow();
  Matrix4 result;
  Float3 aim;
  const bool solve = lookAtSolve && ReadVector(lookAtPoint, &aim);
  // The angles toward the aim depend on where the camera stands, and that depends on the angles,
  // so the solve repeats to close in on an answer.
  const int32_t passes = solve ? 3 : 1;
  for (int32_t i = 0; i < passes; ++i) {
    result = ComputeMatrix(EffectivePitch(), EffectiveYaw(), Build{});
    if (solve) {
      float p, y;
      // Non-finite angles are dropped here, as a stored NaN would spoil the frames that follow.
      if (AnglesToLookAt(result, aim, false, &p, &y) && std::isfinite(p) && std::isfinite(y)) {
        pitch = std::clamp(p, OrbitMinPitch, OrbitMaxPitch);
        yaw = Wrap(y);
      }
    }
  }
  // A matrix that a script's value made non-finite keeps the camera where
  // it was.
  bool finite = true;
  for (const auto& row : result.m) {
    for (const float x : row) finite = finite && std::isfinite(x);
  }
  if (!finite) return false;
  if (entity_ != nullptr) entity_->SetWorldMatrix(result);
  ++matricesWritten;
  return true;
}

// Answers where the camera would stand at pitch x, collisions included, without moving the stored
// pivot, factors or timer.
Float3 OrbitCamera::PositionForPitch(float x) {
  Build how;
  how.storePivot = false;
  how.probe = Build::Compute;
  return ComputeMatrix(x, EffectiveYaw(), how).GetTranslation();
}

// Gives the change in pitch and yaw that would turn the camera to the point, not the angles
// themselves. On failure it raises a script error and leaves out unset.
bool OrbitCamera::AimAnglesTo(const ScriptRef& point, Float2* out) {
  Float3 at;
  if (!ReadVector(point, &at)) {
    RaiseScriptError(nullptr, "orbit camera: the aim point is missing");
    return false;
  }
  const float startPitch = EffectivePitch(), startYaw = EffectiveYaw();
  float p = startPitch, y = startYaw;
  Build how;
  how.storePivot = false;
  // Takes the newest follow angles, and below the stored collision factors, so the repeated builds
  // cost no physics queries.
  how.useCurrentFollow = true;
  how.probe = Build::None;
  for (int32_t pass = 0; pass < 3; ++pass) {
    const Matrix4 m = ComputeMatrix(p, y, how);
    if (LengthSquared(at - m.GetTranslation()) < AimMinDistanceSquared) {
      RaiseScriptError(nullptr, "orbit camera: the aim point is too close to the camera");
      return false;
    }
    float np, ny;
    // If no angles can be found, the next pass goes on with those it had.
    if (AnglesToLookAt(m, at, true, &np, &ny)) {
      p = np;
      y = ny;
    }
  }
  *out = {WrapAngleSigned(WrapPositive(p) - WrapPositive(startPitch)),
          WrapAngleSigned(WrapPositive(y) - WrapPositive(startYaw))};
  return true;
}

void OrbitCamera::AimAnglesTo(const ScriptRef& point, ScriptRef* out) {
  // Cleared first, so a failed aim hands the script null.
  out->Reset();
  Float2 angles;
  if (!AimAnglesTo(point, &angles)) return;
  const float value[2] = {angles.x, angles.y};
  NewScriptVector2(value, out);
}

Float3 OrbitCamera::PullBack(const Matrix4& m, float distance, const Float3& point, float factor) const {
  // A distance of 4 with a factor of 0.5 ends 2 units behind the point.
  return point - Row(m, 2) * (distance * factor);
}

bool RegisterOrbitCameraModule() {
  OrbitCameraScript::RegisterWith(GetScriptEnvironment());
  phx::CollisionFilterRegistry& registry = phx::GetCollisionFilterRegistry();
  // SetCollisionFilter looks filters up by name, so these must be registered before a camera asks
  // for them.
  registry.Add(OrbitFilterName, &MakeWideFilter);
  registry.Add(OrbitFilterNameNarrow, &MakeNarrowFilter);
  return true;
}

void UnregisterOrbitCameraModule() { OrbitCameraScript::Release(); }

ScriptBindingTable* OrbitCameraBindingTable() {
  using namespace expect;
  using C = OrbitCamera;
  static constexpr ExpectedType BoxedVector2 = Class(ScriptVector2ClassHash);
  // Filled once, on the first call. The size 35 is 30 properties plus 5 methods and has to grow
  // with any new entry, since each one takes the next slot.
  static ScriptBindingTableOf<35> table([](ScriptBindingTableOf<35>& t) {
    int32_t slot = 0;
    auto plain = [&](uint32_t hash, ScriptPropertyThunk accessor) {
      t.AddProperty(hash, accessor, accessor, ScriptPropertyPlainField, t.Slot(slot++));
    };
    // For properties whose access runs code, such as the filter name, whose setter builds a new
    // filter; the plain kind reads and writes a field.
    auto native = [&](uint32_t hash, ScriptPropertyThunk accessor) {
      t.AddProperty(hash, accessor, accessor, ScriptPropertyNativeAccessors, t.Slot(slot++));
    };
    plain(0xe407c6dfu, OrbitObject<&C::target>);
    plain(0x802ce0c1u, OrbitObject<&C::offsetPoint>);
    plain(0xce452aebu, OrbitObject<&C::objectRef>);
    plain(0xe8aa6762u, OrbitFloat<&C::distanceAtLevel>);
    plain(0x6050d23bu, OrbitFloat<&C::probeRadius>);
    plain(0xca151080u, OrbitObject<&C::probeExtents>);
    plain(0x13eca90bu, OrbitFloat<&C::sideScale>);
    plain(0x9258db52u, OrbitBool<&C::active>);
    plain(0xb6114562u, OrbitBool<&C::lookAtSolve>);
    plain(0x2ea53347u, OrbitBool<&C::sweepMode>);
    plain(0x6e6f4d0eu, OrbitObject<&C::angleOffset>);
    plain(0x68eccea2u, OrbitObject<&C::heightLagCurve>);
    plain(0xe1f3c6d6u, OrbitFloat<&C::heightLagLimit>);
    plain(0x8ebb5d7au, OrbitObject<&C::yawFollowCurve>);
    plain(0x8d5c5014u, OrbitObject<&C::pitchFollowCurve>);
    plain(0xd91ee257u, OrbitFloat<&C::yawFollowStrength>);
    plain(0x6756fc51u, OrbitFloat<&C::pitchFollowStrength>);
    plain(0xf0b802f8u, OrbitBool<&C::followRotation>);
    native(0x9a5e2683u, &view_thunks::EntityProperty<OrbitCamera, &OrbitOf>);
    native(0x553cd716u, &OrbitTextProperty<&C::GetCollisionFilterName, &C::SetCollisionFilter>);
    native(0xc3634219u, &OrbitTextProperty<&C::GetTag, &C::SetTag>);
    plain(0xf8d075dbu, OrbitObject<&C::highControlPoint>);
    plain(0x43896be2u, OrbitObject<&C::lowControlPoint>);
    plain(0x4997013eu, OrbitObject<&C::lookCurveUp>);
    plain(0x31006dc6u, OrbitObject<&C::lookCurveDown>);
    plain(0xcc5f0396u, OrbitFloat<&C::distanceAtMax>);
    plain(0x560b2eb7u, OrbitFloat<&C::distanceAtMin>);
    plain(0xd233d773u, OrbitObject<&C::lookAtPoint>);
    plain(0xcac4ea9eu, OrbitObject<&C::springCurve>);
    plain(0x2feb079eu, OrbitFloat<&C::springDelay>);
    // Returns a boxed two-value vector, which can be null, unlike the plain vector types in the
    // other signatures.
    t.AddMethod(0xf262faa3u, &AimAnglesThunk, &CheckSignatureOf<BoxedVector2, Vector3>, t.Slot(slot++));
    t.AddMethod(0xa880d0d3u, &view_thunks::CreateEntityThunk<OrbitCamera, &OrbitOf>, &CheckSignatureOf<Void, String>,
                t.Slot(slot++));
    t.AddMethod(0xed30b793u, &AddAngleInputThunk, &CheckSignatureOf<Void, Vector3>, t.Slot(slot++));
    t.AddMethod(0x31129160u, &ResetAnglesThunk, &CheckSignatureOf<Void>, t.Slot(slot++));
    t.AddMethod(0x9b82dc15u, &EffectivePitchThunk, &CheckSignatureOf<Float>, t.Slot(slot++));
  });
  return &table;
}

}  // namespace engine
