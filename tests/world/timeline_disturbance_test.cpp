#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/bitstream/bit_stream.h"
#include "world/timeline/timeline_snapshot.h"

namespace engine {
namespace {

float Constant(const void* value, float) { return *static_cast<const float*>(value); }
float Identity(const void*, float x) { return x; }

struct Owner : TimelineSnapshotOwner {
  DisturbanceSettings settings;
  bool withSettings = true;
  int32_t excluded = -1;
  std::vector<std::pair<int32_t, bool>> flags;
  float radius = 2.0f, one = 1.0f, strength = 1.0f;
  Owner() {
    settings.enabled = 1;
    settings.radiusCurve = {&radius, &Constant};
    settings.strengthCurve = {&strength, &Constant};
    settings.falloffZCurve = {&one, &Constant};
    settings.falloffXCurve = {&one, &Constant};
    settings.speedCurve = {&one, &Constant};
    settings.smoothing = 1.0f;
    settings.growTime = 0.3f;
    settings.innerRadius = 1.5f;
    settings.fadeTime = 0.2f;
    settings.minGateDistance = 1.0f;
  }
  void NotifyMover(int32_t, uint32_t, const Float3&) override {}
  const DisturbanceSettings* Disturbances() const override { return withSettings ? &settings : nullptr; }
  int32_t ExcludedGateTag() const override { return excluded; }
  void OnDisturbedChanged(int32_t mover, bool value) override { flags.push_back({mover, value}); }
};

Mover LiveMover(int32_t index, const Float3& position, float speed) {
  Mover m;
  m.index = index;
  m.free = 0;
  m.position = position;
  m.speed = speed;
  m.baseSpeed = speed;
  return m;
}

struct World {
  Owner owner;
  TimelineSnapshot snapshot;
  World() { snapshot.owner = &owner; }
  // What a snapshot step does around the disturbances.
  void Step(float dt) {
    for (size_t i = 0; i < snapshot.movers.size(); ++i)
      if (!snapshot.movers[i].free) snapshot.ResetStepBudget(static_cast<int32_t>(i), dt);
    snapshot.UpdateDisturbances(dt);
  }
};

TEST(TimelineDisturbance, HitsJoinOrStartDisturbancesWhereAllowed) {
  World w;
  // A second hit at the same place is absorbed.
  EXPECT_TRUE(w.snapshot.AddDisturbance({10, 0, 10}, {0, 0, 1}));
  EXPECT_TRUE(w.snapshot.AddDisturbance({10, 0, 10}, {1, 0, 0}));
  ASSERT_EQ(w.snapshot.disturbances.size(), 1u);
  EXPECT_EQ(w.snapshot.disturbances[0].hits, 2);
  EXPECT_EQ(w.snapshot.disturbances[0].phase, MoverDisturbance::Growing);
  // Exactly on the radius is taken; outside it and within the spacing is
  // dropped (spacing = curve at the reference + base = 2 + 0.5).
  w.owner.settings.spacingBase = 0.5f;
  EXPECT_TRUE(w.snapshot.AddDisturbance({12, 0, 10}, {0, 0, 1}));
  EXPECT_FALSE(w.snapshot.AddDisturbance({12.4f, 0, 10}, {0, 0, 1}));
  EXPECT_TRUE(w.snapshot.AddDisturbance({20, 0, 10}, {0, 0, 1}));
  EXPECT_EQ(w.snapshot.disturbances.size(), 2u);

  // None near a gate's midpoint unless the gate carries the excluded tag.
  World g;
  g.snapshot.AddGate(0, {-1, 0, 0}, {1, 0, 0}, 7);
  EXPECT_FALSE(g.snapshot.AddDisturbance({0, 0, 0.5f}, {0, 0, 1}));
  g.owner.excluded = 7;
  EXPECT_TRUE(g.snapshot.AddDisturbance({0, 0, 0.5f}, {0, 0, 1}));

  // Missing or disabled settings: nothing.
  World off;
  off.owner.settings.enabled = 0;
  EXPECT_FALSE(off.snapshot.AddDisturbance({0, 0, 0}, {0, 0, 1}));
  off.owner.withSettings = false;
  EXPECT_FALSE(off.snapshot.AddDisturbance({0, 0, 0}, {0, 0, 1}));
  EXPECT_TRUE(off.snapshot.disturbances.empty());
}

TEST(TimelineDisturbance, MoversAreSlowedAndFlaggedAStepAfterTheHit) {
  World w;
  w.owner.settings.speedCurve = {nullptr, &Identity};  // the factor is local z / radius
  w.snapshot.movers.push_back(LiveMover(0, {0.5f, 0, 1.0f}, 2.0f));  // near and moving
  w.snapshot.movers.push_back(LiveMover(1, {0.2f, 0, 0.2f}, 0.0f));  // near and still
  w.snapshot.movers.push_back(LiveMover(2, {0.2f, 3.1f, 0.2f}, 2.0f));  // above the height limit
  ASSERT_TRUE(w.snapshot.AddDisturbance({0, 0, 0}, {0, 0, 1}));
  // The smoothed strength lags a step: nobody is disturbed yet.
  w.Step(0.1f);
  const MoverDisturbance& d = w.snapshot.disturbances[0];
  EXPECT_EQ(d.nearbyCount, 2);
  EXPECT_EQ(w.snapshot.movers[0].disturbed, 0);
  w.Step(0.1f);
  EXPECT_EQ(w.snapshot.movers[0].disturbed, 1);
  EXPECT_EQ(w.snapshot.movers[1].disturbed, 0);
  EXPECT_EQ(w.snapshot.movers[2].disturbed, 0);
  EXPECT_EQ(w.snapshot.disturbances[0].affectedCount, 1);
  EXPECT_EQ(w.snapshot.disturbances[0].nearbyCount, 2);
  EXPECT_NEAR(w.snapshot.movers[0].speed, 2.0f * (1.0f / 2.0f), 1e-4f);
  EXPECT_EQ(w.owner.flags, (std::vector<std::pair<int32_t, bool>>{{0, true}}));
  // Growth ends after 0.3 s, the fade takes the strength down over 0.2 s;
  // the mover gets its speed back in the step its flag clears.
  for (int i = 0; i < 6 && !w.snapshot.disturbances.empty(); ++i) w.Step(0.1f);
  EXPECT_TRUE(w.snapshot.disturbances.empty());
  w.Step(0.1f);
  EXPECT_EQ(w.owner.flags.back(), (std::pair<int32_t, bool>{0, false}));
  EXPECT_FLOAT_EQ(w.snapshot.movers[0].speed, 2.0f);
}

TEST(TimelineDisturbance, PhasesEndAsConfigured) {
  struct Case {
    float fadeTime;
    int32_t stepsAlive;  // updates that answer true, at 0.1 s each
  } cases[] = {{0.0f, 3}, {0.2f, 5}};
  for (const Case& c : cases) {
    Owner owner;
    owner.settings.fadeTime = c.fadeTime;
    MoverDisturbance d;
    ASSERT_TRUE(d.Add(owner.settings, {0, 0, 0}, {1, 0, 0}));
    MoverList none;
    int32_t alive = 0;
    while (alive < 20 && d.Update(owner.settings, none, 0.1f)) ++alive;
    EXPECT_EQ(alive, c.stepsAlive) << c.fadeTime;
    EXPECT_EQ(d.phase, MoverDisturbance::Ended);
  }
  // An ended record does nothing.
  Owner owner;
  MoverDisturbance fresh;
  MoverList none;
  EXPECT_FALSE(fresh.Update(owner.settings, none, 0.1f));
}

TEST(TimelineDisturbance, KeyedFormRoundTripsWithTheFadeRateAfterTheFrame) {
  World w;
  ASSERT_TRUE(w.snapshot.AddDisturbance({3, 1, 4}, {1, 0, 1}));
  MoverDisturbance& d = w.snapshot.disturbances[0];
  d.fadeRate = 0.625f;
  d.strength = 0.75f;
  std::vector<uint8_t> bytes(4096, 0);
  {
    BitWriter writer;
    writer.Init(0);
    BitBufferView view{bytes.data(), 4096};
    writer.AttachBuffer(&view, 0, 4096 * 8);
    d.Write(&writer);
    EXPECT_EQ(writer.BitsWritten(), 96 + 8 * 32 + 512 + 2 * 32);
    writer.ReleaseErrorText();
  }
  float fadeRate = 0.0f;
  std::memcpy(&fadeRate, bytes.data() + (96 + 8 * 32 + 512) / 8, 4);
  EXPECT_FLOAT_EQ(fadeRate, 0.625f);

  // The whole snapshot with its disturbances, in hashed tags.
  std::fill(bytes.begin(), bytes.end(), 0);
  BitWriter writer;
  writer.Init(1);
  BitBufferView view{bytes.data(), 4096};
  writer.AttachBuffer(&view, 0, 4096 * 8);
  w.snapshot.Write(&writer);
  ASSERT_FALSE(writer.errorFlag);
  BitReader reader;
  reader.Init(1);
  ConstBitBufferView in{bytes.data(), 4096};
  reader.AttachBuffer(&in, 0, writer.BitsWritten());
  TimelineSnapshot back;
  ASSERT_TRUE(back.Read(&reader));
  ASSERT_EQ(back.disturbances.size(), 1u);
  EXPECT_TRUE(back.disturbances[0] == d);
  // A count the stream cannot hold is refused before anything is sized.
  std::fill(bytes.begin(), bytes.end(), 0);
  BitWriter bad;
  bad.Init(0);
  BitBufferView badView{bytes.data(), 4096};
  bad.AttachBuffer(&badView, 0, 4096 * 8);
  for (int32_t v : {0, 0, 0, 1000000}) bad.WriteInt32(FieldKey::Make(1), 32, v);
  BitReader badReader;
  badReader.Init(0);
  ConstBitBufferView badIn{bytes.data(), 4096};
  badReader.AttachBuffer(&badIn, 0, bad.BitsWritten());
  TimelineSnapshot refused;
  EXPECT_FALSE(refused.Read(&badReader));
  EXPECT_TRUE(refused.disturbances.empty());
  writer.ReleaseErrorText();
  reader.ReleaseErrorText();
  bad.ReleaseErrorText();
  badReader.ReleaseErrorText();
}

}  // namespace
}  // namespace engine
