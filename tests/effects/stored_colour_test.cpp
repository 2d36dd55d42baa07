// Stored colours (0-1 a component) reach the CPU emitters' colour and the GPU
// emitters' colour ramp on the 0-255 scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/particles/emitter_settings.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/particle_params.h"

namespace engine {
namespace {

// Keys run from opaque red at 0 to opaque blue at 1. Bake comes after the keys are set because it
// fills the entries from them, and Adopt hands the new curve to the reference that is returned.
ColorCurveRef RedToBlue() {
  auto* curve = new ColorCurve();
  curve->keys = {{0.0f, Color{1.0f, 0.0f, 0.0f, 1.0f}}, {1.0f, Color{0.0f, 0.0f, 1.0f, 1.0f}}};
  curve->Bake();
  return ColorCurveRef::Adopt(curve);
}

// Scaling is by 255 with rounding: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and so 64. Values
// outside 0-1 are held to the ends, and NaN comes out as 0.
TEST(StoredColour, ComponentsRoundToTheNearestStepWithinTheScale) {
  struct Case {
    float unit;
    float scaled;
  };
  const Case cases[] = {{1.0f, 255.0f}, {0.5f, 128.0f}, {0.0f, 0.0f},  {0.25f, 64.0f},
                        {2.0f, 255.0f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Case& c : cases) {
    const Color out = UnitColourToByteScale(Color{c.unit, c.unit, c.unit, c.unit});
    EXPECT_EQ(out.x, c.scaled) << c.unit;
    EXPECT_EQ(out.w, c.scaled) << c.unit;
  }
  // Four different components would show a swapped channel; 0.75 x 255 = 191.25 rounds down to
  // 191.
  const Color mixed = UnitColourToByteScale(Color{1.0f, 0.5f, 0.0f, 0.75f});
  EXPECT_EQ(mixed.x, 255.0f);
  EXPECT_EQ(mixed.y, 128.0f);
  EXPECT_EQ(mixed.z, 0.0f);
  EXPECT_EQ(mixed.w, 191.0f);
}

// The visual in force gives the tint: flat to sprites, spatial to mesh
// particles, none (white) for the compact visual.
TEST(StoredColour, TheVisualInForceGivesTheEmitterItsColour) {
  struct Case {
    int32_t mode;
    Color sprites;
    Color meshes;
  };
  const Color white{255.0f, 255.0f, 255.0f, 255.0f};
  const Case cases[] = {{0, Color{255.0f, 128.0f, 0.0f, 64.0f}, white},
                        {1, white, white},
                        {2, white, Color{0.0f, 128.0f, 255.0f, 255.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EmitterSettings settings;
    settings.appearance.mode = c.mode;
    // Both visuals are given a tint in every case, so taking it from the wrong one would show.
    settings.appearance.flat.appearance.colorOrCurve.constant = Color{1.0f, 0.5f, 0.0f, 0.25f};
    settings.appearance.spatial.appearance.colorOrCurve.constant = Color{0.0f, 0.5f, 1.0f, 1.0f};
    settings.ApplyStoredBlocks();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ((&settings.colour[0].constant.x)[i], (&c.sprites.x)[i]) << i;
      EXPECT_EQ((&settings.colour[1].constant.x)[i], (&c.meshes.x)[i]) << i;
    }
  }
}

// The flat visual's softness, stretch and facing become the sprites'
// switches (and the soft depth); the other visuals leave them off.
TEST(StoredColour, TheFlatVisualGivesTheSpritesTheirSoftStretchAndFacing) {
  struct Case {
    int32_t mode;
    float softness, stretch;
    bool facesCamera;
    bool soft, stretched, oriented;
    // The last two rows differ only in mode, so the switches must depend on the visual as well as
    // on the values. Without softness the soft depth stays 1; with it, the depth is the softness
    // itself.
    float softDepth;
  } cases[] = {{0, 0.0f, 0.0f, true, false, false, false, 1.0f},
               {0, 0.5f, 2.0f, false, true, true, true, 0.5f},
               {1, 0.5f, 2.0f, false, false, false, false, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.softness);
    EmitterSettings settings;
    settings.appearance.mode = c.mode;
    FlatAppearance& flat = settings.appearance.flat.appearance;
    flat.scalar5 = c.softness;
    flat.scalar4 = c.stretch;
    // The flag is inverted on the way: sprites that do not face the camera are the oriented ones.
    flat.firstFlag = c.facesCamera;
    settings.ApplyStoredBlocks();
    EXPECT_EQ(settings.soft, c.soft);
    EXPECT_EQ(settings.stretch[0], c.stretched);
    EXPECT_EQ(settings.orient[0], c.oriented);
    EXPECT_EQ(settings.sprite.softDepth, c.softDepth);
  }
}

TEST(StoredColour, ACurveTintIsScaledIntoANewCurve) {
  EmitterSettings settings;
  settings.appearance.flat.appearance.colorOrCurve.mode = 1;
  settings.appearance.flat.appearance.colorOrCurve.curve = RedToBlue();
  settings.ApplyStoredBlocks();
  const ColourParam& colour = settings.colour[0];
  ASSERT_TRUE(colour.UsesCurve());
  const ColorCurve* stored = settings.appearance.flat.appearance.colorOrCurve.curve.Get();
  ASSERT_NE(colour.curve.Get(), stored);  // the held curve is not written to
  // Entries are sampled at the middle of their 1/256 step, so the first is 0.998 and not 1. The
  // check also shows that the stored curve is still on the 0-1 scale.
  EXPECT_EQ(stored->entries[0].x, 1.0f - 0.5f / 256.0f);
  EXPECT_EQ(colour.At(0.0f).x, 255.0f);
  EXPECT_EQ(colour.At(1.0f).z, 255.0f);
  EXPECT_EQ(colour.At(1.0f).x, 0.0f);
  EXPECT_EQ(colour.curve->keys[1].color.z, 255.0f);
  EXPECT_EQ(colour.curve->rate, stored->rate);
}

TEST(StoredColour, TheGpuRampHoldsTheStoredColour) {
  GpuEmitterDescriptor descriptor;
  descriptor.mainSettings.colorOrCurve.constant = Color{1.0f, 0.5f, 0.0f, 0.5f};
  descriptor.BakeRunValues();
  uint32_t ramp[256] = {};
  BuildColorRamp(ramp, descriptor);
  // Alpha is in the top byte, then red, green and blue: 0.5 packs as 0x80, 1 as 0xff and 0 as
  // 0x00.
  for (uint32_t entry : ramp) ASSERT_EQ(entry, 0x80ff8000u);

  // A curve: entry i packs the stored curve's entry i on the 0-255 scale.
  descriptor.mainSettings.colorOrCurve.mode = 1;
  descriptor.mainSettings.colorOrCurve.curve = RedToBlue();
  // Baking again carries the new mode and curve into the run values before the ramp is built.
  descriptor.BakeRunValues();
  EXPECT_EQ(descriptor.colourMode, 1);
  BuildColorRamp(ramp, descriptor);
  // Red is 0.998 x 255 = 254.5, rounded to 0xff, and blue is 0.002 x 255 = 0.498, rounded to 0;
  // the last entry mirrors this.
  EXPECT_EQ(ramp[0], 0xffff0000u);
  EXPECT_EQ(ramp[128], 0xff7f0080u);  // r 0.498 x 255 = 127.0, b 0.502 x 255 = 128.0
  EXPECT_EQ(ramp[255], 0xff0000ffu);
}

}  // namespace
}  // namespace engine
