/*
 * Checks the shared UI building blocks: value comparison, the ray and rectangle test, descriptor
 * type names, child display objects, asynchronous results and the descriptor type registry. Most
 * tests work on local values alone; the child test also needs the manager and a loaded view. The
 * registry test changes state that outlives it, so it measures growth against the count it finds
 * instead of expecting a fixed total.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/hud/async_result.h"
#include "core/objects/ui_class_desc.h"
#include "ui/ui_descriptors.h"
#include "ui/ui_shared.h"

namespace engine {
namespace {

// Two numbers are expected to be equal when neither is less than the other. NaN has no order, so
// it equals 1.0 and itself, while 1.0 and 2.0 differ; equality is therefore not transitive here.
// The type counts too: a signed 1 is not an unsigned 1.
TEST(UiSharedValues, NumbersFollowTheNoOrderRule) {
  const UiValue nan = UiValue::Number(std::nan(""));
  const UiValue one = UiValue::Number(1.0);
  const UiValue two = UiValue::Number(2.0);
  EXPECT_TRUE(UiValue::Equals(&nan, &one));
  EXPECT_TRUE(UiValue::Equals(&nan, &nan));
  EXPECT_FALSE(UiValue::Equals(&one, &two));
  const UiValue i = UiValue::Int(1), u = UiValue::UInt(1);
  EXPECT_FALSE(UiValue::Equals(&i, &u));
}

// Wide strings are equal by their characters (up to the terminating zero),
// whoever holds them: two copies of one text, an unmanaged pointer to it.
TEST(UiSharedValues, WideStringsAreEqualByTheirCharacters) {
  const UiValue a = UiValue::WideString(u"Pause menu");
  const UiValue b = UiValue::WideString(u"Pause menu");
  const UiValue c = UiValue::WideString(u"Pause menus");
  // The length of 12 covers the ten characters of the text, the zero and the x behind it, so the
  // value really holds more than is compared.
  const UiValue cut = UiValue::WideString(std::u16string_view(u"Pause menu\0x", 12));
  // Type and pointer are set by hand, so this value refers straight to the literal, which lives as
  // long as the program.
  UiValue plain;
  plain.type = UiWideString;
  plain.data.wide = u"Pause menu";
  const UiValue narrow = UiValue::String("Pause menu");
  EXPECT_TRUE(UiValue::Equals(&a, &b));
  EXPECT_TRUE(UiValue::Equals(&a, &plain));
  EXPECT_TRUE(UiValue::Equals(&a, &cut));
  EXPECT_FALSE(UiValue::Equals(&a, &c));
  EXPECT_FALSE(UiValue::Equals(&a, &narrow)) << "a wide and a narrow text are of different types";
  const UiValue copy = a;
  EXPECT_TRUE(UiValue::Equals(&copy, &a));
  EXPECT_EQ(copy.WideText(), u"Pause menu");
}

// Narrow texts compare byte by byte up to their terminating zero.
TEST(UiSharedValues, NarrowStringsAreEqualUpToTheTerminatingZero) {
  const UiValue a = UiValue::String("menu");
  // Six bytes go in: four letters, the zero and the x. Comparison stops at the zero, but the size
  // read back below is still 6.
  const UiValue cut = UiValue::String(std::string_view("menu\0x", 6));
  const UiValue longer = UiValue::String("menus");
  EXPECT_TRUE(UiValue::Equals(&a, &cut));
  EXPECT_FALSE(UiValue::Equals(&a, &longer));
  EXPECT_EQ(cut.Text().size(), 6u) << "the value keeps what it was given";
}

struct EdgeCase {
  const char* name;
  Float2 point;
  Float2 expected;
};

// The ray runs from the point towards (0.5, 0.5), the centre of this rectangle. From (1.7, 0.1)
// the slope is -0.4 / 1.2 = -1/3, so at x = 0.9, which is 0.4 from the centre, y is 0.5 - 0.4 / 3,
// about 0.367. From (-0.3, -0.3) both min edges are met in the same corner. A point inside crosses
// no edge on its way and yields the fallback.
TEST(UiSharedValues, RaysMeetTheEdgesInTheirOrder) {
  const Float2 rectMin = {0.1f, 0.1f}, rectMax = {0.9f, 0.9f};
  const EdgeCase cases[] = {
      {"below the max y edge", {0.5f, 2.0f}, {0.5f, 0.9f}},
      {"left", {-1.0f, 0.5f}, {0.1f, 0.5f}},
      {"the min corner: x min first", {-0.3f, -0.3f}, {0.1f, 0.1f}},
      {"right and up", {1.7f, 0.1f}, {0.9f, 0.5f - 0.4f / 3}},
      {"inside: the fallback", {0.6f, 0.6f}, RectEdgeFallback},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Float2 hit = IntersectRayWithRectEdges(c.point, rectMin, rectMax);
    EXPECT_NEAR(hit.x, c.expected.x, 1e-5);
    EXPECT_NEAR(hit.y, c.expected.y, 1e-5);
  }
}

// A descriptor type is its own name, its parent's (the two derived pair
// types) and the root category, whose text a longer name only starting with
// it is not.
TEST(UiSharedValues, DescriptorTypesAnswerTheirNames) {
  // The two references own the descriptors; the raw pointers taken from them below are valid only
  // while these live.
  CountedRef pairB = CountedRef::Adopt(CreateUiReferenceDescriptor(UiDescriptorPairBType));
  CountedRef pairA = CountedRef::Adopt(CreateUiReferenceDescriptor(UiDescriptorPairAType));
  const RecordDescriptor* b = static_cast<RecordDescriptor*>(pairB.Get());
  const RecordDescriptor* a = static_cast<RecordDescriptor*>(pairA.Get());
  struct Case {
    std::string_view name;
    bool b, a;
  };
  // The relation runs one way: pair A answers to pair B's name, but B does not answer to A's. A
  // text that stops short of the root category fails just as a longer one does, and so does the
  // empty name.
  const Case cases[] = {{UiDescriptorPairBType.name, true, false}, {UiDescriptorPairAType.name, true, true},
                        {type_names::DescriptorBase, true, true},  {UiDescriptorPairCType.name, false, false},
                        {"ObjectX", false, false},                 {"Obj", false, false},
                        {"", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(b->IsTypeNamed(c.name), c.b) << c.name;
    EXPECT_EQ(a->IsTypeNamed(c.name), c.a) << c.name;
  }
}

struct ChildFixture : testing_ui::ManagerFixture {};

TEST_F(ChildFixture, ChildrenOfOneSymbolAreNamedApartAndTypedMembersGoIn) {
  files->AddFile("kids.uimovie", R"({"stage": {"width": 100, "height": 100},
    "root": {"children": [{"name": "focusManager"}]},
    "symbols": {"Dot": {"members": {"kind": 1}}}})");
  UiView view;
  view.Load("kids", EngineString(), 0);
  // The first two children are given no usable parent, one undefined and one null, so they depend
  // on the default view; the first is checked to hang under that view's root.
  manager->defaultView = &view;
  const UiValue a = CreateChildDisplayObject(EngineString("Dot"), UiValue());
  const UiValue b = CreateChildDisplayObject(EngineString("Dot"), UiValue::Null());
  // An empty symbol name is no error: it gives a display object under the parent passed in.
  const UiValue empty = CreateChildDisplayObject(EngineString(), view.Movie()->RootValue());
  ASSERT_TRUE(a.IsDisplayObject());
  ASSERT_TRUE(b.IsDisplayObject());
  ASSERT_TRUE(empty.IsDisplayObject());
  EXPECT_NE(a.Node()->name, b.Node()->name);
  EXPECT_EQ(a.Node()->parent, view.RootValue().Node());
  // An unknown symbol gives a value that is not live, so callers have to test the result before
  // using it.
  EXPECT_FALSE(CreateChildDisplayObject(EngineString("Unknown"), UiValue()).IsLive());

  EXPECT_EQ(ReadEventKind(a), 0u);  // a signed int
  ASSERT_TRUE(SetMemberNumber(a, "n", 1.5f));
  ASSERT_TRUE(SetMemberString(a, "s", "text"));
  ASSERT_TRUE(SetMemberBool(a, "b", true));
  // The same number kind decides the result: the event kind is read only from an unsigned int, so
  // 9 comes back here where the signed value above read as 0.
  a.SetMember(UiEventKindMember, UiValue::UInt(9));
  EXPECT_EQ(ReadEventKind(a), 9u);
  UiValue out;
  ASSERT_TRUE(a.GetMember("s", &out));
  EXPECT_EQ(out.Text(), "text");
  ASSERT_TRUE(a.GetMember("n", &out));
  // The float was widened to a double; 1.5 is exact in both, so plain equality holds.
  EXPECT_EQ(out.data.d, 1.5);
  // The view is a local, so the manager must let go of its address before the view ends.
  manager->defaultView = nullptr;
  view.Destroy();
}

TEST(AsyncResultTest, SettlesOnceAndRunsContinuationsInOrder) {
  AsyncResult* result = AsyncResult::Create();
  ASSERT_NE(result, nullptr);
  int ignored = 0;
  result->Then([&ignored](int32_t, const EngineString&, void*) { ++ignored; });  // new: ignored
  // Acquire moves the result from new to retrieved, and only from then on are continuations kept.
  // Its own reference keeps the object alive when the creator's is released on the next line.
  AsyncResult* held = result->Acquire();
  result->Release();
  EXPECT_EQ(held->GetState(), AsyncResult::Retrieved);
  std::vector<int32_t> codes;
  held->Then([&codes](int32_t code, const EngineString& text, void*) {
    codes.push_back(code);
    EXPECT_EQ(text, "failed");
  });
  held->ResolveWithText(-1, "failed");
  // The second settlement must change nothing: the state stays with the text and the continuation
  // added below sees a null pointer.
  held->ResolveWithPointer(&codes);  // settled already
  EXPECT_EQ(held->GetState(), AsyncResult::HoldsText);
  // Added after settling, this one runs at once with the stored code, so -1 * 10 puts -10 behind
  // the -1 of the first.
  held->Then([&codes](int32_t code, const EngineString&, void* pointer) {
    codes.push_back(code * 10);
    EXPECT_EQ(pointer, nullptr);
  });
  EXPECT_EQ(codes, (std::vector<int32_t>{-1, -10}));
  EXPECT_EQ(ignored, 0);
  held->Release();

  // A text result made this way is settled from the start and has one reference, so a single
  // Release ends it.
  AsyncResult* made = MakeTextResult(0, "");
  EXPECT_EQ(made->GetState(), AsyncResult::HoldsText);
  EXPECT_EQ(made->RefCount(), 1);
  made->Release();
}

TEST(AsyncResultTest, PointerFormTextUpToItsZeroAndUnsettledRelease) {
  // Settled with a pointer: a late continuation runs at once with code 0 and
  // no text, and is not kept.
  int value = 5;
  AsyncResult* pointed = AsyncResult::Create()->Acquire();
  pointed->Release();
  pointed->ResolveWithPointer(&value);
  int runs = 0;
  pointed->Then([&](int32_t code, const EngineString& text, void* pointer) {
    ++runs;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(text.View().empty());
    EXPECT_EQ(pointer, &value);
  });
  EXPECT_EQ(runs, 1);
  pointed->Release();

  // The message ends at its first zero byte, for the continuations and the
  // stored text alike.
  AsyncResult* text = AsyncResult::Create()->Acquire();
  text->Release();
  std::string heard;
  text->Then([&heard](int32_t, const EngineString& message, void*) { heard = std::string(message.View()); });
  // Nine bytes are passed, four on each side of the zero, and only the first four may arrive.
  text->ResolveWithText(7, std::string_view("gone\0tail", 9));
  EXPECT_EQ(heard, "gone");
  EXPECT_EQ(text->Text().View(), "gone");
  text->Release();

  // Released by its last holder while still waiting: the continuations go
  // without being run.
  auto token = std::make_shared<int>(0);
  AsyncResult* waiting = AsyncResult::Create()->Acquire();
  waiting->Release();
  // The continuation holds a copy of the token, which makes the use count 2. It falls back to 1
  // when the result drops the continuation, and the untouched 0 shows it was not called.
  waiting->Then([token](int32_t, const EngineString&, void*) { ++*token; });
  EXPECT_EQ(token.use_count(), 2);
  waiting->Release();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(*token, 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(UiClassDescTest, DescriptorTypesStayNameSortedAndTheFirstWins) {
  // An earlier run of this test registered the two types already.
  const size_t fresh = GetUiClassDesc()->FindType("UiTestTypeB") == nullptr ? 2 : 0;
  // Taken before the registrations: a first run must end at this count plus 2, a repeated run in
  // the same process at this count unchanged.
  const size_t before = static_cast<size_t>(GetUiClassDesc()->TypeCount());
  // B goes in before A although A sorts first, so the order checked at the end cannot come from
  // the order of the calls.
  MemberDesc* b = AddUiDescriptorType("UiTestTypeB", NoneTypeName, nullptr, nullptr);
  MemberDesc* a = AddUiDescriptorType("UiTestTypeA", "UiTestTypeB", nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->flags[0], 1);
  EXPECT_EQ(a->category, "UiTestTypeB");
  // Registering again (a second start) adds nothing and keeps the first.
  EXPECT_EQ(AddUiDescriptorType("UiTestTypeB", "Other", nullptr, nullptr), b);
  // The repeated call passed another parent, yet the category is still that of the first call.
  EXPECT_EQ(b->category, NoneTypeName);
  TypeRecordRegistry* registry = GetUiClassDesc();
  EXPECT_EQ(static_cast<size_t>(registry->TypeCount()), before + fresh);
  // Each name must be strictly less than the next, which rules out duplicates as well as disorder.
  for (int32_t i = 1; i < registry->TypeCount(); ++i) {
    EXPECT_LT(registry->TypeAt(i - 1)->name.View(), registry->TypeAt(i)->name.View());
  }
}

}  // namespace
}  // namespace engine
