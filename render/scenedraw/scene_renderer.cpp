#include "render/scenedraw/scene_renderer.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <tuple>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

#include "engine/jobs/callable_job.h"
#include "render/frame/render_settings.h"
#include "render/scenedraw/draw_helpers.h"
#include "render/scenedraw/effect_blocks.h"
#include "render/scenedraw/effects_resolution.h"
#include "render/scenedraw/frame_inputs.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/scenedraw/shadow_cascades.h"
#include "render/scenedraw/texture_table.h"
#include "render/scenedraw/ui_layer_pass.h"
#include "render/shaders/effect_frag.spv.h"
#include "render/shaders/effect_vert.spv.h"
#include "render/shaders/flare_probe_vert.spv.h"
#include "render/shaders/fog_frag.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/lit_frag.spv.h"
#include "render/shaders/mesh_vert.spv.h"
#include "render/shaders/tonemap_frag.spv.h"
#include "render/shaders/surface_frag.spv.h"
#include "render/shaders/surface_vert.spv.h"
#include "render/shaders/viewblur_frag.spv.h"
#include "render/shaders/viewpost_frag.spv.h"
#include "render/scenedraw/shader_blocks.h"
#include "platform/render/vulkan/pipeline_cache.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// std140 twin of SceneConstants (render/shaders/glsl/scene_constants.glsl).
struct SceneConstantsBlock {
  float viewProjection[16];
  float world[16];
  float lightViewProjection[16];
  float baseColour[4];
  float cameraPosition[4];
  float sunDirection[4];
  float sunColour[4];
  float ambient[4];
  float params[4];
  int32_t counts[4];
  struct Light {
    float position[4];
    float direction[4];
    float colour[4];
  } lights[SceneRenderer::MaxLights];
  ShadowCascadeBlock cascades;
};

// std430 twin of mesh.vert's MeshInstance: one copy of an instanced mesh.
struct MeshInstanceBlock {
  float world[16];
  float colour[4];
};

// std140 twin of tonemap.frag's block: the composition and the full-view
// passes it takes over (exposure[3] of them).
constexpr int32_t MergedPostPasses = 4;
struct PostConstantsBlock {
  float exposure[4];
  float background[4];
  float passes[2 * MergedPostPasses][4];
};

struct ProbeConstantsBlock {
  float viewProjection[16];
  float centre[4];
  float across[4];
  float upward[4];
};

struct SurfaceConstantsBlock {
  float viewProjection[16];
  float box[16];
  float colour[4];
  float sunDirection[4];
  float sunColour[4];
  float ambient[4];
  float eye[4];
  float params[4];
};

struct FogConstantsBlock {
  float inverseViewProjection[16];
  float colour[4];
  float eye[4];
  float size[4];
};

struct ViewPostBlock {
  float colour[4];
  float shape[4];
};

// std140 twin of viewblur.frag's block: amount, reach in pixels, scale,
// mode.
struct BlurConstantsBlock {
  float shape[4];
};

constexpr uint64_t UnusedFrames = 120;
// A flare not handed in for this many frames gives its probe back.
constexpr uint64_t UnusedFlareFrames = 30;
// A mesh particle's colour past this is taken as a broken record.
constexpr float MaxMeshParticleColour = 1024.0f;

using Box = ShadowBox;

// A projection's depth range (a perspective one's; false for another).
bool PerspectiveRange(const Matrix4& p, double* nearDepth, double* farDepth) {
  if (p.m[2][3] != 1.0f || p.m[3][3] != 0.0f || p.m[2][2] == 0.0f) return false;
  *nearDepth = -static_cast<double>(p.m[3][2]) / p.m[2][2];
  *farDepth = p.m[2][2] != 1.0f ? p.m[3][2] / (1.0 - p.m[2][2]) : HUGE_VAL;
  return *nearDepth > 0.0 && *farDepth > *nearDepth;
}

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(std::fabs(a), std::fabs(b)); }

// Whether another view sees the frame's meshes as the main view does: the
// same eye, the same sides of the frustum and the same near plane, with no
// mesh the main view draws (`farthest`: the largest view depth among them)
// past either far plane. Its picture is then the main view's lit image
// composed for it.
bool SeesAsMain(const SceneView& main, const SceneView& seen, double farthest) {
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 4; ++c) {
      if (main.view.m[r][c] != seen.view.m[r][c]) return false;
    }
  }
  const Matrix4& a = main.projection;
  const Matrix4& b = seen.projection;
  double mainNear = 0.0, mainFar = 0.0, seenNear = 0.0, seenFar = 0.0;
  if (!PerspectiveRange(a, &mainNear, &mainFar) || !PerspectiveRange(b, &seenNear, &seenFar)) return false;
  if (!Near(a.m[0][0], b.m[0][0]) || !Near(a.m[1][1], b.m[1][1]) || a.m[2][0] != b.m[2][0] || a.m[2][1] != b.m[2][1] ||
      a.m[0][1] != 0.0f || b.m[0][1] != 0.0f || a.m[1][0] != 0.0f || b.m[1][0] != 0.0f) {
    return false;
  }
  if (std::fabs(mainNear - seenNear) > 1e-5 * mainNear || !(farthest < mainFar) || !(farthest < seenFar)) return false;
  return main.cameraPosition.x == seen.cameraPosition.x && main.cameraPosition.y == seen.cameraPosition.y &&
         main.cameraPosition.z == seen.cameraPosition.z && main.passes == seen.passes &&
         main.shadows == seen.shadows && main.shadowCascades == seen.shadowCascades &&
         main.fogDensity == seen.fogDensity && main.fogColour.x == seen.fogColour.x &&
         main.fogColour.y == seen.fogColour.y && main.fogColour.z == seen.fogColour.z &&
         std::none_of(seen.post.begin(), seen.post.end(), [](const ViewPostEffect& e) { return e.amount > 0.0f; });
}

}  // namespace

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
  effectsLayer_.reset();
  for (auto& entry : flares_) DropFlare(&entry.second);
  flares_.clear();
  for (const QueryProbe& probe : queryProbes_) {
    device_->DestroyQuery(probe.tested);
    device_->DestroyQuery(probe.whole);
  }
  queryProbes_.clear();
  for (gpu::Query* query : spareQueries_) device_->DestroyQuery(query);
  spareQueries_.clear();
  DropMeshes();
  lit_ = depth_ = output_ = nullptr;  // the graph's
  ReleaseTargets();
  for (int32_t i = 0; i < MaxExtraViews; ++i) ReleaseExtra(i);
  device_->DestroyImage(shadow_);
  device_->DestroyBuffer(bones_);
  device_->DestroyBuffer(instances_);
}

