#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/jobs/core_job.h"
#include "physics/physics_module.h"
#include "platform/physics/physics_engine.h"
#include "script/bitstream/bit_stream.h"
#include "world/timeline/channel_hub_job.h"
#include "world/timeline/channel_loop.h"
#include "world/timeline/timeline_natives.h"

namespace engine {
namespace {

// --- Turn rate tracker ----------------------------------------------------------

TEST(TimelineSupport, TurnRateTrackerKeepsSmallMovesAndZeroesParallelLines) {
  TurnRateTracker tracker;
  tracker.lastPosition = {0.0f, 0.0f, 0.0f};
  tracker.lastSample = {0.0f, 0.0f, 0.0f};
  tracker.turnRate = 0.5f;
  tracker.turnRadius = 3.0f;

  // Below minMove: the rate stays, only the sample follows.
  tracker.Step({0.05f, 0.0f, 0.0f}, 0.1f);
  EXPECT_FLOAT_EQ(tracker.turnRate, 0.5f);
  EXPECT_FLOAT_EQ(tracker.turnRadius, 3.0f);
  EXPECT_FLOAT_EQ(tracker.lastSample.x, 0.05f);
  EXPECT_FLOAT_EQ(tracker.lastPosition.x, 0.0f);

  // The two lines run parallel: rate and radius go to 0, the last position
  // and direction stay.
  tracker.Step({1.0f, 0.0f, 1.0f}, 0.1f);
  EXPECT_EQ(tracker.turnRate, 0.0f);
  EXPECT_EQ(tracker.turnRadius, 0.0f);
  EXPECT_FLOAT_EQ(tracker.lastPosition.x, 0.0f);
  EXPECT_FLOAT_EQ(tracker.lastDirection.z, 1.0f);
}

TEST(TimelineSupport, TurnRateTrackerMeasuresATurnAndKeepsItWithoutDelta) {
  TurnRateTracker tracker;
  tracker.lastPosition = {0.0f, 0.0f, 0.0f};
  tracker.lastSample = {0.0f, 0.0f, 0.0f};
  tracker.Step({0.5f, 0.0f, 1.0f}, 0.5f);
  // Centre at (-2.5, 0): radius 2.5, turning the negative way.
  EXPECT_NEAR(tracker.turnRadius, -2.5f, 1e-4f);
  const float speed = std::sqrt(1.25f) / 0.5f;
  EXPECT_NEAR(tracker.turnRate, 0.7f * (speed / -2.5f), 1e-4f);
  EXPECT_FLOAT_EQ(tracker.lastDirection.x, 0.5f);
  EXPECT_FLOAT_EQ(tracker.lastPosition.z, 1.0f);

  // A frame delta of 0 leaves the rate as it was.
  const float rate = tracker.turnRate;
  TurnRateTracker second;
  second.lastPosition = {0.0f, 0.0f, 0.0f};
  second.lastSample = {0.0f, 0.0f, 0.0f};
  second.turnRate = rate;
  second.Step({0.5f, 0.0f, 1.0f}, 0.0f);
  EXPECT_FLOAT_EQ(second.turnRate, rate);
  EXPECT_TRUE(std::isfinite(second.turnRate));
}

// --- Budgeted scene query ---------------------------------------------------------

std::vector<void*> Objects(int n) {
  static int storage[64];
  std::vector<void*> out;
  for (int i = 0; i < n; ++i) out.push_back(&storage[i]);
  return out;
}

TEST(TimelineSupport, BudgetedQueryKeepsTheFirstThePriorityAndEveryDth) {
  struct Case {
    int results;
    int32_t always;
    int32_t spread;
    int32_t counter;
    size_t kept;
  };
  const Case cases[] = {
      {3, 3, 15, 0, 3},   // no more than always: all kept
      {2, 3, 15, 5, 2},
      {33, 3, 15, 0, 18},  // d = 2: 3 first, then 15 of the even ones
      {33, 3, 15, 1, 18},
      {10, 3, 1, 0, 4},    // d = 7: 0, 1, 2 and 7
      {10, 3, 0, 0, 4},    // a spread below 1 counts as 1
      {10, 3, -4, 7, 4},
      {10, INT32_MAX, 15, 0, 10},  // counts a script set at the top of the range
      {10, 3, INT32_MAX, 0, 10},
      {10, INT32_MAX, INT32_MAX, 0, 10},
  };
  for (const Case& c : cases) {
    BudgetedSceneQuery query;
    query.alwaysCount = c.always;
    query.spreadCount = c.spread;
    query.queryCounter = c.counter;
    std::vector<void*> out;
    query.Select(Objects(c.results), &out);
    EXPECT_EQ(out.size(), c.kept) << c.results << " " << c.spread << " " << c.counter;
  }
  // A priority object is kept off the spread, the order stays.
  BudgetedSceneQuery query;
  const std::vector<void*> results = Objects(33);
  query.priorityObjects.push_back(results[4]);
  std::vector<void*> out;
  query.Run();  // counter 1: the odd ones
  query.Select(results, &out);
  ASSERT_EQ(out.size(), 19u);
  EXPECT_EQ(out[3], results[3]);
  EXPECT_EQ(out[4], results[4]);
  EXPECT_EQ(out[5], results[5]);
}

// --- Height source -------------------------------------------------------------

float One(const ScriptRef&, float) { return 1.0f; }

TEST(TimelineSupport, HeightSourceStepsItsStrengthAndOrigin) {
  HeightSource source;
  source.targetStrength = 2.0f;
  source.Step(nullptr);
  EXPECT_EQ(source.valid, 0);
  EXPECT_EQ(source.strength, 0.0f);
  const Matrix4 at = Matrix4::Identity();
  source.Step(&at);
  EXPECT_EQ(source.valid, 1);
  EXPECT_FLOAT_EQ(source.strength, 1.0f);
  // Without live profile curves nothing is raised.
  Float3 p{0.0f, -3.0f, 0.0f};
  source.Raise(&p, &One);
  EXPECT_FLOAT_EQ(p.y, -3.0f);
}

// --- Sight probe ------------------------------------------------------------------

class SightProbe : public ::testing::Test {
 protected:
  SightProbe() : world(phx::WorldDesc{}, phx::WorldVersion), query(&world) {}
  ~SightProbe() override {
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
  // A body whose owner is told apart by its address only.
  ScriptObject* Place(const Float3& at, float radius) {
    phx::Body* body = phx::AddStaticSphere(&world, at, radius);
    body->ownerObject = reinterpret_cast<ScriptObject*>(&tags[world.bodies.size()]);
    return body->ownerObject;
  }
  phx::World world;
  phx::QueryWorld query;
  int tags[16] = {};
};

TEST_F(SightProbe, FindsTheFirstBodyInRadiusConeAndSight) {
  SightProbeJob probe;
  probe.radius = 10.0f;
  const Float3 p{0, 0, 0}, ahead{0, 0, 1};
  EXPECT_EQ(probe.FindFrom(&query, p, ahead), nullptr) << "nothing found reports null";

  ScriptObject* self = Place(p, 0.5f);
  EXPECT_EQ(probe.FindFrom(&query, p, ahead), nullptr) << "a body at the probe's position is not found";
  ScriptObject* behind = Place({0, 0, -5}, 0.5f);
  // No cone at 0 or below: the body behind is found.
  probe.checkLineOfSight = 0;
  for (float angle : {0.0f, -1.0f}) {
    probe.coneAngle = angle;
    EXPECT_EQ(probe.FindFrom(&query, p, ahead), behind);
  }
  probe.coneAngle = 45.0f;
  EXPECT_EQ(probe.FindFrom(&query, p, ahead), nullptr) << "outside the cone";
  ScriptObject* far = Place({0, 0, 8}, 0.5f);
  EXPECT_EQ(probe.FindFrom(&query, p, ahead), far);
  probe.radius = -10.0f;
  EXPECT_EQ(probe.FindFrom(&query, p, ahead), far) << "a negative radius spans the same box";
  probe.radius = 10.0f;

  // Sight: a body in front of the far one hides it; the next in order is
  // tried and itself found.
  probe.checkLineOfSight = 1;
  EXPECT_EQ(probe.FindFrom(&query, {0, 0, 0.6f}, ahead), far);
  ScriptObject* near = Place({0, 0, 4}, 1.0f);
  EXPECT_EQ(probe.FindFrom(&query, {0, 0, 0.6f}, ahead), near) << "the far body is occluded";
  (void)self;
}

TEST_F(SightProbe, RegistersItsNodeOnce) {
  SightProbeJob probe;
  EXPECT_EQ(probe.node.queueWord & IndexedRegisteredBit, 0u);
  ASSERT_TRUE(probe.Register());
  const uint32_t word = probe.node.queueWord;
  EXPECT_NE(word & IndexedRegisteredBit, 0u);
  EXPECT_TRUE(probe.Register()) << "a second registration does nothing";
  EXPECT_EQ(probe.node.queueWord, word);
  // Without a watched entity the run finds nothing and asks to be dropped.
  probe.node.Run();
  EXPECT_NE(probe.node.queueWord & IndexedRemovalBit, 0u);
}

TEST_F(SightProbe, RunsAfterThePhysicsStep) {
  ASSERT_TRUE(PhysicsModule::InitCore(nullptr));
  JobNode* step = PhysicsModule::GetStepNode();
  ASSERT_NE(step, nullptr);
  SightProbeJob probe;
  ThreadPool queue("sight probe test", 0, 0, 16, -1, 0, false);
  step->Reset();
  probe.node.Reset();
  probe.node.Prepare();
  EXPECT_TRUE(queue.Submit(&probe.node));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "the probe waits for the step";
  EXPECT_TRUE(queue.Submit(step));
  EXPECT_TRUE(queue.WaitForNode(&probe.node));
  EXPECT_TRUE(step->IsCompleted());
  PhysicsModule::ShutdownCore(nullptr);
}

TEST_F(SightProbe, GroundSnapMovesByAtMostItsSpeedAndRepeatsWhenStill) {
  phx::AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
  GroundSnapComponent snap;
  Matrix4 high = Matrix4::Identity();
  high.m[3][1] = 5.0f;
  // 5 above the ground, 20 per second over 0.1 s: exactly 2 down.
  Matrix4 out = snap.Apply(high, 0.1f, &query);
  EXPECT_FLOAT_EQ(out.m[3][1], 3.0f);
  EXPECT_FLOAT_EQ(snap.snapOffset.y, -2.0f);
  // Not moved: the same offset again, without a probe (no world).
  out = snap.Apply(high, 0.1f, nullptr);
  EXPECT_FLOAT_EQ(out.m[3][1], 3.0f);

  Matrix4 near = Matrix4::Identity();
  near.m[3][1] = 0.5f;
  near.m[3][0] = 1.0f;
  out = snap.Apply(near, 0.1f, &query);
  EXPECT_NEAR(out.m[3][1], 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(out.m[3][0], 1.0f);
  // No ground below: no offset.
  Matrix4 moved = near;
  moved.m[3][0] = 2.0f;
  out = snap.Apply(moved, 0.1f, nullptr);
  EXPECT_FLOAT_EQ(out.m[3][1], 0.5f);
}

TEST_F(SightProbe, GroundSnapTiltOnASlopeDoesNotCompoundWhileStill) {
  // Ground rising by 0.5 per metre of z through the origin; the entity
  // stands on it facing +z.
  phx::AddStaticPlane(&world, {0, 0, 0}, Normalize(Float3{0, 1, -0.5f}));
  GroundSnapComponent snap;
  snap.alignToSlope = 1;
  const Matrix4 first = snap.Apply(Matrix4::Identity(), 0.1f, &query);
  const float pitch = std::atan(0.5f);
  EXPECT_NEAR(std::fabs(first.m[2][1]), std::sin(pitch), 1e-3f) << "tilted along the slope";
  // Its own matrix given back frame after frame (the entity does not move):
  // the tilt stays that of the slope.
  Matrix4 out = first;
  for (int frame = 0; frame < 5; ++frame) out = snap.Apply(out, 0.1f, &query);
  EXPECT_TRUE(out.NearlyEquals(first, 1e-5f));
  EXPECT_NEAR(std::fabs(out.m[2][1]), std::sin(pitch), 1e-3f);
}

// --- Script bit channel ---------------------------------------------------------

// The far side's listener: the values of each message as the channel reads them.
class ValueSink : public BitChannelSource {
 public:
  std::vector<std::vector<int32_t>> received;
  void WriteInitialState(BitWriter*) override {}
  void WriteUpdates(BitWriter*) override {}
  void Receive(BitReader* reader, bool) override {
    received.emplace_back();
    ScriptBitChannel::ReadValues(reader, &received.back());
  }
};

TEST(TimelineSupport, BitChannelRegistersOnlyWithAHub) {
  ASSERT_EQ(GetBitChannelHub(), nullptr);
  ScriptBitChannel channel;
  channel.Register("values");
  EXPECT_EQ(channel.registered, 0);
  channel.Unregister();
  EXPECT_EQ(channel.registered, 0);
}

TEST(TimelineSupport, BitChannelValuesPastTheFrameBufferAreLost) {
  ScriptBitChannel channel;
  int32_t fitted = 0;
  for (int i = 0; i < 400; ++i) {
    const int32_t bits = channel.Write(static_cast<uint32_t>(i));
    if (bits == 0) break;
    EXPECT_EQ(bits, 32);
    ++fitted;
  }
  EXPECT_EQ(fitted, ScriptBitChannel::PendingBytes * 8 / 32);
  EXPECT_EQ(channel.pendingBits, ScriptBitChannel::PendingBytes * 8);
  EXPECT_EQ(channel.Write(7u), 0);
  EXPECT_EQ(GetWriterErrorTextLength(), 0);

  // The frame's values leave in order; the pending bits start again.
  std::vector<uint8_t> bytes(2048, 0);
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, 0);
  channel.WriteUpdates(&writer);
  EXPECT_EQ(channel.pendingBits, 0);
  BitReader reader;
  reader.Init(0);
  ConstBitBufferView in{bytes.data(), static_cast<int32_t>(bytes.size())};
  reader.AttachBuffer(&in, 0, writer.cursorBit);
  std::vector<int32_t> values;
  ScriptBitChannel::ReadValues(&reader, &values);
  ASSERT_EQ(values.size(), static_cast<size_t>(fitted));
  for (int i = 0; i < fitted; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], i);

