#include "render/scenedraw/gpu_particle_pool.h"
#include "tests/support/gpu_particle_records.h"
#include "tests/support/validated_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

namespace gpu = platform::gpu;

class GpuParticlePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = engine::testing::MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    engine::testing::ExpectNoValidationMessages(device.get());
  }
  // One frame: the spawn (if any) queued, the pool stepped.
  void Frame(GpuParticlePool& pool, const GpuParticleSpawn* spawn, float dt, const Float3& gravity) {
    if (spawn != nullptr) pool.Queue(*spawn);
    ASSERT_TRUE(device->BeginFrame());
    ASSERT_TRUE(pool.Simulate(dt, gravity));
    ASSERT_TRUE(device->EndFrame());
  }
  // Inside a frame: `target` cleared, then the pool drawn over it.
  void ClearAndDraw(GpuParticlePool& pool, gpu::Image* target, const Matrix4& viewProjection) {
    gpu::PassDesc clear;
    clear.colours[0] = target;
    clear.colourCount = 1;
    clear.clearColour = true;
    ASSERT_TRUE(device->BeginPass(clear));
    device->EndPass();
    ASSERT_TRUE(pool.Draw(target, nullptr, viewProjection, Matrix4::Identity()));
  }
  // The pool drawn in a frame of its own over a cleared RGBA8 image of
  // ViewSize square, seen through an orthographic view of 10 x 10 units
  // round (0, 2): the image's pixels (none when the device refuses).
  static constexpr int32_t ViewSize = 64;
  std::vector<uint8_t> DrawRoundTwo(GpuParticlePool& pool) {
    std::vector<uint8_t> pixels;
    gpu::Image* target =
        device->CreateImage(gpu::Format::Rgba8, ViewSize, ViewSize, 1, gpu::Sampled | gpu::ColourTarget);
    Matrix4 viewProjection = Matrix4::Identity();
    viewProjection.m[0][0] = 0.2f, viewProjection.m[1][1] = 0.2f, viewProjection.m[2][2] = 0.0f;
    viewProjection.m[3][1] = -0.4f, viewProjection.m[3][2] = 0.5f;
    if (target != nullptr && device->BeginFrame()) {
      ClearAndDraw(pool, target, viewProjection);
      if (!device->EndFrame() || !device->ReadPixels(target, &pixels)) pixels.clear();
    }
    device->DestroyImage(target);
    return pixels;
  }
  std::unique_ptr<gpu::Device> device;
};

// A steady emitter: once a lifetime has passed, the count read back holds
// rate x lifetime particles, within one frame's emission, frame after
// frame; a pool too small for that holds exactly its capacity, and gives
// every slot back once the particles have run out.
TEST_F(GpuParticlePoolTest, TheLiveCountReadBackFollowsRateAndLifetime) {
  constexpr float Step = 1.0f / 60.0f;
  constexpr int32_t PerFrame = 10;  // 600 a second
  struct Case {
    int32_t capacity;
    float lifetime;
    int32_t expected;
  };
  for (const Case& c : {Case{4096, 0.5f, 300}, Case{4096, 1.25f, 750}, Case{200, 1.0f, 200}}) {
    GpuParticlePool pool(device.get(), c.capacity);
    ASSERT_TRUE(pool.Ready());
    engine::testing::GpuEmitterRecord record;
    record.lifetimeMin = record.lifetimeMax = c.lifetime;
    record.spread = 0.5f;
    ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{}));
    GpuParticleSpawn spawn = engine::testing::EmitterSpawn(PerFrame, Float3{0.0f, 1.0f, 0.0f}, 1.0f);
    const int32_t settle = static_cast<int32_t>(c.lifetime / Step) + 2;
    for (int32_t f = 0; f < settle; ++f) Frame(pool, &spawn, Step, Float3{});
    for (int32_t f = 0; f < 30; ++f) {
      Frame(pool, &spawn, Step, Float3{});
      EXPECT_NEAR(pool.LiveCount(), c.expected, PerFrame) << c.capacity << " " << c.lifetime << " frame " << f;
      EXPECT_LE(pool.LiveCount(), c.capacity);
    }
    // No more spawns: all die, and the free list takes them all back.
    for (int32_t f = 0; f < settle + 1; ++f) Frame(pool, nullptr, Step, Float3{});
    EXPECT_EQ(pool.LiveCount(), 0);
    spawn.words[2] = static_cast<uint32_t>(c.capacity);
    Frame(pool, &spawn, Step, Float3{});
    // The count is read back once the frame has finished: by the time its
    // frame context comes round again.
    for (int32_t f = 0; f < gpu::FramesInFlight; ++f) Frame(pool, nullptr, Step, Float3{});
    EXPECT_EQ(pool.LiveCount(), c.capacity) << "every slot came back";
  }
}

