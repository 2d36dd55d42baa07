#pragma once
// A render device over Vulkan: images (colour, depth and depth-stencil
// targets, sampled textures, BC1/BC3/BC7 as compressed images), buffers,
// graphics pipelines built from SPIR-V and a state word, compute pipelines,
// passes with clears, draws, dispatches, buffer copies and fills, read-back
// and GPU time from timestamp queries. Memory comes from BlockAllocator over a few large
// device allocations per memory type.
//
// Frames in flight: each frame records into one of FramesInFlight frame
// contexts (its own command buffers, fence, constants and staging rings,
// query pools and the objects destroyed while it recorded). EndFrame
// submits the frame and returns without waiting for it; BeginFrame (or a
// copy recorded ahead of the next frame) waits only for the fence of the
// context it is about to reuse, the frame FramesInFlight before, so the
// host records one frame while the device runs the one before. Nothing
// waits for the queue to go idle inside a frame. A window presenter
// (window_presenter.h) on the device blits a frame's image into the
// window's swapchain as the frame's last work, and EndFrame presents it.
// Image uploads and device buffer updates outside a frame are recorded to
// run ahead of the next frame, in its submission. Objects destroyed while
// frames may still use them are freed when those frames have finished.
// What a frame wrote is seen by the host only once the frame has
// finished: ReadPixels and ReadBuffer wait for it, Finish waits for every
// frame submitted (before a mapped buffer the frames wrote is read), and
// a query answers once its frame has finished. A host-visible buffer
// written by the host while earlier frames still read it races with them:
// data that changes every frame goes in device buffers (Update copies it
// in the frame's order) or in the constants (SetUniforms). After a device
// loss every call refuses (returns false or does nothing) and IsLost tells
// why.
//
// One thread at a time drives a device.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/adapter.h"
#include "platform/render/vulkan/block_allocator.h"

struct VkCommandBuffer_T;

