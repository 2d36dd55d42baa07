#pragma once
// The native objects behind the timeline module's script classes, in their
// start state. Every native is counted (count 1 when made, the share of the
// script object's native part) and derives from TimelineNative, so one
// holder serves all classes and a member bound on one class never reads
// the native of another (the checked cast from the root). Natives whose
// script object is reached from native code keep it weakly in `owner`,
// set by the class's instance hook.
//
// The state blob's native (TimelineStateBlob) keeps its own holder and
// lives with its serializer in script/timeline/. The operations of these
// natives come with the members that scripts call; what is here is their
// data and its start values.
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "core/entity/entity_component.h"
#include "core/jobs/job_node.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"
#include "render/scene/sensors.h"
#include "script/shared/ring_buffer.h"
#include "world/timeline/bit_channel.h"
#include "world/timeline/gate.h"
#include "world/timeline/path_library.h"
#include "world/timeline/timeline_controller.h"
#include "world/timeline/timeline_flags.h"
#include "world/timeline/timeline_snapshot.h"
#include "world/timeline/timeline_task.h"

namespace engine {

class TimelineNative : public CountedObject {
 public:
  // The type every holder of the module's classes names (the checked casts
  // of the property accessors start from it).
  using CountedRoot = TimelineNative;
  // The holders' release. A native that a frame job may be reading (it
  // answers true below) loses the count once the running frame graph is
  // over.
  static void Release(TimelineNative* native);
  virtual bool ReleasedAfterFrameGraph() const { return false; }

  // A native made in its script object's own block hands that room back
  // when it goes (it may outlive the object); the others free their memory.
  static void* operator new(size_t size);
  static void operator delete(TimelineNative* native, std::destroying_delete_t);
  // A native whose constructor throws in a new-expression.
  static void operator delete(void* block) noexcept;

  // Bytes back from the native to the script object whose block holds it;
  // 0 for a native in memory of its own.
  uint16_t blockOffset = 0;
};

// Natives with a weak back-reference to their script object.
class TimelineOwnedNative : public TimelineNative {
 public:
  WeakRef owner;
};

// A direction constant of the trackers: straight ahead.
inline constexpr Float3 kTimelineForward{0.0f, 0.0f, 1.0f};

// --- Entity support components ------------------------------------------------

namespace phx {
class QueryWorld;
}

// Straight down, and the way a ground probe starts above its point.
inline constexpr Float3 kSnapDirection{0.0f, -1.0f, 0.0f};

// The entity components run in the entity transform update (on the world
// jobs) while scripts set their tuning: both sides hold `lock`. Listed with
// their entity while linked.
class GroundSnapComponent final : public TimelineNative, public EntityComponent {
 public:
  GroundSnapComponent() : EntityComponent(3) { lock.Init(); }
  ~GroundSnapComponent() override;
  // Over the engine's query world.
  void OnTransformChanged(const TransformChange* change) override;
  // The same over a given world: the entity's time step (its timer's, else
  // the frame's); nothing below the epsilon or for a suppressed change.
  void OnTransformChangedIn(const TransformChange* change, const phx::QueryWorld* query);
  void OnAttach(Entity*) override { Register(); }
  void OnDetach(Entity*) override { Unregister(); }
  Mutex& AccessLock() { return lock; }
  // The entity's new world matrix for a change to `world` over dt: a moved
  // entity is probed again, a still one gets its last offset and tilt.
  Matrix4 Apply(const Matrix4& world, float dt, const phx::QueryWorld* query);
  // From the point lifted along kGridProbeDirection, down along
  // kSnapDirection over length + lift + extra; the first hit's position.
  static bool ProbeGround(const phx::QueryWorld* query, const Float3& point, float length, float lift, float extra,
                          Float3* hit);

  Mutex lock;
  uint8_t alignToSlope = 0;
  float slopeProbeDistance = 1.0f;
  float probeLength = 1000.0f;
  float maxSnapSpeed = 20.0f;
  Float3 lastPosition = kTimelineUnsetVector;
  Float3 snapOffset{};
  Matrix4 tilt = Matrix4::Identity();
  // The last matrix given and the one made from it.
  Matrix4 lastIn = Matrix4::Identity();
  Matrix4 lastOut = Matrix4::Identity();
  bool hasLastOut = false;
};
using TimelineTransformComponent = GroundSnapComponent;  // the class 0xb369ae45 under its other name

// Updated by component job 1: it joins the job (posted) when made and
// leaves it when it goes. Scripts write the fields on the script thread and
// the job reads them on a worker: both sides hold `lock`, and a run works on
// a copy of the target taken under it.
class TurnRateTracker final : public TimelineOwnedNative, public TimelineFrameComponent {
 public:
  TurnRateTracker();
  ~TurnRateTracker() override;
  // Evaluates the target's attachment and steps with its translation.
  void Update() override;
  // One run with the attachment point P; frameDelta 0 keeps the rate.
  void Step(const Float3& position, float frameDelta);
  // Held by every script access (the thunks take it).
  Mutex& AccessLock() { return lock; }

