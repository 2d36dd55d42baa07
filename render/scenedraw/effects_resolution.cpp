#include "render/scenedraw/effects_resolution.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "render/scenedraw/draw_helpers.h"
#include "render/scenedraw/shader_blocks.h"
#include "platform/render/vulkan/pipeline_cache.h"
#include "render/shaders/effects_rects_vert.spv.h"
#include "render/shaders/effects_reduce_frag.spv.h"
#include "render/shaders/effects_upsample_frag.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// std140 twin of effects_layer.glsl's block (its rectangles follow it).
struct EffectsLayerBlock {
  int32_t size[4];
  int32_t block[4];
  float depthTerms[4];
  int32_t pass[4];
};

// The widest image whose tiles are marked one by one (MaxRenderSide).
constexpr int32_t MaxSide = 8192;

// The bounds of projected points in pixels, or the whole image once one
// lies behind the eye (or is broken).
struct ScreenBounds {
  const Matrix4& viewProjection;
  int32_t width, height;
  float low[2] = {1e30f, 1e30f};
  float high[2] = {-1e30f, -1e30f};
  bool whole = false;
  void Add(const Float3& p) {
    const Matrix4& m = viewProjection;
    const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (!(w > 1e-5f) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w)) {
      whole = true;
      return;
    }
    // The fixed viewport's flip: the top row is clip y 1.
    const float px = (x / w * 0.5f + 0.5f) * static_cast<float>(width);
    const float py = (0.5f - y / w * 0.5f) * static_cast<float>(height);
    low[0] = std::min(low[0], px), high[0] = std::max(high[0], px);
    low[1] = std::min(low[1], py), high[1] = std::max(high[1], py);
  }
  // The corners of the box round a sphere.
  void AddBall(const Float3& centre, float radius) {
    if (!std::isfinite(radius)) {
      whole = true;
      return;
    }
    for (int32_t corner = 0; corner < 8; ++corner) {
      Add(Float3{centre.x + ((corner & 1) != 0 ? radius : -radius), centre.y + ((corner & 2) != 0 ? radius : -radius),
                 centre.z + ((corner & 4) != 0 ? radius : -radius)});
    }
  }
  void Reset() {
    low[0] = low[1] = 1e30f;
    high[0] = high[1] = -1e30f;
  }
};

// The tiles of an image, marked where something may be drawn.
struct TileMarks {
  int32_t columns, rows;
  std::vector<uint8_t> marks;
  TileMarks(int32_t width, int32_t height)
      : columns((width + EffectsResolution::TileSize - 1) / EffectsResolution::TileSize),
        rows((height + EffectsResolution::TileSize - 1) / EffectsResolution::TileSize),
        marks(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0) {}
  // The bounds gathered, a pixel more round them for the raster's rounding.
  void Mark(const ScreenBounds& b) {
    if (!(b.low[0] <= b.high[0]) || !(b.low[1] <= b.high[1])) return;
    const float size = static_cast<float>(EffectsResolution::TileSize);
    const float x0 = std::floor((b.low[0] - 1.0f) / size), x1 = std::floor((b.high[0] + 1.0f) / size);
    const float y0 = std::floor((b.low[1] - 1.0f) / size), y1 = std::floor((b.high[1] + 1.0f) / size);
    if (x1 < 0.0f || y1 < 0.0f || x0 >= static_cast<float>(columns) || y0 >= static_cast<float>(rows)) return;
    const int32_t c0 = static_cast<int32_t>(std::max(x0, 0.0f)), c1 = static_cast<int32_t>(std::min(x1, columns - 1.0f));
    const int32_t r0 = static_cast<int32_t>(std::max(y0, 0.0f)), r1 = static_cast<int32_t>(std::min(y1, rows - 1.0f));
    for (int32_t r = r0; r <= r1; ++r) {
      std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(r) * columns + c0, c1 - c0 + 1, uint8_t{1});
    }
  }
};

}  // namespace

