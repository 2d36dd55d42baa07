/*
 * Implements device services on host memory: buffers are byte arrays, and binds, draws and counter
 * operations become a Record call on the command context, with nothing recorded when the context
 * is null. Constant and device buffers belong to function-local lists and transient blocks to
 * their allocator, so the pointers handed out stay valid until the object is released or its list
 * cleared; dynamic buffers are plain heap objects. The lists take no lock, so creating, releasing
 * and counting need a single thread at a time, while the atomic counters may be changed from
 * several.
 */
#include "platform/render/device_services.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace engine::platform {

// The 64-bit state travels as two words, low half first: 0x0000000500000003 is recorded as b = 3
// and c = 5. The unnamed parameters are not recorded.
void SetPipelineWithState(CommandContext* context, uint32_t program, int32_t, uint64_t state, uint32_t, uint32_t) {
  if (context == nullptr) return;
  context->Record(ContextOp::SetPipelineState, program, static_cast<uint32_t>(state),
                  static_cast<uint32_t>(state >> 32));
}

// ----- constant buffers ----------------------------------------------------------------

void* ConstantBuffer::Map(uint32_t) {
  // One map at a time: a second call before Unmap gets null and is not counted.
  if (mapped_) return nullptr;
  mapped_ = true;
  ++maps;
  return bytes_.data();
}

void ConstantBuffer::Unmap() { mapped_ = false; }

// Rows are 16 bytes, and a write past the end is cut to what fits. In a 64-byte buffer, first = 3
// and rows = 4 give begin = 48 and bytes = min(64, 16) = 16, so rowsWritten becomes 1. A null
// source or a start at or past the end leaves both the bytes and rowsWritten as they were.
void ConstantBuffer::WriteRows(uint32_t first, uint32_t rows, const void* data) {
  const uint64_t begin = static_cast<uint64_t>(first) * 16;
  if (data == nullptr || begin >= bytes_.size()) return;
  const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(rows) * 16, bytes_.size() - begin);
  std::memcpy(bytes_.data() + begin, data, static_cast<size_t>(bytes));
  rowsWritten = static_cast<uint32_t>(bytes / 16);
}

// Sends the row count that the last accepted WriteRows left, not the sum of several; the commit is
// counted even without a context.
void ConstantBuffer::Commit(CommandContext* context) {
  ++commits;
  if (context != nullptr) context->Record(ContextOp::CommitConstantBuffer, rowsWritten, 0, 0, this);
}

DeviceBuffer::DeviceBuffer(uint32_t kindValue, uint32_t usageValue, uint32_t flagsValue, uint32_t countValue,
                           uint32_t elementSizeValue, const void* initial)
    : kind(kindValue), usage(usageValue), flags(flagsValue), count(countValue), elementSize(elementSizeValue),
      size_(static_cast<size_t>(countValue) * elementSizeValue) {
  if (initial != nullptr && size_ > 0) std::memcpy(Bytes(), initial, size_);
}

// Storage is allocated on first use, so a buffer created without initial data holds no bytes until
// something maps it or asks for them. Later calls find the size right and return the same storage.
uint8_t* DeviceBuffer::Bytes() const {
  if (bytes_.size() != size_) bytes_.resize(size_);
  return bytes_.data();
}

void* DeviceBuffer::Map(uint32_t) {
  if (mapped_ || refuseMap) return nullptr;
  mapped_ = true;
  ++maps;
  return Bytes();
}

void DeviceBuffer::Unmap() { mapped_ = false; }

void* DeviceBuffer::MapRange(uint64_t offset, uint64_t size) {
  // The last test subtracts instead of adding offset and size, a sum that could wrap in 64 bits;
  // the test before it makes sure that size_ - offset does not wrap either.
  if (refuseMap || offset > size_ || size > size_ - offset) return nullptr;
  ++rangeMaps;
  return Bytes();
}

void DeviceBuffer::UpdateRange(CommandContext* context, uint32_t start, uint32_t size) {
  ++rangeUpdates;
  if (context != nullptr) context->Record(ContextOp::UpdateBufferRange, start, size, 0, this);
}

void SetDeviceBufferLabel(DeviceBuffer* buffer, const char* label) {
  if (buffer == nullptr) return;
  std::snprintf(buffer->label, sizeof(buffer->label), "%s", label != nullptr ? label : "");
}

namespace {
std::vector<std::unique_ptr<DeviceBuffer>>& DeviceBuffers() {
  static std::vector<std::unique_ptr<DeviceBuffer>> buffers;
  return buffers;
}
}  // namespace

