#pragma once
// The render device stand-in. There is no GPU behind it: it is a recording
// device. The command context's operations, the module steps and the
// queries are appended to the device's event list for the current frame
// while it keeps operations (the recording run), and the frame can be read
// back afterwards. The front end's journal of its step sequence (markers,
// pool targets, pass jobs, syncs) is not the device's: it is the front
// end's own (render/frame/frame_journal.h), in the same event form.
//
// One global device and command context (GetRenderDevice). The device and
// its context are driven from one thread at a time, the render thread, which
// holds the front end's render lock (render/frame/frame_journal.h).
//
// Nothing here allocates once the event list has grown to the size a frame
// needs: later frames reuse that memory.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/array.h"
#include "engine/sync.h"
#include "platform/render/context_ops.h"
#include "platform/render/texture.h"

namespace engine::platform {

class CommandContext;
class RenderDevice;
using RenderTarget = Texture;

// ---------------------------------------------------------------------------
// Records handed to the command context.

// Colour and depth targets set in one call. `flags` is 0x80, 0x100 or 0x180
// (or 0); `extra` is 0x400 for the lighting sets.
struct RenderTargetSet {
  uint32_t flags = 0;
  uint32_t extra = 0;
  Texture* colours[4] = {};
  Texture* depth = nullptr;
  uint64_t reserved[2] = {};
};

// Options of CommandContext::SetPipeline; the default values are the ones
// every pass starts from.
struct PipelineOptions {
  uint32_t mode = 256;
  float colourFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float value = 1.0f;
  float bias = 0.0f;
  uint32_t flags = 0x1000000;
  uint8_t option = 0;
  uint64_t state = 0;
  Texture* textures[6] = {};
  uint32_t stencil = 0;
  uint32_t blendMode = 0;
};

struct ClearRecord {
  float colour[4] = {};
  float depth = 0.0f;
  float stencil = 0.0f;
  uint32_t reserved[2] = {};
};

struct CopyRecord {
  Texture* source = nullptr;
  Texture* destination = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// ---------------------------------------------------------------------------
// The event list (the device's and the front end's journal's kinds).

enum class RenderEventKind : uint8_t {
  BeginMarker = 1,
  EndMarker,
  Acquire,      // a: usage flags, b: target id, c: held; object: the target
  Release,      // object: the target; c: 1 when it was not held (refused)
  BeginViews,
  EndViews,
  SyncBegin,    // a: queue, b: side, c: id
  SyncEnd,
  SyncFlush,
  SubmitWork,   // c: flush flag
  SubmitSecondQueue,
  PerViewFlush,
  ContextOp,    // op: ContextOp; a, b, c: the operation's arguments
  JobPrepare,   // object: the job; a: variant, b: index or slice, c: count
  JobSubmit,    // object: the job; a: parallel byte; b: 1 when a predecessor was given
  JobFinish,    // object: the job; a: the job's events that follow
  JobWork,      // recorded by a job; a: the job's tag, b: its index, c: its part
  PushKey,      // key in (a, b)
  PopKey,
  TextureConfigure,  // object: the texture; a: the four channels packed in bytes
  QueryBegin,
  QueryEnd,
  ModuleStep,        // a step of an outside render module; a: the step number
};

// ContextOp, the command context's operations with what their arguments
// hold: context_ops.h.

struct RenderEvent {
  RenderEventKind kind = RenderEventKind::BeginMarker;
  ContextOp op = ContextOp::None;
  uint16_t reserved = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
  uint32_t serial = 0;  // serial number of `object` when it is a texture
  const void* object = nullptr;
  // The operation's whole arguments, where a, b and c cannot hold them
  // (kept by the device until its next BeginFrame; null when none; each
  // operation's record: context_ops.h).
  const void* args = nullptr;
};

// A frame's event list that more than one thread appends to (the frame
// job and the view preparation beside it), one append at a time.
class RenderEventList {
 public:
  explicit RenderEventList(int32_t initialEvents);
  ~RenderEventList();
  RenderEventList(const RenderEventList&) = delete;
  RenderEventList& operator=(const RenderEventList&) = delete;

  // The events of the current (or, after its end, the last) frame.
  int32_t EventCount() const { return events_.count; }
  const RenderEvent* Events() const { return static_cast<const RenderEvent*>(events_.items); }
  void Append(const RenderEvent& event);
  void AppendEvent(RenderEventKind kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);
  void AppendRange(const EngineArray& events);
  // Bytes the event list keeps between frames.
  int32_t EventCapacity() const { return events_.capacity; }

 protected:
  // Empties the list for a new frame; its memory stays.
  void ClearEvents();

