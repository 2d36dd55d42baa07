/*
 * Drives the anchored widget, the content loader and the element tools as a running movie would,
 * with lambdas set as methods on display nodes standing in for the movie's own functions. Widgets
 * are made as script objects, then their native side is fetched and given a display object through
 * Attach or Load. Control then goes both ways: the lambdas record what the code calls on the
 * movie, while dispatched events and viewport changes feed back into it. Results are read from
 * promises, widget state and script fields.
 */
#include "ui/elements/ui_misc_widgets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/scriptvm/class_layout.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "tests/ui/ui_widget_fixture.h"

namespace engine {
namespace {

using N = UiMiscWidgetNames;

// Makes the two widget classes for each test. The tools class is not made here: the one test that
// calls it through the script machine makes it and unregisters it itself.
struct MiscFixture : testing_ui::WidgetFixture {
  ClassRef anchoredClass, loaderClass;
  void SetUp() override {
    WidgetFixture::SetUp();
    anchoredClass = MakeClass("UiAnchoredWidget", &LoadUiAnchoredWidgetClass, GetUiAnchoredWidgetTable());
    loaderClass = MakeClass("UiContentLoader", &LoadUiContentLoaderClass, GetUiContentLoaderTable());
  }
  // The class references are emptied before the base teardown. As members they would otherwise
  // last until the fixture is destroyed, which is after the base has torn down.
  void TearDown() override {
    UnregisterUiAnchoredWidgetClass();
    UnregisterUiContentLoaderClass();
    anchoredClass = loaderClass = ClassRef();
    WidgetFixture::TearDown();
  }
};

// Pins the size of each binding table, so adding or removing a bound entry means changing the
// numbers here too. For the tools table only the method count is checked.
TEST_F(MiscFixture, TablesBindTheirCounts) {
  EXPECT_EQ(testing_ui::CountEntries(GetUiAnchoredWidgetTable()), (testing_ui::TableCounts{0, 0, 1, 2, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiContentLoaderTable()), (testing_ui::TableCounts{0, 2, 0, 0, 2, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiElementToolsTable()).methods, 4);
}

TEST_F(MiscFixture, LoaderCancelsTheLoadBeforeAndSettlesOnce) {
  ScriptRef ref = New(loaderClass);
  UiContentLoader* loader = UiContentLoaderOf(ref.Get());
  // Without a display object there is nothing to load into, and the caller gets an empty
  // reference, not a rejected promise.
  EXPECT_EQ(loader->LoadContent(EngineString("intro")).Get(), nullptr) << "no display object";
  std::vector<std::string> loaded;
  UiValue display = Display();
  display.Node()->SetMethod(N::LoadMethod,
                            UiFunction([&](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
                              // The argument is recorded only when it is the sole one, so the
                              // later comparison of the list also proves the argument count.
                              if (count == 1) loaded.emplace_back(args[0].Text());
                              return true;
                            }));
  loader->Attach(display);
  ScriptRef first = loader->LoadContent(EngineString("intro"));
  // Started while the first load is still pending, which is what cancels that one. Only the newest
  // load can stay pending.
  ScriptRef second = loader->LoadContent(EngineString("art/intro.bin"));
  // A bare name gets the default extension appended, while a name that already has one, here
  // art/intro.bin, goes to the movie unchanged.
  EXPECT_EQ(loaded, (std::vector<std::string>{std::string("intro") + N::DefaultExtension, "art/intro.bin"}));
  EXPECT_EQ(GetScriptPromiseState(first), ScriptPromiseState::Rejected);
  EXPECT_NE(GetScriptPromiseMessage(first).View().find("cancelled"), std::string_view::npos);
  EXPECT_EQ(GetScriptPromiseState(second), ScriptPromiseState::Pending);
  // The movie's events: the failure carries its error text; a completion
  // after it changes nothing.
  UiValue failure = view.Movie()->CreateObject("Event", nullptr, 0);
  failure.SetMember(UiEventNames::TextMember, UiValue::String("no such file"));
  EXPECT_EQ(display.DispatchEvent(N::Failed, &failure, 1), 1);
  EXPECT_EQ(display.DispatchEvent(N::Loaded, nullptr, 0), 1);
  EXPECT_EQ(loader->loadState, UiContentLoader::Failed) << "a failed load stays failed";
  EXPECT_EQ(GetScriptPromiseState(second), ScriptPromiseState::Rejected);
  // The rejection has to name both the content asked for and the text member of the failure event,
  // so a script can report what failed and why.
  const std::string message(GetScriptPromiseMessage(second).View());
  EXPECT_NE(message.find("art/intro.bin"), std::string::npos) << message;
  EXPECT_NE(message.find("no such file"), std::string::npos) << message;
  // A failure is final for its own load only: the same loader takes a new request and the next
  // Loaded event resolves it.
  ScriptRef done = loader->LoadContent(EngineString("done"));
  EXPECT_EQ(display.DispatchEvent(N::Loaded, nullptr, 0), 1);
  EXPECT_EQ(loader->loadState, UiContentLoader::Loaded);
  ASSERT_EQ(GetScriptPromiseState(done), ScriptPromiseState::Resolved);
  // The tag is checked apart from the pointer because a null object and an empty value are
  // different results to a script, and AsObject alone would not tell them apart.
  const ScriptValue value = GetScriptPromiseValue(done);
  EXPECT_EQ(value.Tag(), ScriptValueTag::Object) << "resolved with a null object";
  EXPECT_EQ(value.AsObject(), nullptr);
  ScriptRef third = loader->LoadContent(EngineString("next"));
  // Either answer from the cancel is accepted: true, or false with the promise already rejected.
  // What must hold in both cases is the loader's own state, checked next.
  EXPECT_TRUE(CancelScriptPromise(third) || GetScriptPromiseState(third) == ScriptPromiseState::Rejected);
  EXPECT_EQ(loader->loadState, UiContentLoader::Cancelled);
}

// A loader that goes with its load pending rejects the load's promise: a
// script waiting on it hears of the cancel instead of waiting for ever.
TEST_F(MiscFixture, ALoaderThatGoesRejectsItsPendingLoad) {
  ScriptRef ref = New(loaderClass);
  UiContentLoader* loader = UiContentLoaderOf(ref.Get());
  UiValue display = Display();
  int unloads = 0;
  display.Node()->SetMethod(N::UnloadMethod,
                            UiFunction([&](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
                              return ++unloads, true;
                            }));
  loader->Attach(display);
  ScriptRef pending = loader->LoadContent(EngineString("intro"));
  ASSERT_EQ(GetScriptPromiseState(pending), ScriptPromiseState::Pending);
  // Ends the script object while the test still holds a reference to it. The promise has its own
  // reference, so its state and message can be read afterwards; the loader pointer is not used
  // again.
  vm.KillObject(ref.Get());
  EXPECT_EQ(GetScriptPromiseState(pending), ScriptPromiseState::Rejected);
  EXPECT_NE(GetScriptPromiseMessage(pending).View().find("cancelled"), std::string_view::npos);
  // The display object is told to unload exactly once as the loader goes, even though the load
  // never completed.
  EXPECT_EQ(unloads, 1);
}

// Without a name the loader's display object is an empty one the movie
// makes, placed in the container; with a name it is the symbol's.
TEST_F(MiscFixture, LoaderWithoutANameMakesItsOwnDisplayObject) {
  // Serves as a temporary parent for the object the function makes. Since the object starts out
  // here, finding a different parent later proves that the loader moved it.
  UiValue scratch = Display();
  int made = 0;
  // The function is the movie's own, at the top of its paths.
  view.Movie()->Root()->SetMethod(
      N::CreateFunction, UiFunction([&](UiMovie* movie, const UiValue*, UiValue* out, const UiValue*, uint32_t count) {
        ++made;
        EXPECT_EQ(count, 0u);
        *out = movie->AttachSymbol(scratch, "Panel", "");
        return true;
      }));
  ScriptRef ref = New(loaderClass);
  UiContentLoader* loader = UiContentLoaderOf(ref.Get());
  loader->Load(EngineString());
  EXPECT_EQ(made, 1);
  ASSERT_TRUE(loader->displayValue.IsLive());
  UiValue parent;
  ASSERT_TRUE(loader->displayValue.GetParent(&parent));
  EXPECT_NE(parent.Node(), scratch.Node()) << "added to the loader's container";
  EXPECT_EQ(parent.Node(), loader->GetParentDisplayValue()->Node());
  // A named loader takes its symbol and calls no movie function.
  ScriptRef named = New(loaderClass);
  UiContentLoaderOf(named.Get())->Load(EngineString("Panel"));
  EXPECT_TRUE(UiContentLoaderOf(named.Get())->displayValue.IsLive());
  // The count is still 1 from the unnamed load, so the named one did not go through the create
  // function.
  EXPECT_EQ(made, 1);
  // A movie without the function leaves the loader without a display object.
  view.Movie()->Root()->SetMethod(N::CreateFunction, UiFunction());
  ScriptRef none = New(loaderClass);
  UiContentLoaderOf(none.Get())->Load(EngineString());
  EXPECT_FALSE(UiContentLoaderOf(none.Get())->displayValue.IsLive());
}

TEST_F(MiscFixture, AnchorsPlaceTheWidgetByTheMarginOfTheirMode) {
  // At 1920 wide a 16:9 picture takes 1080 of the 1200 rows, which leaves 120 for margins.
  const int32_t size[2] = {1920, 1200}, origin[2] = {0, 0};
  view.ApplyViewport(size, origin);
  const float margin = view.GetMarginY(1);
  // With a zero margin the anchored and the plain position would be equal and the checks below
  // would prove nothing.
  ASSERT_NE(margin, 0.0f) << "a 16:9 movie in a 16:10 view has vertical margins";
  ScriptRef ref = New(anchoredClass);
  UiAnchoredWidget* w = UiAnchoredWidgetOf(ref.Get());
  w->SetVerticalAnchor(1);
  w->Attach(Display());
  w->SetY(10);
  EXPECT_TRUE(w->IsAnchored());
  // The stored position includes the margin while GetY takes it out again, so a script reads back
  // the 10 it set whatever the anchor.
  EXPECT_FLOAT_EQ(w->position[1], 10 + margin);
  EXPECT_FLOAT_EQ(w->GetY(), 10);
  // The two modes must differ in margin, or the move after the mode change could not be seen.
  ASSERT_NE(view.GetMarginY(2), margin);
  w->SetVerticalAnchor(2);
  EXPECT_TRUE(w->IsAnchored());
  EXPECT_FLOAT_EQ(w->position[1], 10 + view.GetMarginY(2)) << "still anchored, moved to the other margin at once";
  EXPECT_FLOAT_EQ(w->GetY(), 10);
  // A new viewport re-places the anchored widget with the new margin.
  const int32_t taller[2] = {1920, 1440};
  // Nothing is called on the widget between this and the position check: the view itself has to
  // reach its anchored widgets. Now 360 rows are left over instead of 120.
  view.ApplyViewport(taller, origin);
  ASSERT_NE(view.GetMarginY(2), margin);
  EXPECT_FLOAT_EQ(w->position[1], 10 + view.GetMarginY(2));
  w->SetVerticalAnchor(0);
  EXPECT_FALSE(w->IsAnchored());
  EXPECT_FLOAT_EQ(w->position[1], 10) << "re-placed without offsets";
}

// A view that goes before a widget anchored to it takes the widget out of
// its listener list and tells it, so the widget's end does not reach the
// freed view.
TEST_F(MiscFixture, AViewGoingFirstLetsGoOfItsAnchoredWidget) {
  // Held by pointer so that the view can be destroyed in the middle of the test, while the widget
  // lives on.
  auto other = std::make_unique<UiView>();
  // The widget anchors to the view that has the focus when it is attached, so this must come
  // before Attach.
  manager->focusedView = other.get();
  ScriptRef ref = New(anchoredClass);
  UiAnchoredWidget* w = UiAnchoredWidgetOf(ref.Get());
  w->SetVerticalAnchor(1);
  w->Attach(Display());
  // Moving the focus away does not end the anchoring. The widget stays with the view it joined,
  // which is why destroying that view has to release it.
  manager->focusedView = &view;
  ASSERT_TRUE(w->IsAnchored());
  other.reset();
  EXPECT_FALSE(w->IsAnchored());
  w->SetVerticalAnchor(0);  // nothing left to leave
  ref.Reset();              // the widget's end, after its view's
}

TEST_F(MiscFixture, ToolsFindNoOwnerWithoutALink) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Attach(Display());
  EXPECT_EQ(UiElementTools::OwningElement(e), nullptr);
  EXPECT_EQ(UiElementTools::LinkedElement(e), nullptr);
  ScriptRef ownerRef = NewElement();
  UiElement* owner = UiElementOf(ownerRef.Get());
  owner->Attach(Display());
  e->displayValue.SetMember(N::LinkMembers[1], owner->displayValue);
  // The member holds a display object, and the lookup goes from there to the element attached to
  // it. The answer is the element's script object, not its native pointer.
  EXPECT_EQ(UiElementTools::OwningElement(e), ownerRef.Get());
}

// The tools class's four methods, as scripts call them: the two action
// methods go to the element's display object, the two lookups answer the
// element bound to the display object its link members name.
TEST_F(MiscFixture, ToolMethodsActOnTheElementAndFindItsLinkedElements) {
  ClassRef toolsClass = MakeClass("UiElementTools", &LoadUiElementToolsClass, GetUiElementToolsTable());
  ScriptRef tools = New(toolsClass);
  ScriptRef ref = NewElement(), linkedRef = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  UiElement* linked = UiElementOf(linkedRef.Get());
  e->Attach(Display());
  linked->Attach(Display());
  std::vector<std::string> actions;
  // The method name is captured by value because the loop variable changes with each pass; the
  // list is captured by reference so that both lambdas add to the same one.
  for (const char* method : N::ToolMethods) {
    e->displayValue.Node()->SetMethod(method, [method, &actions](UiMovie*, const UiValue*, UiValue*, const UiValue*,
                                                                 uint32_t count) {
      actions.push_back(std::string(method) + "/" + std::to_string(count));
      return true;
    });
  }
  // Calls a tools method by its hash with the element as sole argument. The result is of use only
  // for the lookups; the two action calls ignore it.
  auto call = [&](uint32_t method) {
    ScriptValue argument = ScriptValue::FromObject(ref.Get()), result;
    EXPECT_TRUE(vm.InvokeByHash(tools.Get(), method, 1, &argument, &result)) << std::hex << method;
    return result.AsObject();
  };
  call(0x44d3dbf3u);
  call(0x2bac19aeu);
  // The suffix is the argument count: the element picks the display object to act on and is not
  // passed on to the movie.
  EXPECT_EQ(actions, (std::vector<std::string>{std::string(N::ToolMethods[0]) + "/0",
                                               std::string(N::ToolMethods[1]) + "/0"}));
  EXPECT_EQ(call(0xf00b30fdu), nullptr);
  EXPECT_EQ(call(0xfef22179u), nullptr);
  e->displayValue.SetMember(N::LinkMembers[0], linked->displayValue);
  e->displayValue.SetMember(N::LinkMembers[1], linked->displayValue);
  EXPECT_EQ(call(0xf00b30fdu), linkedRef.Get());
  EXPECT_EQ(call(0xfef22179u), linkedRef.Get());
  UnregisterUiElementToolsClass();
}

// At attach the widget fills its marked fields: a child element found by
// name, a text reached through its script fields, nothing for a path that
// ends nowhere or an object of another class than the field's.
TEST_F(MiscFixture, AttachFillsMarkedFieldsByChildNameOrScriptField) {
  ClassRef settingsClass = vm.CreateClass("Settings");
  platform::LayoutOf(settingsClass.Get())->AddMember("title", platform::FieldMember, ScriptType::String());
  ClassLayout* layout = platform::LayoutOf(anchoredClass.Get());
  const ScriptType elementType = ScriptType::Object("UiElement"), settingsType = ScriptType::Object("Settings");
  // Without an argument the attribute binds by the field's own name, so this one looks for a child
  // called label.
  layout->AddMember("label", platform::FieldMember, elementType).AddAttribute(UiWidgetBindAttribute);
  layout->AddMember("settings", platform::FieldMember, settingsType);
  layout->AddMember("heading", platform::FieldMember, ScriptType::String())
      .AddAttribute(UiWidgetBindAttribute, {ScriptValue::FromString("settings.title")});
  // The path does lead to an element, but the field is declared as Settings, so it must stay null.
  layout->AddMember("wrongClass", platform::FieldMember, settingsType)
      .AddAttribute(UiWidgetBindAttribute, {ScriptValue::FromString("label")});
  layout->AddMember("nowhere", platform::FieldMember, elementType)
      .AddAttribute(UiWidgetBindAttribute, {ScriptValue::FromString("settings.none")});
  layout->AddMember("unmarked", platform::FieldMember, elementType);
  const auto field = [layout](const char* name) { return static_cast<uint32_t>(layout->FindMember(name)); };

  ScriptRef ref = New(anchoredClass);
  UiAnchoredWidget* w = UiAnchoredWidgetOf(ref.Get());
  ScriptRef settings = New(ClassRef(settingsClass));
  ASSERT_EQ(platform::SetField(settings.Get(), 0, ScriptValue::FromString("Options")), 0);
  // Must be set before Attach, since the path settings.title is followed through this field while
  // the marked fields are being filled.
  ASSERT_EQ(platform::SetField(ref.Get(), field("settings"), ScriptValue::FromObject(settings.Get())), 0);
  const UiValue display = Display();
  ScriptRef label = NewElement();
  // The child needs both the instance name label and an element attached to it before the widget
  // attaches, as the lookup yields the element.
  UiElementOf(label.Get())->Attach(view.Movie()->AttachSymbol(display, "Panel", "label"));
  w->Attach(display);

  const auto read = [&](const char* name) {
    ScriptValue out;
    platform::GetField(ref.Get(), field(name), &out);
    return out;
  };
  EXPECT_EQ(read("label").AsObject(), label.Get());
  ASSERT_NE(read("heading").AsString(), nullptr);
  EXPECT_EQ(read("heading").AsString()->View(), "Options");
  for (const char* empty : {"wrongClass", "nowhere", "unmarked"}) EXPECT_EQ(read(empty).AsObject(), nullptr) << empty;
  EXPECT_EQ(w->ResolvePath("").Tag(), ScriptValueTag::Empty);
  EXPECT_EQ(w->ResolvePath("label.title").Tag(), ScriptValueTag::Empty) << "an element without that child or field";
}

TEST_F(MiscFixture, ListedChildrenAreFoundByTheirTagFirstInListOrder) {
  ScriptRef ref = New(anchoredClass);
  UiAnchoredWidget* w = UiAnchoredWidgetOf(ref.Get());
  EXPECT_EQ(w->FindChildByTag("score"), nullptr);  // no list
  ScriptRef first = NewElement(), second = NewElement(), third = NewElement();
  UiElementOf(first.Get())->userText = "title";
  UiElementOf(second.Get())->userText = "score";
  UiElementOf(third.Get())->userText = "score";
  ASSERT_TRUE(NewScriptArray(&w->anchorChildren, ScriptType::Object("UiElement")));
  ScriptArrayPayload* list = GetScriptArray(w->anchorChildren);
  ASSERT_NE(list, nullptr);
  list->PushBack(ScriptValue::FromObject(nullptr));  // no element: passed over
  for (const ScriptRef* child : {&first, &second, &third}) list->PushBack(ScriptValue::FromObject(child->Get()));
  // The list is null, title, score, score. The search skips the null and stops at the first of the
  // two matches, so the third element is never returned.
  EXPECT_EQ(w->FindChildByTag("score"), UiElementOf(second.Get()));
  EXPECT_EQ(w->FindChildByTag("title"), UiElementOf(first.Get()));
  // Tags are compared with case.
  EXPECT_EQ(w->FindChildByTag("Score"), nullptr);
  EXPECT_EQ(w->FindChildByTag(""), nullptr);
}

}  // namespace
}  // namespace engine
