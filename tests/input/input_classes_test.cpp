/*
 * Runs the script side of the input system against a live VM: objects are made from the wired
 * classes and their members called, and the outcome is compared with the native actions, bindings
 * and views behind them. The fixture makes its own VM and environment the current ones, registers
 * the handlers and runs one per class hash. Tests reach an object by the script route, through a
 * member hash, or by the native one, and often write on one side and read on the other. Deferred
 * events sit in the VM's queue, so a test pumps it before looking at the recorded calls.
 */
#include "input/input_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"
#include "input/binding_descriptors.h"
#include "input/input_action.h"
#include "input/input_capture.h"
#include "input/look_action.h"
#include "input_test_support.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "core/objects/ui_class_desc.h"
#include "ui/ui_descriptors.h"

namespace engine {
namespace {

namespace c = InputClassHash;
namespace h = InputMemberHash;

// The input world with a VM and an environment of its own and the thirteen
// classes built through their handlers.
class InputClassesTest : public inputtest::InputWorld {
 protected:
  // The order matters: the VM and environment become current first, so that the registration lands
  // in this fixture's environment, where HandlerCount later finds it. The old ones are kept for
  // TearDown.
  void SetUp() override {
    InputWorld::SetUp();
    previousVm = SetScriptVm(&vm);
    previousEnvironment = SetScriptEnvironment(&environment);
    ASSERT_TRUE(system->RegisterHandlers());
    for (uint32_t hash : InputScriptClassHashes) {
      // The name is just a distinct label with the hash in decimal; the handler is chosen by the
      // hash itself and run by hand below.
      ClassRef made = environment.BuildClass("InputClass" + std::to_string(hash));
      ASSERT_NE(InputModuleClassHandler(hash), nullptr);
      // Running the handler is what makes InputModuleClass answer this class from now on.
      InputModuleClassHandler(hash)(made.Get());
      // Pushed in the order of InputScriptClassHashes, because ClassOf matches the two lists by
      // index.
      classes.push_back(made);
    }
  }
  // Undoes SetUp from the end. Objects go before their classes, and the unwiring comes before the
  // old environment is put back, because it works on the current environment and would otherwise
  // leave this one's handlers registered.
  void TearDown() override {
    objects.clear();
    UnwireInputScriptClasses();
    classes.clear();
    SetScriptEnvironment(previousEnvironment);
    SetScriptVm(previousVm);
    InputWorld::TearDown();
  }
  // Finds a class by its place in InputScriptClassHashes. The loop is bounded by the classes built
  // so far, so a set-up that stopped early cannot index past the vector; an unknown hash gives
  // null.
  ScriptClass* ClassOf(uint32_t hash) {
    for (size_t i = 0; i < classes.size(); ++i) {
      if (InputScriptClassHashes[i] == hash) return classes[i].Get();
    }
    return nullptr;
  }
  // Makes the object and keeps a second reference in objects, so it outlives the caller's
  // ScriptRef. A test that needs it gone kills it through the VM or clears the list.
  ScriptRef New(uint32_t hash) {
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), ClassRef::FromClass(ClassOf(hash)), &object);
    objects.push_back(object);
    return object;
  }
  // A member implemented by the test: each call is counted.
  void Listen(uint32_t classHash, uint32_t member) {
    // The member is put on the class scope, so instances made later from that class share it.
    vm.ImplementMember(ClassOf(classHash)->Scope(), member,
                       [this, member](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                         // The member's hash is stored and not the object, so calls tells which
                         // member ran and how often, but not on which instance.
                         calls.push_back(member);
                         return false;
                       });
  }
  // The arguments are taken by value because the VM wants a pointer to mutable values. The result
  // starts empty and stays so when the member does not exist, which a later test relies on.
  ScriptValue Call(const ScriptRef& object, uint32_t member, std::vector<ScriptValue> args = {}) {
    ScriptValue result;
    vm.InvokeByHash(object.Get(), member, static_cast<int32_t>(args.size()), args.data(), &result);
    return result;
  }
  // Runs the property's getter straight from the class's member table. The class is named by the
  // caller and not read from the object; a property without a getter leaves the value empty.
  ScriptValue Get(const ScriptRef& object, uint32_t classHash, uint32_t property) {
    const platform::VmMemberInfo info = vm.FindMember(ClassOf(classHash)->Scope(), property);
    ScriptValue value;
    if (info.getter != nullptr) info.getter(&vm, object.Get(), 0, &value);
    return value;
  }
  // EXPECT is used here because a gtest ASSERT returns without a value and does not compile in a
  // function that returns one. After a failure the caller goes on with whatever array it got.
  ScriptRef ViewsOf(const ScriptRef& action) {
    ScriptRef array;
    EXPECT_TRUE(GetChannelViews(action.Get(), &array));
    return array;
  }
  // Answers -1 when there is no array payload, so a missing array cannot pass for an empty one,
  // which counts 0.
  static int32_t Count(const ScriptRef& array) {
    const ScriptArrayPayload* payload = GetScriptArray(array);
    return payload != nullptr ? payload->Count() : -1;
  }