namespace engine::platform::gpu {

// Frame contexts a device cycles through (frames recorded ahead of the
// device's work: one being recorded while the one before runs).
constexpr int32_t FramesInFlight = 2;

enum class Format : uint8_t { Rgba8 = 1, Rgba16F, R8, Depth32, Bc1, Bc3, Bc7, Depth32Stencil8 };
bool IsCompressed(Format format);
// Depth32 and Depth32Stencil8 (shaders that sample the latter read its depth).
bool IsDepth(Format format);
bool HasStencil(Format format);
// Bytes of one mip level of the format at that size (4x4 blocks for the
// compressed formats).
size_t LevelBytes(Format format, int32_t width, int32_t height);

// ExplicitLayouts: the image's owner (the render graph, which knows what
// each of its passes reads and writes) moves it between layouts with
// TransitionImages; the device's passes, draws and copies use it in the
// layout it is in and move it nowhere themselves (a use its owner did not
// prepare is the owner's fault, which the validation layer reports). An
// image without it is moved by the device itself, on each use.
enum ImageUsage : uint32_t { Sampled = 1, ColourTarget = 2, DepthTarget = 4, ExplicitLayouts = 8 };
// Stream: what stream output writes (where the device has it). Every kind
// may also be bound as a storage buffer (a compute shader writes vertices,
// indices, counters or draw arguments) and copied or filled; Storage and
// Indirect buffers hold indirect draw and dispatch arguments.
enum class BufferKind : uint8_t { Vertex = 1, Index, Uniform, Storage, Indirect, Stream };

// The pipeline's fixed-function state in one word.
//   bits 0-1 blend: 0 off, 1 alpha (src alpha, one minus src alpha),
//            2 additive (one, one), 3 premultiplied (one, one minus src alpha)
//   bit 2 depth test (less or equal), bit 3 depth write
//   bits 4-5 cull: 0 none, 1 back, 2 front
//   bit 6 the vertex input is MeshVertex (40 bytes); clear: no vertex input
//   bit 7 colour writes off
//   bit 8 the vertex input is four floats (x, y, u, v; 16 bytes)
//   bits 9-11 (with bits 0-1 clear) a blend over a premultiplied source:
//            1 multiply, 2 lighten (max), 3 darken (min), 4 subtract
//            (what is there less the source), 5 invert (one minus what is
//            there, by the source's alpha)
//   bits 12-14 stencil test: 0 off, 1 always, 2 equal, 3 not equal, 4 less,
//            5 greater (the reference against what is there, both through
//            the read mask); the reference and masks are Device::SetStencil's
//   bits 15-16 what a sample that passes both tests writes to the stencil:
//            0 keeps it, 1 the reference, 2 one more, 3 one less (wrapping),
//            through the write mask; a failing sample keeps it
namespace state {
constexpr uint32_t BlendAlpha = 1, BlendAdd = 2, BlendPremultiplied = 3, BlendMask = 3;
constexpr uint32_t DepthTest = 4, DepthWrite = 8;
constexpr uint32_t CullBack = 16, CullFront = 32;
constexpr uint32_t MeshInput = 64;
constexpr uint32_t NoColour = 128;
constexpr uint32_t ScreenInput = 256;
constexpr uint32_t BlendMultiply = 1u << 9, BlendLighten = 2u << 9, BlendDarken = 3u << 9, BlendSubtract = 4u << 9,
                   BlendInvert = 5u << 9, BlendOpMask = 7u << 9;
constexpr uint32_t StencilAlways = 1u << 12, StencilEqual = 2u << 12, StencilNotEqual = 3u << 12,
                   StencilLess = 4u << 12, StencilGreater = 5u << 12, StencilTestMask = 7u << 12;
constexpr uint32_t StencilReplace = 1u << 15, StencilIncrement = 2u << 15, StencilDecrement = 3u << 15,
                   StencilOpMask = 3u << 15;
}  // namespace state

struct Image;
struct Buffer;
struct Pipeline;
struct Query;
struct FrameContext;
class PipelineCache;
// StreamPrimitives: the primitives stream output wrote and the ones it
// needed room for (Result gives written << 32 | needed).
enum class QueryKind : uint8_t { Samples = 1, Timer, StreamPrimitives };

// A pipeline's shaders and targets. Every pipeline, graphics or compute,
// shares one binding layout: 0 the constants block (SetUniforms; declared
// by shaders as a read-only std140 storage block), 1 and 6 to 8 storage
// buffers (storage slots 0 to 3), 2 to 5 sampled images; shaders declare
// the ones they read.
struct PipelineDesc {
  const uint32_t* vertexCode = nullptr;
  size_t vertexBytes = 0;
  const uint32_t* fragmentCode = nullptr;  // null: depth only
  size_t fragmentBytes = 0;
  uint32_t stateWord = 0;
  Format colourFormats[4] = {};
  int32_t colourCount = 0;
  Format depthFormat = Format::Depth32;
  bool hasDepth = false;
  float depthBias = 0.0f;  // constant, with a slope factor of the same size
};

struct PassDesc {
  Image* colours[4] = {};
  int32_t colourCount = 0;
  Image* depth = nullptr;
  bool clearColour = false;
  float clearValue[4] = {};
  bool clearDepth = false;
  float depthValue = 1.0f;
  bool clearStencil = false;  // a Depth32Stencil8 depth target's stencil
  uint32_t stencilValue = 0;
  // Viewport and scissor: the whole first target when width is 0.
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct DeviceOptions {
  bool validation = false;  // the Khronos validation layer, its messages counted
  std::string applicationName = "game";
};

struct FrameStats {
  int32_t draws = 0;
  int64_t triangles = 0;
  int32_t dispatches = 0;
  int32_t barriers = 0;  // pipeline barriers recorded into the frame's commands
  double gpuMilliseconds = 0.0;
};

class Device;

// The draws of one pass recorded by a job worker into a command buffer of
// its own, while the render thread records the rest of the frame; the
// render thread then runs the lists of a pass in the order the jobs
// finished (Device::ExecutePass). A list is made and destroyed on the
// render thread; between Begin and End one worker at a time records into
// it, touching only the list's own objects. Images it samples must be
// readable when the pass runs (drawn by an earlier pass, or uploaded).
class CommandList {
 public:
  ~CommandList();
  CommandList(const CommandList&) = delete;
  CommandList& operator=(const CommandList&) = delete;

