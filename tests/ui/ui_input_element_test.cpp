/*
 * Drives input elements through their three entrances, which are script calls by hash, direct
 * calls of the native operations and events raised on the movie, and checks what comes back on the
 * other sides. The fixture replaces the script body of each member in the element's binding table
 * with a recorder, so a test sees which script members an action led to. Members posted by an
 * action are queued and run when the queue is pumped, so a test acts first and then collects with
 * the fixture's helper; the input event is the exception and calls its member at once. Other tests
 * cover the binding of marked script fields to display children, the input name table, text
 * metrics and the begin and end hooks around root changes. Nearly all of them share the base
 * fixture's VM and movie view, so methods put on the movie's root stay there for the rest of that
 * test.
 */
#include "ui/elements/ui_input_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/scriptvm/class_layout.h"
#include "script/values/script_containers.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/script/ui_value_records.h"
#include "ui/widgets/ui_input_names.h"
#include "ui/world/ui_field_binding.h"

namespace engine {
namespace {

// Hashes under which the VM finds the properties. The first two belong to the input element, the
// third to the event record handed to the input member.
constexpr uint32_t SecondaryProperty = 0xec12474bu, PrimaryProperty = 0xb76a29a1u, HandledProperty = 0x06ceee36u;

// Both script classes must be loaded before an element is created, and each is unregistered again
// in TearDown, so that every test starts from a fresh registration.
struct InputFixture : testing_ui::ElementFixture {
  ClassRef inputClass, recordClass;
  std::vector<uint32_t> posted;  // members in the order they ran
  // Keeps the argument of the latest member that was called with exactly one. It can refer to a
  // script object, so it is emptied before the classes and the VM go.
  ScriptValue recordSeen;

  void SetUp() override {
    ElementFixture::SetUp();
    inputClass = vm.CreateClass("UiInputElement");
    LoadUiInputElementClass(inputClass.Get());
    recordClass = vm.CreateClass("UiInputEventRecord");
    LoadUiInputEventRecordClass(recordClass.Get());
    ScriptBindingTable* table = GetUiInputElementTable();
    // Going through the table instead of a fixed list gives a newly added member its recorder
    // without a change here. Properties and methods are passed over and keep their native code.
    for (int32_t i = 0; i < table->EntryCount(); ++i) {
      const ScriptBindingEntry* entry = table->EntryAt(i);
      if (entry->Kind() != ScriptEntryKind::Member) continue;
      const uint32_t hash = entry->MemberHash();
      // The hash is captured by value, because each recorder outlives its turn of the loop. The
      // captured fixture pointer limits the recorders to the life of this test.
      vm.ImplementMember(inputClass->Scope(), hash,
                         [this, hash](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                           posted.push_back(hash);
                           if (argc == 1) recordSeen = argv[0];
                           return false;
                         });
    }
  }
  void TearDown() override {
    // The order matters: the held value goes first, then the registrations, then the class
    // references, and the base fixture with the VM goes last.
    recordSeen = ScriptValue();
    UnregisterUiInputElementClass();
    UnregisterUiInputEventRecordClass();
    inputClass = ClassRef();
    recordClass = ClassRef();
    ElementFixture::TearDown();
  }
  ScriptRef NewInput() {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), inputClass, &ref);
    return ref;
  }
  // Builds a movie object that carries just the button number. Tests add further members, such as
  // the target, where an operation looks at them.
  UiValue Event(int32_t button) {
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
    event.SetMember(UiInputElementNames::Button, UiValue::Int(button));
    return event;
  }
  // Pumping is what makes the queued members run. The swap leaves the record empty, so a second
  // call reports only what was posted since the first; without it, each case in a loop would also
  // see the members of the cases before.
  std::vector<uint32_t> Run() {
    vm.EventQueue().Pump();
    std::vector<uint32_t> out;
    out.swap(posted);
    return out;
  }
};

