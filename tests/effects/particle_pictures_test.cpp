// CPU particles on the drawing device, through their records: the frame
// list the particle draw fills is drawn by the scene renderer, and the
// pictures are checked for what the particles' emitters ask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/particles/draw_submission.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/particle_draws.h"
#include "effects/particles/emitter_settings.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/particle_looks.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/particle_params.h"
#include "effects/particles/particle_render.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/particle_module.h"
#include "platform/render/device_services.h"
#include "render/scene_renderer_fixture.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

using namespace scene_test;

constexpr uint16_t LookSlot = 7;

class ParticlePictureTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    if (HasFatalFailure()) return;
    ResizeWorkerDrawLists(1, 1);
    previous_ = platform::SetRenderDevice(&recorder_);
    ParticleRender::Settings() = ParticleRenderSettings{};
    ParticleRender::SetDisabled(false);
    recorder_.BeginFrame(1);
    ParticleLooks::Clear();
    view.background[0] = view.background[1] = view.background[2] = 0.0f;
  }
  void TearDown() override {
    ParticleRender::ReleaseFrameLists(recorder_.Context());
    recorder_.EndFrame();
    ResizeWorkerDrawLists(0, 0);
    GetParticleMeshSources().clear();
    ReleaseParticleMeshStreams();
    ParticleLooks::Clear();
    ClearEffectImages();
    SetEffectDrawTarget(nullptr);
    platform::SetRenderDevice(previous_);
    SceneRendererTest::TearDown();
  }

  static ParticleRecord Particle(const Float3& at) {
    ParticleRecord p;
    p.renderPosition = at;
    p.pivot[0] = p.pivot[1] = 128;  // the middle
    p.motionFactor = 1.0f;
    p.slotIds[0] = LookSlot;
    return p;
  }
  static ParticleDrawItem Item(const ParticleRecord& p, float half, const uint8_t colour[3]) {
    ParticleDrawItem item{};
    item.scale = half;
    item.alpha = 1.0f;
    item.secondAlpha = 1.0f;
    item.intensity = 1.0f;
    std::copy(colour, colour + 3, item.colour);
    item.rotation = uint32_t{FloatToHalf(0.0f)} | uint32_t{FloatToHalf(1.0f)} << 16;
    item.particle = &p;
    return item;
  }
  // The particles' draw of list `kind` through the particle passes, issued
  // to the renderer's effects pass, then the frame drawn over `meshes`; the
  // output's pixels.
  // Without `recorder` the run has none, as on the drawing device alone.
  std::vector<uint8_t> DrawList(std::vector<ParticleRecord>& particles, const std::vector<ParticleDrawItem>& items,
                                int32_t kind, const std::vector<SceneMesh>& meshes = {}, bool recorder = true) {
    SetEffectDrawTarget(renderer->EffectTarget());
    for (int32_t k = 0; k < DrawKindCount; ++k) GetWorkerDrawLists()[0].lists[k][0].clear();
    GetWorkerDrawLists()[0].lists[kind == 3 ? 3 : kind][0] = items;
    platform::SetRenderDevice(recorder ? &recorder_ : nullptr);
    ParticleRender::DrawSortedPass(recorder ? recorder_.Context() : nullptr, ParticleRenderView{}, kind == 3 ? 0 : kind);
    platform::SetRenderDevice(&recorder_);
    SetEffectDrawTarget(nullptr);
    (void)particles;
    EXPECT_TRUE(renderer->Draw(view, meshes, renderer->EffectTarget()));
    return Read(renderer->Output());
  }
  // The box of pixels brighter than `floor` in any channel.
  struct Extent {
    int32_t low[2] = {Size, Size};
    int32_t high[2] = {-1, -1};
    int32_t Width() const { return high[0] - low[0] + 1; }
    int32_t Height() const { return high[1] - low[1] + 1; }
  };
  Extent Lit(const std::vector<uint8_t>& out, float floor = 0.1f) {
    Extent e;
    for (int32_t y = 0; y < Size; ++y) {
      for (int32_t x = 0; x < Size; ++x) {
        const Float3 c = Colour(At(out, x, y));
        if (std::max(c.x, std::max(c.y, c.z)) <= floor) continue;
        e.low[0] = std::min(e.low[0], x), e.high[0] = std::max(e.high[0], x);
        e.low[1] = std::min(e.low[1], y), e.high[1] = std::max(e.high[1], y);
      }
    }
    return e;
  }
  Float3 ColourAt(const std::vector<uint8_t>& out, const Float3& p) {
    const Float2 at = Project(p);
    return Colour(At(out, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y)));
  }

  platform::RenderDevice recorder_;
  platform::RenderDevice* previous_ = nullptr;
};

