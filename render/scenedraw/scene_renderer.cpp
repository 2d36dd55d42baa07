#include "render/scenedraw/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/render/vulkan/pipeline_cache.h"
#include "render/scenedraw/effects_resolution.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/scenedraw/particle_measure.h"
#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/texture_table.h"
#include "render/scenedraw/ui_layer_pass.h"

namespace engine {

namespace gpu = platform::gpu;

const char* PassGroupName(PassGroup group) {
  switch (group) {
    case PassGroup::Shadow: return "shadow";
    case PassGroup::Depth: return "depth";
    case PassGroup::Lit: return "lit";
    case PassGroup::Effects: return "effects";
    case PassGroup::FullView: return "full-view";
    case PassGroup::Ui: return "UI";
    case PassGroup::Views: return "views";
  }
  return "?";
}

SceneRenderer::SceneRenderer(gpu::Device* device, int32_t shadowSize) : device_(device), shadowSize_(shadowSize) {
  if (device_ == nullptr || shadowSize_ < 1) return;
  MakeGraph();
  // Without timers (the device has none left) the groups go unmeasured.
  for (gpu::Query*& timer : groupTimers_) timer = device_->CreateQuery(gpu::QueryKind::Timer);
  textures_ = std::make_unique<TextureTable>(device_);
  effects_ = std::make_unique<EffectPass>(device_, textures_.get());
  viewEffects_ = std::make_unique<EffectPass>(device_, textures_.get());
  effects_->SetViewPass(viewEffects_.get());
  // Without its pipelines the effects draw at the full resolution.
  effectsLayer_ = std::make_unique<EffectsResolution>(device_);
  particleMeasure_ = std::make_unique<ParticleStepMeasure>(device_);
  shadow_ = device_->CreateImage(gpu::Format::Depth32, shadowSize_, shadowSize_, 1,
                                 gpu::Sampled | gpu::DepthTarget);
  // The scene draws without the UI's pipelines when the device refuses them.
  ui_ = std::make_unique<UiLayerPass>(device_, textures_.get());
  boneCapacity_ = 64;
  bones_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, boneCapacity_ * sizeof(Matrix4));
  instanceCapacity_ = 64;
  instances_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, instanceCapacity_ * sizeof(MeshInstanceBlock));
  // Every pipeline made now (the cache keeps them), so that a frame never
  // waits for a compile and a device that refuses one is known at once.
  bool pipelines = true;
  for (int32_t p = 0; p < static_cast<int32_t>(Pipe::Count); ++p) {
    pipelines = PipelineOf(static_cast<Pipe>(p)) != nullptr && pipelines;
  }
  ready_ = instances_ != nullptr && pipelines && effects_->Ready() && shadow_ != nullptr && bones_ != nullptr;
}

void SceneRenderer::SetRecordingPool(ThreadPool* pool, int32_t lists) {
  for (gpu::CommandList* list : lists_) device_->DestroyCommandList(list);
  lists_.clear();
  pool_ = nullptr;
  if (pool == nullptr || lists < 2 || device_ == nullptr) return;
  for (int32_t i = 0; i <= lists; ++i) {
    gpu::CommandList* list = device_->CreateCommandList();
    if (list == nullptr) {
      SetRecordingPool(nullptr, 0);
      return;
    }
    lists_.push_back(list);
  }
  pool_ = pool;
}

SceneRenderer::~SceneRenderer() {
  if (device_ == nullptr) return;
  SetRecordingPool(nullptr, 0);
  for (gpu::Query* timer : groupTimers_) device_->DestroyQuery(timer);
  ui_.reset();
  effects_.reset();
  viewEffects_.reset();
  decalRecords_.reset();
  decalMaterials_.reset();
  effectsLayer_.reset();
  particleMeasure_.reset();
  for (auto& entry : flares_) DropFlare(&entry.second);
  flares_.clear();
  DropMeshes();
  ReleaseTargets();
  for (int32_t i = 0; i < MaxExtraViews; ++i) ReleaseExtra(i);
  device_->DestroyImage(shadow_);
  device_->DestroyImage(scaledCapture_);
  device_->DestroyBuffer(bones_);
  device_->DestroyBuffer(instances_);
}

