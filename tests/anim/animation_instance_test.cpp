/*
 * Exercises animation instances end to end: a test writes an asset under a name, builds a model,
 * creates an instance through the manager, steps it, and reads the outcome from the instance, the
 * runtime instance and the model. Layer choice, parameters, tags, poses, root motion, ragdoll
 * parts and physics hooks are each driven this way. Numbers given to the instance often differ
 * from those the runtime uses, such as list position against layer id, so many expectations check
 * both. Instances made by the manager go back through DestroyInstance, and several tests then
 * check that the model was left without callbacks or weight sets. Values changed outside a test,
 * such as FrameDeltaTime or the primary physics world, are saved first and put back.
 */
#include <cmath>
#include <cstring>
#include <memory>

#include "anim/animation_instance.h"
#include "anim/animation_settings.h"
#include "anim/physics_link.h"
#include "anim_test_support.h"
#include "core/jobs/frame_pacing.h"
#include "physics/body_event_hub.h"
#include "physics/physics_runtime.h"
#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using animtest::AnimWorld;
using animtest::StandardDefinition;

// Interns a C string, because asset, tag and parameter look-ups here compare interned names and
// not raw text.
InternedString Name(const char* text) { return InternedString::FromCString(text); }

// Adds nothing to AnimWorld; it gives these tests a suite name of their own, apart from PoseTest,
// which extends the same base.
class AnimationInstanceTest : public AnimWorld {};

TEST_F(AnimationInstanceTest, LayersSortByThresholdAndChooseByValue) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip", "knee"}));
  // Each pair is a layer id and a threshold. The zero for layer 1 means no upper bound, so it is
  // stored as UnboundedThreshold and sorts behind 5 and 10, which gives the id order 0, 2, 1.
  AnimationInstance* instance = Create("walker", model.get(), {{0, 5.0f}, {1, 0.0f}, {2, 10.0f}});
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->layers.count, 3);
  const float sorted[3] = {5.0f, 10.0f, UnboundedThreshold};
  const uint32_t ids[3] = {0, 2, 1};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ArrayAt<AnimationLayer>(instance->layers, i).threshold, sorted[i]);
    EXPECT_EQ(ArrayAt<AnimationLayer>(instance->layers, i).layerId, ids[i]);
  }
  struct Case {
    float value;
    int32_t selected;
    int32_t active;
  };
  // With bounds 5, 10 and unbounded, 4 picks position 0, 7 picks 1 and 50 picks 2. The value
  // 3000000 passes even the last bound and selects 3, one past the end, which the step clamps to
  // 2. NAN falls to the first layer.
  const Case cases[] = {{4, 0, 0}, {7, 1, 1}, {50, 2, 2}, {3000000, 3, 2}, {NAN, 0, 0}};
  for (const Case& c : cases) {
    instance->SelectLayerByValue(c.value);
    EXPECT_EQ(instance->SelectedLayer(), c.selected) << c.value;
    // A step of zero length is enough to carry the selection over to activeLayer and the runtime,
    // without moving time on.
    instance->Advance(0.0f);
    EXPECT_EQ(instance->activeLayer, c.active) << c.value;
    // activeLayer is a position in the sorted list, while the runtime reports the layer id:
    // position 1 holds id 2, and position 2 holds id 1.
    EXPECT_EQ(AnimationGraphRuntime::GetCurrentLayer(instance->runtime), ids[c.active]) << c.value;
  }
  // The model's callback list reaches the selection.
  model->SelectionCallbacks().Invoke(7.0f);
  EXPECT_EQ(instance->SelectedLayer(), 1);

  // A forced layer beyond the count ends on the last and stays after.
  instance->forcedLayer = 7;
  // Forcing overwrites the selection as well: the callback had chosen 1, yet SelectedLayer reads 2
  // afterwards. That is why releasing the force with -1 leaves the instance on layer 2 instead of
  // returning to 1.
  instance->Advance(0.0f);
  EXPECT_EQ(instance->activeLayer, 2);
  EXPECT_EQ(instance->SelectedLayer(), 2);
  instance->forcedLayer = -1;
  instance->Advance(0.0f);
  EXPECT_EQ(instance->activeLayer, 2);

  // The layer parameter gets the active layer now and at every change.
  instance->SetLayerParameterName("count");
  ParameterRef count;
  count.SetName("count");
  // The parameter receives the position in the sorted list, 2, and not the layer id, which would
  // be 1 here.
  EXPECT_EQ(instance->GetIntParameter(&count), 2);
  instance->SelectLayerByValue(4.0f);
  instance->Advance(0.0f);
  EXPECT_EQ(instance->GetIntParameter(&count), 0);
  manager_.DestroyInstance(instance);
  // Destroying the instance must take its callback off the model, since the model lives on and
  // could otherwise call into an instance that is gone.
  EXPECT_EQ(model->SelectionCallbacks().Size(), 0u);
}

// A list longer than the sort's insertion pass is partitioned first: the
// order still holds, every layer keeps its id, and the unbounded ones end it.
TEST_F(AnimationInstanceTest, LongLayerListsSortInPlace) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstanceDesc desc;
  desc.asset = manager_.AcquireAsset(Name("walker"));
  desc.model = model.get();
  // Seventeen entries take the sort past its insertion pass, and still fit as one bit each in the
  // 32-bit mask used below.
  constexpr int32_t Count = 17;
  for (int32_t i = 0; i < Count; ++i) {
    // Descending thresholds, with every fifth layer unbounded.
    desc.AddLayer(static_cast<uint32_t>(i), i % 5 == 4 ? 0.0f : static_cast<float>(Count - i));
  }
  AnimationInstance* instance = manager_.CreateInstance(desc);
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->layers.count, Count);
  // Collects one bit per layer id, so that a layer lost or doubled by the sort shows up after the
  // loop.
  uint32_t seen = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const AnimationLayer& layer = ArrayAt<AnimationLayer>(instance->layers, i);
    if (i > 0) {
      EXPECT_LE(ArrayAt<AnimationLayer>(instance->layers, i - 1).threshold, layer.threshold) << i;
    }
    const uint32_t id = layer.layerId;
    // Asserted rather than expected, because the id is used as a shift count below and must stay
    // under the width of the mask.
    ASSERT_LT(id, static_cast<uint32_t>(Count));
    // The threshold is worked out again from the id, which proves that the two moved together: id
    // 3 must still carry 17 - 3 = 14, and id 4 must be unbounded.
    EXPECT_EQ(layer.threshold, id % 5 == 4 ? UnboundedThreshold : static_cast<float>(Count - id)) << id;
    seen |= 1u << id;
  }
  // Seventeen passes setting seventeen different bits mean that each id turned up exactly once.
  EXPECT_EQ(seen, (1u << Count) - 1);
  // Ids 4, 9 and 14 are the unbounded ones, so position 14 is the first of them. As the loop has
  // shown that thresholds never fall, positions 15 and 16 are at least as high.
  EXPECT_EQ(ArrayAt<AnimationLayer>(instance->layers, Count - 3).threshold, UnboundedThreshold);
  manager_.DestroyInstance(instance);
}

