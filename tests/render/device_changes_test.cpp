/*
 * Feeds device change requests to ApplyDeviceChanges and CheckDeviceEvents and checks the order of
 * the host calls, the flags left behind and who is told. The requests are both input and output:
 * handled flags are cleared, and a resize or a recreated output leaves a window restore pending.
 * The later tests cover DeviceRegistry, where added objects wait as pending until they are taken
 * in, and are visited and dropped by a flush or a device change. The journal, settings, callbacks,
 * allocation hook and change lists are shared by the whole process, so a test that changes them
 * puts them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/events/engine_hooks.h"
#include "core/globals/command_registry.h"
#include "core/globals/registry_variables.h"
#include "engine/memory.h"
#include "engine/settings_applied.h"
#include "platform/render/render_device.h"
#include "render/frame/device_changes.h"
#include "render/frame/frame_journal.h"

namespace engine::testing {
namespace {

// Writes each call down by name, so that a test can compare the whole sequence at once. Window
// styles go into a list of their own and do not appear among the calls.
class RecordingHost : public DeviceChangeHost {
 public:
  void RestoreWindow() override { calls.push_back("restore"); }
  bool WindowExclusive() const override { return exclusive; }
  void SuspendDeviceUsers() override {
    calls.push_back("suspend");
    // Whether the change was made under the front end's render lock.
    if (GetFrameJournal() != nullptr && GetFrameJournal()->RenderLock()->IsHeld()) ++lockedSuspends;
  }
  // Stays 0 in tests that set no journal, as there is no render lock to look at.
  int32_t lockedSuspends = 0;
  void ResumeDeviceUsers() override { calls.push_back("resume"); }
  void DeviceChanged() override { calls.push_back("changed"); }
  void DisplayUpdate() override { calls.push_back("display"); }
  void RecreateOutput() override { calls.push_back("recreate"); }
  void SetWindowStyle(uint32_t style) override { styles.push_back(style); }
  bool exclusive = false;
  std::vector<uint32_t> styles;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(DeviceChangesTest, EveryRequestRunsInTheFixedOrderAndNotifiesOnce) {
  platform::RenderDevice device{640, 360};
  FrameJournal journal;
  FrameJournal* previous = SetFrameJournal(&journal);
  RecordingHost host;
  DeviceChangeRequests r;
  r.restorePending = r.resetPending = r.modePending = r.syncCheckPending = 1;
  r.presentationCapability = false;  // wanted mode 1 differs: a resize follows in the same call
  r.outputWidth = 800;
  r.outputHeight = 600;
  ApplyDeviceChanges(&device, r, host);
  // The three suspend and resume pairs are the reset, the mode change and the resize that the sync
  // check asked for. Listeners hear of all three through the single call at the end.
  EXPECT_EQ(host.calls, (Calls{"restore", "suspend", "resume", "restore", "suspend", "resume", "suspend",
                               "resume", "changed"}));
  EXPECT_EQ(device.OutputWidth(), 800);
  EXPECT_EQ(r.presentationMode, 1);
  EXPECT_EQ(r.restorePending, 1) << "a resize restores the window at the next call";
  EXPECT_EQ(r.resizePending + r.resetPending + r.modePending + r.syncCheckPending + r.deviceChanged, 0);
  EXPECT_EQ(host.lockedSuspends, 3) << "the reset, the mode change and the resize";
  EXPECT_FALSE(journal.RenderLock()->IsHeld());
  // The journal is a local variable, so the global pointer must let go of it before the test
  // returns.
  SetFrameJournal(previous);
}

TEST(DeviceChangesTest, AnExclusiveWindowKeepsTheDeviceButStillNotifiesAndFailedResetsAreDropped) {
  platform::RenderDevice device{640, 360};
  RecordingHost host;
  host.exclusive = true;
  DeviceChangeRequests r;
  r.resetPending = 1;
  r.modePending = 1;
  ApplyDeviceChanges(&device, r, host);
  // Reset and mode change together leave just one suspend and resume pair while the window is
  // exclusive.
  EXPECT_EQ(host.calls, (Calls{"suspend", "resume", "changed"}));
  EXPECT_EQ(device.OutputWidth(), 640);

  host.calls.clear();
  host.exclusive = false;
  r.resizePending = 1;
  r.outputWidth = 0;  // refused by the device
  ApplyDeviceChanges(&device, r, host);
  // A refused resize is dropped before the host hears of it: no suspend, no resume and no
  // notification.
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(r.resizePending, 0) << "not retried unless asked again";
  EXPECT_EQ(r.restorePending, 0);
}

// The whole text has to be a number of at most 32 bits. A bad character gives 0 for all of it, so
// 12g4 is not read as 0x12, and a leading space is refused too. The result 0 therefore cannot be
// told from a written 0.
TEST(DeviceChangesTest, WindowStyleTextIsReadAsHexadecimal) {
  const struct {
    const char* text;
    uint32_t style;
  } cases[] = {{"", 0}, {"0", 0}, {"80cf0000", 0x80cf0000u}, {"0x00C00000", 0x00c00000u}, {"ffffffff", 0xffffffffu},
               {"0x", 0}, {"12g4", 0}, {" 10", 0}, {"100000000", 0} /* more than 32 bits */};
  for (const auto& c : cases) EXPECT_EQ(WindowStyleFromText(c.text), c.style) << '"' << c.text << '"';
}

