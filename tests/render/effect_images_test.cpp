// Decals drawn from their atlas rectangle and flares drawn as their
// elements' sprites, on the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codecs/texture/block_decode.h"
#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/texture_table.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

using namespace scene_test;

// An atlas of 32 x 16 texels in BC7 blocks: its left half red above green,
// its right half blue; `decoded` is what the codec gives back for it.
struct Atlas {
  std::shared_ptr<MeshTexture> texture;
  RgbaImage decoded;
};

Atlas MakeAtlas() {
  RgbaImage image(32, 16);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      uint8_t* p = image.At(x, y);
      const bool left = x < 16;
      p[0] = left && y < 8 ? 230 : 10;
      p[1] = left && y >= 8 ? 200 : 20;
      p[2] = left ? 30 : 220;
      p[3] = 255;
    }
  }
  Bc7Options options{};
  SetBc7OpaqueEffort3(&options);
  Atlas atlas;
  atlas.texture = std::make_shared<MeshTexture>();
  atlas.texture->format = 7;
  atlas.texture->width = 32;
  atlas.texture->height = 16;
  atlas.texture->levels.push_back(EncodeRgbaImage(image, BlockFormat::Bc7, &options));
  atlas.decoded = DecodeRgbaImage(atlas.texture->levels[0], 32, 16, BlockFormat::Bc7);
  return atlas;
}

Float3 TexelColour(const RgbaImage& image, int32_t x, int32_t y) {
  const uint8_t* p = image.At(x, y);
  return Float3{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

class EffectImagesTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    view.ambient = Float3{1.0f, 1.0f, 1.0f};
    view.sunColour = Float3{0.0f, 0.0f, 0.0f};
    view.background[0] = view.background[1] = view.background[2] = 0.0f;
  }
  // A grey wall facing the eye at z 6, large enough to fill the view.
  SceneMesh Wall(uint64_t object = 0) {
    auto wall = Square(8.0f, Float3{0.0f, 0.0f, -1.0f}, Float3{1.0f, 0.0f, 0.0f});
    wall->baseColour[0] = wall->baseColour[1] = wall->baseColour[2] = 0.5f;
    return SceneMesh{wall, Matrix4::Translation(Float3{0.0f, 0.0f, 6.0f}), {}, object};
  }
  // A decal on the wall: 2 x 2 around (0, 0, 6), projected along -z; its
  // local x runs along world x (the image's columns), its local z down
  // world y (the image's rows, first at the top).
  static EffectDecal OnWall() {
    EffectDecal decal;
    decal.box = Matrix4::Identity();
    decal.box.m[0][0] = 1.0f;
    decal.box.m[1][1] = 0.0f, decal.box.m[1][2] = -0.3f;
    decal.box.m[2][1] = -1.0f, decal.box.m[2][2] = 0.0f;
    decal.box.m[3][2] = 6.0f;
    return decal;
  }
  Float3 ColourAt(const std::vector<uint8_t>& out, const Float3& p) {
    const Float2 at = Project(p);
    return Colour(At(out, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y)));
  }
};

