#pragma once
// A single rigid body made from a shape description (a sphere or a box
// scaled by the start matrix's scale), added to and taken from the primary
// world, and the keyframed bodies' system: rigid bodies of the keyframed
// motion type follow their start matrix each frame.
#include <cstdint>
#include <string_view>

#include "core/jobs/object_list_job.h"
#include "engine/math.h"
#include "engine/weak_ref.h"
#include "physics/body_binding.h"

namespace engine {

class RigidBodyDesc;

class RigidBodyComponent : public PhysicsBodyBinding {
 public:
  static constexpr int32_t CreatedBit = 1;
  static constexpr int32_t InWorldBit = 2;
  RigidBodyComponent() = default;
  ~RigidBodyComponent() override;

  // False (logged, a script error raised) when created already. The start
  // matrix is `start` when given (its scale scales the shape), else the
  // identity. A description without a shape leaves the body without one.
  bool CreateBody(const Matrix4* start, bool addToWorld);
  // False (logged, a script error raised) before creation.
  bool AddToWorld();
  bool RemoveFromWorld();
  // Joins or leaves the keyframed bodies' system as the motion type asks.
  void SetMotionTypeName(std::string_view name);
  // Places the body at once; the start matrix (a keyframed body's target)
  // is left as it is. Nothing without a body.
  void SetBodyTransform(const Matrix4& m);
  // Takes a count of the description (null: none).
  void SetShapeAsset(RigidBodyDesc* desc);

  CountedRef shapeAsset;  // RigidBodyDesc
  int32_t bodyFlags = 0;
};

// The system of keyframed rigid bodies: each frame every member's body is
// driven towards its start matrix over the frame time.
ObjectListJob* GetKeyframedBodySystem();
// The keyframe pass over the job's listed bodies at once (outside the
// job's instances, which run the same step per body); answers how many
// bodies were placed at their targets.
int32_t RunKeyframeJobPass(float stepTime);
void SetKeyframedBodyFrameTime(float dt);
// The system and the descriptor and shape types; true.
bool RegisterRigidBodyModule();
void UnregisterRigidBodyModule();

}  // namespace engine
