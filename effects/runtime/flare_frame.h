#pragma once
// Flares in frame rendering. FlareRenderModules go in front of the
// renderer's modules (as the particles' do) and answer three steps with the
// flare manager's frame, handing every step on to the modules behind them:
//   view preparation (once a frame)  the quad batches reset, the update
//                                    job's counter reset and the job
//                                    submitted on the workers (none in the
//                                    reduced frame mode; frame time 0 in
//                                    the frozen ones)
//   post colour (per view)           the job awaited, the occlusion results
//                                    read back, the quads counted and the
//                                    screen-effect set handed over, and
//                                    the flares issued to the effects'
//                                    draw target, whose device draws
//                                    their sprites
//   post output (per view)           the occlusion queries of the records
//                                    the update asked to measure, handed
//                                    to the effects' draw target, whose
//                                    device measures them
// The queries of a frame are read back in the next one (results come a
// frame late), which is why the read-back step comes first in the view.
// Views 0 and 1 of the view set are the flares' two views. Without a flare
// manager the steps only pass on.
#include <atomic>
#include <cstdint>

#include "effects/runtime/flares.h"
#include "engine/jobs/core_job.h"
#include "render/frame/render_modules.h"

namespace engine {
class Renderer;
class ThreadPool;
struct ViewRecord;
struct EntryTableView;

class FlareManager;

// The flare update job: up to MaxWorkers nodes on a pool, each running
// FlareManager::UpdateInstances over one shared counter, so every flare is
// updated by exactly one of them.
class FlareUpdateJob {
 public:
  static constexpr int32_t MaxWorkers = 8;

  // `pool` null: the job system's worker pool when the job is submitted;
  // without one the job runs on the submitting thread.
  explicit FlareUpdateJob(ThreadPool* pool = nullptr);
  ~FlareUpdateJob();
  FlareUpdateJob(const FlareUpdateJob&) = delete;
  FlareUpdateJob& operator=(const FlareUpdateJob&) = delete;

  // One round: the counter reset and the nodes submitted (a round still
  // running is awaited first). The views are copied.
  void Submit(FlareManager* manager, const FlareViewSet& views, float frameTime, uint32_t frameCounter);
  // Returns once the round has run (nothing pending: at once). A worker of
  // the pool runs queued work meanwhile.
  void Wait();
  bool Pending() const { return pending_; }

  // Of the last round: the nodes it ran on and the flares they updated.
  int32_t Workers() const { return workers_; }
  int32_t Updated() const { return updated_.load(std::memory_order_acquire); }

 private:
  // Each on lines of its own: the workers that run them write their state.
  struct alignas(64) Node : CoreJobNode {
    FlareUpdateJob* job = nullptr;
    void Run() override;
  };

  ThreadPool* pool_;
  ThreadPool* submittedTo_ = nullptr;
  Node nodes_[MaxWorkers];
  int32_t workers_ = 0;
  bool pending_ = false;
  FlareManager* manager_ = nullptr;
  FlareViewSet views_;
  float frameTime_ = 0.0f;
  uint32_t frameCounter_ = 0;
  // Apart from the views every worker reads for every flare: each claim
  // writes the counter's line.
  alignas(64) int32_t counter_ = 0;
  std::atomic<int32_t> updated_{0};
};

// The flare view of a frame view: its index (0 or 1), flag word (bit 20:
// the view renders flares), camera position, facing, far distance and
// view-projection, and the pixel scale of a target `targetHeight` high.
FlareView FlareViewOf(const ViewRecord& view, int32_t index, int32_t targetHeight);
// What the entry table modules take of the same view (see the source).
EntryTableView EntryTableViewOf(const FlareView& view, uint32_t frame);

class FlareRenderModules : public RenderModules {
 public:
  explicit FlareRenderModules(RenderModules* next = nullptr, ThreadPool* pool = nullptr);
  ~FlareRenderModules() override;
  void Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) override;

  // Queries are spread over at most this many frames.
  static constexpr uint32_t QueryWindow = 6;
  // What the last frame did: flares updated and the job's nodes; per view
  // the queries issued and read back, the quads drawn, and the flares
  // measured by a query within the last QueryWindow frames.
  struct ViewCounts {
    int32_t issued = 0;
    int32_t readBack = 0;
    int32_t drawn = 0;
    int32_t queried = 0;
  };
  struct FrameCounts {
    uint32_t frames = 0;
    int32_t updated = 0;
    int32_t workers = 0;
    ViewCounts views[2];
  };
  // Settles the last frame's counts (waits for its job).
  FrameCounts LastFrame();
  FlareUpdateJob& Job() { return job_; }
  // Passes every step on and does nothing itself (after its removal while
  // other modules still stood in front of it).
  void Detach() { detached_ = true; }

 private:
  void Prepare(Renderer& renderer);
  int32_t ViewIndex(const Renderer& renderer, const ViewRecord* view) const;

  RenderModules plain_;
  RenderModules* next_;
  FlareUpdateJob job_;
  FlareViewSet views_;
  FrameCounts counts_;
  bool jobThisFrame_ = false;
  bool detached_ = false;
};

// The flares in a renderer that already runs: FlareRenderModules in front
// of its modules, which keep getting every step. False without a renderer
// (the flare module still starts) or when flares are in one already.
bool InstallFlareRendering(Renderer* renderer, ThreadPool* pool = nullptr);
// The renderer's previous modules back (the job awaited first).
void RemoveFlareRendering();
FlareRenderModules* InstalledFlareModules();

}  // namespace engine
