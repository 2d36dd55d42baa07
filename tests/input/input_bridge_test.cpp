/*
 * Tests the bridge that ties the input system to the window, the frame scheduler, the UI and the
 * script environment. Setup registers hooks, callbacks and script handlers and, with input
 * enabled, makes the frame jobs; Teardown takes the registrations out and shuts the input system
 * down. Several tests send messages to a window and read the flags, hook lists or cursor state
 * that follow. The frame test runs the jobs on thread pools and orders them by numbers drawn from
 * one shared counter. Much of the state is global to the process, so tests put back what they
 * change.
 */
#include "input/bridge/input_bridge.h"
#include "input/bridge/input_script_classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/events/engine_hooks.h"
#include "core/jobs/barriers.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "engine/document/tagged_binary.h"
#include "engine/hook_directory.h"
#include "engine/stream.h"
#include "engine/jobs/core_job.h"
#include "engine/script/script_environment.h"
#include "input/input_classes.h"
#include "input_test_support.h"
#include "platform/os/window.h"
#include "ui/elements/ui_cursor.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {
namespace {

using inputtest::InputWorld;
namespace msg = platform::WindowMessage;

// Searches by function address, which tells the bridge's own entries from those that others put in
// the same list.
bool Contains(const EngineArray& list, PlainFunction function) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (ArrayAt<PlainFunction>(list, i) == function) return true;
  }
  return false;
}

// A device list that counts the resets of the pressed states.
class CountingList : public InputDeviceList {
 public:
  // Leaves out the base class's reset: the tests need only the number of calls.
  void ResetDevices() override { ++resets; }
  int resets = 0;
};

// The bridge over the test input world. Setup runs with input disabled
// first (every test but the frame test keeps it so, and no job exists).
class InputBridgeTest : public InputWorld {
 protected:
  void SetUp() override {
    InputWorld::SetUp();
    list = new CountingList();
    for (auto* state : {&keyboardState, &mouseState}) {
      AddDevice(list, state == &mouseState ? MouseDeviceName() : KeyboardDeviceName(), state, false);
    }
    system->SetDeviceList(list);
    mouse = list->FindDevice(MouseDeviceName());
    ASSERT_TRUE(InputBridge::Setup());
    window = std::make_unique<platform::Window>("game");
    platform::SetGameWindow(window.get());
    // Being in the foreground is one of the conditions for confining the cursor, so each test
    // starts with it met.
    platform::SetForegroundWindow(window.get());
    // Drops the cursor calls counted so far, because a test below compares clipCalls and
    // inactiveCalls with exact numbers.
    platform::Window::ResetCursorState();
  }
  void TearDown() override {
    // The bridge goes first, while its window still exists. The flags set after it are global and
    // would otherwise carry over into the next test.
    InputBridge::Teardown();
    InputBridge::SetAppActive(true);
    InputBridge::SetGameOwnsMouse(true);
    EscapeKeyDisabled.SetValue(false);
    CursorClipDisabled.SetValue(false);
    platform::ResetAsyncKeyState();
    window.reset();
    platform::Window::ResetCursorState();
    InputWorld::TearDown();
  }
  void Send(uint32_t message, uint64_t wParam, uint64_t lParam) { window->SendMessage(message, wParam, lParam); }

  CountingList* list = nullptr;
  InputDevice* mouse = nullptr;
  std::unique_ptr<platform::Window> window;
};

TEST_F(InputBridgeTest, DisabledInputMakesNoJobsButEveryOtherRegistration) {
  ASSERT_FALSE(InputEnabled.Value());
  // Jobs of an enabled start are kept for the process (they may still be
  // linked); a disabled start makes none and replaces none.
  InputBridge::Teardown();
  InputMainUpdateJob* const main = InputBridge::GetMainUpdateJob();
  InputPollJob* const poll = InputBridge::GetPollJob();
  InputItemUpdateJob* const item = InputBridge::GetItemUpdateJob();
  ASSERT_TRUE(InputBridge::Setup());
  EXPECT_EQ(InputBridge::GetMainUpdateJob(), main);
  EXPECT_EQ(InputBridge::GetPollJob(), poll);
  EXPECT_EQ(InputBridge::GetItemUpdateJob(), item);
  // One of each and not two, since the Teardown above took out what the fixture's own Setup had
  // registered.
  EXPECT_EQ(platform::Window::MessageHookCount(), 1u);
  EXPECT_EQ(MouseReleaseHookCount(), 1);
  EXPECT_EQ(CursorReleaseHookCount(), 1);
  EXPECT_EQ(DeviceEventCallbackCount(), 1);
  EXPECT_TRUE(Contains(GetFrameScheduler().preGraphFunctions, &InputOnFrameStart));
  EXPECT_TRUE(Contains(GetFrameScheduler().postGraphFunctions, &InputBridge::UpdateCursorClip));
  EXPECT_TRUE(Contains(OutputChangedFunctions(), &InputBridge::RefreshCursorClip));
}

