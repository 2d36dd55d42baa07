#include "render/scenedraw/run_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/models/model_object.h"
#include "effects/registration/effect_bindings.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/run_report.h"
#include "platform/render/adapter.h"
#include "render/frame/capture_files.h"
#include "render/frame/output_capture.h"
#include "render/frame/screen_texture_list.h"
#include "render/scenedraw/effect_draws.h"
#include "core/scene/scene.h"
#include "render/scene_renderer_fixture.h"
#include "render/scene/scene_module.h"
#include "render/scene/scene_settings.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/ui_draws.h"
#include "tests/render/render_fixture.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/view_textures.h"

namespace engine::testing {
namespace {

class RunFramesTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("run_frames_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    savedDevice = RenderDeviceSetting.Value().View();
    savedFolder = RenderFrameFilesSetting.Value().View();
    savedEvery = RenderFrameEverySetting.Value();
    RenderFrameFilesSetting.SetValue(folder.string());
    frontEnd.device = &device;
    frontEnd.views = &views;
    frontEnd.renderer = renderer.get();
    frontEnd.camera = &camera;
  }
  void TearDown() override {
    StopGpuFrames();
    RenderDeviceSetting.SetValue(savedDevice);
    RenderFrameFilesSetting.SetValue(savedFolder);
    RenderFrameEverySetting.SetValue(savedEvery);
    std::filesystem::remove_all(folder);
    RenderFixture::TearDown();
  }

  // Frames written every `every`, at 128x96, with view 1 from `second`
  // (beside the main camera, looking the same way).
  void PlaceViewOne(int32_t every, RenderCamera* second) {
    RenderFrameEverySetting.SetValue(every);
    ASSERT_TRUE(renderer->SetOutputSize(128, 96));
    second->SetPosition({4.0f, 1.0f, -5.0f});
    second->LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    renderer->secondCamera = second;
  }

  std::filesystem::path folder;
  std::string savedDevice;
  std::string savedFolder;
  int32_t savedEvery = 0;
  Application application;
  SceneFrontEnd frontEnd;
};

// What the scene renderer was last handed: the main view's matrices.
Matrix4 g_drawnView;
Matrix4 g_drawnProjection;
void KeepDrawnView(const SceneView& view, const std::vector<SceneMesh>&) {
  g_drawnView = view.view;
  g_drawnProjection = view.projection;
}

bool SameMatrix(const Matrix4& a, const Matrix4& b) {
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 4; ++c) {
      if (a.m[r][c] != b.m[r][c]) return false;
    }
  }
  return true;
}

TEST_F(RunFramesTest, TheRunDrawsItsFramesWritesEveryNthAndTheLastAndFollowsTheWindowsSize) {
  RenderFrameEverySetting.SetValue(2);
  ASSERT_TRUE(renderer->SetOutputSize(128, 96));
  const bool scaling = GetRenderSettings().outputScaling;
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  ASSERT_TRUE(GpuFrames()->drawing);
  // The camera has the output's shape before the front end's first frame.
  EXPECT_FLOAT_EQ(camera.aspect, 128.0f / 96.0f);
  SetSceneFrameObserver(&KeepDrawnView);
  for (int32_t i = 0; i < 3; ++i) {
    // The window gives a wider output before the last frame: the camera
    // takes its shape for that frame, the recorder keeps its own size.
    if (i == 2) ResizeGpuFramesOutput(200, 100);
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
    // The frame is drawn through the matrices the front end's view set-up
    // computed (the main view's camera block, before any jitter).
    const ViewRecord* main = nullptr;
    for (uint32_t v = 0; v < views.viewCount && main == nullptr; ++v) {
      if (views.views[v].source == &camera) main = &views.views[v];
    }
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(SameMatrix(g_drawnView, main->camera.viewMatrix)) << i;
    EXPECT_TRUE(SameMatrix(g_drawnProjection, main->camera.projectionUnjittered)) << i;
  }
  SetSceneFrameObserver(nullptr);
  EXPECT_FLOAT_EQ(camera.aspect, 2.0f);
  const GpuFrameReport report = *GpuFrames();
  EXPECT_EQ(report.frames, 3);
  EXPECT_EQ(report.passes, static_cast<uint32_t>(AllScenePasses));  // the frame's steps asked for every pass
  EXPECT_EQ(report.files, 1);  // frame 2; the last one comes at the stop
  EXPECT_GT(report.gpuMilliseconds, 0.0);
  EXPECT_NE(report.graphPasses.find("composition"), std::string::npos);
  EXPECT_EQ(report.graphRefused, 0);
  StopGpuFrames();
  EXPECT_EQ(GetRenderSettings().outputScaling, scaling);  // the front end's option as it was
  EXPECT_EQ(PngSize(folder / "frame-000002.png"), std::make_pair(128u, 96u));
  EXPECT_EQ(PngSize(folder / "frame-000003.png"), std::make_pair(200u, 100u));
  EXPECT_EQ(renderer->Modules(), &modules);  // the renderer's own modules again
}

// The output size goes from the window's listener to the front end and
// from there to the render graph's output in the frame it came before, on
// either back end: the recorder is not on the way (a reset of its own
// changes nothing drawn), and a size the front end refuses leaves the
// output as it was.
TEST_F(RunFramesTest, AResizeReachesTheGraphsOutputInTheFrameItCameBefore) {
  struct Step {
    int32_t width, height;  // handed on before the frame (0: none)
    bool taken;
    int32_t drawnWidth, drawnHeight;
  };
  const Step steps[] = {{0, 0, false, 128, 96},      {200, 100, true, 200, 100}, {0, 100, false, 200, 100},
                        {20000, 100, false, 200, 100}, {96, 160, true, 96, 160}};
  for (const char* choice : {"vulkan", "record"}) {
    RenderDeviceSetting.SetValue(choice);
    ASSERT_TRUE(renderer->SetOutputSize(128, 96));
    ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
    for (const Step& step : steps) {
      if (step.width != 0 || step.height != 0) {
        EXPECT_EQ(ResizeGpuFramesOutput(step.width, step.height), step.taken) << choice << " " << step.width;
      }
      // Whatever the recorder's own records say, the frame is the front end's size.
      ASSERT_TRUE(device.Reset(64, 48, -1, nullptr, false));
      Frame(1);
      application.FrameEndCallbacks().Invoke(application);
      EXPECT_EQ(GpuFrames()->outputWidth, step.drawnWidth) << choice << " " << step.width;
      EXPECT_EQ(GpuFrames()->outputHeight, step.drawnHeight) << choice << " " << step.width;
      EXPECT_FLOAT_EQ(camera.aspect, static_cast<float>(step.drawnWidth) / static_cast<float>(step.drawnHeight));
    }
    EXPECT_EQ(GpuFrames()->recording, std::string_view(choice) == "record");
    StopGpuFrames();
  }
  EXPECT_FALSE(ResizeGpuFramesOutput(300, 200)) << "no frames run";
  EXPECT_EQ(renderer->OutputWidth(), 96);
}

