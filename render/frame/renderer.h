#pragma once
// The frame renderer: one frame over the views of the view set
// (RenderFrame), one view as its fixed sequence of marked passes
// (RenderView), the scene block in the middle of a view (RenderScenePasses)
// and the view and camera set-up before a frame (SetupViews).
//
// Everything runs on the thread that holds the front end's render lock (the
// render frame job's worker). Work that records in parallel is confined to
// the render-pass jobs, whose Finish order is the GPU order. Targets come
// from the journal's pool by (usage flags, id); every target the sequence
// acquires held it gives back, except the ones an ordinary view keeps for
// its next frame (ViewHistory).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/array.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "platform/render/render_device.h"
#include "render/frame/frame_journal.h"
#include "render/frame/render_camera.h"
#include "render/frame/pass_statistics.h"
#include "render/frame/device_changes.h"
#include "render/frame/output_capture.h"
#include "render/frame/render_modules.h"
#include "render/frame/view_set.h"

namespace engine {

using platform::RenderTargetSet;
using platform::Texture;

// The context of the view being rendered; zeroed before each view.
struct ViewPassContext {
  Texture* auxLightTarget = nullptr;
  Texture* cascadeTarget = nullptr;
  Texture* depthTarget = nullptr;
  Texture* sceneColorTarget = nullptr;
  Texture* sceneAuxTarget = nullptr;
  Texture* lightingTarget = nullptr;
  Texture* lightingAuxTarget = nullptr;
  Texture* lightingExtraTarget = nullptr;
  Texture* postTarget = nullptr;
  Texture* finalTarget = nullptr;
  Texture* clearTarget = nullptr;
  Texture* effectTarget = nullptr;
  Texture* effectsTarget = nullptr;
  uint64_t postState = 0;
  Texture* geometryTargetA = nullptr;
  Texture* geometryTargetB = nullptr;
  Texture* geometryTargetC = nullptr;
  Texture* resolveTarget = nullptr;
  Texture* frameTarget = nullptr;
  Texture* maskTargetA = nullptr;
  Texture* maskTargetB = nullptr;
  Texture* spareTarget = nullptr;
  CameraBlock* cameraBlock = nullptr;
  ViewRecord* view = nullptr;
  int32_t slot = 0;
  Texture* resolveSource = nullptr;
  Texture* viewTextureHistory[4] = {};
  Texture* temporalHistory[4] = {};
  Texture* outputTarget = nullptr;
  Texture* viewTextureResults[4] = {};
  Texture* temporalResults[4] = {};
};

// A rectangle of the effects of a view in normalised target coordinates
// {x0, y0, x1, y1}, filled by the effect helpers.
struct EffectRegion {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
};
// The region grown by a margin of pixels {mx, my} of a width x height
// target, clamped to [0, 1].
EffectRegion ExpandRect(const EffectRegion& rect, const float margin[2], int32_t width, int32_t height);

// What an ordinary view keeps from one frame to the next.
struct ViewHistory {
  Texture* outputTarget = nullptr;
  Texture* viewTextureResults[4] = {};
  Texture* temporalResults[4] = {};
};

// The frame's slot targets: two pairs, no more.
struct SlotTargetPair {
  Texture* colour = nullptr;
  Texture* depth = nullptr;
};
constexpr int32_t SlotTargetPairs = 2;
// The entry a slot or view index uses: indices past the table share its
// last entry, negative ones the first.
inline int32_t SlotTargetIndex(int32_t index) {
  return index < 0 ? 0 : (index >= SlotTargetPairs ? SlotTargetPairs - 1 : index);
}

// The render-pass jobs the sequence prepares, submits and finishes.
struct RenderPassJobSet {
  RenderPassJob* geometryPre = nullptr;
  RenderPassJob* geometry = nullptr;
  RenderPassJob* slices[3] = {};
  RenderPassJob* extraScene[2] = {};
  RenderPassJob* cascades[3] = {};
  RenderPassJob* overlay = nullptr;
  RenderPassJob* opaqueClear = nullptr;
  RenderPassJob* sceneSplit[2] = {};
  RenderPassJob* sceneC = nullptr;
  RenderPassJob* sceneD = nullptr;
  RenderPassJob* fullSceneE = nullptr;
  RenderPassJob* fullSceneF = nullptr;
  // False when a job is missing.
  bool Complete() const;
};

// A slot of a render-texture view's texture.
struct RenderTextureSlot {
  Texture* texture = nullptr;
  uint64_t key = ~uint64_t{0};
  uint8_t releaseRequested = 0;
  uint8_t pending = 0;
};
struct SizeKeyEntry {
  uint64_t key = 0;
  int32_t users = 0;
};
struct RenderTextureSlots {
  EngineArray slots;        // RenderTextureSlot
  EngineArray freeIndices;  // int32_t, element word 0x8000004
  EngineArray sizeKeys;     // SizeKeyEntry
  int32_t Count() const { return slots.count; }
  RenderTextureSlot* At(int32_t index) {
    return index >= 0 && index < slots.count ? &ArrayAt<RenderTextureSlot>(slots, index) : nullptr;
  }
};

class VideoPlane;

// The video player as the frame renderer sees it.
class VideoFrameSource {
 public:
  virtual ~VideoFrameSource();
  virtual bool Finished() const = 0;
  virtual bool Stopped() const = 0;
  virtual void Stop() = 0;
  // Decodes the current frame into the four planes.
  virtual void DecodeFrame(platform::CommandContext* context, uint32_t sampler, VideoPlane* const planes[4],
                           const float scale[2]) = 0;
};

// The value of `index` in the radical-inverse sequence of `base`: the digits
// of index in that base mirrored behind the point (0 for index <= 0).
float RadicalInverse(int32_t index, int32_t base);

// The matrix steps of the engine: the renderer's conversion before the
// reprojection and the API adjustment of projections. Both keep the matrix
// as it is on this device, whose clip space is the engine's own.
Matrix4 ConvertMatrix(const Matrix4& m);
Matrix4 AdjustMatrix(const Matrix4& m);

// The pool key of a render-texture size: both sides rounded up to
// multiples of 128; ScaledSizeKey scales the size first.
uint64_t RenderTextureSizeKey(int32_t width, int32_t height);
uint64_t ScaledSizeKey(const int32_t size[2], int32_t factor);

class ScreenTextureList;

// What the third hook list of the effect hook pass is handed.
struct EffectHookArgs {
  const CameraBlock* camera = nullptr;
  bool topStageIsThree = false;
};

// The texts of the display modes of every output, in order, joined by the
// separator; it stops after an entry whose text holds the separator.
inline constexpr const char* DisplayModeSeparator = ", ";
EngineString DisplayModeText();

// Where the renderer reports the progress of its preparation task
// while it waits for it (the loading display).
class DeviceTaskProgress {
 public:
  virtual ~DeviceTaskProgress();
  virtual void Report(int32_t done, int32_t total) = 0;
  virtual void End() = 0;
};

class Renderer {
 public:
  // Constants of the view set-up.
  static constexpr float CutThreshold = 25.0f;      // squared distance
  static constexpr float RotationFactor = 2.0f;
  static constexpr float CheckerboardStep = 0.5f;
  static constexpr float TurnDuration = 4.0f;       // seconds
  static constexpr float TurnRate = 1.5707964f;     // radians per second
  static constexpr float AddViewLodScale = 1.0f;

