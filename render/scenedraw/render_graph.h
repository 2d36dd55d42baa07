#pragma once
// A frame's passes over the GPU device as a small graph. Targets are named
// by the front end's pool pairs (usage flags, target id) and described by
// their format, their size (the render size, the output size or a fixed
// one) and their levels; the graph owns their images, in
// a pool reused across frames by description (an image left unused for
// UnusedFrames frames is freed, a size change makes images of the new
// size). A pass names what enables it (front end steps, any of them; none:
// always), the targets it writes (as colour or depth attachments, by the
// target's format), the ones it samples and its own scratch images, and a
// body that records its device work.
//
// Each frame: BeginFrame, the steps seen (NoteStep, from any thread: the
// front end's steps may come from its workers), the passes in their
// declared order (AddPass), Compile and Execute. Compile keeps the enabled
// passes, drops a pass that reads a target no kept pass before it wrote
// (logged, the frame goes on without it; a kept target's image, which
// holds what an earlier frame wrote, counts as written) and then, from the last pass
// back, every pass whose writes no later kept pass reads and that neither
// writes the frame's output nor is marked as writing outside the graph;
// it gives each written target an image and orders the transitions each
// target needs before the passes that use it (attachment writes to
// sampled reads, depth writes to depth reads, and back; a target a pass
// both reads and writes to a layout that serves both); a target written
// by no kept pass has no image that frame. Execute issues
// those transitions through the device and runs the bodies in order.
//
// The graph alone moves its images between layouts: they are made with
// the device's ExplicitLayouts usage, so the device's passes, draws and
// copies use them where the graph put them and move them nowhere. A pass
// body therefore uses a target only as its pass declares: sampled (a
// sampled depth may also be tested against, never written), drawn into,
// or, declared both, either. Imported images stay their owner's, moved by
// the device on each use.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/render/vulkan/vulkan_device.h"
#include "render/frame/render_modules.h"

namespace engine {

// A target by the front end's pool pair.
struct GraphTarget {
  uint32_t usage = 0;
  uint32_t id = 0;
  bool operator==(const GraphTarget& other) const { return usage == other.usage && id == other.id; }
  bool operator!=(const GraphTarget& other) const { return !(*this == other); }
};

enum class GraphSize : uint8_t { Render, Output, Fixed };

struct GraphTargetDesc {
  platform::gpu::Format format = platform::gpu::Format::Rgba8;
  GraphSize size = GraphSize::Output;
  int32_t width = 0;  // GraphSize::Fixed only
  int32_t height = 0;
  int32_t levels = 1;
  const char* name = "";
  // The render or output size divided by this in each direction, rounded
  // up (a half-size image: 2); 1 to 16.
  int32_t divide = 1;
  // Its image is its own and kept across frames (never another target's
  // through the pool, never freed as unused, remade only for a new
  // description; ReleaseTarget frees it): a pass may read it in a frame no
  // pass wrote it, finding what an earlier frame left there, and ImageOf
  // gives it in every frame once made.
  bool kept = false;
};

// A buffer's use by a pass, or by a step of its body: BufferUse bits.
struct GraphBufferUse {
  platform::gpu::Buffer* buffer = nullptr;
  uint32_t use = 0;
};

// The device buffers the graph orders (the GPU particles' lists, arguments
// and keys), through a frame: a read waits for the buffer's last write
// unless a read of the same kind already waited for it (a barrier makes a
// write visible only to the uses it names), a write waits for the last
// write and every read since; a read after reads waits for nothing. The
// frame's start waits for the frame before, so a frame begins with nothing
// pending; a buffer first seen waits once for any write, which hands it to
// this order (the device adds no barrier of its own for it from then on).
// A pass's declared uses are met before its body; a body with steps of its
// own (a dispatch that reads what the one before wrote) names each step's
// uses with Use before issuing it.
class BufferOrder {
 public:
  explicit BufferOrder(platform::gpu::Device* device) : device_(device) {}
  void BeginFrame();
  // Issues the one barrier these uses need (none when none does); false
  // when the device refused it.
  bool Use(const GraphBufferUse* uses, int32_t count);
  bool Use(std::initializer_list<GraphBufferUse> uses) {
    return Use(uses.begin(), static_cast<int32_t>(uses.size()));
  }
  // Whether Use of these would issue a barrier (which no pass may hold).
  bool Waits(const GraphBufferUse* uses, int32_t count) const;
  // The pass the next barriers are issued for (-1: none), for Issued.
  void SetPass(int32_t pass) { pass_ = pass; }
  struct Barrier {
    int32_t pass = -1;
    const platform::gpu::Buffer* buffer = nullptr;
    uint32_t before = 0, after = 0;
  };
  // The frame's barriers, as decided (a suppressed one among them).
  const std::vector<Barrier>& Issued() const { return issued_; }
  // Test hooks: this buffer's barriers, or all, are decided but not issued.
  void Suppress(const platform::gpu::Buffer* buffer) { suppressed_ = buffer; }
  void SuppressAll(bool suppress) { suppressAll_ = suppress; }

