#pragma once
// The drawing device's interface (Device, CommandList), its operations
// declared once in device_ops.h and implemented by two back ends: Vulkan
// (vulkan_backend.h) and the recording one (recording_device.h, no GPU).
// What follows describes the device as the Vulkan back end draws; the
// recording back end's differences are in its header.
//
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
#include "platform/render/vulkan/device_log.h"
#include "platform/render/vulkan/device_ops.h"
#include "platform/render/vulkan/device_types.h"

namespace engine::platform::gpu {

// The draws of one pass recorded by a job worker into a list of its own,
// while the render thread records the rest of the frame; the render thread
// then runs the lists of a pass in the order the jobs finished
// (Device::ExecutePass). A list is made and destroyed on the render thread;
// between Begin and End one worker at a time records into it, touching
// only the list's own objects. Images it samples must be readable when the
// pass runs (drawn by an earlier pass, or uploaded).
//
// Begin(pass): for a pass over these targets (their formats and size;
// nothing is drawn into them until ExecutePass); false while the list is
// recording or its device is lost. DrawIndexed draws `instanceCount`
// instances of the indexed triangles (gl_InstanceIndex 0 to
// instanceCount - 1); none draws nothing.
class CommandList {
 public:
  virtual ~CommandList();
  CommandList(const CommandList&) = delete;
  CommandList& operator=(const CommandList&) = delete;

#define ENGINE_GPU_CALL(Ret, Name, Params, Args, Entry) inline Ret Name Params;
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_CALL)
  ENGINE_GPU_LIST_OPS(ENGINE_GPU_CALL)
#undef ENGINE_GPU_CALL
  bool DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset) {
    return DrawIndexed(indexCount, firstIndex, vertexOffset, 1);
  }
  int32_t Draws() const { return draws_; }

 protected:
  explicit CommandList(Device* owner) : owner_(owner) {}
#define ENGINE_GPU_DO(Ret, Name, Params, Args, Entry) virtual Ret Do##Name Params = 0;
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_DO)
  ENGINE_GPU_LIST_OPS(ENGINE_GPU_DO)
#undef ENGINE_GPU_DO
  int32_t draws_ = 0;
  int64_t triangles_ = 0;

 private:
  friend class Device;
  friend class OpLog;
  // The same call kept in the list's own operations first (when its device
  // keeps them), which ExecutePass hands on into the frame's.
#define ENGINE_GPU_KEPT(Ret, Name, Params, Args, Entry) Ret Kept##Name Params;
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_KEPT)
  ENGINE_GPU_LIST_OPS(ENGINE_GPU_KEPT)
#undef ENGINE_GPU_KEPT
  inline bool Keeps() const;
  Device* owner_;
  std::vector<DeviceOp> kept_;  // since the last Begin, until its pass runs
};