  Mutex lock;
  ScriptRef target;
  float minMove = 0.1f;
  float rateLimit = 6.0f;
  float minRadius = 0.1f;
  float maxRadius = 8.0f;
  float smoothing = 0.3f;
  Float3 lastDirection = kTimelineForward;
  Float3 lastPosition = kTimelineUnsetVector;
  Float3 lastSample = kTimelineUnsetVector;
  float turnRate = 0.0f;
  float turnRadius = 0.0f;
};
using MotionTracker = TurnRateTracker;  // the class 0x5050b5af under its other name

class HeightFieldComponent final : public TimelineNative, public EntityComponent {
 public:
  HeightFieldComponent() : EntityComponent(4) { lock.Init(); }
  ~HeightFieldComponent() override;
  // Lifts the entity onto its sources when that moves it by the epsilon or
  // more; the time step checked as the ground snap's.
  void OnTransformChanged(const TransformChange* change) override;
  void OnAttach(Entity*) override { Register(); }
  void OnDetach(Entity*) override { Unregister(); }
  Mutex& AccessLock() { return lock; }
  // P raised onto the highest of the sources (the script array's height
  // sources, in order); P itself without a live array.
  Float3 Lift(const Float3& point);

  Mutex lock;
  ScriptRef sources;
  float riseLimit = 1.0f;
};
using TimelineLinkComponent = HeightFieldComponent;  // the class 0x92f1187f under its other name

// Updated by component job 2, joined and left as the tracker does, its
// fields under `lock` the same way.
class HeightSource final : public TimelineNative, public TimelineFrameComponent {
 public:
  HeightSource();
  ~HeightSource() override;
  void Update() override;
  // One run: nothing valid without an attachment matrix.
  void Step(const Matrix4* attachment);
  // Lifts P onto the source's bump; never lowers it. `profileX` and
  // `profileZ` give the profile at local x and z over the half radius.
  void Raise(Float3* point, float (*profile)(const ScriptRef& curve, float x));
  // The profile curves as script curves (0 for a dead reference).
  static float EvaluateProfile(const ScriptRef& curve, float x);
  Mutex& AccessLock() { return lock; }

  Mutex lock;
  ScriptRef target;
  float radius = 10.0f;
  ScriptRef profileZ;
  ScriptRef profileX;
  float targetStrength = 0.0f;
  float smoothing = 0.5f;
  float strength = 0.0f;
  uint8_t valid = 0;
  Float3 origin = kTimelineUnsetVector;
  Matrix4 inverseWorld = Matrix4::Identity();
};
using EntitySampler = HeightSource;  // the class 0x2ab8d04c under its other name

// How far around its origin a height source reaches (times its squared
// radius) and how far above or below it a point may be.
inline constexpr float kHeightSourceReachFactor = 2.0f;
inline constexpr float kHeightSourceHeightTolerance = 50.0f;

// A view-cone sensor whose queries are thinned to a budget: scripts set the
// cone through the sensor's own members and read the thinned results.
class BudgetedSceneQuery final : public TimelineOwnedNative, public ViewConeSensor {
 public:
  // The cone's eye; the script object's back reference stays
  // TimelineOwnedNative::owner.
  using ViewConeSensor::owner;
  using ViewConeSensor::Query;

  // Counts the run; the cone's query fills the results.
  void Run() { ++queryCounter; }
  // One run of the query: the cone's members, nearest first, thinned by
  // Select into `out`.
  void Query(std::vector<void*>* out);
  // Appends to `out` the results kept this run, in order: the first
  // `alwaysCount`, the priority objects and every d-th of the rest.
  void Select(const std::vector<void*>& results, std::vector<void*>* out) const;
  // Each query is a run: the members Select keeps, in order.
  void Filter(std::vector<WeakRef>* members) override;

  int32_t alwaysCount = 3;
  int32_t spreadCount = 15;
  std::vector<void*> priorityObjects;
  int32_t queryCounter = 0;
};
using SampledSensor = BudgetedSceneQuery;  // the class 0x2b4793ec under its other name

// A channel that scripts register under a name and write 32-bit values
// into; what others write reaches the script as an int array.
class ScriptBitChannel final : public TimelineOwnedNative, public BitChannelSource {
 public:
  static constexpr int32_t PendingBytes = 1024;
  static constexpr uint32_t ValueKey = 0x4c124fc8u;
  static constexpr uint32_t PeerOpenedEvent = 0xc649fda9u;
  static constexpr uint32_t ReceivedEvent = 0x07332946u;
  ~ScriptBitChannel() override;

  // Nothing without a hub.
  void Register(const std::string& name);
  void Unregister();
  // The bits written (tag and value); 0, nothing kept, when it does not fit.
  int32_t Write(uint32_t value);
  // The values of one message, stopping at the first that fails.
  static void ReadValues(BitReader* reader, std::vector<int32_t>* out);

