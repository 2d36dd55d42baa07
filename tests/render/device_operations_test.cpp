// One frame with every option on, drawn by the scene renderer on the Vulkan
// device with its executed operations kept, and the same frame on the
// recording back end: the two lists of operations are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/jobs/core_job.h"
#include "media/video/video_frame_source.h"
#include "render/render_fixture.h"
#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/effect_pass.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/scenedraw/ui_layer_pass.h"
#include "render/scenedraw/video_frames.h"
#include "render/scenedraw/view_post.h"
#include "render/viewfx/view_effect_manager.h"
#include "tests/support/effect_recorder.h"
#include "tests/support/sample_video.h"

namespace engine {
namespace {

using namespace scene_test;

// The frame: a lit floor and box under the sun's shadow with a depth
// pre-pass, meshes recorded by a worker's lists, view 1 beside the main
// view, billboards, a strip, a decal and flares (each view's), GPU
// particles spawned and drawn, a tint and a blur over the view, and the
// UI's image and colour draws. Returns the frame's kept operations (with
// the renderer's start-up before it).
//
// One frame: from the next one on, what the renderer issues follows the
// device's own answers, which the recording back end never gives: the
// flares' sample counts (ready once the GPU has finished the frame before,
// whenever that is) and the particles' count read back (their indirect
// draw waits for it).
std::vector<gpu::DeviceOp> DrawEverything(gpu::Device* device) {
  std::vector<gpu::DeviceOp> kept;
  SceneRenderer renderer(device, 256);
  EXPECT_TRUE(renderer.Ready());
  if (!renderer.Ready() || !renderer.Resize(Size, Size) || !renderer.ResizeExtra(0, Size, Size, Size, Size)) {
    ADD_FAILURE() << "the renderer did not start on " << device->Name();
    return kept;
  }
  // A pool without workers: the render thread runs the list jobs as it
  // waits for them, so they finish in the order they were handed out.
  ThreadPool pool("scene lists", 0, 0, 64, -1, 0, false);
  renderer.SetRecordingPool(&pool, 2);
  GpuParticlePool particles(device, 64);
  EXPECT_TRUE(particles.Ready());
  SetEffectDrawTarget(renderer.EffectTarget());
  renderer.SetGpuParticles(&particles, 1.0f / 60.0f, Float3{0.0f, -9.8f, 0.0f});
  GpuParticleWork* work = GetGpuParticleHandover();
  EXPECT_NE(work, nullptr);
  if (work != nullptr) {
    GpuParticleSpawn spawn;
    spawn.words[2] = 5;
    work->Add(spawn);
    const std::vector<uint8_t> constants(GpuParticleTableBytes[0], 0);
    work->SetTable(GpuParticleTable::Constants, constants.data(), constants.size());
  }
  particles.TakeWork();

  RenderCamera camera;
  camera.SetPosition(Float3{0.0f, 4.0f, -6.0f});
  camera.LookAlong(Float3{0.0f, -0.5f, 1.0f}, Float3{0, 1, 0});
  camera.aspect = 1.0f;
  camera.UpdateMatrices();
  SceneView view;
  view.view = camera.view;
  view.projection = camera.projection;
  view.cameraPosition = camera.Position();
  view.sunDirection = Float3{0.4f, -0.8f, 0.3f};
  view.shadows = true;
  view.passes |= DepthPrePass;
  ::render::ScreenEffectSlots& slots = ::render::ScreenEffectSlots::Global();
  slots.Reset();
  ::render::ScreenEffectRecord tint;
  tint.type = TintSlotType;
  tint.values = {1.0f, 0.5f, 0.0f, 1.0f};
  slots.Set(0, tint);
  ::render::ScreenEffectRecord blur;
  blur.type = BlurSlotType;
  blur.values[0] = 1.0f;
  slots.Set(1, blur);
  ViewEffectManager viewEffects;
  ViewPostState post;
  post.Update(0.5f, viewEffects, slots, 0, &view.post);
  slots.Reset();
  EXPECT_FALSE(view.post.empty());
  SceneView second = view;
  RenderCamera behind;
  behind.SetPosition(Float3{0.0f, 2.0f, 12.0f});
  behind.LookAlong(Float3{0.0f, -0.2f, -1.0f}, Float3{0, 1, 0});
  behind.aspect = 1.0f;
  behind.UpdateMatrices();
  second.view = behind.view;
  second.projection = behind.projection;
  second.cameraPosition = behind.Position();
  second.post.clear();

  const float grey[4] = {0.6f, 0.6f, 0.6f, 1.0f};
  const float glass[4] = {0.2f, 0.4f, 1.0f, 0.5f};
  std::vector<SceneMesh> meshes = {
      SceneMesh{Square(6.0f, Float3{0, 1, 0}, Float3{1, 0, 0}), Matrix4::Identity(), {}},
      SceneMesh{Box(0.8f, grey), Matrix4::Translation(Float3{-1.0f, 0.8f, 2.0f}), {}},
      SceneMesh{Box(0.5f, grey), Matrix4::Translation(Float3{1.5f, 0.5f, 3.0f}), {}},
      SceneMesh{Box(0.6f, glass), Matrix4::Translation(Float3{0.0f, 1.0f, 0.5f}), {}},
  };
  // A box whose surface shows a UI layer (a movie on it).
  static const char layerKey = 0;
  meshes[2].uiLayer = &layerKey;

  auto white = std::make_shared<MeshTexture>();
  white->width = white->height = 4;
  white->levels.push_back(std::vector<uint8_t>(4 * 4 * 4, 255));
  EffectRecorder effects;
  EffectBillboard billboard;
  billboard.position = Float3{0.5f, 1.5f, 1.0f};
  billboard.halfWidth = billboard.halfHeight = 0.5f;
  billboard.colour[0] = 1.0f;
  effects.billboards.push_back(billboard);
  EffectStrip strip;
  strip.blend = EffectBlend::Additive;
  for (float x : {-1.0f, 0.0f, 1.0f}) {
    for (float y : {1.0f, 1.4f}) {
      EffectVertex v;
      v.position = Float3{x, y, 2.5f};
      v.colour[1] = v.colour[3] = 0.5f;
      strip.vertices.push_back(v);
    }
  }
  effects.strips.push_back(strip);
  EffectDecal decal;
  decal.box.m[0][0] = decal.box.m[2][2] = 1.0f, decal.box.m[1][1] = 0.3f;
  decal.box.m[3][2] = 1.0f;
  decal.colour[0] = decal.colour[3] = 1.0f;
  effects.decals.push_back(decal);
  for (int32_t v : {0, 1}) {
    EffectFlare flare;
    flare.key = 40 + static_cast<uint64_t>(v);
    flare.view = v;
    flare.position = Float3{1.0f, 2.0f, 2.0f};
    EffectFlareElement sprite;
    sprite.halfSize[0] = sprite.halfSize[1] = 0.2f;
    sprite.colour[0] = sprite.colour[1] = 1.0f;
    sprite.sprite = white;
    flare.elements.push_back(sprite);
    effects.flares.push_back(flare);
  }
  UiLayerPass* ui = renderer.UiPass();
  EXPECT_NE(ui, nullptr);
  const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
  const int32_t key = 0;
  effects.IssueTo(renderer.EffectTarget());
  if (ui != nullptr) {
    UiOverlayImage image;
    image.key = &key;
    image.width = image.height = 4;
    image.rows = pixels.data();
    image.pitch = 16;
    image.version = 1;
    for (int32_t fill : {ui->Image(image), -1}) {
      UiOverlayVertex* v = ui->Vertices(6);
      if (v == nullptr) continue;
      const float corners[6][4] = {{8, 8, 0, 0},  {40, 8, 1, 0},  {8, 40, 0, 1},
                                   {8, 40, 0, 1}, {40, 8, 1, 0}, {40, 40, 1, 1}};
      for (const auto& c : corners) *v++ = UiOverlayVertex{c[0] + fill * 4.0f, c[1], c[2], c[3]};
      UiOverlayDraw draw;
      draw.vertexCount = 6;
      draw.image = fill;
      draw.view[0] = draw.view[1] = static_cast<float>(Size);
      ui->AddDraw(draw, nullptr, 0);
    }
    // The layer's one draw, a solid square.
    EXPECT_TRUE(ui->BeginLayer(&layerKey, 16, 16));
    if (UiOverlayVertex* v = ui->Vertices(3)) {
      const UiOverlayVertex corners[3] = {{0, 0, 0, 0}, {16, 0, 1, 0}, {0, 16, 0, 1}};
      for (const UiOverlayVertex& c : corners) *v++ = c;
      UiOverlayDraw draw;
      draw.vertexCount = 3;
      draw.colour[1] = 0.0f;
      ui->AddDraw(draw, nullptr, 0);
    }
    ui->EndLayer();
  }
  EXPECT_TRUE(renderer.Draw(view, meshes, renderer.EffectTarget(), ui, {{&second, 0, 1}})) << device->Name();
  EXPECT_EQ(renderer.ListsRun(), 3) << device->Name();
  EXPECT_EQ(renderer.LastViews(), 2) << device->Name();
  EXPECT_EQ(ui != nullptr ? ui->LastLayerDraws() : 0, 1) << device->Name();
  kept = device->FrameOperations();
  renderer.SetGpuParticles(nullptr, 0.0f, Float3{});
  SetEffectDrawTarget(nullptr);
  renderer.SetRecordingPool(nullptr, 0);
  return kept;
}

TEST(DeviceOperationsTest, AFrameWithEveryOptionOnIsTheSameOperationsOnTheRecordingBackEndAsOnTheVulkanDevice) {
  const char* savedResolution = GetRenderSettings().effectsResolution;
  GetRenderSettings().effectsResolution = "full";
  std::unique_ptr<gpu::Device> vulkan = testing::MakeValidatedDevice();
  ASSERT_NE(vulkan, nullptr);
  EXPECT_TRUE(vulkan->FrameOperations().empty());  // off by default
  vulkan->KeepOperations(true);
  gpu::DeviceOptions options;
  options.backend = gpu::Backend::Recording;
  std::unique_ptr<gpu::Device> recording = gpu::Device::Create(options, nullptr);
  ASSERT_NE(recording, nullptr);

  const std::vector<gpu::DeviceOp> executed = DrawEverything(vulkan.get());
  const std::vector<gpu::DeviceOp> recorded = DrawEverything(recording.get());
  GetRenderSettings().effectsResolution = savedResolution;
  testing::ExpectNoValidationMessages(vulkan.get());

  EXPECT_EQ(gpu::FirstDifference(executed, recorded), "");
  ASSERT_EQ(executed.size(), recorded.size());
  ASSERT_FALSE(executed.empty());
  EXPECT_EQ(executed.back().op, gpu::Op::EndFrame);
  // Refused on both alike (nothing is read back in the frame).
  std::set<gpu::Op> seen;
  for (size_t i = 0; i < executed.size(); ++i) {
    EXPECT_EQ(executed[i].refused, recorded[i].refused) << i << ": " << executed[i].Text();
    seen.insert(executed[i].op);
  }
  // Every part of the frame is in the lists.
  for (gpu::Op op : {gpu::Op::CreateImage, gpu::Op::UploadImage, gpu::Op::CreateDeviceBuffer, gpu::Op::Update,
                     gpu::Op::CreatePipeline, gpu::Op::CreateComputePipeline, gpu::Op::CreateQuery,
                     gpu::Op::BeginFrame, gpu::Op::TransitionImages, gpu::Op::BarrierBuffers, gpu::Op::BeginPass,
                     gpu::Op::SetUniforms, gpu::Op::DrawIndexed, gpu::Op::Draw, gpu::Op::Dispatch, gpu::Op::CopyBuffer,
                     gpu::Op::BeginQuery, gpu::Op::EndQuery, gpu::Op::ExecutePass, gpu::Op::ListBegin,
                     gpu::Op::ListEnd, gpu::Op::EndFrame}) {
    EXPECT_TRUE(seen.count(op) == 1) << gpu::OpName(op) << " not in the frame";
  }
  vulkan->KeepOperations(false);
  EXPECT_TRUE(vulkan->FrameOperations().empty());
}

// The main view's decal, billboards, strip and GPU particles go over its
// lit image in one device pass: on the processor rasteriser a pass's end
// costs more than their few quads. The lit image is the colour target of
// the first pass run from the workers' lists (the main view's lit pass).
TEST(DeviceOperationsTest, TheMainViewsEffectsDrawIntoItsLitImageInOnePass) {
  const char* savedResolution = GetRenderSettings().effectsResolution;
  GetRenderSettings().effectsResolution = "full";
  gpu::DeviceOptions options;
  options.backend = gpu::Backend::Recording;
  std::unique_ptr<gpu::Device> recording = gpu::Device::Create(options, nullptr);
  ASSERT_NE(recording, nullptr);
  const std::vector<gpu::DeviceOp> ops = DrawEverything(recording.get());
  GetRenderSettings().effectsResolution = savedResolution;
  const auto lists = std::find_if(ops.begin(), ops.end(), [](const gpu::DeviceOp& op) { return op.op == gpu::Op::ExecutePass; });
  ASSERT_NE(lists, ops.end());
  ASSERT_GE(lists->args.size(), 2u);
  const int64_t lit = lists->args[1];
  // BeginPass's arguments: the colour count, the colours, then the rest.
  int32_t passes = 0;
  bool inLit = false, decal = false, billboards = false;
  for (const gpu::DeviceOp& op : ops) {
    if (op.op == gpu::Op::BeginPass) {
      inLit = op.args.size() >= 2 && op.args[0] == 1 && op.args[1] == lit;
      passes += inLit ? 1 : 0;
    } else if (op.op == gpu::Op::EndPass) {
      inLit = false;
    }
    decal = decal || (inLit && op.op == gpu::Op::Draw);
    billboards = billboards || (inLit && op.op == gpu::Op::DrawIndexed);
  }
  EXPECT_EQ(passes, 1);
  EXPECT_TRUE(decal);
  EXPECT_TRUE(billboards);
}

// A full-screen video's frame, drawn from the front end's picture of it on
// each back end: the same operations too.
class VideoOperationsTest : public testing::RenderFixture {};

TEST_F(VideoOperationsTest, AVideoFrameIsTheSameOperationsOnTheRecordingBackEndAsOnTheVulkanDevice) {
  testing::SampleVideo video;
  ASSERT_TRUE(video.Open(std::string(GAME_SOURCE_DIR) + "/data/videos", 30));
  ASSERT_TRUE(renderer->SetOutputSize(video.width, video.height));
  PlayerFrameSource source(video.player.get());
  renderer->videoPlayer = &source;
  renderer->videoWidth = video.width;
  renderer->videoHeight = video.height;
  device.BeginFrame(1);
  renderer->RenderVideoFrame();
  device.EndFrame();
  ASSERT_TRUE(renderer->videoFrameDrawn);
  VideoPicture picture;
  ASSERT_TRUE(VideoPictureOf(*renderer, renderer->OutputWidth(), renderer->OutputHeight(), &picture));

  std::unique_ptr<gpu::Device> vulkan = testing::MakeValidatedDevice();
  ASSERT_NE(vulkan, nullptr);
  vulkan->KeepOperations(true);
  gpu::DeviceOptions options;
  options.backend = gpu::Backend::Recording;
  std::unique_ptr<gpu::Device> recording = gpu::Device::Create(options, nullptr);
  std::vector<gpu::DeviceOp> kept[2];
  gpu::Device* devices[2] = {vulkan.get(), recording.get()};
  for (int32_t d = 0; d < 2; ++d) {
    SceneRenderer scene(devices[d], 64);
    ASSERT_TRUE(scene.Ready());
    ASSERT_TRUE(scene.Resize(video.width, video.height));
    ASSERT_TRUE(DrawVideoFrame(scene, picture)) << devices[d]->Name();
    EXPECT_EQ(scene.LastUiDraws(UiOverlayKind::Video), 1);
    kept[d] = devices[d]->FrameOperations();
  }
  renderer->videoPlayer = nullptr;
  video.Close();
  testing::ExpectNoValidationMessages(vulkan.get());
  EXPECT_EQ(gpu::FirstDifference(kept[0], kept[1]), "");
  EXPECT_FALSE(kept[0].empty());
}

}  // namespace
}  // namespace engine