TEST_F(InputBridgeTest, ActivationMessages) {
  // A nonzero wParam activates whatever lParam holds. With wParam 0, a nonzero lParam deactivates,
  // while lParam 0 leaves the flag alone: true stays true in the first case and false stays false
  // in the second.
  struct Case {
    uint64_t wParam, lParam;
    bool before, after;
  } cases[] = {{0, 0, true, true}, {0, 0, false, false}, {0, 5, true, false}, {1, 0, false, true}, {1, 9, false, true}};
  for (const Case& c : cases) {
    InputBridge::SetAppActive(c.before);
    Send(msg::ActivateApp, c.wParam, c.lParam);
    EXPECT_EQ(InputBridge::AppActive(), c.after) << c.wParam << " " << c.lParam;
  }
}

// A character message of the window reaches every character hook once.
TEST_F(InputBridgeTest, TypedCharactersReachTheCharacterHooks) {
  // Static so that the lambda can reach it without a capture; a capturing lambda would not convert
  // to the plain function type of the hook.
  static std::vector<uint32_t> typed;
  typed.clear();
  const CharacterHookFunction hook = [](uint32_t c) {
    typed.push_back(c);
    return false;
  };
  ASSERT_TRUE(AppendHookFunction(CharacterHooks(), hook));
  Send(msg::Char, 'h', 0);
  // A key-down is not a character, so this one must not appear between the two letters.
  Send(msg::KeyDown, 0x41, 0);
  Send(msg::Char, 'i', 0);
  EXPECT_EQ(typed, (std::vector<uint32_t>{'h', 'i'}));
  EXPECT_TRUE(RemoveFirstHookFunction(CharacterHooks(), hook));
}

TEST_F(InputBridgeTest, EscapeResetsThePressedStatesUnlessHeldOff) {
  Send(msg::KeyDown, 0x1B, 0);
  EXPECT_EQ(list->resets, 1);
  Send(msg::KeyDown, 0x41, 0);
  Send(msg::KeyUp, 0x1B, 0);
  EXPECT_EQ(list->resets, 1) << "other keys and key-up do nothing";

  // Three things hold the reset off: this setting, an engine state flag and the paused frame mode.
  // Each is lifted before the next is set, so the unchanged count shows that each is enough by
  // itself.
  EscapeKeyDisabled.SetValue(true);
  Send(msg::KeyDown, 0x1B, 0);
  EscapeKeyDisabled.SetValue(false);
  SetFlags(&EngineStateFlags, EngineStateEscapeIgnored);
  Send(msg::KeyDown, 0x1B, 0);
  ClearFlags(&EngineStateFlags, EngineStateEscapeIgnored);
  const uint32_t mode = FrameModeFlags;
  FrameModeFlags = mode | FrameModePaused;
  Send(msg::KeyDown, 0x1B, 0);
  FrameModeFlags = mode;
  EXPECT_EQ(list->resets, 1);
}

