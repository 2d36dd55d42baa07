// A UI image bound to a named image slot shows view 1's picture in the
// drawn frame: the slot's render texture is view 1's render target in the
// view table, and the drawing device draws view 1 at the slot's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/events/engine_hooks.h"
#include "core/scene/scene.h"
#include "engine/application.h"
#include "engine/run_report.h"
#include "engine/script/script_environment.h"
#include "render/frame/capture_files.h"
#include "render/frame/output_capture.h"
#include "render/scene/scene_module.h"
#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/run_frames.h"
#include "tests/render/render_fixture.h"
#include "tests/ui/ui_quad.h"
#include "ui/host/ui_render_host.h"
#include "ui/host/ui_texture.h"
#include "ui/hud/named_images.h"
#include "ui/ui_runtime_hooks.h"
#include "views/view_registry.h"

namespace engine::testing {
namespace {

bool Green(const uint8_t* p) { return p[1] > 2 * p[0] + 10 && p[1] > 2 * p[2] + 10; }

class NamedImagePictureTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("named_image_picture_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(folder);
    savedFolder = RenderFrameFilesSetting.Value().View();
    savedEvery = RenderFrameEverySetting.Value();
    RenderFrameFilesSetting.SetValue(folder.string());
    // Frame 5 is written (with view 1's picture, which frames 3 to 5 draw
    // for it): frames 1 and 2 draw view 1 only when something shows it.
    RenderFrameEverySetting.SetValue(5);
    ASSERT_TRUE(renderer->SetOutputSize(128, 96));  // the front end's output, which the frames take
    frontEnd.device = &device;
    frontEnd.views = &views;
    frontEnd.renderer = renderer.get();
    frontEnd.camera = &camera;
    // View 1 looks at a green box far to the side, which the main view
    // does not see.
    second.SetPosition({20.0f, 1.0f, -5.0f});
    second.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    renderer->secondCamera = &second;
    const float green[4] = {0, 1, 0, 1};
    box.nodes.resize(1);
    box.nodes[0].hasMesh = true;
    box.nodes[0].meshStreams = scene_test::Box(3.0f, green);
    const Matrix4 world = Matrix4::Translation(Float3{20.0f, 1.0f, 2.0f});
    model = GetGlobalScene()->CreateModelInstance(&box, world, false);
    ASSERT_NE(model, nullptr);
    model->flagsA |= ModelInstance::VisibleBit;
    model->Nodes().At(0)->world = world;

    previousEnvironment = SetScriptEnvironment(&environment);
    slotClass = vm.CreateClass("NamedImageSlot");
    LoadNamedImageSlotClass(slotClass.Get());
    thingClass = vm.CreateClass("Thing");
    // The UI host's image hooks, as the map HUD's start-up installs them.
    UiRuntimeHooks& hooks = GetUiRuntimeHooks();
    ASSERT_TRUE(AppendHookFunction(hooks.imageCreatedHooks, &OnUiImageCreated));
    ASSERT_TRUE(AppendHookFunction(hooks.imageReleasedHooks, &OnUiImageReleased));
    host = new UiRenderHost(0, 0);
    host->InitRenderer(UiRendererParams());
    ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
    SetCaptureDelivery(&KeepPicture);
  }
  void TearDown() override {
    SetCaptureDelivery(nullptr);
    StopGpuFrames();
    if (host != nullptr) {
      host->ShutdownRenderer();
      host->Release();
    }
    ClearUiVertexFormats();
    UiRuntimeHooks& hooks = GetUiRuntimeHooks();
    RemoveFirstHookFunction(hooks.imageCreatedHooks, &OnUiImageCreated);
    RemoveFirstHookFunction(hooks.imageReleasedHooks, &OnUiImageReleased);
    ResetNamedImages();
    SetViewValue(1, -1);
    ReleaseNamedImageSlotClass();
    slotClass = thingClass = ClassRef();
    SetScriptEnvironment(previousEnvironment);
    if (model != nullptr) GetGlobalScene()->RemoveObject(model);
    renderer->secondCamera = nullptr;
    RenderFrameFilesSetting.SetValue(savedFolder);
    RenderFrameEverySetting.SetValue(savedEvery);
    std::filesystem::remove_all(folder);
    RenderFixture::TearDown();
  }
  ScriptRef New(const ClassRef& c) {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), c, &ref);
    return ref;
  }
  // One frame: the front end's, the UI drawing the quad over the stage's
  // left half, the drawing device's, with its screenshot.
  void DrawFrame(const UiQuad& quad) {
    ASSERT_TRUE(RequestScreenshot(renderer.get(), 1, "", true, 0));
    renderer->ArmCapture();
    Frame(1);
    IssueUiQuad(host, quad, UiDrawItem(), 128, 96);
    application.FrameEndCallbacks().Invoke(application);
    ASSERT_EQ(g_picture.width, 128);
    ASSERT_EQ(g_picture.pixels.size(), static_cast<size_t>(g_picture.pitch * 96));
  }
  // Pixels of the quad's half (left) and of the other half that are green.
  std::pair<int32_t, int32_t> GreenPixels() const {
    std::pair<int32_t, int32_t> green{0, 0};
    for (int32_t y = 0; y < 96; ++y) {
      for (int32_t x = 0; x < 128; ++x) (x < 64 ? green.first : green.second) += Green(g_picture.At(x, y)) ? 1 : 0;
    }
    return green;
  }

  std::filesystem::path folder;
  std::string savedFolder;
  int32_t savedEvery = 0;
  Application application;
  SceneFrontEnd frontEnd;
  RenderCamera second;
  ModelResource box;
  ModelInstance* model = nullptr;
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previousEnvironment = nullptr;
  ClassRef slotClass, thingClass;
  UiRenderHost* host = nullptr;
};

