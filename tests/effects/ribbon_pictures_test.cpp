// Ribbons on the drawing device, from stored settings: the renderer's slot
// is prepared from the settings read back, its list drawn into the scene
// renderer's effects pass, and the frame's pixels checked for the
// material's layers, its colours and the ribbon's width.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "effects/particles/particle_looks.h"
#include "effects/ribbons/ribbon_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_renderer.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/records/descriptor_records.h"
#include "engine/stream.h"
#include "render/scene_renderer_fixture.h"

namespace engine {
namespace {

using namespace scene_test;

// The ribbon's line: along x at this depth, in front of the camera.
constexpr float Depth = 6.0f;

// A ribbon whose points are given, aged by its tick.
ManualRibbonEffect* LineOf(RibbonSettings* settings) {
  auto* ribbon = new ManualRibbonEffect();
  ribbon->descriptor = CatalogueDescriptorRef::Adopt(settings);
  ribbon->state |= EffectPlaying;
  for (int32_t i = 0; i < 9; ++i) ribbon->AddPointAt({-2.0f + 0.5f * static_cast<float>(i), 0.0f, Depth});
  return ribbon;
}

// A square image of one colour.
std::shared_ptr<MeshTexture> Solid(const Float3& c) {
  auto image = std::make_shared<MeshTexture>();
  image->width = image->height = 4;
  image->levels.resize(1);
  for (int32_t i = 0; i < 16; ++i) {
    for (float channel : {c.x, c.y, c.z, 1.0f}) image->levels[0].push_back(static_cast<uint8_t>(channel * 255.0f));
  }
  return image;
}

class RibbonPictureTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    if (HasFatalFailure()) return;
    ribbons_ = std::make_unique<RibbonRenderer>();
    view.background[0] = view.background[1] = view.background[2] = 0.0f;
  }
  void TearDown() override {
    if (ribbons_ != nullptr) ribbons_->ReleaseAllEffects();
    ribbons_.reset();
    ClearEffectImages();
    SetEffectDrawTarget(nullptr);
    SceneRendererTest::TearDown();
  }

  // `stored` written and read back as a file's binary form, a ribbon of it
  // ticked and drawn through the renderer's plain list into the effects
  // pass, then the frame; the output's pixels.
  std::vector<uint8_t> DrawStored(const RibbonSettings& stored) {
    auto* settings = new RibbonSettings();
    MemoryStream bytes;
    TaggedBinaryWriter writer(bytes);
    WriteRecordBinary(stored, writer);
    MemoryStream in(bytes.Data(), bytes.ByteSize());
    TaggedBinaryReader reader(in);
    EXPECT_TRUE(ReadRecordBinary(*settings, reader));
    ManualRibbonEffect* ribbon = LineOf(settings);
    ribbon->rendererSlot = ribbons_->Register(ribbon);
    EXPECT_NE(ribbon->rendererSlot, -1);
    SetEffectDrawTarget(renderer->EffectTarget());
    ribbons_->BeginFrame();
    std::atomic<int32_t> counter{0};
    const Float3 eye = view.cameraPosition;
    RibbonFrame frame;
    frame.viewPositions = &eye;
    frame.viewCount = 1;
    ribbons_->UpdateSlots(&counter, frame, 0.001f);
    RibbonView ribbonView;
    ribbonView.position = eye;
    ribbons_->GatherDrawLists(ribbonView, nullptr, nullptr);
    EXPECT_EQ(ribbons_->DrawListCount(RibbonPlainList), 1);
    ribbons_->DrawList(RibbonDrawContext{}, ribbonView, RibbonPlainList, 0.0f);
    SetEffectDrawTarget(nullptr);
    EXPECT_TRUE(renderer->Draw(view, {}, renderer->EffectTarget()));
    ribbons_->ReleaseAllEffects();
    return Read(renderer->Output());
  }
  Float3 ColourAt(const std::vector<uint8_t>& out, const Float3& p) {
    const Float2 at = Project(p);
    return Colour(At(out, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y)));
  }
  // Lit rows of the column through the ribbon's middle.
  int32_t LitRows(const std::vector<uint8_t>& out) {
    const int32_t x = static_cast<int32_t>(Project({0.0f, 0.0f, Depth}).x);
    int32_t rows = 0;
    for (int32_t y = 0; y < Size; ++y) {
      const Float3 c = Colour(At(out, x, y));
      if (std::max(c.x, std::max(c.y, c.z)) > 0.1f) ++rows;
    }
    return rows;
  }

  std::unique_ptr<RibbonRenderer> ribbons_;
};

// The material chosen as the ribbon's appearance, its texture and colours.
void MaterialRibbon(RibbonSettings& stored, bool materialOn, const char* texture) {
  ShapeAppearanceParams& shape = stored.shapeSettings.appearance;
  shape.mode = 3;  // the alternative that carries the material
  TextureColorParams& material = shape.nameColorOption.textureColor;
  material.flag = materialOn;
  material.texture.name = texture;
  material.colorA = Color{0.5f, 1.0f, 1.0f, 1.0f};
  material.colorB = Color{1.0f, 0.5f, 1.0f, 1.0f};
}

