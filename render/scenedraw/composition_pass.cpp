// The composition: a view's lit image tone mapped (by its exposure) and
// encoded into its output, scaled from the render size to the output's,
// with the full-view passes up to the first blur in the same shader; and
// the views that share the main view's picture composed from its lit image.
#include <algorithm>
#include <cstring>
#include <functional>

#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/tonemap_frag.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// std140 twin of tonemap.frag's block: the composition and the full-view
// passes it takes over (exposure[3] of them).
constexpr int32_t MergedPostPasses = ComposedLight::MergedPasses;
struct PostConstantsBlock {
  float exposure[4];
  float background[4];
  float passes[2 * MergedPostPasses][4];
};

}  // namespace

gpu::PipelineDesc ComposeDesc() {
  return OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_tonemap_frag,
                       sizeof(kSpv_tonemap_frag), gpu::Format::Rgba8);
}

bool ComposedWhole(const SceneView& view) {
  int32_t merged = 0;
  for (const ViewPostEffect& effect : view.post) {
    if (!(effect.amount > 0.0f)) continue;
    if (effect.kind == ViewPostKind::Blur || ++merged > MergedPostPasses) return false;
  }
  return true;
}

ComposedLight ComposedLightOf(const SceneView& view) {
  ComposedLight light;
  light.exposure[0] = view.exposure;
  light.exposure[1] = view.toneMap ? 1.0f : 0.0f;
  light.exposure[2] = view.toneMap ? 1.0f : 0.0f;
  // The full-view passes up to the first blur (which reads what is
  // composed before it) go into the composition's own shader: one pass
  // over the view in place of one for each.
  int32_t merged = 0;
  size_t& next = light.next;
  for (; next < view.post.size() && merged < MergedPostPasses; ++next) {
    const ViewPostEffect& effect = view.post[next];
    if (!(effect.amount > 0.0f)) continue;
    if (effect.kind == ViewPostKind::Blur) break;
    const float kind = effect.kind == ViewPostKind::Vignette ? 1.0f : effect.kind == ViewPostKind::Tint ? 2.0f : 0.0f;
    float* tone = light.passes[2 * merged];
    float* shape = light.passes[2 * merged + 1];
    tone[0] = effect.colour[0], tone[1] = effect.colour[1], tone[2] = effect.colour[2];
    tone[3] = std::min(effect.amount, 1.0f);
    shape[0] = kind, shape[1] = effect.band, shape[2] = effect.power;
    ++merged;
  }
  light.exposure[3] = static_cast<float>(merged);
  return light;
}

void SceneRenderer::Compose(Frame& f, const SceneView& view, bool withPost, DueFlares* flares,
                            const std::function<void()>& over) {
  // The flares measured for this composition are drawn by it or not at all.
  const bool drawFlares = flares != nullptr && flares->due && f.effects != nullptr;
  if (flares != nullptr) flares->due = false;
  if ((framePasses_ & CompositionPass) == 0) return;
  gpu::PassDesc pass;
  pass.colours[0] = output_;
  pass.colourCount = 1;
  device_->BeginPass(pass);
  device_->BindPipeline(PipelineOf(Pipe::Compose));
  const ComposedLight light = ComposedLightOf(view);
  PostConstantsBlock post{};
  std::memcpy(post.exposure, light.exposure, sizeof(post.exposure));
  std::memcpy(post.background, view.background, sizeof(post.background));
  std::memcpy(post.passes, light.passes, sizeof(post.passes));
  device_->SetUniforms(&post, sizeof(post));
  device_->BindTexture(3, lit_);
  device_->Draw(3);
  // The view's flares over its mapped picture, under the passes after the
  // composition's own (a blur's, which blurs them with the picture) and the
  // UI.
  if (drawFlares) DrawFlareSprites(flares->viewProjection, flares->focal, *f.effects, flares->view, light);
  if (withPost) DrawPost(view, light.next);
  f.postFrom = light.next;
  if (over) over();
  device_->EndPass();
}

// Composed from the main view's lit image once (in its effects pass, or
// in its composition when its effects did not run), without the main
// view's flares. The lit image is sampled from then on (nothing draws into
// it after the effects).
void SceneRenderer::ComposeShared(Frame& f) {
  if (f.sharedComposed || f.sharedViews.empty() || (framePasses_ & CompositionPass) == 0) return;
  f.sharedComposed = true;
  gpu::Image* lit = lit_;
  const uint32_t sampled = gpu::Sampled;
  if (!device_->TransitionImages(&lit, &sampled, 1)) return;
  gpu::Image* own = output_;
  const size_t from = f.postFrom;
  for (const ExtraView* other : f.sharedViews) {
    output_ = extra_[other->targets].output;
    Compose(f, *other->view, false, nullptr);
  }
  output_ = own;
  f.postFrom = from;
}

void AddCompositionBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using P = PostConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(P, "PostConstants", kSpv_tonemap_frag, O(P, exposure), O(P, background),
                                     O(P, passes)));
#undef O
}

}  // namespace engine
