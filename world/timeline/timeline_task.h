#pragma once
// The timeline module's per-frame jobs: the timeline task, which updates
// every live timeline controller once per frame on the main thread after
// the channel hub's job, and the component jobs, which update the module's
// entity support components on the workers after the frame's update node.
// Controllers join the task when they are made and leave it when they go;
// components are added and removed by their owners.
#include "core/jobs/object_list_job.h"

namespace engine {

class TimelineController;

// What a component job updates: an entity support component of the module.
class TimelineFrameComponent {
 public:
  virtual ~TimelineFrameComponent() = default;
  virtual void Update() = 0;
};

class TimelineTask : public ObjectRegistry<TimelineController> {
 public:
  // One instance, on the main-thread queue.
  TimelineTask();
  // After the posted changes: the task runs after the hub's job, when a hub
  // exists, and the engine's shared job, when there is one, after the task.
  void AddFrameDependencies() override;
};

class TimelineComponentJob : public ObjectRegistry<TimelineFrameComponent> {
 public:
  // One instance per worker.
  TimelineComponentJob();
  void AddFrameDependencies() override;
};
using ModuleUpdateGroup = TimelineComponentJob;  // a module update group: an object list with a member update

// The module's task while the module runs, else null. Setting it makes new
// controllers join it (posted) and going ones leave it (at once).
TimelineTask* GetTimelineTask();
void SetTimelineTask(TimelineTask* task);

}  // namespace engine
