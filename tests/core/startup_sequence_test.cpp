#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_module.h"
#include "core/objects/volumes/volume_module.h"
#include "core/scene/file_service.h"
#include "core/scene/resource_loads.h"
#include "core/startup/module_sequence.h"
#include "engine/startup/service_registry.h"
#include "core/startup/service_types.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "net/transport/transport_module.h"
#include "services/service_client_module.h"
#include "startup_seam.h"

namespace engine {
namespace {

class ModuleSequenceTest : public ::testing::Test {
 protected:
  QuietLog quiet;
  LogCapture capture;
  ModuleCallRecorder recorder;
  ServiceRegistry registry;
};

TEST_F(ModuleSequenceTest, StartsAllInOrderAndStopsAllInReverseWithoutLeaks) {
  ApplicationInfo* info = NewService<ApplicationInfo>();
  AudioStartupState* audio = NewService<AudioStartupState>();
  registry.Set(info);
  registry.Set(audio);
  // A first run makes what stays for the process (the transport's room).
  ASSERT_TRUE(StartModules(&registry));
  ShutdownModules(&registry);
  recorder.ClearCalls();

  const int64_t liveBefore = GetAllocationStats().liveBlocks;
  ASSERT_TRUE(StartModules(&registry));
  EXPECT_EQ(recorder.inits, PositionRange(1, ModuleCount));
  EXPECT_TRUE(recorder.shutdowns.empty());
  EXPECT_TRUE(FatalMessages(capture).empty());
  EXPECT_EQ(GetModuleSequenceStats().initsSucceeded, ModuleCount);
  EXPECT_EQ(GetModuleSequenceStats().failedPosition, 0);
  // The little that the inits do with the registry and their arrays.
  EXPECT_EQ(ServiceClientModule::BootRecord(), info);
  EXPECT_EQ(AudioModule::StartupState(), audio);
  EXPECT_GE(GetTransportEntryArray().capacity, TransportEntryReserve);
  EXPECT_NE(GetVolumeManager(), nullptr);
  ASSERT_NE(GetResourceLoadRegistry(), nullptr);
  EXPECT_EQ(GetResourceLoadRegistry()->Reader(), registry.Get<FileService>()) << "reads go through a file service";

  // The start leaves the wait steps to its caller; only the tool-window
  // module has one.
  EXPECT_TRUE(recorder.waits.empty());
  WaitForModules(&registry);
  EXPECT_EQ(recorder.waits, std::vector<int32_t>{16});
  EXPECT_EQ(GetModuleSequenceStats().waitsCalled, 1);
  EXPECT_TRUE(recorder.shutdowns.empty());

  ShutdownModules(&registry);
  EXPECT_EQ(recorder.shutdowns, PositionRange(ModuleCount, 1));
  EXPECT_EQ(GetModuleSequenceStats().shutdownsCalled, ModuleCount);
  EXPECT_EQ(ServiceClientModule::BootRecord(), nullptr);
  EXPECT_EQ(AudioModule::StartupState(), nullptr);
  EXPECT_EQ(GetVolumeManager(), nullptr);
  EXPECT_EQ(GetResourceLoadRegistry(), nullptr);
  EXPECT_EQ(registry.Get<FileService>(), nullptr) << "the file service the start-up made goes with it";
  // Every singleton made by an init is gone again.
  EXPECT_EQ(GetAllocationStats().liveBlocks, liveBefore);
}

TEST_F(ModuleSequenceTest, AFailingInitStopsTheStartWithItsTexts) {
  for (int32_t failing : {1, 24, ModuleCount}) {
    SCOPED_TRACE(failing);
    recorder.ClearFaults();
    recorder.ClearCalls();
    capture.Clear();
    recorder.Fail(failing, ModuleFault::InitFails);

    EXPECT_FALSE(StartModules(&registry));
    EXPECT_EQ(recorder.inits, PositionRange(1, failing));  // no later init runs
    EXPECT_TRUE(recorder.shutdowns.empty());                 // and nothing is shut down from here
    const ModulePositionTexts* texts = GetModulePositionTexts(failing);
    const std::vector<std::vector<std::string>> expected = {{texts->shortText, texts->message}};
    EXPECT_EQ(FatalMessages(capture), expected);
    EXPECT_EQ(GetModuleSequenceStats().failedPosition, failing);
    EXPECT_EQ(GetModuleSequenceStats().initsSucceeded, failing - 1);

    // All 48 shutdowns still run, in reverse, also those never started.
    ShutdownModules(&registry);
    EXPECT_EQ(recorder.shutdowns, PositionRange(ModuleCount, 1));
  }
}

TEST_F(ModuleSequenceTest, ACheckedInitLogsItsOwnMessageBeforeThePositions) {
  // Every position: the checked fault fails exactly the inits that have a
  // checked form, and those log two messages, their own first.
  int32_t checked = 0;
  for (int32_t position = 1; position <= ModuleCount; ++position) {
    SCOPED_TRACE(position);
    const ModulePositionTexts* texts = GetModulePositionTexts(position);
    recorder.ClearFaults();
    recorder.ClearCalls();
    capture.Clear();
    recorder.Fail(position, ModuleFault::CheckedInitFails);

    const bool started = StartModules(&registry);
    const std::vector<std::vector<std::string>> fatals = FatalMessages(capture);
    if (texts->logsOwnMessage) {
      ++checked;
      EXPECT_FALSE(started);
      EXPECT_EQ(recorder.inits, PositionRange(1, position));
      ASSERT_EQ(fatals.size(), 2u);
      EXPECT_NE(fatals[0], (std::vector<std::string>{texts->shortText, texts->message}));
      EXPECT_EQ(fatals[1], (std::vector<std::string>{texts->shortText, texts->message}));
    } else {
      EXPECT_TRUE(started);
      EXPECT_TRUE(fatals.empty());
    }
    ShutdownModules(&registry);
    EXPECT_EQ(recorder.shutdowns, PositionRange(ModuleCount, 1));
  }
  // The four program modules with checked inits and the bootstrap module.
  EXPECT_EQ(checked, 5);
}

TEST_F(ModuleSequenceTest, ShutdownIsSafeWithoutAnyStartAndTwiceInARow) {
  ShutdownModules(&registry);
  ShutdownModules(nullptr);
  EXPECT_EQ(recorder.shutdowns.size(), 2u * ModuleCount);
  // The inits take a missing registry too.
  ASSERT_TRUE(StartModules(nullptr));
  EXPECT_EQ(ServiceClientModule::BootRecord(), nullptr);
  ShutdownModules(nullptr);
}

TEST(ModulePositionTextsTest, EveryPositionHasItsOwnTexts) {
  for (int32_t position = 1; position <= ModuleCount; ++position) {
    const ModulePositionTexts* texts = GetModulePositionTexts(position);
    ASSERT_NE(texts, nullptr);
    EXPECT_STRNE(texts->shortText, "");
    EXPECT_STRNE(texts->message, "");
    for (int32_t other = 1; other < position; ++other) {
      EXPECT_STRNE(GetModulePositionTexts(other)->shortText, texts->shortText) << position;
      EXPECT_STRNE(GetModulePositionTexts(other)->message, texts->message) << position;
    }
  }
  EXPECT_EQ(GetModulePositionTexts(0), nullptr);
  EXPECT_EQ(GetModulePositionTexts(ModuleCount + 1), nullptr);
}

}  // namespace
}  // namespace engine