// The screenshots handed on (mode 1): their size and two pixels' colours,
// inside the UI's red square at the top left and outside it.
struct Shot {
  int32_t count = 0;
  int32_t width = 0, height = 0;
  uint8_t inside[3] = {}, outside[3] = {};
};
Shot g_shot;
bool KeepShot(const CapturedImage& image) {
  ++g_shot.count;
  g_shot.width = image.desc.width;
  g_shot.height = image.desc.height;
  const size_t in = static_cast<size_t>(8 * image.rowPitch + 8 * 4);
  const size_t out = static_cast<size_t>(40 * image.rowPitch + 70 * 4);
  if (out + 3 > image.bytes) return false;
  for (int32_t c = 0; c < 3; ++c) g_shot.inside[c] = image.pixels[in + c], g_shot.outside[c] = image.pixels[out + c];
  return true;
}

// A red square over the output's top left, 32 pixels a side, in the UI pass.
void RedSquare() {
  UiDrawTarget* ui = GetUiDrawTarget();
  ASSERT_NE(ui, nullptr);
  UiOverlayVertex* v = ui->Vertices(6);
  ASSERT_NE(v, nullptr);
  const float corners[6][2] = {{0, 0}, {32, 0}, {0, 32}, {0, 32}, {32, 0}, {32, 32}};
  for (const auto& c : corners) *v++ = UiOverlayVertex{c[0], c[1], 0, 0};
  UiOverlayDraw draw;
  draw.vertexCount = 6;
  draw.image = -1;
  draw.colour[0] = 1, draw.colour[1] = 0, draw.colour[2] = 0, draw.colour[3] = 1;
  draw.view[0] = 96, draw.view[1] = 64;
  ui->AddDraw(draw, nullptr, 0);
}

// A script's screenshot while the drawing device draws is of the drawn
// picture, taken once, and not of the recorder's textures, which hold
// none of it.
TEST_F(RunFramesTest, AScreenshotIsOfTheDrawnFrame) {
  ASSERT_TRUE(renderer->SetOutputSize(96, 64));
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  ASSERT_TRUE(GpuFrames()->drawing);
  SetCaptureDelivery(&KeepShot);
  g_shot = Shot{};
  const int32_t before = LastCompletedCapture().count;
  for (bool atFrameEnd : {true, false}) {
    ASSERT_TRUE(RequestScreenshot(renderer.get(), 1, "", atFrameEnd, 0));
    renderer->ArmCapture();  // as the frame job does at the frame's start
    Frame(1);
    RedSquare();
    application.FrameEndCallbacks().Invoke(application);
    // The drawn picture, the UI over the view: not the recorder's
    // textures, which hold only zeros.
    EXPECT_EQ(g_shot.inside[0], 255) << atFrameEnd;
    EXPECT_EQ(g_shot.inside[1], 0) << atFrameEnd;
    EXPECT_NE(g_shot.outside[0], 255) << atFrameEnd;
  }
  EXPECT_EQ(g_shot.count, 2) << "one a request, the recorder's steps take none";
  EXPECT_EQ(LastCompletedCapture().count - before, 2);
  EXPECT_EQ(g_shot.width, 96);
  EXPECT_EQ(g_shot.height, 64);
  // Nothing armed: nothing taken.
  renderer->ArmCapture();
  Frame(1);
  application.FrameEndCallbacks().Invoke(application);
  EXPECT_EQ(g_shot.count, 2);
  // Once the frames stop, the recorder's capture serves again.
  StopGpuFrames();
  EXPECT_FALSE(renderer->captureFromDrawingDevice);
  SetCaptureDelivery(nullptr);
}

// The scaled capture of the back buffer while the drawing device draws is
// a copy of the drawn frame made at its end on that device, not of the
// recorder's texture; a texture that stands for no drawn picture gives
// none.
TEST_F(RunFramesTest, AScaledCaptureIsACopyOfTheDrawnFrameOnTheDrawingDevice) {
  ASSERT_TRUE(renderer->SetOutputSize(96, 64));
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  ASSERT_TRUE(GpuFrames()->drawing);
  // The armed callable also takes each drawn frame's picture (the
  // screenshot's): the scaled capture comes after it.
  renderer->SetCaptureCallback(CaptureCallback([](CapturedImage* image) { KeepShot(*image); }), false, false);
  renderer->ArmCapture();
  auto frame = [&](platform::Texture* scaled) {
    g_shot = Shot{};
    Frame(1);
    RedSquare();
    if (scaled != nullptr) renderer->CaptureScaled(scaled);
    EXPECT_EQ(g_shot.count, 0) << "taken at the frame's end";
    application.FrameEndCallbacks().Invoke(application);
    return g_shot.count;
  };
  EXPECT_EQ(frame(nullptr), 1);
  EXPECT_EQ(frame(renderer->BackBuffer()), 2);
  EXPECT_EQ(g_shot.width, 96);
  EXPECT_EQ(g_shot.height, 64);
  EXPECT_EQ(g_shot.inside[0], 255);
  EXPECT_EQ(g_shot.inside[1], 0);
  EXPECT_NE(g_shot.outside[0], 255);
  EXPECT_EQ(renderer->ScaledCapture(), nullptr) << "nothing made on the recorder";
  // Once asked, once taken; a texture of no drawn picture gives nothing.
  EXPECT_EQ(frame(nullptr), 1);
  EXPECT_EQ(frame(renderer->OutputSurface()), 1);
  // A new output size: the copy is remade at it.
  ASSERT_TRUE(renderer->SetOutputSize(128, 96));
  EXPECT_EQ(frame(renderer->BackBuffer()), 2);
  EXPECT_EQ(g_shot.width, 128);
  EXPECT_EQ(g_shot.height, 96);
  renderer->SetCaptureCallback(CaptureCallback(), false, false);
  renderer->ArmCapture();
}

