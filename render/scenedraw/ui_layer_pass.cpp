#include "render/scenedraw/ui_layer_pass.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>

#include "render/shaders/screen_vert.spv.h"
#include "render/shaders/ui_frag.spv.h"
#include "render/scenedraw/shader_blocks.h"
#include "platform/render/vulkan/pipeline_cache.h"
#include "render/scenedraw/texture_table.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// The uniform block of ui.frag (std140: fourteen vec4).
struct UiConstantsBlock {
  float target[4];
  float multiply[4];
  float add[4];
  float colour[4];
  float clip[4];
  float mode[4];
  float masks[2 * UiOverlayMaxMasks][4];
};

// std140 twin of screen.vert's block, which lies over the start of
// ui.frag's: the target's size and the factors it reads from there.
struct OverlayConstantsBlock {
  float target[4];
  float factors[4];
};
static_assert(offsetof(UiConstantsBlock, target) == offsetof(OverlayConstantsBlock, target) &&
                  offsetof(UiConstantsBlock, multiply) == offsetof(OverlayConstantsBlock, factors),
              "screen.vert reads the start of ui.frag's block");

// The draw's innermost masks as the shader takes them: each rectangle's
// inverse, from the target's pixels (`sx`, `sy` per UI pixel) to its unit
// square. A rectangle with no area keeps nothing of its level. Returns the
// count written.
int32_t MaskRows(const std::vector<UiOverlayMask>& masks, const UiOverlayDraw& draw, float sx, float sy, float ox,
                 float oy, UiConstantsBlock* block) {
  if (draw.maskCount == 0 || draw.firstMask > masks.size() || masks.size() - draw.firstMask < draw.maskCount) {
    return 0;
  }
  const uint32_t count = std::min<uint32_t>(draw.maskCount, UiOverlayMaxMasks);
  const uint32_t first = draw.firstMask + draw.maskCount - count;
  for (uint32_t i = 0; i < count; ++i) {
    const UiOverlayMask& m = masks[first + i];
    // In target pixels: a' = a sx, b' = b sx, t' = tx sx + ox (and sy, oy
    // below).
    const float a = m.rows[0][0] * sx, b = m.rows[0][1] * sx, tx = m.rows[0][2] * sx + ox;
    const float c = m.rows[1][0] * sy, d = m.rows[1][1] * sy, ty = m.rows[1][2] * sy + oy;
    const float det = a * d - b * c;
    float* r0 = block->masks[2 * i];
    float* r1 = block->masks[2 * i + 1];
    if (!(std::abs(det) > 1e-9f)) {
      // Maps every pixel outside the unit square.
      r0[0] = r0[1] = r1[0] = r1[1] = 0;
      r0[2] = r1[2] = -1;
    } else {
      r0[0] = d / det, r0[1] = -b / det, r0[2] = (b * ty - d * tx) / det;
      r1[0] = -c / det, r1[1] = a / det, r1[2] = (c * tx - a * ty) / det;
    }
    r0[3] = static_cast<float>(m.level);
    r1[3] = 0;
  }
  return static_cast<int32_t>(count);
}

constexpr uint32_t BlendWords[UiOverlayBlendCount] = {
    gpu::state::BlendPremultiplied, gpu::state::BlendAdd,      gpu::state::BlendLighten, gpu::state::BlendDarken,
    gpu::state::BlendSubtract,      gpu::state::BlendMultiply, gpu::state::BlendInvert};

// Bounds on what one frame hands in: an image's side and the vertices.
constexpr int32_t MaxImageSide = 16384;
constexpr uint32_t MaxFrameVertices = 1u << 24;

// The ring's buffers start with room for this many vertices (a screen of
// text and panels) and grow when a frame needs more.
constexpr size_t FirstCapacity = 8192;

}  // namespace

