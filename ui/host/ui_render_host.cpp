/*
 * Hosts the renderer of the UI movie runtime and ties together the lifetimes of the mesh cache,
 * texture manager, surface, default buffer and video planes. Create builds the host, runs
 * InitRenderer and gives the loader a state that points at the texture manager; Destroy clears
 * that state before it shuts the host down. In a frame, BeginFrame and EndFrame bracket the mesh
 * cache's work, and BeginDisplay flushes queued texture uploads before anything is drawn. The
 * upload queue is guarded by uploadLock_.
 */
#include "ui/host/ui_render_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/render/render_device.h"
#include "platform/render/ui_draw_services.h"
#include "render/scenedraw/video_plane.h"
#include "ui/host/ui_host_helpers.h"
#include "ui/host/ui_texture.h"
#include "ui/ui_globals.h"
#include "ui/ui_manager.h"

namespace engine {

namespace {

// The runtime state over the host's texture manager (loader state 14).
class UiTextureManagerState : public UiState {
 public:
  // Keeps a plain pointer and takes no count on the manager, so the loader must drop this state
  // before the host releases the manager.
  explicit UiTextureManagerState(UiTextureManagerBase* manager) : UiState(14), manager(manager) {}
  UiTextureManagerBase* manager;
};

// A setting that is not built, or is zero or negative, gives 0. The sign test keeps a negative
// value from wrapping to a huge unsigned size.
uint32_t SettingOrZero(StartupVariable<IntVariable>& setting) {
  const int32_t value = setting.IsBuilt() ? setting.Value() : 0;
  return value > 0 ? static_cast<uint32_t>(value) : 0u;
}

}  // namespace

UiRenderHost::UiRenderHost() : UiRenderHost(SettingOrZero(uiHostWidthSetting), SettingOrZero(uiHostHeightSetting)) {
  // The plane sizes are read once, here. AcquireVideoPlanes works from these copies, so a later
  // change of the settings does not reach this host.
  videoPlaneSize[0] = uiVideoPlaneWidthSetting.IsBuilt() ? uiVideoPlaneWidthSetting.Value() : 0;
  videoPlaneSize[1] = uiVideoPlaneHeightSetting.IsBuilt() ? uiVideoPlaneHeightSetting.Value() : 0;
}

UiRenderHost::UiRenderHost(uint32_t width, uint32_t height)
    : meshCache(MemoryConfig()), width_(width), height_(height) {
  // The lock is ready before the texture manager is made, since the manager receives the host and
  // with it access to the upload queue.
  uploadLock_.Init();
  textureManager_ = NewUiObject<UiTextureManager>(this);
}

UiRenderHost::~UiRenderHost() {
  {
    // A texture that outlives the host no longer asks it to cancel.
    MutexLock hold(uploadLock_);
    for (UiTexture* texture : pendingUploads_) texture->queued = 0;
    pendingUploads_.clear();
  }
  ReleaseVideoPlanes(true);
  meshCache.EvictAll();
  surface_.Reset();  // before the manager that made it
  if (textureManager_ != nullptr) textureManager_->Release();
  textureManager_ = nullptr;
  // Covers a host that goes without ShutdownRenderer. After ShutdownRenderer the default buffer is
  // already null, so it is not released twice.
  Shutdown();
  uploadLock_.Destroy();
}

void UiRenderHost::QueueUpload(UiTexture* texture) {
  if (texture == nullptr) return;
  MutexLock hold(uploadLock_);
  // A texture is listed once, so several changes before a flush cost a single upload. The list and
  // the queued flag change under the same lock and stay in step.
  if (std::find(pendingUploads_.begin(), pendingUploads_.end(), texture) != pendingUploads_.end()) return;
  pendingUploads_.push_back(texture);
  texture->queued = 1;
}

// The queue holds plain pointers, so a queued texture must be cancelled before it is destroyed, or
// FlushUploads would use a dead one. A texture that is not listed is left alone.
void UiRenderHost::CancelUpload(UiTexture* texture) {
  MutexLock hold(uploadLock_);
  auto at = std::find(pendingUploads_.begin(), pendingUploads_.end(), texture);
  if (at == pendingUploads_.end()) return;
  pendingUploads_.erase(at);
  texture->queued = 0;
}

void UiRenderHost::FlushUploads(platform::CommandContext* context) {
  // Held through the uploads, so a cancel from another thread waits until the queue is done with
  // its texture.
  MutexLock hold(uploadLock_);
  for (UiTexture* texture : pendingUploads_) {
    texture->queued = 0;
    texture->Upload(context);
  }
  pendingUploads_.clear();
}

int32_t UiRenderHost::PendingUploadCount() {
  MutexLock hold(uploadLock_);
  return static_cast<int32_t>(pendingUploads_.size());
}

UiTexture* UiRenderHost::PendingUploadAt(int32_t index) {
  MutexLock hold(uploadLock_);
  return index >= 0 && index < static_cast<int32_t>(pendingUploads_.size()) ? pendingUploads_[static_cast<size_t>(index)]
                                                                             : nullptr;
}

UiRenderHost* UiRenderHost::Create() {
  UiRenderHost* host = NewUiObject<UiRenderHost>();
  if (host == nullptr) return nullptr;
  UiRendererParams params;
  host->InitRenderer(params);
  // Without a UI manager or loader the host is still returned; the loader state is simply not set.
  if (UiManager* manager = GetUiManager(); manager != nullptr && manager->Loader() != nullptr) {
    if (auto* state = NewUiObject<UiTextureManagerState>(host->GetTextureManager())) {
      manager->Loader()->SetState(14, state);
      state->Release();  // the loader keeps its own count
    }
  }
  return host;
}

void UiRenderHost::Destroy(UiRenderHost* host) {
  // Done first, and even for a null host, because the state points at a texture manager that the
  // host's destructor releases.
  if (UiManager* manager = GetUiManager(); manager != nullptr && manager->Loader() != nullptr) {
    manager->Loader()->SetState(14, nullptr);
  }
  if (host == nullptr) return;
  host->ShutdownRenderer();
  host->Release();
}

UiTextureManagerBase* UiRenderHost::GetTextureManager() { return textureManager_; }

// ---------------------------------------------------------------------------
// The module's part over the runtime host

UiMeshCacheParams UiRenderHost::MemoryConfig() {
  // The mesh cache's own values, the ones it is built with.
  return UiMeshCacheParams{0x300000, 0x1000000, 0x300000, 0xa00000, 0x200000, 0x40000, 24, 5, 0x2000, 0x4000, 0x1800};
}

// Differs from MemoryConfig in two values: a memory limit of 12 MiB instead of 16, and a list keep
// limit of 4 MiB instead of 10. Init stores the result in memory_, while meshCache is constructed
// from MemoryConfig.
UiMeshCacheParams UiRenderHost::InitMemoryConfig() {
  UiMeshCacheParams params = MemoryConfig();
  params.memoryLimit = 0xc00000;
  params.listKeepLimit = 0x400000;
  return params;
}

UiDisplayConfig UiRenderHost::DisplayConfig() const {
  UiDisplayConfig config{};
  config.width = width_;
  config.height = height_;
  config.one = 1;
  config.halfHeight = height_ >> 1;
  config.two = 2;
  config.halfWidth = width_ / 2;
  config.halfHeightAgain = height_ / 2;
  config.stageScale = StageScale;
  config.limit = DisplayLimit;
  std::memcpy(config.constant, DisplayConstant, sizeof(config.constant));
  config.flags = 0x101;
  config.last = 1;
  return config;
}

bool UiRenderHost::Init() {
  memory_ = InitMemoryConfig();
  display_ = DisplayConfig();
  initialised_ = true;
  current_ = CurrentObject();  // the old one released
  if (textureManager_ != nullptr) {
    const int32_t size[2] = {static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    surface_ = UiRef<UiObject>::Adopt(textureManager_->CreateSurface(size));
  }
  // Sent last, when the configuration, the current object and the surface are in place for whoever
  // handles the event.
  NotifyEvent(0);
  return true;
}

bool UiRenderHost::Shutdown() {
  current_.Reset();
  if (defaultBuffer_ != nullptr) defaultBuffer_->Release();
  defaultBuffer_ = nullptr;
  // The result tells whether the host was initialised, so a second call in a row gives false.
  const bool was = initialised_;
  initialised_ = false;
  return was;
}

bool UiRenderHost::CreateDefaultBuffer() {
  // The new buffer is made before the old one is released, so a failed allocation leaves the
  // current default buffer in use.
  auto* buffer = new (std::nothrow) UiRenderBuffer(1, 0, 0, this);
  if (buffer == nullptr) return false;
  if (defaultBuffer_ != nullptr) defaultBuffer_->Release();
  defaultBuffer_ = buffer;  // the host's registration keeps the creation count
  return true;
}

UiRenderBuffer* UiRenderHost::CreateBuffer(uint32_t width, uint32_t height) {
  return new (std::nothrow) UiRenderBuffer(0, width, height, this);
}

// ---------------------------------------------------------------------------
// Renderer lifecycle

bool UiRenderHost::InitRenderer(const UiRendererParams&, uint32_t, uint32_t) {
  if (!Init()) return false;
  // A staging area that cannot be made does not fail the initialisation.
  if (meshCache.ResizeStaging(meshCache.Params().stagingSize) && meshCache.Params().reserveSize != 0 &&
      !meshCache.AllocateReserve(meshCache.Params().reserveSize, UiMeshChunk::Reserve, 0)) {
    // A reserve that cannot be had does not fail the initialisation either: the cache is emptied
    // and can still add growth chunks as meshes arrive. When staging fails, the reserve is not
    // attempted.
    meshCache.EvictAll();
  }
  flags |= Initialised;
  return true;
}

bool UiRenderHost::ShutdownRenderer() {
  // A host that is not initialised counts as shut down already, so repeated calls return true and
  // do nothing.
  if ((flags & Initialised) == 0) return true;
  ReleaseVideoPlanes(true);
  meshCache.EvictAll();
  flags &= ~Initialised;
  return Shutdown();
}

bool UiRenderHost::Reinitialize(uint32_t, uint32_t, uint32_t) { return !refuseReinitialize; }

bool UiRenderHost::Suspend() {
  // The flag makes event 2 go out once per suspension, however often Suspend is called.
  if ((flags & Suspended) == 0) {
    NotifyEvent(2);
    flags |= Suspended;
  }
  return true;
}

bool UiRenderHost::Resume(uint32_t a, uint32_t b, uint32_t c) {
  // A refusal leaves Suspended set and sends no event, so a later Resume can still complete the
  // change.
  if (!Reinitialize(a, b, c)) return false;
  if ((flags & Suspended) != 0) {
    NotifyEvent(3);
    flags &= ~Suspended;
  }
  return true;
}

void UiRenderHost::EndStatistics(uint32_t a, uint32_t b, uint32_t c) {
  UiRendererBase::EndStatistics(a, b, c);
  // Without clearStatistics the counters keep adding up from frame to frame.
  if (clearStatistics) {
    drawCalls = 0;
    meshesDrawn = 0;
    trianglesDrawn = 0;
  }
}

void UiRenderHost::BeginFrame(bool draw) {
  UiRendererBase::BeginFrame(draw);
  meshCache.BeginFrame();
}

int32_t UiRenderHost::EndFrame() {
  // Must come before Trim: Trim may free a mapped chunk, and that drops the ranges not yet
  // flushed. Statistics are ended last, after the base class has finished the frame.
  meshCache.EndFrame();
  meshCache.Trim(0, 0, 0);
  const int32_t result = UiRendererBase::EndFrame();
  EndStatistics(0, 0, 0);
  return result;
}

// ---------------------------------------------------------------------------
// Display

void UiRenderHost::BeginDisplay(const UiDisplayRecord& display) {
  originX = static_cast<float>(display.x);
  originY = static_cast<float>(display.y);
  blendMode = 0;
  // Pixels prepared since the last display reach their engine textures
  // before anything of this one is drawn.
  FlushUploads(GetWorkerCommandContext());
  // The viewport is given by its corners, not by a size: a display of 640 x 360 at 100, 50 reaches
  // to 740, 410. The clip rectangle below holds the same four values as floats.
  platform::SetViewport(GetWorkerCommandContext(), display.x, display.y, display.x + display.width,
                        display.y + display.height);
  viewSize_[0] = static_cast<float>(display.viewWidth);
  viewSize_[1] = static_cast<float>(display.viewHeight);
  framePlace.clip[0] = static_cast<float>(display.x);
  framePlace.clip[1] = static_cast<float>(display.y);
  framePlace.clip[2] = static_cast<float>(display.x + display.width);
  framePlace.clip[3] = static_cast<float>(display.y + display.height);
  // A view size of zero or less falls back to the host's own size here, while viewSize_ above
  // keeps the display's figures unchanged.
  framePlace.view[0] = static_cast<float>(display.viewWidth > 0 ? display.viewWidth : static_cast<int32_t>(width_));
  framePlace.view[1] = static_cast<float>(display.viewHeight > 0 ? display.viewHeight : static_cast<int32_t>(height_));
}

void UiRenderHost::EndDisplay() { platform::ResetContextState(GetWorkerCommandContext()); }

// ---------------------------------------------------------------------------
// Video planes

void UiRenderHost::AcquireVideoPlanes() {
  // The first user makes the planes and later ones add to the count, so each acquire needs its own
  // unforced release.
  if (videoPlaneUsers_++ != 0) return;
  // CPU planes of the host's own: the player decodes into them and the
  // drawn UI sends them to the drawing device by version; no device
  // texture is made for them.
  for (int32_t i = 0; i < 4; ++i) {
    // Planes 1 and 2 have half the width and height, rounded down: 1280 x 720 gives 640 x 360.
    // Planes 0 and 3 have the full size.
    const bool half = i == 1 || i == 2;
    const int32_t w = half ? videoPlaneSize[0] >> 1 : videoPlaneSize[0];
    const int32_t h = half ? videoPlaneSize[1] >> 1 : videoPlaneSize[1];
    if (auto* plane = new (std::nothrow) VideoPlane(w, h)) videoPlanes_[videoPlaneCount_++] = plane;
  }
}

void UiRenderHost::ReleaseVideoPlanes(bool forced) {
  // Keeps the count from dropping below zero, and makes the destructor's forced release a no-op
  // after the one in ShutdownRenderer.
  if (videoPlaneUsers_ == 0) return;
  if (!forced && --videoPlaneUsers_ != 0) return;
  for (int32_t i = 0; i < videoPlaneCount_; ++i) {
    delete videoPlanes_[i];
    videoPlanes_[i] = nullptr;
  }
  videoPlaneCount_ = 0;
  // A forced release ignores the remaining users. With the count at zero, their own later releases
  // return at the top.
  if (forced) videoPlaneUsers_ = 0;
}

}  // namespace engine