TEST_F(NamedImagePictureTest, AnImageBoundToASlotShowsViewOnesPictureAtTheSlotsSizeUntilTheSlotGoes) {
  // The slot as a script sets it up: its target, its size, its name, on.
  ScriptRef slotRef = New(slotClass), target = New(thingClass);
  NamedImageSlot* slot = NamedImageSlotOf(slotRef.Get());
  ASSERT_NE(slot, nullptr);
  slot->target = target;
  slot->width = 48;
  slot->height = 32;
  slot->SetName(EngineString("minimap"));
  slot->SetEnabled(true);
  // The movie's image made under the slot's name, as the runtime makes it:
  // a texture of that name has no pixels of its own but a placeholder's.
  auto* image = static_cast<UiTexture*>(host->TextureManager()->CreateTextureByName("minimap"));
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->image, nullptr);
  ProcessNamedImages();
  ASSERT_GE(slot->textureId, 0);
  EXPECT_EQ(GetNumberedViewSlot(1)->value, slot->textureId);
  EXPECT_EQ(image->renderTargetId, slot->textureId);

  UiQuad quad;
  const float white[3] = {1, 1, 1};
  ASSERT_NO_FATAL_FAILURE(MakeUiQuad(host, &quad, 91, white));
  quad.entry.fill.type = 5;
  quad.entry.fill.image = image;
  ASSERT_NO_FATAL_FAILURE(WriteUiQuad(host, quad, {{0, 0, 0, 0}, {64, 0, 1, 0}, {0, 96, 0, 1}, {64, 96, 1, 1}}));

  // The first frame asks for view 1's picture, which no frame drew yet;
  // from the next on view 1 is drawn and the image shows its green box.
  const int64_t picturesBefore = GpuFrames()->framePictures;
  ASSERT_NO_FATAL_FAILURE(DrawFrame(quad));
  EXPECT_EQ(GreenPixels().first, 0);
  for (int32_t frame = 2; frame <= 5; ++frame) {
    ASSERT_NO_FATAL_FAILURE(DrawFrame(quad));
    EXPECT_EQ(GpuFrames()->lastSecond, 1) << frame;
    const auto [inside, outside] = GreenPixels();
    EXPECT_GT(inside, 64 * 96 / 10) << frame << ": view 1's box in the image";
    EXPECT_EQ(outside, 0) << frame << ": the main view does not see it";
    // The picture fills the image: its middle is the box's middle.
    EXPECT_TRUE(Green(g_picture.At(32, 48))) << frame;
  }
  EXPECT_EQ(GpuFrames()->framePictures - picturesBefore, 4);
  // View 1 is drawn at the slot's size, not at half the render size.
  EXPECT_EQ(PngSize(folder / "frame-000005-view1.png"), std::make_pair(48u, 32u));

  // The slot's script object goes: its texture is freed and the image no
  // longer shows view 1, whose drawing stops a frame later.
  slotRef.Reset();
  ProcessNamedImages();
  EXPECT_EQ(image->renderTargetId, -1);
  for (int32_t frame = 6; frame <= 7; ++frame) {
    ASSERT_NO_FATAL_FAILURE(DrawFrame(quad));
    EXPECT_EQ(GreenPixels().first, 0) << frame;
  }
  EXPECT_EQ(GpuFrames()->lastSecond, 0);
  EXPECT_EQ(GpuFrames()->framePictures - picturesBefore, 4);
  image->Release();
  // The run's report counts the frames drawn for the image: 2 to 6 (the
  // frame after the last that showed it too).
  TakeRunReport();
  StopGpuFrames();
  EXPECT_TRUE(AnyLineHas(TakeRunReport(), "view 1 drawn in 5 frames (5 shown)"));
}

}  // namespace
}  // namespace engine::testing