  Renderer(platform::RenderDevice* device, ViewSet* viewSet, const RenderPassJobSet& jobs,
           RenderModules* modules = nullptr);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The frame output's size, the front end's own: the window's drawable
  // size while one is open, else the headless frame size. The drawn
  // frames' render graph takes it each frame, the step sequence's pool
  // sizes its targets by it, the sequence's scaling decision and the
  // video's band compare the scene's size with it, and a recorder's back
  // buffer and output surface records follow it. False (nothing changes)
  // for a side below 1 or past MaxOutputSide.
  static constexpr int32_t HeadlessOutputWidth = 1280;
  static constexpr int32_t HeadlessOutputHeight = 720;
  static constexpr int32_t MaxOutputSide = 16384;
  bool SetOutputSize(int32_t width, int32_t height);
  int32_t OutputWidth() const { return outputWidth_; }
  int32_t OutputHeight() const { return outputHeight_; }
  // The scene's size before scaling to the output: the render target size
  // (`videoWidth`, `videoHeight`) where one is given, else the output's.
  int32_t SceneWidth() const { return videoWidth > 0 ? videoWidth : outputWidth_; }
  int32_t SceneHeight() const { return videoHeight > 0 ? videoHeight : outputHeight_; }
  // The output mode: a recorder's, else the one the device change requests
  // configure (0 with none).
  int32_t OutputMode() const;