// A square facing -z, its texture coordinates across it.
std::shared_ptr<MeshStreams> ScreenSquare(float half) {
  const float white[4] = {1, 1, 1, 1};
  std::shared_ptr<MeshStreams> mesh = scene_test::Box(half, white);
  mesh->vertices.clear();
  mesh->indices = {0, 1, 2, 2, 1, 3};
  for (int32_t corner = 0; corner < 4; ++corner) {
    MeshVertex v;
    const float sx = (corner & 1) != 0 ? 1.0f : -1.0f, sy = (corner & 2) != 0 ? -1.0f : 1.0f;
    v.position = Float3{sx * half, sy * half, 0.0f};
    v.normal = Float3{0, 0, -1};
    v.u = (sx + 1.0f) / 2.0f;
    v.v = (1.0f - sy) / 2.0f;
    mesh->vertices.push_back(v);
  }
  return mesh;
}

// Two screens in the world in front of the main camera, each a model of
// an object of its own: the left one shows view 1's picture (a green box
// far to the side, which the main view does not see), the right one the
// main view's own. The first frame shows their own white; from the next
// on the left one is green and the right one shows the frame before, whose
// dark background fills its corner.
TEST_F(RunFramesTest, AScreenInTheWorldShowsThePictureOfTheViewItWants) {
  RenderCamera second;
  PlaceViewOne(1000, &second);  // no file asks for view 1: the screen does
  second.SetPosition({20.0f, 1.0f, -5.0f});
  const float green[4] = {0, 1, 0, 1};
  static int ownerLeft = 0, ownerRight = 0, ownerBox = 0;
  struct Placed {
    std::shared_ptr<MeshStreams> mesh;
    Float3 at;
    void* owner;
  } placed[] = {{ScreenSquare(1.0f), {-1.3f, 1.0f, 0.0f}, &ownerLeft},
                {ScreenSquare(1.0f), {1.3f, 1.0f, 0.0f}, &ownerRight},
                {scene_test::Box(3.0f, green), {20.0f, 1.0f, 2.0f}, &ownerBox}};
  std::vector<ModelResource> resources(3);
  std::vector<ModelInstance*> models;
  for (size_t i = 0; i < 3; ++i) {
    resources[i].nodes.resize(1);
    resources[i].nodes[0].hasMesh = true;
    resources[i].nodes[0].meshStreams = placed[i].mesh;
    const Matrix4 world = Matrix4::Translation(placed[i].at);
    ModelInstance* model = GetGlobalScene()->CreateModelInstance(&resources[i], world, false);
    ASSERT_NE(model, nullptr);
    model->flagsA |= ModelInstance::VisibleBit;
    model->owner = placed[i].owner;
    model->Nodes().At(0)->world = world;
    models.push_back(model);
  }
  ScreenTextureList list;
  ScreenSurfaceObject left, right;
  left.hasRenderData = right.hasRenderData = true;
  left.sceneObject = SceneObjectKey(ObjectKeyOf(&ownerLeft));
  right.sceneObject = SceneObjectKey(ObjectKeyOf(&ownerRight));
  ASSERT_TRUE(list.Add(&left));
  ASSERT_TRUE(list.Add(&right));
  renderer->screenTextures = &list;
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  SetCaptureDelivery(&KeepPicture);

  // The screens' middles, where the main camera sees them, and the right
  // one's upper left, which its picture fills from the frame's corner.
  auto drawn = [&](int32_t frame) {
    list.MarkVisible(&left, 2);
    list.MarkVisible(&right, 1);
    EXPECT_TRUE(RequestScreenshot(renderer.get(), 1, "", true, 0));
    renderer->ArmCapture();
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
    EXPECT_EQ(g_picture.width, 128) << frame;
    EXPECT_EQ(GpuFrames()->views, 2) << frame << ": view 1 drawn for the screen";
  };
  drawn(1);
  ASSERT_EQ(g_picture.pixels.size(), static_cast<size_t>(g_picture.pitch * 96));
  const Picture first = g_picture;
  for (int32_t frame = 2; frame <= 3; ++frame) drawn(frame);
  const Picture& later = g_picture;
  // Where the screens lie: the brightest column runs of the first frame.
  auto find = [&](const Picture& p, int32_t fromX, int32_t toX, int32_t* x0, int32_t* x1) {
    *x0 = *x1 = -1;
    for (int32_t x = fromX; x < toX; ++x) {
      const uint8_t* px = p.At(x, 48);
      if (px[0] + px[1] + px[2] > 60) {
        if (*x0 < 0) *x0 = x;
        *x1 = x;
      }
    }
  };
  int32_t l0, l1, r0, r1;
  find(first, 0, 64, &l0, &l1);
  find(first, 64, 128, &r0, &r1);
  ASSERT_GE(l0, 0) << "the left screen is seen";
  ASSERT_GE(r0, 0) << "the right screen is seen";
  const uint8_t* ownLeft = first.At((l0 + l1) / 2, 48);
  EXPECT_NEAR(ownLeft[0], ownLeft[1], 4) << "its own white, lit";
  const uint8_t* greenLeft = later.At((l0 + l1) / 2, 48);
  EXPECT_GT(greenLeft[1], 2 * greenLeft[0] + 10) << "view 1's green box";
  EXPECT_GT(greenLeft[1], 2 * greenLeft[2] + 10);
  // The right screen's left edge shows the frame's left edge: the dark
  // background where its own white was.
  const uint8_t* ownRight = first.At(r0 + 1, 48);
  const uint8_t* pictureRight = later.At(r0 + 1, 48);
  EXPECT_LT(pictureRight[0] + pictureRight[1] + pictureRight[2], (ownRight[0] + ownRight[1] + ownRight[2]) / 2);
  // The screen in the middle of the main view's picture is the left
  // screen's green, shrunk into the right one.
  int32_t greenInRight = 0;
  for (int32_t x = r0; x <= r1; ++x) {
    const uint8_t* px = later.At(x, 48);
    greenInRight += px[1] > 2 * px[0] + 4 ? 1 : 0;
  }
  EXPECT_GT(greenInRight, 0);

  SetCaptureDelivery(nullptr);
  StopGpuFrames();
  renderer->screenTextures = nullptr;
  renderer->secondCamera = nullptr;
  for (ModelInstance* model : models) GetGlobalScene()->RemoveObject(model);
}

