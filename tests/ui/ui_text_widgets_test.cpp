#include "ui/elements/ui_text_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "tests/ui/ui_widget_fixture.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/script/ui_value_records.h"
#include "ui/widgets/ui_input_names.h"

namespace engine {
namespace {

using N = UiTextWidgetNames;
using W = UiWidgetNames;

struct TextFixture : testing_ui::WidgetFixture {
  ClassRef fieldClass, areaClass;
  void SetUp() override {
    WidgetFixture::SetUp();
    fieldClass = MakeClass("UiTextField", &LoadUiTextFieldClass, GetUiTextFieldTable());
    areaClass = MakeClass("UiTextArea", &LoadUiTextAreaClass, GetUiTextAreaTable());
  }
  void TearDown() override {
    UnregisterUiTextFieldClass();
    UnregisterUiTextAreaClass();
    fieldClass = ClassRef();
    areaClass = ClassRef();
    WidgetFixture::TearDown();
  }
  UiValue Event(const char* text, int32_t button = -1) {
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
    event.SetMember(W::PlainText, UiValue::String(text));
    if (button >= 0) event.SetMember(UiEventNames::ButtonMember, UiValue::Int(button));
    return event;
  }
  // Text metrics of the movie: the whole text is `width` by `height`.
  void Metrics(double width, double height) {
    view.RootValue().Node()->SetMethod(
        UiTextNames::TextWidthMethodName,
        UiFunction([width](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
          *out = UiValue::Number(width);
          return true;
        }));
    view.RootValue().Node()->SetMethod(
        UiTextNames::TextHeightMethodName,
        UiFunction([height](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
          *out = UiValue::Number(height + UiTextNames::TextHeightAllowance);
          return true;
        }));
  }
};

TEST_F(TextFixture, TablesBindTheirCounts) {
  EXPECT_EQ(testing_ui::CountEntries(GetUiTextFieldTable()), (testing_ui::TableCounts{4, 4, 0, 6, 2, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiTextAreaTable()), (testing_ui::TableCounts{5, 1, 0, 7, 3, true}));
}

// The text property has one hash in both classes; each class binds its own
// accessor and keeps its own value, and neither object reads as the other.
TEST_F(TextFixture, OneHashInTwoClassesStaysApart) {
  ScriptRef field = New(fieldClass), area = New(areaClass);
  ScriptValue a = ScriptValue::FromString("field"), b = ScriptValue::FromString("area");
  EXPECT_FALSE(vm.SetProperty(field.Get(), 0x942c87b5u, &a));
  EXPECT_FALSE(vm.SetProperty(area.Get(), 0x942c87b5u, &b));
  EXPECT_EQ(UiTextFieldOf(field.Get())->text.View(), "field");
  EXPECT_EQ(UiTextAreaOf(area.Get())->text.View(), "area");
  EXPECT_EQ(UiTextAreaOf(field.Get()), nullptr);
  EXPECT_EQ(UiTextFieldOf(area.Get()), nullptr);
  EXPECT_EQ(UiAnyElementOf(NewView().Get()), nullptr) << "a view is no element";
}

// Values set before attach reach the display object at attach, once each
// and in the area's order; later sets mirror at once.
TEST_F(TextFixture, AreaPushesCachedValuesAtAttachInOrder) {
  ScriptRef ref = New(areaClass);
  UiTextArea* area = UiTextAreaOf(ref.Get());
  area->SetStateFlag(false);
  area->SetText(EngineString("hello"));
  area->SetSecondFlag(true);
  area->SetScrollPosition(3);
  EXPECT_EQ(area->GetScrollPosition(), 0) << "a position set before attach is lost";
  area->Attach(Display());
  EXPECT_EQ(Only(writes, {W::StateFlag, W::PlainText, N::SecondFlag, N::ScrollMember}),
            (std::vector<std::string>{W::StateFlag, W::PlainText, N::SecondFlag}));
  EXPECT_EQ(area->GetScrollPosition(), 0) << "read back from the display object: no int there";
  writes.clear();
  area->SetMarkup(true);
  area->SetMarkup(true);
  EXPECT_EQ(Strings(writes), (std::vector<std::string>{W::MarkupText}));
  // The text is read back from the member of the current mode; one that
  // holds no string empties it.
  EXPECT_EQ(area->GetText().View(), "hello");
  area->displayValue.SetMember(W::MarkupText, UiValue::Int(1));
  EXPECT_TRUE(area->GetText().Empty());
}

// The area's first option and its text each call the display object's
// method after their member; the count is the inner field's, 0 without one.
TEST_F(TextFixture, AreaCallsItsMethodsAfterTheirMembersAndReadsTheInnerCount) {
  ScriptRef ref = New(areaClass);
  UiTextArea* area = UiTextAreaOf(ref.Get());
  area->SetText(EngineString("hi"));
  UiValue display = Display();
  for (const char* method : {N::StateRefresh, N::Refresh}) {
    display.Node()->SetMethod(method, UiFunction([this, method](UiMovie*, const UiValue*, UiValue*, const UiValue*,
                                                               uint32_t) {
                                writes.emplace_back(std::string("call ") + method);
                                return true;
                              }));
  }
  area->Attach(display);
  const std::string stateCall = std::string("call ") + N::StateRefresh, textCall = std::string("call ") + N::Refresh;
  EXPECT_EQ(Only(writes, {W::StateFlag, W::PlainText, stateCall.c_str(), textCall.c_str()}),
            (std::vector<std::string>{W::StateFlag, stateCall, W::PlainText, textCall}));
  EXPECT_EQ(area->GetScrollLimit(), 0) << "no inner field";
  ScriptRef withInner = New(areaClass);
  UiValue other = Display();
  UiValue inner = view.Movie()->CreateObject("Object", nullptr, 0);
  inner.SetMember(N::ScrollLimit, UiValue::Int(7));
  other.SetMember(W::InnerText, inner);
  UiTextAreaOf(withInner.Get())->Attach(other);
  EXPECT_EQ(UiTextAreaOf(withInner.Get())->GetScrollLimit(), 7);
}

// What a script set on a field before it had a display object reaches
// the movie at attach: the text, the second text, a non-default style
// and alignment; the default alignment is what the object starts with.
// A locked field keeps its text, sends none and skips the selectable reset.
TEST_F(TextFixture, FieldSendsWhatWasSetBeforeAttach) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "free");
    for (const int format : {1, 3}) {
      ScriptRef ref = New(fieldClass);
      UiTextField* field = UiTextFieldOf(ref.Get());
      field->SetText(EngineString("hello"));
      field->SetFormatString(EngineString("%s!"));
      field->SetVerticalAlign(2);
      field->SetFormatName(EngineString(N::FormatNames[format]));
      field->SetTransformLocked(locked);
      field->SetText(EngineString("changed while locked?"));
      EXPECT_EQ(field->text.View(), locked ? "hello" : "changed while locked?");
      int aligns = 0;
      CountRootCalls(N::AlignFunction, &aligns);
      writes.clear();
      texts.clear();
      UiValue display = Display();
      field->Attach(display);
      // A locked field sends no text, not even its stored one.
      EXPECT_EQ(Strings(texts), locked ? std::vector<std::string>{} : std::vector<std::string>{"0:changed while locked?"});
      EngineString second;
      EXPECT_TRUE(ReadBackString(display, W::FormatString, &second));
      EXPECT_EQ(second.View(), "%s!");
      EXPECT_EQ(aligns, 1) << "the stored style";
      EXPECT_EQ(Count(writes, N::FormatMode), format == 3 ? 0 : 1) << "only a non-default alignment";
      EXPECT_EQ(Count(writes, N::Selectable), locked ? 0 : 1);
      field->SetTransformLocked(false);
    }
  }
}

