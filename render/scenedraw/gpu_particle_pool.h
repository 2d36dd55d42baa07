#pragma once
// GPU particles run on the GPU device: a pool of particle slots with a free
// list and two live lists in device buffers, and compute passes a frame.
// Emission takes a slot from the free list for each new particle, starts
// it as its emitter's records say (the tables below) and adds it to the
// live list; a one-thread pass sizes the simulation by that list; the
// simulation ages each live particle, gives a spent one's slot back and
// moves the others by their emitter's speed curve, force and drag, sizes
// and colours them by its curves over their life, and puts them into the
// other live list, whose count is copied on the device into the instance
// count of the indirect draw and into a read-back buffer. The host reads
// that count one frame later (the frame that wrote it has finished by
// then): LiveCount. Particles of emitters that ask to be sorted are also
// keyed by their view depth and sorted on the device (a bitonic sort),
// then drawn over the scene farthest first; soft ones fade near the
// scene's depth.
//
// Spawns come from the effects' GPU emitters through the pool's own
// GpuParticleWork, which the frame's effects target hands out
// (EffectDrawTarget::GpuParticles; the effects sit above this layer): they
// fill it while the frame is built and the pool takes it at the frame's
// drawing (TakeWork); their upload tables hand on their shadow copies the
// same way.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/math.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/pass_join.h"
#include "render/scenedraw/render_graph.h"

namespace engine {

class ParticleStepMeasure;

// The emitters' tables as the device's passes read them, in the layouts of
// the particle runtime's upload tables (which hand their shadow copies to
// the pool): the emitters' constant records, colour ramps, curve tables
// and state records.
enum class GpuParticleTable : int32_t { Constants, Ramps, Curves, States };
inline constexpr int32_t GpuParticleTableCount = 4;
inline constexpr size_t GpuParticleTableBytes[GpuParticleTableCount] = {256 * 160, 256 * 1024, 256 * 1024, 256 * 64};

// Words of an emitter's constant record (40 words) as the passes read
// them: 1-2 the speed range, 3 a spread (a random speed in any direction),
// 4-6 the force, 7 the lifetime range (two halves, low first), 8-9 the size
// range (the quad's half width, as the CPU particles' size), 12 the drag, 14 the shape (1 a shell of radii
// 20-21; 2 a box of half extents 23-25; 3 a disc of radius 23 across the
// direction, with a cone of half angle 28), 30 the colour ramp's slot, 31
// the curve tables' slot, 32-33 and 34-35 the size and speed curves'
// scale and offset over the life, 37 the draw bits. The curve tables hold
// four curves of 64 samples: the second is the size's, the third the
// speed's; the ramp 256 colours (A << 24 | R << 16 | G << 8 | B) over the
// life. A state record holds the previous and the current position (xyz
// at words 0 and 4), or in the emitter's space its rows and translation
// (words 0-11, 12-14); word 15 its bits (8: the emitter's space).
inline constexpr uint32_t GpuParticleDrawSorted = 1;  // alpha-blended, drawn back to front
inline constexpr uint32_t GpuParticleDrawSoft = 2;    // faded near the scene behind it
inline constexpr uint32_t GpuParticleLocalSpace = 8;  // state record bit

// One spawn request as the GPU emitter filled it (the 80-byte record the
// emit pass reads; words 16 and 18 name the emitter's state and constant
// records).
struct GpuParticleSpawn {
  uint32_t words[20] = {};
  int32_t Count() const { return static_cast<int32_t>(words[2]); }
};

// The frame's spawns and the pool's answer. Any thread adds; the frame's
// drawing takes them all once a frame.
struct GpuParticleWork {
  // Spawn records held at most between two takes (the rest are dropped).
  static constexpr size_t MaxHeld = 16384;
  // Live particles by the pool's read-back (-1 before the first).
  std::atomic<int32_t> liveByReadBack{-1};
  // The spawn requests the pool's last simulation emitted, and its emit
  // dispatches (one for them all, none without any).
  std::atomic<int32_t> lastRequests{0};
  std::atomic<int32_t> lastEmitDispatches{0};
  // A reset of the particle system: every particle of the pool goes at
  // the next take, before the spawns handed over with it are queued.
  std::atomic<bool> clearRequested{false};
  void Add(const GpuParticleSpawn& spawn);
  void Take(std::vector<GpuParticleSpawn>* out);
  // A table's latest bytes (copied; at most the table's size), handed to
  // the pool with the spawns.
  void SetTable(GpuParticleTable table, const void* bytes, size_t size);
  // The tables changed since the last call, uploaded into `pool`.
  void UploadTables(class GpuParticlePool* pool);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<GpuParticleSpawn> spawns_;
  std::vector<uint8_t> tables_[GpuParticleTableCount];
  bool changed_[GpuParticleTableCount] = {};
};
class GpuParticlePool {
 public:
  static constexpr int32_t MaxSpawns = 4096;  // spawn records a frame; the rest wait for the next

