/*
 * Tests the small script records that carry UI values, and what movie views and elements make of
 * them. The fixture registers the record classes in the script VM; the tests then set properties
 * by hash, as a script would, and look at the native record, the display node or the arguments of
 * a movie call. Records assigned before a movie is open or an element is attached are cached and
 * applied later, so several tests assign first and open or load afterwards. Missing, foreign and
 * non-finite inputs are covered along with the ordinary ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "script/values/script_containers.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/ui_shared.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/script/ui_value_records.h"

namespace engine {
namespace {

// Property hashes: the first is set on elements, the second on movie views.
constexpr uint32_t ColorTransformProperty = 0x872703e8u;
constexpr uint32_t BackdropProperty = 0x5c78a015u;

// The tests rely on these names: content is what Open is given, overlay is the node returned as
// the layer value, focusManager receives the backdrop call, and Tile is the symbol that elements
// load.
constexpr const char* BackdropMovie = R"({"stage": {"width": 640, "height": 480},
  "root": {"children": [{"name": "content"}, {"name": "overlay"}, {"name": "focusManager"}]},
  "symbols": {"Tile": {"members": {"width": 10, "height": 10}}}})";

struct RecordFixture : testing_ui::ElementFixture {
  ClassRef floatObjectClass, pairClass, colourClass;

  void SetUp() override {
    ElementFixture::SetUp();
    colourClass = vm.CreateClass("Colour");
    SetScriptColourCallbacks(colourClass.Get());
    // The colour class is global state, set here for the colours the tests create and cleared
    // again in TearDown.
    SetScriptColourClass(colourClass.Get());
    floatObjectClass = vm.CreateClass("UiBackdrop");
    LoadUiFloatObjectRecordClass(floatObjectClass.Get());
    pairClass = vm.CreateClass("UiColorTransform");
    LoadUiObjectPairRecordClass(pairClass.Get());
    files->AddFile("backdrop.uimovie", BackdropMovie);
  }
  void TearDown() override {
    // The global goes first, so that it does not outlast the class reference dropped below. The
    // class references go before the base fixture is torn down, because they were made in its VM.
    SetScriptColourClass(nullptr);
    pairClass = ClassRef();
    floatObjectClass = ClassRef();
    colourClass = ClassRef();
    ElementFixture::TearDown();
  }
  ScriptRef Make(const ClassRef& scriptClass) {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), scriptClass, &ref);
    return ref;
  }
  // Channels run from 0 to 255 and may be fractional; the colour transform divides them by 255.
  ScriptRef Colour(float r, float g, float b, float a) {
    ScriptRef ref;
    const float rgba[4] = {r, g, b, a};
    NewScriptColour(rgba, &ref);
    return ref;
  }
  bool Set(const ScriptRef& object, uint32_t property, const ScriptRef& value) {
    ScriptValue v = ScriptValue::FromObject(value.Get());
    // SetProperty returns true on failure, so the result is inverted and Set returns true on
    // success. An empty value reference assigns a null object.
    return !vm.SetProperty(object.Get(), property, &v);
  }
  ScriptObject* GetObject(const ScriptRef& object, uint32_t property) {
    ScriptValue out;
    EXPECT_FALSE(vm.GetProperty(object.Get(), property, &out));
    // The pointer is not counted for the caller: it stays valid only while the property or another
    // reference holds the object.
    return out.AsObject();
  }
};

TEST_F(RecordFixture, RecordsStartEmptyAndHoldWhatIsAssigned) {
  EXPECT_EQ(testing_ui::CountEntries(GetUiFloatObjectRecordTable()), (testing_ui::TableCounts{0, 0, 2, 0, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiObjectPairRecordTable()), (testing_ui::TableCounts{0, 0, 2, 0, 0, true}));
  ScriptRef record = Make(floatObjectClass);
  ScriptValue out;
  EXPECT_FALSE(vm.GetProperty(record.Get(), UiFloatObjectRecord::ValueProperty, &out));
  EXPECT_EQ(out.AsFloat(), 0.0f);
  EXPECT_EQ(GetObject(record, UiFloatObjectRecord::ObjectProperty), nullptr);
  ScriptValue value = ScriptValue::FromFloat(2.5f);
  EXPECT_FALSE(vm.SetProperty(record.Get(), UiFloatObjectRecord::ValueProperty, &value));
  EXPECT_EQ(UiFloatObjectRecordOf(record.Get())->value, 2.5f);

  // The record keeps what it holds alive; the same object twice keeps one count.
  ScriptRef held = Colour(1, 2, 3, 4);
  ScriptObject* raw = held.Get();
  const int32_t before = raw->refCount;
  ASSERT_TRUE(Set(record, UiFloatObjectRecord::ObjectProperty, held));
  ASSERT_TRUE(Set(record, UiFloatObjectRecord::ObjectProperty, held));
  // The second assignment has to give back the reference taken by the first; otherwise the count
  // would be before + 2.
  EXPECT_EQ(raw->refCount, before + 1);
  held.Reset();
  // The test's own reference is gone by now, so it is the record's that keeps the object behind
  // raw alive.
  EXPECT_EQ(GetObject(record, UiFloatObjectRecord::ObjectProperty), raw);

  ScriptRef pair = Make(pairClass);
  EXPECT_EQ(GetObject(pair, UiObjectPairRecord::FirstProperty), nullptr);
  EXPECT_EQ(GetObject(pair, UiObjectPairRecord::SecondProperty), nullptr);
  // Records are told apart by class: a pair is no backdrop record.
  EXPECT_EQ(UiFloatObjectRecordOf(pair.Get()), nullptr);
  EXPECT_EQ(UiObjectPairRecordOf(record.Get()), nullptr);
}

TEST_F(RecordFixture, ScalarTriplesAndStyleRulesAreThreePlainFieldsEach) {
  EXPECT_EQ(testing_ui::CountEntries(GetUiScalarTripleTable()), (testing_ui::TableCounts{0, 0, 3, 0, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiTextStyleRuleTable()), (testing_ui::TableCounts{0, 0, 3, 0, 0, true}));
  ClassRef tripleClass = vm.CreateClass("UiScalarTriple");
  LoadUiScalarTripleClass(tripleClass.Get());
  ClassRef ruleClass = vm.CreateClass("UiTextStyleRule");
  LoadUiTextStyleRuleClass(ruleClass.Get());
  ScriptRef triple = Make(tripleClass);
  ASSERT_NE(UiScalarTripleOf(triple.Get()), nullptr);
  // A triple starts at ones, unlike the backdrop record above, whose value starts at 0.
  EXPECT_EQ(UiScalarTripleOf(triple.Get())->first, 1.0f);
  EXPECT_EQ(UiScalarTripleOf(triple.Get())->second, 1.0f);
  EXPECT_EQ(UiScalarTripleOf(triple.Get())->third, 1.0f);
  // The hashes are in field order. The loop writes 1.5, 3.0 and 4.5, all different, so two swapped
  // bindings would show.
  const uint32_t floats[3] = {0x935b9de7u, 0xc0af93eeu, 0x708b5df9u};
  for (int i = 0; i < 3; ++i) {
    ScriptValue v = ScriptValue::FromFloat(1.5f * (i + 1));
    EXPECT_FALSE(vm.SetProperty(triple.Get(), floats[i], &v));
  }
  const UiScalarTriple* t = UiScalarTripleOf(triple.Get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->first, 1.5f);
  EXPECT_EQ(t->second, 3.0f);
  EXPECT_EQ(t->third, 4.5f);
  ScriptRef rule = Make(ruleClass);
  ScriptValue text = ScriptValue::FromString("bold");
  // This hash is bound to firstValue: the checks below find the text there and name still empty.
  EXPECT_FALSE(vm.SetProperty(rule.Get(), 0xeb6a643fu, &text));
  ScriptValue out;
  EXPECT_FALSE(vm.GetProperty(rule.Get(), 0xc3634219u, &out));
  ASSERT_NE(UiTextStyleRuleOf(rule.Get()), nullptr);
  EXPECT_TRUE(UiTextStyleRuleOf(rule.Get())->name.View().empty());
  EXPECT_EQ(UiTextStyleRuleOf(rule.Get())->firstValue.View(), "bold");
  EXPECT_EQ(UiTextStyleRuleOf(triple.Get()), nullptr);
  // The objects are released before the classes they belong to are unregistered.
  triple.Reset();
  rule.Reset();
  UnregisterUiScalarTripleClass();
  UnregisterUiTextStyleRuleClass();
}

TEST_F(RecordFixture, AnInputEventRecordMadeFromANativeOneOwnsCopiesOfItsStrings) {
  ClassRef eventClass = vm.CreateClass("UiInputEventRecord");
  LoadUiInputEventRecordClass(eventClass.Get());
  ScriptRef plain = Make(eventClass);
  ASSERT_NE(UiInputEventRecordOf(plain.Get()), nullptr);
  EXPECT_FALSE(UiInputEventRecordOf(plain.Get())->handled);
  EXPECT_TRUE(UiInputEventRecordOf(plain.Get())->detailText.View().empty());

  UiInputEventRecord source;
  source.text = EngineString("press");
  source.number = 7;
  source.detailText = EngineString("left");
  source.flagC = true;
  ScriptRef boxed;
  ASSERT_TRUE(BoxUiInputEventRecord(&boxed, source));
  // The source is changed in two ways: text is replaced as a whole, while detailText is appended
  // to in place, which would show in the copy if the two shared a buffer.
  source.text = EngineString("changed");
  source.detailText.Append("!");
  const UiInputEventRecord* copy = UiInputEventRecordOf(boxed.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text.View(), "press");
  EXPECT_EQ(copy->detailText.View(), "left");
  EXPECT_EQ(copy->number, 7);
  EXPECT_TRUE(copy->flagC);
  plain.Reset();
  boxed.Reset();
  UnregisterUiInputEventRecordClass();
}

TEST_F(RecordFixture, TheBackdropMethodGetsTheRecordsValueAndOffset) {
  ScriptRef viewObject = NewView();
  UiMovieView* movieView = UiMovieViewOf(viewObject.Get());
  ScriptRef record = Make(floatObjectClass);
  ScriptValue value = ScriptValue::FromFloat(0.75f);
  ASSERT_FALSE(vm.SetProperty(record.Get(), UiFloatObjectRecord::ValueProperty, &value));
  ScriptRef offset;
  const float point[2] = {12, -4};
  NewScriptVector2(point, &offset);
  ASSERT_TRUE(Set(record, UiFloatObjectRecord::ObjectProperty, offset));
  // Cached before the movie is open, applied by Open.
  ASSERT_TRUE(Set(viewObject, BackdropProperty, record));
  // The property gives back the very record that was assigned, not a copy, even with no movie
  // open.
  EXPECT_EQ(GetObject(viewObject, BackdropProperty), record.Get());

  std::vector<std::vector<double>> calls;
  auto watch = [&calls](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
    std::vector<double> numbers;
    // An argument that is not a number is logged as -999, so a wrong type fails the final
    // comparison, and data.d is read only when the code says it holds a number.
    for (uint32_t i = 0; i < count; ++i) numbers.push_back(args[i].Code() == UiNumber ? args[i].data.d : -999);
    calls.push_back(numbers);
    return true;
  };
  movieView->Open(EngineString("backdrop"), EngineString("content"), false);
  ASSERT_TRUE(movieView->IsOpen());
  ASSERT_TRUE(movieView->context.FocusManager().IsLive());
  // The watcher is installed after Open, so the call Open makes for the cached record is not
  // logged. The four logged calls come from the four explicit SetBackdrop calls below.
  movieView->context.FocusManager().Node()->SetMethod(UiMovieViewNames::Backdrop, watch);
  // The root gets a method of the same name as a trap, so a call sent to the wrong object fails
  // the test instead of passing unnoticed.
  movieView->context.Movie()->Root()->SetMethod(UiMovieViewNames::Backdrop, [](UiMovie*, const UiValue*, UiValue*,
                                                                                 const UiValue*, uint32_t) {
    ADD_FAILURE() << "the focus parameters go to the focus manager, not the root";
    return true;
  });
  movieView->SetBackdrop(record.Get());
  // A record without an offset and an object of another class read as zero.
  ScriptRef bare = Make(floatObjectClass);
  movieView->SetBackdrop(bare.Get());
  ScriptRef foreign = Make(pairClass);
  movieView->SetBackdrop(foreign.Get());
  // An offset a script made no finite number reads as zero too.
  ScriptRef oddOffset;
  const float odd[2] = {std::nanf(""), 3};
  NewScriptVector2(odd, &oddOffset);
  ScriptRef oddRecord = Make(floatObjectClass);
  ASSERT_FALSE(vm.SetProperty(oddRecord.Get(), UiFloatObjectRecord::ValueProperty, &value));
  ASSERT_TRUE(Set(oddRecord, UiFloatObjectRecord::ObjectProperty, oddOffset));
  movieView->SetBackdrop(oddRecord.Get());
  // Each row is value, x, y. The bare record has value 0 and no offset; the pair is of another
  // class, so nothing is read from it. In the last row the NaN in x also discards the finite 3 in
  // y, while the record's value of 0.75 is kept.
  EXPECT_EQ(calls,
            (std::vector<std::vector<double>>{{0.75, 12, -4}, {0, 0, 0}, {0, 0, 0}, {0.75, 0, 0}}));
  movieView->Close();
}

TEST_F(RecordFixture, AColourTransformPairScalesAndOffsetsTheChannels) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  ScriptRef pair = Make(pairClass);
  ASSERT_TRUE(Set(pair, UiObjectPairRecord::FirstProperty, Colour(255, 51, 0, 102)));
  ASSERT_TRUE(Set(pair, UiObjectPairRecord::SecondProperty, Colour(0, 255, 25.5f, 0)));
  ASSERT_TRUE(Set(ref, ColorTransformProperty, pair));  // cached: not attached
  e->Load(EngineString("Panel"));
  ASSERT_TRUE(e->IsAttached());
  UiNode* node = NodeOf(e);
  // The first colour gives the factors: 255 / 255 = 1, 51 / 255 = 0.2, 0 and 102 / 255 = 0.4. The
  // second gives the offsets: 0, 255 / 255 = 1, 25.5 / 255 = 0.1 and 0.
  const float multiply[4] = {1.0f, 0.2f, 0.0f, 0.4f};
  const float add[4] = {0.0f, 1.0f, 0.1f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(node->color.multiply[i], multiply[i]) << i;
    EXPECT_FLOAT_EQ(node->color.add[i], add[i]) << i;
  }

  // Without a first colour the channels keep their factors; without a
  // second nothing is added.
  ScriptRef half = Make(pairClass);
  // The element is attached now, so an assignment reaches the node at once. The factors left by
  // the first pair must return to their defaults, and 51 / 255 gives the offset of 0.2.
  ASSERT_TRUE(Set(half, UiObjectPairRecord::SecondProperty, Colour(51, 0, 0, 0)));
  ASSERT_TRUE(Set(ref, ColorTransformProperty, half));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(node->color.multiply[i], UiElement::DefaultColorMultiply[i]) << i;
  EXPECT_FLOAT_EQ(node->color.add[0], 0.2f);
  // A pair with neither colour is still applied: it clears the 0.2 left by the previous one.
  // Compare the null object below, which changes nothing on the node.
  ScriptRef empty = Make(pairClass);
  ASSERT_TRUE(Set(ref, ColorTransformProperty, empty));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(node->color.add[i], 0.0f) << i;

  // A null object keeps the display object's last transform.
  ASSERT_TRUE(Set(half, UiObjectPairRecord::FirstProperty, Colour(0, 0, 0, 0)));
  ASSERT_TRUE(Set(ref, ColorTransformProperty, half));
  ASSERT_TRUE(Set(ref, ColorTransformProperty, ScriptRef()));
  EXPECT_EQ(GetObject(ref, ColorTransformProperty), nullptr);
  EXPECT_EQ(node->color.multiply[0], 0.0f);
  EXPECT_FLOAT_EQ(node->color.add[0], 0.2f);

  // A colour a script made no finite number counts as missing.
  ScriptRef odd = Make(pairClass);
  // One bad channel discards the whole colour: the other three are finite here, yet all four
  // factors fall back to their defaults. The infinite channel in the second colour likewise leaves
  // no offset at all.
  ASSERT_TRUE(Set(odd, UiObjectPairRecord::FirstProperty, Colour(std::nanf(""), 0, 0, 0)));
  ASSERT_TRUE(Set(odd, UiObjectPairRecord::SecondProperty, Colour(0, INFINITY, 0, 0)));
  ASSERT_TRUE(Set(ref, ColorTransformProperty, odd));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(node->color.multiply[i], UiElement::DefaultColorMultiply[i]) << i;
    EXPECT_EQ(node->color.add[i], 0.0f) << i;
  }
}

TEST_F(RecordFixture, ScriptObjectsLayerValueAndStringArrays) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  EXPECT_EQ(e->GetScriptObject(), ref.Get());
  EXPECT_EQ(e->GetScriptRef().Get(), ref.Get());
  // Built directly in C++ and not by the VM, so both lookups must cope with having no script
  // object and give null.
  UiElement loose;  // no script object
  EXPECT_EQ(loose.GetScriptObject(), nullptr);
  EXPECT_EQ(loose.GetScriptRef().Get(), nullptr);

  ScriptRef viewObject = NewView();
  UiMovieView* movieView = UiMovieViewOf(viewObject.Get());
  EXPECT_EQ(movieView->GetScriptObject(), viewObject.Get());
  // A code below UiBool means that there is no value, which is how a view that is not open
  // answers.
  EXPECT_LT(movieView->GetLayerValue().Code(), UiBool);  // no movie
  movieView->Open(EngineString("backdrop"), EngineString("content"), false);
  const UiValue layer = movieView->GetLayerValue();
  ASSERT_TRUE(layer.IsLive());
  EXPECT_EQ(layer.Node()->name, "overlay");
  movieView->Close();

  ScriptRef strings;
  ASSERT_TRUE(NewScriptStringArray(&strings));
  const ScriptArrayPayload* array = GetScriptArray(strings);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 0);
  // The array knows its element type while still empty, so the type comes from its creation and
  // not from a first element.
  ASSERT_NE(array->elementType.GetType(), nullptr);
  EXPECT_EQ(array->elementType.GetType()->Kind(), ScriptTypeKind::String);
}

TEST_F(RecordFixture, AttachAlignsFollowingWithTheViewsInputSwitch) {
  ScriptRef viewObject = NewView();
  UiMovieView* movieView = UiMovieViewOf(viewObject.Get());
  movieView->Open(EngineString("backdrop"), EngineString("content"), false);
  // Puts the element in the caller's reference, which has to outlive the returned raw pointer.
  // SetView comes before Load because Tile is a symbol of that view's movie.
  auto attach = [&](ScriptRef* ref) {
    *ref = NewElement();
    UiElement* e = UiElementOf(ref->Get());
    e->SetView(viewObject.Get());
    e->Load(EngineString("Tile"));
    EXPECT_TRUE(e->IsAttached());
    return e;
  };
  ScriptRef a, b;
  UiElement* following = attach(&a);
  // A newly opened view has the switch on, so the element follows it without any call to
  // SetActiveOverride.
  EXPECT_NE(following->flagBits & UiElement::FollowsContextBit, 0);
  // The first argument is the switch, the second the active value that following elements take.
  // With the switch off the second has no effect on the element attached next.
  movieView->SetActiveOverride(false, false);
  UiElement* own = attach(&b);
  EXPECT_EQ(own->flagBits & UiElement::FollowsContextBit, 0);
  EXPECT_TRUE(own->IsActive());  // its own value while the switch is off
  movieView->SetActiveOverride(true, false);
  // Turning the switch on also reaches elements that are already attached: this one starts
  // following without a reload and takes the view's false in place of its own true.
  EXPECT_NE(own->flagBits & UiElement::FollowsContextBit, 0);
  EXPECT_FALSE(own->IsActive());
  // The elements are released while the view they are attached to is still open.
  a.Reset();
  b.Reset();
  movieView->Close();
}

}  // namespace
}  // namespace engine