TEST_F(TextFixture, FieldSettersMakeNoDisplayCallWhenUnchanged) {
  ScriptRef ref = New(fieldClass);
  UiTextField* field = UiTextFieldOf(ref.Get());
  field->Attach(Display());
  int aligns = 0;
  CountRootCalls(N::AlignFunction, &aligns);
  writes.clear();
  texts.clear();
  for (int i = 0; i < 2; ++i) {
    field->SetVerticalAlign(2);
    field->SetFormatName(EngineString(N::FormatNames[1]));
    field->SetMarkup(true);
    field->SetFitToBox(true);
  }
  EXPECT_EQ(aligns, 1);
  EXPECT_EQ(Count(writes, N::FormatMode), 1);
  EXPECT_EQ(texts.size(), 2u) << "one switch: the empty text, then the text";
}

// Switching markup shows the empty text under the old flag, then the text
// under the new one.
TEST_F(TextFixture, MarkupSwitchEmptiesTheOldForm) {
  ScriptRef ref = New(fieldClass);
  UiTextField* field = UiTextFieldOf(ref.Get());
  field->SetText(EngineString("abc"));
  field->Attach(Display());
  texts.clear();
  field->SetMarkup(true);
  EXPECT_EQ(Strings(texts), (std::vector<std::string>{"0:", "1:abc"}));
  // A locked field keeps its text, stored and shown.
  field->SetTransformLocked(true);
  texts.clear();
  field->SetText(EngineString("new"));
  EXPECT_EQ(field->text.View(), "abc");
  EXPECT_TRUE(texts.empty());
  // Nor does switching its markup send anything or lose the text.
  field->SetMarkup(false);
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(field->text.View(), "abc");
}

