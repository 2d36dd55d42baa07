/*
 * Plays a recorded event list in two walks: the first makes and fills an image for each texture
 * that the target, pipeline and copy events name, the second runs the events inside one device
 * frame. Target and pipeline events only store state in targets_ and options_; a later clear or
 * draw reads it and opens a pass of its own. Rectangles and strips are turned into triangle lists
 * that share one vertex buffer, filled from the start again on each Play. Images and pipelines are
 * cached across calls, and the replay owns them until its destructor.
 */
#include "render/scenedraw/event_replay.h"

#include <algorithm>
#include <vector>

#include "render/shaders/blit_frag.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/screen_vert.spv.h"
#include "render/shaders/stencil_mark_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;
using platform::ContextOp;
using platform::RenderEvent;
using platform::RenderEventKind;

namespace {

// A vertex is four floats, 16 bytes, so the buffer is 65536 * 16 = 1048576 bytes. That is the
// budget of one Play: a rectangle takes 6 vertices, so 10922 of them fit.
constexpr size_t VertexCapacity = 65536;  // x, y, u, v each
constexpr uint32_t ClearColourBit = 1;
constexpr uint32_t ClearDepthBit = 2;
constexpr uint32_t ClearStencilBit = 4;
// The front end's stencil preparation (its depth targets' stencil marked
// before the lighting).
constexpr uint32_t StencilMarkPipeline = 44;
constexpr uint32_t StencilMarkSinglePass = 5;  // the option of one draw for all four bits
constexpr uint32_t StencilMarkBits[4] = {0x01, 0x02, 0x04, 0x08};

// Depth targets carry a stencil: the front end prepares and clears one.
gpu::Format FormatOf(int32_t format) {
  switch (format) {
    case 2: return gpu::Format::Rgba16F;
    case 3: return gpu::Format::R8;
    case 4: return gpu::Format::Depth32Stencil8;
    default: return gpu::Format::Rgba8;
  }
}

}  // namespace

// A null device is accepted here; Play then returns false before touching anything, as it does
// when the vertex buffer could not be made.
EventReplay::EventReplay(gpu::Device* device) : device_(device) {
  if (device_ != nullptr) vertices_ = device_->CreateDeviceBuffer(gpu::BufferKind::Vertex, VertexCapacity * 16);
}

EventReplay::~EventReplay() {
  if (device_ == nullptr) return;
  for (auto& entry : images_) device_->DestroyImage(entry.second);
  for (auto& entry : pipelines_) device_->DestroyPipeline(entry.second);
  device_->DestroyPipeline(stencilMark_);
  device_->DestroyBuffer(vertices_);
}

// The texture's address serves only as a key and is not read, so looking up a texture that no
// longer exists is harmless. The image returned is still owned by the replay, and a later Play may
// destroy and replace it.
gpu::Image* EventReplay::ImageOf(const platform::Texture* texture) const {
  auto found = images_.find(texture);
  return found != images_.end() ? found->second : nullptr;
}

// Finds or makes the image for a texture. A cached one is kept only while width, height, format
// and serial all match; the address alone proves nothing, since a new texture can reuse it. A null
// or empty texture gives null, so callers can pass unused slots straight in.
gpu::Image* EventReplay::Image(const platform::Texture* texture) {
  if (texture == nullptr || texture->Width() < 1 || texture->Height() < 1) return nullptr;
  const gpu::Format format = FormatOf(texture->Format());
  if (gpu::Image* known = ImageOf(texture)) {
    // A texture made where a destroyed one lay, or resized, gets its own.
    if (device_->ImageWidth(known) == texture->Width() && device_->ImageHeight(known) == texture->Height() &&
        device_->ImageFormat(known) == format && serials_[texture] == texture->Serial()) {
      return known;
    }
    device_->DestroyImage(known);
    // The entry goes along with its image: if the creation below fails, a stale entry would hand
    // out a destroyed image on the next lookup.
    images_.erase(texture);
  }
  const uint32_t usage = gpu::Sampled | (gpu::IsDepth(format) ? gpu::DepthTarget : gpu::ColourTarget);
  gpu::Image* image = device_->CreateImage(format, texture->Width(), texture->Height(), 1, usage);
  if (image == nullptr) return nullptr;
  // What the CPU holds for the texture starts the image.
  auto* mutableTexture = const_cast<platform::Texture*>(texture);
  int32_t pitch = 0;
  // Depth contents are not uploaded, and a texture that somebody already has mapped is left alone
  // rather than mapped twice.
  if (!gpu::IsDepth(format) && !mutableTexture->IsMapped()) {
    if (void* pixels = mutableTexture->Map(0, &pitch)) {
      const size_t bytes = gpu::LevelBytes(format, texture->Width(), texture->Height());
      // Only tightly packed rows are uploaded. An Rgba8 texture of 100 x 50 needs 20000 bytes, a
      // pitch of 400; with a pitch of 512 the product is 25600 and the upload is skipped.
      if (static_cast<size_t>(pitch) * static_cast<size_t>(texture->Height()) == bytes) {
        device_->UploadImage(image, 0, pixels, bytes);
      }
      mutableTexture->Unmap();
    }
  }
  images_[texture] = image;
  serials_[texture] = texture->Serial();
  return image;
}

