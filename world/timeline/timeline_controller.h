#pragma once
// One deterministic timeline of movers over a named bit-stream channel. The
// local side writes calls and a step marker per step as records; every side
// files the calls at their steps, simulates each step once on a copy of the
// previous snapshot, runs the step's calls after its simulation, confirms
// steps whose marker arrived, and rewinds and simulates again when a call
// arrives for a step already simulated and followed by later ones. A late
// call therefore gives the state an on-time one would have.
//
// What the timeline asks of scripts goes through TimelineScriptHost: running
// a packed call, the step callbacks and the step script's saved state.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "world/timeline/bit_channel.h"
#include "world/timeline/timeline_snapshot.h"

namespace engine {

class TimelineController;

class TimelineScriptHost {
 public:
  virtual ~TimelineScriptHost() = default;
  // An immediate call read from the record stream, run on the controller's
  // own script object; false when it cannot be read (the pass ends).
  virtual bool RunImmediateCall(TimelineController& controller, BitReader* reader) = 0;
  // A packed call of the step script (row -1) or of a mover row's handle.
  virtual void RunCall(TimelineController& controller, int32_t row, BitReader* reader) = 0;
  // Whether the configuration object given at Start is alive.
  virtual bool HasConfig() { return true; }
  // Before an update or an advance: the settings and path library the
  // snapshots read are taken again from their objects.
  virtual void Refresh(TimelineController&) {}
  // After an advance or a stop: objects no row, row event or pending entry
  // names any more may go.
  virtual void AfterAdvance(TimelineController&) {}
  virtual void OnFirstStep(TimelineController&) {}
  virtual void OnStepSimulated(TimelineController&, int32_t) {}
  // Local side: write the records of the step about to run.
  virtual void WriteStepRecords(TimelineController&) {}
  virtual void OnStepConfirmed(TimelineController&, int32_t) {}
  virtual void OnRowFilled(TimelineController&, int32_t) {}
  // A row's mover left: the follower and handle tokens it had then (a row
  // refilled since names another mover).
  virtual void OnRowCleared(TimelineController&, int32_t /*row*/, int32_t /*follower*/, int32_t /*handle*/) {}
  // A mover being added in a step: a new follower object for the row, its
  // natives told of the controller and the row together with the handle's
  // (the handle token counted by the host); 0 when none can be made.
  virtual int32_t CreateFollower(TimelineController&, int32_t /*row*/, int32_t /*handle*/) { return 0; }
  // The row's mover was put into the snapshot (its handle hears of it).
  virtual void OnMoverSpawned(TimelineController&, int32_t /*row*/) {}
  // The saved state's script values: the configuration object (the one
  // given at Start, or a new default one for a step checksum) and a row's
  // handle. By default a handle travels as its token and the configuration
  // as nothing.
  virtual bool WriteConfig(BitWriter*, FieldKey, bool /*defaults*/) { return true; }
  virtual bool ReadConfig(BitReader*, FieldKey) { return true; }
  virtual bool WriteRowHandle(BitWriter* writer, FieldKey key, int32_t handle) {
    return writer->WriteInt32(key, 32, handle);
  }
  // The handle read is a counted token of the host; false when none.
  virtual bool ReadRowHandle(BitReader* reader, FieldKey key, int32_t* handle) {
    return reader->ReadInt32(key, 32, handle);
  }
  // A restore lets the row's objects go without the cleared event.
  virtual void ReleaseRow(TimelineController&, int32_t /*row*/) {}
  // A mover's disturbed flag changed: its handle queues the flag action.
  virtual void OnMoverFlag(TimelineController&, int32_t /*row*/, bool /*value*/) {}
  // The wander area turned the row's mover: its handle hears the angle.
  virtual void OnMoverTurn(TimelineController&, int32_t /*row*/, float /*angle*/, bool /*summoned*/) {}
  // A new action carrying a host code for a row's queue (0: none).
  virtual int32_t NewHostAction(TimelineController&, int32_t /*code*/) { return 0; }
  // Local side: immediate calls for a newly linked peer.
  virtual void WriteInitialCalls(TimelineController&) {}
  virtual void OnMoverEvent(TimelineController&, int32_t, uint32_t, const Float3&) {}
  // The step script's state, kept in every snapshot.
  virtual bool StepScriptAlive() { return false; }
  virtual void ReleaseStepScript() {}
  virtual void SaveStepScript(BitWriter*) {}
  virtual void RestoreStepScript(BitReader*) {}
  // Timed actions of a row (tokens the movers' handles queued): whether the
  // row's follower is alive, firing one on its follower and handle, the
  // follower's sample trim after the firing, and the look-ahead that tells
  // the follower's entity early of an action that asks for it. An action
  // token is released once when it leaves the row (fired, rewound or with
  // its row).
  virtual bool FollowerAlive(TimelineController&, int32_t) { return true; }
  virtual void FireAction(TimelineController&, int32_t /*row*/, int32_t /*action*/) {}
  virtual void ReleaseAction(TimelineController&, int32_t /*action*/) {}
  virtual void TrimSamples(TimelineController&, int32_t) {}
  virtual bool FollowerHasEntity(TimelineController&, int32_t) { return false; }
  virtual bool QueryAction(TimelineController&, int32_t /*action*/) { return false; }
  virtual void MarkActionImminent(TimelineController&, int32_t /*row*/) {}
  // The two branch-chance bits of entry `set` of the configuration's list
  // for the draw `seed` (0: none, or no such entry).
  virtual int32_t BranchChanceBits(TimelineController&, int32_t /*set*/, int32_t /*seed*/) { return 0; }
  // A landed mover whose branch asked to hear of it: its handle hears the
  // position and the landing flag.
  virtual void OnMoverLanded(TimelineController&, int32_t /*row*/, const Float3& /*position*/, bool /*flag*/) {}
  // A motion sample of the row's mover for its follower's history.
  virtual void PushSample(TimelineController&, int32_t /*row*/, const MoverSample&) {}
  // Cell grids: whether changed cells are reported and a changed cell (to
  // the controller's own object), and the script events of a row's mover
  // in a grid (to its handle).
  virtual bool CellReportsOn() { return false; }
  virtual void OnGridCellChanged(TimelineController&, const Float3& /*point*/, const std::string& /*grid*/,
                                 int32_t /*cell*/, bool /*filled*/) {}
  virtual void OnGridStopped(TimelineController&, int32_t /*row*/, bool /*flag*/, int32_t /*tag*/) {}
  virtual void OnGridReleased(TimelineController&, int32_t /*row*/, const Float3& /*facing*/,
                              const Float3& /*position*/, float /*height*/, int32_t /*state*/) {}
  virtual void OnGridCaught(TimelineController&, int32_t /*row*/, const Float3& /*corner*/) {}
  // The row's mover finished a grid's entry path (set, path): the path's
  // script object is queued as an action on the row's handle (not on the
  // local side, which queues no actions).
  virtual void OnGridPathAction(TimelineController&, int32_t /*row*/, int32_t /*set*/, int32_t /*path*/) {}
  // Objects the step script queued, handed back to it at their time;
  // released once when they leave the queue.
  virtual void RaisePendingObject(TimelineController&, int32_t /*object*/) {}
  // A path start on a row's mover: the action queued for its follower (a
  // counted token; 0 for none) with the frame the start took, the handle's
  // first (0) or second (1) member object handed to the step script after
  // `delay`, and the timed start's whole time told to the handle.
  virtual int32_t NewPathAction(TimelineController&, int32_t /*row*/, int32_t /*set*/, int32_t /*path*/,
                                bool /*flag*/, int32_t /*value*/, const Matrix4& /*frame*/) {
    return 0;
  }
  virtual void QueueMemberObject(TimelineController&, int32_t /*row*/, int32_t /*which*/, float /*delay*/) {}
  virtual void OnMoverTimed(TimelineController&, int32_t /*row*/, float /*duration*/) {}
  // A path start has run the path's behaviour: the behaviour's script side
  // receives the frame, the path, the action's flag, the value the start
  // gave and the extra time a timed start drew (null: none drawn).
  virtual void OnPathBehaviourStarted(TimelineController&, const MoverPath& /*path*/, const Matrix4& /*frame*/,
                                      bool /*flag*/, int32_t /*value*/, const float* /*drawnTime*/) {}
  virtual void ReleasePendingObject(TimelineController&, int32_t /*object*/) {}
};

// A timed action of a row: due at `time` on the timeline, queued during
// `step`.
struct RowAction {
  float time = kTimelineUnsetFloat;
  int32_t step = -1;
  int32_t action = 0;
};

// An object the step script queued during `step`, due at `time`.
struct PendingObject {
  int32_t object = 0;
  int32_t step = 0;
  float time = 0.0f;
};

struct StreamCall {
  int32_t row = -1;  // -1: the step script
  int32_t generation = -1;
  std::vector<uint8_t> bytes;
  int32_t bitCount = 0;
};

struct ScheduledCall {
  int32_t row = -1;
  int32_t generation = -1;
  std::vector<uint8_t> bytes;
  int32_t bitCount = 0;
  int32_t step = 0;  // the step during which it was queued
};

struct RowEvent {
  int32_t row = -1;
  int32_t follower = 0;
  int32_t handle = 0;
  int32_t generation = -1;
  bool added = false;
};

struct FrameSlot {
  std::vector<StreamCall> streamCalls;
  int32_t processed = 0;
  std::vector<ScheduledCall> scheduledCalls;
  bool simulated = false;
  bool confirmed = false;
  std::vector<RowEvent> rowEvents;
};

// A mover row: the script objects kept per mover index (named by the host's
// tokens; 0 is none) and the step at which the row was filled.
struct MoverRow {
  int32_t follower = 0;
  int32_t handle = 0;
  int32_t generation = -1;
  std::deque<RowAction> actions;
  bool IsFree() const { return follower == 0; }
};

// Record kinds of the stream.
enum class TimelineRecord : int32_t { ImmediateCall = 1, StepCall = 2, MoverCall = 3, StepMarker = 4 };

inline constexpr int32_t kTimelineReceiveBytes = 614400;
// Rows name mover slots; a script or a call cannot make the table larger.
inline constexpr int32_t kTimelineMaxRows = 65536;
// A restored clock's bounds: its step length (a thousand steps a second at
// most) and how many confirmed steps past its base step it may leave to
// run, which the next advance runs all at once. A side saves its state a
// display lag behind its markers, a few steps; 4096 are ten minutes at the
// usual step length, and each of them steps every mover and grid of the
// snapshot, so a peer's state asking for more is refused.
inline constexpr float kTimelineMinStepLength = 0.001f;
inline constexpr int64_t kTimelineMaxRestoredSteps = 4096;
inline constexpr int32_t kTimelineRecordBytes = 10240;
// A side without new markers runs at most this many steps past them.
inline constexpr int32_t kTimelineMaxStepsAhead = 64;
// Records for steps further than this past the markers end the parse.
inline constexpr int32_t kTimelineMaxRecordLead = 65536;
// Weights of the display-time smoothing.
inline constexpr float kDisplayKeep = 0.9f;
inline constexpr float kTargetPull = 0.1f;
// Frame deltas ahead of the display that a follower's entity is told of an
// action early.
inline constexpr float kLookAheadFrames = 2.0f;
// The shortest distance ahead of its gate at which a branch is taken.
inline constexpr float kMinBranchDistance = 0.5f;

// Fixed texts of the record parse failures.
extern const char* const kRecordKindReadText;
extern const char* const kRecordStepReadText;
extern const char* const kRecordBitCountReadText;
extern const char* const kRecordCallReadText;
extern const char* const kRecordRowReadText;
extern const char* const kRecordGenerationReadText;
extern const char* const kStepMarkerWriteText;
extern const char* const kImmediateRecordWriteText;
extern const char* const kInitialCallWriteText;
extern const char* const kRecordCopyOverflowText;
extern const char* const kEchoUnderflowText;

// The step checksum of a stream of `bitCount` bits: its whole 32-bit words
// (little-endian) and then its remaining whole bytes, last first, folded by
// h * 31 + x, then h * 31 plus a mix of the bit count. Peers compare it.
uint32_t TimelineStreamChecksum(const uint8_t* bytes, int32_t bitCount);

class TimelineController : public BitChannelSource, private TimelineSnapshotOwner {
 public:
  explicit TimelineController(TimelineScriptHost* host);
  ~TimelineController() override;

