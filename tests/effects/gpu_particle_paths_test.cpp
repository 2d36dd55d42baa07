// One emitter's values on the CPU particles and on the GPU device's pool,
// the GPU's records written by the effects' own table writers and handed on
// through the upload tables: the same live count, lifetimes within a step,
// the colour at half life and the size by its curve as the CPU reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/particle_params.h"
#include "effects/particles/upload_tables.h"
#include "effects/runtime/effect_instance.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "tests/support/effect_recorder.h"
#include "tests/support/gpu_particle_records.h"
#include "tests/support/validated_device.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;

constexpr float Step = 1.0f / 60.0f;
constexpr float Rate = 600.0f;
constexpr float Lifetime = 0.5f;
constexpr float SizeFactor = 1.5f;

// The frame's effects target, handing the effects a pool's handover as the
// scene renderer's effects pass does.
struct HandingTarget : EffectRecorder {
  GpuParticleWork* work = nullptr;
  GpuParticleWork* GpuParticles() override { return work; }
};

class GpuParticlePathsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    GetEmitterTable().Clear();
    SetEffectDrawTarget(nullptr);
    // The global system's resources made here would hold their size into
    // later tests, which start their own with other quality switches.
    GetGpuParticleSystem().OnDeviceDestroyed();
  }
};

TEST_F(GpuParticlePathsTest, OneEmitterOnTheCpuAndTheGpuAgrees) {
  std::unique_ptr<gpu::Device> device = engine::testing::MakeValidatedDevice();
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";

  // The stored blocks both paths take their values from: the rate, the
  // lifetime, the size by a curve from 1 to a quarter over the life (its
  // factor 1 + 0.5), the colour by a curve from red to blue.
  FloatCurveRef sizeCurve = FloatCurveRef::Adopt(new FloatCurve());
  sizeCurve->start = 0.0f, sizeCurve->length = 1.0f, sizeCurve->rate = 64.0f;
  for (int32_t i = 0; i < 64; ++i) sizeCurve->samples[i] = 1.0f - 0.75f * static_cast<float>(i) / 63.0f;
  ColorCurveRef colours = ColorCurveRef::Adopt(new ColorCurve());
  colours->rate = 256.0f;
  for (int32_t i = 0; i < 256; ++i) {
    const float f = static_cast<float>(i) / 255.0f;
    colours->entries[i] = Color{1.0f - f, 0.15f, f, 1.0f};
  }
  auto sizeBlock = [&](auto& stored) {
    stored.mode = 1;
    stored.curve.curve = sizeCurve;
    stored.curve.range = Float2{SizeFactor - 1.0f, SizeFactor - 1.0f};
  };
  auto colourBlock = [&](ColorOrCurve& stored) {
    stored.mode = 1;
    stored.curve = colours;
  };

  // The CPU path: its live count once a lifetime has passed.
  TimedEffectInstance owner;
  owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
  EmitterSettings settings;
  settings.emission.spawnRate.mode = 0;
  settings.emission.spawnRate.steady = FloatPair{Rate, Rate};
  settings.life.duration = Float2{Lifetime, Lifetime};
  sizeBlock(settings.life.rangeOrCurveC);
  settings.appearance.mode = 0;
  colourBlock(settings.appearance.flat.appearance.colorOrCurve);
  settings.ApplyStoredBlocks();
  EmitterInstance* cpu = CreateEmitterInstance(&owner, &settings, "cpu", nullptr, nullptr);
  ASSERT_NE(cpu, nullptr);
  cpu->Restart();
  EmitterTable& table = GetEmitterTable();
  table.RegisterPending();
  ParticleViewSet views;
  views.count = 1;
  int32_t cpuLive = 0;
  for (int32_t f = 0; f < 60; ++f) {
    table.UpdateSlot(cpu->tableSlot, views, Step, 0);
    cpuLive = cpu->particles.Count();
  }
  float cpuOldest = 0.0f;
  for (int32_t i = 0; i < cpu->particles.Count(); ++i) cpuOldest = std::max(cpuOldest, cpu->particles.At(i).age);
  EmitterInstance::Release(cpu);
  // The CPU's size at an age: its curve times the factor drawn at birth.
  RandomGenerator random;
  float birthSize = 0.0f, factor = 0.0f;
  ASSERT_TRUE(settings.size.AtBirth(random, &birthSize, &factor));
  auto cpuSize = [&](float u) { return SampleCurve(*settings.size.curve.Get(), u) * factor; };
  const Color halfLifeColour = settings.colour[0].At(0.5f);

  // The GPU path: the same blocks in the compact emitter, its records
  // written by the effects' writers into the program's tables.
  GpuEmitterDescriptor d;
  d.emission.choiceMode.mode = 0;
  d.emission.choiceMode.rateRange = FloatPair{Rate, Rate};
  d.life.duration = Float2{Lifetime, Lifetime};
  sizeBlock(d.life.rangeOrCurveC);
  colourBlock(d.mainSettings.colorOrCurve);
  d.shapeType = 1;
  d.BakeRunValues();
  ASSERT_TRUE(d.curveBlock.Allocate());
  ASSERT_TRUE(d.rampBlock.Allocate());
  ASSERT_TRUE(d.run.rowBlockB.Allocate());
  uint8_t constants[GpuEmitterConstantsSize];
  PackGpuEmitterConstants(constants, d, 1.0f, 0.0f);
  ASSERT_TRUE(d.curveBlock.Write(constants, sizeof(constants)));
  uint32_t ramp[256];
  BuildColorRamp(ramp, d);
  ASSERT_TRUE(d.rampBlock.Write(ramp, sizeof(ramp)));
  float curves[4][64];
  BuildCurveTables(curves, d);
  ASSERT_TRUE(d.run.rowBlockB.Write(curves, sizeof(curves)));
  ParamSlot state;
  ASSERT_TRUE(state.Allocate());
  const float record[16] = {0, 1, 0, 0, 0, 1, 0, 0};
  ASSERT_TRUE(state.Write(record, sizeof(record)));

  GpuParticlePool pool(device.get(), 4096);
  ASSERT_TRUE(pool.Ready());
  HandingTarget target;
  target.work = &pool.Work();
  SetEffectDrawTarget(&target);
  for (TableKind kind : {TableKind::F, TableKind::G, TableKind::H, TableKind::D}) GetParticleTable(kind).Upload();
  pool.TakeWork();

  GpuParticleSpawn spawn;
  spawn.words[0] = 77;
  spawn.words[2] = static_cast<uint32_t>(d.run.rateMax * Step);
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const float across[3] = {1.0f, 0.0f, 0.0f};
  std::memcpy(&spawn.words[8], up, sizeof(up));
  std::memcpy(&spawn.words[12], across, sizeof(across));
  spawn.words[16] = state.Index() * 4;
  spawn.words[18] = d.curveBlock.Index() * 10;
  for (int32_t f = 0; f < 60 + gpu::FramesInFlight; ++f) {
    pool.Queue(spawn);
    ASSERT_TRUE(device->BeginFrame());
    ASSERT_TRUE(pool.Simulate(Step, Float3{}));
    ASSERT_TRUE(device->EndFrame());
  }
  ASSERT_TRUE(device->Finish());
  const std::vector<GpuParticlePool::LiveParticle> live = pool.LiveParticles();
  // The particle system's account of the frame is the pool's last
  // simulation: its one request, emitted in one dispatch.
  GpuParticleSystem& system = GetGpuParticleSystem();
  system.UploadTables();
  EXPECT_EQ(system.requestTotal, 1);
  EXPECT_EQ(system.frameDispatches, 1);

  // The same rate: rate x lifetime alive on both, within 5%.
  const float expected = Rate * Lifetime;
  EXPECT_NEAR(static_cast<float>(cpuLive), expected, 0.05f * expected);
  EXPECT_NEAR(static_cast<float>(live.size()), static_cast<float>(cpuLive), 0.05f * expected);
  int32_t halfLife = 0;
  float gpuOldest = 0.0f;
  for (const GpuParticlePool::LiveParticle& p : live) {
    // Lifetimes within a step of the CPU's.
    EXPECT_NEAR(p.lifetime, Lifetime, Step);
    gpuOldest = std::max(gpuOldest, p.age);
    const float u = p.age / p.lifetime;
    // Sizes by the curve, as the CPU samples it, within 5%.
    const float size = cpuSize(u);
    EXPECT_NEAR(p.halfSize, size, 0.05f * size) << "at " << u;
    if (std::fabs(u - 0.5f) < 0.02f) {
      ++halfLife;
      // The colour at half life within 2% (of the full scale).
      EXPECT_NEAR(p.colour[0], halfLifeColour.x / 255.0f, 0.02f);
      EXPECT_NEAR(p.colour[1], halfLifeColour.y / 255.0f, 0.02f);
      EXPECT_NEAR(p.colour[2], halfLifeColour.z / 255.0f, 0.02f);
      EXPECT_NEAR(p.colour[3], halfLifeColour.w / 255.0f, 0.02f);
    }
  }
  EXPECT_GT(halfLife, 0);
  // The oldest as far through its life on both (the CPU's ages are
  // normalised), within a step.
  EXPECT_NEAR(gpuOldest / Lifetime, cpuOldest, Step / Lifetime);
  state.Release();
  engine::testing::ExpectNoValidationMessages(device.get());
}