// A burst thrown up with a spread: after one second its mean height is the
// closed form's within 2%, and its quads are drawn where it is.
TEST_F(GpuParticlePoolTest, ABurstFallsByItsVelocityAndGravityAndIsDrawn) {
  constexpr float Step = 1.0f / 60.0f;
  constexpr int32_t Frames = 60;
  GpuParticlePool pool(device.get(), 4096);
  ASSERT_TRUE(pool.Ready());
  // Thrown up at 5 with a spread of 1, lasting long; the world's pull on
  // top of the emitter's.
  engine::testing::GpuEmitterRecord record;
  record.lifetimeMin = record.lifetimeMax = 10.0f;
  record.spread = 1.0f;
  record.sizeMin = record.sizeMax = 0.05f;
  record.force = Float3{0.0f, -4.81f, 0.0f};
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{0.0f, 2.0f, 0.0f}));
  const GpuParticleSpawn burst = engine::testing::EmitterSpawn(2000, Float3{0.0f, 1.0f, 0.0f}, 5.0f, 1234);
  const Float3 gravity{0.0f, -5.0f, 0.0f};
  Frame(pool, &burst, Step, gravity);
  for (int32_t f = 1; f < Frames; ++f) Frame(pool, nullptr, Step, gravity);
  const std::vector<Float3> positions = pool.LivePositions();
  ASSERT_EQ(positions.size(), 2000u);
  double sum = 0.0;
  for (const Float3& p : positions) sum += p.y;
  const double t = Frames * static_cast<double>(Step);
  const double expected = 2.0 + 5.0 * t - 0.5 * 9.81 * t * t;
  EXPECT_NEAR(sum / 2000.0, expected, 0.02 * expected);

  // Seen round (0, 2): the burst, within about a unit of its mean, lights
  // the middle, not the corners.
  constexpr int32_t Size = ViewSize;
  const std::vector<uint8_t> pixels = DrawRoundTwo(pool);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  auto red = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y * Size + x) * 4]; };
  EXPECT_GT(red(Size / 2, Size / 2), 0);
  for (int32_t corner : {0, Size - 1}) {
    EXPECT_EQ(red(corner, corner), 0);
    EXPECT_EQ(red(corner, Size - 1 - corner), 0);
  }
}

// The draws lay particles 64 to an instance, sized before the simulation
// from the list it reads: a list slot past the survivors' count (a slot
// a particle that died held, still naming it) draws nothing. A burst on
// the left dies; one particle spawned on the right lives on: only the
// right is lit.
TEST_F(GpuParticlePoolTest, ADeadParticlesListSlotPastTheCountDrawsNothing) {
  constexpr float Step = 1.0f / 60.0f;
  GpuParticlePool pool(device.get(), 4096);
  ASSERT_TRUE(pool.Ready());
  engine::testing::GpuEmitterRecord record;
  record.lifetimeMin = record.lifetimeMax = 0.05f;
  record.sizeMin = record.sizeMax = 0.3f;
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{-3.0f, 2.0f, 0.0f}));
  const GpuParticleSpawn burst = engine::testing::EmitterSpawn(200, Float3{0.0f, 1.0f, 0.0f}, 0.0f);
  Frame(pool, &burst, Step, Float3{});
  for (int32_t f = 0; f < 8; ++f) Frame(pool, nullptr, Step, Float3{});
  record.lifetimeMin = record.lifetimeMax = 10.0f;
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{3.0f, 2.0f, 0.0f}));
  const GpuParticleSpawn one = engine::testing::EmitterSpawn(1, Float3{0.0f, 1.0f, 0.0f}, 0.0f);
  Frame(pool, &one, Step, Float3{});
  for (int32_t f = 0; f < gpu::FramesInFlight; ++f) Frame(pool, nullptr, Step, Float3{});
  ASSERT_EQ(pool.LiveCount(), 1);

  constexpr int32_t Size = ViewSize;
  const std::vector<uint8_t> pixels = DrawRoundTwo(pool);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  int32_t left = 0, right = 0;
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      if (pixels[static_cast<size_t>(y * Size + x) * 4] == 0) continue;
      ++(x < Size / 2 ? left : right);
    }
  }
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 0);
}

