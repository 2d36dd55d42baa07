#include "render/scenedraw/shadow_cascades.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/frame/render_camera.h"
#include "render/scene_renderer_fixture.h"

namespace engine {
namespace {

using namespace scene_test;

TEST(ShadowCascadesTest, CountsAreBoundedAndSplitsGrowFromNearToFar) {
  struct Case {
    int32_t wanted, count;
  } counts[] = {{-3, 1}, {0, 1}, {1, 1}, {3, 3}, {4, 4}, {9, MaxShadowCascades}};
  for (const Case& c : counts) {
    EXPECT_EQ(BoundedCascadeCount(c.wanted), c.count) << c.wanted;
  }

  struct Range {
    float nearDepth, farDepth;
  } ranges[] = {{0.1f, 1000.0f}, {1.0f, 80.0f}, {5.0f, 6.0f}, {0.0f, 50.0f}, {-2.0f, 10.0f}};
  for (const Range& r : ranges) {
    for (int32_t count = 1; count <= MaxShadowCascades; ++count) {
      float ends[MaxShadowCascades];
      CascadeSplits(r.nearDepth, r.farDepth, count, ends);
      const std::string what = std::to_string(r.nearDepth) + ".." + std::to_string(r.farDepth) + " in " +
                               std::to_string(count);
      EXPECT_EQ(ends[count - 1], r.farDepth) << what;
      float start = r.nearDepth;
      for (int32_t i = 0; i < count; ++i) {
        EXPECT_GT(ends[i], start) << what << ", cascade " << i;
        // Each slice at most as long as the next: the near ones the shortest.
        if (i + 1 < count) {
          EXPECT_LE(ends[i] - start, ends[i + 1] - ends[i] + 1e-3f) << what << ", cascade " << i;
        }
        start = ends[i];
      }
      // Geometric steps (a near depth above 0) put the first end well
      // before the even one.
      if (count > 1 && r.nearDepth > 0.0f && r.farDepth > 10.0f * r.nearDepth) {
        EXPECT_LT(ends[0], r.nearDepth + (r.farDepth - r.nearDepth) / static_cast<float>(count)) << what;
      }
    }
  }
}

TEST(ShadowCascadesTest, TilesLieInsideTheImageWithoutOverlapping) {
  for (int32_t size : {1, 7, 512, 4096}) {
    for (int32_t count = 1; count <= MaxShadowCascades; ++count) {
      const bool whole = count == 1 || size < 2;
      bool used[2][2] = {};
      for (int32_t i = 0; i < count; ++i) {
        int32_t x = -1, y = -1, side = 0;
        CascadeTile(i, count, size, &x, &y, &side);
        const std::string what = std::to_string(size) + " texels in " + std::to_string(count) + ", tile " +
                                 std::to_string(i);
        EXPECT_EQ(side, whole ? size : size / 2) << what;
        ASSERT_GE(x, 0) << what;
        ASSERT_GE(y, 0) << what;
        EXPECT_LE(x + side, size) << what;
        EXPECT_LE(y + side, size) << what;
        if (whole) continue;
        EXPECT_FALSE(used[y / side][x / side]) << what;
        used[y / side][x / side] = true;
      }
    }
  }
}

// Points of the world through a cascade: its light space and its tile's clip space.
Float3 Through(const Matrix4& m, const Float3& p) { return m.TransformPoint(p); }

TEST(ShadowCascadesTest, EachCascadeHoldsTheSeenPartOfItsSliceAndEveryCasterAlongTheSun) {
  RenderCamera camera;
  camera.SetPosition(Float3{0, 3, 0});
  camera.LookAlong(Float3{0.2f, -0.4f, 1.0f}, Float3{0, 1, 0});
  camera.aspect = 2.0f;
  camera.UpdateMatrices();
  // A long ground, a box seen on it and a tall one behind the camera that
  // only casts.
  std::vector<ShadowBox> boxes(3);
  boxes[0].world = Matrix4::Translation(Float3{0, 0, 40});
  boxes[0].low = Float3{-30, 0, -40}, boxes[0].high = Float3{30, 0, 40};
  boxes[1].world = Matrix4::Translation(Float3{2, 1, 10});
  boxes[1].low = Float3{-1, -1, -1}, boxes[1].high = Float3{1, 1, 1};
  boxes[2].world = Matrix4::Translation(Float3{0, 10, -20});
  boxes[2].low = Float3{-2, -10, -2}, boxes[2].high = Float3{2, 10, 2};
  boxes[2].inView = false;
  const Float3 sun{0.3f, -1.0f, 0.6f};

  for (int32_t count = 1; count <= MaxShadowCascades; ++count) {
    ShadowCascades cascades;
    ASSERT_TRUE(FitShadowCascades(sun, camera.view, camera.projection, boxes, count, 1024, &cascades));
    ASSERT_EQ(cascades.count, count);
    // Every box corner (the caster behind the camera too) inside the depth range.
    for (const ShadowBox& box : boxes) {
      for (int32_t corner = 0; corner < 8; ++corner) {
        const Float3 local{(corner & 1) != 0 ? box.high.x : box.low.x, (corner & 2) != 0 ? box.high.y : box.low.y,
                           (corner & 4) != 0 ? box.high.z : box.low.z};
        const float z = Through(cascades.light, box.world.TransformPoint(local)).z;
        EXPECT_GE(z, -1e-4f);
        EXPECT_LE(z, 1.0f + 1e-4f);
      }
    }
    // The depth row measures along the camera's axis.
    const Float3 ahead = camera.Position() + Normalize(Float3{0.2f, -0.4f, 1.0f}) * 7.0f;
    const float* row = cascades.depthRow;
    EXPECT_NEAR(ahead.x * row[0] + ahead.y * row[1] + ahead.z * row[2] + row[3], 7.0f, 1e-3f);

    // Ground points the view sees, at increasing depths: each lands inside
    // the tile of the cascade its depth picks, and the slices follow on.
    float start = cascades.cascades[0].nearDepth;
    for (int32_t i = 0; i < count; ++i) {
      const ShadowCascade& c = cascades.cascades[i];
      EXPECT_FLOAT_EQ(c.nearDepth, start);
      EXPECT_GT(c.farDepth, c.nearDepth);
      start = c.farDepth;
    }
    for (float along = 4.0f; along < 70.0f; along *= 1.3f) {
      // The ground point in the middle column of the picture at that distance.
      const Float3 p{0.2f * along, 0.0f, along};
      const float depth = p.x * row[0] + p.y * row[1] + p.z * row[2] + row[3];
      int32_t i = 0;
      while (i + 1 < count && depth > cascades.cascades[i].farDepth) ++i;
      const Float3 clip = Through(cascades.cascades[i].viewProjection, p);
      EXPECT_LE(std::fabs(clip.x), 1.0f + 1e-4f) << "count " << count << ", depth " << depth;
      EXPECT_LE(std::fabs(clip.y), 1.0f + 1e-4f) << "count " << count << ", depth " << depth;
      // The shader's own route: light space, then the cascade's scale.
      const Float3 light = Through(cascades.light, p);
      EXPECT_NEAR(light.x * cascades.cascades[i].scale[0] + cascades.cascades[i].offset[0], clip.x, 1e-3f);
      EXPECT_NEAR(light.y * cascades.cascades[i].scale[1] + cascades.cascades[i].offset[1], clip.y, 1e-3f);
    }
    // A cascade draws the boxes that reach into its tile, those far above
    // too (their shadow falls in it), and not those beside it.
    for (int32_t i = 0; i < count; ++i) {
      const ShadowCascade& c = cascades.cascades[i];
      const float depth = 0.5f * (c.nearDepth + c.farDepth);
      ShadowBox inside;
      inside.world = Matrix4::Translation(camera.Position() + Normalize(Float3{0.2f, -0.4f, 1.0f}) * depth);
      inside.low = Float3{-0.1f, -0.1f, -0.1f}, inside.high = Float3{0.1f, 0.1f, 0.1f};
      EXPECT_TRUE(CascadeMayHold(c, &inside, 1)) << "count " << count << ", cascade " << i;
      ShadowBox above = inside;
      above.world = Matrix4::Translation(inside.world.GetTranslation() - Normalize(sun) * 200.0f);
      EXPECT_TRUE(CascadeMayHold(c, &above, 1)) << "count " << count << ", cascade " << i;
      ShadowBox beside = inside;
      beside.world = Matrix4::Translation(inside.world.GetTranslation() + Float3{500.0f, 0, 0});
      EXPECT_FALSE(CascadeMayHold(c, &beside, 1)) << "count " << count << ", cascade " << i;
      const ShadowBox both[2] = {beside, inside};
      EXPECT_TRUE(CascadeMayHold(c, both, 2)) << "count " << count << ", cascade " << i;
    }
    // Nearer cascades cover less ground across the sun.
    for (int32_t i = 0; i + 1 < count; ++i) {
      EXPECT_GT(cascades.cascades[i].scale[0] * cascades.cascades[i].size,
                cascades.cascades[i + 1].scale[0] * cascades.cascades[i + 1].size)
          << "count " << count << ", cascade " << i;
    }
  }
}

TEST(ShadowCascadesTest, NothingToShadowOrNoSunOrNoDepthRangeFitsNone) {
  RenderCamera camera;
  camera.UpdateMatrices();
  std::vector<ShadowBox> boxes(1);
  boxes[0].low = Float3{-1, -1, 4}, boxes[0].high = Float3{1, 1, 6};
  ShadowCascades cascades;
  EXPECT_FALSE(FitShadowCascades(Float3{0, -1, 0}, camera.view, camera.projection, {}, 4, 512, &cascades));
  EXPECT_FALSE(FitShadowCascades(Float3{0, 0, 0}, camera.view, camera.projection, boxes, 4, 512, &cascades));
  EXPECT_FALSE(FitShadowCascades(Float3{NAN, -1, 0}, camera.view, camera.projection, boxes, 4, 512, &cascades));
  Matrix4 flat = camera.projection;
  flat.m[0][0] = flat.m[1][1] = flat.m[2][2] = flat.m[3][2] = 0.0f;  // no inverse
  EXPECT_FALSE(FitShadowCascades(Float3{0, -1, 0}, camera.view, flat, boxes, 4, 512, &cascades));
  EXPECT_TRUE(FitShadowCascades(Float3{0, -1, 0}, camera.view, camera.projection, boxes, 4, 512, &cascades));
  EXPECT_EQ(cascades.count, 4);
  EXPECT_TRUE(FitShadowCascades(Float3{0, -1, 0}, camera.view, camera.projection, boxes, 4, 1, &cascades));
  EXPECT_EQ(cascades.count, 1) << "a one texel image holds one cascade";
}

// A long ground under a sun low over it, travelling towards the camera, and
// a row of posts going away from the camera, fanned so no post stands in
// front of another's shadow. Each post's shadow is a strip from its foot
// towards the camera whose long edges run away from the camera and lie
// along the shadow map's texel columns (the sun has no sideways part), so
// a row of the picture crosses them and the width of the soft band, in
// metres, is the shadow texel's there.
class CascadedShadowPictureTest : public SceneRendererTest {
 protected:
  static constexpr int32_t Width = 1024;
  static constexpr int32_t Height = 512;
  static constexpr int32_t ShadowSize = 256;
  struct Post {
    float distance, half, height, x;
  };