  // A writer without room gets its error flag; the values are dropped.
  ScriptBitChannel small;
  small.Write(1u);
  BitWriter tight;
  tight.Init(0);
  uint8_t two[2] = {};
  BitBufferView tightView{two, 2};
  tight.AttachBuffer(&tightView, 0, 0);
  small.WriteUpdates(&tight);
  EXPECT_NE(tight.errorFlag, 0);
  EXPECT_EQ(small.pendingBits, 0);
  ClearWriterErrorText();

  // An empty message reads as no values.
  BitReader empty;
  empty.Init(0);
  ConstBitBufferView none{bytes.data(), 0};
  empty.AttachBuffer(&none, 0, 0);
  values.clear();
  ScriptBitChannel::ReadValues(&empty, &values);
  EXPECT_TRUE(values.empty());

  // A message that ends inside a value keeps the values before it and says
  // why the rest went.
  BitReader cut;
  cut.Init(0);
  ConstBitBufferView part{bytes.data(), static_cast<int32_t>(bytes.size())};
  cut.AttachBuffer(&part, 0, 32 + 16);
  ClearReaderErrorText();
  values.clear();
  ScriptBitChannel::ReadValues(&cut, &values);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_NE(cut.errorFlag, 0);
  const std::string text = GetReaderErrorText();
  const size_t own = text.find("script bit channel");
  ASSERT_NE(own, std::string::npos);
  // The channel's text follows the reader's own, whole, at its fixed length.
  EXPECT_GT(own, 0u);
  EXPECT_EQ(text.size() - own, 284u);
  ClearReaderErrorText();
}

TEST(TimelineSupport, BitChannelValuesCrossTwoHubsInOrder) {
  ChannelLoop loop;
  ScriptBitChannel channel;
  ValueSink sink;
  loop.Local().RegisterChannel("values", &channel);
  loop.Remote().RegisterChannel("values", &sink);
  float now = 0.0f;
  for (int i = 0; i < 4; ++i, now += 1.0f) {
    loop.Run(now);
    loop.Deliver();
  }
  for (uint32_t v : {3u, 0xffffffffu, 42u}) channel.Write(v);
  for (int i = 0; i < 6; ++i, now += 1.0f) {
    loop.Run(now);
    loop.Deliver();
  }
  std::vector<int32_t> all;
  for (const auto& message : sink.received) all.insert(all.end(), message.begin(), message.end());
  EXPECT_EQ(all, (std::vector<int32_t>{3, -1, 42}));
  loop.Local().UnregisterChannel(&channel);
  loop.Remote().UnregisterChannel(&sink);
}

}  // namespace
}  // namespace engine
