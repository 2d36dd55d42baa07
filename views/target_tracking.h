#pragma once
// Target tracking for aiming: a tracker looks from its view source (an
// entity's transform: position and forward axis) at the targets it lists
// (a point or a capsule between two entities), keeps those inside the cone
// and range of its widest zone, scores them in three zones, orders them by
// angle and distance, and selects the first that a line-of-sight cast
// reaches. A selection may be held for a while against a better candidate.
// It also gives the yaw and pitch rates at which the line of sight to the
// selection turns. Angles are degrees.
//
// All trackers run in parallel on the workers through TargetTrackerJob.
// A target may be listed by several trackers, so its motion estimate is
// advanced once per frame by the job's preparation, on one thread, and the
// trackers only read it.
#include <cstdint>
#include <vector>

#include "core/jobs/object_list_job.h"
#include "engine/math.h"
#include "engine/sync.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "platform/physics/physics_engine.h"

namespace engine {

struct ScriptBindingTable;

inline constexpr uint32_t TrackerTargetClassHash = 0xff066e66u;
inline constexpr uint32_t TrackerSelectionClassHash = 0x2988267bu;
inline constexpr uint32_t TargetTrackerClassHash = 0xc7e8554du;
// The scores of an empty selection (the float 0x445e38d5).
inline constexpr float SelectionNone = 888.888f;
inline constexpr float AngleToRadians = 3.14159265358979f / 180.0f;
inline constexpr float TrackerEpsilon = 1e-6f;
// Kept off the zone's far end, so the fade ends before the zone does.
inline constexpr float DistanceMargin = 0.01f;
// Degrees within which two candidates count as equally far off axis.
inline constexpr float AngleTieTolerance = 0.5f;

// The zone weight of x: a ramp from 0 up to `rampEnd`, then 1 up to the
// nearer of c and d, a blend to 0 at the farther one (inverted when d < c).
float ZoneFactor(float x, float rampEnd, float c, float d);
// Yaw and pitch rates (radians per second) of the line from `view` to
// `target` under the relative velocity; zero straight above or below.
Float2 ComputeLeadRates(const Float3& target, const Float3& view, const Float3& relativeVelocity);
// The world position of an endpoint (a node attachment object); false for
// a null, destroyed or foreign object or an attachment that answers invalid.
bool TrackedEndpointPosition(const ScriptRef& endpoint, Float3* out);
// The position and forward axis (third row) of a view source.
bool TrackedViewFrame(const ScriptRef& viewSource, Float3* position, Float3* forward);

class TrackerTarget {
 public:
  TrackerTarget() = default;
  ~TrackerTarget();
  TrackerTarget(const TrackerTarget&) = delete;
  TrackerTarget& operator=(const TrackerTarget&) = delete;
  void AddRef() { AtomicIncrement(&count); }
  static void Release(TrackerTarget* target);
  WeakRefBlock** WeakBlockSlot() { return &weakBlock; }

  void SetEndpointA(const ScriptRef& entity);
  void SetEndpointB(const ScriptRef& entity);
  bool IsValid() const;
  bool GetCenter(Float3* out) const;
  bool GetBounds(Float3* center, float* radius) const;
  // Once per frame (the job's preparation): velocity from the last center.
  void UpdateMotion(float deltaTime);
  // The script object of the owner while it lives, else null: what
  // selections are compared by.
  ScriptObject* Key() const;
  // A script method taking a text; it has nothing to do.
  void IgnoreText(const char*) {}

  int32_t count = 1;
  WeakRefBlock* weakBlock = nullptr;
  WeakRef weakSelf;  // the target's script object
  ScriptRef owner;
  ScriptRef endpointA;
  ScriptRef endpointB;
  float radius = 1.0f;
  bool flag = false;
  Float3 previousCenter{};
  uint8_t hasPrevious = 0;
  Float3 velocity{};
  uint32_t motionFrame = 0;  // the job frame that last advanced the motion
};

struct TrackerZone {
  float angle = 0.0f;
  float maxDistance = 0.0f;
  float fadeDistance = 0.0f;
  float nearDistance = 0.0f;
};

struct ScoredCandidate {
  TrackerTarget* target;
  Float3 closestPoint;
  Float3 aimPoint;
  float angle;
  float distance;
  float score[3];
  // The angle less `priorityAngleBonus` when score 0 passes the threshold;
  // kept for readers, the order uses the plain angle.
  float preferredAngle;
};

// Smaller angle first unless within the tie tolerance, then the nearer,
// then the lower target address.
struct CandidateOrder {
  bool operator()(const ScoredCandidate& a, const ScoredCandidate& b) const;
};

class TargetTracker {
 public:
  // Posts itself to the tracker job (when there is one).
  TargetTracker();
  ~TargetTracker();
  TargetTracker(const TargetTracker&) = delete;
  TargetTracker& operator=(const TargetTracker&) = delete;
  void AddRef() { AtomicIncrement(&count); }
  static void Release(TargetTracker* tracker) {
    if (tracker != nullptr && AtomicDecrement(&tracker->count) == 0) delete tracker;
  }

