// The flares' measurements: a flare's occlusion query's rectangle, or the
// probe square of a flare issued without one, drawn twice against the
// scene's depth (tested, and whole) into the one probe of its key, whose
// answer (the share seen) is collected a frame or more later, once its
// frame has finished, and handed to the effects target for the flares.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/flare_probe_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

struct ProbeConstantsBlock {
  float viewProjection[16];
  float centre[4];
  float across[4];
  float upward[4];
};

// A flare not handed in for this many frames gives its probe back.
constexpr uint64_t UnusedFlareFrames = 30;

}  // namespace

// Without a colour target: only the samples count.
gpu::PipelineDesc ProbeDesc(bool tested) {
  gpu::PipelineDesc probe;
  probe.vertexCode = kSpv_flare_probe_vert;
  probe.vertexBytes = sizeof(kSpv_flare_probe_vert);
  probe.hasDepth = true;
  if (tested) probe.stateWord = gpu::state::DepthTest;
  return probe;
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
  std::unordered_map<uint64_t, float> answers;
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
      if (probe.visibility >= 0.0f) answers.emplace(it->first, probe.visibility);
      ++it;
    }
  }
  if (effects_ != nullptr) effects_->SetFlareAnswers(std::move(answers));
}

SceneRenderer::FlareProbe* SceneRenderer::ProbeOf(uint64_t key) {
  FlareProbe& probe = flares_[key];
  if (probe.tested == nullptr) probe.tested = device_->CreateQuery(gpu::QueryKind::Samples);
  if (probe.whole == nullptr) probe.whole = device_->CreateQuery(gpu::QueryKind::Samples);
  probe.lastFrame = frame_;
  // Out of queries: it stays unmeasured.
  return probe.tested != nullptr && probe.whole != nullptr ? &probe : nullptr;
}

void SceneRenderer::ProbeFlares(const SceneView& view, const Matrix4& viewProjection, const EffectPass& effects,
                                int32_t flareView) {
  const Matrix4& v = view.view;
  const Float3 across{v.m[0][0], v.m[1][0], v.m[2][0]};
  const Float3 upward{v.m[0][1], v.m[1][1], v.m[2][1]};
  gpu::PassDesc pass;
  pass.depth = depth_;
  // Begun for the first probe drawn: every flare may be waiting for its
  // answer or measured by its queries, and a pass of nothing still costs
  // the processor rasteriser the end of a pass.
  bool open = false;
  ProbeConstantsBlock constants{};
  Store(constants.viewProjection, viewProjection);
  const size_t count = std::min(effects.Flares().size(), MaxFlares);
  for (size_t i = 0; i < count; ++i) {
    const EffectFlare& flare = effects.Flares()[i];
    if (flare.view != flareView) continue;
    FlareProbe* found = ProbeOf(flare.key);
    if (found == nullptr) continue;
    FlareProbe& probe = *found;
    // Still waiting for the frame that measured it (frames in flight): its
    // last visibility stands until that answer comes. A flare its queries
    // measure waits for them.
    if (probe.pending || probe.byQuery) continue;
    if (!open && !join_.Begin(pass)) return;
    open = true;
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
  if (open) join_.End();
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

void SceneRenderer::MeasureFlareQueries(const EffectPass& effects, int32_t flareView) {
  gpu::PassDesc pass;
  pass.depth = depth_;
  bool open = false;
  ProbeConstantsBlock constants{};
  Store(constants.viewProjection, Matrix4::Identity());
  for (const EffectFlareQuery& query : effects.FlareQueries()) {
    if (query.view != flareView) continue;
    // The rectangle counts from the target's bottom-left corner, its top
    // edge given: its centre and half-sides in the view's clip space, at
    // the query's depth.
    const float values[5] = {query.left, query.top, query.width, query.height, query.depth};
    if (!std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); })) continue;
    FlareProbe* probe = ProbeOf(query.key);
    if (probe == nullptr) continue;
    probe->byQuery = true;
    // Its last answer stands until the frame measuring it has finished; the
    // same key twice in a frame is measured once.
    if (probe->pending) continue;
    if (!open && !join_.Begin(pass)) return;
    open = true;
    const float width = std::fabs(query.width), height = std::fabs(query.height);
    Store(constants.centre,
          Float3{(query.left + width * 0.5f) * 2.0f - 1.0f, (query.top - height * 0.5f) * 2.0f - 1.0f, query.depth},
          1.0f);
    Store(constants.across, Float3{width, 0.0f, 0.0f}, 0.0f);
    Store(constants.upward, Float3{0.0f, height, 0.0f}, 0.0f);
    if (DrawProbe(&constants, sizeof(constants), probe->tested, probe->whole)) {
      probe->pending = true;
      ++lastEffects_.flaresQueried;
    }
  }
  if (open) join_.End();
}

void AddFlareProbeBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using Q = ProbeConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(Q, "ProbeConstants", kSpv_flare_probe_vert, O(Q, viewProjection), O(Q, centre),
                                     O(Q, across), O(Q, upward)));
#undef O
}

}  // namespace engine
