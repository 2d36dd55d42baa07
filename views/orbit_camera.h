#pragma once
// A third-person camera: a component that each frame writes its entity's
// world matrix so that the entity orbits a target. Pitch and yaw come from
// script input; the offset from the target and the look point follow curves
// over the pitch, the distance changes smoothly with the pitch, a physics
// probe pulls the camera in when geometry blocks the view and lets it spring
// back after a delay, the pivot height lags behind the target, and the view
// may turn with the target's sideways motion. Angles are radians.
//
// The target is a node attachment object (core/entity/attachment_script.h),
// a script object holding a TransformAttachment; its evaluated matrix gives
// the pivot. Other objects count as no target. Curves are script
// objects of Curve (and Curve3 for the look curves); points are boxed
// vectors.
#include <cstdint>

#include "core/entity/entity_component.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"

namespace engine {

class Curve;
class TransformAttachment;
namespace phx {
class Body;
class QueryWorld;
struct QueryFilter;
}  // namespace phx

inline constexpr uint32_t OrbitCameraClassHash = 0xEC62120Eu;
inline constexpr float OrbitMinPitch = -1.2f;
inline constexpr float OrbitMaxPitch = 1.2f;
inline constexpr float OrbitFullTurn = 6.28318530718f;
inline constexpr float OrbitEpsilon = 1e-4f;
// The names of the two filter makers the module registers.
inline constexpr const char* OrbitFilterName = "OrbitCamera";
inline constexpr const char* OrbitFilterNameNarrow = "OrbitCameraNarrow";

// The probe's query world: the one given here, else the physics scene's.
void SetOrbitCameraQueryWorld(phx::QueryWorld* world);
// The collider of the followed entity, ignored by the probe, comes from the
// physics module's OrbitColliderSource (physics/object_bodies.h).
// While set, no camera turns with its target's motion.
extern bool OrbitFollowOff;

struct FollowRotation {
  Float3 current;
  Float3 previous;
  Float3 lastTargetPosition;
  bool restart = true;
  bool enabled = false;
  void Reset();
};

class OrbitCamera : public EntityComponent {
 public:
  OrbitCamera();
  ~OrbitCamera() override;

  void AddAngleInput(const Float2& input);
  float EffectivePitch() const;
  float EffectiveYaw() const;
  void ResetAngles() { pitch = yaw = 0.0f; }
  Float3 GetAngles() const { return {pitch, yaw, 0.0f}; }
  float GetPitch() const { return pitch; }
  void SetCollisionFilter(const char* name);
  const EngineString& GetCollisionFilterName() const { return filterName; }
  void SetTag(const char* text) { tag = EngineString(text); }
  const EngineString& GetTag() const { return tag; }
  Float3 GetTargetPosition() const;
  Float3 PositionForPitch(float x);
  // The pitch and yaw changes that aim the camera at a point; false (after
  // a level-5 message and a script error) for a missing or too close point.
  bool AimAnglesTo(const ScriptRef& point, Float2* out);
  // The same as a new two-float vector object (null on failure).
  void AimAnglesTo(const ScriptRef& point, ScriptRef* out);
  Float3 PullBack(const Matrix4& m, float distance, const Float3& point) const {
    return PullBack(m, distance, point, distanceFactor);
  }
  Float3 PullBack(const Matrix4& m, float distance, const Float3& point, float factor) const;
  Float3 Blend(const Float3& a, const Float3& b) const { return Blend(a, b, blendFactor); }
  Float3 Blend(const Float3& a, const Float3& b, float factor) const { return b + (a - b) * factor; }
  void ResetFollow() { follow.Reset(); }
  float DistanceForPitch(float x) const;
  // Runs the per-frame update; false when the camera is inert.
  bool Update() override;

  void AddRef() { ++useCount_; }
  static void Release(OrbitCamera* camera) {
    if (camera != nullptr && --camera->useCount_ <= 0) delete camera;
  }

  WeakRef weakSelf;  // the camera's script object
  ScriptRef target;
  ScriptRef offsetPoint;
  ScriptRef objectRef;
  float distanceAtLevel = 0.0f;
  float probeRadius = 0.0f;
  ScriptRef probeExtents;
  float sideScale = 1.0f;
  bool active = true;
  ScriptRef heightLagCurve;
  float heightLagLimit = 0.0f;
  ScriptRef yawFollowCurve, pitchFollowCurve;
  float yawFollowStrength = 1.0f, pitchFollowStrength = 1.0f;
  bool followRotation = false;
  bool lookAtSolve = false;
  ScriptRef angleOffset;  // two floats: pitch, yaw
  ScriptRef highControlPoint, lowControlPoint;
  ScriptRef lookCurveUp, lookCurveDown;
  float distanceAtMax = 0.0f, distanceAtMin = 0.0f;
  bool sweepMode = true;
  ScriptRef lookAtPoint;
  ScriptRef springCurve;
  float springDelay = 0.0f;
  float pitch = 0.0f, yaw = 0.0f;
  phx::QueryFilter* collisionFilter = nullptr;
  phx::QueryFilter* defaultFilter = nullptr;
  EngineString filterName;
  float distanceFactor = 1.0f, blendFactor = 1.0f;
  float springTimer = 0.0f;
  EngineString tag;
  FollowRotation follow;
  Float3 targetVelocity;
  Float3 lastTargetPosition;
  bool lastTargetKnown = false;
  Float3 lastPivot;
  bool lastPivotKnown = false;
  // Matrices written by the last update (one per frame).
  int32_t matricesWritten = 0;

 private:
  struct Build;
  bool TargetMatrix(Matrix4* out) const;
  Matrix4 PivotMatrix() const;
  void SmoothPivotHeight(Matrix4* m) const;
  Float3 OffsetPoint(float p, const Matrix4& m) const;
  Float3 LookPoint(float p, const Matrix4& m) const;
  void ProbeCollision(float p, const Float3& a, const Matrix4& m, const Float3& b, float* distance,
                      float* blend) const;
  void UpdateCollisionFactors(float p, const Float3& a, const Matrix4& m, const Float3& b);
  Matrix4 ComputeMatrix(float p, float y, const Build& how);
  bool AnglesToLookAt(const Matrix4& m, const Float3& point, bool flipUp, float* outPitch, float* outYaw) const;
  void UpdateFollow();
  float FollowAngle(const Float3& axis, float c, const Float3& v, const Curve* curve, float strength) const;
};

bool RegisterOrbitCameraModule();
void UnregisterOrbitCameraModule();

// The binding table of the orbit camera's script class.
struct ScriptBindingTable;
ScriptBindingTable* OrbitCameraBindingTable();

}  // namespace engine
