/*
 * Checks the plumbing that script-backed widgets share: sending properties and texts to display
 * objects, deferred script calls, event arguments, member paths, parent lookups and field binding.
 * Most tests make a widget from a script class, attach it to a logged display object and compare
 * the logs with what should have been sent. Posted script calls are recorded only once Pump has
 * run the VM's event queue. The weak holder test needs no VM; it works on a pool block and the
 * module's global holder.
 */
#include "ui/elements/ui_widget_plumbing.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/memory.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/class_layout.h"
#include "tests/ui/ui_widget_fixture.h"
#include "ui/elements/ui_button_widgets.h"
#include "ui/elements/ui_misc_widgets.h"
#include "ui/elements/ui_small_widgets.h"
#include "ui/elements/ui_text_widgets.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/world/ui_field_binding.h"

namespace engine {
namespace {

using N = UiSmallWidgetNames;

// The two classes are made after the base SetUp, since they live in its VM, and are unregistered
// and released before the base TearDown. A test that makes further widget classes has to
// unregister them itself.
struct PlumbingFixture : testing_ui::WidgetFixture {
  ClassRef sliderClass, stepperClass;
  void SetUp() override {
    WidgetFixture::SetUp();
    sliderClass = MakeClass("UiSlider", &LoadUiSliderClass, GetUiSliderTable());
    stepperClass = MakeClass("UiOptionStepper", &LoadUiOptionStepperClass, GetUiOptionStepperTable());
  }
  void TearDown() override {
    UnregisterUiSliderClass();
    UnregisterUiOptionStepperClass();
    sliderClass = stepperClass = ClassRef();
    WidgetFixture::TearDown();
  }
  UiValue Object() { return view.Movie()->CreateObject("Object", nullptr, 0); }
};

TEST_F(PlumbingFixture, PropertiesWaitForAttachAndGoAtOnceAfter) {
  ScriptRef ref = New(sliderClass);
  UiSlider* s = UiSliderOf(ref.Get());
  s->SetNumber(1, 4.0f);
  UiValue display = Display();
  // The display object exists but the widget is not attached to it, so the number is only held in
  // the widget.
  EXPECT_TRUE(writes.empty());
  s->Attach(display);
  EXPECT_EQ(Count(writes, N::SliderMembers[0]), 1) << "sent at attach";
  EXPECT_FLOAT_EQ(ReadBackNumber(display, N::SliderMembers[0]), 4.0f);
  s->SetNumber(1, 6.0f);
  // The count of 2 is one write from the attach and one from this call; property 1 is written
  // under the first slider member name.
  EXPECT_EQ(Count(writes, N::SliderMembers[0]), 2) << "sent at once";
  ASSERT_EQ(s->handlers.size(), 1u) << "only its change listener, no focus listeners";
  EXPECT_TRUE(SameEventName(s->handlers[0]->GetEventName(), N::SliderChange));
  EXPECT_FLOAT_EQ(ReadBackNumber(display, N::SliderMembers[0]), 6.0f);
}

// A deferred call holds its widget's script object weakly: one destroyed
// before the queue runs gets nothing, a live one its float.
TEST_F(PlumbingFixture, DeferredCallsReachOnlyLiveWidgets) {
  ScriptRef live = New(sliderClass), gone = New(sliderClass);
  // Posting succeeds for both widgets because both are still alive; whether the call arrives is
  // decided when the queue runs. The doomed call is posted first, so skipping it must not hold up
  // the one behind it.
  ASSERT_TRUE(PostWidgetFloat(UiSliderOf(gone.Get()), GetUiSliderTable(), UiSlider::ChangeMember, 1.5f));
  ASSERT_TRUE(PostWidgetFloat(UiSliderOf(live.Get()), GetUiSliderTable(), UiSlider::ChangeMember, 2.5f));
  vm.KillObject(gone.Get());
  EXPECT_EQ(Pump(), (std::vector<uint32_t>{UiSlider::ChangeMember}));
  ASSERT_EQ(calls[0].args.size(), 1u);
  EXPECT_FLOAT_EQ(calls[0].args[0].AsFloat(), 2.5f);
}

TEST_F(PlumbingFixture, EventIndexIsMinusOneWithoutAnIntIndex) {
  UiValue withIndex = Object(), withText = Object(), bare = Object();
  withIndex.SetMember(UiWidgetNames::EventIndex, UiValue::Int(3));
  withText.SetMember(UiWidgetNames::EventIndex, UiValue::String("3"));
  EXPECT_EQ(GetEventIndex(&withIndex, 1), 3);
  // The text "3" is not converted; only an integer value counts as an index.
  EXPECT_EQ(GetEventIndex(&withText, 1), -1);
  EXPECT_EQ(GetEventIndex(&bare, 1), -1);
  // With a count of zero the argument must not be read, even though the pointer leads to a valid
  // index.
  EXPECT_EQ(GetEventIndex(&withIndex, 0), -1) << "no arguments";
  EXPECT_EQ(ReadEventIndex(&bare, 1), -1) << "the widgets' read is the same";
}

// The event method goes to the event object with no arguments; the
// runtime's answer is the result (an object without the method refuses).
TEST_F(PlumbingFixture, TheEventMethodIsInvokedWithoutArguments) {
  UiValue event = Object(), plain = Object();
  // This local hides the fixture's own list of recorded script calls.
  int calls = 0;
  // Starts at a value the call cannot produce, so the zero checked below must have come from the
  // call.
  uint32_t argumentCount = 99;
  event.Node()->SetMethod(UiPlumbingNames::EventMethod,
                          [&](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t count) {
                            ++calls;
                            argumentCount = count;
                            return true;
                          });
  EXPECT_TRUE(CallEventMethod(event));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(argumentCount, 0u);
  EXPECT_FALSE(CallEventMethod(plain));
  // A value that is no object at all is refused in the same way as an object without the method.
  EXPECT_FALSE(CallEventMethod(UiValue()));
}

// The holder lets go of its block and of the module's global only at its
// last release; a global naming another holder stays.
TEST(UiWeakHolderTest, TheLastReleaseClearsTheGlobalAndDropsTheBlocksCount) {
  int target = 0;
  WeakRefBlock* block = WeakRefBlock::Create(GetSmallBlockPool(), &target);
  ASSERT_NE(block, nullptr);
  ++block->count;  // a weak reference of someone else keeps the block
  // The constructor takes over the count Create gave instead of adding one, so the block stays at
  // 2: one for the holder, one for the other reference.
  auto* holder = new UiWeakHolder(block);
  CurrentUiWeakHolder() = holder;
  // A new holder starts with one count, so this makes two and the first Release below must change
  // neither the global nor the block.
  holder->AddRef();
  UiWeakHolder::Release(holder);
  EXPECT_EQ(CurrentUiWeakHolder(), holder) << "one count left";
  EXPECT_EQ(block->count, 2);
  UiWeakHolder::Release(holder);
  EXPECT_EQ(CurrentUiWeakHolder(), nullptr);
  EXPECT_EQ(block->count, 1) << "the holder's count went, the other's stays";
  // Dropping a holder does not mark the target as gone; the block still points to it for the
  // remaining reference.
  EXPECT_EQ(block->object, &target);

  // A holder without a block is allowed. Its release finds the global naming a different holder
  // and leaves it alone.
  auto* other = new UiWeakHolder(nullptr);
  auto* current = new UiWeakHolder(block);  // takes the last count
  CurrentUiWeakHolder() = current;
  UiWeakHolder::Release(other);
  EXPECT_EQ(CurrentUiWeakHolder(), current);
  UiWeakHolder::Release(current);  // the block goes back to the pool
  EXPECT_EQ(CurrentUiWeakHolder(), nullptr);
  // Releasing null does nothing.
  UiWeakHolder::Release(nullptr);
}

// Eleven parts resolve like eleven reads; the last member need not be an
// object, and a walk through a missing member ends undefined.
TEST_F(PlumbingFixture, MemberPathsResolveLikeChainsOfReads) {
  // Builds ten nested objects, each the member "p" of the one before, with the number under "v" in
  // the innermost. The path is "p." ten times and then "v", eleven parts in all.
  UiValue start = Object();
  UiValue at = start;
  std::string path;
  for (int i = 0; i < 10; ++i) {
    UiValue next = Object();
    at.SetMember("p", next);
    // Copies of a UiValue refer to the same object, so moving on like this extends the chain that
    // hangs from start.
    at = next;
    path += "p.";
  }
  at.SetMember("v", UiValue::Number(7.5));
  path += "v";
  // Holds a live value beforehand to show that the result is overwritten.
  UiValue resolved = UiValue::Int(1);
  ResolveMemberPath(start, path, &resolved);
  ASSERT_EQ(resolved.Code(), UiNumber);
  EXPECT_DOUBLE_EQ(resolved.AsNumber(), 7.5);

  UiValue one;
  ResolveMemberPath(start, "p", &one);
  UiValue read;
  ASSERT_TRUE(start.GetMember("p", &read));
  EXPECT_TRUE(UiValue::Equals(&one, &read));

  // The first part exists and the second does not. The remaining names exist elsewhere in the
  // chain, yet must not be found, and the 7.5 from the earlier walk must not survive in the
  // result.
  ResolveMemberPath(start, "p.missing.p.v", &resolved);
  EXPECT_FALSE(resolved.IsLive());
}

TEST_F(PlumbingFixture, ParentAndAncestorLookupsEndInNull) {
  ScriptRef ref = NewElement();
  UiElementOf(ref.Get())->Attach(Display());
  // The display object hangs directly under the movie's root, so no object above it belongs to an
  // element.
  EXPECT_EQ(FindAncestorElement(ref.Get()), nullptr) << "no element up to the end of the chain";
  EXPECT_EQ(FindParentElement(ref.Get()), nullptr);
  EXPECT_EQ(FindParentElement(nullptr), nullptr);
  ScriptRef stranger;
  vm.CreateObject(environment.ObjectAllocator(), vm.CreateClass("Stranger"), &stranger);
  // An object whose class is no element class has no display object to start from and also gives
  // null.
  EXPECT_EQ(FindAncestorElement(stranger.Get()), nullptr);
}

// The slider's text refresh lays its inner text out again in the same form
// and updates the component; not live, nothing.
TEST_F(PlumbingFixture, TextRefreshResendsTheInnerTextAndUpdates) {
  ScriptRef ref = New(sliderClass);
  UiSlider* s = UiSliderOf(ref.Get());
  // Before the attach there is no display object to refresh, so the answer is false.
  EXPECT_FALSE(s->RefreshText(0));
  UiValue display = Display();
  UiValue inner = view.Movie()->AttachSymbol(display, "Panel", UiWidgetNames::InnerText);
  // Applied before the log is connected, so the log holds only what the refresh sends. The true
  // flag is the form that the log shows as "1:".
  inner.ApplyText("<b>5</b>", true);
  std::vector<EngineString> innerTexts;
  inner.Node()->textLog = &innerTexts;
  int updates = 0;
  display.Node()->SetMethod(UiPlumbingNames::UpdateMethod,
                            UiFunction([&](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
                              ++updates;
                              return true;
                            }));
  s->Attach(display);
  EXPECT_TRUE(s->RefreshText(0));
  // The refresh writes an interim text first and then the text it found, both in the form the
  // field already had; sent as plain text, the tags would show as characters.
  EXPECT_EQ(Strings(innerTexts), (std::vector<std::string>{std::string("1:") + UiPlumbingNames::InterimText,
                                                           "1:<b>5</b>"}));
  EXPECT_EQ(updates, 1);
}

// A text field's refresh shows its text again and tells the script; a
// toggle's keeps an empty label empty and answers false.
TEST_F(PlumbingFixture, FieldAndToggleRefreshShowTheirTextsAgain) {
  ClassRef fieldClass = MakeClass("UiTextField", &LoadUiTextFieldClass, GetUiTextFieldTable());
  ClassRef itemClass = MakeClass("UiMenuItem", &LoadUiMenuItemClass, GetUiMenuItemTable());
  int told = 0;
  for (const ClassRef& c : {fieldClass, itemClass}) {
    // MakeClass records only members listed in a widget's table. This one is declared and
    // implemented by hand on both classes so that the notice to the script can be counted.
    ASSERT_NE(ScriptVm::DeclareMember(c->Scope(), UiElement::TextRefreshedMember, nullptr), 0u);
    vm.ImplementMember(c->Scope(), UiElement::TextRefreshedMember,
                       [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                         ++told;
                         return false;
                       });
  }
  ScriptRef fieldRef = New(fieldClass), itemRef = New(itemClass);
  UiTextField* field = UiTextFieldOf(fieldRef.Get());
  field->SetText(EngineString("hello"));
  field->Attach(Display());
  // Removes the "hello" that the attach sent, leaving only the two texts of the refresh.
  texts.clear();
  EXPECT_TRUE(field->RefreshText(0));
  // The leading "0:" marks plain text, unlike the slider's inner text above.
  EXPECT_EQ(Strings(texts), (std::vector<std::string>{std::string("0:") + UiPlumbingNames::InterimText, "0:hello"}));
  EXPECT_EQ(field->text.View(), "hello");
  EXPECT_EQ(told, 1);

  UiMenuItem* item = UiMenuItemOf(itemRef.Get());
  UiValue display = Display();
  item->Attach(display);
  writes.clear();
  EXPECT_FALSE(item->RefreshText(0));
  EXPECT_EQ(Count(writes, UiButtonNames::ItemLabel), 0) << "an empty label is not replaced";
  item->SetText(EngineString("Sound"));
  EXPECT_FALSE(item->RefreshText(0));
  EngineString label;
  ASSERT_TRUE(ReadBackString(display, UiButtonNames::ItemLabel, &label));
  EXPECT_EQ(label.View(), "Sound");
  // One notice from the field and two from the item: the item tells its script on each refresh,
  // also with an empty label and although it answers false.
  EXPECT_EQ(told, 3);
  // The fixture's TearDown knows only the slider and stepper classes.
  UnregisterUiTextFieldClass();
  UnregisterUiMenuItemClass();
}

// A stepper binds its marked fields at attach, also fields of widget classes.
TEST_F(PlumbingFixture, StepperBindsWidgetFieldsAtAttach) {
  ClassLayout* layout = platform::LayoutOf(stepperClass.Get());
  // The field is added before the object is made, so that the object has room for it. Its name
  // must equal that of the child symbol below, since binding looks the child up by the field's
  // name, and its declared type decides which widget is made.
  layout->AddMember("knob", platform::FieldMember, ScriptType::Object("UiSlider")).AddAttribute(UiBoundFieldAttribute);
  ScriptRef ref = New(stepperClass);
  UiValue display = Display();
  UiValue knob = view.Movie()->AttachSymbol(display, "Panel", "knob");
  ASSERT_TRUE(knob.IsDisplayObject());
  UiOptionStepperOf(ref.Get())->Attach(display);
  ScriptValue held;
  ASSERT_EQ(platform::GetField(ref.Get(), 0, &held), 0);
  // The test never makes this slider: attaching the stepper created it and stored it in the field.
  UiSlider* slider = UiSliderOf(held.AsObject());
  ASSERT_NE(slider, nullptr) << "the field got a slider";
  EXPECT_EQ(BoundElementOf(held.AsObject()), slider);
  // The new slider is attached to the existing child, not to a display object of its own.
  EXPECT_EQ(slider->displayValue.Node(), knob.Node());
}

}  // namespace
}  // namespace engine
