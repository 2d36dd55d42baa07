#include "effects/runtime/flare_frame.h"

#include <algorithm>
#include <cmath>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_node.h"
#include "effects/runtime/entry_table_instance.h"
#include "effects/runtime/flare_manager.h"
#include "render/frame/renderer.h"
#include "render/frame/view_set.h"
#include "render/scenedraw/effect_draws.h"
#include "engine/hook_directory.h"

namespace engine {

// ----- the update job --------------------------------------------------------------

FlareUpdateJob::FlareUpdateJob(ThreadPool* pool) : pool_(pool) {
  for (Node& node : nodes_) node.job = this;
}

FlareUpdateJob::~FlareUpdateJob() { Wait(); }

void FlareUpdateJob::Node::Run() {
  FlareUpdateJob* owner = job;
  if (owner->manager_ == nullptr) return;
  const int32_t updated =
      owner->manager_->UpdateInstances(owner->views_, &owner->counter_, owner->frameTime_, owner->frameCounter_);
  owner->updated_.fetch_add(updated, std::memory_order_acq_rel);
}

void FlareUpdateJob::Submit(FlareManager* manager, const FlareViewSet& views, float frameTime, uint32_t frameCounter) {
  Wait();
  manager_ = manager;
  views_ = views;
  frameTime_ = frameTime;
  frameCounter_ = frameCounter;
  counter_ = 0;
  updated_.store(0, std::memory_order_release);
  ThreadPool* pool = pool_ != nullptr ? pool_ : WorkerPool;
  const int32_t workers = pool != nullptr ? pool->GetWorkerCount() : 0;
  if (manager == nullptr || workers < 1) {
    // No workers: the submitting thread is the job's one worker.
    workers_ = 1;
    nodes_[0].Run();
    return;
  }
  workers_ = std::min(workers, MaxWorkers);
  submittedTo_ = pool;
  CoreJobNode* batch[MaxWorkers];
  for (int32_t i = 0; i < workers_; ++i) {
    nodes_[i].Reset();
    batch[i] = &nodes_[i];
  }
  // Released together: one wake-up call for all the sleeping workers, where
  // one submission after another woke them one by one and the last started
  // tens of microseconds after the first.
  const int32_t accepted = pool->SubmitAll(batch, workers_);
  if (accepted < workers_) {
    for (int32_t i = 0; i < workers_; ++i) {
      if (nodes_[i].submitted == 0) nodes_[i].Run();  // refused: its share is done here, so no flare waits
    }
  }
  pending_ = accepted > 0;
}

void FlareUpdateJob::Wait() {
  if (!pending_) return;
  for (int32_t i = 0; i < workers_; ++i) {
    if (nodes_[i].submitted != 0) submittedTo_->WaitForNode(&nodes_[i]);
  }
  pending_ = false;
}

// ----- views -----------------------------------------------------------------------

FlareView FlareViewOf(const ViewRecord& view, int32_t index, int32_t targetHeight) {
  FlareView out;
  out.index = index == 1 ? 1 : 0;
  out.flags = view.viewFlags;
  const CameraBlock& camera = view.camera;
  out.position = camera.position;
  // The view matrix's third column is the camera's facing in the world.
  Float3 forward{camera.viewMatrix.m[0][2], camera.viewMatrix.m[1][2], camera.viewMatrix.m[2][2]};
  const float length = Length(forward);
  forward = length > 0.0f && std::isfinite(length) ? forward * (1.0f / length) : Float3{0.0f, 0.0f, 1.0f};
  out.forward = forward;
  out.offsetDirection = forward;
  if (camera.farDistance > 0.0f) out.farDistance = camera.farDistance;
  out.viewProjection = camera.viewProjection;
  // A world size at a distance in pixels: size / (distance x tan(fov / 2)) x height / 2.
  const float halfAngle = 0.5f * (camera.fieldOfView > 0.0f ? camera.fieldOfView : 1.0471976f);
  out.sizeFactor = 1.0f;
  out.distanceScale = std::tan(halfAngle);
  out.pixelFactor = 0.5f * static_cast<float>(std::max(targetHeight, 1));
  return out;
}

// The entry table modules sit where a flare that follows the view would (along
// its offset direction, at that fraction of its far distance) and size their
// visibility area from the view's pixels per world unit at unit distance.
EntryTableView EntryTableViewOf(const FlareView& view, uint32_t frame) {
  EntryTableView out;
  out.cameraPosition = view.position;
  out.viewProjection = view.viewProjection;
  out.placementDirection = view.offsetDirection;
  out.placementDistance = view.farDistance * FlareViewOffsetFraction;
  const float perUnit =
      view.pixelFactor * view.sizeFactor / (view.distanceScale > 0.0f ? view.distanceScale : 1.0f);
  out.areaSize = Float2{perUnit, perUnit};
  out.frame = frame;
  return out;
}

// ----- the modules -----------------------------------------------------------------

FlareRenderModules::FlareRenderModules(RenderModules* next, ThreadPool* pool) : next_(next), job_(pool) {}

FlareRenderModules::~FlareRenderModules() { job_.Wait(); }

int32_t FlareRenderModules::ViewIndex(const Renderer& renderer, const ViewRecord* view) const {
  const ViewSet* set = renderer.Views();
  if (set == nullptr || view == nullptr || view < set->views || view >= set->views + ViewSet::Capacity) return -1;
  const int32_t index = static_cast<int32_t>(view - set->views);
  return index < 2 ? index : -1;
}

void FlareRenderModules::Prepare(Renderer& renderer) {
  ++counts_.frames;
  jobThisFrame_ = false;
  counts_.updated = 0;
  counts_.workers = 0;
  for (ViewCounts& view : counts_.views) view = ViewCounts{};
  FlareManager* manager = GetFlareManager();
  if (manager == nullptr) return;
  job_.Wait();  // a round no view awaited still owns the batches
  manager->ResetQuadBatches();
  views_ = FlareViewSet{};
  views_.count = 0;
  if (const ViewSet* set = renderer.Views()) {
    const int32_t height = renderer.OutputHeight();
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(set->viewCount), 2);
    for (int32_t i = 0; i < n; ++i) views_.views[i] = FlareViewOf(set->views[i], i, height);
    views_.count = n;
  }
  // The entry table modules take each view once a frame, as the flares do.
  for (int32_t i = 0; i < views_.count; ++i) UpdateEntryTableViews(EntryTableViewOf(views_.views[i], counts_.frames));
  if (TestGlobalFlags(FrameModeReduced) != 0) return;
  job_.Submit(manager, views_, FrameDeltaTime, counts_.frames);
  jobThisFrame_ = true;
}

