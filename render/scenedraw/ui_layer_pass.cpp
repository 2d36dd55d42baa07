#include "render/scenedraw/ui_layer_pass.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>

#include "render/shaders/screen_vert.spv.h"
#include "render/shaders/ui_frag.spv.h"
#include "render/scenedraw/shader_blocks.h"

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

// The draw's innermost masks as the shader takes them: each rectangle's
// inverse, from the target's pixels (`sx`, `sy` per UI pixel) to its unit
// square. A rectangle with no area keeps nothing of its level. Returns the
// count written.
int32_t MaskRows(const UiOverlayDraws& list, const UiOverlayDraw& draw, float sx, float sy, UiConstantsBlock* block) {
  if (draw.maskCount == 0 || draw.firstMask > list.masks.size() ||
      list.masks.size() - draw.firstMask < draw.maskCount) {
    return 0;
  }
  const uint32_t count = std::min<uint32_t>(draw.maskCount, UiOverlayMaxMasks);
  const uint32_t first = draw.firstMask + draw.maskCount - count;
  for (uint32_t i = 0; i < count; ++i) {
    const UiOverlayMask& m = list.masks[first + i];
    // In target pixels: a' = a sx, b' = b sx, t' = tx sx (and sy below).
    const float a = m.rows[0][0] * sx, b = m.rows[0][1] * sx, tx = m.rows[0][2] * sx;
    const float c = m.rows[1][0] * sy, d = m.rows[1][1] * sy, ty = m.rows[1][2] * sy;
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

}  // namespace

UiLayerPass::UiLayerPass(gpu::Device* device) : device_(device) {
  if (device_ == nullptr) return;
  gpu::PipelineDesc desc;
  desc.vertexCode = kSpv_screen_vert;
  desc.vertexBytes = sizeof(kSpv_screen_vert);
  desc.fragmentCode = kSpv_ui_frag;
  desc.fragmentBytes = sizeof(kSpv_ui_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = gpu::Format::Rgba8;
  ready_ = true;
  for (int32_t i = 0; i < UiOverlayBlendCount; ++i) {
    desc.stateWord = gpu::state::ScreenInput | BlendWords[i];
    pipelines_[i] = device_->CreatePipeline(desc);
    ready_ = ready_ && pipelines_[i] != nullptr;
  }
  // Solid fills bind it where an image would be.
  white_ = device_->CreateImage(gpu::Format::Rgba8, 1, 1, 1, gpu::Sampled);
  const uint8_t white[4] = {255, 255, 255, 255};
  ready_ = ready_ && white_ != nullptr && device_->UploadImage(white_, 0, white, sizeof(white));
  query_ = device_->CreateQuery(gpu::QueryKind::Samples);
}

UiLayerPass::~UiLayerPass() {
  if (device_ == nullptr) return;
  for (gpu::Pipeline* pipeline : pipelines_) device_->DestroyPipeline(pipeline);
  for (auto& [key, held] : images_) device_->DestroyImage(held.image);
  device_->DestroyImage(white_);
  device_->DestroyBuffer(vertices_);
  device_->DestroyQuery(query_);
}

bool UiLayerPass::Prepare(const UiOverlayDraws& list) {
  frameImages_.clear();
  if (!ready_ || list.Empty() || list.vertices.empty()) return false;
  if (list.vertices.size() > capacity_) {
    device_->DestroyBuffer(vertices_);
    capacity_ = std::max(list.vertices.size(), capacity_ * 2);
    vertices_ = device_->CreateDeviceBuffer(gpu::BufferKind::Vertex, capacity_ * sizeof(UiOverlayVertex));
    if (vertices_ == nullptr) {
      capacity_ = 0;
      return false;
    }
  }
  if (!device_->Update(vertices_, 0, list.vertices.data(), list.vertices.size() * sizeof(UiOverlayVertex))) {
    return false;
  }
  for (auto& [key, held] : images_) held.used = false;
  for (const UiOverlayImage& image : list.images) {
    if (!image.frame.empty()) {
      frameImages_.push_back(frameSource_ ? frameSource_(image.frame) : nullptr);
      continue;
    }
    const gpu::Format format = image.oneChannel ? gpu::Format::R8 : gpu::Format::Rgba8;
    Held& held = images_[image.key];
    if (held.image != nullptr &&
        (device_->ImageWidth(held.image) != image.width || device_->ImageHeight(held.image) != image.height ||
         device_->ImageFormat(held.image) != format)) {
      device_->DestroyImage(held.image);
      held.image = nullptr;
    }
    if (held.image == nullptr) {
      held.image = device_->CreateImage(format, image.width, image.height, 1, gpu::Sampled);
      held.uploaded.clear();
    }
    held.used = true;
    // An image the device refuses draws as the solid colour would.
    if (held.image != nullptr && (held.uploaded.empty() || held.uploaded != image.pixels)) {
      if (device_->UploadImage(held.image, 0, image.pixels.data(), image.pixels.size())) {
        held.uploaded = image.pixels;
      } else {
        device_->DestroyImage(held.image);
        held.image = nullptr;
        held.uploaded.clear();
      }
    }
    frameImages_.push_back(held.image);
  }
  for (auto it = images_.begin(); it != images_.end();) {
    if (!it->second.used) {
      device_->DestroyImage(it->second.image);
      it = images_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

void UiLayerPass::Collect() {
  uint64_t samples = 0;
  if (queryPending_ && device_->Ready(query_) && device_->Result(query_, &samples)) {
    pixels_ += static_cast<int64_t>(samples);
    queryPending_ = false;
  }
}

void UiLayerPass::Draw(gpu::Image* target, const UiOverlayDraws& list) {
  lastDraws_ = 0;
  std::fill(std::begin(lastByKind_), std::end(lastByKind_), 0);
  if (target == nullptr || vertices_ == nullptr) return;
  gpu::PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  if (!device_->BeginPass(pass)) return;
  // One query at a time: a frame whose query is still unanswered is not
  // counted.
  const bool counting = query_ != nullptr && !queryPending_ && device_->BeginQuery(query_);
  const float width = static_cast<float>(device_->ImageWidth(target));
  const float height = static_cast<float>(device_->ImageHeight(target));
  UiConstantsBlock block{};
  int32_t bound = -1;
  for (const UiOverlayDraw& draw : list.draws) {
    if (draw.vertexCount == 0 || static_cast<size_t>(draw.firstVertex) + draw.vertexCount > list.vertices.size() ||
        !(draw.view[0] >= 1.0f && draw.view[1] >= 1.0f)) {
      continue;
    }
    const int32_t blend = std::clamp(static_cast<int32_t>(draw.blend), 0, UiOverlayBlendCount - 1);
    if (blend != bound) {
      device_->BindPipeline(pipelines_[blend]);
      bound = blend;
    }
    gpu::Image* image = draw.image >= 0 && static_cast<size_t>(draw.image) < frameImages_.size()
                            ? frameImages_[static_cast<size_t>(draw.image)]
                            : nullptr;
    // A picture of the frame not drawn this frame shows nothing (rather than
    // a solid rectangle).
    if (image == nullptr && draw.image >= 0 && static_cast<size_t>(draw.image) < list.images.size() &&
        !list.images[static_cast<size_t>(draw.image)].frame.empty()) {
      continue;
    }
    const bool oneChannel = image != nullptr && list.images[static_cast<size_t>(draw.image)].oneChannel;
    gpu::Image* planes[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
      const int32_t at = draw.planes[i];
      if (at >= 0 && static_cast<size_t>(at) < frameImages_.size()) planes[i] = frameImages_[static_cast<size_t>(at)];
    }
    // A video without all three planes, or a gradient without its ramp,
    // draws nothing rather than a wrong colour.
    const bool video = draw.sample == UiOverlaySample::Video;
    const bool gradient =
        draw.sample == UiOverlaySample::LinearGradient || draw.sample == UiOverlaySample::RadialGradient;
    if ((video && (image == nullptr || planes[0] == nullptr || planes[1] == nullptr)) || (gradient && image == nullptr)) {
      continue;
    }
    std::memcpy(block.multiply, draw.multiply, sizeof(block.multiply));
    std::memcpy(block.add, draw.add, sizeof(block.add));
    std::memcpy(block.colour, draw.colour, sizeof(block.colour));
    block.target[0] = draw.view[0];
    block.target[1] = draw.view[1];
    const float sx = width / draw.view[0], sy = height / draw.view[1];
    const float clip[4] = {draw.clip[0] * sx, draw.clip[1] * sy, draw.clip[2] * sx, draw.clip[3] * sy};
    std::memcpy(block.clip, clip, sizeof(clip));
    block.mode[0] = video                                               ? 5.0f
                    : draw.sample == UiOverlaySample::RadialGradient    ? 4.0f
                    : draw.sample == UiOverlaySample::LinearGradient    ? 3.0f
                    : image == nullptr                                  ? 0.0f
                    : oneChannel                                        ? 2.0f
                                                                        : 1.0f;
    block.mode[1] = draw.blend == UiOverlayBlend::Invert ? 1.0f : 0.0f;
    block.mode[2] = static_cast<float>(MaskRows(list, draw, sx, sy, &block));
    device_->SetUniforms(&block, sizeof(block));
    device_->BindTexture(0, image != nullptr ? image : white_);
    device_->BindTexture(1, planes[0] != nullptr ? planes[0] : white_);
    device_->BindTexture(2, planes[1] != nullptr ? planes[1] : white_);
    device_->BindVertexBuffer(vertices_, static_cast<size_t>(draw.firstVertex) * sizeof(UiOverlayVertex));
    if (!device_->Draw(draw.vertexCount)) continue;
    ++lastDraws_;
    const UiOverlayKind kind = video      ? UiOverlayKind::Video
                               : gradient ? UiOverlayKind::Gradient
                               : image == nullptr ? UiOverlayKind::Solid
                               : oneChannel       ? UiOverlayKind::Coverage
                                                  : UiOverlayKind::Image;
    ++lastByKind_[static_cast<int32_t>(kind)];
    if (draw.maskCount > 0) ++lastByKind_[static_cast<int32_t>(UiOverlayKind::Masked)];
  }
  if (counting && device_->EndQuery(query_)) queryPending_ = true;
  device_->EndPass();
}

void AddUiLayerBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O(m) ENGINE_BLOCK_OFFSET(UiConstantsBlock, m)
  out->push_back(ENGINE_BLOCK_LAYOUT(UiConstantsBlock, "UiConstants", kSpv_ui_frag, O(target), O(multiply), O(add),
                                     O(colour), O(clip), O(mode), O(masks)));
#undef O
}

}  // namespace engine
