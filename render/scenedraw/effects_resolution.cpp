#include "render/scenedraw/effects_resolution.h"

#include "render/scenedraw/draw_helpers.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/effects_reduce_frag.spv.h"
#include "render/shaders/effects_upsample_frag.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// std140 twin of effects_layer.glsl's block.
struct EffectsLayerBlock {
  int32_t size[4];
  int32_t block[4];
  float depthTerms[4];
};

}  // namespace

int32_t EffectsResolution::BlockOf(int32_t mode) {
  switch (mode) {
    case Quarter: return 4;
    case Half: return 2;
    default: return 1;
  }
}

const char* EffectsResolution::NameOf(int32_t mode) {
  switch (mode) {
    case Quarter: return "quarter";
    case Half: return "half";
    default: return "full";
  }
}

EffectsResolution::EffectsResolution(gpu::Device* device) : device_(device) {
  if (device_ == nullptr) return;
  // The depth, its distances and the cleared colour of the layer in one
  // pass.
  gpu::PipelineDesc reduce = OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_effects_reduce_frag,
                                           sizeof(kSpv_effects_reduce_frag), gpu::Format::Rgba16F);
  reduce.colourCount = 2;
  reduce.colourFormats[1] = gpu::Format::Rgba16F;
  reduce.hasDepth = true;
  // Depth writes need the test on; the pass clears to the farthest, which
  // every value passes.
  reduce.stateWord = gpu::state::DepthTest | gpu::state::DepthWrite;
  reduce_ = device_->CreatePipeline(reduce);
  gpu::PipelineDesc upsample = OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert),
                                             kSpv_effects_upsample_frag, sizeof(kSpv_effects_upsample_frag),
                                             gpu::Format::Rgba16F);
  upsample.stateWord = gpu::state::BlendPremultiplied;
  upsample_ = device_->CreatePipeline(upsample);
}

EffectsResolution::~EffectsResolution() {
  if (device_ == nullptr) return;
  ReleaseImages();
  device_->DestroyPipeline(reduce_);
  device_->DestroyPipeline(upsample_);
}

void EffectsResolution::ReleaseImages() {
  device_->DestroyImage(colour_);
  device_->DestroyImage(depth_);
  device_->DestroyImage(distance_);
  colour_ = depth_ = distance_ = nullptr;
  block_ = sceneWidth_ = sceneHeight_ = 0;
}

EffectsResolution::Layer EffectsResolution::Begin(gpu::Image* lit, gpu::Image* depth, const Matrix4& projection,
                                                  int32_t mode, bool drawing) {
  open_ = false;
  lastMode_ = Full;
  const Layer straight{lit, depth};
  const int32_t block = BlockOf(mode);
  if (block == 1 || !Ready() || lit == nullptr || depth == nullptr) return straight;
  if (!drawing) {
    lastMode_ = mode;
    return straight;
  }
  const int32_t width = device_->ImageWidth(depth), height = device_->ImageHeight(depth);
  if (width < 1 || height < 1) return straight;
  if (colour_ == nullptr || block != block_ || width != sceneWidth_ || height != sceneHeight_) {
    ReleaseImages();
    // Every scene pixel inside one texel: a part block at the right and
    // bottom edges.
    const int32_t w = (width + block - 1) / block, h = (height + block - 1) / block;
    colour_ = device_->CreateImage(gpu::Format::Rgba16F, w, h, 1, gpu::Sampled | gpu::ColourTarget);
    depth_ = device_->CreateImage(gpu::Format::Depth32, w, h, 1, gpu::Sampled | gpu::DepthTarget);
    distance_ = device_->CreateImage(gpu::Format::Rgba16F, w, h, 1, gpu::Sampled | gpu::ColourTarget);
    if (colour_ == nullptr || depth_ == nullptr || distance_ == nullptr) {
      ReleaseImages();
      return straight;
    }
    block_ = block;
    sceneWidth_ = width;
    sceneHeight_ = height;
  }
  const Matrix4& p = projection;
  depthTerms_[0] = p.m[2][2], depthTerms_[1] = p.m[3][2], depthTerms_[2] = p.m[2][3], depthTerms_[3] = p.m[3][3];
  gpu::PassDesc pass;
  pass.colours[0] = colour_;
  pass.colours[1] = distance_;
  pass.colourCount = 2;
  pass.clearColour = true;
  pass.depth = depth_;
  pass.clearDepth = true;
  if (!device_->BeginPass(pass)) return straight;
  device_->BindPipeline(reduce_);
  device_->BindTexture(3, depth);
  EffectsLayerBlock constants{{width, height, device_->ImageWidth(colour_), device_->ImageHeight(colour_)},
                              {block, 0, 0, 0},
                              {depthTerms_[0], depthTerms_[1], depthTerms_[2], depthTerms_[3]}};
  const bool drawn = device_->SetUniforms(&constants, sizeof(constants)) && device_->Draw(3);
  device_->BindTexture(3, nullptr);
  device_->EndPass();
  if (!drawn) return straight;
  lit_ = lit;
  sceneDepth_ = depth;
  open_ = true;
  lastMode_ = mode;
  return Layer{colour_, depth_};
}

void EffectsResolution::End() {
  if (!open_) return;
  open_ = false;
  gpu::PassDesc pass;
  pass.colours[0] = lit_;
  pass.colourCount = 1;
  if (!device_->BeginPass(pass)) return;
  device_->BindPipeline(upsample_);
  device_->BindTexture(0, colour_);
  device_->BindTexture(1, distance_);
  device_->BindTexture(3, sceneDepth_);
  EffectsLayerBlock constants{{sceneWidth_, sceneHeight_, device_->ImageWidth(colour_), device_->ImageHeight(colour_)},
                              {block_, 0, 0, 0},
                              {depthTerms_[0], depthTerms_[1], depthTerms_[2], depthTerms_[3]}};
  if (device_->SetUniforms(&constants, sizeof(constants))) device_->Draw(3);
  for (int32_t slot : {0, 1, 3}) device_->BindTexture(slot, nullptr);
  device_->EndPass();
}

void AddEffectsResolutionBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using L = EffectsLayerBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(L, "EffectsLayerConstants", kSpv_effects_reduce_frag, O(L, size), O(L, block),
                                     O(L, depthTerms)));
  out->push_back(ENGINE_BLOCK_LAYOUT(L, "EffectsLayerConstants", kSpv_effects_upsample_frag, O(L, size), O(L, block),
                                     O(L, depthTerms)));
#undef O
}

}  // namespace engine
