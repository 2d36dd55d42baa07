// Views beside the main one: each drawn in the main view's frame from its
// own camera into targets of its own, and the UI's frame image showing one
// of them over the main view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/ui_layer_pass.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

using namespace scene_test;

// Where the red pixels of an RGBA8 picture lie: their count and mean x.
struct Spot {
  int32_t count = 0;
  float x = 0.0f;
};
Spot RedSpot(const std::vector<uint8_t>& pixels, int32_t width) {
  Spot spot;
  double sum = 0.0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    if (pixels[i] > 60 && pixels[i + 1] < 40 && pixels[i + 2] < 40) {
      ++spot.count;
      sum += static_cast<double>((i / 4) % static_cast<size_t>(width)) + 0.5;
    }
  }
  if (spot.count > 0) spot.x = static_cast<float>(sum / spot.count);
  return spot;
}

// A camera at `position` looking along `direction`, for a target of that shape.
SceneView ViewFrom(const SceneView& main, const Float3& position, const Float3& direction, float aspect) {
  RenderCamera camera;
  camera.SetPosition(position);
  camera.LookAlong(direction, Float3{0, 1, 0});
  camera.aspect = aspect;
  camera.UpdateMatrices();
  SceneView seen = main;
  seen.view = camera.view;
  seen.projection = camera.projection;
  seen.cameraPosition = camera.Position();
  return seen;
}

// A white 4x4 sprite image.
std::shared_ptr<MeshTexture> WhiteTexture() {
  auto white = std::make_shared<MeshTexture>();
  white->width = white->height = 4;
  white->levels.push_back(std::vector<uint8_t>(4 * 4 * 4, 255));
  return white;
}

// A red billboard 1.6 m across at `at`.
EffectBillboard RedBillboard(const Float3& at) {
  EffectBillboard b;
  b.position = at;
  b.halfWidth = b.halfHeight = 0.8f;
  b.colour[0] = 1.0f, b.colour[1] = 0.0f, b.colour[2] = 0.0f;
  return b;
}

class SceneViewsTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    // Lit from every side alike, over a blue background.
    view.ambient = Float3{0.6f, 0.6f, 0.6f};
    view.sunColour = Float3{0, 0, 0};
    view.shadows = false;
    view.background[0] = 0.0f, view.background[1] = 0.0f, view.background[2] = 1.0f;
  }
};

TEST_F(SceneViewsTest, EachViewShowsTheSceneFromItsOwnCameraInItsOwnTargets) {
  const float red[4] = {1, 0, 0, 1};
  // Left of the main camera's centre (it looks along +z from the origin).
  SceneMesh box{Box(1.0f, red), Matrix4::Translation(Float3{-2.0f, 0.0f, 10.0f}), {}};
  struct Case {
    const char* name;
    int32_t targets;
    int32_t width, height;
    Float3 position, direction;
    float low, high;  // where the box's mean x lies, as a share of the width
  } cases[] = {
      // Behind the box looking back: the box is on its right.
      {"turned round", 0, Size, Size, {0, 0, 20}, {0, 0, -1}, 0.6f, 0.9f},
      // Straight in front of it, at a render-texture view's smaller size.
      {"in front", 3, 64, 32, {-2, 0, 0}, {0, 0, 1}, 0.47f, 0.53f},
  };
  std::vector<SceneView> seen;
  std::vector<SceneRenderer::ExtraView> extra;
  seen.reserve(std::size(cases) + 1);
  for (const Case& c : cases) {
    ASSERT_TRUE(renderer->ResizeExtra(c.targets, c.width, c.height, c.width, c.height)) << c.name;
    seen.push_back(ViewFrom(view, c.position, c.direction, static_cast<float>(c.width) / c.height));
    extra.push_back({&seen.back(), c.targets});
  }
  // Targets never made: the view is skipped.
  seen.push_back(view);
  extra.push_back({&seen.back(), 2});
  ASSERT_TRUE(renderer->Draw(view, {box}, nullptr, nullptr, extra));
  EXPECT_EQ(renderer->LastViews(), 3);
  EXPECT_EQ(renderer->ExtraOutput(2), nullptr);

  const Spot main = RedSpot(Read(renderer->Output()), Size);
  EXPECT_GT(main.count, 50);
  EXPECT_LT(main.x, 0.4f * Size);  // the main view is its own, not the last extra one's
  for (const Case& c : cases) {
    gpu::Image* output = renderer->ExtraOutput(c.targets);
    ASSERT_NE(output, nullptr) << c.name;
    EXPECT_EQ(device->ImageWidth(output), c.width) << c.name;
    EXPECT_EQ(device->ImageHeight(output), c.height) << c.name;
    const std::vector<uint8_t> pixels = Read(output);
    const Spot spot = RedSpot(pixels, c.width);
    EXPECT_GT(spot.count, 20) << c.name;
    EXPECT_GT(spot.x, c.low * c.width) << c.name;
    EXPECT_LT(spot.x, c.high * c.width) << c.name;
    // The background where the box is not: each view composes its own.
    EXPECT_EQ(pixels[2], 255) << c.name;
  }

  // Bad targets are refused and leave none behind.
  EXPECT_FALSE(renderer->ResizeExtra(-1, 8, 8, 8, 8));
  EXPECT_FALSE(renderer->ResizeExtra(SceneRenderer::MaxExtraViews, 8, 8, 8, 8));
  EXPECT_FALSE(renderer->ResizeExtra(3, 0, 8, 8, 8));
  EXPECT_EQ(renderer->ExtraOutput(3), nullptr);
  renderer->ReleaseExtra(0);
  EXPECT_EQ(renderer->ExtraOutput(0), nullptr);
  ASSERT_TRUE(renderer->Draw(view, {box}, nullptr, nullptr, extra));
  EXPECT_EQ(renderer->LastViews(), 1);
}