gpu::Pipeline* UiLayerPass::PipelineOf(int32_t blend) const {
  gpu::PipelineDesc desc;
  desc.vertexCode = kSpv_screen_vert;
  desc.vertexBytes = sizeof(kSpv_screen_vert);
  desc.fragmentCode = kSpv_ui_frag;
  desc.fragmentBytes = sizeof(kSpv_ui_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = gpu::Format::Rgba8;
  desc.stateWord = gpu::state::ScreenInput | BlendWords[blend];
  return device_->Pipelines().Get(desc);
}

UiLayerPass::UiLayerPass(gpu::Device* device, TextureTable* textures)
    : device_(device),
      textures_(textures),
      ring_(device, gpu::BufferKind::Vertex, sizeof(UiOverlayVertex), FirstCapacity, MaxFrameVertices) {
  if (device_ == nullptr || textures_ == nullptr) return;
  ready_ = true;
  for (int32_t i = 0; i < UiOverlayBlendCount; ++i) ready_ = PipelineOf(i) != nullptr && ready_;
  // Solid fills bind it where an image would be.
  white_ = device_->CreateImage(gpu::Format::Rgba8, 1, 1, 1, gpu::Sampled);
  const uint8_t white[4] = {255, 255, 255, 255};
  ready_ = ready_ && white_ != nullptr && device_->UploadImage(white_, 0, white, sizeof(white));
  query_ = device_->CreateQuery(gpu::QueryKind::Samples);
  ready_ = ready_ && ring_.Ready();
}

UiLayerPass::~UiLayerPass() {
  if (device_ == nullptr) return;
  if (textures_ != nullptr) {
    for (auto& [key, held] : images_) textures_->Release({key.key, key.id});
  }
  device_->DestroyImage(white_);
  device_->DestroyQuery(query_);
}

int32_t UiLayerPass::Image(const UiOverlayImage& image) {
  if (!ready_ || image.key == nullptr) return -1;
  const bool frame = image.frame != nullptr;
  if (frame && (image.frame[0] == '\0' || std::strlen(image.frame) > MaxFrameName)) return -1;
  const int32_t bytes = image.oneChannel ? 1 : 4;
  if (!frame && (image.width < 1 || image.height < 1 || image.width > MaxImageSide || image.height > MaxImageSide ||
                 image.rows == nullptr || image.pitch < image.width * bytes)) {
    return -1;
  }
  Held& held = images_[Key{image.key, image.id}];
  held.key = image.key;
  held.id = image.id;
  if (held.lastFrame == frame_ && held.index >= 0) return held.index;
  if (frame) {
    // The frame's image is the device's own: nothing to send.
    held.frame = image.frame;
  } else if (!textures_->Has({image.key, image.id}, image.version) || held.version != image.version ||
             held.width != image.width || held.height != image.height || held.oneChannel != image.oneChannel ||
             !held.frame.empty()) {
    // A version the device does not have: its pixels now, tightly packed,
    // sent at Prepare.
    const size_t row = static_cast<size_t>(image.width) * static_cast<size_t>(bytes);
    held.pending.resize(row * static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
      std::memcpy(held.pending.data() + row * static_cast<size_t>(y),
                  image.rows + static_cast<size_t>(image.pitch) * static_cast<size_t>(y), row);
    }
    held.version = image.version;
    held.width = image.width;
    held.height = image.height;
    held.oneChannel = image.oneChannel;
    held.frame.clear();
    held.changed = true;
  }
  held.lastFrame = frame_;
  held.index = static_cast<int32_t>(frameImages_.size());
  frameImages_.push_back(&held);
  return held.index;
}

UiOverlayVertex* UiLayerPass::Vertices(uint32_t count) {
  reserved_ = 0;
  if (!ready_) return nullptr;
  auto* room = static_cast<UiOverlayVertex*>(ring_.Reserve(count));
  if (room != nullptr) reserved_ = count;
  return room;
}

void UiLayerPass::AddDraw(const UiOverlayDraw& draw, const UiOverlayMask* masks, uint32_t maskCount) {
  // Only over the vertices the last Vertices call made room for.
  if (reserved_ == 0 || draw.vertexCount == 0 || draw.vertexCount > reserved_) return;
  const int32_t layer = layerStack_.empty() ? -1 : layerStack_.back();
  if (layer == RefusedLayer) {
    // Inside a layer that was refused: the draw goes nowhere.
    reserved_ = 0;
    return;
  }
  UiOverlayDraw& added = draws_.emplace_back(draw);
  drawLayers_.push_back(layer);
  if (layer >= 0) {
    // A layer's draws cover its own image: its size is their view.
    Layer& into = layers_[static_cast<size_t>(layer)];
    added.view[0] = static_cast<float>(into.width);
    added.view[1] = static_cast<float>(into.height);
    ++into.draws;
  }
  added.firstVertex = ring_.Count();
  ring_.Commit(draw.vertexCount);
  reserved_ = 0;
  const uint32_t kept = masks != nullptr ? std::min<uint32_t>(maskCount, UiOverlayMaxMasks) : 0;
  added.firstMask = static_cast<uint32_t>(masks_.size());
  added.maskCount = kept;
  if (kept > 0) masks_.insert(masks_.end(), masks + (maskCount - kept), masks + maskCount);
  // Indices of images this frame did not give are no image.
  const auto known = [this](int32_t at) { return at >= 0 && static_cast<size_t>(at) < frameImages_.size() ? at : -1; };
  added.image = known(added.image);
  added.planes[0] = known(added.planes[0]);
  added.planes[1] = known(added.planes[1]);
}

bool UiLayerPass::BeginLayer(const void* key, int32_t width, int32_t height) {
  // Inside an open layer, or for a layer that cannot be drawn, the draws
  // up to the matching EndLayer go nowhere.
  const bool nested = !layerStack_.empty();
  if (nested || key == nullptr || width < 1 || height < 1 || width > UiMaxLayerSide || height > UiMaxLayerSide) {
    layerStack_.push_back(RefusedLayer);
    return false;
  }
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i].key == key) {
      layerStack_.push_back(static_cast<int32_t>(i));
      return true;
    }
  }
  if (static_cast<int32_t>(layers_.size()) >= UiMaxLayers) {
    layerStack_.push_back(RefusedLayer);
    return false;
  }
  layers_.push_back(Layer{key, width, height, 0});
  layerStack_.push_back(static_cast<int32_t>(layers_.size() - 1));
  return true;
}

