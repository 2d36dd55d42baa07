#include "render/scenedraw/run_frames.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_node.h"
#include "core/jobs/thread_pools.h"
#include "core/scene/scene.h"
#include "core/startup/hardware_quality.h"
#include "engine/application.h"
#include "engine/run_report.h"
#include "platform/environment/environment_service.h"
#include "platform/render/adapter.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture.h"
#include "platform/rendersystems/render_systems.h"
#include "render/frame/capture_files.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/frame/screen_texture_list.h"
#include "render/frame/ui_pass.h"
#include "render/frame/view_set.h"
#include "render/scene/scene_module.h"
#include "render/scene/scene_settings.h"
#include "render/scenedraw/effects_resolution.h"
#include "render/scenedraw/frame_inputs.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/scenedraw/scene_lights.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/scene_steps.h"
#include "render/scenedraw/ui_layer_pass.h"
#include "render/scenedraw/video_frames.h"
#include "render/scenedraw/view_post.h"
#include "render/scenedraw/window_frames.h"
#include "render/viewfx/view_effect_manager.h"

namespace engine {

StringVariable RenderDeviceSetting("render.device", "vulkan");
StringVariable RenderFrameFilesSetting("render.frameFiles", "build/run/frames/");
IntVariable RenderFrameEverySetting("render.frameEvery", 30);

namespace {

constexpr const char* FramePrefix = "frame-";
// The extra view targets of view 1 (the render-texture views' follow).
constexpr int32_t SecondViewTargets = 0;
// View 1 is drawn at the render size over this in each direction: only the
// frame files show its picture, and at the whole size it took the frame as
// long as the main view again on the processor's rasteriser.
constexpr int32_t SecondViewReduction = 2;
// Nothing a player sees shows view 1, so it is drawn only on the frames
// whose files are written and on this many before each: its flares are
// faded by their probes' measurements, which come back a frame or two
// after they were drawn (frames in flight).
constexpr uint64_t SecondViewLead = 2;
// The mirror view is drawn at its texture's size over this in each
// direction: the UI's frame shows it at a quarter of the stage's width
// (320 of 1280 pixels), half the texture's, and at the texture's size it
// cost the frame as much again as view 1.
constexpr int32_t MirrorViewReduction = 2;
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
  bool madeRenderPool = false;  // the render pool was made for this device, and goes with it
  // The extra view whose picture the UI's frame image "scene" shows this
  // frame (the mirror view's), -1 for none.
  int32_t sceneTarget = -1;
  bool outputScaling = false;  // the front end's option before the run turned it on
  uint64_t secondDrawn = 0;     // the last frame that drew view 1 (0: none)
  uint64_t secondSet = 0;       // the last frame whose set-up added view 1
  // The last frame whose UI showed view 1's picture in an image bound to
  // its render target, and that target's size, which view 1 is drawn at
  // from the next frame on.
  uint64_t uiSecondAsked = 0;
  int32_t uiSecondWidth = 0;
  int32_t uiSecondHeight = 0;
};
GpuFramesState* g_frames = nullptr;
SceneFrameObserver g_observer = nullptr;

// The size the frame is drawn at: the front end's output size (the
// window's, else the headless frame size), read where the frame is drawn.
RenderResolution OutputSizeOf(const Renderer& renderer) {
  return RenderResolution{std::min(renderer.OutputWidth(), MaxRenderSide),
                          std::min(renderer.OutputHeight(), MaxRenderSide)};
}

// The active camera takes the output's aspect: the front end's view set-up
// computes its matrices with it, which the frame is then drawn through.
void FitCameraToOutput(GpuFramesState& state) {
  if (state.frontEnd == nullptr || state.frontEnd->renderer == nullptr) return;
  RenderCamera* active = state.frontEnd->renderer->activeCamera;
  const RenderResolution output = OutputSizeOf(*state.frontEnd->renderer);
  if (active != nullptr) active->aspect = static_cast<float>(output.width) / static_cast<float>(output.height);
}

void AddLight(const platform::LightSource* source, void* context) {
  auto* lights = static_cast<std::vector<SceneLight>*>(context);
  const auto* node = static_cast<const SceneNode*>(source->AttachedNode());
  if (node == nullptr) return;
  lights->push_back(SceneLightOf(*source, node->world.GetTranslation()));
}

// One picture of the frame as a PNG file, "frame-N" and the suffix.
bool WritePicture(GpuFramesState& state, platform::gpu::Image* picture, const char* suffix) {
  std::vector<uint8_t> pixels;
  if (picture == nullptr || !state.device->ReadPixels(picture, &pixels)) return false;
  char name[80];
  std::snprintf(name, sizeof(name), "%s%06llu%s.png", FramePrefix, static_cast<unsigned long long>(state.frame),
                suffix);
  const std::string path = (state.folder / name).string();
  CapturedImage image;
  image.desc.width = state.device->ImageWidth(picture);
  image.desc.height = state.device->ImageHeight(picture);
  image.desc.format = 1;
  image.rowPitch = image.desc.width * 4;
  image.pixels = pixels.data();
  image.bytes = pixels.size();
  if (image.bytes != static_cast<size_t>(image.rowPitch) * static_cast<size_t>(image.desc.height)) return false;
  if (WriteImageFileP(path, image) == 0) return false;
  ++state.report.files;
  state.report.lastFile = path;
  return true;
}

// Whether view 1 is drawn in frame `frame`: the frames written and the
// SecondViewLead before each.
bool SecondViewWanted(const GpuFramesState& state, uint64_t frame) {
  if (state.every <= 0) return false;
  const uint64_t every = static_cast<uint64_t>(state.every);
  return (every - frame % every) % every <= SecondViewLead;
}

bool WriteFrame(GpuFramesState& state) {
  if (state.report.recording) return false;  // nothing drawn, nothing read back
  // A frame that put out no picture has none to write (its views' images
  // are an earlier frame's).
  if (state.renderer->Output() == nullptr) return false;
  // View 1's own picture beside the frame's when this frame drew it (its
  // targets hold an earlier frame's otherwise).
  if (state.secondDrawn == state.frame) {
    WritePicture(state, state.renderer->ExtraOutput(SecondViewTargets), "-view1");
  }
  if (!WritePicture(state, state.renderer->Output(), "")) return false;
  state.report.coverage = state.renderer->ReadCoverage();
  state.lastWritten = state.frame;
  return true;
}

// Another view of the frame: the main view's scene and light seen from
// `camera`, with its own full-view passes.
SceneView ViewFrom(const SceneView& main, const RenderCamera& camera, std::vector<ViewPostEffect> post) {
  SceneView seen = main;
  seen.view = camera.view;
  seen.projection = camera.projection;
  seen.cameraPosition = camera.Position();
  seen.post = std::move(post);
  return seen;
}

// The views drawn beside the main one, each into targets of its own: view
// 1 at half the render size, each render-texture view (the first
// MaxExtraViews - 1) at its texture's size, the mirror view's at half
// that. Targets no view uses this frame are given back.
void AddExtraViews(GpuFramesState& state, const SceneView& main, const RenderResolution& size,
                   std::vector<ViewPostEffect> secondPost, bool screensShowSecond, std::vector<SceneView>* seen,
                   std::vector<SceneRenderer::ExtraView>* extra) {
  Renderer& renderer = *state.frontEnd->renderer;
  bool used[SceneRenderer::MaxExtraViews] = {};
  state.sceneTarget = -1;
  // The pointers handed on stay put: no view is added past the reserve.
  seen->reserve(SceneRenderer::MaxExtraViews);
  auto add = [&](int32_t targets, RenderCamera camera, int32_t width, int32_t height,
                 std::vector<ViewPostEffect> post) {
    width = std::clamp(width, 1, MaxRenderSide);
    height = std::clamp(height, 1, MaxRenderSide);
    camera.aspect = static_cast<float>(width) / static_cast<float>(height);
    camera.UpdateMatrices();
    if (!state.renderer->ResizeExtra(targets, width, height, width, height)) return false;
    seen->push_back(ViewFrom(main, camera, std::move(post)));
    // View 1 shows the flares issued for it, in as many cascades as its
    // slot's answers give.
    const bool second = targets == SecondViewTargets;
    const RenderModules* modules = renderer.Modules();
    if (second && modules != nullptr) seen->back().shadowCascades = modules->answers.CascadeCount(1);
    extra->push_back(SceneRenderer::ExtraView{&seen->back(), targets, second ? 1 : -1});
    used[targets] = true;
    return true;
  };
  if (renderer.secondCamera != nullptr && renderer.secondCamera != renderer.activeCamera) {
    // A screen in the world or a UI image showing view 1's picture has it
    // drawn every frame; the UI's image has it at its render target's size.
    const bool uiShowsSecond = state.uiSecondAsked != 0 && state.uiSecondAsked + 1 == state.frame;
    if (screensShowSecond || uiShowsSecond || SecondViewWanted(state, state.frame)) {
      RenderCamera camera = *renderer.secondCamera;
      camera.nearDistance = renderer.nearDistance;
      camera.farDistance = renderer.farDistance;
      const int32_t width = uiShowsSecond ? state.uiSecondWidth : (size.width + 1) / SecondViewReduction;
      const int32_t height = uiShowsSecond ? state.uiSecondHeight : (size.height + 1) / SecondViewReduction;
      if (add(SecondViewTargets, camera, width, height, std::move(secondPost))) {
        state.secondSet = state.frame;
        if (screensShowSecond || uiShowsSecond) ++state.report.secondShown;
      }
    } else {
      // Its targets wait for the next frames that draw it.
      used[SecondViewTargets] = state.every > 0;
      ++state.report.secondSkipped;
    }
  }
  const ViewSet* views = state.frontEnd->views;
  int32_t targets = SecondViewTargets + 1;
  for (uint32_t i = 0; views != nullptr && i < views->viewCount && targets < SceneRenderer::MaxExtraViews; ++i) {
    const ViewRecord& record = views->views[i];
    if ((record.viewFlags & ViewRenderTexture) == 0 || record.source == nullptr) continue;
    const RenderTextureSlot* slot = renderer.renderTextureSlots.At(record.renderTextureIndex);
    if (slot == nullptr || slot->texture == nullptr) continue;
    const bool mirror = record.renderTextureIndex == renderer.MirrorSlot();
    const int32_t reduction = mirror ? MirrorViewReduction : 1;
    if (!add(targets, *record.source, (slot->texture->Width() + reduction - 1) / reduction,
             (slot->texture->Height() + reduction - 1) / reduction, {})) {
      continue;
    }
    if (mirror) state.sceneTarget = targets;
    ++targets;
  }
  for (int32_t t = 0; t < SceneRenderer::MaxExtraViews; ++t) {
    if (!used[t]) state.renderer->ReleaseExtra(t);
  }
}

// The frame's screens in the world (the front end's screen list as its
// apply step took them): the meshes of their scene objects show the
// picture of the view each wants, view 0's as the drawing device kept it,
// view 1's as last drawn.
void ShowScreens(const std::vector<ScreenShown>& shown, std::vector<SceneMesh>* meshes) {
  if (shown.empty()) return;
  for (SceneMesh& mesh : *meshes) {
    if (mesh.object == 0) continue;
    for (const ScreenShown& screen : shown) {
      if (screen.sceneObject != mesh.object) continue;
      mesh.picture = screen.view == 1 ? SecondViewTargets : MainScenePicture;
      break;
    }
  }
}

// The render target a UI image of view 1's picture names (after its
// prefix): its id and, through the frame's render targets, its size.
const platform::Texture* ViewOneTarget(std::string_view name) {
  const std::string_view prefix = UiViewOnePicturePrefix;
  if (name.substr(0, prefix.size()) != prefix) return nullptr;
  const std::string_view digits = name.substr(prefix.size());
  int32_t id = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size() || id < 0) return nullptr;
  const platform::Texture* target = GetFrameRenderTarget(id);
  return target != nullptr && target->Width() > 0 && target->Height() > 0 ? target : nullptr;
}