const uint8_t White[3] = {255, 255, 255};
const uint8_t Red[3] = {255, 0, 0};

// A sheet of 2 x 2 frames, one colour each (left to right, then down),
// named "puff" with its image registered.
const Float3 FrameColours[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
std::shared_ptr<MeshTexture> LoadPuffSheet() {
  TextureSheets::LoadFromText("sprites = { puff = { texture = \"puff.tex\", columns = 2, rows = 2, frames = 4 } }",
                              false);
  auto image = std::make_shared<MeshTexture>();
  image->width = image->height = 16;
  image->levels.resize(1);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const Float3& c = FrameColours[(y / 8) * 2 + x / 8];
      for (float channel : {c.x, c.y, c.z, 1.0f}) image->levels[0].push_back(static_cast<uint8_t>(channel * 255.0f));
    }
  }
  RegisterEffectImage("puff.tex", image);
  return image;
}

// The sheet's frame at the middle of each of four quads and a point
// between it and a corner: all of each quad is the one frame.
void ExpectFrames(const std::vector<Float3>& shown, const std::vector<int32_t>& frames,
                  const std::vector<std::string>& names) {
  for (size_t i = 0; i < frames.size(); ++i) {
    for (int32_t k = 0; k < 2; ++k) {
      const Float3& c = shown[i * 2 + static_cast<size_t>(k)];
      const Float3& want = FrameColours[frames[i]];
      EXPECT_NEAR(c.x, want.x, 0.05f) << names[i];
      EXPECT_NEAR(c.y, want.y, 0.05f) << names[i];
      EXPECT_NEAR(c.z, want.z, 0.05f) << names[i];
    }
  }
}

const Float3 Places[4] = {{-1.2f, 1.2f, 6.0f}, {1.2f, 1.2f, 6.0f}, {-1.2f, -1.2f, 6.0f}, {1.2f, -1.2f, 6.0f}};

// Read by the sheet's name from the settings' visual; four particles of one
// emitter at four ages, their first layer's frame advanced over life as the
// emitter's animation says, each show the frame of its age.
TEST_F(ParticlePictureTest, ATexturedEmitterShowsEachFrameOfItsSheetAtItsAge) {
  const std::shared_ptr<MeshTexture> image = LoadPuffSheet();
  EmitterSettings settings;
  settings.appearance.mode = 0;
  settings.appearance.flat.appearance.setting.sheet.name.name = "puff";
  const ParticleLook look = LookOf(settings);
  ASSERT_EQ(look.image, image);
  EXPECT_EQ(look.columns, 2);
  EXPECT_EQ(look.rows, 2);
  EXPECT_EQ(look.frames, 4);
  // The appearance's timing record takes the resolved sheet's count.
  EXPECT_EQ(settings.appearance.flat.appearance.setting.pair.second.custom.frameCount, 4.0f);
  ParticleLooks::Set(&settings, look);
  ParticleLooks::BindSlot(LookSlot, &settings);

  // Four frames over the particle's life.
  LayerAnimation animation;
  animation.frameCount = 4.0f;
  const float ages[4] = {0.1f, 0.35f, 0.6f, 0.85f};
  std::vector<ParticleRecord> particles;
  for (int32_t i = 0; i < 4; ++i) {
    ParticleRecord p = Particle(Places[i]);
    p.layers[0].mode = 0;
    p.layers[0].rate = 4.0f;
    float age = ages[i];
    ASSERT_TRUE(AnimateLayerFrame(p.layers[0], 0, animation, &age));
    particles.push_back(p);
  }
  std::vector<ParticleDrawItem> items;
  for (const ParticleRecord& p : particles) items.push_back(Item(p, 0.8f, White));
  const std::vector<uint8_t> out = DrawList(particles, items, 0);
  std::vector<Float3> shown;
  std::vector<std::string> names;
  for (int32_t i = 0; i < 4; ++i) {
    for (const Float3& offset : {Float3{0, 0, 0}, Float3{0.4f, -0.4f, 0}}) shown.push_back(ColourAt(out, Places[i] + offset));
    names.push_back("age " + std::to_string(ages[i]));
  }
  ExpectFrames(shown, {0, 1, 2, 3}, names);
  TextureSheets::LoadFromText(nullptr, false);
}

