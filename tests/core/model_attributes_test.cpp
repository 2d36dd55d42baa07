/*
 * Drives a model part by node, material and parameter names and reads the outcome back from its
 * scene nodes and draw items. The first tests cover attachments that follow a node or the whole
 * model; the later ones use a small painted model to cover attribute records, colours, material
 * changes, bound parameters, script calls and node groups. Many changes show twice: as a value on
 * the node or in its record, and as a cleared "current" bit on the draw items that have to be
 * refreshed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "core/entity/entity.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/object_attachments.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "model_test_support.h"

namespace engine {
namespace {

using ModelAttachmentTest = ModelFixture;

// Asks the object's handlers for an attachment, as another object does.
AttachmentRef RequestAttachment(CompositeObject* object, const char* node, TransformAttachment* candidate) {
  AttachmentRef out;
  EngineString name(node);
  // The request holds addresses of locals, so they must live until Run returns; the handler
  // answers through the pointer to `out`. A candidate is passed together with one count, which the
  // request uses up, so callers add a reference first if they go on using it.
  CreateAttachmentRequest request{&name, candidate, &out};
  object->handlers->Run(GetCreateAttachmentMessageKind(), object, &request);
  return out;
}

TEST_F(ModelAttachmentTest, AttachmentsFollowTheNodeOrTheModelUntilThePartGoes) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp", Matrix4::Translation({5, 0, 0}));
  ASSERT_NE(object, nullptr);
  ModelObject* part = PartOf(object);

  AttachmentRef bulb = RequestAttachment(object, "bulb", nullptr);
  // Guards the static_cast below, which checks nothing itself.
  ASSERT_EQ(AttachmentKind(bulb.Get()), ModelNodeAttachment::Kind);
  Matrix4 m;
  ASSERT_TRUE(bulb->Evaluate(&m));
  // The 5 is where the object was spawned and the 2 comes from the bulb node, so Evaluate gives
  // the node's place in the world, not in the model.
  EXPECT_EQ(m.GetTranslation().x, 5.0f);
  EXPECT_EQ(m.GetTranslation().z, 2.0f);
  auto* typed = static_cast<ModelNodeAttachment*>(bulb.Get());
  EXPECT_EQ(typed->GetOwner(), object);
  EXPECT_EQ(typed->GetModelInstance(), part->model);
  EXPECT_EQ(typed->GetEntity(), part->GetEntity());

  // An empty name, and a name that matches nothing, follow the model.
  for (const char* name : {"", "nothing"}) {
    AttachmentRef whole = RequestAttachment(object, name, nullptr);
    ASSERT_TRUE(whole) << name;
    EXPECT_EQ(static_cast<ModelNodeAttachment*>(whole.Get())->Node(), nullptr);
    // Moved after the attachment was made: Evaluate has to read the entity's present place, not
    // one stored at the request.
    part->GetEntity()->MoveTo(Matrix4::Translation({1, 2, 3}), 1);
    ASSERT_TRUE(whole->Evaluate(&m));
    EXPECT_EQ(m.GetTranslation().y, 2.0f) << name;
  }

  // Destroying the part leaves the attachment invalid, not dangling.
  DestroyObject(object);
  // `bulb` still holds a count on the attachment, so `typed` may be used here although the part is
  // gone.
  EXPECT_FALSE(bulb->IsValid());
  EXPECT_FALSE(bulb->Evaluate(&m));
  EXPECT_EQ(typed->GetOwner(), nullptr);
  EXPECT_EQ(typed->GetModelInstance(), nullptr);
  EXPECT_EQ(typed->GetEntity(), nullptr);
}

TEST_F(ModelAttachmentTest, ANodeAttachmentFollowsItsNodeIntoTheModelThatReplacedIt) {
  // A model with a root and no bulb, for the step in which the node cannot be found.
  auto bare = std::make_unique<ModelResource>();
  bare->name = "test/bare";
  ModelNodeTemplate root;
  root.name = "root";
  bare->nodes.push_back(root);
  GetModelRegistry()->AddResource(std::move(bare));
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp", Matrix4::Translation({5, 0, 0}));
  ModelObject* part = PartOf(object);
  AttachmentRef bulb = RequestAttachment(object, "bulb", nullptr);
  auto* typed = static_cast<ModelNodeAttachment*>(bulb.Get());

  // Each new model name frees the model the node was found in; a model
  // without the node is followed whole until one has it again.
  const struct {
    const char* model;
    bool hasBulb;
  } cases[] = {{"test/crate", true}, {"test/bare", false}, {"test/lamp", true}};
  for (const auto& c : cases) {
    ModelDescriptor* next = NewModelDescriptor();
    next->modelName.SetText(c.model);
    // Adopt takes over the count the new descriptor came with, so there is no Release here.
    part->SetDescriptor(CountedRef::Adopt(next));
    ASSERT_NE(part->model, nullptr) << c.model;
    // The new model may well take the freed one's address.
    ASSERT_EQ(part->model->resource->name.View(), c.model);
    const SceneNode* node = typed->Node();
    Matrix4 m;
    ASSERT_TRUE(bulb->Evaluate(&m)) << c.model;
    EXPECT_EQ(m.GetTranslation().x, 5.0f) << c.model;
    if (c.hasBulb) {
      ASSERT_NE(node, nullptr) << c.model;
      // Membership in the present model's tree is the real proof. Comparing with the old node's
      // address would prove nothing, since the new model may occupy the same memory.
      EXPECT_GE(part->model->Nodes().IndexOf(node), 0) << c.model;
      EXPECT_EQ(node->name.View(), "bulb");
      EXPECT_EQ(m.GetTranslation().z, 2.0f) << c.model;
    } else {
      EXPECT_EQ(node, nullptr);
      // Without the node the bulb's offset of 2 drops out, while x stays at the object's 5.
      EXPECT_EQ(m.GetTranslation().z, 0.0f);
    }
  }
}

TEST_F(ModelAttachmentTest, CandidatesOfThisKindAreRetargetedInPlace) {
  DeclareType("lamp", "test/lamp");
  DeclareType("ghost", "test/none");
  CompositeObject* lamp = Spawn("lamp");
  CompositeObject* ghost = Spawn("ghost");

  // A part without model: the identity.
  AttachmentRef none = RequestAttachment(ghost, "bulb", nullptr);
  ASSERT_TRUE(none);
  // Filled with nines first, so a zero afterwards shows that Evaluate wrote the identity and did
  // not just leave the matrix alone.
  Matrix4 m = Matrix4::Translation({9, 9, 9});
  ASSERT_TRUE(none->Evaluate(&m));
  EXPECT_EQ(m.GetTranslation().x, 0.0f);

  // The same attachment, retargeted to the lamp's arm, offsets dropped.
  none->SetOffsetMatrix(Matrix4::Translation({0, 0, 7}), true);
  TransformAttachment* same = none.Get();
  // `none` keeps its own count; this extra one is for the request to use up.
  same->AddRef();
  AttachmentRef arm = RequestAttachment(lamp, "arm", same);
  EXPECT_EQ(arm.Get(), same);
  EXPECT_EQ(arm->Flags(), 0u);
  // The arm alone gives y 1 and z 0. An offset kept from before would show as z 7.
  ASSERT_TRUE(arm->Evaluate(&m));
  EXPECT_EQ(m.GetTranslation().y, 1.0f);
  EXPECT_EQ(m.GetTranslation().z, 0.0f);

  // Another kind is not reused (and its count is given back).
  TransformAttachment* other = NewObjectAttachment(lamp, "");
  // The new attachment starts with one count and this makes two. The request gives one back, which
  // leaves the 1 checked below for the final Release.
  other->AddRef();
  AttachmentRef fresh = RequestAttachment(lamp, "bulb", other);
  EXPECT_NE(fresh.Get(), other);
  EXPECT_EQ(other->RefCount(), 1);
  TransformAttachment::Release(other);
}

// A painted model: body (two paint items) with a wheel (rubber) under it,
// and trim (paint, chrome) and a bare node under the root.
struct PaintedModel : ModelFixture {
  void SetUp() override {
    ModelFixture::SetUp();
    // The second argument is the hash of the parameter name the material answers to. Paint and
    // rubber share "tint", so tests must tell them apart by material; chrome is keyed by the empty
    // name, which the vector test passes back in.
    paint = MaterialLibrary::Add("paint", HashStringOrDefault(EngineString("tint")));
    rubber = MaterialLibrary::Add("rubber", HashStringOrDefault(EngineString("tint")));
    chrome = MaterialLibrary::Add("chrome", HashStringOrDefault(EngineString("")));
    auto resource = std::make_unique<ModelResource>();
    resource->name = "test/painted";
    // A node has a mesh exactly when it is given materials, one draw item for each, so "root" and
    // "bare" have none.
    auto node = [&](const char* n, int32_t parent, std::vector<uint32_t> items) {
      ModelNodeTemplate t;
      t.name = n;
      t.parent = parent;
      t.hasMesh = !items.empty();
      t.itemMaterials = std::move(items);
      resource->nodes.push_back(std::move(t));
    };
    // Parents are given as indices of nodes pushed earlier: root 0, body 1, wheel 2, trim 3, bare
    // 4. Reordering these calls would change the tree.
    node("root", -1, {});
    node("body", 0, {paint, paint});
    node("wheel", 1, {rubber});
    node("trim", 0, {paint, chrome});
    node("bare", 0, {});
    GetModelRegistry()->AddResource(std::move(resource));
    DeclareType("car", "test/painted");
    object = Spawn("car");
    ASSERT_NE(object, nullptr);
    part = PartOf(object);
    ASSERT_NE(part->model, nullptr);
  }
  // Searches the part's present model on each call, so a test never holds a node of a model that
  // was replaced.
  SceneNode* Node(const char* name) { return part->model->FindNodeByName(name); }
  template <class T>
  T* Record(const char* name) {
    // Passes false twice so that looking does not create anything; otherwise the checks for a
    // missing record could not hold.
    NodeAttributeBlock* block = part->model->Nodes().GetNodeAt(Node(name)->index, false);
    return block != nullptr ? block->Get<T>(false) : nullptr;
  }
  uint32_t paint = 0, rubber = 0, chrome = 0;
  CompositeObject* object = nullptr;
  ModelObject* part = nullptr;
};

TEST_F(PaintedModel, AttributeRecordsAreMadeOnDemandOnePerClass) {
  SceneNodeTree& tree = part->model->Nodes();
  const int32_t body = Node("body")->index;
  EXPECT_EQ(tree.GetNodeAt(body, false), nullptr);
  // Making the block does not make records: it starts empty, and each class is added by its own
  // Get with true.
  NodeAttributeBlock* block = tree.GetNodeAt(body, true);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Get<NodeScalarAttribute>(false), nullptr);
  EXPECT_EQ(block->Count(), 0);

  auto* scalar = block->Get<NodeScalarAttribute>(true);
  ASSERT_NE(scalar, nullptr);
  EXPECT_EQ(block->Get<NodeScalarAttribute>(true), scalar);
  // -1 is the starting value of each element, which the scalar test relies on to see which ones
  // were written.
  for (float v : scalar->values) EXPECT_EQ(v, -1.0f);
  // The vector record starts without storage; a block appears when its element is first set.
  auto* vector = block->Get<NodeVectorAttribute>(true);
  for (const auto& b : vector->blocks) EXPECT_EQ(b, nullptr);

  // Every class fits on one node at once.
  block->Get<NodeMarkerAttribute>(true);
  block->Get<ModelMarkerAttribute>(true);
  block->Get<NodeMaskAttribute>(true);
  block->Get<NodeFlagAttribute>(true);
  EXPECT_EQ(block->Get<NodeLevelAttribute>(true)->level, 255);
  // Scalar, vector, two markers, mask, flag and level make seven, one for each class. The next
  // line shows that adding the later records did not move the first one.
  EXPECT_EQ(block->Count(), NodeAttributeClassCount);
  EXPECT_EQ(block->Get<NodeScalarAttribute>(true), scalar);

  // Distinct ids, stable, the same from racing first calls.
  std::set<int32_t> ids;
  // A set drops duplicates, so two classes sharing an id would make it smaller than the class
  // count.
  for (int32_t k = 0; k < NodeAttributeClassCount; ++k) ids.insert(GetAttributeTypeId(static_cast<NodeAttributeClass>(k)));
  EXPECT_EQ(ids.size(), static_cast<size_t>(NodeAttributeClassCount));
  EXPECT_EQ(scalar->TypeId(), GetAttributeTypeId(NodeAttributeClass::NodeScalar));

  // This marker goes to the model's own attribute block, not to a node's.
  part->MarkModel();
  EXPECT_NE(part->model->Attributes().Get<ModelMarkerAttribute>(false), nullptr);
}

TEST_F(PaintedModel, MasksFlagsAndColoursReachMeshNodesAndTheirItems) {
  // Bit numbers wrap at 32: 33 counts as 1, so the three give (1 << 1) | (1 << 3) = 0xa, with bit
  // 1 set twice to no effect.
  const int32_t bits[] = {1, 33, 3};
  part->SetNodeMaskBits(EngineString("body"), bits, 3);
  EXPECT_EQ(Record<NodeMaskAttribute>("body")->mask, 0xa);
  EXPECT_EQ(Record<NodeMaskAttribute>("wheel")->mask, 0xa);  // descendants too
  EXPECT_EQ(Record<NodeMaskAttribute>("trim"), nullptr);
  // A cleared bit marks the item as due for a refresh. Trim was not touched, so its bit must still
  // be set.
  EXPECT_EQ(Node("body")->items[0].flags & DrawItem::AttributesCurrent, 0);
  EXPECT_NE(Node("trim")->items[0].flags & DrawItem::AttributesCurrent, 0);

  // Stores the complement of the same bits, 0xfffffff5. The mask is signed, hence the cast before
  // comparing.
  part->SetNodeMaskExcept(EngineString("trim"), bits, 3);
  EXPECT_EQ(static_cast<uint32_t>(Record<NodeMaskAttribute>("trim")->mask), ~0xau);
  // Clearing sets the mask to 0 but keeps the record, so Record still finds one.
  part->ClearNodeMask(EngineString("trim"));
  EXPECT_EQ(Record<NodeMaskAttribute>("trim")->mask, 0);

  // The flag goes on the node alone; a node without a mesh gets none.
  part->SetNodeFlagAttribute(EngineString("body"), true);
  EXPECT_EQ(Record<NodeFlagAttribute>("body")->value, 1);
  EXPECT_EQ(Record<NodeFlagAttribute>("wheel"), nullptr);
  part->SetNodeFlagAttribute(EngineString("bare"), true);
  EXPECT_EQ(Record<NodeFlagAttribute>("bare"), nullptr);
  {
    // An unknown node name is reported in the log with the name in it.
    LogCapture capture;
    part->SetNodeMask(EngineString("nothing"), 1);
    EXPECT_TRUE(capture.Contains("nothing"));
  }

  // Items of nodes excluded from refreshes keep their bits.
  Node("wheel")->hideWord |= 0x400000;
  Node("trim")->changeWord |= 0x400;  // colour fixed
  part->SetMeshColour(255, 128, 0, 64);
  // Packed as alpha, red, green, blue from the high byte down: 64 is 0x40, 255 is 0xff, 128 is
  // 0x80 and 0 is 0x00.
  EXPECT_EQ(Node("body")->colour, 0x40ff8000u);
  EXPECT_EQ(Node("body")->items[1].flags & DrawItem::ColourCurrent, 0);
  EXPECT_EQ(Node("wheel")->colour, 0x40ff8000u);
  // The excluded wheel takes the new colour all the same; only its item's refresh bit is left
  // alone. Trim, by contrast, does not take the colour at all.
  EXPECT_NE(Node("wheel")->items[0].flags & DrawItem::ColourCurrent, 0);
  EXPECT_EQ(Node("trim")->colour, 0xffffffffu);
  // NaN is 0; values outside a byte clamp instead of wrapping.
  part->SetMeshColour(std::nanf(""), 300.0f, -5.0f, 255.9f);
  // Red NaN gives 00, green 300 gives ff, blue -5 gives 00 and alpha 255.9 gives ff.
  EXPECT_EQ(Node("body")->colour, 0xff00ff00u);
}

TEST_F(PaintedModel, LevelsScalarsAndVectorsGoToNodesWithTheMaterialParameter) {
  const EngineString tint("tint");
  part->SetMaterialLevel(EngineString("paint"), tint, 1000);
  // 1000 is cut to 255, the highest level. Below, -5 is stored as it is, so there is no matching
  // cut at 0.
  EXPECT_EQ(Record<NodeLevelAttribute>("body")->level, 255);
  EXPECT_EQ(Record<NodeLevelAttribute>("trim")->level, 255);
  EXPECT_EQ(Record<NodeLevelAttribute>("wheel"), nullptr);
  EXPECT_EQ(Node("wheel")->items[0].flags & DrawItem::LevelCurrent, 0);  // refreshed all the same
  part->SetMaterialLevel(EngineString("paint"), tint, -5);
  EXPECT_EQ(Record<NodeLevelAttribute>("body")->level, -5);
  part->SetMaterialLevel(EngineString("paint"), EngineString("gloss"), 7);  // another parameter
  EXPECT_EQ(Record<NodeLevelAttribute>("body")->level, -5);

  part->SetMaterialScalar(EngineString("rubber"), tint, 2, 0.25f);
  part->SetMaterialScalar(EngineString("rubber"), tint, 4, 9.0f);  // no such element
  // Only element 2 was written. The others still hold -1, and the call with index 4 left no trace.
  const float* values = Record<NodeScalarAttribute>("wheel")->values;
  EXPECT_EQ(values[2], 0.25f);
  EXPECT_EQ(values[0], -1.0f);
  EXPECT_EQ(values[3], -1.0f);

  // Each component is clamped to 0 to 1 and NaN becomes 0, which turns 2, -1, NaN and 0.5 into 1,
  // 0, 0 and 0.5. Only block 1 gets storage.
  part->SetMaterialVector(EngineString("chrome"), EngineString(""), 1, 2.0f, -1.0f, std::nanf(""), 0.5f);
  auto* vector = Record<NodeVectorAttribute>("trim");
  ASSERT_NE(vector->blocks[1], nullptr);
  EXPECT_EQ(vector->blocks[0], nullptr);
  const float expected[4] = {1.0f, 0.0f, 0.0f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vector->blocks[1][i], expected[i]);
}

TEST_F(PaintedModel, MaterialsChangeSaveRestoreAndList) {
  std::vector<EngineString> names = part->GetMaterialNames();
  ASSERT_EQ(names.size(), 3u);  // paint listed once
  EXPECT_EQ(names[0].View(), "paint");

  // Kept as a pointer, because the restore must bring back this very material and not an equal
  // one.
  const SceneMaterial* original = Node("body")->items[0].material;
  part->SaveItemStates();
  // The first flag includes the nodes below the named one, which is how the wheel gets chrome too;
  // the second would include hidden nodes.
  part->SetNodeMaterial(EngineString("chrome"), EngineString("body"), true, false);
  EXPECT_EQ(Node("wheel")->items[0].material->layers[0], chrome);
  // Body and wheel show chrome at this point. If this call replaced the first save, the restore
  // below would bring back chrome instead of paint and rubber.
  part->SaveItemStates();  // keeps the first save
  // Exchanges chrome for rubber on the body alone: the final false leaves out the nodes below it,
  // so the wheel stays chrome.
  part->ReplaceNodeMaterial(EngineString("chrome"), EngineString("rubber"), EngineString("body"), false);
  EXPECT_EQ(Node("body")->items[0].material->layers[0], rubber);
  EXPECT_EQ(Node("wheel")->items[0].material->layers[0], chrome);

  part->RestoreItemStates();
  EXPECT_EQ(Node("body")->items[0].material, original);
  EXPECT_EQ(Node("wheel")->items[0].material->layers[0], rubber);
  // Restored items are marked as such and lose their current bits, since colours may have changed
  // since the save.
  EXPECT_NE(Node("body")->items[0].flags & DrawItem::Restored, 0);
  EXPECT_EQ(Node("body")->items[0].flags & DrawItem::ColourCurrent, 0);
  // The restore uses up the save and frees the map's buckets as well, so a later save starts
  // afresh.
  EXPECT_EQ(part->savedItemStates.Count(), 0);
  EXPECT_EQ(part->savedItemStates.BucketCount(), 0u);

  // A hidden node is skipped unless asked; the empty name resets.
  Node("trim")->hideWord |= 0x100000;
  // An empty node name stands for the whole model.
  part->SetNodeMaterial(EngineString("rubber"), EngineString(""), true, false);
  EXPECT_EQ(Node("trim")->items[1].material->layers[0], chrome);
  EXPECT_EQ(Node("body")->items[1].material->layers[0], rubber);
  part->SetNodeMaterial(EngineString(""), EngineString(""), true, false);
  EXPECT_EQ(Node("body")->items[1].material, original);

  part->SetNodeMaterialOption(EngineString("trim"), EngineString("chrome"), true, false);
  ASSERT_EQ(Node("trim")->materialOptions.size(), 1u);
  EXPECT_TRUE(Node("trim")->materialOptions[0].value);
}

TEST_F(PaintedModel, MaterialParametersWriteEveryBoundAddress) {
  ModelObject::ParameterValue gloss{1, 8, {0.5f}};
  ModelObject::ParameterValue colour{2, 0, {1, 2, 3, 4}};
  std::vector<ModelObject::ParameterGroup> floats{{EngineString("gloss"), {{&gloss, 2, 1, 1, 1}, {&gloss, 1, 3, 0, 1}}}};
  std::vector<ModelObject::ParameterGroup> vectors{{EngineString("colour"), {{&colour, 1, 2, 0, 2}}}};
  part->BindMaterialParameters(floats, vectors);
  // Two bindings under one name come to three addresses, all written by a single call that sets
  // the parameter.
  ASSERT_EQ(part->floatParameterSlots[0].addresses.size(), 3u);
  EXPECT_NE(Node("body")->items[1].flags & DrawItem::ParametersBound, 0);

  part->SetMaterialParameter(EngineString("gloss"), 0.75f);
  float read = 0;
  // The binding {1, 8, ...} names block 1 and byte offset 8, and that is where the new value must
  // land.
  std::memcpy(&read, Node("trim")->items[0].blocks[1] + 8, 4);
  EXPECT_EQ(read, 0.75f);
  const float v[4] = {4, 3, 2, 1};
  part->SetMaterialParameterVector(EngineString("colour"), v);
  // Colour is bound to block 2 at offset 0. Byte 12 is its fourth float, so the value read is
  // v[3], which is 1.
  std::memcpy(&read, Node("wheel")->items[0].blocks[2] + 12, 4);
  EXPECT_EQ(read, 1.0f);
  const int32_t changes = part->model->materialChanges;
  part->SetMaterialParameter(EngineString("unknown"), 1.0f);
  // An unknown name still counts as one material change.
  EXPECT_EQ(part->model->materialChanges, changes + 1);
}

TEST_F(PaintedModel, ScriptsReachTheAttributeAndMaterialMembers) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // The environment is a local of this test, so the previous one is put back at the end, once the
  // object made under it has been destroyed.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef modelClass = vm.CreateClass("ModelObject");
  // Done before the object is created, so the members exist when its script object is first
  // called.
  RegisterModelObjectScriptClass(modelClass.Get());
  ModelDescriptor* d = NewModelDescriptor();
  d->modelName.SetText("test/painted");
  d->scriptClass = modelClass;
  auto* descriptor = new ObjectDescriptor();
  descriptor->layout.AddPart(d);
  // The layout holds its own count on the part's descriptor; this gives back the one from
  // NewModelDescriptor.
  DescriptorBase::Release(d);
  ObjectInitContext context;
  ModelObject* scripted = PartOf(CreateObjectFromDescriptor(CountedRef::Adopt(descriptor), &context));
  ASSERT_TRUE(scripted->scriptObject);

  ScriptRef bits;
  ASSERT_TRUE(NewScriptArray(&bits, ScriptType::Int()));
  for (int v : {1, 33, 3}) GetScriptArray(bits)->PushBack(ScriptValue::FromInt(v));
  ScriptValue args[2] = {ScriptValue::FromString("body"), ScriptValue::FromObject(bits.Get())};
  ScriptValue result;
  // Members are called by hash. This one takes a node name and an array of bit numbers and must
  // give the same 0xa as the direct call.
  ASSERT_TRUE(vm.InvokeByHash(scripted->scriptObject.Get(), 0xd1da3b8fu, 2, args, &result));
  NodeAttributeBlock* block = scripted->model->Nodes().GetNodeAt(scripted->model->FindNodeByName("body")->index, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Get<NodeMaskAttribute>(false)->mask, 0xa);

  ScriptValue colour[4] = {ScriptValue::FromFloat(255), ScriptValue::FromFloat(128), ScriptValue::FromFloat(0),
                           ScriptValue::FromFloat(64)};
  ASSERT_TRUE(vm.InvokeByHash(scripted->scriptObject.Get(), 0xdaebb3beu, 4, colour, &result));
  EXPECT_EQ(scripted->model->FindNodeByName("trim")->colour, 0x40ff8000u);
  // A number that is not finite is refused and changes nothing: a NaN
  // scale went through the range clamp into the world matrix.
  const Float3 scale = scripted->model->Scale();
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    const int32_t errors = vm.ErrorCount();
    ScriptValue value = ScriptValue::FromFloat(bad);
    vm.InvokeByHash(scripted->scriptObject.Get(), 0xfdc29c9au, 1, &value, &result);  // SetUniformScale
    ScriptValue badColour[4] = {ScriptValue::FromFloat(bad), ScriptValue::FromFloat(0), ScriptValue::FromFloat(0),
                                ScriptValue::FromFloat(0)};
    vm.InvokeByHash(scripted->scriptObject.Get(), 0xdaebb3beu, 4, badColour, &result);  // SetMeshColour
    // One error from the scale and one from the colour. The count is read before the vector call,
    // so that one is not part of it.
    EXPECT_EQ(vm.ErrorCount(), errors + 2) << bad;
    ScriptRef vector;
    // Only y is bad, and x must stay unchanged as well: the vector is refused whole, not component
    // by component.
    NewScriptVector3(Float3{2.0f, bad, 2.0f}, &vector);
    ScriptValue vectorValue = ScriptValue::FromObject(vector.Get());
    vm.InvokeByHash(scripted->scriptObject.Get(), 0x3f392de8u, 1, &vectorValue, &result);  // SetScaleVector
    EXPECT_EQ(scripted->model->Scale().x, scale.x) << bad;
    EXPECT_EQ(scripted->model->Scale().y, scale.y) << bad;
    EXPECT_EQ(scripted->model->FindNodeByName("trim")->colour, 0x40ff8000u) << bad;
  }
  ASSERT_TRUE(vm.InvokeByHash(scripted->scriptObject.Get(), 0x59bf78a9u, 0, nullptr, &result));
  const ScriptArrayPayload* names = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->Count(), 3);
  DestroyObject(scripted->Owner());
  SetScriptEnvironment(previous);
}

// Kept outside the test because the factory is a plain function that has no other place to leave
// what it saw.
std::vector<std::string> g_groupNodes;
int32_t g_groupKind = -1;
// Keeps the names of the latest call only, in the order received, with an empty string for a null
// node. It answers true without setting the script reference, so the tests judge the nodes and the
// kind, not the object.
bool RecordGroup(ScriptRef*, SceneNode* const* nodes, int32_t count, int32_t kind, std::string_view) {
  g_groupNodes.clear();
  for (int32_t i = 0; i < count; ++i) g_groupNodes.push_back(nodes[i] != nullptr ? std::string(nodes[i]->name.View()) : "");
  g_groupKind = kind;
  return true;
}

TEST_F(PaintedModel, NodeGroupsGoToTheRenderersFactory) {
  SetNodeGroupFactory(&RecordGroup);
  ScriptRef out;
  EXPECT_TRUE(part->CreateModelNodeGroup(&out, 2));
  // All five nodes are passed, including those without a mesh.
  EXPECT_EQ(g_groupNodes.size(), 5u);
  EXPECT_EQ(g_groupKind, 2);
  EXPECT_TRUE(part->CreateNodeGroup(&out, EngineString("body"), true, 1));
  EXPECT_EQ(g_groupNodes, (std::vector<std::string>{"body", "wheel"}));
  {
    LogCapture capture;
    const EngineString names[] = {EngineString("trim"), EngineString("missing"), EngineString("body")};
    EXPECT_TRUE(part->CreateNodesGroup(&out, names, 3, false, 9));  // made all the same
    EXPECT_TRUE(capture.Contains("missing"));
    EXPECT_TRUE(capture.Contains("9"));
    // The unknown name is left out rather than passed as null, and the order is the caller's: in
    // the tree, body comes before trim.
    EXPECT_EQ(g_groupNodes, (std::vector<std::string>{"trim", "body"}));
  }
  // The factory is shared by the whole process; left set, later tests would go on calling
  // RecordGroup.
  SetNodeGroupFactory(nullptr);
}

}  // namespace
}  // namespace engine
