// Casts and sweeps through the world's trees against the same casts tried
// body by body, while bodies are placed, stepped, removed and added.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

// Gathers touch hits through the filter callback. The size test makes hits past hitLimit vanish
// silently, so the caller can send more than the limit.
struct Collector : QueryFilter {
  void CollectHit(const RayHit& hit) const override {
    if (static_cast<int32_t>(hits.size()) < hitLimit) hits.push_back(hit);
  }
  // Mutable because CollectHit is const, yet has to append.
  mutable std::vector<RayHit> hits;
};

// What a cast gives when it tries every body in the order they joined.
struct BruteResult {
  RayHit best;
  std::vector<RayHit> touches;
};

// The reference the trees are measured against. It walks world.bodies in order and keeps one
// nearest blocking hit, plus the touch-only hits when the filter collects. The touch hits can only
// be trimmed after the loop, since a later body may still bring the blocking hit closer.
BruteResult BruteCast(const World& world, const Vector4& from, const Vector4& to, float radius,
                      const QueryFilter& filter) {
  BruteResult r;
  const bool collect = (filter.flags & QueryCollectAll) != 0;
  for (Body* body : world.bodies) {
    if (body->GetShape() == nullptr || !filter.AcceptsBody(*body)) continue;
    RayHit h;
    if (!QueryWorld::CastAgainstShape(*body->GetShape(), body->GetTransform(), from, to, radius, &h)) continue;
    h.body = body;
    // Touch-only bodies stand apart only while collecting. Without QueryCollectAll they compete
    // for the nearest hit like other bodies. The strict comparison below lets the body that joined
    // first win a tie.
    if (collect && body->touchOnly != 0) {
      r.touches.push_back(h);
    } else if (!r.best.hit || h.fraction < r.best.fraction) {
      r.best = h;
    }
  }
  std::vector<RayHit> kept;
  for (const RayHit& h : r.touches) {
    // The limit counts kept touches in join order, not by distance. With a limit of 3, a blocking
    // hit at 0.5 and touches at 0.9, 0.2, 0.5, 0.4 and 0.1, the result is 0.2, 0.5, 0.4: 0.9 lies
    // behind the block, 0.5 ties with it and stays, and 0.1 comes too late.
    if (static_cast<int32_t>(kept.size()) >= filter.hitLimit) break;
    if (r.best.hit && h.fraction > r.best.fraction) continue;
    kept.push_back(h);
  }
  r.touches = kept;
  return r;
}

// Compares with exact equality on purpose: choosing candidates through a tree may change which
// bodies are tried, but not the numbers a hit carries. On a miss only the hit state is compared,
// as the other fields then mean nothing. A failed ASSERT leaves this function only, so the calling
// loop goes on.
void ExpectSameHit(const RayHit& tree, const RayHit& brute) {
  ASSERT_EQ(tree.HasHit(), brute.hit);
  if (!brute.hit) return;
  EXPECT_EQ(tree.body, brute.body);
  EXPECT_EQ(tree.fraction, brute.fraction);
  EXPECT_EQ(tree.position.x, brute.position.x);
  EXPECT_EQ(tree.position.y, brute.position.y);
  EXPECT_EQ(tree.position.z, brute.position.z);
  EXPECT_EQ(tree.normal.x, brute.normal.x);
  EXPECT_EQ(tree.normal.y, brute.normal.y);
  EXPECT_EQ(tree.normal.z, brute.normal.z);
}

class BroadPhaseTest : public ::testing::Test {
 protected:
  // The fixed seed makes a failing cast repeatable. The scene depends on the order of the draws,
  // so an extra random call shifts everything placed after it.
  BroadPhaseTest() : world(WorldDesc{}, WorldVersion), query(&world), rng(81) {}
  ~BroadPhaseTest() override {
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }

  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  Vector4 Point() { return {Uniform(-40, 40), Uniform(-6, 12), Uniform(-40, 40), 0}; }
  Quaternion Turn() {
    // The axis keeps y at 0.1 or more, so Normalize never gets a zero vector.
    return Quaternion::FromAxisAngle(Normalize(Float3{Uniform(-1, 1), Uniform(0.1f, 1), Uniform(-1, 1)}), Uniform(0, 3));
  }

