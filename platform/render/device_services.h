#pragma once
// More of the render device stand-in: pipelines selected with a state word,
// constant buffers that map and unmap, vertex draws, and the numbered
// screen-effect layers of each view. Every operation on a context is
// recorded like the context's own.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/sync.h"
#include "platform/render/render_device.h"

namespace engine::platform {

// Selects a pipeline by program with an option word and a 64-bit state
// word; `value` and `stencilRef` go along as the device takes them.
void SetPipelineWithState(CommandContext* context, uint32_t program, int32_t option, uint64_t state,
                          uint32_t value, uint32_t stencilRef);

class ConstantBuffer {
 public:
  static constexpr uint32_t DiscardMode = 4;
  explicit ConstantBuffer(uint32_t size) : bytes_(size > 0 ? size : 256) {}
  // The buffer's memory until Unmap; null while already mapped.
  void* Map(uint32_t mode);
  void Unmap();
  bool IsMapped() const { return mapped_; }
  // Writes 16-byte rows from `first` on; rows past the end are cut off.
  void WriteRows(uint32_t first, uint32_t rows, const void* data);
  // Makes the written rows visible to the device (counted).
  void Commit(CommandContext* context);
  const uint8_t* Data() const { return bytes_.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  int32_t maps = 0;
  int32_t commits = 0;
  uint32_t rowsWritten = 0;

 private:
  std::vector<uint8_t> bytes_;
  bool mapped_ = false;
};

// A device buffer of `count` elements of `elementSize` bytes. Its host
// memory (zeros until written) is made when it is first given initial
// bytes, mapped or read: a buffer only bound and counted into, as the
// decals' generation ring, holds none.
class DeviceBuffer {
 public:
  DeviceBuffer(uint32_t kind, uint32_t usage, uint32_t flags, uint32_t count, uint32_t elementSize,
               const void* initial);
  void* Map(uint32_t mode);
  void Unmap();
  bool IsMapped() const { return mapped_; }
  // The buffer's bytes (made here when it has none yet).
  const uint8_t* Data() const { return Bytes(); }
  size_t Size() const { return size_; }
  // The host memory it holds so far.
  size_t HostBytes() const { return bytes_.size(); }
  uint32_t kind, usage, flags, count, elementSize;
  int32_t maps = 0;
  // A byte range of the buffer for writing (several may be open at once);
  // null for a range past the end or while mapping is refused.
  void* MapRange(uint64_t offset, uint64_t size);
  // Hands a written range to the device (recorded on the context).
  void UpdateRange(CommandContext* context, uint32_t start, uint32_t size);
  int32_t rangeMaps = 0;
  int32_t rangeUpdates = 0;
  char label[32] = {};
  // Tests make mapping fail with this.
  bool refuseMap = false;

 private:
  uint8_t* Bytes() const;
  size_t size_;
  mutable std::vector<uint8_t> bytes_;
  bool mapped_ = false;
};
// Kinds of device buffers: 1 vertex, 2 structured, 3 counter, 4 indirect
// draw arguments, 5 index.
inline constexpr uint32_t VertexBufferKind = 1;
inline constexpr uint32_t StructuredBufferKind = 2;
inline constexpr uint32_t CounterBufferKind = 3;
inline constexpr uint32_t IndirectBufferKind = 4;
inline constexpr uint32_t IndexBufferKind = 5;
// Null when the sizes overflow or the buffer cannot be made.
DeviceBuffer* CreateDeviceBuffer(RenderDevice* device, uint32_t kind, uint32_t usage, uint32_t flags, uint32_t count,
                                 uint32_t elementSize, const void* initial);
void ReleaseDeviceBuffer(DeviceBuffer* buffer);
// The buffer's label (cut to 31 characters).
void SetDeviceBufferLabel(DeviceBuffer* buffer, const char* label);
int32_t DeviceBufferCount();
// The host memory the device buffers alive hold.
uint64_t DeviceBufferBytes();
// Binds a buffer or texture at a slot of one shader stage (null unbinds).
void BindStageResource(CommandContext* context, const void* resource, int32_t slot, int32_t stage);
// Binds a constant buffer with the two values of its kind.
void BindConstantBufferWith(CommandContext* context, ConstantBuffer* buffer, uint32_t first, uint32_t second);
// A new buffer (size 0: the default size); the device keeps it until
// DestroyConstantBuffers.
ConstantBuffer* CreateConstantBuffer(RenderDevice* device, uint32_t size, uint32_t usage, uint32_t flags, bool cpu);
// Destroys one buffer of CreateConstantBuffer (null and foreign ones are
// ignored).
void ReleaseConstantBuffer(ConstantBuffer* buffer);
int32_t ConstantBufferCount();
void DestroyConstantBuffers();
void BindConstantBuffer(CommandContext* context, ConstantBuffer* buffer, int32_t slot);

// Transient GPU memory of a context: blocks live until released (the
// stand-in keeps them in CPU memory so their bytes can be read back).
struct TransientBlock {
  std::vector<uint8_t> bytes;
  uint32_t tag = 0;
  bool finished = false;
  int32_t indexPatterns = 0;  // index patterns added to the block
};
class TransientAllocator {
 public:
  // Null when the size is 0 or above the limit (tests lower it).
  TransientBlock* Allocate(CommandContext* context, size_t bytes, uint32_t tag);
  void Finish(TransientBlock* block) { if (block != nullptr) block->finished = true; }
  void Release(CommandContext* context, TransientBlock* block);
  int32_t LiveCount() const { return static_cast<int32_t>(blocks_.size()); }
  size_t limit = size_t{64} << 20;

