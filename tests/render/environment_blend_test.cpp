/*
 * Checks how environment blocks blend: first on a bare blend with its own service, then through
 * callbacks registered by hand, and last through the module as scene hooks and settings drive it.
 * The helpers build settings tables whose floats derive from one number, so expected values can be
 * worked out by hand. A typical blend test passes world objects to a rebuild, starts a blend,
 * advances it by seconds with Update and reads the channels or what the service published. The
 * module tests share process-wide world sources and settings and must put them back at the end.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <fstream>
#include <string>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_scheduler.h"
#include "core/scene/scene_hooks.h"
#include "engine/log_capture.h"
#include "render/scene/environment_blend.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

// Settings whose block has every float at `v`; a preset when named.
DocumentTable Settings(float v, bool preset = true, bool isDefault = false) {
  DocumentTable table;
  DocumentArray values;
  values.SetEmpty();
  for (int i = 0; i < 15; ++i) values.Append(DocumentNode::FromFloat(v));
  table.SetChild("values", values.ToNode());
  // The two scalars differ from the block's floats so a mix-up shows: Settings(5) holds 5 in the
  // values, 50 in final and 6 in exposure.
  table.SetChild("final", DocumentNode::FromFloat(v * 10));
  table.SetChild("exposure", DocumentNode::FromFloat(v + 1));
  // The marks are added only when wanted, so an unmarked table lacks the key altogether instead of
  // holding false.
  if (preset) table.SetChild(kEnvironmentPresetKey, DocumentNode::FromBool(true));
  if (isDefault) table.SetChild(kEnvironmentDefaultKey, DocumentNode::FromBool(true));
  return table;
}

EnvironmentWorldObject Object(const char* name, DocumentTable settings) {
  return {EngineString(name), std::move(settings)};
}

struct EnvironmentBlendTest : ::testing::Test {
  EnvironmentService service;
  // Takes the address of service, so service has to be declared above it: it is built first and
  // destroyed last.
  EnvironmentBlend blend{&service};
  LogCapture log;

  // No object here uses -1, so a channel showing it can only have fallen back to the engine
  // default.
  void SetUp() override { service.defaultSettings = Settings(-1, false); }
};

TEST_F(EnvironmentBlendTest, TheRebuildAppliesTheFirstDefaultAndReportsASecond) {
  // The empty table has no preset mark and is passed over, which numbers the presets dusk 0, noon
  // 1 and night 2. Noon and night both claim to be the default; noon comes first, hence index 1
  // below.
  blend.Rebuild({Object("plain", DocumentTable()), Object("dusk", Settings(2)), Object("noon", Settings(5, true, true)),
                 Object("night", Settings(7, true, true))});
  ASSERT_EQ(blend.Presets().size(), 3u);
  EXPECT_EQ(blend.Channel(0).currentPreset, 1);
  EXPECT_EQ(blend.Channel(1).currentPreset, 1);
  EXPECT_EQ(blend.Channel(0).current.values[0], 5.0f);
  EXPECT_EQ(service.globals.exposure, 6.0f);  // channel 0 takes the globals
  EXPECT_TRUE(log.Contains("second default environment in night"));

  // Selecting what a channel shows changes nothing; another preset switches
  // at once.
  blend.StartBlend(EnvironmentService::ReadBlock(Settings(9, false)), 0, 1.0f);
  // Stops channel 0 inside its one-second blend, so a selection that restarted or reset the blend
  // would alter the copy taken next.
  blend.Update(0.5f);
  const EnvironmentBlock midway = blend.Channel(0).current;
  blend.SelectPreset("noon");
  EXPECT_EQ(blend.Channel(0).current, midway);
  // Only channel 1 leaves noon here; channel 0 has to keep its halfway values.
  blend.SelectPresetForChannel("dusk", 1);
  EXPECT_EQ(blend.Channel(1).current.values[3], 2.0f);
  EXPECT_EQ(blend.Channel(0).current.values[3], midway.values[3]);
  EXPECT_EQ(blend.Channel(1).duration, kEnvironmentResetDuration);
  blend.SelectPreset("missing");
  EXPECT_TRUE(log.Contains("no environment preset named missing"));
}

TEST_F(EnvironmentBlendTest, WithoutPresetsBothChannelsShowTheEngineDefault) {
  // The only object carries no preset mark, so the rebuild finds nothing and both channels take
  // the -1 from SetUp.
  blend.Rebuild({Object("plain", DocumentTable())});
  EXPECT_TRUE(blend.Presets().empty());
  for (int32_t c : {0, 1}) {
    EXPECT_EQ(blend.Channel(c).currentPreset, kNoPreset);
    EXPECT_EQ(blend.Channel(c).current.values[0], -1.0f);
  }
  // Several presets without a default: the first, and a report.
  blend.Rebuild({Object("a", Settings(3)), Object("b", Settings(4))});
  EXPECT_EQ(blend.Channel(0).currentPreset, 0);
  EXPECT_TRUE(log.Contains("none is the default"));
}

TEST_F(EnvironmentBlendTest, BlendsLandOnTheirTargetAndPublishBothChannels) {
  blend.Rebuild({Object("dusk", Settings(0, true, true))});
  // Starting from a preset of all zeros makes the share easy to read: 0.5 of 2 seconds is a
  // quarter, so 10 gives 2.5 and final, 100 at the target, gives 25.
  blend.BlendChannelTo(0, Settings(10, false), 2.0f);
  EXPECT_TRUE(blend.BlendRequested());
  blend.Update(0.5f);
  EXPECT_FLOAT_EQ(service.published[0].values[7], 2.5f);
  EXPECT_FLOAT_EQ(service.published[0].final, 25.0f);
  EXPECT_EQ(service.published[1].values[7], 0.0f);
  EXPECT_EQ(service.publishState.load(), 2u);
  // Brings the elapsed time to exactly 2 seconds. The whole block is then compared for equality,
  // not nearness, so landing must yield the target itself and not a rounded mix.
  blend.Update(1.5f);
  EXPECT_EQ(service.published[0], EnvironmentService::ReadBlock(Settings(10, false)));
  blend.Update(3.0f);
  EXPECT_EQ(service.published[0].values[14], 10.0f);  // stays on the target
  // A length of no number lands at once: it made every frame's block none.
  blend.BlendChannelTo(0, Settings(3, false), std::numeric_limits<float>::quiet_NaN());
  blend.Update(0.25f);
  EXPECT_EQ(service.published[0], EnvironmentService::ReadBlock(Settings(3, false)));
  // A requested blend keeps the presets through a rebuild until cleared.
  blend.Rebuild({Object("noon", Settings(5, true, true))});
  EXPECT_TRUE(blend.Presets().empty());
  // Dropping the request is what lets the same noon object, passed over by the rebuild above, be
  // collected by the next one.
  blend.Clear();
  EXPECT_FALSE(blend.BlendRequested());
  blend.Rebuild({Object("noon", Settings(5, true, true))});
  EXPECT_EQ(blend.Presets().size(), 1u);
}

// Three lists of two entries, entry (l, e) = v + 10 l + e in every component.
DocumentTable Lists(float v, int32_t listCount = 3) {
  DocumentArray lists;
  lists.SetEmpty();
  for (int32_t l = 0; l < listCount; ++l) {
    DocumentArray entries;
    entries.SetEmpty();
    for (int32_t e = 0; e < 2; ++e) {
      DocumentArray numbers;
      numbers.SetEmpty();
      // With v = 100, list 2 and entry 1 the four components are 100 + 20 + 1 = 121, so each entry
      // can be told from the others by its value.
      for (int32_t k = 0; k < 4; ++k) numbers.Append(DocumentNode::FromFloat(v + 10.0f * l + e));
      entries.Append(numbers.ToNode());
    }
    lists.Append(entries.ToNode());
  }
  DocumentTable table;
  table.SetChild("lists", lists.ToNode());
  return table;
}

TEST_F(EnvironmentBlendTest, TheExtendedStateBlendsFromItsPresentValueAndLandsOnItsTarget) {
  // The refusal has to be complete: neither the state's active flag nor the blend request may be
  // set by a table of the wrong shape.
  blend.BlendEngineStateTo(1, Lists(100, 2), 1.0f);  // two lists: not the state's shape
  EXPECT_FALSE(service.extended[1].active);
  EXPECT_FALSE(blend.BlendRequested());
  blend.BlendEngineStateTo(1, Lists(100), 2.0f);
  ASSERT_TRUE(service.extended[1].active);
  EXPECT_TRUE(blend.BlendRequested());
  EXPECT_EQ(blend.Channel(1).duration, 2.0f);
  const EnvironmentBlock before = blend.Channel(1).current;
  blend.Update(0.5f);  // a quarter of the way from zero
  EXPECT_FLOAT_EQ(service.extended[1].current[2][1].x, 0.25f * 121.0f);
  EXPECT_EQ(blend.Channel(1).current, before);  // the block stays while the state is active
  blend.Update(5.0f);
  EXPECT_EQ(service.extended[1].current[0][0].w, 100.0f);
  // A second blend starts where the first one stands.
  blend.BlendEngineStateTo(1, Lists(0), 1.0f);
  // The start is copied from the current value, not from zero: entry (0, 1) landed on 100 + 1 =
  // 101. Half way to the new target of 1 it reads 51.
  EXPECT_EQ(service.extended[1].start[0][1].y, 101.0f);
  blend.Update(0.5f);
  EXPECT_FLOAT_EQ(service.extended[1].current[0][1].y, 0.5f * 101.0f + 0.5f * 1.0f);
  EXPECT_FALSE(service.extended[0].active);
}

TEST_F(EnvironmentBlendTest, MarkedNodesComeFromTheTreeAndTheObjectTable) {
  int payload = 0;
  EnvironmentNode root{kEnvironmentMarkedNodeFlag, &payload};
  // The three siblings cover the cases: a is marked and has a payload, b has a payload but no
  // mark, and c is marked but has a null payload. Only a is to be collected.
  EnvironmentNode a{kEnvironmentMarkedNodeFlag, &payload}, b{0, &payload}, c{kEnvironmentMarkedNodeFlag, nullptr};
  // The extra bit on grandchild requires the flag to be tested as a mask; comparing the whole word
  // for equality would miss this node.
  EnvironmentNode grandchild{kEnvironmentMarkedNodeFlag | 1u, &payload}, listed{kEnvironmentMarkedNodeFlag, &payload};
  root.firstChild = &a;
  // Sibling links lead back to the first child and never reach null, so the walk has to stop on
  // meeting its starting node again. The grandchild is a ring of one.
  a.nextSibling = &b;  // a ring of three
  b.nextSibling = &c;
  c.nextSibling = &a;
  b.firstChild = &grandchild;
  grandchild.nextSibling = &grandchild;
  std::vector<std::vector<EnvironmentNode*>> table(2);
  table[1] = {&listed, &b};
  // A stale entry, and an unmarked one, so it would show in the result if the old list were kept.
  service.markedNodes = {&b};  // emptied first
  blend.CollectMarkedNodes(&root, table);
  // Tree nodes come first, parent before children, then the table's. The grandchild is found
  // although its parent b is unmarked: a missing mark leaves out the node, not what hangs below
  // it.
  EXPECT_EQ(service.markedNodes, (std::vector<EnvironmentNode*>{&root, &a, &grandchild, &listed}));
  blend.CollectMarkedNodes(nullptr, {});
  EXPECT_TRUE(service.markedNodes.empty());
}

// The start-up's view of the engine: the three callback arrays and the
// world as the rebuild and the node walk read it.
std::vector<void (*)()> g_callbacks[3];
// The payload only has to be non-null for the node to count; the address of the callback arrays
// serves for that.
EnvironmentNode g_markedRoot{kEnvironmentMarkedNodeFlag, &g_callbacks};
// The hooks take plain function pointers, which cannot capture, so each registrar writes to its
// own global array. Nothing empties the arrays, and the test below expects exactly one entry in
// each.
bool AddA(void (*f)()) { g_callbacks[0].push_back(f); return true; }
bool AddB(void (*f)()) { g_callbacks[1].push_back(f); return true; }
bool AddC(void (*f)()) { g_callbacks[2].push_back(f); return true; }
// Answers 4 for the base document's name and 0 for another, so the value read back also proves
// which name was asked for.
bool LoadBase(std::string_view name, DocumentTable* out) {
  *out = Settings(name == kEnvironmentBaseDocument ? 4.0f : 0.0f, false);
  return true;
}
void World(std::vector<EnvironmentWorldObject>* out) { out->push_back(Object("noon", Settings(5, true, true))); }
void Nodes(EnvironmentNode** root, std::vector<std::vector<EnvironmentNode*>>*) { *root = &g_markedRoot; }

TEST(EnvironmentBlendModuleTest, TheStartUpLoadsTheBaseAndItsCallbacksWorkWhileTheStateLives) {
  EnvironmentService service;
  LogCapture log;
  EnvironmentBlendHooks hooks;
  hooks.loadDocument = &LoadBase;
  hooks.worldObjects = &World;
  hooks.worldNodes = &Nodes;
  hooks.addCallback = &AddA;
  hooks.addCallbackB = &AddB;
  hooks.addCallbackC = &AddC;
  ASSERT_TRUE(InitializeEnvironmentBlend(&service, hooks));
  EnvironmentBlend* blend = GetEnvironmentBlend();
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(service.registrations, 1);
  EXPECT_EQ(EnvironmentService::ReadBlock(blend->baseSettings).values[0], 4.0f);
  for (auto& list : g_callbacks) ASSERT_EQ(list.size(), 1u);
  // Array 1 holds the rebuild, array 2 the node walk and array 0 the clearing. The clearing is run
  // last because it drops the presets the rebuild collected.
  g_callbacks[1][0]();  // the rebuild takes the world's presets
  ASSERT_EQ(blend->Presets().size(), 1u);
  EXPECT_EQ(blend->Channel(0).currentPreset, 0);
  g_callbacks[2][0]();
  EXPECT_EQ(service.markedNodes, std::vector<EnvironmentNode*>{&g_markedRoot});
  g_callbacks[0][0]();  // the clearing
  EXPECT_TRUE(blend->Presets().empty());
  EngineString text("state ");
  blend->Describe(&text);
  // Describe appends to the text it is given: the 6 characters of "state " stay in front of the 13
  // of "environment: ", which makes 19.
  EXPECT_EQ(text.View().substr(0, 19), "state environment: ");
  ShutdownEnvironmentBlend();
  EXPECT_EQ(GetEnvironmentBlend(), nullptr);
  EXPECT_EQ(service.registrations, 0);
  // The arrays still hold the callbacks after the shutdown, so each one must cope with there being
  // no blend.
  for (auto& list : g_callbacks) list[0]();  // nothing without the state
}

void NoonWorld(std::vector<EnvironmentWorldObject>* out) { out->push_back(Object("noon", Settings(5, true, true))); }

// The module's blend collects the presets when a scene starts, keeps them
// through the frames (which advance and publish the channels) and drops
// them when the scene ends.
TEST(EnvironmentBlendModuleTest, TheModulesPresetsLiveFromTheSceneStartToItsEnd) {
  LogCapture log;
  SetEnvironmentWorldSources(&NoonWorld, nullptr);
  ASSERT_TRUE(StartModuleEnvironmentBlend());
  // Counted after the start, so it includes what the module registered; the stop is measured
  // against it below.
  const int32_t frameFunctions = GetFrameScheduler().preGraphFunctions.count;
  EnvironmentBlend* blend = GetEnvironmentBlend();
  ASSERT_NE(blend, nullptr);
  RunSceneHooks(SceneHookList::SceneStart);
  ASSERT_EQ(blend->Presets().size(), 1u);
  EXPECT_EQ(blend->Channel(0).currentPreset, 0);
  for (int frame = 0; frame < 3; ++frame) {
    // Calls the scheduler's functions directly, as a frame would, without needing a render graph
    // or a device.
    for (int32_t i = 0; i < GetFrameScheduler().preGraphFunctions.count; ++i) {
      ArrayAt<FrameScheduler::PlainFunction>(GetFrameScheduler().preGraphFunctions, i)();
    }
  }
  EXPECT_EQ(blend->Presets().size(), 1u) << "the frames keep the presets";
  EXPECT_EQ(blend->Channel(0).currentPreset, 0);
  EXPECT_EQ(GetEnvironmentService().publishState.load(), 2u);
  EXPECT_EQ(GetEnvironmentService().published[0].values[0], 5.0f);
  RunSceneHooks(SceneHookList::SceneEnd);
  EXPECT_TRUE(blend->Presets().empty());
  StopModuleEnvironmentBlend();
  EXPECT_EQ(GetEnvironmentBlend(), nullptr);
  EXPECT_EQ(GetFrameScheduler().preGraphFunctions.count, frameFunctions - 1) << "the update goes, the walk stays";
  RunSceneHooks(SceneHookList::SceneStart);  // nothing without the state
  // The sources are process-wide; left set, they would feed this world to a later test's rebuild.
  SetEnvironmentWorldSources(nullptr, nullptr);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

void DuskAndNoonWorld(std::vector<EnvironmentWorldObject>* out) {
  // Noon gets index 0 and is the world's default; dusk gets index 1, so a channel at 1 can only
  // have been put there by a setting.
  out->push_back(Object("noon", Settings(5, true, true)));
  out->push_back(Object("dusk", Settings(2)));
}

// A failed ASSERT in a helper returns from the helper only, so the calling test goes on after a
// refused command.
void Set(const std::string& command) { ASSERT_TRUE(GetSettings()->Execute(TextRef(command), false)) << command; }

// The settings steer the module's blend: a preset named there is the one
// shown (after the world's rebuild and whenever the setting changes), and
// documents named there are blended to, shown at once, or give the globals.
TEST(EnvironmentBlendModuleTest, TheSettingsChooseThePresetAndBlendToDocuments) {
  LogCapture log;
  testing::TempFolder folder("environment-settings");
  ASSERT_TRUE(folder.Ok());
  const std::string target = folder.Path("target.env");
  // The stream is a temporary that is closed at the end of the statement, so the file is complete
  // before a setting names it.
  std::ofstream(target) << "values = [9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9]\nfinal = 90\n";
  SetEnvironmentWorldSources(&DuskAndNoonWorld, nullptr);
  // Set before the module starts, so the first rebuild has to read the setting without any change
  // to announce it.
  Set("set environment.preset \"dusk\"");
  ASSERT_TRUE(StartModuleEnvironmentBlend());
  EnvironmentBlend* blend = GetEnvironmentBlend();
  RunSceneHooks(SceneHookList::SceneStart);
  EXPECT_EQ(blend->Channel(0).currentPreset, 1) << "the setting's preset, not the world's default";
  EXPECT_EQ(blend->Channel(1).currentPreset, 1);
  EXPECT_EQ(blend->ShownPreset(), "dusk");

  Set("set environment.preset \"noon\"");
  EXPECT_EQ(blend->Channel(0).currentPreset, 0) << "a change shows at once";
  Set("set environment.secondPreset \"dusk\"");
  EXPECT_EQ(blend->Channel(0).currentPreset, 0);
  EXPECT_EQ(blend->Channel(1).currentPreset, 1);

  // The length has to be set before the target, because naming the target starts the blend at
  // once. One of two seconds then gives 5 + (9 - 5) / 2 = 7.
  Set("set environment.blendSeconds 2");
  Set("set environment.blendTo \"" + target + "\"");
  EXPECT_TRUE(blend->BlendRequested());
  blend->Update(1.0f);
  EXPECT_FLOAT_EQ(blend->Channel(0).current.values[0], 7.0f) << "half way from noon's 5 to 9";
  Set("set environment.show \"" + target + "\"");
  EXPECT_EQ(blend->Channel(1).current.values[0], 9.0f) << "both channels show it at once";
  EXPECT_FALSE(blend->GlobalsOverridden());
  Set("set environment.globals \"" + target + "\"");
  EXPECT_TRUE(blend->GlobalsOverridden());
  const std::string state = folder.Path("state.env");
  std::ofstream(state) << "lists = [[[1, 1, 1, 1], [1, 1, 1, 1]], [[1, 1, 1, 1], [1, 1, 1, 1]], "
                          "[[1, 1, 1, 1], [1, 1, 1, 1]]]\n";
  EXPECT_FALSE(GetEnvironmentService().extended[0].active);
  Set("set environment.stateTo \"" + state + "\"");
  EXPECT_TRUE(GetEnvironmentService().extended[0].active);
  EXPECT_EQ(GetEnvironmentService().extended[0].target[2][1].x, 1.0f);
  GetEnvironmentService().extended[0].active = false;
  Set("set environment.blendTo \"" + folder.Path("missing.env") + "\"");
  EXPECT_TRUE(log.Contains("no environment document"));

  // Settings outlive the module, so each is emptied here, and the preset once more after the last
  // command below.
  for (const char* name : EnvironmentSettingNames) Set(std::string("set ") + name + " \"\"");
  StopModuleEnvironmentBlend();
  Set("set environment.preset \"noon\"");  // no blend, nothing listens
  Set("set environment.preset \"\"");
  SetEnvironmentWorldSources(nullptr, nullptr);
}

}  // namespace
}  // namespace engine
