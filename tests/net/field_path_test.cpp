/*
 * Checks reading and writing script objects by path: a path is a list of steps that is followed
 * from a root object to a field, a composite's part, an array element or a map entry. The fixture
 * builds a small graph, root to child, and the tests resolve a path, assign through it, then
 * resolve again to see the write arrive. Failing paths must report false and leave the caller's
 * result as it was. Two plain tests at the end need no script objects and cover path search, name
 * keys, the step limit and element ordering.
 */
#include "net/session/field_path.h"

#include <gtest/gtest.h>

#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::FieldMember;

// Member indices follow the order of the AddMember calls, and the tests use them as bare numbers:
// in Outer, name is 0, inner 1, list 2 and table 3. Reordering or inserting a member changes what
// the paths below mean.
class FieldPathTest : public testing_support::ScriptFixture {
 protected:
  FieldPathTest() {
    inner_ = Class("Inner", &innerLayout_);
    innerLayout_->AddMember("count", FieldMember, ScriptType::Int());
    outer_ = Class("Outer", &outerLayout_);
    outerLayout_->AddMember("name", FieldMember, ScriptType::String());
    outerLayout_->AddMember("inner", FieldMember, ScriptType::Object("Inner"));
    outerLayout_->AddMember("list", FieldMember, MakeScriptArrayType(ScriptType::Int()));
    outerLayout_->AddMember("table", FieldMember, MakeScriptMapType(ScriptType::Int()));
    root_ = Object(outer_);
    child_ = Object(inner_);
    // The checks here are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow. A result of 0 from SetField is taken as success.
    EXPECT_EQ(platform::SetField(root_.Get(), 1, ScriptValue::FromObject(child_.Get())), 0);
    EXPECT_EQ(platform::SetField(child_.Get(), 0, ScriptValue::FromInt(5)), 0);
    EXPECT_EQ(platform::SetField(root_.Get(), 0, ScriptValue::FromString("root")), 0);
  }
  // Takes steps in their encoded form: member n is 2n, so {2, 0} is member 1 and then member 0,
  // while 1 is a child step. Push's result is not looked at, so a list must stay within
  // kMaxPathSteps.
  static FieldPath Path(std::initializer_list<uint32_t> steps) {
    FieldPath path;
    for (uint32_t s : steps) path.Push(s);
    return path;
  }

  ClassLayout* innerLayout_ = nullptr;
  ClassLayout* outerLayout_ = nullptr;
  ClassRef inner_, outer_;
  ScriptRef root_, child_;
};

TEST_F(FieldPathTest, FieldPathsReadAndAssignThroughNestedObjects) {
  ScriptValue out;
  ASSERT_TRUE(ResolveFieldPath(root_, Path({FieldPath::MemberStep(1), FieldPath::MemberStep(0)}), &out));
  EXPECT_EQ(out.AsInt(), 5);
  // The same path as above in raw numbers, which also pins the encoding that MemberStep gives.
  ASSERT_TRUE(AssignFieldPath(root_, Path({2, 0}), ScriptValue::FromInt(9)));
  ASSERT_TRUE(ResolveFieldPath(root_, Path({2, 0}), &out));
  EXPECT_EQ(out.AsInt(), 9);

  // The empty path is the root itself, also a null one; it cannot be assigned.
  ASSERT_TRUE(ResolveFieldPath(root_, FieldPath{}, &out));
  EXPECT_EQ(out.AsObject(), root_.Get());
  ASSERT_TRUE(ResolveFieldPath(ScriptRef(), FieldPath{}, &out));
  // A null root gives a value tagged Object with a null pointer, so the tag alone does not tell
  // that there is an object.
  EXPECT_EQ(out.Tag(), ScriptValueTag::Object);
  EXPECT_EQ(out.AsObject(), nullptr);
  EXPECT_FALSE(AssignFieldPath(root_, FieldPath{}, ScriptValue::FromInt(1)));

  ScriptRef object;
  EXPECT_TRUE(ResolveFieldPathObject(root_, Path({2}), &object));
  EXPECT_EQ(object, child_);
  EXPECT_FALSE(ResolveFieldPathObject(root_, Path({0}), &object)) << "a string is no object";
  // Still the child from the successful call: the failed one did not clear or replace it.
  EXPECT_EQ(object, child_);
}

