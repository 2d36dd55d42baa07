#include "render/scenedraw/frame_executor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/shaders/blit_frag.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/screen_vert.spv.h"
#include "render/shaders/stencil_mark_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;
using platform::ContextOp;
using platform::RenderEvent;
using platform::RenderEventKind;
using platform::Texture;
using Outcome = FrameExecutor::Outcome;

namespace {

constexpr size_t VertexCapacity = 65536;  // x, y, u, v each
constexpr uint32_t ClearColourBit = 1;
constexpr uint32_t ClearDepthBit = 2;
constexpr uint32_t ClearStencilBit = 4;
// A texture's CPU storage as the first level of `image` (read, not mapped:
// a map would count as a change of its pixels); false when the device
// refuses it or its rows are not the image's.
bool UploadStorage(gpu::Device* device, gpu::Image* image, gpu::Format format, const Texture& texture) {
  int32_t pitch = 0;
  const void* pixels = texture.Pixels(&pitch);
  if (pixels == nullptr) return false;
  const size_t bytes = gpu::LevelBytes(format, texture.Width(), texture.Height());
  return static_cast<size_t>(pitch) * static_cast<size_t>(texture.Height()) == bytes &&
         device->UploadImage(image, 0, pixels, bytes);
}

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

const Texture* TextureOf(const RenderEvent& e) { return static_cast<const Texture*>(e.object); }

template <typename Record>
const Record* ArgsOf(const RenderEvent& e) {
  return static_cast<const Record*>(e.args);
}

// A clear's depth and stencil as the device takes them (a depth in [0, 1],
// a stencil byte), whatever the record holds.
float ClearDepth(float depth) { return depth >= 0.0f ? std::min(depth, 1.0f) : 0.0f; }
uint32_t ClearStencil(float stencil) {
  return stencil >= 0.0f ? static_cast<uint32_t>(std::min(stencil, 255.0f)) : 0u;
}

// The viewport's 16-bit signed corner coordinates.
int32_t Low(uint32_t packed) { return static_cast<int16_t>(packed & 0xffffu); }
int32_t High(uint32_t packed) { return static_cast<int16_t>(packed >> 16); }

// Operations of the list without an execution of their own stop the build
// here (the dispatch table names every operation).
template <ContextOp Op>
constexpr bool Unexecuted = false;

}  // namespace

FrameExecutor::FrameExecutor(gpu::Device* device) : device_(device) {
  if (device_ != nullptr) vertices_ = device_->CreateDeviceBuffer(gpu::BufferKind::Vertex, VertexCapacity * 16);
}

FrameExecutor::~FrameExecutor() {
  if (device_ == nullptr) return;
  for (auto& entry : images_) DestroyEntry(entry.second);
  for (auto& entry : pipelines_) device_->DestroyPipeline(entry.second);
  device_->DestroyPipeline(stencilMark_);
  device_->DestroyBuffer(vertices_);
  device_->DestroyQuery(timer_);
}

const char* FrameExecutor::OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Drew: return "drew";
    case Outcome::Applied: return "applied";
    case Outcome::NoEffect: return "no effect";
    case Outcome::Refused: return "refused";
  }
  return "?";
}