  // For a pass over these targets (their formats and size; nothing is
  // drawn into them until ExecutePass). False while the list is recording
  // or its device is lost.
  bool Begin(const PassDesc& pass);
  void BindPipeline(Pipeline* pipeline);
  bool SetUniforms(const void* bytes, size_t size);
  void BindStorage(Buffer* buffer);
  void BindStorageAt(int32_t slot, Buffer* buffer);
  void BindTexture(int32_t slot, Image* image);
  void BindVertexBuffer(Buffer* buffer, size_t offset);
  void BindIndexBuffer(Buffer* buffer, size_t offset);
  // `instanceCount` instances of the indexed triangles (gl_InstanceIndex 0
  // to instanceCount - 1); none draws nothing.
  bool DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset, uint32_t instanceCount = 1);
  bool Draw(uint32_t vertexCount);
  bool End();
  int32_t Draws() const { return draws_; }

  struct State;

 private:
  friend class Device;
  explicit CommandList(Device* device);
  Device* device_;
  std::unique_ptr<State> s_;
  int32_t draws_ = 0;
  int64_t triangles_ = 0;
};

class Device {
 public:
  // Null, with the reason in *why, when no instance or no device with a
  // graphics queue can be made (no driver, no layer asked for).
  static std::unique_ptr<Device> Create(const DeviceOptions& options, std::string* why);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& Name() const { return name_; }
  // The adapter the device drives: its name, ids, kind, video memory and
  // driver version (adapter_record.h).
  const GraphicsAdapterInfo& Adapter() const { return adapter_; }
  bool IsLost() const { return lost_; }
  // Messages the validation layer reported (warnings and errors), and the
  // first of them.
  int32_t ValidationMessages() const { return messages_; }
  const std::string& FirstMessage() const { return firstMessage_; }
  // Draws and dispatches refused because the constants block given
  // (SetUniforms) is shorter than what the bound pipeline's shaders read of
  // theirs (taken from their SPIR-V when the pipeline was made), or none was
  // given, and the first refusal's message.
  int32_t BlockRefusals() const;
  std::string FirstBlockRefusal() const;
  // The one cache of the device's pipelines that every pass asks
  // (pipeline_cache.h).
  PipelineCache& Pipelines() { return *pipelines_; }

  // ---- resources --------------------------------------------------------
  // Null for a size below 1, a level count outside the size's chain, or
  // memory that cannot be had.
  Image* CreateImage(Format format, int32_t width, int32_t height, int32_t levels, uint32_t usage);
  // Fills one level (tightly packed rows, or blocks); false for a level out
  // of range or a byte count that is not the level's.
  bool UploadImage(Image* image, int32_t level, const void* bytes, size_t size);
  void DestroyImage(Image* image);
  int32_t ImageWidth(const Image* image) const;
  Format ImageFormat(const Image* image) const;
  int32_t ImageHeight(const Image* image) const;

  // Host-visible buffers, mapped for their life.
  Buffer* CreateBuffer(BufferKind kind, size_t bytes);
  // A buffer the host does not map, in the device's own memory where it has
  // such (meshes, skin matrices): Update fills it through the staging ring,
  // copied in the frame (between passes) or ahead of the next frame, in the
  // order of the calls; Mapped gives null for it.
  Buffer* CreateDeviceBuffer(BufferKind kind, size_t bytes);
  void* Mapped(Buffer* buffer);
  // Copies into the buffer at `offset`; false past its end, or for a
  // device buffer inside a pass (no copy runs there).
  bool Update(Buffer* buffer, size_t offset, const void* bytes, size_t size);
  void DestroyBuffer(Buffer* buffer);

  Pipeline* CreatePipeline(const PipelineDesc& desc);
  // A compute shader (its entry point main); null for code the driver
  // refuses. Destroyed by DestroyPipeline.
  Pipeline* CreateComputePipeline(const uint32_t* code, size_t bytes);
  void DestroyPipeline(Pipeline* pipeline);