  // A body of one of five kinds: turned box, sphere, turned capsule, a box
  // and a sphere combined, or a point-sized sphere.
  Body* AddBody(uint8_t motion) {
    Shape* shape = nullptr;
    switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
      case 0: shape = new BoxShape({Uniform(0.2f, 3), Uniform(0.2f, 3), Uniform(0.2f, 3), 0}); break;
      case 1: shape = new SphereShape(Uniform(0.2f, 2)); break;
      // The ends lie at least 0.2 below and above the origin, so the capsule's segment has a
      // length of 0.4 or more.
      case 2: shape = new CapsuleShape({0, -Uniform(0.2f, 1.5f), 0, 0}, {0, Uniform(0.2f, 1.5f), 0, 0}, Uniform(0.2f, 1)); break;
      case 3: {
        auto* combined = new CombinedShape(2);
        auto* box = new BoxShape({1, 0.5f, 2, 0});
        auto* ball = new SphereShape(1);
        Transform a, b;
        a.position = {2, 0, 0, 0};
        b.position = {-2, 1, 0, 0};
        combined->Add(box, a);
        combined->Add(ball, b);
        // Gives up the creator's references once the children are added; from here the combined
        // shape is what keeps them alive.
        box->RemoveReference();
        ball->RemoveReference();
        shape = combined;
        break;
      }
      default: shape = new SphereShape(0.01f); break;
    }
    BodyDesc d;
    d.shape = shape;
    d.motionType = motion;
    d.transform.position = Point();
    d.transform.rotation = Turn();
    auto* body = new Body(d);
    shape->RemoveReference();
    // About one body in six is touch-only, so collecting casts meet both kinds.
    body->touchOnly = std::uniform_int_distribution<int>(0, 5)(rng) == 0 ? 1 : 0;
    world.AddBody(body, 1);
    // The world's reference is the one that remains. The returned pointer is borrowed and ends
    // with RemoveBody.
    body->RemoveReference();
    return body;
  }

  void CompareCasts(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      const Vector4 from = Point();
      // Short and long casts, and some straight down or along an axis.
      Vector4 to = i % 7 == 0 ? Vector4{from.x, -20, from.z, 0} : (i % 5 == 0 ? from + Vector4{30, 0, 0, 0} : Point());
      // Cuts every third cast to a fifth of its length. For i = 0, a straight drop from y = 5 to y
      // = -20 ends at y = 5 - 25 * 0.2 = 0.
      if (i % 3 == 0) to = from + (to - from) * 0.2f;
      const float radius = i % 2 == 0 ? 0.0f : Uniform(0.05f, 1.0f);
      SCOPED_TRACE(i);
      QueryFilter plain;
      RayHit hit;
      query.CastWithRadius(from, to, radius, plain, &hit);
      // The plain filter has no collect flag, so touch-only bodies can be the nearest hit here.
      ExpectSameHit(hit, BruteCast(world, from, to, radius, plain).best);

      Collector collect;
      collect.flags = QueryCollectAll;
      // A limit this low makes the order of collection matter: the trees must hand over the same
      // first three touches as the walk in join order.
      collect.SetHitLimit(3);
      RayHit unused;
      query.CastWithRadius(from, to, radius, collect, &unused);
      const BruteResult brute = BruteCast(world, from, to, radius, collect);
      // Has to be an ASSERT, as the loop below indexes both lists by the same k.
      ASSERT_EQ(collect.hits.size(), brute.touches.size());
      for (size_t k = 0; k < brute.touches.size(); ++k) ExpectSameHit(collect.hits[k], brute.touches[k]);
    }
  }

  // Declared before query, which takes its address in the constructor.
  World world;
  QueryWorld query;
  std::mt19937 rng;
};