// A sheet of two frames side by side, each split down its middle into two
// colours: frame 0 red | green, frame 1 blue | yellow.
const Float3 HalfColours[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
std::shared_ptr<MeshTexture> LoadHalvesSheet() {
  TextureSheets::LoadFromText("sprites = { halves = { texture = \"halves.tex\", columns = 2, rows = 1 } }", false);
  auto image = std::make_shared<MeshTexture>();
  image->width = 32;
  image->height = 16;
  image->levels.resize(1);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const Float3& c = HalfColours[x / 8];
      for (float channel : {c.x, c.y, c.z, 1.0f}) image->levels[0].push_back(static_cast<uint8_t>(channel * 255.0f));
    }
  }
  RegisterEffectImage("halves.tex", image);
  return image;
}

// The first layer's scroll moves the sheet frame across the quad as the
// particle ages and its scale repeats the frame within it; either way the
// quad shows its own frame alone (frame 0, never frame 1's colours). Each
// case a particle of its own in one draw, read across its quad in eighths.
TEST_F(ParticlePictureTest, TheFirstLayersScrollAndScaleMoveTheSheetWithinItsFrame) {
  LoadHalvesSheet();
  EmitterSettings settings;
  settings.appearance.mode = 0;
  settings.appearance.flat.appearance.setting.sheet.name.name = "halves";
  const ParticleLook look = LookOf(settings);
  ASSERT_NE(look.image, nullptr);
  ParticleLooks::Set(&settings, look);
  ParticleLooks::BindSlot(LookSlot, &settings);
  struct Case {
    const char* name;
    Float2 scroll;  // frames a second
    Float2 scale;
    uint8_t mode;
    int32_t eighths[4];  // the colour at eighths 1, 3, 5, 7 across
  } cases[] = {
      {"no scroll, scale 1: as before", {0, 0}, {1, 1}, 0, {0, 0, 1, 1}},
      {"scrolled by half the frame after 2 seconds", {0.25f, 0}, {1, 1}, 0, {1, 1, 0, 0}},
      {"scale 2: twice as fine", {0, 0}, {2, 1}, 0, {0, 1, 0, 1}},
      {"a layer not set up stays put", {0.25f, 0}, {2, 1}, 3, {0, 0, 1, 1}},
  };
  std::vector<ParticleRecord> particles;
  for (size_t i = 0; i < std::size(cases); ++i) {
    ParticleRecord p = Particle(Places[i]);
    p.layers[0].mode = cases[i].mode;
    p.layers[0].scroll = cases[i].scroll;
    p.layers[0].scale = cases[i].scale;
    p.age = 0.5f;
    p.ageRate = 0.25f;  // a life of 4 seconds: 2 seconds old
    particles.push_back(p);
  }
  std::vector<ParticleDrawItem> items;
  for (const ParticleRecord& p : particles) items.push_back(Item(p, 0.8f, White));
  const std::vector<uint8_t> out = DrawList(particles, items, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (int32_t k = 0; k < 4; ++k) {
      const float across = -0.8f + 1.6f * (2.0f * static_cast<float>(k) + 1.0f) / 8.0f;
      const Float3 c = ColourAt(out, Places[i] + Float3{across, 0.0f, 0.0f});
      const Float3& want = HalfColours[cases[i].eighths[k]];
      EXPECT_NEAR(c.x, want.x, 0.1f) << cases[i].name << ", eighth " << 2 * k + 1;
      EXPECT_NEAR(c.y, want.y, 0.1f) << cases[i].name << ", eighth " << 2 * k + 1;
      EXPECT_NEAR(c.z, want.z, 0.1f) << cases[i].name << ", eighth " << 2 * k + 1;
    }
  }
  TextureSheets::LoadFromText(nullptr, false);
}