// The counts 5, 7 and 12 add up to 24 entries, and the slots follow the same order in steps of 8
// from 16: entry 0 lies at 16, entry 5 (the first method) at 56 and entry 23 at 200. Moving an
// entry in the table therefore moves its slot too.
TEST_F(InputFixture, TableHoldsFivePropertiesSevenMethodsTwelveMembersInThatOrder) {
  ScriptBindingTable* table = GetUiInputElementTable();
  ASSERT_EQ(table->EntryCount(), 24);
  for (int32_t i = 0; i < 24; ++i) {
    const ScriptEntryKind want =
        i < 5 ? ScriptEntryKind::Property : i < 12 ? ScriptEntryKind::Method : ScriptEntryKind::Member;
    EXPECT_EQ(table->EntryAt(i)->Kind(), want) << i;
    EXPECT_EQ(table->EntryAt(i)->SlotOffset(), 16 + 8 * i);
  }
}

// With navigation on: the keys of the axis navigate through the root's
// method (its answer returned), the other arrows and Tab are swallowed, and
// other keys pass on.
TEST_F(InputFixture, KeyNavigationFollowsTheAxis) {
  ScriptRef ref = NewInput();
  UiInputElement* e = UiInputElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  std::vector<int32_t> directions;
  std::vector<std::string> modes;
  // Stands in for the root's navigation method. It captures local vectors by reference, so it can
  // only be called while this test body runs.
  view.RootValue().Node()->SetMethod(
      UiInputElementNames::Navigate,
      UiFunction([&](UiMovie*, const UiValue*, UiValue* out, const UiValue* args, uint32_t count) {
        // The call carries four arguments, of which the third is the direction as an integer and
        // the fourth the mode as text. Any other count is refused, and then no direction is
        // recorded.
        if (count != 4) return false;
        directions.push_back(args[2].data.i);
        modes.emplace_back(args[3].Text());
        *out = UiValue::Bool(true);
        return true;
      }));
  const UiValue none;
  UiKeyEvent key;
  key.keyCode = 38;
  // Key 38 is taken on axis 0 once navigation is on, as the first case below shows, so the false
  // here comes from the switch and not from the key.
  EXPECT_FALSE(e->OfferKeyEvent(key, none)) << "navigation is off";
  e->navEnabled = 1;
  // Codes 38 and 40 navigate on axis 0, and 37 and 39 on axis 1, with -1 for the lower code of
  // each pair and 1 for the higher. A true result with direction 0 is a key that is swallowed
  // without a call; 65 gives false and so passes on.
  const struct {
    int32_t axis;
    uint32_t code;
    bool result;
    int32_t direction;  // 0: no navigation call
  } cases[] = {
      {0, 38, true, -1}, {0, 40, true, 1}, {0, 37, true, 0}, {0, 39, true, 0}, {0, 9, true, 0},
      {0, 65, false, 0}, {1, 37, true, -1}, {1, 39, true, 1}, {1, 38, true, 0},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the comparison below also catches a second navigation call for one
    // key.
    directions.clear();
    e->navAxis = c.axis;
    key.keyCode = c.code;
    EXPECT_EQ(e->OfferKeyEvent(key, none), c.result) << c.code;
    EXPECT_EQ(directions, c.direction == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.direction}) << c.code;
  }
  // Mode 2 arrives at the movie as the name at index 1, so the number is one above the index here.
  e->navMode = 2;
  key.keyCode = 40;
  e->navAxis = 0;
  e->OfferKeyEvent(key, none);
  EXPECT_EQ(modes.back(), UiInputElementNames::NavModes[1]);
}

