// A UI screen that takes the input: the map HUD's screen-activity handlers
// reach the input module's UI flag (through the slot the input module fills
// at its start), the session module's flag and the engine's UI activity.
#include <gtest/gtest.h>

#include "core/events/engine_hooks.h"
#include "input/input_module1.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "services/session/session_flow.h"
#include "tests/ui/ui_test_support.h"
#include "ui/hud/map_hud_module.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {
namespace {

int g_mouseReleases = 0;
void CountRelease() { ++g_mouseReleases; }

struct ScreenActivityTest : testing_ui::ManagerFixture {
  bool inputWas = false;
  void SetUp() override {
    ManagerFixture::SetUp();
    inputWas = InputEnabled.Value();
    InputEnabled.SetValue(false);  // the module's flag slot, without devices
    ASSERT_TRUE(InputModule1::Init(nullptr));
    ASSERT_TRUE(MapHudModule::Init(nullptr));
    g_mouseReleases = 0;
    AddMouseReleaseHook(&CountRelease);
  }
  void TearDown() override {
    RemoveMouseReleaseHook(&CountRelease);
    MapHudModule::Shutdown(nullptr);
    InputModule1::Shutdown(nullptr);
    InputEnabled.SetValue(inputWas);
    SetEngineUiActive(false);
    SetServiceUiFlag(0);
    ManagerFixture::TearDown();
  }
};

TEST_F(ScreenActivityTest, AScreenTakingTheInputSetsTheFlagsAndGivingItBackClearsThem) {
  EXPECT_EQ(GetUiRuntimeHooks().inputUiFlag, &SetInputUiFlag);
  NotifyUiScreenActivity(true);
  EXPECT_EQ(InputUiFlag(), 1);
  EXPECT_EQ(ServiceUiFlag(), 1);
  EXPECT_TRUE(IsEngineUiActive());
  EXPECT_EQ(g_mouseReleases, 1);  // the game's mouse capture let go
  NotifyUiScreenActivity(true);   // still active: the mouse is not released again
  EXPECT_EQ(g_mouseReleases, 1);
  NotifyUiScreenActivity(false);
  EXPECT_EQ(InputUiFlag(), 0);
  EXPECT_EQ(ServiceUiFlag(), 0);
  EXPECT_FALSE(IsEngineUiActive());

  // Without the map HUD nothing hears a screen; the input module's
  // shutdown takes its slot back and clears its flag.
  NotifyUiScreenActivity(true);
  MapHudModule::Shutdown(nullptr);
  NotifyUiScreenActivity(false);
  EXPECT_EQ(InputUiFlag(), 1);
  InputModule1::Shutdown(nullptr);
  EXPECT_EQ(GetUiRuntimeHooks().inputUiFlag, nullptr);
  EXPECT_EQ(InputUiFlag(), 0);
}

}  // namespace
}  // namespace engine
