/*
 * Drives the text input listener and the watch steps through a script VM private to each test.
 * Script objects are made from classes that the real handlers fill; the tests then either call
 * their script members by hash or set up and begin the native step behind them. Events come from
 * calling the hooks directly or from changing a pad value and running a frame. Listener calls wait
 * in the VM's event queue until it is pumped, while steps change at once. Hooks, step lists and
 * the current VM are process-wide, so the teardown empties or restores them.
 */
#include "input/bridge/input_script_classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/events/engine_hooks.h"
#include "engine/script/script_environment.h"
#include "engine/time.h"
#include "input/bridge/input_bridge.h"
#include "input/input_action.h"
#include "input_test_support.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/step_sequence.h"

namespace engine {
namespace {

using inputtest::InputWorld;

// Serves both as the code in the bindings and as the index into the pad's raw values, so writing
// that value presses the bound control.
constexpr int32_t PadCode = 12;

// The input world with a VM and environment of its own, the four classes
// built from their handlers, and a script action class whose display-name
// member answers "Jump". The script finder of actions answers `found`.
class InputWatchTest : public InputWorld {
 protected:
  // The test's own VM and environment replace the global ones, which are remembered for the
  // teardown. The classes have to be built before the bridge registers them.
  void SetUp() override {
    InputWorld::SetUp();
    previousVm_ = SetScriptVm(&vm);
    previousEnvironment_ = SetScriptEnvironment(&environment);
    // The order here decides the index in `classes` and must match ClassIndex below.
    for (uint32_t hash : {TextInputListenerClassHash, ActionWatchStepClassHash, BindingWatchStepClassHash,
                          TimedBindingWatchStepClassHash}) {
      ClassRef made = environment.BuildClass("TestClass" + std::to_string(hash));
      InputScriptClassHandler(hash)(made.Get());
      classes.push_back(made);
    }
    ASSERT_TRUE(InputBridge::RegisterScriptClasses());
    actionClass = environment.BuildClass("TestInputAction");
    ScriptVm::DeclareMember(actionClass->Scope(), ActionDisplayNameHash, nullptr);
    vm.ImplementMember(actionClass->Scope(), ActionDisplayNameHash,
                       [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue* result) {
                         *result = ScriptValue::FromString("Jump");
                         return false;
                       });
    ScriptVm::DeclareMember(vm.GlobalScope(), FindInputActionFunctionHash, nullptr);
    vm.ImplementMember(vm.GlobalScope(), FindInputActionFunctionHash,
                       [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
                         ++finderCalls;
                         if (argc == 2 && argv[1].AsString() != nullptr) askedName = std::string(argv[1].AsString()->View());
                         // With `found` empty the result is left alone, which is how a test gets a
                         // name that resolves to nothing.
                         if (found) *result = ScriptValue::FromObject(found.Get());
                         return false;
                       });
  }
  // Takes things down while what they need still exists: queued calls run while the VM is current,
  // steps and classes go next, then the actions, and the input system last.
  void TearDown() override {
    // Repeated because a current listener and an entry in the character callbacks are separate
    // leftovers; the loop ends when both are gone.
    while (TextInputListener::Current() != nullptr || CountHookFunction(CharacterCallbacks(), &TextInputListener::OnCharacter) > 0)
      TextInputListener::Stop();
    vm.EventQueue().Pump();
    // A running sequence keeps itself alive until it is stopped.
    if (sequence) sequence->Stop();
    sequence.reset();
    script::ClearStepLists();
    InputBridge::UnregisterScriptClasses();
    ReleaseTextInputListenerClass();
    actions.clear();
    // From here on nothing global points at the VM and environment of this fixture, which are
    // destroyed along with it.
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
    InputWorld::TearDown();
  }