gpu::PipelineDesc SceneRenderer::Describe(Pipe pipe) {
  switch (pipe) {
    case Pipe::Shadow: return ShadowDesc();
    case Pipe::PrePass: return DepthOnlyDesc();
    case Pipe::Opaque: return LitDesc(false, false);
    case Pipe::OpaqueWrite: return LitDesc(true, false);
    case Pipe::Transparent: return LitDesc(false, true);
    case Pipe::Compose: return ComposeDesc();
    case Pipe::Effect: return EffectDesc();
    case Pipe::Fog: return FogDesc();
    case Pipe::Surface: return SurfaceDesc();
    case Pipe::ProbeTested: return ProbeDesc(true);
    case Pipe::ProbeWhole: return ProbeDesc(false);
    case Pipe::Post: return FullViewDesc(ViewPostKind::Fade);
    case Pipe::Tint: return FullViewDesc(ViewPostKind::Tint);
    case Pipe::Blur: return FullViewDesc(ViewPostKind::Blur);
    case Pipe::Decal: return DecalDesc(false);
    case Pipe::DecalMesh: return DecalDesc(true);
    case Pipe::FlareSprite: return FlareSpriteDesc();
    case Pipe::Count: break;
  }
  return {};
}

const TextureTable& SceneRenderer::Textures() const { return *textures_; }

gpu::Pipeline* SceneRenderer::PipelineOf(Pipe pipe) const {
  return device_ != nullptr ? device_->Pipelines().Get(Describe(pipe)) : nullptr;
}

// The view's images are the graph's (the main view's and the extra
// views'): none is held here.
void SceneRenderer::ReleaseTargets() {
  lit_ = depth_ = output_ = postCopy_ = postReduced_ = nullptr;
  width_ = height_ = renderWidth_ = renderHeight_ = 0;
}

void SceneRenderer::SetSizes(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  renderWidth_ = renderWidth;
  renderHeight_ = renderHeight;
}

bool SceneRenderer::Resize(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height) {
  if (!ready_ || width < 1 || height < 1 || renderWidth < 1 || renderHeight < 1) return false;
  if (width == width_ && height == height_ && renderWidth == renderWidth_ && renderHeight == renderHeight_ &&
      width_ > 0)
    return true;
  const bool made = ResizeGraph(renderWidth, renderHeight, width, height);
  ReleaseTargets();
  if (!made) {
    graph_->ReleaseImages();
    return false;
  }
  SetSizes(renderWidth, renderHeight, width, height);
  return true;
}

void SceneRenderer::SetUiFrameImages(FrameImageSource source) {
  if (ui_ != nullptr) ui_->SetFrameImages(std::move(source));
}

bool SceneRenderer::SetShadowSize(int32_t size) {
  if (!ready_ || size < 1 || size > MaxShadowSize) return false;
  if (size == shadowSize_) return true;
  gpu::Image* image = device_->CreateImage(gpu::Format::Depth32, size, size, 1, gpu::Sampled | gpu::DepthTarget);
  if (image == nullptr) return false;  // the map drawn so far stays
  device_->DestroyImage(shadow_);
  shadow_ = image;
  shadowSize_ = size;
  return true;
}

void SceneRenderer::Release(GpuMesh* mesh) {
  device_->DestroyBuffer(mesh->vertices);
  device_->DestroyBuffer(mesh->indices);
  *mesh = GpuMesh{};
}

void SceneRenderer::DropMeshes() {
  for (auto& entry : meshes_) Release(&entry.second);
  meshes_.clear();
}

SceneRenderer::GpuMesh* SceneRenderer::Upload(const std::shared_ptr<const MeshStreams>& streams) {
  auto found = meshes_.find(streams.get());
  if (found != meshes_.end()) {
    found->second.lastFrame = frame_;
    found->second.texture = textures_->Get(streams->texture);
    return &found->second;
  }
  const MeshStreams& s = *streams;
  if (s.vertices.empty() || s.indices.size() < 3) return nullptr;
  // An index past the vertices would read outside the stream.
  for (uint32_t index : s.indices) {
    if (index >= s.vertices.size()) return nullptr;
  }
  GpuMesh mesh;
  mesh.streams = streams;
  mesh.lastFrame = frame_;
  const size_t vertexBytes = s.vertices.size() * sizeof(MeshVertex);
  const size_t indexBytes = s.indices.size() * sizeof(uint32_t);
  // Written once and read by every frame that draws it: the device's own
  // memory, filled through its staging.
  mesh.vertices = device_->CreateDeviceBuffer(gpu::BufferKind::Vertex, vertexBytes);
  mesh.indices = device_->CreateDeviceBuffer(gpu::BufferKind::Index, indexBytes);
  if (mesh.vertices == nullptr || mesh.indices == nullptr) {
    Release(&mesh);
    return nullptr;
  }
  if (!device_->Update(mesh.vertices, 0, s.vertices.data(), vertexBytes) ||
      !device_->Update(mesh.indices, 0, s.indices.data(), indexBytes)) {
    Release(&mesh);
    return nullptr;
  }
  // A texture the device refuses leaves the base colour alone.
  mesh.texture = textures_->Get(s.texture);
  return &meshes_.emplace(streams.get(), std::move(mesh)).first->second;
}