TEST_F(AnimationInstanceTest, ResettingToTheActiveLayerRestartsTheRuntimeOnIt) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  // Ids 0 and 2 leave a gap on purpose: position 1 in the list then stands for runtime layer 2,
  // and a mix-up of the two numbers would fail the checks below.
  AnimationInstance* instance = Create("walker", model.get(), {{0, 5.0f}, {2, 10.0f}});
  ASSERT_NE(instance, nullptr);
  Step(instance, 0.0f);
  // Forcing position 1 reaches the second layer without going through the thresholds.
  instance->forcedLayer = 1;
  Step(instance, 1.0f);
  ASSERT_EQ(instance->activeLayer, 1);
  // The runtime strays to another layer; the reset puts it back with one
  // restart step and leaves the instance's choice alone.
  AnimationGraphRuntime::SetActiveLayer(instance->runtime, 0);
  const uint32_t before = AnimationGraphRuntime::GetStepCounter(instance->runtime);
  instance->ResetToActiveLayer();
  EXPECT_EQ(AnimationGraphRuntime::GetCurrentLayer(instance->runtime), 2);
  // The counter is compared with its value from just before the reset, so the one step counted is
  // the restart itself.
  EXPECT_EQ(AnimationGraphRuntime::GetStepCounter(instance->runtime), before + 1);
  EXPECT_EQ(instance->activeLayer, 1);
  manager_.DestroyInstance(instance);
}

// An instance created without a layer list gets one layer of its own with threshold 0, and does
// not register for the model's selection callbacks.
TEST_F(AnimationInstanceTest, WithoutLayersOneDefaultLayerStays) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}, "a-model-name-of-forty-characters-in-all!"));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->layers.count, 1);
  // Here the zero stays zero, unlike a zero in a given list, which becomes UnboundedThreshold.
  EXPECT_EQ(ArrayAt<AnimationLayer>(instance->layers, 0).threshold, 0.0f);
  EXPECT_EQ(model->SelectionCallbacks().Size(), 0u);
  instance->SelectLayerByValue(-1.0f);
  EXPECT_EQ(instance->SelectedLayer(), 0);
  // A value of 1 lies above the single threshold 0 and selects position 1, one past the end. The
  // step then clamps the active layer back to 0, so the default layer cannot be left.
  instance->SelectLayerByValue(1.0f);
  EXPECT_EQ(instance->SelectedLayer(), 1);
  instance->Advance(0.0f);
  EXPECT_EQ(instance->activeLayer, 0);
  // The model's name has 40 characters and the instance keeps the last 31, so the first 9 are
  // dropped and the end of the name survives.
  EXPECT_EQ(instance->name.View(), std::string_view("a-model-name-of-forty-characters-in-all!").substr(9));
  EXPECT_EQ(instance->name.Length(), 31u);
  manager_.DestroyInstance(instance);
}

TEST_F(AnimationInstanceTest, ParametersResolveOnceAndShareEntries) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  AnimationAssetState* state = instance->State();

  ParameterRef grounded;
  grounded.SetName("grounded");
  // Two numbers come out of resolving: the return value 2 is the slot in the runtime, while the
  // ref's index 0 is the position in the asset state's table for that kind.
  EXPECT_EQ(instance->ResolveParameter(&grounded, ParameterKind::Bool), 2);
  EXPECT_EQ(grounded.index, 0);
  // A last index of 0 means that the table holds one entry. The argument picks the table: 0 for
  // Bool, 1 for Int, 2 for Float.
  EXPECT_EQ(state->GetLastParameterIndex(0), 0);
  instance->SetBoolParameter(&grounded, true);
  EXPECT_TRUE(instance->GetBoolParameter(&grounded));

  // Two separate refs with the same name must meet in one entry: a value set through speedA is
  // read through speedB, and the Float table still ends at index 0.
  ParameterRef speedA, speedB;
  speedA.SetName("speed");
  speedB.SetName("speed");
  instance->SetFloatParameter(&speedA, 2.5f);
  EXPECT_EQ(instance->GetFloatParameter(&speedB), 2.5f);
  EXPECT_EQ(speedA.index, speedB.index);
  EXPECT_EQ(state->GetLastParameterIndex(2), 0);

  ParameterRef aim;
  aim.SetName("aim");
  const float v[3] = {1, 2, 3};
  instance->SetVectorParameter(&aim, v);
  float out[3] = {};
  instance->GetVectorParameter(&aim, out);
  EXPECT_EQ(out[2], 3.0f);
  ParameterRef count;
  count.SetName("count");
  instance->SetIntParameter(&count, -5);
  EXPECT_EQ(instance->GetIntParameter(&count), -5);
  EXPECT_EQ(state->GetLastParameterIndex(1), 0);

  // Unknown, not a parameter, another runtime type, an unknown code: not
  // found, nothing cached, tried again next time.
  struct Case {
    const char* name;
    ParameterKind kind;
  };
  // In order: a name the definition lacks, a node that is no parameter, a float asked for as Bool,
  // and a node whose type code is not known.
  const Case unknown[] = {{"nothing", ParameterKind::Float},
                          {"loose", ParameterKind::Float},
                          {"speed", ParameterKind::Bool},
                          {"odd", ParameterKind::Int}};
  for (const Case& c : unknown) {
    ParameterRef ref;
    ref.SetName(c.name);
    EXPECT_EQ(instance->ResolveParameter(&ref, c.kind), InvalidParameterIndex) << c.name;
    EXPECT_EQ(ref.index, UnresolvedIndex) << c.name;
  }
  ParameterRef nothing;
  nothing.SetName("nothing");
  // Reading a parameter that cannot be resolved still gives a usable value: 0 for a float, and
  // DefaultVectorValue for a vector.
  EXPECT_EQ(instance->GetFloatParameter(&nothing), 0.0f);
  // out still holds 1, 2, 3 from the earlier read, so this shows that a failed vector read writes
  // the default instead of leaving the old contents.
  instance->GetVectorParameter(&nothing, out);
  EXPECT_EQ(out[0], DefaultVectorValue[0]);
  // The failed attempt to resolve "speed" as Bool must not have added an entry, so the Bool table
  // still ends at "grounded".
  EXPECT_EQ(state->GetLastParameterIndex(0), 0);
  // Table number 4 does not exist and answers null or -1, and position 5 lies past the one entry
  // of the Float table. Both are answered without reading outside the tables.
  EXPECT_EQ(state->GetParameterEntry(4, 0), nullptr);
  EXPECT_EQ(state->GetLastParameterIndex(4), -1);
  EXPECT_EQ(state->GetParameterEntry(2, 5), nullptr);

  // Triggers, events and tags.
  ParameterRef jump, land, ghost, missingTrigger;
  jump.SetName("jump");
  instance->FireTrigger(&jump);
  missingTrigger.SetName("fly");
  instance->FireTrigger(&missingTrigger);
  EXPECT_EQ(missingTrigger.index, UnresolvedIndex);
  // Two triggers were fired but just the known one reached the runtime, as 7, the number that
  // "jump" resolves to.
  EXPECT_EQ(AnimationGraphRuntime::PostedTriggers(instance->runtime), std::vector<int32_t>{7});
  EXPECT_EQ(state->GetLastTriggerIndex(), 0);  // the unknown trigger added nothing
  EventRef footstep, silence;
  footstep.SetName("footstep");
  silence.SetName("silence");
  EXPECT_EQ(instance->ResolveEvent(&footstep), 42);
  // A name without an event gives 0x7fffffff, the largest int32_t, and not the -1 that an unknown
  // tag gives. Callers must compare with the right one.
  EXPECT_EQ(instance->ResolveEvent(&silence), 0x7fffffff);
  land.SetName("land");
  ghost.SetName("ghost");
  // IsTagActive answers false both for a known tag that is not active and for an unknown one. The
  // index in the ref tells them apart: 0 for "land", -1 for "ghost".
  EXPECT_FALSE(instance->IsTagActive(&land));
  EXPECT_EQ(land.index, 0);
  EXPECT_FALSE(instance->IsTagActive(&ghost));
  EXPECT_EQ(ghost.index, -1);
  manager_.DestroyInstance(instance);
}