// A white box's model in front of the main camera, bound by a colour
// binding and a light binding as a script binds them (their native calls):
// an enabled tint shows in its pixels the next frame, the model's own light
// brightens them in its colour, and each goes with its binding's release
// or disable.
TEST_F(RunFramesTest, AModelsColourAndLightBindingsShowInItsPixelsUntilTheyGo) {
  ASSERT_TRUE(renderer->SetOutputSize(128, 96));
  GetRenderSettings().effectLighting = true;  // the switch the light binding copies into its record
  const float white[4] = {1, 1, 1, 1};
  ModelResource resource;
  resource.nodes.resize(1);
  resource.nodes[0].hasMesh = true;
  resource.nodes[0].meshStreams = scene_test::Box(1.0f, white);
  const Matrix4 world = Matrix4::Translation(Float3{0.0f, 1.0f, 0.0f});
  ModelInstance* model = GetGlobalScene()->CreateModelInstance(&resource, world, false);
  ASSERT_NE(model, nullptr);
  model->flagsA |= ModelInstance::VisibleBit;
  model->Nodes().At(0)->world = world;
  ModelObject part;
  part.model = model;
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  SetCaptureDelivery(&KeepPicture);
  // The mean colour of the box's face in the middle of the picture.
  auto drawn = [&] {
    EXPECT_TRUE(RequestScreenshot(renderer.get(), 1, "", true, 0));
    renderer->ArmCapture();
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
    Float3 sum{};
    for (int32_t y = 44; y < 52; ++y) {
      for (int32_t x = 60; x < 68; ++x) {
        const uint8_t* px = g_picture.At(x, y);
        sum = sum + Float3{float(px[0]), float(px[1]), float(px[2])};
      }
    }
    return sum * (1.0f / 64.0f);
  };
  const Float3 plain = drawn();
  ASSERT_GT(plain.x, 30.0f) << "the box is seen, lit";
  EXPECT_NEAR(plain.y / plain.x, 1.0f, 0.05f);

  NodeColorBinding* colour = NodeColorBinding::Create();
  ASSERT_NE(colour, nullptr);
  colour->bound.Bind(&part);
  colour->intensity = 1.0f;
  const float red[4] = {255, 128, 128, 255};
  std::copy(red, red + 4, colour->colour);
  colour->NotifyChanged();
  const Float3 written = drawn();
  EXPECT_NEAR(written.y / written.x, 1.0f, 0.05f) << "a colour not enabled tints nothing";
  colour->SetEnabled(true);
  const Float3 tinted = drawn();
  // (128 / 255)^2.2 of the green and blue, before the tone mapping.
  EXPECT_LT(tinted.y / tinted.x, 0.75f);
  EXPECT_GT(tinted.y / tinted.x, 0.2f);
  EXPECT_NEAR(tinted.z / tinted.y, 1.0f, 0.05f);
  NodeColorBinding::Release(colour);
  const Float3 released = drawn();
  EXPECT_NEAR(released.y / released.x, 1.0f, 0.05f);
  EXPECT_NEAR(released.x, plain.x, 3.0f);

  NodeLightBinding* light = NodeLightBinding::Create();
  ASSERT_NE(light, nullptr);
  light->bound.Bind(&part);
  const float green[4] = {0, 255, 0, 255};
  light->SetVectorA(green);
  light->Enable();
  const Float3 lit = drawn();
  EXPECT_GT(lit.y, plain.y + 20.0f) << "the model's own green light";
  EXPECT_NEAR(lit.x, plain.x, 3.0f);
  light->Disable();
  const Float3 dark = drawn();
  EXPECT_NEAR(dark.y, plain.y, 3.0f);
  NodeLightBinding::Release(light);

  SetCaptureDelivery(nullptr);
  StopGpuFrames();
  part.model = nullptr;
  GetGlobalScene()->RemoveObject(model);
}

// The output stream while the drawing device draws is the drawn frame at
// the stream's reduced size, each frame, beside a screenshot of the same
// frame: the front end's stream step makes and copies nothing on the
// recorder, whose textures hold none of the picture.
TEST_F(RunFramesTest, TheStreamIsTheDrawnFrameReducedAndMakesNothingOnTheRecorder) {
  ASSERT_TRUE(renderer->SetOutputSize(96, 64));
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  ASSERT_TRUE(GpuFrames()->drawing);
  StreamSeen seen;
  StreamInto(*renderer, &seen, 4);
  SetCaptureDelivery(&KeepShot);
  g_shot = Shot{};
  ASSERT_TRUE(RequestScreenshot(renderer.get(), 1, "", true, 0));
  const int32_t textures = platform::GetTextureRegister()->TextureCount();
  for (int32_t frame = 0; frame < 2; ++frame) {
    renderer->ArmCapture();  // as the frame job does at each frame's start
    Frame(1);
    RedSquare();
    application.FrameEndCallbacks().Invoke(application);
  }
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures);
  EXPECT_EQ(renderer->StreamStaging(), nullptr);
  EXPECT_EQ(seen.frames, 2);
  EXPECT_EQ(seen.asked, 1) << "the factor is asked at the stream's first frame";
  ASSERT_EQ(seen.width, 24);
  ASSERT_EQ(seen.height, 16);
  // (8, 8) and (68, 40) of the frame, at a quarter of its size.
  EXPECT_EQ(seen.At(2, 2)[0], 255);
  EXPECT_EQ(seen.At(2, 2)[1], 0);
  EXPECT_NE(seen.At(17, 10)[0], 255);
  EXPECT_EQ(g_shot.count, 1);
  EXPECT_EQ(g_shot.inside[0], 255);
  // Without its callables the stream stops: nothing more is handed on.
  renderer->SetStreamCallbacks(nullptr, nullptr);
  Frame(1);
  application.FrameEndCallbacks().Invoke(application);
  EXPECT_EQ(seen.frames, 2);
  SetCaptureDelivery(nullptr);
}

