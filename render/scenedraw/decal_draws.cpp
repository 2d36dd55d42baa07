// The decals: each a box drawn so that its fragments find the scene's
// surfaces inside it (from the scene's depth) and colour them, with its
// atlas rectangle where it has one; one kept on an object only while the
// scene draws that object.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "render/scenedraw/effect_images.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/decal_frag.spv.h"
#include "render/shaders/decal_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// std140 twin of decal.vert's and decal.frag's block.
struct DecalConstantsBlock {
  float viewProjection[16];
  float inverseViewProjection[16];
  float box[16];
  float inverseBox[16];
  float colour[4];
  float params[4];
  float shape[4];
  float rect[4];
};

void StoreMatrix(float out[16], const Matrix4& m) { std::memcpy(out, m.m, sizeof(float) * 16); }

// The rectangle kept inside the image (0..1), or false for one that shows
// nothing (empty, not finite).
bool ClampRect(const float in[4], float out[4]) {
  for (int32_t i = 0; i < 4; ++i) {
    if (!std::isfinite(in[i])) return false;
  }
  const float x = std::clamp(in[0], 0.0f, 1.0f), y = std::clamp(in[1], 0.0f, 1.0f);
  const float w = std::clamp(in[0] + in[2], 0.0f, 1.0f) - x, h = std::clamp(in[1] + in[3], 0.0f, 1.0f) - y;
  if (!(w > 0.0f) || !(h > 0.0f)) return false;
  out[0] = x, out[1] = y, out[2] = w, out[3] = h;
  return true;
}

}  // namespace

bool SceneRenderer::MakeDecalPipeline() {
  gpu::PipelineDesc desc;
  desc.vertexCode = kSpv_decal_vert;
  desc.vertexBytes = sizeof(kSpv_decal_vert);
  desc.fragmentCode = kSpv_decal_frag;
  desc.fragmentBytes = sizeof(kSpv_decal_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = gpu::Format::Rgba16F;
  desc.stateWord = gpu::state::BlendPremultiplied;
  decalPipeline_ = device_->CreatePipeline(desc);
  return decalPipeline_ != nullptr;
}

void SceneRenderer::PrepareEffectImages(const EffectDraws& effects) {
  const size_t decals = std::min(effects.decals.size(), MaxDecals);
  for (size_t i = 0; i < decals; ++i) effectImages_->Get(effects.decals[i].image, frame_);
  const size_t flares = std::min(effects.flares.size(), MaxFlares);
  for (size_t i = 0; i < flares; ++i) {
    for (const EffectFlareElement& element : effects.flares[i].elements) effectImages_->Get(element.sprite, frame_);
  }
}

void SceneRenderer::DrawDecals(const Matrix4& viewProjection, const EffectDraws& effects,
                               const std::vector<SceneMesh>& meshes) {
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, viewProjection)) return;
  // The objects this frame draws, for the decals kept on one.
  std::unordered_set<uint64_t> drawn;
  for (const SceneMesh& mesh : meshes) {
    if (mesh.object != 0) drawn.insert(mesh.object);
  }
  gpu::PassDesc pass;
  pass.colours[0] = lit_;
  pass.colourCount = 1;
  if (!device_->BeginPass(pass)) return;
  device_->BindPipeline(decalPipeline_);
  device_->BindTexture(3, depth_);
  DecalConstantsBlock constants{};
  StoreMatrix(constants.viewProjection, viewProjection);
  StoreMatrix(constants.inverseViewProjection, inverse);
  constants.params[2] = static_cast<float>(renderWidth_);
  constants.params[3] = static_cast<float>(renderHeight_);
  const size_t count = std::min(effects.decals.size(), MaxDecals);
  for (size_t i = 0; i < count; ++i) {
    const EffectDecal& decal = effects.decals[i];
    // On an object the scene does not draw there is nothing to lie on.
    if (decal.receiver != 0 && drawn.count(decal.receiver) == 0) continue;
    Matrix4 inverseBox;
    // A flat or broken box projects onto nothing.
    if (!Matrix4::Invert(&inverseBox, decal.box)) continue;
    gpu::Image* image = nullptr;
    if (decal.image != nullptr) {
      // An image the device refused, or a rectangle outside it, shows nothing.
      image = effectImages_->Get(decal.image, frame_);
      if (image == nullptr || !ClampRect(decal.rect, constants.rect)) continue;
    }
    StoreMatrix(constants.box, decal.box);
    StoreMatrix(constants.inverseBox, inverseBox);
    std::copy(decal.colour, decal.colour + 4, constants.colour);
    constants.params[0] = std::isfinite(decal.facing) ? std::clamp(decal.facing, 0.0f, 1.0f) : 0.5f;
    constants.params[1] = static_cast<float>(decal.blend);
    constants.shape[0] = std::isfinite(decal.softEdge) ? std::clamp(decal.softEdge, 0.0f, 1.0f) : 0.0f;
    constants.shape[1] = image != nullptr ? 1.0f : 0.0f;
    device_->BindTexture(0, image);
    device_->SetUniforms(&constants, sizeof(constants));
    if (device_->Draw(36)) {
      ++lastEffects_.decals;
      ++lastEffects_.draws;
    }
  }
  device_->BindTexture(0, nullptr);
  device_->EndPass();
}

void AddDecalBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using D = DecalConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(D, "DecalConstants", kSpv_decal_vert, O(D, viewProjection),
                                     O(D, inverseViewProjection), O(D, box), O(D, inverseBox), O(D, colour),
                                     O(D, params), O(D, shape), O(D, rect)));
  out->push_back(ENGINE_BLOCK_LAYOUT(D, "DecalConstants", kSpv_decal_frag, O(D, viewProjection),
                                     O(D, inverseViewProjection), O(D, box), O(D, inverseBox), O(D, colour),
                                     O(D, params), O(D, shape), O(D, rect)));
#undef O
}

}  // namespace engine