TEST_F(AnimationInstanceTest, NameTablesHoldTwoHundredEntries) {
  AnimationDefinitionDesc desc = StandardDefinition();
  // Makes p0 to p200, one more float parameter than a table can take.
  for (int i = 0; i < 201; ++i) {
    desc.nodes.push_back(
        animtest::Node(std::string("p").append(std::to_string(i)).c_str(), FloatParameterCode, ParameterNodeFlag));
  }
  WriteAsset("many", desc);
  AnimationAssetHandle handle = manager_.AcquireAsset(Name("many"));
  AnimationAssetState* state = handle.Get();
  ASSERT_NE(state, nullptr);
  for (int i = 0; i < 200; ++i) {
    // Indices are handed out in the order of first request, so parameter number i lands at index
    // i.
    ASSERT_EQ(state->FindOrAddParameter(Name(std::string("p").append(std::to_string(i)).c_str()), ParameterKind::Float),
              i);
  }
  // The node p200 exists in the definition, but the table is full, so the result is -1 and the
  // last index stays at 199.
  EXPECT_EQ(state->FindOrAddParameter(Name("p200"), ParameterKind::Float), -1);
  EXPECT_EQ(state->GetLastParameterIndex(2), 199);
  // A full table refuses new names only; one that already has an entry is still found.
  EXPECT_EQ(state->FindOrAddParameter(Name("p7"), ParameterKind::Float), 7);
}

TEST_F(AnimationInstanceTest, TagsAndChannelMapsOfTheAssetState) {
  WriteAsset("walker", StandardDefinition());
  AnimationAssetHandle handle = manager_.AcquireAsset(Name("walker"));
  AnimationAssetState* state = handle.Get();
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->GetTagCount(), 2);
  EXPECT_EQ(state->TagNameAt(0), Name("land"));
  EXPECT_EQ(state->TagNameAt(1), Name("step"));
  const EngineArray* walk = state->FindNodeTags(6);
  const EngineArray* fall = state->FindNodeTags(7);
  ASSERT_NE(walk, nullptr);
  ASSERT_NE(fall, nullptr);
  EXPECT_EQ(walk->count, 2);
  // Node 6 lists its tags in its own order, "step" before "land", so the indices read 1, 0 and are
  // not sorted.
  EXPECT_EQ(ArrayAt<int32_t>(*walk, 0), 1);
  EXPECT_EQ(ArrayAt<int32_t>(*walk, 1), 0);
  EXPECT_EQ(fall->count, 2);  // the same tag twice
  EXPECT_EQ(ArrayAt<int32_t>(*fall, 1), 0);
  // A node without tags gives null, not an empty array, so callers must test the pointer first.
  EXPECT_EQ(state->FindNodeTags(0), nullptr);
  EXPECT_EQ(state->FindTag(Name("ghost")), -1);
  EXPECT_EQ(state->FindLayer(EngineString("third")), 2);
  // An unknown layer name falls back to 0, the same answer as for the first layer, whereas FindTag
  // reports a miss with -1.
  EXPECT_EQ(state->FindLayer(EngineString("ghost")), 0);
  EXPECT_EQ(AnimationGraphRuntime::AttachedLayerResources(state->definition), 3);

  auto model = std::make_unique<ModelInstance>();
  // "knee" goes in before "hip", the reverse of the channel order, so the map has to match by name
  // and cannot pass by copying positions.
  model->Skeleton()->AddNode("knee");
  model->Skeleton()->AddNode("hip");
  // The "noanim" text keeps this node out of the map even though a channel carries its name.
  model->Skeleton()->AddNode("excluded", "noanim");
  WeakRef skeleton;
  skeleton.Assign(model->Skeleton());
  const EngineArray* map = state->GetChannelNodeMap(skeleton, 0);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->count, 4);
  // Channel 0, "hip", maps to node 1 and channel 1, "knee", to node 0. The third channel has no
  // node and the fourth has an excluded one, so both get -1.
  const int32_t expected[4] = {1, 0, -1, -1};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(ArrayAt<int32_t>(*map, i), expected[i]) << i;
  EXPECT_EQ(state->GetChannelNodeMap(skeleton, 0), map);  // built once

  auto other = std::make_unique<ModelInstance>();
  WeakRef otherSkeleton;
  otherSkeleton.Assign(other->Skeleton());
  // Asking for index 3 first grows this skeleton's list to four slots. Slot 0 stays null until
  // someone asks for it, as maps are built on demand.
  state->GetChannelNodeMap(otherSkeleton, 3);
  ASSERT_EQ(state->channelMaps.count, 2);
  EXPECT_EQ(ArrayAt<ChannelMapCacheEntry>(state->channelMaps, 1).perLayer.count, 4);
  EXPECT_EQ(ArrayAt<EngineArray*>(ArrayAt<ChannelMapCacheEntry>(state->channelMaps, 1).perLayer, 0), nullptr);
  // A skeleton that went leaves the cache at the next look-up.
  model.reset();
  // This call is what drops the stale entry: the look-up for the other skeleton finds that the
  // first one has gone, and the cache shrinks from 2 to 1. The pointer in map belonged to that
  // entry and is not used again.
  state->GetChannelNodeMap(otherSkeleton, 0);
  EXPECT_EQ(state->channelMaps.count, 1);
  // No skeleton at all: no map, and the cache keeps what it holds.
  EXPECT_EQ(state->GetChannelNodeMap(WeakRef(), 0), nullptr);
  EXPECT_EQ(state->channelMaps.count, 1);
  // A skeleton without nodes still gets a map; null is the answer for having no skeleton.
  EXPECT_NE(state->GetChannelNodeMap(otherSkeleton, 0), nullptr);
}