// A sorted emitter's particles, spread in depth, are keyed by their depth
// through the view and sorted on the device farthest first: the sorted
// draw's order read back falls in depth, holds every live particle once,
// and each key is its particle's depth.
TEST_F(GpuParticlePoolTest, ASortedEmitterIsDrawnBackToFront) {
  constexpr float Step = 1.0f / 60.0f;
  GpuParticlePool pool(device.get(), 4096);
  ASSERT_TRUE(pool.Ready());
  engine::testing::GpuEmitterRecord record;
  record.lifetimeMin = record.lifetimeMax = 10.0f;
  record.spread = 4.0f;
  record.sizeMin = record.sizeMax = 0.25f;
  record.drawBits = GpuParticleDrawSorted;
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{}));
  const GpuParticleSpawn burst = engine::testing::EmitterSpawn(300, Float3{0.0f, 0.0f, 1.0f}, 0.5f, 99);
  // An orthographic view down z: depth 0.05 z + 0.5 over z in [-10, 10].
  Matrix4 viewProjection = Matrix4::Identity();
  viewProjection.m[0][0] = 0.1f, viewProjection.m[1][1] = 0.1f, viewProjection.m[2][2] = 0.05f;
  viewProjection.m[3][2] = 0.5f;
  for (int32_t f = 0; f < 20; ++f) {
    if (f == 0) pool.Queue(burst);
    ASSERT_TRUE(device->BeginFrame());
    ASSERT_TRUE(pool.Simulate(Step, Float3{}, viewProjection));
    ASSERT_TRUE(device->EndFrame());
  }
  const std::vector<GpuParticlePool::LiveParticle> live = pool.LiveParticles();
  const std::vector<GpuParticlePool::SortedEntry> order = pool.SortedOrder();
  ASSERT_EQ(live.size(), 300u);
  ASSERT_EQ(order.size(), live.size());
  std::vector<float> depthOf(4096, -1.0f);
  for (const GpuParticlePool::LiveParticle& p : live) depthOf[static_cast<size_t>(p.slot)] = 0.05f * p.position.z + 0.5f;
  std::vector<bool> seen(4096, false);
  for (size_t i = 0; i < order.size(); ++i) {
    const size_t slot = static_cast<size_t>(order[i].slot);
    ASSERT_LT(slot, depthOf.size());
    EXPECT_FALSE(seen[slot]) << i;
    seen[slot] = true;
    EXPECT_NEAR(order[i].depth, depthOf[slot], 1e-4f) << i;
    if (i > 0) {
      EXPECT_GE(order[i - 1].depth, order[i].depth) << "drawn back to front at " << i;
    }
  }
  EXPECT_GT(order.front().depth, order.back().depth + 0.05f) << "the burst is spread in depth";
}