TEST_F(EffectImagesTest, ADecalShowsItsAtlasRectangleInsideItsOutlineAtItsFade) {
  const Atlas atlas = MakeAtlas();
  const Float3 red = TexelColour(atlas.decoded, 4, 4);
  const Float3 green = TexelColour(atlas.decoded, 4, 12);
  const Float3 grey{0.5f, 0.5f, 0.5f};
  for (float fade : {1.0f, 0.5f}) {
    const std::string what = "fade " + std::to_string(fade);
    EffectRecorder effects;
    EffectDecal decal = OnWall();
    decal.image = atlas.texture;
    decal.rect[0] = 0.0f, decal.rect[1] = 0.0f, decal.rect[2] = 0.5f, decal.rect[3] = 1.0f;
    decal.colour[3] = fade;
    effects.decals.push_back(decal);
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {Wall()}, effects)) << what;
    EXPECT_EQ(renderer->LastEffects().decals, 1) << what;
    const std::vector<uint8_t> out = Read(renderer->Output());
    auto mix = [fade, &grey](const Float3& c) { return c * fade + grey * (1.0f - fade); };
    // The rectangle's upper half above, its lower half below; the atlas's
    // blue half nowhere.
    for (float x : {-0.7f, 0.0f, 0.7f}) {
      const Float3 top = ColourAt(out, Float3{x, 0.6f, 6.0f});
      const Float3 bottom = ColourAt(out, Float3{x, -0.6f, 6.0f});
      const Float3 a = mix(red), b = mix(green);
      EXPECT_NEAR(top.x, a.x, 0.03f) << what << " top at " << x;
      EXPECT_NEAR(top.y, a.y, 0.03f) << what << " top at " << x;
      EXPECT_NEAR(top.z, a.z, 0.03f) << what << " top at " << x;
      EXPECT_NEAR(bottom.x, b.x, 0.03f) << what << " bottom at " << x;
      EXPECT_NEAR(bottom.y, b.y, 0.03f) << what << " bottom at " << x;
      EXPECT_NEAR(bottom.z, b.z, 0.03f) << what << " bottom at " << x;
    }
    // Outside the outline the wall keeps its grey, all the way round.
    int32_t outside = 0;
    const Float2 low = Project(Float3{-1.0f, 1.0f, 6.0f});
    const Float2 high = Project(Float3{1.0f, -1.0f, 6.0f});
    for (int32_t y = 0; y < Size; ++y) {
      for (int32_t x = 0; x < Size; ++x) {
        const bool clear = x + 0.5f < low.x - 1.5f || x + 0.5f > high.x + 1.5f || y + 0.5f < low.y - 1.5f ||
                           y + 0.5f > high.y + 1.5f;
        if (!clear) continue;
        ++outside;
        const Float3 c = Colour(At(out, x, y));
        ASSERT_NEAR(c.x, 0.5f, 0.02f) << what << " at " << x << ", " << y;
        ASSERT_NEAR(c.z, 0.5f, 0.02f) << what << " at " << x << ", " << y;
      }
    }
    EXPECT_GT(outside, 4000) << what;
  }
}

// A decal naming a record of the frame's material table shows the atlas's
// category-0 texture (slot 107) through the record's first rectangle, read
// by the shader from the table, in place of its own image and rectangle; a
// decal naming a record the table lacks, or a frame without that texture,
// keeps its own.
TEST_F(EffectImagesTest, ADecalNamingAMaterialRecordShowsTheAtlasThroughTheRecordsRectangle) {
  const Atlas atlas = MakeAtlas();
  const Atlas own = MakeAtlas();
  const Float3 red = TexelColour(atlas.decoded, 4, 4);
  const Float3 green = TexelColour(atlas.decoded, 4, 12);
  const Float3 blue = TexelColour(atlas.decoded, 24, 8);
  // Record 1 holds the atlas's left half as its first rectangle; record 0
  // a rectangle that would show the right half.
  std::vector<float> table(2 * 32, 0.0f);
  const float left[4] = {0.0f, 0.0f, 0.5f, 1.0f}, right[4] = {0.5f, 0.0f, 0.5f, 1.0f};
  std::copy(right, right + 4, table.begin() + 16);
  std::copy(left, left + 4, table.begin() + 32 + 16);
  struct Case {
    const char* name;
    int32_t material;
    bool bound;
    Float3 top, bottom;  // what shows in the box's upper and lower half
  } cases[] = {
      {"record 1", 1, true, red, green},
      {"a record past the table", 2, true, blue, blue},
      {"no atlas texture bound", 1, false, blue, blue},
      {"no record", -1, true, blue, blue},
  };
  for (const Case& c : cases) {
    EffectRecorder effects;
    EffectDecal decal = OnWall();
    decal.image = own.texture;
    std::copy(right, right + 4, decal.rect);
    decal.material = c.material;
    effects.decals.push_back(decal);
    effects.decalMaterials = table;
    if (c.bound) effects.decalAtlas[107] = atlas.texture;
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {Wall()}, effects)) << c.name;
    EXPECT_EQ(renderer->LastEffects().decals, 1) << c.name;
    const std::vector<uint8_t> out = Read(renderer->Output());
    for (const auto& [y, expected] : {std::pair{0.6f, c.top}, std::pair{-0.6f, c.bottom}}) {
      const Float3 got = ColourAt(out, Float3{0.0f, y, 6.0f});
      EXPECT_NEAR(got.x, expected.x, 0.03f) << c.name << " at " << y;
      EXPECT_NEAR(got.y, expected.y, 0.03f) << c.name << " at " << y;
      EXPECT_NEAR(got.z, expected.z, 0.03f) << c.name << " at " << y;
    }
  }
}