  // The frame.
  void RenderFrame(uint32_t frameFlags);
  void RenderVideoFrame();
  void RenderView(uint32_t frameFlags, int32_t viewIndex);
  void RenderScenePasses(ViewPassContext& context);
  // The lit colour inside the region (grown by the blur's reach) copied
  // into the effects target, and the target's mips below it blurred.
  void CopyEffectRegion(Texture* source, Texture* effectsTarget, const EffectRegion* region);
  void BlurEffectMips(Texture* effectsTarget, Texture* temporary, const EffectRegion* region);
  void FinishDeferredSetup(bool wait);
  void SetupViews(ViewSet* views, bool ownOutput);

  // Frame helpers.
  void ReleaseVideoPlanes();
  bool CreateVideoPlanes();
  // The overlay job of a frame with `frameFlags` bit 0 (nothing without
  // it): prepared over the overlay targets with `pass` emptied and `mask` as
  // its frame target; then submitted unless the main view did, its targets
  // held again, finished, and the pooled overlay target given back.
  void PrepareOverlay(uint32_t frameFlags, ViewPassContext* pass, Texture* mask);
  void FinishOverlay(uint32_t frameFlags);
  // The frame's end: the back buffer captured when armed (captureFlags bit
  // 3), then handed to the output stream.
  void FinishFrameCaptures();

  // Pass bodies: steps of the view sequence that render-pass jobs and
  // callables also run on their own, on the context they are handed.
  // Views with bits 3 or 6 draw no effects.
  bool DrawTransparentKind3(platform::CommandContext* context, ViewPassContext& pass);
  bool DrawEffectGroup(ViewRecord* view, Texture* extra, Texture* effectsTarget, bool second);
  void EffectLighting(ViewRecord* view);
  void SelectEffectLayer(platform::CommandContext* context, ViewRecord* view);
  void ParticleLayerPass(ViewRecord* view, Texture* depth);
  void ParticleLayerEnd(platform::CommandContext* context, ViewRecord* view);
  void ParticleLayerStep(platform::CommandContext* context, ViewRecord* view, int32_t value);
  // The hook lists run while the view set has views and lacks bit 1.
  void HookPassA(platform::CommandContext* context, int32_t value, Texture* target);
  void HookPassB(platform::CommandContext* context, int32_t value, Texture* target);
  void EffectHookPass(platform::CommandContext* context, ViewPassContext& pass);
  void EffectsResolutionPass(platform::CommandContext* context, ViewPassContext& pass);
  void DrawEffectsKind1(ViewRecord* view, int32_t layer, int32_t value);
  // The measured effect block on the global context: with particle view
  // data (bit 18) two measured particle effect draws and an unmeasured one
  // (marker 53), then the measured final draw of the device layer. Only
  // layer 0 opens and closes the GPU pass statistics' slots 1 to 3, divided
  // by the target's pixels and the device's timer frequency.
  void DrawEffectsMeasured(ViewRecord* view, int32_t layer, Texture* target, Texture* depth);
  bool NeedsEffectMask(const ViewRecord* view) const;
  // The first pass's stencil preparation of the depth target (marker 16),
  // while its render option is on: one draw where the device writes the
  // stencil output in a single pass (singlePassStencil), else a stencil
  // clear and one draw per stencil reference.
  void PrepareDepthStencil(Texture* depth);
  bool singlePassStencil = false;  // the device writes the stencil output in one pass
  static constexpr uint32_t StencilReferences[4] = {1, 2, 4, 8};

  // Services. A changed resolution scale is stored in the render settings
  // and asks for a resize.
  void SetResolutionScale(float x, float y);
  // The effect helpers' per-view step over the views without bits 2, 3 or
  // 6; the time of the last one (0 without such views).
  float SumEffectTimes();
  // The texture drawn at its own size at the top left of the bound target,
  // unfiltered by colour.
  void DrawTextureToScreen(Texture* texture);
  Texture* GetSlotColorTarget() const { return slotColorTarget; }

