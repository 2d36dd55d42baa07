#include "render/scenedraw/scene_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "engine/jobs/core_job.h"
#include "render/frame/render_camera.h"
#include "render/scenedraw/view_post.h"
#include "render/viewfx/view_effect_manager.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;
constexpr int32_t Size = 128;

// A box of half-extent `half` around the origin, one normal per face.
std::shared_ptr<MeshStreams> Box(float half, const float colour[4]) {
  auto mesh = std::make_shared<MeshStreams>();
  const Float3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Float3& n : normals) {
    // Two axes across the face.
    const Float3 a = std::fabs(n.x) > 0.5f ? Float3{0, 1, 0} : Float3{1, 0, 0};
    const Float3 b = Float3{n.y * a.z - n.z * a.y, n.z * a.x - n.x * a.z, n.x * a.y - n.y * a.x};
    const uint32_t first = static_cast<uint32_t>(mesh->vertices.size());
    for (int32_t corner = 0; corner < 4; ++corner) {
      const float sa = (corner & 1) != 0 ? 1.0f : -1.0f;
      const float sb = (corner & 2) != 0 ? 1.0f : -1.0f;
      MeshVertex v;
      v.position = (n + a * sa + b * sb) * half;
      v.normal = n;
      mesh->vertices.push_back(v);
    }
    for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) mesh->indices.push_back(first + i);
  }
  for (int32_t c = 0; c < 4; ++c) mesh->baseColour[c] = colour[c];
  mesh->roughness = 1.0f;
  return mesh;
}

// A square of half-size `half` in the plane through the origin with that normal.
std::shared_ptr<MeshStreams> Square(float half, const Float3& normal, const Float3& across) {
  auto mesh = std::make_shared<MeshStreams>();
  const Float3 other = Float3{normal.y * across.z - normal.z * across.y, normal.z * across.x - normal.x * across.z,
                              normal.x * across.y - normal.y * across.x};
  for (int32_t corner = 0; corner < 4; ++corner) {
    MeshVertex v;
    v.position = (across * ((corner & 1) != 0 ? 1.0f : -1.0f) + other * ((corner & 2) != 0 ? 1.0f : -1.0f)) * half;
    v.normal = normal;
    mesh->vertices.push_back(v);
  }
  mesh->indices = {0, 1, 2, 2, 1, 3};
  mesh->roughness = 1.0f;
  return mesh;
}

class SceneRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    gpu::DeviceOptions options;
    options.validation = true;
    device = gpu::Device::Create(options, &why);
    ASSERT_NE(device, nullptr) << why;
    renderer = std::make_unique<SceneRenderer>(device.get(), 256);
    ASSERT_TRUE(renderer->Ready());
    ASSERT_TRUE(renderer->Resize(Size, Size));
    // At the origin looking along +z.
    camera.aspect = 1.0f;
    camera.UpdateMatrices();
    view.view = camera.view;
    view.projection = camera.projection;
    view.cameraPosition = camera.Position();
    view.ambient = Float3{0, 0, 0};
    view.toneMap = false;
  }
  void TearDown() override {
    renderer.reset();
    if (device != nullptr) {
      EXPECT_EQ(device->ValidationMessages(), 0) << device->FirstMessage();
    }
  }

  std::vector<uint8_t> Read(gpu::Image* image) {
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(device->ReadPixels(image, &pixels));
    return pixels;
  }
  const uint8_t* At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y) {
    return &pixels[static_cast<size_t>(y * Size + x) * 4];
  }
  // Where a world point lands in the image, in pixels.
  Float2 Project(const Float3& p) {
    Matrix4 vp;
    Matrix4::Multiply(&vp, view.view, view.projection);
    const float x = p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0];
    const float y = p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1];
    const float w = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
    return Float2{(x / w * 0.5f + 0.5f) * Size, (0.5f - y / w * 0.5f) * Size};
  }

  std::unique_ptr<gpu::Device> device;
  std::unique_ptr<SceneRenderer> renderer;
  RenderCamera camera;
  SceneView view;
};