// A decal without an image, drawn after one with an image, shows its own
// colour: nothing of the decal before it (its image or rectangle) carries
// over, on the world's surfaces and on an object's alike.
TEST_F(EffectImagesTest, ADecalWithoutAnImageAfterOneWithAnImageShowsItsOwnColour) {
  const Atlas atlas = MakeAtlas();
  const Float3 blue = TexelColour(atlas.decoded, 24, 8);
  for (uint64_t receiver : {uint64_t{0}, SceneObjectKey(7)}) {
    const std::string what = receiver != 0 ? "on an object" : "on the world";
    EffectRecorder effects;
    // Two boxes of 1 x 1 side by side: the image's on the left.
    for (float x : {-0.6f, 0.6f}) {
      EffectDecal decal = OnWall();
      decal.box.m[0][0] = 0.5f;
      decal.box.m[2][1] = -0.5f;
      decal.box.m[3][0] = x;
      decal.receiver = receiver;
      if (x < 0.0f) {
        decal.image = atlas.texture;
        decal.rect[0] = 0.5f, decal.rect[1] = 0.0f, decal.rect[2] = 0.5f, decal.rect[3] = 1.0f;
      } else {
        decal.colour[0] = 1.0f, decal.colour[1] = 0.0f, decal.colour[2] = 0.0f, decal.colour[3] = 1.0f;
      }
      effects.decals.push_back(decal);
    }
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {Wall(receiver)}, effects)) << what;
    EXPECT_EQ(renderer->LastEffects().decals, 2) << what;
    const std::vector<uint8_t> out = Read(renderer->Output());
    const Float3 left = ColourAt(out, Float3{-0.6f, 0.0f, 6.0f});
    const Float3 right = ColourAt(out, Float3{0.6f, 0.0f, 6.0f});
    EXPECT_NEAR(left.z, blue.z, 0.03f) << what;
    EXPECT_NEAR(right.x, 1.0f, 0.03f) << what;
    EXPECT_NEAR(right.z, 0.0f, 0.03f) << what;
  }
}

// One texture table for the passes: a texture that a mesh and a decal both
// sample goes up once, and a decal's own texture goes with the texture.
TEST_F(EffectImagesTest, ATextureSampledByAMeshAndADecalGoesUpOnceAndGoesWithIt) {
  const Atlas shared = MakeAtlas();
  Atlas own = MakeAtlas();
  SceneMesh wall = Wall();
  auto streams = std::make_shared<MeshStreams>(*wall.streams);
  streams->texture = shared.texture;
  wall.streams = streams;
  const TextureTable& table = renderer->Textures();
  const int64_t before = table.BytesSent();
  for (int32_t frame = 0; frame < 2; ++frame) {
    EffectRecorder effects;
    EffectDecal first = OnWall();
    first.image = shared.texture;
    EffectDecal second = OnWall();
    second.image = own.texture;
    effects.decals = {first, second};
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {wall}, effects));
    EXPECT_EQ(renderer->LastEffects().decals, 2);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.BytesSent() - before, static_cast<int64_t>(2 * shared.texture->levels[0].size()))
        << "each texture sent once, in frame " << frame;
  }
  // The decal's texture gone, its image goes at the next frame's end; the
  // mesh's stays while the mesh draws.
  own.texture.reset();
  EffectRecorder none;
  ASSERT_TRUE(DrawWithEffects(*renderer, view, {wall}, none));
  EXPECT_EQ(table.Count(), 1);
}

