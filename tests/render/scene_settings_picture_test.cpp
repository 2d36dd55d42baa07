// What the settings and the light sources change in the picture: the render
// resolution scaled to the output, the quality preset's shadow map, and a
// light source's spot cone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/frame/render_settings.h"
#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/run_frames.h"
#include "render/scenedraw/scene_lights.h"

namespace engine {
namespace {

using namespace scene_test;

// A light source whose data says what each case asks.
class FakeLightSource : public platform::LightSource {
 public:
  float outerCosine = 1.0f;
  float innerCosine = 1.0f;
  float range = 20.0f;
  Float3 direction{0.0f, 0.0f, 1.0f};
  void FillLightData(platform::LightData* out) const override {
    out->ranges[0] = range;
    out->shape[0] = outerCosine;
    out->shape[1] = innerCosine;
    out->colourA = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
  }
  Float3 GetEntryDirection(int32_t) const override { return direction; }
  uint32_t GetEntryColour(int32_t) const override { return 0xffffffffu; }
  const std::vector<Vector4>* GetLightValues() const override { return nullptr; }
};

TEST_F(SceneRendererTest, ALightSourcesSpotConeLightsTheWallInsideItsProjectedEdgeOnly) {
  view.sunColour = Float3{0, 0, 0};
  view.shadows = false;
  SceneMesh wall{Square(6.0f, Float3{0, 0, -1}, Float3{1, 0, 0}), Matrix4::Translation(Float3{0, 0, 8}), {}};
  const float half = 0.4f;  // the cone's half-angle
  struct Case {
    const char* name;
    float outer;
    float inner;
    bool spot;
  } cases[] = {
      {"a hard cone", std::cos(half), std::cos(half), true},
      {"an inner cosine below the outer one is the outer one", std::cos(half), 0.0f, true},
      {"a cosine of 1 has no cone", 1.0f, 1.0f, false},
      {"a cosine that is no number has no cone", std::nanf(""), 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLightSource source;
    source.outerCosine = c.outer;
    source.innerCosine = c.inner;
    source.direction = Float3{0, 0, 2};  // any length
    const SceneLight light = SceneLightOf(source, Float3{0, 0, 5});
    EXPECT_EQ(light.spot, c.spot);
    view.lights = {light};
    ASSERT_TRUE(renderer->Draw(view, {wall}));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    // The cone meets the wall 3 m away in a circle, which the camera sees
    // as a circle (the wall faces it).
    const Float2 centre = Project(Float3{0, 0, 8});
    const float radius = Project(Float3{3.0f * std::tan(half), 0, 8}).x - centre.x;
    ASSERT_GT(radius, 10.0f);
    int32_t checked = 0;
    for (int32_t y = 0; y < Size; ++y) {
      for (int32_t x = 0; x < Size; ++x) {
        const float d = std::hypot(x + 0.5f - centre.x, y + 0.5f - centre.y);
        const uint8_t red = At(lit, x, y)[0];
        if (d < radius - 1.0f) {
          ASSERT_GT(red, 40) << x << "," << y;
          ++checked;
        } else if (d > radius + 1.0f && d < radius * 2.0f) {
          if (c.spot) {
            ASSERT_EQ(red, 0) << x << "," << y;
          } else {
            ASSERT_GT(red, 0) << x << "," << y;  // a point light reaches past the cone
          }
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 1000);
  }
}

TEST(RenderResolutionTest, TheTargetSizeWithTheOutputsAspectAndBounds) {
  struct Case {
    int32_t targetWidth, targetHeight, outputWidth, outputHeight;
    int32_t width, height;
  } cases[] = {
      {0, 0, 1280, 720, 1280, 720},        // none: the output's
      {640, 360, 1280, 720, 640, 360},
      {640, 0, 1280, 720, 640, 360},       // the height from the output's aspect
      {0, 360, 1280, 720, 640, 360},
      {-5, 0, 1280, 720, 1280, 720},       // below 1 counts as not set
      {100000, 0, 1280, 720, MaxRenderSide, MaxRenderSide},
  };
  for (const Case& c : cases) {
    const RenderResolution size = RenderResolutionOf(c.targetWidth, c.targetHeight, c.outputWidth, c.outputHeight);
    EXPECT_EQ(size.width, c.width) << c.targetWidth << "x" << c.targetHeight;
    EXPECT_EQ(size.height, c.height) << c.targetWidth << "x" << c.targetHeight;
  }
}

// Output pixels in 2x2 blocks (aligned to even pixels) of which not all four
// are alike.
int32_t MixedBlocks(const std::vector<uint8_t>& pixels, int32_t size) {
  int32_t mixed = 0;
  for (int32_t y = 0; y + 1 < size; y += 2) {
    for (int32_t x = 0; x + 1 < size; x += 2) {
      const uint8_t* a = &pixels[static_cast<size_t>(y * size + x) * 4];
      for (const int32_t at : {1, size, size + 1}) {
        if (!std::equal(a, a + 4, a + static_cast<size_t>(at) * 4)) {
          ++mixed;
          break;
        }
      }
    }
  }
  return mixed;
}

TEST_F(SceneRendererTest, ATargetOfHalfTheOutputsWidthIsDrawnAtItsSizeAndScaledUp) {
  const float red[4] = {1, 0, 0, 1};
  // A box turned about the view axis: its edges cross the pixel grid aslant.
  Matrix4 turn = Matrix4::Identity();
  const float a = 0.5f;
  turn.m[0][0] = std::cos(a), turn.m[0][1] = std::sin(a), turn.m[1][0] = -std::sin(a), turn.m[1][1] = std::cos(a);
  Matrix4 world;
  Matrix4::Multiply(&world, turn, Matrix4::Translation(Float3{0, 0, 8}));
  SceneMesh box{Box(1.5f, red), world, {}};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  struct Case {
    int32_t targetWidth;
    int32_t renderSize;
    bool blocky;
  } cases[] = {{Size / 2, Size / 2, true}, {0, Size, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetWidth);
    const RenderResolution size = RenderResolutionOf(c.targetWidth, 0, Size, Size);
    ASSERT_EQ(size.width, c.renderSize);
    ASSERT_TRUE(renderer->Resize(size.width, size.height, Size, Size));
    ASSERT_TRUE(renderer->Draw(view, {box}));
    EXPECT_EQ(device->ImageWidth(renderer->Lit()), c.renderSize);
    EXPECT_EQ(device->ImageWidth(renderer->Output()), Size);
    EXPECT_EQ(renderer->Width(), Size);
    const std::vector<uint8_t> out = Read(renderer->Output());
    // The box fills the middle either way.
    EXPECT_GT(At(out, Size / 2, Size / 2)[0], 100);
    // Scaled up, each drawn pixel covers a 2x2 block of the output: the
    // slanted edges step two pixels at a time. Drawn at the output's size
    // they step one, splitting blocks all along them.
    const int32_t mixed = MixedBlocks(out, Size);
    if (c.blocky) {
      EXPECT_EQ(mixed, 0);
    } else {
      EXPECT_GT(mixed, 40);
    }
  }
}

// The width, in pixels, of the band where the shadow's edge goes from dark
// to lit along the rows around the middle, averaged.
float ShadowEdgeWidth(const std::vector<uint8_t>& lit, int32_t size, int32_t from, int32_t to) {
  float sum = 0.0f;
  int32_t rows = 0;
  for (int32_t y = size / 2 - 4; y <= size / 2 + 4; ++y) {
    const uint8_t* row = &lit[static_cast<size_t>(y * size) * 4];
    const uint8_t top = row[static_cast<size_t>(to) * 4];
    int32_t firstAbove = -1, firstFull = -1;
    for (int32_t x = from; x <= to; ++x) {
      const uint8_t v = row[static_cast<size_t>(x) * 4];
      if (firstAbove < 0 && v > top / 10) firstAbove = x;
      if (firstFull < 0 && v >= top * 9 / 10) firstFull = x;
    }
    if (firstAbove < 0 || firstFull < 0) continue;
    sum += static_cast<float>(firstFull - firstAbove + 1);
    ++rows;
  }
  return rows > 0 ? sum / static_cast<float>(rows) : -1.0f;
}

TEST_F(SceneRendererTest, TheQualityPresetsShadowMapSharpensTheShadowsEdge) {
  // A wide wall facing the camera and a box in front of it; the sun slants
  // to the right, so the box's shadow has an upright edge on the wall at
  // x = 1.25 m, clear of the box itself. A floor the view sees reaches
  // 100 m away: the one cascade spans all of it, its texels at the low
  // preset's size a few of the wall's pixels wide.
  const float white[4] = {1, 1, 1, 1};
  SceneMesh wall{Square(100.0f, Float3{0, 0, -1}, Float3{1, 0, 0}), Matrix4::Translation(Float3{0, 0, 8}), {}};
  SceneMesh box{Box(0.5f, white), Matrix4::Translation(Float3{0, 0, 6}), {}};
  SceneMesh floor{Square(50.0f, Float3{0, 1, 0}, Float3{1, 0, 0}), Matrix4::Translation(Float3{0, -3, 50}), {}};
  view.sunDirection = Float3{0.3f, 0.0f, 1.0f};
  view.sunColour = Float3{0.8f, 0.8f, 0.8f};
  // Twice the fixture's picture a side.
  constexpr int32_t Big = 2 * Size;
  const int32_t from = static_cast<int32_t>(Project(Float3{0.85f, 0, 8}).x * 2.0f);
  const int32_t to = static_cast<int32_t>(Project(Float3{1.8f, 0, 8}).x * 2.0f);
  float widths[2] = {};
  const int32_t tiers[2] = {0, 2};  // low, high
  for (int32_t i = 0; i < 2; ++i) {
    const QualityPresetChoice& choice = QualityPresetChoiceOf(tiers[i]);
    SceneRenderer drawn(device.get(), choice.shadowMapSize);
    ASSERT_TRUE(drawn.Ready());
    EXPECT_EQ(drawn.ShadowSize(), choice.shadowMapSize);
    ASSERT_TRUE(drawn.Resize(Big, Big));
    ASSERT_TRUE(drawn.Draw(view, {wall, box, floor}));
    std::vector<uint8_t> lit;
    ASSERT_TRUE(device->ReadPixels(drawn.Lit(), &lit));
    // Dark in the shadow, lit past its edge.
    EXPECT_LT(lit[static_cast<size_t>((Big / 2) * Big + from) * 4], 20);
    EXPECT_GT(lit[static_cast<size_t>((Big / 2) * Big + to) * 4], 150);
    widths[i] = ShadowEdgeWidth(lit, Big, from, to);
    ASSERT_GT(widths[i], 0.0f);
  }
  // Four times the texels a side: the edge's band a good deal narrower.
  EXPECT_GT(widths[0], widths[1] * 2.0f) << widths[0] << " against " << widths[1];
  EXPECT_GE(widths[0], 4.0f);
}

}  // namespace
}  // namespace engine