  // Told of every controller made and of every one about to go (the
  // module's task keeps its list with them); null for none.
  using LifetimeHook = void (*)(TimelineController* controller);
  static void SetLifetimeHooks(LifetimeHook join, LifetimeHook leave);

  // Registers the channel (the hub gives the role), then the step length:
  // a tick rate above zero raises it to at least one tick.
  void Start(BitChannelHub* hub, const std::string& name, float stepLength, float tickRate);
  void Stop();
  // Parse, then advance by the frame's delta.
  void Update(float dt);

  // Records (local side).
  void WriteStepMarker();
  // A call of the step script (row -1) or of a mover row, at the step the
  // delay reaches from the markers; a negative delay files it at the
  // markers. `bits` is the packed call.
  void WriteCallRecord(int32_t row, float delay, const uint8_t* bits, int32_t bitCount);
  // An immediate call, inline in the stream.
  void WriteImmediateCall(const uint8_t* bits, int32_t bitCount);
  // An immediate call into the initial state of a newly linked peer; only
  // while WriteInitialState runs (false, nothing written, otherwise).
  bool WriteInitialCall(const uint8_t* bits, int32_t bitCount);
  // Queues a call for a later step without the stream.
  void ScheduleCall(int32_t row, float delay, const uint8_t* bits, int32_t bitCount);