TEST_F(SceneRendererTest, BoxOutlinesDepthOrderAndTheClearColour) {
  const float red[4] = {1, 0, 0, 1};
  const float green[4] = {0, 1, 0, 1};
  // A near red box drawn first, half over a far green one.
  SceneMesh near{Box(1.0f, red), Matrix4::Translation(Float3{-1.0f, 0.0f, 8.0f}), {}};
  SceneMesh far{Box(2.0f, green), Matrix4::Translation(Float3{1.0f, 0.0f, 14.0f}), {}};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  view.background[0] = 0.2f, view.background[1] = 0.4f, view.background[2] = 0.6f;
  view.toneMap = true;
  ASSERT_TRUE(renderer->Draw(view, {near, far}));
  // Shadow map, pre-pass and lit pass draw both boxes; the composition one triangle.
  EXPECT_EQ(renderer->LastFrame().triangles, 3 * 24 + 1);
  const std::vector<uint8_t> out = Read(renderer->Output());
  const std::vector<uint8_t> lit = Read(renderer->Lit());
  // The near box's front face covers its projected outline to within a pixel.
  const Float2 low = Project(Float3{-2.0f, -1.0f, 7.0f});
  const Float2 high = Project(Float3{0.0f, 1.0f, 7.0f});
  const float x0 = std::min(low.x, high.x), x1 = std::max(low.x, high.x);
  const float y0 = std::min(low.y, high.y), y1 = std::max(low.y, high.y);
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      const bool inside = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
      const bool outside = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
      const uint8_t* p = At(lit, x, y);
      if (inside) {
        ASSERT_GT(p[0], 100) << x << "," << y;  // red: nearer than the green box
        ASSERT_EQ(p[1], 0) << x << "," << y;
      } else if (outside) {
        ASSERT_EQ(p[0], 0) << x << "," << y;
      }
    }
  }
  // The far box shows to the right of the near one; the clear colour where
  // nothing is.
  const Float2 farCentre = Project(Float3{2.5f, 0.0f, 12.0f});
  EXPECT_GT(At(lit, static_cast<int32_t>(farCentre.x), static_cast<int32_t>(farCentre.y))[1], 100);
  const uint8_t* corner = At(out, 0, 0);
  EXPECT_NEAR(corner[0], 51, 1);
  EXPECT_NEAR(corner[1], 102, 1);
  EXPECT_NEAR(corner[2], 153, 1);
  const float coverage = renderer->ReadCoverage();
  EXPECT_GT(coverage, (x1 - x0 - 2) * (y1 - y0 - 2) / (Size * Size));
  EXPECT_LT(coverage, 0.9f);
  EXPECT_GT(renderer->LastFrame().gpuMilliseconds, 0.0);
}

TEST_F(SceneRendererTest, AFaceAtSixtyDegreesToTheSunGetsHalfTheLight) {
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};  // straight away from the camera
  view.sunColour = Float3{0.8f, 0.8f, 0.8f};
  const float angle = 60.0f * 3.14159265f / 180.0f;
  SceneMesh facing{Square(1.0f, Float3{0, 0, -1}, Float3{1, 0, 0}), Matrix4::Translation(Float3{-1.5f, 0, 8}), {}};
  // Turned about the vertical axis by 60 degrees: still seen by the camera.
  const Float3 turned{std::sin(angle), 0.0f, -std::cos(angle)};
  SceneMesh sloped{Square(1.0f, turned, Float3{0, 1, 0}), Matrix4::Translation(Float3{1.5f, 0, 8}), {}};
  ASSERT_TRUE(renderer->Draw(view, {facing, sloped}));
  const std::vector<uint8_t> lit = Read(renderer->Lit());
  const Float2 a = Project(Float3{-1.5f, 0, 8});
  const Float2 b = Project(Float3{1.5f, 0, 8});
  const float full = At(lit, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y))[0];
  const float half = At(lit, static_cast<int32_t>(b.x), static_cast<int32_t>(b.y))[0];
  ASSERT_GT(full, 150.0f);
  EXPECT_NEAR(half / full, 0.5f, 0.025f);
}