// The secondary handler follows its property only while attached, once;
// the primary one set before attach is made by the attach.
TEST_F(InputFixture, HandlerPropertiesActWhileAttached) {
  ScriptRef ref = NewInput();
  UiInputElement* e = UiInputElementOf(ref.Get());
  ScriptValue on = ScriptValue::FromBool(true), off = ScriptValue::FromBool(false);
  // False is not a refusal: the same call returns false further down, where it does create the
  // handler. The effect has to be read from the element.
  EXPECT_FALSE(vm.SetProperty(ref.Get(), SecondaryProperty, &on));
  EXPECT_FALSE(e->HasSecondaryHandler()) << "not attached";
  // With no display attached yet, only the wish is kept. Load then attaches the element and makes
  // the handler, which the lookup after it finds.
  EXPECT_FALSE(vm.SetProperty(ref.Get(), PrimaryProperty, &on));
  e->Load(EngineString("Panel"));
  EXPECT_TRUE(FindEventHandler(e->handlers, UiInputElementNames::Primary));
  // Taken before the secondary handler exists. The size must still be the same afterwards, since
  // that handler is held through its own pointer and not in this list.
  const size_t count = e->handlers.size();
  EXPECT_EQ(count, 10u) << "six of the class, the primary, three of the element";
  EXPECT_FALSE(vm.SetProperty(ref.Get(), SecondaryProperty, &on));
  UiElementEventHandler* first = e->secondaryHandler;
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(vm.SetProperty(ref.Get(), SecondaryProperty, &on));
  EXPECT_EQ(e->secondaryHandler, first) << "true twice: one handler";
  EXPECT_EQ(e->handlers.size(), count) << "kept apart from the others";
  ScriptValue out;
  EXPECT_FALSE(vm.GetProperty(ref.Get(), SecondaryProperty, &out));
  EXPECT_TRUE(out.AsBool());
  // Setting false while attached removes the handler straight away, with no new attach needed.
  EXPECT_FALSE(vm.SetProperty(ref.Get(), SecondaryProperty, &off));
  EXPECT_FALSE(e->HasSecondaryHandler());
}

// Clicks and presses post their members by button; other buttons post
// nothing.
TEST_F(InputFixture, ButtonEventsPostTheirMembers) {
  ScriptRef ref = NewInput();
  UiInputElement* e = UiInputElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  using E = UiInputElement;
  // Each row names an operation, a button and the members expected in order. A press posts the
  // general member first and then the one for its button, so button 0 gives two entries, while
  // button 2 gives none, not even the general one.
  const struct {
    void (UiInputElement::*op)(const UiValue*, uint32_t);
    int32_t button;
    std::vector<uint32_t> members;
  } cases[] = {
      {&E::OnClickEvent, 0, {E::ClickMember}},
      {&E::OnClickEvent, 1, {E::SecondClickMember}},
      {&E::OnClickEvent, 2, {}},
      {&E::OnKindEventA, 0, {E::PressAMember, E::PressA0Member}},
      {&E::OnKindEventA, 1, {E::PressAMember, E::PressA1Member}},
      {&E::OnKindEventA, 2, {}},
      {&E::OnKindEventB, 0, {E::PressBMember, E::PressB0Member}},
      {&E::OnKindEventB, 1, {E::PressBMember, E::PressB1Member}},
  };
  for (const auto& c : cases) {
    const UiValue event = Event(c.button);
    (e->*c.op)(&event, 1);
    EXPECT_EQ(Run(), c.members) << c.button;
  }
  // The pointer event posts only for its own display object with button 1.
  UiValue event = Event(1);
  // The first call carries the element's own display as target and posts; the second has a null
  // target and must not. One collection after both calls shows a single member, which proves the
  // second added nothing.
  event.SetMember(UiInputElementNames::Target, e->displayValue);
  e->OnPointerEvent(&event, 1);
  event.SetMember(UiInputElementNames::Target, UiValue::Null());
  e->OnPointerEvent(&event, 1);
  EXPECT_EQ(Run(), (std::vector<uint32_t>{E::SecondClickMember}));

  // The movie's call reaches the operation through the attach's handler.
  UiElementEventHandler* press = nullptr;
  // Looks the handler up by event name among those the attach made. The cast holds only because
  // the handler under this name is an element event handler.
  for (UiEventHandler* h : e->handlers) {
    if (SameEventName(h->GetEventName(), UiInputElementNames::PressA)) press = static_cast<UiElementEventHandler*>(h);
  }
  ASSERT_NE(press, nullptr);
  const UiValue zero = Event(0);
  // Goes in through the function value that the movie would call, not through the operation
  // itself, and must end in the same two members as the direct call with button 0.
  EXPECT_TRUE(press->functionValue.InvokeSelf(nullptr, nullptr, &zero, 1));
  EXPECT_EQ(Run(), (std::vector<uint32_t>{E::PressAMember, E::PressA0Member}));
}