// The two settings go through the settings commands, as a settings file
// would set them.
TEST(DeviceChangesTest, AResizeHandsTheWindowItsStyleWhileTheStyleSettingIsOn) {
  platform::RenderDevice device{640, 360};
  RecordingHost host;
  DeviceChangeRequests r;
  const auto resize = [&] {
    // Set anew for each call, because ApplyDeviceChanges clears the flag even when the device
    // refuses the size.
    r.resizePending = 1;
    ApplyDeviceChanges(&device, r, host);
  };
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set render.adapterAffinityMask 0x80ca0000"), false));
  resize();
  EXPECT_TRUE(host.styles.empty()) << "the style setting is off by default";

  ASSERT_TRUE(GetSettings()->Execute(TextRef("set render.useAffinityMask true"), false));
  resize();
  host.exclusive = true;
  resize();
  host.exclusive = false;
  r.outputWidth = 0;  // a reset the device refuses still hands the style over
  resize();
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set render.adapterAffinityMask \"\""), false));
  r.outputWidth = 800;
  resize();
  // One entry per resize since the setting was turned on: the plain one gives the style, the
  // exclusive window 0, the refused size the style again, and the empty text 0.
  EXPECT_EQ(host.styles, (std::vector<uint32_t>{0x80ca0000u, 0u, 0x80ca0000u, 0u}));
  r.resetPending = 1;  // only a resize hands it over
  ApplyDeviceChanges(&device, r, host);
  EXPECT_EQ(host.styles.size(), 4u);

  // Back to the defaults for later tests; the style text was already emptied above.
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set render.useAffinityMask false"), false));
  EXPECT_FALSE(RegistryRenderUseAffinityMask->Value());
  EXPECT_TRUE(RegistryRenderAdapterAffinityMask->Value().View().empty());
}

TEST(DeviceChangesTest, CheckBeforeTheFrameReportsPendingRequests) {
  platform::RenderDevice device{640, 360};
  RecordingHost host;
  DeviceChangeRequests r;
  EXPECT_FALSE(CheckDeviceEvents(&device, r, host));
  r.recreatePending = 1;
  r.displayChangePending = 1;
  // Valid indices end at the count minus one, so the count itself is the first bad index.
  r.outputIndex = device.OutputCount();  // an output the device does not have
  EXPECT_TRUE(CheckDeviceEvents(&device, r, host));
  // The output is recreated while its users are suspended, and the display update comes only after
  // they resume.
  EXPECT_EQ(host.calls, (Calls{"suspend", "recreate", "resume", "display"}));
  EXPECT_EQ(r.restorePending, 1);
  EXPECT_EQ(r.recreatePending + r.displayChangePending, 0);
  EXPECT_EQ(r.outputIndex, 0) << "the recreated output falls back to the first";
}

int g_settingsApplied = 0;
int g_outputChanged = 0;
void CountSettingsApplied() { ++g_settingsApplied; }
void CountOutputChanged() { ++g_outputChanged; }