 private:
  EngineArray events_;  // RenderEvent
  Mutex lock_;
};

struct RectArguments {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

// ---------------------------------------------------------------------------
// Command context.

// A context with no device (null) only tracks its state (targets, pipeline,
// scopes, stages): it records nothing, and has no back buffer or output
// surface. The front end's step sequence runs on such a context while the
// drawing device takes the frames and no recorder is made.
class CommandContext {
 public:
  explicit CommandContext(RenderDevice* device);
  // A context of a job worker: it records into a list of its own, which
  // the device takes in with TakeOwnEvents on the render thread.
  CommandContext(RenderDevice* device, bool ownList);
  ~CommandContext();
  bool HasOwnList() const { return ownList_; }
  int32_t OwnEventCount() const { return ownEvents_.count; }
  const RenderEvent* OwnEvents() const { return static_cast<const RenderEvent*>(ownEvents_.items); }
  // Appends the own list to the device's and empties it.
  void TakeOwnEvents();
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  RenderDevice* Device() const { return device_; }

  void BeginFrame(uint32_t frameCounter);
  void EndFrame();
  void BeginScope();
  void EndScope();
  // Colour and depth; flags 0 unless a pass says otherwise.
  void SetRenderTargets(Texture* colour, Texture* depth, uint32_t flags = 0);
  void SetRenderTargetSet(const RenderTargetSet* set);
  void SetDepth(Texture* depth);
  void Clear(uint32_t what, const ClearRecord* record);
  // The values of the clears that give no record (the event carries them).
  void SetClearParameters(const ClearRecord& record);
  void SetPipeline(uint32_t pipeline, const PipelineOptions& options);
  // With the blit pipeline set, the full-screen draw point-samples the
  // pipeline's first texture over the colour target (both with storage).
  static constexpr uint32_t BlitPipeline = 11;
  // The pipeline that draws special scene surfaces.
  static constexpr uint32_t SurfacePipeline = 51;
  void DrawFullscreen();
  // Mip levels: one level of a texture as the colour target, one level of a
  // texture as the only level shaders read from it, and the texture's whole
  // range back. False (nothing recorded) for null or a level outside it.
  bool SetTargetLevel(Texture* target, int32_t level);
  bool SelectSourceLevel(Texture* texture, int32_t level);
  void RestoreLevels(Texture* texture);
  int32_t TargetLevel() const { return targetLevel_; }
  void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height, const float uv[4]);
  // A strip of `vertexCount` vertices of four floats {x, y, u, v}.
  void DrawStrip(const float* vertices, int32_t vertexCount);
  void Dispatch(uint32_t x, uint32_t y, uint32_t z);
  void BindShaderTexture(Texture* texture, int32_t slot, uint32_t flags);
  void BindShaderBuffer(const void* buffer, int32_t slot);
  void PushState();
  void PopState();
  // The context's state byte stack.
  void PushStage(uint8_t value);
  void PopStage();
  int32_t StageDepth() const { return stageStack_.count; }
  uint8_t TopStage() const;  // 0 when the stack is empty
  void StageMark(uint32_t value);
  void StageRelease(uint32_t value);
  void SetStageFlag(bool flag);
  void SelectExternalOutput(bool external);
  void FinishOutput();
  // The device's records (null for a context with no device).
  Texture* GetBackBuffer();
  Texture* GetOutputSurface();
  // Copies the overlap of the two textures' mip 0 where both have storage.
  void CopyTexture(const CopyRecord* record);
  void SetDrawLayer(int32_t layer);
  void UnbindTargets();
  void ShowDebugView(Texture* texture, uint32_t viewNumber);

  int32_t ScopeDepth() const { return scopeDepth_; }
  int32_t StateDepth() const { return stateDepth_; }
  const RenderTargetSet& CurrentTargets() const { return targets_; }
  Texture* BoundTexture(int32_t slot) const { return slot >= 0 && slot < 64 ? textures_[slot] : nullptr; }

  ClearRecord clearParameters;
  bool externalOutput = false;
  bool stageFlag = false;
  int32_t drawLayer = -1;
  uint32_t frameCounter = 0;

  void Record(ContextOp op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, const void* object = nullptr,
              const void* args = nullptr);

 private:
  // Whether operations are recorded: a device that keeps them.
  bool Records() const;
  // The device's copy of an operation's arguments (null without a device).
  const void* KeepArguments(const void* bytes, size_t size);

  RenderDevice* device_;
  RenderTargetSet targets_;
  uint32_t pipeline_ = 0;
  Texture* pipelineSource_ = nullptr;
  int32_t targetLevel_ = 0;
  Texture* textures_[64] = {};
  EngineArray stageStack_;  // uint8_t, element word 0x8000001
  int32_t scopeDepth_ = 0;
  int32_t stateDepth_ = 0;
  bool ownList_ = false;
  EngineArray ownEvents_;  // RenderEvent, worker contexts only
};

// ---------------------------------------------------------------------------
// GPU queries.

class GpuQuery {
 public:
  enum Kind : uint8_t { Samples = 1, Timer = 2 };
  GpuQuery(RenderDevice* device, Kind kind) : device_(device), kind_(kind) {}

  void Begin();
  void End();
  // True when the query may be begun now: not open, and the result of its
  // last End has arrived (the frame after it).
  bool IsUsable() const { return !open_ && !hasPending_; }
  // The latest result: samples (events recorded between Begin and End) or
  // timer ticks (GetGpuTicksPerSecond scale).
  uint64_t GetResult() const { return result_; }
  Kind GetKind() const { return kind_; }