  // Declaration order is also lifetime order: the environment is built on the VM, and members are
  // destroyed from the last to the first, so references to objects and classes go before the
  // environment and the VM.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptVm* previousVm = nullptr;
  ScriptEnvironment* previousEnvironment = nullptr;
  std::vector<ClassRef> classes;
  std::vector<ScriptRef> objects;
  std::vector<uint32_t> calls;
};

// Checks what the set-up alone must have produced: a handler and a kept class for the listed
// hashes, native actions with their starting values, and the descriptor types in the UI registry.
TEST_F(InputClassesTest, HandlersCreatorsAndDescriptorTypes) {
  EXPECT_EQ(InputModuleClassHandler(0x12345678u), nullptr);
  for (uint32_t hash : InputScriptClassHashes) EXPECT_EQ(InputModuleClass(hash), ClassOf(hash)) << std::hex << hash;

  const ScriptRef analog = New(c::AnalogHoldAction);
  const ScriptRef hold = New(c::HoldAction);
  // The two hold kinds start apart: the analog one's threshold of 0.4 is read through its script
  // property, the plain one's 0 directly from its native channel.
  EXPECT_FLOAT_EQ(Get(analog, c::AnalogHoldAction, h::Threshold).AsFloat(), 0.4f);
  EXPECT_EQ(dynamic_cast<HoldAction*>(InputActionOf(hold.Get()))->channel.threshold, 0.0f);
  EXPECT_EQ(InputActionOf(analog.Get())->GetScriptObject(), analog.Get()) << "attached";
  // The two are the objects made just above, so making another action earlier in this test changes
  // the number.
  EXPECT_EQ(system->NewActionCount(), 2) << "actions join the input system";

  for (const char* name : {ButtonBindingsTypeName, Axis2DBindingsTypeName, LookBindingsTypeName}) {
    EXPECT_NE(GetUiClassDesc()->FindType(name), nullptr) << name;
  }
  // The look type is filed under the two-axis type, unlike the two types checked next, which share
  // the UI module's category.
  EXPECT_EQ(GetUiClassDesc()->FindType(LookBindingsTypeName)->category.View(), Axis2DBindingsTypeName);
  // The two base types carry the category the UI module's own base types
  // of the registry carry.
  const MemberDesc* uiBase = DeclareUiReferenceType(6);
  ASSERT_NE(uiBase, nullptr);
  const std::string_view shared = uiBase->category.View();
  for (const char* name : {ButtonBindingsTypeName, Axis2DBindingsTypeName}) {
    EXPECT_EQ(GetUiClassDesc()->FindType(name)->category.View(), shared) << name;
  }
  // Taken before the wiring is run again, so a type declared twice would show as a higher count.
  const int32_t types = GetUiClassDesc()->TypeCount();
  ASSERT_TRUE(WireInputMessageHub());
  EXPECT_EQ(GetUiClassDesc()->TypeCount(), types) << "a second declaration keeps the first";
}