  void WriteInitialState(BitWriter*) override {}
  void WriteUpdates(BitWriter* writer) override;
  void Receive(BitReader* reader, bool local) override;
  void OnPeerOpened() override;
  void OnHubDestroyed(BitChannelHub*) override { registered = 0; }

  std::vector<uint8_t> pending = std::vector<uint8_t>(PendingBytes, 0);
  int32_t pendingBits = 0;
  uint8_t registered = 0;
};
using ChannelEndpoint = ScriptBitChannel;  // the class 0x2364f3ac: a script's end of a channel

// --- Controller, step script, handles -----------------------------------------

// The controller of a script object and its script host: packed calls run
// on the step script, a mover row's handle or the controller's own object;
// rows name their follower and handle objects by tokens of this native; the
// settings and the path library come from the objects under its
// properties.
class MoverFollower;
class RideMotionSettings;
// The bits of entry k of a configuration object's branch-chance list.
int32_t ConfigBranchChanceBits(const ScriptRef& config, int32_t k, int32_t seed);
class TimelineControllerNative final : public TimelineOwnedNative, public TimelineScriptHost {
 public:
  TimelineControllerNative() : controller(this) {}
  ~TimelineControllerNative() override;

  // The object a token names (null when none or gone), and a new token for
  // an object (0 for null).
  ScriptObject* ObjectOf(int32_t token) const;
  int32_t TokenOf(const ScriptRef& object);
  // A token no object or path action holds.
  int32_t NewToken();
  // The script-implemented member of the controller class on the
  // controller's own object.
  void InvokeOwn(uint32_t member, ScriptValue* argv, int32_t argc);

  bool RunImmediateCall(TimelineController&, BitReader* reader) override;
  void RunCall(TimelineController&, int32_t row, BitReader* reader) override;
  bool HasConfig() override;
  void Refresh(TimelineController&) override;
  void AfterAdvance(TimelineController&) override;
  void OnFirstStep(TimelineController&) override;
  void OnStepSimulated(TimelineController&, int32_t step) override;
  void WriteStepRecords(TimelineController&) override;
  void OnStepConfirmed(TimelineController&, int32_t step) override;
  void OnRowFilled(TimelineController&, int32_t row) override;
  void OnRowCleared(TimelineController&, int32_t row, int32_t follower, int32_t handle) override;
  void WriteInitialCalls(TimelineController&) override;
  int32_t CreateFollower(TimelineController&, int32_t row, int32_t handle) override;
  bool FollowerAlive(TimelineController&, int32_t row) override;
  void RaisePendingObject(TimelineController&, int32_t object) override;
  void ReleasePendingObject(TimelineController&, int32_t object) override { objects.erase(object); }
  void ReleaseAction(TimelineController&, int32_t action) override {
    objects.erase(action);
    pathActions.erase(action);
  }
  void OnMoverTurn(TimelineController&, int32_t row, float angle, bool summoned) override;
  int32_t NewHostAction(TimelineController&, int32_t code) override;
  bool WriteConfig(BitWriter* writer, FieldKey key, bool defaults) override;
  bool ReadConfig(BitReader* reader, FieldKey key) override;
  bool WriteRowHandle(BitWriter* writer, FieldKey key, int32_t handle) override;
  bool CellReportsOn() override { return cellReports != 0; }
  void OnGridCellChanged(TimelineController&, const Float3& point, const std::string& grid, int32_t cell,
                         bool filled) override;
  void OnGridStopped(TimelineController&, int32_t row, bool flag, int32_t tag) override;
  void OnGridReleased(TimelineController&, int32_t row, const Float3& facing, const Float3& position, float height,
                      int32_t state) override;
  void OnGridCaught(TimelineController&, int32_t row, const Float3& corner) override;
  void OnGridPathAction(TimelineController&, int32_t row, int32_t set, int32_t path) override;
  bool ReadRowHandle(BitReader* reader, FieldKey key, int32_t* handle) override;
  void PushSample(TimelineController&, int32_t row, const MoverSample& sample) override;
  void TrimSamples(TimelineController&, int32_t row) override;
  bool FollowerHasEntity(TimelineController&, int32_t row) override;
  void FireAction(TimelineController&, int32_t row, int32_t action) override;
  void OnMoverSpawned(TimelineController&, int32_t row) override;
  void OnMoverFlag(TimelineController&, int32_t row, bool value) override;
  void OnMoverEvent(TimelineController&, int32_t row, uint32_t event, const Float3& position) override;
  void OnMoverLanded(TimelineController&, int32_t row, const Float3& position, bool flag) override;
  int32_t BranchChanceBits(TimelineController&, int32_t set, int32_t seed) override {
    return ConfigBranchChanceBits(config, set, seed);
  }
  int32_t NewPathAction(TimelineController&, int32_t row, int32_t set, int32_t path, bool flag,
                        int32_t value, const Matrix4& frame) override;
  void QueueMemberObject(TimelineController&, int32_t row, int32_t which, float delay) override;
  void OnMoverTimed(TimelineController&, int32_t row, float duration) override;
  void OnPathBehaviourStarted(TimelineController&, const MoverPath& path, const Matrix4& frame, bool flag,
                              int32_t value, const float* drawnTime) override;
  bool QueryAction(TimelineController&, int32_t action) override;
  void MarkActionImminent(TimelineController&, int32_t row) override;
  // The step script: bound to this controller while it is the controller's,
  // saved into every newest snapshot and read back from the kept one after
  // a rewind or a restore (a new object then).
  bool StepScriptAlive() override;
  void ReleaseStepScript() override;
  void SaveStepScript(BitWriter* writer) override;
  void RestoreStepScript(BitReader* reader) override;
  void BindStepScript(const ScriptRef& object);
  // A restore lets the row go: its follower hears it ended, with its handle.
  void ReleaseRow(TimelineController&, int32_t row) override;
  // The row's follower native (null when none or gone).
  MoverFollower* FollowerOf(const TimelineController& c, int32_t row) const;