TEST(DeviceChangesTest, AChangeTellsTheSettingsListenersAndAResizeTheOutputsUsersOnce) {
  // Both lists outlive this test, so the two functions are removed at its end; left in, they would
  // be called by later tests as well.
  ASSERT_TRUE(AppendSettingsAppliedCallback(&CountSettingsApplied));
  ASSERT_TRUE(AppendPlainFunction(OutputChangedFunctions(), &CountOutputChanged));
  struct Case {
    const char* name;
    uint8_t reset, resize;
    int32_t width;
    int settings, output;
  };
  // The last two columns are the expected calls: a resize tells both lists, a reset only the
  // settings listeners, and a refused or absent request neither.
  const Case cases[] = {
      {"resize", 0, 1, 800, 1, 1},
      {"reset", 1, 0, 800, 1, 0},
      {"refused resize", 0, 1, 0, 0, 0},
      {"nothing asked", 0, 0, 800, 0, 0},
  };
  // With a recorder or without one: the output is the front end's, and its
  // changes are told the same.
  for (const bool recorder : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (recorder ? ", recorder" : ", none"));
      // Made even for the runs that pass no device, where its width must stay 640.
      platform::RenderDevice device{640, 360};
      RecordingHost host;
      DeviceChangeRequests r;
      r.resetPending = c.reset;
      r.resizePending = c.resize;
      r.outputWidth = c.width;
      g_settingsApplied = g_outputChanged = 0;
      ApplyDeviceChanges(recorder ? &device : nullptr, r, host);
      EXPECT_EQ(g_settingsApplied, c.settings);
      EXPECT_EQ(g_outputChanged, c.output);
      // The host and the settings listeners go together: either both hear of the change or neither
      // does.
      EXPECT_EQ(host.calls.empty(), c.settings == 0);
      // A reset keeps the front end's size, which the requests carry.
      EXPECT_EQ(device.OutputWidth(), recorder && c.settings != 0 ? c.width : 640);
    }
  }
  EXPECT_TRUE(RemoveSettingsAppliedCallback(&CountSettingsApplied));
  EXPECT_TRUE(RemoveFirstPlainFunction(OutputChangedFunctions(), &CountOutputChanged));
}

}  // namespace
}  // namespace engine::testing

#include "render/frame/device_registry.h"

