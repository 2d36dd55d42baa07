#pragma once
// The receiving side of the per-peer transform messages: a TransformReceiver
// decodes each message against the same baseline the sender used, keeps its
// own 64-entry receive history and hands the decoded transform to its
// variant; the SmoothingTransformReceiver corrects the entity's own motion
// towards it through the smoothers and reports snaps to scripts.
#include <cstdint>
#include <memory>

#include "core/entity/entity_component.h"
#include "engine/weak_ref.h"
#include "net/replication/replicated_parents.h"
#include "net/replication/settings_link.h"
#include "net/replication/smoothers.h"

namespace engine {

class BitReader;

inline constexpr uint32_t SmoothingReceiverClassHash = 0xb72f2d55u;
inline constexpr uint32_t TeleportMemberHash = 0xaa7a8c49u;

class TransformReceiver : public EntityComponent {
 public:
  TransformReceiver();
  ~TransformReceiver() override;

  // Reads this receiver's message; true when the whole message was read.
  // On failure nothing is stored and no variant operation runs.
  bool ReadMessage(BitReader& in);

  void StoreHistory(const TransformSnapshot& snapshot, int32_t ringIndex);
  void ClearHistoryUpTo(int32_t ringIndex);

  void SetEnabled(bool on);
  void SetApplyPosition(bool on);
  void SetApplyRotation(bool on);
  bool IsEnabled() const { return applyPosition && applyRotation; }
  // Forces the other receiver's transform from now on; the velocity object
  // takes the other's velocity when both have one.
  void CopyFrom(const TransformReceiver& other);

  void OnTransformChanged(const TransformChange* change) override;
  bool NeedsUpdate() override { return false; }

  virtual void OnFirstTransform(uint8_t parent, const Float3& position, const Quaternion& rotation);
  virtual void OnSnapshot(uint32_t time, uint8_t parent, const Float3& position, const Quaternion& rotation,
                          const Float3& velocity, const Float3& angularVelocity);
  virtual void AdjustTransform(TransformChange* change, Matrix4* world);
  virtual void OnTarget(uint32_t time, uint8_t parent, const Float3& position, const Quaternion& rotation,
                        const Float3& velocity, const Float3& angularVelocity);
  virtual void OnPositionEnabled() {}
  virtual void OnPositionDisabled() {}
  virtual void OnRotationDisabled() {}

  SettingsLink settings;
  Matrix4 transform;
  ScriptRef velocityRef;
  ScriptRef angularVelocityRef;
  uint8_t applyPosition = 1;
  uint8_t applyRotation = 1;
  uint8_t hasReceived = 0;
  uint8_t transformOverride = 0;
  TransformSnapshot receiveHistory[kTransformHistorySize];
  int32_t lastHistoryIndex = -1;
};

class SmoothingTransformReceiver : public TransformReceiver {
 public:
  SmoothingTransformReceiver() = default;
  ~SmoothingTransformReceiver() override;

  // A new pair of smoothers over this receiver's settings (the old pair is
  // freed). Until it runs, targets wait and the entity is not moved.
  void CreateSmoothers();

  // Steps the smoothers by the frame's delta time (FrameDeltaTime).
  void AdjustTransform(TransformChange* change, Matrix4* world) override;
  void OnTarget(uint32_t time, uint8_t parent, const Float3& position, const Quaternion& rotation,
                const Float3& velocity, const Float3& angularVelocity) override;
  // The receiver's script object becomes the target of the snap reports.
  void AttachScriptSelf(ScriptObject* object);

  WeakRef teleportTarget;
  float snapDistance = 0;
  float snapHorizontalDistance = 0;
  float minCorrection = 0;
  float snapAngle = 0;
  float minAngle = 0;
  CurveLink positionCurve;
  CurveLink rotationCurve;
  std::unique_ptr<PositionSmoother> positionSmoother;
  std::unique_ptr<RotationSmoother> rotationSmoother;
};

// The member handle the teleport notification invokes: the one the
// smoothing receiver's class table holds (invalid until that class is
// loaded: the call is still queued, and does nothing).
uint32_t TeleportMemberHandle();

}  // namespace engine