TEST_F(SceneRendererTest, PointAndSpotLightsReachTheirRangesAndCones) {
  view.sunColour = Float3{0, 0, 0};
  view.shadows = false;
  // A wide wall facing the camera, lit by one light 1 m in front of it.
  SceneMesh wall{Square(6.0f, Float3{0, 0, -1}, Float3{1, 0, 0}), Matrix4::Translation(Float3{0, 0, 8}), {}};
  struct Case {
    const char* name;
    bool spot;
    float range;
  } cases[] = {{"point", false, 3.0f}, {"spot", true, 20.0f}};
  for (const Case& c : cases) {
    SceneLight light;
    light.position = Float3{0, 0, 7};
    light.range = c.range;
    light.spot = c.spot;
    light.direction = Float3{0, 0, 1};
    light.innerCosine = std::cos(0.3f);
    light.outerCosine = std::cos(0.4f);  // reaches about 0.42 m across the wall
    view.lights = {light};
    ASSERT_TRUE(renderer->Draw(view, {wall}));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    const Float2 centre = Project(Float3{0, 0, 8});
    const Float2 aside = Project(Float3{c.spot ? 1.0f : 3.5f, 0, 8});  // outside the cone or the range
    EXPECT_GT(At(lit, static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y))[0], 100) << c.name;
    EXPECT_EQ(At(lit, static_cast<int32_t>(aside.x), static_cast<int32_t>(aside.y))[0], 0) << c.name;
  }
}

TEST_F(SceneRendererTest, SkinnedMeshesArePosedByTheirBonesResizeKeepsDrawingAndALossStopsIt) {
  const float white[4] = {1, 1, 1, 1};
  std::shared_ptr<MeshStreams> box = Box(0.5f, white);
  for (MeshVertex& v : box->vertices) v.boneWeights[0] = 255;
  box->boneNodes = {0};
  box->inverseBind = {Matrix4::Identity()};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  // The mesh's own world matrix is not used for a skinned mesh: the bone puts it 2 m right.
  SceneMesh posed{box, Matrix4::Translation(Float3{-2.0f, 0.0f, 8.0f}), {Matrix4::Translation(Float3{2.0f, 0, 8})}};
  ASSERT_TRUE(renderer->Draw(view, {posed}));
  std::vector<uint8_t> lit = Read(renderer->Lit());
  const Float2 bone = Project(Float3{2.0f, 0, 7.5f});
  const Float2 unposed = Project(Float3{-2.0f, 0, 7.5f});
  EXPECT_GT(At(lit, static_cast<int32_t>(bone.x), static_cast<int32_t>(bone.y))[3], 0);
  EXPECT_EQ(At(lit, static_cast<int32_t>(unposed.x), static_cast<int32_t>(unposed.y))[3], 0);

  ASSERT_TRUE(renderer->Resize(64, 32));
  ASSERT_TRUE(renderer->Draw(view, {posed}));
  EXPECT_EQ(device->ImageWidth(renderer->Output()), 64);
  EXPECT_GT(renderer->ReadCoverage(), 0.0f);
  EXPECT_FALSE(renderer->Resize(0, 32));

  // A lost device: the frame and every later one are refused, nothing breaks.
  device->SimulateLossOnNextSubmit();
  EXPECT_FALSE(renderer->Draw(view, {posed}));
  EXPECT_FALSE(renderer->Draw(view, {posed}));
  EXPECT_LT(renderer->ReadCoverage(), 0.0f);
}