  void ParseReceived();
  void FeedLocalRecords();
  void Advance(float dt);
  FrameSlot& FrameAt(int32_t step);

  // The middle of an update: due row actions and pending objects, when the
  // controller runs with a live configuration.
  void FireDueEvents(float dt);
  void FireDueActions(float dt);
  void FirePendingObjects();
  // Queues an action of a live row, due at `time` and dropped again when
  // `step` is rewound; false (nothing queued) for a bad or free row or no
  // action.
  bool QueueRowAction(int32_t row, float time, int32_t step, int32_t action);
  // Queues an object of the step script for the current step's time; false
  // for none. Queued outside a step, it is never due.
  bool QueuePendingObject(int32_t object);
  // The same for the first step at least `delay` after the current one;
  // the queue stays in time order.
  bool QueuePendingObjectAt(int32_t object, float delay);
  // Starts the row's mover in the current step on the path (set, path) in
  // `frame` (k: the branch gate, -1 for a landing) and queues the path's
  // action on the row. False outside a step or without the path.
  bool StartPathAction(int32_t mover, int32_t set, int32_t path, const Matrix4& frame, int32_t k, bool flag);
  const std::deque<PendingObject>& PendingObjects() const { return pendingObjects_; }

  // Rows, changed during a step; a bad index is refused (false).
  bool FillRow(int32_t row, int32_t follower, int32_t handle);
  bool ClearRow(int32_t row);