// Where the first layer lies on its frame: the scroll times the seconds
// lived, wrapped to 0..1 (either way round), and values that are no number
// leave the frame unmoved and unscaled.
TEST(FirstLayerSheetPlaceTest, TheScrollIsWrappedAndBadValuesLeaveTheFrameAlone) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    Float2 scroll;
    Float2 scale;
    float ageRate;
    Float2 wantScroll;
    Float2 wantScale;
  } cases[] = {
      {"1.625 frames on", {0.8125f, 0}, {1, 1}, 0.25f, {0.625f, 0}, {1, 1}},
      {"backwards", {0, -0.125f}, {3, 0.5f}, 0.25f, {0, 0.75f}, {3, 0.5f}},
      {"no age rate", {0.25f, 0.25f}, {1, 1}, 0.0f, {0, 0}, {1, 1}},
      {"scroll and scale no number", {nan, 0.25f}, {nan, 2}, 0.25f, {0, 0.5f}, {1, 1}},
  };
  for (const Case& c : cases) {
    ParticleRecord p;
    p.layers[0].mode = 0;
    p.layers[0].scroll = c.scroll;
    p.layers[0].scale = c.scale;
    p.age = 0.5f;
    p.ageRate = c.ageRate;
    const BillboardDraw::SheetPlace place = FirstLayerSheetPlace(p);
    EXPECT_FLOAT_EQ(place.scroll.x, c.wantScroll.x) << c.name;
    EXPECT_FLOAT_EQ(place.scroll.y, c.wantScroll.y) << c.name;
    EXPECT_FLOAT_EQ(place.scale.x, c.wantScale.x) << c.name;
    EXPECT_FLOAT_EQ(place.scale.y, c.wantScale.y) << c.name;
  }
}