// The renderer whose mirror view the set-up adds when it is wanted, as
// the scene module's set-up does.
Renderer* g_mirrored = nullptr;
void AddWantedMirror(ViewSet& views) {
  if (g_mirrored != nullptr && g_mirrored->mirrorWanted) g_mirrored->SetupMirrorView(&views);
}

// A frame's end with no front end frame before it (no step noted): nothing
// drawn, no file written for it, and the report says so.
TEST_F(RunFramesTest, AFrameWhoseFrontEndNotedNoStepIsNotDrawnAndReportedSo) {
  RenderFrameEverySetting.SetValue(1);
  ASSERT_TRUE(renderer->SetOutputSize(64, 48));
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  Frame(1);
  application.FrameEndCallbacks().Invoke(application);
  application.FrameEndCallbacks().Invoke(application);
  EXPECT_EQ(GpuFrames()->frames, 1);
  EXPECT_EQ(GpuFrames()->framesWithoutSteps, 1);
  TakeRunReport();
  StopGpuFrames();
  EXPECT_TRUE(AnyLineHas(TakeRunReport(), "1 frames not drawn: the front end noted no step"));
  EXPECT_TRUE(std::filesystem::exists(folder / "frame-000001.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "frame-000002.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "frame-000002-view1.png"));
}

// The UI draws the frame image "scene" (what wants the mirror view) over
// the frame's top left quarter.
void ShowScenePicture(UiDrawTarget* ui, const void* key) {
  UiOverlayImage picture;
  picture.key = key;
  picture.frame = "scene";
  UiOverlayDraw draw;
  draw.vertexCount = 6;
  draw.image = ui->Image(picture);
  draw.view[0] = 128, draw.view[1] = 96;
  UiOverlayVertex* vertices = ui->Vertices(6);
  ASSERT_NE(vertices, nullptr);
  const float corners[6][2] = {{0, 0}, {64, 0}, {0, 48}, {0, 48}, {64, 0}, {64, 48}};
  for (const auto& c : corners) *vertices++ = UiOverlayVertex{c[0], c[1], c[0] / 64, c[1] / 48};
  ui->AddDraw(draw, nullptr, 0);
}

TEST_F(RunFramesTest, ViewOneAndTheMirrorViewTheUiShowsAreDrawnBesideTheMainView) {
  RenderCamera second;
  PlaceViewOne(2, &second);
  g_mirrored = renderer.get();
  extraViews = &AddWantedMirror;
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  int32_t key = 0;
  struct Step {
    bool showsPicture;  // the UI draws the frame image "scene" this frame
    int32_t views;      // drawn this frame
    int64_t pictures;   // frame images shown from a view drawn, so far
    bool wantedAfter;
  } steps[] = {
      {true, 2, 0, true},    // the mirror view comes with the next set-up
      {true, 3, 1, true},    // main, view 1, mirror; the picture shows it
      {false, 3, 1, false},  // set up before the UI stopped showing it
      {false, 2, 1, false},
  };
  int32_t frame = 0;
  for (const Step& step : steps) {
    ++frame;
    Frame(1);
    UiDrawTarget* ui = GetUiDrawTarget();
    ASSERT_NE(ui, nullptr);
    if (step.showsPicture) {
      ASSERT_NO_FATAL_FAILURE(ShowScenePicture(ui, &key));
    }
    application.FrameEndCallbacks().Invoke(application);
    EXPECT_EQ(GpuFrames()->views, step.views) << frame;
    EXPECT_EQ(GpuFrames()->lastSecond, 1) << frame;
    EXPECT_EQ(GpuFrames()->framePictures, step.pictures) << frame;
    EXPECT_EQ(renderer->mirrorWanted, step.wantedAfter) << frame;
    if (frame == 2) {
      // The mirror view's slot texture is its name and size: the device
      // draws the view into an image of its own, so the recorder keeps no
      // storage of it.
      const Texture* mirror = renderer->GetRenderTexture(renderer->MirrorSlot());
      ASSERT_NE(mirror, nullptr);
      EXPECT_EQ(mirror->Width(), static_cast<int32_t>(renderer->OutputWidth() * Renderer::MirrorScale));
      EXPECT_GT(mirror->Height(), 0);
      EXPECT_EQ(std::string_view(mirror->Name()).substr(0, 14), "render texture");
      EXPECT_EQ(mirror->StorageBytes(), 0u);
    }
  }
  EXPECT_EQ(GpuFrames()->extraViews, 1 + 2 + 2 + 1);
  // A camera in both slots is drawn once.
  renderer->secondCamera = renderer->activeCamera;
  Frame(1);
  application.FrameEndCallbacks().Invoke(application);
  EXPECT_EQ(GpuFrames()->views, 1);
  renderer->mirrorWanted = true;
  StopGpuFrames();
  EXPECT_FALSE(renderer->mirrorWanted);  // nothing would draw it
  // View 1's picture beside the frame it was drawn in, at half the render size.
  EXPECT_EQ(PngSize(folder / "frame-000002-view1.png"), std::make_pair(64u, 48u));
  EXPECT_EQ(PngSize(folder / "frame-000004-view1.png"), std::make_pair(64u, 48u));
  EXPECT_FALSE(std::filesystem::exists(folder / "frame-000005-view1.png"));
  renderer->secondCamera = nullptr;
  g_mirrored = nullptr;
}

