// One frame over the views: render-texture views, slot views and the
// ordinary views, the overlay, the frame-end output steps and the release
// of what the frame held; the video frame renderer that replaces it while a
// video plays.
#include <cstdio>
#include <new>

#include "core/events/engine_hooks.h"
#include "core/jobs/job_node.h"
#include "core/scene/scene.h"
#include "core/scene/scene_draw.h"
#include "engine/log.h"
#include "platform/render/texture_register.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/scenedraw/video_plane.h"

namespace engine {

using platform::ClearRecord;
using platform::PipelineOptions;

namespace {

constexpr uint32_t HistoryWord = ElementWordOf<ViewHistory>();
constexpr uint32_t SlotWord = ElementWordOf<RenderTextureSlot>();
constexpr uint32_t FreeIndexWord = 0x8000004;
constexpr uint32_t SizeKeyWord = ElementWordOf<SizeKeyEntry>();


// The nodes of drawn models that show a view texture go to the attach
// hooks; every view draws the whole scene, so each is drawn in every pass.
void AttachViewTextureNodes(uint32_t passes) {
  if (ViewTextureAttachHooks().count == 0 || passes == 0) return;
  Scene* scene = GetGlobalScene();
  if (scene == nullptr || scene->ModelCount() == 0) return;
  const uint64_t mask = passes >= 64 ? ~uint64_t{0} : (uint64_t{1} << passes) - 1;
  for (int32_t slot = 0; slot < Scene::SceneEntrySlots; ++slot) {
    ModelInstance* model = scene->EntryAt(slot);
    if (model == nullptr || !IsModelDrawn(*model)) continue;
    SceneNodeTree& nodes = model->Nodes();
    for (int32_t i = 0; i < nodes.Count(); ++i) {
      SceneNode* node = nodes.At(i);
      if ((node->stateFlags & ViewTextureShowNodeBit) == 0 || node->IsHidden()) continue;
      ViewTextureAttachment attachment{node, mask};
      RunViewTextureAttachHooks(&attachment);
    }
  }
}

}  // namespace

RenderModules::~RenderModules() = default;

void RenderModules::Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) {
  if (platform::RenderDevice* device = renderer.Device()) device->ModuleStep(static_cast<uint32_t>(step), static_cast<uint32_t>(args.value), args.target);
  // The renderer's own outside operations run here too.
  if (step == RenderStep::CaptureTexture) renderer.CaptureTexture(args.target);
  if (step == RenderStep::StreamOutput) renderer.StreamOutput(args.target, args.value != 0);
}

VideoFrameSource::~VideoFrameSource() = default;

bool RenderPassJobSet::Complete() const {
  const RenderPassJob* all[] = {geometryPre, geometry,    slices[0],     slices[1],     slices[2],
                                          extraScene[0], extraScene[1], cascades[0], cascades[1], cascades[2],
                                          overlay,     opaqueClear, sceneSplit[0], sceneSplit[1], sceneC,
                                          sceneD,      fullSceneE,  fullSceneF};
  for (const RenderPassJob* job : all) {
    if (job == nullptr) return false;
  }
  return true;
}

Renderer::Renderer(platform::RenderDevice* device, ViewSet* viewSet, const RenderPassJobSet& jobs,
                   RenderModules* modules)
    : device_(device),
      context_(device != nullptr ? device->Context() : &ownContext_),
      journal_(GetFrameJournal()),
      pool_(nullptr),
      viewSet_(viewSet),
      jobs_(jobs),
      modules_(modules != nullptr ? modules : &ownModules_) {
  if (journal_ == nullptr) {
    ownJournal_ = std::make_unique<FrameJournal>(outputWidth_, outputHeight_);
    journal_ = ownJournal_.get();
    previousJournal_ = SetFrameJournal(journal_);
  }
  pool_ = journal_->Pool();
  FollowOutputRecords();
  viewPreparation_.renderer = this;
  viewHistory_.Reserve(ViewSet::Capacity, HistoryWord);
  renderTextureSlots.slots.Reserve(4, SlotWord);
  renderTextureSlots.freeIndices.Reserve(4, FreeIndexWord);
  renderTextureSlots.sizeKeys.Reserve(4, SizeKeyWord);
}