// A view from the main view's eye and frustum (the mirror view the UI's
// frame shows) is the main view's lit image composed at its own size,
// unless its far plane cuts what the main view draws or it shows flares of
// its own: then it is drawn from its camera.
// A view's images are the render graph's, kept across frames: moved by it
// before the views' passes draw into them and sample them (the fixture's
// device reports no message), and its picture still there in a frame that
// does not draw it. A frame whose graph skips one of their moves is
// reported by the validation layer: nothing else puts it in a layout its
// uses need (an image first drawn into in no layout the layer lets pass:
// the cases are images sampled after they are written).
TEST_F(SceneViewsTest, AViewsImagesAreTheGraphsKeptAcrossFramesAndMovedByItAlone) {
  const float red[4] = {1, 0, 0, 1};
  SceneMesh box{Box(1.0f, red), Matrix4::Translation(Float3{-2.0f, 0.0f, 10.0f}), {}};
  const SceneView turned = ViewFrom(view, Float3{0, 0, 20}, Float3{0, 0, -1}, 1.0f);
  const std::vector<SceneRenderer::ExtraView> extra{{&turned, 0}};
  ASSERT_TRUE(renderer->ResizeExtra(0, Size, Size, Size, Size));
  ASSERT_TRUE(renderer->Draw(view, {box}, nullptr, nullptr, extra));
  ASSERT_EQ(renderer->LastViews(), 2);
  gpu::Image* output = renderer->ExtraOutput(0);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output, renderer->Graph().ImageOf(scene_targets::ExtraView(0, scene_targets::ViewImage::Output)));
  const auto& moves = renderer->Graph().Transitions();
  for (scene_targets::ViewImage image : {scene_targets::ViewImage::Lit, scene_targets::ViewImage::Depth,
                                         scene_targets::ViewImage::Output}) {
    const GraphTarget target = scene_targets::ExtraView(0, image);
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [&](const RenderGraph::Transition& move) {
      return move.target == target && (move.use & gpu::Sampled) != 0;
    })) << target.id;
  }
  const int32_t drawn = RedSpot(Read(output), Size).count;
  EXPECT_GT(drawn, 20);
  // A frame without the view: its picture stays the earlier frame's.
  ASSERT_TRUE(renderer->Draw(view, {box}));
  EXPECT_EQ(renderer->ExtraOutput(0), output);
  EXPECT_EQ(RedSpot(Read(output), Size).count, drawn);
  renderer->ReleaseExtra(0);
  EXPECT_EQ(renderer->ExtraOutput(0), nullptr);

  // The layer's messages may reach every device's messenger: the
  // fixture's device goes first, and each case draws on a device of its own.
  renderer.reset();
  engine::testing::ExpectNoValidationMessages(device.get());
  device.reset();
  // Images sampled after they are drawn or copied into: the lit image
  // (composed), a narrow blur's copy of the output.
  ViewPostEffect blur;
  blur.kind = ViewPostKind::Blur;
  blur.amount = 1.0f;
  blur.band = 2.0f;
  struct Case {
    scene_targets::ViewImage image;
    std::vector<ViewPostEffect> post;
  };
  for (const Case& c : {Case{scene_targets::ViewImage::Lit, {}}, Case{scene_targets::ViewImage::PostCopy, {blur}}}) {
    const GraphTarget target = scene_targets::ExtraView(0, c.image);
    SceneView blurred = turned;
    blurred.post = c.post;
    const std::vector<SceneRenderer::ExtraView> seen{{&blurred, 0}};
    std::unique_ptr<gpu::Device> own = engine::testing::MakeValidatedDevice();
    ASSERT_NE(own, nullptr);
    {
      SceneRenderer scene(own.get(), 256);
      ASSERT_TRUE(scene.Ready());
      ASSERT_TRUE(scene.Resize(Size, Size));
      ASSERT_TRUE(scene.ResizeExtra(0, Size, Size, Size, Size));
      scene.Graph().SuppressBarriersOf(target);
      ASSERT_TRUE(scene.Draw(view, {box}, nullptr, nullptr, seen));
      ASSERT_TRUE(own->Finish());
    }
    EXPECT_GT(own->ValidationMessages(), 0) << target.id;
    EXPECT_NE(own->FirstMessage().find("layout"), std::string::npos) << target.id << ": " << own->FirstMessage();
  }
}