// The input event hands the script a record at once; only a true `handled`
// after the call is written back, with the acknowledge call. Kind 3 never
// reaches the script.
TEST_F(InputFixture, InputEventsWriteHandledBackOnlyWhenTrue) {
  ScriptRef ref = NewInput();
  UiInputElement* e = UiInputElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  bool setHandled = false;
  int32_t codeSeen = -1, numberSeen = -1;
  // Replaces the fixture's recorder for this one member. The locals are captured by reference, and
  // the record's fields are read during the call, which is when the script has them.
  vm.ImplementMember(inputClass->Scope(), UiInputElement::InputMember,
                     [&](ScriptVm* v, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                       if (argc != 1) return false;
                       codeSeen = UiInputEventRecordOf(argv[0].AsObject())->inputCode;
                       numberSeen = UiInputEventRecordOf(argv[0].AsObject())->number;
                       ScriptValue value = ScriptValue::FromBool(setHandled);
                       // Sets the flag as a script would, through the property on the record. The
                       // element looks at it after the member returns, so the value has to be on
                       // the record by then.
                       v->SetProperty(argv[0].AsObject(), HandledProperty, &value);
                       return false;
                     });
  // The pass with false comes first and must leave the event untouched. Each pass builds a new
  // event object, so a written flag cannot carry over from one to the other.
  for (bool handled : {false, true}) {
    setHandled = handled;
    int acknowledged = 0;
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
    UiValue data = view.Movie()->CreateObject("Object", nullptr, 0);
    data.SetMember(UiInputElementNames::DataName, UiValue::String("padLeft"));
    // The movie's number is whatever it holds: no number gives 0, one past
    // the range its end, never an undefined conversion.
    data.SetMember(UiInputElementNames::DataNumber, UiValue::Number(handled ? 1e300 : std::nan("")));
    event.SetMember(UiInputElementNames::Data, data);
    event.Node()->SetMethod(UiInputElementNames::Acknowledge,
                            UiFunction([&acknowledged](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
                              ++acknowledged;
                              return true;
                            }));
    e->OnInputEvent(&event, 1);
    // The name padLeft is turned into code 19 before the script sees it. No queue is pumped here,
    // which shows that the member ran inside the call.
    EXPECT_EQ(codeSeen, 19);
    EXPECT_EQ(numberSeen, handled ? std::numeric_limits<int32_t>::max() : 0);
    UiValue member;
    // GetMember tells by its result whether the member exists, so a false answer from the script
    // must leave no member at all, not one that holds false.
    EXPECT_EQ(event.GetMember(UiInputElementNames::Handled, &member), handled);
    EXPECT_EQ(acknowledged, handled ? 1 : 0);
    // A value the member would overwrite with 19 if it ran, so finding it unchanged proves that
    // kind 3 stopped before the script.
    codeSeen = -1;
    event.SetMember("kind", UiValue::UInt(3));
    e->OnInputEvent(&event, 1);
    EXPECT_EQ(codeSeen, -1) << "kind 3";
  }
}

// A child that is not a display object is reported as a failure but does not end the test; the
// caller still gets the value and goes on with it.
UiValue Child(const UiValue& parent, const char* name) {
  UiValue out;
  parent.GetMember(name, &out);
  EXPECT_TRUE(out.IsDisplayObject()) << name;
  return out;
}

// True only if the field can be read, holds an element, and that element's display equals the
// given one while it is still live. A missing child thus never counts as attached.
bool AttachedTo(ScriptObject* owner, uint32_t field, const UiValue& display) {
  ScriptValue held;
  if (platform::GetField(owner, field, &held) != 0) return false;
  UiElement* element = BoundElementOf(held.AsObject());
  return display.IsLive() && element != nullptr && UiValue::Equals(&element->displayValue, &display);
}

