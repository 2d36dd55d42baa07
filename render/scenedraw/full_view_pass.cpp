// The main view's full-view passes after the composition's own (vignette,
// fade, tint, blur, each a draw of its own over the composed output): a
// wide blur runs at half the size, a narrow one over a copy of what is
// composed before it.
#include <algorithm>
#include <cmath>

#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/viewblur_frag.spv.h"
#include "render/shaders/viewpost_frag.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

struct ViewPostBlock {
  float colour[4];
  float shape[4];
};

// std140 twin of viewblur.frag's block: amount, reach in pixels, scale,
// mode.
struct BlurConstantsBlock {
  float shape[4];
};

// A blur's reach in pixels; from ReducedBlurRadius on it runs at half the size.
float BlurRadius(const ViewPostEffect& effect) { return std::isfinite(effect.band) ? effect.band : 1.0f; }

}  // namespace

std::vector<GraphTarget> FullViewScratch(const SceneView& view) {
  bool narrow = false, wide = false;
  for (const ViewPostEffect& effect : view.post) {
    if (effect.kind != ViewPostKind::Blur || !(effect.amount > 0.0f)) continue;
    (BlurRadius(effect) >= SceneRenderer::ReducedBlurRadius ? wide : narrow) = true;
  }
  std::vector<GraphTarget> scratch;
  if (narrow) scratch.push_back(scene_targets::PostCopy);
  if (wide) scratch.push_back(scene_targets::PostReduced);
  return scratch;
}

gpu::PipelineDesc FullViewDesc(ViewPostKind kind) {
  gpu::PipelineDesc post = OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_viewpost_frag,
                                         sizeof(kSpv_viewpost_frag), gpu::Format::Rgba8);
  post.stateWord = gpu::state::BlendAlpha;
  if (kind == ViewPostKind::Tint) post.stateWord = gpu::state::BlendMultiply;
  if (kind == ViewPostKind::Blur) {
    post.fragmentCode = kSpv_viewblur_frag;
    post.fragmentBytes = sizeof(kSpv_viewblur_frag);
  }
  return post;
}

void SceneRenderer::DrawFullViewPasses(Frame& f) {
  const SceneView& view = *f.view;
  if (f.postFrom < view.post.size() && (framePasses_ & CompositionPass) != 0) {
    gpu::PassDesc pass;
    pass.colours[0] = output_;
    pass.colourCount = 1;
    if (device_->BeginPass(pass)) {
      DrawPost(view, f.postFrom);
      device_->EndPass();
    }
  }
  if (f.fullViewOpen) EndGroup(PassGroup::FullView);
  f.fullViewOpen = false;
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
      const float radius = BlurRadius(effect);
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

void AddFullViewBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using W = ViewPostBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(W, "ViewPostConstants", kSpv_viewpost_frag, O(W, colour), O(W, shape)));
  using B = BlurConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(B, "BlurConstants", kSpv_viewblur_frag, O(B, shape)));
#undef O
}

}  // namespace engine