  // Operations of a running step on the current snapshot. Outside a step,
  // or with an index outside the current snapshot, they change nothing and
  // answer false (a level-5 line says why).
  bool InStep() const { return currentStep_ >= 0 && currentStep_ - baseStep_ >= 0 &&
                               currentStep_ - baseStep_ < static_cast<int32_t>(snapshots_.size()); }
  // The first row whose follower is gone, else a new empty row.
  int32_t AcquireRow();
  // Each adds a mover under a new row (its index is the mover's) and
  // answers the row, or -1 when nothing was added.
  int32_t AddMoverAtPoint(const Float3& point, float gateParam, int32_t handle);
  int32_t AddMoverOnGate(int32_t gate, float gateParam, int32_t handle);
  int32_t SpawnIntoHost(int32_t fromGate, int32_t toGate, const Float3& position, const Float3& heading,
                        int32_t handle);
  // A mover spawned at a random place of the current snapshot's wander
  // area; -1 without a step or without triangles.
  int32_t SpawnWanderer(int32_t handle);
  // The gate a handle names, when its owner still holds it in the current
  // snapshot (in a step) or the latest one (outside); null otherwise.
  Gate* ResolveGate(int32_t gate, int32_t ownerId);
  bool RemoveGate(int32_t gate, int32_t ownerId);
  bool AddLink(int32_t from, int32_t to, bool enabled);
  bool SetLinkEnabled(int32_t gate, int32_t target, bool enabled);
  // A hit at `point` along `hit`; a hit vector shorter than the epsilon
  // adds nothing.
  bool AddDisturbance(const Float3& point, const Float3& hit);
  // A cell grid added to the current snapshot, built against the probe
  // world; its index, or -1 (nothing added) outside a step or for a gate
  // the snapshot does not hold.
  int32_t AddGrid(const std::string& name, int32_t gateA, int32_t gateB, int32_t gateC, const Float3& params,
                  int32_t limit, const phx::QueryWorld* world);
  // Counts of the latest snapshot; 0 without one.
  int32_t GetLiveMoverCount() const;
  int32_t GetGateCount() const;
  int32_t GetGridCount() const;
  int32_t CountHostedMovers(int32_t grid) const;
  // Draws from the current snapshot's random state; 0 outside a step.
  int32_t RandomInt(int32_t n);
  float RandomFloat(float x);
  // The branch a mover takes ahead of `gate` from the path set `set`: a draw
  // seeded by the gate and the mover picks the path and its random byte;
  // none without the set or a path to choose.
  MoverBranch ComputeBranch(int32_t mover, int32_t gate, int32_t set) override;
  // At the branch point the chances decide which landing the mover waits
  // for; after a flight its handle hears of the landing.
  void OnBranchReached(int32_t mover, int32_t gate, int32_t branchId) override;
  void OnLanded(int32_t mover) override;
  // The handle tokens of every row whose follower is alive, in row order.
  std::vector<int32_t> GetAllMoverHandles();