 private:
  struct Tracked {
    const platform::gpu::Buffer* buffer = nullptr;
    uint32_t written = 0;  // the use that last wrote it this frame
    uint32_t visible = 0;  // the uses that have waited for that write
    uint32_t read = 0;     // the reads since that write
  };
  // What a use of the buffer waits for (none: 0).
  static uint32_t Before(const Tracked& tracked, uint32_t use);
  platform::gpu::Device* device_;
  std::vector<Tracked> tracked_;
  std::vector<Barrier> issued_;
  std::vector<platform::gpu::Buffer*> buffers_;  // one call's
  std::vector<uint32_t> before_, after_;
  const platform::gpu::Buffer* suppressed_ = nullptr;
  bool suppressAll_ = false;
  int32_t pass_ = -1;
};

struct GraphPass {
  const char* name = "";
  std::vector<RenderStep> steps;      // enabled by any of these seen this frame; none: always
  std::vector<GraphTarget> writes;    // as attachments (colour or depth, by the target's format)
  std::vector<GraphTarget> reads;     // sampled (or copied from)
  // Of `writes`, those drawn over: what an earlier pass of the frame wrote
  // there stays (they count as read for the ordering and the dropping,
  // and stay attachments).
  std::vector<GraphTarget> loads;
  // The pass's own images: written and then sampled within its body (a
  // copy into one, or a draw, then a draw that samples it), nothing before
  // it need have written them; both uses at once (Sampled with a target).
  std::vector<GraphTarget> scratch;
  bool external = false;              // also writes images outside the graph: never dropped as unread
  // The device buffers it uses and how, met before its body (a pass whose
  // writes are buffers only is `external`: nothing the graph reads).
  std::vector<GraphBufferUse> buffers;
  std::function<void()> body;
};

// The steps seen: a bit a step, set from any thread.
class RenderStepSet {
 public:
  static constexpr int32_t Bits = 256;
  void Note(RenderStep step);
  bool Has(RenderStep step) const;
  bool Empty() const;
  void Clear();
  // The steps noted, and none from then on (each word swapped at once: a
  // step noted meanwhile is in the one or the other).
  RenderStepSet Take();
  // A copy (not atomic as a whole: taken between frames).
  RenderStepSet(const RenderStepSet& other);
  RenderStepSet& operator=(const RenderStepSet& other);
  RenderStepSet() = default;

 private:
  std::array<std::atomic<uint64_t>, Bits / 64> words_{};
};

class RenderGraph {
 public:
  static constexpr int32_t MaxTargets = 64;
  static constexpr int32_t MaxPasses = 48;
  static constexpr uint64_t UnusedFrames = 60;

  explicit RenderGraph(platform::gpu::Device* device);
  ~RenderGraph();
  RenderGraph(const RenderGraph&) = delete;
  RenderGraph& operator=(const RenderGraph&) = delete;

  // A target known to the graph (a new description of a known pair
  // replaces the old from the next compile); false past MaxTargets or for
  // a fixed size below 1 or levels outside 1..16.
  bool DeclareTarget(GraphTarget target, const GraphTargetDesc& desc);
  // This frame's image of a target that someone else owns (made by them,
  // kept across frames by them, without ExplicitLayouts: the device moves
  // it on each use, the graph never); from BeginFrame to the frame's end.
  bool ImportImage(GraphTarget target, platform::gpu::Image* image);
  // The target the window and the frame files take: a pass that writes it
  // is never dropped.
  void SetFrameOutput(GraphTarget target) { frameOutput_ = target; }
  GraphTarget FrameOutput() const { return frameOutput_; }
  // The sizes the size classes stand for; a change frees the images of
  // the old sizes. False for a size below 1.
  bool SetSizes(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth, int32_t outputHeight);
  // Makes the images of these targets now (what a frame then finds in the
  // pool); false when the device refuses one.
  bool MakeImages(const std::vector<GraphTarget>& targets);