gpu::PipelineDesc SceneRenderer::Describe(Pipe pipe) {
  gpu::PipelineDesc mesh;
  mesh.vertexCode = kSpv_mesh_vert;
  mesh.vertexBytes = sizeof(kSpv_mesh_vert);
  mesh.hasDepth = true;
  mesh.stateWord = gpu::state::MeshInput | gpu::state::DepthTest | gpu::state::DepthWrite;
  gpu::PipelineDesc lit = mesh;
  lit.fragmentCode = kSpv_lit_frag;
  lit.fragmentBytes = sizeof(kSpv_lit_frag);
  lit.colourCount = 1;
  lit.colourFormats[0] = gpu::Format::Rgba16F;
  lit.stateWord = gpu::state::MeshInput | gpu::state::DepthTest;
  gpu::PipelineDesc post = OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_viewpost_frag,
                                         sizeof(kSpv_viewpost_frag), gpu::Format::Rgba8);
  post.stateWord = gpu::state::BlendAlpha;
  gpu::PipelineDesc probe;
  probe.vertexCode = kSpv_flare_probe_vert;
  probe.vertexBytes = sizeof(kSpv_flare_probe_vert);
  probe.hasDepth = true;
  // The effects read the scene's depth in their shader (no depth target).
  gpu::PipelineDesc effect = OneTargetDesc(kSpv_effect_vert, sizeof(kSpv_effect_vert), kSpv_effect_frag,
                                           sizeof(kSpv_effect_frag), gpu::Format::Rgba16F);
  switch (pipe) {
    case Pipe::Shadow:
      mesh.depthBias = 1.5f;
      return mesh;
    case Pipe::PrePass: return mesh;
    case Pipe::Opaque: return lit;
    case Pipe::OpaqueWrite:
      lit.stateWord |= gpu::state::DepthWrite;
      return lit;
    case Pipe::Transparent:
      lit.stateWord |= gpu::state::BlendAlpha;
      return lit;
    case Pipe::Compose:
      return OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_tonemap_frag,
                           sizeof(kSpv_tonemap_frag), gpu::Format::Rgba8);
    case Pipe::EffectAlpha:
      effect.stateWord = gpu::state::BlendAlpha;
      return effect;
    case Pipe::EffectAdd:
      effect.stateWord = gpu::state::BlendAdd;
      return effect;
    case Pipe::EffectPremultiplied:
      effect.stateWord = gpu::state::BlendPremultiplied;
      return effect;
    case Pipe::Fog: {
      gpu::PipelineDesc fog = OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_fog_frag,
                                            sizeof(kSpv_fog_frag), gpu::Format::Rgba16F);
      fog.stateWord = gpu::state::BlendAlpha;
      return fog;
    }
    case Pipe::Surface: {
      gpu::PipelineDesc surface = OneTargetDesc(kSpv_surface_vert, sizeof(kSpv_surface_vert), kSpv_surface_frag,
                                                sizeof(kSpv_surface_frag), gpu::Format::Rgba16F);
      surface.stateWord = gpu::state::BlendAlpha;
      return surface;
    }
    case Pipe::ProbeTested:
      probe.stateWord = gpu::state::DepthTest;
      return probe;
    case Pipe::ProbeWhole: return probe;
    case Pipe::Post: return post;
    case Pipe::Tint:
      post.stateWord = gpu::state::BlendMultiply;
      return post;
    case Pipe::Blur:
      post.fragmentCode = kSpv_viewblur_frag;
      post.fragmentBytes = sizeof(kSpv_viewblur_frag);
      return post;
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

void SceneRenderer::ReleaseTargets() {
  device_->DestroyImage(lit_);
  device_->DestroyImage(depth_);
  device_->DestroyImage(output_);
  device_->DestroyImage(postCopy_);
  device_->DestroyImage(postReduced_);
  lit_ = depth_ = output_ = postCopy_ = postReduced_ = nullptr;
  width_ = height_ = renderWidth_ = renderHeight_ = 0;
}

// The full-view passes' copy of the output and the half-size image their
// wide blurs draw into.
bool SceneRenderer::MakePostImages(int32_t width, int32_t height) {
  postCopy_ = device_->CreateImage(gpu::Format::Rgba8, width, height, 1, gpu::Sampled);
  postReduced_ = device_->CreateImage(gpu::Format::Rgba8, (width + 1) / 2, (height + 1) / 2, 1,
                                      gpu::Sampled | gpu::ColourTarget);
  return postCopy_ != nullptr && postReduced_ != nullptr;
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
  if (!MakePostImages(width, height) || !made) {
    ReleaseTargets();
    graph_->ReleaseImages();
    return false;
  }
  SetSizes(renderWidth, renderHeight, width, height);
  return true;
}

bool SceneRenderer::MakeViewTargets(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height) {
  if (!ready_ || width < 1 || height < 1 || renderWidth < 1 || renderHeight < 1) return false;
  if (width == width_ && height == height_ && renderWidth == renderWidth_ && renderHeight == renderHeight_ &&
      output_ != nullptr)
    return true;
  ReleaseTargets();
  lit_ = device_->CreateImage(gpu::Format::Rgba16F, renderWidth, renderHeight, 1, gpu::Sampled | gpu::ColourTarget);
  depth_ = device_->CreateImage(gpu::Format::Depth32, renderWidth, renderHeight, 1, gpu::Sampled | gpu::DepthTarget);
  output_ = device_->CreateImage(gpu::Format::Rgba8, width, height, 1, gpu::Sampled | gpu::ColourTarget);
  if (!MakePostImages(width, height) || lit_ == nullptr || depth_ == nullptr || output_ == nullptr) {
    ReleaseTargets();
    return false;
  }
  SetSizes(renderWidth, renderHeight, width, height);
  return true;
}

void SceneRenderer::SwapTargets(ViewTargets* other) {
  std::swap(lit_, other->lit);
  std::swap(depth_, other->depth);
  std::swap(output_, other->output);
  std::swap(postCopy_, other->postCopy);
  std::swap(postReduced_, other->postReduced);
  std::swap(width_, other->width);
  std::swap(height_, other->height);
  std::swap(renderWidth_, other->renderWidth);
  std::swap(renderHeight_, other->renderHeight);
}

bool SceneRenderer::ResizeExtra(int32_t index, int32_t renderWidth, int32_t renderHeight, int32_t outputWidth,
                                int32_t outputHeight) {
  if (index < 0 || index >= MaxExtraViews) return false;
  // The making of a view's targets, over the extra view's.
  SwapTargets(&extra_[index]);
  const bool made = MakeViewTargets(renderWidth, renderHeight, outputWidth, outputHeight);
  if (!made) ReleaseTargets();
  SwapTargets(&extra_[index]);
  return made;
}

void SceneRenderer::ReleaseExtra(int32_t index) {
  if (index < 0 || index >= MaxExtraViews || device_ == nullptr) return;
  SwapTargets(&extra_[index]);
  ReleaseTargets();
  SwapTargets(&extra_[index]);
}

gpu::Image* SceneRenderer::ExtraOutput(int32_t index) const {
  return index >= 0 && index < MaxExtraViews ? extra_[index].output : nullptr;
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
  gpuParticles_ = pool;
  if (effects_ != nullptr) effects_->SetGpuParticles(pool != nullptr ? &pool->Work() : nullptr);
  particleStep_ = step;
  particleGravity_ = gravity;
}

float SceneRenderer::FlareVisibility(uint64_t key) const {
  auto found = flares_.find(key);
  return found != flares_.end() ? found->second.visibility : -1.0f;
}

void SceneRenderer::DropFlare(FlareProbe* probe) {
  device_->DestroyQuery(probe->tested);
  device_->DestroyQuery(probe->whole);
  *probe = FlareProbe{};
}

void SceneRenderer::CollectFlares() {
  for (auto it = flares_.begin(); it != flares_.end();) {
    FlareProbe& probe = it->second;
    uint64_t tested = 0;
    uint64_t whole = 0;
    if (probe.pending && device_->Ready(probe.tested) && device_->Ready(probe.whole) &&
        device_->Result(probe.tested, &tested) && device_->Result(probe.whole, &whole)) {
      // Off the screen (no samples at all) counts as hidden.
      probe.visibility =
          whole > 0 ? std::min(static_cast<float>(tested) / static_cast<float>(whole), 1.0f) : 0.0f;
      probe.pending = false;
    }
    if (frame_ - probe.lastFrame > UnusedFlareFrames) {
      DropFlare(&probe);
      it = flares_.erase(it);
    } else {
      ++it;
    }
  }
}