TEST_F(BroadPhaseTest, CastsThroughTheTreesEqualTheCastsBodyByBody) {
  AddStaticPlane(&world, {0, -5, 0}, {0, 1, 0});
  std::vector<Body*> moving;
  // The plane holds index 0 in world.bodies, these take 1 to 200 and the 40 moving ones 201 to
  // 240. The index arithmetic further down relies on that order.
  for (int32_t i = 0; i < 200; ++i) AddBody(MotionFixed);
  for (int32_t i = 0; i < 40; ++i) {
    Body* b = AddBody(i % 2 == 0 ? MotionDynamic : MotionKeyframed);
    b->SetLinearVelocity({Uniform(-20, 20), Uniform(-5, 5), Uniform(-20, 20), 0});
    moving.push_back(b);
  }
  CompareCasts(150);

  // Placed fixed bodies, stepped moving ones.
  for (int32_t i = 0; i < 60; ++i) {
    // Starts at 1 to leave the plane where it is. The picks run to 1 + 59 * 4 = 237, so the last
    // ten, from 201 on, are dynamic bodies.
    Body* b = world.bodies[static_cast<size_t>(1 + i * 4)];
    Transform t = b->GetTransform();
    t.position = Point();
    b->SetTransform(t);
  }
  for (int32_t step = 0; step < 5; ++step) world.Step(0.1f);
  CompareCasts(150);

  // Bodies removed and added, motion types changed.
  for (int32_t i = 0; i < 30; ++i) world.RemoveBody(world.bodies[static_cast<size_t>(2 + i * 5)]);
  // Brings the count back to 241 after the 30 removals, which keeps the indices below, up to 3 +
  // 19 * 7 = 136, in range.
  for (int32_t i = 0; i < 30; ++i) AddBody(i % 3 == 0 ? MotionDynamic : MotionFixed);
  for (int32_t i = 0; i < 20; ++i) {
    Body* b = world.bodies[static_cast<size_t>(3 + i * 7)];
    b->SetMotionType(b->motionType == MotionFixed ? MotionKeyframed : MotionFixed);
    b->SetLinearVelocity({Uniform(-20, 20), 0, Uniform(-20, 20), 0});
  }
  // Runs before any step, so the additions, removals and changed motion types must already show in
  // the casts. The steps that follow then move the newly keyframed bodies for the last comparison.
  CompareCasts(60);
  world.Step(0.1f);
  world.Step(0.1f);
  CompareCasts(100);
}

// A character's support from the broad phase (its nearby list stale after a
// spawn or a teleport) against the same query over the list a step made.
struct Support {
  int32_t state = 0;
  std::vector<SupportContact> contacts;
};

Support SupportOf(const CharacterBody& c) {
  Support s;
  s.state = c.CheckSupport(1.0f / 60, &s.contacts);
  return s;
}

// Contacts are matched by index, so both paths must give them in the same order and with identical
// values, not merely the same set.
void ExpectSameSupport(const Support& a, const Support& b) {
  EXPECT_EQ(a.state, b.state);
  ASSERT_EQ(a.contacts.size(), b.contacts.size());
  for (size_t k = 0; k < a.contacts.size(); ++k) {
    EXPECT_EQ(a.contacts[k].other, b.contacts[k].other);
    EXPECT_EQ(a.contacts[k].distance, b.contacts[k].distance);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ((&a.contacts[k].normal.x)[axis], (&b.contacts[k].normal.x)[axis]);
      EXPECT_EQ((&a.contacts[k].position.x)[axis], (&b.contacts[k].position.x)[axis]);
    }
  }
}