  // A queued path start: the path it took, the frame at the mover and what
  // it gave back. When it fires, the path's behaviour takes these again:
  // the simulation runs ahead of the display, so by then the behaviour may
  // hold a later start's.
  struct PathActionRecord {
    int32_t set = -1;
    int32_t path = -1;
    uint8_t flag = 0;
    int32_t value = 0;
    Matrix4 frame = Matrix4::Identity();
  };
  // The behaviour that `path` holds receives the frame (into its frame
  // matrix object), the path, the flag and the value; false without one.
  bool PrepareBehaviour(const MoverPath& path, const Matrix4& frame, bool flag, int32_t value);
  std::unordered_map<int32_t, PathActionRecord> pathActions;

  // Declared before the controller: its destructor still reaches them.
  std::unordered_map<int32_t, ScriptRef> objects;
  int32_t nextToken = 1;
  ScriptRef config;
  ScriptRef stepScript;
  ScriptRef pathLibrary;
  ScriptRef disturbanceSettings;
  ScriptRef moverSettings;
  uint8_t cellReports = 0;
  MoverSettings moverValues;
  DisturbanceSettings disturbanceValues;
  TimelineController controller;
};
using SnapshotTimeline = TimelineControllerNative;  // the class 0x01f578de under its other name

class StepScript final : public TimelineOwnedNative {
 public:
  // The controller while its script object lives (null otherwise).
  TimelineController* LiveController() const;
  TimelineController* controller = nullptr;
  WeakRef controllerObject;
};
using TimelineSource = StepScript;  // the class 0xa594b008 under its other name

class GateRef final : public TimelineNative {
 public:
  // The controller while its script object lives (null otherwise).
  TimelineController* LiveController() const;
  // The gate the handle names, resolved again on every call: in the current
  // snapshot inside a step, else in the latest; null when its slot no longer
  // holds the gate it was made for, or the controller is gone.
  Gate* Resolve() const {
    TimelineController* c = LiveController();
    return c != nullptr ? c->ResolveGate(gateIndex, ownerId) : nullptr;
  }

  TimelineController* controller = nullptr;
  int32_t gateIndex = -1;
  int32_t ownerId = -1;
  // The controller's script object: the handle acts only while it lives.
  WeakRef controllerObject;
};
using SnapshotEntryHandle = GateRef;  // the class 0xd216db0d under its other name

class GridRef final : public TimelineNative {
 public:
  // The controller while its script object lives (null otherwise).
  TimelineController* LiveController() const;