Renderer::~Renderer() {
  ReleaseViewHistory();
  for (SlotTargetPair& pair : slotTargets_) {
    Release(pair.colour);
    Release(pair.depth);
  }
  ReleaseVideoPlanes();
  ReleaseAllRenderTextureSlots();
  ReleaseScaledCapture();
  ReleaseStreamTextures();
  if (deviceTask_ != nullptr) deviceTask_->Release();
  // The measurement queries belong to this device; a later renderer makes
  // its own.
  ReleasePassStatisticsSlots(GetPassStatisticsSlots(), device_);
  viewHistory_.Free();
  renderTextureSlots.slots.Free();
  renderTextureSlots.freeIndices.Free();
  renderTextureSlots.sizeKeys.Free();
  if (ownJournal_ != nullptr && GetFrameJournal() == ownJournal_.get()) SetFrameJournal(previousJournal_);
}

void Renderer::FollowOutputSize() { pool_->SetBaseSize(outputWidth_, outputHeight_); }

void Renderer::FollowOutputRecords() {
  ownBackBuffer_.SetSize(outputWidth_, outputHeight_, 1, 1);
  ownOutputSurface_.SetSize(outputWidth_, outputHeight_, 1, 1);
}

platform::Texture* Renderer::BackBuffer() { return device_ != nullptr ? device_->BackBuffer() : &ownBackBuffer_; }

platform::Texture* Renderer::OutputSurface() {
  return device_ != nullptr ? device_->OutputSurface() : &ownOutputSurface_;
}

bool Renderer::SetOutputSize(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > MaxOutputSide || height > MaxOutputSide) return false;
  outputWidth_ = width;
  outputHeight_ = height;
  FollowOutputRecords();
  // A recorder's records follow; the device change requests' size is the
  // output's, so a requested reset keeps it.
  if (device_ != nullptr) device_->Reset(width, height, -1, nullptr, false);
  MutexLock lock(requestMutex);
  if (changeRequests != nullptr) {
    changeRequests->outputWidth = width;
    changeRequests->outputHeight = height;
  }
  return true;
}

Matrix4 ConvertMatrix(const Matrix4& m) { return m; }
Matrix4 AdjustMatrix(const Matrix4& m) { return m; }

// ---------------------------------------------------------------------------
// History

ViewHistory* Renderer::HistoryAt(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < viewHistory_.count ? &ArrayAt<ViewHistory>(viewHistory_, viewIndex) : nullptr;
}

bool Renderer::EnsureHistory(int32_t count) {
  if (viewHistory_.count >= count) return true;
  return viewHistory_.Resize(count, HistoryWord);
}

void Renderer::ReleaseViewHistory() {
  for (int32_t i = 0; i < viewHistory_.count; ++i) {
    ViewHistory& history = ArrayAt<ViewHistory>(viewHistory_, i);
    Release(history.outputTarget);
    for (Texture*& target : history.viewTextureResults) Release(target);
    for (Texture*& target : history.temporalResults) Release(target);
  }
}

// History left by views that were not rendered as ordinary views in this
// frame would stay held for good: it goes back to the pool.
void Renderer::ReleaseStaleHistory(const uint8_t* renderedOrdinary) {
  for (int32_t i = 0; i < viewHistory_.count; ++i) {
    if (i < ViewSet::Capacity && renderedOrdinary[i] != 0) continue;
    ViewHistory& history = ArrayAt<ViewHistory>(viewHistory_, i);
    Release(history.outputTarget);
    for (Texture*& target : history.viewTextureResults) Release(target);
    for (Texture*& target : history.temporalResults) Release(target);
  }
}

// ---------------------------------------------------------------------------
// View preparation

void Renderer::ViewPreparationJob::Run() {
  // It runs beside the views being drawn, whose pass context the frame
  // changes meanwhile: the step names no view and no pass.
  const RenderStepArgs args;
  renderer->Modules()->Step(*renderer, RenderStep::ViewPreparation, args);
  renderer->viewPreparationDone_.Set();
}

void Renderer::StartViewPreparation() {
  viewPreparationDone_.Reset();
  preparationPool_ = nullptr;
  ThreadPool* pool = WorkerPool;
  if (pool != nullptr) {
    viewPreparation_.Reset();
    viewPreparation_.ArmCompletion();
    if (pool->Submit(&viewPreparation_)) {
      preparationPool_ = pool;
      return;
    }
  }
  viewPreparation_.Run();
}

// A worker that waits here runs the pool's queued work meanwhile, so the
// preparation finishes even when every other worker is busy.
void Renderer::WaitForViewPreparation() {
  if (preparationPool_ != nullptr) {
    preparationPool_->WaitForNode(&viewPreparation_);
  } else {
    viewPreparationDone_.Wait(SyncEvent::Infinite);
  }
}