// Takes the registration through its states in sequence: wired, an unwiring that finds no current
// environment, class references dropped while handlers stay, and fully unwired. A step starts from
// what the one before left, so they cannot be reordered freely.
TEST_F(InputClassesTest, WiringRegistersEveryHandlerOnceAndUnwiringTakesThemOut) {
  const uint32_t functions[] = {InputFunctionHash::NullObjectForName, InputFunctionHash::IgnoreObject,
                                InputFunctionHash::GetDeviceInputName, InputFunctionHash::GetChannelViews};
  for (uint32_t hash : InputScriptClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  for (uint32_t hash : functions) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  // The global functions bind when the environment binds its globals.
  EXPECT_GE(environment.BindGlobalFunctions(), 4);
  // Starts as the integer 3, so the Object tag checked below can come only from the call having
  // written its answer.
  ScriptValue result = ScriptValue::FromInt(3);
  ScriptValue name = ScriptValue::FromString("anything");
  EXPECT_TRUE(vm.InvokeByHash(nullptr, InputFunctionHash::NullObjectForName, 1, &name, &result));
  EXPECT_TRUE(result.Is(ScriptValueTag::Object));
  EXPECT_EQ(result.AsObject(), nullptr) << "the null object for every name";
  ScriptValue device = ScriptValue::FromString(KeyboardDeviceName().View());
  ScriptValue code = ScriptValue::FromInt(84);
  ScriptValue args[2] = {device, code};
  ScriptValue text;
  vm.InvokeByHash(nullptr, InputFunctionHash::GetDeviceInputName, 2, args, &text);
  // The text began as an empty value, so the String tag shows that the function did answer, even
  // with no name to give.
  EXPECT_TRUE(text.Is(ScriptValueTag::String)) << "a table device has no names: the empty text";

  // Without an environment the unwiring does nothing, the class references
  // included.
  SetScriptEnvironment(nullptr);
  UnwireInputScriptClasses();
  // Put back before going on, because the unwiring without an argument near the end works on the
  // current environment.
  SetScriptEnvironment(&environment);
  EXPECT_EQ(InputModuleClass(c::TapAction), ClassOf(c::TapAction));
  for (uint32_t hash : InputScriptClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;

  // Given a null environment, the unwiring has nothing to unregister from
  // but still lets the class references go.
  UnwireInputScriptClasses(nullptr);
  EXPECT_EQ(InputModuleClass(c::TapAction), nullptr);
  // The counts are still 1: a null environment leaves the handlers where they are registered,
  // although the class references are gone.
  for (uint32_t hash : InputScriptClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  // Binding views are made only from the class their handler kept.
  ScriptRef view;
  EXPECT_FALSE(NewBindingViewObject(&view));
  EXPECT_EQ(view.Get(), nullptr);
  // Running the handlers again gives the module its class references back. Nothing is registered a
  // second time, since the registration survived the null unwiring.
  for (size_t i = 0; i < classes.size(); ++i) InputModuleClassHandler(InputScriptClassHashes[i])(classes[i].Get());
  ASSERT_TRUE(NewBindingViewObject(&view));
  EXPECT_EQ(ScriptVm::ClassOfObject(view.Get()), ClassOf(c::BindingView));
  ASSERT_NE(BindingViewOf(view.Get()), nullptr);
  EXPECT_EQ(BindingViewOf(view.Get())->Channel(), nullptr) << "a view of no action";
  // The view is let go while the module still has its class, before the full unwiring.
  view.Reset();

  UnwireInputScriptClasses();
  for (uint32_t hash : InputScriptClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  for (uint32_t hash : functions) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  EXPECT_EQ(InputModuleClass(c::TapAction), nullptr) << "the class references are released";
  ASSERT_TRUE(system->RegisterHandlers());  // for the tear-down's unwiring
}

// Follows channel views from unbound actions, which have none, through bound ones and edits made
// by way of a view, to what a view answers after its action has died.
TEST_F(InputClassesTest, ChannelViewsPerKindAndBindingEdits) {
  const ScriptRef axes = New(c::Axis2DAction);
  const ScriptRef look = New(c::LookAction);
  const ScriptRef tap = New(c::TapAction);
  const ScriptRef signal = New(c::SignalAction);
  const ScriptRef plain = New(c::InputAction);
  // An unbound action still gives an array, one of length 0; a missing array would count -1.
  for (const ScriptRef* action : {&axes, &look, &tap, &signal, &plain}) EXPECT_EQ(Count(ViewsOf(*action)), 0);

  // Adopt takes over the count the new descriptor starts with, so the reference owns it and
  // nothing here deletes it.
  CountedRef axisBindings = CountedRef::Adopt(new Axis2DBindings());
  CountedRef lookBindings = CountedRef::Adopt(new LookBindings());
  auto* button = new ButtonBindings();
  // One device entry with two bindings: code 30 alone, then codes 31 and 32 together. The count of
  // 2 and the codes at index 1 below come from this.
  button->bindingList.entries.push_back({KeyboardDeviceName(), {{30}, {31, 32}}});
  CountedRef buttonBindings = CountedRef::Adopt(button);
  InputActionOf(axes.Get())->BindFrom(static_cast<RecordDescriptor*>(axisBindings.Get()));
  InputActionOf(look.Get())->BindFrom(static_cast<RecordDescriptor*>(lookBindings.Get()));
  InputActionOf(tap.Get())->BindFrom(static_cast<RecordDescriptor*>(buttonBindings.Get()));
  // The signal action gets the same descriptor as the tap, so its empty view list below is due to
  // its kind and not to missing bindings.
  InputActionOf(signal.Get())->BindFrom(static_cast<RecordDescriptor*>(buttonBindings.Get()));
  // The descriptors given to these two actions hold no bindings, yet there are four views: the
  // views follow the action's channels and not the number of bindings.
  EXPECT_EQ(Count(ViewsOf(axes)), 4);
  EXPECT_EQ(Count(ViewsOf(look)), 4);
  EXPECT_EQ(Count(ViewsOf(signal)), 0) << "no channel to view";
  const ScriptRef views = ViewsOf(tap);
  ASSERT_EQ(Count(views), 1);
  // Takes a reference of its own, so the view does not depend on the array staying alive.
  const ScriptRef view(GetScriptArray(views)->At(0).AsObject());
  BindingView* native = BindingViewOf(view.Get());
  ASSERT_NE(native, nullptr);

  const ScriptValue device = ScriptValue::FromString(KeyboardDeviceName().View());
  EXPECT_EQ(Call(view, h::CountBindings, {device}).AsInt(), 2);
  EXPECT_EQ(native->GetBindingCodes(KeyboardDeviceName(), 1), (std::vector<int32_t>{31, 32}));
  // With two bindings, index 5 is past the end and gives an empty list instead of failing.
  EXPECT_TRUE(native->GetBindingCodes(KeyboardDeviceName(), 5).empty());
  // Setting replaces the device's whole list: codes 30 to 32 are gone afterwards. Of the three
  // bindings given, the middle one has no codes and is missing when they are read back, which
  // leaves two.
  native->SetDeviceBindings(KeyboardDeviceName(), {{44}, {}, {45, 46, 47}});
  EXPECT_EQ(native->GetBindings(KeyboardDeviceName()), (std::vector<std::vector<int32_t>>{{44}, {45, 46, 47}}));
  // The list {0} is a binding of code 0 and not an empty one, so the mouse counts as a bound
  // device. The devices come back in the order they were added.
  native->SetDeviceBindings(MouseDeviceName(), {{0}});
  EXPECT_EQ(native->GetDevices(), (std::vector<InternedString>{KeyboardDeviceName(), MouseDeviceName()}));
  native->RemoveDeviceBindings(KeyboardDeviceName());
  EXPECT_TRUE(Call(view, h::GetBindings, {device}).AsObject() == nullptr) << "no bindings: the null object";

  // The view holds its action weakly: once it is gone, it answers empty.
  vm.KillObject(tap.Get());
  EXPECT_EQ(native->Channel(), nullptr);
  EXPECT_EQ(native->CountBindings(MouseDeviceName()), 0);
  // Editing through a view whose action has died is accepted and does nothing, as the empty device
  // list on the next line shows.
  native->SetDeviceBindings(MouseDeviceName(), {{1}});
  EXPECT_TRUE(native->GetDevices().empty());

  // Bindings without codes count, but GetBindings lists none of them: a
  // device with only such bindings answers the null object.
  const ScriptRef hold = New(c::HoldAction);
  auto* empty = new ButtonBindings();
  empty->bindingList.entries.push_back({MouseDeviceName(), {{}, {}}});
  CountedRef emptyBindings = CountedRef::Adopt(empty);
  InputActionOf(hold.Get())->BindFrom(static_cast<RecordDescriptor*>(emptyBindings.Get()));
  const ScriptRef holdViews = ViewsOf(hold);
  ASSERT_EQ(Count(holdViews), 1);
  const ScriptRef holdView(GetScriptArray(holdViews)->At(0).AsObject());
  const ScriptValue mouse = ScriptValue::FromString(MouseDeviceName().View());
  EXPECT_EQ(Call(holdView, h::CountBindings, {mouse}).AsInt(), 2);
  const ScriptValue none = Call(holdView, h::GetBindings, {mouse});
  // The tag is checked apart from the pointer: the answer is an object value that is null, which
  // differs from the empty value an unknown member gives.
  EXPECT_TRUE(none.Is(ScriptValueTag::Object));
  EXPECT_EQ(none.AsObject(), nullptr);
}

// The bindings of an object bound from a descriptor are set and read
// through the object; the plain action has no bindings to set.
TEST_F(InputClassesTest, BindingsSetAndReadThroughTheObject) {
  auto* button = new ButtonBindings();
  button->bindingList.entries.push_back({KeyboardDeviceName(), {{30}, {31}}});
  const CountedRef bindings = CountedRef::Adopt(button);
  const ScriptRef tap = New(c::TapAction);
  const ScriptRef signal = New(c::SignalAction);
  const ScriptRef plain = New(c::InputAction);
  const ScriptRef view = New(c::BindingView);
  // Starts out holding the descriptor, so the null seen in the loop proves that GetObjectBindings
  // clears its output for an object without bindings.
  CountedRef got = bindings;
  for (const ScriptRef* other : {&plain, &view}) {
    // The plain action and the view are refused alike, though the one is an action and the other
    // is not.
    EXPECT_FALSE(SetObjectBindings(other->Get(), button));
    EXPECT_EQ(GetObjectBindings(&got, other->Get()), &got);
    EXPECT_EQ(got.Get(), nullptr);
  }
  EXPECT_FALSE(InputActionOf(plain.Get())->bindings) << "the plain action stays unbound";

  ASSERT_TRUE(SetObjectBindings(tap.Get(), button));
  // A signal action has no channels to view, but it still accepts and keeps a descriptor.
  ASSERT_TRUE(SetObjectBindings(signal.Get(), button));
  for (const ScriptRef* bound : {&tap, &signal}) {
    GetObjectBindings(&got, bound->Get());
    EXPECT_EQ(got.Get(), static_cast<CountedObject*>(button));
  }
  // A reference into the live action, not a copy, so the same variable shows the channel's two
  // bindings now and none after the unbinding below.
  const InputChannel& channel = dynamic_cast<TapAction*>(InputActionOf(tap.Get()))->channel;
  EXPECT_EQ(channel.BindingCount(), 2) << "the channel follows the descriptor";
  // A null descriptor unbinds and counts as success. The button descriptor stays alive through the
  // local reference made at the top.
  ASSERT_TRUE(SetObjectBindings(tap.Get(), nullptr));
  GetObjectBindings(&got, tap.Get());
  EXPECT_EQ(got.Get(), nullptr);
  EXPECT_EQ(channel.BindingCount(), 0);
}

// Native code may hand an action it made to a new script object: the
// object counts it, attaches to it, and lets its count go when it dies.
TEST_F(InputClassesTest, AnObjectCarriesAGivenAction) {
  auto* tap = new TapAction();
  // Differs from the 0.5 a new tap starts with, so reading 0.25 through the object proves it
  // carries this action and not a fresh one.
  tap->maxTapTime = 0.25f;
  ScriptRef object;
  // Both refusals leave the output null and take no count on the action, or the count of 2 checked
  // further down would be off.
  EXPECT_FALSE(NewInputActionObjectWith(ClassOf(c::BindingView), tap, &object)) << "not an action class";
  EXPECT_FALSE(NewInputActionObjectWith(ClassOf(c::TapAction), nullptr, &object));
  EXPECT_EQ(object.Get(), nullptr);
  ASSERT_TRUE(NewInputActionObjectWith(ClassOf(c::TapAction), tap, &object));
  EXPECT_EQ(InputActionOf(object.Get()), tap);
  EXPECT_EQ(tap->GetScriptObject(), object.Get()) << "attached";
  // One count belongs to this test from the new above, the other to the script object.
  EXPECT_EQ(tap->refCount, 2);
  EXPECT_FLOAT_EQ(Get(object, c::TapAction, h::Duration).AsFloat(), 0.25f);
  // This object was not made through New, so no other reference is held in objects and it dies
  // here.
  object.Reset();
  EXPECT_EQ(tap->refCount, 1) << "the object's count went with it";
  // The one count left is the test's own, so the action is deleted directly.
  delete tap;
}

// The light registration gives a class only its native part: objects get
// their native object, but no members and no attach.
TEST_F(InputClassesTest, LightRegistrationInstallsOnlyTheNativePart) {
  ClassRef light = environment.BuildClass("LightTap");
  // An unknown hash and a null class are both refused before the real declaration is tried.
  EXPECT_FALSE(DeclareInputScriptClass(0x12345678u, light.Get()));
  EXPECT_FALSE(DeclareInputScriptClass(c::TapAction, nullptr));
  ASSERT_TRUE(DeclareInputScriptClass(c::TapAction, light.Get()));
  EXPECT_EQ(light->NativeSize(), 16u);
  EXPECT_EQ(light->NativeAlignment(), 8u);
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), light, &object);
  auto* tap = dynamic_cast<TapAction*>(InputActionOf(object.Get()));
  ASSERT_NE(tap, nullptr);
  // The starting tap time, which shows the native object was constructed normally even without the
  // script members.
  EXPECT_EQ(tap->maxTapTime, 0.5f);
  EXPECT_EQ(tap->GetScriptObject(), nullptr) << "no attach callback";
  EXPECT_EQ(vm.FindMember(light->Scope(), h::Duration).kind, platform::VmMemberKind::None) << "no members";
  // Handed to the fixture's list, so the object is released at the start of TearDown, ahead of the
  // classes.
  objects.push_back(object);
}

// A signal action raises its Changed from its own class's handle, deferred
// or at once by its immediate flag, and not for a destroyed object.
TEST_F(InputClassesTest, SignalRaisesChangedDeferredOrAtOnce) {
  Listen(c::SignalAction, InputEvent::Changed);
  const ScriptRef object = New(c::SignalAction);
  auto* signal = dynamic_cast<SignalAction*>(InputActionOf(object.Get()));
  ASSERT_NE(signal, nullptr);
  signal->immediateEvents = 0;
  signal->Signal();
  EXPECT_TRUE(calls.empty()) << "deferred";
  // Deferred events are delivered by this call; until then the list stays empty.
  vm.EventQueue().Pump();
  EXPECT_EQ(calls, std::vector<uint32_t>{InputEvent::Changed});
  calls.clear();
  signal->immediateEvents = 1;
  signal->Signal();
  EXPECT_EQ(calls, std::vector<uint32_t>{InputEvent::Changed}) << "at once";
  calls.clear();
  signal->immediateEvents = 0;
  signal->Signal();
  // The event was queued while the object lived and the object dies before the pump, so whether it
  // is still alive has to be checked on delivery and not when the event is raised.
  vm.KillObject(object.Get());
  vm.EventQueue().Pump();
  EXPECT_TRUE(calls.empty()) << "the object was destroyed before the queue ran";
}

// GetValue boxes the stored value while the action is enabled and the
// neutral value while it is not, whatever value it last stored.
TEST_F(InputClassesTest, GetValueBoxesTheNeutralValueOfADisabledAction) {
  // GetValue answers with a boxed vector, so the test supplies a vector class of its own for it.
  ClassRef vectorClass = vm.CreateClass("InputTestVector2");
  SetScriptVector2Callbacks(vectorClass.Get());
  SetScriptVector2Class(vectorClass.Get());
  for (uint32_t kind : {c::Axis2DAction, c::LookAction}) {
    const ScriptRef action = New(kind);
    auto* axes = dynamic_cast<Axis2DAction*>(InputActionOf(action.Get()));
    ASSERT_NE(axes, nullptr);
    axes->value[0] = 0.5f;
    axes->value[1] = -0.25f;
    // Both rows keep the same stored pair of 0.5 and -0.25 and differ in the enabled flag, so a
    // changed answer can come from nothing else.
    const struct {
      bool enabled;
      float first, second;
    } cases[] = {{true, 0.5f, -0.25f}, {false, InputNeutralFirst, InputNeutralSecond}};
    // With a dot, c is the table row here; followed by the scope operator it would still name the
    // hash namespace.
    for (const auto& c : cases) {
      axes->enabled = c.enabled ? 1 : 0;
      const ScriptValue result = Call(action, h::GetValue);
      // Filled with 7, which no row expects, so a read that wrote nothing would fail the
      // comparison.
      float boxed[2] = {7.0f, 7.0f};
      ASSERT_TRUE(ReadScriptVector2(ScriptRef(result.AsObject()), boxed)) << std::hex << kind;
      EXPECT_EQ(boxed[0], c.first) << std::hex << kind << " enabled " << c.enabled;
      EXPECT_EQ(boxed[1], c.second) << std::hex << kind << " enabled " << c.enabled;
    }
  }
  // The boxed values and actions are released before the module's vector class is withdrawn, and
  // that class must not stay set after this test's VM is gone.
  objects.clear();
  SetScriptVector2Class(nullptr);
}

TEST_F(InputClassesTest, ThunksReportBadSelfAndEventsArriveDeferred) {
  // An object of a class without a native part: methods and properties
  // report a bad self.
  ClassRef bare = environment.BuildClass("Bare");
  // No handler runs for this class, so the member tables are applied by hand: the members exist
  // but find no native action behind the object.
  vm.ApplyBindingTable(InputModuleClassTable(c::InputAction), bare.Get());
  vm.ApplyBindingTable(InputModuleClassTable(c::ChannelAction), bare.Get());
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), bare, &object);
  // Read after the object is made, so the rise of 2 is one report from the method call and one
  // from the getter.
  const int32_t reports = vm.ReportCount();
  Call(object, h::IsDown);
  const platform::VmMemberInfo enabled = vm.FindMember(bare->Scope(), h::Enabled);
  ScriptValue value;
  ASSERT_NE(enabled.getter, nullptr);
  // The getter answers true even for a bad self; the failure shows in the report count and not in
  // the return value.
  EXPECT_TRUE(enabled.getter(&vm, object.Get(), 0, &value));
  EXPECT_EQ(vm.ReportCount(), reports + 2);

  // A tap bound from a descriptor in the object's first field, through the
  // binding hook; its Triggered waits for the queue and skips a destroyed
  // object.
  Listen(c::TapAction, InputEvent::Triggered);
  // The field joins the layout before a tap is made, because the objects made in the loop need its
  // slot to hold the descriptor.
  platform::LayoutOf(ClassOf(c::TapAction))->AddMember("bindings", platform::FieldMember, ScriptType());
  auto* button = new ButtonBindings();
  button->bindingList.entries.push_back({KeyboardDeviceName(), {{30}}});
  CountedRef bindings = CountedRef::Adopt(button);
  // Round 0 lets the queued event arrive and expects one call; round 1 kills the tap after
  // queueing and expects none.
  for (int round = 0; round < 2; ++round) {
    const ScriptRef tap = New(c::TapAction);
    ASSERT_EQ(platform::SetField(tap.Get(), 0, ScriptValue::FromPointer(static_cast<RecordDescriptor*>(button))), 0);
    // Running the object as a callable reads the descriptor from field 0. The false is no failure,
    // since round 0 goes on to trigger.
    EXPECT_FALSE(vm.RunObjectCallable(tap.Get())) << "bound from the field";
    EXPECT_EQ(Get(tap, c::TapAction, h::ImmediateEvents).AsBool(), false);
    // The three frames see key 30 up, down and up again, which makes one tap.
    Frame();
    keyboardState.values[30] = 1.0f;
    Frame();
    keyboardState.values[30] = 0.0f;
    Frame();
    EXPECT_TRUE(calls.empty()) << "deferred";
    if (round == 1) vm.KillObject(tap.Get());
    vm.EventQueue().Pump();
    EXPECT_EQ(calls.size(), round == 0 ? 1u : 0u) << round;
    calls.clear();
    // Lets this round's tap die when its local reference ends. If it lived on, it would react to
    // the next round's key press and add a call where none is expected.
    objects.clear();
  }
  EXPECT_TRUE(Call(New(c::InputAction), 0x12345u).IsEmpty());
}