  // The saved state: the configuration, the oldest snapshot, the clock and
  // counters, the mover table and every frame slot with its calls (in the
  // writer's tag mode). Restoring replaces all of it; reading stops at the
  // end of the stream, and counts and lengths the stream cannot hold are
  // refused before anything is sized. Failed fields leave their messages;
  // the error text is cleared at the end.
  void SaveState(BitWriter* writer);
  void RestoreState(BitReader* reader);
  // The checksum of a held step's snapshot (with a default configuration
  // after it); 0 for a step not held.
  uint32_t StepChecksum(int32_t step);
  // The same checksum of any snapshot.
  uint32_t SnapshotChecksum(const TimelineSnapshot& snapshot);

  // BitChannelSource.
  void WriteInitialState(BitWriter* writer) override;
  void WriteUpdates(BitWriter* writer) override;
  void Receive(BitReader* reader, bool local) override;
  bool WantsLocalEcho() override { return true; }
  void OnHubDestroyed(BitChannelHub* hub) override {
    if (hub_ == hub) hub_ = nullptr;
  }

  // The current snapshot while a step runs, else the newest one; null when
  // there is none.
  TimelineSnapshot* CurrentSnapshot();
  // The state after a step still held in the ring, else null.
  TimelineSnapshot* SnapshotAt(int32_t step) {
    const int64_t k = static_cast<int64_t>(step) - baseStep_;
    return k >= 0 && k < static_cast<int64_t>(snapshots_.size()) ? &snapshots_[static_cast<size_t>(k)] : nullptr;
  }
  const TimelineSnapshot* NewestSnapshot() const { return snapshots_.empty() ? nullptr : &snapshots_.back(); }

  bool IsLocal() const { return isLocal_; }
  TimelineScriptHost* Host() const { return host_; }
  // The tag mode of the records (and of the calls packed for them).
  uint8_t RecordMode() const { return recordWriter_.modeByte; }
  float DisplayTime() const { return displayTime_; }
  float TargetTime() const { return targetTime_; }
  void SetTargetTime(float t) {
    if (!isLocal_) targetTime_ = t;
  }
  void SetTargetLag(float lag) { targetLag_ = lag; }
  void SetGridDepthOffset(float value) { gridDepthOffset_ = value; }
  void SetGridHeightOffset(float value) { gridHeightOffset_ = value; }
  // A step marker counted without a record.
  void CountMarker() { ++markersReceived_; }
  float StepLength() const { return stepLength_; }
  float TargetLag() const { return targetLag_; }
  // Read by the cell-grid build and the disturbances when they arrive.
  float GridDepthOffset() const override { return gridDepthOffset_; }
  float GridHeightOffset() const override { return gridHeightOffset_; }
  int32_t ExcludedGateTag() const override { return excludedGateTag_; }
  int32_t MarkersReceived() const { return markersReceived_; }
  int32_t CurrentStep() const { return currentStep_; }
  int32_t BaseStep() const { return baseStep_; }
  int32_t RewindCount() const { return rewinds_; }
  int32_t SnapshotCount() const { return static_cast<int32_t>(snapshots_.size()); }
  const std::deque<FrameSlot>& Frames() const { return frames_; }
  const std::vector<MoverRow>& Rows() const { return rows_; }
  const std::string& ChannelName() const { return channelName_; }
  int32_t ReceivedBits() const { return receivedBits_; }
  // The library the movers' script paths come from (null: none); the
  // caller keeps it alive while the controller runs.
  void SetPathLibrary(const PathLibrary* library) { paths_ = library; }
  const PathLibrary* Paths() const override { return paths_; }
  // The mover settings the motion reads (null: none), kept alive by the
  // caller like the path library.
  void SetMoverSettings(const MoverSettings* settings) { settings_ = settings; }
  const MoverSettings* Settings() const override { return settings_; }
  // The disturbance settings (null: none), kept alive by the caller too.
  void SetDisturbanceSettings(const DisturbanceSettings* settings) { disturbanceSettings_ = settings; }
  const DisturbanceSettings* Disturbances() const override { return disturbanceSettings_; }
  void SetExcludedGateTag(int32_t tag) { excludedGateTag_ = tag; }
  float StepTime() const override { return static_cast<float>(currentStep_) * stepLength_; }
  // For tests of the parse: a message as Receive would store it.
  void SetReceived(const uint8_t* bytes, int32_t byteCount, int32_t bitCount);