EffectsResolution::Cover EffectsResolution::ScreenCover(const std::vector<EffectReach>& reaches,
                                                        const Matrix4& viewProjection, int32_t width, int32_t height) {
  Cover cover;
  if (width < 1 || height < 1 || width > MaxSide || height > MaxSide) return cover;
  const Area whole{0, 0, width, height};
  TileMarks tiles(width, height);
  ScreenBounds bounds{viewProjection, width, height};
  for (size_t i = 0; i < reaches.size() && !bounds.whole; ++i) {
    // Item by item, a strip triangle by triangle: a curved ribbon's band,
    // not its whole box.
    const EffectReach& reach = reaches[i];
    if (reach.radius != 0.0f) {
      // The boxes round both ends hold the ball swept between them.
      bounds.AddBall(reach.points[0], std::fabs(reach.radius));
      bounds.AddBall(reach.points[1], std::fabs(reach.radius));
    } else {
      for (const Float3& p : reach.points) bounds.Add(p);
    }
    tiles.Mark(bounds);
    bounds.Reset();
  }
  if (bounds.whole) {
    cover.rects.push_back(whole);
    cover.bounds = whole;
    return cover;
  }
  int32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (int32_t r = 0; r < tiles.rows; ++r) {
    for (int32_t c = 0; c < tiles.columns;) {
      if (tiles.marks[static_cast<size_t>(r) * tiles.columns + c] == 0) {
        ++c;
        continue;
      }
      int32_t end = c;
      while (end < tiles.columns && tiles.marks[static_cast<size_t>(r) * tiles.columns + end] != 0) ++end;
      Area run;
      run.x = c * TileSize;
      run.y = r * TileSize;
      run.width = std::min(end * TileSize, width) - run.x;
      run.height = std::min((r + 1) * TileSize, height) - run.y;
      cover.rects.push_back(run);
      x0 = std::min(x0, run.x), y0 = std::min(y0, run.y);
      x1 = std::max(x1, run.x + run.width), y1 = std::max(y1, run.y + run.height);
      c = end;
    }
  }
  if (cover.rects.empty()) return cover;
  cover.bounds = Area{x0, y0, x1 - x0, y1 - y0};
  if (cover.rects.size() > MaxRects) cover.rects.assign(1, cover.bounds);
  return cover;
}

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
  // Made now, so that the first reduced frame waits for no compile.
  PipelineOf(true);
  PipelineOf(false);
}

gpu::Pipeline* EffectsResolution::PipelineOf(bool reduce) const {
  if (reduce) {
    // The depth, its distances and the cleared colour of the layer in one
    // pass.
    gpu::PipelineDesc desc = OneTargetDesc(kSpv_effects_rects_vert, sizeof(kSpv_effects_rects_vert),
                                           kSpv_effects_reduce_frag, sizeof(kSpv_effects_reduce_frag),
                                           gpu::Format::Rgba16F);
    desc.colourCount = 2;
    desc.colourFormats[1] = gpu::Format::Rgba16F;
    desc.hasDepth = true;
    // Depth writes need the test on; the pass clears to the farthest, which
    // every value passes.
    desc.stateWord = gpu::state::DepthTest | gpu::state::DepthWrite;
    return device_->Pipelines().Get(desc);
  }
  gpu::PipelineDesc desc = OneTargetDesc(kSpv_effects_rects_vert, sizeof(kSpv_effects_rects_vert),
                                         kSpv_effects_upsample_frag, sizeof(kSpv_effects_upsample_frag),
                                         gpu::Format::Rgba16F);
  desc.stateWord = gpu::state::BlendPremultiplied;
  return device_->Pipelines().Get(desc);
}

EffectsResolution::~EffectsResolution() {
  if (device_ == nullptr) return;
  ReleaseImages();
}

void EffectsResolution::ReleaseImages() {
  device_->DestroyImage(own_.colour);
  device_->DestroyImage(own_.depth);
  device_->DestroyImage(own_.distance);
  own_ = layer_ = Images{};
  block_ = sceneWidth_ = sceneHeight_ = 0;
}

bool EffectsResolution::DrawRects(const Area& pass, const std::vector<Area>& rects) {
  const int32_t layerWidth = device_->ImageWidth(layer_.colour), layerHeight = device_->ImageHeight(layer_.colour);
  EffectsLayerBlock header{{sceneWidth_, sceneHeight_, layerWidth, layerHeight},
                           {block_, 0, 0, 0},
                           {depthTerms_[0], depthTerms_[1], depthTerms_[2], depthTerms_[3]},
                           {pass.x, pass.y, pass.width, pass.height}};
  constants_.resize(sizeof(header) / sizeof(int32_t) + rects.size() * 4);
  std::memcpy(constants_.data(), &header, sizeof(header));
  int32_t* out = constants_.data() + sizeof(header) / sizeof(int32_t);
  for (const Area& r : rects) {
    out[0] = r.x, out[1] = r.y, out[2] = r.width, out[3] = r.height;
    out += 4;
  }
  return device_->SetUniforms(constants_.data(), constants_.size() * sizeof(int32_t)) &&
         device_->Draw(static_cast<uint32_t>(rects.size() * 6));
}

int32_t EffectsResolution::BlockFor(int32_t width, int32_t height, int32_t mode, const Cover& cover) const {
  const int32_t block = BlockOf(mode);
  if (block == 1 || !Ready() || cover.Empty() || width < 1 || height < 1) return 1;
  // Over most of the view the reduce and the upsample cost more than the
  // draws they save at full resolution.
  double covered = 0.0;
  for (const Area& a : cover.rects) covered += static_cast<double>(a.width) * a.height;
  return covered >= fullShare_ * static_cast<double>(width) * height ? 1 : block;
}

