/*
 * Drives input actions frame by frame over faked keyboard and pad states and checks which script
 * events they raise, how often and in what order. A test sets a device value, calls Frame so that
 * the input system updates the actions, and compares the recorded event hashes. An immediate
 * action calls the script within the frame, while a deferred one leaves its event in the VM's
 * queue until Pump. Actions built by Make share the fixture's script object and event handles, so
 * their calls land in one record.
 */
#include "input/input_action.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "script/events/script_events.h"
#include "input_test_support.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_object.h"

namespace engine {
namespace {

using inputtest::InputWorld;

// Press writes the keyboard value at this index and the fixture's binding names the same number,
// which is how a press reaches the actions.
constexpr int32_t Key = 44;

// A script class declaring the five events; each call is recorded by its
// name hash and first float argument.
class InputActionTest : public InputWorld {
 protected:
  void SetUp() override {
    InputWorld::SetUp();
    previousVm = SetScriptVm(&vm);
    scriptClass = vm.CreateClass("Action");
    ScriptScope* scope = scriptClass->Scope();
    // Entry i here receives the handle declared for entry i of hashes below, so the two lists must
    // keep the same order.
    uint32_t InputEventHandles::*fields[] = {&InputEventHandles::triggered, &InputEventHandles::started,
                                            &InputEventHandles::ended, &InputEventHandles::cancelled,
                                            &InputEventHandles::changed};
    const uint32_t hashes[] = {InputEvent::Triggered, InputEvent::Started, InputEvent::Ended, InputEvent::Cancelled,
                               InputEvent::Changed};
    for (int i = 0; i < 5; ++i) {
      handles.*fields[i] = ScriptVm::DeclareMember(scope, hashes[i], nullptr);
      // Copied for the closure, because hashes and i are gone by the time an event is delivered.
      const uint32_t hash = hashes[i];
      vm.ImplementMember(scope, hash, [this, hash](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue*, ScriptValue*) {
        calls.push_back(hash);
        argcs.push_back(argc);
        // Runs inside the delivery, which lets a test destroy an action in the middle of a frame.
        if (onCall) onCall(hash);
        return false;
      });
    }
    vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
    list = Bind(KeyboardDeviceName(), {{Key}});
  }
  void TearDown() override {
    object.Reset();
    scriptClass.Reset();
    SetScriptVm(previousVm);
    InputWorld::TearDown();
  }

  // Builds an action wired to the fixture's object and handles. The key binding is compiled in
  // just for types derived from ChannelAction; SignalAction, for one, has no channel to bind.
  template <class A>
  std::unique_ptr<A> Make(bool immediate = true) {
    auto action = std::make_unique<A>();
    action->SetScriptObject(object.Get());
    action->events = &handles;
    action->immediateEvents = immediate ? 1 : 0;
    if constexpr (std::is_base_of_v<ChannelAction, A>) action->SetBindings(&list);
    return action;
  }

  void Press(bool down) { keyboardState.values[Key] = down ? 1.0f : 0.0f; }
  // Empties the record as it returns it, so each check sees the events since the last one. The
  // argument counts in argcs stay.
  std::vector<uint32_t> TakeCalls() { return std::exchange(calls, {}); }

