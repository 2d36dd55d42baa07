/*
 * Checks the input system over virtual devices: module start and stop, enabling and disabling, the
 * device in use, settings documents and mouse capture. The usual path is to write a virtual device
 * state or call the system directly, run a frame or a poll, and read the result back. The fixture
 * tests start with a system and three devices installed; the InputModuleTest cases expect no
 * system at their start and leave none behind. Timer source, document loader, mouse exclusivity,
 * switch delay and virtual directory are process-wide, so a test or the fixture has to put back
 * what was changed.
 */
#include "input/input_system.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/reflection/class_desc.h"
#include "engine/document/document_node.h"
#include "engine/time.h"
#include "input/devices/pad_device.h"
#include "input/input_module1.h"
#include "input/look_settings.h"
#include "input_test_support.h"
#include "platform/os/window.h"

namespace engine {
namespace {

using inputtest::InputWorld;
namespace msg = platform::WindowMessage;

// The input world plus a reset of the process-wide input state that these tests change, so that
// one test's clock, delay, held key or exclusive mode does not leak into the next.
class InputSystemTest : public InputWorld {
 protected:
  // The mouse's exclusive mode is process-wide; another suite's teardown
  // (the bridge's, which gives the game the mouse) may leave it set.
  void SetUp() override {
    InputWorld::SetUp();
    SetMouseExclusive(false);
  }
  // Runs also when an ASSERT leaves a test early, which is why these resets are here and not at
  // the end of each test body. A timer source left on the hand-driven clock would freeze time for
  // later tests.
  void TearDown() override {
    SetMouseExclusive(false);
    MouseSwitchDelay.SetValue(0.0f);
    SetTimerSource(nullptr);
    platform::ResetAsyncKeyState();
    InputWorld::TearDown();
  }
};

// Init succeeds with input disabled: it fills the class registry but makes no input system. Code
// that needs the descriptors must therefore not take a null GetInputSystem() for a failed Init.
TEST(InputModuleTest, DisabledInputStillRegistersLookSettings) {
  ASSERT_FALSE(InputEnabled.Value());
  ASSERT_TRUE(InputModule1::Init(nullptr));
  EXPECT_EQ(GetInputSystem(), nullptr);
  ModuleClassDesc* registry = GetInputClassDesc();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(FindClassDesc("Input"), registry);
  PropertyDesc* look = registry->FindProperty(LookSettingsTypeName);
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->flags[0], 1);

  // A second registration of the name changes nothing.
  EXPECT_FALSE(RegisterLookSettings(registry));
  EXPECT_EQ(registry->PropertyCount(), 1);
  EXPECT_EQ(registry->FindProperty(LookSettingsTypeName), look);

  // The created object comes back as a base pointer and belongs to the caller, who gives it back
  // with Release below. The cast shows which type the property makes.
  DescriptorBase* made = look->create();
  auto* settings = dynamic_cast<LookSettings*>(made);
  ASSERT_NE(settings, nullptr);
  settings->rangeFirst = 0.5f;
  LookSettings copy;
  // The target comes first and the source second: the 0.5 set on the created object must turn up
  // in the local one.
  EXPECT_TRUE(look->copy(&copy, settings));
  EXPECT_EQ(copy.rangeFirst, 0.5f);
  DescriptorBase::Release(made);

