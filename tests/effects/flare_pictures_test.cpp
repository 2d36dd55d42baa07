// A flare through the whole path on the drawing device: the flare manager's
// view of the camera, its elements' sizes and places handed to the scene
// renderer, and the sprites in the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "effects/particles/particle_looks.h"
#include "effects/runtime/flare_frame.h"
#include "effects/runtime/flare_manager.h"
#include "render/frame/view_set.h"
#include "render/scene_renderer_fixture.h"

namespace engine {
namespace {

using namespace scene_test;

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

// A light off the screen's middle on both axes, seen in a view of its own
// shape, with the ring the given share of the way from the light to the
// screen's centre (beyond it past 1).
struct RingCase {
  const char* name;
  int32_t width, height;
  Float3 light;
  float offset;
};
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class FlarePictureTest : public SceneRendererTest, public ::testing::WithParamInterface<RingCase> {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    if (HasFatalFailure()) return;
    manager_ = CreateFlareManager();
    ASSERT_NE(manager_, nullptr);
    width_ = GetParam().width, height_ = GetParam().height;
    ASSERT_TRUE(renderer->Resize(width_, height_));
    camera.aspect = static_cast<float>(width_) / static_cast<float>(height_);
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
  // The lamp's ring: a share of the way along the line from the light
  // through the screen's centre, drawn once its probe's measurement is
  // back; `veil` (if set) goes among each frame's effects. The output.
  static constexpr float Radius = 0.35f, Share = 2.4f;
  std::vector<uint8_t> DrawRing(const EffectBillboard* veil) {
    const RingCase& c = GetParam();
    RegisterEffectImage("ring", RingImage());
    FlareInstance* flare = manager_->CreateInstance();
    flare->position = c.light;
    flare->flags = FlareEnabled;
    flare->placementSettings.flareRadius = Radius;
    flare->SizeViewRecords(1);
    FlareSprite* ring = new FlareSprite();
    ring->placement[0] = c.offset;
    ring->scalarA = Share;
    ring->texture.name = EngineString("ring");
    flare->elements.push_back(new TrackHolder());
    flare->elements.back()->Reset(ring);
    // The view as the frame's set hands it to the flares.
    ViewRecord record;
    record.viewFlags = FlareView::RendersFlares;
    record.UpdateFromCamera(camera);
    FlareViewSet views;
    views.views[0] = FlareViewOf(record, 0, height_);
    // Measured first, drawn once the measurement is back.
    for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) {
      int32_t counter = 0;
      manager_->UpdateInstances(views, &counter, 0.0f, static_cast<uint32_t>(f));
      EXPECT_EQ(manager_->AddToFrame(views.views[0], renderer->EffectTarget()), 1);
      if (veil != nullptr) {
        EXPECT_TRUE(renderer->EffectTarget()->Billboard(*veil));
      }
      EXPECT_TRUE(renderer->Draw(view, {}, renderer->EffectTarget()));
    }
    EXPECT_EQ(renderer->LastEffects().flareSprites, 1);
    std::vector<uint8_t> out;
    EXPECT_TRUE(device->ReadPixels(renderer->Output(), &out));
    manager_->DestroyAll();
    return out;
  }
  // The ring drawn tone mapped over the dark sky, and the pixels it lights
  // there.
  std::vector<int32_t> DrawClearRing(std::vector<uint8_t>* clear) {
    view.toneMap = true;
    *clear = DrawRing(nullptr);
    std::vector<int32_t> ring;
    for (int32_t p = 0; p < width_ * height_ && !clear->empty(); ++p) {
      if ((*clear)[static_cast<size_t>(p) * 4] > 40) ring.push_back(p);
    }
    EXPECT_GT(ring.size(), 40u) << GetParam().name;
    return ring;
  }