std::string FrameExecutor::Describe(int32_t first, int32_t count) const {
  std::string text;
  const int32_t size = static_cast<int32_t>(log_.size());
  const int32_t begin = std::clamp(first, 0, size);
  const int32_t end = count < 0 ? size : std::min(size, begin + count);
  for (int32_t i = begin; i < end; ++i) {
    if (!text.empty()) text += ", ";
    text += platform::ContextOpName(log_[i].op);
    text += ' ';
    text += OutcomeName(log_[i].outcome);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Images

gpu::Image* FrameExecutor::ImageOf(const Texture* texture, int32_t level) const {
  auto found = images_.find(texture);
  if (found == images_.end() || level < 0 || level >= static_cast<int32_t>(found->second.levels.size())) return nullptr;
  return found->second.levels[level];
}

int32_t FrameExecutor::ImageCount() const {
  int32_t count = 0;
  for (const auto& entry : images_) {
    for (const gpu::Image* image : entry.second.levels) count += image != nullptr ? 1 : 0;
  }
  return count;
}

void FrameExecutor::DestroyEntry(Entry& entry) {
  for (gpu::Image*& image : entry.levels) {
    device_->DestroyImage(image);
    image = nullptr;
  }
  entry.levels.clear();
}

void FrameExecutor::Prune() {
  for (auto it = images_.begin(); it != images_.end();) {
    if (frame_ - it->second.lastUsed > ImageLifetime) {
      DestroyEntry(it->second);
      it = images_.erase(it);
    } else {
      ++it;
    }
  }
}

gpu::Image* FrameExecutor::Image(const Texture* texture, int32_t level) {
  if (texture == nullptr || texture->Width() < 1 || texture->Height() < 1 || level < 0) return nullptr;
  if (level > 0 && level >= texture->Levels()) return nullptr;
  const int32_t width = level == 0 ? texture->Width() : texture->MipWidth(level);
  const int32_t height = level == 0 ? texture->Height() : texture->MipHeight(level);
  const gpu::Format format = FormatOf(texture->Format());
  Entry& entry = images_[texture];
  // A texture made where a destroyed one lay, or one resized or given
  // another format, gets images of its own.
  if (entry.serial != texture->Serial()) DestroyEntry(entry);
  if (level < static_cast<int32_t>(entry.levels.size()) && entry.levels[level] != nullptr) {
    gpu::Image* known = entry.levels[level];
    if (device_->ImageWidth(known) != width || device_->ImageHeight(known) != height ||
        device_->ImageFormat(known) != format) {
      DestroyEntry(entry);
    }
  }
  entry.serial = texture->Serial();
  entry.lastUsed = frame_;
  if (level >= static_cast<int32_t>(entry.levels.size())) entry.levels.resize(static_cast<size_t>(level) + 1);
  if (entry.levels[level] != nullptr) return entry.levels[level];

  const uint32_t usage = gpu::Sampled | (gpu::IsDepth(format) ? gpu::DepthTarget : gpu::ColourTarget);
  gpu::Image* image = device_->CreateImage(format, width, height, 1, usage);
  if (image == nullptr) return nullptr;
  entry.levels[level] = image;
  // What the CPU holds for the texture starts its first level; every other
  // image starts cleared, as nothing the frame did is in it yet.
  const bool filled =
      level == 0 && !gpu::IsDepth(format) && !texture->IsMapped() && UploadStorage(device_, image, format, *texture);
  if (!filled && device_->InFrame()) {
    gpu::PassDesc pass;
    if (gpu::IsDepth(format)) {
      pass.depth = image;
      pass.clearDepth = true;
      pass.clearStencil = gpu::HasStencil(format);
    } else {
      pass.colours[0] = image;
      pass.colourCount = 1;
      pass.clearColour = true;
    }
    if (device_->BeginPass(pass)) device_->EndPass();
  }
  return image;
}

gpu::Image* FrameExecutor::SourceImage(const Texture* texture) {
  auto selected = sourceLevels_.find(texture);
  return Image(texture, selected != sourceLevels_.end() ? selected->second : 0);
}

// ---------------------------------------------------------------------------
// Device work

gpu::Pipeline* FrameExecutor::PipelineFor(uint32_t blendMode, bool screen, gpu::Format format) {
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
  if (pipeline != nullptr) pipelines_[key] = pipeline;
  return pipeline;
}

Outcome FrameExecutor::MarkStencil() {
  gpu::Image* depth = Image(state_.targets.depth);
  // Nothing to mark without a stencil.
  if (depth == nullptr || !gpu::HasStencil(device_->ImageFormat(depth))) return Outcome::NoEffect;
  if (stencilMark_ == nullptr) {
    gpu::PipelineDesc desc;
    desc.vertexCode = kSpv_stencil_mark_vert;
    desc.vertexBytes = sizeof(kSpv_stencil_mark_vert);
    desc.hasDepth = true;
    desc.depthFormat = gpu::Format::Depth32Stencil8;
    desc.stateWord = gpu::state::DepthTest | gpu::state::StencilAlways | gpu::state::StencilReplace;
    stencilMark_ = device_->CreatePipeline(desc);
    if (stencilMark_ == nullptr) return Outcome::Refused;
  }
  const platform::PipelineOptions& options = state_.options;
  gpu::PassDesc pass;
  pass.depth = depth;
  // The single-pass option writes every bit at every sample (the front end
  // clears no stencil before it): the bits whose draw fails start at zero.
  const bool singlePass = options.option == StencilMarkSinglePass;
  pass.clearStencil = singlePass;
  pass.stencilValue = 0;
  if (!device_->BeginPass(pass)) return Outcome::Refused;
  device_->BindPipeline(stencilMark_);
  // Bit k where the stored depth is at least (k + 1) / 4: the pass's own
  // bit (its reference), or all four for the single-pass option.
  int32_t drawn = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const uint32_t bit = StencilMarkBits[k];
    if (!singlePass && options.stencil != bit) continue;
    const float block[4] = {static_cast<float>(k + 1) * 0.25f, 0.0f, 0.0f, 0.0f};
    device_->SetUniforms(block, sizeof(block));
    device_->SetStencil(bit, 0xff, bit);
    if (device_->Draw(3)) ++drawn;
  }
  device_->EndPass();
  draws_ += drawn;
  // A reference that names no bit of the preparation marks nothing.
  return drawn > 0 ? Outcome::Drew : singlePass ? Outcome::Refused : Outcome::NoEffect;
}

Outcome FrameExecutor::Draw(const float* vertices, int32_t vertexCount, bool fullscreen) {
  gpu::Image* target = Image(state_.targets.colours[0], state_.targetLevel);
  // No colour target to draw into, or nothing to draw.
  if (target == nullptr || gpu::IsDepth(device_->ImageFormat(target))) return Outcome::NoEffect;
  if (!fullscreen && (vertices == nullptr || vertexCount < 3)) return Outcome::NoEffect;
  // The frame's vertex room is full: the draw is dropped.
  if (!fullscreen && vertexUsed_ + static_cast<size_t>(vertexCount) > VertexCapacity) return Outcome::Refused;
  const int32_t targetWidth = device_->ImageWidth(target), targetHeight = device_->ImageHeight(target);
  gpu::PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  if (state_.viewport) {
    // The viewport within the target: a full-screen draw covers it, and a
    // draw's pixels count from its corner.
    const int32_t* box = state_.viewportBox;
    const int32_t x0 = std::clamp(box[0], 0, targetWidth), y0 = std::clamp(box[1], 0, targetHeight);
    const int32_t x1 = std::clamp(box[0] + box[2], 0, targetWidth);
    const int32_t y1 = std::clamp(box[1] + box[3], 0, targetHeight);
    // A viewport outside the target shows nothing.
    if (x1 <= x0 || y1 <= y0) return Outcome::NoEffect;
    pass.x = x0, pass.y = y0, pass.width = x1 - x0, pass.height = y1 - y0;
  }
  gpu::Pipeline* pipeline = PipelineFor(state_.options.blendMode, !fullscreen, device_->ImageFormat(target));
  if (pipeline == nullptr) return Outcome::Refused;
  const Texture* source = state_.options.textures[0];
  // A level read while drawn into reads as white instead.
  auto selected = sourceLevels_.find(source);
  const int32_t sourceLevel = selected != sourceLevels_.end() ? selected->second : 0;
  const bool readsTarget = source == state_.targets.colours[0] && sourceLevel == state_.targetLevel;
  gpu::Image* sourceImage = readsTarget ? nullptr : SourceImage(source);
  const size_t first = vertexUsed_;
  if (!fullscreen) {
    if (!device_->Update(vertices_, first * 16, vertices, static_cast<size_t>(vertexCount) * 16)) return Outcome::Refused;
    vertexUsed_ += static_cast<size_t>(vertexCount);
  }
  if (!device_->BeginPass(pass)) return Outcome::Refused;
  device_->BindPipeline(pipeline);
  const float block[8] = {static_cast<float>(pass.width > 0 ? pass.width : targetWidth),
                          static_cast<float>(pass.height > 0 ? pass.height : targetHeight),
                          0.0f,
                          0.0f,
                          state_.options.colourFactors[0],
                          state_.options.colourFactors[1],
                          state_.options.colourFactors[2],
                          state_.options.colourFactors[3]};
  device_->SetUniforms(block, sizeof(block));
  device_->SetStencil(state_.stencil[0], state_.stencil[1], state_.stencil[2]);
  device_->BindTexture(0, sourceImage);
  bool drew = false;
  if (fullscreen) {
    drew = device_->Draw(3);
  } else {
    device_->BindVertexBuffer(vertices_, first * 16);
    drew = device_->Draw(static_cast<uint32_t>(vertexCount));
  }
  device_->EndPass();
  if (!drew) return Outcome::Refused;
  ++draws_;
  return Outcome::Drew;
}

Outcome FrameExecutor::ClearTargets(uint32_t what, const platform::ClearRecord& clear) {
  gpu::PassDesc pass;
  if ((what & ClearColourBit) != 0) {
    for (int32_t i = 0; i < 4; ++i) {
      gpu::Image* image = Image(state_.targets.colours[i], i == 0 ? state_.targetLevel : 0);
      if (image != nullptr && !gpu::IsDepth(device_->ImageFormat(image))) pass.colours[pass.colourCount++] = image;
    }
    pass.clearColour = pass.colourCount > 0;
    std::copy(clear.colour, clear.colour + 4, pass.clearValue);
  }
  if ((what & (ClearDepthBit | ClearStencilBit)) != 0) {
    gpu::Image* depth = Image(state_.targets.depth);
    if (depth != nullptr && gpu::IsDepth(device_->ImageFormat(depth))) {
      pass.depth = depth;
      pass.clearDepth = (what & ClearDepthBit) != 0;
      pass.depthValue = ClearDepth(clear.depth);
      pass.clearStencil = (what & ClearStencilBit) != 0 && gpu::HasStencil(device_->ImageFormat(depth));
      pass.stencilValue = ClearStencil(clear.stencil);
    }
  }
  // No target of the kinds asked for.
  if (!pass.clearColour && !pass.clearDepth && !pass.clearStencil) return Outcome::NoEffect;
  if (!device_->BeginPass(pass)) return Outcome::Refused;
  device_->EndPass();
  return Outcome::Drew;
}

void FrameExecutor::ResetTargets() {
  state_.targets = platform::RenderTargetSet{};
  state_.targetLevel = 0;
  // A viewport is the targets' it was set on.
  state_.viewport = false;
}

// ---------------------------------------------------------------------------
// The operations, one execution each, in the list's order.

#define ENGINE_EXECUTION(name) \
  template <>                  \
  Outcome FrameExecutor::Run<ContextOp::name>([[maybe_unused]] const RenderEvent& e)

template <ContextOp Op>
Outcome FrameExecutor::Run(const RenderEvent&) {
  static_assert(Unexecuted<Op>, "each operation of the list has its execution on the device");
  return Outcome::NoEffect;
}

// An event that names no operation.
ENGINE_EXECUTION(None) { return Outcome::NoEffect; }

// The context's frame starts as the recorder's does: no scopes, stacks,
// targets or shader textures.
ENGINE_EXECUTION(BeginFrame) {
  scopeDepth_ = 0;
  batchScopeDepth_ = 0;
  savedStates_.clear();
  stages_.clear();
  ResetTargets();
  return Outcome::Applied;
}

// The device's frame ends after the list's last operation.
ENGINE_EXECUTION(EndFrame) { return Outcome::NoEffect; }

ENGINE_EXECUTION(BeginScope) {
  ++scopeDepth_;
  return Outcome::Applied;
}

// An end without a scope closes nothing.
ENGINE_EXECUTION(EndScope) {
  if (scopeDepth_ == 0) return Outcome::NoEffect;
  --scopeDepth_;
  return Outcome::Applied;
}

ENGINE_EXECUTION(SetRenderTargets) {
  ResetTargets();
  state_.targets.colours[0] = const_cast<Texture*>(TextureOf(e));
  if (const auto* set = ArgsOf<platform::RenderTargetSet>(e)) {
    state_.targets.flags = set->flags;
    state_.targets.depth = set->depth;
  }
  return Outcome::Applied;
}

ENGINE_EXECUTION(SetRenderTargetSet) {
  ResetTargets();
  if (const auto* set = ArgsOf<platform::RenderTargetSet>(e)) state_.targets = *set;
  return Outcome::Applied;
}

ENGINE_EXECUTION(SetDepth) {
  state_.targets.depth = const_cast<Texture*>(TextureOf(e));
  return Outcome::Applied;
}

ENGINE_EXECUTION(Clear) {
  const auto* record = ArgsOf<platform::ClearRecord>(e);
  return ClearTargets(e.a, record != nullptr ? *record : clearParameters_);
}

ENGINE_EXECUTION(SetClearParameters) {
  const auto* record = ArgsOf<platform::ClearRecord>(e);
  clearParameters_ = record != nullptr ? *record : platform::ClearRecord{};
  return Outcome::Applied;
}

ENGINE_EXECUTION(SetPipeline) {
  const auto* options = ArgsOf<platform::PipelineOptions>(e);
  state_.options = options != nullptr ? *options : platform::PipelineOptions{};
  state_.pipeline = e.a;
  return Outcome::Applied;
}

ENGINE_EXECUTION(DrawFullscreen) {
  return state_.pipeline == StencilMarkPipeline ? MarkStencil() : Draw(nullptr, 0, true);
}

ENGINE_EXECUTION(DrawRect) {
  const auto* rect = ArgsOf<platform::RectArguments>(e);
  if (rect == nullptr) return Outcome::NoEffect;  // no rectangle recorded
  const float x0 = static_cast<float>(rect->x), y0 = static_cast<float>(rect->y);
  const float x1 = x0 + static_cast<float>(rect->width), y1 = y0 + static_cast<float>(rect->height);
  const float* uv = rect->uv;
  const float quad[24] = {x0, y0, uv[0], uv[1], x1, y0, uv[2], uv[1], x0, y1, uv[0], uv[3],
                          x0, y1, uv[0], uv[3], x1, y0, uv[2], uv[1], x1, y1, uv[2], uv[3]};
  return Draw(quad, 6, false);
}

ENGINE_EXECUTION(DrawStrip) {
  const auto* strip = ArgsOf<float>(e);
  // Fewer than three vertices make no triangle; more than the frame's
  // vertex room are dropped before the list is built.
  if (strip == nullptr || e.a < 3) return Outcome::NoEffect;
  if (static_cast<size_t>(e.a - 2) * 3 > VertexCapacity - vertexUsed_) return Outcome::Refused;
  // The strip as a list: triangle k is vertices k, k + 1, k + 2.
  strip_.clear();
  for (uint32_t k = 0; k + 2 < e.a; ++k) {
    for (uint32_t v = 0; v < 3; ++v) strip_.insert(strip_.end(), strip + (k + v) * 4, strip + (k + v) * 4 + 4);
  }
  return Draw(strip_.data(), static_cast<int32_t>(strip_.size() / 4), false);
}

// The recorder's compute programs have no device shader (the GPU particles'
// own dispatches run in GpuParticlePool).
ENGINE_EXECUTION(Dispatch) { return Outcome::NoEffect; }

// The executed draws read the pipeline's first texture, as the recorder's
// own blit does: a slot's binding changes nothing they draw.
ENGINE_EXECUTION(BindShaderTexture) { return Outcome::NoEffect; }

// The recorder's buffers hold no device data: binding one gives the device
// nothing to read.
ENGINE_EXECUTION(BindShaderBuffer) { return Outcome::NoEffect; }

// Saves beyond the bound are not kept (their pops then restore nothing).
ENGINE_EXECUTION(PushState) {
  if (static_cast<int32_t>(savedStates_.size()) >= MaxStateDepth) return Outcome::NoEffect;
  savedStates_.push_back(state_);
  return Outcome::Applied;
}

// A pop without a save restores nothing.
ENGINE_EXECUTION(PopState) {
  if (savedStates_.empty()) return Outcome::NoEffect;
  state_ = savedStates_.back();
  savedStates_.pop_back();
  return Outcome::Applied;
}

ENGINE_EXECUTION(PushStage) {
  if (static_cast<int32_t>(stages_.size()) >= MaxStageDepth) return Outcome::NoEffect;
  stages_.push_back(static_cast<uint8_t>(e.a));
  return Outcome::Applied;
}

ENGINE_EXECUTION(PopStage) {
  if (stages_.empty()) return Outcome::NoEffect;
  stages_.pop_back();
  return Outcome::Applied;
}

// Marks that order the work of two queues: the device has one queue, whose
// work runs in the recorded order.
ENGINE_EXECUTION(StageMark) { return Outcome::NoEffect; }
ENGINE_EXECUTION(StageRelease) { return Outcome::NoEffect; }

// The stage flag orders the second queue's submissions, of which there are
// none; there is no outside output surface to select; and the output is
// finished with the device's frame.
ENGINE_EXECUTION(SetStageFlag) { return Outcome::NoEffect; }
ENGINE_EXECUTION(SelectExternalOutput) { return Outcome::NoEffect; }
ENGINE_EXECUTION(FinishOutput) { return Outcome::NoEffect; }

ENGINE_EXECUTION(CopyTexture) {
  const auto* copy = ArgsOf<platform::CopyRecord>(e);
  if (copy == nullptr || copy->source == nullptr || copy->destination == nullptr || copy->source == copy->destination) {
    return Outcome::NoEffect;  // nothing to copy
  }
  // First levels, as the recorder copies.
  gpu::Image* source = Image(copy->source);
  gpu::Image* destination = Image(copy->destination);
  // Images of two formats do not copy (the recorder's CPU copy needs one
  // pixel size too).
  if (source == nullptr || destination == nullptr || device_->ImageFormat(source) != device_->ImageFormat(destination)) {
    return Outcome::NoEffect;
  }
  return device_->CopyImage(source, destination, copy->width, copy->height) ? Outcome::Drew : Outcome::Refused;
}

ENGINE_EXECUTION(SetDrawLayer) {
  drawLayer_ = static_cast<int32_t>(e.a);
  return Outcome::Applied;
}

// A texture shown by the tools: no target of the frame.
ENGINE_EXECUTION(DebugView) { return Outcome::NoEffect; }

ENGINE_EXECUTION(UnbindTargets) {
  ResetTargets();
  return Outcome::Applied;
}

// The recorder's programs and their state words have no device shader:
// the draws they set up are executed without effect.
ENGINE_EXECUTION(SetPipelineState) {
  pipelineState_[0] = e.a, pipelineState_[1] = e.b, pipelineState_[2] = e.c;
  return Outcome::NoEffect;
}

// The flares' occlusion queries are answered from the scene renderer's
// measurement of the same flares (MeasuredSamples in run_frames.cpp).
ENGINE_EXECUTION(BeginOcclusionQuery) { return Outcome::NoEffect; }
ENGINE_EXECUTION(EndOcclusionQuery) { return Outcome::NoEffect; }
ENGINE_EXECUTION(DrawQueryRect) { return Outcome::NoEffect; }

// The recorder's buffers (constants, vertices, indices, counters, draw
// arguments, transient blocks) hold no device data, and the programs that
// read them no device shader: their bindings, updates and draws give the
// device nothing to run. The scene, the effects and the UI reach the
// picture through the scene renderer instead.
ENGINE_EXECUTION(BindConstantBuffer) { return Outcome::NoEffect; }
ENGINE_EXECUTION(DrawVertices) { return Outcome::NoEffect; }
ENGINE_EXECUTION(BindStageResource) { return Outcome::NoEffect; }
ENGINE_EXECUTION(CommitConstantBuffer) { return Outcome::NoEffect; }
ENGINE_EXECUTION(TransientAllocate) { return Outcome::NoEffect; }
ENGINE_EXECUTION(TransientRelease) { return Outcome::NoEffect; }
ENGINE_EXECUTION(DrawIndexedInstanced) { return Outcome::NoEffect; }
ENGINE_EXECUTION(DrawInstanced) { return Outcome::NoEffect; }
ENGINE_EXECUTION(BindDynamicBuffer) { return Outcome::NoEffect; }

ENGINE_EXECUTION(BeginBatchScope) {
  ++batchScopeDepth_;
  return Outcome::Applied;
}

ENGINE_EXECUTION(EndBatchScope) {
  if (batchScopeDepth_ == 0) return Outcome::NoEffect;  // no batch scope to close
  --batchScopeDepth_;
  return Outcome::Applied;
}

// State groups of the recorder's programs (no device shader, as above).
ENGINE_EXECUTION(ApplyStateGroup) { return Outcome::NoEffect; }
ENGINE_EXECUTION(DrawBatchInstanced) { return Outcome::NoEffect; }
ENGINE_EXECUTION(BindCounterBuffer) { return Outcome::NoEffect; }
ENGINE_EXECUTION(SetBufferCounter) { return Outcome::NoEffect; }
ENGINE_EXECUTION(CopyBufferCounter) { return Outcome::NoEffect; }
ENGINE_EXECUTION(DrawIndexedIndirect) { return Outcome::NoEffect; }

// One level of a texture as the only colour target: drawn into its level's
// image.
ENGINE_EXECUTION(SetTargetLevel) {
  const Texture* target = TextureOf(e);
  if (target == nullptr || e.a >= static_cast<uint32_t>(std::max(target->Levels(), 1))) return Outcome::NoEffect;
  ResetTargets();
  state_.targets.colours[0] = const_cast<Texture*>(target);
  state_.targetLevel = static_cast<int32_t>(e.a);
  return Outcome::Applied;
}

// One level as the only level shaders read: draws read its level's image
// until the texture's levels are restored.
ENGINE_EXECUTION(SelectSourceLevel) {
  const Texture* texture = TextureOf(e);
  if (texture == nullptr || e.a >= static_cast<uint32_t>(std::max(texture->Levels(), 1))) return Outcome::NoEffect;
  sourceLevels_[texture] = static_cast<int32_t>(e.a);
  return Outcome::Applied;
}

// The whole range again: shaders read the first level, the image that
// stands for the texture (its levels are images of their own).
ENGINE_EXECUTION(RestoreLevels) {
  if (TextureOf(e) == nullptr) return Outcome::NoEffect;
  sourceLevels_.erase(TextureOf(e));
  return Outcome::Applied;
}

ENGINE_EXECUTION(SetStencilState) {
  state_.stencil[0] = e.a & 0xffu;
  // Disabled (all zero): the device's defaults.
  const bool enabled = e.a != 0 || e.b != 0 || e.c != 0;
  state_.stencil[1] = enabled ? e.b & 0xffu : 0xffu;
  state_.stencil[2] = enabled ? e.c & 0xffu : 0xffu;
  return Outcome::Applied;
}

// The UI host's draw records and buffers (no device data, as above).
ENGINE_EXECUTION(SetDrawRecords) { return Outcome::NoEffect; }
ENGINE_EXECUTION(BindIndexBuffer) { return Outcome::NoEffect; }
ENGINE_EXECUTION(BindVertexBuffer) { return Outcome::NoEffect; }
ENGINE_EXECUTION(DrawIndexed) { return Outcome::NoEffect; }
ENGINE_EXECUTION(DrawIndexedInstances) { return Outcome::NoEffect; }
ENGINE_EXECUTION(UpdateBufferRange) { return Outcome::NoEffect; }

// The texture's storage changed: its first level's image takes it.
ENGINE_EXECUTION(UploadImage) {
  const Texture* texture = TextureOf(e);
  const bool known = ImageOf(texture) != nullptr;
  gpu::Image* image = Image(texture);
  // No storage or size to take.
  if (image == nullptr || gpu::IsDepth(device_->ImageFormat(image))) return Outcome::NoEffect;
  // A new image took the storage as it was made.
  if (!known) return Outcome::Drew;
  // Held by its writer, or nothing to take.
  if (texture->IsMapped() || texture->Pixels(nullptr) == nullptr) return Outcome::NoEffect;
  return UploadStorage(device_, image, device_->ImageFormat(image), *texture) ? Outcome::Drew : Outcome::Refused;
}

ENGINE_EXECUTION(SetViewport) {
  const int32_t x0 = Low(e.a), y0 = High(e.a), x1 = Low(e.b), y1 = High(e.b);
  state_.viewport = true;
  state_.viewportBox[0] = std::min(x0, x1);
  state_.viewportBox[1] = std::min(y0, y1);
  state_.viewportBox[2] = std::abs(x1 - x0);
  state_.viewportBox[3] = std::abs(y1 - y0);
  return Outcome::Applied;
}

ENGINE_EXECUTION(ResetState) {
  state_.stencil[0] = 0, state_.stencil[1] = 0xff, state_.stencil[2] = 0xff;
  return Outcome::Applied;
}

// The stream output's counts are kept by the recorder's stream output.
ENGINE_EXECUTION(BeginStreamCount) { return Outcome::NoEffect; }
ENGINE_EXECUTION(EndStreamCount) { return Outcome::NoEffect; }

#undef ENGINE_EXECUTION

// ---------------------------------------------------------------------------

bool FrameExecutor::Execute(const RenderEvent* events, int32_t count) {
  using Handler = Outcome (FrameExecutor::*)(const RenderEvent&);
  static constexpr Handler Handlers[] = {
#define ENGINE_EXECUTION_ENTRY(name, meaning) &FrameExecutor::Run<ContextOp::name>,
      ENGINE_CONTEXT_OPS(ENGINE_EXECUTION_ENTRY)
#undef ENGINE_EXECUTION_ENTRY
  };
  static_assert(std::size(Handlers) == static_cast<size_t>(platform::ContextOpCount),
                "one execution for each operation of the list");

  log_.clear();
  std::fill(std::begin(counts_), std::end(counts_), 0);
  draws_ = 0;
  if (device_ == nullptr || vertices_ == nullptr || (events == nullptr && count > 0) || count < 0) return false;
  ++frame_;
  // Each recorded frame starts the context anew (the clear parameters are
  // the context's own, kept from frame to frame as the recorder keeps them).
  state_ = DrawState{};
  savedStates_.clear();
  stages_.clear();
  sourceLevels_.clear();
  scopeDepth_ = 0;
  batchScopeDepth_ = 0;
  drawLayer_ = -1;
  vertexUsed_ = 0;
  if (!device_->BeginFrame()) return false;
  // The time of the frame timed before, once the device has it (asked
  // without waiting), then this frame's.
  if (timer_ == nullptr) timer_ = device_->CreateQuery(gpu::QueryKind::Timer);
  uint64_t nanoseconds = 0;
  if (timerPending_ && device_->Ready(timer_) && device_->Result(timer_, &nanoseconds)) {
    gpuMilliseconds_ += static_cast<double>(nanoseconds) * 1e-6;
    ++gpuFramesTimed_;
    timerPending_ = false;
  }
  const bool timing = !timerPending_ && device_->BeginQuery(timer_);
  for (int32_t i = 0; i < count; ++i) {
    const RenderEvent& e = events[i];
    if (e.kind != RenderEventKind::ContextOp) continue;
    const auto index = static_cast<size_t>(e.op);
    // A byte outside the list names no operation.
    const Outcome outcome = index < std::size(Handlers) ? (this->*Handlers[index])(e) : Outcome::NoEffect;
    log_.push_back(Executed{e.op, outcome, i});
    ++counts_[static_cast<int32_t>(outcome)];
  }
  if (timing) timerPending_ = device_->EndQuery(timer_);
  const bool ended = device_->EndFrame();
  Prune();
  return ended;
}

}  // namespace engine
