#include "gameobjects/components/node_timing.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/scene/model_instance.h"
#include "gameobjects/components/mesh_polylines.h"
#include "gameobjects/world/world_manager.h"

namespace engine {
namespace {

class NodeTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneClock = 10.0f;
    model_.Name() = EngineString("timed");
    SceneNodeTree& tree = model_.Nodes();
    root_ = tree.Add("root", 1, -1, Float3{});
    arm_ = tree.Add("arm", 2, root_, Float3{});
    hand_ = tree.Add("hand", 3, arm_, Float3{});
    other_ = tree.Add("other", 4, root_, Float3{});
    // Two records: the arm's subtree, and one without a node.
    EngineArray* list = NodeRecordTable().GetOrAdd(EngineString("timed"));
    NodeTimingRecord arm;
    arm.nodeIndex = static_cast<int16_t>(arm_);
    arm.values[0] = -3;
    arm.scaled[0] = 512;
    arm.settings.enabled = true;
    arm.settings.hasRange = true;
    arm.settings.rangeStart = 2.0f;
    arm.settings.rangeEnd = 5.0f;
    arm.settings.integer = 7;
    arm.settings.r = 1.0f;
    arm.settings.s = 1.0f;  // equal: no ratio rather than a division by zero
    NodeTimingRecord none;
    list->Grow(NamedRecordTable<NodeTimingRecord>::RecordWord, &arm);
    list->Grow(NamedRecordTable<NodeTimingRecord>::RecordWord, &none);
  }
  void TearDown() override {
    NodeRecordTable().Clear();
    SceneClock = 0.0f;
  }
  SceneNode* Node(int32_t index) { return model_.Nodes().At(index); }
  bool Done(int32_t index) { return (Node(index)->flagsB & NodeTimingComponent::CycleDoneFlag) != 0; }
  const NodeTimeStamp* Stamp(int32_t index) {
    NodeAttributeBlock* block = model_.Nodes().GetNodeAt(index, false);
    return block != nullptr ? block->Find<NodeTimeStamp>() : nullptr;
  }

  ModelInstance model_;
  int32_t root_ = 0, arm_ = 0, hand_ = 0, other_ = 0;
};

TEST_F(NodeTimingTest, SetupMapsTheRecordSubtreesAndFillsTheirOutputs) {
  auto* component = new NodeTimingComponent;
  component->Setup(&model_);
  ASSERT_EQ(component->RecordCount(), 2);
  EXPECT_EQ(component->GetNodeRecord(Node(hand_)), component->RecordAt(0));
  EXPECT_EQ(component->GetNodeRecord(Node(other_)), nullptr);
  EXPECT_NE(Node(other_)->flagsB & NodeTimingComponent::UncoveredFlag, 0u);
  EXPECT_EQ(Node(hand_)->flagsB & NodeTimingComponent::UncoveredFlag, 0u);
  EXPECT_EQ(Node(hand_)->flagsC & NodeTimingComponent::SettingsOffFlag, 0u);
  int32_t kind = 0;
  const NodeTimingOutput* out = component->GetNodeOutput(Node(arm_), &kind);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(kind, 8);
  EXPECT_FLOAT_EQ(out->start, 2.0f);
  EXPECT_FLOAT_EQ(out->range, 3.0f);
  EXPECT_FLOAT_EQ(out->values[0], -3.0f);
  EXPECT_FLOAT_EQ(out->scaled[0], 2.0f);
  EXPECT_EQ(out->groupWords[0], 7u);
  EXPECT_EQ(out->groups[2][1], 0.0f);
  EXPECT_EQ(component->OutputAt(1)->kind, 0);  // the record without a node stays unfilled
  // Its destruction empties the table: a later set-up finds no records.
  delete component;
  NodeTimingComponent later;
  later.Setup(&model_);
  EXPECT_EQ(later.RecordCount(), 0);
}