  void SetUp() override {
    SceneRendererTest::SetUp();
    camera.SetPosition(Float3{0, 3, 0});
    const float pitch = 0.4363f;  // 25 degrees down
    camera.LookAlong(Float3{0, -std::sin(pitch), std::cos(pitch)}, Float3{0, 1, 0});
    camera.fieldOfView = 0.8727f;  // 50 degrees high
    camera.aspect = static_cast<float>(Width) / static_cast<float>(Height);
    camera.UpdateMatrices();
    view.view = camera.view;
    view.projection = camera.projection;
    view.cameraPosition = camera.Position();
    view.sunDirection = Float3{0, -1, -1};
    view.sunColour = Float3{0.6f, 0.6f, 0.6f};
    view.ambient = Float3{0.2f, 0.2f, 0.2f};

    const float white[4] = {1, 1, 1, 1};
    auto ground = std::make_shared<MeshStreams>(*Square(1.0f, Float3{0, 1, 0}, Float3{1, 0, 0}));
    for (MeshVertex& v : ground->vertices) v.position = Float3{v.position.x * 50.0f, 0.0f, v.position.z * 40.0f};
    for (int32_t c = 0; c < 4; ++c) ground->baseColour[c] = white[c];
    meshes.push_back(SceneMesh{ground, Matrix4::Translation(Float3{0, 0, 40}), {}});
    // Seven posts from 5 m to 60 m, each as wide as the coarsest shadow
    // texels need for a dark middle, a quarter of its distance tall. From
    // left to right the even ones going away, then the odd ones coming
    // back: a post's neighbours are two steps nearer or further, and the
    // nearer one, whose body rises over the rows of the further one's
    // shadow, a gap away.
    for (int32_t i = 0; i < 7; ++i) {
      Post post;
      post.distance = 5.0f * std::pow(12.0f, static_cast<float>(i) / 6.0f);
      post.half = std::max(0.45f, 0.04f * post.distance);
      post.height = 0.25f * post.distance;
      posts.push_back(post);
    }
    float angle = -0.62f;
    const float gap = 0.1f;  // radians between neighbours
    bool first = true;
    for (int32_t i : {0, 2, 4, 6, 5, 3, 1}) {
      Post& post = posts[static_cast<size_t>(i)];
      const float across = post.half / post.distance;
      if (!first) angle += gap;
      first = false;
      angle += across;
      post.x = post.distance * std::tan(angle);
      angle += across;
    }
    for (const Post& post : posts) {
      auto box = std::make_shared<MeshStreams>(*Box(1.0f, white));
      for (MeshVertex& v : box->vertices) {
        v.position = Float3{v.position.x * post.half, (v.position.y + 1.0f) * 0.5f * post.height, v.position.z * post.half};
      }
      meshes.push_back(SceneMesh{box, Matrix4::Translation(Float3{post.x, 0, post.distance}), {}});
    }
  }