  // Render-texture slots. A slot's texture has the exact size; its key is
  // the size rounded up to multiples of 128, shared in the pool by every
  // slot that rounds to it. -1: a size outside 1 to 16384, or no texture.
  // While a drawing device draws the frames (drawingDeviceDraws) it draws
  // the views into images of its own: the texture is then a name and a
  // size with no storage behind it.
  int32_t CreateRenderTextureSlot(int32_t width, int32_t height);
  bool drawingDeviceDraws = false;
  // The render-texture calls other subsystems make: by size {width, height}, and by index.
  int32_t CreateRenderTexture(const uint32_t size[2]) {
    return CreateRenderTextureSlot(static_cast<int32_t>(size[0]), static_cast<int32_t>(size[1]));
  }
  Texture* GetRenderTextureAt(int32_t index) { return GetRenderTexture(index); }
  Texture* GetRenderTexture(int32_t index);
  uint64_t GetRenderTextureKey(int32_t index);  // -1 out of range
  // A requested release waits for a frame in which the slot's view did not
  // render (ReleaseRequestedRenderTextureSlots at the end of each frame).
  void RequestRenderTextureRelease(int32_t index);
  void ReleaseRenderTexture(int32_t index) { RequestRenderTextureRelease(index); }  // released after the render
  void ReleaseRequestedRenderTextureSlots();
  void ReleaseRenderTextureSlot(int32_t index);
  void ReleaseAllRenderTextureSlots();
  // Forgets the history of every view, giving its targets back.
  void ReleaseViewHistory();

  // The debug display: a target offered under a number is shown when that
  // number is the selected debug view.
  void ShowDebugView(Texture* texture, uint32_t viewNumber, bool final = false);
  void ShowDebugChannels(Texture* texture, uint32_t viewNumber, uint32_t red, uint32_t green, uint32_t blue,
                         uint32_t mode, bool final = false);
  uint32_t GetDebugView() const { return modules_->answers.debugView; }

  // Output capture. SetCaptureCallback takes the callable for the next
  // arming (bit 4 of captureFlags for file format 2, else bit 3 to capture
  // the back buffer at the frame's end; with either bit, views are not
  // captured one by one); ArmCapture, once a frame, makes it the active one.
  void SetCaptureCallback(CaptureCallback callback, bool atFrameEnd, bool formatTwo);
  void ArmCapture();
  bool CaptureArmed() const { return static_cast<bool>(captureCallback_); }
  bool CapturePending() const { return static_cast<bool>(pendingCapture_); }
  // Reads the texture back into an image (alpha set to 255) for the active
  // callable; nothing without one or when the image cannot be made, and
  // nothing while a drawing device draws the frames: the recorder's
  // textures hold none of the drawn picture, and that device hands the
  // active callable the frame's own picture instead (DeliverCapture).
  void CaptureTexture(Texture* texture);
  bool captureFromDrawingDevice = false;
  // Copies the source into the scaled capture texture (usage 0xB0, format
  // 38; remade whenever its size differs from the source's) and captures
  // that. While a drawing device draws the frames the source names the
  // drawn picture it stands for (the back buffer: the frame's output); the
  // drawing device takes the request at its next frame
  // (TakeScaledCaptureSource), copies that picture at the frame's end into
  // an image of its own and hands the active callable the copy.
  void CaptureScaled(Texture* source);
  Texture* ScaledCapture() const { return scaledCapture_; }
  void ReleaseScaledCapture();
  Texture* TakeScaledCaptureSource() {
    Texture* source = scaledCaptureSource_;
    scaledCaptureSource_ = nullptr;
    return source;
  }
  // The active callable given `image` (kept by the caller); nothing
  // without one.
  void DeliverCapture(CapturedImage* image);
  // The per-frame stream: both callables set, or the stream stops (its
  // textures go, and its next frame asks for the factor again). While a
  // drawing device draws the frames the recorder's step makes and copies
  // nothing (its textures hold none of the drawn picture): that device
  // hands the stream the frame's own picture (DeliverStreamPicture).
  void SetStreamCallbacks(StreamCallback stream, StreamScaleCallback scale);
  bool StreamArmed() const { return streamCallback_ && streamScaleCallback_; }
  void StreamOutput(Texture* backBuffer, bool always);
  // A drawn frame's picture (four bytes a pixel) to the stream at its
  // reduced size, sampled as the recorder's reduce draw does; nothing
  // without both callables.
  void DeliverStreamPicture(const uint8_t* pixels, int32_t rowPitch, int32_t width, int32_t height);
  void ReleaseStreamTextures();
  // A full-screen draw of the source into the target with the blit pipeline.
  void BlitToTarget(Texture* target, Texture* source, int32_t option);
  int32_t StreamFactor() const { return streamFactor_; }
  Texture* StreamStaging() const { return streamStaging_; }