// More sorted particles than the keys of a small pool would hold: every
// one is keyed, sorted and drawn, each lighting its own pixel of the frame.
TEST_F(GpuParticlePoolTest, TenThousandSortedParticlesAreAllDrawn) {
  constexpr float Step = 1.0f / 60.0f;
  constexpr int32_t Count = 10000;
  constexpr int32_t Size = 512;
  GpuParticlePool pool(device.get(), Count + 2000);
  ASSERT_TRUE(pool.Ready());
  engine::testing::GpuEmitterRecord record;
  record.lifetimeMin = record.lifetimeMax = 10.0f;
  record.spread = 4.0f;
  // A pixel and a half across: the quad covers the pixel its middle is in.
  record.sizeMin = record.sizeMax = 1.5f * 4.0f / Size;
  record.drawBits = GpuParticleDrawSorted;
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{}));
  const GpuParticleSpawn burst = engine::testing::EmitterSpawn(Count, Float3{0.0f, 0.0f, 1.0f}, 0.5f, 7);
  // Orthographic, 4 x 4 units round the origin, depth 0.05 z + 0.5.
  Matrix4 viewProjection = Matrix4::Identity();
  viewProjection.m[0][0] = 0.5f, viewProjection.m[1][1] = 0.5f, viewProjection.m[2][2] = 0.05f;
  viewProjection.m[3][2] = 0.5f;
  gpu::Image* target = device->CreateImage(gpu::Format::Rgba8, Size, Size, 1, gpu::Sampled | gpu::ColourTarget);
  ASSERT_NE(target, nullptr);
  for (int32_t f = 0; f < 20; ++f) {
    if (f == 0) pool.Queue(burst);
    ASSERT_TRUE(device->BeginFrame());
    ASSERT_TRUE(pool.Simulate(Step, Float3{}, viewProjection));
    if (f == 19) ClearAndDraw(pool, target, viewProjection);
    ASSERT_TRUE(device->EndFrame());
  }
  const std::vector<GpuParticlePool::LiveParticle> live = pool.LiveParticles();
  ASSERT_EQ(live.size(), static_cast<size_t>(Count));
  EXPECT_EQ(pool.SortedOrder().size(), live.size());
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(device->ReadPixels(target, &pixels));
  int32_t inView = 0, dark = 0;
  for (const GpuParticlePool::LiveParticle& p : live) {
    const int32_t x = static_cast<int32_t>((p.position.x * 0.5f * 0.5f + 0.5f) * Size);
    const int32_t y = static_cast<int32_t>((0.5f - p.position.y * 0.5f * 0.5f) * Size);
    if (x < 0 || y < 0 || x >= Size || y >= Size) continue;
    ++inView;
    if (pixels[static_cast<size_t>(y * Size + x) * 4] < 200) ++dark;
  }
  EXPECT_GT(inView, Count * 9 / 10);
  EXPECT_EQ(dark, 0) << "particles not drawn, of " << inView;
  device->DestroyImage(target);
}

// The soft switch reaches the draw: a particle just in front of the scene
// (a fifth of its width away) is faded to about a fifth where a particle
// of an emitter that is not soft is drawn in full; one behind the scene
// is not drawn at all.
TEST_F(GpuParticlePoolTest, ASoftEmitterFadesNearTheSceneBehindIt) {
  constexpr int32_t Size = 32;
  // Orthographic down z: depth 0.05 z + 0.5; the scene a plane at z 0.2.
  Matrix4 viewProjection = Matrix4::Identity();
  viewProjection.m[0][0] = 0.1f, viewProjection.m[1][1] = 0.1f, viewProjection.m[2][2] = 0.05f;
  viewProjection.m[3][2] = 0.5f;
  gpu::Image* depth = device->CreateImage(gpu::Format::Depth32, Size, Size, 1, gpu::Sampled | gpu::DepthTarget);
  gpu::Image* target = device->CreateImage(gpu::Format::Rgba8, Size, Size, 1, gpu::Sampled | gpu::ColourTarget);
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(target, nullptr);
  auto centreRed = [&](uint32_t drawBits, float z) {
    GpuParticlePool pool(device.get(), 64);
    EXPECT_TRUE(pool.Ready());
    engine::testing::GpuEmitterRecord record;
    record.lifetimeMin = record.lifetimeMax = 10.0f;
    record.sizeMin = record.sizeMax = 0.5f;
    record.drawBits = drawBits;
    EXPECT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{0.0f, 0.0f, z}));
    pool.Queue(engine::testing::EmitterSpawn(1, Float3{0.0f, 0.0f, 1.0f}, 0.0f));
    EXPECT_TRUE(device->BeginFrame());
    EXPECT_TRUE(pool.Simulate(1.0f / 60.0f, Float3{}, viewProjection));
    gpu::PassDesc clear;
    clear.colours[0] = target;
    clear.colourCount = 1;
    clear.clearColour = true;
    clear.depth = depth;
    clear.clearDepth = true;
    clear.depthValue = 0.05f * 0.2f + 0.5f;
    EXPECT_TRUE(device->BeginPass(clear));
    device->EndPass();
    EXPECT_TRUE(pool.Draw(target, depth, viewProjection, Matrix4::Identity(), viewProjection));
    EXPECT_TRUE(device->EndFrame());
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(device->ReadPixels(target, &pixels));
    return pixels.empty() ? -1 : static_cast<int32_t>(pixels[static_cast<size_t>((Size / 2) * Size + Size / 2) * 4]);
  };
  EXPECT_GE(centreRed(0, 0.0f), 250);
  EXPECT_NEAR(centreRed(GpuParticleDrawSoft, 0.0f), 51, 8);
  EXPECT_EQ(centreRed(GpuParticleDrawSoft, 0.5f), 0) << "behind the scene";
  EXPECT_EQ(centreRed(0, 0.5f), 0) << "behind the scene";
  device->DestroyImage(depth);
  device->DestroyImage(target);
}