  // ---- a frame ----------------------------------------------------------
  void BeginFrame();
  void NoteStep(RenderStep step) { steps_.Note(step); }
  // The steps seen since the last TakeSteps, and none from then on.
  RenderStepSet TakeSteps();
  // Whether the front end's steps decide the frames' passes (its step
  // modules hand them on): a frame's passes are then those its noted steps
  // enable, none when none was noted. Otherwise a frame with none noted
  // runs every pass.
  void DriveBySteps(bool driven) { stepDriven_.store(driven, std::memory_order_release); }
  bool StepDriven() const { return stepDriven_.load(std::memory_order_acquire); }
  // Enables the frame's passes by these steps (default: every pass runs).
  void EnableSteps(const RenderStepSet& steps) {
    frameSteps_ = steps;
    allSteps_ = false;
  }
  // False (logged) past MaxPasses, or for a pass naming an undeclared target.
  bool AddPass(GraphPass pass);
  // False when no pass is left (nothing to execute).
  bool Compile();
  // Issues the transitions and runs the kept passes; false when the device
  // refused a transition (the passes after it do not run).
  bool Execute();
  // Test hook: Execute issues none of its transitions and its buffer order
  // none of its barriers (what a graph that lost its barriers would record;
  // the validation layer reports the images used in layouts nothing moved
  // them to, its synchronization checks the buffers used unordered).
  void SuppressBarriers(bool suppress) {
    suppressBarriers_ = suppress;
    buffers_.SuppressAll(suppress);
  }
  // Test hook: Execute issues none of this target's transitions (a pass
  // that uses it without the graph's move; none: every target moved again).
  void SuppressBarriersOf(GraphTarget target) { suppressedTarget_ = target; }
  // The order of the device buffers the passes use (their barriers, the
  // frame's; the bodies' steps name their uses through it).
  BufferOrder& Buffers() { return buffers_; }
  const BufferOrder& Buffers() const { return buffers_; }

  // ---- what the last frame did ------------------------------------------
  struct Transition {
    int32_t pass = 0;  // before this kept pass (its index among the added)
    GraphTarget target;
    uint32_t use = 0;  // platform::gpu::ImageUsage: Sampled, ColourTarget, DepthTarget, or Sampled with a target
  };
  const std::vector<Transition>& Transitions() const { return transitions_; }
  // The added passes' names by what became of them.
  std::vector<std::string> Kept() const;
  std::vector<std::string> Dropped() const;   // enabled, but nothing read what they wrote
  std::vector<std::string> Refused() const;   // read a target nothing wrote this frame
  bool Ran(const char* name) const;
  // The image of a target this frame (null: not written this frame).
  platform::gpu::Image* ImageOf(GraphTarget target) const;
  // Whether a kept pass wrote the frame's output this frame.
  bool OutputWritten() const;
  // Images made over the graph's life and held now.
  int64_t ImagesMade() const { return imagesMade_; }
  int32_t ImagesHeld() const { return static_cast<int32_t>(pool_.size()); }
  // Frees every image but the kept targets' (the next frame makes them
  // again).
  void ReleaseImages();
  // Frees a kept target's image (the next write makes it again).
  void ReleaseTarget(GraphTarget target);

 private:
  enum class Fate : uint8_t { Disabled, Kept, Dropped, Refused };
  struct Declared {
    GraphTarget target;
    GraphTargetDesc desc;
    platform::gpu::Image* image = nullptr;  // this frame's
    platform::gpu::Image* imported = nullptr;
    platform::gpu::Image* kept = nullptr;  // a kept target's own
    int32_t keptLevels = 0;
  };
  struct Pooled {
    platform::gpu::Format format;
    int32_t width = 0, height = 0, levels = 1;
    GraphSize size = GraphSize::Fixed;
    int32_t divide = 1;
    platform::gpu::Image* image = nullptr;
    uint64_t lastFrame = 0;
    GraphTarget last;  // the target it stood for last
    bool taken = false;
  };
  int32_t Find(GraphTarget target) const;
  void Resolve(const GraphTargetDesc& desc, int32_t* width, int32_t* height) const;
  platform::gpu::Image* Take(Declared& declared);
  bool Enabled(const GraphPass& pass) const;
  void Prune();
  // The added passes' names that met this fate, in their order.
  std::vector<std::string> NamesOf(Fate fate) const;

  platform::gpu::Device* device_;
  std::vector<Declared> targets_;
  std::vector<Pooled> pool_;
  std::vector<GraphPass> passes_;
  std::vector<Fate> fates_;
  std::vector<Transition> transitions_;
  BufferOrder buffers_;
  std::vector<std::string> lastRefused_;  // logged when they were refused, not again while they stay so
  GraphTarget frameOutput_;
  RenderStepSet steps_;
  RenderStepSet frameSteps_;
  bool allSteps_ = true;
  bool suppressBarriers_ = false;
  GraphTarget suppressedTarget_{~0u, ~0u};
  std::atomic<bool> stepDriven_{false};
  int32_t renderWidth_ = 0, renderHeight_ = 0, outputWidth_ = 0, outputHeight_ = 0;
  uint64_t frame_ = 0;
  int64_t imagesMade_ = 0;
};

}  // namespace engine
