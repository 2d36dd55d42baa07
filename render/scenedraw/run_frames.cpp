#include "render/scenedraw/run_frames.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_node.h"
#include "core/scene/scene.h"
#include "core/startup/hardware_quality.h"
#include "engine/application.h"
#include "engine/run_report.h"
#include "platform/environment/environment_service.h"
#include "platform/render/adapter.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/rendersystems/render_systems.h"
#include "render/frame/capture_files.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/scene/scene_module.h"
#include "render/scene/scene_settings.h"
#include "render/scenedraw/event_replay.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/scenedraw/scene_lights.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/scene_steps.h"
#include "render/scenedraw/view_post.h"
#include "render/scenedraw/window_frames.h"
#include "render/viewfx/view_effect_manager.h"

namespace engine {

StringVariable RenderDeviceSetting("render.device", "vulkan");
StringVariable RenderFrameFilesSetting("render.frameFiles", "build/run/frames/");
IntVariable RenderFrameEverySetting("render.frameEvery", 30);

namespace {

constexpr const char* FramePrefix = "frame-";
constexpr float AmbientShare = 0.3f;
// The GPU particle pool of the run: the effects' full capacity.
constexpr int32_t GpuParticleCapacity = 0x40000;
// The emitters' records carry their own forces: the world adds none.
const Float3 ParticleGravity{};

static_assert(PassGroupCount == static_cast<int32_t>(sizeof(GpuFrameReport::groupMilliseconds) / sizeof(double)),
              "the report keeps a time for each pass group");

struct GpuFramesState {
  Application* application = nullptr;
  const SceneFrontEnd* frontEnd = nullptr;
  std::unique_ptr<platform::gpu::Device> device;
  std::unique_ptr<SceneRenderer> renderer;
  std::unique_ptr<GpuParticlePool> particles;
  std::unique_ptr<EventReplay> replay;  // the front end's frames played on the device
  SceneStepModules* steps = nullptr;
  RenderModules* previousModules = nullptr;
  GpuFrameReport report;
  // Each camera view's full-view passes, followed every frame; the frame
  // drawn is the active camera's, view 0.
  ViewPostState post[ViewEffectManager::ViewCount];
  std::filesystem::path folder;
  int32_t every = 30;
  uint64_t frame = 0;
  uint64_t lastWritten = 0;
  bool lossReported = false;
};
GpuFramesState* g_frames = nullptr;
SceneFrameObserver g_observer = nullptr;

// The flares' occlusion queries answer from the device's measurement of the
// first view (a flare not measured yet counts as seen, as a query without a
// device does).
int64_t MeasuredSamples(const void* key, int32_t view, const platform::OcclusionQueryRect& rect, int32_t width,
                        int32_t height) {
  const double pixels = std::fabs(static_cast<double>(rect.width) * width) * std::fabs(static_cast<double>(rect.height) * height);
  if (!(pixels < 1e12)) return 0;
  float seen = -1.0f;
  if (g_frames != nullptr && g_frames->renderer != nullptr && view == 0) {
    seen = g_frames->renderer->FlareVisibility(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)));
  }
  return static_cast<int64_t>(pixels * (seen < 0.0f ? 1.0 : static_cast<double>(seen)));
}

// The environment's globals, when a preset turned them on: its ambient
// light (in place of the light sampler's) and its fog.
void ApplyEnvironment(SceneView* view) {
  const EnvironmentGlobals& globals = GetEnvironmentService().globals;
  if (globals.enabled == 0) return;
  const Vector4& a = globals.ambient;
  if (a.x + a.y + a.z > 0.0f) view->ambient = Float3{a.x, a.y, a.z};
  const Vector4& f = globals.fogColour;
  view->fogColour = Float3{f.x, f.y, f.z};
  view->fogDensity = std::isfinite(globals.fogDensity) ? std::max(globals.fogDensity, 0.0f) : 0.0f;
}

void AddLight(const platform::LightSource* source, void* context) {
  auto* lights = static_cast<std::vector<SceneLight>*>(context);
  const auto* node = static_cast<const SceneNode*>(source->AttachedNode());
  if (node == nullptr) return;
  lights->push_back(SceneLightOf(*source, node->world.GetTranslation()));
}