  // Takes a ClassIndex, or a negative number for the script action class.
  ScriptRef Make(int32_t classIndex) {
    ScriptRef made;
    vm.CreateObject(vm.ObjectAllocator(), classIndex < 0 ? actionClass : classes[classIndex], &made);
    return made;
  }
  // A tap action over `list` with its own script object, in the system.
  ScriptRef MakeAction(const InputBindingList* list) {
    // Actions are stored in the order of the calls, so the first one made in a test is actions[0].
    // The list is passed by pointer and has to outlive the action; the tests keep it as a local.
    ScriptRef object = Make(-1);
    auto action = std::make_unique<TapAction>();
    action->SetBindings(list);
    action->SetScriptObject(object.Get());
    // It joins the system's actions at the next frame start (the steps find
    // it before that too).
    actions.push_back(std::move(action));
    return object;
  }
  template <class Step>
  Step* StepOf(const ScriptRef& object) {
    // Gives null when the object's step is of another kind. The timed step can be asked for as a
    // BindingWatchStep, and the tests below use that to treat both kinds alike.
    return dynamic_cast<Step*>(InputWatchStepOf(object));
  }
  // Runs the steps in one sequence, in order.
  void Run(std::vector<ScriptRef> stepObjects) {
    // Kept in a member so the teardown can stop it. Meant for one call per test: a second one
    // would let go of the first sequence without stopping it.
    sequence = script::StepSequence::Create();
    for (const ScriptRef& object : stepObjects) sequence->AddStep(script::SharedStepOf(object));
    sequence->Start();
  }
  bool Invoke(const ScriptRef& object, uint32_t hash, int32_t argc = 0, ScriptValue* argv = nullptr) {
    ScriptValue result;
    return vm.InvokeByHash(object.Get(), hash, argc, argv, &result);
  }
  // Counts in the VM's records, so calls made before the last ClearRecords are not seen.
  int32_t InvocationsOf(uint32_t hash) const {
    int32_t n = 0;
    for (int32_t i = 0; i < vm.InvocationCount(); ++i) n += vm.Invocation(i).nameHash == hash ? 1 : 0;
    return n;
  }

  // The order of these members matters: they are destroyed from the bottom up, so the references
  // and classes go before the environment, and the environment before the VM it points to.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  std::vector<ClassRef> classes;  // listener, action step, binding step, timed step
  ClassRef actionClass;
  ScriptRef found;
  int32_t finderCalls = 0;
  std::string askedName;
  // A device added by a test stays in the list until the teardown closes it.
  platform::VirtualDeviceState addedState;
  std::vector<std::unique_ptr<InputAction>> actions;
  std::shared_ptr<script::StepSequence> sequence;