// The sheet timing of the visual's record sets the frame: each case an
// emitter of its own whose particle lives 2 seconds, born through the
// emitter's spawn and aged as its update ages it. The rate is in frames per
// second, the start frame adds to it, a loop wraps at the resolved sheet's
// 4 frames (the record's 256 replaced), and without a loop a slow rate is
// raised to reach the last frame at the end of the life.
TEST_F(ParticlePictureTest, TheSheetTimingOfTheRecordSetsTheFrameShown) {
  LoadPuffSheet();
  struct Case {
    const char* name;
    float rate;
    float start;
    bool loop;
    float age;  // of the life
    int32_t frame;
  } cases[] = {
      {"1 frame a second from frame 1, after 1 second", 1.0f, 1.0f, true, 0.5f, 2},
      {"1 frame a second, after 1.5 seconds", 1.0f, 0.0f, true, 0.75f, 1},
      {"3 frames a second wrapping at 4, after 1.5 seconds", 3.0f, 0.0f, true, 0.75f, 0},
      {"too slow without a loop: raised, at 0.6 of its life", 0.5f, 0.0f, false, 0.6f, 2},
  };
  TimedEffectInstance owner;
  owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
  std::vector<std::unique_ptr<EmitterSettings>> settings;
  std::vector<EmitterInstance*> emitters;
  struct Release {
    std::vector<EmitterInstance*>* emitters;
    ~Release() {
      for (EmitterInstance* e : *emitters) EmitterInstance::Release(e);
      GetEmitterTable().Clear();
    }
  } release{&emitters};
  std::vector<ParticleRecord> particles;
  for (const Case& c : cases) {
    settings.push_back(std::make_unique<EmitterSettings>());
    EmitterSettings& s = *settings.back();
    s.life.duration = Float2{2.0f, 2.0f};
    s.appearance.mode = 0;
    NamedPlanarSettingPair& sheet = s.appearance.flat.appearance.setting;
    sheet.sheet.name.name = "puff";
    sheet.pair.second.mode = 1;  // custom timing
    RangeOrCurveSetting& timing = sheet.pair.second.custom;
    timing.loop = c.loop;
    timing.timing.mode = 0;
    timing.timing.range.rate = Float2{c.rate, c.rate};
    timing.timing.range.startFrame = Float2{c.start, c.start};
    timing.timing.range.endsLife = false;
    s.ApplyStoredBlocks();  // as after a read
    EmitterInstance* e = CreateEmitterInstance(&owner, &s, "sheet", nullptr, nullptr);
    ASSERT_NE(e, nullptr) << c.name;
    emitters.push_back(e);
    e->Restart();
    e->Spawn(1, ParticleViewSet{}, 0.01f, 1.0f);
    ASSERT_EQ(e->particles.Count(), 1) << c.name;
    ParticleRecord p = e->particles.At(0);
    p.age = c.age;
    ASSERT_TRUE(AnimateLayerFrame(p.layers[0], 0, s.layers[0].animation, &p.age)) << c.name;
    particles.push_back(p);
  }
  // One draw: each particle under a slot of its own settings' look.
  std::vector<ParticleDrawItem> items;
  for (size_t i = 0; i < particles.size(); ++i) {
    ParticleRecord& p = particles[i];
    const Float3 at = Places[i];
    const ParticleRecord born = p;
    p = Particle(at);
    p.layers[0] = born.layers[0];
    p.slotIds[0] = static_cast<uint16_t>(LookSlot + i);
    ParticleLooks::BindSlot(LookSlot + static_cast<uint32_t>(i), settings[i].get());
  }
  for (const ParticleRecord& p : particles) items.push_back(Item(p, 0.8f, White));
  const std::vector<uint8_t> out = DrawList(particles, items, 0);
  std::vector<Float3> shown;
  std::vector<std::string> names;
  std::vector<int32_t> frames;
  for (size_t i = 0; i < particles.size(); ++i) {
    for (const Float3& offset : {Float3{0, 0, 0}, Float3{0.4f, -0.4f, 0}}) shown.push_back(ColourAt(out, Places[i] + offset));
    names.push_back(cases[i].name);
    frames.push_back(cases[i].frame);
  }
  ExpectFrames(shown, frames, names);
  TextureSheets::LoadFromText(nullptr, false);
}

