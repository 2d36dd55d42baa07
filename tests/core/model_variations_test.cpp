#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/objects/message_handlers.h"
#include "core/objects/descriptor_refs.h"
#include "core/objects/models/model_variations.h"
#include "core/objects/typed_records.h"
#include "engine/document/document_node.h"
#include "engine/log_capture.h"
#include "model_test_support.h"
#include "support/test_files.h"

namespace engine {
namespace {

// A crate: body (with a handle that has a link and a flag), two lids (one
// with a sticker), a strap, and a tag that stays visible.
void AddCrate(const char* name) {
  auto resource = std::make_unique<ModelResource>();
  resource->name = name;
  auto node = [&](const char* n, int32_t parent, bool mesh, const char* properties = "") {
    ModelNodeTemplate t;
    t.name = n;
    t.parent = parent;
    t.hasMesh = mesh;
    t.properties = properties;
    resource->nodes.push_back(std::move(t));
  };
  node("root", -1, false);
  node("body", 0, true);
  node("lidA", 0, true);
  node("lidB", 0, true);
  node("sticker", 2, true);
  node("handle", 1, true, "link=rope;flag");
  node("strap", 0, true);
  node("tag", 0, true, "keepVisible");
  GetModelRegistry()->AddResource(std::move(resource));
}

constexpr const char* kDocument = R"(
groups = {
  crate = { body = { choice = 1, lidA = { weight = 30, sticker = {} }, lidB = { weight = 70 } } }
  pair = { choice = 0, lidA = { weight = 0 }, lidB = { weight = 100 } }
}
offsets = {
  crate = { body = { lidA = [0, 0, 5] } }
}
)";

DocumentNode Parse(std::string_view text) {
  DocumentNode node;
  DocumentTextError error;
  EXPECT_TRUE(ParseDocumentText(text, node, error)) << error.message.CStr();
  return node;
}

std::vector<std::string> Shown(ModelInstance* model) {
  std::vector<std::string> out;
  SceneNodeTree& tree = model->Nodes();
  for (int32_t i = 0; i < tree.Count(); ++i) {
    if (tree.At(i)->hasMesh && !IsNodeHiddenByVariation(tree.At(i))) out.emplace_back(tree.At(i)->name.View());
  }
  return out;
}

struct VariationTest : ModelFixture {
  void SetUp() override {
    ModelFixture::SetUp();
    AddCrate("test/crate2");
    DeclareModelVariationPartType();
    ASSERT_TRUE(folder.Ok());
    std::ofstream(folder.Path("variations.txt")) << kDocument;
    ModelVariationCatalogue::Destroy();
    ModelVariationCatalogue::SetDocumentPath(folder.Path("variations.txt"));
    ModelVariationCatalogue::Create();
  }
  void TearDown() override {
    ModelFixture::TearDown();
    ModelVariationCatalogue::Destroy();
  }
  // An object with a model part and a variation part.
  CompositeObject* SpawnVariant(const char* name, int32_t mode, bool hide, const Matrix4& at = Matrix4()) {
    ModelDescriptor* model = NewModelDescriptor();
    model->modelName.SetText("test/crate2");
    ModelVariationDescriptor* variation = NewModelVariationDescriptor();
    variation->variationName = name;
    variation->linkMode.value = mode;
    variation->hideUnselected = hide;
    auto* object = new ObjectDescriptor();
    object->layout.AddPart(model);
    object->layout.AddPart(variation);
    DescriptorBase::Release(model);
    DescriptorBase::Release(variation);
    const std::string type = std::string("variant ") + name + std::to_string(mode) + (hide ? "h" : "");
    DeclareObjectType(type.c_str(), object);
    GetObjectTypeRegistry()->FindType(type)->defaultDescriptor = CountedRef(object);
    DescriptorBase::Release(object);
    return Spawn(type.c_str(), at);
  }
  static ModelVariationPart* Variant(CompositeObject* object) {
    return object->FindPartAs<ModelVariationPart>(GetModelVariationTypeKey());
  }
  testing::TempFolder folder{"variations"};
};

TEST_F(VariationTest, WeightsPickChildrenAndEveryGroupDraws) {
  ModelVariationCatalogue catalogue;
  ASSERT_TRUE(catalogue.LoadFromNode(Parse(kDocument)));
  ModelInstance* model = ModelInstance::FromResource(GetModelRegistry()->LoadResource("test/crate2"), Matrix4(), 1);
  auto* crate = const_cast<VariationGroup*>(catalogue.FindGroup("crate"));
  ASSERT_NE(crate, nullptr);
  ASSERT_EQ(crate->children.size(), 1u);
  const VariationGroup* body = crate->children[0].get();
  EXPECT_EQ(body->totalWeight, 100);

  // Exclusive 30/70: the body's draw r picks lidA for 0-29, lidB for 30-99.
  // Draws: crate (one child), body, then the chosen child's own.
  int picked[2] = {};
  for (uint32_t seed = 1; seed < 300; ++seed) {
    RandomGenerator expected(seed);
    expected.NextInRange(0, 99);
    const int32_t r = expected.NextInRange(0, 99);
    HideAllMeshNodes(model);
    catalogue.Random().Seed(seed);
    std::vector<uint8_t> shown(static_cast<size_t>(model->Nodes().Count()), 0);
    catalogue.SelectVariation(crate, model, nullptr, &shown, nullptr);
    const bool first = r < 30;
    ++picked[first ? 0 : 1];
    EXPECT_EQ(!IsNodeHiddenByVariation(model->FindNodeByName("lidA")), first) << seed;
    EXPECT_EQ(!IsNodeHiddenByVariation(model->FindNodeByName("lidB")), !first) << seed;
    EXPECT_EQ(shown[static_cast<size_t>(model->FindNodeByName("sticker")->index)], first ? 1 : 0);
    // The selected child's subtree drew too (a leaf included): 3 or 4 draws.
    expected.NextInRange(0, 99);
    if (first) expected.NextInRange(0, -1);
    EXPECT_EQ(catalogue.Random().GetState(), expected.GetState()) << seed;
  }
  EXPECT_GT(picked[0], 0);
  EXPECT_GT(picked[1], 0);

  // Independent 0/100: never the first, always the second, both drawn.
  auto* pair = const_cast<VariationGroup*>(catalogue.FindGroup("pair"));
  EXPECT_FALSE(pair->exclusive);
  HideAllMeshNodes(model);
  catalogue.Random().Seed(7);
  catalogue.SelectVariation(pair, model, nullptr, nullptr, nullptr);
  EXPECT_TRUE(IsNodeHiddenByVariation(model->FindNodeByName("lidA")));
  EXPECT_FALSE(IsNodeHiddenByVariation(model->FindNodeByName("lidB")));
  RandomGenerator expected(7);
  for (int i = 0; i < 4; ++i) expected.Next();
  EXPECT_EQ(catalogue.Random().GetState(), expected.GetState());
  delete model;
}

TEST_F(VariationTest, DocumentsAreBoundedAndLoadOnce) {
  // The global catalogue lists the roots of its document, in order.
  ASSERT_EQ(ModelVariationCatalogue::GlobalGroupCount(), 2);
  EXPECT_EQ(ModelVariationCatalogue::GlobalGroupAt(1)->name.View(), "pair");
  EXPECT_EQ(ModelVariationCatalogue::GlobalGroupAt(2), nullptr);
  ModelVariationCatalogue::Destroy();
  EXPECT_EQ(ModelVariationCatalogue::GlobalGroupCount(), 0);
  EXPECT_EQ(ModelVariationCatalogue::GlobalGroupAt(0), nullptr);

  // Nesting past the limit is cut (and logged); weights cannot overflow.
  std::string deep = "groups = { deep = ";
  for (int i = 0; i < 80; ++i) deep += "{ n" + std::to_string(i) + " = ";
  deep += "{}";
  for (int i = 0; i < 80; ++i) deep += " }";
  deep += " }\n";
  std::string heavy = "groups = { heavy = { a = { weight = 2147483647 }, b = { weight = 2147483647 }, c = { weight = -5 } } }\n";
  ModelVariationCatalogue catalogue;
  LogCapture capture;
  ASSERT_TRUE(catalogue.LoadFromNode(Parse(deep)));
  EXPECT_TRUE(capture.Contains("deeper"));
  const VariationGroup* g = catalogue.FindGroup("deep");
  int32_t depth = 0;
  while (!g->children.empty()) {
    g = g->children[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, ModelVariationCatalogue::MaxGroupDepth);
  ModelVariationCatalogue weights;
  ASSERT_TRUE(weights.LoadFromNode(Parse(heavy)));
  const VariationGroup* h = weights.FindGroup("heavy");
  EXPECT_EQ(h->totalWeight, 2 * ModelVariationCatalogue::MaxWeight);
  EXPECT_EQ(h->children[2]->weight, 0);

  // Offset numbers that are not finite keep their defaults.
  ModelVariationCatalogue odd;
  ASSERT_TRUE(odd.LoadFromNode(Parse("offsets = { crate = { body = { lidA = [nan, 2, inf, 0, 0, 0, -inf, 1, 1] } } }\n")));
  const AttachmentOffsetList* list = odd.FindOffsetList("crate");
  ASSERT_TRUE(list != nullptr && list->entries.size() == 1u);
  const AttachmentOffset& entry = list->entries[0];
  EXPECT_EQ(entry.translation.x, 0.0f);
  EXPECT_EQ(entry.translation.y, 2.0f);
  EXPECT_EQ(entry.translation.z, 0.0f);
  EXPECT_EQ(entry.scale.x, AttachmentOffset().scale.x);
  EXPECT_EQ(entry.scale.y, 1.0f);

  // A missing file fails once and is not tried again.
  ModelVariationCatalogue::SetDocumentPath(folder.Path("missing.txt"));
  ModelVariationCatalogue missing;
  EXPECT_FALSE(missing.Load());
  EXPECT_TRUE(missing.Load());
  EXPECT_EQ(missing.GetGroupCount(), 0);
  EXPECT_EQ(missing.GetGroupAt(0), nullptr);

  // Groups are listed in document order, an index outside the list finds
  // none, and clearing drops the groups but keeps the offset lists.
  ModelVariationCatalogue listed;
  ASSERT_TRUE(listed.LoadFromNode(Parse("groups = { b = {}, a = {} }\noffsets = { b = {} }\n")));
  ASSERT_EQ(listed.GetGroupCount(), 2);
  EXPECT_EQ(listed.GetGroupAt(0)->name.View(), "b");
  EXPECT_EQ(listed.GetGroupAt(1)->name.View(), "a");
  EXPECT_EQ(listed.GetGroupAt(2), nullptr);
  EXPECT_EQ(listed.GetGroupAt(-1), nullptr);
  listed.ClearGroups();
  EXPECT_EQ(listed.GetGroupCount(), 0);
  EXPECT_EQ(listed.FindGroup("b"), nullptr);
  EXPECT_NE(listed.FindOffsetList("b"), nullptr);
}

TEST_F(VariationTest, PartsShowTheSameLookAtTheSamePlace) {
  CompositeObject* a = SpawnVariant("crate", 0, true, Matrix4::Translation({3, 4, 5}));
  CompositeObject* b = SpawnVariant("crate", 0, true, Matrix4::Translation({3, 4, 5}));
  ASSERT_NE(a, nullptr);
  ModelInstance* ma = PartOf(a)->model;
  ModelInstance* mb = PartOf(b)->model;
  EXPECT_EQ(Variant(a)->appliedVariation.View(), "crate");
  EXPECT_EQ(Shown(ma), Shown(mb));
  const std::vector<std::string> look = Shown(ma);
  EXPECT_EQ(look[0], "body");
  EXPECT_GT(ma->renderRebuilds, 0);
  // Unselected meshes are disabled, unless they keep visible.
  EXPECT_NE(ma->FindNodeByName("strap")->hideWord & NodeDisabledBit, 0u) << "strap is in no group of 'crate'";
  ModelVariationCatalogue* catalogue = ModelVariationCatalogue::Get();
  EXPECT_EQ(catalogue->IndexCount(), 1);

  // Links and flags: the group and the flagged nodes reach the model.
  ASSERT_NE(ma->linkGroup, nullptr);
  EXPECT_EQ(ma->linkGroup->nodes, std::vector<int16_t>{5});
  EXPECT_FALSE(ma->linkGroup->flag);
  EXPECT_EQ(ma->flaggedNodes, std::vector<int16_t>{5});

  // Names resolve once per model index: a second object adds none.
  const int64_t resolved = catalogue->NameResolutions();
  SpawnVariant("crate", 0, true, Matrix4::Translation({9, 9, 9}));
  EXPECT_EQ(catalogue->NameResolutions(), resolved);

  // Two previews, then a restore: the look before the first preview.
  ModelVariationPart* part = Variant(a);
  part->PreviewVariation(EngineString("pair"));
  EXPECT_EQ(Shown(ma), (std::vector<std::string>{"lidB"}));
  part->PreviewVariation(EngineString("crate"));
  part->RestoreNodeStates();
  EXPECT_EQ(Shown(ma), look);
  {
    LogCapture capture;
    part->RestoreNodeStates();  // nothing saved: logged, no change
    EXPECT_EQ(capture.Count(), 3u);
    EXPECT_EQ(Shown(ma), look);
  }
  part->HideNode(EngineString("body"));
  EXPECT_TRUE(IsNodeHiddenByVariation(ma->FindNodeByName("handle")));
  part->HideAllMeshNodes();
  EXPECT_TRUE(Shown(ma).empty());
  part->ShowNode(EngineString("lidA"));
  EXPECT_EQ(Shown(ma), (std::vector<std::string>{"lidA", "sticker"}));

  // A released resource takes its index and the cache entries with it (the
  // models made of it go first).
  while (LiveObjectCount() > 0) DestroyObject(LiveObjectAt(LiveObjectCount() - 1));
  AddCrate("test/crate2");
  EXPECT_EQ(catalogue->IndexCount(), 0);
  EXPECT_TRUE(catalogue->FindGroup("crate")->children[0]->nodeCache.empty());
}

TEST_F(VariationTest, LinkModesAndUnknownNames) {
  CompositeObject* none = SpawnVariant("crate", 2, false);
  ModelInstance* model = PartOf(none)->model;
  EXPECT_EQ(model->linkGroup, nullptr);
  EXPECT_EQ(model->flaggedNodes, std::vector<int16_t>{5});
  EXPECT_EQ(model->FindNodeByName("handle")->hideWord & NodeDisabledBit, 0u);
  EXPECT_EQ(model->FindNodeByName("strap")->hideWord & NodeDisabledBit, 0u);  // nothing hidden for good

  CompositeObject* flagged = SpawnVariant("crate", 1, false);
  ASSERT_NE(PartOf(flagged)->model->linkGroup, nullptr);
  EXPECT_TRUE(PartOf(flagged)->model->linkGroup->flag);

  // An unknown name changes no node but still hands over the links.
  CompositeObject* unknown = SpawnVariant("nothing", 0, true);
  ModelInstance* plain = PartOf(unknown)->model;
  EXPECT_EQ(Shown(plain).size(), 7u);
  EXPECT_EQ(plain->renderRebuilds, 0);
  ASSERT_NE(plain->linkGroup, nullptr);
  EXPECT_EQ(Variant(unknown)->appliedVariation.View(), "nothing");
}

TEST(LinkedNodes, EachNodeOnceAndOnlyNodesOfTheInstance) {
  ModelResource resource;
  for (const char* n : {"a", "b", "c"}) {
    ModelNodeTemplate t;
    t.name = n;
    resource.nodes.push_back(std::move(t));
  }
  ModelInstance* model = ModelInstance::FromResource(&resource, Matrix4(), 1);
  std::vector<NodeLink> links(5);
  for (size_t i = 0; i < links.size(); ++i) links[i].node = std::vector<int16_t>{2, -1, 2, 3000, 0}[i];
  std::vector<int16_t> out;
  CollectLinkedNodes(model, links, &out);
  EXPECT_EQ(out, (std::vector<int16_t>{2, 0}));
  delete model;
  EXPECT_NE(HashVector3({1, 2, 3}), HashVector3({1, 2, 4}));
}

// A skeleton: a disabled spine bone carrying a skinned arm mesh (flagged
// bone), bones of each class in walk order, and a node past the indexed
// range.
void BuildSkeleton(ModelResource& resource) {
  auto node = [&](const char* n, int32_t parent, uint32_t roles, const char* properties = "",
                  std::vector<int16_t> bound = {}) {
    ModelNodeTemplate t;
    t.name = n;
    t.parent = parent;
    t.roleFlags = roles;
    t.hasMesh = (roles & SceneNode::RoleSkinned) != 0;
    t.properties = properties;
    t.boundBones = std::move(bound);
    resource.nodes.push_back(std::move(t));
  };
  const uint32_t bone = SceneNode::RoleBone;
  node("root", -1, bone);                                                             // 0
  node("spine", 0, bone | SceneNode::RoleDisabled, "boneClass=other");              // 1
  node("a", 1, bone, "boneClass=primary");                                           // 2
  node("b", 2, bone, "boneClass=primary");                                           // 3
  node("c", 0, bone, "boneClass=primary");                                           // 4
  node("d_mark", 0, bone, "boneClass=secondary,x");                                  // 5
  node("arm", 1, SceneNode::RoleSkinned, "", {1});                                   // 6
  node("glove", 6, SceneNode::RoleSkinned, "", {1});                                 // 7
  while (resource.nodes.size() < 260) node("filler", 0, 0);
  node("far", 0, bone, "boneClass=primary");                                         // 260
  resource.bones = {{1, 1}, {0, 0}};
}

TEST(ModelPartIndexTest, BonesAreClassifiedOnceAndDriveTheEngineBits) {
  ModelResource resource;
  BuildSkeleton(resource);

  ModelPartIndex index;
  BuildBoneLists(&index, &resource);
  EXPECT_EQ(index.classBones[0], std::vector<int16_t>{1});
  EXPECT_EQ(index.classBones[1], (std::vector<int16_t>{4, 3, 2}));  // reverse walk order, 260 left out
  EXPECT_EQ(index.classBones[2], std::vector<int16_t>{5});
  EXPECT_EQ(index.markedBones, std::vector<int16_t>{5});
  ASSERT_NE(FindNodeList(index.boneMeshes, 1), nullptr);
  EXPECT_EQ(*FindNodeList(index.boneMeshes, 1), (std::vector<int16_t>{6, 7}));
  // Both meshes hang from the spine (a bone); the glove's anchor walk
  // passes the dependent arm.
  EXPECT_EQ(index.dependentNodes, (std::vector<int16_t>{6, 7}));
  ASSERT_NE(FindNodeList(index.anchorDependents, 1), nullptr);
  std::vector<bool> bits(10, false);
  EXPECT_TRUE(index.CollectNodeBits(&bits, 2, true));
  EXPECT_TRUE(bits[2] && bits[3] && bits[4] && bits[6] && !bits[5] && !bits[1]);

  // Hiding the disabled spine sets its meshes' engine bits; showing clears
  // them and its anchored dependents'.
  ModelInstance* model = ModelInstance::FromResource(&resource, Matrix4(), 1);
  SceneNode* spine = model->FindNodeByName("spine");
  SetSubtreeHidden(model, spine, true, nullptr, &index);
  ASSERT_EQ(model->nodeBits.size(), static_cast<size_t>(ModelInstance::MaxNodeBits));
  EXPECT_TRUE(model->nodeBits[6] && model->nodeBits[7]);
  SetSubtreeHidden(model, spine, false, nullptr, &index);
  EXPECT_FALSE(model->nodeBits[6] || model->nodeBits[7]);
  // The node alone: its subtree keeps its variation bits, the engine bits
  // of its meshes follow it, and a shown node is marked.
  SetSubtreeHidden(model, spine, true, nullptr, &index);
  std::vector<uint8_t> shown(static_cast<size_t>(model->Nodes().Count()), 0);
  SetNodeHidden(model, spine, false, &shown, &index);
  EXPECT_FALSE(IsNodeHiddenByVariation(spine));
  EXPECT_TRUE(IsNodeHiddenByVariation(model->FindNodeByName("a")));
  EXPECT_FALSE(model->nodeBits[6] || model->nodeBits[7]);
  EXPECT_EQ(shown[1], 1);
  EXPECT_EQ(shown[2], 0);
  // The flagged spine carries meshes: its mark reaches the instance's node.
  EXPECT_NE(spine->flagsB & ModelNodeTemplate::BoneHasMeshesBit, 0u);
  EXPECT_EQ(model->FindNodeByName("a")->flagsB & ModelNodeTemplate::BoneHasMeshesBit, 0u);
  delete model;

  // Each list started a bone set: class bones in walk order, the dependent
  // meshes under their anchors, the marked bones.
  ASSERT_EQ(resource.boneSets.size(), 3u);
  std::vector<std::pair<int16_t, int16_t>> sets[3];
  for (size_t i = 0; i < 3; ++i) {
    for (const ModelBoneSet::Bone& b : resource.boneSets[i].bones) sets[i].emplace_back(b.node, b.parent);
  }
  EXPECT_EQ(sets[0], (std::vector<std::pair<int16_t, int16_t>>{{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 0}}));
  EXPECT_EQ(sets[1], (std::vector<std::pair<int16_t, int16_t>>{{6, 1}, {7, 1}}));
  EXPECT_EQ(sets[2], (std::vector<std::pair<int16_t, int16_t>>{{5, 0}}));
}

// An index shares its node links' objects by handle: a copy counts each
// linked object once more, a move hands the links over without a count,
// and the last holder deletes the objects.
TEST(ModelPartIndexTest, CopiesCountTheLinkedObjectsAndTheLastHolderDeletesThem) {
  ModelPartIndex index;
  index.markedBones = {3, 4};
  index.boneMeshes = {{1, {5, 6}}};
  index.nodeLinks.resize(3);
  ASSERT_TRUE(NodeLink::Make(2, new NodeLinkObject(), &index.nodeLinks[0]));
  index.nodeLinks[1].node = 4;  // a link without an object
  ASSERT_TRUE(NodeLink::Make(7, new NodeLinkObject(), &index.nodeLinks[2]));
  VmHandleTable* table = GetVmHandleTable();
  const int32_t inUse = table->InUseCount();
  const auto count = [&](const ModelPartIndex& of, size_t i) { return of.nodeLinks[i].handle.Count(); };

  {
    ModelPartIndex copy(index);
    EXPECT_EQ(count(index, 0), 2);
    EXPECT_EQ(count(index, 2), 2);
    EXPECT_TRUE(copy.nodeLinks[1].handle.IsNull()) << "a link without an object adds no count";
    EXPECT_EQ(copy.nodeLinks[2].Object(), index.nodeLinks[2].Object());
    EXPECT_EQ(copy.boneMeshes, index.boneMeshes);
    const ModelPartIndex& same = copy;
    copy = same;  // onto itself: nothing released
    EXPECT_EQ(count(index, 0), 2);
    ModelPartIndex assigned;
    assigned = copy;
    EXPECT_EQ(count(index, 0), 3);
    ModelPartIndex moved(static_cast<ModelPartIndex&&>(assigned));
    EXPECT_TRUE(assigned.nodeLinks.empty() && assigned.markedBones.empty());
    EXPECT_EQ(count(index, 0), 3) << "a move takes no count";
    moved = static_cast<ModelPartIndex&&>(copy);  // the moved-over links are released
    EXPECT_EQ(count(index, 0), 2);
  }
  EXPECT_EQ(count(index, 0), 1);
  EXPECT_EQ(table->InUseCount(), inUse);
  index = ModelPartIndex();
  EXPECT_EQ(table->InUseCount(), inUse - 2) << "the last holder deletes the linked objects";
}

TEST(ModelPartIndexTest, TheCatalogueAnswersForItsIndexesAndClearingDropsTheBoneSets) {
  ModelVariationCatalogue::Destroy();
  ModelVariationCatalogue::Create();
  ModelVariationCatalogue* catalogue = ModelVariationCatalogue::Get();
  ModelResource resource;
  BuildSkeleton(resource);
  ModelResource boneless;
  boneless.nodes.resize(3);

  std::vector<bool> bits(10, false);
  EXPECT_FALSE(catalogue->CollectNodeBits(&bits, &resource, 3, false));  // no index yet
  int16_t count = -1;
  EXPECT_EQ(ModelVariationCatalogue::GetClass0Bones(&resource, &count), nullptr);
  EXPECT_EQ(count, 0);
  catalogue->EnsureClassified(&boneless);
  EXPECT_EQ(catalogue->IndexCount(), 0);
  catalogue->EnsureClassified(&resource);
  catalogue->EnsureClassified(&resource);  // once
  EXPECT_EQ(catalogue->IndexCount(), 1);
  EXPECT_EQ(resource.boneSets.size(), 3u);

  // Selectors: 0 sets only dependents and marked bones; others the classes.
  EXPECT_TRUE(catalogue->CollectNodeBits(&bits, &resource, 0, false));
  EXPECT_TRUE(bits[6] && bits[7] && bits[5] && !bits[2] && !bits[1]);
  bits.assign(10, false);
  EXPECT_TRUE(catalogue->CollectNodeBits(&bits, &resource, 7, true));
  EXPECT_TRUE(bits[1] && bits[2] && bits[5] && bits[6]);
  const int16_t* class0 = ModelVariationCatalogue::GetClass0Bones(&resource, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(class0[0], 1);

  catalogue->ClearIndexes();
  EXPECT_EQ(catalogue->IndexCount(), 0);
  EXPECT_TRUE(resource.boneSets.empty());

  // The global form clears the global catalogue's indexes, and without a
  // catalogue does nothing.
  catalogue->EnsureClassified(&resource);
  ASSERT_EQ(catalogue->IndexCount(), 1);
  ModelVariationCatalogue::ClearGlobalIndexes();
  EXPECT_EQ(catalogue->IndexCount(), 0);
  EXPECT_TRUE(resource.boneSets.empty());
  ModelVariationCatalogue::Destroy();
  ModelVariationCatalogue::ClearGlobalIndexes();
}

// The hook steps alone: a listed hook drops the index of a released
// model; once taken out (with the groups) a release leaves the index.
TEST(ModelPartIndexTest, TheReleaseHookStepsListAndUnlistTheIndexRemoval) {
  ModelVariationCatalogue::Destroy();
  ModelVariationCatalogue::Create();
  ModelVariationCatalogue* catalogue = ModelVariationCatalogue::Get();
  EXPECT_TRUE(catalogue->LoadFromNode(Parse(kDocument)));
  ASSERT_EQ(catalogue->GetGroupCount(), 2);
  ModelResource resource;
  BuildSkeleton(resource);

  ModelVariationCatalogue::ClearGroupsAndHook(catalogue);  // the listing Create made
  EXPECT_EQ(catalogue->GetGroupCount(), 0);
  EXPECT_NE(catalogue->FindOffsetList("crate"), nullptr) << "offset lists stay";
  catalogue->EnsureClassified(&resource);
  RunModelReleaseHooks(&resource);
  EXPECT_EQ(catalogue->IndexCount(), 1) << "no hook listed";

  EXPECT_TRUE(ModelVariationCatalogue::InstallReleaseHook());
  RunModelReleaseHooks(&resource);
  EXPECT_EQ(catalogue->IndexCount(), 0);
  ModelVariationCatalogue::Destroy();  // takes the listing out again
  RunModelReleaseHooks(&resource);     // and a later release reaches no catalogue
}

// A lamp: a shade hanging from a mesh body links to a socket, a bulb under
// a bare joint has no mesh to hang from, a nameless link ties nothing.
ModelResource LampResource() {
  ModelResource resource;
  auto node = [&](const char* n, int32_t parent, bool mesh, const char* properties = "") {
    ModelNodeTemplate t;
    t.name = n;
    t.parent = parent;
    t.hasMesh = mesh;
    t.properties = properties;
    resource.nodes.push_back(std::move(t));
  };
  node("root", -1, false);                                                  // 0
  node("body", 0, true);                                                    // 1
  node("joint", 1, false);                                                  // 2
  node("shade", 2, true, "link=socket;linkFallback;fallbackTarget=hook;linkSwitch"); // 3
  node("bulb", 0, true, "link=light;linkTarget=lamp");                      // 4
  node("cord", 1, true, "link;flag");                                       // 5
  node("knob", 1, true, "link=knob;linkTarget=dial;linkSwitch=0");          // 6
  return resource;
}

TEST(NodeLinkTest, LinkNodesGetCountedLinkObjectsThatTheModelsGroupShares) {
  ModelVariationCatalogue::Destroy();
  ModelVariationCatalogue::Create();
  const ModelResource resource = LampResource();
  ModelInstance* model = ModelInstance::FromResource(&resource, Matrix4(), 1);

  NodeLinkGroup* group = BuildLinkGroupForInstance(model);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(model->linkGroup.get(), group);
  EXPECT_EQ(group->boundTo, model);
  EXPECT_FALSE(group->flag);
  EXPECT_EQ(group->nodes, (std::vector<int16_t>{3, 6}));
  EXPECT_EQ(model->flaggedNodes, std::vector<int16_t>{5});
  ASSERT_EQ(group->links.size(), 2u);
  const NodeLinkObject* shade = group->links[0].Object();
  ASSERT_NE(shade, nullptr);
  EXPECT_EQ(shade->name.View(), "socket");
  EXPECT_EQ(shade->target.View(), "hook");  // no target: the fallback's
  EXPECT_EQ(shade->ancestor, 1);            // past the bare joint
  EXPECT_TRUE(shade->linkSwitch);
  const NodeLinkObject* knob = group->links[1].Object();
  EXPECT_EQ(knob->target.View(), "dial");
  EXPECT_FALSE(knob->linkSwitch);
  // The index and the group each hold a count of a link.
  EXPECT_EQ(group->links[0].handle.Count(), 2);
  // Linked nodes are marked; the others are left alone.
  EXPECT_EQ(model->Nodes().At(3)->hideWord & NodeLinkedBits, NodeLinkedBits);
  EXPECT_EQ(model->Nodes().At(4)->hideWord & NodeLinkedBits, 0u);

  // The model keeps its links after the index goes; the last count frees them.
  const VmHandle kept = group->links[0].handle;
  ModelVariationCatalogue::Destroy();
  EXPECT_EQ(kept.Count(), 2);
  delete model;
  EXPECT_EQ(kept.Count(), 1);
}

// A record whose element handler links it: the handler makes a link object
// numbered by its place among the linking items.
struct LinkRecordNames {
  static constexpr const char* Name = "TestLinkRecord";
};
class LinkRecordHandler final : public TypeHandlerBase {
 public:
  bool MakeNodeLink(VmHandle* out, ModelInstance* model, uint16_t n, const DescriptorRef&) override {
    auto* object = new NodeLinkObject();
    object->name = InternedString::FromCString("item");
    object->node = static_cast<int16_t>(n);
    object->resource = model != nullptr ? model->resource : nullptr;
    return out->Assign(object, [](void* o) { delete static_cast<NodeLinkObject*>(o); });
  }
};

TEST(NodeLinkTest, RecordListItemsWithALinkingTypeBecomeTheModelsGroup) {
  DeclareTypedRecordTypes();
  ElementTypeRegistry* registry = GetElementTypeRegistry();
  DeclareDescriptorType(registry, LinkRecordNames::Name, type_names::TypedRecord,
                        {[]() -> RecordDescriptor* { return new EmptyRecordOf<LinkRecordNames>(); }, nullptr},
                        new LinkRecordHandler());
  auto* list = static_cast<TypedRecordList*>(CreateRecord(registry->FindType(type_names::TypedRecordList)));
  const char* types[] = {LinkRecordNames::Name, nullptr, type_names::TypedRecord, LinkRecordNames::Name};
  ResizeDescriptorRefArray(list->items, 4);
  for (int32_t i = 0; i < 4; ++i) {
    if (types[i] != nullptr) DescriptorRefAt(list->items, i) = CountedRef::Adopt(CreateRecord(registry->FindType(types[i])));
  }
  const DescriptorRef ref = CountedRef::Adopt(list);
  const ModelResource resource = LampResource();
  ModelInstance* model = ModelInstance::FromResource(&resource, Matrix4(), 1);

  // The null item and the type without a handler make nothing.
  NodeLinkGroup* group = BuildLinkGroupFromItems(ref, model);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(model->linkGroup.get(), group);
  EXPECT_EQ(group->nodes, (std::vector<int16_t>{0, 1}));
  ASSERT_EQ(group->links.size(), 2u);
  EXPECT_EQ(group->links[1].Object()->node, 1);
  EXPECT_EQ(group->links[1].handle.Count(), 1);  // the temporaries are gone

  // A list without linking items gives no group and keeps the model's.
  auto* plain = static_cast<TypedRecordList*>(CreateRecord(registry->FindType(type_names::TypedRecordList)));
  EXPECT_EQ(BuildLinkGroupFromItems(CountedRef::Adopt(plain), model), nullptr);
  EXPECT_EQ(model->linkGroup.get(), group);
  delete model;
}

}  // namespace
}  // namespace engine
