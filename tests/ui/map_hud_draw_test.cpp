// The map HUD drawn on the GPU: the widget's placements and rotations reach
// the frame through the UI host, so the icons and the turned element lie
// where the map's projection puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/render_device.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/ui_layer_pass.h"
#include "render/scenedraw/ui_draws.h"
#include "tests/ui/map_hud_fixture.h"
#include "ui/host/ui_render_host.h"
#include "tests/support/validated_device.h"

namespace engine::testing_ui {
namespace {

namespace gpu = platform::gpu;
constexpr int32_t Width = 1280, Height = 720;

struct MapDrawTest : MapFixture {
  std::unique_ptr<gpu::Device> device;
  std::unique_ptr<SceneRenderer> renderer;
  SceneView scene;
  platform::RenderDevice recorder;
  platform::RenderDevice* previousDevice = nullptr;
  UiRenderHost* host = nullptr;

  void SetUp() override {
    MapFixture::SetUp();
    device = engine::testing::MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
    renderer = std::make_unique<SceneRenderer>(device.get(), 64);
    ASSERT_TRUE(renderer->Ready());
    ASSERT_TRUE(renderer->Resize(Width, Height));
    scene.toneMap = false;
    scene.background[3] = 1.0f;  // black
    previousDevice = platform::SetRenderDevice(&recorder);
    host = new UiRenderHost(0, 0);
    host->InitRenderer(UiRendererParams());
    SetUiDrawTarget(renderer->UiPass());
  }
  void TearDown() override {
    SetUiDrawTarget(nullptr);
    if (host != nullptr) {
      host->ShutdownRenderer();
      host->Release();
    }
    ClearUiVertexFormats();
    platform::SetRenderDevice(previousDevice);
    renderer.reset();
    engine::testing::ExpectNoValidationMessages(device.get());
    MapFixture::TearDown();
  }