TEST_F(EffectImagesTest, ADecalKeptOnAnObjectColoursThatObjectAloneWhileTheSceneDrawsIt) {
  const Atlas atlas = MakeAtlas();
  const Float3 blue = TexelColour(atlas.decoded, 24, 8);
  const Float3 grey{0.5f, 0.5f, 0.5f};
  // Two halves of the wall side by side, the decal's box across both: the
  // left half is object 7's, the right the world's.
  auto half = [](float x, uint64_t object) {
    auto mesh = Square(4.0f, Float3{0.0f, 0.0f, -1.0f}, Float3{1.0f, 0.0f, 0.0f});
    mesh->baseColour[0] = mesh->baseColour[1] = mesh->baseColour[2] = 0.5f;
    return SceneMesh{mesh, Matrix4::Translation(Float3{x, 0.0f, 6.0f}), {}, object};
  };
  const std::vector<SceneMesh> meshes = {half(-4.0f, SceneObjectKey(7)), half(4.0f, 0)};
  struct Case {
    const char* name;
    uint64_t receiver;
    bool left, right;  // where it shows
  } cases[] = {
      {"on the left half's object", SceneObjectKey(7), true, false},
      {"on an object the scene does not draw", SceneObjectKey(8), false, false},
      {"on the world's surfaces", 0, true, true},
  };
  for (const Case& c : cases) {
    EffectRecorder effects;
    EffectDecal decal = OnWall();
    decal.image = atlas.texture;
    decal.rect[0] = 0.5f, decal.rect[1] = 0.0f, decal.rect[2] = 0.5f, decal.rect[3] = 1.0f;
    decal.receiver = c.receiver;
    effects.decals.push_back(decal);
    ASSERT_TRUE(DrawWithEffects(*renderer, view, meshes, effects)) << c.name;
    EXPECT_EQ(renderer->LastEffects().decals, c.left || c.right ? 1 : 0) << c.name;
    const std::vector<uint8_t> out = Read(renderer->Output());
    for (const auto& [x, shows] : {std::pair{-0.5f, c.left}, std::pair{0.5f, c.right}}) {
      for (float y : {-0.5f, 0.5f}) {
        const Float3 got = ColourAt(out, Float3{x, y, 6.0f});
        const Float3 expected = shows ? blue : grey;
        EXPECT_NEAR(got.x, expected.x, 0.03f) << c.name << " at " << x << ", " << y;
        EXPECT_NEAR(got.z, expected.z, 0.03f) << c.name << " at " << x << ", " << y;
      }
    }
    // Beyond the box nothing on either half.
    const Float3 beyond = ColourAt(out, Float3{-1.5f, 0.0f, 6.0f});
    EXPECT_NEAR(beyond.z, 0.5f, 0.02f) << c.name;
  }
}

// The pixels of one colour channel above a threshold: their count and
// middle, and how far they reach across and up.
struct Blob {
  int32_t count = 0;
  Float2 middle;
  int32_t width = 0, height = 0;
};

Blob BlobOf(const std::vector<uint8_t>& out, int32_t channel) {
  Blob blob;
  double sx = 0.0, sy = 0.0;
  int32_t low[2] = {Size, Size}, high[2] = {-1, -1};
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const uint8_t* p = &out[static_cast<size_t>(y * Size + x) * 4];
      if (p[channel] < 128) continue;
      ++blob.count;
      sx += x + 0.5;
      sy += y + 0.5;
      low[0] = std::min(low[0], x), high[0] = std::max(high[0], x);
      low[1] = std::min(low[1], y), high[1] = std::max(high[1], y);
    }
  }
  if (blob.count > 0) {
    blob.middle = Float2{static_cast<float>(sx / blob.count), static_cast<float>(sy / blob.count)};
    blob.width = high[0] - low[0] + 1;
    blob.height = high[1] - low[1] + 1;
  }
  return blob;
}

