#include "platform/render/ui_draw_services.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/memory.h"
#include "engine/sync.h"

namespace engine::platform {

namespace {

std::atomic<int32_t> g_liveImages{0};
std::atomic<int64_t> g_draws{0}, g_instanced{0}, g_submissions{0}, g_uploads{0};
const char* g_lastSearchKey = nullptr;

// Per-context side state: the last submission and stencil state. A fixed
// table, so that drawing never allocates.
struct ContextState {
  std::atomic<const CommandContext*> context{nullptr};
  DrawRecordSubmission submission;
  StencilState stencil;
  bool submitted = false;
};
constexpr int32_t MaxContexts = 80;
ContextState g_states[MaxContexts];

ContextState* StateOf(const CommandContext* context, bool create) {
  if (context == nullptr) return nullptr;
  for (ContextState& state : g_states) {
    const CommandContext* owner = state.context.load(std::memory_order_acquire);
    if (owner == context) return &state;
    if (owner == nullptr) {
      if (!create) return nullptr;
      const CommandContext* expected = nullptr;
      if (state.context.compare_exchange_strong(expected, context, std::memory_order_acq_rel)) return &state;
      if (expected == context) return &state;
    }
  }
  return nullptr;
}

struct WorkerContexts {
  RenderDevice* device = nullptr;
  CommandContext* contexts[64] = {};
};
Mutex g_workerLock;
WorkerContexts g_workers[4];

uint32_t Pack(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x) & 0xffffu) | (static_cast<uint32_t>(y) << 16);
}

}  // namespace

Image* CreateImage(int32_t format, int32_t width, int32_t height, int32_t depth) {
  if (format != ImageFormatRgba && format != ImageFormatSingle) return nullptr;
  if (width < 1 || height < 1 || width > 16384 || height > 16384 || depth < 1 || depth > 16) return nullptr;
  const size_t pixelBytes = format == ImageFormatRgba ? 4 : 1;
  const size_t pitch = static_cast<size_t>(width) * pixelBytes;
  const size_t bytes = pitch * static_cast<size_t>(height) * static_cast<size_t>(depth);
  auto* image = static_cast<Image*>(EngineAlloc(sizeof(Image), alignof(Image)));
  if (image == nullptr) return nullptr;
  auto* pixels = static_cast<uint8_t*>(EngineAlloc(bytes, 16));
  if (pixels == nullptr) {
    EngineFree(image);
    return nullptr;
  }
  std::memset(pixels, 0, bytes);
  new (image) Image{format, width, height, depth, pitch, pixels};
  g_liveImages.fetch_add(1, std::memory_order_relaxed);
  return image;
}

void DestroyImage(Image* image) {
  if (image == nullptr) return;
  EngineFree(image->pixels);
  EngineFree(image);
  g_liveImages.fetch_sub(1, std::memory_order_relaxed);
}

int32_t LiveImageCount() { return g_liveImages.load(std::memory_order_relaxed); }

bool UploadImage(Texture* texture, const Image* image) {
  if (texture == nullptr || image == nullptr || image->pixels == nullptr) return false;
  const int32_t format = image->format == ImageFormatSingle ? 3 : 1;
  if (!texture->SetStorage(format, image->width, image->height, 1, image->pixels)) return false;
  g_uploads.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool UploadImageWithContext(Texture* texture, CommandContext* context, const Image* image) {
  if (!UploadImage(texture, image)) return false;
  if (context != nullptr) {
    context->Record(ContextOp::UploadImage, static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height),
                    0, texture);
  }
  return true;
}

Texture* FindMatchingTexture(TextureManager* manager, const char* key, const TextureMatch& match) {
  g_lastSearchKey = key;
  if (manager == nullptr) return nullptr;
  for (int32_t i = 0; i < manager->TextureCount(); ++i) {
    Texture* texture = manager->TextureAt(i);
    if (texture != nullptr && match.Matches(texture)) return texture;
  }
  return nullptr;
}

const char* LastTextureSearchKey() { return g_lastSearchKey; }

Texture* FallbackTexture(TextureManager* manager) { return manager != nullptr ? manager->DefaultTexture(0) : nullptr; }

uint32_t TextureInUse(const Texture* texture) { return texture != nullptr ? texture->inUse : 0; }
void SetTextureInUse(Texture* texture, uint32_t inUse) {
  if (texture != nullptr) texture->inUse = inUse;
}

void SetStencilState(CommandContext* context, DepthStencilBlock* state, bool enabled, uint32_t reference,
                     uint32_t readMask, uint32_t writeMask, const uint8_t (&codes)[6]) {
  if (state == nullptr) return;
  state->stencil.enabled = enabled;
  state->stencil.reference = reference;
  state->stencil.readMask = readMask;
  state->stencil.writeMask = writeMask;
  std::memcpy(state->stencil.codes, codes, sizeof(codes));
  if (context == nullptr) return;
  if (ContextState* side = StateOf(context, true)) side->stencil = state->stencil;
  context->Record(ContextOp::SetStencilState, enabled ? reference : 0, enabled ? readMask : 0,
                  enabled ? writeMask : 0);
}