// ---------------------------------------------------------------------------
// Render-texture slots

namespace {

// The module's render-texture names: prefix, exact size and slot index.
constexpr const char* RenderTexturePrefix = "render texture";
constexpr uint32_t RenderTextureUsage = 0x30;
constexpr int32_t RenderTextureFormat = 27;
constexpr int32_t MaxRenderTextureSize = 16384;

uint32_t RoundTo128(uint32_t x) { return (x + 127u) / 128u * 128u; }

}  // namespace

uint64_t RenderTextureSizeKey(int32_t width, int32_t height) {
  return RenderTargetPool::MakeKey(static_cast<int32_t>(RoundTo128(static_cast<uint32_t>(width))),
                                             static_cast<int32_t>(RoundTo128(static_cast<uint32_t>(height))));
}

uint64_t ScaledSizeKey(const int32_t size[2], int32_t factor) {
  return RenderTextureSizeKey(factor * size[0], factor * size[1]);
}

int32_t Renderer::CreateRenderTextureSlot(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > MaxRenderTextureSize || height > MaxRenderTextureSize) return -1;
  RenderTextureSlots& slots = renderTextureSlots;
  const uint64_t key = RenderTextureSizeKey(width, height);

  // 1. The size key, shared by every slot that rounds to it.
  SizeKeyEntry* entry = nullptr;
  for (int32_t i = 0; i < slots.sizeKeys.count && entry == nullptr; ++i) {
    if (ArrayAt<SizeKeyEntry>(slots.sizeKeys, i).key == key) entry = &ArrayAt<SizeKeyEntry>(slots.sizeKeys, i);
  }
  if (entry == nullptr) {
    const SizeKeyEntry added{key, 0};
    entry = static_cast<SizeKeyEntry*>(slots.sizeKeys.Grow(SizeKeyWord, &added));
    if (entry == nullptr) return -1;
    // A new size is news, not a fault: an info line, so that a healthy run
    // shows no warning for it.
    LogDirect(0, 3, "render", "CreateRenderTextureSlot", "render texture size key %ux%u",
              RoundTo128(static_cast<uint32_t>(width)), RoundTo128(static_cast<uint32_t>(height)));
    pool_->AddKey(key);
  }
  ++entry->users;

  // 2. The index: a released one first.
  int32_t index = -1;
  if (slots.freeIndices.count > 0) {
    index = ArrayAt<int32_t>(slots.freeIndices, slots.freeIndices.count - 1);
    --slots.freeIndices.count;
  } else if (slots.slots.Grow(SlotWord) != nullptr) {
    index = slots.slots.count - 1;
    ArrayAt<RenderTextureSlot>(slots.slots, index) = RenderTextureSlot{};
  }

  // 3. The texture at the exact size.
  Texture* texture = nullptr;
  if (index >= 0) {
    char name[96];
    std::snprintf(name, sizeof name, "%s %dx%d %d", RenderTexturePrefix, width, height, index);
    texture = platform::GetTextureRegister()->CreateTexture(name, RenderTextureUsage, 1, nullptr);
    if (texture != nullptr && drawingDeviceDraws) {
      texture->SetSize(width, height, 1, RenderTextureFormat);
    } else if (texture != nullptr && !texture->SetStorage(RenderTextureFormat, width, height, 1)) {
      platform::GetTextureRegister()->DestroyTexture(texture);
      texture = nullptr;
    }
  }
  if (texture == nullptr) {
    // Nothing to render into: the index and the key's user go back, so a
    // failed request leaks neither.
    if (index >= 0) slots.freeIndices.Grow(FreeIndexWord, &index);
    DropSizeKeyUser(key);
    return -1;
  }

  // 4.
  RenderTextureSlot& slot = ArrayAt<RenderTextureSlot>(slots.slots, index);
  slot.texture = texture;
  slot.key = key;
  slot.pending = 0;
  slot.releaseRequested = 0;
  return index;
}

void Renderer::DropSizeKeyUser(uint64_t key) {
  RenderTextureSlots& slots = renderTextureSlots;
  for (int32_t i = 0; i < slots.sizeKeys.count; ++i) {
    SizeKeyEntry& entry = ArrayAt<SizeKeyEntry>(slots.sizeKeys, i);
    if (entry.key != key) continue;
    if (--entry.users <= 0) {
      pool_->RemoveKey(entry.key);
      slots.sizeKeys.RemoveAt(i, 1, SizeKeyWord);
    }
    return;
  }
}