TEST_F(EffectImagesTest, AFlareOfThreeElementsShowsThreeSpritesOnItsAxisAtTheirOffsets) {
  // A white square sprite: each element shows its own colour over all of it.
  auto white = std::make_shared<MeshTexture>();
  white->width = white->height = 4;
  white->levels.push_back(std::vector<uint8_t>(4 * 4 * 4, 255));
  const Float3 at{2.0f, 1.2f, 8.0f};
  EffectFlare flare;
  flare.key = 11;
  flare.position = at;
  struct Element {
    float offset;
    int32_t channel;
  } elements[] = {{0.0f, 0}, {1.0f, 1}, {1.7f, 2}};
  const float half = 0.08f;  // of half the view's height: about 5 pixels
  for (const Element& e : elements) {
    EffectFlareElement sprite;
    sprite.offset = e.offset;
    sprite.halfSize[0] = sprite.halfSize[1] = half;
    for (int32_t c = 0; c < 3; ++c) sprite.colour[c] = c == e.channel ? 1.0f : 0.0f;
    sprite.sprite = white;
    flare.elements.push_back(sprite);
  }
  EffectRecorder effects;
  effects.flares.push_back(flare);
  // Measured first, drawn once the measurement is back.
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects));
  ASSERT_GT(renderer->FlareVisibility(11), 0.99f);
  EXPECT_EQ(renderer->LastEffects().flaresDrawn, 1);
  EXPECT_EQ(renderer->LastEffects().flareSprites, 3);
  const std::vector<uint8_t> out = Read(renderer->Output());
  const Float2 light = Project(at);
  const Float2 centre{Size * 0.5f, Size * 0.5f};
  const float side = 2.0f * half * Size * 0.5f;
  for (const Element& e : elements) {
    const Blob blob = BlobOf(out, e.channel);
    const Float2 expected = light + (centre - light) * e.offset;
    const std::string what = "offset " + std::to_string(e.offset);
    EXPECT_NEAR(blob.middle.x, expected.x, 1.0f) << what;
    EXPECT_NEAR(blob.middle.y, expected.y, 1.0f) << what;
    EXPECT_NEAR(static_cast<float>(blob.count), side * side, side * 4.0f) << what;
  }

  // Hidden behind a wall: no sprite at all.
  EffectRecorder hidden;
  EffectFlare behind = flare;
  behind.key = 12;
  hidden.flares.push_back(behind);
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) ASSERT_TRUE(DrawWithEffects(*renderer, view, {Wall()}, hidden));
  EXPECT_EQ(renderer->FlareVisibility(12), 0.0f);
  EXPECT_EQ(renderer->LastEffects().flareSprites, 0);
}