TEST_F(InputBridgeTest, TheCursorIsConfinedOnlyWhenAllFourConditionsHold) {
  Send(msg::ActivateApp, 1, 0);  // the input module's own activity as well
  enum Drop { None, Inactive, Background, Shown, MouseOff };
  // Each pass spoils at most one condition and sets the others again, so a failure names its cause
  // by drop. MouseOff comes last because the loop has no step that takes ReleaseMouse back.
  for (Drop drop : {None, Inactive, Background, Shown, MouseOff}) {
    InputBridge::SetAppActive(drop != Inactive);
    platform::SetForegroundWindow(drop == Background ? nullptr : window.get());
    InputBridge::SetGameOwnsMouse(drop != Shown);
    if (drop == MouseOff) {
      platform::SetAsyncKeyDown(0x02, true);  // a held button keeps the mouse as it is
      InputBridge::ReleaseMouse();
    }
    InputBridge::UpdateCursorClip();
    EXPECT_EQ(platform::Window::GetCursorState().confined, drop == None) << drop;
    // Only the application's own activity counts here: a window in the background loses the
    // confinement but is not reported as inactive.
    EXPECT_EQ(platform::Window::GetCursorState().inactive, drop == Inactive) << drop;
  }
}

std::vector<std::string> g_heard;
bool HearKey(uint32_t key, bool down) {
  g_heard.push_back(std::string(down ? "down " : "up ") + std::to_string(key));
  return key == 'Q';  // takes Q: the hooks after it do not hear it
}
bool HearKeyLate(uint32_t key, bool) {
  g_heard.push_back("late " + std::to_string(key));
  return false;
}
bool HearWheel(int32_t delta) {
  g_heard.push_back("wheel " + std::to_string(delta));
  return true;
}
void HearActivation(bool active) { g_heard.push_back(active ? "active" : "inactive"); }

// The window's keys, wheel turns and activation changes reach the engine's
// hook lists (where the UI's keyboard, scrolling and activation handlers
// sit) in order; a hook that takes a key ends its run.
TEST_F(InputBridgeTest, KeysWheelTurnsAndActivationReachTheEngineHooks) {
  g_heard.clear();
  AppendHookFunction(KeyHooks(), &HearKey);
  AppendHookFunction(KeyHooks(), &HearKeyLate);
  AppendHookFunction(WheelHooks(), &HearWheel);
  AppendHookFunction(ActivationHooks(), &HearActivation);
  // A is 65 and passes through both key hooks, down and up. Q is 81 and stops at the first one, so
  // no "late 81" is expected.
  Send(msg::KeyDown, 'A', 0);
  Send(msg::KeyUp, 'A', 0);
  Send(msg::KeyDown, 'Q', 0);
  // The unsigned wParam carries the negative turn by sign extension, and the hook gets it back as
  // -240.
  Send(msg::MouseWheel, static_cast<uint64_t>(static_cast<int64_t>(-240)), 0);
  Send(msg::ActivateApp, 0, 0);  // no change of state: not told
  Send(msg::ActivateApp, 0, 1);
  Send(msg::ActivateApp, 1, 0);
  // The hook lists are global; hooks left in them would go on writing to g_heard in later tests.
  RemoveFirstHookFunction(KeyHooks(), &HearKey);
  RemoveFirstHookFunction(KeyHooks(), &HearKeyLate);
  RemoveFirstHookFunction(WheelHooks(), &HearWheel);
  RemoveFirstHookFunction(ActivationHooks(), &HearActivation);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"down 65", "late 65", "up 65", "late 65", "down 81", "wheel -240",
                                               "inactive", "active"}));
}

// A UI screen that takes the input (the UI module's notice) takes the mouse
// from the game: the cursor is no longer confined; closing it gives it back.
TEST_F(InputBridgeTest, AScreenTakingTheInputTakesTheMouseFromTheGame) {
  Send(msg::ActivateApp, 1, 0);
  NotifyUiScreenActivity(true);
  EXPECT_FALSE(InputBridge::GameOwnsMouse());
  EXPECT_FALSE(IsMouseExclusive());
  InputBridge::UpdateCursorClip();
  EXPECT_FALSE(platform::Window::GetCursorState().confined);
  NotifyUiScreenActivity(false);
  EXPECT_TRUE(InputBridge::GameOwnsMouse());
  EXPECT_TRUE(IsMouseExclusive());
  InputBridge::UpdateCursorClip();
  EXPECT_TRUE(platform::Window::GetCursorState().confined);
  // Teardown also has to take back the function it lent to the UI, or the UI would go on asking a
  // bridge that has been shut down.
  InputBridge::Teardown();
  EXPECT_EQ(GetUiRuntimeHooks().gameOwnsMouse, nullptr);
  ASSERT_TRUE(InputBridge::Setup());
}

