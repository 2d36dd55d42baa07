#include "render/scene/scene_module.h"

#include <cstdio>
#include <new>

#include "core/startup/module_support.h"
#include "core/startup/program_entry.h"
#include "engine/application.h"
#include "engine/log.h"
#include "platform/render/render_device.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/scene/environment_blend.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/render_pass_jobs.h"
#include "render/scene/scene_library.h"
#include "render/scene/scene_settings.h"

namespace engine {

namespace {

struct SceneModuleState {
  SceneFrontEnd frontEnd;
  platform::RenderDevice* ownDevice = nullptr;
  platform::RenderDevice* previousDevice = nullptr;
  SceneFrameState sceneFrame;
  ViewSet views;
  RenderCamera camera;
  Application* application = nullptr;
  PeriodicRenderNode* periodic = nullptr;
  bool libraryStarted = false;
};

SceneModuleState* g_state = nullptr;

const char* const kFatalTitle = "Scene";
const char* const kFatalText = "The render front end could not be created.";

template <class T, class... Args>
T* NewEngineObject(Args&&... args) {
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  return memory != nullptr ? ::new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

template <class T>
void DeleteEngineObject(T*& object) {
  if (object == nullptr) return;
  T* doomed = object;
  object = nullptr;
  doomed->~T();
  EngineFree(doomed);
}

// The view set-up before each frame.
void PrepareViews(void* context) {
  SceneModuleState* state = static_cast<SceneModuleState*>(context);
  Renderer* renderer = state->frontEnd.renderer;
  ViewSet& views = state->views;
  views.Clear();
  views.frameParity = static_cast<int32_t>(state->frontEnd.frameJob->frameCounter);
  renderer->nearSetting = NearDistanceSetting.Value();
  renderer->farSetting = FarDistanceSetting.Value();
  renderer->videoWidth = RenderTargetWidthSetting.Value();
  renderer->videoHeight = RenderTargetHeightSetting.Value();
  renderer->SetupViews(&views, false);
}

platform::Texture* ModuleSlotColorTarget() {
  return g_state != nullptr && g_state->frontEnd.renderer != nullptr ? g_state->frontEnd.renderer->GetSlotColorTarget()
                                                                     : nullptr;
}

const LogSite kFrameReport(3, "render", "{}");

void ReportFrame(Application&) {
  if (g_state == nullptr || g_state->frontEnd.device == nullptr) return;
  const platform::FrameReport& report = g_state->frontEnd.device->LastReport();
  char line[96];
  FormatFrameReport(line, sizeof(line), report.frame, report.markers, report.targetsUsed);
  kFrameReport.Log({line});
}

void StopLibrary() {
  SceneLibrary::Shutdown(nullptr);
  UnregisterScreenshotHandler();
  UnregisterRendererFunctions();
  QueryDispatcher::Shutdown();
  UnregisterSensorClassHandlers();
  StopModuleEnvironmentBlend();
  TextureRequestRegistry::Shutdown();
}

}  // namespace

int32_t FormatFrameReport(char* out, int32_t size, uint32_t frame, int32_t passes, int32_t targets) {
  if (out == nullptr || size <= 0) return 0;
  const int written = std::snprintf(out, static_cast<size_t>(size), "frame %u: %d passes, %d targets", frame, passes, targets);
  return written < 0 ? 0 : (written < size ? written : size - 1);
}

const SceneFrontEnd* GetSceneFrontEnd() { return g_state != nullptr ? &g_state->frontEnd : nullptr; }

bool SceneModule::Init(ServiceRegistry* registry) {
  if (g_state != nullptr) return true;
  if (!CreateModuleState(g_state)) {
    LogFatal(kFatalTitle, kFatalText);
    return false;
  }
  SceneModuleState& state = *g_state;

  // The library's sub-units and entry, in the order of their handlers.
  TextureRequestRegistry::Initialize();
  StartModuleEnvironmentBlend();
  RegisterSensorClassHandlers();
  QueryDispatcher::Initialize();
  RegisterScreenshotHandler();
  RegisterRendererFunctions();
  state.libraryStarted = true;
  if (!SceneLibrary::Initialize(registry)) return false;

  // The front end.
  platform::RenderDevice* device = platform::GetRenderDevice();
  if (device == nullptr) {
    state.ownDevice = NewEngineObject<platform::RenderDevice>(1280, 720);
    if (state.ownDevice == nullptr) {
      LogFatal(kFatalTitle, kFatalText);
      return false;
    }
    state.previousDevice = platform::SetRenderDevice(state.ownDevice);
    device = state.ownDevice;
  }
  state.frontEnd.device = device;
  // The registry came first; it tells the device's texture manager.
  if (TextureRequestRegistry* registry = GetTextureRequestRegistry()) {
    if (registry->Manager() == nullptr) registry->SetManager(device->Textures());
  }
  state.frontEnd.views = &state.views;
  state.frontEnd.camera = &state.camera;
  state.camera.SetPosition({0.0f, 2.0f, -10.0f});
  state.camera.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
  state.frontEnd.renderer = NewEngineObject<Renderer>(device, &state.views, GetModuleRenderPassJobs());
  state.frontEnd.frameJob = NewEngineObject<RenderFrameJob>();
  if (state.frontEnd.renderer == nullptr || state.frontEnd.frameJob == nullptr) {
    LogFatal(kFatalTitle, kFatalText);
    return false;
  }
  // The render module's part: the renderer's own start, the periodic node
  // and the two global callbacks.
  if (!state.frontEnd.renderer->Initialize(true)) {
    LogFatal(kFatalTitle, kFatalText);
    return false;
  }
  state.periodic = NewEngineObject<PeriodicRenderNode>(RenderPeriodicInterval);
  GetRenderCallbacks() = RenderCallbacks{&GetFadeValue, &ModuleSlotColorTarget};
  state.frontEnd.renderer->activeCamera = &state.camera;
  state.frontEnd.renderer->viewLabelFormat = ViewLabelText.CStr();
  RenderFrameJob* job = state.frontEnd.frameJob;
  job->device = device;
  job->renderer = state.frontEnd.renderer;
  job->scene = &state.sceneFrame;
  job->prepareViews = &PrepareViews;
  job->prepareContext = &state;

  if (Application* app = GetCurrentApplication(); app != nullptr && app->IsHeadless()) {
    state.application = app;
    app->FrameEndCallbacks().Add(&g_state, &ReportFrame);
  }
  return true;
}

void SceneModule::Shutdown(ServiceRegistry* registry) {
  (void)registry;
  if (g_state == nullptr) return;
  SceneModuleState& state = *g_state;
  if (state.application != nullptr) state.application->FrameEndCallbacks().Remove(&g_state);
  GetRenderCallbacks() = RenderCallbacks{};
  DeleteEngineObject(state.periodic);
  DeleteEngineObject(state.frontEnd.frameJob);
  if (state.frontEnd.renderer != nullptr) state.frontEnd.renderer->Deinitialize();
  DeleteEngineObject(state.frontEnd.renderer);
  if (state.ownDevice != nullptr) {
    platform::SetRenderDevice(state.previousDevice);
    DeleteEngineObject(state.ownDevice);
  }
  state.frontEnd = SceneFrontEnd{};
  if (state.libraryStarted) StopLibrary();
  DestroyModuleState(g_state);
}

}  // namespace engine
