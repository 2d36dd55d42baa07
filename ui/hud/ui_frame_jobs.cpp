#include "ui/hud/ui_frame_jobs.h"

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "platform/render/render_device.h"
#include "render/frame/frame_journal.h"
#include "render/frame/ui_pass.h"
#include "ui/host/ui_host_helpers.h"
#include "ui/hud/movie_views.h"
#include "ui/ui_frame_views.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {

namespace {

constexpr const char* UpdateJobName = "UiUpdateJob";
constexpr const char* LateJobName = "UiSceneViewLateJob";
constexpr const char* SceneViewJobName = "UiSceneViewJob";
constexpr const char* RenderJobName = "UiRenderJob";
constexpr const char* ReservedMovieText = "_reserved";
constexpr const char* TextCategoryText = "ui";

constexpr uint8_t ManagerPauseBit1 = 0x2;
uint32_t g_uiPassFrames = 0;
uint32_t g_uiUpdateFrames = 0;

}  // namespace

CoreJobNode* UiSceneViewJobNode = nullptr;

constinit StartupVariable<StringVariable> hudStartMovie;
constinit StartupVariable<StringVariable> hudStartMovieSecond;
constinit StartupVariable<BoolVariable> hudViewTexturesEnabled;
constinit StartupGlobal<EngineString> hudReservedMovieName;
constinit StartupGlobal<EngineString> hudTextCategory;
constinit Mutex hudLock;
constinit StartupGlobal<UiSceneViewLateJob> UiSceneViewLateJobInstance;
constinit StartupGlobal<UiUpdateJob> UiUpdateJobInstance;
constinit StartupGlobal<UiRenderJob> UiRenderJobInstance;

UiUpdateJob::UiUpdateJob() : JobNode(&UpdateJobName, 1, false) { SetMainThread(); }

namespace {
// A scene-view job made during a frame joins the scheduler's active nodes
// only at its next processing; until then nothing submits it, and waiting
// for it would hold the frame forever.
bool SceneViewJobActive() {
  if (UiSceneViewJobNode == nullptr) return false;
  const EngineArray& active = GetFrameScheduler().activeIndexedNodes;
  for (int32_t i = 0; i < active.count; ++i) {
    if (ArrayAt<JobNode*>(active, i) == UiSceneViewJobNode) return true;
  }
  return false;
}
}  // namespace

void UiUpdateJob::Prepare() {
  CoreJobNode* after = SceneViewJobActive() ? UiSceneViewJobNode : FrameRenderingNode;
  if (after != nullptr) CoreJobNode::AddDependency(this, after);
}

void UiUpdateJob::Run() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  manager->pauseFlags &= static_cast<uint8_t>(~ManagerPauseBit1);
  manager->UpdateViews(FrameDeltaTime);
  manager->Update(FrameDeltaTime);
  // The map HUD's own views beside the manager's: the start view and the
  // active hosted views advance by their own clocks.
  ++g_uiUpdateFrames;
  UpdateUiFrameViews(g_uiUpdateFrames);
  UpdateActiveHostedViews(g_uiUpdateFrames);
}

UiSceneViewJob::UiSceneViewJob() : IndexedJobNode(&SceneViewJobName, true) { RegisterIndexed(); }

void UiSceneViewJob::Prepare() {
  if (FrameRenderingNode != nullptr) CoreJobNode::AddDependency(this, FrameRenderingNode);
}

void UiSceneViewJob::Run() { UpdateSceneView(FrameDeltaTime, false); }

UiSceneViewLateJob::UiSceneViewLateJob() : CoreJobNode(&LateJobName) {}
void UiSceneViewLateJob::Run() { UpdateSceneView(FrameDeltaTime, true); }

UiRenderJob::UiRenderJob() : CoreJobNode(&RenderJobName) {}
void UiRenderJob::Run() { RenderUiViews(); }

void RenderUiViews() {
  UiManager* manager = GetUiManager();
  // The views record their display; the UI pass draws the focused one
  // through the host.
  UiManager::DrawViewsOf(manager);
  if (manager == nullptr) return;
  ++g_uiPassFrames;
  // The UI pass runs under the front end's render lock, with or without a
  // recorder in the run: the host's draws go to the drawing device's UI
  // frame, and a recorder, when there is one, only notes its context's
  // scopes (what the host recorded on this worker's own context joins the
  // recorder's list before the lock is let go). The map HUD's own views
  // draw through the host first, each under its view's lock and the
  // manager's.
  platform::RenderDevice* device = platform::GetRenderDevice();
  JournalRenderLock lock(GetFrameJournal());
  DrawUiFrameViews();
  DrawActiveHostedViews();
  RunUiRenderCallbacks(device != nullptr ? device->Context() : nullptr, device != nullptr ? device->BackBuffer() : nullptr,
                       g_uiPassFrames, manager->pauseFlags & 0x2u);
  if (platform::CommandContext* own = GetWorkerCommandContext(); own != nullptr && own->HasOwnList()) {
    own->TakeOwnEvents();
  }
}

void BuildMapHudGlobals(GlobalsRun& run) {
  // The settings are declared with flag 0 and an empty description.
  run.Build(hudStartMovie, TextRef("hudStartMovie"), TextRef(), false, TextRef("", 0));
  run.Build(hudStartMovieSecond, TextRef("hudStartMovieSecond"), TextRef(), false, TextRef("", 0));
  run.Build(hudViewTexturesEnabled, TextRef("hudViewTexturesEnabled"), false, false, TextRef("", 0));
  run.Build(hudReservedMovieName, ReservedMovieText);
  run.Build(hudTextCategory, TextCategoryText);
  run.InitMutex(hudLock);
  // Each core job is armed for its first run; the frame runner reaches the
  // late and render jobs through their published pointers.
  run.Build(UiSceneViewLateJobInstance).ArmCompletion();
  UiSceneViewLateJobNode = &*UiSceneViewLateJobInstance;
  run.Build(UiUpdateJobInstance).ArmCompletion();
  run.Build(UiRenderJobInstance).ArmCompletion();
  UiRenderJobNode = &*UiRenderJobInstance;
}

}  // namespace engine