// The picture a UI frame image names: "scene" is the frame's mirror view;
// a render target named view 1's (UiViewOnePicturePrefix) is view 1's
// picture, the graph image the world's screens show, once a frame drew it.
platform::gpu::Image* FramePicture(std::string_view name) {
  if (g_frames == nullptr || g_frames->renderer == nullptr) return nullptr;
  GpuFramesState& state = *g_frames;
  platform::gpu::Image* picture = nullptr;
  if (name == "scene") {
    picture = state.renderer->ExtraOutput(state.sceneTarget);
  } else if (const platform::Texture* target = ViewOneTarget(name)) {
    // Asked for: the next frames draw view 1 at the target's size.
    state.uiSecondAsked = state.frame;
    state.uiSecondWidth = target->Width();
    state.uiSecondHeight = target->Height();
    if (state.secondSet == state.frame || state.secondDrawn != 0) {
      picture = state.renderer->ExtraOutput(SecondViewTargets);
    }
  }
  if (picture != nullptr) ++state.report.framePictures;
  return picture;
}

// A frame not drawn because the device was lost: the report says so once.
void NoteLoss(GpuFramesState& state) {
  if (!state.device->IsLost() || state.lossReported) return;
  state.lossReported = true;
  state.report.drawing = false;
  // No drawn picture any more: the recorder's capture serves again.
  if (state.frontEnd != nullptr && state.frontEnd->renderer != nullptr) {
    state.frontEnd->renderer->captureFromDrawingDevice = false;
    state.frontEnd->renderer->drawingDeviceDraws = false;
  }
  state.report.device += " (lost in frame " + std::to_string(state.frame) + ", no frame drawn from then)";
}