TEST_F(TextFixture, FitScalesIntoTheStoredBoxAndOffRestoresIt) {
  ScriptRef ref = New(fieldClass);
  UiTextField* field = UiTextFieldOf(ref.Get());
  field->SetVerticalAlign(2);
  field->Attach(Display());
  const float w = field->box[2], h = field->box[3];
  ASSERT_GT(w, 10.0f);
  ASSERT_GT(h, 10.0f);
  Metrics(10, 10);
  field->SetFitToBox(true);
  EXPECT_FLOAT_EQ(field->scale[0], UiFitConstants::NeutralScale * UiFitConstants::ScaleUnit) << "narrow text";
  EXPECT_FLOAT_EQ(field->position[1], h - 10.0f) << "placed at the bottom";
  EXPECT_FLOAT_EQ(field->position[0], 0.0f);
  field->SetFitToBox(false);
  EXPECT_FLOAT_EQ(field->position[0], field->box[0]);
  EXPECT_FLOAT_EQ(field->position[1], field->box[1]);
  EXPECT_FLOAT_EQ(field->GetSizeB(), w);
  EXPECT_FLOAT_EQ(field->GetSizeA(), h);
  EXPECT_FLOAT_EQ(field->scale[0], field->box[4]);
  Metrics(2 * w, 10);
  field->SetFitToBox(true);
  EXPECT_FLOAT_EQ(field->scale[0], 0.5f * UiFitConstants::ScaleUnit) << "twice as wide: half the scale";
  EXPECT_FLOAT_EQ(field->scale[1], field->scale[0]);
}

// A movie's measure that no float holds reads as the default, through the
// script's metric properties and the fit alike.
TEST_F(TextFixture, NonFiniteMeasuresReadAsTheDefault) {
  ScriptRef ref = New(fieldClass);
  UiTextField* field = UiTextFieldOf(ref.Get());
  field->Attach(Display());
  for (const double bad : {std::nan(""), HUGE_VAL, 1e300}) {
    Metrics(bad, bad);
    for (const uint32_t property : {0x50dc3143u, 0x8665d3b3u}) {
      ScriptValue out;
      EXPECT_FALSE(vm.GetProperty(ref.Get(), property, &out));
      EXPECT_EQ(out.AsFloat(), UiTextNames::TextMetricDefault) << bad;
    }
    field->SetFitToBox(true);
    EXPECT_TRUE(std::isfinite(field->scale[0])) << bad;
    EXPECT_TRUE(std::isfinite(field->GetSizeB())) << bad;
    field->SetFitToBox(false);
  }
}