TEST_F(InputBridgeTest, DisabledClippingStillReportsInactivity) {
  CursorClipDisabled.SetValue(true);
  // Two updates give two activity reports, so the report is made on every update and not just on a
  // change, while the clip itself is never touched.
  InputBridge::UpdateCursorClip();
  InputBridge::UpdateCursorClip();
  const platform::CursorState cursor = platform::Window::GetCursorState();
  EXPECT_FALSE(cursor.confined);
  EXPECT_EQ(cursor.clipCalls, 0u);
  EXPECT_EQ(cursor.inactiveCalls, 2u);
}

// Indexed by the listener's argument: entry 1 holds who owned the mouse when showing was
// announced, entry 0 when hiding was.
bool g_ownedWhenCalled[2];
int g_listenerCalls = 0;
void RecordCursorShown(bool shown) {
  g_ownedWhenCalled[shown ? 1 : 0] = InputBridge::GameOwnsMouse();
  ++g_listenerCalls;
}

// The listener finds the game owning the mouse both times: showing is announced before ownership
// is given up, hiding after it has come back. A listener can therefore still act as the owner at
// either moment.
TEST_F(InputBridgeTest, CursorListenersHearShowingBeforeAndHidingAfter) {
  g_listenerCalls = 0;
  ASSERT_TRUE(InputBridge::AddCursorShownListener(&RecordCursorShown));
  InputBridge::SetCursorShown(true);
  EXPECT_TRUE(g_ownedWhenCalled[1]) << "before the flag changed";
  EXPECT_FALSE(InputBridge::GameOwnsMouse());
  EXPECT_TRUE(platform::Window::GetCursorState().shown);
  EXPECT_FALSE(IsMouseExclusive());
  InputBridge::SetCursorShown(false);
  EXPECT_TRUE(g_ownedWhenCalled[0]) << "after the flag changed";
  EXPECT_FALSE(platform::Window::GetCursorState().shown);
  EXPECT_TRUE(IsMouseExclusive());
  EXPECT_EQ(g_listenerCalls, 2);
  EXPECT_TRUE(InputBridge::RemoveCursorShownListener(&RecordCursorShown));
  // Hiding the cursor left the mouse exclusive, and that state would outlast the test.
  SetMouseExclusive(false);
}

TEST_F(InputBridgeTest, ThePrimaryUiCursorTakesNoInputWhileTheGameOwnsTheMouse) {
  UiCursor cursor;
  // The bridge is never handed this cursor; it reaches it as the primary one, so the test depends
  // on no other cursor having taken that place.
  ASSERT_EQ(UiCursor::Primary(), &cursor);
  InputBridge::SetCursorShown(false);
  EXPECT_TRUE(cursor.suspended);
  InputBridge::SetCursorShown(true);
  EXPECT_FALSE(cursor.suspended);
  SetMouseExclusive(false);

  // The bridge's shutdown takes the hand-over out.
  const HookSlot* slot = FindHookSlot("UiCursorModeHook");
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->installed());
  InputBridge::Teardown();
  EXPECT_FALSE(slot->installed());
  // The same call suspended the cursor earlier. With the hook gone, the cursor keeps the false it
  // had.
  InputBridge::SetCursorShown(false);
  EXPECT_FALSE(cursor.suspended);
  InputBridge::SetCursorShown(true);
  SetMouseExclusive(false);
  ASSERT_TRUE(InputBridge::Setup());
}

