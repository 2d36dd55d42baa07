#include "net/session/value_utilities.h"

#include <gtest/gtest.h>

#include "net/session/connection_manager.h"
#include "net/session/message_ids.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

TEST(ValueUtilitiesTest, ArraysOfArraysAndNameLists) {
  constexpr uint32_t kInner = ElementWordOf<int32_t>();
  EngineArray outer;
  for (int32_t i = 0; i < 3; ++i) {
    EngineArray* inner = static_cast<EngineArray*>(outer.Grow(ElementWordOf<EngineArray>()));
    const int32_t v = i;
    inner->Grow(kInner, &v);
  }
  ClearArrayOfArrays(&outer, kInner);
  EXPECT_EQ(outer.count, 0);
  EXPECT_GE(outer.capacity, 3);  // the outer storage stays
  // Destroying the list frees the inner arrays and the outer storage.
  for (int32_t i = 0; i < 2; ++i) {
    EngineArray* inner = static_cast<EngineArray*>(outer.Grow(ElementWordOf<EngineArray>()));
    const int32_t v = i;
    inner->Grow(kInner, &v);
  }
  DestroyArrayOfArrays(&outer, kInner);
  EXPECT_EQ(outer.count, 0);
  EXPECT_EQ(outer.capacity, 0);
  EXPECT_EQ(outer.items, nullptr);
  DestroyArrayOfArrays(nullptr, kInner);  // nothing to destroy

  const char* names[] = {"alpha", nullptr, "beta"};
  EXPECT_TRUE(NameListContains("beta", names, 3));
  EXPECT_TRUE(NameListContains("", names, 3));  // the null entry is the empty text
  EXPECT_FALSE(NameListContains("gamma", names, 3));
  EXPECT_FALSE(NameListContains("beta", names, 2));
}

// A module's id block is reserved in the session's own id table: the same
// key finds its block again, a new key gets the next ids.
TEST(ValueUtilitiesTest, IdBlocksAreReservedInTheSessionsIdTable) {
  testing_support::FakeSessionTransport transport;
  ConnectionManager session(&transport);
  const int32_t before = session.IdEntryCount();
  IdBlock a, b, again;
  EXPECT_EQ(a.Init(&session, 0x10, 4), before);
  EXPECT_EQ(b.Init(&session, 0x20, 2), before + 4);
  EXPECT_EQ(again.Init(&session, 0x10, 9), before);
  EXPECT_EQ(session.IdEntryCount(), before + 6);
  EXPECT_EQ(session.IdEntryKey(before + 4), 0x20);
  EXPECT_EQ(b.session, &session);
  EXPECT_EQ(b.key, 0x20);
  EXPECT_EQ(b.count, 2);
  IdBlock none;
  EXPECT_EQ(none.Init(nullptr, 1, 1), -1);
  EXPECT_EQ(none.session, nullptr);
}

// A handler taken out of a set takes its key with it: the later entries
// keep their own keys.
TEST(ValueUtilitiesTest, HandlerSetsRemoveAHandlerWithItsKey) {
  struct Handler : SlotHandler {
    uint64_t Attach(ConnectionHandle) override { return 0; }
    bool OnMessage(ConnectionHandle, BitReader*, uint64_t) override { return false; }
    void Detach(ConnectionHandle, uint64_t) override {}
  } a, b, c;
  SmallList8 set;
  set.FindOrAdd(1, &a);
  set.FindOrAdd(2, &b);
  set.FindOrAdd(3, &c);
  EXPECT_TRUE(set.Remove(&a));
  EXPECT_FALSE(set.Remove(&a));
  ASSERT_EQ(set.Count(), 2);
  EXPECT_EQ(set.items[0], &b);
  EXPECT_EQ(set.keys[0], 2u);
  EXPECT_EQ(set.items[1], &c);
  EXPECT_EQ(set.keys[1], 3u);
  EXPECT_EQ(set.FindOrAdd(4, &a), 2);  // room again
}

TEST(ValueUtilitiesTest, OrientationWithoutRollKeepsHeadingAndPitch) {
  // {input angles (pitch, yaw, roll), expected}
  const struct {
    Float3 in, out;
  } cases[] = {
      {{0, 0, 30}, {0, 0, 0}}, {{0, 40, 30}, {0, 40, 0}}, {{20, -70, -45}, {20, -70, 0}}, {{10, 5, 0}, {10, 5, 0}}};
  for (const auto& c : cases) {
    const Quaternion q = OrientationWithoutRoll(Quaternion::FromEulerAngles(c.in));
    EXPECT_TRUE(Quaternion::NearlyEquals(q, Quaternion::FromEulerAngles(c.out), 1e-4f))
        << c.in.x << " " << c.in.y << " " << c.in.z;
  }
  // Straight up: still a unit orientation.
  const Quaternion up = OrientationWithoutRoll(Quaternion::FromEulerAngles({-90, 0, 0}));
  EXPECT_NEAR(Quaternion::Dot(up, up), 1.0f, 1e-4f);
}

}  // namespace
}  // namespace engine