void AddNodes(SceneNodeTree& tree, std::vector<SceneMesh>* meshes) {
  for (int32_t i = 0; i < tree.Count(); ++i) {
    const SceneNode* node = tree.At(i);
    if (node->meshStreams == nullptr || node->IsHidden()) continue;
    SceneMesh mesh{node->meshStreams, node->world, {}};
    const MeshStreams& streams = *node->meshStreams;
    if (streams.Skinned()) {
      for (size_t b = 0; b < streams.boneNodes.size(); ++b) {
        const SceneNode* bone = tree.At(streams.boneNodes[b]);
        const Matrix4 inverseBind = b < streams.inverseBind.size() ? streams.inverseBind[b] : Matrix4::Identity();
        Matrix4 skin;
        Matrix4::Multiply(&skin, inverseBind, bone != nullptr ? bone->world : node->world);
        mesh.skin.push_back(skin);
      }
    }
    meshes->push_back(std::move(mesh));
  }
}

bool WriteFrame(GpuFramesState& state) {
  std::vector<uint8_t> pixels;
  platform::gpu::Image* output = state.renderer->Output();
  if (!state.device->ReadPixels(output, &pixels)) return false;
  state.report.coverage = state.renderer->ReadCoverage();
  char name[64];
  std::snprintf(name, sizeof(name), "%s%06llu.png", FramePrefix, static_cast<unsigned long long>(state.frame));
  const std::string path = (state.folder / name).string();
  CapturedImage image;
  image.desc.width = state.renderer->Width();
  image.desc.height = state.renderer->Height();
  image.desc.format = 1;
  image.rowPitch = image.desc.width * 4;
  image.pixels = pixels.data();
  image.bytes = pixels.size();
  if (WriteImageFileP(path, image) == 0) return false;
  ++state.report.files;
  state.report.lastFile = path;
  state.lastWritten = state.frame;
  return true;
}

// The front end's own frame (its full-screen chains, rectangles, strips,
// copies and stencil preparation) played on the device beside the scene's
// frame, on the frames that are written.
void PlayFrontEnd(GpuFramesState& state, const platform::RenderDevice* recorder) {
  if (recorder == nullptr || state.device->IsLost()) return;
  if (state.replay == nullptr) state.replay = std::make_unique<EventReplay>(state.device.get());
  if (!state.replay->Play(recorder->Events(), recorder->EventCount())) return;
  ++state.report.frontEndFrames;
  state.report.frontEndDraws = state.replay->Draws();
}