EffectsResolution::Layer EffectsResolution::Begin(gpu::Image* lit, gpu::Image* depth, const Matrix4& projection,
                                                  int32_t mode, const Cover& cover, const Images* images) {
  open_ = false;
  lastMode_ = Full;
  const Layer straight{lit, depth};
  if (lit == nullptr || depth == nullptr) return straight;
  // Nothing to draw: the mode stands, with no layer.
  if (cover.Empty() && BlockOf(mode) != 1 && Ready()) lastMode_ = mode;
  const int32_t width = device_->ImageWidth(depth), height = device_->ImageHeight(depth);
  const int32_t block = BlockFor(width, height, mode, cover);
  if (block == 1) return straight;
  // Every scene pixel inside one texel: a part block at the right and
  // bottom edges.
  const int32_t w = (width + block - 1) / block, h = (height + block - 1) / block;
  if (images != nullptr) {
    if (images->colour == nullptr || images->depth == nullptr || images->distance == nullptr) return straight;
    for (gpu::Image* image : {images->colour, images->depth, images->distance}) {
      if (device_->ImageWidth(image) != w || device_->ImageHeight(image) != h) return straight;
    }
    layer_ = *images;
  } else {
    if (own_.colour == nullptr || device_->ImageWidth(own_.colour) != w || device_->ImageHeight(own_.colour) != h) {
      ReleaseImages();
      own_.colour = device_->CreateImage(gpu::Format::Rgba16F, w, h, 1, gpu::Sampled | gpu::ColourTarget);
      own_.depth = device_->CreateImage(gpu::Format::Depth32, w, h, 1, gpu::Sampled | gpu::DepthTarget);
      own_.distance = device_->CreateImage(gpu::Format::Rgba16F, w, h, 1, gpu::Sampled | gpu::ColourTarget);
      if (own_.colour == nullptr || own_.depth == nullptr || own_.distance == nullptr) {
        ReleaseImages();
        return straight;
      }
    }
    layer_ = own_;
  }
  block_ = block;
  sceneWidth_ = width;
  sceneHeight_ = height;
  const Matrix4& p = projection;
  depthTerms_[0] = p.m[2][2], depthTerms_[1] = p.m[3][2], depthTerms_[2] = p.m[2][3], depthTerms_[3] = p.m[3][3];
  // The layer's texels under the cover, and one more round each that the
  // upsample's taps reach (overlaps are drawn twice, to the same values).
  const int32_t layerWidth = device_->ImageWidth(layer_.colour), layerHeight = device_->ImageHeight(layer_.colour);
  auto texels = [&](const Area& a) {
    Area t;
    t.x = std::max(a.x / block - 1, 0);
    t.y = std::max(a.y / block - 1, 0);
    t.width = std::min((a.x + a.width + block - 1) / block + 1, layerWidth) - t.x;
    t.height = std::min((a.y + a.height + block - 1) / block + 1, layerHeight) - t.y;
    return t;
  };
  std::vector<Area> rects;
  rects.reserve(cover.rects.size());
  for (const Area& a : cover.rects) {
    const Area t = texels(a);
    if (!t.Empty()) rects.push_back(t);
  }
  const Area bounds = texels(cover.bounds);
  if (rects.empty() || bounds.Empty()) return straight;
  gpu::PassDesc pass;
  pass.colours[0] = layer_.colour;
  pass.colours[1] = layer_.distance;
  pass.colourCount = 2;
  pass.x = bounds.x, pass.y = bounds.y, pass.width = bounds.width, pass.height = bounds.height;
  pass.clearColour = true;
  pass.depth = layer_.depth;
  pass.clearDepth = true;
  if (!device_->BeginPass(pass)) return straight;
  device_->BindPipeline(PipelineOf(true));
  device_->BindTexture(3, depth);
  const bool drawn = DrawRects(bounds, rects);
  device_->BindTexture(3, nullptr);
  device_->EndPass();
  if (!drawn) return straight;
  lit_ = lit;
  sceneDepth_ = depth;
  cover_ = cover;
  open_ = true;
  lastMode_ = mode;
  return Layer{layer_.colour, layer_.depth};
}

void EffectsResolution::End() {
  if (!open_) return;
  open_ = false;
  const Area& bounds = cover_.bounds;
  gpu::PassDesc pass;
  pass.colours[0] = lit_;
  pass.colourCount = 1;
  pass.x = bounds.x, pass.y = bounds.y, pass.width = bounds.width, pass.height = bounds.height;
  if (!device_->BeginPass(pass)) return;
  device_->BindPipeline(PipelineOf(false));
  device_->BindTexture(0, layer_.colour);
  device_->BindTexture(1, layer_.distance);
  device_->BindTexture(3, sceneDepth_);
  DrawRects(bounds, cover_.rects);
  for (int32_t slot : {0, 1, 3}) device_->BindTexture(slot, nullptr);
  device_->EndPass();
}

void AddEffectsResolutionBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using L = EffectsLayerBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(L, "EffectsLayerConstants", kSpv_effects_reduce_frag, O(L, size), O(L, block),
                                     O(L, depthTerms), O(L, pass)));
  out->push_back(ENGINE_BLOCK_LAYOUT(L, "EffectsLayerConstants", kSpv_effects_upsample_frag, O(L, size), O(L, block),
                                     O(L, depthTerms), O(L, pass)));
#undef O
}

}  // namespace engine
