/*
 * Checks a body's event hub by feeding it real bodies and hand-built contact events and watching
 * what its listeners hear. ForBody makes the hub on demand and keeps it in the body's userSlot;
 * the hub then passes contacts and notifications on to its own listeners and picks contact scaling
 * by the other body's group. The fixture gives the hub tests two dynamic spheres. The user object
 * and removal tests make their own body instead, because they release it partway through.
 */
#include "physics/body_event_hub.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "physics_fixture.h"

namespace engine {
namespace {

using testing_physics::MakeSphere;

// A contact as the listener was given it, so the normal and speed already carry the hub's point of
// view.
struct Heard {
  phx::Body* other;
  Float3 normal;
  float speed;
};

struct RecordingListener : BodyContactListener {
  std::vector<Heard> heard;
  int32_t ends = 0;
  void OnContact(phx::Body* other, const Float3&, const Float3& normal, float speed) override {
    heard.push_back({other, normal, speed});
  }
  void OnContactEnd() override { ends++; }
};

struct CountingNotify : BodyNotifyListener {
  int32_t first = 0;
  void OnFirst() override { first++; }
};

// Several of these share one vector, which is what makes the order of their calls visible.
struct RemovalOrder : BodyRemovalListener {
  std::vector<int>* order;
  int id;
  RemovalOrder(std::vector<int>* o, int i) : order(o), id(i) {}
  void OnBodyRemoved() override { order->push_back(id); }
};

// The fixture owns one reference to each sphere and gives it back in TearDown. Listeners local to
// a test are destroyed before that, so tests take them out of the hub first.
class BodyEventHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    self = MakeSphere({}, 1, phx::MotionDynamic, 2);
    other = MakeSphere({}, 1, phx::MotionDynamic, 2);
  }
  void TearDown() override {
    self->RemoveReference();
    other->RemoveReference();
  }
  phx::Body* self;
  phx::Body* other;
};

TEST_F(BodyEventHubTest, HubIsMadeOnceAndFound) {
  EXPECT_EQ(BodyEventHub::Find(self), nullptr);
  EXPECT_EQ(BodyEventHub::Find(nullptr), nullptr);
  BodyEventHub* hub = BodyEventHub::ForBody(self);
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(BodyEventHub::ForBody(self), hub);
  EXPECT_EQ(BodyEventHub::Find(self), hub);
  EXPECT_EQ(self->userSlot, hub);
  // The cases of the contact test below are built around this default.
  EXPECT_EQ(hub->contacts.minSpeed, 1.0f);
}

TEST_F(BodyEventHubTest, ContactsPassTheMinimumSpeedAndSeeTheHubsSide) {
  BodyEventHub* hub = BodyEventHub::ForBody(self);
  RecordingListener listener;
  hub->contacts.Add(&listener);
  const Vector4 n{0, 1, 0, 0};
  struct Case {
    bool selfFirst;
    float speed;
    bool heard;
    float normalY, expectedSpeed;
  };
  // The limit is inclusive and compares magnitudes: 0.99 is dropped, while 1.0 and -1.5 pass. When
  // self is the second body, normal and speed are both negated, so normal y 1 at speed 2.0 is
  // heard as -1 at -2.0.
  const Case cases[] = {{true, 0.99f, false, 0, 0},  {true, 1.0f, true, 1, 1.0f},   {true, -1.5f, true, 1, -1.5f},
                        {false, 2.0f, true, -1, -2.0f}, {false, -0.5f, false, 0, 0}};
  for (const Case& c : cases) {
    listener.heard.clear();
    phx::ContactPointEvent e{c.selfFirst ? &self->GetCollidable() : &other->GetCollidable(),
                             c.selfFirst ? &other->GetCollidable() : &self->GetCollidable(), {}, n, c.speed};
    hub->contacts.ContactPointAdded(e);
    ASSERT_EQ(listener.heard.size(), c.heard ? 1u : 0u) << c.speed;
    if (!c.heard) continue;
    EXPECT_EQ(listener.heard[0].other, other);
    EXPECT_EQ(listener.heard[0].normal.y, c.normalY);
    EXPECT_EQ(listener.heard[0].speed, c.expectedSpeed);
  }
  hub->contacts.muted = 1;
  listener.heard.clear();
  // Speed 50 is far above the minimum, so only muting can explain the silence.
  phx::ContactPointEvent loud{&self->GetCollidable(), &other->GetCollidable(), {}, n, 50.0f};
  hub->contacts.ContactPointAdded(loud);
  EXPECT_TRUE(listener.heard.empty());
  EXPECT_TRUE(hub->contacts.Remove(&listener));
}

TEST_F(BodyEventHubTest, FanoutsRegisterWhileTheyHaveListeners) {
  BodyEventHub* hub = BodyEventHub::ForBody(self);
  CountingNotify a, b;
  hub->notify.Add(&a);
  hub->notify.Add(&b);
  // Adding the same listener again must not store it twice, or the single Activate below would
  // count 2.
  hub->notify.Add(&a);
  EXPECT_EQ(self->NotifyListeners().size(), 1u) << "registered once";
  self->Activate();
  EXPECT_EQ(a.first, 1) << "a duplicate add changes nothing";
  EXPECT_TRUE(hub->notify.Remove(&a));
  // Listener b is still there, so the fanout stays registered with the body until b leaves as
  // well.
  EXPECT_EQ(self->NotifyListeners().size(), 1u);
  EXPECT_FALSE(hub->notify.Remove(&a));
  EXPECT_TRUE(hub->notify.Remove(&b));
  EXPECT_TRUE(self->NotifyListeners().empty());

  RecordingListener l;
  hub->contacts.Add(&l);
  EXPECT_EQ(self->ContactListeners().size(), 1u);
  EXPECT_TRUE(hub->contacts.Remove(&l));
  EXPECT_TRUE(self->ContactListeners().empty()) << "the engine's null entry is compacted away";
}

