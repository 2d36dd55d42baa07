#include "world/timeline/timeline_task.h"

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "world/timeline/channel_hub_job.h"
#include "world/timeline/timeline_controller.h"

namespace engine {

namespace {

TimelineTask* g_task = nullptr;

void UpdateController(TimelineController* controller) { controller->Update(FrameDeltaTime); }

void JoinTask(TimelineController* controller) {
  if (g_task != nullptr) g_task->Add(controller);
}
// Out of the task at once: a posted removal would name freed memory.
void LeaveTask(TimelineController* controller) {
  if (g_task != nullptr) g_task->Forget(controller);
}

}  // namespace

TimelineTask::TimelineTask() : ObjectRegistry<TimelineController>(&UpdateController, "", 1) {
  RunFirstOnMainThread();
  // Advance adds the frame's delta on every call: the task must run exactly
  // once per frame.
  BroadcastSlot2(true);
}

void TimelineTask::AddFrameDependencies() {
  if (BitChannelHubJob* hubJob = GetBitChannelHubJob()) DependOn(hubJob);
  // The engine's shared job reads what the controllers stepped.
  if (ReplicatedJob* shared = GetSharedReplicatedJob()) shared->DependOnReplicated(*this);
}

TimelineComponentJob::TimelineComponentJob()
    : ObjectRegistry<TimelineFrameComponent>(&TimelineFrameComponent::Update, "", -1) {}

void TimelineComponentJob::AddFrameDependencies() {
  if (FrameUpdateNode != nullptr) DependOn(FrameUpdateNode);
}

TimelineTask* GetTimelineTask() { return g_task; }
void SetTimelineTask(TimelineTask* task) {
  g_task = task;
  if (task != nullptr) {
    TimelineController::SetLifetimeHooks(&JoinTask, &LeaveTask);
  } else {
    TimelineController::SetLifetimeHooks(nullptr, nullptr);
  }
}

}  // namespace engine
