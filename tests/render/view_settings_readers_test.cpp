/*
 * Parses short document texts, applies each through the entry of its kind and reads the result
 * back from the global store the kind writes to. Kinds 4 to 11 fill the screen effect slots, 2 and
 * 3 the frame settings, with kind 3 also handing an array to the render objects, and 12 to 19 the
 * render objects. The stores outlast a single apply, so SetUp resets them before each test, and
 * within a test later applies build on earlier ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/jobs/job_globals.h"
#include "engine/document/document_node.h"
#include "engine/files.h"
#include "render/viewsettings/render_objects.h"
#include "render/viewsettings/render_services.h"
#include "render/viewsettings/view_settings_entry.h"
#include "tests/support/test_files.h"

namespace render {
namespace {

// The fixture owns the parsed document, so the table an entry is handed stays alive for the whole
// call to Apply.
class ReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScreenEffectSlots::Global().Reset();
    FrameRenderSettings::Global().Reset();
    ResetRenderObjects();
  }
  // Applies a document text to the kind's entry for a view.
  void Apply(int32_t kind, const char* text, int32_t view = 0, float blend = 0.25f) {
    // A failed assertion here leaves only this helper. The test goes on and then fails at its own
    // checks, which is why the text is printed with the failure.
    engine::DocumentTextError error;
    ASSERT_TRUE(engine::ParseDocumentText(text, root_, error)) << text;
    std::unique_ptr<ViewSettingsEntry> entry = CreateViewSettingsEntry(kind);
    ASSERT_NE(entry, nullptr);
    entry->Apply(root_.GetTable(), view, blend, 7);
  }
  // Returns a copy made while the lock is held, so a test can look at the fields without it. The
  // copy does not follow later applies and has to be taken again after each one.
  static RenderObjectState Objects() {
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    return RenderObjects();
  }
  engine::DocumentNode root_;
};

TEST_F(ReadersTest, ScreenEffectKindsSetTheirRecordWhenOnAndClearItWhenOff) {
  // Kinds 4, 6, 9, 10 and 11 take the switch from the effect table, 5, 7 and 8 from the top level.
  // A missing switch counts as off, and kind 11 is also off at a density of 0, even when enabled.
  const struct {
    int32_t kind;
    int32_t type;
    const char* on;
    const char* off;
  } cases[] = {
      {4, 9, "effect = { enabled = true }", "effect = { enabled = false }"},
      {5, 2, "enabled = true", "enabled = false"},
      {6, 0, "effect = { enabled = true }", "effect = { }"},
      {7, 10, "enabled = true", "x = 1"},
      {8, 5, "enabled = true", "enabled = false"},
      {9, 11, "effect = { enabled = true }", "effect = { enabled = false }"},
      {10, 8, "effect = { enabled = true }", "enabled = true"},  // the switch is in the effect table
      {11, 6, "effect = { enabled = true, density = 0.2 }", "effect = { enabled = true, density = 0 }"},
  };
  ScreenEffectSlots& slots = ScreenEffectSlots::Global();
  for (const auto& k : cases) {
    // View 1 is used so that a reader that ignored its view and wrote to view 0 would be caught.
    // The off text comes second, as clearing shows only once a record is set.
    Apply(k.kind, k.on, 1);
    EXPECT_TRUE(slots.HasTyped(1, k.type)) << "kind " << k.kind;
    EXPECT_FALSE(slots.HasTyped(0, k.type)) << "kind " << k.kind << " touched the other view";
    Apply(k.kind, k.off, 1);
    EXPECT_FALSE(slots.HasTyped(1, k.type)) << "kind " << k.kind;
  }
}

// Every preset change notes the calls it made on the slots: a long run keeps
// only the latest of them.
TEST_F(ReadersTest, TheSlotsKeepOnlyTheLatestCalls) {
  ScreenEffectSlots& slots = ScreenEffectSlots::Global();
  // The last round is i = 999, which is odd and switches the effect off, so the newest call is the
  // clear of type 2 in view 0.
  for (int32_t i = 0; i < 1000; ++i) Apply(5, i % 2 == 0 ? "enabled = true" : "enabled = false");
  const std::vector<std::string> calls = slots.Calls();
  EXPECT_LE(calls.size(), 256u);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "clear view 0 2") << "the latest call is kept";
}

TEST_F(ReadersTest, ScreenEffectRecordsCarryTheirValues) {
  ScreenEffectSlots& slots = ScreenEffectSlots::Global();
  Apply(5, "enabled = true, value3 = 0.5");
  ScreenEffectRecord r = slots.Typed(0, 2);
  EXPECT_FLOAT_EQ(r.values[3], 0.5f);
  EXPECT_FLOAT_EQ(r.values[4], 1.0f) << "default";

  Apply(4, "effect = { enabled = true, tint = [0.5, 1, 1, 0.5] }");
  r = slots.Typed(0, 9);
  // The colour 0.5 becomes 0.5 to the power 2.2, about 0.218, while the same 0.5 as alpha stays
  // 0.5.
  EXPECT_NEAR(r.values[0], std::pow(0.5f, 2.2f), 1e-6f) << "the colour goes to display power";
  EXPECT_FLOAT_EQ(r.values[3], 0.5f) << "alpha is only scaled";

  Apply(6, "effect = { enabled = true, reciprocal = true, radius = 4, weight0 = 3, quality = 9 }", 0, 0.75f);
  r = slots.Typed(0, 0);
  // With reciprocal set, the radius 4 is stored as 1 / 4 = 0.25. The fade time is the blend handed
  // to Apply and not a value of the text.
  EXPECT_FLOAT_EQ(r.values[6], 0.25f);
  EXPECT_FLOAT_EQ(r.values[7], 3.0f) << "the first weight is copied";
  EXPECT_EQ(r.mode, 3) << "quality clamped to 1..3";
  EXPECT_FLOAT_EQ(r.fadeTime, 0.75f);
  Apply(6, "effect = { enabled = true, reciprocal = true, radius = 0 }");
  EXPECT_FLOAT_EQ(slots.Typed(0, 0).values[6], 1.0f) << "no division by zero";
  // The radius is not zero, but 1 / 1e-39 is 1e39, above the largest float of about 3.4e38. A test
  // for zero alone would let an infinity through.
  Apply(6, "effect = { enabled = true, reciprocal = true, radius = 1e-39 }");
  EXPECT_FLOAT_EQ(slots.Typed(0, 0).values[6], 1.0f) << "a reciprocal past the float's range";

  Apply(8, "enabled = true, shape = \"Soft\"", 0, 0.4f);
  r = slots.Typed(0, 5);
  EXPECT_FLOAT_EQ(r.values[0], 0.5f);
  EXPECT_EQ(r.flag, 1);
  EXPECT_FLOAT_EQ(r.fadeTime, 0.4f);

  // The factor belongs to view 1 and counts only with perview on: 3 * 2 = 6. The later text leaves
  // perview out and keeps the plain 3.
  SetViewFactor(1, 2.0f);
  Apply(9, "effect = { enabled = true, amount = 1, radius = 3, perview = true, texture = \"grain.tex\" }", 1);
  r = slots.Typed(1, 11);
  EXPECT_FLOAT_EQ(r.values[1], 6.0f);
  EXPECT_TRUE(r.texture.IsValid());
  Apply(9, "effect = { enabled = true, radius = 3, texture = \"../secret\" }", 1);
  EXPECT_FLOAT_EQ(slots.Typed(1, 11).values[1], 3.0f);
  EXPECT_FALSE(slots.Typed(1, 11).texture.IsValid()) << "a path out of the folder makes no texture";
}

TEST_F(ReadersTest, FrameSettingsKindsHandTheirTables) {
  Apply(2, "a = 1, effect = { b = 2 }", 1, 0.5f);
  FrameRenderSettings::Applied a = FrameRenderSettings::Global().Last(1);
  EXPECT_EQ(a.tableCalls, 1);
  EXPECT_EQ(a.childCalls, 1);
  EXPECT_FLOAT_EQ(a.blendTime, 0.5f);
  EXPECT_FLOAT_EQ(a.child.GetFloat("b", 0), 2.0f);

  engine::testing::TempFolder folder("viewsettings-readers");
  ASSERT_TRUE(folder.Ok());
  std::filesystem::create_directories(folder.Path("arrays"));
  // The stream is a temporary that closes at the end of the statement, so the file is fully
  // written before the reader opens it. The source name "ramp" stands for arrays/ramp.preset under
  // the settings folder.
  std::ofstream(folder.Path("arrays/ramp.preset")) << "values = [1, 2, 3]\n";
  engine::ViewSettingsFolder.SetValue(folder.Path());
  Apply(3, "effect = { source = \"ramp\", amount = 0.5 }");
  RenderObjectState s = Objects();
  EXPECT_EQ(s.frameArray, (std::vector<float>{1, 2, 3}));
  EXPECT_FLOAT_EQ(s.frameArrayValue, 0.5f);
  EXPECT_EQ(FrameRenderSettings::Global().Last(0).nowCalls, 1);
  Apply(3, "effect = { source = \"../ramp\" }");
  s = Objects();
  EXPECT_TRUE(s.frameArray.empty()) << "a name that leaves the folder reads nothing";
  EXPECT_EQ(s.frameArrayClears, 2);
  // The folder setting is global and names a temporary folder, so it is emptied again for the
  // tests that follow.
  engine::ViewSettingsFolder.SetValue("");
}

TEST_F(ReadersTest, RenderObjectKindsStoreWhatTheyRead) {
  Apply(12, "enabled = false, value1 = 3");
  RenderObjectState s = Objects();
  EXPECT_FALSE(s.switchOn);
  EXPECT_FLOAT_EQ(s.switchValues[0], 1.0f);
  EXPECT_FLOAT_EQ(s.switchValues[1], 3.0f);

  Apply(13, "value0 = 2, value4 = 5");
  s = Objects();
  // The switch takes the first place of globalA, so value0 lands at index 1, and value4 is found
  // at index 1 of globalB.
  EXPECT_FLOAT_EQ(s.globalA.v[0], 1.0f) << "enabled by default";
  EXPECT_FLOAT_EQ(s.globalA.v[1], 2.0f);
  EXPECT_FLOAT_EQ(s.globalB.v[1], 5.0f);

  Apply(14, "value2 = 0.5");
  EXPECT_FLOAT_EQ(Objects().four[2], 0.5f);

  // A set bit hides a view. Hiding view 1 gives 0x2, hiding view 0 as well gives 0x3, and showing
  // view 1 again leaves 0x1.
  Apply(15, "enabled = false", 1);
  EXPECT_EQ(Objects().viewMaskBits, 0x2);
  Apply(15, "enabled = false", 0);
  Apply(15, "x = 1", 1);  // default true shows the view again
  EXPECT_EQ(Objects().viewMaskBits, 0x1);

  // Unlike kind 15, a text without the switch changes nothing here, so the false of the first
  // apply survives the second.
  Apply(16, "enabled = false");
  Apply(16, "x = 1");  // the default is the current state
  EXPECT_FALSE(Objects().renderSwitch);

  Apply(17, "enabled = true, lights = { a = { colour = [1, 0.5, 0, 1], value0 = 4 }, b = { } }");
  s = Objects();
  // The empty table b still counts as a light. In each light the colour fills the first three
  // places and value0 the fourth.
  ASSERT_EQ(s.lights.size(), 2u);
  EXPECT_NEAR(s.lights[0][1], std::pow(0.5f, 2.2f), 1e-6f);
  EXPECT_FLOAT_EQ(s.lights[0][3], 4.0f);
  Apply(17, "enabled = false");
  EXPECT_EQ(Objects().lightListEnabled, 0);

  Apply(18, "mode = \"gusty\", strength = 2");
  EXPECT_EQ(Objects().mode, 1);
  // This text has no strength, so the 2 of the apply before it stays while the mode changes.
  Apply(18, "mode = \"steady\"");
  s = Objects();
  EXPECT_EQ(s.mode, 0);
  EXPECT_FLOAT_EQ(s.modeValue, 2.0f);

  // Only sectionb is named, yet section a is on too, by default. Values the text leaves out, such
  // as value4, keep the block's own.
  Apply(19, "sectionb = true, value9 = 3");
  s = Objects();
  EXPECT_TRUE(s.applied.a);
  EXPECT_TRUE(s.applied.b);
  EXPECT_FLOAT_EQ(s.applied.values[9], 3.0f);
  EXPECT_FLOAT_EQ(s.applied.values[4], 0.5f) << "the block's own value";
}

TEST_F(ReadersTest, DedicatedKindsStillRefuseTheAlternateApply) {
  // Covers kind 2 up to, but not including, the generic kind. The empty call list and the zero
  // count rely on the reset in SetUp, so any write by the alternate apply would show.
  for (int32_t kind = 2; kind < GenericViewSettingsKind; ++kind) {
    std::unique_ptr<ViewSettingsEntry> entry = CreateViewSettingsEntry(kind);
    entry->ApplyAlternate(engine::DocumentTable(), 0, 1.0f, 0);
  }
  EXPECT_TRUE(ScreenEffectSlots::Global().Calls().empty());
  EXPECT_EQ(FrameRenderSettings::Global().Last(0).tableCalls, 0);
}

}  // namespace
}  // namespace render
