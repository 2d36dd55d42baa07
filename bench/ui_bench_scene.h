#pragma once
// The UI scene the UI benchmarks run in: a script VM and environment, the UI
// manager over a movie held in memory, and one view on it that is the
// manager's focused and default view.
#include "engine/script/script_environment.h"
#include "ui/ui_manager.h"
#include "ui/ui_module.h"
#include "ui/ui_view.h"

namespace engine::bench {

struct UiBenchScene {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  UiRef<UiMemoryFileOpener> files;
  UiView view;

  UiBenchScene() {
    previous = SetScriptEnvironment(&environment);
    UiModule::CreateManager();
    UiManager* manager = GetUiManager();
    files = UiRef<UiMemoryFileOpener>::Adopt(new UiMemoryFileOpener());
    files->AddFile("bench.uimovie", R"({"stage": {"width": 1280, "height": 720},
      "root": {"children": [{"name": "focusManager"}]}, "symbols": {"Panel": {}}})");
    manager->Loader()->SetState(12, files.Get());
    manager->SetDisplaySettings(UiDisplaySettings{1920, 1080, 1920, 1080, 0, 0, 1920, 1080, 0, 1});
    view.Load("bench", EngineString(), 0);
    manager->focusedView = &view;
    manager->defaultView = &view;
  }
  ~UiBenchScene() {
    GetUiManager()->focusedView = nullptr;
    GetUiManager()->defaultView = nullptr;
    view.Destroy();
    files.Reset();
    UiModule::DestroyManager();
    SetScriptEnvironment(previous);
  }
  UiBenchScene(const UiBenchScene&) = delete;
  UiBenchScene& operator=(const UiBenchScene&) = delete;
};

}  // namespace engine::bench
