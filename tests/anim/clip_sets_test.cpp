/*
 * Runs clip queries against a small asset and checks what script-side clip sets and handles answer
 * with and without a live instance. The fixture appends three clip nodes to the standard
 * definition, builds the script classes and makes a component for the asset. Init binds a set to
 * the component, Find hands out handles by clip name, and the handles read the asset through the
 * component. Answers go into a record shared by sets of one name, and handles fall back on it once
 * the instance is gone. Further tests cover the bounds of those caches and the structure log.
 */
#include "anim/clip_sets.h"

#include <algorithm>
#include <cmath>

#include "anim/animation_asset_state.h"
#include "anim/companion_constants.h"
#include "core/objects/script/part_script.h"
#include "engine/log_capture.h"
#include "scripted_component_support.h"

namespace engine {
namespace {

using animtest::Node;
using animtest::ScriptedAnimWorld;
using animtest::StandardDefinition;

constexpr uint32_t ClipSetClass = 0x652152f5u;
constexpr uint32_t ClipHandleClass = 0x9e469b38u;

// Makes a clip node whose root moves from the origin to z = 4 over the duration without turning,
// so a sampled z tells which time was used. Events are pairs of fraction and user data: {0.5, 3}
// in a 2 s clip lies at 1 s.
AnimNodeDesc ClipNode(const char* name, float duration, std::vector<AnimClipEvent> events) {
  AnimNodeDesc n = Node(name, 0, 1);
  n.clip.present = true;
  n.clip.duration = duration;
  n.clip.tracks.push_back(AnimEventTrackDesc{7, std::move(events)});
  n.clip.keys = {AnimClipKey{0.0f, {0, 0, 0}, {0, 0, 0, 1}}, AnimClipKey{duration, {0, 0, 4}, {0, 0, 0, 1}}};
  return n;
}

class ClipSetsTest : public ScriptedAnimWorld {
 protected:
  void SetUp() override {
    ScriptedAnimWorld::SetUp();
    AnimationDefinitionDesc d = StandardDefinition();
    // Has to be read before the nodes are added: "upper|wave" gets the index first_, "nobar"
    // first_ + 1 and "upper|idle" first_ + 2.
    first_ = static_cast<int32_t>(d.nodes.size());
    d.nodes.push_back(ClipNode("upper|wave", 2.0f, {{0.5f, 3}, {0.25f, -1}}));
    d.nodes.push_back(ClipNode("nobar", 1.0f, {{0.5f, 3}}));
    d.nodes.push_back(ClipNode("upper|idle", 1.0f, {{0.5f, 20}}));
    WriteAsset("walker", d);
    Build(0x4334849fu);
    Build(ClipSetClass);
    Build(ClipHandleClass);
    component_ = MakeComponent(&componentObject_, "walker");
    ASSERT_NE(component_, nullptr);
    ASSERT_NE(component_->instance, nullptr);
  }
  void TearDown() override {
    // Records are looked up by name and counted across sets, so one left over would show up in the
    // next test that uses the name or the count.
    DestroyClipSetRecords();
    ScriptedAnimWorld::TearDown();
  }
  const AnimationAssetState* State() const { return component_->instance->State(); }
  // The returned pointer belongs to the script object put in *object, so the caller holds on to
  // that reference while it uses the set. The result is null when the native object is not a
  // ClipSet.
  ClipSet* NewSet(ScriptRef* object) {
    *object = New(ClipSetClass);
    return dynamic_cast<ClipSet*>(GetAnimationNativeObject(*object));
  }