  FlareManager* manager_ = nullptr;
  int32_t width_ = 0, height_ = 0;
};

// The lamp's ring: a share of the way along the line from the light
// through the screen's centre, round, its size its share of the flare's
// radius at the light's distance, in views wider and higher than square.
TEST_P(FlarePictureTest, ARingLiesOnTheLineThroughTheLightAndTheCentreAtItsSize) {
  const RingCase& c = GetParam();
  const std::vector<uint8_t> out = DrawRing(nullptr);
  ASSERT_FALSE(HasFailure());
  // The ring's pixels: their middle is its centre, their mean distance
  // from it its radius, their reach across and up its outer edge.
  std::vector<Float2> lit;
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      if (out[static_cast<size_t>(y * width_ + x) * 4] <= 20) continue;
      lit.push_back(Float2{x + 0.5f, y + 0.5f});
      left = std::min(left, x + 0.5f), right = std::max(right, x + 0.5f);
      top = std::min(top, y + 0.5f), bottom = std::max(bottom, y + 0.5f);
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
  const Float2 at = PixelOf(vp, c.light, width_, height_);
  const Float2 middle{width_ * 0.5f, height_ * 0.5f};
  // Off the middle on both axes, so the line is neither across nor up.
  ASSERT_GT(std::fabs(at.x - middle.x), 10.0f);
  ASSERT_GT(std::fabs(at.y - middle.y), 10.0f);
  // Its distance from the line, and where along it.
  const Float2 along{middle.x - at.x, middle.y - at.y};
  const float length = std::hypot(along.x, along.y);
  const Float2 from{centre.x - at.x, centre.y - at.y};
  EXPECT_NEAR((from.x * along.y - from.y * along.x) / length, 0.0f, 1.0f);
  EXPECT_NEAR((from.x * along.x + from.y * along.y) / (length * length), c.offset, 1.0f / length);
  // Half its image's size in pixels: the world size over the distance
  // through the vertical field of view, in half-heights; as many pixels
  // across as up.
  const float distance = Length(c.light - camera.Position());
  const float half = Radius * Share / (distance * std::tan(0.5f * camera.fieldOfView)) * height_ * 0.5f;
  EXPECT_NEAR(radius, 0.8f * half, 1.0f);
  EXPECT_NEAR(right - left, bottom - top, 1.5f);
}

// A thin veil (smoke, haze: a blended effect covering the sky a few
// hundredths) over part of the ring hides none of it: the flare is light in
// the camera added over the composed picture, not light in the scene that
// the veil's cover caps. Under the veil the ring is as bright as over the
// clear sky, and the rest of it as it was.
TEST_P(FlarePictureTest, AThinVeilOverTheRingLeavesItAsBrightAsOverTheClearSky) {
  const RingCase& c = GetParam();
  std::vector<uint8_t> clear;
  const std::vector<int32_t> ring = DrawClearRing(&clear);
  ASSERT_FALSE(HasFailure());
  // The ring's middle in the clear frame.
  float cx = 0.0f, cy = 0.0f;
  for (int32_t p : ring) cx += static_cast<float>(p % width_) + 0.5f, cy += static_cast<float>(p / width_) + 0.5f;
  cx /= static_cast<float>(ring.size()), cy /= static_cast<float>(ring.size());
  // A dark veil covering 6 % over the ring's right side: a square from its
  // middle rightwards, at a depth before the light, as the sky's haze.
  const float depth = 3.0f;
  const float halfHeightAt = depth * std::tan(0.5f * camera.fieldOfView);
  const float pixel = 2.0f * halfHeightAt / static_cast<float>(height_);  // world size of a pixel there
  const float sx = (cx / width_ * 2.0f - 1.0f) * halfHeightAt * camera.aspect;
  const float sy = (1.0f - cy / height_ * 2.0f) * halfHeightAt;
  const float half = 0.5f * static_cast<float>(std::min(width_, height_)) * pixel;
  EffectBillboard veil;
  veil.position = camera.Position() + Float3{sx + half, sy, depth};
  veil.halfWidth = veil.halfHeight = half;
  veil.blend = EffectBlend::Premultiplied;
  constexpr float Cover = 0.06f;
  veil.colour[0] = veil.colour[1] = veil.colour[2] = 0.05f * Cover;
  veil.colour[3] = Cover;
  const std::vector<uint8_t> veiled = DrawRing(&veil);
  ASSERT_FALSE(HasFailure());
  // The veil's square on the screen, a pixel inside its edges.
  Matrix4 vp;
  Matrix4::Multiply(&vp, view.view, view.projection);
  const Float2 low = PixelOf(vp, veil.position - Float3{half, -half, 0.0f}, width_, height_);
  const Float2 high = PixelOf(vp, veil.position + Float3{half, -half, 0.0f}, width_, height_);
  double under = 0.0, underClear = 0.0, outside = 0.0, outsideClear = 0.0;
  int32_t underCount = 0;
  for (int32_t p : ring) {
    const float x = static_cast<float>(p % width_) + 0.5f, y = static_cast<float>(p / width_) + 0.5f;
    const bool inside = x > low.x + 1.0f && x < high.x - 1.0f && y > low.y + 1.0f && y < high.y - 1.0f;
    const size_t at = static_cast<size_t>(p) * 4;
    for (int32_t k = 0; k < 3; ++k) {
      (inside ? under : outside) += veiled[at + k];
      (inside ? underClear : outsideClear) += clear[at + k];
    }
    underCount += inside ? 1 : 0;
  }
  // A good share of the ring lies under the veil, and some of it outside.
  ASSERT_GT(underCount, static_cast<int32_t>(ring.size() / 4)) << c.name;
  ASSERT_LT(underCount, static_cast<int32_t>(ring.size())) << c.name;
  // What the veil itself shows over the dark sky is a few levels at most.
  EXPECT_NEAR(under / underClear, 1.0, 0.08) << c.name;
  EXPECT_NEAR(outside / outsideClear, 1.0, 0.02) << c.name;
}

// The composition's own full-view passes (a fade, a tint) go over the flares
// as over the picture under them: the ring dims by a fade's amount toward
// black and keeps of each channel what a tint lets through.
TEST_P(FlarePictureTest, TheCompositionsFadeAndTintGoOverTheRingAsOverThePicture) {
  const RingCase& c = GetParam();
  std::vector<uint8_t> clear;
  const std::vector<int32_t> ring = DrawClearRing(&clear);
  ASSERT_FALSE(HasFailure());
  struct PassCase {
    const char* name;
    ViewPostKind kind;
    float colour[3];
    float amount;
    double kept[3];  // the share of each channel left
  };
  const PassCase cases[] = {
      {"half a fade to black", ViewPostKind::Fade, {0.0f, 0.0f, 0.0f}, 0.5f, {0.5, 0.5, 0.5}},
      {"a red tint", ViewPostKind::Tint, {1.0f, 0.0f, 0.0f}, 0.75f, {1.0, 0.25, 0.25}},
  };
  for (const PassCase& p : cases) {
    ViewPostEffect pass;
    pass.kind = p.kind;
    std::copy_n(p.colour, 3, pass.colour);
    pass.amount = p.amount;
    view.post = {pass};
    const std::vector<uint8_t> passed = DrawRing(nullptr);
    ASSERT_FALSE(HasFailure()) << p.name;
    for (int32_t k = 0; k < 3; ++k) {
      double before = 0.0, after = 0.0;
      for (int32_t at : ring) {
        before += clear[static_cast<size_t>(at) * 4 + k];
        after += passed[static_cast<size_t>(at) * 4 + k];
      }
      EXPECT_NEAR(after / before, p.kept[k], 0.03) << c.name << ", " << p.name << ", channel " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, FlarePictureTest,
                         ::testing::Values(RingCase{"WideUpRight", 192, 108, {2.0f, 1.0f, 6.0f}, 0.55f},
                                           RingCase{"TallDownLeft", 108, 160, {-1.0f, -1.5f, 5.0f}, 0.55f},
                                           RingCase{"WideBeyondTheCentre", 192, 108, {-2.5f, 0.8f, 7.0f}, 1.35f},
                                           RingCase{"SquareAtTheLight", 128, 128, {1.2f, -0.9f, 5.0f}, 0.0f}),
                         [](const ::testing::TestParamInfo<RingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace engine