// Marked element fields get elements attached to the child the attribute
// names (the field's own name without arguments, a path as the last text
// argument); other members stay as they are; a held element is kept.
TEST_F(InputFixture, BindElementFieldsAttachesMarkedFieldsToNamedChildren) {
  // Fields are addressed below by their index in the order added here, and the method takes an
  // index as well: run is 5, which makes kept 6 and stranger 7. Inserting a member shifts the
  // numbers used in the checks.
  ClassRef ownerClass = vm.CreateClass("Owner");
  ClassLayout* layout = platform::LayoutOf(ownerClass.Get());
  const ScriptType elementType = ScriptType::Object("UiElement");
  layout->AddMember("focusManager", platform::FieldMember, elementType).AddAttribute(UiBoundFieldAttribute);
  // Of two text arguments the last one counts, so this field goes to the child placed inside
  // focusManager and not to stage.
  layout->AddMember("deep", platform::FieldMember, elementType)
      .AddAttribute(UiBoundFieldAttribute, {ScriptValue::FromString("stage"), ScriptValue::FromString("focusManager.placed")});
  // The last argument is a number and gives no path. The element is made but stays unattached,
  // although a child named stage exists and the field kept is attached to it.
  layout->AddMember("nowhere", platform::FieldMember, elementType)
      .AddAttribute(UiBoundFieldAttribute, {ScriptValue::FromString("stage"), ScriptValue::FromInt(3)});
  layout->AddMember("stage", platform::FieldMember, elementType);  // unmarked
  layout->AddMember("count", platform::FieldMember, ScriptType::Int()).AddAttribute(UiBoundFieldAttribute);
  layout->AddMember("run", platform::MethodMember, elementType).AddAttribute(UiBoundFieldAttribute);
  layout->AddMember("kept", platform::FieldMember, elementType).AddAttribute(UiBoundFieldAttribute, {ScriptValue::FromString("stage")});
  layout->AddMember("stranger", platform::FieldMember, ScriptType::Object("Owner")).AddAttribute(UiBoundFieldAttribute);

  ScriptRef owner;
  vm.CreateObject(environment.ObjectAllocator(), ownerClass, &owner);
  ScriptRef kept;
  vm.CreateObject(environment.ObjectAllocator(), elementClass, &kept);
  // Filled before the binding, so that the pass finds an element there. It must attach this very
  // object and not put a new one in its place.
  ASSERT_EQ(platform::SetField(owner.Get(), 6, ScriptValue::FromObject(kept.Get())), 0);

  UiValue focus, root;
  ASSERT_TRUE(view.Movie()->GetVariable(&focus, "focusManager"));
  // The children are looked up from the parent of focusManager, since the field names and paths
  // are relative to the display passed to the binding.
  ASSERT_TRUE(focus.GetParent(&root));
  BindElementFields(owner.Get(), root, false, true);
  EXPECT_TRUE(AttachedTo(owner.Get(), 0, focus));
  EXPECT_TRUE(AttachedTo(owner.Get(), 1, Child(focus, "placed")));
  EXPECT_TRUE(AttachedTo(owner.Get(), 6, Child(root, "stage")));
  ScriptValue held;
  platform::GetField(owner.Get(), 2, &held);
  ASSERT_NE(BoundElementOf(held.AsObject()), nullptr) << "made even with nothing to attach to";
  EXPECT_FALSE(BoundElementOf(held.AsObject())->IsAttached());
  EXPECT_EQ(BoundElementOf(held.AsObject())->keepPosition, 1);
  // Index 3 is an element field without the attribute, and index 4 has the attribute but is an
  // integer. Both conditions are needed, so both fields stay empty.
  for (uint32_t untouched : {3u, 4u}) {
    platform::GetField(owner.Get(), untouched, &held);
    EXPECT_EQ(held.Tag(), ScriptValueTag::Empty) << untouched;
  }
  platform::GetField(owner.Get(), 6, &held);
  EXPECT_EQ(held.AsObject(), kept.Get()) << "a held element stays";
  // The marked field of another class does get an object, but asking that object for its element
  // must give null and not a wrong cast.
  platform::GetField(owner.Get(), 7, &held);
  ASSERT_NE(held.AsObject(), nullptr);
  EXPECT_EQ(BoundElementOf(held.AsObject()), nullptr) << "an object of another class is never read as an element";

  // The same binding again makes nothing new.
  const int32_t made = vm.CreationCount();
  BindElementFields(owner.Get(), root, false, true);
  EXPECT_EQ(vm.CreationCount(), made);
  EXPECT_TRUE(AttachedTo(owner.Get(), 0, focus));
}

