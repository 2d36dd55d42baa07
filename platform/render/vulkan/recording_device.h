#pragma once
// The drawing device without a GPU: every operation of device_ops.h is
// checked as the Vulkan device checks its arguments and kept in the
// frame's operations (always on), and nothing is drawn. What it hands
// back:
// - handles of its own for images, buffers, pipelines (any code is taken;
//   the constants block its shaders read is taken from their SPIR-V, so a
//   draw or dispatch with a shorter block is refused and counted as on the
//   Vulkan device), queries and lists; a host-visible buffer has host memory behind it
//   (Mapped, Update), a device buffer none;
// - queries are never answered (Ready and Result false);
// - read-backs refuse: ReadPixels and ReadBuffer are false and leave what
//   they were given as it was;
// - LastFrame counts the frame's draws, triangles and dispatches, with no
//   barriers and no GPU time;
// - it claims stream output, as the drawing device it stands for has it,
//   so the same operations are issued on both.
#include <memory>

#include "platform/render/vulkan/vulkan_device.h"

namespace engine::platform::gpu {

class RecordingDevice final : public Device {
 public:
  RecordingDevice();
  ~RecordingDevice() override;

#define ENGINE_GPU_READ(Ret, Name, Params, Qualifier) Ret Name Params Qualifier override;
  ENGINE_GPU_DEVICE_READS(ENGINE_GPU_READ)
#undef ENGINE_GPU_READ

  struct State;

 private:
#define ENGINE_GPU_DO(Ret, Name, Params, Args, Entry) Ret Do##Name Params override;
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_DO)
  ENGINE_GPU_DEVICE_OPS(ENGINE_GPU_DO)
#undef ENGINE_GPU_DO
  friend class RecordingList;
  std::unique_ptr<State> s_;
};

}  // namespace engine::platform::gpu