void DrawFrame(Application&) {
  GpuFramesState& state = *g_frames;
  // Whatever happens to this frame, the next one's effects add theirs anew.
  struct ClearEffects {
    ~ClearEffects() {
      FrameEffectDraws().Clear();
      FrameUiDraws().Clear();
    }
  } clearEffects;
  if (state.renderer == nullptr || state.frontEnd == nullptr || state.frontEnd->renderer == nullptr) return;
  if (state.device->IsLost()) return;
  platform::RenderDevice* recorder = state.frontEnd->device;
  const int32_t width = recorder != nullptr ? recorder->BackBufferWidth() : 1280;
  const int32_t height = recorder != nullptr ? recorder->BackBufferHeight() : 720;
  // The quality preset as it stands (chosen at the render device's start,
  // after the frames began, or changed since).
  state.renderer->SetShadowSize(QualityPresetChoiceOf(GetGraphicsSettings().presetTier).shadowMapSize);
  state.report.shadowSize = state.renderer->ShadowSize();
  const RenderResolution size =
      RenderResolutionOf(RenderTargetWidthSetting.Value(), RenderTargetHeightSetting.Value(), width, height);
  // A reset to a new size remakes the targets before the frame.
  const RenderCamera* active = state.frontEnd->renderer->activeCamera;
  if (!state.renderer->Resize(size.width, size.height, width, height) || active == nullptr) return;
  RenderCamera camera = *active;
  camera.aspect = static_cast<float>(width) / static_cast<float>(height);
  camera.UpdateMatrices();

  SceneView view;
  // The passes the frame's steps asked for (all of them when the front end
  // has no scene steps in its chain).
  view.passes = state.steps != nullptr ? state.steps->TakePasses() : AllScenePasses;
  state.report.passes = view.passes;
  view.view = camera.view;
  view.projection = camera.projection;
  view.cameraPosition = camera.Position();
  view.sunDirection = Float3{0.45f, -1.0f, 0.35f};
  view.sunColour = Float3{2.6f, 2.45f, 2.2f};
  const Vector4 sampled = platform::GetLightSampler()->light;
  view.ambient = Float3{sampled.x, sampled.y, sampled.z} * AmbientShare;
  view.background[0] = 0.45f, view.background[1] = 0.6f, view.background[2] = 0.8f, view.background[3] = 1.0f;
  platform::VisitLightSources(&AddLight, &view.lights);
  ApplyEnvironment(&view);
  for (int32_t v = 0; v < ViewEffectManager::ViewCount; ++v) {
    std::vector<ViewPostEffect> passes;
    state.post[v].Update(FrameDeltaTime, GetViewEffectManager(), ::render::ScreenEffectSlots::Global(), v, &passes);
    if (v == 0) view.post = std::move(passes);
  }
  state.report.postPasses = static_cast<int32_t>(view.post.size());
  state.report.postPassesDrawn += state.report.postPasses;

  std::vector<SceneMesh> meshes;
  Scene* scene = GetGlobalScene();
  AddNodes(scene->WorldNodes(), &meshes);
  int32_t slot = 0;
  while (ModelInstance* model = scene->NextObject(&slot)) {
    AddNodes(model->Nodes(), &meshes);
  }
  ++state.frame;
  if (state.particles != nullptr) {
    std::vector<GpuParticleSpawn> spawns;
    FrameGpuParticleWork().Take(&spawns);
    for (const GpuParticleSpawn& spawn : spawns) state.particles->Queue(spawn);
    FrameGpuParticleWork().UploadTables(state.particles.get());
    state.renderer->SetGpuParticles(state.particles.get(), FrameDeltaTime, ParticleGravity);
  }
  EffectDraws& effects = FrameEffectDraws();
  UiOverlayDraws& ui = FrameUiDraws();
  if (g_observer != nullptr) g_observer(view, meshes);
  if (!state.renderer->Draw(view, meshes, &effects, &ui)) {
    if (state.device->IsLost() && !state.lossReported) {
      state.lossReported = true;
      state.report.drawing = false;
      state.report.device += " (lost in frame " + std::to_string(state.frame) + ", recording only from then)";
    }
    return;
  }
  const SceneFrameStats& stats = state.renderer->LastFrame();
  ++state.report.frames;
  state.report.renderWidth = state.renderer->RenderWidth();
  state.report.renderHeight = state.renderer->RenderHeight();
  state.report.outputWidth = state.renderer->Width();
  state.report.outputHeight = state.renderer->Height();
  state.report.draws = stats.draws;
  state.report.triangles = stats.triangles;
  state.report.gpuMilliseconds = stats.gpuMilliseconds;
  for (int32_t g = 0; g < PassGroupCount; ++g) {
    if (stats.groupMilliseconds[g] < 0.0) continue;
    state.report.groupMilliseconds[g] += stats.groupMilliseconds[g];
    ++state.report.groupFrames[g];
  }
  const EffectDrawStats& drew = state.renderer->LastEffects();
  state.report.lastBillboards = drew.billboards;
  state.report.lastStrips = drew.strips;
  if (state.particles != nullptr) {
    state.report.gpuParticles = state.particles->LiveCount();
    FrameGpuParticleWork().liveByReadBack = state.particles->LiveCount();
  }
  state.report.billboards += drew.billboards;
  state.report.strips += drew.strips;
  state.report.decals += drew.decals;
  state.report.lastDecals = drew.decals;
  state.report.flaresQueried += drew.flaresQueried;
  state.report.flaresDrawn += drew.flaresDrawn;
  ui.drawsDrawn += state.renderer->LastUiDraws();
  for (int32_t k = 0; k < UiOverlayKindCount; ++k) {
    ui.drawnByKind[k] += state.renderer->LastUiDraws(static_cast<UiOverlayKind>(k));
  }
  ui.pixelsDrawn = state.renderer->UiPixelsDrawn();
  if (state.every > 0 && state.frame % static_cast<uint64_t>(state.every) == 0) {
    WriteFrame(state);
    PlayFrontEnd(state, recorder);
  }
}

// Files of an earlier run that this one does not write again.
void RemoveOldFrames(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(FramePrefix, 0) == 0 && entry.path().extension() == ".png") {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

}  // namespace