// The screenshot armed for this frame and the front end's stream, from the
// frame's own picture (the UI over the view's output; RGBA8, alpha 255 in
// the screenshot), read back once for both: so this frame waits for the
// GPU to finish it. Nothing on the recording back end (no picture to
// read), or when the read-back fails.
void DeliverCapture(GpuFramesState& state) {
  Renderer& front = *state.frontEnd->renderer;
  const bool capture = front.CaptureArmed();
  const bool stream = front.StreamArmed();
  if (!state.report.drawing || (!capture && !stream) || state.renderer->Output() == nullptr) return;
  std::vector<uint8_t> pixels;
  if (!state.device->ReadPixels(state.renderer->Output(), &pixels)) return;
  ImageDesc desc;
  desc.width = state.renderer->Width();
  desc.height = state.renderer->Height();
  desc.format = 1;  // four bytes a pixel, as the recorder's colour targets
  const size_t bytes = static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height) * 4;
  if (pixels.size() < bytes) return;
  if (stream) front.DeliverStreamPicture(pixels.data(), desc.width * 4, desc.width, desc.height);
  if (!capture) return;
  CapturedImage* image = CreateImageFromDesc(desc);
  if (image == nullptr) return;
  std::copy(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(image->bytes), image->pixels);
  FillAlpha(image, 255);
  front.DeliverCapture(image);
  DestroyImage(image);
}