TEST_F(SceneViewsTest, AViewFromTheMainViewsEyeIsComposedFromItsPictureUnlessItsFarPlaneOrFlaresDiffer) {
  const float red[4] = {1, 0, 0, 1};
  SceneMesh box{Box(1.0f, red), Matrix4::Translation(Float3{-2.0f, 0.0f, 10.0f}), {}};
  constexpr int32_t Small = Size / 4;
  ASSERT_TRUE(renderer->ResizeExtra(1, Small, Small, Small, Small));
  struct Case {
    const char* name;
    float far;
    int32_t flareView;
    int32_t shared;
    bool boxShown;
  } cases[] = {
      {"its far plane past the box", 500.0f, -1, 1, true},
      {"its far plane before the box", 5.0f, -1, 0, false},
      {"flares of its own", 500.0f, 1, 0, true},
  };
  for (const Case& c : cases) {
    RenderCamera eye = camera;
    eye.farDistance = c.far;
    eye.UpdateMatrices();
    SceneView seen = view;
    seen.projection = eye.projection;
    ASSERT_TRUE(renderer->Draw(view, {box}, nullptr, nullptr, {{&seen, 1, c.flareView}})) << c.name;
    EXPECT_EQ(renderer->LastViews(), 2) << c.name;
    EXPECT_EQ(renderer->LastSharedViews(), c.shared) << c.name;
    const Spot main = RedSpot(Read(renderer->Output()), Size);
    const std::vector<uint8_t> pixels = Read(renderer->ExtraOutput(1));
    const Spot spot = RedSpot(pixels, Small);
    EXPECT_EQ(spot.count > 0, c.boxShown) << c.name;
    if (c.boxShown) {
      // Where the main view shows it, at a sixteenth of its pixels.
      EXPECT_NEAR(spot.x / Small, main.x / Size, 0.05f) << c.name;
      EXPECT_NEAR(spot.count * 16.0f, static_cast<float>(main.count), 0.3f * static_cast<float>(main.count)) << c.name;
    }
    EXPECT_EQ(pixels[2], 255) << c.name;  // its own composition's background
  }
}