// The drawing device. Its operations are declared once, in device_ops.h;
// each back end implements them (Do<Name>): the Vulkan device
// (vulkan_backend.h) and the recording one (recording_device.h). What each
// operation does is said here; the recording back end's differences are in
// its header.
//
// Resources: CreateImage gives null for a size below 1, a level count
// outside the size's chain, or memory that cannot be had. UploadImage fills
// one level (tightly packed rows, or blocks); false for a level out of
// range or a byte count that is not the level's. CreateBuffer makes a
// host-visible buffer, mapped for its life (Mapped). CreateDeviceBuffer
// makes one the host does not map, in the device's own memory where it has
// such (meshes, skin matrices): Update fills it through the staging ring,
// copied in the frame (between passes) or ahead of the next frame, in the
// order of the calls; Mapped gives null for it. Update copies into the
// buffer at `offset`; false past its end, or for a device buffer inside a
// pass (no copy runs there). CreateComputePipeline takes a compute shader
// (its entry point main); null for code the driver refuses.
//
// A frame: BindPipeline takes a graphics pipeline inside a pass, a compute
// pipeline between passes. SetUniforms gives the constants block of the
// next draws and dispatches (copied into the frame's ring, which grows by
// a chunk when full); false for no bytes, more than 64 KiB or no memory:
// the draws and dispatches after a refused block refuse too, until a block
// is taken, so none runs with another draw's constants. Lists' SetUniforms
// work the same way. BindStorage binds storage slot 0, BindStorageAt slots
// 0 to 3 (null: unbound, read as a small buffer of the device's own).
// SetStencil sets the stencil reference and masks of the next draws of the
// pass (0, 0xff and 0xff at each BeginPass). BindTexture binds sampled
// images at bindings 2 to 5 (slot 0 to 3); linear filtering, repeat.
// DrawIndexed draws `instanceCount` instances of the indexed triangles
// (gl_InstanceIndex 0 to instanceCount - 1); none draws nothing.
//
// Compute and buffer work, between passes (Dispatch, DispatchIndirect,
// CopyBuffer, FillBuffer): each waits for what earlier commands of the
// frame wrote and is waited for by every later command (draws, dispatches,
// copies, indirect arguments) and by the host after EndFrame. False inside
// a pass, without a bound compute pipeline, or for ranges past a buffer's
// end. DispatchIndirect reads the group counts {x, y, z} from `buffer` at
// `offset`. FillBuffer sets `bytes` (a multiple of 4) from `offset` (a
// multiple of 4) to the 32-bit value.
//
// TransitionImages moves ExplicitLayouts images (between passes) to the
// layouts their next uses need, after whatever wrote them, all in one
// barrier: `uses[i]` is Sampled (a depth image then also serves as a depth
// target its passes test against without writing), ColourTarget,
// DepthTarget, or Sampled with one of the targets (read and drawn into by
// the same passes). An image already in that layout does not move, but
// waits for what passes or copies wrote to it since. False inside a pass,
// outside a frame, for an image without those usages or one the device
// moves itself. BarrierBuffers waits, between passes, for what the commands
// before did with each buffer (`before[i]`, BufferUse bits) before the
// uses after (`after[i]`), in one barrier; from then on the buffers are the
// caller's to order (see BufferUse). False inside a pass, outside a frame,
// for a null buffer or no use on either side. CopyImage copies the overlap of level 0 of two images of
// one format (within width x height when positive), between passes.
// EndFrame submits the frame without waiting for it; false after a loss
// (the frame is dropped). Stats of the frame are in LastFrame (its GPU time
// that of the last frame known finished, a frame or two before).
// FrameSlot is the frame context (0 to FramesInFlight - 1) of the frame
// being recorded, or of the next frame outside one: a caller's own
// per-frame copies indexed by it are free again when the same slot comes
// round (BeginFrame has waited for the frame that used it). Finish, outside
// a frame, waits for every frame submitted (the last one's fence) and frees
// what waited for them; false after a loss.
//
// Read-backs: ReadPixels gives level 0 of a colour image as RGBA8 bytes
// (Rgba16F converted with a clamp to [0, 1], R8 as grey), once the frames
// before have drawn it; waits for that copy only; false inside a frame.
// ReadBuffer gives `bytes` of a buffer from `offset` as the frames before
// left them (any buffer, device buffers too), waiting for that copy only;
// false inside a frame or past the buffer's end.
//
// Lists recorded by workers: CreateCommandList gives null after a loss or
// without memory. ExecutePass runs the ended lists over the pass's targets
// (cleared as it says) in the order given, as one pass of the frame; false
// for a list not ended for this pass's formats.
//
// Queries: samples that pass the depth test between Begin and End (inside
// one pass), or GPU time between them in nanoseconds. A result is answered
// a frame later: Result is false until a frame has begun after the frame
// that ended the query, and then waits for that frame to finish if it has
// not yet; Ready says whether Result answers without waiting (a caller
// polling each frame asks Ready first). Beginning a query again drops a
// result not read. CreateQuery gives null past 256 live queries of a kind.
// DrawIndexedIndirect reads the draw arguments {index count, instance
// count, first index, vertex offset, first instance} from `buffer` at
// `offset`.
//
// Stream output: HasStreamOutput says whether the device captures vertex
// shader outputs (its transform feedback); the rest of this block refuses
// without it. Inside a pass, the draws until EndStreamOutput write their
// captured outputs into the buffer from `offset`; what does not fit is
// dropped (and counted by a StreamPrimitives query).
//
// BlockRefusals counts the draws and dispatches refused because the
// constants block given (SetUniforms) is shorter than what the bound
// pipeline's shaders read of theirs (taken from their SPIR-V when the
// pipeline was made), or none was given; FirstBlockRefusal is the first
// refusal's message.
//
// Kept operations: with KeepOperations on (always on the recording back
// end), every operation of the list is appended with its arguments to the
// frame's operations (device_log.h), the lists' operations where their pass
// runs; FrameOperations is the last frame's, from the end of the frame
// before it to its EndFrame. Off (the Vulkan device's default), a call
// costs one test of a pointer.
class Device {
 public:
  // Null, with the reason in *why, when the back end cannot be made (for
  // Vulkan: no instance or no device with a graphics queue, no driver, no
  // layer asked for).
  static std::unique_ptr<Device> Create(const DeviceOptions& options, std::string* why);
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& Name() const { return name_; }
  Backend Kind() const { return backend_; }
  // The adapter the device drives: its name, ids, kind, video memory and
  // driver version (adapter_record.h).
  const GraphicsAdapterInfo& Adapter() const { return adapter_; }
  bool IsLost() const { return lost_; }
  // Messages the validation layer reported (warnings and errors), and the
  // first of them.
  int32_t ValidationMessages() const { return messages_; }
  const std::string& FirstMessage() const { return firstMessage_; }
  // The one cache of the device's pipelines that every pass asks
  // (pipeline_cache.h).
  PipelineCache& Pipelines() { return *pipelines_; }
  bool InFrame() const { return inFrame_; }
  const FrameStats& LastFrame() const { return lastFrame_; }
  // The threads that record a frame's command lists beside the one that
  // submits them: the job system makes its render pool with this many once
  // the device exists, and the lit pass splits its meshes over as many lists.
  static constexpr int32_t RecordingThreads = 2;
  int32_t RenderThreadCount() const { return RecordingThreads; }

#define ENGINE_GPU_CALL(Ret, Name, Params, Args, Entry) \
  Ret Name Params {                                   \
    if (log_ != nullptr) [[unlikely]]                 \
      return Kept##Name Args;                         \
    return Do##Name Args;                             \
  }
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_CALL)
  ENGINE_GPU_DEVICE_OPS(ENGINE_GPU_CALL)