RenderResolution RenderResolutionOf(int32_t targetWidth, int32_t targetHeight, int32_t outputWidth,
                                    int32_t outputHeight) {
  RenderResolution size{outputWidth, outputHeight};
  if (outputWidth < 1 || outputHeight < 1) return size;
  const double aspect = static_cast<double>(outputWidth) / static_cast<double>(outputHeight);
  const bool wide = targetWidth > 0, high = targetHeight > 0;
  if (!wide && !high) return size;
  const double w = wide ? targetWidth : targetHeight * aspect;
  const double h = high ? targetHeight : targetWidth / aspect;
  size.width = static_cast<int32_t>(std::clamp(std::lround(w), 1L, static_cast<long>(MaxRenderSide)));
  size.height = static_cast<int32_t>(std::clamp(std::lround(h), 1L, static_cast<long>(MaxRenderSide)));
  return size;
}

bool DetectGraphicsAdapter() {
  if (RenderDeviceSetting.Value().View() != "vulkan") return false;
  // The same choice of device as the frames' own device makes later.
  std::string why;
  const std::unique_ptr<platform::gpu::Device> device = platform::gpu::Device::Create(platform::gpu::DeviceOptions{}, &why);
  if (device == nullptr) return false;
  platform::SetCurrentGraphicsAdapter(&device->Adapter());
  return true;
}

bool StartGpuFrames(Application* application, const SceneFrontEnd* frontEnd) {
  if (g_frames != nullptr || application == nullptr) return false;
  g_frames = new GpuFramesState();
  GpuFramesState& state = *g_frames;
  state.application = application;
  state.frontEnd = frontEnd;
  const std::string_view choice = RenderDeviceSetting.Value().View();
  if (choice == "record") {
    state.report.device = "record (render.device)";
    return false;
  }
  if (choice != "vulkan") {
    state.report.device = "record (render.device '" + std::string(choice) + "' is not vulkan or record)";
    return false;
  }
  std::string why;
  state.device = platform::gpu::Device::Create(platform::gpu::DeviceOptions{}, &why);
  if (state.device == nullptr) {
    state.report.device = "no Vulkan device (" + why + "), recording only";
    return false;
  }
  // The record the quality policy and the system report read is the one of
  // the device that draws.
  platform::SetCurrentGraphicsAdapter(&state.device->Adapter());
  state.renderer = std::make_unique<SceneRenderer>(
      state.device.get(), QualityPresetChoiceOf(GetGraphicsSettings().presetTier).shadowMapSize);
  if (!state.renderer->Ready()) {
    state.report.device = "the Vulkan device refused the scene's pipelines, recording only";
    state.renderer.reset();
    state.device.reset();
    return false;
  }
  state.particles = std::make_unique<GpuParticlePool>(state.device.get(), GpuParticleCapacity);
  if (!state.particles->Ready()) state.particles.reset();
  // The lit pass's meshes are recorded by two jobs of the worker pool.
  state.renderer->SetRecordingPool(WorkerPool, 2);
  state.folder = std::filesystem::path(RenderFrameFilesSetting.Value().View());
  std::error_code error;
  std::filesystem::create_directories(state.folder, error);
  RemoveOldFrames(state.folder);
  state.every = RenderFrameEverySetting.Value();
  state.report.drawing = true;
  state.report.device = "Vulkan on " + state.device->Name();
  if (frontEnd != nullptr && frontEnd->renderer != nullptr) {
    Renderer* renderer = frontEnd->renderer;
    state.previousModules = renderer->Modules();
    state.steps = new SceneStepModules(state.previousModules);
    // The answers steer the frame's sequence; the modules in front keep the
    // ones the renderer had.
    state.steps->answers = state.previousModules->answers;
    renderer->SetModules(state.steps);
  }
  if (StartWindowFrames(frontEnd != nullptr ? frontEnd->device : nullptr, state.device.get())) {
    platform::gpu::Device* device = state.device.get();
    state.renderer->SetFrameEnd([device](platform::gpu::Image* output) { PresentWindowFrame(device, output); });
  }
  application->FrameEndCallbacks().Add(&g_frames, &DrawFrame);
  FrameEffectDraws().Clear();
  FrameEffectDraws().collecting = true;
  FrameUiDraws().Clear();
  FrameUiDraws().collecting = true;
  platform::GetOcclusionQueries()->SetSampleSource(&MeasuredSamples);
  FrameGpuParticleWork().Clear();
  FrameGpuParticleWork().collecting = state.particles != nullptr;
  return true;
}