// The picture taken from the main view's is its lit image after the
// effects and before the main view's own flares: the billboard shows in
// it, the main view's flare sprite does not.
TEST_F(SceneViewsTest, AViewComposedFromTheMainViewsPictureShowsItsEffectsButNotItsFlares) {
  constexpr int32_t Small = Size / 4;
  ASSERT_TRUE(renderer->ResizeExtra(1, Small, Small, Small, Small));
  RenderCamera eye = camera;
  eye.farDistance = 500.0f;
  eye.UpdateMatrices();
  SceneView seen = view;
  seen.projection = eye.projection;
  const Float3 billboardAt{-1.5f, 0.0f, 10.0f};
  const Float3 flareAt{1.5f, 0.5f, 10.0f};
  const std::shared_ptr<MeshTexture> white = WhiteTexture();
  EffectRecorder effects;
  effects.billboards.push_back(RedBillboard(billboardAt));
  EffectFlare flare;
  flare.key = 50;
  flare.position = flareAt;
  EffectFlareElement sprite;
  sprite.halfSize[0] = sprite.halfSize[1] = 0.2f;
  sprite.sprite = white;
  flare.elements.push_back(sprite);
  effects.flares.push_back(flare);
  // Measured first, drawn once the measurement is back.
  for (int32_t f = 0; f <= gpu::FramesInFlight; ++f) {
    effects.IssueTo(renderer->EffectTarget());
    ASSERT_TRUE(renderer->Draw(view, {}, renderer->EffectTarget(), nullptr, {{&seen, 1}}));
  }
  EXPECT_EQ(renderer->LastSharedViews(), 1);
  Matrix4 vp;
  Matrix4::Multiply(&vp, view.view, view.projection);
  const std::vector<uint8_t> main = Read(renderer->Output());
  const std::vector<uint8_t> small = Read(renderer->ExtraOutput(1));
  const Float2 flareMain = PixelOf(vp, flareAt, Size, Size);
  const Float2 flareSmall = PixelOf(vp, flareAt, Small, Small);
  const Float2 billboardSmall = PixelOf(vp, billboardAt, Small, Small);
  const auto atSmall = [&](const Float2& p) {
    return &small[(static_cast<size_t>(p.y) * Small + static_cast<size_t>(p.x)) * 4];
  };
  ExpectColour(At(main, static_cast<int32_t>(flareMain.x), static_cast<int32_t>(flareMain.y)), Float3{1, 1, 1},
               "the flare sprite in the main view");
  ExpectColour(atSmall(flareSmall), Float3{0, 0, 1}, "the background where the main view's flare is");
  ExpectColour(atSmall(billboardSmall), Float3{1, 0, 0}, "the billboard");
}