TEST_F(TextFixture, EditCommitAndPressEventsPostTheirMembers) {
  ScriptRef ref = New(fieldClass);
  UiTextField* field = UiTextFieldOf(ref.Get());
  field->Attach(Display());
  field->OnEdit(nullptr, 0);
  const UiValue edit = Event("draft");
  field->OnEdit(&edit, 1);
  EXPECT_EQ(field->editText.View(), "draft");
  const UiValue pressB = Event("", 1);
  field->OnPress(&pressB, 1);
  EXPECT_EQ(Pump(), (std::vector<uint32_t>{UiTextMembers::Edited, UiTextMembers::PressB}));
  ASSERT_EQ(calls[1].args.size(), 1u);
  EXPECT_EQ(calls[1].args[0].AsString()->View(), "draft");
  calls.clear();
  // An empty commit posts nothing and clears the edit text, so a press that
  // follows posts nothing either.
  const UiValue empty = Event("");
  field->OnCommit(&empty, 1);
  EXPECT_TRUE(field->editText.Empty());
  const UiValue pressA = Event("", 0);
  field->OnPress(&pressA, 1);
  const UiValue done = Event("final");
  field->OnCommit(&done, 1);
  EXPECT_EQ(Pump(), (std::vector<uint32_t>{UiTextMembers::Committed}));
  // A script assignment clears the edit text as well.
  field->OnEdit(&edit, 1);
  field->SetText(EngineString("x"));
  EXPECT_TRUE(field->editText.Empty());
}

// The movie view of the widget's context hears edits and commits of both
// classes with the widget and the text.
TEST_F(TextFixture, TheViewIsToldOfCommitsWithTheCommittedText) {
  std::vector<std::pair<uint32_t, std::string>> told;
  for (uint32_t member : {UiMovieView::TextEditedMember, UiMovieView::TextCommittedMember}) {
    vm.ImplementMember(viewClass->Scope(), member,
                       [&told, member](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         if (argc == 2 && argv[1].AsString() != nullptr) {
                           told.emplace_back(member, std::string(argv[1].AsString()->View()));
                         }
                         return false;
                       });
  }
  ScriptRef viewRef = NewView();
  UiMovieView* movieView = UiMovieViewOf(viewRef.Get());
  movieView->Open(EngineString("elements"), EngineString(), false);
  ASSERT_TRUE(movieView->IsOpen());
  ScriptRef field = New(fieldClass), area = New(areaClass);
  for (ScriptObject* o : {field.Get(), area.Get()}) {
    UiElement* e = UiAnyElementOf(o);
    e->SetView(viewRef.Get());
    e->Load(EngineString("Panel"));
    ASSERT_TRUE(e->IsAttached());
  }
  const UiValue done = Event("done");
  UiTextFieldOf(field.Get())->OnCommit(&done, 1);
  for (UiEventHandler* handler : UiTextAreaOf(area.Get())->handlers) {
    if (SameEventName(handler->GetEventName(), N::Commit)) handler->Call(&done, 1);
  }
  Pump();
  using Told = std::pair<uint32_t, std::string>;
  EXPECT_EQ(told, (std::vector<Told>{{UiMovieView::TextCommittedMember, "done"},
                                     {UiMovieView::TextCommittedMember, "done"}}));
  field.Reset();
  area.Reset();
  movieView->Close();
}

// The text is pulled from the display object only when the movie's query
// answers true; any other answer leaves it.
TEST_F(TextFixture, PullTextFollowsTheMoviesAnswer) {
  ScriptRef ref = New(fieldClass);
  UiTextField* field = UiTextFieldOf(ref.Get());
  EXPECT_FALSE(field->PullText()) << "no display object";
  field->SetText(EngineString("old"));
  UiValue display = Display();
  field->Attach(display);
  display.SetMember(W::PlainText, UiValue::String("typed"));
  int calls = 0;
  CountRootCalls(N::TextQuery, &calls, UiValue::Int(1));
  EXPECT_FALSE(field->PullText());
  EXPECT_EQ(field->text.View(), "old");
  CountRootCalls(N::TextQuery, &calls, UiValue::Bool(true));
  EXPECT_TRUE(field->PullText());
  EXPECT_EQ(field->text.View(), "typed");
  EXPECT_EQ(calls, 2);
}