// The input element binds its marked fields at attach; its passes visit
// them in layout order; a root element has none. A field leading back to
// its owner ends.
TEST_F(InputFixture, MarkedElementsAreBoundCollectedAndHighlighted) {
  // The fields join the layout before the object is created and get the indices 0 to 3: placed,
  // plain, missing and other. Only 0 and 2 are both marked and element fields.
  ClassLayout* layout = platform::LayoutOf(inputClass.Get());
  layout->AddMember("placed", platform::FieldMember, ScriptType::Object("UiElement")).AddAttribute(UiBoundFieldAttribute);
  layout->AddMember("plain", platform::FieldMember, ScriptType::Object("UiElement"));
  layout->AddMember("missing", platform::FieldMember, ScriptType::Object("UiElement"))
      .AddAttribute(UiBoundFieldAttribute, {ScriptValue::FromString("none")});
  layout->AddMember("other", platform::FieldMember, ScriptType::Object("Other")).AddAttribute(UiBoundFieldAttribute);
  ScriptRef ref = NewInput();
  UiInputElement* e = UiInputElementOf(ref.Get());
  ScriptRef plain, other;
  vm.CreateObject(environment.ObjectAllocator(), elementClass, &plain);
  platform::SetField(ref.Get(), 1, ScriptValue::FromObject(plain.Get()));
  vm.CreateObject(environment.ObjectAllocator(), vm.CreateClass("Other"), &other);
  platform::SetField(ref.Get(), 3, ScriptValue::FromObject(other.Get()));
  UiValue focus;
  ASSERT_TRUE(view.Movie()->GetVariable(&focus, "focusManager"));
  const UiValue placed = Child(focus, "placed");
  ASSERT_TRUE(placed.IsDisplayObject());
  e->Attach(focus);
  EXPECT_TRUE(AttachedTo(ref.Get(), 0, placed));

  ScriptValue result;
  // This hash returns the bound elements as a script array. The unmarked field and the object of
  // another class are both filled, yet they are left out, which leaves a count of 2.
  ASSERT_TRUE(vm.InvokeByHash(ref.Get(), 0x0f6192e7u, 0, nullptr, &result));
  const ScriptArray* array = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->Count(), 2) << "the two marked element fields";
  ScriptValue first, third;
  platform::GetField(ref.Get(), 0, &first);
  // The field missing found no child of its name, but its element was made and is collected all
  // the same, after the one from field 0.
  platform::GetField(ref.Get(), 2, &third);
  EXPECT_EQ(array->At(0).AsObject(), first.AsObject());
  EXPECT_EQ(array->At(1).AsObject(), third.AsObject());

  UiValue flag;
  // The first hash switches the flag on for the children's displays and the second switches it
  // off. Both passes also meet the element without a display and must get past it.
  for (const auto& [hash, on] : {std::pair{0x6ab3b392u, true}, std::pair{0x8fd5eb19u, false}}) {
    ASSERT_TRUE(vm.InvokeByHash(ref.Get(), hash, 0, nullptr, &result));
    ASSERT_TRUE(placed.GetMember(UiElementNames::ThirdBool, &flag));
    EXPECT_EQ(flag.data.b, on);
  }

  // The owner in its own marked field: the nested attaches stop.
  platform::SetField(ref.Get(), 0, ScriptValue::FromObject(ref.Get()));
  e->Attach(focus);
  platform::SetField(ref.Get(), 0, ScriptValue());
  e->Attach(focus);
  EXPECT_TRUE(AttachedTo(ref.Get(), 0, placed)) << "binding works again afterwards";

  // A root answers with a null object and not with an empty array, so a caller has to test for
  // null before it counts.
  e->isRoot = 1;
  ASSERT_TRUE(vm.InvokeByHash(ref.Get(), 0x0f6192e7u, 0, nullptr, &result));
  EXPECT_EQ(result.AsObject(), nullptr);
  e->isRoot = 0;
}

