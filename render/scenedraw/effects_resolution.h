#pragma once
// The effects' transparent billboards and strips (the flares' glows among
// them) at the resolution the quality preset chose
// (RenderSettings::effectsResolution, read each frame): at full resolution
// straight into the lit image, as ever; at half or a quarter into a layer
// of that share of the render size in each direction, tested against a
// depth of the layer's size made from the scene's, then laid over the lit
// image. Both of the layer's passes draw over the tiles the effects may
// cover only (ScreenCover), so a few small effects do not pay for passes
// over the whole view. The scene renderer puts only billboards in a
// reduced layer: strips, a few pixels across, draw at the full resolution
// over it.
//
// The layer holds premultiplied colour and its cover, starting at nothing:
// the effects' own blends (straight alpha whose alpha the device blends as
// one, one minus source alpha; added light with alpha 0; premultiplied)
// leave in it what they would have added to the lit image and the share
// of the lit image they leave, so laying it over with a premultiplied
// blend gives what drawing them there would have. It comes up through a
// bilinear upsample that keeps each side of a depth edge to the layer's
// texels of its own depth (effects_upsample.frag).
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "render/scenedraw/effect_draws.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

class EffectsResolution {
 public:
  // The modes of EffectsResolutionMode (render_settings.h).
  static constexpr int32_t Quarter = 0, Half = 1, Full = 2;
  // Scene pixels a side of one layer texel: 4, 2, 1 (anything else: 1).
  static int32_t BlockOf(int32_t mode);
  // "quarter", "half", "full".
  static const char* NameOf(int32_t mode);

  explicit EffectsResolution(platform::gpu::Device* device);
  ~EffectsResolution();
  EffectsResolution(const EffectsResolution&) = delete;
  EffectsResolution& operator=(const EffectsResolution&) = delete;
  bool Ready() const { return device_ != nullptr && PipelineOf(true) != nullptr && PipelineOf(false) != nullptr; }

  // A rectangle of pixels (none: width or height below 1).
  struct Area {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width < 1 || height < 1; }
  };
  // The scene's pixels that the effects may cover: rectangles of whole
  // tiles of TileSize pixels (the tiles of each row run together), none
  // overlapping, and their bounds.
  static constexpr int32_t TileSize = 32;
  // More rectangles than this go as their bounds alone.
  static constexpr size_t MaxRects = 1024;
  struct Cover {
    std::vector<Area> rects;
    Area bounds;
    bool Empty() const { return rects.empty(); }
  };
  // What of a `width` x `height` image the effects' billboards, strips,
  // flare glows and GPU particles may cover through `viewProjection`
  // (EffectPass::Reaches, GpuParticlePool::AddReaches): each ball's reach
  // (a billboard's, a glow's, a GPU emitter's), each strip triangle's corners; the
  // whole image for an item reaching behind the eye or with a broken place;
  // nothing for items all off the image. The layer's passes draw over it
  // only.
  static Cover ScreenCover(const std::vector<EffectReach>& reaches, const Matrix4& viewProjection, int32_t width,
                           int32_t height);

  // A cover of at least this share of the view draws straight into the lit
  // image in every mode: on the software device the frames are drawn on,
  // the layer's reduce and upsample passes over the cover cost more than
  // the fill they save at every share the run's frames showed (a quarter
  // of the view and up); below a tenth both are small. Above 1: a reduced
  // layer however much it covers.
  static constexpr double FullShare = 0.1;
  void SetFullShare(double share) { fullShare_ = share; }
  // Where the effects draw this frame: a colour target and the depth they
  // test against (read in their shaders, or as the pass's depth), of one
  // size.
  struct Layer {
    platform::gpu::Image* colour = nullptr;
    platform::gpu::Image* depth = nullptr;
  };
  // Inside a frame, between passes, before the effects' draws. Full mode,
  // a frame with nothing to draw (`cover` empty) or a layer the device
  // cannot make, or a cover of FullShare of the scene's pixels or more: the
  // lit image and the scene's depth themselves. Otherwise
  // the layer, cleared, and its depth made from `depth` (remade when the
  // render size or the mode changes), under `cover` of the scene's pixels
  // (ScreenCover; what is drawn outside it is not shown). `projection`
  // gives the depth's distances for the upsample.
  // The layer's images (its colour, its depth, the depth's view
  // distances), when the caller holds them (the scene renderer's render
  // graph, which makes them at the layer's size, BlockFor, and moves them
  // between layouts): Begin draws into those, and straight into the lit
  // image when one is missing or not of the layer's size. Without them it
  // makes and keeps images of its own.
  struct Images {
    platform::gpu::Image* colour = nullptr;
    platform::gpu::Image* depth = nullptr;
    platform::gpu::Image* distance = nullptr;
  };
  Layer Begin(platform::gpu::Image* lit, platform::gpu::Image* depth, const Matrix4& projection, int32_t mode,
              const Cover& cover, const Images* images = nullptr);
  // The scene pixels a side of the layer's texel that Begin draws the
  // effects into over a scene of `width` x `height` at `mode` under
  // `cover`; 1 when it draws them straight into the lit image.
  int32_t BlockFor(int32_t width, int32_t height, int32_t mode, const Cover& cover) const;
  // Between passes, after them: the layer over the lit image (nothing when
  // the effects drew straight into it).
  void End();
  // The mode the last Begin drew in, or would have with something to draw
  // (Full when it fell back).
  int32_t LastMode() const { return lastMode_; }

 private:
  void ReleaseImages();
  // The bound pipeline over `rects` of the pass's target (`pass` its
  // viewport), with the layer's constants.
  bool DrawRects(const Area& pass, const std::vector<Area>& rects);

  // The reducing pass's pipeline or the upsampling one's, from the
  // device's cache.
  platform::gpu::Pipeline* PipelineOf(bool reduce) const;

  platform::gpu::Device* device_;
  // Its own images (made when the caller gives none), and those this
  // frame draws into (its own or the caller's).
  Images own_;
  Images layer_;
  int32_t block_ = 0;  // of the layer's images
  int32_t sceneWidth_ = 0, sceneHeight_ = 0;
  // This frame's: the lit image and scene depth the layer goes over.
  platform::gpu::Image* lit_ = nullptr;
  platform::gpu::Image* sceneDepth_ = nullptr;
  bool open_ = false;
  Cover cover_;  // this frame's, in the scene's pixels
  std::vector<int32_t> constants_;
  float depthTerms_[4] = {};
  int32_t lastMode_ = Full;
  double fullShare_ = FullShare;
};

}  // namespace engine