void UiLayerPass::EndLayer() {
  if (!layerStack_.empty()) layerStack_.pop_back();
}

gpu::Image* UiLayerPass::FrameImageOf(const Held& held) const {
  return frameSource_ ? frameSource_(held.frame) : nullptr;
}

bool UiLayerPass::ShowsFrameImage(std::string_view name) const {
  for (const Held* held : frameImages_) {
    if (held->frame == name) return true;
  }
  return false;
}

bool UiLayerPass::Prepare() {
  // A frame that draws no UI reports none, not the last frame's draws.
  lastDraws_ = 0;
  lastLayerDraws_ = 0;
  std::fill(std::begin(lastByKind_), std::end(lastByKind_), 0);
  for (auto it = images_.begin(); it != images_.end();) {
    if (frame_ - it->second.lastFrame > UnusedFrames) {
      textures_->Release({it->first.key, it->first.id});
      it = images_.erase(it);
    } else {
      ++it;
    }
  }
  if (!ready_ || draws_.empty()) {
    EndIssue(false);
    return false;
  }
  if (!ring_.Grow()) {
    EndIssue(false);
    return false;
  }
  for (Held* entry : frameImages_) {
    Held& held = *entry;
    const TextureTable::Identity identity{held.key, held.id};
    if (!held.frame.empty()) {
      // Pixels this key held before it named a frame are not drawn again.
      textures_->Release(identity);
      held.image = nullptr;
      held.sampled = FrameImageOf(held);
      continue;
    }
    if (!held.changed) {
      held.image = textures_->Find(identity);
      continue;
    }
    held.changed = false;
    // The same version in another shape is other pixels.
    if (textures_->Has(identity, held.version)) textures_->Release(identity);
    TextureTable::Pixels pixels;
    pixels.format = held.oneChannel ? gpu::Format::R8 : gpu::Format::Rgba8;
    pixels.width = held.width;
    pixels.height = held.height;
    pixels.levels.push_back(TextureTable::Level{held.pending.data(), held.pending.size()});
    // An image the device refuses draws as the solid colour would.
    held.image = textures_->Get(identity, held.version, pixels);
    if (held.image != nullptr) uploadedBytes_ += static_cast<int64_t>(held.pending.size());
    held.pending.clear();
    held.pending.shrink_to_fit();
  }
  return true;
}

void UiLayerPass::EndIssue(bool drawn) {
  draws_.clear();
  drawLayers_.clear();
  layers_.clear();
  layerStack_.clear();
  masks_.clear();
  frameImages_.clear();
  reserved_ = 0;
  ++frame_;
  // A layer drawn this frame read the current buffer though the frame's
  // own pass did not.
  ring_.End(drawn || layersDrawn_);
  layersDrawn_ = false;
}