  GpuParticlePool(platform::gpu::Device* device, int32_t capacity);
  ~GpuParticlePool();
  GpuParticlePool(const GpuParticlePool&) = delete;
  GpuParticlePool& operator=(const GpuParticlePool&) = delete;

  bool Ready() const { return ready_; }
  int32_t Capacity() const { return capacity_; }

  // A table's bytes (at most its size), copied to the device before the
  // next passes that read it.
  bool UploadTable(GpuParticleTable table, const void* bytes, size_t size);
  // Spawns for the next Simulate (counts below 1 are ignored). Particles
  // beyond the free slots are dropped by the device.
  void Queue(const GpuParticleSpawn& spawn);
  int32_t Queued() const { return static_cast<int32_t>(queued_.size()); }
  // What the effects hand this pool, and the frame's take of it: a
  // requested clear made (outside a frame), the spawns queued, the changed
  // tables uploaded, the last count read back answered.
  GpuParticleWork& Work() { return work_; }
  void TakeWork();
  // Inside a frame, between passes: first takes the count the last frame
  // read back, then emits the queued spawns and steps the pool by `dt`
  // (`gravity` pulls every particle on top of its emitter's force), and
  // sorts the particles of sorted emitters by their depth through
  // `viewProjection`.
  bool Simulate(float dt, const Float3& gravity, const Matrix4& viewProjection = Matrix4::Identity());
  // A pass of its own over `colour`, tested against the scene's `depth`
  // when given (by the pass, or in the shader while soft particles may be
  // alive, which fade near it), writing none:
  // every live particle as a camera-facing quad, the unsorted added to
  // what is there, then the sorted laid over it farthest first. `view` is
  // the camera's (its inverse's rows give the quads' right and up), its
  // `projection` gives the depth's distances. With `measure`, the pass's
  // samples count towards the frame's measured particle step. With `join`,
  // the pass is begun and ended through it (joining the one open over the
  // same targets when no buffer barrier stands before the draws).
  bool Draw(platform::gpu::Image* colour, platform::gpu::Image* depth, const Matrix4& viewProjection,
            const Matrix4& view, const Matrix4& projection = Matrix4::Identity(),
            ParticleStepMeasure* measure = nullptr, PassJoin* join = nullptr);
  // Outside a frame: every particle gone.
  void Clear();
  // Who orders the pool's buffers: the render graph's while the pool runs
  // in a graph's passes, else the pool's own (each Simulate begins its
  // frame). Each step of Simulate and Draw names its uses to it before
  // the step's command; null: the pool's own.
  void SetOrder(BufferOrder* order) { order_ = order; }
  // What the draws read of the buffers (the effects pass declares them).
  std::vector<GraphBufferUse> DrawUses() const;

  // Live particles after the last frame that has been read back (-1 until
  // one has): the frame FramesInFlight before the one simulating, which
  // has finished by then.
  int32_t LiveCount() const { return liveCount_; }
  // Outside a frame: the live particles' positions (for checks).
  std::vector<Float3> LivePositions() const;
  // Particles asked for by the spawns of the frames simulated.
  int64_t Requested() const { return requested_; }

  // Where the live particles' quads may lie, known on the host from the
  // spawns and the records alone (no read-back, so true for the frame
  // being drawn): balls round segments in the world (the segment along
  // the pull their particles fall by), each holding every particle of an
  // emitter's spawns within ReachSpan seconds for the whole of its life
  // (its start within the record's shape, its path by the record's speed,
  // spread, speed curve, force and the world's pull, its quad by the size
  // and its curve), kept until the longest life of them has passed.
  // `ReachesWhole`: a particle may lie anywhere (a record's numbers not
  // finite, or more spawns apart than MaxReaches).
  static constexpr double ReachSpan = 0.25;
  static constexpr size_t MaxReaches = 1024;
  bool ReachesWhole() const { return wholeUntil_ > clock_; }
  void AddReaches(std::vector<EffectReach>* out) const;

  // Outside a frame, for checks: the live particles as the device holds
  // them, and the sorted draw's order (its particles' slots, first drawn
  // first, with their keys).
  struct LiveParticle {
    int32_t slot;
    Float3 position;
    float age;
    float lifetime;
    float colour[4];
    float halfSize;
  };
  std::vector<LiveParticle> LiveParticles() const;
  struct SortedEntry {
    int32_t slot;
    float depth;
  };
  std::vector<SortedEntry> SortedOrder() const;

