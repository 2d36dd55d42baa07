#pragma once
// GPU particles run on the GPU device: a pool of particle slots with a free
// list and two live lists in device buffers, and three compute passes a
// frame. Emission takes a slot from the free list for each new particle and
// adds it to the live list; a one-thread pass sizes the simulation by that
// list; the simulation ages each live particle, gives a spent one's slot
// back and moves the others under gravity into the other live list, whose
// count is copied on the device into the instance count of the indirect
// draw and into a read-back buffer. The host reads that count one frame
// later (the frame that wrote it has finished by then): LiveCount.
//
// Spawns come from the effects' GPU emitters through FrameGpuParticleWork,
// a list the effects fill while the frame is built (they sit above this
// layer) and the frame's drawing takes.
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/math.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

struct GpuParticleSpawn {
  Float3 origin;
  Float3 velocity;
  // Each particle's velocity gets a random offset of up to this length, in
  // a direction spread evenly over the sphere (the mean stays `velocity`).
  float spread = 0.0f;
  float lifetime = 1.0f;
  float halfSize = 0.05f;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int32_t count = 0;
  uint32_t seed = 0;
};

// The frame's spawns and the pool's answer. Any thread adds; the frame's
// drawing takes them all once a frame.
struct GpuParticleWork {
  // Whether a pool runs the spawns (without one nothing is kept).
  bool collecting = false;
  // Live particles by the pool's read-back (-1 before the first).
  int32_t liveByReadBack = -1;
  void Add(const GpuParticleSpawn& spawn);
  void Take(std::vector<GpuParticleSpawn>* out);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<GpuParticleSpawn> spawns_;
};
GpuParticleWork& FrameGpuParticleWork();

class GpuParticlePool {
 public:
  static constexpr int32_t MaxSpawns = 4096;  // spawn records a frame; the rest wait for the next

  GpuParticlePool(platform::gpu::Device* device, int32_t capacity);
  ~GpuParticlePool();
  GpuParticlePool(const GpuParticlePool&) = delete;
  GpuParticlePool& operator=(const GpuParticlePool&) = delete;

  bool Ready() const { return ready_; }
  int32_t Capacity() const { return capacity_; }

  // Spawns for the next Simulate (counts below 1 are ignored). Particles
  // beyond the free slots are dropped by the device.
  void Queue(const GpuParticleSpawn& spawn);
  int32_t Queued() const { return static_cast<int32_t>(queued_.size()); }
  // Inside a frame, between passes: first takes the count the last frame
  // read back, then emits the queued spawns and steps the pool by `dt`.
  bool Simulate(float dt, const Float3& gravity);
  // A pass of its own over `colour` (depth tested against `depth` when
  // given, writing none): every live particle as a camera-facing quad,
  // added to what is there. `view` is the camera's (its inverse's rows
  // give the quads' right and up).
  bool Draw(platform::gpu::Image* colour, platform::gpu::Image* depth, const Matrix4& viewProjection,
            const Matrix4& view);
  // Outside a frame: every particle gone.
  void Clear();

  // Live particles after the last frame that has been read back (-1 until
  // one has): the frame FramesInFlight before the one simulating, which
  // has finished by then.
  int32_t LiveCount() const { return liveCount_; }
  // Outside a frame: the live particles' positions (for checks).
  std::vector<Float3> LivePositions() const;
  // Particles asked for by the spawns of the frames simulated.
  int64_t Requested() const { return requested_; }

 private:
  struct DrawPipeline {
    platform::gpu::Format colour;
    bool depth;
    platform::gpu::Pipeline* pipeline;
  };
  platform::gpu::Pipeline* DrawPipelineFor(platform::gpu::Format colour, bool depth);
  void Release();

  platform::gpu::Device* device_;
  int32_t capacity_;
  bool ready_ = false;
  platform::gpu::Buffer* particles_ = nullptr;
  platform::gpu::Buffer* free_ = nullptr;
  platform::gpu::Buffer* live_[2] = {};
  platform::gpu::Buffer* records_ = nullptr;
  platform::gpu::Buffer* arguments_ = nullptr;  // the draw's five words, then the simulation's group counts
  // The survivors' count, one per frame context: the frame that took a
  // slot has finished when the slot comes round again.
  platform::gpu::Buffer* readBack_[platform::gpu::FramesInFlight] = {};
  bool readPending_[platform::gpu::FramesInFlight] = {};
  platform::gpu::Buffer* indices_ = nullptr;
  platform::gpu::Pipeline* emit_ = nullptr;
  platform::gpu::Pipeline* sizing_ = nullptr;
  platform::gpu::Pipeline* simulate_ = nullptr;
  std::vector<DrawPipeline> drawPipelines_;
  std::vector<GpuParticleSpawn> queued_;
  int32_t current_ = 0;     // the live list the last simulation wrote
  int32_t liveCount_ = -1;
  int64_t requested_ = 0;
};

}  // namespace engine
