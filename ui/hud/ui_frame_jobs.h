#pragma once
// The UI's per-frame jobs and the map HUD's start-up globals:
//   UiUpdateJob         main-thread queue: clears pause bit 1 of the UI
//                       manager, updates the views (widgets included), then
//                       advances them, by the frame's delta time, then the
//                       per-frame views and the active hosted views; it runs
//                       after the scene-view job when one exists, else after
//                       the frame-rendering node;
//   UiSceneViewLateJob  the scene-view update of the first target;
//   UiRenderJob         draws the UI views, the per-frame views and the
//                       active hosted views (RenderUiViews).
// The frame runner submits the late job and the render job after it
// (LinkUiFrameJobs); their pointers are published at start-up.
#include <cstdint>

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

class UiUpdateJob : public JobNode {
 public:
  UiUpdateJob();
  void Run() override;
  // Links the job after the scene-view job or the frame-rendering node.
  void Prepare() override;
};

// The scene-view update of both targets, on the main-thread queue after
// the frame-rendering node; made while the UI module has a scene view and
// handed to the frame scheduler as an indexed node when built.
class UiSceneViewJob : public IndexedJobNode {
 public:
  UiSceneViewJob();
  void Run() override;
  void Prepare() override;

  int32_t extra = 1;
};

class UiSceneViewLateJob : public CoreJobNode {
 public:
  UiSceneViewLateJob();
  void Run() override;
};

class UiRenderJob : public CoreJobNode {
 public:
  UiRenderJob();
  void Run() override;
};

// Draws no manager view while the manager's pause bit 0 or 1 is set or no
// view is focused; otherwise the focused view, then every other visible view
// in order, under the manager's lock. Then, while there is a manager, the
// per-frame views and the active hosted views.
void RenderUiViews();

// The scene-view job of the UI module's scene view, while there is one
// (UiUpdateJob runs after it).
extern CoreJobNode* UiSceneViewJobNode;

// Start-up globals of the map HUD.
extern StartupVariable<StringVariable> hudStartMovie;
extern StartupVariable<StringVariable> hudStartMovieSecond;
extern StartupVariable<BoolVariable> hudViewTexturesEnabled;
extern StartupGlobal<EngineString> hudReservedMovieName;
extern StartupGlobal<EngineString> hudTextCategory;
extern Mutex hudLock;
extern StartupGlobal<UiSceneViewLateJob> UiSceneViewLateJobInstance;
extern StartupGlobal<UiUpdateJob> UiUpdateJobInstance;
extern StartupGlobal<UiRenderJob> UiRenderJobInstance;

void BuildMapHudGlobals(GlobalsRun& run);

}  // namespace engine
