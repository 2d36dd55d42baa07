// The flares' sprites: each element of a flare placed on the line from the
// flare's place on the screen through the screen's centre, sized by its
// record and faded by the share of the flare's probe last measured visible,
// added over the view's composed picture in its composition's pass.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/scenedraw/draw_helpers.h"
#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/texture_table.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/flare_sprite_frag.spv.h"
#include "render/shaders/flare_sprite_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// std140 twin of flare_sprite.vert's and flare_sprite.frag's block: the
// sprite, and how the composition shows light (ComposedLight).
struct SpriteConstantsBlock {
  float place[4];
  float turn[4];
  float colour[4];
  float frame[4];
  float exposure[4];
  float passes[2 * ComposedLight::MergedPasses][4];
};

// A flare nearer the eye's plane than this (clip w) is not placed.
constexpr float NearestFlare = 1e-4f;
// Half-sizes and shifts beyond this (in half-screen units) are refused as
// broken records.
constexpr float LargestSprite = 64.0f;

bool Usable(float v) { return std::isfinite(v) && std::fabs(v) <= LargestSprite; }

struct FlareSpritePlace {
  const EffectFlareElement* element = nullptr;
  float x = 0.0f, y = 0.0f;  // the middle, -1..1 (y up)
  float angle = 0.0f;
};

// Where the flare's elements go on the screen; false when the flare lies
// behind the eye (or its place is broken). Elements of broken records are
// left out.
bool FlareSpritesPlaced(const Matrix4& viewProjection, const EffectFlare& flare,
                        const std::vector<EffectFlareElement>& elements, float aspect,
                        std::vector<FlareSpritePlace>* out) {
  out->clear();
  const Float3& p = flare.position;
  const Matrix4& m = viewProjection;
  const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
  const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
  const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  if (!(w > NearestFlare) || !std::isfinite(x) || !std::isfinite(y)) return false;
  const float sx = x / w, sy = y / w;
  // Towards the centre, its angle and the flare's distance from it in the
  // screen's square units (half-heights).
  const float tx = -sx, ty = -sy;
  const float axis = std::atan2(ty, tx * aspect);
  const float distance = std::sqrt(tx * aspect * tx * aspect + ty * ty);
  for (const EffectFlareElement& e : elements) {
    const float angle = e.angle + e.turnPerDistance * distance;
    if (!Usable(e.offset) || !Usable(e.shift[0]) || !Usable(e.shift[1]) || !Usable(e.halfSize[0]) ||
        !Usable(e.halfSize[1]) || !(e.halfSize[0] > 0.0f) || !(e.halfSize[1] > 0.0f) || !std::isfinite(angle)) {
      continue;
    }
    FlareSpritePlace place;
    place.element = &e;
    place.x = sx + tx * e.offset + e.shift[0];
    place.y = sy + ty * e.offset + e.shift[1];
    place.angle = angle + (e.turns ? axis : 0.0f);
    out->push_back(place);
  }
  return true;
}

// A flare without elements as one round sprite at its place, its glow's
// world size at its distance (`focal`: the projection's vertical scale);
// false behind the eye.
bool GlowSprite(const Matrix4& viewProjection, float focal, const EffectFlare& flare, EffectFlareElement* out) {
  const Float3& p = flare.position;
  const Matrix4& m = viewProjection;
  const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  if (!(w > NearestFlare) || !std::isfinite(flare.halfSize)) return false;
  *out = EffectFlareElement{};
  out->halfSize[0] = out->halfSize[1] = std::fabs(flare.halfSize * focal) / w;
  std::copy(flare.colour, flare.colour + 4, out->colour);
  return true;
}

}  // namespace