TEST_F(InputBridgeTest, ScriptsShowTheCursorWithOneBool) {
  // A second Setup, now with a script environment, binds the function.
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ASSERT_TRUE(InputBridge::Setup());
  // Comes after Setup, so that the function registered there is among those bound, and before the
  // first call by hash.
  environment.BindGlobalFunctions();
  ScriptValue result;
  ScriptValue hide = ScriptValue::FromBool(false);
  EXPECT_TRUE(vm.InvokeByHash(nullptr, ShowCursorFunctionHash, 1, &hide, &result));
  EXPECT_FALSE(platform::Window::GetCursorState().shown);
  // Both values are true, so a wrongly accepted call would show the cursor and fail the check
  // after the loop.
  ScriptValue two[2] = {ScriptValue::FromBool(true), ScriptValue::FromBool(true)};
  for (int32_t argc : {0, 2}) {
    // Drops the report of the pass before, so that the count of 1 belongs to this call alone.
    vm.ClearRecords();
    vm.InvokeByHash(nullptr, ShowCursorFunctionHash, argc, two, &result);
    ASSERT_EQ(vm.ReportCount(), 1) << argc;
    EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::ArgumentCount);
    EXPECT_EQ(vm.Report(0).given, argc);
    EXPECT_EQ(vm.Report(0).expected, 1);
  }
  EXPECT_FALSE(platform::Window::GetCursorState().shown) << "refused calls change nothing";
  EXPECT_EQ(environment.HandlerCount(TextInputListenerClassHash), 1);
  // Done while this environment is still the current one, so that its handlers are removed before
  // the local object goes.
  InputBridge::Teardown();
  EXPECT_EQ(environment.HandlerCount(TextInputListenerClassHash), 0);
  SetScriptEnvironment(previous);
  SetMouseExclusive(false);
}

// A function the bridge does not register. Only its address matters, as an entry that Teardown has
// to leave in place.
void Other() {}

// Brought down and up again, the bridge holds what it held after its first
// start: one of each hook, one script binder, the same jobs.
TEST_F(InputBridgeTest, ARestartHoldsWhatTheFirstStartHeld) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  InputBridge::Teardown();
  ASSERT_TRUE(InputBridge::Setup());
  // Takes all counts in a fixed order, so that one comparison covers a restart. The checks below
  // go by position: 0 is the cursor release hook, 4 the show-cursor function, 5 the text input
  // listener, 6 the action watch and 8 the timed binding watch. A new entry belongs at the end, or
  // those positions shift.
  const auto held = [&] {
    return std::vector<int64_t>{CursorReleaseHookCount(),
                                MouseReleaseHookCount(),
                                static_cast<int64_t>(platform::Window::MessageHookCount()),
                                DeviceEventCallbackCount(),
                                environment.HandlerCount(ShowCursorFunctionHash),
                                environment.HandlerCount(TextInputListenerClassHash),
                                environment.HandlerCount(ActionWatchStepClassHash),
                                environment.HandlerCount(BindingWatchStepClassHash),
                                environment.HandlerCount(TimedBindingWatchStepClassHash),
                                GetFrameScheduler().preGraphFunctions.count,
                                GetFrameScheduler().postGraphFunctions.count,
                                OutputChangedFunctions().count};
  };
  const std::vector<int64_t> once = held();
  EXPECT_EQ(once[0], 1);
  EXPECT_EQ(once[4], 1);
  // A registration that Teardown missed would raise its count with each restart, and one that
  // Setup skipped would lower it; either breaks the comparison with once.
  for (int restart = 0; restart < 2; ++restart) {
    InputBridge::Teardown();
    ASSERT_TRUE(InputBridge::Setup());
    EXPECT_EQ(held(), once) << "restart " << restart;
  }
  EXPECT_EQ(once[5], 1);
  EXPECT_EQ(once[6], 1);
  EXPECT_EQ(once[8], 1);
  InputBridge::Teardown();
  EXPECT_EQ(environment.HandlerCount(ShowCursorFunctionHash), 0);
  for (uint32_t hash : {TextInputListenerClassHash, ActionWatchStepClassHash, BindingWatchStepClassHash,
                        TimedBindingWatchStepClassHash})
    EXPECT_EQ(environment.HandlerCount(hash), 0) << hash;
  SetScriptEnvironment(previous);
}

// The bridge and the input module read one activation flag, which starts
// active and follows the activation message.
TEST_F(InputBridgeTest, TheBridgeAndTheInputModuleShareTheActivation) {
  Send(msg::ActivateApp, 0, 7);
  EXPECT_FALSE(InputBridge::AppActive());
  EXPECT_FALSE(IsAppActive());
  Send(msg::ActivateApp, 1, 0);
  EXPECT_TRUE(InputBridge::AppActive());
  EXPECT_TRUE(IsAppActive());
  // Set directly and not through a message, the flag must still reach the input module's reader.
  InputBridge::SetAppActive(false);
  EXPECT_FALSE(IsAppActive());
}