  // Lifecycle. Initialize makes its preparation task unless
  // rendering is off or the device needs none; activation and every
  // successful device reset wait for it (reporting progress), and a reset
  // makes a new one. Stop releases what the renderer made on the device.
  bool Initialize(bool renderingEnabled);
  void Deinitialize();
  bool Start(ThreadPool* workers);
  void Stop();
  bool OnDeviceReset(bool resetSucceeded);
  bool Activate();
  void Deactivate();
  void WaitForDeviceTask();
  // The pending device changes carried out under the request mutex (none
  // without change requests).
  void ApplyDeviceChangesLocked(DeviceChangeHost& host);
  // A frame with nothing in it: begin, the context's idle step, end.
  void PresentEmptyFrame();
  // Adds the mirror view (a render-texture view of a copy of the active
  // camera) to the set; its slot, at the output's size times
  // MirrorScale, is made once and kept until the renderer deactivates.
  // The view's index, -1 without a camera or a slot.
  int32_t SetupMirrorView(ViewSet* views);
  int32_t MirrorSlot() const { return mirrorSlot_; }
  static constexpr uint32_t MirrorViewFlags = 0x130063u;
  static constexpr float MirrorScale = 0.5f;
  static constexpr float MirrorNear = 0.1f;
  static constexpr float MirrorFar = 500.0f;
  // Cleared at activation (the module's flag of the last activation).
  uint8_t activationFlag = 0;
  // The base renderer's answer at deactivation: present an empty frame and
  // resume the device.
  bool resumeOnDeactivate = false;
  platform::DeviceTask* PendingDeviceTask() const { return deviceTask_; }
  ThreadPool* StartedWorkers() const { return workerPool_; }

  // The device change requests that activation and device waits mark (none:
  // nothing is marked), guarded by the request mutex.
  DeviceChangeRequests* changeRequests = nullptr;
  Mutex requestMutex;
  DeviceTaskProgress* taskProgress = nullptr;
  int32_t auxMode = 0;
  // Steps of the preparation task the device is given.
  int32_t deviceTaskSteps = 4;

  // The recorder the step sequence records into; null when none is made
  // (the drawing device takes the frames): the sequence then runs on the
  // renderer's own context, which tracks its state and records nothing.
  platform::RenderDevice* Device() const { return device_; }
  platform::CommandContext* Context() const { return context_; }
  // The back buffer and output surface the sequence names as targets: the
  // recorder's, else records of the renderer's own at the output size with
  // no pixels (a capture on the recording back end takes them as it takes
  // a recorder's, an empty picture).
  platform::Texture* BackBuffer();
  platform::Texture* OutputSurface();
  // The context's frame: the recorder's frame when there is one.
  void BeginContextFrame(uint32_t frame);
  void EndContextFrame();
  bool InContextFrame() const;
  uint32_t ContextFrame() const;
  // The journal of the step sequence (markers, targets, jobs, syncs).
  FrameJournal* Journal() const { return journal_; }
  ViewSet* Views() const { return viewSet_; }
  RenderModules* Modules() const { return modules_; }
  // Puts `modules` in front of the frame's steps (null: the renderer's own
  // plain modules again) and returns the ones it replaced. Modules of a
  // higher layer install themselves here once the renderer exists.
  RenderModules* SetModules(RenderModules* modules) {
    RenderModules* previous = modules_;
    modules_ = modules != nullptr ? modules : &ownModules_;
    return previous;
  }
  const RenderPassJobSet& Jobs() const { return jobs_; }
  ViewHistory* HistoryAt(int32_t viewIndex);
  int32_t HistoryCount() const { return viewHistory_.count; }
  const SlotTargetPair& SlotTargetsAt(int32_t index) const { return slotTargets_[SlotTargetIndex(index)]; }

  // The objects showing the rendered picture (none: no screens).
  ScreenTextureList* screenTextures = nullptr;

