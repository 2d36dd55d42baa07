// The UI scene of the program's run: a small movie shipped with the program
// shown in one view, advanced by the program's frames.
#include <cstdio>

#include "core/globals/config_variable.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "ui/ui_manager.h"
#include "ui/ui_view.h"

namespace engine {

namespace {

StringVariable g_demoMovie(InlineRegistered, "UiDemoMovie", "");

// The display the scene lays its view out in when nobody set one.
constexpr UiDisplaySettings DemoDisplay = {1920, 1200, 1920, 1200, 0, 0, 1920, 1200, 0, 1};

UiView* g_view = nullptr;

void StartUiDemo() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr || g_demoMovie.Value().Empty() || g_view != nullptr) return;
  if (manager->GetDisplaySettings()->viewWidth == 0) manager->SetDisplaySettings(DemoDisplay);
  g_view = new UiView();
  g_view->Load(g_demoMovie.Value().View(), EngineString(), 0);
  manager->ActivateView(g_view);
  manager->focusedView = g_view;
  manager->defaultView = g_view;
}

void StopUiDemo() {
  UiView* view = g_view;
  if (view == nullptr) return;
  g_view = nullptr;
  UiManager* manager = GetUiManager();
  if (UiMovie* movie = view->Movie(); movie != nullptr && manager != nullptr) {
    int32_t size[2], origin[2];
    view->GetViewport(size, origin);
    std::printf("ui: %d view, movie %dx%d in %dx%d, margins %g %g, %lld frames\n",
                static_cast<int>(manager->ActiveViews().size()), view->MovieSize()[0], view->MovieSize()[1], size[0],
                size[1], static_cast<double>(view->GetMarginX(2)), static_cast<double>(view->GetMarginY(2)),
                static_cast<long long>(movie->FramesAdvanced()));
  } else {
    std::printf("ui: no movie\n");
  }
  if (manager != nullptr) {
    if (manager->focusedView == view) manager->focusedView = nullptr;
    if (manager->defaultView == view) manager->defaultView = nullptr;
    manager->DeactivateView(view);
  }
  view->Destroy();
  delete view;
}

}  // namespace

bool InstallUiDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartUiDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopUiDemo(); });
  return before && after;
}

}  // namespace engine