// A script's number that is no finite number is refused with a script error
// and the action keeps its own: a scale the look step multiplies by, a timer
// or threshold, and the strengths handed on to a pad's motors.
TEST_F(InputClassesTest, NumbersThatAreNotFiniteAreRefused) {
  // For the tap and the analog hold, kept differs from the starting values of 0.5 and 0.4 seen in
  // earlier tests, so a refusal that reset the property would not pass.
  const struct {
    uint32_t classHash;
    uint32_t property;
    float kept;
  } cases[] = {
      {c::LookAction, h::MouseScale, 2.0f},
      {c::HoldAction, h::Duration, 0.5f},
      {c::TapAction, h::Duration, 0.25f},
      {c::AnalogHoldAction, h::Threshold, 0.6f},
  };
  for (const auto& c : cases) {
    const ScriptRef object = New(c.classHash);
    const platform::VmMemberInfo info = vm.FindMember(ClassOf(c.classHash)->Scope(), c.property);
    ASSERT_NE(info.setter, nullptr) << std::hex << c.property;
    ScriptValue good = ScriptValue::FromFloat(c.kept);
    info.setter(&vm, object.Get(), 1, &good);
    // NaN and both infinities are tried; a plain range check can miss NaN, as comparisons with it
    // come out false.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
      // Cleared before each setter, so the code read afterwards belongs to this value and not to
      // the previous one.
      vm.ClearError();
      ScriptValue value = ScriptValue::FromFloat(bad);
      info.setter(&vm, object.Get(), 1, &value);
      EXPECT_NE(vm.GetError().code, 0) << std::hex << c.property << " " << bad;
      vm.ClearError();
      EXPECT_EQ(Get(object, c.classHash, c.property).AsFloat(), c.kept) << std::hex << c.property << " " << bad;
    }
  }

  const ScriptRef output = New(c::InputDeviceOutput);
  const int32_t number = pad->GetDeviceNumber();
  // A valid call first puts 0.5 and 0.25 on the motors, so the refused one has known strengths to
  // leave in place.
  Call(output, InputCaptureHash::SetDeviceOutput,
       {ScriptValue::FromInt(number), ScriptValue::FromFloat(0.5f), ScriptValue::FromFloat(0.25f)});
  ASSERT_EQ(padState.vibration[0], 0.5f);
  vm.ClearError();
  Call(output, InputCaptureHash::SetDeviceOutput,
       {ScriptValue::FromInt(number), ScriptValue::FromFloat(std::nanf("")), ScriptValue::FromFloat(0.25f)});
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();
  EXPECT_EQ(padState.vibration[0], 0.5f);
  EXPECT_EQ(padState.vibration[1], 0.25f);
}

}  // namespace
}  // namespace engine