TEST_F(FieldPathTest, BrokenPathsFailWithoutTouchingTheResult) {
  struct Case {
    FieldPath path;
    const char* why;
  };
  // In {2, 2} the first step reaches the child, and the second asks for its member 1 where Inner
  // has just member 0. Step 40 is member 40 / 2 = 20, beyond Outer's four.
  const Case cases[] = {
      {Path({0, 0}), "the first step gives a string"},
      {Path({2, 2}), "member 1 of Inner does not exist"},
      {Path({40}), "member 20 of Outer does not exist"},
      {Path({1}), "a child step on an object without a composite"},
  };
  for (const Case& c : cases) {
    // A marker no path here leads to, so a write to the result by a failing call would show.
    ScriptValue out = ScriptValue::FromInt(-7);
    EXPECT_FALSE(ResolveFieldPath(root_, c.path, &out)) << c.why;
    EXPECT_EQ(out.AsInt(), -7) << c.why;
    EXPECT_FALSE(AssignFieldPath(root_, c.path, ScriptValue::FromInt(1))) << c.why;
  }
  // The child goes first, while the root is still alive, so the failure comes from the step
  // through the child. The fixture's references are still held: a destroyed object must be refused
  // even then.
  vm_.KillObject(child_.Get());
  ScriptValue out;
  EXPECT_FALSE(ResolveFieldPath(root_, Path({2, 0}), &out)) << "a destroyed object on the way";
  vm_.KillObject(root_.Get());
  EXPECT_FALSE(ResolveFieldPath(root_, Path({0}), &out)) << "a destroyed root";
}

TEST_F(FieldPathTest, ChildStepsReachTheCompositesPartsAndCannotBeAssigned) {
  ClassLayout* layout = nullptr;
  const ClassRef composite = Class("Composite", &layout);
  const ScriptRef first = Object(inner_);
  ASSERT_EQ(platform::SetField(first.Get(), 0, ScriptValue::FromInt(3)), 0);
  // Parts are numbered in list order: first is child 0 and child_ is child 1, which makes 2 the
  // nearest index past the end.
  const ScriptRef object = CompositeWith(composite, {first, child_});
  ScriptValue out;
  ASSERT_TRUE(ResolveFieldPath(object, Path({FieldPath::ChildStep(0), 0}), &out));
  EXPECT_EQ(out.AsInt(), 3);
  ASSERT_TRUE(ResolveFieldPath(object, Path({FieldPath::ChildStep(1)}), &out));
  EXPECT_EQ(out.AsObject(), child_.Get());
  EXPECT_FALSE(ResolveFieldPath(object, Path({FieldPath::ChildStep(2)}), &out)) << "past the part list";
  // A child step may lead on to a field but cannot be the last step of an assignment, since that
  // would replace the part itself. The next line writes through the same part and succeeds.
  EXPECT_FALSE(AssignFieldPath(object, Path({FieldPath::ChildStep(0)}), ScriptValue::FromInt(1)));
  EXPECT_TRUE(AssignFieldPath(object, Path({FieldPath::ChildStep(0), 0}), ScriptValue::FromInt(4)));
}

