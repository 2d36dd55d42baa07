/*
 * Checks the small containers and helpers under the navigation code one at a time: sorted sets,
 * integer ranges, searches, a ring queue, clamping onto a mesh edge, weak references, the module's
 * type key and its name tests. Most tests run a table of cases against a fresh object and name the
 * failing case in the message. Engine arrays are untyped, with an element word passed on growth,
 * and the tests free them by hand. Objects on the stack that weak references point at must have
 * their block detached before they go out of scope.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/reflection/type_key.h"
#include "engine/script/values/script_object.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_containers.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::NavWorldScope;

// Copies the raw items through the pointer-range constructor, so it suits arrays of four-byte
// elements and no others.
std::vector<uint32_t> Values(const EngineArray& a) {
  return {static_cast<const uint32_t*>(a.items), static_cast<const uint32_t*>(a.items) + a.count};
}

TEST(NavContainers, SortedSetInsertModesAndIntRanges) {
  EngineArray set;
  // Read as signed, 0x80000000 would be negative and sort first; its place at the end shows the
  // comparison is unsigned.
  for (uint32_t v : {5u, 1u, 9u, 0x80000000u}) {
    const uint32_t value = v;
    SortedU32Set::Insert(&set, &value, 0);
  }
  EXPECT_EQ(Values(set), (std::vector<uint32_t>{1, 5, 9, 0x80000000u})) << "unsigned order";
  const uint32_t five = 5;
  // The mode decides what happens to a value already present: 1 returns its index, 2 inserts a
  // second copy beside it, and an unknown mode returns -1.
  EXPECT_EQ(SortedU32Set::Insert(&set, &five, 1), 1);
  EXPECT_EQ(set.count, 4) << "mode 1 leaves a present value";
  EXPECT_EQ(SortedU32Set::Insert(&set, &five, 3), -1);
  EXPECT_EQ(set.count, 4) << "an unknown mode changes nothing";
  EXPECT_EQ(SortedU32Set::Insert(&set, &five, 2), 1);
  EXPECT_EQ(Values(set), (std::vector<uint32_t>{1, 5, 5, 9, 0x80000000u}));
  // Index 3 rather than 2, since the second 5 has moved 9 along.
  EXPECT_EQ(SortedU32Set::Find(set, 9), 3);
  EXPECT_EQ(SortedU32Set::Find(set, 4), -1);
  set.Free();

  EngineArray source, destination;
  for (int32_t v : {10, 11, 12}) source.Grow(IndexWord, &v);
  // An end of -1 means up to the last element, so starting at 1 takes 11 and 12 out of 10, 11, 12.
  AppendIntRange(&destination, source, 1, -1);
  AppendIntRange(&destination, source, 5, -1);
  EXPECT_EQ(destination.count, 2) << "a start past the end appends nothing";
  EXPECT_EQ(ArrayAt<int32_t>(destination, 0), 11);
  EXPECT_EQ(IndexOfInt(destination, 12), 1);
  EXPECT_EQ(IndexOfInt(destination, 10), -1);
  source.Free();
  destination.Free();
}

TEST(NavContainers, FirstNonNullPointerSkipsLeadingNullsAndIsEmptyWithoutOne) {
  int a = 1, b = 2;
  struct Case {
    const char* what;
    std::vector<void*> pointers;
    int32_t index;  // -1: none
  };
  const Case cases[] = {
      {"empty array", {}, -1},
      {"only nulls", {nullptr, nullptr}, -1},
      {"first element", {&a, &b}, 0},
      {"after nulls", {nullptr, nullptr, &b, &a}, 2},
  };
  for (const Case& c : cases) {
    EngineArray array;
    for (void* p : c.pointers) array.Grow(ElementWordOf<void*>(), &p);
    // Starts with leftover values in all three fields, so an empty result has to be written and
    // cannot come from fields left untouched.
    PointerArrayIterator it{&array, reinterpret_cast<void* const*>(&a), 7};
    FindFirstNonNull(array, &it);
    if (c.index < 0) {
      EXPECT_EQ(it.array, nullptr) << c.what;
      EXPECT_EQ(it.element, nullptr) << c.what;
      EXPECT_EQ(it.index, 0) << c.what;
    } else {
      EXPECT_EQ(it.array, &array) << c.what;
      EXPECT_EQ(it.index, c.index) << c.what;
      ASSERT_NE(it.element, nullptr) << c.what;
      EXPECT_EQ(it.element, &ArrayAt<void*>(array, c.index)) << c.what;
      EXPECT_EQ(*it.element, c.pointers[static_cast<size_t>(c.index)]) << c.what;
    }
    array.Free();
  }
}

TEST(NavContainers, SearchesFindTheFirstMatchOrMinusOne) {
  EngineArray segments;
  // The second and third segments are the same one with its ends swapped, so both match either
  // direction and the search has to return the lower index, 1.
  const Segment3 items[] = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}, {{3, 0, 0}, {2, 0, 0}}};
  for (const Segment3& s : items) segments.Grow(ElementWordOf<Segment3>(), &s);
  struct Case {
    const char* what;
    Segment3 key;
    int32_t expect;
  };
  // Half the tolerance counts as the same coordinate; the case further down uses twice the
  // tolerance and must miss.
  const float t = NavCoordTolerance * 0.5f;
  const Case cases[] = {
      {"same ends", {{2, 0, 0}, {3, 0, 0}}, 1},
      {"reversed ends: the first of the two that coincide", {{3, 0, 0}, {2, 0, 0}}, 1},
      {"within the tolerance", {{t, 0, -t}, {1 + t, 0, 0}}, 0},
      {"beyond the tolerance on one coordinate", {{0, NavCoordTolerance * 2, 0}, {1, 0, 0}}, -1},
      {"one shared end only", {{1, 0, 0}, {2, 0, 0}}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexOfSegment(segments, c.key), c.expect) << c.what;
  EngineArray none;
  EXPECT_EQ(IndexOfSegment(none, items[0]), -1) << "an empty array";
  segments.Free();

  // A null reference matches a null key; a live one only its own target.
  ScriptObject target{nullptr, 1, 0, 0}, other{nullptr, 1, 0, 0};
  EngineArray refs;
  // Resize gives plain storage, so the references are constructed in place here and destroyed by
  // hand before the array is freed.
  refs.Resize(2, ElementWordOf<WeakRef>());
  ::new (&ArrayAt<WeakRef>(refs, 0)) WeakRef();
  ::new (&ArrayAt<WeakRef>(refs, 1)) WeakRef();
  ArrayAt<WeakRef>(refs, 1).Assign(&target);
  EXPECT_EQ(IndexOfWeakTarget(refs, &target), 1);
  EXPECT_EQ(IndexOfWeakTarget(refs, nullptr), 0);
  EXPECT_EQ(IndexOfWeakTarget(refs, &other), -1);
  for (int32_t i = 0; i < refs.count; ++i) ArrayAt<WeakRef>(refs, i).~WeakRef();
  refs.Free();
  // The target lives on the stack, so its weak block is cut loose once the references to it are
  // gone.
  WeakRefBlock::DetachTarget(&target.weakBlock);
}

TEST(NavContainers, RingGrowthKeepsTheOrderOfWrappedQueues) {
  struct Case {
    const char* what;
    int32_t front, back;
    int32_t expectFront, expectBack;
  };
  // Four slots, grown for five to seven.
  const Case cases[] = {
      {"the newest part is shorter: copied after the old end", 2, 0, 2, 4},
      {"the oldest part is shorter: moved to the new end", 3, 1, 6, 1},
      {"not wrapped: indices stay", 0, 2, 0, 2},
  };
  // With front 2 and back 0 the order is 102, 103, 100; the single newest value goes to slot 4,
  // after the old end. With front 3 and back 1 the single oldest value moves from slot 3 to slot 6
  // instead.
  for (const Case& c : cases) {
    IndexRingQueue q;
    q.slots.Resize(4, IndexWord);
    for (int32_t i = 0; i < 4; ++i) ArrayAt<int32_t>(q.slots, i) = 100 + i;
    q.front = c.front;
    q.back = c.back;
    // Both ends are inclusive: front 2 and back 0 in four slots hold 4 - 2 + 0 + 1 = 3 values.
    q.size = c.back >= c.front ? c.back - c.front + 1 : 4 - c.front + c.back + 1;
    std::vector<int32_t> before;
    for (int32_t i = 0, at = q.front; i < q.size; ++i, at = (at + 1) % 4) before.push_back(ArrayAt<int32_t>(q.slots, at));
    ASSERT_TRUE(q.Reserve(5));
    EXPECT_EQ(q.slots.count, 7) << c.what;
    EXPECT_EQ(q.front, c.expectFront) << c.what;
    EXPECT_EQ(q.back, c.expectBack) << c.what;
    std::vector<int32_t> after;
    // The same walk as before the growth, but wrapping at the new count of seven.
    for (int32_t i = 0, at = q.front; i < q.size; ++i, at = (at + 1) % 7) after.push_back(ArrayAt<int32_t>(q.slots, at));
    EXPECT_EQ(after, before) << c.what;
    EXPECT_TRUE(q.Reserve(3));
    EXPECT_EQ(q.slots.count, 7) << "room enough";
  }
}

TEST(NavContainers, ClampOntoAFaceEdgeKeepsTheMarginAndChecksTheId) {
  NavWorldScope scope(GridResource(1));
  // Edge 0 of the single quad runs from (0, 0, 0) to (1, 0, 0).
  struct Case {
    float x;
    bool ok;
    float clamped;
  };
  // The reach of 0.1 applies along the edge: 1.05 is 0.05 past the end and is pulled back to the
  // margin, while 1.2 is 0.2 past and refused. The point's 0.3 to the side does not count against
  // it.
  const Case cases[] = {{0.5f, true, 0.5f}, {1.05f, true, 1.0f - NavEdgeMargin}, {1.2f, false, 0},
                        {-0.05f, true, NavEdgeMargin}, {-0.2f, false, 0}};
  for (const Case& c : cases) {
    Float3 out{}, normal{};
    EXPECT_EQ(ClampPointToFaceEdge(scope.Table(), 0, {c.x, 0, 0.3f}, 0.1f, &out, &normal), c.ok) << c.x;
    if (c.ok) {
      EXPECT_FLOAT_EQ(out.x, c.clamped) << c.x;
      EXPECT_FLOAT_EQ(normal.z, 1.0f);
    }
  }
  Float3 out, normal;
  EXPECT_FALSE(ClampPointToFaceEdge(scope.Table(), 0xffffffffu, {0, 0, 0}, 1, &out, &normal));
  // Shifting by 22 sets the layer part of the id, here layer 3 with edge index 0.
  EXPECT_FALSE(ClampPointToFaceEdge(scope.Table(), 3u << 22, {0, 0, 0}, 1, &out, &normal)) << "no such layer";
  EXPECT_FALSE(ClampPointToFaceEdge(scope.Table(), 99, {0, 0, 0}, 1, &out, &normal)) << "no such edge";
}

TEST(NavContainers, FilterFlagIsTakenOnceExpiryAndAttachmentValidity) {
  uint64_t a = 0, b = 0;
  // Two threads ask at once, so the first request may be raced; both must still get the one value
  // that later calls return.
  std::thread first([&] { a = GetNavFilterFlag(); });
  std::thread second([&] { b = GetNavFilterFlag(); });
  first.join();
  second.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(GetNavFilterFlag(), a);

  WeakRef empty;
  EXPECT_TRUE(IsExpired(empty));
  Entity* e = Entity::Create("probe");
  EXPECT_FALSE(GetAttachmentIsValid(e)) << "no parent attachment";
  // Adopt takes over the new attachment's reference and drops it at the end of the statement, by
  // which time the entity has been given it.
  e->Attach(AttachmentRef::Adopt(NewViewAttachment(-1)).Get(), false);
  EXPECT_FALSE(GetAttachmentIsValid(e)) << "an attachment that answers it is not valid";
  e->Attach(AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({1, 2, 3}))).Get(), false);
  EXPECT_TRUE(GetAttachmentIsValid(e));
  EXPECT_FALSE(GetAttachmentIsValid(nullptr));
  e->Release();
}

TEST(NavContainers, AWeakReferenceExpiresWhenItsObjectIsClearedOrDestroyed) {
  ScriptObject object{nullptr, 1, 0, 0};
  WeakRef ref;
  ref.Assign(&object);
  ASSERT_FALSE(ref.IsNull());
  EXPECT_FALSE(IsExpired(ref)) << "a live object";
  object.flags |= ScriptObject::DestroyedFlag;
  EXPECT_TRUE(IsExpired(ref)) << "a destroyed object";
  // The flag is lowered again so that the next expiry can come from the cleared block alone.
  object.flags = 0;
  WeakRefBlock::ClearTarget(&object.weakBlock);
  // Null and expired differ: the reference still holds its block, but the block no longer leads to
  // an object.
  EXPECT_FALSE(ref.IsNull());
  EXPECT_TRUE(IsExpired(ref)) << "a block whose object was cleared";
  ref.Release();
  WeakRefBlock::DetachTarget(&object.weakBlock);
}

TEST(NavContainers, TheModuleTypeKeyRegistersOnceAtTheTopWhileTheRootIsUnset) {
  // A precondition: with the root key set, the module's key could have a parent and the single
  // index checked below would not hold.
  ASSERT_FALSE(GetRootTypeKey()->IsSet());
  TypeKey* key = GetNavTypeKey();
  ASSERT_TRUE(TypeKey::IsSet(key));
  const int32_t registered = GetTypeRegistry()->Count();
  const int32_t index = key->TypeIndex();
  EXPECT_EQ(GetNavTypeKey(), key);
  EXPECT_EQ(GetTypeRegistry()->Count(), registered) << "asked again, nothing more is registered";
  EXPECT_EQ(key->TypeIndex(), index);
  EXPECT_EQ(key->indices.count, 1) << "no parent above it";
}

TEST(NavContainers, NamePredicatesTakeTheTypeNameOnlyInTheFirstAndShortNamesWhole) {
  struct Case {
    const char* name;
    bool withType, shortOnly;
  };
  const Case cases[] = {
      {"NavigationModule", true, false}, {"navmsh", true, true},   {"navobj", true, true},
      {"navmshX", false, false},         {"navms", false, false},  {"", false, false},
      {"NavigationModul", false, false}, {nullptr, false, false},
  };
  // The predicates take the address of a name pointer, so null can occur at two levels: a null
  // name in the table, and a null address after the loop.
  for (const Case& c : cases) {
    EXPECT_EQ(IsNavModuleOrShortName(&c.name), c.withType) << (c.name ? c.name : "null");
    EXPECT_EQ(IsNavShortName(&c.name), c.shortOnly) << (c.name ? c.name : "null");
  }
  EXPECT_FALSE(IsNavShortName(nullptr));
  EXPECT_STREQ(GetNavModuleTypeName(), NavModuleTypeName);
}

}  // namespace
}  // namespace engine
