#include "gameobjects/components/node_timing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/scene/model_instance.h"
#include "core/scene/node_output_sources.h"
#include "core/startup/named_handlers.h"
#include "engine/hook_directory.h"
#include "gameobjects/bones/bone_collider.h"
#include "gameobjects/components/mesh_polylines.h"
#include "gameobjects/world/world_manager.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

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
    ClearNodeRenderObjects();
    SceneClock = 0.0f;
  }
  NodeTimingRecord& TableRecord(int32_t index) {
    return ArrayAt<NodeTimingRecord>(*NodeRecordTable().GetOrAdd(EngineString("timed")), index);
  }
  template <class T>
  T* Attribute(int32_t index) {
    NodeAttributeBlock* block = model_.Nodes().GetNodeAt(index, false);
    return block != nullptr ? block->Find<T>() : nullptr;
  }
  float RenderParameter(int32_t index) {
    const NodeRenderState* state = Attribute<NodeRenderState>(index);
    return state != nullptr ? state->parameters[NodeRenderState::SettingsParameter] : -1.0f;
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
  // A node outside the root's subtree is none of the model's to mark.
  const int32_t loose = model_.Nodes().Add("loose", 5, -1, Float3{});
  auto* component = new NodeTimingComponent;
  component->Setup(&model_);
  EXPECT_EQ(Node(loose)->flagsB & NodeTimingComponent::UncoveredFlag, 0u);
  ASSERT_EQ(component->RecordCount(), 2);
  EXPECT_EQ(component->GetNodeRecord(Node(hand_)), component->RecordAt(0));
  EXPECT_EQ(component->GetNodeRecord(Node(other_)), nullptr);
  // Back from a record to its node and its place; a record not its own
  // (the table's, which it copied) or one without a node gives none.
  EXPECT_EQ(component->GetRecordNode(component->RecordAt(0)), Node(arm_));
  EXPECT_EQ(component->GetRecordNode(component->RecordAt(1)), nullptr);
  EXPECT_EQ(component->RecordIndex(component->RecordAt(1)), 1);
  EXPECT_EQ(component->RecordIndex(&TableRecord(0)), -1);
  EXPECT_EQ(component->GetRecordNode(&TableRecord(0)), nullptr);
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

TEST_F(NodeTimingTest, SetupBoundsTheModelByItsNodesAndFinishesItWherePlaced) {
  // The nodes' boxes in the model's space: each node placed by its local
  // matrices up through its parents, whatever the model's placement.
  struct Case {
    const char* what;
    std::vector<Float3> armTriangles;
    std::vector<Float3> otherTriangles;
    bool bounded;
    Float3 centre;
    Float3 extent;
  };
  const Case cases[] = {
      {"no node has triangles: the bounds stay", {}, {}, false, {7, 7, 7}, {1, 1, 1}},
      // The arm sits at x 1 (root 1 + arm 0): its corners span x 0..2.
      {"one node", {{-1, 0, 0}, {1, 2, 0}, {0, 0, 4}}, {}, true, {1, 1, 2}, {1, 1, 2}},
      // The other node sits at z -3 (root 1, other (0, 0, -3)).
      {"two nodes' union", {{-1, 0, 0}, {1, 2, 0}, {0, 0, 4}}, {{0, 0, -1}, {0, 0, 0}, {0, 0, 0}}, true,
       {1, 1, 0}, {1, 1, 4}},
  };
  Node(root_)->local = Matrix4::Translation(Float3{1, 0, 0});
  Node(other_)->local = Matrix4::Translation(Float3{0, 0, -3});
  for (const Case& c : cases) {
    Node(arm_)->meshTriangles = c.armTriangles;
    Node(other_)->meshTriangles = c.otherTriangles;
    model_.SetBounds(ModelInstance::Bounds{Float3{7, 7, 7}, Float3{1, 1, 1}});
    model_.SetWorldMatrix(Matrix4::Translation(Float3{100, 50, 0}));
    model_.flagsB = ModelInstance::RenderSwitch0;
    const int32_t rebuilds = model_.renderRebuilds;
    NodeTimingComponent component;
    component.Setup(&model_);
    EXPECT_FLOAT_EQ(model_.worldBounds.position.x, c.centre.x) << c.what;
    EXPECT_FLOAT_EQ(model_.worldBounds.position.y, c.centre.y) << c.what;
    EXPECT_FLOAT_EQ(model_.worldBounds.position.z, c.centre.z) << c.what;
    EXPECT_FLOAT_EQ(model_.worldBounds.extent.x, c.extent.x) << c.what;
    EXPECT_FLOAT_EQ(model_.worldBounds.extent.y, c.extent.y) << c.what;
    EXPECT_FLOAT_EQ(model_.worldBounds.extent.z, c.extent.z) << c.what;
    // Finished: flag word B gains the three (and keeps what it had), the
    // placement stays where the model was placed (the nodes follow), the
    // render side is rebuilt once and the root node carries the marker.
    EXPECT_EQ(model_.flagsB, ModelInstance::RenderSwitch0 | 0x200000u | 0x2000u | 0x4000u) << c.what;
    EXPECT_EQ(model_.flagsA, 0u) << c.what;
    EXPECT_TRUE(model_.WorldMatrix().NearlyEquals(Matrix4::Translation(Float3{100, 50, 0}), 1e-6f)) << c.what;
    EXPECT_FLOAT_EQ(Node(other_)->world.GetTranslation().z, -3.0f) << c.what;
    EXPECT_FLOAT_EQ(Node(other_)->world.GetTranslation().x, 101.0f) << c.what;
    EXPECT_EQ(model_.renderRebuilds, rebuilds + 1) << c.what;
    ASSERT_NE(model_.Nodes().GetNodeAt(root_, false), nullptr);
    EXPECT_NE(model_.Nodes().GetNodeAt(root_, false)->Find<NodeMarkerAttribute>(), nullptr) << c.what;
    ModelInstance::Bounds again;
    EXPECT_EQ(UnionNodeBounds(model_, &again), c.bounded) << c.what;
  }
}

TEST_F(NodeTimingTest, TheRenderSideStartsOnceOverEveryActivation) {
  auto* first = new NodeTimingComponent;
  auto* second = new NodeTimingComponent;
  first->Activate();
  EXPECT_TRUE(NodeRenderSideStarted());
  EXPECT_GE(NodeTimeStamp::StaticTypeId(), 0);
  // A later activation starts nothing again: the shared objects taken away
  // are not made anew (the unowned component sets up nothing).
  ClearNodeRenderObjects();
  second->Activate();
  first->Activate();
  EXPECT_EQ(NodeRenderObjectCount(), 0);
  EXPECT_TRUE(NodeRenderSideStarted());
  delete first;
  delete second;
  CheckLiveNodeTimingComponents();
}

TEST_F(NodeTimingTest, TheModuleGivesTheEngineItsReadsAndTakesThemBackAtShutdown) {
  const char* const slots[] = {"NodeOutputSource", "NodeClockSource", "NodeValue16Source"};
  for (const char* name : slots) ASSERT_NE(FindHookSlot(name), nullptr) << name;
  ASSERT_TRUE(InitNodeTimingModule(true));
  ASSERT_TRUE(InitNodeTimingModule(true));  // a second start-up registers nothing twice
  for (const char* name : slots) EXPECT_TRUE(FindHookSlot(name)->installed()) << name;
  NamedHandler* handler = NamedHandlerRegistry::Find(NodeTimingHandlerName);
  EXPECT_NE(handler, nullptr);
  // A headless process sets nothing up on activation and lists nothing.
  const int32_t listed = LiveNodeTimingEntryCount();
  NodeTimingComponent headless;
  headless.Activate();
  EXPECT_EQ(LiveNodeTimingEntryCount(), listed);
  EXPECT_EQ(headless.Model(), nullptr);
  ASSERT_TRUE(InitNodeTimingModule(false));

  // An activated component answers for the nodes of its model's tree.
  auto* component = new NodeTimingComponent;
  component->Activate();
  EXPECT_EQ(LiveNodeTimingEntryCount(), listed + 1);
  component->Setup(&model_);
  int32_t kind = -1;
  EXPECT_EQ(ReadNodeOutput(Node(hand_), &kind), &component->OutputAt(0)->start);
  EXPECT_EQ(kind, 8);
  EXPECT_EQ(ReadNodeOutput(Node(other_), &kind), nullptr);  // no record covers it
  EXPECT_EQ(kind, 0);
  ModelInstance elsewhere;
  SceneNode* stranger = elsewhere.Nodes().At(elsewhere.Nodes().Add("stranger", 9, -1, Float3{}));
  kind = -1;
  EXPECT_EQ(ReadNodeOutput(stranger, &kind), nullptr);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(ReadNodeOutput(nullptr, &kind), nullptr);
  SceneClock = 12.5f;
  EXPECT_FLOAT_EQ(ReadNodeClock(), 12.5f);
  const Float3 drift = DriftVelocity;
  DriftVelocity = Float3{1, -2, 3};
  float value[4] = {9, 9, 9, 9};
  ReadNodeValue16(value);
  EXPECT_EQ(std::vector<float>(value, value + 4), std::vector<float>({1, -2, 3, 0}));
  DriftVelocity = drift;
  // A component that is gone answers nothing.
  delete component;
  EXPECT_EQ(ReadNodeOutput(Node(hand_), &kind), nullptr);

  ShutdownNodeTimingModule();
  for (const char* name : slots) EXPECT_FALSE(FindHookSlot(name)->installed()) << name;
  EXPECT_FALSE(NamedHandlerRegistry::Contains(NodeTimingHandlerName));
  EXPECT_EQ(ReadNodeClock(), 0.0f);
  ReadNodeValue16(value);
  EXPECT_EQ(std::vector<float>(value, value + 4), std::vector<float>({0, 0, 0, 0}));
  CheckLiveNodeTimingComponents();
}

TEST_F(NodeTimingTest, TheOwnersMatchingSettingsReplaceARecordsOwnAndSetItsRenderParameter) {
  // A third record on the other node, found in the owner's settings by its
  // two keys; the arm's keys match no pair and it keeps its own settings.
  NodeTimingRecord keyed;
  keyed.key = 5;
  keyed.secondKey = 9;
  keyed.nodeIndex = static_cast<int16_t>(other_);
  NodeRecordTable().GetOrAdd(EngineString("timed"))->Grow(NamedRecordTable<NodeTimingRecord>::RecordWord, &keyed);
  auto* descriptor = new NodeTimingComponentDescriptor;
  NodeTimingSettings chosen;
  chosen.enabled = true;
  chosen.integer = 42;
  chosen.parameter = 0.5f;
  NodeTimingSettings wrongPair;
  wrongPair.integer = 13;
  descriptor->nodeSettings = {{0, {{3, wrongPair}}}, {5, {{8, wrongPair}, {9, chosen}}}};
  NodeTimingComponent component;
  component.ApplyDescriptor(CountedRef::Adopt(descriptor));
  component.Setup(&model_);
  ASSERT_EQ(component.RecordCount(), 3);
  EXPECT_EQ(component.RecordAt(2)->settings.integer, 42);
  EXPECT_EQ(component.OutputAt(2)->groupWords[0], 42u);
  EXPECT_EQ(Node(other_)->flagsC & NodeTimingComponent::SettingsOffFlag, 0u);
  EXPECT_FLOAT_EQ(RenderParameter(other_), 0.5f);
  EXPECT_EQ(component.RecordAt(0)->settings.integer, 7);  // no pair matched: its own
  EXPECT_FLOAT_EQ(RenderParameter(hand_), 0.001f);
  // Both records draw with the default block: one shared render object.
  ASSERT_NE(Attribute<NodeRenderState>(arm_), nullptr);
  EXPECT_TRUE(Attribute<NodeRenderState>(arm_)->renderObject);
  EXPECT_EQ(Attribute<NodeRenderState>(arm_)->renderObject.Get(), Attribute<NodeRenderState>(other_)->renderObject.Get());
  EXPECT_EQ(NodeRenderObjectCount(), 1);
  EXPECT_EQ(Attribute<NodeTextureSet>(arm_), nullptr);  // no render entry, no texture set

  // Owner settings whose parameter is unset leave the parameter at 0.
  descriptor->nodeSettings[1].pairs[1].settings.parameterSet = false;
  component.Setup(&model_);
  EXPECT_EQ(RenderParameter(other_), 0.0f);
}

TEST_F(NodeTimingTest, APointModelTimesItsRecordAndIsUploadedAsAWideColourTexture) {
  platform::RenderDevice device{64, 64};
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  auto points = std::make_shared<NodeTimingPointModel>();
  points->meshes.resize(1);
  points->meshes[0].positions = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {1, 0, 0}};
  points->meshes[0].texCoords = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
  points->nodes = {PolylineNode{&points->meshes[0], 0}};
  NodeTimingSettings& settings = TableRecord(0).settings;
  settings.pointModel = points.get();
  settings.speed = 2.0f;
  settings.second = 0.75f;
  settings.hasRenderEntry = true;
  settings.renderEntry.source = 3;
  settings.renderEntry.sourceCount = 2;
  CopySettingsText(settings.renderEntry.textures[0], "tint a");
  CopySettingsText(settings.renderEntry.textures[1], "tint b");
  const int32_t events = device.EventCount();

  auto* component = new NodeTimingComponent;
  component->Setup(&model_);
  EXPECT_FLOAT_EQ(component->duration, 3.0f);  // 3 points x segment 2 / speed 2
  EXPECT_TRUE(Done(hand_));                    // timing a point model finishes the cycle once
  EXPECT_FLOAT_EQ(component->RecordAt(0)->boundsMax.x, 4.0f);
  ASSERT_EQ(component->PointTextures().size(), 1u);
  const std::string name(component->PointTextures()[0].View());
  EXPECT_EQ(name.rfind(NodeTimingComponent::PointTexturePrefix, 0), 0u);
  platform::Texture* texture = platform::GetTextureRegister()->FindTexture(name.c_str());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->Width(), 3);
  EXPECT_EQ(texture->Height(), 2);
  EXPECT_EQ(texture->Format(), PointTextureFormat);
  EXPECT_EQ(texture->StorageBytes(), size_t{3 * 2 * 8});
  int32_t pitch = 0;
  auto* texels = static_cast<const uint16_t*>(texture->Map(0, &pitch));
  ASSERT_NE(texels, nullptr);
  std::vector<uint16_t> firstRow(12);
  std::vector<uint16_t> secondRow(4);
  std::memcpy(firstRow.data(), texels, firstRow.size() * sizeof(uint16_t));
  std::memcpy(secondRow.data(), reinterpret_cast<const uint8_t*>(texels) + pitch, secondRow.size() * sizeof(uint16_t));
  texture->Unmap();
  EXPECT_EQ(firstRow, std::vector<uint16_t>({0, 0, 0, 65535, 32768, 0, 0, 65535, 65535, 0, 0, 65535}));
  EXPECT_EQ(secondRow, std::vector<uint16_t>({16384, 0, 0, 65535}));
  int32_t uploads = 0;
  for (int32_t i = events; i < device.EventCount(); ++i) {
    const platform::RenderEvent& event = device.Events()[i];
    if (event.op != platform::ContextOp::UploadImage) continue;
    ++uploads;
    EXPECT_EQ(event.object, texture);
    EXPECT_EQ(event.a, 3u);
    EXPECT_EQ(event.b, 2u);
  }
  EXPECT_EQ(uploads, 1);

  // The record's node draws with the point values and its textures.
  const NodeRenderState* state = Attribute<NodeRenderState>(arm_);
  ASSERT_NE(state, nullptr);
  const auto* shared = state->renderObject.GetAs<NodeRenderObject>();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->block.pointsPerLine, 3);
  EXPECT_EQ(shared->block.lineCount, 2);
  EXPECT_FLOAT_EQ(shared->block.pointRate, 1.0f);  // speed 2 over segment 2
  EXPECT_FLOAT_EQ(shared->block.second, 0.75f);
  EXPECT_FLOAT_EQ(shared->block.boundsExtent.x, 4.0f);
  EXPECT_FLOAT_EQ(shared->block.farValue, 2000000.0f);
  EXPECT_EQ(shared->block.source, 3);
  EXPECT_FLOAT_EQ(shared->block.rate, 15.0f);  // shared between the source's two objects
  EXPECT_EQ(shared->name.View(), NodeRenderObjectName(shared->block).View());
  const NodeTextureSet* set = Attribute<NodeTextureSet>(arm_);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->textures[0].View(), "tint a");
  EXPECT_EQ(set->textures[1].View(), "tint b");
  EXPECT_EQ(set->textures[2].View(), name);
  EXPECT_NE(Node(arm_)->flagsC & NodeTimingComponent::TextureSetFlag, 0u);

  // In a run without a recorder the record is timed and its texture made
  // as before, with the same pixels; nothing notes an upload.
  platform::SetRenderDevice(nullptr);
  const int32_t eventsBefore = device.EventCount();
  {
    NodeTimingComponent deviceless;
    deviceless.Setup(&model_);
    EXPECT_FLOAT_EQ(deviceless.duration, 3.0f);
    ASSERT_EQ(deviceless.PointTextures().size(), 1u);
    platform::Texture* made = platform::GetTextureRegister()->FindTexture(deviceless.PointTextures()[0].CStr());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Width(), 3);
    EXPECT_EQ(made->Height(), 2);
    EXPECT_EQ(made->StorageBytes(), size_t{3 * 2 * 8});
    EXPECT_EQ(Attribute<NodeTextureSet>(arm_)->textures[2].View(), deviceless.PointTextures()[0].View());
  }
  EXPECT_EQ(device.EventCount(), eventsBefore);
  // The texture goes with the component that uploaded it.
  platform::SetRenderDevice(&device);
  delete component;
  EXPECT_EQ(platform::GetTextureRegister()->FindTexture(name.c_str()), nullptr);
  platform::SetRenderDevice(previous);
}