  // Script-facing: false after a level-5 message and a script error.
  bool AddTarget(TrackerTarget* target);
  bool RemoveTarget(TrackerTarget* target);
  bool SetViewSource(const ScriptRef& entity);
  bool Lists(const TrackerTarget* target) const;
  int32_t TargetCount() const {
    MutexLock guard(lock);
    return static_cast<int32_t>(targets.size());
  }
  TrackerTarget* Selected() const { return selection.GetAs<TrackerTarget>(); }

  // One frame, with the listed targets' motion already advanced.
  void Update();
  // The steps of Update, for the job and for tests.
  void UpdateViewMotion(float deltaTime);
  void CollectCandidates();
  void ScoreCandidates(const Float3& position, const Float3& forward);
  const ScoredCandidate* FindVisible(const Float3& position);
  const ScoredCandidate* HoldSelection(const ScoredCandidate* best, float deltaTime);
  const std::vector<ScoredCandidate>& Candidates() const { return scored_; }

  int32_t count = 1;
  // Scripts change the tracker (its targets, view source, zones and
  // settings) and read its selection while the tracker job runs it on a
  // worker: the script thunks and the job's update and motion step hold
  // it.
  mutable Mutex lock;
  ScriptRef owner;
  ScriptRef viewSource;
  TrackerZone zones[3];
  float priorityThreshold = 1.0f;
  float priorityAngleBonus = 0.0f;
  float lockTime = 0.0f;
  Float3 previousViewPosition{};
  uint8_t hasPreviousView = 0;
  Float3 viewVelocity{};
  WeakRef selection;
  Float3 closestPoint{};
  Float3 aimPoint{};
  float scores[3] = {SelectionNone, SelectionNone, SelectionNone};
  Float2 leadRates{};
  float lockTimer = 0.0f;
  std::vector<TrackerTarget*> targets;  // counted, in order of adding

 private:
  void ClearCandidates();
  // Kept between frames so a steady frame allocates nothing.
  std::vector<TrackerTarget*> kept_;
  std::vector<ScoredCandidate> scored_;
  phx::QueryFilter filter_;
};

// The object-list job of the trackers: one instance per worker, no cost
// measurement. Its preparation applies the posted changes, then advances
// every listed target's motion once.
class TargetTrackerJob : public ObjectListJob {
 public:
  explicit TargetTrackerJob(int32_t instanceCount = -1);
  void PrepareFrame() override;
  void AddFrameDependencies() override;
  // The motion step of the preparation (after ApplyPending).
  void AdvanceTargets(float deltaTime);
  uint32_t Frame() const { return frame_; }

 private:
  static void UpdateTracker(void* context, void* object);
  uint32_t frame_ = 0;
};

// The one tracker job (null outside the module's init and shutdown).
TargetTrackerJob* GetTargetTrackerJob();
// The line-of-sight casts' world: the one given here, else the physics
// scene's; without either nothing blocks.
void SetTargetTrackerQueryWorld(phx::QueryWorld* world);

// What scripts read of a tracker's selection: the selected target's script
// object, the two points and lead rates as boxed vectors, the three scores.
struct TrackerSelectionPayload {
  ScriptRef target;
  ScriptRef closestPoint;
  ScriptRef aimPoint;
  float score0 = SelectionNone;
  float score1 = SelectionNone;
  float score2 = SelectionNone;
  ScriptRef leadRates;
  static void FromTracker(const TargetTracker& tracker, TrackerSelectionPayload* out);
};
// The three script classes (registered by the module's init).
void RegisterTrackerScriptClasses();
void UnregisterTrackerScriptClasses();
ScriptBindingTable* TargetTrackerBindingTable();
ScriptBindingTable* TrackerTargetBindingTable();
ScriptBindingTable* TrackerSelectionBindingTable();
// A new selection object of the tracker's current selection (null without
// the class).
void NewTrackerSelection(const TargetTracker& tracker, ScriptRef* out);
// A new selection object holding a copy of the payload, of the class the
// selection class's registration keeps or of the given one (null without a
// class).
void NewTrackerSelection(const TrackerSelectionPayload& payload, ScriptRef* out);
void NewTrackerSelection(const TrackerSelectionPayload& payload, const ClassRef& selectionClass, ScriptRef* out);

namespace TargetTrackerModule {
bool Init();
void Shutdown();
}  // namespace TargetTrackerModule

}  // namespace engine