// Reading a number member does no conversion: 2.5 stored as a number comes back, while the text
// "3", the integer 4 and an absent member all give 0. A caller cannot tell these apart from a
// stored 0.
TEST_F(InputFixture, DisplayValueMembersAndTheRootGuard) {
  const UiValue object = view.Movie()->CreateObject("Object", nullptr, 0);
  object.SetMember("number", UiValue::Number(2.5));
  object.SetMember("text", UiValue::String("3"));
  object.SetMember("int", UiValue::Int(4));
  EXPECT_FLOAT_EQ(GetNumberMember(object, "number"), 2.5f);
  for (const char* zero : {"text", "int", "absent"}) EXPECT_EQ(GetNumberMember(object, zero), 0.0f) << zero;
  ASSERT_TRUE(SetIntMember(object, "count", 7));
  UiValue read;
  ASSERT_TRUE(object.GetMember("count", &read));
  EXPECT_EQ(read.Code(), static_cast<uint32_t>(UiInt));
  EXPECT_EQ(read.data.i, 7);

  // The hooks are plain function pointers, so their lambdas cannot capture and the counters must
  // be static. They are set to 0 each time because statics keep their values when the test is
  // repeated in one process.
  static int begins = 0, ends = 0;
  begins = ends = 0;
  // The hooks are shared by all elements, so the old ones are saved here and put back before the
  // counts are checked.
  void (*const savedBegin)() = UiElement::RootUpdateBeginHook;
  void (*const savedEnd)() = UiElement::RootUpdateEndHook;
  UiElement::RootUpdateBeginHook = [] { ++begins; };
  UiElement::RootUpdateEndHook = [] { ++ends; };
  ScriptRef ref = NewInput();
  UiInputElement* e = UiInputElementOf(ref.Get());
  // Begin tells whether it opened a root change, and its result must be passed to End. For null
  // and for an element that is no root it is false, and End(false) does nothing, so only the later
  // pair with the root counts, once on each side.
  EXPECT_FALSE(UiRootChangeGuard::Begin(nullptr));
  EXPECT_FALSE(UiRootChangeGuard::Begin(e));
  UiRootChangeGuard::End(false);
  e->isRoot = 1;
  UiRootChangeGuard::End(UiRootChangeGuard::Begin(e));
  e->isRoot = 0;
  UiElement::RootUpdateBeginHook = savedBegin;
  UiElement::RootUpdateEndHook = savedEnd;
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
}

