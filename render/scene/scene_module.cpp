#include "render/scene/scene_module.h"
#include "render/scenedraw/run_frames.h"
#include "render/scenedraw/editable_mesh_sink.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "core/jobs/job_node.h"
#include "core/startup/hardware_quality.h"
#include "core/startup/module_support.h"
#include "core/startup/program_entry.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/time.h"
#include "platform/os/window.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/device_changes.h"
#include "render/frame/device_registry.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/frame/screen_texture_list.h"
#include "render/scene/environment_blend.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/render_pass_jobs.h"
#include "render/scene/scene_index.h"
#include "render/scene/scene_library.h"
#include "render/scene/scene_object_list.h"
#include "render/scene/scene_settings.h"
#include "script/utility/editable_mesh_draw.h"

namespace engine {

namespace {

// What the device changes reach outside the renderer: after a change the
// renderer's own device reset (it waits for the preparation task and makes
// a new one).
class SceneDeviceHost final : public DeviceChangeHost {
 public:
  Renderer* renderer = nullptr;
  void DeviceChanged() override {
    if (renderer != nullptr) renderer->OnDeviceReset(true);
  }
  void SetWindowStyle(uint32_t style) override {
    if (platform::Window* window = platform::GetGameWindow()) window->SetStyle(style);
  }
  // The objects made on the device: after a change each is told in draw
  // order and the registry is emptied.
  DeviceRegistry* ObjectRegistry() override { return &objects; }
  DeviceRegistry objects{true, nullptr, &TellDeviceChanged, nullptr};
};

struct SceneModuleState {
  SceneFrontEnd frontEnd;
  platform::RenderDevice* ownDevice = nullptr;
  platform::RenderDevice* previousDevice = nullptr;
  SceneFrameState sceneFrame;
  ViewSet views;
  RenderCamera camera;
  Application* application = nullptr;
  PeriodicRenderNode* periodic = nullptr;
  SceneUpdateNode* sceneUpdate = nullptr;
  // The engine timer at the last scene update and at the module's start.
  int64_t lastUpdateTicks = 0;
  int64_t startTicks = 0;
  // The device change requests the renderer marks and the frame carries out.
  DeviceChangeRequests changeRequests;
  SceneDeviceHost deviceHost;
  ScreenTextureList* screenTextures = nullptr;
  bool started = false;
  bool libraryStarted = false;
  int32_t qualityTier = -2;  // the preset tier last applied (-2: none yet)
  // The view the editable meshes' lines and points are sized in; filled by
  // the draw target source under the render lock. Their draws go to the
  // drawing device's effects.
  script::MeshProjectionView meshView;
  EditableMeshEffects meshEffects;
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
  // The graphics quality preset, chosen at the render device's start (after
  // this module's) or changed since, applied when it changes.
  const int32_t tier = GetGraphicsSettings().presetTier;
  if (tier != state->qualityTier) {
    state->qualityTier = tier;
    ApplyQualityPreset(tier, renderer->Modules() != nullptr ? &renderer->Modules()->answers : nullptr);
  }
  renderer->videoWidth = RenderTargetWidthSetting.Value();
  renderer->videoHeight = RenderTargetHeightSetting.Value();
  renderer->SetupViews(&views, false);
  if (renderer->mirrorWanted) renderer->SetupMirrorView(&views);
}

platform::Texture* ModuleSlotColorTarget() {
  return g_state != nullptr && g_state->frontEnd.renderer != nullptr ? g_state->frontEnd.renderer->GetSlotColorTarget()
                                                                     : nullptr;
}

// One line a frame: a debug line, shown when the log level is lowered to 2.
const LogSite kFrameReport(2, "render", "{}");

void ReportFrame(Application&) {
  if (g_state == nullptr || g_state->frontEnd.renderer == nullptr) return;
  const FrameReport& report = g_state->frontEnd.renderer->Journal()->LastReport();
  char line[96];
  FormatFrameReport(line, sizeof(line), report.frame, report.markers, report.targetsUsed);
  kFrameReport.Log({line});
}

void ApplyDeviceChangesOfFrame(Application&) { ApplySceneDeviceChanges(); }

// The key of the module's frame-end run of the engine's update list.
constexpr char kUpdateListKey = 0;
void RunUpdateListOfFrame(Application&) { RunUpdateFunctions(); }

// The scene update's clock: the seconds since the last update (0 the
// first time) and since the module started.
float SceneDeltaTime(void* context) {
  SceneModuleState* state = static_cast<SceneModuleState*>(context);
  const int64_t now = GetTimerTicks();
  const int64_t last = state->lastUpdateTicks;
  state->lastUpdateTicks = now;
  if (last == 0 || now <= last) return 0.0f;
  return static_cast<float>(static_cast<double>(now - last) / static_cast<double>(GetTimerFrequency()));
}

float SceneNow(void* context) {
  const SceneModuleState* state = static_cast<const SceneModuleState*>(context);
  return static_cast<float>(static_cast<double>(GetTimerTicks() - state->startTicks) /
                            static_cast<double>(GetTimerFrequency()));
}

void StopLibrary() {
  SceneLibrary::Shutdown(nullptr);
  UnregisterScreenshotHandler();
  UnregisterRendererFunctions();
  StopSceneIndex();
  QueryDispatcher::Shutdown();
  UnregisterSensorClassHandlers();
  StopModuleEnvironmentBlend();
  TextureRequestRegistry::Shutdown();
}

// The renderer's draw-callback list as the utility library's mesh module
// reaches it.
bool AddFrameDrawCallback(script::FrameDrawCallback callback) {
  return g_state != nullptr && g_state->frontEnd.renderer != nullptr &&
         g_state->frontEnd.renderer->AddDrawCallback(callback);
}
bool RemoveFrameDrawCallback(script::FrameDrawCallback callback) {
  return g_state != nullptr && g_state->frontEnd.renderer != nullptr &&
         g_state->frontEnd.renderer->RemoveDrawCallback(callback);
}

// The frame's target of the mesh draws: the drawing device's effects, the
// frame's output size (the last frame drawn's; before any, the front end's
// output size), and the active camera as the view their
// lines and points are sized in.
bool MeshDrawTargetOfFrame(script::MeshDrawTarget* out) {
  if (g_state == nullptr || g_state->frontEnd.renderer == nullptr) return false;
  out->sink = &g_state->meshEffects;
  const GpuFrameReport* frames = GpuFrames();
  if (frames != nullptr && frames->outputWidth > 0 && frames->outputHeight > 0) {
    out->outputWidth = frames->outputWidth;
    out->outputHeight = frames->outputHeight;
  } else {
    out->outputWidth = g_state->frontEnd.renderer->OutputWidth();
    out->outputHeight = g_state->frontEnd.renderer->OutputHeight();
  }
  out->view = nullptr;
  if (const RenderCamera* camera = g_state->frontEnd.renderer->activeCamera) {
    g_state->meshView = MeshViewOf(*camera);
    out->view = &g_state->meshView;
  }
  return true;
}

}  // namespace

int32_t FormatFrameReport(char* out, int32_t size, uint32_t frame, int32_t passes, int32_t targets) {
  if (out == nullptr || size <= 0) return 0;
  const int written = std::snprintf(out, static_cast<size_t>(size), "frame %u: %d passes, %d targets", frame, passes, targets);
  return written < 0 ? 0 : (written < size ? written : size - 1);
}

const SceneFrontEnd* GetSceneFrontEnd() { return g_state != nullptr ? &g_state->frontEnd : nullptr; }

DeviceRegistry* SceneDeviceObjects() { return g_state != nullptr ? &g_state->deviceHost.objects : nullptr; }

bool ApplySceneDeviceChanges() {
  if (g_state == nullptr || g_state->frontEnd.renderer == nullptr || !g_state->started) return false;
  SceneModuleState& state = *g_state;
  Renderer* renderer = state.frontEnd.renderer;
  const bool pending = CheckDeviceEvents(state.frontEnd.device, state.changeRequests, state.deviceHost);
  renderer->ApplyDeviceChangesLocked(state.deviceHost);
  return pending;
}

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
  StartSceneIndex();
  RegisterScreenshotHandler();
  RegisterRendererFunctions();
  state.libraryStarted = true;
  if (!SceneLibrary::Initialize(registry)) return false;