 private:
  friend class RenderDevice;
  RenderDevice* device_;
  Kind kind_;
  bool open_ = false;
  bool hasPending_ = false;
  int32_t beginEvent_ = 0;
  uint64_t pending_ = 0;
  uint64_t result_ = 0;
};

// ---------------------------------------------------------------------------
// The device.

class RenderDevice : public RenderEventList {
 public:
  RenderDevice(int32_t width = 1280, int32_t height = 720);
  ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  CommandContext* Context() { return &context_; }

  // Frame: BeginFrame empties the event list; EndFrame moves finished
  // query results into place.
  void BeginFrame(uint32_t frameCounter);
  void EndFrame();
  uint32_t FrameCounter() const { return frameCounter_; }
  bool InFrame() const { return inFrame_; }
  // The device's frame-start operation and its update and visibility steps
  // (scene update job); counted only.
  void StartFrame() { ++framesStarted; }
  int32_t framesStarted = 0;
  // One maintenance step (releases of device objects between frames).
  void MaintenanceStep() { ++maintenanceSteps; }
  int32_t maintenanceSteps = 0;
  float frameBlock[3] = {1.0f, 0.0f, 0.0f};
  float frameTime = 0.0f;

  // Records a step of an outside render module (there is none here);
  // nothing while the device keeps no operations.
  void ModuleStep(uint32_t step, uint32_t a = 0, const void* object = nullptr);

  // Output: -1 keeps a size; false (nothing changes) for a size below 1.
  bool Reset(int32_t width, int32_t height, int32_t mode, void* window, bool flag);
  bool IsLost() const { return lost_; }
  void SetLost(bool lost) { lost_ = lost; }
  int32_t OutputCount() const { return 1; }
  int32_t OutputWidth() const { return outputWidth_; }
  int32_t OutputHeight() const { return outputHeight_; }
  int32_t BackBufferWidth() const { return backWidth_; }
  int32_t BackBufferHeight() const { return backHeight_; }
  void SetOutputSize(int32_t width, int32_t height);
  int32_t PresentationModeCount() const { return 2; }
  int32_t OutputMode() const { return outputMode_; }
  void SetOutputMode(int32_t mode) { outputMode_ = mode; }
  bool ExternalOutput() const { return externalOutput_; }
  void SetExternalOutput(bool external) { externalOutput_ = external; }
  int32_t ResetCount() const { return resets_; }
  // After a reset: the device's resume, its post-task and post-change
  // operations and the byte set once its objects were rebuilt; counted only.
  void Resume(int32_t value) { resumes += value > 0 ? 1 : 0; }
  void AfterTask() { ++tasksFinished; }
  void AfterChange() { ++changesSeen; }
  int32_t resumes = 0;
  int32_t tasksFinished = 0;
  int32_t changesSeen = 0;
  uint8_t rebuilt = 0;

  Texture* BackBuffer() { return &backBuffer_; }
  Texture* OutputSurface() { return &outputSurface_; }

  GpuQuery* CreateSampleQuery();
  GpuQuery* CreateTimerQuery();
  void ReleaseQuery(GpuQuery* query);
  uint64_t GetGpuTicksPerSecond() const { return 1000000; }

  // A copy of an event's arguments that lives until the next BeginFrame
  // (null for no bytes or no memory, and while operations are not kept).
  // Any thread.
  const void* StoreArguments(const void* bytes, size_t size);
  // Whether the command contexts' operations (ContextOp events and their
  // arguments) and the module steps are kept. While another device draws
  // the frames nothing reads them, so the device records nothing in such a
  // run (the front end's journal is its own). The contexts' own state
  // (targets, pipeline, scopes, stages) is tracked either way.
  void KeepOperations(bool keep) { keepOperations_.store(keep, std::memory_order_relaxed); }
  bool KeepsOperations() const { return keepOperations_.load(std::memory_order_relaxed); }

 private:
  friend class GpuQuery;

  CommandContext context_;
  Texture backBuffer_;
  Texture outputSurface_;
  std::atomic<bool> keepOperations_{true};
  // Argument records: blocks kept from frame to frame, filled from the front.
  struct ArgumentBlock {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t used = 0;
  };
  EngineArray argumentBlocks_;  // ArgumentBlock
  Mutex argumentLock_;
  EngineArray queries_;  // GpuQuery*
  uint32_t frameCounter_ = 0;
  bool inFrame_ = false;
  bool lost_ = false;
  bool externalOutput_ = false;
  int32_t outputMode_ = 0;
  int32_t outputWidth_;
  int32_t outputHeight_;
  int32_t backWidth_;
  int32_t backHeight_;
  int32_t resets_ = 0;
};

// The global device (null when none is installed); Set returns the one
// installed before.
RenderDevice* GetRenderDevice();
RenderDevice* SetRenderDevice(RenderDevice* device);

}  // namespace engine::platform