void SceneRenderer::SetGpuParticles(GpuParticlePool* pool, float step, const Float3& gravity) {
  // The pool's buffers are this graph's to order while it draws here.
  if (gpuParticles_ != nullptr && gpuParticles_ != pool) gpuParticles_->SetOrder(nullptr);
  if (pool != nullptr && graph_ != nullptr) pool->SetOrder(&graph_->Buffers());
  gpuParticles_ = pool;
  if (effects_ != nullptr) effects_->SetGpuParticles(pool != nullptr ? &pool->Work() : nullptr);
  particleStep_ = step;
  particleGravity_ = gravity;
}

int32_t SceneRenderer::LastUiDraws() const { return ui_ != nullptr ? ui_->LastDraws() : 0; }
int32_t SceneRenderer::LastUiDraws(UiOverlayKind kind) const { return ui_ != nullptr ? ui_->LastDraws(kind) : 0; }
int64_t SceneRenderer::UiPixelsDrawn() const { return ui_ != nullptr ? ui_->PixelsDrawn() : 0; }
UiLayerPass* SceneRenderer::UiPass() const { return ui_ != nullptr && ui_->Ready() ? ui_.get() : nullptr; }
EffectPass* SceneRenderer::EffectTarget() const {
  return effects_ != nullptr && effects_->Ready() ? effects_.get() : nullptr;
}

