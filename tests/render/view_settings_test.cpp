/*
 * Checks curve table building and the view settings stack through what can be observed: queued
 * changes, calls recorded by the services, log lines and script results. A typical test writes a
 * preset text into a temporary folder, loads it under a name, pushes or pops it, reads the queue
 * with PendingChanges and then lets ProcessChanges carry it out. Colour grading and the render
 * settings record queue in row 1, the other kinds pushed here in row 0. The folder setting,
 * document cache and services are shared by the whole process, so the fixture resets them before
 * each test. Tests of the module itself also pair InitViewSettings with ShutdownViewSettings,
 * because its stack is a global.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jobs/job_globals.h"
#include "engine/document/document_cache.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log_capture.h"
#include "engine/post_load.h"
#include "render/viewsettings/render_services.h"
#include "render/viewsettings/view_settings_class.h"
#include "render/viewsettings/view_settings_stack.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/support/test_files.h"

namespace render {
namespace {

// Maps each byte to itself, so an entry that a build left alone can be told from one it wrote.
std::array<uint8_t, 256> Identity() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

TEST(CurveTable, FewPointsAndRamps) {
  auto table = Identity();
  BuildCurveTable({0.5f}, table);  // fewer than two numbers: untouched
  EXPECT_EQ(table, Identity());

  // The pair is a position and then a value: 0.6 x 255 = 153 goes into every entry, and the
  // position 0.3 has no influence.
  BuildCurveTable({0.3f, 0.6f}, table);  // one point: constant
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 153) << i;

  // Starts from the identity again, so that the 153s of the build before cannot pass for results
  // of this one.
  table = Identity();
  BuildCurveTable({0.2f, 0.0f, 0.6f, 1.0f}, table);  // a ramp, flat outside
  // A position becomes an index by scaling with 255: 0.2 gives 51 and 0.6 gives 153. The ramp runs
  // between these two, and both ends hold their point's value exactly.
  const int first = CurveIndex(0.2f), last = CurveIndex(0.6f);
  EXPECT_EQ(first, 51);
  EXPECT_EQ(last, 153);
  for (int i = 0; i <= first; ++i) EXPECT_EQ(table[i], 0) << i;
  for (int i = last; i < 256; ++i) EXPECT_EQ(table[i], 255) << i;
  for (int i = first + 1; i <= last; ++i) EXPECT_GE(table[i], table[i - 1]) << i;
  // Index 102 lies midway between 51 and 153, so the value is 0.5 x 255 = 127.5, which rounds up
  // to 128.
  EXPECT_EQ(table[102], 128);  // halfway
}

TEST(CurveTable, SplineThroughFivePointsFillsTheTable) {
  auto table = Identity();
  // Five position and value pairs, evenly spaced at 0.25. The values go up, down and up again, so
  // a table that merely joined the ends, or stayed the identity, would fail at the inner points.
  const std::vector<float> points = {0.0f, 0.0f, 0.25f, 0.5f, 0.5f, 0.25f, 0.75f, 0.75f, 1.0f, 1.0f};
  BuildCurveTable(points, table);
  // Four segments of 64 steps share their boundaries: 257 samples, the last
  // one past the table. Each inner point's sample sits at 64 x i.
  EXPECT_EQ(table[0], 0);
  // Values are rounded, not cut off: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and so 64, and
  // 0.75 gives 191.25 and so 191.
  EXPECT_EQ(table[64], 128);
  EXPECT_EQ(table[128], 64);
  EXPECT_EQ(table[192], 191);
  EXPECT_EQ(table[255], 255);
  EXPECT_EQ(CurveIndex(0.75f), 191);

  // The control values solve D[i-1] + 4 D[i] + D[i+1] = 6 y[i].
  const std::vector<float> y = {0.0f, 0.5f, 0.25f, 0.75f, 1.0f};
  // The equation holds for the three inner values only. The first and last control values are the
  // end points themselves, which makes the curve start and finish on them.
  const auto d = SolveBSplineControlValues(y);
  EXPECT_FLOAT_EQ(d[0], 0.0f);
  EXPECT_FLOAT_EQ(d[4], 1.0f);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(d[i - 1] + 4 * d[i] + d[i + 1], 6 * y[i], 1e-5) << i;
  // Three values come back as they went in, without the system being solved: 0.1 + 4 x 0.9 + 0.2
  // is 3.9, while 6 x 0.9 would be 5.4.
  EXPECT_EQ(SolveBSplineControlValues({0.1f, 0.9f, 0.2f}), (std::vector<float>{0.1f, 0.9f, 0.2f}));
}

// Gives each test an empty settings folder with its presets and defaults subfolders, and helpers
// that write files into it.
class ViewSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    engine::ViewSettingsFolder.SetValue(folder_.Path());
    engine::MakeDirectory(folder_.Path("presets/sub"));
    engine::MakeDirectory(folder_.Path("defaults"));
    // Without this a document or a said-once message remembered from an earlier test could change
    // what the next one reads or logs.
    engine::DocumentCache::Clear();
    ScreenEffectSlots::Global().Reset();
    ColorGradingService::Global().Reset();
    RenderSettingsService::Global().Reset();
  }
  // Runs while folder_ still exists, since a fixture's members are destroyed after TearDown. The
  // setting therefore stops naming the folder before the folder object goes.
  void TearDown() override {
    engine::ViewSettingsFolder.SetValue("");
    engine::DocumentCache::Clear();
  }
  // Returns the full path, for calls that take a file directly and for comparing log lines.
  // WritePreset returns the relative name instead, which is what LoadPreset expects.
  std::string Write(const std::string& relative, const std::string& text) {
    const std::string path = folder_.Path(relative);
    engine::WriteWholeFile(path, text.data(), text.size());
    return path;
  }
  // A preset file of a kind, with its own table body.
  // Returns the name a script loads it by: its path below the folder.
  std::string WritePreset(const std::string& relative, const std::string& kind, const std::string& body = "") {
    // The kind stands at the root of the document, as LoadPreset wants it. Files that Reload scans
    // need it inside a "preset" table instead, so those that should be found are written with
    // Write.
    Write(relative, "kind = \"" + kind + "\"\n" + body);
    return relative;
  }

  engine::testing::TempFolder folder_{"viewsettings"};
};

// Follows one kind through pushes and pops, checking after each step both the stack's state and
// what was queued. ProcessChanges between the steps empties the row, so that each check sees the
// changes of one step only.
TEST_F(ViewSettingsTest, PushPopAndNotices) {
  ViewSettingsStack stack;
  // An unknown name fails in both directions and queues nothing: the row read after the first real
  // push holds that push's two changes alone.
  EXPECT_FALSE(stack.Push("missing", 1.0f, 0));
  EXPECT_FALSE(stack.Pop("missing", 1.0f, 0));
  ASSERT_TRUE(stack.LoadPreset("Dusk", WritePreset("dusk.txt", "Custom01", "effect = { enabled = true, index = 3 }")));
  ASSERT_TRUE(stack.LoadPreset("Night", WritePreset("night.txt", "Custom01")));
  // Kind names are found whatever their case: the files say "Custom01" and the lookup "custom01".
  const int32_t kind = ViewSettingsEntryIndexByName("custom01");
  ASSERT_EQ(kind, 21);
  const auto* dusk = stack.FindPreset("DUSK");
  ASSERT_NE(dusk, nullptr);
  // The id is the hash of the lower-case name, here the four bytes of "dusk", so "Dusk", "dusk"
  // and "DUSK" all reach the same preset.
  EXPECT_EQ(dusk->id, static_cast<int32_t>(engine::HashData(0, "dusk", 4)));
  EXPECT_TRUE(stack.HasPreset("dusk"));

  EXPECT_TRUE(stack.Push("dusk", 2.0f, -1));
  // A push that changes the active preset queues two entries in order: the apply, with the
  // preset's id and the caller's blend time, and then a notice of kind 2.
  auto row = stack.PendingChanges(0);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].kind, 0);
  EXPECT_EQ(row[0].entryIndex, kind);
  EXPECT_EQ(row[0].presetId, dusk->id);
  EXPECT_FLOAT_EQ(row[0].blendTime, 2.0f);
  const ViewSettingsChange& notice = row[1];
  // Compares kind, view, blend time, entry index and preset id in one go; the blend time is cast
  // to an integer so that it fits the array.
  EXPECT_EQ((std::array<int32_t, 5>{notice.kind, notice.view, static_cast<int32_t>(notice.blendTime), notice.entryIndex,
                                    notice.presetId}),
            (std::array<int32_t, 5>{2, -1, 0, 51, 0}));

  // View -1 applies to view 0, then view 1; the change's fade and value 1.
  stack.ProcessChanges(0);
  EXPECT_TRUE(stack.PendingChanges(0).empty());
  auto calls = ScreenEffectSlots::Global().Calls();
  EXPECT_EQ(calls, (std::vector<std::string>{"set generic view 0 3", "set generic view 1 3"}));
  EXPECT_FLOAT_EQ(ScreenEffectSlots::Global().Generic(1, 3).value, 1.0f);
  EXPECT_FLOAT_EQ(ScreenEffectSlots::Global().Generic(1, 3).fadeTime, 2.0f);

  // Pushing what is on the stack again stacks nothing but activates it.
  EXPECT_TRUE(stack.Push("night", 0.0f, 0));
  EXPECT_TRUE(stack.Push("dusk", 0.0f, 0));
  // The stack still reads dusk, night from the bottom up, while dusk is the active one. The active
  // preset is thus not always the top of the stack.
  EXPECT_EQ(stack.GetKindState(kind).depth, 2);
  EXPECT_EQ(stack.GetKindState(kind).activeId, dusk->id);
  stack.ProcessChanges(0);

  // Popping from the middle queues nothing; popping the top goes back.
  EXPECT_TRUE(stack.Pop("dusk", 0.0f, 0));
  EXPECT_TRUE(stack.PendingChanges(0).empty());
  EXPECT_EQ(stack.GetKindState(kind).depth, 1);
  EXPECT_TRUE(stack.Pop("night", 0.5f, 1));
  row = stack.PendingChanges(0);
  ASSERT_EQ(row.size(), 2u);  // the defaults (null table here) and a notice
  // A return to the defaults carries the kind's own index, 21 here, where another change carries a
  // preset's id.
  EXPECT_EQ(row[0].presetId, kind);
  EXPECT_EQ(row[0].view, 1);
  EXPECT_EQ(row[1].kind, 2);
  EXPECT_EQ(stack.GetKindState(kind).activeId, 0);
  // A known preset that is not on the stack still gives true; only an unknown name, as at the
  // start of this test, gives false.
  EXPECT_TRUE(stack.Pop("night", 0.5f, 1));  // empty stack

  // Popping the top with another preset below goes back to that one, with
  // the pop's blend time and view.
  EXPECT_TRUE(stack.Push("dusk", 0.0f, 0));
  EXPECT_TRUE(stack.Push("night", 0.0f, 0));
  // Drains the two pushes, so that the row below holds nothing but what the pop queues.
  stack.ProcessChanges(0);
  EXPECT_TRUE(stack.Pop("night", 0.75f, 1));
  row = stack.PendingChanges(0);
  ASSERT_EQ(row.size(), 2u);  // dusk, and a notice: the active preset changed
  EXPECT_EQ((std::array<int32_t, 3>{row[0].kind, row[0].view, row[0].presetId}),
            (std::array<int32_t, 3>{0, 1, dusk->id}));
  EXPECT_FLOAT_EQ(row[0].blendTime, 0.75f);
  EXPECT_EQ(row[1].kind, 2);
  EXPECT_EQ(stack.GetKindState(kind).activeId, dusk->id);
}

// Checks that a forced preset holds back the applies of its kind, while pushes and pops go on
// changing the stack underneath, and that clearing the forcing applies whatever is active by then.
TEST_F(ViewSettingsTest, ForcingAndClearing) {
  ViewSettingsStack stack;
  ASSERT_TRUE(stack.LoadPreset("a", WritePreset("a.txt", "Custom02")));
  // Loads the file and forces the preset in one call. One apply is queued, with no notice beside
  // it.
  ASSERT_TRUE(stack.ForcePreset("f", WritePreset("f.txt", "Custom02")));
  const int32_t kind = 22;
  auto row = stack.PendingChanges(0);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].presetId, ViewSettingsStack::PresetIdOfName("f"));
  stack.ProcessChanges(0);

  // A forced kind queues no apply, only the notice, and Push reports it.
  EXPECT_FALSE(stack.Push("a", 1.0f, 0));
  row = stack.PendingChanges(0);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].kind, 2);
  stack.ProcessChanges(0);

  // A name that is no kind gives false, while "CUSTOM02" is found in spite of its case.
  EXPECT_FALSE(stack.ClearForced("no such kind"));
  EXPECT_TRUE(stack.ClearForced("CUSTOM02"));
  row = stack.PendingChanges(0);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].presetId, ViewSettingsStack::PresetIdOfName("a"));
  EXPECT_EQ(stack.GetKindState(kind).forcedId, 0);
  stack.ProcessChanges(0);

  // Without an active preset, clearing the forcing goes back to defaults.
  ASSERT_TRUE(stack.ForcePreset("f", "f.txt"));
  // Empties the stack while the kind is still forced, so ClearAllForced finds no active preset and
  // queues the kind's index, 22, for the defaults.
  EXPECT_TRUE(stack.Pop("a", 0.0f, 0));
  stack.ProcessChanges(0);
  EXPECT_TRUE(stack.ClearAllForced());
  row = stack.PendingChanges(0);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].presetId, kind);
}

// Covers four ways to fail: a document without a kind, a kind that does not exist, a missing file
// and a text that breaks off. None of them may leave a preset registered.
TEST_F(ViewSettingsTest, PresetsThatNameNoKindAreRefused) {
  ViewSettingsStack stack;
  // Has to exist before the loads, as it is asked below for the messages they log.
  engine::LogCapture capture;
  Write("x.txt", "colour = 1\n");
  EXPECT_FALSE(stack.LoadPreset("x", "x.txt"));
  EXPECT_FALSE(stack.LoadPreset("y", WritePreset("y.txt", "NotAKind")));
  EXPECT_FALSE(stack.LoadPreset("z", "absent.txt"));
  Write("w.txt", "kind = {");
  EXPECT_FALSE(stack.LoadPreset("w", "w.txt"));
  EXPECT_FALSE(stack.HasPreset("x"));
  EXPECT_FALSE(stack.HasPreset("y"));
  // A preset file that does not read says which and why.
  EXPECT_TRUE(capture.Contains("preset z not loaded: " + folder_.Path("absent.txt") + " is missing"));
  EXPECT_TRUE(capture.Contains("preset w not loaded: " + folder_.Path("w.txt") + " does not parse"));
}

// The cache's quiet form: an absent optional document says nothing, a
// damaged one is said once, naming the file and why, until the cache is
// cleared.
TEST_F(ViewSettingsTest, DamagedOptionalDocumentsAreSaidOnceAndAbsentOnesNot) {
  // A folder that bears a preset file's name, to tell "there, but not a file" from "absent".
  engine::MakeDirectory(folder_.Path("defaults/folder.preset"));
  const std::string empty = Write("defaults/empty.preset", "");
  const std::string cut = Write("defaults/cut.preset", "effect = { enabled = ");
  engine::LogCapture capture;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& path : {folder_.Path("defaults/folder.preset"), empty, cut, folder_.Path("absent.preset")}) {
      EXPECT_TRUE(engine::DocumentCache::LoadTable(path).IsNull()) << path;
    }
  }
  // Two rounds over four paths make eight loads but three messages: one for each damaged document
  // and none for the absent one.
  ASSERT_EQ(capture.Count(), 3u);
  EXPECT_TRUE(capture.Contains(folder_.Path("defaults/folder.preset") + " is a folder, not a file"));
  EXPECT_TRUE(capture.Contains(empty + " is empty"));
  EXPECT_TRUE(capture.Contains(cut + " does not parse"));
  engine::DocumentCache::Clear();
  // After the clear the empty file is reported again, which takes the count from 3 to 4, this time
  // through the other load function.
  EXPECT_TRUE(engine::DocumentCache::LoadTableFromText(empty).IsNull());
  EXPECT_EQ(capture.Count(), 4u);
}

TEST_F(ViewSettingsTest, PresetMapGrowsPastHalfFull) {
  ViewSettingsStack stack;
  engine::DocumentNode root;
  engine::DocumentTextError error;
  ASSERT_TRUE(engine::ParseDocumentText("kind = \"Custom03\"", root, error));
  // Eight presets in 17 buckets are still within half, as 2 x 8 = 16. The ninth makes 18 and so
  // triggers the growth to 71.
  for (int i = 0; i < 8; ++i)
    ASSERT_NE(stack.RegisterPreset(std::string("p").append(std::to_string(i)), root.GetTable()), nullptr);
  EXPECT_EQ(stack.PresetBucketCount(), 17u);
  ASSERT_NE(stack.RegisterPreset("p8", root.GetTable()), nullptr);
  EXPECT_EQ(stack.PresetBucketCount(), 71u);
  // Every name must still be found after the growth, because an entry's bucket depends on the
  // bucket count.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(stack.HasPreset(std::string("p").append(std::to_string(i))));
}

// Reload scans the presets folder and then queues a return to the defaults, with the documents in
// the defaults folder supplying the values.
TEST_F(ViewSettingsTest, ReloadScansOnceAndResetsAllButTheGenericKind) {
  WritePreset("presets/sunset.preset", "Custom04");  // no root table: skipped
  // Found below as "sub/storm": the name is the path under the presets folder without its
  // extension, and case does not matter.
  Write("presets/sub/Storm.preset", "preset = { kind = \"Custom04\" }\n");
  Write("defaults/custom04.preset", "effect = { enabled = true, index = 9 }\n");
  ViewSettingsStack stack;
  stack.Reload();
  EXPECT_TRUE(stack.HasPreset("sub/storm"));
  EXPECT_FALSE(stack.HasPreset("sunset"));
  auto row = stack.PendingChanges(0);
  // With the two changes of row 1 and the kind left out that makes 51 kinds, so a new kind changes
  // this count.
  EXPECT_EQ(row.size(), 48u);  // one default per kind but kind 20, less the two of row 1
  for (const auto& change : row) EXPECT_NE(change.entryIndex, GenericViewSettingsKind);
  EXPECT_EQ(stack.PendingChanges(1).size(), 2u);  // colour grading and the settings record

  stack.ProcessChanges(0);
  // The defaults of kind 24 installed its effect on both views.
  EXPECT_TRUE(ScreenEffectSlots::Global().HasGeneric(0, 9));
  EXPECT_TRUE(ScreenEffectSlots::Global().HasGeneric(1, 9));
}

TEST_F(ViewSettingsTest, AlternateApplyAndDisabledEffects) {
  ViewSettingsStack stack;
  ASSERT_TRUE(stack.LoadPreset("on", WritePreset("on.txt", "Custom05", "effect = { enabled = true, index = 2 }")));
  ASSERT_TRUE(stack.LoadPreset("off", WritePreset("off.txt", "Custom05", "effect = { enabled = false, index = 2 }")));
  // Pushed this way the float is the effect's value and the fade time stays 0. A plain Push would
  // take 0.75 as the fade time and set the value to 1.
  EXPECT_TRUE(stack.PushAlternate("on", 0.75f, 0));
  stack.ProcessChanges(0);
  const auto record = ScreenEffectSlots::Global().Generic(0, 2);
  EXPECT_FLOAT_EQ(record.value, 0.75f);  // the change's float as the value
  EXPECT_FLOAT_EQ(record.fadeTime, 0.0f);

  // Empties the recorded calls too, so that the list below holds only what the second push causes.
  ScreenEffectSlots::Global().Reset();
  EXPECT_TRUE(stack.Push("off", 1.5f, 0));
  stack.ProcessChanges(0);
  // A disabled effect is faded first and cleared after, even though the reset slots held nothing
  // at index 2.
  EXPECT_EQ(ScreenEffectSlots::Global().Calls(),
            (std::vector<std::string>{"fade generic view 0 2", "clear generic view 0 2"}));
  EXPECT_FALSE(ScreenEffectSlots::Global().HasGeneric(0, 2));
}

TEST_F(ViewSettingsTest, ColourGradingAndSettingsRecordGoToRowOne) {
  ViewSettingsStack stack;
  // The curve has a single point, so the whole master table takes one value: 0.25 x 255 = 63.75,
  // rounded to 64.
  ASSERT_TRUE(stack.LoadPreset("grade", WritePreset("grade.txt", "ColorGrading",
                                                    "curves = true\ncurvemode = \"master\"\ncurve = [0.5, 0.25]\n")));
  ASSERT_TRUE(stack.LoadPreset("look", WritePreset("look.txt", "RenderSettings", "f = 3.5\nsectiona = false\n")));
  // The two presets go to different views, so each service is asked below for the view its own
  // preset was pushed on.
  EXPECT_TRUE(stack.Push("grade", 1.0f, 0));
  EXPECT_TRUE(stack.Push("look", 0.5f, 1));
  EXPECT_EQ(stack.PendingChanges(1).size(), 2u);
  stack.ProcessChanges(1);
  const auto grading = ColorGradingService::Global().Last(0);
  EXPECT_TRUE(grading.enabled);
  EXPECT_EQ(grading.parameters.master[0], 64);
  EXPECT_EQ(grading.parameters.master[255], 64);
  EXPECT_EQ(grading.presetId, ViewSettingsStack::PresetIdOfName("grade"));

  const auto settings = RenderSettingsService::Global().Last(1);
  EXPECT_EQ(settings.calls, 1);
  EXPECT_FLOAT_EQ(settings.record.f, 3.5f);
  // The preset sets neither r nor a, so both keep the record's defaults. Only keys present in the
  // document replace a field.
  EXPECT_FLOAT_EQ(settings.record.r, 2000000.0f);
  EXPECT_FLOAT_EQ(settings.record.a, 100.0f);
  EXPECT_FALSE(settings.record.sectionA);
  EXPECT_FLOAT_EQ(settings.blendTime, 0.5f);
}

// Preset documents may spell out nan and inf: such a value is taken as
// absent, and the record keeps its default, not a value that is no number.
TEST_F(ViewSettingsTest, PresetValuesThatAreNotFiniteAreTakenAsAbsent) {
  ViewSettingsStack stack;
  ASSERT_TRUE(stack.LoadPreset("look", WritePreset("look.txt", "RenderSettings", "f = nan\ng = inf\nh = 0.25\n")));
  ASSERT_TRUE(stack.Push("look", 0.0f, 0));
  stack.ProcessChanges(1);
  const auto settings = RenderSettingsService::Global().Last(0);
  // One call shows that the record below comes from this preset, and the finite h = 0.25 that the
  // file was read despite its neighbours.
  ASSERT_EQ(settings.calls, 1);
  EXPECT_FLOAT_EQ(settings.record.f, 0.1f);
  EXPECT_FLOAT_EQ(settings.record.g, 0.5f);
  EXPECT_FLOAT_EQ(settings.record.h, 0.25f);
}

// A stack other than the module's has nobody draining its second row: a
// script pushing on it every frame grew that row without end.
TEST_F(ViewSettingsTest, ARowNobodyDrainsStaysBounded) {
  ViewSettingsStack stack;
  ASSERT_TRUE(stack.LoadPreset("grade", WritePreset("grade.txt", "ColorGrading", "curves = true\n")));
  // More than twice the capacity, so the row has to make room repeatedly, and 7 over, so that the
  // last push does not fall on a multiple of it.
  const size_t pushes = ViewSettingsRowCapacity * 2 + 7;
  // The blend time numbers the pushes, which lets the check below recognise the last one in the
  // row.
  for (size_t i = 0; i < pushes; ++i) ASSERT_TRUE(stack.Push("grade", static_cast<float>(i), 0));
  const std::vector<ViewSettingsChange> row = stack.PendingChanges(1);
  EXPECT_LE(row.size(), ViewSettingsRowCapacity);
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(row.back().blendTime, static_cast<float>(pushes - 1)) << "the latest change is kept";
  stack.ProcessChanges(1);
  EXPECT_TRUE(stack.PendingChanges(1).empty());
  EXPECT_TRUE(ColorGradingService::Global().Last(0).enabled);
}

TEST_F(ViewSettingsTest, ModuleReloadsAfterEachLoad) {
  Write("presets/calm.preset", "preset = { kind = \"Custom06\" }\n");
  // Creates the global stack and hooks it to the post-load callbacks; the preset file is in place
  // before the first of those runs, whose scan has to find it.
  ASSERT_TRUE(InitViewSettings());
  ASSERT_NE(GlobalViewSettings, nullptr);
  engine::RunPostLoadCallbacks();
  EXPECT_TRUE(GlobalViewSettings->HasPreset("calm"));
  EXPECT_TRUE(GlobalViewSettings->Push("calm", 0.0f, 0));
  engine::RunPostLoadCallbacks();  // every load resets to the defaults
  // Kind 26 is Custom06, the kind of "calm". The second run took the pushed preset off again but
  // needed no new InitViewSettings.
  EXPECT_EQ(GlobalViewSettings->GetKindState(26).activeId, 0);
  ShutdownViewSettings();
  EXPECT_EQ(GlobalViewSettings, nullptr);
  engine::RunPostLoadCallbacks();  // removed: nothing runs
}

int32_t g_operationCalls = 0;
float g_operationValue = 0.0f;
// Stands in for the engine operation. It is a plain function and cannot carry state, so it records
// into the two globals: value 2 and a = 0.5 leave 2.5.
void RecordOperation(int32_t value, float a, float, int32_t) {
  ++g_operationCalls;
  g_operationValue = static_cast<float>(value) + a;
}

TEST_F(ViewSettingsTest, ScriptsReachTheModulesStackThroughItsClass) {
  g_operationCalls = 0;  // repeated runs count afresh
  engine::ScriptVm vm;
  engine::ScriptEnvironment environment{&vm};
  // Must come before InitViewSettings, which adds its two handlers to the environment set at that
  // moment.
  engine::ScriptEnvironment* previous = engine::SetScriptEnvironment(&environment);
  ASSERT_TRUE(InitViewSettings());
  EXPECT_EQ(environment.HandlerCount(ViewSettingsClassHash), 2);
  // A new stack starts with a count of one, held by this test. Wrapping it adds a second, and
  // dropping the wrapper takes that one back.
  ViewSettingsStack* const extra = new ViewSettingsStack();
  engine::ScriptObject* wrapped = nullptr;
  ViewSettingsStack::CreateScriptInstance(&wrapped, nullptr, extra);
  EXPECT_EQ(wrapped, nullptr) << "no instance before the class is registered";
  engine::ClassRef stackClass = vm.CreateClass("ViewSettingsStack");
  DefineViewSettingsClass(stackClass.Get());
  ViewSettingsStack::CreateScriptInstance(&wrapped, nullptr, extra);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(ViewSettingsStackOf(wrapped), extra);
  EXPECT_EQ(extra->RefCount(), 2) << "the instance holds a count of the stack";
  // Adopt takes over the count that the creation handed out without adding another, so Reset
  // destroys the instance and with it the instance's hold on the stack.
  engine::ScriptRef::Adopt(wrapped).Reset();
  EXPECT_EQ(extra->RefCount(), 1);
  // Gives up the last count, so extra must not be used below this line.
  extra->Release();
  engine::ScriptObject* module = ViewSettingsScriptObject();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ViewSettingsStackOf(module), GlobalViewSettings);
  // The two creations are the module's object and the wrapper of extra. The module's came first,
  // so it was made while the class was being defined, and the early attempt above made none.
  ASSERT_EQ(vm.CreationCount(), 2);
  EXPECT_EQ(vm.Creation(0).object, module);
  EXPECT_EQ(vm.Creation(0).label.View(), ViewSettingsModuleName) << "made under the module's name";
  ASSERT_TRUE(GlobalViewSettings->LoadPreset("Dusk", WritePreset("dusk.txt", "Custom01")));

  // Calls a method by its hash. The expectation covers only that the method was found and invoked;
  // the method's own answer, which may well be false, is returned for the caller to check.
  auto call = [&](engine::ScriptObject* self, uint32_t hash, std::vector<engine::ScriptValue> args) {
    engine::ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(self, hash, static_cast<int32_t>(args.size()), args.data(), &result)) << std::hex << hash;
    return result;
  };
  using engine::ScriptValue;
  EXPECT_TRUE(call(module, 0x318081feu, {ScriptValue::FromString("dusk")}).AsBool());  // HasPreset
  EXPECT_TRUE(call(module, 0x95d1d1dau, {ScriptValue::FromString("dusk"), ScriptValue::FromFloat(1.0f),
                                         ScriptValue::FromInt(-1)})
                  .AsBool());  // Push
  EXPECT_EQ(GlobalViewSettings->GetKindState(ViewSettingsEntryIndexByName("custom01")).depth, 1);
  EXPECT_FALSE(call(module, 0x25096b9du, {ScriptValue::FromString("no such kind")}).AsBool());  // ClearForced
  // A script's preset path is looked up below the view settings folder: a
  // valid preset file elsewhere, named by an absolute path or by climbing
  // out, is neither read nor registered.
  engine::testing::TempFolder elsewhere{"viewsettings-elsewhere"};
  ASSERT_TRUE(elsewhere.Ok());
  const std::string outside = elsewhere.Path("stolen.txt");
  const std::string text = "kind = \"Custom01\"\n";
  engine::WriteWholeFile(outside, text.data(), text.size());
  // The third path would lead back to dusk.txt, a valid preset inside the folder, and is refused
  // all the same: a path that climbs is turned down for its form, wherever it ends.
  for (const std::string& path : {outside, std::string("../stolen.txt"), std::string("presets/../dusk.txt")}) {
    for (const uint32_t method : {0xc35bb0e4u, 0x9c2ce2dfu}) {  // LoadPreset, ForcePreset
      EXPECT_FALSE(call(module, method, {ScriptValue::FromString("stolen"), ScriptValue::FromString(path)}).AsBool())
          << path;
    }
  }
  EXPECT_FALSE(GlobalViewSettings->HasPreset("stolen"));
  EXPECT_EQ(GlobalViewSettings->GetKindState(ViewSettingsEntryIndexByName("custom01")).forcedId, 0);
  // The counterpart to the refusals: a nested path that stays below the folder loads through the
  // same method.
  const std::string kept = WritePreset("presets/sub/kept.txt", "Custom01");
  EXPECT_TRUE(call(module, 0xc35bb0e4u, {ScriptValue::FromString("kept"), ScriptValue::FromString(kept)}).AsBool());
  EXPECT_TRUE(GlobalViewSettings->HasPreset("kept"));
  // The label is the same whatever text is passed.
  const ScriptValue label = call(module, 0x8a37461du, {ScriptValue::FromString("anything")});
  ASSERT_TRUE(label.Is(engine::ScriptValueTag::String));
  EXPECT_EQ(label.AsString()->View(), ViewSettingsStack::GetLabel());
  SetViewSettingsEngineOperation(&RecordOperation);
  // The first two arguments reach RecordOperation as value and a, giving 2 + 0.5 = 2.5; it ignores
  // the other two.
  call(module, 0xa35d83fbu,
       {ScriptValue::FromInt(2), ScriptValue::FromFloat(0.5f), ScriptValue::FromFloat(0.0f), ScriptValue::FromInt(1)});
  SetViewSettingsEngineOperation(nullptr);
  EXPECT_EQ(g_operationCalls, 1);
  EXPECT_FLOAT_EQ(g_operationValue, 2.5f);

  // A new object gets a stack of its own; a wrong count is reported.
  engine::ScriptRef own;
  vm.CreateObject(vm.ObjectAllocator(), stackClass, &own);
  ASSERT_NE(ViewSettingsStackOf(own.Get()), nullptr);
  EXPECT_NE(ViewSettingsStackOf(own.Get()), GlobalViewSettings);
  // "dusk" is loaded in the module's stack only, so the object's own stack does not know it.
  EXPECT_FALSE(call(own.Get(), 0x318081feu, {ScriptValue::FromString("dusk")}).AsBool());
  const int32_t reports = vm.ReportCount();
  // The invocation itself still succeeds, as call expects; the wrong argument count shows only in
  // the VM's report count.
  call(own.Get(), 0x7d968c75u, {ScriptValue::FromInt(1)});
  EXPECT_EQ(vm.ReportCount(), reports + 1);
  own.Reset();

  ShutdownViewSettings();
  EXPECT_EQ(ViewSettingsScriptObject(), nullptr);
  EXPECT_EQ(environment.HandlerCount(ViewSettingsClassHash), 0);
  // The environment is a local of this test, so the previous one has to be back in place before it
  // goes out of scope.
  engine::SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace render
