#pragma once
// Approach controllers: small counted objects that move a value a little
// towards a target on every Step (dt seconds) and say when it has arrived.
// Scalar controllers move their own `current`; position controllers move
// the boxed vector (or, for rotation, the boxed orientation) held by a
// script object towards another one. Scripts create and step them; the
// follow components step a scalar controller from their entity's update.
//
// A controller whose script objects are gone (or were never set) does not
// move and does not report arrival.
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/atomics.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/sync.h"

namespace engine {

class Curve;

inline constexpr float ApproachEpsilon = 1e-6f;
inline constexpr float ApproachEpsilonSq = 1e-12f;

class ApproachController {
 public:
  // Script instances hold every controller through this type.
  using CountedRoot = ApproachController;
  ApproachController() = default;
  virtual ~ApproachController() = default;
  ApproachController(const ApproachController&) = delete;
  ApproachController& operator=(const ApproachController&) = delete;

  virtual bool IsDone() = 0;
  // Advances by dt; answers IsDone afterwards (true at once, without moving,
  // when already done).
  virtual bool Step(float dt) = 0;

  void AddRef() { AtomicIncrement(&refCount); }
  static void Release(ApproachController* controller) {
    if (controller != nullptr && AtomicDecrement(&controller->refCount) < 1) delete controller;
  }

  // A follow component steps its controller from the entity's update (a
  // world job) while the controller's script may read, set or step it on
  // the script thread: each side holds this lock for the whole of its
  // access (the script classes' members for each call, the component for
  // its set-step-read sequence). Re-entrant.
  Mutex& AccessLock() { return accessLock_; }

  int32_t refCount = 1;
  WeakRef weakSelf;  // the script instance, set by the class's instance hook

 private:
  Mutex accessLock_;
};

// ---- Scalars -------------------------------------------------------------------------

class ScalarApproach : public ApproachController {
 public:
  bool IsDone() override;
  bool Step(float dt) override;
  virtual float GetCurrent() const { return current; }
  virtual void SetCurrent(float value) { current = value; }
  virtual float GetTarget() const { return target; }
  virtual void SetTarget(float value) { target = value; }

  float current = 0.0f;
  float target = 0.0f;
  float epsilon = ApproachEpsilon;
};

class LinearApproach : public ScalarApproach {
 public:
  bool Step(float dt) override;
  float speed = 0.0f;
};

class ProportionalApproach : public ScalarApproach {
 public:
  bool Step(float dt) override;
  float gain = 0.0f;
  float minSpeed = -1.0f;  // not above ApproachEpsilon: off
  float maxSpeed = -1.0f;
};

class CurveApproach : public ScalarApproach {
 public:
  ~CurveApproach() override;
  bool IsDone() override;
  bool Step(float dt) override;
  // A new target (start from the current value, time 0) when it differs by
  // epsilon or more; answers that difference.
  float Retarget(float value);
  // current = start = value, time 0.
  void Reset(float value);

  ScriptRef curve;  // a curve object
  float start = 0.0f;
  float time = 0.0f;
};

// ---- Positions and orientations ---------------------------------------------------------

class PositionApproachBase : public ApproachController {
 public:
  ~PositionApproachBase() override;
  bool IsDone() override;
  bool Step(float dt) override;
  // Each holds the new reference and lets the old one go.
  virtual void SetObject(const ScriptRef& value);
  virtual void SetTargetObject(const ScriptRef& value);

  ScriptRef object;        // boxed vector moved
  ScriptRef targetObject;  // boxed vector aimed at
  float epsilon = ApproachEpsilon;

 protected:
  // Both positions, false when either object is gone.
  bool Positions(Float3* from, Float3* to) const;
  // Moves the object by up to `step` towards the target (the direction is
  // up when the two nearly coincide).
  void MoveBy(const Float3& from, const Float3& to, float distance, float step);
};

class PositionApproach : public PositionApproachBase {
 public:
  bool Step(float dt) override;
  float speed = 0.0f;
};

class ProportionalPositionApproach : public PositionApproachBase {
 public:
  bool Step(float dt) override;
  float gain = 2.0f;
  float minSpeed = 0.0f;
  float maxSpeed = 0.0f;
};

// Turns the object's orientation about `axis` towards the target's.
class RotationApproach : public PositionApproachBase {
 public:
  static constexpr Float3 Up{0.0f, 1.0f, 0.0f};
  bool IsDone() override;
  bool Step(float dt) override;
  // The signed angle in degrees that turns the object onto the target about
  // the axis; false when either orientation is gone.
  bool RemainingAngle(float* degrees) const;
  // Stores the unit form of `direction`; false (axis kept) when it is
  // shorter than the minimum length.
  bool SetAxis(const Float3& direction);
  // RemainingAngle with the object's rotation.
  bool Measure(Quaternion* from, float* degrees) const;

  float rate = 90.0f;
  float minRate = -1.0f;
  float maxRate = -1.0f;
  Float3 axis = Up;
};

class CurvePositionApproach : public PositionApproachBase {
 public:
  ~CurvePositionApproach() override;
  bool IsDone() override;
  bool Step(float dt) override;
  // A destroyed object is ignored; otherwise held, with the start taken from
  // its position and time 0.
  void SetObject(const ScriptRef& value) override;
  // A target farther than epsilon from the old one (or the first one) is
  // held, with the start taken from the object's position and time 0; a
  // nearer one changes nothing.
  void SetTargetObject(const ScriptRef& value) override;

  ScriptRef curve;
  Float3 start{};
  float time = 0.0f;
};

// The curve behind a curve object and its key range; false when there is
// no live curve.
bool ApproachCurveRange(const ScriptRef& curve, const Curve** out, float* first, float* last);

}  // namespace engine