void SetDrawRecords(CommandContext* context, uint32_t program, const void* const* records, uint32_t count,
                    uint32_t recordBytes, uint64_t vertexFlags, uint32_t extraFlags, const DepthStencilBlock& state,
                    uint32_t value0, uint32_t value1, uint32_t value2) {
  if (context == nullptr) return;
  g_submissions.fetch_add(1, std::memory_order_relaxed);
  if (ContextState* side = StateOf(context, true)) {
    DrawRecordSubmission& s = side->submission;
    s.program = program;
    s.count = count;
    s.recordBytes = recordBytes;
    s.vertexFlags = vertexFlags;
    s.extraFlags = extraFlags;
    s.state = state;
    s.values[0] = value0;
    s.values[1] = value1;
    s.values[2] = value2;
    const uint32_t keep = count < DrawRecordSubmission::MaxRecords ? count : DrawRecordSubmission::MaxRecords;
    const uint32_t bytes = recordBytes < DrawRecordSubmission::MaxRecordBytes ? recordBytes
                                                                              : DrawRecordSubmission::MaxRecordBytes;
    for (uint32_t i = 0; i < keep; ++i) {
      if (records != nullptr && records[i] != nullptr) std::memcpy(s.bytes[i], records[i], bytes);
    }
    side->submitted = true;
  }
  context->Record(ContextOp::SetDrawRecords, program, count, extraFlags);
}

const DrawRecordSubmission* LastDrawRecords(const CommandContext* context) {
  ContextState* side = StateOf(context, false);
  return side != nullptr && side->submitted ? &side->submission : nullptr;
}

void ForgetDrawState(const CommandContext* context) {
  if (context == nullptr) return;
  for (ContextState& state : g_states) {
    if (state.context.load(std::memory_order_acquire) != context) continue;
    state.submitted = false;
    state.stencil = StencilState();
    state.context.store(nullptr, std::memory_order_release);
  }
}

const StencilState* LastStencilState(const CommandContext* context) {
  ContextState* side = StateOf(context, false);
  return side != nullptr ? &side->stencil : nullptr;
}

void BindIndexBuffer(CommandContext* context, const DeviceBuffer* buffer, uint64_t offset) {
  if (context != nullptr) context->Record(ContextOp::BindIndexBuffer, static_cast<uint32_t>(offset), 0, 0, buffer);
}

void BindVertexBuffer(CommandContext* context, const DeviceBuffer* buffer, uint64_t offset, uint32_t stride,
                      uint32_t vertexCount) {
  if (context != nullptr) {
    context->Record(ContextOp::BindVertexBuffer, static_cast<uint32_t>(offset), stride, vertexCount, buffer);
  }
}

void DrawIndexed(CommandContext* context, uint32_t baseVertex, uint32_t vertexCount, uint32_t startIndex,
                 uint32_t indexCount, uint32_t topology) {
  (void)vertexCount;
  (void)topology;
  g_draws.fetch_add(1, std::memory_order_relaxed);
  if (context != nullptr) context->Record(ContextOp::DrawIndexed, baseVertex, startIndex, indexCount);
}

void DrawIndexedInstances(CommandContext* context, uint32_t baseVertex, uint32_t vertexCount, uint32_t startIndex,
                          uint32_t indexCount, uint32_t instanceCount, uint32_t topology) {
  (void)baseVertex;
  (void)vertexCount;
  (void)topology;
  g_draws.fetch_add(1, std::memory_order_relaxed);
  g_instanced.fetch_add(1, std::memory_order_relaxed);
  if (context != nullptr) context->Record(ContextOp::DrawIndexedInstances, indexCount, instanceCount, startIndex);
}

void SetViewport(CommandContext* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (context != nullptr) context->Record(ContextOp::SetViewport, Pack(x0, y0), Pack(x1, y1));
}

void ResetContextState(CommandContext* context) {
  if (context == nullptr) return;
  if (ContextState* side = StateOf(context, false)) side->stencil = StencilState();
  context->Record(ContextOp::ResetState);
}

DrawCounters GetDrawCounters() {
  DrawCounters c;
  c.draws = g_draws.load(std::memory_order_relaxed);
  c.instancedDraws = g_instanced.load(std::memory_order_relaxed);
  c.submissions = g_submissions.load(std::memory_order_relaxed);
  c.uploads = g_uploads.load(std::memory_order_relaxed);
  return c;
}

CommandContext* GetWorkerContext(RenderDevice* device, int32_t index) {
  if (device == nullptr || index < 0 || index >= 64) return nullptr;
  MutexLock hold(g_workerLock);
  WorkerContexts* slot = nullptr;
  for (WorkerContexts& w : g_workers) {
    if (w.device == device) {
      slot = &w;
      break;
    }
    if (w.device == nullptr && slot == nullptr) slot = &w;
  }
  if (slot == nullptr) return nullptr;
  slot->device = device;
  if (slot->contexts[index] == nullptr) slot->contexts[index] = new (std::nothrow) CommandContext(device, true);
  return slot->contexts[index];
}

void ReleaseWorkerContexts(RenderDevice* device) {
  MutexLock hold(g_workerLock);
  for (WorkerContexts& w : g_workers) {
    if (w.device != device || device == nullptr) continue;
    for (CommandContext*& context : w.contexts) {
      if (context == nullptr) continue;
      delete context;  // its destructor forgets its draw state
      context = nullptr;
    }
    w.device = nullptr;
  }
}

}  // namespace engine::platform