 private:
  std::vector<std::unique_ptr<TransientBlock>> blocks_;
};
TransientAllocator* GetTransientAllocator();
void DrawIndexedInstanced(CommandContext* context, uint32_t indexCount, uint32_t instanceCount, uint32_t stride,
                          uint32_t firstInstance);
// Compute-side buffers (recorded, not run): a structured buffer bound with
// its hidden counter (-1 keeps the counter), a counter set to a value, a
// buffer's counter copied into draw arguments, and an indexed instanced draw
// whose arguments a buffer holds.
void BindCounterBuffer(CommandContext* context, const DeviceBuffer* buffer, int32_t slot, int32_t stage,
                       int32_t firstCount);
void SetBufferCounter(CommandContext* context, const DeviceBuffer* buffer, uint32_t value);
void CopyBufferCounter(CommandContext* context, const DeviceBuffer* source, DeviceBuffer* destination,
                       uint32_t byteOffset);
void DrawIndexedIndirect(CommandContext* context, const DeviceBuffer* indices, const DeviceBuffer* arguments,
                         uint32_t byteOffset);
// Instances `firstInstance` to `firstInstance + instanceCount - 1` of the
// bound instance data, so that batches of one block each draw their own.
void DrawInstancedVertices(CommandContext* context, uint32_t vertexCount, uint32_t instanceCount, uint32_t stride,
                           uint32_t firstInstance);

// A dynamic buffer of one command context: written from the front in
// 16-byte units during a frame and reset at the next one. A map that does
// not fit (or is refused) gives null.
class DynamicBuffer {
 public:
  static constexpr uint32_t UnitBytes = 16;
  DynamicBuffer(uint32_t bytes, bool vertexData) : vertexData(vertexData), bytes_(bytes) {}
  // `units` 16-byte units; `firstUnit` receives the offset of the first.
  void* Map(uint32_t units, uint32_t* firstUnit);
  void Unmap() { mapped_ = false; }
  // Unmaps keeping only the first `usedUnits` of the last map (a map for at
  // most so many, filled with fewer).
  void Unmap(uint32_t mappedFirst, uint32_t usedUnits) {
    if (mapped_ && mappedFirst + usedUnits <= used_) used_ = mappedFirst + usedUnits;
    mapped_ = false;
  }
  void Reset() { used_ = 0, ++resets; }
  uint32_t UsedUnits() const { return used_; }
  const uint8_t* Data() const { return bytes_.data(); }
  const bool vertexData;
  bool refuseMap = false;
  int32_t maps = 0;
  int32_t resets = 0;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t used_ = 0;
  bool mapped_ = false;
};
DynamicBuffer* CreateDynamicBuffer(RenderDevice* device, uint32_t bytes, bool vertexData);
void ReleaseDynamicBuffer(DynamicBuffer* buffer);
int32_t DynamicBufferCount();
void BindDynamicBuffer(CommandContext* context, DynamicBuffer* buffer, uint32_t first, uint32_t second);
// A batch scope of the context's draw batcher, tagged by a four-character
// code; the shared meshes drawn in it are offered when it opens.
void BeginBatchScope(CommandContext* context, uint32_t tag);
void EndBatchScope(CommandContext* context, uint32_t tag);
// A render-state group applied from a parameter record.
void ApplyStateGroup(CommandContext* context, uint32_t group, uint32_t mask, uint64_t stateWord, uint8_t passMode,
                     const void* record);
// The renderer's ambient light at a position, with the caller's two cache
// words; the stand-in answers a settable light and counts the queries.
struct LightSampler {
  Vector4 light{1.0f, 1.0f, 1.0f, 1.0f};
  int32_t queries = 0;
  int32_t lastMode = -1;  // the mode of the latest query
};
LightSampler* GetLightSampler();
Vector4 SampleLight(const Float3& position, uint16_t* cellCache, int32_t* indexCache, int32_t mode);
// The visibility system's registrations: handles carry an index (-1 while
// unregistered); the stand-in hands out indices and counts the calls.
struct VisibilityHandle {
  int32_t index = -1;
  uint8_t registered = 0;
  uint8_t mask = 255;
  uint8_t flags = 17;
};
void RegisterVisibility(VisibilityHandle* handle, int32_t kind, uint32_t flags);
void ReleaseVisibility(VisibilityHandle* handle);
int32_t VisibilityRegistrationCount();
// Live registrations of one kind (kinds 0..31; 0 for any other).
int32_t VisibilityRegistrationCount(int32_t kind);
// An instanced draw of a shared mesh through the batcher: `instanceCount`
// instances, each reading `pointsPerInstance` consecutive entries of the
// bound vertex data from its own index on.
void DrawBatchInstanced(CommandContext* context, uint32_t indexCount, uint32_t instanceCount,
                        uint32_t pointsPerInstance, uint32_t topology);
// A non-indexed draw of `count` vertices from `start` of the bound data.
void DrawVertices(CommandContext* context, uint32_t topology, uint32_t start, uint32_t count);
// A render-state object made from a 64-bit state word; kept by its maker
// (the stand-in counts the objects made).
struct RenderStateObject {
  uint64_t word = 0;
};
const RenderStateObject* CreateRenderState(uint64_t word);
// Its maker gives it back when done (null is ignored).
void DestroyRenderState(const RenderStateObject* state);
// The objects made so far.
int32_t RenderStateCount();

// Per view, numbered layers that screen effects draw from.
class ScreenEffectLayers {
 public:
  static constexpr int32_t Views = 2;
  static constexpr int32_t Slots = 8;
  void Set(int32_t view, int32_t slot, const void* content);
  void Clear(int32_t view, int32_t slot);
  const void* Get(int32_t view, int32_t slot) const;

 private:
  const void* layers_[Views][Slots] = {};
};
ScreenEffectLayers* GetScreenEffectLayers();

}  // namespace engine::platform