 private:
  void NotifyMover(int32_t mover, uint32_t event, const Float3& position) override;
  void OnDisturbedChanged(int32_t mover, bool disturbed) override { host_->OnMoverFlag(*this, mover, disturbed); }
  void OnMoverTurn(int32_t mover, float angle, bool summoned) override {
    host_->OnMoverTurn(*this, mover, angle, summoned);
  }
  // Queued for the current step, except on the local side.
  void OnHostAction(int32_t mover, int32_t code) override;
  bool CellReportsOn() const override { return host_->CellReportsOn(); }
  void OnGridCellChanged(const Float3& point, const std::string& grid, int32_t cell, bool filled) override {
    host_->OnGridCellChanged(*this, point, grid, cell, filled);
  }
  void OnGridStopped(int32_t mover, bool flag, int32_t tag) override { host_->OnGridStopped(*this, mover, flag, tag); }
  void OnGridReleased(int32_t mover, const Float3& facing, const Float3& position, float height,
                      int32_t state) override {
    host_->OnGridReleased(*this, mover, facing, position, height, state);
  }
  void OnGridCaught(int32_t mover, const Float3& corner) override { host_->OnGridCaught(*this, mover, corner); }
  void OnGridPathAction(int32_t mover, int32_t set, int32_t path) override {
    host_->OnGridPathAction(*this, mover, set, path);
  }
  void PushSample(int32_t mover, const MoverSample& sample) override { host_->PushSample(*this, mover, sample); }
  void Rewind(int32_t step);
  void AdvanceSteps(float dt);
  void RunRowCall(int32_t row, int32_t generation, const std::vector<uint8_t>& bytes, int32_t bitCount);
  void SaveStepScript(TimelineSnapshot& snapshot);
  void RestoreStepScript(TimelineSnapshot& snapshot);
  void ConfirmSlot(FrameSlot& slot, int32_t step);
  bool RowAccepts(int32_t row, int32_t generation) const;
  // The mover-adding sequence around one snapshot operation.
  template <class Spawn>
  int32_t AddMover(int32_t handle, Spawn&& spawn);
  // Sets a row, releasing the actions it held.
  void ResetRow(size_t row, MoverRow value);
  bool AppendRecordBits(const uint8_t* bits, int32_t bitCount);

  TimelineScriptHost* host_;
  const PathLibrary* paths_ = nullptr;
  const MoverSettings* settings_ = nullptr;
  const DisturbanceSettings* disturbanceSettings_ = nullptr;
  BitChannelHub* hub_ = nullptr;
  float gridDepthOffset_ = 0.5f;
  float gridHeightOffset_ = 0.5f;
  int32_t excludedGateTag_ = -1;
  std::string channelName_;
  bool isLocal_ = false;
  BitWriter* initialStateWriter_ = nullptr;
  float targetLag_ = 0.15f;
  float displayTime_ = 0.0f;
  float targetTime_ = 0.0f;
  float stepLength_ = 0.15f;
  std::deque<TimelineSnapshot> snapshots_;
  std::deque<FrameSlot> frames_;
  int32_t markersReceived_ = 0;
  int32_t baseStep_ = 0;
  std::vector<MoverRow> rows_;
  std::deque<PendingObject> pendingObjects_;
  std::vector<uint8_t> receiveBuffer_;
  int32_t receivedBits_ = 0;
  int32_t echoedBits_ = 0;
  std::vector<uint8_t> recordBuffer_;
  BitWriter recordWriter_;
  int32_t currentStep_ = -1;
  bool parsing_ = false;
  int32_t rewinds_ = 0;
};

}  // namespace engine