// The four pad names must resolve within 17 to 20. No name may resolve to 5 to 8 any more.
TEST(UiInputNames, LaterAssignmentsReplaceEarlierOnes) {
  for (const char* name : {"padUp", "padDown", "padLeft", "padRight"}) {
    const int32_t code = UiInputNameCode(name);
    EXPECT_GE(code, 17) << name;
    EXPECT_LE(code, 20) << name;
  }
  std::vector<int32_t> codes;
  // The code is asked for by name and not taken from the row, so a name with several rows counts
  // only with the code that finally applies. That leaves 22 different codes.
  for (const UiInputNameRow& row : UiInputNameRows) {
    const int32_t code = UiInputNameCode(row.name);
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  EXPECT_EQ(codes.size(), 22u);
  for (int32_t gone = 5; gone <= 8; ++gone) EXPECT_EQ(std::find(codes.begin(), codes.end(), gone), codes.end());
  EXPECT_EQ(UiInputNameCode("Up"), 0);
}

// Whole-text heights above the allowance lose it; at the allowance, or per
// line, they are kept; without a text object the default comes back.
TEST_F(InputFixture, TextMetricsAskTheMovie) {
  double answer = 0;
  // Answers with whatever the variable holds at the time of the call, so each case below can set
  // the movie's reply without installing the method again.
  view.RootValue().Node()->SetMethod(UiTextNames::TextHeightMethodName,
                                     UiFunction([&answer](UiMovie*, const UiValue*, UiValue* out, const UiValue*,
                                                          uint32_t count) {
                                       if (count != 2) return false;
                                       *out = UiValue::Number(answer);
                                       return true;
                                     }));
  const UiValue text = view.Movie()->CreateObject("Object", nullptr, 0);
  const float a = UiTextNames::TextHeightAllowance;
  const struct {
    double answer;
    int32_t line;
    float expected;
  } cases[] = {{a, -1, a}, {a + 10, -1, 10}, {a + 10, 0, a + 10}};
  for (const auto& c : cases) {
    answer = c.answer;
    EXPECT_FLOAT_EQ(GetTextHeight(&view, text, c.line), c.expected);
  }
  EXPECT_EQ(GetTextHeight(&view, UiValue(), -1), UiTextNames::TextMetricDefault);
  // Only the height method was put on the root, so the width has nobody to answer and falls back
  // to the default even with a valid text object.
  EXPECT_EQ(GetTextWidth(&view, text, -1), UiTextNames::TextMetricDefault) << "no width method";
}

// A click the movie dispatches posts the text member and then runs the
// element's native click handlers in order; the list is the same on every
// call and goes (releasing its handlers) with the element.
TEST_F(InputFixture, NativeClickHandlersRunOnTheMoviesClick) {
  // Writes its name and the element's text at the time of the click, so the log shows the order of
  // the calls and that the element was passed. The log must outlive the handler.
  struct Record : UiClickHandler {
    Record(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void OnClicked(UiInputElement* element) override {
      std::string line(name);
      line.append(":");
      if (element != nullptr) line.append(element->GetReadOnlyText().View());
      log->push_back(line);
    }
    std::vector<std::string>* log;
    const char* name;
  };
  std::vector<std::string> log;
  ScriptRef ref = NewInput();
  UiInputElement* e = UiInputElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  EXPECT_EQ(e->GetClickHandlers(), nullptr) << "not wanted";
  // Without a native handler list the event still posts the script member, so the two ways do not
  // depend on each other.
  e->displayValue.DispatchEvent(UiInputElementNames::TextChange, nullptr, 0);
  EXPECT_EQ(Run(), (std::vector<uint32_t>{UiInputElement::TextMember}));

  e->SetPrimaryHandler(true);
  UiClickHandlerList* list = e->GetClickHandlers();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(e->GetClickHandlers(), list) << "one list per element";
  list->push_back(std::make_shared<Record>(&log, "first"));
  // An empty entry must be skipped without ending the walk, which is why a real handler follows
  // it.
  list->push_back(nullptr);
  list->push_back(std::make_shared<Record>(&log, "second"));
  // The list is the only owner of the handler, so this weak reference expires exactly when the
  // list lets it go.
  std::weak_ptr<UiClickHandler> held = list->front();
  e->displayValue.SetMember(UiElementNames::ReadOnlyText, UiValue::String("Play"));
  EXPECT_EQ(e->displayValue.DispatchEvent(UiInputElementNames::TextChange, nullptr, 0), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"first:Play", "second:Play"}));
  EXPECT_EQ(Run(), (std::vector<uint32_t>{UiInputElement::TextMember}));

  ref.Reset();
  EXPECT_TRUE(held.expired()) << "the element's list went with it";

  // A handler that ends the element (its screen closes) ends the calls.
  struct Close : UiClickHandler {
    // Drops the last reference to the element from inside the call, which also takes the list
    // being walked. Nothing of the handler may be used after the reset, so it is the last
    // statement.
    explicit Close(ScriptRef* element) : element(element) {}
    void OnClicked(UiInputElement*) override { element->Reset(); }
    ScriptRef* element;
  };
  ScriptRef closing = NewInput();
  UiInputElement* c = UiInputElementOf(closing.Get());
  // Set directly before Load, so the attach makes the handler, unlike above, where the setter is
  // called on an attached element.
  c->primaryHandlerWanted = 1;
  c->Load(EngineString("Panel"));
  // A copy of the display, because the element and its own display value are gone once the
  // dispatch returns, and the raw element pointer must not be used from then on.
  const UiValue display = c->displayValue;
  c->GetClickHandlers()->push_back(std::make_shared<Close>(&closing));
  c->GetClickHandlers()->push_back(std::make_shared<Record>(&log, "after"));
  log.clear();
  display.DispatchEvent(UiInputElementNames::TextChange, nullptr, 0);
  EXPECT_EQ(closing.Get(), nullptr);
  EXPECT_TRUE(log.empty()) << "no call after the element ended";
  // Pumps what the dispatch posted for the ended element, so the queue has to cope with that too.
  // The members are not checked.
  Run();
}

}  // namespace
}  // namespace engine