TEST_F(BroadPhaseTest, SupportAfterASpawnOrTeleportEqualsTheSupportFromTheNearbyList) {
  AddStaticPlane(&world, {0, -5, 0}, {0, 1, 0});
  for (int32_t i = 0; i < 300; ++i) AddBody(MotionFixed);
  // Characters stand on what a ray straight down meets, a little above,
  // on or into it, or hang where nothing is near.
  std::vector<CharacterBody*> characters;
  // The lower end sits at y = 0.5 with radius 0.5, so the lowest point is at the body's origin. A
  // character's position is therefore where its feet are.
  auto* capsule = new CapsuleShape({0, 0.5f, 0, 0}, {0, 1.5f, 0, 0}, 0.5f);
  int32_t supported = 0;
  for (int32_t i = 0; i < 120; ++i) {
    Vector4 at = Point();
    RayHit hit;
    // Every sixth character skips the ray and stays at its random point. The others do so too when
    // the ray meets nothing.
    if (i % 6 != 0 && query.CastRay(at, {at.x, -20, at.z, 0}, QueryFilter{}, &hit)) {
      at = hit.position + Vector4{0, Uniform(-0.02f, 0.06f), 0, 0};
    }
    CharacterDesc d;
    d.shape = capsule;
    d.position = at;
    auto* c = new CharacterBody(d);
    world.AddBody(c, 1);
    c->RemoveReference();
    characters.push_back(c);
  }
  capsule->RemoveReference();
  std::vector<Support> spawned;
  // Taken before the step, while the characters have only been spawned. The positions are saved
  // next, so that the step's own pushes can be told from a wrong answer.
  for (CharacterBody* c : characters) spawned.push_back(SupportOf(*c));
  std::vector<Vector4> before;
  for (CharacterBody* c : characters) before.push_back(c->GetTransform().position);
  world.Step(1.0f / 60);
  // Characters the step pushed out of what they overlapped.
  std::vector<const Body*> moved;
  for (size_t i = 0; i < characters.size(); ++i) {
    const Vector4 now = characters[i]->GetTransform().position;
    if (now.x != before[i].x || now.y != before[i].y || now.z != before[i].z) moved.push_back(characters[i]);
  }
  // True when neither the character nor anything it touches was moved by the step. Contacts may be
  // other characters, so looking at the character alone would not be enough.
  const auto still = [&](const Body* b, const Support& s) {
    const auto in = [&](const Body* x) { return std::find(moved.begin(), moved.end(), x) != moved.end(); };
    return !in(b) && std::none_of(s.contacts.begin(), s.contacts.end(), [&](const SupportContact& c) { return in(c.other); });
  };
  int32_t compared = 0;
  for (size_t i = 0; i < characters.size(); ++i) {
    SCOPED_TRACE(i);
    const Support listed = SupportOf(*characters[i]);
    supported += listed.state == Supported ? 1 : 0;
    // Where the step moved nothing the character touches, the spawn's
    // answer is the list's.
    if (still(characters[i], spawned[i]) && still(characters[i], listed)) {
      ExpectSameSupport(spawned[i], listed);
      compared++;
    }
    // Setting the pose it already has is a teleport that changes nothing but the state of the
    // nearby list, so this comparison holds for moved characters as well.
    characters[i]->SetTransform(characters[i]->GetTransform());
    ExpectSameSupport(SupportOf(*characters[i]), listed);
  }
  // These two counts keep the test from passing emptily, with nearly everyone in the air or nearly
  // every comparison skipped.
  EXPECT_GT(supported, 30);
  EXPECT_GT(compared, 60);
}

TEST_F(BroadPhaseTest, BoxSweepsFindEveryBodyThatASweepAgainstItAloneFinds) {
  for (int32_t i = 0; i < 150; ++i) AddBody(i % 10 == 0 ? MotionDynamic : MotionFixed);
  // Steps first, so the copies below take the poses the sweeps will meet.
  world.Step(0.05f);
  // Each body alone in a world of its own.
  std::vector<std::unique_ptr<World>> alone;
  for (Body* b : world.bodies) {
    alone.push_back(std::make_unique<World>(WorldDesc{}, WorldVersion));
    BodyDesc d;
    d.shape = b->GetShape();
    // The copies are fixed whatever the original was: only shape and pose matter for a single
    // sweep.
    d.motionType = MotionFixed;
    d.transform = b->GetTransform();
    auto* copy = new Body(d);
    alone.back()->AddBody(copy, 0);
    copy->RemoveReference();
  }
  const QueryFilter filter;
  for (int32_t i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    // From above everything (a sweep that starts inside a body finds
    // nothing), down into the bodies.
    const Vector4 from{Uniform(-40, 40), 30, Uniform(-40, 40), 0}, to = Point();
    const Vector4 half{Uniform(0.1f, 1), Uniform(0.1f, 1), Uniform(0.1f, 1), 0};
    const Quaternion turn = Turn();
    std::vector<RayHit> hits;
    const bool found = query.SweepBox(from, to, half, turn, filter, &hits);
    int32_t hitAlone = 0;
    for (size_t k = 0; k < alone.size(); ++k) {
      std::vector<RayHit> own;
      if (!QueryWorld(alone[k].get()).SweepBox(from, to, half, turn, filter, &own)) continue;
      ++hitAlone;
      // The world's sweep stops at the same sample or an earlier one.
      ASSERT_TRUE(found);
      // Rounds the lone sweep's fraction up to the next of 64 samples. A hit at 0.30 gives 0.30 *
      // 64 = 19.2, rounded up to 20, so the world's sweep must stop by 20 / 64 = 0.3125. Another
      // body may stop it sooner, hence no equality.
      EXPECT_LE(hits.back().fraction, std::ceil(own.back().fraction * 64.0f) / 64.0f + 1e-6f);
    }
    if (!found) {
      // The converse of the ASSERT above: when the world's sweep misses, no lone body may have
      // been hit either.
      EXPECT_EQ(hitAlone, 0);
    }
  }
  for (auto& w : alone) {
    while (!w->bodies.empty()) w->RemoveBody(w->bodies.back());
  }
}

}  // namespace
}  // namespace engine
