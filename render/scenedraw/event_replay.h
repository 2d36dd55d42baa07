#pragma once
// Plays a recorded frame (the render device's event list) on the GPU
// device: the targets set, their clears, the pipelines' textures, blend
// modes and colour factors, full-screen draws, rectangles, strips and
// copies. Each recorded texture gets an image of its size on first use
// (its CPU storage, when it has some, uploaded; a depth target with a
// stencil); pipelines are drawn as textured screen-space draws, the only
// kind the events describe whole, but for the front end's stencil
// preparation (pipeline 44), which marks the depth target's stencil: bit k
// (1, 2, 4, 8, one a draw by its reference, all four for option 5) where the
// stored depth is at least (k + 1) / 4. Dispatches and the draws from
// buffers (instanced, indexed, indirect) are not played: their buffers
// hold no device data.
//
// Clear bits: 1 the colour targets, 2 the depth target, 4 its stencil.
#include <cstdint>
#include <unordered_map>

#include "platform/render/render_device.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

class EventReplay {
 public:
  explicit EventReplay(platform::gpu::Device* device);
  ~EventReplay();
  EventReplay(const EventReplay&) = delete;
  EventReplay& operator=(const EventReplay&) = delete;

  // Plays the events as one GPU frame; false when the device refused it.
  bool Play(const platform::RenderEvent* events, int32_t count);
  // The image that stands for a recorded texture (null before it was used).
  platform::gpu::Image* ImageOf(const platform::Texture* texture) const;
  int32_t Draws() const { return draws_; }

 private:
  platform::gpu::Image* Image(const platform::Texture* texture);
  platform::gpu::Pipeline* PipelineFor(uint32_t blendMode, bool screen);
  void Draw(const float* vertices, int32_t vertexCount, bool fullscreen);
  void MarkStencil();

  platform::gpu::Device* device_;
  std::unordered_map<const platform::Texture*, platform::gpu::Image*> images_;
  std::unordered_map<const platform::Texture*, uint32_t> serials_;
  std::unordered_map<uint32_t, platform::gpu::Pipeline*> pipelines_;
  platform::RenderTargetSet targets_;
  platform::PipelineOptions options_;
  uint32_t pipeline_ = 0;
  platform::gpu::Pipeline* stencilMark_ = nullptr;
  platform::gpu::Buffer* vertices_ = nullptr;
  size_t vertexUsed_ = 0;
  int32_t draws_ = 0;
};

}  // namespace engine