// A layer of 40 channels, all mapped, with the frame's values given per test.
class PoseTest : public AnimWorld {
 protected:
  // More than 32, so that the bits saying which channels are animated spill into a second word.
  static constexpr int Channels = 40;

  // Writes the asset, builds a matching model and returns an instance on it. Node i of the model
  // belongs to channel i, and the node for morph weights comes last, at index Channels. The frame
  // and the animated list must cover all 40 channels.
  AnimationInstance* Build(const AnimFrameDesc& frame, const std::vector<bool>& animated,
                           std::vector<std::string> morphs = {"face|smile", "face|blink"},
                           const std::vector<std::string>& targets = {}) {
    AnimationDefinitionDesc desc;
    desc.nodes = {animtest::Node("root")};
    AnimLayerDesc layer;
    layer.name = "all";
    layer.frameRate = 1.0f;
    std::vector<const char*> names;
    for (int i = 0; i < Channels; ++i) {
      AnimChannelDesc c = animtest::Channel(std::string("n").append(std::to_string(i)).c_str(), animated[i]);
      // A different default x for each channel makes the fallback easy to recognise: a pose with x
      // = 132 can only come from the default of channel 32.
      c.defaultTranslation[0] = 100.0f + i;
      layer.channels.push_back(c);
    }
    layer.morphChannels = std::move(morphs);
    layer.frames.push_back(frame);
    desc.layers = {layer};
    WriteAsset("posed", desc);
    model_ = std::make_unique<ModelInstance>();
    for (int i = 0; i < Channels; ++i) {
      // The skeleton node and the model node are added in the same pass so that their indices
      // agree; PoseOf relies on this.
      model_->Skeleton()->AddNode(std::string("n").append(std::to_string(i)));
      model_->AddNode(new ModelNode());
    }
    auto* face = new ModelNode();
    face->flags = ModelNode::MorphTargetsFlag;
    // Grow without a source element hands back bare storage, so the string has to be constructed
    // in place there. An assignment would treat unset memory as a live string.
    for (const std::string& target : targets) ::new (face->morphTargets.Grow(ElementWordOf<EngineString>())) EngineString(target);
    model_->AddNode(face);
    return Create("posed", model_.get());
  }
  const Matrix4& PoseOf(int i) { return model_->NodeAt(i)->pose; }

  std::unique_ptr<ModelInstance> model_;
};

TEST_F(PoseTest, MatricesFromRotationsAndTranslationsWithDefaultFallback) {
  AnimFrameDesc frame = animtest::Frame(Channels);
  frame.translations[0] = 1;
  frame.translations[1] = 2;
  frame.translations[2] = 3;
  const float s = 0.7071068f;
  // Rotations take four floats per channel in the order x, y, z, w, so 4 + 2 is the z of channel
  // 1. The sine and cosine of half of 90 degrees are both about 0.7071.
  frame.rotations[4 + 2] = s;  // channel 1: 90 degrees about z
  frame.rotations[4 + 3] = s;
  frame.rotations[2 * 4 + 3] = 2.0f;  // channel 2: twice unit length, read as the turn it points at
  frame.morphWeights = {0.25f, 0.75f};
  std::vector<bool> animated(Channels, true);
  animated[32] = false;  // the top bit of the second word stays clear
  AnimationInstance* instance = Build(frame, animated);
  ASSERT_NE(instance, nullptr);
  Step(instance);

  // Translation sits in the last row of the matrix, so the pose of channel 0 is the identity with
  // 1, 2, 3 in row 3.
  const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(PoseOf(0).m[r][c], identity[r][c]) << r << "," << c;
  }
  // With translation in the last row, each row holds the image of an axis: x turns into +y, giving
  // row 0 as 0, 1, and y turns into -x, giving row 1 as -1, 0. A tolerance is needed because
  // 0.7071068 is rounded.
  EXPECT_NEAR(PoseOf(1).m[0][0], 0.0f, 1e-6f);
  EXPECT_NEAR(PoseOf(1).m[0][1], 1.0f, 1e-6f);
  EXPECT_NEAR(PoseOf(1).m[1][0], -1.0f, 1e-6f);
  EXPECT_NEAR(PoseOf(1).m[1][1], 0.0f, 1e-6f);
  // (A key that is not a number never arrives: the definition reader
  // refuses it; one off unit length arrives normalised.)
  EXPECT_EQ(PoseOf(2).m[3][0], 0.0f);
  // The w of 2 was scaled back to 1. Used as it was, it would have distorted the matrix.
  EXPECT_EQ(PoseOf(2).m[0][0], 1.0f);
  EXPECT_EQ(PoseOf(32).m[3][0], 132.0f);
  EXPECT_EQ(PoseOf(32).m[0][0], 1.0f);
  // Channel 33 is animated, so its key of 0 wins over the default of 133. Together with channel 32
  // this shows that the right bit of the second word is read.
  EXPECT_EQ(PoseOf(33).m[3][0], 0.0f);
  EXPECT_NE(model_->flags & ModelInstance::PosedFlag, 0u);
  EXPECT_EQ(model_->ChangeFlags(), 2u);

  // Morph channels without target names on the node take every channel.
  auto* set = static_cast<MorphWeightSet*>(model_->NodeAt(Channels)->FindAttachment(MorphWeightSet::GetTypeKey()));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->values.count, 2);
  EXPECT_EQ(ArrayAt<float>(set->values, 1), 0.75f);
  manager_.DestroyInstance(instance);
  // The weight set was attached on behalf of the instance, so it must leave the node when the
  // instance goes.
  EXPECT_EQ(model_->NodeAt(Channels)->FindAttachment(MorphWeightSet::GetTypeKey()), nullptr);
}