// A bar-shaped sprite of a flare left of the centre, on its level (the axis
// to the centre has no angle): lying along the screen with no turn, upright
// when its angle term turns it a quarter at the flare's distance; the frame
// it names of a sheet of two (red, green) is the colour it shows.
TEST_F(EffectImagesTest, AFlareSpriteIsTurnedByItsAngleTermAndShowsItsSheetFrame) {
  auto sheet = std::make_shared<MeshTexture>();
  sheet->width = 8, sheet->height = 4;
  std::vector<uint8_t> pixels;
  for (int32_t i = 0; i < 8 * 4; ++i) {
    const bool left = i % 8 < 4;
    pixels.insert(pixels.end(), {static_cast<uint8_t>(left ? 255 : 0), static_cast<uint8_t>(left ? 0 : 255), 0, 255});
  }
  sheet->levels.push_back(std::move(pixels));
  const Float3 at{-2.0f, 0.0f, 8.0f};
  const float distance = std::fabs(Project(at).x / Size * 2.0f - 1.0f);  // half-heights from the centre
  struct Case {
    const char* name;
    float turnPerDistance;
    float frame[4];
    int32_t channel;
    bool upright;
  } cases[] = {{"no turn, the first frame", 0.0f, {0.0f, 0.0f, 0.5f, 1.0f}, 0, false},
               {"a quarter turn, the second frame", 1.5707963f / distance, {0.5f, 0.0f, 1.0f, 1.0f}, 1, true}};
  uint64_t key = 60;
  for (const Case& c : cases) {
    EffectFlare flare;
    flare.key = ++key;
    flare.position = at;
    EffectFlareElement bar;
    bar.halfSize[0] = 0.3f, bar.halfSize[1] = 0.05f;
    bar.turnPerDistance = c.turnPerDistance;
    std::copy(c.frame, c.frame + 4, bar.frame);
    bar.sprite = sheet;
    flare.elements.push_back(bar);
    EffectRecorder effects;
    effects.flares.push_back(flare);
    for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) {
      ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects)) << c.name;
    }
    ASSERT_EQ(renderer->LastEffects().flareSprites, 1) << c.name;
    const std::vector<uint8_t> out = Read(renderer->Output());
    const Blob shown = BlobOf(out, c.channel);
    EXPECT_EQ(BlobOf(out, 1 - c.channel).count, 0) << c.name << ": the other frame";
    EXPECT_NEAR(shown.middle.x, Project(at).x, 1.0f) << c.name;
    EXPECT_NEAR(shown.middle.y, Project(at).y, 1.0f) << c.name;
    const int32_t along = c.upright ? shown.height : shown.width;
    const int32_t across = c.upright ? shown.width : shown.height;
    EXPECT_GT(along, 4 * across) << c.name << ": " << shown.width << " x " << shown.height;
  }
}

TEST_F(EffectImagesTest, AFlareSpriteFadesByItsVisibilityAndAlpha) {
  // Half of the probe behind the wall's edge: the sprite at about half.
  const float grey[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // A black box whose right face stops at x 0 (z 5 to 7): the flare sits on
  // the line of its edge.
  SceneMesh block{Box(1.0f, grey), Matrix4::Translation(Float3{-1.0f, 0.0f, 6.0f}), {}};
  auto white = std::make_shared<MeshTexture>();
  white->width = white->height = 4;
  white->levels.push_back(std::vector<uint8_t>(4 * 4 * 4, 255));
  EffectFlare flare;
  flare.key = 21;
  flare.position = Float3{0.0f, 0.0f, 9.0f};
  flare.probe = 0.4f;
  EffectFlareElement sprite;
  // The flare lies at the screen's centre (its axis has no length): the
  // shift alone moves the sprite right of the box, over the background.
  sprite.shift[0] = 0.6f;
  sprite.halfSize[0] = sprite.halfSize[1] = 0.1f;
  sprite.colour[0] = sprite.colour[1] = sprite.colour[2] = 1.0f;
  sprite.colour[3] = 0.8f;
  sprite.sprite = white;
  flare.elements.push_back(sprite);
  EffectRecorder effects;
  effects.flares.push_back(flare);
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) ASSERT_TRUE(DrawWithEffects(*renderer, view, {block}, effects));
  const float visibility = renderer->FlareVisibility(21);
  EXPECT_NEAR(visibility, 0.5f, 0.15f);
  const std::vector<uint8_t> out = Read(renderer->Output());
  const int32_t x = static_cast<int32_t>(Size * 0.5f * (1.0f + 0.6f));
  const Float3 c = Colour(At(out, x, Size / 2));
  EXPECT_NEAR(c.x, 0.8f * visibility, 0.03f);
}

}  // namespace
}  // namespace engine