  int32_t ownerId = 0;
  TimelineController* controller = nullptr;
  int32_t gridIndex = 0;
  // The controller's script object: the handle acts only while it lives.
  WeakRef controllerObject;
};
using SnapshotGroupHandle = GridRef;  // the class 0x7c2e309b under its other name

class WanderAreaRef final : public TimelineNative {
 public:
  TimelineController* controller = nullptr;
  // The controller's script object: the handle acts only while it lives.
  WeakRef controllerObject;
};
using TimelineView = WanderAreaRef;  // the class 0xeb74ddef under its other name

// The branch chances of one entry of the configuration's list.
struct BranchChances {
  float first = 0.0f;
  float second = 0.0f;
};
// The two draws from `seed` against an entry's chances: bit 0 the first,
// bit 1 the second. The same seed gives the same bits on every side.
int32_t RollBranchChances(const BranchChances& chances, uint32_t seed);
// Whether a mover at `m` in `s` sees `distance` ahead along single enabled
// links whose directions stay within `angle` (in the look-ahead's units)
// of its heading.
bool LookAheadClear(const TimelineSnapshot& s, const Mover& m, float distance, float angle);
inline constexpr float kLookAngleUnit = 0.017453292f;  // degrees
inline constexpr float kMaxLookAngle = 180.0f;

class MoverHandle final : public TimelineOwnedNative {
 public:
  // The controller while its script object lives (null otherwise).
  TimelineController* LiveController() const;
  // The live controller while its row names this handle: null once the row
  // was freed (removal, stop) or taken over. A rewind that gives the row
  // back binds the handle again.
  TimelineController* BoundController() const;
  // The row's mover in the newest snapshot, or null when the row no longer
  // names this handle (taken over, released) or nothing is held.
  const Mover* Resolve() const;
  // The current step's mover; null outside a step or for a stale handle.
  Mover* CurrentMover() const;
  // The handle's script object (the target of its events).
  ScriptObject* Self() const;
  // Appends a counted action token to the row for the time the mover's
  // motion has reached in the current step; false (token not taken) outside
  // a step or on a stale handle.
  bool QueueAction(int32_t actionToken);
  // Bit 0 and bit 1 of the branch entry `k`'s draws from `seed`; 0 for an
  // entry outside the configuration's list.
  int32_t RollBranchChances(int32_t k, int32_t seed) const;
  bool LookAhead(float distance, float angle) const;
  // Takes the mover out of the current step's snapshot and clears its row.
  bool Remove();
  // No controller, cached member objects released.
  void Detach();
  // The cached member objects let go: a freed row's handle holds them no
  // longer, and the handle added again gets new ones.
  void ReleaseMemberObjects();
  // The cached member objects, made again (an object of the member's
  // declared class) when the cache is empty or its object was destroyed;
  // empty when the handle's class declares no such member.
  ScriptRef GetMemberObjectA();
  ScriptRef GetMemberObjectB();
  // The host posts of the mover's follower: the second value message and
  // the flag message, queued like an action; nothing on the local side.
  bool OnHostStateB(int32_t value);
  bool OnHostFlag(bool value);
  // heading := the vector flattened and normalized (forward when it has no
  // horizontal part); false outside a step or on a stale handle.
  bool SetHeadingFlat(const Float3& v);
  // Starts the current step's mover on the path; false without it.
  bool FollowPath(int32_t set, int32_t path, const Float3& params);
  // The mover halts (speed and base speed 0); nothing outside a step.
  bool StopNow();

  TimelineController* controller = nullptr;
  int32_t moverIndex = -1;
  int32_t handleTag = -1;
  ScriptRef memberObjectA;
  ScriptRef memberObjectB;
  // The controller's script object: the handle acts only while it lives.
  WeakRef controllerObject;
};
using TimelineAgent = MoverHandle;  // the class 0x7cba4f9b under its other name

namespace phx {
struct QueryFilter;
}

// The interpolated pose a follower shows.
struct MoverPose {
  Float3 position = kTimelineUnsetVector;
  Float3 heading = kTimelineForward;
  float roll = 0.0f;
  float pitch = 0.0f;
  uint8_t grounded = 0;
  float disturbance = 0.0f;
};

// What one frame's update gets and answers.
struct FollowerUpdateContext {
  float dt = 0.0f;
  bool skip = false;
  // Where the entity was shown before: the offset blends from it.
  Float3 referencePosition = kTimelineUnsetVector;
  // Where the ground probe looks (null: no probe).
  const phx::QueryWorld* world = nullptr;
  bool handled = false;
};

// A sample earlier than the newest by less than this rewrites history.
inline constexpr float kRewindEpsilon = 1e-3f;
// Headings steeper than this keep the previous sample's.
inline constexpr float kSteepHeading = 0.99f;
// The ground probe's fixed direction and length.
inline constexpr Float3 kGroundProbeDirection{0.0f, -1.0f, 0.0f};
inline constexpr float kFollowerProbeLength = 3.0f;
// The ride's tilt decay per second once it ended.
inline constexpr float kTiltFadeRate = 30.0f;
// The time a new slot offset blends in over.
inline constexpr float kSlotBlendTime = 0.5f;
// Offsets longer than this are not blended.
inline constexpr float kFollowerOffsetLimit = 3.0f;
inline constexpr Float3 kNoOffset{0.0f, 0.0f, 0.0f};
// The follower's posted event on its first update.
inline constexpr uint32_t kFollowerFirstUpdateMember = 0x944654f5u;

// The random spread of movers that share a grid slot.
struct SlotOffsetState {
  Float3 amplitude = kNoOffset;
  Float3 fromOffset = kNoOffset;
  Float3 currentOffset = kNoOffset;
  Float3 targetOffset = kNoOffset;
  int32_t slotKey[3] = {-1, -1, -1};
  Float3 appliedOffset = kNoOffset;
  float blendTime = 0.0f;