 private:
  // The draw's pipeline from the device's cache; `depthTest`: tested by the
  // pass's depth (no soft particle alive), else in the shader.
  platform::gpu::Pipeline* DrawPipelineFor(platform::gpu::Format colour, bool sorted, bool depthTest);
  uint32_t ListBase(int32_t list) const { return static_cast<uint32_t>(list) * static_cast<uint32_t>(capacity_ + 1); }
  void Release();

  BufferOrder& Order() { return order_ != nullptr ? *order_ : ownOrder_; }

  platform::gpu::Device* device_;
  int32_t capacity_;
  GpuParticleWork work_;
  BufferOrder ownOrder_;
  BufferOrder* order_ = nullptr;
  bool ready_ = false;
  platform::gpu::Buffer* particles_ = nullptr;
  // The free list, the two live lists (each a count and capacity slots)
  // and the sorted count, in one buffer.
  platform::gpu::Buffer* lists_ = nullptr;
  platform::gpu::Buffer* tables_ = nullptr;  // the four tables, then the spawn requests
  platform::gpu::Buffer* keys_ = nullptr;
  // The unsorted draw's five words, the simulation's group counts, the
  // sorted draw's five words.
  platform::gpu::Buffer* arguments_ = nullptr;
  // The survivors' count, one per frame context: the frame that took a
  // slot has finished when the slot comes round again.
  platform::gpu::Buffer* readBack_[platform::gpu::FramesInFlight] = {};
  bool readPending_[platform::gpu::FramesInFlight] = {};
  platform::gpu::Buffer* indices_ = nullptr;
  // The constant records' draw bits as last uploaded, to know whether a
  // spawn is of a sorted emitter.
  std::vector<uint32_t> drawBits_;
  std::vector<float> longestLives_;  // each record's longest lifetime
  // What the reaches read of the tables, as last uploaded: the constant
  // and state records' words, and each curve slot's largest size and
  // speed factor.
  std::vector<uint32_t> constantWords_;
  std::vector<uint32_t> stateWords_;
  std::vector<float> sizeCurveMost_;
  std::vector<float> speedCurveMost_;
  std::vector<float> speedCurveLeast_;
  // The spawns of one emitter state and record within ReachSpan: where
  // they start (a box), the fastest any of them starts, the pull they
  // began with (their record's force and the world's) and the most any
  // pull since has differed from it, the speed curve's largest and least
  // factors and the largest quad of any, the age of the oldest (no more
  // than the longest life of them), and when the last of them dies, on
  // the pool's clock.
  struct Reach {
    uint32_t state = 0, record = 0;
    double first = 0.0;  // the clock at its first spawn
    Float3 low, high;
    float speed = 0.0f, speedFactor = 0.0f, speedLeast = 0.0f, quad = 0.0f;
    Float3 pull;
    float loosePull = 0.0f;
    float halfWidth = 0.0f;  // the largest a spawn started with (the size curve scales it)
    float age = 0.0f, longest = 0.0f;
    double ends = 0.0;
  };
  void AddReach(const uint32_t* request, const Float3& gravity);
  // The live particles read their record's force and curves at each step:
  // after a new upload the reaches take the larger of the old and new.
  void WidenReaches();
  // A record's force, and its curve slot's largest speed factor (by
  // size), least speed factor and largest size factor.
  Float3 RecordForce(uint32_t record) const;
  void RecordTerms(uint32_t record, float* speedFactor, float* speedLeast, float* sizeFactor) const;
  std::vector<Reach> reaches_;
  double clock_ = 0.0;          // the steps' seconds summed
  double wholeUntil_ = -1.0;    // ReachesWhole until the clock passes this
  // Seconds in which soft particles may still live: while there are, the
  // draws test the scene's depth in the shader (which fades them), else
  // the pass's depth test does it (cheaper a fragment).
  float softTime_ = 0.0f;
  // Frames left in which sorted particles may live (counted down; a
  // sorted spawn or a sorted count read back sets it again).
  int32_t sortFrames_ = 0;
  // Sorted particles spawned in the frames the read-back has not seen yet
  // (this frame's last): with the count read back, the most that can be
  // keyed, so the sort covers the next power of two, not all its room.
  int64_t sortedSpawned_[platform::gpu::FramesInFlight + 1] = {};
  // The room of the sort keys: the power of two that holds every slot of
  // the pool, so each live particle of a sorted emitter is keyed and drawn.
  uint32_t sortCapacity_ = 0;
  uint32_t sortSize_ = 0;  // the keys the last sort ordered (and the sorted draw reads)
  std::vector<GpuParticleSpawn> queued_;
  int32_t current_ = 0;     // the live list the last simulation wrote
  int32_t liveCount_ = -1;
  int32_t sortedCount_ = 0;
  int64_t requested_ = 0;
};

}  // namespace engine