DeviceBuffer* CreateDeviceBuffer(RenderDevice*, uint32_t kind, uint32_t usage, uint32_t flags, uint32_t count,
                                 uint32_t elementSize, const void* initial) {
  // Divides instead of multiplying, so the test cannot overflow. The cap is 2^28 bytes: with
  // 16-byte elements, a count of 16777216 passes and one more is refused. An element size of 0
  // skips the division and makes an empty buffer.
  if (elementSize != 0 && count > (1u << 28) / elementSize) return nullptr;
  // The list holds unique_ptrs, so its growth moves only the pointers and the buffers keep their
  // addresses.
  DeviceBuffers().push_back(std::make_unique<DeviceBuffer>(kind, usage, flags, count, elementSize, initial));
  return DeviceBuffers().back().get();
}

void ReleaseDeviceBuffer(DeviceBuffer* buffer) {
  auto& buffers = DeviceBuffers();
  for (size_t i = 0; i < buffers.size(); ++i) {
    if (buffers[i].get() == buffer) {
      buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

int32_t DeviceBufferCount() { return static_cast<int32_t>(DeviceBuffers().size()); }

uint64_t DeviceBufferBytes() {
  uint64_t bytes = 0;
  for (const std::unique_ptr<DeviceBuffer>& buffer : DeviceBuffers()) bytes += buffer->HostBytes();
  return bytes;
}

void BindStageResource(CommandContext* context, const void* resource, int32_t slot, int32_t stage) {
  if (context != nullptr) {
    context->Record(ContextOp::BindStageResource, static_cast<uint32_t>(slot), static_cast<uint32_t>(stage), 0,
                    resource);
  }
}

void BindConstantBufferWith(CommandContext* context, ConstantBuffer* buffer, uint32_t first, uint32_t second) {
  if (context != nullptr) context->Record(ContextOp::BindConstantBuffer, first, second, 0, buffer);
}

namespace {
std::vector<std::unique_ptr<ConstantBuffer>>& Buffers() {
  static std::vector<std::unique_ptr<ConstantBuffer>> buffers;
  return buffers;
}
}  // namespace

ConstantBuffer* CreateConstantBuffer(RenderDevice*, uint32_t size, uint32_t, uint32_t, bool) {
  Buffers().push_back(std::make_unique<ConstantBuffer>(size));
  return Buffers().back().get();
}

int32_t ConstantBufferCount() { return static_cast<int32_t>(Buffers().size()); }

void ReleaseConstantBuffer(ConstantBuffer* buffer) {
  auto& buffers = Buffers();
  for (size_t i = 0; i < buffers.size(); ++i) {
    if (buffers[i].get() == buffer) {
      buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}
// Frees whatever is still in the list, so every ConstantBuffer pointer given out before is dead
// after this.
void DestroyConstantBuffers() { Buffers().clear(); }

void BindConstantBuffer(CommandContext* context, ConstantBuffer* buffer, int32_t slot) {
  if (context != nullptr) context->Record(ContextOp::BindConstantBuffer, static_cast<uint32_t>(slot), 0, 0, buffer);
}

// ----- transient memory and instanced draws ------------------------------------------

TransientBlock* TransientAllocator::Allocate(CommandContext* context, size_t bytes, uint32_t tag) {
  // The limit applies to one request, not to the sum of live blocks.
  if (bytes == 0 || bytes > limit) return nullptr;
  auto block = std::make_unique<TransientBlock>();
  block->bytes.assign(bytes, 0);
  block->tag = tag;
  TransientBlock* raw = block.get();
  blocks_.push_back(std::move(block));
  if (context != nullptr) {
    context->Record(ContextOp::TransientAllocate, static_cast<uint32_t>(bytes), tag, 0, raw);
  }
  return raw;
}

void TransientAllocator::Release(CommandContext* context, TransientBlock* block) {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].get() != block) continue;
    // Recorded before the erase, which frees the block.
    if (context != nullptr) context->Record(ContextOp::TransientRelease, 0, 0, 0, block);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

TransientAllocator* GetTransientAllocator() {
  static TransientAllocator allocator;
  return &allocator;
}

void DrawIndexedInstanced(CommandContext* context, uint32_t indexCount, uint32_t instanceCount, uint32_t,
                          uint32_t firstInstance) {
  if (context != nullptr) context->Record(ContextOp::DrawIndexedInstanced, indexCount, instanceCount, firstInstance);
}

void BindCounterBuffer(CommandContext* context, const DeviceBuffer* buffer, int32_t slot, int32_t stage,
                       int32_t firstCount) {
  if (context != nullptr) {
    context->Record(ContextOp::BindCounterBuffer, static_cast<uint32_t>(slot), static_cast<uint32_t>(stage),
                    static_cast<uint32_t>(firstCount), buffer);
  }
}

void SetBufferCounter(CommandContext* context, const DeviceBuffer* buffer, uint32_t value) {
  if (context != nullptr) context->Record(ContextOp::SetBufferCounter, value, 0, 0, buffer);
}

void CopyBufferCounter(CommandContext* context, const DeviceBuffer* source, DeviceBuffer*, uint32_t byteOffset) {
  if (context != nullptr) context->Record(ContextOp::CopyBufferCounter, byteOffset, 0, 0, source);
}

void DrawIndexedIndirect(CommandContext* context, const DeviceBuffer*, const DeviceBuffer* arguments,
                         uint32_t byteOffset) {
  if (context != nullptr) context->Record(ContextOp::DrawIndexedIndirect, byteOffset, 0, 0, arguments);
}

void DrawInstancedVertices(CommandContext* context, uint32_t vertexCount, uint32_t instanceCount, uint32_t,
                           uint32_t firstInstance) {
  if (context != nullptr) context->Record(ContextOp::DrawInstanced, vertexCount, instanceCount, firstInstance);
}

// ----- screen-effect layers ----------------------------------------------------------

void ScreenEffectLayers::Set(int32_t view, int32_t slot, const void* content) {
  // An index outside the table is ignored; Get answers null for the same indices, as it does for
  // an empty slot. The content pointer is stored, not owned.
  if (view >= 0 && view < Views && slot >= 0 && slot < Slots) layers_[view][slot] = content;
}

void ScreenEffectLayers::Clear(int32_t view, int32_t slot) { Set(view, slot, nullptr); }

const void* ScreenEffectLayers::Get(int32_t view, int32_t slot) const {
  return view >= 0 && view < Views && slot >= 0 && slot < Slots ? layers_[view][slot] : nullptr;
}

ScreenEffectLayers* GetScreenEffectLayers() {
  static ScreenEffectLayers layers;
  return &layers;
}

}  // namespace engine::platform

// ----- dynamic buffers, batch scopes, state groups ---------------------------

namespace engine::platform {

namespace {
std::atomic<int32_t> g_dynamicBuffers{0};
}  // namespace

// Hands out the next units of the buffer in order. With room for 8 units and used_ = 5, a request
// for 3 gives end = 8, firstUnit = 5 and used_ = 8; one more unit would make end 9 and get null.
// The sum is 64-bit so that a huge request cannot wrap past the test. Refused calls leave used_
// and firstUnit alone but still raise maps.
void* DynamicBuffer::Map(uint32_t units, uint32_t* firstUnit) {
  ++maps;
  const uint64_t end = static_cast<uint64_t>(used_) + units;
  if (refuseMap || mapped_ || units == 0 || end * UnitBytes > bytes_.size()) return nullptr;
  if (firstUnit != nullptr) *firstUnit = used_;
  void* out = bytes_.data() + static_cast<size_t>(used_) * UnitBytes;
  used_ = static_cast<uint32_t>(end);
  mapped_ = true;
  return out;
}

DynamicBuffer* CreateDynamicBuffer(RenderDevice*, uint32_t bytes, bool vertexData) {
  g_dynamicBuffers.fetch_add(1, std::memory_order_relaxed);
  return new DynamicBuffer(bytes, vertexData);
}

// The buffer is in no list to check against, so the caller must pass a pointer from
// CreateDynamicBuffer, and only once.
void ReleaseDynamicBuffer(DynamicBuffer* buffer) {
  if (buffer == nullptr) return;
  g_dynamicBuffers.fetch_sub(1, std::memory_order_relaxed);
  delete buffer;
}

int32_t DynamicBufferCount() { return g_dynamicBuffers.load(std::memory_order_relaxed); }

void BindDynamicBuffer(CommandContext* context, DynamicBuffer* buffer, uint32_t first, uint32_t second) {
  if (context != nullptr) context->Record(ContextOp::BindDynamicBuffer, first, second, 0, buffer);
}

void BeginBatchScope(CommandContext* context, uint32_t tag) {
  if (context != nullptr) context->Record(ContextOp::BeginBatchScope, tag);
}

void EndBatchScope(CommandContext* context, uint32_t tag) {
  if (context != nullptr) context->Record(ContextOp::EndBatchScope, tag);
}

void ApplyStateGroup(CommandContext* context, uint32_t group, uint32_t mask, uint64_t, uint8_t passMode,
                     const void* record) {
  if (context != nullptr) context->Record(ContextOp::ApplyStateGroup, group, mask, passMode, record);
}

void DrawBatchInstanced(CommandContext* context, uint32_t indexCount, uint32_t instanceCount,
                        uint32_t pointsPerInstance, uint32_t topology) {
  if (context == nullptr) return;
  // Packs two values in one word: 4 points and topology 5 give 0x00040005. The mask keeps a large
  // topology from changing the point count, of which only the low 16 bits fit.
  context->Record(ContextOp::DrawBatchInstanced, indexCount, instanceCount, (pointsPerInstance << 16) | (topology & 0xffffu));
}

void DrawVertices(CommandContext* context, uint32_t topology, uint32_t start, uint32_t count) {
  if (context != nullptr) context->Record(ContextOp::DrawVertices, topology, start, count);
}

namespace {
std::atomic<int32_t> g_renderStates{0};
}  // namespace

const RenderStateObject* CreateRenderState(uint64_t word) {
  g_renderStates.fetch_add(1, std::memory_order_relaxed);
  return new RenderStateObject{word};
}

void DestroyRenderState(const RenderStateObject* state) { delete state; }

int32_t RenderStateCount() { return g_renderStates.load(std::memory_order_relaxed); }

LightSampler* GetLightSampler() {
  static LightSampler sampler;
  return &sampler;
}

// The position plays no part: the answer is the one light stored in the shared sampler. The
// caller's caches are set to 0, and the query count and last mode are kept on the sampler.
Vector4 SampleLight(const Float3&, uint16_t* cellCache, int32_t* indexCache, int32_t mode) {
  LightSampler* sampler = GetLightSampler();
  ++sampler->queries;
  sampler->lastMode = mode;
  if (cellCache != nullptr) *cellCache = 0;
  if (indexCache != nullptr) *indexCache = 0;
  return sampler->light;
}

namespace {
std::atomic<int32_t> g_visibilityRegistrations{0};
// Only counts up, so releasing a handle does not put its index back into use.
std::atomic<int32_t> g_visibilityIndex{0};
constexpr int32_t VisibilityKinds = 32;
std::atomic<int32_t> g_visibilityByKind[VisibilityKinds] = {};
}  // namespace

void RegisterVisibility(VisibilityHandle* handle, int32_t kind, uint32_t) {
  if (handle == nullptr || handle->registered != 0) return;
  handle->index = g_visibilityIndex.fetch_add(1, std::memory_order_relaxed);
  // The registered byte keeps the kind (+1) so the release counts it off.
  const bool known = kind >= 0 && kind < VisibilityKinds;
  // 0 means unregistered, hence the +1. Kind 5 is stored as 6 and releases as 5; kind 40 is stored
  // as 33 and releases as 32, which fails the range test there, so it counts in the total only.
  handle->registered = known ? static_cast<uint8_t>(kind + 1) : static_cast<uint8_t>(VisibilityKinds + 1);
  g_visibilityRegistrations.fetch_add(1, std::memory_order_relaxed);
  if (known) g_visibilityByKind[kind].fetch_add(1, std::memory_order_relaxed);
}

void ReleaseVisibility(VisibilityHandle* handle) {
  if (handle == nullptr || handle->registered == 0) return;
  const int32_t kind = handle->registered - 1;
  // Cleared so that a second release returns early and counts nothing off twice.
  handle->registered = 0;
  handle->index = -1;
  g_visibilityRegistrations.fetch_sub(1, std::memory_order_relaxed);
  if (kind < VisibilityKinds) g_visibilityByKind[kind].fetch_sub(1, std::memory_order_relaxed);
}

// Kinds outside 0 to 31 answer 0 here, so the sum over the kinds can be smaller than the total
// from the overload below.
int32_t VisibilityRegistrationCount(int32_t kind) {
  return kind >= 0 && kind < VisibilityKinds ? g_visibilityByKind[kind].load(std::memory_order_relaxed) : 0;
}

int32_t VisibilityRegistrationCount() { return g_visibilityRegistrations.load(std::memory_order_relaxed); }

}  // namespace engine::platform