FlareRenderModules::FrameCounts FlareRenderModules::LastFrame() {
  job_.Wait();
  counts_.updated = jobThisFrame_ ? job_.Updated() : 0;
  counts_.workers = jobThisFrame_ ? job_.Workers() : 0;
  if (FlareManager* manager = GetFlareManager(); manager != nullptr && !detached_) {
    for (int32_t v = 0; v < 2; ++v) counts_.views[v].queried = manager->CountQueried(v, counts_.frames, QueryWindow);
  }
  return counts_;
}

void FlareRenderModules::Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) {
  FlareManager* manager = detached_ ? nullptr : GetFlareManager();
  if (manager != nullptr) {
    switch (step) {
      case RenderStep::ViewPreparation:
        Prepare(renderer);
        break;
      case RenderStep::PostColour: {
        const int32_t v = ViewIndex(renderer, args.view);
        if (v < 0 || v >= views_.count) break;
        job_.Wait();  // the quads and records are the job's until it ends
        ViewCounts& counts = counts_.views[v];
        counts.readBack += manager->ReadOcclusionResults(views_.views[v], GetEffectDrawTarget());
        counts.drawn += manager->TakeQuadBatches(views_.views[v]);
        // Each view's flares go to the GPU frame for that view, which draws
        // their sprites.
        manager->AddToFrame(views_.views[v], GetEffectDrawTarget());
        break;
      }
      case RenderStep::PostOutput: {
        const int32_t v = ViewIndex(renderer, args.view);
        if (v < 0 || v >= views_.count) break;
        job_.Wait();
        const int32_t width = args.target != nullptr ? args.target->Width() : renderer.OutputWidth();
        const int32_t height = args.target != nullptr ? args.target->Height() : renderer.OutputHeight();
        counts_.views[v].issued +=
            manager->IssueOcclusionQueries(GetEffectDrawTarget(), views_.views[v], width, height, counts_.frames);
        break;
      }
      default:
        break;
    }
  }
  (next_ != nullptr ? next_ : &plain_)->Step(renderer, step, args);
}

// ----- installation ----------------------------------------------------------------

namespace {

struct InstalledFlares {
  Renderer* renderer = nullptr;
  RenderModules* previous = nullptr;
  FlareRenderModules* modules = nullptr;
};
InstalledFlares g_installed;

}  // namespace

bool InstallFlareRendering(Renderer* renderer, ThreadPool* pool) {
  if (renderer == nullptr || g_installed.modules != nullptr) return false;
  InstalledFlares installed;
  installed.renderer = renderer;
  installed.previous = renderer->Modules();
  installed.modules = new FlareRenderModules(installed.previous, pool);
  // The answers steer the frame's sequence; the modules in front keep the
  // ones the renderer had.
  installed.modules->answers = installed.previous->answers;
  renderer->SetModules(installed.modules);
  g_installed = installed;
  return true;
}

void RemoveFlareRendering() {
  InstalledFlares installed = g_installed;
  if (installed.modules == nullptr) return;
  g_installed = InstalledFlares{};
  installed.modules->Job().Wait();
  if (installed.renderer->Modules() == installed.modules) {
    installed.renderer->SetModules(installed.previous);
    delete installed.modules;
  } else {
    // Modules installed after these still hand their steps on to them: they
    // stay, passing the steps on and doing nothing more.
    installed.modules->Detach();
  }
}

FlareRenderModules* InstalledFlareModules() { return g_installed.modules; }
ENGINE_HOOK_SLOT(FlareRenderModules, "flare module", g_installed.modules != nullptr);

}  // namespace engine