  // Declared before scriptClass and object, so it is destroyed after them.
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
  ClassRef scriptClass;
  ScriptRef object;
  InputEventHandles handles;
  InputBindingList list;
  std::vector<uint32_t> calls;
  std::vector<int32_t> argcs;
  std::function<void(uint32_t)> onCall;
};

using Calls = std::vector<uint32_t>;

// Two held frames of 0.1 stay under the limit of 0.5, while six come to about 0.6 and lose the
// tap. The second frame after the first release shows that the event is not repeated.
TEST_F(InputActionTest, TapFiresOnceOnAShortReleaseOnly) {
  auto tap = Make<TapAction>();
  tap->maxTapTime = 0.5f;
  Press(true);
  Frame(0.1f);
  Frame(0.1f);
  Press(false);
  Frame(0.1f);
  Frame(0.1f);
  EXPECT_EQ(TakeCalls(), Calls{InputEvent::Triggered});

  Press(true);
  for (int i = 0; i < 6; ++i) Frame(0.1f);
  Press(false);
  Frame(0.1f);
  EXPECT_TRUE(TakeCalls().empty()) << "held longer than maxTapTime";

  Press(true);
  Frame(0.1f);
  tap->SetMaxTapTime(0.5f);  // while held: this press can no longer tap
  Press(false);
  Frame(0.1f);
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(InputActionTest, HoldRaisesItsEventsByHowLongThePressLasts) {
  struct Case {
    const char* name;
    float duration;
    int heldFrames;
    bool cancel;
    Calls expected;
  } cases[] = {
      {"released early", 0.5f, 2, false, {InputEvent::Started, InputEvent::Cancelled}},
      {"held through", 0.5f, 8, false, {InputEvent::Started, InputEvent::Triggered, InputEvent::Ended}},
      {"duration 0 fires at once", 0.0f, 1, false, {InputEvent::Started, InputEvent::Triggered, InputEvent::Ended}},
      {"cancelled after the trigger", 0.0f, 3, true,
       {InputEvent::Started, InputEvent::Triggered, InputEvent::Cancelled}},
  };
  // With a duration of 0.5, two held frames use up about 0.2, so the release cancels; eight run
  // past it, so the trigger fires and the release raises Ended.
  for (const Case& c : cases) {
    auto hold = Make<HoldAction>();
    hold->SetHoldDuration(c.duration);
    Frame(0.1f);  // idle: remaining takes the duration
    Press(true);
    for (int i = 0; i < c.heldFrames; ++i) Frame(0.1f);
    // Cancelling ends the press: the release that follows must not add Ended after Cancelled.
    if (c.cancel) hold->Cancel();
    Press(false);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(TakeCalls(), c.expected) << c.name;
  }
}

TEST_F(InputActionTest, HoldDurationChangedWhileDownTakesEffectAfterTheRelease) {
  auto hold = Make<HoldAction>();
  hold->SetHoldDuration(0.3f);
  Frame(0.1f);
  Press(true);
  Frame(0.1f);
  hold->SetHoldDuration(5.0f);
  for (int i = 0; i < 4; ++i) Frame(0.1f);
  EXPECT_EQ(TakeCalls(), (Calls{InputEvent::Started, InputEvent::Triggered})) << "the old time runs on";
  Press(false);
  Frame(0.1f);
  TakeCalls();
  Press(true);
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  // Five frames come to about 0.5, past the old 0.3 but short of 5.0, so the absent trigger shows
  // that the new duration is in force.
  EXPECT_EQ(TakeCalls(), Calls{InputEvent::Started});
}

TEST_F(InputActionTest, ReleaseFiresOncePerReleaseAndNotAtStart) {
  auto release = Make<ReleaseAction>();
  // A key that is up from the beginning must not count as released.
  Frame();
  EXPECT_TRUE(TakeCalls().empty());
  Press(true);
  Frame();
  Frame();
  Press(false);
  Frame();
  Frame();
  EXPECT_EQ(TakeCalls(), Calls{InputEvent::Triggered});
}

TEST_F(InputActionTest, Axis2DChangesWhileMovedAndEndsOnce) {
  auto axis = Make<Axis2DAction>();
  const InputBindingList right = Bind(XInputPadDeviceName(), {{1}});
  const InputBindingList left = Bind(XInputPadDeviceName(), {{2}});
  axis->SetBindings(&right, &left, nullptr, nullptr);
  axis->invertFirst = 1;
  Frame();
  EXPECT_TRUE(TakeCalls().empty()) << "at rest";
  padState.values[1] = 0.75f;
  Frame();
  Frame();
  // Two frames at one unchanged value raise two events: Changed repeats while the axis is away
  // from rest.
  EXPECT_EQ(TakeCalls(), (Calls{InputEvent::Changed, InputEvent::Changed}));
  float value[2];
  axis->GetValue(value);
  EXPECT_FLOAT_EQ(value[0], -0.75f);
  EXPECT_EQ(argcs.back(), 1);
  padState.values[1] = 0.0f;
  Frame();
  Frame();
  EXPECT_EQ(TakeCalls(), Calls{InputEvent::Ended});
  axis->SetEnabled(false);
  axis->GetValue(value);
  EXPECT_EQ(value[0], 0.0f);
}

TEST_F(InputActionTest, DeferredEventsWaitForThePumpAndKeepTheirOrder) {
  auto axis = Make<Axis2DAction>(/*immediate=*/false);
  const InputBindingList right = Bind(XInputPadDeviceName(), {{1}});
  axis->SetBindings(&right, nullptr, nullptr, nullptr);
  padState.values[1] = 1.0f;
  Frame();
  padState.values[1] = 0.0f;
  Frame();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(vm.EventQueue().Pump(), 2);
  EXPECT_EQ(TakeCalls(), (Calls{InputEvent::Changed, InputEvent::Ended})) << "Ended never overtakes Changed";

  // An object destroyed while its event waits: the delivery skips it.
  auto tap = Make<TapAction>(/*immediate=*/false);
  Press(true);
  Frame();
  Press(false);
  Frame();
  vm.KillObject(object.Get());
  object.Reset();
  // The skipped event still counts as pumped, hence 1 although no call was made.
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  EXPECT_TRUE(calls.empty());
}

// The signal action has no channel: its signal raises Changed with no
// argument, at once or through the queue, and its frame update raises nothing.
TEST_F(InputActionTest, SignalRaisesChangedWithoutArgumentsByItsEventMode) {
  for (bool immediate : {true, false}) {
    auto signal = Make<SignalAction>(immediate);
    Frame();
    EXPECT_EQ(vm.EventQueue().Pump(), 0);
    EXPECT_TRUE(calls.empty());
    signal->Signal();
    EXPECT_EQ(calls.empty(), !immediate);
    EXPECT_EQ(vm.EventQueue().Pump(), immediate ? 0 : 1);
    EXPECT_EQ(TakeCalls(), Calls{InputEvent::Changed}) << immediate;
    // Emptied here as well, or the second pass would find two entries.
    EXPECT_EQ(std::exchange(argcs, {}), std::vector<int32_t>{0});
  }
}

TEST_F(InputActionTest, EventsOfAGoneScriptObjectAreSkipped) {
  auto axis = Make<Axis2DAction>();
  auto tap = Make<TapAction>();
  const InputBindingList right = Bind(XInputPadDeviceName(), {{1}});
  axis->SetBindings(&right, nullptr, nullptr, nullptr);
  // Both actions were given this object. The input below would otherwise raise a tap from one, and
  // Changed and Ended from the other.
  vm.KillObject(object.Get());
  padState.values[1] = 1.0f;
  Press(true);
  Frame();
  Press(false);
  padState.values[1] = 0.0f;
  Frame();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(vm.EventQueue().PendingCount(), 0);
}

TEST_F(InputActionTest, ActionsJoinAtTheNextFrameStartAndLeaveAtOnce) {
  {
    TapAction shortLived;
    EXPECT_EQ(system->NewActionCount(), 1);
  }
  Frame();
  EXPECT_EQ(system->ActionCount(), 0) << "made and destroyed between two frames";

  // An immediate event of one action destroys the next one in the list.
  auto first = Make<ReleaseAction>();
  // Gets a binding but no script object, so the one Triggered recorded below comes from first.
  auto second = std::make_unique<ReleaseAction>();
  second->SetBindings(&list);
  Frame();
  ASSERT_EQ(system->ActionCount(), 2);
  onCall = [&](uint32_t) { second.reset(); };
  Press(true);
  Frame();
  Press(false);
  Frame();  // first fires and destroys second, which must not run now
  EXPECT_EQ(TakeCalls(), Calls{InputEvent::Triggered});
  // The destroyed action leaves a null entry, so the positions of the others hold until the next
  // frame start.
  EXPECT_EQ(system->ActionAt(1), nullptr);
  Frame();
  EXPECT_EQ(system->ActionCount(), 1) << "the frame start compacts";
}

TEST_F(InputActionTest, DisabledActionsClearTheirChannelAndAreNotUpdated) {
  auto tap = Make<TapAction>();
  Press(true);
  Frame();
  tap->SetEnabled(false);
  EXPECT_EQ(tap->channel.flags, 0u);
  // This release falls in a frame that skips the action. As disabling also cleared the channel,
  // enabling it again finds neither half of the tap.
  Press(false);
  Frame();
  tap->SetEnabled(true);
  Frame();
  EXPECT_TRUE(TakeCalls().empty()) << "no old press replayed";
}

}  // namespace
}  // namespace engine