// The named textures a frame's users make are records of the engine's
// register, not of the recorder: the HUD's view textures (the sizes and
// names of the UI layers their movies are drawn into) and the mirror view's
// render-texture slot (a name and a size, no storage, while the drawing
// device draws the view into an image of its own). The recorder's only
// textures are its pool's targets, which hold no pixels and none of these.
TEST_F(RunFramesTest, AFramesNamedTexturesAreTheRegistersAndNoneIsTheRecorders) {
  RenderCamera second;
  PlaceViewOne(2, &second);
  g_mirrored = renderer.get();
  extraViews = &AddWantedMirror;
  ViewTexturePool hud(platform::GetTextureRegister());
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  ASSERT_TRUE(GpuFrames()->drawing);
  int32_t key = 0;
  for (int32_t frame = 0; frame < 2; ++frame) {
    Frame(1);
    ASSERT_NO_FATAL_FAILURE(ShowScenePicture(GetUiDrawTarget(), &key));
    application.FrameEndCallbacks().Invoke(application);
  }
  EXPECT_EQ(GpuFrames()->views, 3) << "the main view, view 1 and the mirror";
  std::vector<const Texture*> named;
  for (int32_t i = 0; i < ViewTexturePool::TextureCount; ++i) {
    const Texture* texture = hud.TextureAt(i);
    ASSERT_NE(texture, nullptr) << i;
    char name[48];
    std::snprintf(name, sizeof(name), map_hud::ViewTextureNameFormat, i);
    EXPECT_EQ(textures.FindTexture(name), texture) << name;
    EXPECT_EQ(texture->Width(), map_hud::ViewTextureSizes[i][0]) << name;
    EXPECT_EQ(texture->Height(), map_hud::ViewTextureSizes[i][1]) << name;
    EXPECT_EQ(texture->StorageBytes(), 0u) << name;
    named.push_back(texture);
  }
  const Texture* mirror = renderer->GetRenderTexture(renderer->MirrorSlot());
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(textures.FindTexture(mirror->Name()), mirror);
  EXPECT_GT(mirror->Width(), 0);
  EXPECT_EQ(mirror->StorageBytes(), 0u);
  named.push_back(mirror);
  EXPECT_EQ(textures.TextureCount(), static_cast<int32_t>(named.size())) << "nothing else was made";
  ASSERT_GT(journal.Pool()->TargetCount(), 0);
  for (int32_t i = 0; i < journal.Pool()->TargetCount(); ++i) {
    const Texture* target = journal.Pool()->TargetAt(i);
    EXPECT_EQ(std::find(named.begin(), named.end(), target), named.end()) << i;
    EXPECT_EQ(target->StorageBytes(), 0u) << i;
    EXPECT_EQ(textures.FindTexture(target->Name()), nullptr) << target->Name();
  }
  StopGpuFrames();
  renderer->secondCamera = nullptr;
  g_mirrored = nullptr;
}