  // The fixture's movie through the host over a black frame.
  std::vector<uint8_t> Draw() {
    UiDrawList list;
    UiDisplayRecord display;
    display.width = display.viewWidth = Width;
    display.height = display.viewHeight = Height;
    host->BeginFrame(true);
    EXPECT_TRUE(PrepareMovieDraw(view.Movie(), host, &list, display));
    host->DrawList(list);
    host->EndFrame();
    EXPECT_TRUE(renderer->Draw(scene, {}, nullptr, renderer->UiPass()));
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(device->ReadPixels(renderer->Output(), &pixels));
    return pixels;
  }
  static bool Red(const std::vector<uint8_t>& p, int32_t x, int32_t y) {
    const uint8_t* at = &p[static_cast<size_t>(y * Width + x) * 4];
    return at[0] > 200 && at[1] < 50 && at[2] < 50;
  }
  static bool White(const std::vector<uint8_t>& p, int32_t x, int32_t y) {
    const uint8_t* at = &p[static_cast<size_t>(y * Width + x) * 4];
    return at[0] > 200 && at[1] > 200 && at[2] > 200;
  }
};

TEST_F(MapDrawTest, IconsLieWhereTheProjectionPutsThemAndTheNeedleTurnsWithTheHeading) {
  // The map's disc centred at (640, 360); its needle a red bar from the
  // centre up (x -3..3, y -60..0) while unturned: it points to +z.
  UiMovie* movie = view.Movie();
  UiValue map = movie->AttachSymbol(UiValue(), "", "map");
  ScriptRef mapRef = NewElement();
  UiElement* mapElement = UiElementOf(mapRef.Get());
  mapElement->Attach(map);
  mapElement->SetXY(640, 360);
  UiValue needle = movie->AttachSymbol(map, "", "needle");
  UiValue bar = movie->AttachSymbol(needle, "", "bar");
  bar.SetMember("width", UiValue::Number(6));
  bar.SetMember("height", UiValue::Number(60));
  bar.SetMember("fill", UiValue::Number(4294901760.0));
  bar.Node()->display.x = -3;
  bar.Node()->display.y = -60;
  ScriptRef needleRef = NewElement();
  UiElementOf(needleRef.Get())->Attach(needle);

  // The character at the centre heading +x; a marker 15 m to +z and one
  // 15 m to +x, half the range of 30 away: on the disc of radius 100 the
  // one ahead (+x) lies 50 above the centre, the one to +z 50 to its left.
  Tracked t = NewTracked({0, 0, 15}, {0, 0, 0}, {1, 0, 0});
  ASSERT_NE(t.widget, nullptr);
  ScriptRef aheadRef;
  MarkerIcon* aheadIcon = nullptr;
  NewMarker(&aheadRef, {15, 0, 0}, &aheadIcon);
  Add(t.widget, aheadRef);
  t.widget->rotatingElement = needleRef;
  t.icon->SetParent(mapRef.Get());
  aheadIcon->SetParent(mapRef.Get());
  t.widget->Update();
  ASSERT_NEAR(t.icon->GetX(), -50.0f, 1e-3);
  ASSERT_NEAR(t.icon->GetY(), 0.0f, 1e-3);
  ASSERT_NEAR(aheadIcon->GetX(), 0.0f, 1e-3);
  ASSERT_NEAR(aheadIcon->GetY(), -50.0f, 1e-3);

  const std::vector<uint8_t> pixels = Draw();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Width * Height * 4));
  // Each icon (the panel symbol, 64 x 32 from its place) over the map.
  struct Box {
    int32_t x, y;
  };
  for (const Box& icon : {Box{590, 360}, Box{640, 310}}) {
    EXPECT_TRUE(White(pixels, icon.x + 2, icon.y + 2)) << icon.x << ", " << icon.y;
    EXPECT_TRUE(White(pixels, icon.x + 61, icon.y + 29)) << icon.x << ", " << icon.y;
    EXPECT_FALSE(White(pixels, icon.x - 3, icon.y - 3)) << icon.x << ", " << icon.y;
  }
  // The needle points at the +z marker: to the left of the centre, past
  // where the icon begins; nothing of it is left above the centre.
  EXPECT_TRUE(Red(pixels, 584, 359));
  EXPECT_TRUE(Red(pixels, 630, 359));
  EXPECT_FALSE(Red(pixels, 638, 305));
  EXPECT_FALSE(Red(pixels, 640, 330));
}

// A map's ground of "shape" "disc": a 200 x 200 box at (540, 260) fills
// the disc of radius 100 about (640, 360) and nothing of the box's corners.
TEST_F(MapDrawTest, ADiscShapedGroundFillsItsDiscAndNotItsCorners) {
  UiMovie* movie = view.Movie();
  UiValue ground = movie->AttachSymbol(UiValue(), "", "ground");
  ground.SetMember("width", UiValue::Number(200));
  ground.SetMember("height", UiValue::Number(200));
  ground.SetMember("fill", UiValue::Number(4294967295.0));
  ground.SetMember("shape", UiValue::String("disc"));
  ground.Node()->display.x = 540;
  ground.Node()->display.y = 260;
  const std::vector<uint8_t> pixels = Draw();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Width * Height * 4));
  int32_t inside = 0, insideWhite = 0, outsideWhite = 0;
  for (int32_t y = 260; y < 460; ++y) {
    for (int32_t x = 540; x < 740; ++x) {
      const float r = std::hypot(static_cast<float>(x) + 0.5f - 640.0f, static_cast<float>(y) + 0.5f - 360.0f);
      // A band of a few pixels at the edge may go either way.
      if (r < 96.0f) {
        ++inside;
        insideWhite += White(pixels, x, y) ? 1 : 0;
      } else if (r > 104.0f) {
        outsideWhite += White(pixels, x, y) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(insideWhite, inside) << "the disc is filled";
  EXPECT_EQ(outsideWhite, 0) << "the box's corners are not";
}

}  // namespace
}  // namespace engine::testing_ui