  // ---- a frame ----------------------------------------------------------
  bool BeginFrame();
  bool InFrame() const { return inFrame_; }
  bool BeginPass(const PassDesc& pass);
  void EndPass();
  // A graphics pipeline inside a pass, a compute pipeline between passes.
  void BindPipeline(Pipeline* pipeline);
  // The constants block of the next draws and dispatches (copied into the
  // frame's ring, which grows by a chunk when full). False for no bytes,
  // more than 64 KiB or no memory: the draws and dispatches after a refused
  // block refuse too, until a block is taken, so none runs with another
  // draw's constants. Lists' SetUniforms work the same way.
  bool SetUniforms(const void* bytes, size_t size);
  // Storage slot 0; BindStorageAt binds slots 0 to 3 (null: unbound, read
  // as a small buffer of the device's own).
  void BindStorage(Buffer* buffer);
  void BindStorageAt(int32_t slot, Buffer* buffer);
  // The stencil reference and masks of the next draws of the pass (0, 0xff
  // and 0xff at each BeginPass).
  void SetStencil(uint32_t reference, uint32_t readMask, uint32_t writeMask);
  // Sampled images at bindings 2 to 5 (slot 0 to 3); linear filtering,
  // repeat; `clampShadow` gives slot 3 a comparison sampler.
  void BindTexture(int32_t slot, Image* image);
  void BindVertexBuffer(Buffer* buffer, size_t offset);
  void BindIndexBuffer(Buffer* buffer, size_t offset);
  // `instanceCount` instances of the indexed triangles (gl_InstanceIndex 0
  // to instanceCount - 1); none draws nothing.
  bool DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset, uint32_t instanceCount = 1);
  bool Draw(uint32_t vertexCount);
  // ---- compute and buffer work, between passes ---------------------------
  // Each waits for what earlier commands of the frame wrote and is waited
  // for by every later command (draws, dispatches, copies, indirect
  // arguments) and by the host after EndFrame. False inside a pass, without
  // a bound compute pipeline, or for ranges past a buffer's end.
  bool Dispatch(uint32_t x, uint32_t y, uint32_t z);
  // Group counts {x, y, z} read by the device from `buffer` at `offset`.
  bool DispatchIndirect(Buffer* buffer, size_t offset);
  bool CopyBuffer(Buffer* source, size_t sourceOffset, Buffer* destination, size_t destinationOffset, size_t bytes);
  // Sets `bytes` (a multiple of 4) from `offset` (a multiple of 4) to the
  // 32-bit value.
  bool FillBuffer(Buffer* buffer, size_t offset, size_t bytes, uint32_t value);

  // Moves ExplicitLayouts images (between passes) to the layouts their
  // next uses need, after whatever wrote them, all in one barrier:
  // `uses[i]` is Sampled (a depth image then also serves as a depth
  // target its passes test against without writing), ColourTarget,
  // DepthTarget, or Sampled with one of the targets (read and drawn into
  // by the same passes). An image already in that layout does not move,
  // but waits for what passes or copies wrote to it since. False inside a
  // pass, outside a frame, for an image without those usages or one the
  // device moves itself.
  bool TransitionImages(Image* const* images, const uint32_t* uses, int32_t count);
  // Copies the overlap of level 0 of two images of one format (within
  // width x height when positive), between passes.
  bool CopyImage(Image* source, Image* destination, int32_t width, int32_t height);
  // Submits the frame without waiting for it; false after a loss (the
  // frame is dropped). Stats of the frame are in LastFrame (its GPU time
  // that of the last frame known finished, a frame or two before).
  bool EndFrame();
  const FrameStats& LastFrame() const { return lastFrame_; }
  // The frame context (0 to FramesInFlight - 1) of the frame being
  // recorded, or of the next frame outside one: a caller's own per-frame
  // copies indexed by it are free again when the same slot comes round
  // (BeginFrame has waited for the frame that used it).
  int32_t FrameSlot() const;
  // Outside a frame: waits for every frame submitted (the last one's
  // fence) and frees what waited for them; false after a loss.
  bool Finish();

  // Level 0 of a colour image as RGBA8 bytes (Rgba16F converted with a
  // clamp to [0, 1], R8 as grey), once the frames before have drawn it;
  // waits for that copy only. False inside a frame.
  bool ReadPixels(Image* image, std::vector<uint8_t>* rgba);
  // `bytes` of a buffer from `offset` as the frames before left them (any
  // buffer, device buffers too), waiting for that copy only; false inside
  // a frame or past the buffer's end.
  bool ReadBuffer(Buffer* buffer, size_t offset, size_t bytes, void* out);