void SceneRenderer::ProbeFlares(const SceneView& view, const Matrix4& viewProjection, const EffectPass& effects,
                                int32_t flareView) {
  const Matrix4& v = view.view;
  const Float3 across{v.m[0][0], v.m[1][0], v.m[2][0]};
  const Float3 upward{v.m[0][1], v.m[1][1], v.m[2][1]};
  gpu::PassDesc pass;
  pass.depth = depth_;
  if (!device_->BeginPass(pass)) return;
  ProbeConstantsBlock constants{};
  Store(constants.viewProjection, viewProjection);
  const size_t count = std::min(effects.Flares().size(), MaxFlares);
  for (size_t i = 0; i < count; ++i) {
    const EffectFlare& flare = effects.Flares()[i];
    if (flare.view != flareView) continue;
    FlareProbe& probe = flares_[flare.key];
    if (probe.tested == nullptr) probe.tested = device_->CreateQuery(gpu::QueryKind::Samples);
    if (probe.whole == nullptr) probe.whole = device_->CreateQuery(gpu::QueryKind::Samples);
    probe.lastFrame = frame_;
    if (probe.tested == nullptr || probe.whole == nullptr) continue;  // out of queries: stays unmeasured
    // Still waiting for the frame that measured it (frames in flight): its
    // last visibility stands until that answer comes.
    if (probe.pending) continue;
    const float half = std::isfinite(flare.probe) && flare.probe > 0.0f ? flare.probe : 0.05f;
    Store(constants.centre, flare.position, 1.0f);
    Store(constants.across, across * half, 0.0f);
    Store(constants.upward, upward * half, 0.0f);
    // The same key twice in a frame: measured once.
    if (DrawProbe(&constants, sizeof(constants), probe.tested, probe.whole)) {
      probe.pending = true;
      ++lastEffects_.flaresQueried;
    }
  }
  device_->EndPass();
}

bool SceneRenderer::DrawProbe(const void* constants, size_t size, gpu::Query* tested, gpu::Query* whole) {
  device_->SetUniforms(constants, size);
  for (int32_t k = 0; k < 2; ++k) {
    gpu::Query* query = k == 0 ? tested : whole;
    device_->BindPipeline(PipelineOf(k == 0 ? Pipe::ProbeTested : Pipe::ProbeWhole));
    if (!device_->BeginQuery(query)) return false;
    device_->Draw(6);
    device_->EndQuery(query);
  }
  return true;
}

gpu::Query* SceneRenderer::SpareQuery() {
  if (spareQueries_.empty()) return device_->CreateQuery(gpu::QueryKind::Samples);
  gpu::Query* query = spareQueries_.back();
  spareQueries_.pop_back();
  return query;
}

void SceneRenderer::AnswerOcclusionQueries() {
  std::erase_if(queryProbes_, [this](const QueryProbe& probe) {
    uint64_t tested = 0;
    uint64_t whole = 0;
    if (!device_->Ready(probe.tested) || !device_->Ready(probe.whole) || !device_->Result(probe.tested, &tested) ||
        !device_->Result(probe.whole, &whole)) {
      return false;
    }
    // A rectangle wholly off the target has no samples: none seen.
    const float share = whole > 0 ? std::min(static_cast<float>(tested) / static_cast<float>(whole), 1.0f) : 0.0f;
    if (queries_ != nullptr) queries_->Answer(probe.key, 0, share);
    spareQueries_.push_back(probe.tested);
    spareQueries_.push_back(probe.whole);
    return true;
  });
}

void SceneRenderer::MeasureOcclusionQueries() {
  if (queries_ == nullptr) return;
  const std::vector<platform::OcclusionQueries::Ended> ended = queries_->TakeEnded(0);
  if (ended.empty()) return;
  gpu::PassDesc pass;
  pass.depth = depth_;
  if (!device_->BeginPass(pass)) return;
  ProbeConstantsBlock constants{};
  Store(constants.viewProjection, Matrix4::Identity());
  for (size_t i = 0; i < ended.size() && queryProbes_.size() < MaxOcclusionQueries; ++i) {
    // The rectangle counts from the target's bottom-left corner, its top
    // edge given: its centre and half-sides in the view's clip space, at
    // the query's depth.
    const platform::OcclusionQueryRect& r = ended[i].rect;
    const float values[5] = {r.left, r.top, r.width, r.height, r.depth};
    if (!std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); })) continue;
    const float width = std::fabs(r.width), height = std::fabs(r.height);
    Store(constants.centre, Float3{(r.left + width * 0.5f) * 2.0f - 1.0f, (r.top - height * 0.5f) * 2.0f - 1.0f, r.depth},
          1.0f);
    Store(constants.across, Float3{width, 0.0f, 0.0f}, 0.0f);
    Store(constants.upward, Float3{0.0f, height, 0.0f}, 0.0f);
    QueryProbe probe{ended[i].key, SpareQuery(), SpareQuery()};
    if (probe.tested != nullptr && probe.whole != nullptr &&
        DrawProbe(&constants, sizeof(constants), probe.tested, probe.whole)) {
      queryProbes_.push_back(probe);
      continue;
    }
    // Out of queries, or the key measured twice this frame: it stays
    // unanswered until its next query.
    if (probe.tested != nullptr) spareQueries_.push_back(probe.tested);
    if (probe.whole != nullptr) spareQueries_.push_back(probe.whole);
  }
  device_->EndPass();
}

void SceneRenderer::UploadSurfaces(const EffectPass& effects) {
  const size_t count = std::min(effects.Surfaces().size(), MaxSurfaces);
  surfaceImages_.assign(count, nullptr);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    const EffectSurface& surface = effects.Surfaces()[i];
    const int32_t w = surface.width, h = surface.height;
    // A field whose size does not match its values draws nothing (and
    // nothing after it, so that the images stay in step with the list).
    if (w < 1 || h < 1 || w > MaxSurfaceSize || h > MaxSurfaceSize ||
        surface.heights.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
      break;
    }
    bytes.resize(surface.heights.size());
    // The field's version is its content: a still field is not sent again.
    uint64_t version = 14695981039346656037ull;
    for (size_t k = 0; k < bytes.size(); ++k) {
      const float v = std::isfinite(surface.heights[k]) ? std::clamp(surface.heights[k], -1.0f, 1.0f) : 0.0f;
      bytes[k] = static_cast<uint8_t>(std::lround((v * 0.5f + 0.5f) * 255.0f));
      version = (version ^ bytes[k]) * 1099511628211ull;
    }
    TextureTable::Pixels pixels;
    pixels.format = gpu::Format::R8;
    pixels.width = w;
    pixels.height = h;
    pixels.levels.push_back(TextureTable::Level{bytes.data(), bytes.size()});
    // Each surface of the list its own texture, by its place there.
    surfaceImages_[i] = textures_->Get({this, i}, version | 1, pixels);
    if (surfaceImages_[i] == nullptr) break;
    surfacesUploaded_ = i + 1;
  }
}

void SceneRenderer::DrawSurfaces(const SceneView& view, const Matrix4& viewProjection, const EffectPass& effects) {
  gpu::PassDesc pass;
  pass.colours[0] = lit_;
  pass.colourCount = 1;
  if (!device_->BeginPass(pass)) return;
  device_->BindPipeline(PipelineOf(Pipe::Surface));
  device_->BindTexture(3, depth_);
  SurfaceConstantsBlock constants{};
  Store(constants.viewProjection, viewProjection);
  Store(constants.sunDirection, view.sunDirection, 0.0f);
  Store(constants.sunColour, view.sunColour, 0.0f);
  Store(constants.ambient, view.ambient, 0.0f);
  Store(constants.eye, view.cameraPosition, 1.0f);
  for (size_t i = 0; i < surfacesUploaded_ && i < effects.Surfaces().size(); ++i) {
    const EffectSurface& surface = effects.Surfaces()[i];
    Store(constants.box, surface.box);
    std::copy(surface.colour, surface.colour + 4, constants.colour);
    constants.params[0] = 1.0f / static_cast<float>(surface.width);
    constants.params[1] = 1.0f / static_cast<float>(surface.height);
    constants.params[2] = std::isfinite(surface.slope) ? surface.slope : 0.0f;
    device_->BindTexture(0, surfaceImages_[i]);
    device_->SetUniforms(&constants, sizeof(constants));
    if (device_->Draw(6)) {
      ++lastEffects_.surfaces;
      ++lastEffects_.draws;
    }
  }
  device_->BindTexture(0, nullptr);
  device_->EndPass();
}