TEST_F(SceneRendererTest, ABoxUnderASlantedSunShadowsTheFloorBesideIt) {
  const float white[4] = {1, 1, 1, 1};
  // Looking straight down at a floor from 10 m, a box floating 2 m over it.
  camera.SetPosition(Float3{0.0f, 10.0f, 0.0f});
  camera.LookAlong(Float3{0.0f, -1.0f, 0.0f}, Float3{0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
  view.view = camera.view;
  view.projection = camera.projection;
  view.cameraPosition = camera.Position();
  // At 45 degrees towards +x: the box's shadow falls between x = 1 and 5.
  view.sunDirection = Float3{1.0f, -1.0f, 0.0f};
  view.ambient = Float3{0.1f, 0.1f, 0.1f};
  SceneMesh floor{Square(5.0f, Float3{0, 1, 0}, Float3{1, 0, 0}), Matrix4::Identity(), {}};
  SceneMesh box{Box(1.0f, white), Matrix4::Translation(Float3{0.0f, 3.0f, 0.0f}), {}};
  const Float2 shaded = Project(Float3{3.0f, 0.0f, 0.0f});
  const Float2 open = Project(Float3{-3.0f, 0.0f, 0.0f});
  for (bool shadows : {true, false}) {
    view.shadows = shadows;
    ASSERT_TRUE(renderer->Draw(view, {floor, box}));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    const float inShadow = At(lit, static_cast<int32_t>(shaded.x), static_cast<int32_t>(shaded.y))[0];
    const float inSun = At(lit, static_cast<int32_t>(open.x), static_cast<int32_t>(open.y))[0];
    // Sunlit: ambient and cos 45 degrees; in the shadow: the ambient alone.
    EXPECT_NEAR(inSun, 255.0f * (0.1f + 0.7071f), 4.0f) << shadows;
    EXPECT_NEAR(inShadow, shadows ? 255.0f * 0.1f : inSun, 4.0f) << shadows;
  }
}

TEST_F(SceneRendererTest, AFrameDrawsOnlyThePassesItsStepsAskedFor) {
  const float red[4] = {1, 0, 0, 1};
  const float green[4] = {0, 1, 0, 1};
  const float glass[4] = {0, 0, 1, 0.5f};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  // Drawn far first: without the pre-pass the lit pass keeps the depth order.
  SceneMesh far{Box(2.0f, green), Matrix4::Translation(Float3{0.0f, 0.0f, 14.0f}), {}};
  SceneMesh near{Box(1.0f, red), Matrix4::Translation(Float3{0.0f, 0.0f, 8.0f}), {}};
  SceneMesh see{Box(0.5f, glass), Matrix4::Translation(Float3{2.0f, 0.0f, 6.0f}), {}};
  const Float2 centre = Project(Float3{0.0f, 0.0f, 7.0f});
  const Float2 glassAt = Project(Float3{2.0f, 0.0f, 5.5f});
  struct Case {
    uint32_t passes;
    bool transparentShown;
  } cases[] = {{AllScenePasses & ~DepthPrePass, true}, {AllScenePasses & ~TransparentPass, false}};
  for (const Case& c : cases) {
    view.passes = c.passes;
    ASSERT_TRUE(renderer->Draw(view, {far, near, see}));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    const uint8_t* middle = At(lit, static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y));
    EXPECT_GT(middle[0], 100) << c.passes;
    EXPECT_EQ(middle[1], 0) << c.passes;
    EXPECT_EQ(At(lit, static_cast<int32_t>(glassAt.x), static_cast<int32_t>(glassAt.y))[2] > 0, c.transparentShown)
        << c.passes;
  }
}

TEST_F(SceneRendererTest, ListsRecordedByJobsDrawTheSameImageAsTheRenderThread) {
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  std::vector<SceneMesh> meshes;
  for (int32_t i = 0; i < 5; ++i) {
    meshes.push_back(SceneMesh{Box(0.6f, colours[i % 3]),
                               Matrix4::Translation(Float3{-3.0f + 1.5f * i, 0.3f * i, 8.0f + i}), {}});
  }
  const float glass[4] = {1, 1, 1, 0.5f};
  meshes.push_back(SceneMesh{Box(3.0f, glass), Matrix4::Translation(Float3{0.0f, 0.0f, 4.0f}), {}});
  view.sunDirection = Float3{0.3f, -0.5f, 1.0f};
  ASSERT_TRUE(renderer->Draw(view, meshes));
  EXPECT_EQ(renderer->ListsRun(), 0);
  const std::vector<uint8_t> inline_ = Read(renderer->Lit());
  const int32_t draws = renderer->LastFrame().draws;

  ThreadPool pool("scene lists", 2, 0, 64, -1, 0, false);
  renderer->SetRecordingPool(&pool, 2);
  ASSERT_TRUE(renderer->Draw(view, meshes));
  EXPECT_EQ(renderer->ListsRun(), 3);  // two slices of the opaque meshes and the transparent one
  EXPECT_EQ(renderer->LastFrame().draws, draws);
  const std::vector<uint8_t> listed = Read(renderer->Lit());
  ASSERT_EQ(listed.size(), inline_.size());
  for (size_t i = 0; i < listed.size(); ++i) ASSERT_NEAR(listed[i], inline_[i], 1) << i;
  renderer->SetRecordingPool(nullptr, 0);
}

// The output's colour at a pixel, in 0..1.
Float3 Colour(const uint8_t* p) { return Float3{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f}; }

void ExpectColour(const uint8_t* p, const Float3& expected, const std::string& what) {
  const Float3 c = Colour(p);
  EXPECT_NEAR(c.x, expected.x, 0.02f) << what;
  EXPECT_NEAR(c.y, expected.y, 0.02f) << what;
  EXPECT_NEAR(c.z, expected.z, 0.02f) << what;
}

TEST_F(SceneRendererTest, ABillboardCoversItsProjectedSquareWithItsColourAndAlphaByBlend) {
  view.background[0] = 0.0f, view.background[1] = 0.0f, view.background[2] = 1.0f;
  const Float3 at{0.3f, -0.2f, 5.0f};
  const float half = 0.5f;
  struct Case {
    const char* name;
    EffectBlend blend;
    float colour[4];
    float turn;  // radians
    Float3 inside;
  } cases[] = {
      {"alpha", EffectBlend::Alpha, {1.0f, 0.0f, 0.0f, 0.5f}, 0.0f, {0.5f, 0.0f, 0.5f}},
      {"additive", EffectBlend::Additive, {1.0f, 0.6f, 0.0f, 0.5f}, 0.0f, {0.5f, 0.3f, 1.0f}},
      {"premultiplied", EffectBlend::Premultiplied, {0.4f, 0.0f, 0.0f, 0.5f}, 0.0f, {0.4f, 0.0f, 0.5f}},
      {"turned", EffectBlend::Alpha, {0.0f, 1.0f, 0.0f, 1.0f}, 0.7853982f, {0.0f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    EffectDraws effects;
    EffectBillboard b;
    b.position = at;
    b.halfWidth = b.halfHeight = half;
    b.cosine = std::cos(c.turn);
    b.sine = std::sin(c.turn);
    std::copy(c.colour, c.colour + 4, b.colour);
    b.blend = c.blend;
    effects.billboards.push_back(b);
    ASSERT_TRUE(renderer->Draw(view, {}, &effects)) << c.name;
    EXPECT_EQ(renderer->LastEffects().billboards, 1) << c.name;
    const std::vector<uint8_t> out = Read(renderer->Output());
    const Float2 low = Project(Float3{at.x - half, at.y + half, at.z});
    const Float2 high = Project(Float3{at.x + half, at.y - half, at.z});
    const Float2 middle = Project(at);
    const float reach = (high.x - low.x) * 0.5f;  // the half-size in pixels
    int32_t inside = 0;
    int32_t outside = 0;
    for (int32_t y = 0; y < Size; ++y) {
      for (int32_t x = 0; x < Size; ++x) {
        // The pixel's offset from the middle in the quad's own turned axes.
        const float dx = x + 0.5f - middle.x;
        const float dy = y + 0.5f - middle.y;
        const float u = std::fabs(dx * std::cos(c.turn) + dy * std::sin(c.turn));
        const float v = std::fabs(-dx * std::sin(c.turn) + dy * std::cos(c.turn));
        const float edge = std::max(u, v);
        const uint8_t* p = At(out, x, y);
        if (edge < reach - 1.5f) {
          ExpectColour(p, c.inside, std::string(c.name) + " inside");
          ++inside;
        } else if (edge > reach + 1.5f) {
          ExpectColour(p, Float3{0.0f, 0.0f, 1.0f}, std::string(c.name) + " outside");
          ++outside;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_GT(inside, 200) << c.name;
    EXPECT_GT(outside, 200) << c.name;
  }
}

TEST_F(SceneRendererTest, BillboardsHideBehindTheSceneAndBlendBackToFront) {
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  view.ambient = Float3{1.0f, 1.0f, 1.0f};
  view.sunColour = Float3{0.0f, 0.0f, 0.0f};
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  // A box at z 6 in front of the left billboard only.
  SceneMesh wall{Box(1.0f, grey), Matrix4::Translation(Float3{-2.0f, 0.0f, 6.0f}), {}};
  EffectDraws effects;
  auto add = [&effects](const Float3& at, float r, float g, float b) {
    EffectBillboard board;
    board.position = at;
    board.halfWidth = board.halfHeight = 0.6f;
    board.colour[0] = r, board.colour[1] = g, board.colour[2] = b, board.colour[3] = 0.5f;
    effects.billboards.push_back(board);
  };
  add(Float3{-2.0f, 0.0f, 9.0f}, 1.0f, 1.0f, 1.0f);  // behind the box
  // Near red handed first, far green second: drawn far first all the same.
  add(Float3{2.0f, 0.0f, 6.0f}, 1.0f, 0.0f, 0.0f);
  add(Float3{2.2f, 0.0f, 8.0f}, 0.0f, 1.0f, 0.0f);
  ASSERT_TRUE(renderer->Draw(view, {wall}, &effects));
  const std::vector<uint8_t> out = Read(renderer->Output());
  const Float2 hidden = Project(Float3{-2.0f, 0.0f, 6.0f});
  ExpectColour(At(out, static_cast<int32_t>(hidden.x), static_cast<int32_t>(hidden.y)), Float3{0.5f, 0.5f, 0.5f},
               "behind the box");
  const Float2 both = Project(Float3{2.0f, 0.0f, 6.0f});
  // Green over black, then red over that.
  ExpectColour(At(out, static_cast<int32_t>(both.x), static_cast<int32_t>(both.y)), Float3{0.5f, 0.25f, 0.0f},
               "red over green");
}

TEST_F(SceneRendererTest, AStripCoversTheBandBetweenItsVertices) {
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  EffectDraws effects;
  EffectStrip strip;
  strip.blend = EffectBlend::Additive;
  // A band from x -1 to 1, y 0 to 0.4, at z 5: two vertices a step.
  for (float x : {-1.0f, 0.0f, 1.0f}) {
    for (float y : {0.0f, 0.4f}) {
      EffectVertex v;
      v.position = Float3{x, y, 5.0f};
      v.colour[0] = 0.0f, v.colour[1] = 0.8f, v.colour[2] = 0.0f, v.colour[3] = 0.5f;
      strip.vertices.push_back(v);
    }
  }
  effects.strips.push_back(strip);
  ASSERT_TRUE(renderer->Draw(view, {}, &effects));
  EXPECT_EQ(renderer->LastEffects().strips, 1);
  const std::vector<uint8_t> out = Read(renderer->Output());
  for (const Float3& inside : {Float3{-0.9f, 0.2f, 5.0f}, Float3{0.0f, 0.1f, 5.0f}, Float3{0.9f, 0.3f, 5.0f}}) {
    const Float2 p = Project(inside);
    ExpectColour(At(out, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)), Float3{0.0f, 0.4f, 0.0f}, "inside");
  }
  for (const Float3& outside : {Float3{0.0f, -0.2f, 5.0f}, Float3{0.0f, 0.6f, 5.0f}, Float3{1.2f, 0.2f, 5.0f}}) {
    const Float2 p = Project(outside);
    ExpectColour(At(out, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)), Float3{0.0f, 0.0f, 0.0f}, "outside");
  }
}

// A straight line between two keys (time, value), as a flash's curve.
struct LineCurve : CountedObject {
  float t0 = 0.0f, v0 = 0.0f, t1 = 1.0f, v1 = 0.0f;
};
float SampleLine(const CountedObject* curve, float time) {
  const auto* line = static_cast<const LineCurve*>(curve);
  const float share = std::clamp((time - line->t0) / (line->t1 - line->t0), 0.0f, 1.0f);
  return line->v0 + (line->v1 - line->v0) * share;
}

TEST_F(SceneRendererTest, AVignetteDarkensTheCornersByItsAmountOverItsBlendTime) {
  view.background[0] = view.background[1] = view.background[2] = 1.0f;
  ::render::ScreenEffectSlots& slots = ::render::ScreenEffectSlots::Global();
  slots.Reset();
  ::render::ScreenEffectRecord vignette;
  vignette.type = VignetteSlotType;
  vignette.values = {0.0f, 0.0f, 0.0f, 0.6f, 1.0f, 1.0f};
  vignette.fadeTime = 0.5f;
  slots.Set(0, vignette);
  ViewEffectManager effects;
  ViewPostState state;
  struct Step {
    float dt;
    bool set;
    float corner;  // the share of the background left in the corners
  } steps[] = {{0.25f, true, 1.0f - 0.3f}, {0.5f, true, 1.0f - 0.6f}, {0.25f, false, 1.0f - 0.3f},
               {0.5f, false, 1.0f}};
  for (const Step& step : steps) {
    if (!step.set) slots.Clear(0, VignetteSlotType);
    view.post.clear();
    state.Update(step.dt, effects, slots, 0, &view.post);
    ASSERT_TRUE(renderer->Draw(view, {}));
    const std::vector<uint8_t> out = Read(renderer->Output());
    for (const auto& corner : {std::pair{0, 0}, std::pair{Size - 1, 0}, std::pair{0, Size - 1}, std::pair{Size - 1, Size - 1}}) {
      const float c = step.corner;
      ExpectColour(At(out, corner.first, corner.second), Float3{c, c, c}, "corner");
    }
    ExpectColour(At(out, Size / 2, Size / 2), Float3{1.0f, 1.0f, 1.0f}, "centre");
  }
  slots.Reset();
}

TEST_F(SceneRendererTest, AFadeAtHalfTimeGivesHalfItsColour) {
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  SetViewCurveSampler(&SampleLine);
  ViewEffectManager effects;
  ViewEffectRecord flash;
  flash.type = FlashEffectType;
  flash.colour[0] = 1.0f, flash.colour[1] = 0.5f, flash.colour[2] = 0.0f, flash.colour[3] = 1.0f;
  auto* line = new LineCurve();
  line->t1 = 2.0f;
  line->v0 = 1.0f;  // fading out over two seconds
  flash.curve = CountedRef::Adopt(line);
  flash.duration = 2.0f;
  effects.Push(0, flash);
  ViewPostState state;
  const ::render::ScreenEffectSlots& slots = ::render::ScreenEffectSlots::Global();
  struct Step {
    float dt;
    float share;
  } steps[] = {{0.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 0.0f}};
  for (const Step& step : steps) {
    view.post.clear();
    state.Update(step.dt, effects, slots, 0, &view.post);
    ASSERT_TRUE(renderer->Draw(view, {}));
    const std::vector<uint8_t> out = Read(renderer->Output());
    for (const auto& at : {std::pair{0, 0}, std::pair{Size / 2, Size / 2}}) {
      ExpectColour(At(out, at.first, at.second), Float3{step.share, 0.5f * step.share, 0.0f}, "fade");
    }
  }
  SetViewCurveSampler(nullptr);
}

}  // namespace
}  // namespace engine