TEST_F(SceneViewsTest, TheUiFrameImageShowsTheViewItNamesOverTheMainView) {
  const float red[4] = {1, 0, 0, 1};
  // Behind the main camera: only the extra view, looking back, sees it.
  SceneMesh box{Box(1.0f, red), Matrix4::Translation(Float3{0.0f, 0.0f, -10.0f}), {}};
  constexpr int32_t Pip = 64;
  ASSERT_TRUE(renderer->ResizeExtra(1, Pip, Pip, Pip, Pip));
  SceneView back = ViewFrom(view, Float3{0, 0, 0}, Float3{0, 0, -1}, 1.0f);
  // The right half of the main view shows the picture.
  UiLayerPass* ui = renderer->UiPass();
  ASSERT_NE(ui, nullptr);
  const float s = static_cast<float>(Size), h = s / 2;
  const float corners[6][4] = {{h, 0, 0, 0}, {s, 0, 1, 0}, {h, s, 0, 1}, {h, s, 0, 1}, {s, 0, 1, 0}, {s, s, 1, 1}};
  int32_t key = 0;
  const auto issue = [&](const char* name) {
    UiOverlayImage picture;
    picture.key = &key;
    picture.frame = name;
    UiOverlayDraw draw;
    draw.vertexCount = 6;
    draw.image = ui->Image(picture);
    draw.view[0] = draw.view[1] = s;
    UiOverlayVertex* vertices = ui->Vertices(6);
    if (vertices == nullptr) return -2;
    for (const auto& c : corners) *vertices++ = UiOverlayVertex{c[0], c[1], c[2], c[3]};
    ui->AddDraw(draw, nullptr, 0);
    return draw.image;
  };
  struct Case {
    const char* name;
    const char* picture;  // the name the source knows
    bool shown;
  } cases[] = {{"named", "scene", true}, {"unknown", "other", false}};
  for (const Case& c : cases) {
    ASSERT_GE(issue("scene"), 0) << c.name;
    EXPECT_TRUE(ui->ShowsFrameImage("scene")) << c.name;
    const std::string known = c.picture;
    renderer->SetUiFrameImages([this, known](std::string_view name) {
      return name == known ? renderer->ExtraOutput(1) : nullptr;
    });
    ASSERT_TRUE(renderer->Draw(view, {box}, nullptr, ui, {{&back, 1}})) << c.name;
    const std::vector<uint8_t> out = Read(renderer->Output());
    const Spot spot = RedSpot(out, Size);
    // The box shows in the picture's half only, in its middle (the
    // picture's centre is the box's).
    EXPECT_EQ(spot.count > 0, c.shown) << c.name;
    if (c.shown) {
      EXPECT_NEAR(spot.x, 0.75f * Size, 2.0f) << c.name;
    }
    EXPECT_EQ(renderer->LastUiDraws(), c.shown ? 1 : 0) << c.name;
    // Without the picture the draw is skipped: the main view's background.
    if (!c.shown) {
      EXPECT_EQ(At(out, Size * 3 / 4, Size / 2)[2], 255) << c.name;
    }
  }
  // A frame image carries no pixels to send; one with no name, or a name
  // past the bound, is refused.
  EXPECT_EQ(ui->ImageBytesUploaded(), 0);
  EXPECT_EQ(issue(""), -1);
  EXPECT_EQ(issue(std::string(UiLayerPass::MaxFrameName + 1, 'x').c_str()), -1);
  ui->Discard();
}

// A view beside the main one sees the sun's shadow of what lies outside the
// main view: a post behind the main camera shades the ground beside it in
// the other view, whatever the cascade count.
// View 1 draws the frame's effects from its own camera: a billboard behind
// the main camera shows in it where its camera sees it, and the flares
// issued for it (sprites, and a glow) are measured and drawn there, the
// main view's not.
TEST_F(SceneViewsTest, ViewOneShowsTheEffectsAndItsOwnFlaresFromItsCamera) {
  // Behind the main camera (at the origin looking along +z).
  const Float3 billboardAt{-1.0f, 0.0f, -10.0f};
  const Float3 flareAt{1.5f, 0.5f, -10.0f};
  ASSERT_TRUE(renderer->ResizeExtra(0, Size, Size, Size, Size));
  const SceneView second = ViewFrom(view, Float3{0, 0, -20}, Float3{0, 0, 1}, 1.0f);
  Matrix4 vp;
  Matrix4::Multiply(&vp, second.view, second.projection);
  const std::shared_ptr<MeshTexture> white = WhiteTexture();
  EffectRecorder effects;
  effects.billboards.push_back(RedBillboard(billboardAt));
  // The same flare for each view, green (added to the blue background) in
  // view 1 and white in the main one.
  for (int32_t v : {0, 1}) {
    EffectFlare flare;
    flare.key = 40 + static_cast<uint64_t>(v);
    flare.view = v;
    flare.position = flareAt;
    EffectFlareElement sprite;
    sprite.halfSize[0] = sprite.halfSize[1] = 0.1f;
    sprite.colour[0] = sprite.colour[2] = v == 1 ? 0.0f : 1.0f;
    sprite.sprite = white;
    flare.elements.push_back(sprite);
    effects.flares.push_back(flare);
  }
  // A flare of view 1 without elements: its glow.
  const Float3 glowAt{0.0f, -1.5f, -10.0f};
  EffectFlare glow;
  glow.key = 42;
  glow.view = 1;
  glow.position = glowAt;
  glow.halfSize = 0.6f;
  glow.colour[0] = glow.colour[1] = 1.0f, glow.colour[2] = 0.0f;
  effects.flares.push_back(glow);
  // Measured first, drawn once the measurement is back.
  for (int32_t f = 0; f <= gpu::FramesInFlight; ++f) {
    effects.IssueTo(renderer->EffectTarget());
    ASSERT_TRUE(renderer->Draw(view, {}, renderer->EffectTarget(), nullptr, {{&second, 0, 1}}));
  }
  EXPECT_GT(renderer->FlareVisibility(41), 0.99f);
  EXPECT_EQ(renderer->FlareVisibility(40), 0.0f) << "behind the main camera";
  const std::vector<uint8_t> seen = Read(renderer->ExtraOutput(0));
  const Float2 billboard = PixelOf(vp, billboardAt, Size, Size);
  const Float2 flare = PixelOf(vp, flareAt, Size, Size);
  ExpectColour(At(seen, static_cast<int32_t>(billboard.x), static_cast<int32_t>(billboard.y)), Float3{1, 0, 0},
               "the billboard in view 1");
  ExpectColour(At(seen, static_cast<int32_t>(flare.x), static_cast<int32_t>(flare.y)), Float3{0, 1, 1},
               "view 1's flare sprite in view 1");
  const Float2 glowPixel = PixelOf(vp, glowAt, Size, Size);
  const Float3 glowSeen = Colour(At(seen, static_cast<int32_t>(glowPixel.x), static_cast<int32_t>(glowPixel.y)));
  EXPECT_GT(glowSeen.x, 0.9f) << "view 1's glow in view 1";
  EXPECT_GT(glowSeen.y, 0.9f) << "view 1's glow in view 1";
  // Neither shows in the main view, which looks away from them.
  const std::vector<uint8_t> main = Read(renderer->Output());
  for (size_t i = 0; i < main.size(); i += 4) {
    ASSERT_EQ(main[i], 0) << "red or white in the main view at pixel " << i / 4;
    ASSERT_EQ(main[i + 1], 0) << "green or white in the main view at pixel " << i / 4;
  }
}

