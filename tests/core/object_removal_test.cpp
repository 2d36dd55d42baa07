/*
 * Exercises the shared list of object-removal callbacks: adding, notifying in order and removing
 * one occurrence at a time. Each callback appends its own letter to one string, so a single
 * comparison shows who was called and in what order. The list outlives the test, which therefore
 * removes what it added.
 */
#include "core/objects/object_removal.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

std::string g_calls;
CompositeObject* g_seen = nullptr;

void First(CompositeObject* object) {
  g_calls += 'a';
  g_seen = object;
}
void Second(CompositeObject*) { g_calls += 'b'; }
void Stranger(CompositeObject*) { g_calls += 'x'; }

TEST(ObjectRemovalListeners, CalledInOrderTwiceWhenAddedTwiceAndRemovedOneAtATime) {
  const int32_t before = ObjectRemovalListeners::Count();
  g_calls.clear();
  ASSERT_TRUE(ObjectRemovalListeners::Add(&First));
  ASSERT_TRUE(ObjectRemovalListeners::Add(&Second));
  ASSERT_TRUE(ObjectRemovalListeners::Add(&First));
  auto* object = reinterpret_cast<CompositeObject*>(&g_calls);
  ObjectRemovalListeners::Notify(object);
  EXPECT_EQ(g_calls, "aba");
  EXPECT_EQ(g_seen, object);

  ObjectRemovalListeners::Remove(&Stranger);  // not listed: ignored
  ObjectRemovalListeners::Remove(&First);     // the first occurrence only
  g_calls.clear();
  ObjectRemovalListeners::Notify(object);
  // Removing the first a from "aba" leaves "ba"; removing the later one would have left "ab".
  EXPECT_EQ(g_calls, "ba");

  ObjectRemovalListeners::Remove(&First);
  ObjectRemovalListeners::Remove(&Second);
  EXPECT_EQ(ObjectRemovalListeners::Count(), before);
  g_calls.clear();
  ObjectRemovalListeners::Notify(object);
  EXPECT_EQ(g_calls.find_first_of("abx"), std::string::npos);
  EXPECT_FALSE(ObjectRemovalListeners::Add(nullptr));
}

}  // namespace
}  // namespace engine