TEST_F(AnimationInstanceTest, AFloatParameterWeighsALayerIntoTheModelsPose) {
  AnimationDefinitionDesc desc = StandardDefinition();
  AnimLayerDesc lean;
  lean.name = "lean";
  // An additive layer puts its movement on top of what the other layers give, scaled by the value
  // of "speed".
  lean.blend = AnimLayerBlend::Additive;
  lean.weightParameter = "speed";
  lean.channels = {animtest::Channel("hip")};
  lean.frames = {animtest::Frame(1)};
  lean.frames[0].translations[1] = 4.0f;
  // Added behind the standard layers, so that the numbers of the existing ones do not shift.
  desc.layers.push_back(lean);
  WriteAsset("walker", desc);
  std::unique_ptr<ModelInstance> model(MakeModel({"hip", "knee"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  ParameterRef speed;
  speed.SetName("speed");
  // The keyed height of 4 is scaled by the weight, giving 0, 1 and 4. The weight is set before
  // each step because the step reads it while blending.
  for (const float weight : {0.0f, 0.25f, 1.0f}) {
    instance->SetFloatParameter(&speed, weight);
    Step(instance);
    EXPECT_FLOAT_EQ(model->NodeAt(0)->pose.m[3][1], 4.0f * weight) << weight;
    EXPECT_EQ(model->NodeAt(1)->pose.m[3][1], 0.0f) << "the layer has no knee";
  }
  manager_.DestroyInstance(instance);
}

TEST_F(AnimationInstanceTest, AChosenLayerCrossFadesWhenItsStateSaysSo) {
  AnimationDefinitionDesc desc = StandardDefinition();
  desc.layers[1].transitionDuration = 0.5f;  // "upper" fades in over half a second
  desc.layers[1].frames[0].translations[0] = 2.0f;
  WriteAsset("walker", desc);
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  // The second layer's threshold of 0 means unbounded, so the value 50 further down selects it.
  AnimationInstance* instance = Create("walker", model.get(), {{0, 5.0f}, {1, 0.0f}});
  ASSERT_NE(instance, nullptr);
  Step(instance, 0.25f);
  instance->SelectLayerByValue(50.0f);  // the second layer: "upper"
  // Each step covers 0.25 of the 0.5 seconds. The first is half-way between x = 0 and x = 2 and
  // gives 1, the second reaches 2, and the third shows that it stays there.
  for (const float x : {1.0f, 2.0f, 2.0f}) {
    Step(instance, 0.25f);
    EXPECT_FLOAT_EQ(model->NodeAt(0)->pose.m[3][0], x) << "half-way, then there";
  }
  // The fade runs over several steps but counts once, so the steps after the first did not start
  // it again.
  EXPECT_EQ(AnimationGraphRuntime::GetBlendCounters(instance->runtime).crossFades, 1u);
  manager_.DestroyInstance(instance);
}

// A node that names its morph targets takes the channels whose name's second
// part (between separators, empty parts skipped) is one of them.
TEST_F(PoseTest, MorphChannelsMatchTheNodesTargetsByTheSecondPartOfTheirNames) {
  AnimFrameDesc frame = animtest::Frame(Channels);
  frame.morphWeights = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  AnimationInstance* instance =
      Build(frame, std::vector<bool>(Channels, true),
            {"face|smile", "|blink", "face|smile|wide", "head||blink", "smile", "face|frown"}, {"smile", "blink"});
  ASSERT_NE(instance, nullptr);
  auto* set = static_cast<MorphWeightSet*>(model_->NodeAt(Channels)->FindAttachment(MorphWeightSet::GetTypeKey()));
  ASSERT_NE(set, nullptr);
  std::vector<int32_t> channels;
  for (int32_t i = 0; i < set->channels.count; ++i) channels.push_back(ArrayAt<int32_t>(set->channels, i));
  // Channels 0 and 2 have "smile" as second part, and channel 3 has "blink" once the empty part is
  // skipped. "|blink" and "smile" have a single part and so no second one, and "frown" is not a
  // target.
  EXPECT_EQ(channels, (std::vector<int32_t>{0, 2, 3}));
  manager_.DestroyInstance(instance);
}

// Two instances on one model share the morph node's weight set: the first
// to go leaves it for the other, the last takes it off the node.
TEST_F(PoseTest, TheMorphWeightSetStaysUntilTheLastInstanceOfTheModelGoes) {
  AnimFrameDesc frame = animtest::Frame(Channels);
  frame.morphWeights = {0.25f, 0.75f};
  AnimationInstance* first = Build(frame, std::vector<bool>(Channels, true));
  ASSERT_NE(first, nullptr);
  AnimationInstance* second = Create("posed", model_.get());
  ASSERT_NE(second, nullptr);
  const void* key = MorphWeightSet::GetTypeKey();
  auto* set = static_cast<MorphWeightSet*>(model_->NodeAt(Channels)->FindAttachment(key));
  ASSERT_NE(set, nullptr);
  manager_.DestroyInstance(first);
  EXPECT_EQ(model_->NodeAt(Channels)->FindAttachment(key), set) << "the second instance still uses it";
  // Stepping after the first instance has gone shows that the shared set is still being written,
  // and not merely still attached.
  Step(second);
  ASSERT_EQ(set->values.count, 2);
  EXPECT_EQ(ArrayAt<float>(set->values, 1), 0.75f);
  manager_.DestroyInstance(second);
  EXPECT_EQ(model_->NodeAt(Channels)->FindAttachment(key), nullptr);
}

TEST_F(AnimationInstanceTest, TagRecordsAndActiveEntriesFollowTheSteps) {
  AnimationDefinitionDesc desc = StandardDefinition();
  AnimLayerDesc& base = desc.layers[0];
  // Thirteen frames, 0 to 12: the last has to be empty so that the persistent entry of frames 10
  // and 11 can be seen to end.
  base.frames.assign(13, animtest::Frame(4));
  base.frames[1].events = {6, 6};                     // walk: step and land, twice
  // The first two share the pair 3, 4 and are merged, with weights 0.5 + 0.25 = 0.75. The third
  // has a different pair, so two entries remain.
  base.frames[1].weighted = {{3, 4, 0.5f}, {3, 4, 0.25f}, {5, 6, 1.0f}};
  base.frames[10].persistent = {{8, 9, 100, 200}};
  base.frames[11].persistent = {{8, 9, 101, 201}};
  WriteAsset("walker", desc);
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  Step(instance, 0.0f);  // the first step restarts at frame 0; its counter is 2 (after the restart)
  // Frame n is sampled at time n; the step counter runs one ahead of time.
  Step(instance, 1.0f);
  EXPECT_TRUE(instance->IsTagActiveAt(1));
  // Node 6 fired twice in this step with weight 1 each time, so the sum is 2 while minimum and
  // maximum both stay at 1.
  EXPECT_EQ(ArrayAt<TagRecord>(instance->tags, 1).stepSum, 2.0f);
  EXPECT_EQ(ArrayAt<TagRecord>(instance->tags, 1).minimum, 1.0f);
  EXPECT_EQ(ArrayAt<TagRecord>(instance->tags, 1).maximum, 1.0f);
  ASSERT_EQ(instance->GetActiveEntries().count, 2);
  EXPECT_EQ(ArrayAt<ActiveEntry>(instance->GetActiveEntries(), 0).Weight(), 0.75f);
  Step(instance, 1.0f);
  EXPECT_FALSE(instance->IsTagActiveAt(1));
  // The change is this step's sum less the one before: 0 - 2 = -2.
  EXPECT_EQ(instance->GetTagChangeAt(1), -2.0f);
  EXPECT_EQ(instance->GetActiveEntries().count, 0);

  // Times 0, 1 and 2 are done, so eight more steps end at time 10, the first frame with the
  // persistent entry.
  for (int i = 3; i <= 10; ++i) Step(instance, 1.0f);
  const int32_t first = static_cast<int32_t>(AnimationGraphRuntime::GetStepCounter(instance->runtime));
  ASSERT_EQ(instance->persistentEntries.count, 1);
  Step(instance, 1.0f);
  ASSERT_EQ(instance->persistentEntries.count, 1);
  // A reference into the array, so it must not be read after the next step, which removes the
  // entry.
  const ActiveEntry& kept = ArrayAt<ActiveEntry>(instance->persistentEntries, 0);
  EXPECT_EQ(kept.firstSeen, first);
  // Frame 11 brings the same pair 8, 9 with new numbers. The entry is recognised by that pair and
  // updated in place: firstSeen stays, while lastSeen, value and extra move on.
  EXPECT_EQ(kept.lastSeen, first + 1);
  EXPECT_EQ(kept.value, 201u);
  EXPECT_EQ(kept.extra, 101);
  ASSERT_EQ(instance->GetActiveEntries().count, 1);
  Step(instance, 1.0f);
  // Frame 12 no longer carries the pair, so the entry goes in the first step that does not see it.
  EXPECT_EQ(instance->persistentEntries.count, 0);
  EXPECT_EQ(instance->GetActiveEntries().count, 0);
  manager_.DestroyInstance(instance);
}

TEST_F(AnimationInstanceTest, RootMotionTurnsAboutTheVerticalOnly) {
  AnimationDefinitionDesc desc = StandardDefinition();
  desc.layers[0].frames.assign(3, animtest::Frame(4));
  const float s = 0.7071068f;
  const float tilt[4] = {s, 0, 0, s};  // x, y, z, w: a pure tilt
  const float turn[4] = {0, s, 0, s};
  std::memcpy(desc.layers[0].frames[1].rootRotation, tilt, 16);
  std::memcpy(desc.layers[0].frames[2].rootRotation, turn, 16);
  desc.layers[0].frames[2].rootTranslation[2] = 0.5f;
  WriteAsset("walker", desc);
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  // The first step restarts at frame 0, so the two steps of one second after it land exactly on
  // frames 1 and 2.
  Step(instance, 0.0f);
  Step(instance, 1.0f);
  RootTransform motion = instance->GetRootMotion();
  // Rotations come out as w, x, y, z although the frame stores x, y, z, w. A tilt about x holds no
  // turn about the vertical, so the identity remains.
  EXPECT_EQ(motion.rotation[0], 1.0f);
  EXPECT_EQ(motion.rotation[1], 0.0f);
  EXPECT_EQ(motion.rotation[3], 0.0f);
  Step(instance, 1.0f);
  motion = instance->GetRootMotion();
  // The turn is about y, the vertical axis, so it passes through whole: w at index 0 and y at
  // index 2 are both 0.7071.
  EXPECT_NEAR(motion.rotation[0], s, 1e-6f);
  EXPECT_NEAR(motion.rotation[2], s, 1e-6f);
  EXPECT_EQ(motion.position[2], 0.5f);
  manager_.DestroyInstance(instance);
}

TEST_F(AnimationInstanceTest, RootTransformHandOverIsLimitedBySpeed) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  const float savedDelta = FrameDeltaTime;
  // A frame time of 0.5 with the default limit of 2 units per second allows 1 unit of movement per
  // hand-over, the figure behind the expected values.
  FrameDeltaTime = 0.5f;
  struct Case {
    float target;
    bool teleport;
    float previousX;  // the first of the two transforms handed over
    float limit = 2.0f;
  };
  // From the runtime's root at 0: a jump of 10 ends 1 unit behind; a move
  // of 0.5 keeps the current root; a teleport hands the same twice. A limit
  // below 0 or not a number implies no motion; an infinite one keeps the
  // current root.
  const float inf = INFINITY;
  // The cases form a chain, each starting from the target of the one before: 0 to 10 exceeds 1
  // unit, so the previous x becomes 9, and 10 to 10.5 does not, so it stays 10. The last starts
  // from 7, and its infinite limit leaves 7 as the previous x. Reordering them changes the
  // expected numbers.
  const Case cases[] = {{10.0f, false, 9.0f},          {10.5f, false, 10.0f},
                        {-3.0f, true, -3.0f},          {2.0f, false, 2.0f, -inf},
                        {5.0f, false, 5.0f, -1.0f},    {7.0f, false, 7.0f, std::nanf("")},
                        {9.0f, false, 7.0f, inf}};
  for (const Case& c : cases) {
    RootTransform t;
    t.position[0] = c.target;
    instance->SetRootTransform(t, c.limit, c.teleport);
    const std::vector<float>& pushed = AnimationGraphRuntime::PushedRootTransforms(instance->runtime);
    // Two matrices of 16 floats are pushed, the previous transform and then the target, with the x
    // of each translation at offset 12.
    ASSERT_EQ(pushed.size(), 32u) << c.target;
    EXPECT_FLOAT_EQ(pushed[12], c.previousX) << c.target;
    EXPECT_FLOAT_EQ(pushed[16 + 12], c.target) << c.target;
    float root[3];
    instance->GetRootPosition(root);
    // The root ends on the target in every case; the limit affects just the previous transform,
    // from which the motion is derived.
    EXPECT_FLOAT_EQ(root[0], c.target);
  }
  FrameDeltaTime = savedDelta;
  manager_.DestroyInstance(instance);
}

TEST_F(AnimationInstanceTest, SlotValuesOfAnInstanceAndOfABareRuntimeInstance) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  ParameterRef speed, aim;
  speed.SetName("speed");
  aim.SetName("aim");
  const uint16_t floatSlot = instance->ResolveParameter(&speed, ParameterKind::Float);
  const uint16_t vectorSlot = instance->ResolveParameter(&aim, ParameterKind::Vector);
  ASSERT_NE(floatSlot, InvalidParameterIndex);
  ASSERT_NE(vectorSlot, InvalidParameterIndex);
  AnimRuntimeInstance* runtime = instance->runtime;

  // The bare runtime's float pair shares the instance's storage; the slot
  // 0xffff writes nothing and answers the default, and a value of no
  // number keeps the slot's value.
  SetRuntimeFloatAt(runtime, floatSlot, 1.5f);
  float read = 0.0f;
  ASSERT_TRUE(instance->GetFloatAt(floatSlot, &read));
  EXPECT_EQ(read, 1.5f);
  SetRuntimeFloatAt(runtime, floatSlot, std::nanf(""));
  SetRuntimeFloatAt(runtime, 0xffff, 9.0f);
  EXPECT_EQ(GetRuntimeFloatAt(runtime, floatSlot), 1.5f);
  EXPECT_EQ(GetRuntimeFloatAt(runtime, 0xffff), DefaultFloatValue);

  // Rotations go in and out as w, x, y, z and are stored x, y, z, w.
  const float wxyz[4] = {0.5f, 0.1f, 0.2f, 0.3f};
  // The vector slot has room for four floats, so a rotation can be stored in a slot that was
  // resolved as a vector.
  instance->SetRotationAt(vectorSlot, wxyz);
  const auto* stored = static_cast<const float*>(AnimationGraphRuntime::GetParameterValue(runtime, vectorSlot));
  const float xyzw[4] = {0.1f, 0.2f, 0.3f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stored[i], xyzw[i]) << i;
  float back[4] = {9, 9, 9, 9};
  ASSERT_TRUE(instance->GetRotationAt(vectorSlot, back));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], wxyz[i]) << i;
  float untouched[4] = {9, 9, 9, 9};
  // On failure the output is left alone, unlike the vector read by ParameterRef, which fills in a
  // default. The nines make that visible.
  EXPECT_FALSE(instance->GetRotationAt(0xffff, untouched));
  EXPECT_EQ(untouched[0], 9.0f);

  // The instance's trigger skips -1; the bare runtime's posts it as it is.
  instance->PostTrigger(-1);
  instance->PostTrigger(3);
  PostRuntimeTrigger(runtime, -1);
  // One -1 was sent along each path, and the single one in the list stands behind 3, so it came
  // from the bare runtime.
  EXPECT_EQ(AnimationGraphRuntime::PostedTriggers(runtime), (std::vector<int32_t>{3, -1}));
  manager_.DestroyInstance(instance);
}