// The reaches the effects' reduced layer is bounded by: every live
// particle's quad lies inside one of them, frame after frame, for records
// of each start shape thrown with a spread, pulled by a force and the
// world, slowed by drag and sped up by their curve, in steps of changing
// length; once the last particle has died they are gone. A record whose
// numbers are not finite may put a particle anywhere: the whole view for
// as long as its particles may live.
TEST_F(GpuParticlePoolTest, EveryLiveParticleLiesInsideThePoolsReaches) {
  using engine::testing::GpuEmitterRecord;
  struct Case {
    const char* name;
    GpuEmitterRecord record;
    bool raised = false;  // the record uploaded again mid-life, pulling harder and faster
  };
  std::vector<Case> cases;
  GpuEmitterRecord base;
  base.lifetimeMin = 0.3f, base.lifetimeMax = 0.8f;
  base.speedMin = 1.0f, base.speedMax = 3.0f;
  base.spread = 1.5f;
  base.sizeMin = 0.05f, base.sizeMax = 0.2f;
  base.force = Float3{0.5f, -6.0f, 0.0f};
  base.drag = 0.5f;
  cases.push_back({"a point", base});
  GpuEmitterRecord shell = base;
  shell.shape = 1, shell.shellRadii[0] = 0.5f, shell.shellRadii[1] = 2.0f;
  cases.push_back({"a shell", shell});
  GpuEmitterRecord box = base;
  box.shape = 2, box.boxHalf = Float3{3.0f, 0.2f, 1.0f};
  cases.push_back({"a box", box});
  GpuEmitterRecord disc = base;
  disc.shape = 3, disc.discRadius = 1.5f, disc.cone = 0.7f;
  cases.push_back({"a disc", disc});
  GpuEmitterRecord curved = base;
  curved.spread = 0.0f, curved.force = Float3{}, curved.drag = 0.0f, curved.speedCurve = 3.0f;
  cases.push_back({"a point sped up by its curve", curved});
  cases.push_back({"a point whose record pulls harder mid-life", base, true});
  const Float3 place{2.0f, 1.0f, -3.0f};
  const Float3 gravity{0.0f, -3.0f, 1.0f};
  for (const Case& c : cases) {
    GpuParticlePool pool(device.get(), 4096);
    ASSERT_TRUE(pool.Ready());
    ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, c.record, place));
    int32_t checked = 0;
    for (int32_t f = 0; f < 90; ++f) {
      const GpuParticleSpawn spawn =
          engine::testing::EmitterSpawn(40, Float3{0.0f, 1.0f, 0.0f}, 0.0f, 17u + static_cast<uint32_t>(f));
      // Steps from a sixtieth to a tenth of a second.
      const float step = (f % 3 == 0) ? 0.1f : 1.0f / 60.0f;
      if (c.raised && f == 20) {
        GpuEmitterRecord raised = c.record;
        raised.force = Float3{10.0f, -200.0f, 0.0f};
        raised.speedCurve = 3.0f;
        raised.drag = 0.0f;
        ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, raised, place));
      }
      // The raised record spawns nothing after its upload: its reaches are
      // all of particles started before it.
      Frame(pool, f < (c.raised ? 20 : 30) ? &spawn : nullptr, step, gravity);
      EXPECT_FALSE(pool.ReachesWhole()) << c.name;
      std::vector<EffectReach> reaches;
      pool.AddReaches(&reaches);
      const std::vector<GpuParticlePool::LiveParticle> live = pool.LiveParticles();
      if (!live.empty()) {
        EXPECT_FALSE(reaches.empty()) << c.name << " frame " << f;
      }
      for (const GpuParticlePool::LiveParticle& p : live) {
        bool inside = false;
        for (const EffectReach& reach : reaches) {
          // The distance from the reach's segment.
          const Float3 axis = reach.points[1] - reach.points[0];
          const Float3 from = p.position - reach.points[0];
          const float axisSquared = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
          const float along =
              axisSquared > 0.0f
                  ? std::clamp((from.x * axis.x + from.y * axis.y + from.z * axis.z) / axisSquared, 0.0f, 1.0f)
                  : 0.0f;
          const Float3 d = from - axis * along;
          const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
          inside = inside || distance + std::sqrt(2.0f) * std::fabs(p.halfSize) <= reach.radius * 1.0001f + 1e-4f;
        }
        EXPECT_TRUE(inside) << c.name << " frame " << f << ": a particle at (" << p.position.x << ", "
                            << p.position.y << ", " << p.position.z << ") of age " << p.age;
        ++checked;
        if (!inside) break;
      }
    }
    EXPECT_GT(checked, 1000) << c.name;
    EXPECT_EQ(pool.LiveCount(), 0) << c.name;
    std::vector<EffectReach> left;
    pool.AddReaches(&left);
    EXPECT_TRUE(left.empty()) << c.name << ": the reaches of particles all dead";
  }

  GpuParticlePool pool(device.get(), 64);
  ASSERT_TRUE(pool.Ready());
  GpuEmitterRecord broken = base;
  broken.force = Float3{std::nanf(""), 0.0f, 0.0f};
  broken.lifetimeMin = broken.lifetimeMax = 0.5f;
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, broken, place));
  const GpuParticleSpawn spawn = engine::testing::EmitterSpawn(4, Float3{0.0f, 1.0f, 0.0f}, 0.0f);
  Frame(pool, &spawn, 0.1f, Float3{});
  EXPECT_TRUE(pool.ReachesWhole());
  for (int32_t f = 0; f < 5; ++f) Frame(pool, nullptr, 0.1f, Float3{});
  EXPECT_FALSE(pool.ReachesWhole()) << "its particles have all died";
}

