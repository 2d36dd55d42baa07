#pragma once
// The drawing device over Vulkan (vulkan_device.h says what it does): its
// operations, implemented across vulkan_device.cpp, device_*.cpp and
// command_lists.cpp, over the state in device_state.h.
#include <memory>
#include <string>

#include "platform/render/vulkan/vulkan_device.h"

struct VkCommandBuffer_T;

namespace engine::platform::gpu {

class VulkanDevice;
struct ConstantRing;

class VulkanCommandList final : public CommandList {
 public:
  ~VulkanCommandList() override;
  struct State;

 private:
  friend class VulkanDevice;
  explicit VulkanCommandList(VulkanDevice* device);
#define ENGINE_GPU_DO(Ret, Name, Params, Args, Entry) Ret Do##Name Params override;
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_DO)
  ENGINE_GPU_LIST_OPS(ENGINE_GPU_DO)
#undef ENGINE_GPU_DO
  VulkanDevice* device_;
  std::unique_ptr<State> s_;
};

class VulkanDevice final : public Device {
 public:
  // Null, with the reason in *why, when no instance or no device with a
  // graphics queue can be made (no driver, no layer asked for).
  static std::unique_ptr<Device> Create(const DeviceOptions& options, std::string* why);
  ~VulkanDevice() override;

#define ENGINE_GPU_READ(Ret, Name, Params, Qualifier) Ret Name Params Qualifier override;
  ENGINE_GPU_DEVICE_READS(ENGINE_GPU_READ)
#undef ENGINE_GPU_READ

  struct State;

 private:
  VulkanDevice();
#define ENGINE_GPU_DO(Ret, Name, Params, Args, Entry) Ret Do##Name Params override;
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_DO)
  ENGINE_GPU_DEVICE_OPS(ENGINE_GPU_DO)
#undef ENGINE_GPU_DO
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
  int32_t blockRefusals_ = 0;  // under State::refusalLock
  std::string firstBlockRefusal_;
  friend bool ConstantsFit(VulkanDevice& device, Pipeline& pipeline, bool set, uint64_t size);
  friend struct DeviceCallbacks;
  friend void FlushContext(VulkanDevice& device, FrameContext& context);
  friend bool Place(VulkanDevice& device, ConstantRing& ring, uint64_t alignment, const void* bytes,
                    size_t size, Buffer** bufferOut, uint64_t* offsetOut, BufferKind kind);
  friend class VulkanCommandList;
  friend class WindowPresenter;
};

}  // namespace engine::platform::gpu