void UiLayerPass::Discard() {
  // A layer begun with no draw is this frame's too: the next frame does not
  // show it.
  if (!draws_.empty() || ring_.Count() > 0 || !layers_.empty()) EndIssue(false);
}

void UiLayerPass::Collect() {
  uint64_t samples = 0;
  if (queryPending_ && device_->Ready(query_) && device_->Result(query_, &samples)) {
    pixels_ += static_cast<int64_t>(samples);
    queryPending_ = false;
  }
}

void UiLayerPass::Draw(gpu::Image* target) {
  gpu::PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  if (target == nullptr || !device_->BeginPass(pass)) {
    lastDraws_ = 0;
    std::fill(std::begin(lastByKind_), std::end(lastByKind_), 0);
    EndIssue(false);
    return;
  }
  DrawInPass(target);
  device_->EndPass();
}

void UiLayerPass::DrawInPass(gpu::Image* target) {
  lastDraws_ = 0;
  std::fill(std::begin(lastByKind_), std::end(lastByKind_), 0);
  if (target == nullptr) {
    EndIssue(false);
    return;
  }
  lastDraws_ = DrawDraws(-1, target, lastByKind_, true);
  EndIssue(true);
}

void UiLayerPass::DrawLayer(int32_t index, gpu::Image* target) {
  if (index < 0 || static_cast<size_t>(index) >= layers_.size() || target == nullptr) return;
  gpu::PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  // A layer starts opaque black: the surface shows only what its movie
  // draws.
  pass.clearColour = true;
  pass.clearValue[3] = 1.0f;
  if (!device_->BeginPass(pass)) return;
  int32_t kinds[UiOverlayKindCount] = {};
  const int32_t drawn = DrawDraws(index, target, kinds, false);
  device_->EndPass();
  layersDrawn_ = true;
  lastLayerDraws_ += drawn;
}