void SceneRenderer::DrawFlareSprites(const Matrix4& viewProjection, float focal, const EffectPass& effects,
                                     int32_t flareView, const ComposedLight& light) {
  const float aspect = renderHeight_ > 0 ? static_cast<float>(renderWidth_) / static_cast<float>(renderHeight_) : 1.0f;
  bool bound = false;
  std::vector<FlareSpritePlace> places;
  std::vector<EffectFlareElement> glow(1);
  const size_t count = std::min(effects.Flares().size(), MaxFlares);
  // The flares of the first pass, then those of the second.
  for (size_t n = 0; n < 2 * count; ++n) {
    const EffectFlare& flare = effects.Flares()[n % count];
    if (flare.secondPass != (n >= count)) continue;
    if (flare.view != flareView) continue;
    // The main view draws a flare without elements among its billboards.
    const bool glows = flare.elements.empty();
    if (glows && (flareView == 0 || !GlowSprite(viewProjection, focal, flare, &glow[0]))) continue;
    const float visibility = FlareVisibility(flare.key);
    if (!(visibility > 0.0f)) continue;
    if (!FlareSpritesPlaced(viewProjection, flare, glows ? glow : flare.elements, aspect, &places) || places.empty()) {
      continue;
    }
    if (!bound) {
      device_->BindPipeline(PipelineOf(Pipe::FlareSprite));
      bound = true;
    }
    int32_t drawn = 0;
    for (const FlareSpritePlace& place : places) {
      const EffectFlareElement& e = *place.element;
      gpu::Image* image = e.sprite != nullptr ? textures_->Get(e.sprite) : nullptr;
      // A sprite whose image the device refused is left out rather than
      // shown as something else.
      if (e.sprite != nullptr && image == nullptr) continue;
      SpriteConstantsBlock constants{};
      std::copy_n(light.exposure, 4, constants.exposure);
      std::copy_n(&light.passes[0][0], 4 * 2 * ComposedLight::MergedPasses, &constants.passes[0][0]);
      constants.place[0] = place.x, constants.place[1] = place.y;
      constants.place[2] = e.halfSize[0], constants.place[3] = e.halfSize[1];
      constants.turn[0] = std::cos(place.angle), constants.turn[1] = std::sin(place.angle);
      constants.turn[2] = aspect;
      constants.turn[3] = image != nullptr ? 1.0f : 0.0f;
      // A broken frame shows the whole image.
      const bool frame = std::all_of(std::begin(e.frame), std::end(e.frame),
                                     [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; });
      const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      std::copy_n(frame ? e.frame : whole, 4, constants.frame);
      const float alpha = std::isfinite(e.colour[3]) ? std::clamp(e.colour[3], 0.0f, 1.0f) : 0.0f;
      for (int32_t c = 0; c < 3; ++c) {
        constants.colour[c] = std::isfinite(e.colour[c]) ? std::max(e.colour[c], 0.0f) * alpha * visibility : 0.0f;
      }
      device_->BindTexture(0, image);
      device_->SetUniforms(&constants, sizeof(constants));
      if (device_->Draw(6)) {
        ++drawn;
        ++lastEffects_.draws;
      }
    }
    lastEffects_.flareSprites += drawn;
    if (drawn > 0) ++lastEffects_.flaresDrawn;
  }
  if (bound) device_->BindTexture(0, nullptr);
}

gpu::PipelineDesc SceneRenderer::FlareSpriteDesc() {
  gpu::PipelineDesc desc = OneTargetDesc(kSpv_flare_sprite_vert, sizeof(kSpv_flare_sprite_vert), kSpv_flare_sprite_frag,
                                         sizeof(kSpv_flare_sprite_frag), gpu::Format::Rgba8);
  desc.stateWord = gpu::state::BlendAdd;
  return desc;
}

void AddFlareBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using S = SpriteConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(S, "SpriteConstants", kSpv_flare_sprite_vert, O(S, place), O(S, turn),
                                     O(S, colour), O(S, frame), O(S, exposure), O(S, passes)));
  out->push_back(ENGINE_BLOCK_LAYOUT(S, "SpriteConstants", kSpv_flare_sprite_frag, O(S, place), O(S, turn),
                                     O(S, colour), O(S, frame), O(S, exposure), O(S, passes)));
#undef O
}

}  // namespace engine
