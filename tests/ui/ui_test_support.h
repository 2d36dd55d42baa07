#pragma once
// A manager over movies held in memory, for the UI tests.
#include <gtest/gtest.h>

#include <string>

#include "ui/ui_manager.h"
#include "ui/ui_module.h"
#include "ui/ui_view.h"

namespace engine::testing_ui {

// A movie of the given stage size with the view's fixed variables, a font
// and one export.
inline std::string MovieText(int width, int height, int frames = 10) {
  return "{\"stage\": {\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
         ", \"fps\": 30}, \"frames\": " + std::to_string(frames) +
         ", \"root\": {\"children\": [{\"name\": \"focusManager\"}, {\"name\": \"stage\"}, "
         "{\"name\": \"textEdit\", \"members\": {\"kind\": 1}}, {\"name\": \"events\"}]},"
         " \"exports\": [{\"name\": \"Panel\", \"type\": 33793}, {\"name\": \"Sound\", \"type\": 4096}],"
         " \"fonts\": [{\"name\": \"Main\", \"glyphs\": \"abc\"}, {\"name\": \"Empty\"}]}";
}

struct ManagerFixture : ::testing::Test {
  UiManager* manager = nullptr;
  UiRef<UiMemoryFileOpener> files;

  void SetUp() override {
    ASSERT_TRUE(UiModule::CreateManager());
    manager = GetUiManager();
    ASSERT_NE(manager, nullptr);
    files = UiRef<UiMemoryFileOpener>::Adopt(new UiMemoryFileOpener());
    files->AddFile("menu.uimovie", MovieText(1280, 720));
    files->AddFile("square.uimovie", MovieText(600, 600));
    manager->Loader()->SetState(12, files.Get());
    manager->SetDisplaySettings(UiDisplaySettings{1920, 1200, 1920, 1200, 0, 0, 1920, 1200, 0, 1});
  }
  void TearDown() override {
    files.Reset();
    UiModule::DestroyManager();
  }
};

}  // namespace engine::testing_ui