bool SceneRenderer::Draw(const SceneView& view, const std::vector<SceneMesh>& meshes, EffectPass* effects,
                         UiLayerPass* ui, const std::vector<ExtraView>& extra) {
  // The UI's and the effects' draws last only this frame, drawn or not.
  struct EndUi {
    UiLayerPass* ui;
    EffectPass* effects;
    const uint64_t* frame;
    bool opened = false;
    ~EndUi() {
      if (ui != nullptr) ui->Discard();
      if (effects != nullptr) {
        effects->End(opened);
        effects->SetFrame(*frame + 1);
      }
    }
  } endUi{ui, effects != nullptr ? effects : effects_.get(), &frame_};
  if (!ready_ || width_ == 0 || device_->IsLost()) return false;
  ++frame_;
  const RenderStepSet steps = BeginGraphFrame();
  // One record decides the frame's passes: the steps noted on the graph.
  noSteps_ = graph_->StepDriven() && steps.Empty();
  framePasses_ = view.passes & (graph_->StepDriven() || !steps.Empty() ? ScenePassesOf(steps) : AllScenePasses);
  if (noSteps_) {
    // Nothing enabled, nothing drawn: no picture of an earlier frame stands
    // for this one.
    lit_ = depth_ = output_ = postCopy_ = postReduced_ = nullptr;
    return false;
  }
  lastEffects_ = EffectDrawStats{};
  Frame f;
  f.view = &view;
  f.effects = effects;
  // Images and vertices go to the device before the frame opens (the UI's
  // before the items, which may show its layers).
  const bool drawUi = ui != nullptr && ui->Prepare();
  f.ui = drawUi ? ui : nullptr;
  // The screen picture's image is the graph's before the items ask for it.
  const bool keepPicture = PrepareScreenPicture(view);
  // So are the UI layers' images (a surface that shows one samples it).
  PrepareUiLayers(f.ui);
  if (!GatherItems(f, meshes, extra)) return false;

  surfacesUploaded_ = 0;
  const bool effectItems = effects != nullptr && effects->Prepare();
  if (effects != nullptr && !effects->Surfaces().empty()) UploadSurfaces(*effects);
  if (effects != nullptr) PrepareEffectImages(*effects);
  if (!device_->BeginFrame()) return false;
  endUi.opened = effects != nullptr;
  CollectGroupTimers();
  particleMeasure_->Collect();
  if (ui_ != nullptr) ui_->Collect();
  // The flares' measurements of the last frame answer now; the effects'
  // vertices (flares among them) follow from them.
  CollectFlares();
  if (effectItems) {
    effects->Build(view.cameraPosition, [this](uint64_t key) { return FlareVisibility(key); }, &f.effectRuns,
                   &lastEffects_);
  }

  // The passes, in their order; the graph keeps those the frame's steps
  // enable and something reads, and runs their bodies.
  if (f.shadows) {
    AddGraphPass("shadow", {RenderStep::CascadeBegin}, {scene_targets::Shadow}, {}, {}, [&] {
      BeginGroup(PassGroup::Shadow);
      DrawCascades(f, f.cascades, f.viewProjection);
      EndGroup(PassGroup::Shadow);
    });
  }
  const bool prePass = (framePasses_ & DepthPrePass) != 0;
  if (prePass) {
    AddGraphPass("depth pre-pass", {RenderStep::SceneDrawA}, {scene_targets::Depth}, {}, {}, [&] {
      BindMeshBuffers();
      DrawDepthPrePass(f, f.opaque, true);
    });
  }
  // The UI layers the meshes show, drawn before them (the layers' draws
  // were issued with the UI's, before the frame).
  AddUiLayersPass(f);
  std::vector<GraphTarget> litReads = f.shadowRead;
  litReads.insert(litReads.end(), f.picturesRead.begin(), f.picturesRead.end());
  AddGraphPass("lit", {RenderStep::SceneDrawB, RenderStep::TransparentRegion},
               {scene_targets::Lit, scene_targets::Depth}, litReads,
               prePass ? std::vector<GraphTarget>{scene_targets::Depth} : std::vector<GraphTarget>{}, [&] {
                 BindMeshBuffers();
                 DrawLit(f, f.opaque, f.transparent, true);
               });
  // The particles step in a pass of their own before the effects that draw
  // them, whichever passes the steps ask for: what it writes is buffers,
  // which the graph orders (the pool names each step's uses to it).
  if (gpuParticles_ != nullptr) {
    GraphPass particles;
    particles.name = "particles";
    particles.external = true;
    particles.body = [this, &f] { gpuParticles_->Simulate(particleStep_, particleGravity_, f.viewProjection); };
    graph_->AddPass(std::move(particles));
  }
  // The views that share the main view's picture are composed in the
  // effects pass or in the composition, without the main view's flares.
  const std::vector<GraphTarget> sharedOutputs =
      ExtraViewImages(f.sharedViews, scene_targets::ViewImage::Output, scene_targets::ViewImage::Output);
  AddGraphPass(
      "effects", {RenderStep::EffectDepthAware}, sharedOutputs, {scene_targets::Depth}, {scene_targets::Lit},
      [&] {
        // The decals first, in the same device pass as the effects after them.
        BeginGroup(PassGroup::Effects);
        DrawEffectsLayer(f, view, f.viewProjection, 0, true);
        EndGroup(PassGroup::Effects);
      },
      false, PlanEffectsLayer(f),
      gpuParticles_ != nullptr ? gpuParticles_->DrawUses() : std::vector<GraphBufferUse>{});
  // Into images of their own, drawn and read by the views' passes and
  // read outside the graph (the frame files, the UI over this frame's
  // picture): before the main view's composition, which reads nothing
  // they draw into.
  if (!f.ownViews.empty()) {
    AddGraphPass("views", {}, {}, f.shadowRead, {}, [&] { DrawOwnViews(f); }, true,
                 ExtraViewImages(f.ownViews, scene_targets::ViewImage::Lit, scene_targets::ViewImage::PostReduced));
  }
  // The UI may show any extra view's picture (a frame image), drawn this
  // frame or before.
  std::vector<GraphTarget> pictures;
  if (drawUi) {
    for (int32_t k = 0; k < MaxExtraViews; ++k) {
      if (extra_[k].output != nullptr) pictures.push_back(scene_targets::ExtraView(k, scene_targets::ViewImage::Output));
    }
  }
  const bool fullView = !ComposedWhole(view);
  // The UI goes over the picture in the composition's own pass when that
  // pass is the last over the output (no full-view pass of its own after
  // it, no screen keeping the picture without the UI) and the views
  // sharing the main view's picture were composed by the effects before
  // it: one pass fewer loading and storing the whole output.
  const bool bySteps = graph_->StepDriven() || !steps.Empty();
  const bool uiInComposition =
      drawUi && !fullView && !keepPicture &&
      (!bySteps || (steps.Has(RenderStep::EffectDepthAware) && steps.Has(RenderStep::OverlayView)));
  std::vector<GraphTarget> composed = uiInComposition ? std::vector<GraphTarget>{} : sharedOutputs;
  composed.push_back(scene_targets::ViewOutput);
  std::vector<GraphTarget> composeReads{scene_targets::Lit};
  if (uiInComposition) composeReads.insert(composeReads.end(), pictures.begin(), pictures.end());
  AddGraphPass(uiInComposition ? "composition and UI" : "composition", {RenderStep::CompositionMain}, composed,
               composeReads, {}, [&] {
    BeginGroup(PassGroup::FullView);
    if (uiInComposition) {
      Compose(f, view, true, &f.mainFlares, [&] {
        EndGroup(PassGroup::FullView);
        BeginGroup(PassGroup::Ui);
        ui->DrawInPass(output_);
        EndGroup(PassGroup::Ui);
      });
      return;
    }
    ComposeShared(f);
    Compose(f, view, !fullView, &f.mainFlares);
    if (fullView) {
      f.fullViewOpen = true;
    } else {
      EndGroup(PassGroup::FullView);
    }
  });
  if (fullView) {
    // A blur reads what is composed so far (sampled or copied) between its
    // draws into the output: read and drawn into by the same pass.
    bool blurs = false;
    for (const ViewPostEffect& effect : view.post) {
      blurs = blurs || (effect.kind == ViewPostKind::Blur && effect.amount > 0.0f);
    }
    std::vector<GraphTarget> outputRead;
    if (blurs) outputRead.push_back(scene_targets::ViewOutput);
    AddGraphPass("full-view passes", {RenderStep::ScreenEffectEnd}, {}, outputRead, {scene_targets::ViewOutput},
                 [&] { DrawFullViewPasses(f); }, false, FullViewScratch(view));
  }
  // The view's picture as composed, for the screens of the next frames
  // (the UI is not part of it); read by no pass of this frame.
  if (keepPicture) {
    AddGraphPass("screen picture", {RenderStep::ScreenTextureBlit}, {scene_targets::ScreenPicture},
                 {scene_targets::ViewOutput}, {}, [this] { KeepScreenPicture(); }, true);
  }
  if (drawUi && !uiInComposition) {
    AddGraphPass("UI", {RenderStep::OverlayView}, {}, pictures, {scene_targets::ViewOutput}, [&] {
      BeginGroup(PassGroup::Ui);
      ui->Draw(output_);
      EndGroup(PassGroup::Ui);
    });
  }
  // A graph that could not make a target's image drew only part of the
  // frame: the frame is refused.
  const bool ran = RunGraph();
  // The pictures the extra views hold from now on, for the screens.
  if (ran) {
    const bool composed =
        graph_->Ran("effects") || graph_->Ran("composition") || graph_->Ran("composition and UI");
    for (const ExtraView* shared : f.sharedViews) extra_[shared->targets].drawn |= composed;
    for (const ExtraView* own : f.ownViews) extra_[own->targets].drawn |= graph_->Ran("views");
  }
  return EndSceneFrame(f, ran);
}