void StopGpuFrames() {
  if (g_frames == nullptr) return;
  GpuFramesState& state = *g_frames;
  if (state.application != nullptr) state.application->FrameEndCallbacks().Remove(&g_frames);
  platform::GetOcclusionQueries()->SetSampleSource(nullptr);
  FrameEffectDraws().collecting = false;
  FrameEffectDraws().Clear();
  FrameUiDraws().collecting = false;
  FrameUiDraws().Clear();
  FrameGpuParticleWork().collecting = false;
  FrameGpuParticleWork().Clear();
  FrameGpuParticleWork().liveByReadBack = -1;
  GpuFrameReport& r = state.report;
  if (state.renderer != nullptr && state.frame > 0 && state.lastWritten != state.frame && !state.device->IsLost()) {
    WriteFrame(state);
  }
  if (r.frames > 0) {
    AddRunReportF("render",
                  "%s: %lld frames drawn at %dx%d scaled to %dx%d, shadow map %d (quality preset %s); the last %d "
                  "scene passes of 5, %d draws, %lld triangles, coverage %.3f, "
                  "GPU %.3f ms, %d full-view passes (%lld over the run); %d frame files, the last %s",
                  r.device.c_str(), static_cast<long long>(r.frames), r.renderWidth, r.renderHeight, r.outputWidth,
                  r.outputHeight, r.shadowSize,
                  GetGraphicsSettings().presetName.View().empty() ? "none" : GetGraphicsSettings().presetName.Data(),
                  std::popcount(r.passes), r.draws,
                  static_cast<long long>(r.triangles), r.coverage, r.gpuMilliseconds, r.postPasses,
                  static_cast<long long>(r.postPassesDrawn), r.files, r.lastFile.empty() ? "none" : r.lastFile.c_str());
    std::string groups;
    for (int32_t g = 0; g < PassGroupCount; ++g) {
      char part[64];
      const double average = r.groupFrames[g] > 0 ? r.groupMilliseconds[g] / static_cast<double>(r.groupFrames[g]) : 0.0;
      std::snprintf(part, sizeof(part), "%s%s %.2f", g == 0 ? "" : ", ", PassGroupName(static_cast<PassGroup>(g)), average);
      groups += part;
    }
    AddRunReportF("render", "GPU ms a frame by pass group, averaged over the frames drawn: %s", groups.c_str());
    AddRunReportF("render",
                  "the effects' decals and flares on the device: %lld decals drawn (%d in the last frame), "
                  "%lld flare glows from %lld occlusion measurements",
                  static_cast<long long>(r.decals), r.lastDecals, static_cast<long long>(r.flaresDrawn),
                  static_cast<long long>(r.flaresQueried));
  } else {
    AddRunReportF("render", "%s, no frame drawn", r.device.c_str());
  }
  if (r.gpuParticles >= 0) {
    AddRunReportF("render", "GPU particles: %d alive by the device's count read back", r.gpuParticles);
  }
  if (r.frontEndFrames > 0) {
    AddRunReportF("render",
                  "front end: %lld of its frames played on the device, %d draws in the last (its full-screen "
                  "chains, rectangles and stencil preparation; its dispatches and draws from buffers recorded only)",
                  static_cast<long long>(r.frontEndFrames), r.frontEndDraws);
  }
  const WindowFrameReport& shown = WindowFrames();
  if (!shown.presenter.empty()) {
    AddRunReportF("render", "window: %lld frames shown at %dx%d (%s), %d resizes", static_cast<long long>(shown.presented),
                  shown.width, shown.height, shown.presenter.c_str(), shown.resizes);
  }
  StopWindowFrames();
  if (state.steps != nullptr) {
    Renderer* renderer = state.frontEnd->renderer;
    if (renderer != nullptr && renderer->Modules() == state.steps) {
      renderer->SetModules(state.previousModules);
      delete state.steps;
    } else {
      state.steps->Detach();  // modules in front still hand their steps on to these
    }
  }
  state.replay.reset();
  state.renderer.reset();
  state.particles.reset();
  state.device.reset();
  delete g_frames;
  g_frames = nullptr;
}

const GpuFrameReport* GpuFrames() { return g_frames != nullptr ? &g_frames->report : nullptr; }

void SetSceneFrameObserver(SceneFrameObserver observer) { g_observer = observer; }

}  // namespace engine