// The target's format is part of the key because a pipeline is built for one colour format. The
// blend mode uses bits 0 and 1, the vertex shader choice bit 2, the format bits 8 and up: mode 2
// with screen input gives 6 in the low byte. The caller must have checked that colour target 0 has
// an image.
gpu::Pipeline* EventReplay::PipelineFor(uint32_t blendMode, bool screen) {
  gpu::Image* target = Image(targets_.colours[0]);
  const gpu::Format format = device_->ImageFormat(target);
  const uint32_t key = (blendMode & 3u) | (screen ? 4u : 0u) | (static_cast<uint32_t>(format) << 8);
  auto found = pipelines_.find(key);
  if (found != pipelines_.end()) return found->second;
  gpu::PipelineDesc desc;
  desc.vertexCode = screen ? kSpv_screen_vert : kSpv_fullscreen_vert;
  desc.vertexBytes = screen ? sizeof(kSpv_screen_vert) : sizeof(kSpv_fullscreen_vert);
  desc.fragmentCode = kSpv_blit_frag;
  desc.fragmentBytes = sizeof(kSpv_blit_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = format;
  desc.stateWord = (blendMode & 3u) | (screen ? gpu::state::ScreenInput : 0u);
  gpu::Pipeline* pipeline = device_->CreatePipeline(desc);
  // A failed creation is cached as null too, so it is not tried again for the same key and Draw
  // skips those draws.
  pipelines_[key] = pipeline;
  return pipeline;
}

// Needs a depth target with stencil, otherwise it does nothing. The pipeline is made on first use
// and, unlike those of PipelineFor, tried again after a failure.
void EventReplay::MarkStencil() {
  gpu::Image* depth = Image(targets_.depth);
  if (depth == nullptr || !gpu::HasStencil(device_->ImageFormat(depth))) return;
  if (stencilMark_ == nullptr) {
    gpu::PipelineDesc desc;
    desc.vertexCode = kSpv_stencil_mark_vert;
    desc.vertexBytes = sizeof(kSpv_stencil_mark_vert);
    desc.hasDepth = true;
    desc.depthFormat = gpu::Format::Depth32Stencil8;
    desc.stateWord = gpu::state::DepthTest | gpu::state::StencilAlways | gpu::state::StencilReplace;
    stencilMark_ = device_->CreatePipeline(desc);
    if (stencilMark_ == nullptr) return;
  }
  gpu::PassDesc pass;
  pass.depth = depth;
  // The single-pass option writes every bit at every sample (the front end
  // clears no stencil before it): the bits whose draw fails start at zero.
  const bool singlePass = options_.option == StencilMarkSinglePass;
  pass.clearStencil = singlePass;
  pass.stencilValue = 0;
  if (!device_->BeginPass(pass)) return;
  device_->BindPipeline(stencilMark_);
  // Bit k where the stored depth is at least (k + 1) / 4: the pass's own
  // bit (its reference), or all four for the single-pass option.
  for (int32_t k = 0; k < 4; ++k) {
    const uint32_t bit = StencilMarkBits[k];
    if (!singlePass && options_.stencil != bit) continue;
    const float block[4] = {static_cast<float>(k + 1) * 0.25f, 0.0f, 0.0f, 0.0f};
    device_->SetUniforms(block, sizeof(block));
    // The bit is both the value written and the write mask, so a draw leaves the other bits as
    // they were and the four results add up. In the single-pass case a stored depth of 0.6 passes
    // at 0.25 and 0.5 but not at 0.75 or 1, leaving 1 | 2 = 3.
    device_->SetStencil(bit, 0xff, bit);
    if (device_->Draw(3)) ++draws_;
  }
  device_->EndPass();
}

// Draws into colour target 0 only, with texture 0 as the source. A full-screen draw ignores the
// vertex arguments; any other is dropped whole when it has under three vertices or would overrun
// the buffer: with 65532 used, a rectangle's 6 no longer fit.
void EventReplay::Draw(const float* vertices, int32_t vertexCount, bool fullscreen) {
  gpu::Image* target = Image(targets_.colours[0]);
  if (target == nullptr || gpu::IsDepth(device_->ImageFormat(target))) return;
  if (!fullscreen && (vertices == nullptr || vertexCount < 3 || vertexUsed_ + vertexCount > VertexCapacity)) return;
  gpu::Pipeline* pipeline = PipelineFor(options_.blendMode, !fullscreen);
  if (pipeline == nullptr) return;
  const size_t first = vertexUsed_;
  if (!fullscreen) {
    // Each draw writes behind the ones before it, so vertices that earlier draws of this frame
    // still refer to are not overwritten. The write stays ahead of BeginPass because Vulkan does
    // not allow buffer update commands inside a render pass.
    device_->Update(vertices_, first * 16, vertices, static_cast<size_t>(vertexCount) * 16);
    vertexUsed_ += static_cast<size_t>(vertexCount);
  }
  gpu::PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  if (!device_->BeginPass(pass)) return;
  device_->BindPipeline(pipeline);
  // Target size first, then two zeros that push the colour factors to byte 16, where a shader's
  // four-float vector has to be aligned.
  const float block[8] = {static_cast<float>(device_->ImageWidth(target)),
                          static_cast<float>(device_->ImageHeight(target)),
                          0.0f,
                          0.0f,
                          options_.colourFactors[0],
                          options_.colourFactors[1],
                          options_.colourFactors[2],
                          options_.colourFactors[3]};
  device_->SetUniforms(block, sizeof(block));
  const platform::Texture* source = options_.textures[0];
  // A target read while drawn into reads as white instead.
  device_->BindTexture(0, source != targets_.colours[0] ? Image(source) : nullptr);
  if (fullscreen) {
    device_->Draw(3);
  } else {
    device_->BindVertexBuffer(vertices_, first * 16);
    device_->Draw(static_cast<uint32_t>(vertexCount));
  }
  device_->EndPass();
  ++draws_;
}

// Returns false for missing input or when the device refuses to begin or end the frame. Single
// draws that are skipped do not change the result; Draws() tells how many went through.
bool EventReplay::Play(const RenderEvent* events, int32_t count) {
  if (device_ == nullptr || vertices_ == nullptr || events == nullptr) return false;
  // Images first: uploads run outside the frame.
  for (int32_t i = 0; i < count; ++i) {
    const RenderEvent& e = events[i];
    if (e.kind != RenderEventKind::ContextOp) continue;
    if (e.op == ContextOp::SetRenderTargets || e.op == ContextOp::SetTargetLevel) {
      Image(static_cast<const platform::Texture*>(e.object));
      if (e.op == ContextOp::SetRenderTargets && e.args != nullptr) {
        Image(static_cast<const platform::RenderTargetSet*>(e.args)->depth);
      }
    } else if (e.op == ContextOp::SetRenderTargetSet && e.args != nullptr) {
      const auto* set = static_cast<const platform::RenderTargetSet*>(e.args);
      for (const platform::Texture* colour : set->colours) Image(colour);
      Image(set->depth);
    } else if (e.op == ContextOp::SetPipeline && e.args != nullptr) {
      for (const platform::Texture* texture : static_cast<const platform::PipelineOptions*>(e.args)->textures) {
        Image(texture);
      }
    } else if (e.op == ContextOp::CopyTexture && e.args != nullptr) {
      const auto* copy = static_cast<const platform::CopyRecord*>(e.args);
      Image(copy->source);
      Image(copy->destination);
    }
  }
  // Bound state does not carry over from one Play to the next, and the vertex buffer starts empty
  // again.
  targets_ = platform::RenderTargetSet{};
  options_ = platform::PipelineOptions{};
  pipeline_ = 0;
  vertexUsed_ = 0;
  draws_ = 0;
  if (!device_->BeginFrame()) return false;
  for (int32_t i = 0; i < count; ++i) {
    const RenderEvent& e = events[i];
    if (e.kind != RenderEventKind::ContextOp) continue;
    switch (e.op) {
      case ContextOp::SetRenderTargetSet:
        targets_ = e.args != nullptr ? *static_cast<const platform::RenderTargetSet*>(e.args)
                                     : platform::RenderTargetSet{};
        break;
      case ContextOp::SetPipeline:
        options_ = e.args != nullptr ? *static_cast<const platform::PipelineOptions*>(e.args)
                                     : platform::PipelineOptions{};
        pipeline_ = e.a;
        break;
      case ContextOp::Clear: {
        const auto* record = static_cast<const platform::ClearRecord*>(e.args);
        // A clear without a record uses the default values of ClearRecord.
        const platform::ClearRecord none;
        const platform::ClearRecord& clear = record != nullptr ? *record : none;
        gpu::PassDesc pass;
        if ((e.a & ClearColourBit) != 0) {
          for (platform::Texture* colour : targets_.colours) {
            gpu::Image* image = Image(colour);
            if (image != nullptr && !gpu::IsDepth(device_->ImageFormat(image))) pass.colours[pass.colourCount++] = image;
          }
          pass.clearColour = true;
          std::copy(clear.colour, clear.colour + 4, pass.clearValue);
        }
        if ((e.a & (ClearDepthBit | ClearStencilBit)) != 0) {
          pass.depth = Image(targets_.depth);
          pass.clearDepth = (e.a & ClearDepthBit) != 0;
          pass.depthValue = clear.depth;
          pass.clearStencil = (e.a & ClearStencilBit) != 0;
          // Only the low eight bits reach the stencil: 256 clears to 0, -1 to 255.
          pass.stencilValue = static_cast<uint32_t>(clear.stencil) & 0xffu;
        }
        if (pass.colourCount > 0 || pass.depth != nullptr) {
          // The pass holds no draw; beginning and ending it is what performs the clear.
          if (device_->BeginPass(pass)) device_->EndPass();
        }
        break;
      }
      case ContextOp::SetRenderTargets:
      case ContextOp::SetTargetLevel:
        // The whole set is replaced, so colour targets and a depth left from an earlier event do
        // not stay bound.
        targets_ = platform::RenderTargetSet{};
        targets_.colours[0] = const_cast<platform::Texture*>(static_cast<const platform::Texture*>(e.object));
        if (e.op == ContextOp::SetRenderTargets && e.args != nullptr) {
          targets_.depth = static_cast<const platform::RenderTargetSet*>(e.args)->depth;
        }
        break;
      case ContextOp::DrawFullscreen:
        if (pipeline_ == StencilMarkPipeline) {
          MarkStencil();
        } else {
          Draw(nullptr, 0, true);
        }
        break;
      case ContextOp::DrawRect:
        if (const auto* rect = static_cast<const platform::RectArguments*>(e.args)) {
          const float x0 = static_cast<float>(rect->x), y0 = static_cast<float>(rect->y);
          const float x1 = x0 + static_cast<float>(rect->width), y1 = y0 + static_cast<float>(rect->height);
          const float* uv = rect->uv;
          // Two triangles sharing the diagonal from top right to bottom left. For x 10, y 20,
          // width 100, height 50 they are (10,20) (110,20) (10,70) and (10,70) (110,20) (110,70).
          // uv[0] and uv[1] belong to the first corner, uv[2] and uv[3] to the opposite one.
          const float quad[24] = {x0, y0, uv[0], uv[1], x1, y0, uv[2], uv[1], x0, y1, uv[0], uv[3],
                                  x0, y1, uv[0], uv[3], x1, y0, uv[2], uv[1], x1, y1, uv[2], uv[3]};
          Draw(quad, 6, false);
        }
        break;
      case ContextOp::DrawStrip:
        if (const auto* strip = static_cast<const float*>(e.args); strip != nullptr && e.a >= 3) {
          // The strip as a list: triangle k is vertices k, k + 1, k + 2.
          std::vector<float> list;
          // A strip of n vertices becomes 3 * (n - 2): five give 0 1 2, 1 2 3, 2 3 4, nine in all,
          // and that larger number counts against the vertex capacity.
          for (uint32_t k = 0; k + 2 < e.a; ++k) {
            for (uint32_t v = 0; v < 3; ++v) list.insert(list.end(), strip + (k + v) * 4, strip + (k + v) * 4 + 4);
          }
          Draw(list.data(), static_cast<int32_t>(list.size() / 4), false);
        }
        break;
      case ContextOp::CopyTexture:
        if (const auto* copy = static_cast<const platform::CopyRecord*>(e.args)) {
          device_->CopyImage(Image(copy->source), Image(copy->destination), copy->width, copy->height);
        }
        break;
      default:
        break;
    }
  }
  return device_->EndFrame();
}

}  // namespace engine
