// The effects' water surfaces: each height field goes up as a texture of
// its own before the frame opens (sent again only when its values change),
// and is drawn as a lit box over the view's lit image after the fog, its
// heights shading it and the scene's depth cutting it.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/scenedraw/texture_table.h"
#include "render/shaders/surface_frag.spv.h"
#include "render/shaders/surface_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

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

}  // namespace

gpu::PipelineDesc SurfaceDesc() {
  gpu::PipelineDesc surface = OneTargetDesc(kSpv_surface_vert, sizeof(kSpv_surface_vert), kSpv_surface_frag,
                                            sizeof(kSpv_surface_frag), gpu::Format::Rgba16F);
  surface.stateWord = gpu::state::BlendAlpha;
  return surface;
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
  if (!join_.Begin(pass)) return;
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
  join_.End();
}

void AddSurfaceBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using F = SurfaceConstantsBlock;
  for (const auto& [spv, bytes, stage] : {std::tuple{kSpv_surface_vert, sizeof(kSpv_surface_vert), "surface.vert"},
                                          std::tuple{kSpv_surface_frag, sizeof(kSpv_surface_frag), "surface.frag"}}) {
    out->push_back(ShaderBlockLayout{"SurfaceConstants", stage, spv, bytes, sizeof(F),
                                     {O(F, viewProjection), O(F, box), O(F, colour), O(F, sunDirection),
                                      O(F, sunColour), O(F, ambient), O(F, eye), O(F, params)}});
  }
#undef O
}

}  // namespace engine