 private:
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment* previousEnvironment_ = nullptr;
};

// Indices into `classes`, in the order in which SetUp builds them.
enum ClassIndex : int32_t { Listener = 0, ActionStep = 1, BindingStep = 2, TimedStep = 3 };

// ----- text input listener ----------------------------------------------------------

TEST_F(InputWatchTest, CharactersReachTheListenerAsTextAndCodeWhenTheQueueRuns) {
  const ScriptRef listener = Make(Listener);
  ASSERT_FALSE(Invoke(listener, TextListenerStartHash) && vm.GetError().code != 0);
  // The text is taken from the low byte while the code is passed whole: 0x141 has the low byte
  // 0x41, which is "A", and still arrives as 0x141. Code 0 gives an empty text but is posted all
  // the same.
  RunCharacterHooks(0x141);
  RunCharacterHooks(0);
  EXPECT_EQ(InvocationsOf(TextListenerCharacterHash), 0) << "nothing runs inside the character callbacks";
  // Drops the record of the start call, so the two invocations counted below are the posted ones.
  vm.ClearRecords();
  vm.EventQueue().Pump();
  ASSERT_EQ(vm.InvocationCount(), 2);
  EXPECT_EQ(vm.Invocation(0).object, listener.Get());
  EXPECT_EQ(vm.Invocation(0).nameHash, TextListenerCharacterHash);
  EXPECT_EQ(vm.Invocation(0).arguments[0].text.View(), "A");
  EXPECT_EQ(vm.Invocation(0).arguments[1].intValue, 0x141);
  EXPECT_EQ(vm.Invocation(1).arguments[0].text.View(), "");
  EXPECT_EQ(vm.Invocation(1).arguments[1].intValue, 0);
}

TEST_F(InputWatchTest, AStartWhileListeningPostsEachCharacterOnceAndStopOnAnyObjectEndsIt) {
  const ScriptRef first = Make(Listener);
  const ScriptRef other = Make(Listener);
  // Three starts leave one callback entry, since a start while listening changes the object that
  // is told and adds no second entry. The character below therefore goes out once, to the object
  // started last.
  Invoke(first, TextListenerStartHash);
  Invoke(other, TextListenerStartHash);  // the other takes over
  Invoke(first, TextListenerStartHash);  // and the first again
  EXPECT_EQ(CountHookFunction(CharacterCallbacks(), &TextInputListener::OnCharacter), 1);
  RunCharacterHooks('q');
  vm.ClearRecords();
  vm.EventQueue().Pump();
  ASSERT_EQ(vm.InvocationCount(), 1);
  EXPECT_EQ(vm.Invocation(0).object, first.Get());
  EXPECT_EQ(vm.Invocation(0).arguments[0].text.View(), "q");
  EXPECT_EQ(vm.Invocation(0).arguments[1].intValue, 'q');

  // The stop comes from an object that is not the one listening and still ends it: there is one
  // listener for all objects.
  Invoke(other, TextListenerStopHash);
  EXPECT_EQ(TextInputListener::Current(), nullptr);
  EXPECT_EQ(CountHookFunction(CharacterCallbacks(), &TextInputListener::OnCharacter), 0);
  RunCharacterHooks('r');
  vm.ClearRecords();
  EXPECT_EQ(vm.EventQueue().Pump(), 0);
  EXPECT_EQ(vm.InvocationCount(), 0);
}

TEST_F(InputWatchTest, ACharacterForAGoneObjectIsPostedAndInvokesNothing) {
  ScriptRef listener = Make(Listener);
  Invoke(listener, TextListenerStartHash);
  // Only 'x' arrives while the object is marked as destroyed. 'y' finds it alive but it is
  // released before the queue runs, and 'z' comes after the release.
  listener.Get()->flags |= ScriptObject::DestroyedFlag;
  RunCharacterHooks('x');
  // The complement is computed as an int; the cast brings the mask back to the width of the flags.
  listener.Get()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  // The object released while it listens: the listener stays valid while
  // current, and the queued call does not reach the freed object.
  RunCharacterHooks('y');
  listener.Reset();
  RunCharacterHooks('z');
  vm.ClearRecords();
  // All three characters were posted, so the pump handles 3 entries, and not one of them becomes a
  // call.
  EXPECT_EQ(vm.EventQueue().Pump(), 3);
  EXPECT_EQ(vm.InvocationCount(), 0);
  TextInputListener::Stop();
}

TEST_F(InputWatchTest, StartWithAnArgumentReportsTheCountAndDoesNotListen) {
  const ScriptRef listener = Make(Listener);
  ScriptValue one = ScriptValue::FromInt(1);
  // Emptied so that the first report below belongs to this call.
  vm.ClearRecords();
  Invoke(listener, TextListenerStartHash, 1, &one);
  ASSERT_GE(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::ArgumentCount);
  EXPECT_EQ(vm.Report(0).expected, 0);
  EXPECT_EQ(TextInputListener::Current(), nullptr);
  EXPECT_EQ(CountHookFunction(CharacterCallbacks(), &TextInputListener::OnCharacter), 0);
}

// ----- watch steps --------------------------------------------------------------------

TEST_F(InputWatchTest, ControlEventsFromTheListSkipTheKeyboardAndLowMouseCodes) {
  const InputBindingList keys = Bind(KeyboardDeviceName(), {{5}});
  const InputBindingList low = Bind(MouseDeviceName(), {{7}});
  const InputBindingList high = Bind(MouseDeviceName(), {{8}});
  struct Case {
    const InputBindingList* list;
    InternedString device;
    uint32_t code;
    bool reached;
  } cases[] = {{&keys, KeyboardDeviceName(), 5, false}, {&low, MouseDeviceName(), 7, false},
               {&high, MouseDeviceName(), 8, true}};
  for (const Case& c : cases) {
    const ScriptRef action = MakeAction(c.list);
    const ScriptRef plain = Make(BindingStep);
    const ScriptRef timed = Make(TimedStep);
    StepOf<BindingWatchStep>(plain)->action = action;
    StepOf<BindingWatchStep>(timed)->action = action;
    // Begin is called without a sequence, so both steps wait at the same time and hear the same
    // event.
    StepOf<BindingWatchStep>(plain)->Begin();
    StepOf<BindingWatchStep>(timed)->Begin();
    InputWatch::OnControlEvent(c.device, c.code);
    EXPECT_EQ(StepOf<BindingWatchStep>(plain)->Done(), c.reached) << c.code;
    EXPECT_EQ(StepOf<BindingWatchStep>(timed)->Done(), c.reached) << c.code;
    if (c.reached) {
      EXPECT_FALSE(StepOf<BindingWatchStep>(plain)->HasCode());
      EXPECT_TRUE(StepOf<BindingWatchStep>(timed)->Failed()) << "the timed kind hears -1";
    }
    // The steps of a skipped row are still waiting; left in the lists they would be there for the
    // events of later rows.
    script::ClearStepLists();
  }
}

TEST_F(InputWatchTest, ADevicesOwnListenerGivesTheHeldTimeToTheTimedKind) {
  const InputBindingList list = Bind(XInputPadDeviceName(), {{PadCode}});
  const ScriptRef action = MakeAction(&list);
  // Makes a fresh step for each part of the test, since a finished one would say nothing about the
  // next event.
  const auto begin = [&](int32_t index) {
    const ScriptRef step = Make(index);
    StepOf<BindingWatchStep>(step)->action = action;
    StepOf<BindingWatchStep>(step)->Begin();
    return step;
  };
  // Press tick t: now - t.
  ScriptRef plain = begin(BindingStep);
  ScriptRef timed = begin(TimedStep);
  // The event falls between two clock readings. The press lies 5000 ms back and the done tick is
  // moved back by that held time, so measured from the later reading it is at least 5000. Measured
  // from the earlier one it is about 5000, and the limit of 6000 leaves a second for a slow run.
  const int64_t before = script::StepTickNow();
  InputWatch::OnDeviceControl(XInputPadDeviceName(), PadCode, GetTickMilliseconds() - 5000);
  const int64_t after = script::StepTickNow();
  ASSERT_TRUE(StepOf<BindingWatchStep>(timed)->Done());
  EXPECT_GE(after - StepOf<BindingWatchStep>(timed)->DoneTick(), 5000);
  EXPECT_LE(before - StepOf<BindingWatchStep>(timed)->DoneTick(), 6000);
  EXPECT_FALSE(StepOf<BindingWatchStep>(timed)->Failed());
  ASSERT_TRUE(StepOf<BindingWatchStep>(plain)->Done());
  EXPECT_FALSE(StepOf<BindingWatchStep>(plain)->HasCode());

  // Tick 0: -1 for the timed kind, 0 for the plain one.
  plain = begin(BindingStep);
  timed = begin(TimedStep);
  // A press tick of 0 means that no press is known. It must not be used as a time, or the held
  // time would be the whole tick count.
  InputWatch::OnDeviceControl(XInputPadDeviceName(), PadCode, 0);
  EXPECT_TRUE(StepOf<BindingWatchStep>(timed)->Failed());
  EXPECT_FALSE(StepOf<BindingWatchStep>(plain)->HasCode());
  ASSERT_TRUE(StepOf<BindingWatchStep>(plain)->Done());

  // From the device itself: its listener hears the release of a press (the
  // press went to the control event list).
  padState.values[PadCode] = 1.0f;
  Frame();
  // Begun after the press was polled, so this step can be completed by nothing but the release in
  // the next frame.
  timed = begin(TimedStep);
  padState.values[PadCode] = 0.0f;
  Frame();
  ASSERT_TRUE(StepOf<BindingWatchStep>(timed)->Done());
  EXPECT_FALSE(StepOf<BindingWatchStep>(timed)->Failed()) << "the press tick was seen";
}

TEST_F(InputWatchTest, AControlBoundTwiceGivesItsKeyTwiceAndOneCompletionPerEvent) {
  const InputBindingList list = Bind(XInputPadDeviceName(), {{PadCode}, {PadCode}});
  const ScriptRef action = MakeAction(&list);
  const ScriptRef step = Make(BindingStep);
  auto* native = StepOf<BindingWatchStep>(step);
  native->action = action;
  native->Begin();
  const EngineString key = InputControlKey(XInputPadDeviceName().View(), PadCode);
  // An ASSERT, because the next checks index into the keys. The two equal bindings are not merged,
  // yet a single event is enough to finish the step.
  ASSERT_EQ(native->controlKeys.size(), 2u);
  EXPECT_EQ(native->controlKeys[0].View(), key.View());
  EXPECT_EQ(native->controlKeys[1].View(), key.View());
  EXPECT_EQ(native->displayName.View(), "Jump");
  InputWatch::OnControlEvent(XInputPadDeviceName(), PadCode);
  ASSERT_TRUE(native->Done());
  EXPECT_EQ(native->Description().View(), "Jump");
}

TEST_F(InputWatchTest, TheActionObjectWinsOverTheName) {
  const InputBindingList list = Bind(XInputPadDeviceName(), {{PadCode}});
  const ScriptRef action = MakeAction(&list);
  // The finder would answer with this second action. The step holds the first one, so an unasked
  // finder and a key from actions[0] prove which of the two was used.
  found = MakeAction(&list);
  const ScriptRef step = Make(ActionStep);
  auto* native = StepOf<ActionWatchStep>(step);
  native->action = action;
  native->actionName = std::string_view("Other");
  native->Begin();
  EXPECT_EQ(finderCalls, 0);
  EXPECT_EQ(native->expectedKey.View(), InputActionKey(actions[0].get()).View());
  // An event for the other action must leave the step waiting, although both actions share their
  // bindings and display name.
  InputWatch::OnActionEvent(actions[1].get(), true);
  EXPECT_FALSE(native->Done());
  InputWatch::OnActionEvent(actions[0].get(), true);
  ASSERT_TRUE(native->Done());
  EXPECT_EQ(native->Description().View(), std::string("Jump ") + InputActionPressedText);

  // By name alone: the finder is asked each Begin, and its object is not kept.
  const ScriptRef byName = Make(ActionStep);
  auto* named = StepOf<ActionWatchStep>(byName);
  named->actionName = std::string_view("Fire");
  named->Begin();
  // Reset lets the step begin again. Two Begins give two finder calls, so a script may change what
  // a name stands for between runs.
  named->Reset();
  named->Begin();
  EXPECT_EQ(finderCalls, 2);
  EXPECT_EQ(askedName, "Fire");
  EXPECT_FALSE(named->action);
  // Here the finder's action counts: `found` still holds the second one made.
  EXPECT_EQ(named->expectedKey.View(), InputActionKey(actions[1].get()).View());
}

TEST_F(InputWatchTest, AnActionThatResolvesToNothingNeverCompletes) {
  const ScriptRef actionStep = Make(ActionStep);
  const ScriptRef bindingStep = Make(BindingStep);
  // `found` was never set, so the finder answers nothing for this name.
  StepOf<ActionWatchStep>(actionStep)->actionName = std::string_view("Missing");
  StepOf<BindingWatchStep>(bindingStep)->actionName = std::string_view("Missing");
  StepOf<ActionWatchStep>(actionStep)->Begin();
  StepOf<BindingWatchStep>(bindingStep)->Begin();
  EXPECT_EQ(StepOf<ActionWatchStep>(actionStep)->displayName.View(), InputActionNotFoundText);
  EXPECT_TRUE(StepOf<ActionWatchStep>(actionStep)->expectedKey.View().empty());
  EXPECT_TRUE(StepOf<BindingWatchStep>(bindingStep)->controlKeys.empty());
  // An event without an action must not be matched with the step's empty expected key.
  InputWatch::OnActionEvent(nullptr, true);
  InputWatch::OnControlEvent(XInputPadDeviceName(), PadCode);
  EXPECT_FALSE(StepOf<ActionWatchStep>(actionStep)->Done());
  EXPECT_FALSE(StepOf<BindingWatchStep>(bindingStep)->Done());
}

TEST_F(InputWatchTest, BeginBeforeTheInputSystemPutsInTheListListenersOnly) {
  // Without a system there are no devices to listen to, so Begin can enter only the two global
  // event lists. The teardown passes null a second time.
  ResetInputSystem(nullptr);
  const ScriptRef step = Make(ActionStep);
  StepOf<ActionWatchStep>(step)->Begin();
  EXPECT_TRUE(InputWatch::ListenersRegistered());
  EXPECT_EQ(CountHookFunction(ActionEventListeners(), &InputWatch::OnActionEvent), 1);
  EXPECT_EQ(CountHookFunction(ControlEventListeners(), &InputWatch::OnControlEvent), 1);
}

TEST_F(InputWatchTest, ThePropertiesCountTheObjectAndCopyTheName) {
  const ScriptRef step = Make(BindingStep);
  const ScriptRef first = Make(-1);
  const ScriptRef second = Make(-1);
  ScriptValue value = ScriptValue::FromObject(first.Get());
  vm.SetProperty(step.Get(), WatchActionObjectHash, &value);
  // This assignment also drops the variable's own hold on the first object. Once the step has
  // taken the second, only the local `first` remains, and the count reads 1.
  value = ScriptValue::FromObject(second.Get());
  vm.SetProperty(step.Get(), WatchActionObjectHash, &value);
  value = ScriptValue();
  EXPECT_EQ(first.Get()->refCount, 1) << "the first object is let go";
  EXPECT_EQ(StepOf<BindingWatchStep>(step)->action.Get(), second.Get());

  ScriptValue name = ScriptValue::FromString("Jump");
  vm.SetProperty(step.Get(), WatchActionNameHash, &name);
  ScriptValue read;
  // Reading hands out a copy of the name: changing the value below must not reach the step.
  vm.GetProperty(step.Get(), WatchActionNameHash, &read);
  ASSERT_NE(read.AsString(), nullptr);
  *read.AsString() = std::string_view("Changed");
  EXPECT_EQ(StepOf<BindingWatchStep>(step)->actionName.View(), "Jump");
}

TEST_F(InputWatchTest, ResetEmptiesTheKeysSoTheNextBeginFillsThemOnce) {
  const InputBindingList list = Bind(XInputPadDeviceName(), {{PadCode}});
  const ScriptRef action = MakeAction(&list);
  const ScriptRef step = Make(TimedStep);
  auto* native = StepOf<BindingWatchStep>(step);
  native->action = action;
  native->Begin();
  // Begin appends its keys, so the count goes 1, 0, 1. Without the emptying here it would end at
  // 2.
  native->Reset();
  native->Begin();
  EXPECT_EQ(native->controlKeys.size(), 1u);
}

TEST_F(InputWatchTest, AfterTeardownANewBeginPutsEachListenerInOnceAndTheTimedKindHearsFirst) {
  const auto foreign = [](InternedString, uint32_t, uint32_t) {};
  // Held in a variable so that the same listener can be added and later counted.
  InputControlListener other = foreign;
  pad->AddControlListener(other);
  const InputBindingList list = Bind(XInputPadDeviceName(), {{PadCode}});
  const ScriptRef action = MakeAction(&list);
  const ScriptRef first = Make(ActionStep);
  StepOf<ActionWatchStep>(first)->action = action;
  StepOf<ActionWatchStep>(first)->Begin();
  // Removes the watch's own listeners from the event lists and the devices. The classes have to be
  // registered again before more steps are made.
  InputBridge::UnregisterScriptClasses();
  EXPECT_FALSE(InputWatch::ListenersRegistered());
  EXPECT_EQ(pad->ControlListenerCount(other), 1) << "other modules' listeners stay";
  EXPECT_EQ(pad->ControlListenerCount(&InputWatch::OnDeviceControl), 0);
  ASSERT_TRUE(InputBridge::RegisterScriptClasses());

  const ScriptRef plain = Make(BindingStep);
  const ScriptRef timed = Make(TimedStep);
  StepOf<BindingWatchStep>(plain)->action = action;
  StepOf<BindingWatchStep>(timed)->action = action;
  // The plain step is first: were it to hear the event first, the timed
  // step would be active by the time the event reached its kind.
  Run({plain, timed});
  EXPECT_EQ(CountHookFunction(ActionEventListeners(), &InputWatch::OnActionEvent), 1);
  EXPECT_EQ(CountHookFunction(ControlEventListeners(), &InputWatch::OnControlEvent), 1);
  // Exactly one entry on each device, although a Begin before the teardown had already entered
  // them once.
  for (InputDevice* device : {static_cast<InputDevice*>(keyboard), static_cast<InputDevice*>(mouse),
                              static_cast<InputDevice*>(pad)})
    EXPECT_EQ(device->ControlListenerCount(&InputWatch::OnDeviceControl), 1);
  InputWatch::OnControlEvent(XInputPadDeviceName(), PadCode);
  EXPECT_TRUE(StepOf<BindingWatchStep>(plain)->Done());
  EXPECT_FALSE(StepOf<BindingWatchStep>(timed)->Done());
}

TEST_F(InputWatchTest, DevicesMadeAgainGetTheDeviceListenerOnce) {
  const ScriptRef step = Make(BindingStep);
  StepOf<BindingWatchStep>(step)->Begin();
  // Joins the list after Begin put its listeners in, so it has none until the bridge is told about
  // the change.
  VirtualTableDevice* added = AddDevice(system->Devices(), JoystickDeviceName(), &addedState, true);
  InputBridge::OnDevicesChanged();
  EXPECT_EQ(added->ControlListenerCount(&InputWatch::OnDeviceControl), 1);
  // The pad was there from the start; the second pass over the devices must not enter the listener
  // twice.
  EXPECT_EQ(pad->ControlListenerCount(&InputWatch::OnDeviceControl), 1);
}

TEST_F(InputWatchTest, ASequenceCompletesFromInjectedInput) {
  const InputBindingList list = Bind(XInputPadDeviceName(), {{PadCode}});
  const ScriptRef action = MakeAction(&list);
  const ScriptRef actionStep = Make(ActionStep);
  const ScriptRef bindingStep = Make(BindingStep);
  StepOf<ActionWatchStep>(actionStep)->action = action;
  StepOf<BindingWatchStep>(bindingStep)->action = action;
  Run({actionStep, bindingStep});
  // This press finishes the action step, which makes the binding step active within the same
  // frame. The same press does not count for the binding step as well.
  padState.values[PadCode] = 1.0f;
  Frame();
  EXPECT_TRUE(StepOf<ActionWatchStep>(actionStep)->Done());
  EXPECT_FALSE(StepOf<BindingWatchStep>(bindingStep)->Done());
  // The control has to be seen at 0 for a frame; holding the value at 1 would bring no new press
  // for the waiting step.
  padState.values[PadCode] = 0.0f;
  Frame();
  padState.values[PadCode] = 1.0f;
  Frame();
  EXPECT_TRUE(StepOf<BindingWatchStep>(bindingStep)->Done());
}

}  // namespace
}  // namespace engine
