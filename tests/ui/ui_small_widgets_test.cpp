/*
 * Tests the option stepper, the slider and the drawing surface, mainly where script values and
 * movie values meet. Data goes out when an element is attached or set, and is read back from
 * display members or the write log. It comes in through events built by EventWith or dispatched on
 * the display, and ends in the recorded script calls or the event's result. Conversions get
 * special attention, since wrong types and unusable numbers must turn into defined values.
 */
#include "ui/elements/ui_small_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "tests/ui/ui_widget_fixture.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {
namespace {

using N = UiSmallWidgetNames;

struct SmallFixture : testing_ui::WidgetFixture {
  ClassRef stepperClass, sliderClass, surfaceClass;
  void SetUp() override {
    WidgetFixture::SetUp();
    stepperClass = MakeClass("UiOptionStepper", &LoadUiOptionStepperClass, GetUiOptionStepperTable());
    sliderClass = MakeClass("UiSlider", &LoadUiSliderClass, GetUiSliderTable());
    surfaceClass = MakeClass("UiDrawingSurface", &LoadUiDrawingSurfaceClass, GetUiDrawingSurfaceTable());
  }
  void TearDown() override {
    UnregisterUiOptionStepperClass();
    UnregisterUiSliderClass();
    UnregisterUiDrawingSurfaceClass();
    stepperClass = sliderClass = surfaceClass = ClassRef();
    WidgetFixture::TearDown();
  }
  // Passing null for the member gives an event object without it; the value is then ignored.
  UiValue EventWith(const char* member, UiValue value) {
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
    if (member != nullptr) event.SetMember(member, value);
    return event;
  }
};

TEST_F(SmallFixture, TablesBindTheirCounts) {
  // The stepper's four entries are one member, one method and two native properties; with slots in
  // order the last sits at 16 + 8 * 3 = 40.
  EXPECT_EQ(testing_ui::CountEntries(GetUiOptionStepperTable()), (testing_ui::TableCounts{1, 1, 0, 2, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiSliderTable()), (testing_ui::TableCounts{1, 0, 0, 8, 0, true}));
  // Only the methods are compared here, so entries of other kinds in this table would go
  // unnoticed.
  EXPECT_EQ(testing_ui::CountEntries(GetUiDrawingSurfaceTable()).methods, 9);
}

TEST_F(SmallFixture, StepperClampsTheStoredIndexButNotTheMovies) {
  ScriptRef ref = New(stepperClass);
  UiOptionStepper* s = UiOptionStepperOf(ref.Get());
  s->SetIndex(4);
  EXPECT_EQ(s->index, 0) << "no items: 0";
  UiValue display = Display();
  s->Attach(display);
  ScriptRef items;
  ASSERT_TRUE(NewScriptArray(&items, ScriptType::String()));
  s->SetItems(items);
  EXPECT_EQ(s->count, 0) << "an empty array changes nothing";
  // The array is filled through the reference already passed once; the stepper takes the new count
  // of 3 when it is handed over again.
  for (const char* text : {"a", "b", "c"}) GetScriptArray(items)->PushBack(ScriptValue::FromString(text));
  s->SetItems(items);
  EXPECT_EQ(s->count, 3);
  // With three items the last index is 2, so 7 is stored as 2. The movie is sent the 7, which
  // leaves stored and shown index apart until the next attach.
  s->SetIndex(7);
  EXPECT_EQ(s->index, 2);
  UiValue mirrored;
  ASSERT_TRUE(display.GetMember(UiWidgetNames::SelectedIndex, &mirrored));
  EXPECT_EQ(mirrored.data.i, 7) << "the movie gets the value given";
  // The next attach sends the stored, clamped index.
  UiValue next = Display();
  s->Attach(next);
  ASSERT_TRUE(next.GetMember(UiWidgetNames::SelectedIndex, &mirrored));
  EXPECT_EQ(mirrored.data.i, 2);
  const UiValue event = EventWith(UiWidgetNames::EventIndex, UiValue::Int(7));
  event.SetMember(N::StepperSecond, UiValue::Int(1));
  // An index coming from the movie skips the clamp, so code reading the stored index cannot rely
  // on it being below the count: here it is 7 with three items.
  s->OnChange(&event, 1);
  EXPECT_EQ(s->index, 7) << "the movie's index is stored unclamped";
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].member, UiOptionStepper::ChangeMember);
  ASSERT_EQ(calls[0].args.size(), 2u);
  EXPECT_EQ(calls[0].args[0].AsInt(), 7);
  EXPECT_EQ(calls[0].args[1].AsInt(), 1) << "the second index goes with it";
}