namespace engine::testing {
namespace {

TEST(DeviceRegistryTest, RecordsCompareMemberByMemberAsUnsignedValues) {
  // Each step builds on the values the earlier ones left, so the order of the assignments matters.
  RenderRecord a, b;
  EXPECT_EQ(CompareRenderRecords(a, b), 0);
  b.lastKey = 1;
  EXPECT_EQ(CompareRenderRecords(a, b), -1) << "the last key decides when all else is equal";
  a.keys8[1] = 1;
  EXPECT_EQ(CompareRenderRecords(a, b), 1) << "an earlier member decides first";
  a.keys[0] = 0x80000000u;  // unsigned: large, not negative
  b.keys[0] = 1;
  EXPECT_EQ(CompareRenderRecords(a, b), 1);
  b.keys[0] = a.keys[0];
  // Here a still has the larger keys8, so the result shows that key64 is compared before it. Read
  // as signed, all bits set would be -1 and the result would turn round.
  b.key64 = ~uint64_t{0};
  EXPECT_EQ(CompareRenderRecords(a, b), -1);
  EXPECT_EQ(CompareRenderRecords(b, a), 1);
}

struct Visits {
  std::vector<int32_t> inserted, visited;
};
// The registry passes back the owner pointer it was constructed with, which must be a Visits for
// both functions.
void Inserted(void* owner, DeviceObject* o) { static_cast<Visits*>(owner)->inserted.push_back(o->record.lastKey); }
void Visited(void* owner, DeviceObject* o) { static_cast<Visits*>(owner)->visited.push_back(o->record.lastKey); }

// Overrides only what the registry tests need and leaves the rest to the base class. The registry
// pointer stays null unless a test sets it.
class FlushHost : public DeviceChangeHost {
 public:
  DeviceRegistry* ObjectRegistry() override { return registry; }
  void RunDeviceJob() override { ++jobs; }
  DeviceRegistry* registry = nullptr;
  int32_t jobs = 0;
};

TEST(DeviceRegistryTest, ADeviceChangeVisitsTheObjectsInRecordOrderThenDropsThem) {
  // Objects keyed by keys[0]; lastKey names them. Equal keys keep the
  // earlier (already taken in) object first.
  DeviceObject objects[6];
  const uint32_t keys[6] = {5, 1, 3, 3, 0, 5};
  for (uint32_t i = 0; i < 6; ++i) {
    objects[i].record.keys[0] = keys[i];
    objects[i].record.lastKey = i;
  }
  Visits visits;
  DeviceRegistry registry(true, &Inserted, &Visited, &visits);
  // Three objects are taken in and three more are left pending, so the device change has to merge
  // both groups before it visits.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(registry.Add(&objects[i]));
  registry.ApplyPending();
  EXPECT_EQ(visits.inserted, (std::vector<int32_t>{0, 1, 2})) << "in the order added";
  for (int i = 3; i < 6; ++i) ASSERT_TRUE(registry.Add(&objects[i]));
  ASSERT_EQ(registry.PendingCount(), 3);

  platform::RenderDevice device{64, 64};
  FlushHost host;
  host.registry = &registry;
  DeviceChangeRequests r;
  r.resetPending = 1;
  ApplyDeviceChanges(&device, r, host);
  // Keys in order are 0, 1, 3, 3, 5, 5, which belong to objects 4, 1, 2, 3, 0, 5. Within each
  // equal pair the object taken in first leads.
  EXPECT_EQ(visits.visited, (std::vector<int32_t>{4, 1, 2, 3, 0, 5}));
  EXPECT_EQ(registry.ObjectCount(), 0);
  EXPECT_EQ(registry.PendingCount(), 0);
  EXPECT_EQ(device.rebuilt, 1);
  EXPECT_EQ(device.changesSeen, 1);

  // Unsorted registries visit in the order taken in.
  Visits plain;
  DeviceRegistry unsorted(false, nullptr, &Visited, &plain);
  for (DeviceObject& o : objects) ASSERT_TRUE(unsorted.Add(&o));
  // No ApplyPending came before, so the flush itself takes in the pending objects. The null insert
  // function is simply not called.
  unsorted.Flush();
  EXPECT_EQ(plain.visited, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(DeviceRegistryTest, ATakeInThatRunsOutOfMemoryKeepsItsObjectsPendingForTheNextOne) {
  DeviceObject objects[3];
  const uint32_t keys[3] = {4, 8, 6};
  for (uint32_t i = 0; i < 3; ++i) {
    objects[i].record.keys[0] = keys[i];
    objects[i].record.lastKey = i;
  }
  for (const bool sorted : {true, false}) {
    Visits visits;
    DeviceRegistry registry(sorted, &Inserted, &Visited, &visits);
    ASSERT_TRUE(registry.Add(&objects[0]));
    ASSERT_TRUE(registry.Add(&objects[1]));
    registry.ApplyPending();
    // Added before the hook is set, so that only the take-in meets the failure.
    ASSERT_TRUE(registry.Add(&objects[2]));
    SetAllocationFailureHook([](size_t, void*) { return true; }, nullptr);
    registry.ApplyPending();
    // Removed at once, since it makes every allocation that asks it fail, whatever the size.
    SetAllocationFailureHook(nullptr, nullptr);
    EXPECT_EQ(registry.PendingCount(), 1) << "sorted " << sorted;
    EXPECT_EQ(visits.inserted, (std::vector<int32_t>{0, 1})) << "not yet taken in: not told";
    // A failed take-in must not leave an empty slot in the order.
    for (int32_t i = 0; i < registry.ObjectCount(); ++i) EXPECT_NE(registry.InOrder(i), nullptr);
    registry.Flush();
    EXPECT_EQ(visits.inserted, (std::vector<int32_t>{0, 1, 2}));
    // Keys 4, 8 and 6 sort to objects 0, 2, 1; unsorted, the order of adding stays.
    EXPECT_EQ(visits.visited, sorted ? (std::vector<int32_t>{0, 2, 1}) : (std::vector<int32_t>{0, 1, 2}))
        << "every object is visited once memory is back";
  }
}

int32_t g_displayCalls = 0;
int32_t g_deviceCalls = 0;
void OnDisplay() { ++g_displayCalls; }
void OnDevice() { ++g_deviceCalls; }

TEST(DeviceRegistryTest, TheCheckBeforeTheFrameRunsTheDeviceJobThenTellsTheLists) {
  g_displayCalls = g_deviceCalls = 0;  // repeated runs count afresh
  DeviceChangeLists& lists = GetDeviceChangeLists();
  const DeviceChangeLists saved = lists;
  // Emptied so that only the two counting functions are told; the saved copy goes back at the end.
  lists = DeviceChangeLists{};
  lists.display[lists.displayCount++] = &OnDisplay;
  lists.device[lists.deviceCount++] = &OnDevice;
  platform::RenderDevice device{64, 64};
  FlushHost host;
  DeviceChangeRequests r;
  CheckDeviceEvents(&device, r, host);
  EXPECT_EQ(host.jobs, 1) << "every frame";
  EXPECT_EQ(g_displayCalls + g_deviceCalls, 0) << "nothing pending: nobody told";
  r.resizePending = 1;
  CheckDeviceEvents(&device, r, host);
  EXPECT_EQ(g_displayCalls, 0);
  // A resize is told to the device list alone.
  EXPECT_EQ(g_deviceCalls, 1);
  r.displayChangePending = 1;
  CheckDeviceEvents(&device, r, host);
  // A display change reaches both lists: display goes from 0 to 1, device from 1 to 2.
  EXPECT_EQ(g_displayCalls, 1);
  EXPECT_EQ(g_deviceCalls, 2);
  lists = saved;
}

}  // namespace
}  // namespace engine::testing