  InputModule1::Shutdown(nullptr);
  // The registry pointer is used after Shutdown: the descriptor itself outlives the module and
  // just loses the property that Init added.
  EXPECT_EQ(registry->PropertyCount(), 0);
}

TEST(InputModuleTest, EnabledInputStartsTheSystemDevices) {
  platform::ResetVirtualInputDirectory();
  auto& directory = platform::GetVirtualInputDirectory();
  // Init builds its devices from the directory, so the entries have to be there before it runs.
  // Two entries give the device count of 2 expected below.
  directory.instances.push_back({platform::VirtualDeviceType::Keyboard, "keys", {}});
  directory.instances.push_back({platform::VirtualDeviceType::Mouse, "mouse", {}});
  InputEnabled.SetValue(true);
  ASSERT_TRUE(InputModule1::Init(nullptr));
  // The flag matters during Init alone here: the system made stays although the flag goes back at
  // once. It goes back this early because an ASSERT below may leave the test, and the case above
  // requires the flag to be off.
  InputEnabled.SetValue(false);
  ASSERT_NE(GetInputSystem(), nullptr);
  ASSERT_NE(GetInputSystem()->Devices(), nullptr);
  EXPECT_EQ(GetInputSystem()->Devices()->DeviceCount(), 2);
  EXPECT_TRUE(directory.instances[0].state.acquired);
  EXPECT_FALSE(platform::Window::GetCursorState().shown);
  InputModule1::Shutdown(nullptr);
  EXPECT_EQ(GetInputSystem(), nullptr);
  // The device states belong to the directory, not to the devices, so they can still be read after
  // Shutdown and show that the keyboard was closed.
  EXPECT_FALSE(directory.instances[0].state.opened);
  EXPECT_EQ(directory.interfacesReleased, 1);
  platform::Window::ResetCursorState();
  platform::ResetVirtualInputDirectory();
}

// The rows run in order on one system, so each starts from what the row before left: the third row
// switches on what the second switched off. An ActivateApp with both parameters 0 is ignored; with
// wParam 0 and another lParam it disables input.
TEST_F(InputSystemTest, WindowMessages) {
  struct Case {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    bool enabled;
    int32_t acquireCalls;  // on the keyboard: activation cycles the devices
  } cases[] = {
      {msg::ActivateApp, 0, 0, true, 0},  // nothing
      {msg::ActivateApp, 0, 7, false, 2},
      {msg::ActivateApp, 1, 0, true, 2},
      {msg::SysKeyDown, 13, 0, true, 0},
      {msg::KeyDown, 13, 0, true, 0},
  };
  for (const Case& c : cases) {
    // Set to zero for each row, so the expected number is the work of that one message and not a
    // running sum.
    keyboardState.acquireCalls = 0;
    system->OnWindowMessage(c.message, c.wParam, c.lParam);
    EXPECT_EQ(system->IsEnabled(), c.enabled) << c.message << " " << c.wParam << " " << c.lParam;
    EXPECT_EQ(keyboardState.acquireCalls, c.acquireCalls);
  }
  EXPECT_TRUE(IsAppActive());

  // The system list notes the refresh that activation and Alt+Enter ask for.
  auto* list = new SystemInputDeviceList();
  // The list is handed over here and the test does not delete it. The fixture's keyboard, mouse
  // and pad pointers belong to the list being replaced, so they are not used from here on.
  system->SetDeviceList(list);
  system->OnWindowMessage(msg::SysKeyDown, 13, 0);
  EXPECT_TRUE(list->RefreshPending());
}

TEST_F(InputSystemTest, CountedAndTokenRequests) {
  InputDisableToken token{0, 1};
  // The result tells whether the call changed anything: the first request is counted, the repeated
  // one is refused and the count stays 1.
  EXPECT_TRUE(InputSystem::SetEnabledByToken(&token, false));
  EXPECT_FALSE(InputSystem::SetEnabledByToken(&token, false)) << "a tracked token holds one request";
  EXPECT_EQ(system->DisableCount(), 1);
  EXPECT_FALSE(system->IsEnabled());

  // Counted requests and token requests share one count. It goes from 1 to 2 here, back to 1 when
  // the token enables, and to 0 with the last call, which is when input comes on.
  system->SetEnabledCounted(false);
  EXPECT_TRUE(InputSystem::SetEnabledByToken(&token, true));
  EXPECT_EQ(system->DisableCount(), 1);
  EXPECT_FALSE(system->IsEnabled()) << "another request is outstanding";
  EXPECT_TRUE(system->ResetPending());
  system->SetEnabledCounted(true);
  EXPECT_TRUE(system->IsEnabled());
}

TEST(InputModuleTest, TokenRequestsWithoutAnInputSystemChangeNothing) {
  ASSERT_EQ(GetInputSystem(), nullptr);
  InputDisableToken token{0, 1};
  EXPECT_FALSE(InputSystem::SetEnabledByToken(&token, false));
  EXPECT_EQ(token.count, 0);

  // An input system made later sees no request that was never counted.
  ResetInputSystem(CreateInputSystem());
  InputSystem* system = GetInputSystem();
  ASSERT_NE(system, nullptr);
  // The token holds no request, so enabling through it is refused. Were it counted, the system's
  // count would fall below 0 and a later disable would be swallowed.
  EXPECT_FALSE(InputSystem::SetEnabledByToken(&token, true));
  EXPECT_EQ(system->DisableCount(), 0);
  EXPECT_TRUE(system->IsEnabled());
  EXPECT_TRUE(InputSystem::SetEnabledByToken(&token, false));
  EXPECT_EQ(system->DisableCount(), 1);
  EXPECT_TRUE(InputSystem::SetEnabledByToken(&token, true));
  EXPECT_EQ(system->DisableCount(), 0);
  EXPECT_TRUE(system->IsEnabled());
  // No fixture cleans up here. A system left installed would break the assertion at the top of
  // this test on a repeated run.
  ResetInputSystem(nullptr);
}

TEST_F(InputSystemTest, DisabledInputResetsChannelsAndRunsOneMoreEndOfFrame) {
  InputChannel channel;
  const InputBindingList list = Bind(KeyboardDeviceName(), {{3}});
  channel.Rebind(&list);
  keyboardState.values[3] = 1.0f;
  Frame();
  ASSERT_TRUE(channel.Is(InputChannel::Down));
  // A static can be used in the lambda without a capture. It keeps its value between runs of the
  // test, hence the assignment below.
  static int endFrames;
  endFrames = 0;
  const InputEndFrameFunction count = [] { ++endFrames; };
  ASSERT_TRUE(AddInputEndFrameFunction(count));
  // The raw state keeps key 3 at 1 from here on, so the 0 read from the device later can only come
  // from clearing it. Of the two frames that follow, just the first still runs the end-of-frame
  // function.
  system->SetEnabled(false);
  Frame();
  Frame();
  EXPECT_TRUE(RemoveInputEndFrameFunction(count));
  EXPECT_FALSE(channel.Is(InputChannel::Down));
  EXPECT_EQ(keyboard->GetValue(3), 0.0f) << "devices are cleared instead of polled";
  EXPECT_EQ(endFrames, 1);
}

// A clock that moves only when a test adds to it, so the delay checks do not depend on how fast
// the test runs.
int64_t g_ticks = 0;
int64_t ManualTicks(void*) { return g_ticks; }

TEST_F(InputSystemTest, TheMouseTakesOverUnderTheSwitchDelay) {
  // Starting ahead of the real timer keeps time from running backwards when the source is swapped
  // under a system that already exists.
  g_ticks = GetTimerTicks() + 1'000'000'000;
  SetTimerSource(&ManualTicks);
  system->NoteDeviceUse(MouseDeviceName());
  EXPECT_EQ(system->CurrentDeviceName(), MouseDeviceName()) << "delay 0: at once";

  MouseSwitchDelay.SetValue(0.5f);
  system->NoteDeviceUse(XInputPadDeviceName());
  system->AnnounceDevice();  // the pad's input is noted now
  // Counted in nanoseconds, this is 0.2 s after the pad's input, inside the delay of 0.5 s, so the
  // mouse is refused.
  g_ticks += 200'000'000;
  system->NoteDeviceUse(MouseDeviceName());
  EXPECT_EQ(system->CurrentDeviceName(), XInputPadDeviceName()) << "within the delay of the pad";
  // Now 0.6 s after the pad's input but just 0.4 s after the refused mouse use. The mouse gets
  // through, so a refused attempt does not start the delay again.
  g_ticks += 400'000'000;
  system->NoteDeviceUse(MouseDeviceName());
  EXPECT_EQ(system->CurrentDeviceName(), MouseDeviceName());

  // The clock stands still from here to the end, and the delay is still 0.5 s: it holds the mouse
  // back after pad input, not after the keyboard's.
  system->NoteDeviceUse(KeyboardDeviceName());
  system->AnnounceDevice();
  system->NoteDeviceUse(MouseDeviceName());
  EXPECT_EQ(system->CurrentDeviceName(), MouseDeviceName()) << "the keyboard gives way at once";
}

struct CountingListener : InputDeviceListener {
  int calls = 0;
  void OnDeviceChanged(InputSystem*) override { ++calls; }
};

TEST_F(InputSystemTest, DeviceListenersHearChangesAndDeadOnesAreDropped) {
  CountingListener kept;
  // The listener that will die is added first, so the later announcement has to get past its entry
  // to reach the live one.
  auto* doomed = new CountingListener();
  ASSERT_TRUE(system->AddDeviceListener(doomed));
  ASSERT_TRUE(system->AddDeviceListener(&kept));
  system->NoteDeviceUse(XInputPadDeviceName());
  system->AnnounceDevice();
  EXPECT_EQ(kept.calls, 1);
  EXPECT_EQ(doomed->calls, 1);
  system->AnnounceDevice();
  EXPECT_EQ(kept.calls, 1) << "told only on a change";

  // Deleted without RemoveDeviceListener. The next announcement must not call it and drops its
  // entry, which leaves a count of 1.
  delete doomed;
  system->NoteDeviceUse(KeyboardDeviceName());
  system->AnnounceDevice();
  EXPECT_EQ(kept.calls, 2);
  EXPECT_EQ(system->DeviceListenerCount(), 1);
  EXPECT_TRUE(system->IsCurrentDeviceStick() == false);
  EXPECT_TRUE(system->RemoveDeviceListener(&kept));
  EXPECT_EQ(system->DeviceListenerCount(), 0);
}

// The answer follows the device in use and every change of the device list,
// also a device replaced by another of the same name; so does the question
// whether a device of a name is there.
TEST_F(InputSystemTest, CurrentDeviceStickFollowsTheDeviceAndTheList) {
  system->NoteDeviceUse(XInputPadDeviceName());
  EXPECT_TRUE(system->IsCurrentDeviceStick());
  system->NoteDeviceUse(KeyboardDeviceName());
  EXPECT_FALSE(system->IsCurrentDeviceStick());
  system->NoteDeviceUse(XInputPadDeviceName());
  EXPECT_TRUE(system->IsCurrentDeviceStick());

  // RemoveDevice leaves the device to the caller, so the test deletes it and clears the fixture's
  // pointer to keep anything from reaching the freed pad.
  system->Devices()->RemoveDevice(pad);
  delete pad;
  pad = nullptr;
  EXPECT_FALSE(system->IsCurrentDeviceStick()) << "no such device now";
  EXPECT_FALSE(system->HasDevice(XInputPadDeviceName()));
  EXPECT_TRUE(system->HasDevice(KeyboardDeviceName()));
  VirtualTableDevice* again = AddDevice(system->Devices(), XInputPadDeviceName(), &padState, true);
  // No new use was noted since the pad left: the current device is remembered by name, and the
  // answer turns true again as soon as a device of that name is back.
  EXPECT_TRUE(system->IsCurrentDeviceStick()) << "added back";
  EXPECT_TRUE(system->HasDevice(XInputPadDeviceName()));
  system->Devices()->RemoveDevice(again);
  delete again;
  // Nothing asks between the removal and this addition, so an answer cached under the name alone
  // would still be true.
  AddDevice(system->Devices(), XInputPadDeviceName(), &padState, false);
  EXPECT_FALSE(system->IsCurrentDeviceStick()) << "the same name on a device without sticks";

  auto* other = new InputDeviceList();
  AddDevice(other, XInputPadDeviceName(), &padState, false);
  system->SetDeviceList(other);
  EXPECT_FALSE(system->IsCurrentDeviceStick()) << "another list";
  EXPECT_FALSE(system->HasDevice(KeyboardDeviceName())) << "asked of the list in use";
}

const char* g_defaultDocument = nullptr;
const char* g_userDocument = nullptr;
// Serves the two texts above in place of files; a null text means that the document does not
// exist. Any name but the default document's gets the user's text. The string_view makes the
// comparison go by content and not by pointer.
bool TestDocuments(const char* name, DocumentNode* out) {
  const char* text = std::string_view(name) == InputDefaultSettingsDocument ? g_defaultDocument : g_userDocument;
  if (text == nullptr) return false;
  DocumentTextError error;
  return ParseDocumentText(text, *out, error);
}

TEST_F(InputSystemTest, SettingsDocumentsMergeAndReachTheDevices) {
  InputDocumentLoader previous = SetInputDocumentLoader(&TestDocuments);
  // The user's document is laid over this one: its scale 3.5 wins over 2.0, while the invert flag,
  // the second stick's radial flag and the threshold come from here. A key nobody knows does not
  // stop the load.
  g_defaultDocument = "invertLook = 1\nlookScale = 2.0\nstickDeadZone0 = [0.1, 0.9]\nstickRadial1 = 1\n"
                      "triggerThreshold = 0.3\nunknown = 5";
  g_userDocument = "lookScale = 3.5\nstickDeadZone0 = [0.2]";
  system->LoadSettings();
  EXPECT_TRUE(system->lookPreferences.invert);
  EXPECT_EQ(system->lookPreferences.scale, 3.5f);
  InputDeviceList* list = system->Devices();
  // An array replaces the whole pair and is not merged by element: [0.2] over [0.1, 0.9] gives 0.2
  // and 0, not 0.2 and 0.9.
  EXPECT_EQ(list->stickDeadZones[0].pair[0], 0.2f);
  EXPECT_EQ(list->stickDeadZones[0].pair[1], 0.0f) << "a missing element reads 0";
  EXPECT_EQ(list->stickDeadZones[1].radial, 1);
  EXPECT_EQ(list->triggerThreshold, 0.3f);

  g_defaultDocument = nullptr;
  g_userDocument = nullptr;
  // Back to the defaults first, so the scale of 1.0 after the load shows that nothing was applied
  // and not that an old value was left.
  system->lookPreferences = LookPreferences{};
  system->LoadSettings();
  EXPECT_EQ(system->lookPreferences.scale, 1.0f) << "no documents: nothing changes";
  g_userDocument = "lookScale = 2.5";
  system->LoadSettings();
  EXPECT_EQ(system->lookPreferences.scale, 2.5f) << "the user's document alone";
  g_userDocument = nullptr;
  system->lookPreferences = LookPreferences{};

  // The text form reads "nan" and "inf"; the user's file cannot make the
  // look scale, a dead zone or the trigger threshold no number.
  g_defaultDocument = "lookScale = nan\nstickDeadZone1 = [inf, 0.5]\ntriggerThreshold = -inf";
  list->triggerThreshold = 0.3f;
  system->LoadSettings();
  EXPECT_EQ(system->lookPreferences.scale, 1.0f);
  // Values are refused one by one: the infinite element reads 0 while its neighbour 0.5 is taken.
  // A refused scale or threshold keeps what was set before the load.
  EXPECT_EQ(list->stickDeadZones[1].pair[0], 0.0f);
  EXPECT_EQ(list->stickDeadZones[1].pair[1], 0.5f);
  EXPECT_EQ(list->triggerThreshold, 0.3f);
  g_defaultDocument = nullptr;
  // The fixture does not put the loader back, so the test has to.
  SetInputDocumentLoader(previous);
}

// The settings file's stick and trigger values reach the pads through the
// list; ones no pad can shape with (a dead zone of the full value or past it,
// below 0, a negative threshold) leave every stick code a finite half value
// and a resting trigger at rest. A zone of the full value divided a corner's
// reading by zero or by a float's step: millions, or an infinity.
TEST_F(InputSystemTest, SettingsDeadZonesPastTheFullValueLeaveThePadsCodesFinite) {
  // A guard object, because an ASSERT returns from the test body at once and would skip a plain
  // reset at the end.
  struct DirectoryReset {
    ~DirectoryReset() { platform::ResetVirtualInputDirectory(); }
  } reset;
  platform::GetVirtualInputDirectory().hidEntries.push_back({0x045E, 0x028E, "pad", 64, 32, false, {}});
  auto* list = new SystemInputDeviceList();
  system->SetDeviceList(list);
  ASSERT_TRUE(list->Start());
  // The cast is unchecked and holds for the system list alone: the fixture's plain list has a
  // device of another class under the same name.
  auto* xinput = static_cast<XInputPad*>(list->FindDevice(XInputPadDeviceName()));
  ASSERT_NE(xinput, nullptr);
  platform::VirtualPadState& slot = platform::GetVirtualInputDirectory().padLibrary.users[0];
  slot.thumbLX = 32767;  // both sticks in a corner: a magnitude past the full value
  slot.thumbLY = 32767;
  // The negative side reaches one step further than the positive one, so this is the end of the
  // axis.
  slot.thumbRX = -32768;
  slot.thumbRY = 32767;

  InputDocumentLoader previous = SetInputDocumentLoader(&TestDocuments);
  const char* documents[] = {
      "stickDeadZone0 = [1.0, 1.0]\nstickRadial0 = 1\nstickDeadZone1 = [1.0, 1.0]\nstickRadial1 = 1",
      "stickDeadZone0 = [3.0, 1.0]\nstickRadial0 = 1\nstickDeadZone1 = [2.0, -1.0]\ntriggerThreshold = -0.5",
  };
  for (const char* document : documents) {
    g_defaultDocument = document;
    system->LoadSettings();
    // The codes hold what the last poll worked out, so each document needs a poll after its load.
    list->Poll();
    for (int32_t code : {32, 33, 34, 35, 36, 37, 38, 39, 48, 49}) {
      const float value = xinput->GetValue(code);
      // A corner reads past the full value (its magnitude is more than 1),
      // but by a few times at most.
      EXPECT_TRUE(std::isfinite(value) && value >= 0.0f && value < 16.0f)
          << document << " code " << code << " reads " << value;
    }
    // A resting trigger reads 0, which lies above a threshold of -0.5; compared as it stands, that
    // threshold would report the trigger as pulled.
    EXPECT_EQ(xinput->GetValue(14), 0.0f) << document << ": a resting trigger";
  }
  g_defaultDocument = nullptr;
  SetInputDocumentLoader(previous);
}

TEST_F(InputSystemTest, MouseCaptureFollowsActivationAndHeldButtons) {
  system->OnWindowMessage(msg::ActivateApp, 0, 1);
  mouseState.values[7] = 1.0f;
  Frame();
  EXPECT_FALSE(mouse->CaptureWanted());
  EXPECT_EQ(mouse->GetValue(7), 0.0f) << "an uncaptured mouse is cleared after every poll";

  system->OnWindowMessage(msg::ActivateApp, 1, 0);
  // Activation alone does not bring the capture back: with a button down the wish stays as it was,
  // here false, until a frame finds the button up.
  platform::SetAsyncKeyDown(0x01, true);  // a held button leaves the state alone
  Frame();
  EXPECT_FALSE(mouse->CaptureWanted());
  platform::SetAsyncKeyDown(0x01, false);
  Frame();
  EXPECT_TRUE(mouse->CaptureWanted());
  // The capture is decided in one frame, and the mouse value is looked at after one more.
  Frame();
  EXPECT_EQ(mouse->GetValue(7), 1.0f);

  SetMouseExclusive(true);
  // Taken after the flag is set and before the frame: the flag alone does not touch the device,
  // the next frame applies it with exactly one call.
  const int32_t before = mouseState.cooperationCalls;
  Frame();
  EXPECT_EQ(mouseState.cooperationCalls, before + 1);
  EXPECT_TRUE(mouseState.exclusive);
  Frame();
  EXPECT_EQ(mouseState.cooperationCalls, before + 1) << "applied once per change";
  SetMouseExclusive(false);
  Frame();
  // Changing the mode back must leave the device acquired, or the mouse would stay silent
  // afterwards.
  EXPECT_TRUE(mouseState.acquired);
}

}  // namespace
}  // namespace engine