  int32_t first_ = 0;
  ScriptRef componentObject_;
  AnimationComponent* component_ = nullptr;
};

TEST_F(ClipSetsTest, AssetQueriesReadClipsAndEvents) {
  const uint16_t wave = static_cast<uint16_t>(first_);
  EXPECT_FLOAT_EQ(AnimationAssetState::GetNodeClipDuration(State(), wave), 2.0f);
  EXPECT_FLOAT_EQ(AnimationAssetState::GetEventTime(State(), wave, 3), 1.0f) << "fraction 0.5 of 2 s";
  EXPECT_EQ(AnimationAssetState::GetEventTime(State(), wave, 99), companion::kDefaultClipValue);
  EXPECT_EQ(AnimationAssetState::GetEventTime(State(), 0xffff, 3), companion::kDefaultClipValue);
  RootTransform t;
  ASSERT_TRUE(AnimationAssetState::SampleNodeClip(State(), wave, -1.0f, &t));
  EXPECT_EQ(t.position[2], 0.0f) << "a negative time samples 0";
  ASSERT_TRUE(AnimationAssetState::SampleNodeClip(State(), wave, 9.0f, &t));
  EXPECT_FLOAT_EQ(t.position[2], 4.0f) << "beyond the end samples the end";
  // Sampled rotations have w first, so the identity shows as 1 in element 0, although the keys
  // store w last.
  EXPECT_FLOAT_EQ(t.rotation[0], 1.0f);
  EXPECT_FALSE(AnimationAssetState::SampleNodeClip(State(), 0xffff, 0.0f, &t));
  ASSERT_TRUE(AnimationAssetState::SampleNodeClip(State(), wave, std::nanf(""), &t));
  EXPECT_EQ(t.position[2], 0.0f) << "a time of no number samples 0";

  // User data compared unsigned; a name without '|' adds nothing.
  struct Case {
    uint32_t low, high;
    std::vector<std::string> names;
  } cases[] = {{0, 10, {"wave"}}, {static_cast<uint32_t>(-5), static_cast<uint32_t>(-1), {"wave"}},
               {15, 25, {"idle"}}, {100, 200, {}}};
  for (const Case& c : cases) {
    EngineStringMapOf<int32_t> map;
    AnimationAssetState::CollectEventNodeNames(State(), &map, c.low, c.high);
    EXPECT_EQ(map.Count(), static_cast<int32_t>(c.names.size())) << c.low;
    for (const std::string& n : c.names) EXPECT_NE(map.FindValue(EngineString(n)), nullptr) << n;
    EXPECT_EQ(map.FindValue(EngineString("nobar")), nullptr);
  }
  // The description: the asset first, then per clip node its duration,
  // tracks and events, each event's time in seconds beside its fraction.
  const EngineString text = AnimationAssetState::DescribeNodes(State());
  const std::string_view view = text.View();
  EXPECT_NE(view.substr(0, view.find('\n')).find("walker"), std::string_view::npos) << view;
  const size_t node = view.find("'upper|wave' clip yes");
  ASSERT_NE(node, std::string_view::npos) << view;
  const std::string_view rest = view.substr(node);
  EXPECT_NE(rest.find("duration 2.000"), std::string_view::npos) << rest;
  EXPECT_NE(rest.find("track 7"), std::string_view::npos) << rest;
  EXPECT_NE(rest.find("event 0 at 1.000 s (fraction 0.500) data 3"), std::string_view::npos) << rest;
  // Events keep their order in the track and are not sorted by time: this one lies at 0.25 * 2 s,
  // before event 0.
  EXPECT_NE(rest.find("event 1 at 0.500 s (fraction 0.250) data -1"), std::string_view::npos) << rest;
  EXPECT_NE(view.find("clip no"), std::string_view::npos) << "a node without clip is marked";
}

TEST_F(ClipSetsTest, HandlesCacheWhatTheyAnswer) {
  ScriptRef setObject;
  ClipSet* set = NewSet(&setObject);
  ASSERT_NE(set, nullptr);
  set->Init(componentObject_, EngineString("moves"), 0, 10);
  ScriptRef missing;
  set->Find(EngineString("idle"), &missing);
  EXPECT_FALSE(missing) << "outside the range";
  ScriptRef handleObject;
  set->Find(EngineString("wave"), &handleObject);
  auto* handle = dynamic_cast<ClipHandle*>(GetAnimationNativeObject(handleObject));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->GetNodeIndex(), first_);
  EXPECT_FLOAT_EQ(handle->GetDuration(), 2.0f);
  EXPECT_FLOAT_EQ(handle->GetEventTime(3), 1.0f);
  RootTransform t;
  // 9.0 lies beyond the 2 s clip, so the value is that of its end while the cache entry keeps 9.0
  // as its time.
  EXPECT_TRUE(handle->SampleTransform(9.0f, &t));
  ASSERT_EQ(set->record->samples.size(), 1u);
  EXPECT_EQ(set->record->samples[0].time, 9.0f) << "cached under the asked time";

  // A second set of the name shares the record.
  ScriptRef otherObject;
  ClipSet* other = NewSet(&otherObject);
  other->Init(componentObject_, EngineString("moves"), 15, 25);
  EXPECT_EQ(other->record, set->record);
  EXPECT_EQ(ClipSetRecordCount(), 1);
  // and refilled its map for both: the first set now finds the other range.
  ScriptRef refound;
  set->Find(EngineString("wave"), &refound);
  EXPECT_FALSE(refound);
  set->Find(EngineString("idle"), &refound);
  EXPECT_TRUE(refound);