TEST_F(FieldPathTest, ValuePathsStepIntoArraysAndMaps) {
  ScriptRef list, table;
  ASSERT_TRUE(NewScriptArray(&list, ScriptType::Int()));
  ASSERT_TRUE(NewScriptMap(&table, ScriptType::Int()));
  GetScriptArray(list)->PushBack(ScriptValue::FromInt(10));
  GetScriptArray(list)->PushBack(ScriptValue::FromInt(11));
  platform::SetField(root_.Get(), 2, ScriptValue::FromObject(list.Get()));
  platform::SetField(root_.Get(), 3, ScriptValue::FromObject(table.Get()));

  ValuePath element;
  element.Push(ValuePathElement::MakeMemberIndex(2));
  element.Push(ValuePathElement::MakeElementIndex(5));
  ScriptValue out;
  EXPECT_FALSE(ResolveValuePath(root_, element, &out));
  // The list holds two elements, so reading element 5 failed, but assigning it grows the list to
  // 6. The gap, 2 to 4, is filled with Empty values and not with integer zeros.
  ASSERT_TRUE(AssignValuePath(root_, element, ScriptValue::FromInt(55)));
  ASSERT_EQ(GetScriptArray(list)->Count(), 6);
  for (int32_t i = 2; i < 5; ++i) EXPECT_EQ(GetScriptArray(list)->At(i).Tag(), ScriptValueTag::Empty);
  ASSERT_TRUE(ResolveValuePath(root_, element, &out));
  EXPECT_EQ(out.AsInt(), 55);

  ValuePath far = element;
  // One past the largest index an assignment accepts. The limit keeps a single path from forcing a
  // huge array.
  far.elements[1] = ValuePathElement::MakeElementIndex(kMaxAssignedElementIndex + 1);
  EXPECT_FALSE(AssignValuePath(root_, far, ScriptValue::FromInt(1))) << "a peer's index grows nothing that far";
  far.elements[1] = ValuePathElement::MakeElementIndex(-1);
  EXPECT_FALSE(AssignValuePath(root_, far, ScriptValue::FromInt(1)));
  // Neither refused index resized the list before failing.
  EXPECT_EQ(GetScriptArray(list)->Count(), 6);

  ValuePath entry;
  entry.Push(ValuePathElement::MakeMemberIndex(3));
  entry.Push(ValuePathElement::MakeMapKey("speed"));
  // A missing key fails to read, whereas the assignment that follows creates the entry.
  EXPECT_FALSE(ResolveValuePath(root_, entry, &out));
  ASSERT_TRUE(AssignValuePath(root_, entry, ScriptValue::FromInt(8)));
  ASSERT_TRUE(ResolveValuePath(root_, entry, &out));
  EXPECT_EQ(out.AsInt(), 8);
  EXPECT_EQ(GetScriptMap(table)->entries.Count(), 1);

  ValuePath bad;
  // Built by hand instead of by a Make function; an element whose first field is 3 must be refused
  // for reading and writing alike.
  bad.Push(ValuePathElement{3, 0, {}});
  EXPECT_FALSE(ResolveValuePath(root_, bad, &out));
  EXPECT_FALSE(AssignValuePath(root_, bad, ScriptValue::FromInt(1)));
}

TEST(FieldPathHelpersTest, PathSearchAndRunTimeKeys) {
  FieldPath paths[3];
  paths[0].Push(2);
  paths[1].Push(2);
  paths[1].Push(4);
  paths[2].Push(4);
  FieldPath wanted;
  wanted.Push(2);
  wanted.Push(4);
  // The whole path has to match: {2} at index 0 is a mere prefix of {2, 4} and {4} at index 2 its
  // tail, so the answer is 1. An empty path matches none of the three and gives -1.
  EXPECT_EQ(FindMethodPathIndex(paths, 3, wanted), 1);
  EXPECT_EQ(FindMethodPathIndex(paths, 3, FieldPath{}), -1);
  EXPECT_EQ(MakeFieldKeyFromName("name").Hash(), 0xe6e17f14u) << "no terminating zero, unlike NameHash";
  EXPECT_EQ(MakeFieldKeyFromName("name").Index(), -1);
  EXPECT_EQ(MakeFieldKeyFromName("name").Kind(), 3);
  EXPECT_EQ(MakeFieldKeyFromName("").Hash(), 0u) << "nothing mixed in, and the final mix of 0 is 0";
  FieldPath full;
  for (int32_t i = 0; i < kMaxPathSteps; ++i) EXPECT_TRUE(full.Push(0));
  EXPECT_FALSE(full.Push(0)) << "paths hold at most 32 steps";
}

TEST(ValuePathElementTest, OrderAndEquality) {
  const auto m = ValuePathElement::MakeMemberIndex(9);
  const auto e = ValuePathElement::MakeElementIndex(-3);
  const auto k = ValuePathElement::MakeMapKey("a");
  EXPECT_TRUE(ValuePathElement::Less(m, k));
  // The kind of element is compared before its value: member 9 sorts ahead of element -3.
  EXPECT_TRUE(ValuePathElement::Less(m, e));
  // Indices compare as signed numbers; taken as unsigned, -3 would sort after 0.
  EXPECT_TRUE(ValuePathElement::Less(e, ValuePathElement::MakeElementIndex(0)));
  EXPECT_TRUE(ValuePathElement::Less(k, ValuePathElement::MakeMapKey("b")));
  EXPECT_TRUE(ValuePathElement::Equals(k, ValuePathElement::MakeMapKey("a")));
  EXPECT_FALSE(ValuePathElement::Equals(m, e));
  EXPECT_TRUE(ValuePathElement::Greater(k, m));
  // The order is strict, so an element is not greater than itself.
  EXPECT_FALSE(ValuePathElement::Greater(k, k));
}

}  // namespace
}  // namespace engine