TEST_F(AnimationInstanceTest, RagdollPartsNameTheirNodesThroughTheFirstLayersChannels) {
  WriteAsset("walker", StandardDefinition());
  // Layer 0's channels: hip, knee, one the model lacks, one it excludes.
  std::unique_ptr<ModelInstance> model(MakeModel({"hip", "knee", "toe"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  SceneNodeTree tree;
  // The third argument is the parent's index: "knee" hangs under "hip" and "toe" under "knee",
  // which gives the search below a chain to climb.
  tree.Add("hip", 1, -1, Float3{});
  tree.Add("knee", 2, 0, Float3{});
  tree.Add("toe", 3, 1, Float3{});
  EXPECT_EQ(instance->FindBodyIndex(tree, tree.At(2)), -1);  // no binding yet

  auto* binding = new RagdollBinding();
  // Plain ints stand in for bodies because only their addresses are needed to tell the parts
  // apart.
  int bodies[4];
  // The last number of each part is a channel of layer 0, and the node is found through that
  // channel's entry in the map, not through the part's name.
  const RagdollBinding::Part parts[4] = {{&bodies[0], 0, "pelvis", 0},
                                         {&bodies[1], 0, nullptr, 1},
                                         {&bodies[2], 0, "lost", 2},  // a channel the model lacks
                                         {&bodies[3], 0, "far", 9}};  // outside the channel map
  for (const RagdollBinding::Part& part : parts) binding->parts.Grow(ElementWordOf<RagdollBinding::Part>(), &part);
  instance->SetRagdollBinding(binding);
  EXPECT_EQ(AnimationGraphRuntime::GetRagdollBinding(instance->runtime), binding);

  struct Case {
    int32_t part;
    const char* name;
    int64_t length;
    int32_t node;
  };
  // The length tells two empty names apart: a part without a name gives -1, while a part number
  // outside 0 to 3 gives 0.
  const Case cases[] = {{0, "pelvis", -1, 0}, {1, "", -1, 1}, {2, "lost", -1, -1},
                        {3, "far", -1, -1},   {4, "", 0, -1},   {-1, "", 0, -1}};
  for (const Case& c : cases) {
    const TextRef name = instance->GetBodyName(c.part);
    EXPECT_STREQ(name.characters, c.name) << c.part;
    EXPECT_EQ(name.length, c.length) << c.part;
    EXPECT_EQ(instance->GetBodyNode(c.part), c.node) << c.part;
  }
  // The toe has no part: its parent's counts.
  EXPECT_EQ(instance->FindBodyIndex(tree, tree.At(2)), 1);
  EXPECT_EQ(instance->FindBodyIndex(tree, tree.At(0)), 0);
  EXPECT_EQ(instance->FindBodyIndex(tree, nullptr), -1);
  manager_.DestroyInstance(instance);
}

// Part 0's body counts as there once it is in a physics world, and as
// resting only while the bodies drive the instance and the engine let it
// come to rest.
TEST_F(AnimationInstanceTest, TheFirstPartsBodyIsThereInAWorldAndRestsOnlyUnderPhysics) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  auto* binding = new RagdollBinding();
  instance->SetRagdollBinding(binding);
  // State 1 is the one in which the bodies drive the instance, set early so that the empty parts
  // list is the sole reason for both answers.
  AnimationGraphRuntime::SetPhysicsState(instance->runtime, 1);
  EXPECT_FALSE(instance->HasFirstBody());  // no parts
  EXPECT_FALSE(instance->IsFirstBodyResting());

  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::BodyDesc desc;
  desc.shape = new phx::SphereShape(0.1f);
  auto* body = new phx::Body(desc);
  // The body holds its own reference to the shape, so the one from creating it can be dropped
  // here.
  desc.shape->RemoveReference();
  const RagdollBinding::Part part{body, 0};
  binding->parts.Grow(ElementWordOf<RagdollBinding::Part>(), &part);
  EXPECT_FALSE(instance->HasFirstBody()) << "a body outside any world";
  world.AddBody(body, 1);
  EXPECT_TRUE(instance->HasFirstBody());

  struct Case {
    int32_t physicsState;
    bool active;
    bool resting;
  };
  // Of the four cases only an inactive body under state 1 rests. The last two keep the body
  // inactive, which shows that the state alone rules them out.
  const Case cases[] = {{1, true, false}, {1, false, true}, {0, false, false}, {2, false, false}};
  for (const Case& c : cases) {
    AnimationGraphRuntime::SetPhysicsState(instance->runtime, c.physicsState);
    if (c.active) {
      body->Activate();
    } else {
      body->Deactivate();
    }
    EXPECT_EQ(instance->IsFirstBodyResting(), c.resting) << c.physicsState << " " << c.active;
  }
  // A part may exist without a body, so its pointer has to be tested as well as the number of
  // parts.
  ArrayAt<RagdollBinding::Part>(binding->parts, 0).body = nullptr;
  AnimationGraphRuntime::SetPhysicsState(instance->runtime, 1);
  EXPECT_FALSE(instance->HasFirstBody());
  EXPECT_FALSE(instance->IsFirstBodyResting());
  world.RemoveBody(body);
  body->RemoveReference();
  manager_.DestroyInstance(instance);
}

// Counts the contacts it hears and ignores their details, since the test asks only whether they
// arrive.
struct CountingContacts final : BodyContactListener {
  void OnContact(phx::Body*, const Float3&, const Float3&, float) override { ++contacts; }
  int contacts = 0;
};

// The body listener joins the contacts of part 0's body, which then names
// the model as its owner, and leaves them again; without parts nothing is
// attached.
TEST_F(AnimationInstanceTest, TheBodyListenerHearsTheFirstPartsContactsUntilDetached) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  auto* binding = new RagdollBinding();
  instance->SetRagdollBinding(binding);
  CountingContacts listener;
  instance->AttachBodyListener(&listener);
  EXPECT_EQ(instance->bodyListenerAttached, 0) << "no parts";

  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::BodyDesc desc;
  desc.shape = new phx::SphereShape(0.1f);
  auto* body = new phx::Body(desc);
  desc.shape->RemoveReference();
  world.AddBody(body, 1);
  const RagdollBinding::Part part{body, 0};
  // The part joins through the binding pointer after the binding was set; the instance looks at
  // the parts when asked and keeps no earlier copy.
  binding->parts.Grow(ElementWordOf<RagdollBinding::Part>(), &part);
  // Detaching from a body nobody listens to makes it no hub.
  instance->DetachBodyListener(&listener);
  // Detaching looks for an existing hub and must not create one, or bodies nobody listens to would
  // collect hubs.
  EXPECT_EQ(BodyEventHub::Find(body), nullptr);

  instance->AttachBodyListener(&listener);
  EXPECT_EQ(instance->bodyListenerAttached, 1);
  BodyEventHub* hub = BodyEventHub::Find(body);
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub->OwnerModel(), model.get());
  // The contact is passed to the hub by hand, so no collision has to be simulated.
  hub->contacts.Forward(nullptr, Float3{}, Float3{0, 1, 0}, 2.0f);
  EXPECT_EQ(listener.contacts, 1);

  instance->DetachBodyListener(&listener);
  EXPECT_EQ(instance->bodyListenerAttached, 0);
  // The hub is used again after its last listener has left, so it must outlive the detaching. The
  // count staying at 1 shows that the listener itself was removed.
  hub->contacts.Forward(nullptr, Float3{}, Float3{0, 1, 0}, 2.0f);
  EXPECT_EQ(listener.contacts, 1);
  EXPECT_TRUE(body->ContactListeners().empty()) << "the last listener takes the hub off the body's contacts";
  world.RemoveBody(body);
  body->RemoveReference();
  manager_.DestroyInstance(instance);
}

