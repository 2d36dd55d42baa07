// The GPU particles' buffers as the scene renderer's graph orders them: the
// layer's synchronization checks find no hazard in frames that emit, sort,
// simulate and draw particles, and one when the graph's barrier for the
// draws' arguments is left out.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/frame/render_settings.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scene_renderer_fixture.h"
#include "tests/support/gpu_particle_records.h"
#include "tests/support/validated_device.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;

TEST(ParticleBufferOrderTest, TheGraphsBufferBarriersOrderTheParticlesAndOneLeftOutIsAHazard) {
  const char* savedResolution = GetRenderSettings().effectsResolution;
  GetRenderSettings().effectsResolution = "full";
  std::unique_ptr<gpu::Device> device = testing::MakeValidatedDevice(true);
  ASSERT_NE(device, nullptr);
  auto renderer = std::make_unique<SceneRenderer>(device.get(), 256);
  ASSERT_TRUE(renderer->Ready());
  ASSERT_TRUE(renderer->Resize(64, 64));
  SceneView view = scene_test::CameraView();
  view.toneMap = false;

  GpuParticlePool pool(device.get(), 1024);
  ASSERT_TRUE(pool.Ready());
  renderer->SetGpuParticles(&pool, 1.0f / 60.0f, Float3{});
  // A sorted emitter in front of the camera: the frame fills and sorts the
  // keys too.
  testing::GpuEmitterRecord record;
  record.lifetimeMin = record.lifetimeMax = 5.0f;
  record.spread = 0.3f;
  record.sizeMin = record.sizeMax = 0.2f;
  record.drawBits = GpuParticleDrawSorted;
  record.colour = 0xffff0000u;
  ASSERT_TRUE(testing::UploadEmitterRecord(pool, record, Float3{0.0f, 0.0f, 4.0f}));
  const GpuParticleSpawn spawn = testing::EmitterSpawn(200, Float3{0.0f, 1.0f, 0.0f}, 0.1f);
  for (int32_t frame = 0; frame < 4; ++frame) {
    if (frame == 0) pool.Queue(spawn);
    ASSERT_TRUE(renderer->Draw(view, {}));
  }
  ASSERT_TRUE(device->Finish());
  EXPECT_EQ(device->ValidationMessages(), 0) << device->FirstMessage();
  EXPECT_GT(pool.LiveCount(), 0);
  ASSERT_TRUE(renderer->Graph().Ran("particles"));

  // The simulation's indirect dispatch reads the group counts the argument
  // step wrote, which wrote the draws' instance counts too: the graph waits
  // once, and the effects pass's indirect draws read after that read.
  const std::vector<GraphBufferUse> draws = pool.DrawUses();
  ASSERT_FALSE(draws.empty());
  gpu::Buffer* arguments = draws[0].buffer;
  ASSERT_EQ(draws[0].use, gpu::BufferIndirectRead);
  std::vector<BufferOrder::Barrier> reads;
  for (const BufferOrder::Barrier& barrier : renderer->Graph().Buffers().Issued()) {
    if (barrier.buffer == arguments && barrier.after == gpu::BufferIndirectRead) reads.push_back(barrier);
  }
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].before, gpu::BufferComputeRead | gpu::BufferComputeWrite);

  // Without it, nothing else orders the argument step before the reads.
  renderer->Graph().Buffers().Suppress(arguments);
  ASSERT_TRUE(renderer->Draw(view, {}));
  ASSERT_TRUE(device->Finish());
  EXPECT_GT(device->ValidationMessages(), 0);
  renderer->Graph().Buffers().Suppress(nullptr);

  renderer->SetGpuParticles(nullptr, 0.0f, Float3{});
  renderer.reset();
  GetRenderSettings().effectsResolution = savedResolution;
}

}  // namespace
}  // namespace engine