// The drawn picture a front-end texture handed to the scaled capture
// stands for: the back buffer is the frame's output, view 1's render
// target its picture; any other texture holds none of the drawn frame.
int32_t ScaledCapturePicture(Renderer& front, const platform::Texture* source) {
  if (source == nullptr) return NoScenePicture;
  if (source == front.BackBuffer()) return MainScenePicture;
  if (ViewOneTarget(source->Name()) != nullptr) return SecondViewTargets;
  return NoScenePicture;
}

// The scaled capture's copy, made at the frame's end, read back for the
// active callable (alpha 255), as the recorder's capture of its texture.
void DeliverScaledCapture(GpuFramesState& state) {
  Renderer& front = *state.frontEnd->renderer;
  platform::gpu::Image* copy = state.renderer->ScaledCapture();
  if (copy == nullptr || !front.CaptureArmed()) return;
  std::vector<uint8_t> pixels;
  if (!state.device->ReadPixels(copy, &pixels)) return;
  ImageDesc desc;
  desc.width = state.device->ImageWidth(copy);
  desc.height = state.device->ImageHeight(copy);
  desc.format = 1;  // four bytes a pixel
  CapturedImage* image = CreateImageFromDesc(desc);
  if (image == nullptr || pixels.size() < image->bytes) {
    DestroyImage(image);
    return;
  }
  std::copy(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(image->bytes), image->pixels);
  FillAlpha(image, 255);
  front.DeliverCapture(image);
  DestroyImage(image);
}

// The front end's video frame: its planes' picture on the device, in
// place of the scene.
void DrawVideo(GpuFramesState& state, int32_t width, int32_t height) {
  VideoPicture picture;
  if (!VideoPictureOf(*state.frontEnd->renderer, width, height, &picture)) return;
  ++state.frame;
  if (!DrawVideoFrame(*state.renderer, picture)) {
    NoteLoss(state);
    return;
  }
  ++state.report.frames;
  ++state.report.videoFrames;
  DeliverCapture(state);
  if (state.every > 0 && state.frame % static_cast<uint64_t>(state.every) == 0) WriteFrame(state);
}