// Nothing a player sees shows view 1: it is drawn only on the frames whose
// files are written and on the two before each (whose flare measurements
// the written frame's picture fades its flares by), and the report says so.
TEST_F(RunFramesTest, ViewOneIsDrawnOnlyForTheFramesWrittenAndTheReportSaysSo) {
  RenderCamera second;
  PlaceViewOne(5, &second);
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  const int32_t drawn[] = {0, 0, 1, 1, 1, 0, 0};  // frames 1 to 7; frame 5 written
  for (int32_t frame = 1; frame <= 7; ++frame) {
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
    EXPECT_EQ(GpuFrames()->lastSecond, drawn[frame - 1]) << frame;
    EXPECT_EQ(GpuFrames()->views, 1 + drawn[frame - 1]) << frame;
  }
  EXPECT_EQ(GpuFrames()->secondDrawn, 3);
  EXPECT_EQ(GpuFrames()->secondSkipped, 4);
  TakeRunReport();
  StopGpuFrames();  // writes frame 7, which did not draw view 1
  EXPECT_TRUE(AnyLineHas(TakeRunReport(), "view 1 drawn in 3 frames, left out of 4"));
  EXPECT_EQ(PngSize(folder / "frame-000005-view1.png"), std::make_pair(64u, 48u));
  EXPECT_TRUE(std::filesystem::exists(folder / "frame-000007.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "frame-000007-view1.png"));
  renderer->secondCamera = nullptr;
}

// On the recording back end view 1 is kept to the same frames, but no file
// is written, so the report calls nothing of it drawn.
TEST_F(RunFramesTest, OnTheRecordingBackEndTheReportCallsNothingOfViewOneDrawn) {
  RenderCamera second;
  PlaceViewOne(5, &second);
  RenderDeviceSetting.SetValue("record");
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  ASSERT_TRUE(GpuFrames()->recording);
  for (int32_t frame = 1; frame <= 7; ++frame) {
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
  }
  EXPECT_EQ(GpuFrames()->secondDrawn, 3);
  EXPECT_EQ(GpuFrames()->secondSkipped, 4);
  TakeRunReport();
  StopGpuFrames();
  bool told = false;
  for (std::string line : TakeRunReport()) {
    told = told || (line.find("view 1 recorded in 3 frames, left out of 4 (nothing shows it") != std::string::npos &&
                    line.find("none is written") != std::string::npos);
    for (size_t at = line.find("nothing drawn"); at != std::string::npos; at = line.find("nothing drawn")) {
      line.erase(at, 13);
    }
    EXPECT_EQ(line.find("drawn"), std::string::npos) << line;
    EXPECT_EQ(line.find("frame files show"), std::string::npos) << line;
  }
  EXPECT_TRUE(told);
  EXPECT_FALSE(std::filesystem::exists(folder));
  renderer->secondCamera = nullptr;
}

TEST_F(RunFramesTest, TheTargetSizeIsTheRenderSizeScaledToTheOutputAndTheDeviceNamesTheAdapter) {
  const int32_t savedWidth = RenderTargetWidthSetting.Value();
  const int32_t savedHeight = RenderTargetHeightSetting.Value();
  const platform::GraphicsAdapterInfo* before = platform::GetCurrentGraphicsAdapter();
  const platform::GraphicsAdapterInfo saved = before != nullptr ? *before : platform::GraphicsAdapterInfo{};
  const bool hadAdapter = before != nullptr;
  platform::SetCurrentGraphicsAdapter(nullptr);
  RenderTargetWidthSetting.SetValue(64);
  RenderTargetHeightSetting.SetValue(0);
  RenderFrameEverySetting.SetValue(100);
  ASSERT_TRUE(renderer->SetOutputSize(128, 96));
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  // The record the quality policy and the report read is the drawing device's.
  const platform::GraphicsAdapterInfo* adapter = platform::GetCurrentGraphicsAdapter();
  ASSERT_NE(adapter, nullptr);
  EXPECT_NE(GpuFrames()->device.find(adapter->description), std::string::npos) << GpuFrames()->device;
  Frame(1);
  application.FrameEndCallbacks().Invoke(application);
  const GpuFrameReport report = *GpuFrames();
  EXPECT_EQ(report.renderWidth, 64);
  EXPECT_EQ(report.renderHeight, 48);  // the output's aspect
  EXPECT_EQ(report.outputWidth, 128);
  EXPECT_EQ(report.outputHeight, 96);
  StopGpuFrames();
  EXPECT_EQ(PngSize(folder / "frame-000001.png"), std::make_pair(128u, 96u));  // written at the output's size
  RenderTargetWidthSetting.SetValue(savedWidth);
  RenderTargetHeightSetting.SetValue(savedHeight);
  platform::SetCurrentGraphicsAdapter(hadAdapter ? &saved : nullptr);
}

TEST_F(RunFramesTest, TheAdapterIsDetectedAheadOfTheStartOnlyWhenTheSettingAsksForVulkan) {
  const platform::GraphicsAdapterInfo* before = platform::GetCurrentGraphicsAdapter();
  const platform::GraphicsAdapterInfo saved = before != nullptr ? *before : platform::GraphicsAdapterInfo{};
  const bool hadAdapter = before != nullptr;
  platform::SetCurrentGraphicsAdapter(nullptr);
  RenderDeviceSetting.SetValue("record");
  EXPECT_FALSE(DetectGraphicsAdapter());
  EXPECT_EQ(platform::GetCurrentGraphicsAdapter(), nullptr);
  RenderDeviceSetting.SetValue("vulkan");
  ASSERT_TRUE(DetectGraphicsAdapter());
  const platform::GraphicsAdapterInfo* adapter = platform::GetCurrentGraphicsAdapter();
  ASSERT_NE(adapter, nullptr);
  EXPECT_NE(adapter->description[0], '\0');
  EXPECT_NE(adapter->vendorId, 0u);
  platform::SetCurrentGraphicsAdapter(hadAdapter ? &saved : nullptr);
}

// Asked for, or for want of a Vulkan device, the frames run the same
// renderer on the recording back end: issued and kept, nothing drawn, no
// file written, and the report says so.
TEST_F(RunFramesTest, RecordingBySettingOrForWantOfADeviceRunsTheFramesOnTheRecordingBackEnd) {
  const char* previous = std::getenv("VK_DRIVER_FILES");
  const std::string kept = previous != nullptr ? previous : "";
  RenderFrameEverySetting.SetValue(1);
  ASSERT_TRUE(renderer->SetOutputSize(64, 48));
  struct Case {
    const char* device;
    const char* driverFiles;
    const char* says;
  } cases[] = {{"record", nullptr, "the recording back end (render.device record)"},
               {"vulkan", "/nonexistent/driver.json", "the recording back end (no Vulkan device"}};
  for (const Case& c : cases) {
    RenderDeviceSetting.SetValue(c.device);
    if (c.driverFiles != nullptr) setenv("VK_DRIVER_FILES", c.driverFiles, 1);
    const bool started = StartGpuFrames(&application, &frontEnd);
    if (previous != nullptr) {
      setenv("VK_DRIVER_FILES", kept.c_str(), 1);
    } else {
      unsetenv("VK_DRIVER_FILES");
    }
    ASSERT_TRUE(started) << c.device;
    ASSERT_NE(GpuFrames(), nullptr);
    EXPECT_FALSE(GpuFrames()->drawing);
    EXPECT_TRUE(GpuFrames()->recording);
    EXPECT_NE(GpuFrames()->device.find(c.says), std::string::npos) << GpuFrames()->device;
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
    EXPECT_EQ(GpuFrames()->frames, 1);
    EXPECT_EQ(GpuFrames()->passes, static_cast<uint32_t>(AllScenePasses));
    EXPECT_GT(GpuFrames()->draws, 0);
    TakeRunReport();
    StopGpuFrames();
    bool told = false;
    for (const std::string& line : TakeRunReport()) {
      told = told || (line.find("1 frames recorded at 64x48") != std::string::npos &&
                      line.find("no GPU: nothing drawn, no GPU time, no frame file") != std::string::npos);
      EXPECT_EQ(line.find("GPU ms a frame"), std::string::npos) << line;
    }
    EXPECT_TRUE(told) << c.device;
    EXPECT_EQ(renderer->Modules(), &modules);
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

// The render pool follows the device: made with its render-thread count when
// the frames start, gone when they stop; with MinimalMode set there is none,
// and the frames are drawn all the same.
TEST_F(RunFramesTest, TheRenderPoolIsMadeOnceTheDeviceExistsAndGoesWithIt) {
  RenderDeviceSetting.SetValue("record");
  ASSERT_TRUE(renderer->SetOutputSize(64, 48));
  ASSERT_EQ(RenderPool, nullptr);
  for (const bool minimal : {false, true}) {
    MinimalMode.SetValue(minimal);
    ASSERT_TRUE(StartGpuFrames(&application, &frontEnd)) << minimal;
    if (minimal) {
      EXPECT_EQ(RenderPool, nullptr);
    } else {
      ASSERT_NE(RenderPool, nullptr);
      EXPECT_EQ(RenderPool->GetWorkerCount(), platform::gpu::Device::RecordingThreads);
    }
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
    EXPECT_EQ(GpuFrames()->frames, 1) << minimal;
    EXPECT_GT(GpuFrames()->draws, 0) << minimal;
    StopGpuFrames();
    EXPECT_EQ(RenderPool, nullptr) << minimal;
    MinimalMode.SetValue(false);
  }
  TakeRunReport();
  // A render pool made before the frames is theirs to use and stays.
  ASSERT_TRUE(CreateRenderPool(1));
  ThreadPool* const own = RenderPool;
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  StopGpuFrames();
  EXPECT_EQ(RenderPool, own);
  DestroyRenderPool();
  TakeRunReport();
}

// A run that makes no recorder: the front end's step sequence runs on the
// renderer's own context, which records nothing, and the frames are drawn
// (or recorded on the recording back end) from its steps as with one, at
// the front end's output size; no recorder is installed while they run. A
// screenshot is answered on either back end at the output's size (the
// recording back end's an empty picture, as a recorder's was).
bool g_recorderSeen = false;
void NoteRecorder(const SceneView&, const std::vector<SceneMesh>&) {
  g_recorderSeen = g_recorderSeen || platform::GetRenderDevice() != nullptr;
}

TEST_F(RunFramesTest, WithoutARecorderTheFrontEndsStepsDriveTheFramesOnEitherBackEnd) {
  UseNoRecorder();
  frontEnd.device = nullptr;
  frontEnd.renderer = renderer.get();
  RenderFrameEverySetting.SetValue(2);
  SetCaptureDelivery(&KeepShot);
  for (const char* choice : {"vulkan", "record"}) {
    SCOPED_TRACE(choice);
    const bool recording = std::string_view(choice) == "record";
    RenderDeviceSetting.SetValue(choice);
    ASSERT_TRUE(renderer->SetOutputSize(128, 96));
    ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
    g_recorderSeen = false;
    g_shot = Shot{};
    SetSceneFrameObserver(&NoteRecorder);
    for (int32_t i = 0; i < 2; ++i) {
      if (i == 0) {
        ASSERT_TRUE(RequestScreenshot(renderer.get(), 1, "", true, 0));
      } else {
        ASSERT_TRUE(ResizeGpuFramesOutput(160, 90));
      }
      renderer->ArmCapture();  // as the frame job does at the frame's start
      const FrameReport report = Frame(1);
      EXPECT_TRUE(report.Clean()) << i;
      application.FrameEndCallbacks().Invoke(application);
    }
    SetSceneFrameObserver(nullptr);
    EXPECT_EQ(g_shot.count, 1);
    EXPECT_EQ(g_shot.width, 128);
    EXPECT_EQ(g_shot.height, 96);
    EXPECT_FALSE(g_recorderSeen);
    EXPECT_EQ(platform::GetRenderDevice(), nullptr);
    const GpuFrameReport r = *GpuFrames();
    EXPECT_EQ(r.frames, 2);
    EXPECT_EQ(r.framesWithoutSteps, 0);
    EXPECT_EQ(r.passes, static_cast<uint32_t>(AllScenePasses));
    EXPECT_EQ(r.outputWidth, 160);
    EXPECT_EQ(r.outputHeight, 90);
    EXPECT_EQ(r.recording, recording);
    TakeRunReport();
    StopGpuFrames();
    EXPECT_TRUE(AnyLineHas(TakeRunReport(), recording ? "2 frames recorded at" : "2 frames drawn at"));
    if (!recording) {
      EXPECT_EQ(PngSize(folder / "frame-000002.png"), std::make_pair(160u, 90u));
    }
  }
  SetCaptureDelivery(nullptr);
  EXPECT_EQ(device.EventCount(), 0) << "the fixture's recorder is no part of the run";
}

// While the run's device draws (or records) the frames, the front end's
// recorder records nothing a frame: the markers and the target holds are in
// the front end's journal, no operation of the recorder's command context,
// no argument record, no clear and no module step is kept; the steps still
// decide every pass. Stopped, the recorder keeps its operations again.
TEST_F(RunFramesTest, TheFrontEndsRecorderRecordsNothingWhileTheRunsDeviceTakesTheFrames) {
  ASSERT_TRUE(renderer->SetOutputSize(64, 48));
  auto count = [&](auto&& wanted) {
    int32_t n = 0;
    for (int32_t i = 0; i < device.EventCount(); ++i) n += wanted(device.Events()[i]) ? 1 : 0;
    return n;
  };
  auto noted = [&](RenderEventKind kind) {
    int32_t n = 0;
    for (int32_t i = 0; i < journal.EventCount(); ++i) n += journal.Events()[i].kind == kind ? 1 : 0;
    return n;
  };
  const auto contextOp = [](const RenderEvent& e) {
    return e.kind == RenderEventKind::ContextOp && e.op != platform::ContextOp::None;
  };
  const auto moduleStep = [](const RenderEvent& e) { return e.kind == RenderEventKind::ModuleStep; };
  for (const char* choice : {"vulkan", "record"}) {
    RenderDeviceSetting.SetValue(choice);
    ASSERT_TRUE(StartGpuFrames(&application, &frontEnd)) << choice;
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
    EXPECT_EQ(GpuFrames()->passes, static_cast<uint32_t>(AllScenePasses)) << choice;
    EXPECT_GT(noted(RenderEventKind::BeginMarker), 0) << choice;
    EXPECT_GT(noted(RenderEventKind::Acquire), 0) << choice;
    EXPECT_GT(noted(RenderEventKind::JobFinish), 0) << choice;
    EXPECT_GT(noted(RenderEventKind::SyncEnd), 0) << choice;
    EXPECT_EQ(count([](const RenderEvent& e) { return e.op == platform::ContextOp::Clear; }), 0) << choice;
    EXPECT_EQ(count([](const RenderEvent& e) { return e.args != nullptr; }), 0) << choice;
    EXPECT_EQ(count(contextOp), 0) << choice;
    // The steps decided the passes through the graph, the one record of them.
    EXPECT_EQ(count(moduleStep), 0) << choice;
    EXPECT_EQ(device.EventCount(), 0) << choice << ": nothing at all on the recorder";
    StopGpuFrames();
    Frame(1);
    EXPECT_GT(count(contextOp), 0) << choice << ": the recorder on its own keeps its operations";
    EXPECT_GT(count(moduleStep), 0) << choice;
  }
}

}  // namespace
}  // namespace engine::testing