// A stretched particle streaks along its velocity as the eye sees it, by
// its motion factor; an axis-oriented one lies across its render axis (a
// quad turned 60 degrees from the eye shows half its width); a plain one
// is a square.
TEST_F(ParticlePictureTest, OrientedParticlesTurnAsTheirFlagsSay) {
  struct Case {
    const char* name;
    uint32_t flags;
    Float3 velocity;
    Float3 axis;
    float motionFactor;
    float widthOverHeight;  // of the lit pixels
  } cases[] = {
      {"facing the eye", 0, {0, 0, 0}, {0, 0, 1}, 1.0f, 1.0f},
      {"stretched along x", 0x2000, {3, 0, 0.5f}, {0, 0, 1}, 3.0f, 3.0f},
      {"stretched along y", 0x2000, {0, -2, 0}, {0, 0, 1}, 3.0f, 1.0f / 3.0f},
      {"across an axis turned about y", 0x1000, {0, 0, 0}, {0.8660254f, 0, 0.5f}, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    std::vector<ParticleRecord> particles{Particle(Float3{0.0f, 0.0f, 8.0f})};
    ParticleRecord& p = particles[0];
    p.flags = c.flags;
    p.renderVelocity = c.velocity;
    p.renderAxis = c.axis;
    p.motionFactor = c.motionFactor;
    const std::vector<uint8_t> out = DrawList(particles, {Item(p, 0.6f, Red)}, 0);
    const Extent e = Lit(out);
    ASSERT_GT(e.Width(), 4) << c.name;
    ASSERT_GT(e.Height(), 4) << c.name;
    const float ratio = static_cast<float>(e.Width()) / static_cast<float>(e.Height());
    EXPECT_NEAR(ratio, c.widthOverHeight, 0.15f * std::max(c.widthOverHeight, 1.0f)) << c.name;
  }
}

// A soft particle fades where it meets what is behind it; the same particle
// without its emitter's soft switch keeps its colour up to the wall.
TEST_F(ParticlePictureTest, ASoftParticleFadesAtTheWallAndAHardOneDoesNot) {
  EmitterSettings settings;
  ParticleLook look;
  look.softDepth = 1.0f;
  ParticleLooks::Set(&settings, look);
  ParticleLooks::BindSlot(LookSlot, &settings);
  // A black wall at z 6 facing the eye, the particle 0.1 in front of it.
  std::shared_ptr<MeshStreams> black = Square(3.0f, Float3{0, 0, -1}, Float3{1, 0, 0});
  black->baseColour[0] = black->baseColour[1] = black->baseColour[2] = 0.0f;
  SceneMesh wall{black, Matrix4::Translation(Float3{0, 0, 6.0f}), {}};
  const Float3 at{0.0f, 0.0f, 5.9f};
  float red[2] = {};
  for (int32_t soft = 0; soft < 2; ++soft) {
    std::vector<ParticleRecord> particles{Particle(at)};
    particles[0].renderFlags = soft != 0 ? 0x4000 : 0;
    const std::vector<uint8_t> out = DrawList(particles, {Item(particles[0], 0.5f, Red)}, 0, {wall});
    red[soft] = ColourAt(out, at).x;
  }
  EXPECT_GT(red[0], 0.9f);              // hard: all of its colour
  EXPECT_NEAR(red[1], 0.1f, 0.06f);     // soft: a tenth of its band away
}

// A run with no recorder draws the particles as one with it does: the
// same puff over the same pixels.
TEST_F(ParticlePictureTest, WithoutARecorderAParticleShowsAsWithOne) {
  const Float3 at{0.5f, -0.5f, 6.0f};
  Extent lit[2];
  Float3 middle[2];
  for (bool recorder : {true, false}) {
    std::vector<ParticleRecord> particles{Particle(at)};
    const std::vector<uint8_t> out = DrawList(particles, {Item(particles[0], 0.6f, Red)}, 0, {}, recorder);
    lit[recorder ? 0 : 1] = Lit(out);
    middle[recorder ? 0 : 1] = ColourAt(out, at);
  }
  EXPECT_GT(lit[0].Width(), 4);
  EXPECT_GT(middle[0].x, 0.9f);
  EXPECT_EQ(lit[1].low[0], lit[0].low[0]);
  EXPECT_EQ(lit[1].low[1], lit[0].low[1]);
  EXPECT_EQ(lit[1].high[0], lit[0].high[0]);
  EXPECT_EQ(lit[1].high[1], lit[0].high[1]);
  EXPECT_NEAR(middle[1].x, middle[0].x, 0.01f);
}

// The second target's list is coverage: its particles darken what lies
// behind them by their alpha, adding no colour.
TEST_F(ParticlePictureTest, TheSecondTargetsListDarkensTheScene) {
  view.background[0] = view.background[1] = view.background[2] = 0.8f;
  const Float3 at{0.0f, 0.0f, 6.0f};
  std::vector<ParticleRecord> particles{Particle(at)};
  ParticleDrawItem item = Item(particles[0], 0.8f, Red);
  item.secondAlpha = 0.5f;  // what the second list draws by
  const std::vector<uint8_t> out = DrawList(particles, {item}, 1);
  const Float3 c = ColourAt(out, at);
  // A round puff: at its middle the full alpha.
  EXPECT_NEAR(c.x, 0.4f, 0.03f);
  EXPECT_NEAR(c.y, 0.4f, 0.03f);
  EXPECT_NEAR(c.z, 0.4f, 0.03f);
  EXPECT_NEAR(Colour(At(out, 2, 2)).x, 0.8f, 0.02f);
}

// A box of half-size 0.5 as a mesh source's corner streams (the table lets
// go of it before it goes).
struct BoxSource {
  explicit BoxSource(platform::CommandContext* context, const Float3& colour) : context(context) {
    const float grey[4] = {1, 1, 1, 1};
    const std::shared_ptr<MeshStreams> box = Box(0.5f, grey);
    auto put = [](std::vector<uint8_t>& to, const Float3& v, float w) {
      const float values[4] = {v.x, v.y, v.z, w};
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values);
      to.insert(to.end(), bytes, bytes + 16);
    };
    for (uint32_t index : box->indices) {
      put(positions, box->vertices[index].position, 0.0f);
      put(normals, box->vertices[index].normal, 0.0f);
    }
    source.triangleCount = static_cast<uint32_t>(box->indices.size() / 3);
    source.streamData[0] = positions.data();
    source.streamData[1] = normals.data();
    source.streamData[2] = normals.data();
    source.rows[0][0] = colour.x, source.rows[0][1] = colour.y, source.rows[0][2] = colour.z;
    GetParticleMeshSources() = {&source};
  }
  ~BoxSource() {
    ParticleRender::ReleaseFrameLists(context);
    GetParticleMeshSources().clear();
    ReleaseParticleMeshFrameStreams();
  }
  platform::CommandContext* context;
  std::vector<uint8_t> positions, normals;
  ParticleMeshSource source;
};