Float3 Times(const Float3& a, const Float3& b) { return Float3{a.x * b.x, a.y * b.y, a.z * b.z}; }

// Each layer's texture shows while its switch is on, a later layer's over
// an earlier one's, times both colours of the material; the colours and
// the material's own texture only while the material's switch is on.
TEST_F(RibbonPictureTest, TheMaterialsLayersShowTimesItsTwoColours) {
  const Float3 first{0.8f, 0.6f, 0.4f};
  const Float3 second{0.2f, 0.8f, 0.6f};
  const Float3 third{0.6f, 0.2f, 1.0f};
  const Float3 colours{0.5f, 0.5f, 1.0f};  // colorA x colorB
  struct Case {
    const char* name;
    bool materialOn;
    bool secondOn;
    bool thirdOn;
    Float3 shown;
  } cases[] = {
      {"the material's own layer", true, false, false, Times(first, colours)},
      {"the second layer over it", true, true, false, Times(second, colours)},
      {"the third layer over both", true, true, true, Times(third, colours)},
      {"the second layer named but switched off", true, false, true, Times(third, colours)},
      {"the material off: the points' colour alone", false, false, false, Float3{1.0f, 1.0f, 1.0f}},
      {"the material off, its second layer on", false, true, false, second},
  };
  RegisterEffectImage("first.tex", Solid(first));
  RegisterEffectImage("second.tex", Solid(second));
  RegisterEffectImage("third.tex", Solid(third));
  for (const Case& c : cases) {
    RibbonSettings stored;
    MaterialRibbon(stored, c.materialOn, "first.tex");
    TextureDualRangeParams& layer = stored.shapeSettings.appearance.nameColorOption.textureColor.textureDualRange;
    layer.flag = c.secondOn;
    layer.reference.name = "second.tex";
    layer.textureRange.flag = c.thirdOn;
    layer.textureRange.reference.name = "third.tex";
    const std::vector<uint8_t> out = DrawStored(stored);
    for (float x : {-1.0f, 0.0f, 1.0f}) {
      const Float3 shown = ColourAt(out, {x, 0.0f, Depth});
      EXPECT_NEAR(shown.x, c.shown.x, 0.03f) << c.name << " at " << x;
      EXPECT_NEAR(shown.y, c.shown.y, 0.03f) << c.name << " at " << x;
      EXPECT_NEAR(shown.z, c.shown.z, 0.03f) << c.name << " at " << x;
    }
    // Nothing beside the band.
    EXPECT_LT(ColourAt(out, {0.0f, 1.5f, Depth}).x, 0.05f) << c.name;
  }
}

// A texture no image is registered under draws nothing of its layer: the
// band keeps the colours alone.
TEST_F(RibbonPictureTest, ALayerWhoseTextureHasNoImageLeavesTheColoursAlone) {
  RibbonSettings stored;
  MaterialRibbon(stored, true, "missing.tex");
  const std::vector<uint8_t> out = DrawStored(stored);
  const Float3 shown = ColourAt(out, {0.0f, 0.0f, Depth});
  EXPECT_NEAR(shown.x, 0.5f, 0.03f);
  EXPECT_NEAR(shown.y, 0.5f, 0.03f);
  EXPECT_NEAR(shown.z, 1.0f, 0.03f);
}

// A width curve of the main settings, added to a base drawn from its range,
// is the ribbon's width; without one the shape settings' range is.
TEST_F(RibbonPictureTest, AStoredWidthCurveDrawsThatWidth) {
  const float unit = Project({0.0f, 0.0f, Depth}).y - Project({0.0f, 1.0f, Depth}).y;  // pixels per unit
  struct Case {
    const char* name;
    int32_t kind;
    float curve;
    Float2 base;
    float width;
  } cases[] = {
      {"the shape settings' range", 0, 0.0f, Float2{}, 1.0f},
      {"the curve and its base", 1, 1.5f, Float2{0.5f, 0.5f}, 2.0f},
      {"the curve alone", 1, 0.5f, Float2{0.0f, 0.0f}, 0.5f},
  };
  for (const Case& c : cases) {
    RibbonSettings stored;
    stored.shapeSettings.appearance.mode = 6;
    RangeOrKeyframeParams& width = stored.mainSettings.floatOrCurve;
    width.mode = c.kind;
    width.valueCurve.curve.keys = {Float2{0.0f, c.curve}, Float2{1.0f, c.curve}};
    width.valueCurve.scale = c.base;
    const std::vector<uint8_t> out = DrawStored(stored);
    EXPECT_NEAR(static_cast<float>(LitRows(out)), c.width * unit, 2.0f) << c.name;
  }
}

}  // namespace
}  // namespace engine
