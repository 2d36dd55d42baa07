#pragma once
// Executes a recorded frame (the render device's event list) on the GPU
// device: every command-context operation of the list in
// platform/render/context_ops.h, in the recorded order, each with one
// execution of its own (the dispatch table is made from the list, so an
// operation without an execution does not compile), and logs the sequence
// it executed with what each did.
//
// What the operations do on the device:
// - Targets (SetRenderTargets, SetRenderTargetSet, SetDepth, SetTargetLevel,
//   UnbindTargets), the pipeline (its textures, blend mode and colour
//   factors), the clear parameters, shader textures, the state stack
//   (PushState saves the draw state: targets, level, pipeline, viewport,
//   stencil state; PopState restores it), scopes, the stage stack and flag,
//   the viewport (a full-screen draw covers it, a rectangle's or strip's
//   pixels count from its corner; new targets take their whole size again),
//   the stencil state, source levels and the output selection change the
//   executor's state.
// - Clears, full-screen draws, rectangles, strips, copies, image uploads and
//   the stencil preparation run on the device (a clear without a record
//   takes the clear parameters, its depth and stencil held to the device's
//   range). Each recorded texture gets an
//   image of its size on first use (its CPU storage, when it has some,
//   uploaded; otherwise cleared to zero, a depth target to depth 1 and
//   stencil 0, with a stencil), and each mip level drawn into or read alone
//   an image of that level's size. Pipelines draw as textured screen-space
//   draws of their first texture, the only kind the events describe whole
//   (the recorder's own blit reads the same texture), but for the front
//   end's stencil preparation (pipeline 44), which marks the depth target's
//   stencil: bit k (1, 2, 4, 8, one a draw by its reference, all four for
//   option 5) where the stored depth is at least (k + 1) / 4.
// - The draws from the recorder's buffers (instanced, indexed, indirect,
//   vertex and draw-record draws), dispatches, buffer bindings and updates,
//   counters, occlusion queries and stream counts are executed without
//   effect: their buffers hold no device data and their programs no device
//   shader (each execution says why).
//
// Clear bits: 1 the colour targets, 2 the depth target, 4 its stencil.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/render_device.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

class FrameExecutor {
 public:
  // What an executed operation did.
  enum class Outcome : uint8_t {
    Drew,      // device work: a clear, draw, copy or upload
    Applied,   // a change of the executor's state
    NoEffect,  // executed as nothing: its data cannot reach the device, or it had nothing to act on
    Refused,   // the device refused its work (a lost device, no memory)
  };
  static constexpr int32_t OutcomeCount = 4;
  struct Executed {
    platform::ContextOp op = platform::ContextOp::None;
    Outcome outcome = Outcome::NoEffect;
    int32_t event = 0;  // its index in the recorded list
  };

  explicit FrameExecutor(platform::gpu::Device* device);
  ~FrameExecutor();
  FrameExecutor(const FrameExecutor&) = delete;
  FrameExecutor& operator=(const FrameExecutor&) = delete;

  // Executes the events' context operations as one GPU frame (the other
  // events, markers, acquires and job records, are the recorder's
  // bookkeeping); false when the device refused the frame.
  bool Execute(const platform::RenderEvent* events, int32_t count);

  // The last frame's operations in the order executed.
  const std::vector<Executed>& Log() const { return log_; }
  int32_t Count(Outcome outcome) const { return counts_[static_cast<int32_t>(outcome)]; }
  // Device draws of the last frame.
  int32_t Draws() const { return draws_; }
  // GPU time of the executed frames, from a timer query around each, summed
  // over the frames whose answer has come (a frame answers by a later
  // frame's Execute, once the device has finished it).
  double GpuMilliseconds() const { return gpuMilliseconds_; }
  int64_t GpuFramesTimed() const { return gpuFramesTimed_; }
  // "SetRenderTargets applied, Clear drew, ...", from the log's `first`.
  std::string Describe(int32_t first = 0, int32_t count = -1) const;
  static const char* OutcomeName(Outcome outcome);

  // The image that stands for a recorded texture's level (null before it
  // was used).
  platform::gpu::Image* ImageOf(const platform::Texture* texture, int32_t level = 0) const;
  int32_t ImageCount() const;

  // Images of textures no frame used for this many frames are destroyed
  // (their textures may be long gone; a pointer is only a key).
  static constexpr uint64_t ImageLifetime = 120;
  // Saved draw states and stage bytes beyond these are not pushed.
  static constexpr int32_t MaxStateDepth = 64;
  static constexpr int32_t MaxStageDepth = 256;

  // The executor's state, read by tests.
  int32_t ScopeDepth() const { return scopeDepth_; }
  int32_t StateDepth() const { return static_cast<int32_t>(savedStates_.size()); }

  struct DrawState {
    platform::RenderTargetSet targets;
    int32_t targetLevel = 0;
    uint32_t pipeline = 0;
    platform::PipelineOptions options;
    bool viewport = false;  // off: the whole target
    int32_t viewportBox[4] = {};  // x, y, width, height
    uint32_t stencil[3] = {0, 0xff, 0xff};  // reference, read mask, write mask
  };
  const DrawState& State() const { return state_; }

 private:
  // One execution for each operation of the list (frame_executor.cpp).
  template <platform::ContextOp Op>
  Outcome Run(const platform::RenderEvent& e);

  struct Entry {
    uint32_t serial = 0;
    uint64_t lastUsed = 0;
    std::vector<platform::gpu::Image*> levels;  // by mip level; null where never used
  };

  platform::gpu::Image* Image(const platform::Texture* texture, int32_t level = 0);
  // The image shaders read for a texture: its selected source level.
  platform::gpu::Image* SourceImage(const platform::Texture* texture);
  platform::gpu::Pipeline* PipelineFor(uint32_t blendMode, bool screen, platform::gpu::Format format);
  Outcome Draw(const float* vertices, int32_t vertexCount, bool fullscreen);
  Outcome MarkStencil();
  Outcome ClearTargets(uint32_t what, const platform::ClearRecord& clear);
  void ResetTargets();
  void DestroyEntry(Entry& entry);
  void Prune();

  platform::gpu::Device* device_;
  std::unordered_map<const platform::Texture*, Entry> images_;
  std::unordered_map<uint32_t, platform::gpu::Pipeline*> pipelines_;
  std::unordered_map<const platform::Texture*, int32_t> sourceLevels_;
  DrawState state_;
  std::vector<DrawState> savedStates_;
  std::vector<uint8_t> stages_;
  platform::ClearRecord clearParameters_;
  int32_t scopeDepth_ = 0;
  int32_t batchScopeDepth_ = 0;
  int32_t drawLayer_ = -1;
  uint32_t pipelineState_[3] = {};  // program, state word low and high
  platform::gpu::Query* timer_ = nullptr;
  bool timerPending_ = false;
  double gpuMilliseconds_ = 0.0;
  int64_t gpuFramesTimed_ = 0;
  platform::gpu::Pipeline* stencilMark_ = nullptr;
  platform::gpu::Buffer* vertices_ = nullptr;
  size_t vertexUsed_ = 0;
  std::vector<float> strip_;
  std::vector<Executed> log_;
  int32_t counts_[OutcomeCount] = {};
  int32_t draws_ = 0;
  uint64_t frame_ = 0;
};

}  // namespace engine