// A mesh particle draws its source's mesh: lit in the source's colour over
// the projected outline of the box its triangles make, at the particle's
// place and scale, from the list of every pass (the sorted passes' and the
// special one's).
TEST_F(ParticlePictureTest, AMeshParticleDrawsItsMeshsOutline) {
  view.ambient = Float3{1.0f, 1.0f, 1.0f};
  view.sunColour = Float3{0.0f, 0.0f, 0.0f};
  BoxSource box(recorder_.Context(), Float3{0.2f, 0.6f, 0.4f});

  const Float3 at{0.5f, -0.25f, 6.0f};
  std::vector<ParticleRecord> particles{Particle(at)};
  particles[0].meshSourceId = 0;
  const uint32_t identity = 0xff7f7f7fu;
  std::memcpy(&particles[0].rotation, &identity, 4);
  const float half = 0.5f * 2.0f;  // the box under the particle's scale of 2
  for (int32_t kind : {3, 0, 1, 2}) {
    SCOPED_TRACE(kind);
    const std::vector<uint8_t> out = DrawList(particles, {Item(particles[0], 2.0f, White)}, kind);
    const Float2 low = Project(Float3{at.x - half, at.y + half, at.z - half});
    const Float2 high = Project(Float3{at.x + half, at.y - half, at.z - half});
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < Size; ++y) {
      for (int32_t x = 0; x < Size; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        const uint8_t* p = At(out, x, y);
        if (px > low.x + 1.5f && px < high.x - 1.5f && py > low.y + 1.5f && py < high.y - 1.5f) {
          ExpectColour(p, Float3{0.2f, 0.6f, 0.4f}, "inside the outline");
          ++inside;
        } else if (px < low.x - 1.5f || px > high.x + 1.5f || py < low.y - 1.5f || py > high.y + 1.5f) {
          ExpectColour(p, Float3{0.0f, 0.0f, 0.0f}, "outside the outline");
          ++outside;
        }
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 200);
  }
}