TEST_F(InputBridgeTest, TeardownRemovesWhatSetupAddedAndFreesTheSystem) {
  // Two registrations that are not the bridge's, with different fates: Teardown removes its own
  // entries from the scheduler's list and leaves this one, but it empties the device event
  // callbacks as a whole.
  AppendPlainFunction(GetFrameScheduler().postGraphFunctions, &Other);
  AddDeviceEventCallback([](uint64_t, uint64_t, uint64_t) {});
  InputBridge::Teardown();
  EXPECT_EQ(GetInputSystem(), nullptr) << "the bridge shuts the input system down";
  EXPECT_EQ(platform::Window::MessageHookCount(), 0u);
  EXPECT_EQ(MouseReleaseHookCount(), 0);
  EXPECT_EQ(CursorReleaseHookCount(), 0);
  EXPECT_EQ(DeviceEventCallbackCount(), 0) << "emptied, whoever added them";
  EXPECT_FALSE(Contains(GetFrameScheduler().postGraphFunctions, &InputBridge::UpdateCursorClip));
  EXPECT_TRUE(Contains(GetFrameScheduler().postGraphFunctions, &Other));
  EXPECT_FALSE(Contains(GetFrameScheduler().preGraphFunctions, &InputOnFrameStart));
  const int32_t count = GetFrameScheduler().postGraphFunctions.count;
  InputBridge::Teardown();  // nothing left to remove: the lists stay as they are
  EXPECT_EQ(GetFrameScheduler().postGraphFunctions.count, count);
  // Added by the test, so the test has to take it out of the global list.
  RemoveFirstPlainFunction(GetFrameScheduler().postGraphFunctions, &Other);

  // Later callbacks find no input system and do nothing.
  InputBridge::UpdateCursorClip();
  InputBridge::ReleaseMouse();
  InputBridge::ReleaseAll();
  InputBridge::OnDevicesChanged();
  InputBridge::ForwardDeviceEvent(1, 2, 3);
  // With a system present this message would reset the pressed states; here it must pass without
  // one.
  InputBridge::OnWindowMessage(window.get(), msg::KeyDown, 0x1B, 0);
  EXPECT_EQ(platform::Window::GetCursorState().clipCalls, 0u);
  // Teardown has freed the system this pointer refers to, so it must not be used again.
  system = nullptr;
  ASSERT_TRUE(InputBridge::Setup());  // for the fixture's own teardown
}