void SceneRenderer::DrawPost(const SceneView& view, size_t first) {
  for (size_t i = first; i < view.post.size(); ++i) {
    const ViewPostEffect& effect = view.post[i];
    if (!(effect.amount > 0.0f)) continue;
    const float amount = std::min(effect.amount, 1.0f);
    if (effect.kind == ViewPostKind::Blur) {
      gpu::PassDesc pass;
      pass.colours[0] = output_;
      pass.colourCount = 1;
      device_->EndPass();
      const float radius = std::isfinite(effect.band) ? effect.band : 1.0f;
      if (radius >= ReducedBlurRadius) {
        // Its taps two pixels or more apart: the blur runs at half the
        // size, reading what is composed so far, and comes back over the
        // output through a linear filter, at a quarter of the full blur's
        // work and with no copy of the output.
        gpu::PassDesc half;
        half.colours[0] = postReduced_;
        half.colourCount = 1;
        if (!device_->BeginPass(half)) return;
        device_->BindPipeline(PipelineOf(Pipe::Blur));
        device_->BindTexture(3, output_);
        const BlurConstantsBlock reduce{{1.0f, radius, 2.0f, 1.0f}};
        device_->SetUniforms(&reduce, sizeof(reduce));
        device_->Draw(3);
        device_->EndPass();
        device_->BindTexture(3, nullptr);
        if (!device_->BeginPass(pass)) return;
        device_->BindPipeline(PipelineOf(Pipe::Blur));
        device_->BindTexture(0, postReduced_);
        const BlurConstantsBlock back{{amount, radius, 2.0f, 2.0f}};
        device_->SetUniforms(&back, sizeof(back));
        device_->Draw(3);
        device_->BindTexture(0, nullptr);
        continue;
      }
      // A narrow blur at the full size, over a copy of what is composed.
      if (!device_->CopyImage(output_, postCopy_, 0, 0) || !device_->BeginPass(pass)) return;
      device_->BindPipeline(PipelineOf(Pipe::Blur));
      device_->BindTexture(3, postCopy_);
      const BlurConstantsBlock shape{{amount, radius, 1.0f, 0.0f}};
      device_->SetUniforms(&shape, sizeof(shape));
      device_->Draw(3);
      device_->BindTexture(3, nullptr);
      continue;
    }
    const float kind = effect.kind == ViewPostKind::Vignette ? 1.0f : effect.kind == ViewPostKind::Tint ? 2.0f : 0.0f;
    device_->BindPipeline(PipelineOf(effect.kind == ViewPostKind::Tint ? Pipe::Tint : Pipe::Post));
    ViewPostBlock block{{effect.colour[0], effect.colour[1], effect.colour[2], amount},
                        {kind, effect.band, effect.power, 0.0f}};
    device_->SetUniforms(&block, sizeof(block));
    device_->Draw(3);
  }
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
    lit_ = depth_ = output_ = nullptr;
    return false;
  }
  std::vector<EffectPass::Run> effectRuns;
  lastEffects_ = EffectDrawStats{};

  // What to draw: meshes that upload, opaque first, transparent ones back
  // to front; the skin matrices of all in one buffer.
  struct Item {
    const SceneMesh* mesh;
    GpuMesh* gpu;
    int32_t firstBone;
    float distance;
    // An instanced draw's copies in the frame's instance buffer (none: one
    // copy under the mesh's world).
    uint32_t firstInstance = 0;
    uint32_t instances = 0;
    // Its bounds among the sun's boxes (an opaque mesh's), by which a
    // cascade that cannot hold its shadow skips it.
    uint32_t firstBox = 0;
    uint32_t boxCount = 0;
  };
  std::vector<Item> opaque;
  std::vector<Item> casters;  // outside the view: the shadow map only
  std::vector<Item> transparent;
  std::vector<Matrix4> skin;
  std::vector<Box> boxes;
  receivers_.clear();
  // The effects' meshes (mesh particles) draw with the scene's: all copies
  // of one mesh in one instanced draw, the see-through ones in another.
  std::vector<SceneMesh> effectMeshes;
  std::vector<MeshInstanceBlock> instanceData;
  struct InstanceRun {
    uint32_t first = 0;
    uint32_t count = 0;
    bool seeThrough = false;
  };
  std::vector<InstanceRun> runs;
  if (effects != nullptr) {
    const std::vector<EffectMesh>& copies = effects->Meshes();
    auto seeThrough = [&](uint32_t i) { return !(copies[i].colour[3] >= 1.0f); };
    auto before = [&](uint32_t a, uint32_t b) {
      if (copies[a].streams != copies[b].streams) {
        return std::less<const MeshStreams*>()(copies[a].streams.get(), copies[b].streams.get());
      }
      return seeThrough(a) < seeThrough(b);
    };
    std::vector<uint32_t> order(copies.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), before);
    for (size_t k = 0; k < order.size();) {
      size_t end = k;
      InstanceRun run;
      run.first = static_cast<uint32_t>(instanceData.size());
      run.seeThrough = seeThrough(order[k]);
      for (; end < order.size() && !before(order[k], order[end]); ++end) {
        const EffectMesh& copy = copies[order[end]];
        MeshInstanceBlock instance;
        Store(instance.world, copy.world);
        // A bright particle's colour goes past 1 (the lit image holds more
        // than white); only its alpha is a share.
        for (int32_t c = 0; c < 3; ++c) {
          instance.colour[c] =
              std::isfinite(copy.colour[c]) ? std::clamp(copy.colour[c], 0.0f, MaxMeshParticleColour) : 1.0f;
        }
        instance.colour[3] = std::isfinite(copy.colour[3]) ? std::clamp(copy.colour[3], 0.0f, 1.0f) : 1.0f;
        instanceData.push_back(instance);
      }
      run.count = static_cast<uint32_t>(end - k);
      // The run's world (which its copies' own replace) is its first copy's:
      // the views sort see-through runs by it.
      effectMeshes.push_back(SceneMesh{copies[order[k]].streams, copies[order[k]].world, {}});
      runs.push_back(run);
      k = end;
    }
  }
  // The largest view depth of what the main view draws (with views beside
  // it): whether another view's far plane would cut any of it.
  double farthest = 0.0;
  auto reach = [&](const Box& box) {
    const Matrix4& v = view.view;
    ForCorners(box, [&](const Float3& p) {
      farthest = std::max(farthest, static_cast<double>(p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2]));
    });
  };
  auto addMesh = [&](const SceneMesh& mesh, const InstanceRun* run) {
    const bool seeThrough = mesh.streams != nullptr && (mesh.streams->baseColour[3] < 1.0f || (run && run->seeThrough));
    // A mesh out of view is drawn only for its shadow, which a transparent one casts none of.
    if (mesh.streams == nullptr || (!mesh.inView && seeThrough)) return;
    GpuMesh* gpu = Upload(mesh.streams);
    if (gpu == nullptr) return;
    Item item{&mesh, gpu, -1, 0.0f};
    if (run != nullptr) item.firstInstance = run->first, item.instances = run->count;
    if (mesh.streams->Skinned() && !mesh.skin.empty()) {
      item.firstBone = static_cast<int32_t>(skin.size());
      const size_t count = std::min<size_t>(mesh.skin.size(), MaxBones);
      skin.insert(skin.end(), mesh.skin.begin(), mesh.skin.begin() + static_cast<std::ptrdiff_t>(count));
      // A bone index past the matrices given reads the first one.
      skin.resize(skin.size() + (MaxBones - count), mesh.skin.front());
    }
    if (mesh.object != 0) receivers_.push_back(DecalReceiver{&mesh, gpu, item.firstBone});
    auto worldOf = [&](uint32_t k) {
      if (run == nullptr) return mesh.world;
      Matrix4 world;
      std::memcpy(world.m, instanceData[run->first + k].world, sizeof(world.m));
      return world;
    };
    const Float3 at = mesh.world.GetTranslation() - view.cameraPosition;
    item.distance = at.x * at.x + at.y * at.y + at.z * at.z;
    if (seeThrough) {
      transparent.push_back(item);
      if (!extra.empty() && mesh.inView) {
        Box box;
        MeshBounds(*mesh.streams, &box.low, &box.high);
        for (uint32_t k = 0; k < (run != nullptr ? run->count : 1); ++k) {
          box.world = item.firstBone >= 0 ? mesh.skin.front() : worldOf(k);
          reach(box);
        }
      }
    } else {
      item.firstBox = static_cast<uint32_t>(boxes.size());
      item.boxCount = run != nullptr ? run->count : 1;
      (mesh.inView ? opaque : casters).push_back(item);
      // One bounds for every copy of the mesh: they share its vertices.
      Box box;
      MeshBounds(*mesh.streams, &box.low, &box.high);
      for (uint32_t k = 0; k < (run != nullptr ? run->count : 1); ++k) {
        // A posed mesh follows its first bone closely enough for the sun's box.
        box.world = item.firstBone >= 0 ? mesh.skin.front() : worldOf(k);
        box.inView = mesh.inView;
        boxes.push_back(box);
      }
    }
  };
  for (const SceneMesh& mesh : meshes) addMesh(mesh, nullptr);
  for (size_t r = 0; r < effectMeshes.size(); ++r) addMesh(effectMeshes[r], &runs[r]);
  std::sort(transparent.begin(), transparent.end(),
            [](const Item& a, const Item& b) { return a.distance > b.distance; });
  if (skin.size() > boneCapacity_) {
    device_->DestroyBuffer(bones_);
    boneCapacity_ = std::max(skin.size(), boneCapacity_ * 2);
    bones_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, boneCapacity_ * sizeof(Matrix4));
    if (bones_ == nullptr) {
      boneCapacity_ = 0;
      return false;
    }
  }
  if (!skin.empty()) device_->Update(bones_, 0, skin.data(), skin.size() * sizeof(Matrix4));
  if (instanceData.size() > instanceCapacity_) {
    device_->DestroyBuffer(instances_);
    instanceCapacity_ = std::max(instanceData.size(), instanceCapacity_ * 2);
    instances_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, instanceCapacity_ * sizeof(MeshInstanceBlock));
    if (instances_ == nullptr) {
      instanceCapacity_ = 0;
      return false;
    }
  }
  if (!instanceData.empty()) {
    device_->Update(instances_, 0, instanceData.data(), instanceData.size() * sizeof(MeshInstanceBlock));
  }

  Matrix4 viewProjection;
  Matrix4::Multiply(&viewProjection, view.view, view.projection);
  // The sun's shadow in the main view's cascades (the other views draw
  // their own).
  ShadowCascades cascades;
  const bool shadows = view.shadows && (framePasses_ & ShadowPass) != 0 &&
                       FitShadowCascades(view.sunDirection, view.view, view.projection, boxes, view.shadowCascades,
                                         shadowSize_, &cascades);

  // The views beside the main one that see the meshes as it does take its
  // lit image, composed for each before the main view's own flares are
  // drawn over it; the others are drawn from their cameras. A posed mesh's
  // box follows its first bone only: twice the depth found must lie inside
  // the far planes.
  std::vector<const ExtraView*> sharedViews;
  std::vector<const ExtraView*> ownViews;
  if (!extra.empty()) {
    for (const Box& box : boxes) {
      if (box.inView) reach(box);
    }
    for (const ExtraView& other : extra) {
      if (other.view == nullptr || other.targets < 0 || other.targets >= MaxExtraViews ||
          extra_[other.targets].output == nullptr) {
        continue;
      }
      const bool shares = other.flareView < 0 && SeesAsMain(view, *other.view, 2.0 * farthest);
      (shares ? sharedViews : ownViews).push_back(&other);
    }
  }

  SceneConstantsBlock block{};
  Store(block.viewProjection, viewProjection);
  Store(block.lightViewProjection, cascades.light);
  block.cascades = CascadeBlockOf(cascades, shadowSize_);
  Store(block.sunDirection, view.sunDirection, shadows ? 1.0f : 0.0f);
  Store(block.sunColour, view.sunColour, 0.0f);
  Store(block.ambient, view.ambient, 0.0f);
  const int32_t lightCount = std::min<int32_t>(static_cast<int32_t>(view.lights.size()), MaxLights);
  for (int32_t i = 0; i < lightCount; ++i) {
    const SceneLight& light = view.lights[static_cast<size_t>(i)];
    Store(block.lights[i].position, light.position, light.range);
    Store(block.lights[i].direction, light.direction, light.spot ? light.outerCosine : -2.0f);
    Store(block.lights[i].colour, light.colour, light.innerCosine);
  }
  block.params[2] = static_cast<float>(lightCount);
  block.params[3] = 1.0f / static_cast<float>(shadowSize_);

  // One draw on the frame's command buffer or on a list (`to`), with its
  // own copy of the block.
  // The view whose camera the draws see: the main view's, then each extra view's.
  const SceneView* drawn = &view;
  auto record = [&drawn](auto* to, SceneConstantsBlock& block, const Item& item, bool lit) {
    const MeshStreams& s = *item.mesh->streams;
    Store(block.world, item.mesh->world);
    std::memcpy(block.baseColour, s.baseColour, sizeof(block.baseColour));
    Store(block.cameraPosition, drawn->cameraPosition, s.roughness);
    block.params[0] = item.firstBone >= 0 ? 1.0f : 0.0f;
    block.params[1] = lit && item.gpu->texture != nullptr ? 1.0f : 0.0f;
    block.counts[0] = std::max(item.firstBone, 0);
    block.counts[1] = item.instances > 0 ? 1 : 0;
    block.counts[2] = static_cast<int32_t>(item.firstInstance);
    // A block the device refuses draws nothing (the device refuses the draw
    // too), rather than the mesh with another's matrices.
    if (!to->SetUniforms(&block, sizeof(block))) return;
    if (lit) to->BindTexture(0, item.gpu->texture);
    to->BindVertexBuffer(item.gpu->vertices, 0);
    to->BindIndexBuffer(item.gpu->indices, 0);
    to->DrawIndexed(static_cast<uint32_t>(s.indices.size()), 0, 0, std::max(item.instances, 1u));
  };
  auto drawItem = [&](const Item& item, bool lit) { record(device_, block, item, lit); };

  // Images and vertices go to the device before the frame opens.
  const bool drawUi = ui != nullptr && ui->Prepare();
  surfacesUploaded_ = 0;
  const bool effectItems = effects != nullptr && effects->Prepare();
  if (effects != nullptr && !effects->Surfaces().empty()) UploadSurfaces(*effects);
  if (effects != nullptr) PrepareEffectImages(*effects);
  if (!device_->BeginFrame()) return false;
  endUi.opened = effects != nullptr;
  for (int32_t g = 0; g < PassGroupCount; ++g) {
    uint64_t nanoseconds = 0;
    if (groupPending_[g] && device_->Ready(groupTimers_[g]) && device_->Result(groupTimers_[g], &nanoseconds)) {
      groupMilliseconds_[g] = static_cast<double>(nanoseconds) * 1e-6;
      groupPending_[g] = false;
    }
  }
  std::fill(std::begin(groupBegun_), std::end(groupBegun_), false);
  if (ui_ != nullptr) ui_->Collect();
  // The flares' measurements of the last frame answer now; the effects'
  // vertices (flares among them) follow from them.
  CollectFlares();
  AnswerOcclusionQueries();
  if (effectItems) {
    effects->Build(view.cameraPosition, [this](uint64_t key) { return FlareVisibility(key); }, &effectRuns,
                   &lastEffects_);
  }
  // The sun's shadow map drawn for a view's cascades, each into its own
  // tile; `restore` is the view's own matrix the block goes back to.
  auto drawCascades = [&](const ShadowCascades& fitted, const Matrix4& restore) {
    // Each pass binds the meshes' buffers itself: the GPU particles' step,
    // run while the passes are set up, leaves no storage bound.
    device_->BindStorage(bones_);
    device_->BindStorageAt(1, instances_);
    for (int32_t c = 0; c < fitted.count; ++c) {
      const ShadowCascade& cascade = fitted.cascades[c];
      gpu::PassDesc pass;
      pass.depth = shadow_;
      pass.clearDepth = true;
      pass.x = cascade.x, pass.y = cascade.y, pass.width = cascade.size, pass.height = cascade.size;
      device_->BeginPass(pass);
      device_->BindPipeline(PipelineOf(Pipe::Shadow));
      Store(block.viewProjection, cascade.viewProjection);
      for (const std::vector<Item>* items : {&opaque, &casters}) {
        for (const Item& item : *items) {
          // A posed mesh's box follows its first bone only: drawn into every cascade.
          if (item.firstBone >= 0 || CascadeMayHold(cascade, boxes.data() + item.firstBox, item.boxCount)) {
            drawItem(item, false);
          }
        }
      }
      device_->EndPass();
    }
    Store(block.viewProjection, restore);
  };
  if (shadows) {
    AddGraphPass("shadow", {RenderStep::CascadeBegin}, {scene_targets::Shadow}, {}, {}, [&] {
    BeginGroup(PassGroup::Shadow);
    drawCascades(cascades, viewProjection);
    EndGroup(PassGroup::Shadow);
    });
  }
  // Whether the shadow map holds the cascades of the view drawn now.
  bool shadowsDrawn = shadows;
  // The depth pre-pass and the lit pass of a view (an extra view's with its
  // targets swapped in). The main view's are timed and may run
  // on the workers' lists; an extra view's are recorded here (a list is
  // recorded once a frame).
  // `parts`: 1 the depth pre-pass, 2 the lit pass, 3 both.
  auto litPasses = [&](const std::vector<Item>& solid, const std::vector<Item>& transparent, bool main,
                       int32_t parts = 3) {
    // Without a pre-pass the lit pass clears the depth itself and writes it:
    // a pass that only clears costs the processor's rasteriser as much as a
    // pass over the whole target.
    const bool prePass = (framePasses_ & DepthPrePass) != 0;
    // The effects' draws between views bind their own buffers there.
    device_->BindStorageAt(1, instances_);
    device_->BindStorage(bones_);
    if (prePass && (parts & 1) != 0) {
      if (main) BeginGroup(PassGroup::Depth);
      gpu::PassDesc pass;
      pass.depth = depth_;
      pass.clearDepth = true;
      device_->BeginPass(pass);
      device_->BindPipeline(PipelineOf(Pipe::PrePass));
      for (const Item& item : solid) drawItem(item, false);
      device_->EndPass();
      if (main) EndGroup(PassGroup::Depth);
    }
    if ((parts & 2) == 0) return;
    if (main) BeginGroup(PassGroup::Lit);
    gpu::Pipeline* opaquePipeline = PipelineOf(prePass ? Pipe::Opaque : Pipe::OpaqueWrite);
    gpu::Pipeline* transparentPipeline = PipelineOf(Pipe::Transparent);
    if (main) listsRun_ = 0;
    const int32_t workers = static_cast<int32_t>(lists_.size()) - 1;
    if (main && pool_ != nullptr && workers >= 2 && static_cast<int32_t>(solid.size()) >= workers) {
      // The opaque meshes in `workers` slices, each recorded by a job into a
      // list of its own; the lists run in the order the jobs finished, the
      // transparent meshes (in their order) after them.
      gpu::PassDesc pass;
      pass.colours[0] = lit_;
      pass.colourCount = 1;
      pass.clearColour = true;
      pass.depth = depth_;
      pass.clearDepth = !prePass;
      gpu::Image* shadow = shadowsDrawn ? shadow_ : nullptr;
      std::atomic<int32_t> finished{0};
      std::vector<gpu::CommandList*> order(static_cast<size_t>(workers) + 1, nullptr);
      std::vector<std::unique_ptr<CallableJob>> jobs;
      for (int32_t w = 0; w < workers; ++w) {
        jobs.push_back(std::make_unique<CallableJob>([&, w] {
          gpu::CommandList* list = lists_[static_cast<size_t>(w)];
          SceneConstantsBlock own = block;
          if (list->Begin(pass)) {
            list->BindStorage(bones_);
            list->BindStorageAt(1, instances_);
            list->BindTexture(3, shadow);
            list->BindPipeline(opaquePipeline);
            if ((framePasses_ & OpaquePass) != 0) {
              for (size_t i = static_cast<size_t>(w); i < solid.size(); i += static_cast<size_t>(workers)) {
                record(list, own, solid[i], true);
              }
            }
            list->End();
          }
          order[static_cast<size_t>(finished.fetch_add(1, std::memory_order_acq_rel))] = list;
        }));
        pool_->Enqueue(jobs.back().get());
      }
      gpu::CommandList* last = lists_.back();
      // A copy of its own, as each job has: the jobs read `block` meanwhile.
      SceneConstantsBlock mine = block;
      if (last->Begin(pass)) {
        last->BindStorage(bones_);
        last->BindStorageAt(1, instances_);
        last->BindTexture(3, shadow);
        last->BindPipeline(transparentPipeline);
        if ((framePasses_ & TransparentPass) != 0) {
          for (const Item& item : transparent) record(last, mine, item, true);
        }
        last->End();
      }
      for (const auto& job : jobs) pool_->WaitForNode(job.get());
      order[static_cast<size_t>(workers)] = last;
      if (device_->ExecutePass(pass, order.data(), workers + 1)) listsRun_ = workers + 1;
    } else {
      gpu::PassDesc pass;
      pass.colours[0] = lit_;
      pass.colourCount = 1;
      pass.clearColour = true;
      pass.depth = depth_;
      pass.clearDepth = !prePass;
      device_->BeginPass(pass);
      device_->BindTexture(3, shadowsDrawn ? shadow_ : nullptr);
      device_->BindPipeline(opaquePipeline);
      if ((framePasses_ & OpaquePass) != 0) {
        for (const Item& item : solid) drawItem(item, true);
      }
      device_->BindPipeline(transparentPipeline);
      if ((framePasses_ & TransparentPass) != 0) {
        for (const Item& item : transparent) drawItem(item, true);
      }
      device_->EndPass();
    }
    if (main) EndGroup(PassGroup::Lit);
  };
  const bool prePass = (framePasses_ & DepthPrePass) != 0;
  std::vector<GraphTarget> shadowRead;
  if (shadows) shadowRead.push_back(scene_targets::Shadow);
  if (prePass) {
    AddGraphPass("depth pre-pass", {RenderStep::SceneDrawA}, {scene_targets::Depth}, {}, {},
                 [&] { litPasses(opaque, transparent, true, 1); });
  }
  AddGraphPass("lit", {RenderStep::SceneDrawB, RenderStep::TransparentRegion}, {scene_targets::Lit, scene_targets::Depth},
               shadowRead, prePass ? std::vector<GraphTarget>{scene_targets::Depth} : std::vector<GraphTarget>{},
               [&] { litPasses(opaque, transparent, true, 2); });
  // The particles step at the frame's start, before any pass (nothing drawn
  // before the effects reads them), whichever passes the steps ask for.
  if (gpuParticles_ != nullptr) gpuParticles_->Simulate(particleStep_, particleGravity_, viewProjection);
  AddGraphPass("decals", {RenderStep::EffectDepthAware}, {}, {scene_targets::Depth}, {scene_targets::Lit}, [&] {
  BeginGroup(PassGroup::Effects);
  if (effects != nullptr && !effects->Decals().empty()) DrawDecals(viewProjection, *effects);
  });
  auto fog = [&](const SceneView& view, const Matrix4& viewProjection) {
    if (view.fogDensity > 0.0f && std::isfinite(view.fogDensity)) {
      Matrix4 inverse;
      if (Matrix4::Invert(&inverse, viewProjection)) {
        gpu::PassDesc pass;
        pass.colours[0] = lit_;
        pass.colourCount = 1;
        device_->BeginPass(pass);
        device_->BindPipeline(PipelineOf(Pipe::Fog));
        device_->BindTexture(3, depth_);
        FogConstantsBlock constants{};
        Store(constants.inverseViewProjection, inverse);
        Store(constants.colour, view.fogColour, view.fogDensity);
        Store(constants.eye, view.cameraPosition, 0.0f);
        constants.size[0] = static_cast<float>(renderWidth_), constants.size[1] = static_cast<float>(renderHeight_);
        device_->SetUniforms(&constants, sizeof(constants));
        device_->Draw(3);
        device_->EndPass();
      }
    }
  };
  // The full-view passes after the composition's own: a pass of their own
  // for the main view (`postFrom` on), inside the composition for others.
  size_t postFrom = 0;
  auto compose = [&](const SceneView& view, bool withPost = true) {
    if ((framePasses_ & CompositionPass) != 0) {
      gpu::PassDesc pass;
      pass.colours[0] = output_;
      pass.colourCount = 1;
      device_->BeginPass(pass);
      device_->BindPipeline(PipelineOf(Pipe::Compose));
      PostConstantsBlock post{};
      post.exposure[0] = view.exposure;
      post.exposure[1] = view.toneMap ? 1.0f : 0.0f;
      post.exposure[2] = view.toneMap ? 1.0f : 0.0f;
      std::memcpy(post.background, view.background, sizeof(post.background));
      // The full-view passes up to the first blur (which reads what is
      // composed before it) go into the composition's own shader: one pass
      // over the view in place of one for each.
      size_t next = 0;
      int32_t merged = 0;
      for (; next < view.post.size() && merged < MergedPostPasses; ++next) {
        const ViewPostEffect& effect = view.post[next];
        if (!(effect.amount > 0.0f)) continue;
        if (effect.kind == ViewPostKind::Blur) break;
        const float kind = effect.kind == ViewPostKind::Vignette ? 1.0f : effect.kind == ViewPostKind::Tint ? 2.0f : 0.0f;
        float* tone = post.passes[2 * merged];
        float* shape = post.passes[2 * merged + 1];
        tone[0] = effect.colour[0], tone[1] = effect.colour[1], tone[2] = effect.colour[2];
        tone[3] = std::min(effect.amount, 1.0f);
        shape[0] = kind, shape[1] = effect.band, shape[2] = effect.power;
        ++merged;
      }
      post.exposure[3] = static_cast<float>(merged);
      device_->SetUniforms(&post, sizeof(post));
      device_->BindTexture(3, lit_);
      device_->Draw(3);
      if (withPost) DrawPost(view, next);
      postFrom = next;
      device_->EndPass();
    }
  };
  // The views that share the main view's picture, composed from its lit
  // image once (before its flares, or in its composition when its effects
  // did not run). The lit image is sampled between the effects' passes
  // that draw into it: moved for that, and back when `drawnAfter`.
  bool sharedComposed = false;
  auto composeShared = [&](bool drawnAfter) {
    if (sharedComposed || sharedViews.empty() || (framePasses_ & CompositionPass) == 0) return;
    sharedComposed = true;
    gpu::Image* lit = lit_;
    const uint32_t sampled = gpu::Sampled, drawn = gpu::ColourTarget;
    if (!device_->TransitionImages(&lit, &sampled, 1)) return;
    gpu::Image* own = output_;
    const size_t from = postFrom;
    for (const ExtraView* other : sharedViews) {
      output_ = extra_[other->targets].output;
      compose(*other->view, false);
    }
    output_ = own;
    postFrom = from;
    if (drawnAfter) device_->TransitionImages(&lit, &drawn, 1);
  };
  // A view's effects after its fog: the surfaces, the flares' probes, the
  // billboards and strips, the flares' sprites and the GPU particles, seen
  // from its camera. The main view's billboards and strips go at the
  // effects' resolution, asked each frame: into the lit image, or a reduced
  // layer laid over it; another view's into its lit image. `flareView`:
  // the view whose flares it measures and draws.
  auto drawEffects = [&](const SceneView& view, const Matrix4& viewProjection, int32_t flareView, bool main) {
  fog(view, viewProjection);
  if (surfacesUploaded_ > 0) DrawSurfaces(view, viewProjection, *effects);
  if (effects != nullptr && !effects->Flares().empty()) ProbeFlares(view, viewProjection, *effects, flareView);
  // The flare manager's own occlusion queries are the main view's.
  if (main) MeasureOcclusionQueries();
  // The cover only matters to a reduced layer. The GPU particles (alive
  // by the last count read back, or not yet counted) lie within the
  // pool's reaches, known for this frame from their spawns.
  const bool particles = gpuParticles_ != nullptr && gpuParticles_->LiveCount() != 0;
  const int32_t fxMode = EffectsResolutionMode(GetRenderSettings().effectsResolution);
  // Strips alone need no layer: they draw at the full resolution (below).
  bool anyBillboards = false;
  for (const EffectPass::Run& run : effectRuns) anyBillboards = anyBillboards || !run.strip;
  EffectsResolution::Cover cover;
  if (fxMode != EffectsResolution::Full && particles && gpuParticles_->ReachesWhole()) {
    cover.bounds = EffectsResolution::Area{0, 0, renderWidth_, renderHeight_};
    cover.rects.push_back(cover.bounds);
  } else if (fxMode != EffectsResolution::Full && (particles || anyBillboards)) {
    std::vector<EffectReach> reaches;
    if (anyBillboards) reaches = effects->Reaches();
    if (particles) gpuParticles_->AddReaches(&reaches);
    cover = EffectsResolution::ScreenCover(reaches, viewProjection, renderWidth_, renderHeight_);
  }
  const EffectsResolution::Layer fx = !main ? EffectsResolution::Layer{lit_, depth_}
                                            : effectsLayer_->Begin(lit_, depth_, view.projection, fxMode, cover);
  // A strip (a ribbon's, a trail's, a bolt's band) is a few centimetres
  // across: in a reduced layer it kept a texel or two of it, laid over the
  // view as blocks along its edges. Strips go over the layer at the full
  // resolution, billboards (broad and soft, where the layer saves most)
  // into it; a strip behind a billboard of the layer shows over it.
  const bool reduced = fx.colour != lit_;
  // A view with items of its own (view 1's strands) draws those instead of
  // the ones made for the main view's eye.
  const bool ownItems = !main && flareView == 1 && effects != nullptr && effects->ViewPass() != nullptr;
  auto drawRuns = [&](gpu::Image* colour, gpu::Image* depth, bool strips, bool billboards) {
    if (effects != nullptr)
      DrawEffectRuns(*effects, effectRuns, view, viewProjection, colour, depth, strips, billboards, !ownItems);
  };
  drawRuns(fx.colour, fx.depth, !reduced, true);
  // The GPU particles at the effects' resolution too.
  if (particles) {
    gpuParticles_->Draw(fx.colour, fx.depth, viewProjection, view.view, view.projection);
    device_->BindStorage(bones_);
  }
  if (main) effectsLayer_->End();
  if (reduced) drawRuns(lit_, depth_, true, false);
  if (main) composeShared(effects != nullptr && !effects->Flares().empty());
  if (effects != nullptr && !effects->Flares().empty()) DrawFlareSprites(viewProjection, view.projection.m[1][1], *effects, flareView);
  };
  AddGraphPass("effects", {RenderStep::EffectDepthAware}, {}, {scene_targets::Depth}, {scene_targets::Lit}, [&] {
  drawEffects(view, viewProjection, 0, true);
  EndGroup(PassGroup::Effects);
  });
  const bool fullView = !view.post.empty();
  bool fullViewOpen = false;  // the group's timer, begun by the composition
  AddGraphPass("composition", {RenderStep::CompositionMain}, {scene_targets::ViewOutput}, {scene_targets::Lit}, {}, [&] {
  BeginGroup(PassGroup::FullView);
  composeShared(false);
  compose(view, !fullView);
  if (fullView) {
    fullViewOpen = true;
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
    AddGraphPass("full-view passes", {RenderStep::ScreenEffectEnd}, {}, outputRead, {scene_targets::ViewOutput}, [&] {
      if (postFrom < view.post.size() && (framePasses_ & CompositionPass) != 0) {
        gpu::PassDesc pass;
        pass.colours[0] = output_;
        pass.colourCount = 1;
        if (device_->BeginPass(pass)) {
          DrawPost(view, postFrom);
          device_->EndPass();
        }
      }
      if (fullViewOpen) EndGroup(PassGroup::FullView);
      fullViewOpen = false;
    });
  }
  // The extra views, each from its own camera into its own targets: what
  // the passes above read of the targets is theirs while they are swapped
  // in. The sun's map drawn for the main view lights them too.
  int32_t views = 1 + static_cast<int32_t>(sharedViews.size());
  // The opaque meshes outside the main view may be inside another's.
  std::vector<Item> seenSolid;
  // Every box counts as seen for another view's cascades: their slices
  // bound them to what that view sees.
  std::vector<Box> everyBox;
  if (!ownViews.empty()) {
    seenSolid = opaque;
    seenSolid.insert(seenSolid.end(), casters.begin(), casters.end());
    everyBox = boxes;
    for (Box& box : everyBox) box.inView = true;
  }
  if (!ownViews.empty()) {
    // Into targets of their own, outside the graph.
    AddGraphPass("views", {}, {}, shadowRead, {}, [&] {
  BeginGroup(PassGroup::Views);
  for (const ExtraView* drawnView : ownViews) {
    const ExtraView& other = *drawnView;
    const SceneView& seen = *other.view;
    Matrix4 seenProjection;
    Matrix4::Multiply(&seenProjection, seen.view, seen.projection);
    Store(block.viewProjection, seenProjection);
    drawn = &seen;
    std::vector<Item> order = transparent;
    for (Item& item : order) {
      const Float3 at = item.mesh->world.GetTranslation() - seen.cameraPosition;
      item.distance = at.x * at.x + at.y * at.y + at.z * at.z;
    }
    std::sort(order.begin(), order.end(), [](const Item& a, const Item& b) { return a.distance > b.distance; });
    // The sun's shadow in cascades of its own, fitted to what it sees, over
    // the main view's (whose passes have read them by now).
    ShadowCascades own;
    shadowsDrawn = seen.shadows && (seen.passes & ShadowPass) != 0 &&
                   FitShadowCascades(seen.sunDirection, seen.view, seen.projection, everyBox, seen.shadowCascades,
                                     shadowSize_, &own);
    if (shadowsDrawn) drawCascades(own, seenProjection);
    Store(block.lightViewProjection, own.light);
    block.cascades = CascadeBlockOf(own, shadowSize_);
    block.sunDirection[3] = shadowsDrawn ? 1.0f : 0.0f;
    SwapTargets(&extra_[other.targets]);
    litPasses(seenSolid, order, false);
    if (effects != nullptr && !effects->Decals().empty()) DrawDecals(seenProjection, *effects);
    drawEffects(seen, seenProjection, other.flareView, false);
    if (effects != nullptr && other.flareView > 0) DrawViewEffects(seen, seenProjection, *effects, other.flareView);
    compose(seen);
    SwapTargets(&extra_[other.targets]);
    ++views;
  }
  EndGroup(PassGroup::Views);
    }, true);
  }
  if (drawUi) {
    AddGraphPass("UI", {RenderStep::OverlayView}, {}, {}, {scene_targets::ViewOutput}, [&] {
    BeginGroup(PassGroup::Ui);
    ui->Draw(output_);
    EndGroup(PassGroup::Ui);
    });
  }
  // A graph that could not make a target's image drew only part of the
  // frame: the frame is refused.
  const bool ran = RunGraph();
  if (fullViewOpen) EndGroup(PassGroup::FullView);
  if (frameEnd_ && ran) frameEnd_(Output());
  const bool ok = device_->EndFrame() && ran;
  const gpu::FrameStats& stats = device_->LastFrame();
  if (ok) {
    last_ = SceneFrameStats{stats.draws, stats.triangles, stats.gpuMilliseconds};
    last_.shadowCascades = shadows ? cascades.count : 0;
    lastViews_ = views;
    lastSharedViews_ = static_cast<int32_t>(sharedViews.size());
    // A group a timed frame did not run took none of it (the views beside
    // the main one run only on some frames), rather than its last time.
    if ((frame_ - 1) % GroupTimedEvery == 0) {
      for (int32_t g = 0; g < PassGroupCount; ++g) {
        if (!groupBegun_[g] && !groupPending_[g]) groupMilliseconds_[g] = 0.0;
      }
    }
    std::copy(std::begin(groupMilliseconds_), std::end(groupMilliseconds_), std::begin(last_.groupMilliseconds));
  }

  textures_->EndFrame();
  // Meshes no longer drawn go after a while.
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (frame_ - it->second.lastFrame > UnusedFrames) {
      Release(&it->second);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  return ok;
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

void AddSceneRendererBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using S = SceneConstantsBlock;
  using L = SceneConstantsBlock::Light;
  for (const auto& [spv, bytes, stage] : {std::tuple{kSpv_mesh_vert, sizeof(kSpv_mesh_vert), "mesh.vert"},
                                          std::tuple{kSpv_lit_frag, sizeof(kSpv_lit_frag), "lit.frag"}}) {
    out->push_back(ShaderBlockLayout{"SceneConstants", stage, spv, bytes, sizeof(S),
                                     {O(S, viewProjection), O(S, world), O(S, lightViewProjection), O(S, baseColour),
                                      O(S, cameraPosition), O(S, sunDirection), O(S, sunColour), O(S, ambient),
                                      O(S, params), O(S, counts), O(S, lights), O(S, cascades)}});
    using C = ShadowCascadeBlock;
    out->push_back(ShaderBlockLayout{"ShadowCascadeConstants", stage, spv, bytes, sizeof(C),
                                     {O(C, scales), O(C, tiles), O(C, farDepths), O(C, depthRow), O(C, count)}});
    out->push_back(ShaderBlockLayout{"PointLight", stage, spv, bytes, sizeof(L),
                                     {O(L, position), O(L, direction), O(L, colour)}});
  }
  using I = MeshInstanceBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(I, "MeshInstance", kSpv_mesh_vert, O(I, world), O(I, colour)));
  using P = PostConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(P, "PostConstants", kSpv_tonemap_frag, O(P, exposure), O(P, background),
                                     O(P, passes)));
  using E = EffectConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(E, "EffectConstants", kSpv_effect_vert, O(E, viewProjection), O(E, range),
                                     O(E, depthTerms), O(E, across), O(E, upward)));
  out->push_back(ENGINE_BLOCK_LAYOUT(E, "EffectConstants", kSpv_effect_frag, O(E, viewProjection), O(E, range),
                                     O(E, depthTerms), O(E, across), O(E, upward)));
  using V = EffectGpuVertex;
  out->push_back(ENGINE_BLOCK_LAYOUT(V, "EffectVertex", kSpv_effect_vert, O(V, position), O(V, colour), O(V, shape),
                                     O(V, uv), O(V, offset), O(V, axis)));
  using Q = ProbeConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(Q, "ProbeConstants", kSpv_flare_probe_vert, O(Q, viewProjection), O(Q, centre),
                                     O(Q, across), O(Q, upward)));
  using F = SurfaceConstantsBlock;
  for (const auto& [spv, bytes, stage] : {std::tuple{kSpv_surface_vert, sizeof(kSpv_surface_vert), "surface.vert"},
                                          std::tuple{kSpv_surface_frag, sizeof(kSpv_surface_frag), "surface.frag"}}) {
    out->push_back(ShaderBlockLayout{"SurfaceConstants", stage, spv, bytes, sizeof(F),
                                     {O(F, viewProjection), O(F, box), O(F, colour), O(F, sunDirection),
                                      O(F, sunColour), O(F, ambient), O(F, eye), O(F, params)}});
  }
  using G = FogConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(G, "FogConstants", kSpv_fog_frag, O(G, inverseViewProjection), O(G, colour),
                                     O(G, eye), O(G, size)));
  using W = ViewPostBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(W, "ViewPostConstants", kSpv_viewpost_frag, O(W, colour), O(W, shape)));
  using B = BlurConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(B, "BlurConstants", kSpv_viewblur_frag, O(B, shape)));
#undef O
}

}  // namespace engine