Texture* Renderer::GetRenderTexture(int32_t index) {
  const RenderTextureSlot* slot = renderTextureSlots.At(index);
  return slot != nullptr ? slot->texture : nullptr;
}

uint64_t Renderer::GetRenderTextureKey(int32_t index) {
  const RenderTextureSlot* slot = renderTextureSlots.At(index);
  return slot != nullptr ? slot->key : ~uint64_t{0};
}

void Renderer::RequestRenderTextureRelease(int32_t index) {
  if (RenderTextureSlot* slot = renderTextureSlots.At(index); slot != nullptr && slot->texture != nullptr) {
    slot->releaseRequested = 1;
  }
}

void Renderer::ReleaseRequestedRenderTextureSlots() {
  RenderTextureSlots& slots = renderTextureSlots;
  for (int32_t i = 0; i < slots.slots.count; ++i) {
    RenderTextureSlot& slot = ArrayAt<RenderTextureSlot>(slots.slots, i);
    if (slot.releaseRequested != 0 && slot.pending == 0) ReleaseRenderTextureSlot(i);
  }
  for (int32_t i = 0; i < slots.slots.count; ++i) ArrayAt<RenderTextureSlot>(slots.slots, i).pending = 0;
}

void Renderer::ReleaseRenderTextureSlot(int32_t index) {
  RenderTextureSlot* slot = renderTextureSlots.At(index);
  if (slot == nullptr || slot->key == ~uint64_t{0}) return;  // free already: its index is on the stack once
  DropSizeKeyUser(slot->key);
  Texture* texture = slot->texture;
  slot->texture = nullptr;
  slot->key = ~uint64_t{0};
  slot->releaseRequested = 0;
  slot->pending = 0;
  if (texture != nullptr) platform::GetTextureRegister()->DestroyTexture(texture);
  renderTextureSlots.freeIndices.Grow(FreeIndexWord, &index);
}

void Renderer::ReleaseAllRenderTextureSlots() {
  RenderTextureSlots& slots = renderTextureSlots;
  // Every slot goes, pending or not: its texture would otherwise be left
  // to the manager with no slot to find it by.
  for (int32_t i = 0; i < slots.slots.count; ++i) ReleaseRenderTextureSlot(i);
  slots.slots.count = 0;
  slots.freeIndices.count = 0;
}

// ---------------------------------------------------------------------------
// Video planes

void Renderer::ReleaseVideoPlanes() {
  for (VideoPlane*& plane : videoPlanes) {
    delete plane;
    plane = nullptr;
  }
  videoPlaneCount = 0;
}

bool Renderer::CreateVideoPlanes() {
  const int32_t width = SceneWidth();
  const int32_t height = SceneHeight();
  // The player decodes into CPU planes of the renderer's own and the
  // drawing device samples them by version (render/scenedraw/video_frames.h):
  // nothing of them is made on the recorder.
  for (int32_t i = 0; i < 4; ++i) {
    const bool half = i == 1 || i == 2;
    const int32_t w = half ? (width / 2 > 0 ? width / 2 : 1) : width;
    const int32_t h = half ? (height / 2 > 0 ? height / 2 : 1) : height;
    auto* plane = w > 0 && h > 0 ? new (std::nothrow) VideoPlane(w, h) : nullptr;
    if (plane == nullptr || plane->Pixels() == nullptr) {
      delete plane;
      ReleaseVideoPlanes();
      return false;
    }
    videoPlanes[i] = plane;
  }
  videoPlaneCount = 4;
  return true;
}

void Renderer::RenderVideoFrame() {
  videoFrameDrawn = false;
  FollowOutputSize();
  if (videoPlayer == nullptr) return;
  const ClearRecord zero;
  context_->BeginScope();
  RenderTargetSet backBuffer;
  backBuffer.colours[0] = BackBuffer();
  context_->SetRenderTargetSet(&backBuffer);
  context_->Clear(1, &zero);
  if (videoPlayer->Finished()) {
    context_->EndScope();
    if (!videoPlayer->Stopped()) videoPlayer->Stop();
    return;
  }
  if (videoPlaneCount == 0 && !CreateVideoPlanes()) {
    context_->EndScope();
    return;
  }
  const float scale[2] = {1.0f, 1.0f};
  videoPlayer->DecodeFrame(context_, 0, videoPlanes, scale);
  // The drawing device draws the planes over this rectangle of the output
  // (render/scenedraw/video_frames.h): the output's width, the scene's
  // height in the middle of the output's (black bands above and below when
  // the output is taller); the recorder is given no draw.
  const float width = static_cast<float>(outputWidth_);
  const int32_t top = outputHeight_ / 2 - SceneHeight() / 2;
  const float t = static_cast<float>(top);
  const float bottom = t + static_cast<float>(SceneHeight());
  videoFrameDrawn = true;
  videoRect[0] = 0.0f, videoRect[1] = t, videoRect[2] = width, videoRect[3] = bottom;
  Step(RenderStep::OutputEnd, 1);
  Step(RenderStep::OutputEnd, 2);
  context_->EndScope();
}