// With input disabled there is no input system, yet scripts still find the
// input classes and global functions (their actions simply stay idle).
TEST_F(InputBridgeTest, WithoutAnInputSystemTheScriptClassesAreStillWired) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  // The fixture began with an input system. Shutting it down here makes the next Setup run without
  // one.
  InputBridge::Teardown();
  system = nullptr;
  ASSERT_EQ(GetInputSystem(), nullptr);
  ASSERT_TRUE(InputBridge::Setup());
  const uint32_t functions[] = {InputFunctionHash::GetDeviceInputName, InputFunctionHash::GetChannelViews};
  for (uint32_t hash : InputScriptClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  for (uint32_t hash : functions) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  InputBridge::Teardown();
  for (uint32_t hash : InputScriptClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  SetScriptEnvironment(previous);
  ASSERT_TRUE(InputBridge::Setup());  // for the fixture's own teardown
}

// ----- the frame jobs ----------------------------------------------------------------

std::atomic<int> g_sequence{0};

struct OrderList : InputDeviceList {
  void Poll() override {
    // Numbered before the base class polls, so it marks the start of the poll.
    polled = ++g_sequence;
    InputDeviceList::Poll();
  }
  int polled = 0;
};

// Notes the lowest and highest sequence numbers at which channel updates queried it. Updates run
// on several workers at once, hence the atomics, and the query is const, hence mutable.
class OrderDevice : public InputDevice {
 public:
  OrderDevice() : InputDevice(KeyboardDeviceName()) {}
  bool IsCodeDown(int32_t) const override {
    int seen = ++g_sequence;
    int last = lastUpdate.load();
    // Raises lastUpdate to seen unless a higher number is stored. A failed exchange loads the
    // stored value into last and the test is made again: with seen 7 and 9 stored, the loop ends
    // and 9 stays.
    while (seen > last && !lastUpdate.compare_exchange_weak(last, seen)) {
    }
    int first = firstUpdate.load();
    // The mirror image, keeping the lowest number. Here 0 means that nothing is noted yet, which
    // works because the counter is raised before it is read and so gives 1 at the least.
    while ((first == 0 || seen < first) && !firstUpdate.compare_exchange_weak(first, seen)) {
    }
    return false;
  }
  mutable std::atomic<int> firstUpdate{0}, lastUpdate{0};
};

struct OrderNode : JobNode {
  OrderNode() : JobNode(nullptr, 1, false) {}
  // A plain int is enough: one run writes it, and the test reads it after waiting for the node.
  void Run() override { ran = ++g_sequence; }
  int ran = 0;
};

// Four items that may run on different workers. The earliest number is the one kept, because not
// even the first item may start ahead of the main update.
struct OrderShared : ReplicatedJob {
  OrderShared() : ReplicatedJob("shared", 2) {}
  int32_t TotalCount() override { return 4; }
  void RunItem(int32_t) override {
    int seen = ++g_sequence;
    int first = firstRun.load();
    while ((first == 0 || seen < first) && !firstRun.compare_exchange_weak(first, seen)) {
    }
  }
  std::atomic<int> firstRun{0};
};

OrderNode* g_entityNode = nullptr;
OrderNode* g_frontEndNode = nullptr;
OrderShared* g_sharedJob = nullptr;
// The source takes no arguments, so the test's local nodes reach it through the globals above.
InputConsumers TestConsumers() { return {g_entityNode, g_sharedJob, g_frontEndNode}; }

int g_endFrame = 0;
// Called among the input system's end-frame functions, which gives the main update its place in
// the sequence.
void NoteEndFrame() { g_endFrame = ++g_sequence; }

TEST(InputBridgeFrameTest, InputRunsFirstAndTheConsumersAfterIt) {
  ThreadPool workers("input-test", 4, 0, 64, -1, 0, false);
  ThreadPool mainQueue("input-main", 0, 0, 64, -1, 0, false);
  ThreadPool* previousWorkers = WorkerPool;
  // The global pool now points at a local object, so the old value has to be restored before the
  // test returns.
  WorkerPool = &workers;

  InputSystem* system = CreateInputSystem();
  ResetInputSystem(system);
  auto* list = new OrderList();
  auto* device = new OrderDevice();
  list->AddDevice(device);
  system->SetDeviceList(list);
  std::vector<std::unique_ptr<InputChannel>> channels;
  // A chord with one strong code and one weak one: a channel update asks
  // the device which of them it holds, which is what the device records.
  device->SetValue(2, 1.0f);
  InputBindingList bindings;
  bindings.entries.push_back({KeyboardDeviceName(), {{1, 2}}});
  // Against a batch limit of 40, a hundred channels need at least three batches, for example 40,
  // 40 and 20, so there is work for more than one instance.
  for (int i = 0; i < 100; ++i) {
    channels.push_back(std::make_unique<InputChannel>());
    channels.back()->Rebind(&bindings);
  }
  AddInputEndFrameFunction(&NoteEndFrame);

  // Jobs are made only while input is enabled. The setting goes back right after Setup, because
  // the jobs then exist and the other tests rely on it being off.
  InputEnabled.SetValue(true);
  ASSERT_TRUE(InputBridge::Setup());
  InputEnabled.SetValue(false);
  InputPollJob* poll = InputBridge::GetPollJob();
  InputMainUpdateJob* main = InputBridge::GetMainUpdateJob();
  InputItemUpdateJob* items = InputBridge::GetItemUpdateJob();
  ASSERT_TRUE(poll != nullptr && main != nullptr && items != nullptr);
  EXPECT_EQ(items->batchLimit, 40);
  EXPECT_EQ(items->InstanceCount(), 4) << "one instance per worker";
  EXPECT_EQ(main->queueWord, 1u) << "the main-thread queue";

  OrderNode entity, frontEnd;
  OrderShared shared;
  g_entityNode = &entity;
  g_frontEndNode = &frontEnd;
  g_sharedJob = &shared;
  InputConsumerSource previousSource = SetInputConsumerSource(&TestConsumers);

  // Plays one frame: clears the recorded numbers, resets the nodes, runs the frame start barrier,
  // prepares the input jobs and submits everything. With consumersFirst the consumers are
  // submitted and waited for before any input job is, which can finish only if no link to the main
  // update holds them.
  auto runFrame = [&](bool consumersFirst) {
    g_sequence = 0;
    device->firstUpdate = 0;
    device->lastUpdate = 0;
    shared.firstRun = 0;
    std::vector<CoreJobNode*> nodes = {poll, main, &entity, &frontEnd};
    for (int32_t i = 0; i < items->InstanceCount(); ++i) nodes.push_back(items->Instance(i));
    for (int32_t i = 0; i < shared.InstanceCount(); ++i) nodes.push_back(shared.Instance(i));
    // The same nodes serve both frames, so the finished state of the last run must be cleared
    // before they are submitted again.
    for (CoreJobNode* node : nodes) node->Reset();
    mainQueue.RunAndWait(&*FrameStartBarrier);  // the frame has begun
    shared.ResetCounters();
    // Both are prepared before any of the nodes is submitted, so no worker starts on a frame that
    // is half set up.
    items->Instance(0)->Prepare();
    main->Prepare();
    auto submitConsumers = [&] {
      workers.Submit(&entity);
      workers.Submit(&frontEnd);
      for (int32_t i = 0; i < shared.InstanceCount(); ++i) workers.Submit(shared.Instance(i));
    };
    auto waitConsumers = [&] {
      workers.WaitForNode(&entity);
      workers.WaitForNode(&frontEnd);
      for (int32_t i = 0; i < shared.InstanceCount(); ++i) workers.WaitForNode(shared.Instance(i));
    };
    if (consumersFirst) {  // no link holds them back
      submitConsumers();
      waitConsumers();
    }
    // The jobs are submitted without waiting in between. The order checked below therefore has to
    // come from the links between them and not from the order of these calls.
    workers.Submit(poll);
    for (int32_t i = 0; i < items->InstanceCount(); ++i) workers.Submit(items->Instance(i));
    mainQueue.Submit(main);
    if (!consumersFirst) submitConsumers();
    mainQueue.WaitForNode(main);
    if (!consumersFirst) waitConsumers();
  };

  runFrame(false);
  // All numbers come from one counter, so a larger one means later. The order wanted is poll,
  // first to last channel update, end-frame function, then the three consumers.
  EXPECT_GT(device->firstUpdate.load(), list->polled) << "channel updates after the poll";
  EXPECT_GT(g_endFrame, device->lastUpdate.load()) << "the main update after every channel update";
  EXPECT_GT(entity.ran, g_endFrame);
  EXPECT_GT(frontEnd.ran, g_endFrame);
  EXPECT_GT(shared.firstRun.load(), g_endFrame);

  // In this mode the consumers run to their end before the input jobs are even submitted, so
  // entity draws a lower number than the end-frame function.
  FrameModeFlags |= FrameModeReduced;
  runFrame(true);
  FrameModeFlags &= ~FrameModeReduced;
  EXPECT_LT(entity.ran, g_endFrame) << "no consumer links with frame-mode flag 0x100";

  // The source leads to nodes on this test's stack and WorkerPool to its local pool, so neither
  // may stay set after the test returns.
  SetInputConsumerSource(previousSource);
  RemoveInputEndFrameFunction(&NoteEndFrame);
  InputBridge::Teardown();
  channels.clear();
  WorkerPool = previousWorkers;
}

// Six bytes are read as 4, then 2 of the 8 asked for, then 0. The buffer holds 8, so the larger
// requests fit it as well.
TEST(InputTaggedReadTest, CopiesNoMoreThanTheReaderHasLeft) {
  const char bytes[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  MemoryStream stream(bytes, sizeof(bytes));
  TaggedBinaryReader reader(stream);
  char out[8] = {};
  EXPECT_EQ(ReadFromTaggedReader(&reader, out, 4), 4u);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(ReadFromTaggedReader(&reader, out, 8), 2u);  // only two left
  EXPECT_EQ(std::string(out, 2), "ef");
  EXPECT_EQ(ReadFromTaggedReader(&reader, out, 8), 0u);
  // Running out of bytes is no failure of the reader, so a caller learns of a short read from the
  // returned count alone.
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(ReadFromTaggedReader(nullptr, out, 8), 0u);
}

}  // namespace
}  // namespace engine