  // The front end.
  // The recorder the step sequence records into: the one installed, else
  // one of the module's own where the run makes one (the recording back
  // end's); without one the renderer's own context runs the sequence.
  platform::RenderDevice* device = platform::GetRenderDevice();
  if (device == nullptr && RunMakesRecorder()) {
    state.ownDevice =
        NewEngineObject<platform::RenderDevice>(Renderer::HeadlessOutputWidth, Renderer::HeadlessOutputHeight);
    if (state.ownDevice == nullptr) {
      LogFatal(kFatalTitle, kFatalText);
      return false;
    }
    state.previousDevice = platform::SetRenderDevice(state.ownDevice);
    device = state.ownDevice;
  }
  state.frontEnd.device = device;
  // The registry came first; it tells the engine's texture register.
  if (TextureRequestRegistry* registry = GetTextureRequestRegistry()) {
    if (registry->Manager() == nullptr) registry->SetManager(platform::GetTextureRegister());
  }
  state.frontEnd.views = &state.views;
  state.frontEnd.camera = &state.camera;
  state.camera.SetPosition({0.0f, 2.0f, -10.0f});
  state.camera.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
  state.frontEnd.renderer = NewEngineObject<Renderer>(device, &state.views, GetModuleRenderPassJobs());
  state.frontEnd.frameJob = NewEngineObject<RenderFrameJob>();
  state.sceneUpdate = NewEngineObject<SceneUpdateNode>();
  if (state.frontEnd.renderer == nullptr || state.frontEnd.frameJob == nullptr || state.sceneUpdate == nullptr) {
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
  // The objects that show a view's picture (drawn on the drawing device).
  state.screenTextures = NewEngineObject<ScreenTextureList>();
  if (state.screenTextures != nullptr) {
    state.screenTextures->CreateTexture(state.frontEnd.renderer->OutputWidth(),
                                        state.frontEnd.renderer->OutputHeight());
  }
  state.frontEnd.renderer->screenTextures = state.screenTextures;
  // The requests the renderer marks (activation, resolution scale) are
  // carried out before each frame.
  state.changeRequests.outputWidth = state.frontEnd.renderer->OutputWidth();
  state.changeRequests.outputHeight = state.frontEnd.renderer->OutputHeight();
  state.changeRequests.outputMode = state.frontEnd.renderer->OutputMode();
  state.frontEnd.renderer->changeRequests = &state.changeRequests;
  state.deviceHost.renderer = state.frontEnd.renderer;
  GetRenderCallbacks() = RenderCallbacks{&GetFadeValue, &ModuleSlotColorTarget};
  state.frontEnd.renderer->activeCamera = &state.camera;
  state.frontEnd.renderer->viewLabelFormat = ViewLabelText.CStr();
  RenderFrameJob* job = state.frontEnd.frameJob;
  job->device = device;
  job->renderer = state.frontEnd.renderer;
  job->scene = &state.sceneFrame;
  job->prepareViews = &PrepareViews;
  job->prepareContext = &state;
  // The scene update before each frame's rendering: it advances the
  // render device's frame, the texture register and the global fade.
  state.startTicks = GetTimerTicks();
  SceneUpdateJob& update = state.sceneUpdate->job;
  update.device = device;
  update.services.context = &state;
  update.services.deltaTime = &SceneDeltaTime;
  update.services.now = &SceneNow;
  job->sceneUpdateNode = state.sceneUpdate;

  // The utility library's mesh module (started after this module) appends
  // its draw callback through these.
  script::SetFrameDrawCallbackAdder(&AddFrameDrawCallback);
  script::SetFrameDrawCallbackRemover(&RemoveFrameDrawCallback);
  script::SetMeshDrawTargetSource(&MeshDrawTargetOfFrame);
  // Scene queries without groups search the live objects.
  StartSceneObjectList();

  // The renderer starts on the job system's workers and is activated: the
  // activation waits for the renderer's preparation task.
  state.frontEnd.renderer->Start(WorkerPool);
  state.frontEnd.renderer->Activate();
  state.started = true;

  if (Application* app = GetCurrentApplication()) {
    state.application = app;
    app->FrameBeginCallbacks().Add(&g_state, &ApplyDeviceChangesOfFrame);
    // The texture requests are flushed from here, every frame.
    app->FrameEndCallbacks().Add(&kUpdateListKey, &RunUpdateListOfFrame);
    if (app->IsHeadless()) app->FrameEndCallbacks().Add(&g_state, &ReportFrame);
  }
  // The frames drawn on the GPU (or only recorded, by the setting or for
  // want of a device).
  if (Application* app = GetCurrentApplication()) StartGpuFrames(app, &state.frontEnd);
  return true;
}

void SceneModule::Shutdown(ServiceRegistry* registry) {
  (void)registry;
  if (g_state == nullptr) return;
  SceneModuleState& state = *g_state;
  if (state.application != nullptr) {
    state.application->FrameBeginCallbacks().Remove(&g_state);
    state.application->FrameEndCallbacks().Remove(&g_state);
    state.application->FrameEndCallbacks().Remove(&kUpdateListKey);
  }
  StopGpuFrames();
  StopSceneObjectList();
  script::SetMeshDrawTargetSource(nullptr);
  script::SetFrameDrawCallbackRemover(nullptr);
  script::SetFrameDrawCallbackAdder(nullptr);
  GetRenderCallbacks() = RenderCallbacks{};
  DeleteEngineObject(state.periodic);
  if (state.frontEnd.frameJob != nullptr) state.frontEnd.frameJob->sceneUpdateNode = nullptr;
  DeleteEngineObject(state.sceneUpdate);
  DeleteEngineObject(state.frontEnd.frameJob);
  if (state.frontEnd.renderer != nullptr) {
    if (state.started) {
      state.frontEnd.renderer->Deactivate();
      state.frontEnd.renderer->Stop();
      state.started = false;
    }
    state.frontEnd.renderer->screenTextures = nullptr;
    state.frontEnd.renderer->changeRequests = nullptr;
    state.frontEnd.renderer->Deinitialize();
  }
  DeleteEngineObject(state.screenTextures);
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