TEST_F(TextFixture, ColoursPackFromTheHighByteAndDefaultWithoutAColour) {
  ClassRef colourClass = vm.CreateClass("Colour");
  SetScriptColourCallbacks(colourClass.Get());
  SetScriptColourClass(colourClass.Get());
  ScriptRef colour;
  NewScriptColour({0x11, 0x22, 0x133, 0x44}, &colour);
  ScriptRef ref = New(areaClass);
  UiTextArea* area = UiTextAreaOf(ref.Get());
  UiValue display = Display();
  UiValue inner = view.Movie()->CreateObject("Object", nullptr, 0);
  display.SetMember(W::InnerText, inner);
  area->Attach(display);
  int calls = 0, rootCalls = 0;
  // The colour functions are the view's display value's, not the root's.
  UiValue displayValue = view.Movie()->CreateObject("Object", nullptr, 0);
  const auto countCalls = [&](const char* name, std::vector<UiValue>* seen) {
    displayValue.Node()->SetMethod(name, UiFunction([&calls, seen](UiMovie*, const UiValue*, UiValue*,
                                                                   const UiValue* args, uint32_t count) {
                                     ++calls;
                                     seen->assign(args, args + count);
                                     return true;
                                   }));
  };
  CountRootCalls(N::ColourAFunction, &rootCalls);
  std::vector<UiValue> seen;
  countCalls(N::ColourAFunction, &seen);
  area->SetColourA(colour.Get());
  EXPECT_EQ(calls, 0) << "nothing while the view has no display value";
  view.BoundValue(1).value = displayValue;
  area->SetColourA(colour.Get());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Node(), inner.Node()) << "applied to the inner text object";
  EXPECT_EQ(seen[1].Code(), UiUInt);
  EXPECT_EQ(seen[1].data.u, 0x44112233u) << "channels cut to their byte, alpha first";
  area->SetColourA(nullptr);
  EXPECT_EQ(seen[1].data.u, 0xffffffffu);
  EXPECT_EQ(calls, 2);
  // A channel a script made no number or far out of range saturates.
  ScriptRef odd;
  NewScriptColour({NAN, 1e20f, -1e20f, 1e20f}, &odd);
  area->SetColourA(odd.Get());
  EXPECT_EQ(seen[1].data.u, 0xff00ff00u);
  // The background colour without a colour object is opaque black.
  std::vector<UiValue> background;
  countCalls(N::ColourBFunction, &background);
  area->SetColourB(nullptr);
  ASSERT_EQ(background.size(), 2u);
  EXPECT_EQ(background[1].data.u, 0xff000000u);
  area->SetColourB(colour.Get());
  EXPECT_EQ(background[1].data.u, 0x44112233u);
  EXPECT_EQ(rootCalls, 0);
  SetScriptColourClass(nullptr);
}

TEST_F(TextFixture, StyleRulesOfOtherClassesOrWithoutNameAreSkipped) {
  ClassRef ruleClass = vm.CreateClass("UiTextStyleRule");
  LoadUiTextStyleRuleClass(ruleClass.Get());
  const auto rule = [&](const char* name, const char* first) {
    ScriptRef r = New(ruleClass);
    auto* native = const_cast<UiTextStyleRule*>(UiTextStyleRuleOf(r.Get()));
    native->name = EngineString(name);
    native->firstValue = EngineString(first);
    return r;
  };
  ScriptRef rules;
  ASSERT_TRUE(NewScriptArray(&rules, ScriptType::Object("UiTextStyleRule")));
  ScriptRef a = rule("h1", ""), unnamed = rule("", "x"), b = rule("em", "Bold"), other = NewElement();
  for (ScriptObject* o : {a.Get(), unnamed.Get(), other.Get(), b.Get()}) {
    GetScriptArray(rules)->PushBack(ScriptValue::FromObject(o));
  }
  UiValue text = Display();
  UiValue noText;
  EXPECT_EQ(ApplyTextStyleRules(&view, noText, rules), 0);
  EXPECT_EQ(ApplyTextStyleRules(&view, text, rules), 2);
  UiValue stored;
  ASSERT_TRUE(text.GetMember(W::TextStyleSheetMember, &stored));
  EXPECT_GE(stored.Code(), UiBool);
  EXPECT_EQ(ApplyTextStyleRules(&view, text, ScriptRef()), 0) << "no array: an empty sheet";
  UnregisterUiTextStyleRuleClass();
}

}  // namespace
}  // namespace engine