  // A new amplitude drops the target drawn for the old one; a blend under
  // way keeps its start, so the shown offset moves on from where it is.
  void SetAmplitude(const Float3& value) {
    amplitude = value;
    targetOffset = kNoOffset;
  }
};

// Shows a mover on an entity: samples interpolated at the display time.
class MoverFollower final : public TimelineOwnedNative, public EntityComponent {
 public:
  MoverFollower();
  // The ground probe: from above p down the probe's length; a contact
  // gives p its height and goes to `probeHit`. Only with `groundProbe`.
  void ProbeGround(const phx::QueryWorld* world, Float3* p);
  // The slot offset of a mover held by a grid of `snapshot`: a random
  // spread inside its cell, drawn per cell column and depth and blended in;
  // false (M untouched) when it does not apply.
  bool UpdateSlotOffset(SlotOffsetState& state, Matrix4* m, float dt, const TimelineSnapshot* snapshot,
                        const Mover* mover);
  // The ride motion of a mover climbing in a grid above its bottom row:
  // tilt by the surface slope, a shift and the settings' bounce, faded in
  // over the depth window; after the ride the tilt decays. True while it
  // rides.
  bool UpdateRide(RideMotionSettings& settings, Matrix4* m, float dt, float gameTime,
                  const TimelineSnapshot* snapshot, const Mover* mover);
  // The same two on the live timeline's newest snapshot and the followed
  // mover at this moment: the ride with the follower's own settings object
  // (none while it is gone), the slot offset with its own state.
  bool UpdateRideNow(Matrix4* m, float dt);
  bool UpdateSlotOffsetNow(Matrix4* m, float dt);
  // The bank and pitch steps of the update on their own: the angle moves
  // toward the target by at most dt times its rate (the bank's from the
  // timeline's mover settings, none without them) and, once it is not
  // zero, turns the matrix about its own forward or side axis.
  bool RollToward(float target, float dt, Matrix4* m);
  bool RollTowardWith(const MoverSettings* settings, float target, float dt, Matrix4* m);
  void PitchToward(Matrix4* m, float target, float dt);
  static void ApproachAngle(float* angle, float rate, Matrix4* m, float target, float dt);
  // Group 1, mask 0, flags 4098, and 0x80 unless flagged bodies count.
  static void InitGroundProbeFilter(phx::QueryFilter* filter, bool includesFlagged);
  TimelineController* LiveController() const;
  void PushSample(const MoverSample& sample);
  void TrimSamples(float displayTime);
  int32_t FindSampleSegment(float t) const;
  // The pose at `displayTime`; false with fewer than 2 samples.
  bool Interpolate(float displayTime, MoverPose* out, bool turning, const MoverSettings* settings) const;
  bool Interpolate(MoverPose* out, bool turning) const;
  // The frame update with the live controller's display time and settings.
  void UpdateFrame(FollowerUpdateContext& context, float gameTime);
  // The same on a given display time, mover and settings (null: none).
  void UpdateAt(FollowerUpdateContext& context, float gameTime, float displayTime, const Mover* mover,
                const MoverSettings* settings);
  bool Update() override;
  bool NeedsUpdate() override;
  void OnAttach(Entity* entity) override;
  void OnDetach(Entity* entity) override;
  // Places the entity at the display time's pose while `bound` and the
  // timeline lives, else at the newest sample.
  void ApplyNow(bool bound = true);
  void ApplyAt(float displayTime);
  void ApplyNewest();
  void PlaceEntity(const Float3& position, const Float3& heading);
  const Mover* CurrentMover() const;
  void SetEnabled(bool value, float gameTime);
  bool IsActive(float gameTime) const;
  static void AddHeightOffset(Matrix4* m, float value);
  static Float3 OffsetWithinLimit(const Float3& a, const Float3& b, float limit);
  const MoverSample& SampleAt(int32_t k) const { return samples.At((samples.head + k) % samples.Size()); }

  WeakRef controllerObject;
  TimelineController* controller = nullptr;
  int32_t moverIndex = -1;
  uint8_t enabled = 1;
  float activeFrom = 0.0f;
  uint8_t smoothing = 0;
  float offsetDecayRate = 1.0f;
  float offsetDecayDistance = 0.2f;
  uint8_t groundProbe = 0;
  uint8_t probeIncludesFlagged = 0;
  ScriptRef slotMotionSettings;
  ScriptRef probeHit;
  RingBuffer<MoverSample> samples;
  int32_t updateCount = -1;
  uint8_t offsetReady = 1;
  Float3 offset = kNoOffset;
  float enabledChangedAt = 0.0f;
  float roll = 0.0f;
  uint8_t rideActive = 0;
  uint8_t slotOffsetActive = 0;
  SlotOffsetState slotOffset;
  float pitch = 0.0f;
  float pitchRate = 45.0f;
};
using TimelineActorComponent = MoverFollower;  // the class 0x537e321f under its other name

// The settings of a follower's slot motions.
class RideMotionSettings final : public TimelineOwnedNative {
 public:
  ScriptRef bounceX, bounceY, bounceZ;
  ScriptRef heightCurve;
  ScriptRef depthWindow;
  float phase = 0.0f;
  float timeScale = 1.0f;
  float lift = 0.0f;
  float fadeInTime = 1.5f;
  float defaultTilt = 45.0f;
  float fadeTimer = 0.0f;
  uint8_t active = 0;
  uint8_t fading = 0;
  float tilt = 0.0f;
};
using LinkRecord = RideMotionSettings;  // the class 0x762c3376 under its other name

namespace phx {
class QueryWorld;
}

class SightProbeJob;

// The probe's job: an indexed worker node, run once after it is registered.
class SightProbeNode final : public JobNode {
 public:
  explicit SightProbeNode(SightProbeJob* probe);
  // The probe's search over the engine's query world, its report, then the
  // node asks to be dropped.
  void Run() override;
  // The probe reads the world the physics step left: it runs after the
  // step's node when there is one.
  void Prepare() override;