// The movie's filter event is answered through its result: equal indexes
// without asking the script, a step with the script's int answer, a
// non-int answer leaves the proposal.
TEST_F(SmallFixture, StepperFilterAnswersWithTheScriptsIndex) {
  ASSERT_NE(ScriptVm::DeclareMember(stepperClass->Scope(), UiOptionStepper::ChangeFilterFunction, nullptr), 0u);
  std::vector<std::vector<int32_t>> asked;
  // The implementation below captures this variable by reference, so assigning to it later changes
  // what the script answers.
  ScriptValue answer = ScriptValue::FromInt(9);
  vm.ImplementMember(stepperClass->Scope(), UiOptionStepper::ChangeFilterFunction,
                     [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
                       // Each call adds its own list of arguments, so an empty log means the
                       // script was not asked.
                       asked.emplace_back();
                       for (int32_t i = 0; i < argc; ++i) asked.back().push_back(argv[i].AsInt());
                       *result = answer;
                       return true;
                     });
  ScriptRef ref = New(stepperClass);
  UiValue display = Display();
  UiOptionStepperOf(ref.Get())->Attach(display);
  // The arguments are the current index, the proposed one and a third value passed on to the
  // script. The -100 stands for a result that is not an int and equals none of the expected
  // answers.
  const auto filter = [&](UiValue a, UiValue b, UiValue c) {
    const UiValue args[3] = {a, b, c};
    UiValue result;
    EXPECT_EQ(display.DispatchEvent(N::StepperFilter, args, 3, &result), 1);
    return result.Code() == UiInt ? result.data.i : -100;
  };
  EXPECT_EQ(filter(UiValue::Int(2), UiValue::Int(2), UiValue::Int(1)), 2);
  EXPECT_TRUE(asked.empty()) << "equal indexes call nothing";
  EXPECT_EQ(filter(UiValue::Int(2), UiValue::Int(3), UiValue::Int(1)), 9);
  EXPECT_EQ(asked, (std::vector<std::vector<int32_t>>{{2, 3, 1}}));
  answer = ScriptValue::FromString("x");
  EXPECT_EQ(filter(UiValue::Int(2), UiValue::Int(3), UiValue::Int(1)), 3) << "not an int: the proposal stays";
  // A number counts as a non-int too, so all three arguments become 0. The two indexes are then
  // equal, the answer is 0 and the script is not asked, which keeps the log at two calls.
  EXPECT_EQ(filter(UiValue::String("a"), UiValue::Number(1.0), UiValue()), 0) << "non-int arguments are 0";
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(SmallFixture, SliderPushesInOrderAndReportsItsValueAtOnce) {
  ScriptRef ref = New(sliderClass);
  UiSlider* s = UiSliderOf(ref.Get());
  // The number is set before there is a display object; it is stored and must come out as the
  // slider's value on attaching.
  s->SetNumber(0, 3.0f);
  UiValue display = Display();
  s->Attach(display);
  // The two step sizes start at 10 and 1; every other number at 0.
  for (const auto& [member, expected] : {std::pair<const char*, double>{N::SliderMembers[5], 10.0},
                                         {N::SliderMembers[6], 1.0},
                                         {N::SliderMembers[0], 0.0},
                                         {N::SliderValue, 3.0}}) {
    UiValue sent;
    ASSERT_TRUE(display.GetMember(member, &sent)) << member;
    EXPECT_EQ(sent.Code(), UiNumber) << member;
    EXPECT_EQ(sent.data.d, expected) << member;
  }
  // The log is cut down to the eight slider members and compared as a sequence. The value has to
  // follow members 3, 4, 2 and 0 and precede 1, 5 and 6, so reordering the writes in the element
  // fails here even if every number is right.
  EXPECT_EQ(
      Only(writes, {N::SliderValue, N::SliderMembers[0], N::SliderMembers[1], N::SliderMembers[2], N::SliderMembers[3],
                    N::SliderMembers[4], N::SliderMembers[5], N::SliderMembers[6]}),
      (std::vector<std::string>{N::SliderMembers[3], N::SliderMembers[4], N::SliderMembers[2], N::SliderMembers[0],
                                N::SliderValue, N::SliderMembers[1], N::SliderMembers[5], N::SliderMembers[6]}));
  const UiValue text = EventWith(N::SliderValue, UiValue::String("x"));
  // A string has no numeric reading here: even a text with digits is not what this tries, only
  // that a value of the wrong type reaches the script as 0.
  s->OnChange(&text, 1);
  ASSERT_EQ(calls.size(), 1u) << "called at once, not queued";
  EXPECT_EQ(calls[0].args[0].AsFloat(), 0.0f) << "not a number: 0";
  const UiValue number = EventWith(N::SliderValue, UiValue::Number(0.25));
  s->OnChange(&number, 1);
  EXPECT_FLOAT_EQ(s->numbers[0], 0.25f);
  // A movie's number that no float holds (none, infinite, past the float's
  // range) reaches the script as 0, as one that is not a number does.
  for (const double bad : {std::nan(""), HUGE_VAL, 1e300, -1e39}) {
    const UiValue event = EventWith(N::SliderValue, UiValue::Number(bad));
    s->OnChange(&event, 1);
    EXPECT_EQ(calls.back().args[0].AsFloat(), 0.0f) << bad;
    EXPECT_EQ(s->numbers[0], 0.0f) << bad;
  }
}

TEST_F(SmallFixture, ColoursConvertToRgbAndAlpha) {
  // Red, green and blue take one byte each, red highest: 255, 128, 0 gives 0xff8000. Alpha is
  // divided by 255, so 51 gives 0.2. A channel above 255 is not clamped to full: 256 gives 0, its
  // low byte, while 1e20 becomes 2147483647, whose low byte is 255, and gives 1. A negative one
  // gives 0.
  const struct {
    float rgba[4];
    int32_t rgb;
    float alpha;
  } cases[] = {
      {{255, 128, 0, 255}, 0xff8000, 1.0f},
      {{255, 128, 0, 0}, 0xff8000, 0.0f},
      {{1, 2, 3, 256}, 0x010203, 0.0f},
      {{0, 0, 0, -5}, 0, 0.0f},
      {{0, 0, 0, 51}, 0, 0.2f},
      // A script's channel that is no number counts as 0, one past the
      // 32-bit range as its nearest end: no undefined conversion.
      {{NAN, 1e20f, -1e20f, NAN}, 0x00ff00, 0.0f},
      {{0, 0, 0, 1e20f}, 0, 1.0f},
  };
  for (const auto& c : cases) {
    // Both outputs start at -1, which no case expects, so one left unwritten fails the check.
    int32_t rgb = -1;
    float alpha = -1;
    UiColorToRgbAlpha(c.rgba, &rgb, &alpha);
    EXPECT_EQ(rgb, c.rgb);
    EXPECT_FLOAT_EQ(alpha, c.alpha) << c.rgba[3];
  }
}

TEST_F(SmallFixture, SurfaceDrawsOnlyOnItsCanvasAndEmptyGradientsDrawNothing) {
  ScriptRef ref = New(surfaceClass);
  UiDrawingSurface* s = UiDrawingSurfaceOf(ref.Get());
  const UiValue two[2] = {UiValue::Number(1), UiValue::Number(2)};
  // With no display object there is no canvas to call, and false tells the caller that nothing was
  // drawn.
  EXPECT_FALSE(s->Draw(7, two, 2)) << "not attached";
  UiValue display = Display();
  UiValue canvas = view.Movie()->CreateObject("Object", nullptr, 0);
  int moves = 0, gradients = 0;
  // The first argument of Draw picks the canvas function by its index, so the 7 used here must
  // match the 7 in the calls. A call counts only if both values arrive.
  canvas.Node()->SetMethod(N::CanvasFunctions[7],
                           UiFunction([&](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t count) {
                             moves += count == 2 ? 1 : 0;
                             return true;
                           }));
  canvas.Node()->SetMethod(N::CanvasFunctions[0],
                           UiFunction([&](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t count) {
                             gradients += count == 8 ? 1 : 0;
                             return true;
                           }));
  // The canvas is placed in the display object before the surface attaches, so it is there from
  // the start.
  display.SetMember(N::Canvas, canvas);
  s->Attach(display);
  EXPECT_TRUE(s->Draw(7, two, 2));
  EXPECT_EQ(moves, 1);
  ScriptRef colours, ratios;
  ASSERT_TRUE(NewScriptArray(&colours, ScriptType::Object("Colour")));
  ASSERT_TRUE(NewScriptArray(&ratios, ScriptType::Int()));
  GetScriptArray(ratios)->PushBack(ScriptValue::FromInt(0));
  const float box[5] = {1, 2, 3, 4, 5};
  // There is a ratio but no colour, and that is enough to refuse the fill before the canvas is
  // called.
  EXPECT_FALSE(s->GradientFill(EngineString("linear"), colours, ratios, box, EngineString(), EngineString(), 0));
  // A null object still counts as an entry, so the array is no longer empty and the fill must go
  // through without reading a colour from it.
  GetScriptArray(colours)->PushBack(ScriptValue::FromObject(nullptr));
  EXPECT_TRUE(s->GradientFill(EngineString("linear"), colours, ratios, box, EngineString(), EngineString(), 0));
  // The canvas function ran once with eight arguments, so the refused fill did not reach it in
  // that form.
  EXPECT_EQ(gradients, 1);
}

}  // namespace
}  // namespace engine