TEST_F(NodeTimingTest, TheCycleFinishesOnlyOnceTheClockHasPassedTheTimeout) {
  NodeTimingComponent component;
  component.Setup(&model_);
  component.duration = 1.0f;
  // Stop before Start: the stamps are made and the timeout armed.
  component.Stop();
  ASSERT_NE(Stamp(hand_), nullptr);
  EXPECT_FLOAT_EQ(Stamp(hand_)->end, 10.0f + NodeTimingComponent::StopSpan);
  EXPECT_EQ(Stamp(other_), nullptr);
  EXPECT_FLOAT_EQ(component.timeout, 10.0f + NodeTimingComponent::StopSpan + 2.0f);
  SceneClock = component.timeout;
  component.CheckTimeout();
  EXPECT_FALSE(Done(arm_));  // equal is not past
  SceneClock += 0.25f;
  component.CheckTimeout();
  EXPECT_TRUE(Done(arm_));
  EXPECT_TRUE(Done(hand_));
  EXPECT_FALSE(Done(other_));
  EXPECT_EQ(component.timeout, -1.0f);
  component.Start();
  EXPECT_FALSE(Done(hand_));
  EXPECT_FLOAT_EQ(Stamp(hand_)->start, SceneClock);
  EXPECT_FLOAT_EQ(Stamp(hand_)->end, SceneClock + NodeTimingComponent::StartSpan);
  component.Finish();
  component.Reset();
  EXPECT_FALSE(Done(arm_));
}

TEST_F(NodeTimingTest, TheLiveListChecksActivatedComponentsAndDropsGoneOnes) {
  const int32_t before = LiveNodeTimingEntryCount();
  auto* kept = new NodeTimingComponent;
  auto* gone = new NodeTimingComponent;
  kept->Activate();
  kept->Activate();  // twice: two entries, one finish
  gone->Activate();
  EXPECT_EQ(LiveNodeTimingEntryCount(), before + 3);
  kept->Setup(&model_);
  delete gone;  // empties the table, not the records kept has taken
  kept->Stop();
  SceneClock = kept->timeout + 1.0f;
  CheckLiveNodeTimingComponents();
  EXPECT_EQ(kept->timeout, -1.0f);
  EXPECT_TRUE(Done(hand_));
  EXPECT_EQ(LiveNodeTimingEntryCount(), 2);
  delete kept;
  CheckLiveNodeTimingComponents();
  EXPECT_EQ(LiveNodeTimingEntryCount(), 0);
}

TEST(NodeTimingPointImageTest, PointImagesNormaliseIntoTheBoundsAndRefuseWhatTheyCannotTime) {
  LineMeshPart mesh;
  mesh.positions = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {1, 0, 0}};
  mesh.texCoords = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
  U32EntryMap lines;
  ExtractMeshPolylines(PolylineNode{&mesh, 0}, nullptr, &lines);
  PointImage image;
  ASSERT_TRUE(BuildPointImage(lines, 2.0f, &image));
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_FLOAT_EQ(image.duration, 3.0f);  // 3 points x segment 2 / speed 2
  EXPECT_FLOAT_EQ(image.texels[2 * 3 + 0], 1.0f);
  EXPECT_FLOAT_EQ(image.texels[3 * 3 + 0], 0.25f);
  EXPECT_FLOAT_EQ(image.texels[1 * 3 + 1], 0.0f);  // no extent in y: counted as 1
  for (float speed : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    ASSERT_TRUE(BuildPointImage(lines, speed, &image));
    EXPECT_EQ(image.duration, 0.0f) << speed;
  }
  U32EntryMap wide;
  LineMeshPart many;
  for (int32_t i = 0; i <= MaxPointImageSide; ++i) {
    many.positions.push_back(Float3{static_cast<float>(i), 0, 0});
    many.texCoords.push_back(Float2{static_cast<float>(i), 0});
  }
  ExtractMeshPolylines(PolylineNode{&many, 0}, nullptr, &wide);
  EXPECT_FALSE(BuildPointImage(wide, 1.0f, &image));
  U32EntryMap empty;
  EXPECT_FALSE(BuildPointImage(empty, 1.0f, &image));
}

}  // namespace
}  // namespace engine