  // Camera inputs of the set-up.
  RenderCamera* activeCamera = nullptr;
  // View 1's camera while a camera holds that view (null: none): the run
  // draws it beside the main view, into a picture of its own.
  RenderCamera* secondCamera = nullptr;
  // Whether each frame's set-up adds the mirror view (the frame's picture
  // that the UI's frame images show).
  bool mirrorWanted = false;
  const RenderTextureCamera* renderTextureCameras = nullptr;
  int32_t renderTextureCameraCount = 0;
  // The clock of the timed camera turn (seconds); null: the engine timer.
  double (*clock)() = nullptr;
  // Set-up values read from the global settings each call.
  float nearSetting = 0.1f;
  float farSetting = 2000.0f;

  // State of the renderer.
  ViewPassContext passContext;
  // The full-screen video's planes (luma, the two half-size colour
  // differences, alpha): CPU planes of the renderer's own that the player
  // decodes into and the drawing device samples by version.
  VideoPlane* videoPlanes[4] = {};
  int32_t videoPlaneCount = 0;
  VideoFrameSource* videoPlayer = nullptr;
  int32_t videoWidth = 0;   // the render target size (the planes'); 0: the output size
  int32_t videoHeight = 0;
  // Whether the last frame was a video frame that drew its planes, and
  // where their picture lay in the output's pixels (x0, y0, x1, y1):
  // the frames drawn on the GPU show the same.
  bool videoFrameDrawn = false;
  float videoRect[4] = {};
  RenderTextureSlots renderTextureSlots;
  uint8_t deferredSetupDone = 0;
  uint32_t captureFlags = 1u << 2;
  float turnStartTime = -1.0f;
  float nearDistance = 0.0f;
  float farDistance = 0.0f;
  Matrix4 previousView;
  Matrix4 previousViewProjection;
  Matrix4 previousCamera;
  uint8_t previousValid = 0;
  uint8_t resolved = 0;
  uint8_t timeBudgetFlag = 0;
  // The latest gathered measurements (the time is read by the next frame).
  float passCoverage = 0.0f;
  float passGpuTime = 0.0f;
  bool externalOutput = false;
  Texture* slotColorTarget = nullptr;  // the pair in use, published for slot views
  Texture* slotDepthTarget = nullptr;

  // Events and nodes of the job system that the frame waits for (null: no
  // wait): the deferred set-up, the second frame node, the node before the
  // transparent effects, the particle job.
  SyncEvent* deferredSetupEvent = nullptr;
  SyncEvent* secondFrameEvent = nullptr;
  SyncEvent* transparentWaitEvent = nullptr;
  SyncEvent* particleJobEvent = nullptr;
  // Predecessors of the overlay job (the job the map HUD publishes) and of
  // the opaque clear job.
  CoreJobNode* overlayPredecessor = nullptr;
  CoreJobNode* opaqueClearPredecessor = nullptr;
  // The scene update job's frame context, handed to the deferred set-up.
  void* frameContext = nullptr;

  // Plain function lists of the engine called by the sequence.
  static constexpr int32_t MaxHooks = 8;
  void (*sceneHooks[MaxHooks])(int32_t) = {};
  int32_t sceneHookCount = 0;
  void (*slotHooks[MaxHooks])(int32_t) = {};
  int32_t slotHookCount = 0;
  void (*viewEndHooks[MaxHooks])() = {};
  int32_t viewEndHookCount = 0;

  // The per-frame draw callbacks (editing aids and the like): the render
  // frame job runs them in order after the frame's views, between the
  // device's frame begin and end, under the render lock. A callback is
  // listed once (false when it is listed already or the list is full); a
  // removal waits for a run in progress, so nothing it removed runs after.
  using DrawCallback = void (*)();
  bool AddDrawCallback(DrawCallback callback);
  bool RemoveDrawCallback(DrawCallback callback);
  int32_t DrawCallbackCount() const;
  void RunDrawCallbacks();

  // The pass bodies' hook lists.
  using PassHook = void (*)(platform::CommandContext* context, int32_t value);
  using EffectHook = void (*)(const EffectHookArgs& args, platform::CommandContext* context);
  PassHook passHooksA[MaxHooks] = {};
  int32_t passHookCountA = 0;
  PassHook passHooksB[MaxHooks] = {};
  int32_t passHookCountB = 0;
  EffectHook effectHooks[MaxHooks] = {};
  int32_t effectHookCount = 0;