  // The lit image (linear light) of the scene with `cascades`, or without
  // shadows for 0.
  std::vector<uint8_t> Picture(int32_t cascades) {
    SceneRenderer drawn(device.get(), ShadowSize);
    EXPECT_TRUE(drawn.Ready());
    EXPECT_TRUE(drawn.Resize(Width, Height));
    SceneView frame = view;
    frame.shadows = cascades > 0;
    frame.shadowCascades = std::max(cascades, 1);
    EXPECT_TRUE(drawn.Draw(frame, meshes));
    EXPECT_EQ(drawn.LastFrame().shadowCascades, cascades);
    std::vector<uint8_t> lit;
    EXPECT_TRUE(device->ReadPixels(drawn.Lit(), &lit));
    return lit;
  }

  Float2 ToPixel(const Float3& p) const {
    Matrix4 vp;
    Matrix4::Multiply(&vp, view.view, view.projection);
    return PixelOf(vp, p, Width, Height);
  }

  // The soft band of one edge of the post's shadow, in metres across the
  // ground: along rows through the strip's middle, the lit share f of each
  // pixel (0 in the strip's dark middle, 1 where the picture without
  // shadows is as bright) summed as 4 f (1 - f), which is the width of a
  // band at one half and the same for a smoother band of that extent.
  float EdgeWidth(const std::vector<uint8_t>& shadowed, const std::vector<uint8_t>& open, const Post& post) const {
    const float length = post.height;  // the sun at 45 degrees
    const float middle = post.distance - post.half - 0.5f * length;
    float sum = 0.0f;
    int32_t rows = 0;
    for (float along : {-0.15f, 0.0f, 0.15f}) {
      const float z = middle + along * length;
      const Float2 centre = ToPixel(Float3{post.x, 0, z});
      const float perMetre = ToPixel(Float3{post.x + 1.0f, 0, z}).x - centre.x;
      const int32_t y = static_cast<int32_t>(centre.y);
      // Past the band of the coarsest texels, short of the neighbours.
      const float reach = post.half + std::max(0.045f * z, 0.5f);
      const int32_t from = std::max(0, static_cast<int32_t>(centre.x - reach * perMetre));
      const int32_t to = std::min(Width - 1, static_cast<int32_t>(centre.x + reach * perMetre));
      if (y < 0 || y >= Height || to - from < 8) continue;
      auto at = [&](const std::vector<uint8_t>& image, int32_t x) {
        return static_cast<float>(image[(static_cast<size_t>(y) * Width + static_cast<size_t>(x)) * 4]);
      };
      float dark = 255.0f;
      for (int32_t x = from; x <= to; ++x) dark = std::min(dark, at(shadowed, x));
      float band = 0.0f;
      for (int32_t x = from; x <= to; ++x) {
        const float lit = at(open, x) - dark;
        if (lit < 20.0f) continue;
        const float f = std::clamp((at(shadowed, x) - dark) / lit, 0.0f, 1.0f);
        band += 4.0f * f * (1.0f - f);
      }
      sum += band * 0.5f / perMetre;  // two edges a row
      ++rows;
    }
    return rows > 0 ? sum / static_cast<float>(rows) : -1.0f;
  }