#undef ENGINE_GPU_CALL
  bool DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset) {
    return DrawIndexed(indexCount, firstIndex, vertexOffset, 1);
  }
#define ENGINE_GPU_READ(Ret, Name, Params, Qualifier) virtual Ret Name Params Qualifier = 0;
  ENGINE_GPU_DEVICE_READS(ENGINE_GPU_READ)
#undef ENGINE_GPU_READ

  // Turned on or off outside a frame, with no list recording. Off forgets
  // the operations and the handles' ids; turned on later, handles made
  // before are numbered when first seen.
  void KeepOperations(bool on);
  bool KeepsOperations() const { return log_ != nullptr; }
  // Empty when not kept; replaced at the next EndFrame.
  const std::vector<DeviceOp>& FrameOperations() const;

  // Test hook: the next submit acts as a device loss.
  void SimulateLossOnNextSubmit() { simulateLoss_ = true; }

 protected:
  explicit Device(Backend backend);
#define ENGINE_GPU_DO(Ret, Name, Params, Args, Entry) virtual Ret Do##Name Params = 0;
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_DO)
  ENGINE_GPU_DEVICE_OPS(ENGINE_GPU_DO)
#undef ENGINE_GPU_DO

  Backend backend_;
  std::string name_;
  GraphicsAdapterInfo adapter_;
  bool lost_ = false;
  bool inFrame_ = false;
  bool inPass_ = false;
  bool simulateLoss_ = false;
  int32_t messages_ = 0;
  std::string firstMessage_;
  std::unique_ptr<PipelineCache> pipelines_;
  FrameStats frame_;
  FrameStats lastFrame_;

 private:
  friend class CommandList;
#define ENGINE_GPU_KEPT(Ret, Name, Params, Args, Entry) Ret Kept##Name Params;
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_KEPT)
  ENGINE_GPU_DEVICE_OPS(ENGINE_GPU_KEPT)
#undef ENGINE_GPU_KEPT
  std::unique_ptr<OpLog> log_;
};

inline bool CommandList::Keeps() const { return owner_->log_ != nullptr; }

#define ENGINE_GPU_CALL(Ret, Name, Params, Args, Entry) \
  inline Ret CommandList::Name Params {               \
    if (Keeps()) [[unlikely]]                         \
      return Kept##Name Args;                         \
    return Do##Name Args;                             \
  }
ENGINE_GPU_PASS_OPS(ENGINE_GPU_CALL)
ENGINE_GPU_LIST_OPS(ENGINE_GPU_CALL)
#undef ENGINE_GPU_CALL

}  // namespace engine::platform::gpu