  // Without instance: the cached answers, nearest sample under 1.0 away.
  component_->SetModel(nullptr);
  EXPECT_FLOAT_EQ(handle->GetDuration(), 2.0f);
  EXPECT_FLOAT_EQ(handle->GetEventTime(3), 1.0f);
  // User data 4 was not asked for while the instance lived, so the cache has no answer for it.
  EXPECT_EQ(handle->GetEventTime(4), companion::kDefaultClipValue);
  // The one cached sample has time 9.0: 8.5 is 0.5 away and gets its value, 8.0 is exactly 1.0
  // away and gets none.
  EXPECT_TRUE(handle->SampleTransform(8.5f, &t));
  EXPECT_FLOAT_EQ(t.position[2], 4.0f);
  EXPECT_FALSE(handle->SampleTransform(8.0f, &t));
  EXPECT_EQ(set->Describe().View(), companion::kNoInstanceDescription);
}

// The transform object carries the sampled position and rotation: the
// record's w-first rotation goes back to the engine's quaternion order.
TEST_F(ClipSetsTest, SampleReturnsTheRootTransformAsAnObject) {
  // Sample answers with a boxed matrix, which needs a script class to be made from; this one has
  // just a callback for its instance size.
  ClassRef matrixClass = vm_.CreateClass("Matrix4");
  const ScriptSizeCallable matrixSize = [] { return BoxedMatrixPartSize; };
  matrixClass->SetCallbacks(&matrixSize, nullptr, nullptr);
  MatrixClassHandle().ref.Assign(matrixClass.Get());
  // A destructor gives the handle's reference back even when an ASSERT leaves the test early, so
  // the class does not stay in the handle for later tests.
  struct Unregister {
    ~Unregister() { MatrixClassHandle().ref.Release(); }
  } unregister;
  // A quarter turn about y by its end (keys in runtime order x, y, z, w).
  AnimationDefinitionDesc d = StandardDefinition();
  AnimNodeDesc turn = ClipNode("upper|turn", 1.0f, {{0.5f, 50}});
  turn.clip.keys[1] = AnimClipKey{1.0f, {1, 2, 3}, {0, 0.70710678f, 0, 0.70710678f}};
  d.nodes.push_back(turn);
  WriteAsset("turner", d, 2);
  ScriptRef componentObject;
  ASSERT_NE(MakeComponent(&componentObject, "turner"), nullptr);
  ScriptRef setObject;
  ClipSet* set = NewSet(&setObject);
  ASSERT_NE(set, nullptr);
  // Both ends of the range count: 50 to 50 still finds the clip whose event has user data 50.
  set->Init(componentObject, EngineString("turns"), 50, 50);
  ScriptRef handleObject;
  set->Find(EngineString("turn"), &handleObject);
  auto* handle = dynamic_cast<ClipHandle*>(GetAnimationNativeObject(handleObject));
  ASSERT_NE(handle, nullptr);
  ScriptRef sampled;
  handle->Sample(1.0f, &sampled);
  const Matrix4* m = GetBoxedMatrixOf(sampled.Get());
  ASSERT_NE(m, nullptr);
  const Matrix4 expected =
      Matrix4::FromQuaternionTranslation(Quaternion{0, 0.70710678f, 0, 0.70710678f}, Float3{1, 2, 3});
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m->m[r][c], expected.m[r][c], 1e-5f) << r << c;
  }
  // Without a value (node none) the call answers null.
  handle->nodeIndex = 0xffff;
  handle->Sample(0.0f, &sampled);
  EXPECT_FALSE(sampled);
}