// A reset of the particle system (a world going) empties the device's pool
// at the frame after it: the particles of the released emitters do not fly
// on into the next world, and the spawns handed over after the reset are
// still emitted.
TEST_F(GpuParticlePathsTest, AResetOfTheSystemEmptiesTheDevicesPool) {
  std::unique_ptr<gpu::Device> device = engine::testing::MakeValidatedDevice();
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  GpuParticlePool pool(device.get(), 1024);
  ASSERT_TRUE(pool.Ready());
  engine::testing::GpuEmitterRecord record;
  record.lifetimeMin = record.lifetimeMax = 10.0f;
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{}));
  HandingTarget target;
  target.work = &pool.Work();
  SetEffectDrawTarget(&target);
  auto frame = [&] {
    pool.TakeWork();
    ASSERT_TRUE(device->BeginFrame());
    ASSERT_TRUE(pool.Simulate(Step, Float3{}));
    ASSERT_TRUE(device->EndFrame());
    ASSERT_TRUE(device->Finish());
  };
  GpuParticleSystem& system = GetGpuParticleSystem();
  ASSERT_TRUE(system.CreateResources());
  system.Simulate();  // the first frame's reset, on an empty pool
  pool.Work().Add(engine::testing::EmitterSpawn(40, Float3{0.0f, 1.0f, 0.0f}, 1.0f));
  frame();
  ASSERT_EQ(pool.LiveParticles().size(), 40u);

  system.Reset();
  system.Simulate();
  pool.Work().Add(engine::testing::EmitterSpawn(3, Float3{0.0f, 1.0f, 0.0f}, 1.0f));
  frame();
  EXPECT_EQ(pool.LiveParticles().size(), 3u);
  // No reset asked: the particles stay.
  system.Simulate();
  frame();
  EXPECT_EQ(pool.LiveParticles().size(), 3u);
  engine::testing::ExpectNoValidationMessages(device.get());
}

}  // namespace
}  // namespace engine