void DrawFrame(Application&) {
  GpuFramesState& state = *g_frames;
  // Whatever happens to this frame, the next one's effects and UI add
  // theirs anew.
  struct ClearEffects {
    UiLayerPass* ui;
    EffectPass* effects;
    ~ClearEffects() {
      if (effects != nullptr) effects->Discard();
      if (ui != nullptr) ui->Discard();
    }
  } clearEffects{state.renderer != nullptr ? state.renderer->UiPass() : nullptr,
                 state.renderer != nullptr ? state.renderer->EffectTarget() : nullptr};
  if (state.renderer == nullptr || state.frontEnd == nullptr || state.frontEnd->renderer == nullptr) return;
  if (state.device->IsLost()) return;
  const RenderResolution output = OutputSizeOf(*state.frontEnd->renderer);
  const int32_t width = output.width;
  const int32_t height = output.height;
  // The quality preset as it stands (chosen at the render device's start,
  // after the frames began, or changed since).
  state.renderer->SetShadowSize(QualityPresetChoiceOf(GetGraphicsSettings().presetTier).shadowMapSize);
  state.report.shadowSize = state.renderer->ShadowSize();
  const RenderResolution size =
      RenderResolutionOf(RenderTargetWidthSetting.Value(), RenderTargetHeightSetting.Value(), width, height);
  // A new output size remakes the targets before the frame.
  RenderCamera* active = state.frontEnd->renderer->activeCamera;
  if (!state.renderer->Resize(size.width, size.height, width, height)) return;
  if (state.frontEnd->renderer->videoFrameDrawn) {
    DrawVideo(state, width, height);
    return;
  }
  if (active == nullptr) return;

  // The passes are those the frame's steps noted on the scene renderer's
  // graph enable (all of them when the front end has no scene steps in its
  // chain).
  SceneView view;
  // The main view sees through the active camera's matrices as the front
  // end's view set-up computed them this frame (the effects are placed by
  // the same): not computed again here.
  view.view = active->view;
  view.projection = active->projection;
  view.cameraPosition = active->Position();
  // The main view's slot's cascades, as the quality preset put them into
  // the front end's answers.
  const RenderModules* modules = state.frontEnd->renderer->Modules();
  view.shadowCascades = modules != nullptr ? modules->answers.CascadeCount(0)
                                           : QualityPresetChoiceOf(GetGraphicsSettings().presetTier).cascades;
  FillSceneEnvironment(GetEnvironmentService(), platform::GetLightSampler()->light, &view);
  platform::VisitLightSources(&AddLight, &view.lights);
  std::vector<ViewPostEffect> secondPost;
  for (int32_t v = 0; v < ViewEffectManager::ViewCount; ++v) {
    std::vector<ViewPostEffect> passes;
    state.post[v].Update(FrameDeltaTime, GetViewEffectManager(), ::render::ScreenEffectSlots::Global(), v, &passes);
    if (v == 0) view.post = std::move(passes);
    if (v == 1) secondPost = std::move(passes);
  }
  state.report.postPasses = static_cast<int32_t>(view.post.size());
  state.report.postPassesDrawn += state.report.postPasses;

  std::vector<SceneMesh> meshes;
  const ViewMeshCounts seen = CollectViewMeshes(*GetGlobalScene(), view, &meshes);
  state.report.meshesSeen = seen.seen;
  state.report.meshesShadowOnly = seen.shadowOnly;
  state.report.meshesCulled = seen.culled;
  ++state.frame;
  if (state.particles != nullptr) {
    state.particles->TakeWork();
    state.renderer->SetGpuParticles(state.particles.get(), FrameDeltaTime, ParticleGravity);
  }
  // The screens the front end's sequence applied this frame, and whether
  // its main view's picture was taken for them.
  std::vector<ScreenShown> screens;
  if (const ScreenTextureList* list = state.frontEnd->renderer->screenTextures) {
    screens = list->Shown();
    view.keepPicture = list->PictureTaken(0);
  }
  const bool screensShowSecond =
      std::any_of(screens.begin(), screens.end(), [](const ScreenShown& s) { return s.view == 1; });
  std::vector<SceneView> others;
  std::vector<SceneRenderer::ExtraView> extra;
  AddExtraViews(state, view, size, std::move(secondPost), screensShowSecond, &others, &extra);
  AddOtherViewsMeshes(*GetGlobalScene(), others, &meshes);
  ShowScreens(screens, &meshes);
  // The views beside the main one are lit by its lights: those that may
  // reach any of them stay.
  CullViewLights(&view, others);
  if (g_observer != nullptr) g_observer(view, meshes);
  // The UI's frame image of the scene asks for the mirror view from the
  // next frame's set-up on (and no longer once nothing shows it).
  UiLayerPass* uiPass = state.renderer->UiPass();
  state.frontEnd->renderer->mirrorWanted = uiPass != nullptr && uiPass->ShowsFrameImage("scene");
  // A scaled capture the front end asked for since the last frame is
  // copied at this frame's end.
  const int32_t scaledPicture =
      ScaledCapturePicture(*state.frontEnd->renderer, state.frontEnd->renderer->TakeScaledCaptureSource());
  state.renderer->RequestScaledCapture(scaledPicture);
  if (!state.renderer->Draw(view, meshes, state.renderer->EffectTarget(), uiPass, extra)) {
    if (state.renderer->LastFrameHadNoSteps()) ++state.report.framesWithoutSteps;
    NoteLoss(state);
    return;
  }
  const SceneFrameStats& stats = state.renderer->LastFrame();
  ++state.report.frames;
  state.report.passes = state.renderer->LastPasses();
  const RenderGraph& graph = state.renderer->Graph();
  state.report.graphPasses.clear();
  for (const std::string& name : graph.Kept()) {
    state.report.graphPasses += (state.report.graphPasses.empty() ? "" : ", ") + name;
  }
  state.report.graphDropped = static_cast<int32_t>(graph.Dropped().size());
  state.report.graphRefused = static_cast<int32_t>(graph.Refused().size());
  state.report.graphImages = graph.ImagesMade();
  state.report.views = state.renderer->LastViews();
  state.report.sharedViews = state.renderer->LastSharedViews();
  state.report.lastSecond = !extra.empty() && extra.front().targets == SecondViewTargets ? 1 : 0;
  if (state.report.lastSecond != 0) {
    state.secondDrawn = state.frame;
    ++state.report.secondDrawn;
  }
  state.report.extraViews += state.report.views - 1;
  state.report.renderWidth = state.renderer->RenderWidth();
  state.report.renderHeight = state.renderer->RenderHeight();
  state.report.outputWidth = state.renderer->Width();
  state.report.outputHeight = state.renderer->Height();
  state.report.draws = stats.draws;
  state.report.shadowCascades = stats.shadowCascades;
  state.report.effectsResolution = EffectsResolution::NameOf(state.renderer->LastEffectsMode());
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
  if (state.particles != nullptr) state.report.gpuParticles = state.particles->LiveCount();
  state.report.billboards += drew.billboards;
  state.report.strips += drew.strips;
  state.report.decals += drew.decals;
  state.report.lastDecals = drew.decals;
  state.report.flaresQueried += drew.flaresQueried;
  state.report.flaresDrawn += drew.flaresDrawn;
  state.report.flareSprites += drew.flareSprites;
  // The UI's totals are of draws a GPU made (the recording back end's were
  // issued only).
  if (!state.report.recording) {
    UiDrawnTotals& ui = UiDrawn();
    ui.draws += state.renderer->LastUiDraws();
    for (int32_t k = 0; k < UiOverlayKindCount; ++k) {
      ui.byKind[k] += state.renderer->LastUiDraws(static_cast<UiOverlayKind>(k));
    }
    ui.pixels = state.renderer->UiPixelsDrawn();
  }
  DeliverCapture(state);
  if (scaledPicture != NoScenePicture) DeliverScaledCapture(state);
  if (state.every > 0 && state.frame % static_cast<uint64_t>(state.every) == 0) {
    WriteFrame(state);
  }
  // A camera made active during the frame sees the output's shape from the
  // next frame on.
  FitCameraToOutput(state);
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

bool RunMakesRecorder() { return RenderDeviceSetting.Value().View() != "vulkan"; }

bool StartGpuFrames(Application* application, const SceneFrontEnd* frontEnd) {
  if (g_frames != nullptr || application == nullptr) return false;
  g_frames = new GpuFramesState();
  GpuFramesState& state = *g_frames;
  state.application = application;
  state.frontEnd = frontEnd;
  const std::string_view choice = RenderDeviceSetting.Value().View();
  std::string why;
  // Without a GPU device (asked for none, or none made) the same renderer
  // and passes run on the recording back end, which keeps each frame's
  // operations and draws nothing.
  std::string recording;
  if (choice == "record") {
    recording = "the recording back end (render.device record)";
  } else if (choice != "vulkan") {
    recording = "the recording back end (render.device '" + std::string(choice) + "' is not vulkan or record)";
  } else {
    state.device = platform::gpu::Device::Create(platform::gpu::DeviceOptions{}, &why);
    if (state.device == nullptr) recording = "the recording back end (no Vulkan device: " + why + ")";
  }
  if (!recording.empty()) {
    platform::gpu::DeviceOptions options;
    options.backend = platform::gpu::Backend::Recording;
    state.device = platform::gpu::Device::Create(options, &why);
  }
  state.report.recording = !recording.empty();
  // The record the quality policy and the system report read is the one of
  // the device that draws.
  if (!state.report.recording) platform::SetCurrentGraphicsAdapter(&state.device->Adapter());
  state.renderer = std::make_unique<SceneRenderer>(
      state.device.get(), QualityPresetChoiceOf(GetGraphicsSettings().presetTier).shadowMapSize);
  if (!state.renderer->Ready()) {
    state.report.device = state.device->Name() + " refused the scene's pipelines, nothing runs on it";
    state.renderer.reset();
    state.device.reset();
    return false;
  }
  state.particles = std::make_unique<GpuParticlePool>(state.device.get(), GpuParticleCapacity);
  if (!state.particles->Ready()) state.particles.reset();
  // The effects hand the pool their spawns and tables from the first frame on.
  state.renderer->SetGpuParticles(state.particles.get(), 0.0f, ParticleGravity);
  state.renderer->SetUiFrameImages(&FramePicture);
  // The render pool follows once the device exists, with the device's
  // render-thread count; the lit pass's meshes are recorded by that many
  // jobs there (on the worker pool where there is no render pool, as with
  // MinimalMode set).
  const int32_t renderThreads = state.device->RenderThreadCount();
  if (RenderPool == nullptr) {
    CreateRenderPool(renderThreads);
    state.madeRenderPool = RenderPool != nullptr;
  }
  state.renderer->SetRecordingPool(RenderPool != nullptr ? RenderPool : WorkerPool, renderThreads);
  state.folder = std::filesystem::path(RenderFrameFilesSetting.Value().View());
  std::error_code error;
  // The recording back end writes no frame file: an earlier run's go all
  // the same, and no folder is made for none.
  if (!state.report.recording) std::filesystem::create_directories(state.folder, error);
  if (std::filesystem::is_directory(state.folder, error)) RemoveOldFrames(state.folder);
  state.every = RenderFrameEverySetting.Value();
  state.report.drawing = !state.report.recording;
  state.report.device = state.report.recording ? recording : "Vulkan on " + state.device->Name();
  if (frontEnd != nullptr && frontEnd->renderer != nullptr) {
    Renderer* renderer = frontEnd->renderer;
    state.previousModules = renderer->Modules();
    state.steps = new SceneStepModules(state.previousModules);
    // The answers steer the frame's sequence; the modules in front keep the
    // ones the renderer had.
    state.steps->answers = state.previousModules->answers;
    renderer->SetModules(state.steps);
    // The steps enable the scene renderer's passes; the picture goes out
    // through the view's output blit step, which the output-scaling
    // option turns on.
    state.steps->SetGraph(&state.renderer->Graph());
    state.outputScaling = GetRenderSettings().outputScaling;
    GetRenderSettings().outputScaling = true;
    // A screenshot and the stream are of the drawn picture, which the
    // recorder's textures do not hold.
    renderer->captureFromDrawingDevice = state.report.drawing;
    // The render-texture views are drawn into the device's images, not
    // into storage of the recorder's textures.
    renderer->drawingDeviceDraws = state.report.drawing;
  }
  // A recorder of the front end's (a recording run's) keeps nothing: its
  // command contexts' operations are read by nothing while this device
  // draws the frames, or records them in its own list.
  if (frontEnd != nullptr && frontEnd->device != nullptr) frontEnd->device->KeepOperations(false);
  // The output's size is the front end's (the headless frame size until a
  // window gives its own).
  FitCameraToOutput(state);
  if (StartWindowFrames(state.device.get(),
                        [](int32_t width, int32_t height) { return ResizeGpuFramesOutput(width, height); })) {
    platform::gpu::Device* device = state.device.get();
    state.renderer->SetFrameEnd([device](platform::gpu::Image* output) { PresentWindowFrame(device, output); });
  }
  application->FrameEndCallbacks().Add(&g_frames, &DrawFrame);
  // The effects' and the UI's draws go to the device as they issue them.
  SetEffectDrawTarget(state.renderer->EffectTarget());
  SetUiDrawTarget(state.renderer->UiPass());
  return true;
}

void StopGpuFrames() {
  if (g_frames == nullptr) return;
  GpuFramesState& state = *g_frames;
  if (state.application != nullptr) state.application->FrameEndCallbacks().Remove(&g_frames);
  SetEffectDrawTarget(nullptr);
  SetUiDrawTarget(nullptr);
  GpuFrameReport& r = state.report;
  if (state.renderer != nullptr && state.frame > 0 && state.lastWritten != state.frame && !state.device->IsLost()) {
    WriteFrame(state);
  }
  // On the recording back end the frames' work is issued and kept, and
  // nothing is drawn or timed: the report says what it issued.
  const char* drawn = r.recording ? "recorded" : "drawn";
  if (r.frames > 0) {
    // What the frames issued, on either back end; then what only drawn
    // frames have.
    char issued[512];
    std::snprintf(issued, sizeof(issued),
                  "%s: %lld frames %s at %dx%d scaled to %dx%d, shadow map %d in %d cascade%s, effects at %s "
                  "resolution (quality preset %s); the last %d scene passes of 5, %d draws, %lld triangles, %d meshes "
                  "in view, %d only casting shadows into it, %d culled",
                  r.device.c_str(), static_cast<long long>(r.frames), drawn, r.renderWidth, r.renderHeight,
                  r.outputWidth, r.outputHeight, r.shadowSize, r.shadowCascades, r.shadowCascades == 1 ? "" : "s",
                  r.effectsResolution,
                  GetGraphicsSettings().presetName.View().empty() ? "none" : GetGraphicsSettings().presetName.Data(),
                  std::popcount(r.passes), r.draws, static_cast<long long>(r.triangles), r.meshesSeen,
                  r.meshesShadowOnly, r.meshesCulled);
    if (r.recording) {
      AddRunReportF("render", "%s, %lld device operations kept; no GPU: nothing drawn, no GPU time, no frame file",
                    issued, static_cast<long long>(state.device->FrameOperations().size()));
    } else {
      AddRunReportF("render",
                    "%s, coverage %.3f, GPU %.3f ms, %d full-view passes (%lld over the run); %d frame files, the last %s",
                    issued, r.coverage, r.gpuMilliseconds, r.postPasses, static_cast<long long>(r.postPassesDrawn),
                    r.files, r.lastFile.empty() ? "none" : r.lastFile.c_str());
    }
  }
  if (r.frames > 0 && !r.recording) {
    std::string groups;
    for (int32_t g = 0; g < PassGroupCount; ++g) {
      char part[64];
      const double average = r.groupFrames[g] > 0 ? r.groupMilliseconds[g] / static_cast<double>(r.groupFrames[g]) : 0.0;
      std::snprintf(part, sizeof(part), "%s%s %.2f", g == 0 ? "" : ", ", PassGroupName(static_cast<PassGroup>(g)), average);
      groups += part;
    }
    AddRunReportF("render", "GPU ms a frame by pass group, averaged over the frames drawn: %s", groups.c_str());
  }
  if (r.frames > 0) {
    AddRunReportF("render",
                  "the effects' decals and flares on the device: %lld decals %s (%d in the last frame), "
                  "%lld flares %s (%lld sprites of their elements) from %lld occlusion measurements",
                  static_cast<long long>(r.decals), drawn, r.lastDecals, static_cast<long long>(r.flaresDrawn), drawn,
                  static_cast<long long>(r.flareSprites), static_cast<long long>(r.flaresQueried));
  } else {
    AddRunReportF("render", "%s, no frame %s", r.device.c_str(), drawn);
  }
  if (r.framesWithoutSteps > 0) {
    AddRunReportF("render", "%lld frames not %s: the front end noted no step in them",
                  static_cast<long long>(r.framesWithoutSteps), drawn);
  }
  if (r.frames > 0) {
    char second[256] = "";
    if (r.secondDrawn + r.secondSkipped > 0) {
      // A recording writes no frame file, so nothing shows view 1 there:
      // it is only kept to the frames a file falls due on.
      const char* shown = r.recording
                              ? "nothing shows it: it is recorded for the frames a frame file falls due on, though "
                                "none is written, and the"
                              : r.secondShown > 0 ? "drawn for the frames a screen or a UI image showed it in, the "
                                                    "frames written and the"
                                                  : "only the frame files show it: it is drawn for the frames "
                                                    "written and the";
      char showing[48] = "";
      if (!r.recording && r.secondShown > 0) {
        std::snprintf(showing, sizeof(showing), " (%lld shown)", static_cast<long long>(r.secondShown));
      }
      std::snprintf(second, sizeof(second), "; view 1 %s in %lld frames%s, left out of %lld (%s %llu before each)",
                    drawn, static_cast<long long>(r.secondDrawn), showing, static_cast<long long>(r.secondSkipped),
                    shown, static_cast<unsigned long long>(SecondViewLead));
    }
    AddRunReportF("render",
                  "views: the last frame %s %d (the main view, %d of view 1, %d render-texture views; %d "
                  "composed from the main view's picture, from its eye), %lld beside the main view over the run%s; "
                  "%lld UI frame images showed a view %s in their frame",
                  r.recording ? "recorded" : "drew", r.views, r.lastSecond, std::max(r.views - 1 - r.lastSecond, 0),
                  r.sharedViews, static_cast<long long>(r.extraViews), second, static_cast<long long>(r.framePictures),
                  drawn);
  }
  if (r.frames > 0) {
    AddRunReportF("render",
                  "render graph: the last frame ran %s; %d passes dropped (nothing read them), %d refused (they "
                  "read a target nothing wrote); %lld images made over the run",
                  r.graphPasses.empty() ? "no pass" : r.graphPasses.c_str(), r.graphDropped, r.graphRefused,
                  static_cast<long long>(r.graphImages));
  }
  if (r.videoFrames > 0) {
    AddRunReportF("render", "full-screen video: %lld frames %s on the device from the video's planes",
                  static_cast<long long>(r.videoFrames), drawn);
  }
  // The recording back end reads nothing back: no count to give.
  if (r.gpuParticles >= 0 && !r.recording) {
    AddRunReportF("render", "GPU particles: %d alive by the device's count read back", r.gpuParticles);
  }
  const WindowFrameReport& shown = WindowFrames();
  if (!shown.presenter.empty()) {
    AddRunReportF("render", "window: %lld frames shown at %dx%d (%s), %d resizes", static_cast<long long>(shown.presented),
                  shown.width, shown.height, shown.presenter.c_str(), shown.resizes);
  }
  StopWindowFrames();
  if (state.steps != nullptr) GetRenderSettings().outputScaling = state.outputScaling;
  // Nothing draws the mirror view any more, and the screenshots are the
  // recorder's again.
  if (state.frontEnd != nullptr && state.frontEnd->renderer != nullptr) {
    state.frontEnd->renderer->mirrorWanted = false;
    state.frontEnd->renderer->captureFromDrawingDevice = false;
    state.frontEnd->renderer->drawingDeviceDraws = false;
  }
  if (state.frontEnd != nullptr && state.frontEnd->device != nullptr) state.frontEnd->device->KeepOperations(true);
  if (state.steps != nullptr) {
    Renderer* renderer = state.frontEnd->renderer;
    if (renderer != nullptr && renderer->Modules() == state.steps) {
      renderer->SetModules(state.previousModules);
      delete state.steps;
    } else {
      state.steps->Detach();  // modules in front still hand their steps on to these
    }
  }
  state.renderer.reset();
  state.particles.reset();
  // Nothing records into the render pool once the renderer is gone.
  if (state.madeRenderPool) DestroyRenderPool();
  state.device.reset();
  delete g_frames;
  g_frames = nullptr;
}

const GpuFrameReport* GpuFrames() { return g_frames != nullptr ? &g_frames->report : nullptr; }

bool ResizeGpuFramesOutput(int32_t width, int32_t height) {
  if (g_frames == nullptr || g_frames->frontEnd == nullptr || g_frames->frontEnd->renderer == nullptr) return false;
  if (!g_frames->frontEnd->renderer->SetOutputSize(width, height)) return false;
  FitCameraToOutput(*g_frames);
  return true;
}

void SetSceneFrameObserver(SceneFrameObserver observer) { g_observer = observer; }

}  // namespace engine
