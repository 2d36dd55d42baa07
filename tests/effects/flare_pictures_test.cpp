// A flare through the whole path on the drawing device: the flare manager's
// view of the camera, its elements' sizes and places handed to the scene
// renderer, and the sprites in the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/particles/particle_looks.h"
#include "effects/runtime/flare_frame.h"
#include "effects/runtime/flare_manager.h"
#include "render/frame/view_set.h"
#include "render/scene_renderer_fixture.h"

namespace engine {
namespace {

using namespace scene_test;

// A wide view, as the game's window is.
constexpr int32_t Width = 192;
constexpr int32_t Height = 108;

// A thin white ring at 0.8 of the image's half-size, clear elsewhere.
std::shared_ptr<MeshTexture> RingImage() {
  constexpr int32_t Side = 64;
  auto image = std::make_shared<MeshTexture>();
  image->width = image->height = Side;
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < Side; ++y) {
    for (int32_t x = 0; x < Side; ++x) {
      const float dx = (x + 0.5f) / (Side * 0.5f) - 1.0f, dy = (y + 0.5f) / (Side * 0.5f) - 1.0f;
      const bool band = std::fabs(std::sqrt(dx * dx + dy * dy) - 0.8f) < 0.06f;
      pixels.insert(pixels.end(), {255, 255, 255, static_cast<uint8_t>(band ? 255 : 0)});
    }
  }
  image->levels.push_back(std::move(pixels));
  return image;
}

class FlarePictureTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    if (HasFatalFailure()) return;
    manager_ = CreateFlareManager();
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(renderer->Resize(Width, Height));
    camera.aspect = static_cast<float>(Width) / static_cast<float>(Height);
    camera.UpdateMatrices();
    view.view = camera.view;
    view.projection = camera.projection;
    view.background[0] = view.background[1] = view.background[2] = 0.0f;
  }
  void TearDown() override {
    ReleaseFlareManager();
    ClearEffectImages();
    SceneRendererTest::TearDown();
  }
  FlareManager* manager_ = nullptr;
};

// The lamp's ring: a share of the way from the light to the screen's
// centre, its size its share of the flare's radius at the light's
// distance, in a view wider than high.
TEST_F(FlarePictureTest, ARingLiesOnTheLineThroughTheLightAndTheCentreAtItsSize) {
  RegisterEffectImage("ring", RingImage());
  const Float3 light{2.0f, 1.0f, 6.0f};
  constexpr float Radius = 0.35f, Share = 2.4f, Offset = 0.55f;
  FlareInstance* flare = manager_->CreateInstance();
  flare->position = light;
  flare->flags = FlareEnabled;
  flare->placementSettings.flareRadius = Radius;
  flare->SizeViewRecords(1);
  FlareSprite* ring = new FlareSprite();
  ring->placement[0] = Offset;
  ring->scalarA = Share;
  ring->texture.name = EngineString("ring");
  flare->elements.push_back(new TrackHolder());
  flare->elements.back()->Reset(ring);
  // The view as the frame's set hands it to the flares.
  ViewRecord record;
  record.viewFlags = FlareView::RendersFlares;
  record.UpdateFromCamera(camera);
  FlareViewSet views;
  views.views[0] = FlareViewOf(record, 0, Height);
  // Measured first, drawn once the measurement is back.
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) {
    int32_t counter = 0;
    manager_->UpdateInstances(views, &counter, 0.0f, static_cast<uint32_t>(f));
    ASSERT_EQ(manager_->AddToFrame(views.views[0], renderer->EffectTarget()), 1);
    ASSERT_TRUE(renderer->Draw(view, {}, renderer->EffectTarget()));
  }
  ASSERT_EQ(renderer->LastEffects().flareSprites, 1);
  std::vector<uint8_t> out;
  ASSERT_TRUE(device->ReadPixels(renderer->Output(), &out));
  // The ring's pixels: their middle is its centre, their mean distance
  // from it its radius.
  std::vector<Float2> lit;
  for (int32_t y = 0; y < Height; ++y) {
    for (int32_t x = 0; x < Width; ++x) {
      if (out[static_cast<size_t>(y * Width + x) * 4] > 20) lit.push_back(Float2{x + 0.5f, y + 0.5f});
    }
  }
  ASSERT_GT(lit.size(), 40u);
  Float2 centre{0.0f, 0.0f};
  for (const Float2& p : lit) centre = Float2{centre.x + p.x, centre.y + p.y};
  centre = Float2{centre.x / lit.size(), centre.y / lit.size()};
  float radius = 0.0f;
  for (const Float2& p : lit) radius += std::hypot(p.x - centre.x, p.y - centre.y);
  radius /= static_cast<float>(lit.size());

  Matrix4 vp;
  Matrix4::Multiply(&vp, view.view, view.projection);
  const Float2 at = PixelOf(vp, light, Width, Height);
  const Float2 middle{Width * 0.5f, Height * 0.5f};
  const Float2 expected{at.x + (middle.x - at.x) * Offset, at.y + (middle.y - at.y) * Offset};
  EXPECT_NEAR(centre.x, expected.x, 1.0f);
  EXPECT_NEAR(centre.y, expected.y, 1.0f);
  // Half its image's size in pixels: the world size over the distance
  // through the vertical field of view, in half-heights.
  const float distance = Length(light - camera.Position());
  const float half = Radius * Share / (distance * std::tan(0.5f * camera.fieldOfView)) * Height * 0.5f;
  EXPECT_NEAR(radius, 0.8f * half, 1.0f);
}

}  // namespace
}  // namespace engine