TEST(ContactListenerCompaction, ClosesNullGapsInOrder) {
  struct L : phx::ContactListener {};
  L a, b, c;
  struct Case {
    std::vector<phx::ContactListener*> in, out;
  };
  const Case cases[] = {{{&a, nullptr, &b}, {&a, &b}},
                        {{nullptr, nullptr, &a, nullptr, &b, &c}, {&a, &b, &c}},
                        {{&a, &b}, {&a, &b}},
                        {{nullptr}, {}}};
  // Each case is copied because the compaction edits the vector in place and the table is const.
  for (Case c2 : cases) {
    CompactContactListeners(c2.in);
    EXPECT_EQ(c2.in, c2.out);
  }
}

TEST_F(BodyEventHubTest, ScalingByGroupNeverAgainstStillBodies) {
  BodyEventHub* hub = BodyEventHub::ForBody(self);
  hub->scaling.Set(0, 0.5f, 2.0f);
  hub->scaling.Set(0, 0.25f, 4.0f);
  hub->scaling.Set(7, 3.0f, 3.0f);
  ASSERT_EQ(hub->scaling.entries.size(), 2u) << "one entry per group, latest values";
  EXPECT_EQ(hub->scaling.Find(0)->selfScale, 0.25f);
  EXPECT_EQ(hub->scaling.Find(9), nullptr);
  // With scaling entries present, bit 0 of the body's response flags is set.
  EXPECT_EQ(self->responseFlags & 1, 1);

  struct Case {
    uint8_t motion;
    int32_t group;  // -1: no hub
    bool scaled;
    float selfScale;
  };
  // A body without a hub counts as group 0 and gets 0.25, the later of the two values set. Group 5
  // has no entry and stays unscaled. The keyframed body is in group 7, which has an entry, yet its
  // motion type rules scaling out.
  const Case cases[] = {{phx::MotionDynamic, -1, true, 0.25f}, {phx::MotionDynamic, 7, true, 3.0f},
                        {phx::MotionDynamic, 5, false, 0},     {phx::MotionFixed, -1, false, 0},
                        {phx::MotionKeyframed, 7, false, 0}};
  for (const Case& c : cases) {
    phx::Body* o = MakeSphere({}, 1, c.motion, 2);
    // ForBody would create a hub, so the -1 cases skip it to keep the body without one.
    if (c.group >= 0) BodyEventHub::ForBody(o)->contactGroup = c.group;
    // Self is second in the pair here, and the hub must still name it as the scaled side.
    phx::ContactEvent e{{o, self}, {}, {}};
    hub->scaling.ContactProcess(e);
    EXPECT_EQ(e.scaled, c.scaled ? 1 : 0) << int(c.motion) << " " << c.group;
    if (c.scaled) {
      EXPECT_EQ(e.scaledSelf, self);
      EXPECT_EQ(e.selfScale.w, c.selfScale);
    }
    o->RemoveReference();
  }
}

// The least a type needs to be held weakly: a slot for its block, and a destructor that detaches
// the block so that remaining references read null.
struct UserObject {
  WeakRefBlock* block = nullptr;
  WeakRefBlock** WeakBlockSlot() { return &block; }
  ~UserObject() { WeakRefBlock::DetachTarget(&block); }
};

TEST(BodyEventHubUserObject, HeldWeaklyAndLetGoWithTheHub) {
  phx::Body* body = MakeSphere({}, 1, phx::MotionDynamic, 2);
  BodyEventHub* hub = BodyEventHub::ForBody(body);
  UserObject first;
  // On the heap, so that it can be destroyed while the hub still refers to it.
  auto second = std::make_unique<UserObject>();
  hub->SetUserObject(&first);
  ASSERT_NE(first.block, nullptr) << "the block is made on first use";
  // One count belongs to the object itself and one to the hub.
  EXPECT_EQ(first.block->Count(), 2);
  hub->SetUserObject(second.get());
  EXPECT_EQ(first.block->Count(), 1) << "the previous object is let go";
  EXPECT_EQ(hub->userObject.Get(), second.get());
  second.reset();
  EXPECT_EQ(hub->userObject.Get(), nullptr) << "a gone object reads null";
  hub->SetUserObject(&first);
  // The type is spelled out because it can't be deduced from nullptr. Clearing drops the hub's
  // count, leaving 1.
  hub->SetUserObject<UserObject>(nullptr);
  EXPECT_EQ(first.block->Count(), 1);
  hub->SetUserObject(&first);
  body->RemoveReference();  // the body goes and takes its hub
  EXPECT_EQ(first.block->Count(), 1) << "the hub's reference went with it";
}

TEST(BodyEventHubRemoval, ListenersHearItLastFirstAndTheSlotClears) {
  phx::Body* body = MakeSphere({}, 1, phx::MotionDynamic, 2);
  BodyEventHub* hub = BodyEventHub::ForBody(body);
  std::vector<int> order;
  RemovalOrder first(&order, 1), second(&order, 2);
  hub->AddRemovalListener(&first);
  hub->AddRemovalListener(&second);
  // This is the last reference, so the body goes here, while both listeners are still alive to be
  // called.
  body->RemoveReference();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace engine