TEST_F(NodeTimingTest, PointModelNodesOutsideTheirMatricesAreSkipped) {
  NodeTimingPointModel points;
  points.meshes.resize(1);
  points.meshes[0].positions = {{0, 0, 0}, {2, 0, 0}};
  points.meshes[0].texCoords = {{0, 0}, {1, 0}};
  points.worlds.resize(1);
  points.nodes = {PolylineNode{&points.meshes[0], 1}, PolylineNode{&points.meshes[0], -1}};
  TableRecord(0).settings.pointModel = &points;
  NodeTimingComponent component;
  component.Setup(&model_);
  EXPECT_EQ(component.duration, 0.0f);  // no node had a place: nothing to time
  EXPECT_FALSE(Done(hand_));
  EXPECT_TRUE(component.PointTextures().empty());
  points.nodes[0].matrixIndex = 0;
  component.Setup(&model_);
  EXPECT_FLOAT_EQ(component.duration, 4.0f);  // 2 points x segment 2 / speed 1
}

TEST(NodeTimingValuesTest, SettingsTextsFillValueListsAndRefuseWhatIsNotAnInteger) {
  struct Case {
    const char* text;
    size_t slots;
    std::vector<float> values;
    int32_t stored;
  };
  const Case cases[] = {
      {"3,x,5", 3, {3, -1, 5}, 2},
      {"1,2,3,4", 2, {1, 2}, 2},  // at most as many as the list holds
      {" 7,+8,-9", 3, {7, 8, -9}, 3},
      {"99999999999,4", 2, {-1, 4}, 1},  // out of range: refused
      {",,6", 2, {6, -1}, 1},            // empty pieces are skipped
      {"", 1, {-1}, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> values(c.slots, -1.0f);
    EXPECT_EQ(ReadSettingsValues(c.text, &values), c.stored) << c.text;
    EXPECT_EQ(values, c.values) << c.text;
  }
  // Settings keep their texts in place, cut to the room they have.
  char room[4];
  EXPECT_FALSE(CopySettingsText(room, "1,2,3"));
  EXPECT_STREQ(room, "1,2");
  EXPECT_TRUE(CopySettingsText(room, "9"));
  EXPECT_STREQ(room, "9");
}

TEST_F(NodeTimingTest, TheModelsValueListsTakeTheirNodesRecordTexts) {
  CopySettingsText(TableRecord(0).settings.text, "4,oops,6");
  NodeValueLists* lists = model_.Attributes().Get<NodeValueLists>(true);
  ASSERT_NE(lists, nullptr);
  lists->lists = {{static_cast<int16_t>(arm_), {0, 0, 0}}, {static_cast<int16_t>(other_), {5}}};
  NodeTimingComponent component;
  component.Setup(&model_);
  EXPECT_EQ(lists->lists[0].values, std::vector<float>({4, 0, 6}));
  EXPECT_EQ(lists->lists[1].values, std::vector<float>({5}));  // no record on that node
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
