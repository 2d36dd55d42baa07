#include "ui/host/ui_host_module.h"

#include <atomic>
#include <optional>

#include "core/globals/config_variable.h"
#include "core/startup/dedicated_host_run.h"
#include "platform/render/render_device.h"
#include "platform/render/ui_draw_services.h"
#include "platform/uimovie/ui_font.h"
#include "render/frame/ui_pass.h"
#include "render/scenedraw/ui_draws.h"
#include "ui/host/ui_render_host.h"
#include "ui/host/ui_texture.h"
#include "ui/ui_manager.h"
#include "ui/ui_view.h"

namespace engine {

namespace {

constexpr uint8_t PauseBits = 0x3;

// Held while a thread issues the host's draws: the focused view's (the UI
// render job) and the views the map HUD draws into layers (the front end's
// render step) may come from two threads, and the host's draw state and the
// draw target take one at a time. Taken after the view's own lock, never
// before it.
Mutex& IssueLock() {
  static Mutex lock;
  return lock;
}

// The font file the UI's text is shaped and rasterised from.
StringVariable g_fontFile(InlineRegistered, "ui.fontFile", UiDefaultFontFile);

UiRenderHost* g_host = nullptr;
UiHostFrameStats g_stats;

Mutex& OverlayLock() {
  static Mutex lock;
  return lock;
}
UiOverlayRenderer* g_overlay = nullptr;  // under OverlayLock

UiImageCallable& ImageCallable() {
  static UiImageCallable callable;
  return callable;
}

void DrawFocusedView(UiRenderHost* host, UiManager* manager, platform::CommandContext* context,
                     platform::Texture* frameTexture) {
  // The screen lock first, then the focused view's lock and the manager's
  // view lock in the UI's order; focus may move while neither is held.
  MutexLock hold(manager->ScreenLock());
  std::optional<UiPickedView> picked;
  {
    MutexLock holdViews(manager->ViewLock());
    if (manager->focusedView != nullptr) picked.emplace(*manager->focusedView);
  }
  if (!picked) return;
  UiViewManagerLock holdView(picked->Lock());
  UiView* view = picked->Get();
  if ((manager->pauseFlags & PauseBits) != 0 || view == nullptr || view != manager->focusedView || !view->IsReady()) {
    return;
  }
  MutexLock holdIssue(IssueLock());
  host->frameTexture = frameTexture;
  if (context != nullptr) context->BeginScope();
  host->clearStatistics = 1;
  host->BeginFrame(true);
  if (view->PrepareDraw(host->GetRenderer(), 0) && view->GetDrawList() != nullptr) {
    host->DrawList(*view->GetDrawList());
  }
  g_stats.draws = host->drawCalls;
  g_stats.meshes = host->meshesDrawn;
  g_stats.triangles = host->trianglesDrawn;
  ++g_stats.frames;
  host->EndFrame();
  if (context != nullptr) context->EndScope();
}

// One view's draws, over the frame or into the layer `layer` (null: the
// frame's).
int32_t DrawView(UiView* view, bool draw, const void* layer, int32_t width, int32_t height) {
  UiRenderHost* host = g_host;
  if (host == nullptr) return 0;
  std::optional<MutexLock> holdView;
  if (view != nullptr) holdView.emplace(view->Lock());
  MutexLock holdIssue(IssueLock());
  UiDrawTarget* target = layer != nullptr ? GetUiDrawTarget() : nullptr;
  const bool inLayer = target != nullptr && target->BeginLayer(layer, width, height);
  // Without a layer to draw into, a view meant for one draws nowhere (not
  // over the frame).
  const bool drawn = draw && (layer == nullptr || inLayer);
  host->clearStatistics = 1;
  host->BeginFrame(drawn);
  if (view != nullptr && view->PrepareDraw(host->GetRenderer(), 0) && drawn && view->GetDrawList() != nullptr) {
    host->DrawList(*view->GetDrawList());
  }
  const int32_t result = host->EndFrame();
  if (target != nullptr) target->EndLayer();
  return result;
}

// Data requests end on whichever thread drops them last.
std::atomic<int32_t> g_loadsInProgress{0};

}  // namespace

void UiHostModule::BeginLoading() { g_loadsInProgress.fetch_add(1, std::memory_order_relaxed); }

void UiHostModule::EndLoading() {
  int32_t loads = g_loadsInProgress.load(std::memory_order_relaxed);
  while (loads > 0 && !g_loadsInProgress.compare_exchange_weak(loads, loads - 1, std::memory_order_relaxed)) {
  }
}

int32_t UiHostModule::LoadsInProgress() { return g_loadsInProgress.load(std::memory_order_relaxed); }

UiImageCallable& GetUiImageCallable() { return ImageCallable(); }
UiRenderHost* GetUiRenderHost() { return g_host; }
UiHostFrameStats GetUiHostFrameStats() { return g_stats; }

UiOverlayRenderer* SetUiOverlayRenderer(UiOverlayRenderer* overlay) {
  MutexLock hold(OverlayLock());
  UiOverlayRenderer* previous = g_overlay;
  g_overlay = overlay;
  return previous;
}

UiOverlayRenderer* GetUiOverlayRenderer() {
  MutexLock hold(OverlayLock());
  return g_overlay;
}

bool UiHostModule::Init(ServiceRegistry*) {
  UiRenderHost* host = UiRenderHost::Create();
  if (host != nullptr) host->AddRef();  // the global's own reference
  if (g_host != nullptr) g_host->Release();
  g_host = host;
  ImageCallable() = nullptr;
  ImageCallable() = [](const TextRef& name) { return UiHostModule::CreateImageByName(name); };
  AddUiRenderCallback(&UiHostModule::RenderFrame);
  // A file that is no usable font logs its error here, once, and the text
  // falls back to the default font.
  UseUiFontFile(g_fontFile.Value().View());
  // A failed allocation leaves the global null; the module still starts.
  return true;
}

void UiHostModule::Shutdown(ServiceRegistry*) {
  // Nothing may draw or ask for images once the host is gone.
  RemoveUiRenderCallback(&UiHostModule::RenderFrame);
  ImageCallable() = nullptr;
  if (UiManager* manager = GetUiManager()) manager->ReleaseRuntimeObjects();
  UiRenderHost* host = g_host;
  g_host = nullptr;
  UiRenderHost::Destroy(host);         // the creation reference
  if (host != nullptr) host->Release();  // the global's
  // The workers' contexts were made for the host's drawing.
  platform::ReleaseWorkerContexts(platform::GetRenderDevice());
  g_stats = UiHostFrameStats();
}

void UiHostModule::RenderFrame(platform::CommandContext* context, platform::Texture* frameTexture) {
  UiRenderHost* host = g_host;
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  // A dedicated host shows its frames to nobody: the focused view's
  // preparation (text shaping, glyphs, draw lists) is left out there.
  if (host != nullptr && !IsDedicatedHostRun()) DrawFocusedView(host, manager, context, frameTexture);
  // The overlay's mutex is taken outermost; the view lock and the screen
  // lock follow one after the other, never both at once.
  MutexLock holdOverlay(OverlayLock());
  UiOverlayRenderer* overlay = g_overlay;
  if (overlay == nullptr || (manager->pauseFlags & PauseBits) != 0) return;
  overlay->Prepare();
  {
    MutexLock holdViews(manager->ViewLock());
    overlay->Update(true);
  }
  {
    MutexLock holdScreen(manager->ScreenLock());
    if (host != nullptr) host->frameTexture = frameTexture;
    if (context != nullptr) context->BeginScope();
    overlay->Draw();
    if (context != nullptr) context->EndScope();
  }
  overlay->Finish();
}

int32_t UiHostModule::RenderView(UiView* view, bool draw) { return DrawView(view, draw, nullptr, 0, 0); }

int32_t UiHostModule::RenderViewInto(UiView* view, const void* layer, int32_t width, int32_t height) {
  return layer != nullptr ? DrawView(view, true, layer, width, height) : 0;
}

void UiHostModule::AcquireVideoPlanes() {
  if (g_host != nullptr) g_host->AcquireVideoPlanes();
}

void UiHostModule::ReleaseVideoPlanes() {
  if (g_host != nullptr) g_host->ReleaseVideoPlanes(false);
}

UiTexture* UiHostModule::CreateImageByName(const TextRef& name) {
  UiRenderHost* host = g_host;
  if (host == nullptr || host->TextureManager() == nullptr) return nullptr;
  EngineString text(name.View());
  return static_cast<UiTexture*>(host->TextureManager()->CreateTextureByName(text.CStr()));
}

}  // namespace engine