// The reaches are no wider than the particles can go: sparks thrown slowly
// and falling by their force and the world's, spawned every frame, lie in
// a ball as wide as their fastest start carries them in their longest life,
// swept along the fall at most as far as the pull takes them in it (not a
// ball as wide as the fall, nor one that keeps growing after the first
// sparks have died).
TEST_F(GpuParticlePoolTest, ReachesHoldWhatTheSpawnsCanCover) {
  engine::testing::GpuEmitterRecord sparks;
  sparks.lifetimeMin = 0.3f, sparks.lifetimeMax = 0.45f;
  sparks.speedMin = 0.2f, sparks.speedMax = 0.6f;
  sparks.spread = 1.0f;
  sparks.sizeMin = 0.02f, sparks.sizeMax = 0.03f;
  sparks.force = Float3{0.0f, -9.81f, 0.0f};
  const Float3 place{10.9f, 2.7f, 6.0f};
  const Float3 gravity{0.0f, -9.81f, 0.0f};
  GpuParticlePool pool(device.get(), 4096);
  ASSERT_TRUE(pool.Ready());
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, sparks, place));
  const float life = 0.45f * 1.001f;
  const float widest = (sparks.speedMax + sparks.spread) * life + std::sqrt(2.0f) * sparks.sizeMax + 1e-3f;
  const float fall = 0.5f * 19.62f * life * life + 1e-3f;
  for (int32_t f = 0; f < 60; ++f) {
    const GpuParticleSpawn spawn =
        engine::testing::EmitterSpawn(8, Float3{0.0f, 1.0f, 0.0f}, 0.0f, 5u + static_cast<uint32_t>(f));
    Frame(pool, &spawn, 1.0f / 30.0f, gravity);
    std::vector<EffectReach> reaches;
    pool.AddReaches(&reaches);
    ASSERT_FALSE(reaches.empty());
    for (const EffectReach& reach : reaches) {
      EXPECT_LE(reach.radius, widest) << "frame " << f;
      EXPECT_NEAR(reach.points[0].y, place.y, 1e-4f) << "frame " << f;
      EXPECT_LE(place.y - reach.points[1].y, fall) << "frame " << f;
      EXPECT_GE(place.y - reach.points[1].y, 0.0f) << "frame " << f << ": the fall goes down";
      EXPECT_NEAR(reach.points[1].x, place.x, 1e-4f) << "frame " << f;
    }
  }
}

}  // namespace
}  // namespace engine