// ---------------------------------------------------------------------------
// The overlay and the frame-end captures

void Renderer::PrepareOverlay(uint32_t frameFlags, ViewPassContext* pass, Texture* mask) {
  if ((frameFlags & 1) == 0 || pass == nullptr) return;
  const RenderSettings& settings = GetRenderSettings();
  Texture* overlayTarget = settings.pooledOverlay ? Acquire(0, 124, false) : BackBuffer();
  Texture* second = Acquire(0x800000, 74, false);
  *pass = ViewPassContext{};
  pass->frameTarget = mask;
  RenderTargetSet overlaySet;
  overlaySet.colours[0] = overlayTarget;
  overlaySet.colours[1] = second;
  jobs_.overlay->Prepare(0, &overlaySet, pass);
}

void Renderer::FinishOverlay(uint32_t frameFlags) {
  if ((frameFlags & 1) == 0) return;
  const RenderSettings& settings = GetRenderSettings();
  if (!jobs_.overlay->IsPending()) jobs_.overlay->Submit(WorkerPool, settings.overlayJob, overlayPredecessor);
  // The same ids give the targets the job was prepared with.
  Texture* mask = Acquire(0x800000, 74);
  Texture* pooledOverlay = settings.pooledOverlay ? Acquire(0, 124) : nullptr;
  jobs_.overlay->Finish();
  if (settings.pooledOverlay) {
    if (externalOutput) {
      Step(RenderStep::OverlayExternalPrepare, 0, pooledOverlay);
    } else {
      RenderTargetSet backBuffer;
      backBuffer.colours[0] = BackBuffer();
      context_->SetRenderTargetSet(&backBuffer);
    }
    // The drawing device's UI pass draws the overlay over the picture:
    // nothing is composed here.
    Release(pooledOverlay);
  }
  Release(mask);
  context_->StageMark(9);
}

void Renderer::FinishFrameCaptures() {
  if ((captureFlags & (1u << 3)) != 0) Step(RenderStep::CaptureTexture, 0, BackBuffer());
  Step(RenderStep::StreamOutput, 1, BackBuffer());
}

// ---------------------------------------------------------------------------
// RenderFrame