  std::vector<float> EdgeWidths(int32_t cascades, const std::vector<uint8_t>& open) {
    const std::vector<uint8_t> shadowed = Picture(cascades);
    std::vector<float> widths;
    for (const Post& post : posts) widths.push_back(EdgeWidth(shadowed, open, post));
    return widths;
  }

  // Runs of posts, nearest first, whose edges are about as soft: a post
  // whose band is 1.4 times its nearer neighbour's or more starts a run.
  static int32_t SharpnessSteps(const std::vector<float>& widths) {
    int32_t steps = 1;
    for (size_t i = 1; i < widths.size(); ++i) steps += widths[i] > 1.4f * widths[i - 1] ? 1 : 0;
    return steps;
  }

  static std::string Listed(const std::vector<float>& widths) {
    std::string text;
    for (float w : widths) text += std::to_string(w) + " ";
    return text;
  }

  std::vector<Post> posts;
  std::vector<SceneMesh> meshes;
};

TEST_F(CascadedShadowPictureTest, MoreCascadesSharpenTheNearShadowsInAStepForEachCascade) {
  const std::vector<uint8_t> open = Picture(0);
  const std::vector<float> one = EdgeWidths(1, open);
  for (float w : one) {
    ASSERT_GT(w, 0.0f) << Listed(one);
  }
  // One cascade: one texel size over the whole ground, far and near.
  const auto [thinnest, widest] = std::minmax_element(one.begin(), one.end());
  EXPECT_LT(*widest, 1.5f * *thinnest) << Listed(one);
  EXPECT_EQ(SharpnessSteps(one), 1) << Listed(one);

  struct Case {
    int32_t cascades;
    int32_t lowestSteps, highestSteps;
  } cases[] = {{2, 2, 3}, {4, 3, 4}};
  for (const Case& c : cases) {
    const std::vector<float> widths = EdgeWidths(c.cascades, open);
    const std::string what = std::to_string(c.cascades) + " cascades: " + Listed(widths);
    for (float w : widths) {
      ASSERT_GT(w, 0.0f) << what;
    }
    // The nearest posts' edges sharper than with one cascade.
    EXPECT_LT(widths[0], 0.7f * one[0]) << what;
    EXPECT_LT(widths[1], 0.7f * one[1]) << what;
    // Softer with distance, never the other way by much.
    for (size_t i = 1; i < widths.size(); ++i) {
      EXPECT_GT(widths[i], 0.7f * widths[i - 1]) << what << ", post " << i;
    }
    const int32_t steps = SharpnessSteps(widths);
    EXPECT_GE(steps, c.lowestSteps) << what;
    EXPECT_LE(steps, c.highestSteps) << what;
  }
}

}  // namespace
}  // namespace engine