void SceneRenderer::BeginGroup(PassGroup group) {
  // The pass groups are timed on one frame in GroupTimedEvery: on the
  // processor's rasteriser each timestamp waits for all the work before it,
  // so timing every group of every frame costs the frame milliseconds.
  if ((frame_ - 1) % GroupTimedEvery != 0) return;
  const int32_t g = static_cast<int32_t>(group);
  groupBegun_[g] = true;
  // A timer still waiting for its answer skips this frame's group.
  if (groupTimers_[g] != nullptr && !groupPending_[g] && device_->BeginQuery(groupTimers_[g])) groupPending_[g] = true;
}

void SceneRenderer::EndGroup(PassGroup group) {
  if ((frame_ - 1) % GroupTimedEvery != 0) return;
  const int32_t g = static_cast<int32_t>(group);
  if (groupTimers_[g] != nullptr && groupPending_[g] && !device_->EndQuery(groupTimers_[g])) groupPending_[g] = false;
}

int32_t SceneRenderer::LastEffectsMode() const { return effectsLayer_->LastMode(); }

void SceneRenderer::SetEffectsFullShare(double share) { effectsLayer_->SetFullShare(share); }

float SceneRenderer::ReadCoverage() {
  std::vector<uint8_t> rgba;
  if (lit_ == nullptr || !device_->ReadPixels(lit_, &rgba) || rgba.empty()) return -1.0f;
  size_t covered = 0;
  for (size_t i = 3; i < rgba.size(); i += 4) covered += rgba[i] > 0 ? 1 : 0;
  return static_cast<float>(covered) / static_cast<float>(rgba.size() / 4);
}

}  // namespace engine