void Renderer::RenderFrame(uint32_t frameFlags) {
  FollowOutputSize();
  const uint32_t viewCount = viewSet_->viewCount;

  // 1.
  videoFrameDrawn = false;
  Step(RenderStep::FrameListener, static_cast<int32_t>(frameFlags));
  ReleaseVideoPlanes();
  for (SlotTargetPair& pair : slotTargets_) pair = SlotTargetPair{};
  slotColorTarget = nullptr;
  slotDepthTarget = nullptr;
  externalOutput = false;
  journal_->BeginViews();
  Step(RenderStep::ParticleFrameStart);

  // 2. View preparation.
  journal_->BeginMarker(125);
  StartViewPreparation();
  journal_->EndMarker(125);

  // The view textures of the frame: the nodes that show one, then the
  // textures they get (each view's pass draws its sources, the frame's end
  // takes them back).
  AttachViewTextureNodes(viewCount);
  RunViewTextureAssignHooks(static_cast<int32_t>(viewCount));

  // 3. Render-texture views.
  if (renderTextureCameraCount > 0) {
    for (uint32_t i = 0; i < viewCount; ++i) {
      const ViewRecord& view = viewSet_->views[i];
      if ((view.viewFlags & ViewRenderTexture) == 0) continue;
      const RenderTextureSlot* slot = renderTextureSlots.At(view.renderTextureIndex);
      pool_->PushKey(slot != nullptr ? slot->key : ~uint64_t{0});
      passContext = ViewPassContext{};
      passContext.frameTarget = Acquire(4, 41);
      RenderView(frameFlags, static_cast<int32_t>(i));
      Release(passContext.frameTarget);
      pool_->PopKey();
    }
  }

  // 4. Slot views.
  for (uint32_t i = 0; i < viewCount; ++i) {
    const ViewRecord& view = viewSet_->views[i];
    if ((view.viewFlags & ViewSlot) == 0) continue;
    SlotTargetPair& pair = slotTargets_[SlotTargetIndex(view.slot)];
    // A second slot view on the same entry takes the entry over: the pair
    // held there goes back first, so every pair is given back once.
    Release(pair.colour);
    Release(pair.depth);
    pair.colour = Acquire(0x20020, 120);
    pair.depth = Acquire(0x4000020, 122);
    slotColorTarget = pair.colour;
    slotDepthTarget = pair.depth;
    passContext = ViewPassContext{};
    RenderView(frameFlags, static_cast<int32_t>(i));
  }

  // 5.
  Texture* sharedMask = Acquire(4, 41);

  // 6. Overlay job.
  PrepareOverlay(frameFlags, &passContext, sharedMask);

  // 7. Ordinary views.
  uint8_t renderedOrdinary[ViewSet::Capacity] = {};
  EnsureHistory(static_cast<int32_t>(viewCount));
  for (uint32_t i = 0; i < viewCount; ++i) {
    const ViewRecord& view = viewSet_->views[i];
    if ((view.viewFlags & NotOrdinaryViewMask) != 0) continue;
    passContext = ViewPassContext{};
    passContext.frameTarget = sharedMask;
    ViewHistory* history = HistoryAt(static_cast<int32_t>(i));
    if (history != nullptr) {
      passContext.resolveSource = history->outputTarget;
      for (int32_t k = 0; k < 4; ++k) {
        passContext.viewTextureHistory[k] = history->viewTextureResults[k];
        passContext.temporalHistory[k] = history->temporalResults[k];
      }
      *history = ViewHistory{};
    }
    SlotTargetPair& pair = slotTargets_[SlotTargetIndex(static_cast<int32_t>(i))];
    if (pair.colour == nullptr) {
      Release(pair.depth);
      pair.colour = Acquire(0x20020, 120);
      pair.depth = Acquire(0x4000020, 122);
    }
    slotColorTarget = pair.colour;
    slotDepthTarget = pair.depth;
    RenderView(frameFlags, static_cast<int32_t>(i));
    renderedOrdinary[i] = 1;
    if (history != nullptr) {
      history->outputTarget = passContext.outputTarget;
      RenderTargetPool::SetRetained(history->outputTarget, true);
      for (int32_t k = 0; k < 4; ++k) {
        // A bit-6 view's default textures are not pool targets and are not kept.
        Texture* viewTexture = passContext.viewTextureResults[k];
        history->viewTextureResults[k] = viewTexture != nullptr && viewTexture->pooled ? viewTexture : nullptr;
        history->temporalResults[k] = passContext.temporalResults[k];
        RenderTargetPool::SetRetained(history->viewTextureResults[k], true);
        RenderTargetPool::SetRetained(history->temporalResults[k], true);
      }
    }
  }
  ReleaseStaleHistory(renderedOrdinary);

  // 8. and 9. The overlay.
  FinishOverlay(frameFlags);

  // 10. External output.
  if (externalOutput) {
    journal_->SyncBegin(0, 0, 9);
    context_->SelectExternalOutput(true);
    Step(RenderStep::PresentConversion, 4, OutputSurface());
    context_->FinishOutput();
    journal_->SyncBegin(0, 1, 10);
    journal_->SyncBegin(0, 1, 1);
    journal_->SyncEnd(0, 1, 9);
  }

  // 11. Captures.
  FinishFrameCaptures();

  // 12.
  journal_->EndViews();
  FinishDeferredSetup(true);

  // 13.
  for (SlotTargetPair& pair : slotTargets_) {
    Release(pair.colour);
    Release(pair.depth);
  }
  slotColorTarget = nullptr;
  slotDepthTarget = nullptr;
  Release(sharedMask);

  // 14. Render-texture slots.
  ReleaseRequestedRenderTextureSlots();
  RunViewTextureResetHooks();

  // Every view waited for the view preparation; a frame without views
  // waits here, so the node has completed before the next frame reuses it.
  WaitForViewPreparation();
  preparationPool_ = nullptr;
}

}  // namespace engine