TEST_F(ClipSetsTest, NodeNoneCachesTheIdentityAndTheCachesAreBounded) {
  ClipHandle handle;
  ClipSetRecord* record = ClipSetRecord::FindOrAdd(EngineString("bounded"));
  handle.record = record;
  handle.binding.SetComponent(componentObject_);
  handle.nodeIndex = 0xffff;
  RootTransform t;
  // The call fails and yet stores an identity transform, with w = 1 in element 0, so a node of
  // none takes up a cache entry too.
  EXPECT_FALSE(handle.SampleTransform(0.5f, &t));
  ASSERT_EQ(record->samples.size(), 1u);
  EXPECT_EQ(record->samples[0].value.rotation[0], 1.0f);
  // Stores ten more samples than fit, on top of the one above. Earlier entries make room, and the
  // newest, with time kMaxSamplesPerSet + 9, stays at the back.
  for (int i = 0; i < companion::kMaxSamplesPerSet + 10; ++i) record->StoreSample(1, static_cast<float>(i), t);
  EXPECT_EQ(static_cast<int32_t>(record->samples.size()), companion::kMaxSamplesPerSet);
  EXPECT_EQ(record->samples.back().time, static_cast<float>(companion::kMaxSamplesPerSet + 9));
  // A script's user-data values each take an entry; the oldest go.
  for (int i = 0; i < companion::kMaxEventTimesPerSet + 10; ++i) handle.GetEventTime(i);
  EXPECT_EQ(static_cast<int32_t>(record->eventTimes.size()), companion::kMaxEventTimesPerSet);
  EXPECT_EQ(record->eventTimes.back().userData, companion::kMaxEventTimesPerSet + 9);
}

TEST_F(ClipSetsTest, StructureLogListsLayersTagsAndNodes) {
  SetStandardErrorLogging(false);
  LogCapture capture;
  AnimationAssetState::LogStructure(State());
  int32_t tagLines = 0;
  int32_t nodeLines = 0;
  int32_t layerLines = 0;
  for (const LogEntry& e : capture.Entries()) {
    if (e.text.find("  tag '") != std::string::npos) {
      ++tagLines;
      // "land" is on walk and twice on fall: three carriers, two separators.
      if (e.text.find("'land' on 3 nodes") != std::string::npos) {
        EXPECT_EQ(std::count(e.text.begin(), e.text.end(), ','), 2) << e.text;
      }
    }
    if (e.text.find("  node ") != std::string::npos) ++nodeLines;
    if (e.text.find(": layer ") != std::string::npos) ++layerLines;
  }
  EXPECT_EQ(tagLines, 2);
  EXPECT_EQ(nodeLines, first_ + 3);
  EXPECT_EQ(layerLines, 3);

  // The records carry their numbers as numbers: ids and counts signed, the
  // channel index, channel count and node type code unsigned.
  using K = LogArgumentKind;
  const std::vector<std::vector<K>> expected = {
      {K::String, K::Int, K::UInt64},                                // layer
      {K::String, K::UInt64, K::String},                             // channel
      {K::String, K::String, K::Int, K::String},                     // tag
      {K::String, K::Int, K::UInt64, K::Int, K::String, K::String},  // node
  };
  Logger* logger = GetLogger();
  // Registering a message of its own gives the test an upper bound for the ids: the search below
  // looks at the ones registered before it.
  const int32_t top = RegisterLogMessage(logger, DefineLogMessage(logger, 1, "anim.test", "", "probe"));
  for (const std::vector<K>& kinds : expected) {
    bool found = false;
    for (int32_t id = 0; id < top && !found; ++id) {
      // The kind just past the last expected argument has to be None, or a longer message that
      // starts with the same kinds would match too.
      bool same = GetLogArgumentKind(logger, id, static_cast<uint32_t>(kinds.size())) == K::None;
      for (size_t i = 0; i < kinds.size() && same; ++i) same = GetLogArgumentKind(logger, id, i) == kinds[i];
      found = same;
    }
    EXPECT_TRUE(found) << "no message with " << kinds.size() << " arguments of the expected kinds";
  }

  // An asset without tags: the tag section is empty, every node still has
  // its line, with an empty tag list.
  AnimationDefinitionDesc plain;
  plain.nodes = {Node("root"), Node("other")};
  plain.layers = {StandardDefinition().layers[1]};
  WriteAsset("plain", plain, 2, 8);
  ScriptRef plainObject;
  AnimationComponent* other = MakeComponent(&plainObject, "plain");
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other->instance, nullptr);
  // The capture still has the first asset's lines, which would be counted again.
  capture.Clear();
  AnimationAssetState::LogStructure(other->instance->State());
  tagLines = nodeLines = 0;
  for (const LogEntry& e : capture.Entries()) {
    if (e.text.find("  tag '") != std::string::npos) ++tagLines;
    if (e.text.find("  node ") != std::string::npos) {
      ++nodeLines;
      EXPECT_EQ(e.text.back(), '\'') << e.text;
    }
  }
  EXPECT_EQ(tagLines, 0);
  EXPECT_EQ(nodeLines, 2);
}

}  // namespace
}  // namespace engine