  // The module text of the view label (the slot number is formatted in).
  const char* viewLabelFormat = "view slot %d";
  char viewLabel[64] = {};

 private:
  class ViewPreparationJob : public CoreJobNode {
   public:
    void Run() override;
    Renderer* renderer = nullptr;
  };

  void Step(RenderStep step, int32_t value = 0, Texture* target = nullptr);
  void ModuleStep(RenderStep step, platform::CommandContext* context, ViewRecord* view, int32_t value = 0,
                  Texture* target = nullptr);
  // The arguments a module step of this pass starts from: the pass, the
  // view, the context, the value and the target.
  RenderStepArgs ModuleStepArgs(platform::CommandContext* context, ViewRecord* view, int32_t value,
                                Texture* target);
  void RunPassHooks(platform::CommandContext* context, int32_t value, PassHook const* hooks, int32_t count);
  void StepRef(RenderStep step, Texture** current, Texture** temporary);
  Texture* Acquire(uint32_t usageFlags, uint32_t targetId, bool held = true);
  void Release(Texture*& target);
  void BeginMarker(uint32_t id);
  void EndMarker(uint32_t id);
  void RenderFirstPass(ViewPassContext& context, RenderPassJob* extraJob);
  void StartViewPreparation();
  void WaitForViewPreparation();
  bool EnsureHistory(int32_t count);
  void ReleaseStaleHistory(const uint8_t* renderedOrdinary);
  void DropSizeKeyUser(uint64_t key);

  // Follows the output size with the pool's base size, and with the
  // renderer's own output records.
  void FollowOutputSize();
  void FollowOutputRecords();

  platform::RenderDevice* device_;
  int32_t outputWidth_ = HeadlessOutputWidth;
  int32_t outputHeight_ = HeadlessOutputHeight;
  // The context without a recorder, its frame and its output records.
  platform::CommandContext ownContext_{nullptr};
  platform::Texture ownBackBuffer_{0x7ffe0011u, "back buffer", 1u};
  platform::Texture ownOutputSurface_{0x7ffe0012u, "output surface", 1u};
  uint32_t ownFrame_ = 0;
  bool inOwnFrame_ = false;
  platform::CommandContext* context_;
  // The installed journal, or the renderer's own (installed while it lives)
  // when none was.
  std::unique_ptr<FrameJournal> ownJournal_;
  FrameJournal* previousJournal_ = nullptr;
  FrameJournal* journal_;
  RenderTargetPool* pool_;
  ViewSet* viewSet_;
  RenderPassJobSet jobs_;
  RenderModules* modules_;
  RenderModules ownModules_;
  EngineArray viewHistory_;  // ViewHistory, one per view index
  SlotTargetPair slotTargets_[SlotTargetPairs];
  ViewPreparationJob viewPreparation_;
  SyncEvent viewPreparationDone_{true, true};
  ThreadPool* preparationPool_ = nullptr;

  mutable Mutex drawCallbackLock_;
  DrawCallback drawCallbacks_[MaxHooks] = {};
  int32_t drawCallbackCount_ = 0;

  platform::DeviceTask* deviceTask_ = nullptr;
  ThreadPool* workerPool_ = nullptr;
  RenderCamera mirrorCamera_;
  int32_t mirrorSlot_ = -1;
  CaptureCallback pendingCapture_;
  CaptureCallback captureCallback_;
  StreamCallback streamCallback_;
  StreamScaleCallback streamScaleCallback_;
  Texture* scaledCapture_ = nullptr;
  Texture* scaledCaptureSource_ = nullptr;
  Texture* streamCopy_ = nullptr;
  Texture* streamScaled_ = nullptr;
  Texture* streamStaging_ = nullptr;
  int32_t streamWidth_ = 0;   // the back buffer size the stream last saw
  int32_t streamHeight_ = 0;
  int32_t streamFactor_ = 0;
  // The reduced size fixed at the stream's first frame (0 x 0: not started).
  int32_t streamReducedWidth_ = 0;
  int32_t streamReducedHeight_ = 0;
  std::vector<uint8_t> streamPixels_;  // a drawn frame's reduced picture
  // Steps 2 to 4 of the stream for a frame of the size.
  enum class StreamChange { None, Started, Resized };
  StreamChange FollowStreamSize(int32_t width, int32_t height);
};

}  // namespace engine