// Counts calls made before the physics step; the call after it is left empty because the test does
// not look at it.
struct CountingController final : AnimationStepObject {
  void PreStep(float) override { ++pre; }
  void PostStep(float) override {}
  int pre = 0;
};

// The runtime instance's physics controller joins the frame's step list and
// is run before the physics step; an instance without one adds nothing.
TEST_F(AnimationInstanceTest, ThePhysicsControllerJoinsTheStepList) {
  WriteAsset("walker", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("walker", model.get());
  ASSERT_NE(instance, nullptr);
  // The list may already hold entries from elsewhere, so the test compares with its last index
  // before queuing and not with a fixed number.
  const int32_t before = GetStepObjectLastIndex();
  instance->QueuePhysicsController();
  EXPECT_EQ(GetStepObjectLastIndex(), before);
  CountingController controller;
  AnimationGraphRuntime::SetPhysicsController(instance->runtime, &controller);
  instance->QueuePhysicsController();
  EXPECT_EQ(GetStepObjectLastIndex(), before + 1);

  PhysicsRuntime& physics = GetPhysicsRuntime();
  phx::World* savedWorld = physics.primaryWorld;
  int fakeWorld = 0;  // the hooks only test that a world is there
  physics.primaryWorld = reinterpret_cast<phx::World*>(&fakeWorld);
  AnimationPhysicsBridge* bridge = GetAnimationPhysicsBridge();
  // The bridge may be null and outlives the test, so its step time is kept and put back.
  const float savedStepTime = bridge != nullptr ? bridge->stepTime : 0.0f;
  // Called in the order of a real frame, before the physics step and then after it, without a
  // physics step in between.
  BeforePhysicsStep(0.1f);
  PhysicsStepFinished(0.1f);
  // fakeWorld is a local and not a real world, so the pointer to it must not stay behind.
  physics.primaryWorld = savedWorld;
  if (bridge != nullptr) bridge->stepTime = savedStepTime;
  EXPECT_EQ(controller.pre, 1);
  // The controller is a local too, so the runtime has to let go of it before the instance is
  // destroyed.
  AnimationGraphRuntime::SetPhysicsController(instance->runtime, nullptr);
  manager_.DestroyInstance(instance);
}

// Needs no model or asset, so the instance is built directly on the stack without the manager. The
// parts form a chain 0-1-2-3 in which joint i links parts i and i + 1.
TEST(RagdollMarks, AChainCutBetweenTwoPartsMarksTheFarSide) {
  AnimationInstance instance;
  auto* binding = new RagdollBinding();
  int bodies[4];
  for (int i = 0; i < 4; ++i) {
    const RagdollBinding::Part part{&bodies[i], 0};
    binding->parts.Grow(ElementWordOf<RagdollBinding::Part>(), &part);
  }
  for (int i = 0; i < 3; ++i) {
    const RagdollBinding::Joint joint{i, i + 1};
    binding->joints.Grow(ElementWordOf<RagdollBinding::Joint>(), &joint);
  }
  // This joint touches part 2, on the side to be marked, so a walk along the joints meets it and
  // has to skip part 7 instead of indexing with it.
  const RagdollBinding::Joint stray{7, 2};  // a part index that names no part
  binding->joints.Grow(ElementWordOf<RagdollBinding::Joint>(), &stray);
  instance.SetRagdollBinding(binding);
  EXPECT_EQ(instance.GetBodyCount(), 4);
  EXPECT_EQ(instance.GetBody(4), nullptr);
  // Finds the joint between the two bodies, here joint 1, although they are given in the reverse
  // of its own order. The marks then spread from the first body, away from the second: parts 2 and
  // 3 are marked, 0 and 1 are not.
  instance.MarkBodiesFromJoint(&bodies[2], &bodies[1]);
  EXPECT_EQ(binding->jointIndex, 1);
  const uint8_t expected[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ArrayAt<RagdollBinding::Part>(binding->parts, i).mark, expected[i]) << i;
}

}  // namespace
}  // namespace engine