TEST_F(SceneViewsTest, AViewBesideTheMainOneSeesShadowsOutsideTheMainView) {
  view.sunDirection = Float3{1, -1, 0};
  view.sunColour = Float3{0.8f, 0.8f, 0.8f};
  view.ambient = Float3{0.2f, 0.2f, 0.2f};
  view.shadows = true;
  const float white[4] = {1, 1, 1, 1};
  auto ground = std::make_shared<MeshStreams>(*Square(1.0f, Float3{0, 1, 0}, Float3{1, 0, 0}));
  for (MeshVertex& v : ground->vertices) v.position = Float3{v.position.x * 30.0f, 0.0f, v.position.z * 30.0f};
  for (int32_t c = 0; c < 4; ++c) ground->baseColour[c] = white[c];
  // The ground reaches into the main view; the post, standing on it, lies
  // behind the main camera, and the sun throws its shadow toward +x.
  const std::vector<SceneMesh> meshes = {
      SceneMesh{ground, Matrix4::Translation(Float3{0, -1, 0}), {}},
      SceneMesh{Box(0.5f, white), Matrix4::Translation(Float3{0, -0.5f, -15}), {}}};
  ASSERT_TRUE(renderer->ResizeExtra(0, Size, Size, Size, Size));
  const SceneView above = ViewFrom(view, Float3{0, 5, -19}, Float3{0, -1, 0.8f}, 1.0f);
  Matrix4 vp;
  Matrix4::Multiply(&vp, above.view, above.projection);
  const auto brightness = [&](const std::vector<uint8_t>& pixels, const Float3& p) {
    const Float2 at = PixelOf(vp, p, Size, Size);
    return static_cast<float>(At(pixels, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y))[0]);
  };
  for (int32_t count : {1, 4}) {
    view.shadowCascades = count;
    ASSERT_TRUE(renderer->Draw(view, meshes, nullptr, nullptr, {{&above, 0}})) << count;
    const std::vector<uint8_t> pixels = Read(renderer->ExtraOutput(0));
    const float shaded = brightness(pixels, Float3{1.1f, -1, -15});
    const float lit = brightness(pixels, Float3{-1.5f, -1, -15});
    EXPECT_GT(lit, 100.0f) << count << " cascades";
    EXPECT_LT(shaded, 0.6f * lit) << count << " cascades: the post's shadow beside it";
  }
}

}  // namespace
}  // namespace engine