// The particles of one source are one draw however many there are, each
// at its place in its own colour and alpha (times the source's colour,
// here white) and brightened by its intensity; a see-through box over the
// black background shows its colour through its front and back faces:
// 1 - (1 - alpha)^2 of it.
TEST_F(ParticlePictureTest, MeshParticlesOfOneSourceAreOneDrawEachInItsOwnColour) {
  view.ambient = Float3{1.0f, 1.0f, 1.0f};
  view.sunColour = Float3{0.0f, 0.0f, 0.0f};
  BoxSource box(recorder_.Context(), Float3{1.0f, 1.0f, 1.0f});
  struct Case {
    Float3 at;
    uint8_t colour[3];
    float intensity;
    float alpha;
    Float3 shown;
  } cases[] = {
      {{-1.3f, 1.3f, 7.0f}, {255, 0, 0}, 1.0f, 1.0f, {1, 0, 0}},
      {{1.3f, 1.3f, 7.0f}, {0, 255, 0}, 1.0f, 1.0f, {0, 1, 0}},
      {{-1.3f, -1.3f, 7.0f}, {0, 0, 128}, 2.0f, 1.0f, {0, 0, 1}},
      {{1.3f, -1.3f, 7.0f}, {255, 255, 0}, 1.0f, 1.0f, {1, 1, 0}},
      {{0.0f, 0.0f, 7.0f}, {255, 255, 255}, 1.0f, 0.5f, {0.75f, 0.75f, 0.75f}},
  };
  const uint32_t identity = 0xff7f7f7fu;
  auto draws = [&](size_t count, std::vector<uint8_t>* out) {
    std::vector<ParticleRecord> particles;
    for (size_t i = 0; i < count; ++i) {
      particles.push_back(Particle(cases[i].at));
      particles.back().meshSourceId = 0;
      std::memcpy(&particles.back().rotation, &identity, 4);
    }
    std::vector<ParticleDrawItem> items;
    for (size_t i = 0; i < count; ++i) {
      ParticleDrawItem item = Item(particles[i], 1.0f, cases[i].colour);
      item.intensity = cases[i].intensity;
      item.alpha = cases[i].alpha;
      items.push_back(item);
    }
    *out = DrawList(particles, items, 3);
    return device->LastFrame().draws;
  };
  std::vector<uint8_t> out;
  const int32_t none = draws(0, &out);
  const int32_t one = draws(1, &out);
  const int32_t four = draws(4, &out);
  EXPECT_GT(one, none);
  EXPECT_EQ(four, one);  // the same passes, one instanced draw in each
  const int32_t five = draws(5, &out);
  EXPECT_EQ(five, four + 1);  // the see-through one in a draw of its own
  for (const Case& c : cases) {
    const Float3 shown = ColourAt(out, c.at);
    EXPECT_NEAR(shown.x, c.shown.x, 0.05f);
    EXPECT_NEAR(shown.y, c.shown.y, 0.05f);
    EXPECT_NEAR(shown.z, c.shown.z, 0.05f);
  }
  // Nothing between the boxes.
  const Float3 between = ColourAt(out, Float3{-1.3f, 0.0f, 7.0f});
  EXPECT_LT(std::max(between.x, std::max(between.y, between.z)), 0.05f);
}

// A strip with an image (a strand's band) shows the image by its vertices'
// texture coordinates, times their colours.
TEST_F(ParticlePictureTest, ATexturedStripShowsItsImageAcrossIt) {
  auto image = std::make_shared<MeshTexture>();
  image->width = 16;
  image->height = 1;
  image->levels.resize(1);
  for (int32_t x = 0; x < 16; ++x) {
    const uint8_t texel[4] = {static_cast<uint8_t>(x < 8 ? 255 : 0), 0, static_cast<uint8_t>(x < 8 ? 0 : 255), 255};
    image->levels[0].insert(image->levels[0].end(), texel, texel + 4);
  }
  EffectRecorder effects;
  EffectStrip strip;
  strip.image = image;
  for (int32_t k = 0; k < 4; ++k) {
    EffectVertex v;
    v.position = Float3{(k & 1) != 0 ? 1.0f : -1.0f, (k & 2) != 0 ? -1.0f : 1.0f, 5.0f};
    v.uv[0] = (k & 1) != 0 ? 1.0f : 0.0f;
    v.uv[1] = (k & 2) != 0 ? 1.0f : 0.0f;
    v.colour[0] = v.colour[1] = v.colour[2] = 0.5f;
    strip.vertices.push_back(v);
  }
  effects.strips.push_back(strip);
  ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects));
  const std::vector<uint8_t> out = Read(renderer->Output());
  for (float y : {-0.5f, 0.5f}) {
    const Float3 left = ColourAt(out, Float3{-0.5f, y, 5.0f});
    const Float3 right = ColourAt(out, Float3{0.5f, y, 5.0f});
    EXPECT_NEAR(left.x, 0.5f, 0.03f);
    EXPECT_NEAR(left.z, 0.0f, 0.03f);
    EXPECT_NEAR(right.x, 0.0f, 0.03f);
    EXPECT_NEAR(right.z, 0.5f, 0.03f);
  }
}

}  // namespace
}  // namespace engine