  // ---- lists recorded by workers ----------------------------------------
  // Null after a loss or without memory.
  CommandList* CreateCommandList();
  void DestroyCommandList(CommandList* list);
  // Runs the ended lists over the pass's targets (cleared as it says) in
  // the order given, as one pass of the frame; false for a list not ended
  // for this pass's formats.
  bool ExecutePass(const PassDesc& pass, CommandList* const* lists, int32_t count);

  // ---- queries ----------------------------------------------------------
  // Samples that pass the depth test between Begin and End (inside one
  // pass), or GPU time between them in nanoseconds. A result is answered a
  // frame later: Result is false until a frame has begun after the frame
  // that ended the query, and then waits for that frame to finish if it
  // has not yet; Ready says whether Result answers without waiting (a
  // caller polling each frame asks Ready first). Beginning a query again
  // drops a result not read. Null past 256 live queries of a kind.
  Query* CreateQuery(QueryKind kind);
  void DestroyQuery(Query* query);
  bool BeginQuery(Query* query);
  bool EndQuery(Query* query);
  bool Result(const Query* query, uint64_t* value) const;
  bool Ready(const Query* query) const;
  // Draw arguments {index count, instance count, first index, vertex
  // offset, first instance} read by the device from `buffer` at `offset`.
  bool DrawIndexedIndirect(Buffer* buffer, size_t offset);

  // ---- stream output ------------------------------------------------------
  // Whether the device captures vertex shader outputs (its transform
  // feedback); the rest of this block refuses without it.
  bool HasStreamOutput() const;
  // Inside a pass: the draws until EndStreamOutput write their captured
  // outputs into the buffer from `offset`; what does not fit is dropped
  // (and counted by a StreamPrimitives query).
  bool BeginStreamOutput(Buffer* buffer, size_t offset);
  bool EndStreamOutput();

  // Test hook: the next submit acts as the driver's VK_ERROR_DEVICE_LOST.
  void SimulateLossOnNextSubmit() { simulateLoss_ = true; }
  int64_t DeviceBytes() const;

  struct State;

 private:
  Device();
  bool MarkLost(int32_t result);
  // Takes the next frame context for recording: waits for its fence (the
  // frame FramesInFlight before), reads its queries and timestamps, frees
  // what waited for it and resets its pools and rings. False after a loss.
  bool Acquire();
  // Reads what the context's finished frame measured (queries, GPU time).
  void Harvest(int32_t context);
  // Waits for the context's submission and harvests it; false on a loss.
  bool WaitContext(int32_t context);
  // Where an object destroyed now goes: the context that may still use it.
  FrameContext* DoomTarget();
  // Where a copy goes now: the frame's commands between passes, outside a
  // frame the copies run ahead of the next frame; null inside a pass.
  ::VkCommandBuffer_T* CopyCommands();
  // The acquired context's copies ahead of its frame, opened when first
  // needed; null after a loss.
  ::VkCommandBuffer_T* OpenUploads();
  // Runs the copies recorded outside a frame and waits for them (their
  // fence signals after every frame submitted before them).
  bool RunUploads();
  // BeginPass; with `lists`, a pass that holds only lists' commands.
  bool OpenPass(const PassDesc& pass, bool lists);
  Buffer* MakeBuffer(BufferKind kind, size_t bytes, bool deviceLocal);

  std::unique_ptr<State> s_;
  std::string name_;
  GraphicsAdapterInfo adapter_;
  bool lost_ = false;
  bool inFrame_ = false;
  bool inPass_ = false;
  bool simulateLoss_ = false;
  int32_t messages_ = 0;
  std::string firstMessage_;
  int32_t blockRefusals_ = 0;  // under State::refusalLock
  std::string firstBlockRefusal_;
  std::unique_ptr<PipelineCache> pipelines_;
  friend bool ConstantsFit(Device& device, Pipeline& pipeline, bool set, uint64_t size);
  FrameStats frame_;
  FrameStats lastFrame_;
  friend struct DeviceCallbacks;
  friend void FlushContext(Device& device, FrameContext& context);
  friend class CommandList;
  friend class WindowPresenter;
};

}  // namespace engine::platform::gpu