 private:
  SightProbeJob* probe_;
};

// Looks around a watched entity for the first body in its radius, cone and
// clear sight, and reports it to its script object.
class SightProbeJob final : public TimelineOwnedNative {
 public:
  static constexpr uint32_t RegisterMethod = 0x52a66c0cu;
  // Makes the node schedulable; a second call does nothing.
  bool Register() { return node.RegisterIndexed(); }
  SightProbeNode node{this};

  static constexpr uint32_t FoundMember = 0x2f58a8d8u;
  static constexpr int32_t MaxBodies = 100;
  // The found body's owner object, or null. Reads the world only.
  ScriptObject* Find(const phx::QueryWorld* world);
  // The search from the point p facing f (the watched entity's attachment).
  ScriptObject* FindFrom(const phx::QueryWorld* world, const Float3& p, const Float3& f) const;
  // Find, then the found owner (or null) to member 0x2f58a8d8, posted on the
  // script event queue for the probe's script object held weakly.
  void Run(const phx::QueryWorld* world);

  Mutex lock;
  Mutex& AccessLock() { return lock; }
  SightProbeJob() { lock.Init(); }
  ~SightProbeJob() override { lock.Destroy(); }
  // Its node runs on a worker once registered.
  bool ReleasedAfterFrameGraph() const override { return true; }
  ScriptRef watched;
  float coneAngle = -1.0f;
  float radius = 0.0f;
  uint8_t checkLineOfSight = 1;
};
using SightSensor = SightProbeJob;  // the class 0xca7c37e1 under its other name

// The controller's configuration object: the branch-chance list.
class TimelineConfig final : public TimelineNative {
 public:
  ScriptRef branchChances;
};
using ObjectSlot = TimelineConfig;  // the class 0xe23b0ca5 under its other name

// A timed event of the timeline: unset time, no number.
class TimelineEvent final : public TimelineNative {
 public:
  float time = kTimelineUnsetFloat;
  int32_t number = -1;
};

// --- Follower messages, path behaviours -----------------------------------------

// The object message hands on its own script object (`owner`); the message
// kind that a mover's host state posts carries a value.
class ObjectMessage final : public TimelineOwnedNative {};
using ActorEvent = ObjectMessage;  // the class 0x4b01f94c under its other name
class HostStateMessage final : public TimelineOwnedNative {
 public:
  // Which follower member the message reaches when it fires.
  enum Kind : uint8_t { ValueA = 0, ValueB = 1, Flag = 2 };
  int32_t value = 0;
  uint8_t kind = ValueA;
};
using TimelineToken = HostStateMessage;  // the class 0xf9b85f0e under its other name
// A native with a back-reference and nothing else.
class TimelineObjectNode final : public TimelineOwnedNative {};
using PlainNodeB = TimelineObjectNode;  // the class 0x40cb3f5b under its other name
// The action node; the link triple's native is one as well, so the node's
// methods and links serve triples.
class ActionNode : public TimelineOwnedNative {
 public:
  ScriptRef first;
  ScriptRef second;
};

// The behaviour that a path's script object carries, and its kinds.
class PathBehaviour : public TimelineOwnedNative {
 public:
  ScriptRef reference;
  ScriptRef frame;
  Float3 vector = kTimelineUnsetVector;
  // The path last started: weak, since the path's record holds the
  // behaviour and a count each way would keep both for ever.
  WeakRef path;
  uint8_t flag = 0;
  int32_t value = 0;
};
// May stop the mover at a branch.
class StopChanceBehaviour final : public PathBehaviour {};
using TimelineRecordA = StopChanceBehaviour;  // the class 0x5a233eb8 under its other name
class LaunchBehaviour final : public PathBehaviour {};
using TimelineRecordB = LaunchBehaviour;  // the class 0xbc6da654 under its other name
class GridChoiceBehaviour final : public PathBehaviour {};
using TimelineRecordC = GridChoiceBehaviour;  // the class 0x76b242a7 under its other name
class WaitBehaviour final : public PathBehaviour {};
using PlainNodeC = WaitBehaviour;  // the class 0x2d066361 under its other name
class TimedPathBehaviour final : public PathBehaviour {
 public:
  float lastDuration = 0.0f;
};
using FloatSource = TimedPathBehaviour;  // the class 0x5e19b0d6 under its other name
class GateOffsetBehaviour final : public PathBehaviour {
 public:
  int32_t hops = -1;
  void* extra = nullptr;
};
using PlainNodeA = GateOffsetBehaviour;  // the class 0xc9590793 under its other name

class EntityTriple final : public ActionNode {
 public:
  // Makes the three entity objects (when the entity class is registered);
  // the third is attached to a fixed identity attachment.
  EntityTriple();
  ScriptRef objectA, objectB, objectC;
  ScriptRef entities[3];
};
using LinkTriple = EntityTriple;  // the class 0x3b5220ab under its other name

// --- Paths ------------------------------------------------------------------------

// The library and its sets as scripts fill them: the script arrays of
// paths are taken into the native sets when a set is loaded or asked to
// choose (each path's native counted while a set holds it).
class PathLibraryNative final : public TimelineNative {
 public:
  PathLibrary library;
  ScriptRef extraPaths;
};
using RecordIndex = PathLibraryNative;  // the class 0xc19ee743 under its other name

class PathSetNative final : public TimelineNative {
 public:
  PathSet set;
  ScriptRef paths;
};
using RecordPicker = PathSetNative;  // the class 0xfb089387 under its other name

// A script path and its kinds: a float more, a point and a mark, a pointer.
// The record's fields are what scripts set; `path` is taken from them
// when a set or the library takes the path (TakePathRecord): the record's
// own script object, the choice flag from `selectable`, the least (entry)
// distance and the branch distance range from values 1, 4 and 5, the
// points and their two weights from links 5 to 7, then the mark, the time
// per point and the exit speed and rate from `number` and values 7 to 9;
// the float kind's own number is its entry chance.
class MoverPathNative : public TimelineOwnedNative {
 public:
  MoverPath path;
  ScriptRef link1, link2;
  uint8_t selectable = 0;
  uint8_t secondFlag = 0;
  float value1 = 0.0f, value2 = 0.0f, value3 = 0.0f, value4 = 0.0f, value5 = 0.0f;
  ScriptRef link3;
  float value6 = 0.0f;
  ScriptRef link4, link5, link6, link7;
  int32_t number = -1;
  float value7 = 0.0f;
  float value8 = -1.0f;
  float value9 = -1.0f;
};
// The path data from the record's fields (points without a vector or a
// matrix are skipped with their weights).
void TakePathRecord(MoverPathNative* record);

// The native paths of a script array of path objects (null entries for
// elements that are no path); the set's paths taken again from its array.
std::vector<std::shared_ptr<MoverPath>> NativePathsOf(const ScriptRef& array);
void SyncPathSet(PathSetNative* set);
// The library loaded from a script map of path-set objects; the count of
// sets refused.
int32_t LoadPathLibrary(PathLibraryNative* library, const ScriptRef& map);
// The script object of the library's path (set, path); null when none.
ScriptObject* FindPathObject(const PathLibraryNative* library, int32_t set, int32_t path);
using RecordNode = MoverPathNative;  // the class 0x2fab5170 under its other name
class MoverPathFloat final : public MoverPathNative {
 public:
  float value = 1.0f;
};
using RecordNodeFloat = MoverPathFloat;  // the class 0xcdb4fb3f under its other name
class MoverPathPoint final : public MoverPathNative {
 public:
  Float3 point = kTimelineUnsetVector;
  int32_t mark = -1;
};
using RecordNodePoint = MoverPathPoint;  // the class 0x41fec11f under its other name
class MoverPathPair final : public MoverPathNative {
 public:
  float first = 0.0f;
  float second = 0.0f;
};
using RecordNodePair = MoverPathPair;  // the class 0x58e9f1aa under its other name

// --- Script data records ------------------------------------------------------------

class ScriptIntRecord final : public TimelineNative {
 public:
  int32_t first = -1;
};
class ScriptIntFloatRecord final : public TimelineNative {
 public:
  int32_t first = -1;
  float second = 0.0f;
};
class ScriptIntFloat2Record final : public TimelineNative {
 public:
  int32_t first = -1;
  float second = 0.0f;
  float third = 0.0f;
};
class ScriptFlagFloatRecord final : public TimelineNative {
 public:
  uint8_t flag1 = 0;
  float value1 = 0.0f, value2 = 0.0f, value3 = 0.0f, value4 = 0.0f;
  uint8_t flag2 = 0;
  uint8_t flag3 = 0;
  float value5 = 0.0f, value6 = 0.0f, value7 = 0.0f;
  float value8 = 30.0f;
  ScriptRef object;
};
class ScriptObjectFloatRecord final : public TimelineNative {
 public:
  uint8_t flag = 0;
  ScriptRef object1, object2, object3, object4, object5;
  float value1 = 0.0f, value2 = 0.0f, value3 = 0.0f, value4 = 0.0f, value5 = 0.0f, value6 = 0.0f;
};

// New gate and grid handles on a controller (holding its script object
// weakly); empty while the class is not declared.
ScriptRef NewGateRef(TimelineControllerNative* controller, int32_t gate, int32_t ownerId);
ScriptRef NewGridRef(TimelineControllerNative* controller, int32_t grid);

}  // namespace engine