int32_t UiLayerPass::DrawDraws(int32_t layer, gpu::Image* target, int32_t* byKind, bool count) {
  // One query at a time: a frame whose query is still unanswered is not
  // counted.
  const bool counting = count && query_ != nullptr && !queryPending_ && device_->BeginQuery(query_);
  const float width = static_cast<float>(device_->ImageWidth(target));
  const float height = static_cast<float>(device_->ImageHeight(target));
  UiConstantsBlock block{};
  int32_t bound = -1;
  int32_t drawn = 0;
  gpu::Buffer* vertices = ring_.Current();
  // Draws one after another in the ring with the same constants, images
  // and blend (a text's glyphs, a map's cells) go to the device as one
  // draw: on the processor rasteriser each draw costs about what a
  // thousand small triangles do. Their triangles keep their order, and so
  // what each blends over.
  struct Run {
    UiConstantsBlock block{};
    gpu::Image* images[3] = {};
    uint32_t firstVertex = 0, vertexCount = 0;
    int32_t draws = 0;
    int32_t kinds[UiOverlayKindCount] = {};
  } run;
  const auto issue = [&] {
    if (run.draws == 0) return;
    device_->SetUniforms(&run.block, sizeof(run.block));
    for (int32_t slot = 0; slot < 3; ++slot) device_->BindTexture(slot, run.images[slot]);
    device_->BindVertexBuffer(vertices, static_cast<size_t>(run.firstVertex) * sizeof(UiOverlayVertex));
    if (device_->Draw(run.vertexCount)) {
      drawn += run.draws;
      for (int32_t k = 0; k < UiOverlayKindCount; ++k) byKind[k] += run.kinds[k];
    }
    run.draws = 0;
  };
  for (size_t d = 0; d < draws_.size(); ++d) {
    const UiOverlayDraw& draw = draws_[d];
    if (drawLayers_[d] != layer) continue;
    if (!(draw.view[0] >= 1.0f && draw.view[1] >= 1.0f)) continue;
    const int32_t blend = std::clamp(static_cast<int32_t>(draw.blend), 0, UiOverlayBlendCount - 1);
    if (blend != bound) {
      issue();
      device_->BindPipeline(PipelineOf(blend));
      bound = blend;
    }
    // Indices were checked as the draws came in.
    const Held* held = draw.image >= 0 ? frameImages_[static_cast<size_t>(draw.image)] : nullptr;
    gpu::Image* image = held != nullptr ? held->Sampled() : nullptr;
    const bool oneChannel = image != nullptr && held->oneChannel;
    gpu::Image* planes[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
      if (draw.planes[i] >= 0) planes[i] = frameImages_[static_cast<size_t>(draw.planes[i])]->Sampled();
    }
    // A frame being rendered that no drawn view gives yet, a video without
    // all three planes, or a gradient without its ramp, draws nothing
    // rather than a wrong colour.
    if (held != nullptr && image == nullptr && !held->frame.empty()) continue;
    const bool video = draw.sample == UiOverlaySample::Video;
    const bool gradient =
        draw.sample == UiOverlaySample::LinearGradient || draw.sample == UiOverlaySample::RadialGradient;
    if ((video && (image == nullptr || planes[0] == nullptr || planes[1] == nullptr)) || (gradient && image == nullptr)) {
      continue;
    }
    std::memcpy(block.multiply, draw.multiply, sizeof(block.multiply));
    std::memcpy(block.add, draw.add, sizeof(block.add));
    std::memcpy(block.colour, draw.colour, sizeof(block.colour));
    // The UI's view keeps its shape on a target of another (a portrait
    // window under a landscape UI): one scale, the view centred, the
    // margins left as the frame drew them. A target of the view's shape
    // is covered as it was.
    const float s = std::min(width / draw.view[0], height / draw.view[1]);
    const float ox = 0.5f * (width - draw.view[0] * s), oy = 0.5f * (height - draw.view[1] * s);
    // screen.vert: pixels = (vertex + zw) / xy * the target's size.
    block.target[0] = width / s;
    block.target[1] = height / s;
    block.target[2] = ox / s;
    block.target[3] = oy / s;
    const float sx = s, sy = s;
    const float clip[4] = {draw.clip[0] * sx + ox, draw.clip[1] * sy + oy, draw.clip[2] * sx + ox,
                           draw.clip[3] * sy + oy};
    std::memcpy(block.clip, clip, sizeof(clip));
    block.mode[0] = video                                               ? 5.0f
                    : draw.sample == UiOverlaySample::RadialGradient    ? 4.0f
                    : draw.sample == UiOverlaySample::LinearGradient    ? 3.0f
                    : image == nullptr                                  ? 0.0f
                    : oneChannel                                        ? 2.0f
                                                                        : 1.0f;
    block.mode[1] = draw.blend == UiOverlayBlend::Invert ? 1.0f : 0.0f;
    block.mode[2] = static_cast<float>(MaskRows(masks_, draw, sx, sy, ox, oy, &block));
    gpu::Image* const images[3] = {image != nullptr ? image : white_, planes[0] != nullptr ? planes[0] : white_,
                                   planes[1] != nullptr ? planes[1] : white_};
    const bool joins = run.draws > 0 && draw.firstVertex == run.firstVertex + run.vertexCount &&
                       std::equal(std::begin(images), std::end(images), run.images) &&
                       std::memcmp(&block, &run.block, sizeof(block)) == 0;
    if (!joins) {
      issue();
      run.block = block;
      std::copy(std::begin(images), std::end(images), run.images);
      run.firstVertex = draw.firstVertex;
      run.vertexCount = 0;
      std::fill(std::begin(run.kinds), std::end(run.kinds), 0);
    }
    run.vertexCount += draw.vertexCount;
    ++run.draws;
    const UiOverlayKind kind = video      ? UiOverlayKind::Video
                               : gradient ? UiOverlayKind::Gradient
                               : image == nullptr ? UiOverlayKind::Solid
                               : oneChannel       ? UiOverlayKind::Coverage
                                                  : UiOverlayKind::Image;
    ++run.kinds[static_cast<int32_t>(kind)];
    if (draw.maskCount > 0) ++run.kinds[static_cast<int32_t>(UiOverlayKind::Masked)];
  }
  issue();
  if (counting && device_->EndQuery(query_)) queryPending_ = true;
  return drawn;
}

void AddUiLayerBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O(m) ENGINE_BLOCK_OFFSET(UiConstantsBlock, m)
  out->push_back(ENGINE_BLOCK_LAYOUT(UiConstantsBlock, "UiConstants", kSpv_ui_frag, O(target), O(multiply), O(add),
                                     O(colour), O(clip), O(mode), O(masks)));
#undef O
  using V = OverlayConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(V, "OverlayConstants", kSpv_screen_vert, ENGINE_BLOCK_OFFSET(V, target),
                                     ENGINE_BLOCK_OFFSET(V, factors)));
}

}  // namespace engine
