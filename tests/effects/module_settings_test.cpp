#include "effects/modules/module_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "effects/modules/distance_fade.h"
#include "effects/modules/effect_modules.h"
#include "effects/types/effect_types.h"
#include "effects/records/descriptor_records.h"
#include "effects/types/catalogues.h"
#include "core/scene/model_instance.h"
#include "render/frame/view_set.h"
#include "views/view_registry.h"

namespace engine {
namespace {

std::vector<uint8_t> Bytes(const CatalogueDescriptor& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteRecordBinary(record, writer);
  const auto* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

bool ReadBytes(CatalogueDescriptor& into, const std::vector<uint8_t>& bytes) {
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  return ReadRecordBinary(into, reader);
}

uint32_t FirstWord(const std::vector<uint8_t>& bytes) {
  uint32_t word = 0;
  if (bytes.size() >= 4) std::memcpy(&word, bytes.data(), 4);
  return word;
}

KeyframeCurveRef Ramp() {
  auto* curve = new KeyframeCurve();
  curve->keys = {{0.0f, 0.0f}, {1.0f, 2.0f}};
  return KeyframeCurveRef::Adopt(curve);
}

void Fill(DistanceFadeSettings& s) {
  s.attachNodeName = EngineString("node");
  s.fadeCurve = Ramp();
  s.entryValue = 1.5f;
  s.clampedParamA = 2.0f;
  s.clampedParamB = 3.0f;
  s.fadeStartDistance = 4.0f;
  s.maxDistance = 40.0f;
  s.entryColour = Color{0.1f, 0.2f, 0.3f, 0.4f};
  s.entryValueB = 7.0f;
}

void ExpectSame(const DistanceFadeSettings& a, const DistanceFadeSettings& b) {
  EXPECT_EQ(a.attachNodeName.View(), b.attachNodeName.View());
  ASSERT_NE(b.fadeCurve.Get(), nullptr);
  EXPECT_EQ(b.fadeCurve->keys.size(), 2u);
  EXPECT_EQ(a.entryValue, b.entryValue);
  EXPECT_EQ(a.clampedParamB, b.clampedParamB);
  EXPECT_EQ(a.fadeStartDistance, b.fadeStartDistance);
  EXPECT_EQ(a.maxDistance, b.maxDistance);
  EXPECT_EQ(a.entryColour.w, b.entryColour.w);
  EXPECT_EQ(a.entryValueB, b.entryValueB);
}

TEST(ModuleSettings, LeadsOneIdPerRecord) {
  DistanceFadeSettings fade;
  ModuleSettingsPassThrough pass;
  EffectModuleDescriptor module;
  EmptySettingsRecord empty;
  EXPECT_EQ(DistanceFadeSettings::TypeHash(), 0x1a12fdfbu);
  EXPECT_EQ(FirstWord(Bytes(fade)), 0x1a12fdfbu);
  EXPECT_EQ(FirstWord(Bytes(pass)), 0xdddd07e8u);  // the stream cannot tell these two apart
  EXPECT_EQ(Bytes(pass), Bytes(module));
  EXPECT_EQ(Bytes(empty), std::vector<uint8_t>(4, 0));
  EmptySettingsRecord back;
  EXPECT_TRUE(ReadBytes(back, Bytes(empty)));
  EXPECT_FALSE(ReadBytes(back, {1, 0, 0, 0}));

  // The parent's fields follow the one id: what is written reads back.
  DistanceFadeSettings written;
  Fill(written);
  const std::vector<uint8_t> bytes = Bytes(written);
  DistanceFadeSettings read;
  ASSERT_TRUE(ReadBytes(read, bytes));
  ExpectSame(written, read);
  // Another lead: false, nothing touched. Every prefix fails.
  std::vector<uint8_t> other = bytes;
  other[0] ^= 1;
  DistanceFadeSettings untouched;
  EXPECT_FALSE(ReadBytes(untouched, other));
  EXPECT_EQ(untouched.entryValue, 0.0f);
  for (size_t n = 0; n < bytes.size(); ++n) {
    DistanceFadeSettings partial;
    EXPECT_FALSE(ReadBytes(partial, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n))) << n;
  }
}

TEST(ModuleSettings, DocumentsOrderOwnFieldsFirstInTheTreeAndBaseFirstInMembers) {
  DistanceFadeSettings written;
  Fill(written);
  DocumentNode node;
  WriteRecordNode(written, node);
  const DocumentTable table = node.GetTable();
  ASSERT_GT(table.GetCount(), 9);
  EXPECT_EQ(std::string(table.GetKeyAt(0).View()), "fadeCurve");
  EXPECT_EQ(std::string(table.GetKeyAt(7).View()), "entryValueB");
  EXPECT_EQ(std::string(table.GetKeyAt(8).View()), "name");

  MemberDocument value;
  WriteRecordMember(written, value);
  EXPECT_EQ(MemberDocument::GetMemberName(&value, 0), "name");
  EXPECT_EQ(MemberDocument::GetMemberName(&value, MemberDocument::GetSize(&value) - 1), "entryValueB");

  DistanceFadeSettings fromTree;
  ReadRecordNode(fromTree, node);
  ExpectSame(written, fromTree);
  DistanceFadeSettings fromMembers;
  ReadRecordMember(fromMembers, &value);
  ExpectSame(written, fromMembers);

  // A null member value leaves every field as it was.
  MemberDocument null;
  DistanceFadeSettings kept;
  Fill(kept);
  ReadRecordMember(kept, &null);
  EXPECT_EQ(kept.entryValue, 1.5f);
  // The second own field of the wrong kind: the first is read, the rest kept.
  DocumentTable bad;
  bad.SetChild("fadeCurve", DocumentTable().ToNode());
  bad.SetChild("entryValue", DocumentNode::FromString("many"));
  bad.SetChild("clampedParamA", DocumentNode::FromFloat(9.0f));
  DistanceFadeSettings partial;
  partial.clampedParamA = 5.0f;
  ReadRecordNode(partial, bad.ToNode());
  EXPECT_EQ(partial.clampedParamA, 5.0f);
  EXPECT_FALSE(DocumentFailureFlag());
}

TEST(ModuleSettings, StartUpRegistersDistanceFadeAndPassThrough) {
  ASSERT_TRUE(InitEffectModules());
  TypeCatalogue* catalogue = GetEffectModuleClassDesc();
  TypedMemberDesc* fade = catalogue->FindTypedMember(DistanceFadeTypeName);
  TypedMemberDesc* pass = catalogue->FindTypedMember(PassThroughTypeName);
  ASSERT_NE(fade, nullptr);
  ASSERT_NE(pass, nullptr);
  EXPECT_TRUE(DistanceFadeTypeKey().IsA(*GetEffectDescriptorTypeKey()));
  EXPECT_TRUE(PassThroughTypeKey().IsA(*GetEffectModuleDescriptorTypeKey()));
  CatalogueDescriptorRef settings = pass->CreateDescriptor();
  settings.As<ModuleSettingsPassThrough>()->duration = 2.5f;
  TypedInstance* instance = pass->createInstance();
  instance->AssignDescriptor(settings);
  EXPECT_EQ(dynamic_cast<ScalarParameterModule*>(instance)->value, 2.5f);
  delete instance;
  instance = fade->createInstance();
  EXPECT_NE(dynamic_cast<DistanceFadeModule*>(instance), nullptr);
  delete instance;
  ShutdownEffectModules();
}

// ----- the module ----------------------------------------------------------------

struct DistanceFadeFixture : ::testing::Test {
  DistanceFadeModule module;
  DistanceFadeSettings* settings = new DistanceFadeSettings();
  SceneNode node;
  ViewSet views;
  ViewOverrideList list;
  void SetUp() override {
    module.descriptor = CatalogueDescriptorRef::Adopt(settings);
    module.attachNode = &node;
    module.OnAttach(reinterpret_cast<EffectOwner*>(uintptr_t{0x1000}), nullptr);
    node.worldPosition = Float3{0.0f, 0.0f, 10.0f};
    settings->entryValue = 1.0f;
    settings->maxDistance = 100.0f;
    views.viewCount = 2;
    views.views[0].camera.position = Float3{0.0f, 0.0f, 0.0f};  // looks down +z: identity projection, w = 1
    views.views[1].camera.position = Float3{0.0f, 0.0f, 10.0f};  // at the point itself
  }
  void Update() {
    module.MarkDirty();
    module.UpdateViews(views, list);
  }
};

TEST_F(DistanceFadeFixture, NearViewsGetOneClampedEntry) {
  settings->clampedParamA = 0.0f;
  settings->clampedParamB = 1000.0f;
  Update();
  const ViewOverrideEntry* entry = list.Find(0, 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->position.z, 10.0f);
  EXPECT_EQ(entry->paramA, 0.001f);
  EXPECT_EQ(entry->paramB, 256.0f);
  EXPECT_EQ(entry->strength, 1.0f);
  EXPECT_NE(list.Find(1, 1), nullptr);  // the camera at the point: the plain distance
  module.ResetViews(views, list);
  EXPECT_EQ(list.Find(0, 1), nullptr);
}

TEST_F(DistanceFadeFixture, NothingWithoutValueReachOrDirt) {
  settings->entryValue = 0.0f;
  Update();  // a value of 0 never marks the module
  EXPECT_EQ(list.SubmitCount(), 0);
  settings->entryValue = 1.0f;
  settings->maxDistance = 0.0f;  // the defaults: no view is close enough
  Update();
  EXPECT_EQ(list.SubmitCount(), 0);
  settings->maxDistance = 100.0f;
  module.UpdateViews(views, list);  // not marked since the last update
  EXPECT_EQ(list.SubmitCount(), 0);
}

TEST_F(DistanceFadeFixture, TheCurveMapsTheDistanceAndOffScreenPointsCountFarther) {
  settings->fadeCurve = Ramp();  // 0 at the start distance, 2 at the far end
  settings->fadeStartDistance = 0.0f;
  settings->maxDistance = 20.0f;
  views.viewCount = 1;
  Update();
  ASSERT_NE(list.Find(0, 1), nullptr);
  EXPECT_FLOAT_EQ(list.Find(0, 1)->strength, 1.0f);  // 10 of 20, straight ahead

  // Off to the side (x / w = 2): visibility drops and the view is too far.
  module.ResetViews(views, list);
  node.worldPosition = Float3{20.0f, 0.0f, 10.0f};
  views.views[0].camera.viewProjection.m[2][3] = 0.1f;  // w = 0.1 z + 1 = 2, x = 10
  Update();
  EXPECT_EQ(list.Find(0, 1), nullptr);

  // Beside the camera in its plane (w = z = 0 under a perspective-like
  // projection): off every edge, so as far as the least visibility makes it.
  module.ResetViews(views, list);
  node.worldPosition = Float3{5.0f, 0.0f, 0.0f};
  views.views[0].camera.viewProjection = Matrix4{};
  views.views[0].camera.viewProjection.m[2][3] = 1.0f;
  views.views[0].camera.viewProjection.m[3][3] = 0.0f;
  Update();
  EXPECT_EQ(list.Find(0, 1), nullptr);  // 5 / the least visibility is beyond 20
  node.worldPosition = Float3{5.0f, 0.0f, 10.0f};  // in front, w = 10, x = 0.5: on screen
  Update();
  ASSERT_NE(list.Find(0, 1), nullptr);

  // A start beyond the far end: every entry reads the curve at 1.
  node.worldPosition = Float3{0.0f, 0.0f, 10.0f};
  views.views[0].camera.viewProjection = Matrix4{};
  settings->fadeStartDistance = 50.0f;
  Update();
  ASSERT_NE(list.Find(0, 1), nullptr);
  EXPECT_FLOAT_EQ(list.Find(0, 1)->strength, 2.0f);
}

// The instance as the effect drives it: playing and updated, it fills the
// renderer's list for the engine's main view; hidden or stopped, its entry
// goes.
TEST_F(DistanceFadeFixture, ThePlayedInstanceFillsTheRenderersListForTheEngineViewsUntilHiddenOrStopped) {
  View view;
  view.SetFrame(Float3{0.0f, 0.0f, 0.0f}, Float3{0.0f, 1.0f, 0.0f}, Float3{-1.0f, 0.0f, 0.0f}, Float3{0.0f, 0.0f, 1.0f});
  View* previous = GetMainView();
  ASSERT_TRUE(SetView(0, &view, false));
  ViewOverrideList& rendererList = GetViewOverrideList();
  const int32_t submits = rendererList.SubmitCount();

  module.UpdateIfActive(nullptr, 0.1f);
  EXPECT_EQ(rendererList.SubmitCount(), submits) << "not playing: not updated";
  module.Play();
  module.UpdateIfActive(nullptr, 0.1f);
  ASSERT_NE(rendererList.Find(0, 1), nullptr);
  EXPECT_EQ(rendererList.Find(0, 1)->position.z, 10.0f);
  module.UpdateIfActive(nullptr, 0.1f);
  EXPECT_EQ(rendererList.SubmitCount(), submits + 2) << "recomputed every update";

  module.Hide(-1);
  EXPECT_EQ(rendererList.Find(0, 1), nullptr);
  module.UpdateIfActive(nullptr, 0.1f);
  EXPECT_EQ(rendererList.Find(0, 1), nullptr) << "a hidden instance enters nothing";
  module.Show(-1);
  module.UpdateIfActive(nullptr, 0.1f);
  EXPECT_NE(rendererList.Find(0, 1), nullptr);
  module.OnExpired();
  EXPECT_EQ(rendererList.Find(0, 1), nullptr);
  SetView(0, previous, false);
}

}  // namespace
namespace {

TEST(ModuleTypeIdentity, KeysTagsAndKinds) {
  TypeKey* fade = GetDistanceFadeSettingsTypeKey();
  TypeKey* pass = GetModuleSettingsPassThroughTypeKey();
  const int32_t keys = GetTypeRegistry()->Count();
  EXPECT_EQ(GetDistanceFadeSettingsTypeKey(), fade);  // once
  EXPECT_EQ(GetTypeRegistry()->Count(), keys);
  EXPECT_TRUE(fade->IsA(*GetEffectDescriptorTypeKey()));
  EXPECT_FALSE(fade->IsA(*GetEffectModuleDescriptorTypeKey()));
  EXPECT_TRUE(pass->IsA(*GetEffectModuleDescriptorTypeKey()));

  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t id;
    bool chained, passes;
  };
  const Case cases[] = {
      {{0xfb, 0xfd, 0x12, 0x1a}, 0x1a12fdfbu, true, true},
      {{0xfa, 0xfd, 0x12, 0x1a}, 0x1a12fdfbu, true, false},
      {{1, 2, 3, 4}, 0xffffffffu, true, true},  // no id: anything
      {{}, 0xffffffffu, true, true},
      {{0x32, 0xd5, 0x8e, 0x2b}, 0x2b8ed532u, false, true},
      {{}, 0x2b8ed532u, false, false},           // the end of the stream
      {{}, 0xffffffffu, false, false},           // a fixed tag has no -1 rule
  };
  for (const Case& c : cases) {
    MemoryStream in(c.bytes.data(), c.bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_EQ(c.chained ? TestTypeId(reader, c.id) : TestFixedTag(reader, c.id), c.passes) << std::hex << c.id;
  }

  EXPECT_TRUE(IsKindOfDistanceFade(DistanceFadeTypeName));
  EXPECT_TRUE(IsKindOfDistanceFade(BaseEffectTypeName));
  EXPECT_FALSE(IsKindOfDistanceFade(TimedEffectTypeName));
  EXPECT_TRUE(IsKindOfPassThrough(TimedEffectTypeName));
  EXPECT_TRUE(IsKindOfPassThrough(BaseEffectTypeName));
  EXPECT_FALSE(IsKindOfEmptySettings(BaseEffectTypeName));
  EXPECT_FALSE(IsKindOfDistanceFade(nullptr));
  for (bool (*kind)(const char*) : {&IsKindOfNodeLight, &IsKindOfColourFade, &IsKindOfMaterialAnim}) {
    EXPECT_TRUE(kind(BaseEffectTypeName));
    EXPECT_FALSE(kind(TimedEffectTypeName));
  }
  EXPECT_TRUE(IsKindOfNodeLight(NodeLightTypeName));
  EXPECT_FALSE(IsKindOfNodeLight(ColourFadeTypeName));
  EXPECT_TRUE(IsKindOfEffectTrigger(EffectTriggerTypeName));
  EXPECT_TRUE(IsKindOfEffectTrigger(EffectTriggerCategory));
  EXPECT_TRUE(IsKindOfEffectTrigger("Object"));
  EXPECT_FALSE(IsKindOfEffectTrigger("Objects"));  // the zero is compared too
  EXPECT_FALSE(IsKindOfEffectTrigger(BaseEffectTypeName));
  EXPECT_TRUE(GetNodeLightSettingsTypeKey()->IsA(*GetEffectDescriptorTypeKey()));
  EXPECT_TRUE(GetMaterialAnimSettingsTypeKey()->IsA(*GetEffectDescriptorTypeKey()));
  EXPECT_FALSE(GetEffectTriggerSettingsTypeKey()->IsA(*GetEffectDescriptorTypeKey()));
}

// The settings of the other module types: ids, defaults through every form,
// and what their lists and nested records do on reading.
TEST(ModuleSettings, OtherModuleTypesLeadTheirIdsAndRoundTrip) {
  EXPECT_EQ(FirstWord(Bytes(NodeLightSettings())), 0xabbae858u);
  EXPECT_EQ(FirstWord(Bytes(ColourFadeSettings())), 0x51a8a31au);
  EXPECT_EQ(FirstWord(Bytes(MaterialAnimSettings())), 0x5accb6a4u);
  EXPECT_EQ(FirstWord(Bytes(EffectTriggerSettings())), 0x679922bdu);
  // The trigger list alone: its id, then a count of 0.
  EXPECT_EQ(Bytes(EffectTriggerSettings()).size(), 8u);

  NodeLightSettings light;
  light.resource.Object()->name = EngineString("lamp");
  light.coneB.coneColour = Color{1, 2, 3, 4};
  light.lightValues = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  light.nodeName = EngineString("head");
  ColourFadeSettings fade;
  fade.targetByteValue = -7;
  fade.fadeDuration = -2.0f;
  fade.endMaterialName = EngineString("ash");
  MaterialAnimSettings anim;
  anim.controllerKind.value = 1;
  anim.frameParams.intB = 3;
  EffectTriggerSettings triggers;
  triggers.triggers.resize(2);
  triggers.triggers[0].effectName = EngineString("sparks");
  triggers.triggers[1].time = 0.5f;
  triggers.triggers[1].action.value = TimedTriggerAction::Count;  // no value
  auto check = [](const NodeLightSettings& l, const ColourFadeSettings& f, const MaterialAnimSettings& a,
                  const EffectTriggerSettings& t, bool binary) {
    EXPECT_EQ(l.resource.Object()->name.View(), "lamp");
    EXPECT_EQ(l.coneA.azimuth, -90.0f);
    EXPECT_EQ(l.coneA.range, 10.0f);
    EXPECT_EQ(l.coneB.coneColour.z, 3.0f);
    EXPECT_EQ(l.lightParamB, 4.0f);
    ASSERT_EQ(l.lightValues.size(), 2u);
    EXPECT_EQ(l.lightValues[1].w, 8.0f);
    EXPECT_EQ(l.nodeName.View(), "head");
    EXPECT_EQ(f.targetByteValue, -7);
    EXPECT_EQ(f.fadeDuration, -2.0f);
    EXPECT_EQ(f.endMaterialName.View(), "ash");
    EXPECT_EQ(a.controllerKind.value, 1);
    EXPECT_TRUE(a.frameParams.playFlag);
    EXPECT_EQ(a.frameParams.startIndex, -1);
    EXPECT_EQ(a.frameParams.intB, 3);
    ASSERT_EQ(t.triggers.size(), 2u);
    EXPECT_EQ(t.triggers[0].effectName.View(), "sparks");
    EXPECT_EQ(t.triggers[1].time, 0.5f);
    // The documents write no action for the no-value value; the stream does.
    EXPECT_EQ(t.triggers[1].action.value, binary ? TimedTriggerAction::Count : 0);
  };
  {
    NodeLightSettings l;
    ColourFadeSettings f;
    MaterialAnimSettings a;
    EffectTriggerSettings t;
    ASSERT_TRUE(ReadBytes(l, Bytes(light)));
    ASSERT_TRUE(ReadBytes(f, Bytes(fade)));
    ASSERT_TRUE(ReadBytes(a, Bytes(anim)));
    ASSERT_TRUE(ReadBytes(t, Bytes(triggers)));
    check(l, f, a, t, true);
  }
  {
    NodeLightSettings l;
    ColourFadeSettings f;
    MaterialAnimSettings a;
    EffectTriggerSettings t;
    DocumentNode nodes[4];
    WriteRecordNode(light, nodes[0]);
    WriteRecordNode(fade, nodes[1]);
    WriteRecordNode(anim, nodes[2]);
    WriteRecordNode(triggers, nodes[3]);
    EXPECT_EQ(nodes[3].GetTable().GetCount(), 1);  // no base fields
    ReadRecordNode(l, nodes[0]);
    ReadRecordNode(f, nodes[1]);
    ReadRecordNode(a, nodes[2]);
    ReadRecordNode(t, nodes[3]);
    check(l, f, a, t, false);
  }
  {
    NodeLightSettings l;
    ColourFadeSettings f;
    MaterialAnimSettings a;
    EffectTriggerSettings t;
    MemberDocument values[4];
    WriteRecordMember(light, values[0]);
    WriteRecordMember(fade, values[1]);
    WriteRecordMember(anim, values[2]);
    WriteRecordMember(triggers, values[3]);
    ReadRecordMember(l, &values[0]);
    ReadRecordMember(f, &values[1]);
    ReadRecordMember(a, &values[2]);
    ReadRecordMember(t, &values[3]);
    check(l, f, a, t, false);
  }

  // A member list of three whose second entry has a bad time: three
  // entries, the second with its name and the sizing defaults after it; an
  // action text that names no action keeps the action.
  {
    MemberDocument list = MemberDocument::NewArray();
    const char* times[] = {"1", "x", "3"};
    for (int32_t i = 0; i < 3; ++i) {
      MemberDocument entry = MemberDocument::NewObject();
      MemberDocument::SetMember(&entry, "effectName", MemberDocument::FromCString(i == 1 ? "second" : "other"));
      MemberDocument::SetMember(&entry, "time", i == 1 ? MemberDocument::FromCString(times[i])
                                                        : MemberDocument::FromNumber(i + 1.0));
      MemberDocument::SetMember(&entry, "action", MemberDocument::FromCString(i == 2 ? "Explode" : "Stop"));
      MemberDocument::Append(&list, static_cast<MemberDocument&&>(entry));
    }
    MemberDocument value = MemberDocument::NewObject();
    MemberDocument::SetMember(&value, "triggers", static_cast<MemberDocument&&>(list));
    EffectTriggerSettings read;
    ReadRecordMember(read, &value);
    ASSERT_EQ(read.triggers.size(), 3u);
    EXPECT_EQ(read.triggers[1].effectName.View(), "second");
    EXPECT_EQ(read.triggers[1].time, 0.0f);
    EXPECT_EQ(read.triggers[1].action.value, 0);
    EXPECT_EQ(read.triggers[0].action.value, 2);
    EXPECT_EQ(read.triggers[2].time, 3.0f);
    EXPECT_EQ(read.triggers[2].action.value, 0);  // no such action: kept
    // Written back, the no-value action is a member without content.
    read.triggers[0].action.value = TimedTriggerAction::Count;
    MemberDocument out;
    WriteRecordMember(read, out);
    MemberDocument* first = MemberDocument::GetElement(MemberDocument::GetMember(&out, "triggers"), 0);
    ASSERT_NE(first, nullptr);
    const MemberDocument* action = MemberDocument::GetMember(first, "action");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(MemberDocument::GetType(action), MemberType::Null);
  }

  // Three entries in the stream leave three of five; a wrong cone tag
  // stops after the resource name; a count of 0 empties the values.
  EffectTriggerSettings five;
  five.triggers.resize(5);
  EffectTriggerSettings three;
  three.triggers.resize(3);
  ASSERT_TRUE(ReadBytes(five, Bytes(three)));
  EXPECT_EQ(five.triggers.size(), 3u);
  std::vector<uint8_t> bytes = Bytes(light);
  const uint8_t cone[] = {0x65, 0x03, 0xba, 0x4d};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(cone), std::end(cone));
  ASSERT_NE(at, bytes.end());
  *at ^= 1;
  NodeLightSettings broken;
  EXPECT_FALSE(ReadBytes(broken, bytes));
  EXPECT_EQ(broken.resource.Object()->name.View(), "lamp");
  EXPECT_EQ(broken.coneB.coneColour.z, 0.0f);
  NodeLightSettings emptied;
  CopyDescriptorAs<NodeLightSettings>(&emptied, &light);
  ASSERT_TRUE(ReadBytes(emptied, Bytes(NodeLightSettings())));
  EXPECT_TRUE(emptied.lightValues.empty());
  EXPECT_EQ(emptied.resource.Object()->name.View(), NodeLightSettings::DefaultResource);

  // A copy owns its reference object.
  NodeLightSettings copy;
  CopyDescriptorAs<NodeLightSettings>(&copy, &light);
  copy.resource.Object()->name = EngineString("other");
  EXPECT_EQ(light.resource.Object()->name.View(), "lamp");
  // A holder without its object is skipped by its codecs.
  NodeLightSettings bare;
  CopyDescriptorAs<NodeLightSettings>(&bare, &light);
  bare.resource.Reset();
  NodeLightSettings fromBare;
  fromBare.resource.Reset();
  ASSERT_TRUE(ReadBytes(fromBare, Bytes(bare)));
  EXPECT_EQ(fromBare.resource.Object(), nullptr);
  EXPECT_EQ(fromBare.nodeName.View(), "head");
  DocumentNode bareNode;
  WriteRecordNode(bare, bareNode);
  EXPECT_FALSE(bareNode.GetTable().GetChild("resource").HasValue());
}

}  // namespace
namespace {

TEST(ModuleFieldCodecs, ValueArraysAndSharedCurves) {
  using record_detail::ReadMemberAny;
  using record_detail::ReadNodeAny;
  using record_detail::WriteMemberAny;
  using record_detail::WriteNodeAny;
  auto node = [](const Vector4& v) {
    DocumentNode out;
    WriteNodeAny(v, out);
    return out;
  };
  // A table appends zeroed values read in place; an array replaces.
  std::vector<Vector4> values(2, Vector4{9, 9, 9, 9});
  DocumentTable table;
  for (const char* key : {"a", "b", "c"}) table.SetChild(key, node(Vector4{1, 2, 3, 4}));
  ReadNodeAny(table.ToNode(), values);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[1].x, 9.0f);
  EXPECT_EQ(values[4].w, 4.0f);
  std::vector<Vector4> two{{1, 1, 1, 1}, {2, 2, 2, 2}};
  DocumentNode array;
  WriteNodeAny(two, array);
  ReadNodeAny(array, values);
  EXPECT_EQ(values.size(), 2u);

  // A null member keeps the curve and its count; a new curve leaves a
  // record copy's curve alive.
  DistanceFadeSettings record;
  record.fadeCurve = Ramp();
  KeyframeCurveRef shared = record.fadeCurve;
  EXPECT_EQ(shared->RefCount(), 2);
  MemberDocument null;
  ReadMemberAny(&null, record.fadeCurve);
  EXPECT_EQ(record.fadeCurve.Get(), shared.Get());
  MemberDocument written;
  WriteMemberAny(Ramp(), written);
  ReadMemberAny(&written, record.fadeCurve);
  EXPECT_NE(record.fadeCurve.Get(), shared.Get());
  EXPECT_EQ(shared->RefCount(), 1);
  EXPECT_EQ(record.fadeCurve->keys.size(), 2u);
}

}  // namespace
namespace {

template <class T>
std::vector<uint32_t> Words(const T& value) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(value, writer);
  std::vector<uint32_t> words(stream.ByteSize() / 4);
  std::memcpy(words.data(), stream.Data(), words.size() * 4);
  return words;
}

template <class T>
bool FromWords(T& value, const std::vector<uint32_t>& words) {
  MemoryStream in(words.data(), words.size() * 4);
  TaggedBinaryReader reader(in);
  return ReadTagged(value, reader);
}

TEST(ModuleSettings, VolumeBoxOverrideAndResourceSettings) {
  using record_detail::ReadNodeAny;
  using record_detail::WriteNodeAny;
  EXPECT_EQ(FirstWord(Bytes(VolumeRecordModuleSettings())), 0x5313d001u);
  EXPECT_EQ(FirstWord(Bytes(ModelOverrideModuleSettings())), 0xba2175ffu);
  EXPECT_EQ(FirstWord(Bytes(BoxVolumeModuleSettings())), 0x6b2ed281u);
  EXPECT_EQ(FirstWord(Bytes(ResourceModuleSettings())), 0xe32a92e3u);
  EXPECT_EQ(FirstWord(Bytes(CurveResourceModuleSettings())), 0x1120f952u);
  EXPECT_EQ(FirstWord(Bytes(ExtendedResourceModuleSettings())), 0x9d078066u);
  EXPECT_TRUE(IsKindOfExtendedResourceModule(TimedEffectTypeName));
  EXPECT_TRUE(IsKindOfExtendedResourceModule(ResourceModuleTypeName));
  EXPECT_FALSE(IsKindOfResourceModule(CurveResourceModuleTypeName));
  EXPECT_TRUE(IsKindOfBoxVolume(BaseEffectTypeName));
  EXPECT_FALSE(IsKindOfVolumeRecord(TimedEffectTypeName));
  EXPECT_TRUE(IsKindOfModelOverride(ModelOverrideTypeName));

  // Enumerations, the selector quad and the box source in the stream.
  QuadSelection quad;
  quad.value = 9;
  DocumentNode text;
  WriteNodeAny(quad, text);
  EXPECT_EQ(text.GetString().View(), "");  // out of range: an empty text
  quad.value = 2;
  ReadNodeAny(text, quad);
  EXPECT_EQ(quad.value, 2);
  VolumeTriSwitch tri;
  ReadNodeAny(DocumentNode::FromString(VolumeSwitch::Names[1]), tri);
  EXPECT_EQ(tri.value, 2);  // the shared On text
  EXPECT_EQ(Words(ResourceModuleMode{3}), (std::vector<uint32_t>{0xcc820f06u, 3}));
  ResourceModuleMode mode;
  EXPECT_FALSE(FromWords(mode, {0x69229a7eu, 3}));
  EXPECT_EQ(Words(SelectorQuad()), (std::vector<uint32_t>{0x8e3fcdf9u, 0x69229a7eu, 1, 0x69229a7eu, 2, 0x69229a7eu,
                                                          3, 0x69229a7eu, 2}));
  struct BoxCase {
    std::vector<uint32_t> words;
    bool ok;
    int32_t kind;
    float size;
  };
  const uint32_t sized = 0x153fdcf8u;
  float two = 2.0f;
  uint32_t twoBits = 0;
  std::memcpy(&twoBits, &two, 4);
  const BoxCase boxes[] = {
      {{0xc2c0db44u, 0xffffffffu}, true, 1, 3.0f},  // -1: unchanged
      {{0xc2c0db44u, 1, 0}, false, 1, 3.0f},         // a box payload where the size is due
      {{0xc2c0db44u, 5}, true, 5, 3.0f},             // no payload for another kind
      {{0xc2c0db44u, 1, sized, twoBits}, true, 1, 2.0f},
      {{0xc2c0db44u, 0, 0}, true, 0, 3.0f},
  };
  for (const BoxCase& c : boxes) {
    BoxShapeSource source;
    source.mode = 1;
    source.fromSize.size = 3.0f;
    EXPECT_EQ(FromWords(source, c.words), c.ok) << c.words.size();
    EXPECT_EQ(source.mode, c.kind);
    EXPECT_EQ(source.fromSize.size, c.size);
  }

  // A size that is text: the name and first factor are read, the rest kept.
  NamedResourceParams params;
  DocumentTable table;
  table.SetChild("asset", DocumentNode::FromString("glow"));
  table.SetChild("factorA", DocumentNode::FromFloat(2.0f));
  table.SetChild("factorB", DocumentNode::FromString("wide"));
  table.SetChild("paramA", DocumentNode::FromFloat(5.0f));
  ReadNodeAny(table.ToNode(), params);
  EXPECT_EQ(params.asset.Object()->name.View(), "glow");
  EXPECT_EQ(params.factorA, 2.0f);
  EXPECT_EQ(params.factorB, 1.0f);
  EXPECT_EQ(params.paramA, 0.0f);
  EXPECT_FALSE(DocumentFailureFlag());

  // Whole records through the three forms.
  VolumeRecordModuleSettings volume;
  volume.box.extent = Float3{2, 3, 4};
  volume.resourceParams.asset.Object()->name = EngineString("tex");
  volume.selectors.selectionD.value = 4;
  volume.triSwitch.value = 1;
  volume.text = EngineString("note");
  BoxVolumeModuleSettings boxVolume;
  boxVolume.shape.mode = 1;
  boxVolume.shape.fromSize.size = 6.0f;
  boxVolume.box.origin = Float3{1, 1, 1};
  ExtendedResourceModuleSettings resource;
  resource.resource.Object()->name = EngineString("sound");
  resource.mode.value = 6;
  resource.secondaryMode.value = 1;
  resource.count = -3;
  resource.valueF = 4.0f;
  resource.curve = Ramp();
  resource.extraCount = 9;
  auto check = [](const VolumeRecordModuleSettings& v, const BoxVolumeModuleSettings& b,
                  const ExtendedResourceModuleSettings& r) {
    EXPECT_EQ(v.box.extent.z, 4.0f);
    EXPECT_EQ(v.box.axisY.y, 1.0f);
    EXPECT_EQ(v.resourceParams.asset.Object()->name.View(), "tex");
    EXPECT_EQ(v.selectors.selectionD.value, 4);
    EXPECT_EQ(v.selectors.selectionA.value, 1);
    EXPECT_EQ(v.resourceMode.value, 1);
    EXPECT_EQ(v.triSwitch.value, 1);
    EXPECT_EQ(v.text.View(), "note");
    EXPECT_EQ(v.valueA, 0.1f);
    EXPECT_EQ(b.shape.mode, 1);
    EXPECT_EQ(b.shape.fromSize.size, 6.0f);
    EXPECT_EQ(b.box.origin.x, 1.0f);
    EXPECT_EQ(r.resource.Object()->name.View(), "sound");
    EXPECT_EQ(r.mode.value, 6);
    EXPECT_EQ(r.secondaryMode.value, 1);
    EXPECT_EQ(r.count, -3);
    EXPECT_EQ(r.valueF, 4.0f);
    ASSERT_NE(r.curve.Get(), nullptr);
    EXPECT_EQ(r.extraCount, 9);
  };
  {
    VolumeRecordModuleSettings v;
    BoxVolumeModuleSettings b;
    ExtendedResourceModuleSettings r;
    ASSERT_TRUE(ReadBytes(v, Bytes(volume)));
    ASSERT_TRUE(ReadBytes(b, Bytes(boxVolume)));
    ASSERT_TRUE(ReadBytes(r, Bytes(resource)));
    check(v, b, r);
    const std::vector<uint8_t> bytes = Bytes(resource);
    for (size_t n = 0; n < bytes.size(); ++n) {
      ExtendedResourceModuleSettings partial;
      EXPECT_FALSE(ReadBytes(partial, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n))) << n;
    }
  }
  {
    VolumeRecordModuleSettings v;
    BoxVolumeModuleSettings b;
    ExtendedResourceModuleSettings r;
    DocumentNode nodes[3];
    WriteRecordNode(volume, nodes[0]);
    WriteRecordNode(boxVolume, nodes[1]);
    WriteRecordNode(resource, nodes[2]);
    EXPECT_EQ(std::string(nodes[2].GetTable().GetKeyAt(0).View()), "extraCount");  // own level first
    ReadRecordNode(v, nodes[0]);
    ReadRecordNode(b, nodes[1]);
    ReadRecordNode(r, nodes[2]);
    check(v, b, r);
  }
  {
    VolumeRecordModuleSettings v;
    BoxVolumeModuleSettings b;
    ExtendedResourceModuleSettings r;
    MemberDocument values[3];
    WriteRecordMember(volume, values[0]);
    WriteRecordMember(boxVolume, values[1]);
    WriteRecordMember(resource, values[2]);
    ReadRecordMember(v, &values[0]);
    ReadRecordMember(b, &values[1]);
    ReadRecordMember(r, &values[2]);
    check(v, b, r);
  }
  ModelOverrideModuleSettings override;
  override.range = 3.0f;
  ModelOverrideModuleSettings overrideBack;
  ASSERT_TRUE(ReadBytes(overrideBack, Bytes(override)));
  EXPECT_EQ(overrideBack.range, 3.0f);
  EXPECT_EQ(overrideBack.paramB, 0.05f);
}

}  // namespace
namespace {

// Replaces the first whole word `from` in a stream (four-byte aligned from
// the start) with `to`; false when there is none.
bool ReplaceWord(std::vector<uint8_t>& bytes, uint32_t from, uint32_t to, size_t skip = 0) {
  for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    if (word != from) continue;
    if (skip-- > 0) continue;
    std::memcpy(bytes.data() + at, &to, 4);
    return true;
  }
  return false;
}

// What the readers keep and go on with where a nested part, a tag or a
// member fails, record by record.
TEST(ModuleSettings, FailuresStayInsideTheirPart) {
  using record_detail::ReadMemberAny;
  using record_detail::ReadNodeAny;
  using record_detail::WriteMemberAny;
  using record_detail::WriteNodeAny;

  // A wrong frame tag fails after the base part; the later fields stay.
  MaterialAnimSettings anim;
  anim.offsetParams.rateA = 2.0f;
  anim.controllerKind.value = 1;
  std::vector<uint8_t> bytes = Bytes(anim);
  ASSERT_TRUE(ReplaceWord(bytes, MaterialFrameParams::TypeHash, MaterialOffsetParams::TypeHash));
  MaterialAnimSettings partial;
  EXPECT_FALSE(ReadBytes(partial, bytes));
  EXPECT_EQ(partial.offsetParams.rateA, 0.0f);
  EXPECT_EQ(partial.controllerKind.value, 0);
  // The no-value kind writes no text; read back, the kind stays.
  MaterialAnimSettings unset;
  unset.controllerKind.value = 2;
  DocumentNode node;
  WriteRecordNode(unset, node);
  EXPECT_FALSE(node.GetTable().GetChild("controllerKind").HasValue());
  MaterialAnimSettings frame;
  frame.controllerKind.value = 1;
  ReadRecordNode(frame, node);
  EXPECT_EQ(frame.controllerKind.value, 1);
  EXPECT_TRUE(frame.frameParams.playFlag);

  // The volume record: its resource mode follows the two option bools; a
  // null selectors member keeps the four and the switches are still read;
  // the tri switch's tag where the first switch's is due fails with the
  // selectors already read.
  VolumeRecordModuleSettings volume;
  volume.selectors.selectionA.value = 4;
  volume.switchA.value = 1;
  volume.amountC = 3.0f;
  bytes = Bytes(volume);
  const std::vector<uint8_t> leadMode = {0xbd, 0xfd, 0xd5, 0x6a, 1, 0, 0, 0};
  const auto mode = std::search(bytes.begin(), bytes.end(), leadMode.begin(), leadMode.end());
  ASSERT_NE(mode, bytes.end());
  EXPECT_EQ(*(mode - 1), 0);  // optionB
  EXPECT_EQ(*(mode - 2), 1);  // optionA
  ASSERT_TRUE(ReplaceWord(bytes, VolumeSwitch::TypeHash, VolumeTriSwitch::TypeHash));
  VolumeRecordModuleSettings cut;
  EXPECT_FALSE(ReadBytes(cut, bytes));
  EXPECT_EQ(cut.selectors.selectionA.value, 4);
  EXPECT_EQ(cut.switchA.value, 0);
  MemberDocument members;
  WriteRecordMember(volume, members);
  MemberDocument::SetMember(&members, "selectors", MemberDocument());
  VolumeRecordModuleSettings kept;
  kept.selectors.selectionB.value = 0;
  ReadRecordMember(kept, &members);
  EXPECT_EQ(kept.selectors.selectionA.value, 1);
  EXPECT_EQ(kept.selectors.selectionB.value, 0);
  EXPECT_EQ(kept.switchA.value, 1);
  EXPECT_EQ(kept.amountC, 3.0f);
  // A tri switch of its count writes no value; a switch of 7 an empty text.
  VolumeRecordModuleSettings odd;
  odd.triSwitch.value = 3;
  odd.switchA.value = 7;
  WriteRecordNode(odd, node);
  EXPECT_FALSE(node.GetTable().GetChild("triSwitch").HasValue());
  EXPECT_EQ(node.GetTable().GetChild("switchA").GetString().View(), "");
  MemberDocument oddMembers;
  WriteRecordMember(odd, oddMembers);
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&oddMembers, "triSwitch")), MemberType::Null);

  // A null float member keeps its default and the next ones are read.
  ModelOverrideModuleSettings override;
  override.paramC = 4.0f;
  override.range = 2.0f;
  MemberDocument overrideMembers;
  WriteRecordMember(override, overrideMembers);
  MemberDocument::SetMember(&overrideMembers, "paramB", MemberDocument());
  ModelOverrideModuleSettings overrideBack;
  ReadRecordMember(overrideBack, &overrideMembers);
  EXPECT_EQ(overrideBack.paramB, 0.05f);
  EXPECT_EQ(overrideBack.paramC, 4.0f);
  EXPECT_EQ(overrideBack.range, 2.0f);

  // A box volume whose stored kind is -1 keeps its shape and reads on; a
  // member shape naming the size kind with its payload takes both.
  BoxVolumeModuleSettings boxVolume;
  boxVolume.paramA = 7.0f;
  bytes = Bytes(boxVolume);
  const std::vector<uint8_t> shapeWords = {0x44, 0xdb, 0xc0, 0xc2, 0, 0, 0, 0, 0, 0, 0, 0};
  auto shape = std::search(bytes.begin(), bytes.end(), shapeWords.begin(), shapeWords.end());
  ASSERT_NE(shape, bytes.end());
  std::fill(shape + 4, shape + 8, uint8_t{0xff});
  bytes.erase(shape + 8, shape + 12);  // no payload after -1
  BoxVolumeModuleSettings sized;
  sized.shape.mode = 1;
  sized.shape.fromSize.size = 3.0f;
  ASSERT_TRUE(ReadBytes(sized, bytes));
  EXPECT_EQ(sized.shape.mode, 1);
  EXPECT_EQ(sized.shape.fromSize.size, 3.0f);
  EXPECT_EQ(sized.paramA, 7.0f);
  MemberDocument payload = MemberDocument::NewObject();
  MemberDocument::SetMember(&payload, "size", MemberDocument::FromNumber(2.5));
  MemberDocument shapeMember = MemberDocument::NewObject();
  MemberDocument::SetMember(&shapeMember, UnionSelectorKey, MemberDocument::FromCString(BoxShapeSource::ModeNames[1]));
  MemberDocument::SetMember(&shapeMember, "fromSize", static_cast<MemberDocument&&>(payload));
  MemberDocument boxMembers = MemberDocument::NewObject();
  MemberDocument::SetMember(&boxMembers, "shape", static_cast<MemberDocument&&>(shapeMember));
  BoxVolumeModuleSettings fromMembers;
  ReadRecordMember(fromMembers, &boxMembers);
  EXPECT_EQ(fromMembers.shape.mode, 1);
  EXPECT_EQ(fromMembers.shape.fromSize.size, 2.5f);

  // A payload without the kind text counts for the value's own kind only;
  // a kind without a payload writes an empty table and no members.
  DocumentTable sizeTable;
  sizeTable.SetChild("size", DocumentNode::FromFloat(4.0f));
  DocumentTable sourceTable;
  sourceTable.SetChild("fromSize", sizeTable.ToNode());
  const DocumentNode sourceNode = sourceTable.ToNode();
  BoxShapeSource boxKind;
  ReadNodeAny(sourceNode, boxKind);
  EXPECT_EQ(boxKind.mode, 0);
  EXPECT_EQ(boxKind.fromSize.size, 1.0f);
  BoxShapeSource sizeKind;
  sizeKind.mode = 1;
  ReadNodeAny(sourceNode, sizeKind);
  EXPECT_EQ(sizeKind.fromSize.size, 4.0f);
  // A kind text that names no kind leaves kind and payloads alone.
  sourceTable.SetChild(UnionSelectorKey, DocumentNode::FromString("FromCone"));
  BoxShapeSource unnamed;
  unnamed.mode = 1;
  unnamed.fromSize.size = 3.0f;
  ReadNodeAny(sourceTable.ToNode(), unnamed);
  EXPECT_EQ(unnamed.mode, 1);
  EXPECT_EQ(unnamed.fromSize.size, 3.0f);
  BoxShapeSource other;
  other.mode = 5;
  DocumentNode otherNode;
  WriteNodeAny(other, otherNode);
  EXPECT_EQ(otherNode.GetTable().GetCount(), 0);
  MemberDocument otherMember;
  WriteMemberAny(other, otherMember);
  EXPECT_EQ(MemberDocument::GetType(&otherMember), MemberType::Null);

  // The resource family: the first level's members end with the modes'
  // texts and the count; a null curve is a member without content and
  // reads back as none; the mode's tag of another enumeration fails after
  // the two-way mode was stored.
  MemberDocument resourceMembers;
  WriteRecordMember(ResourceModuleSettings(), resourceMembers);
  const size_t n = MemberDocument::GetSize(&resourceMembers);
  ASSERT_GE(n, 3u);
  EXPECT_EQ(MemberDocument::GetMemberName(&resourceMembers, n - 1), "count");
  EXPECT_EQ(MemberDocument::GetMemberName(&resourceMembers, n - 2), "mode");
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&resourceMembers, "mode")),
            ResourceModuleMode::Names[0]);
  EXPECT_EQ(MemberDocument::GetMemberName(&resourceMembers, n - 3), "secondaryMode");
  MemberDocument curveMembers;
  WriteRecordMember(CurveResourceModuleSettings(), curveMembers);
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&curveMembers, "curve")), MemberType::Null);
  CurveResourceModuleSettings curveBack;
  ReadRecordMember(curveBack, &curveMembers);
  EXPECT_EQ(curveBack.curve.Get(), nullptr);
  ResourceModuleSettings resource;
  resource.secondaryMode.value = 1;
  resource.mode.value = 4;
  bytes = Bytes(resource);
  ASSERT_TRUE(ReplaceWord(bytes, ResourceModuleMode::TypeHash, QuadSelection::TypeHash));
  ResourceModuleSettings resourceBack;
  EXPECT_FALSE(ReadBytes(resourceBack, bytes));
  EXPECT_EQ(resourceBack.secondaryMode.value, 1);
  EXPECT_EQ(resourceBack.mode.value, 0);

  // A null asset member keeps the name; a light value member that is a
  // number keeps the list.
  NamedResourceParams params;
  params.asset.Object()->name = EngineString("glow");
  MemberDocument paramMembers;
  WriteMemberAny(params, paramMembers);
  MemberDocument::SetMember(&paramMembers, "asset", MemberDocument());
  NamedResourceParams paramsBack;
  paramsBack.asset.Object()->name = EngineString("kept");
  ReadMemberAny(&paramMembers, paramsBack);
  EXPECT_EQ(paramsBack.asset.Object()->name.View(), "kept");
  NodeLightSettings light;
  light.lightValues = {{1, 2, 3, 4}};
  MemberDocument lightMembers;
  WriteRecordMember(light, lightMembers);
  MemberDocument::SetMember(&lightMembers, "lightValues", MemberDocument::FromNumber(3.0));
  NodeLightSettings lightBack;
  lightBack.lightValues = {{5, 6, 7, 8}, {9, 9, 9, 9}};
  ReadRecordMember(lightBack, &lightMembers);
  EXPECT_EQ(lightBack.lightValues.size(), 2u);

  // Trigger counts the stream cannot hold are refused before any resize.
  for (uint32_t count : {0xffffffffu, 1000u}) {
    EffectTriggerSettings triggers;
    triggers.triggers.resize(2);
    EXPECT_FALSE(ReadBytes(triggers, {0xbd, 0x22, 0x99, 0x67, uint8_t(count), uint8_t(count >> 8),
                                      uint8_t(count >> 16), uint8_t(count >> 24)}))
        << count;
    EXPECT_EQ(triggers.triggers.size(), 2u);
  }
}

// A bad size inside a box volume's shape stops only the shape: the record
// reads on in both documents.
TEST(ModuleSettings, ABadShapeSizeStopsOnlyTheShape) {
  BoxVolumeModuleSettings written;
  written.shape.mode = 1;
  written.paramA = 6.0f;
  written.flag = true;
  DocumentNode node;
  WriteRecordNode(written, node);
  DocumentTable table = node.GetTable();
  DocumentTable shape = table.GetChild("shape").GetTable();
  DocumentTable size;
  size.SetChild("size", DocumentNode::FromString("wide"));
  shape.SetChild("fromSize", size.ToNode());
  table.SetChild("shape", shape.ToNode());
  BoxVolumeModuleSettings fromTree;
  ReadRecordNode(fromTree, table.ToNode());
  EXPECT_EQ(fromTree.shape.mode, 1);
  EXPECT_EQ(fromTree.shape.fromSize.size, 1.0f);
  EXPECT_EQ(fromTree.paramA, 6.0f);
  EXPECT_TRUE(fromTree.flag);
  EXPECT_FALSE(DocumentFailureFlag());

  MemberDocument members;
  WriteRecordMember(written, members);
  MemberDocument payload = MemberDocument::NewObject();
  MemberDocument::SetMember(&payload, "size", MemberDocument::FromCString("wide"));
  MemberDocument shapeMember = MemberDocument::NewObject();
  MemberDocument::SetMember(&shapeMember, UnionSelectorKey, MemberDocument::FromCString(BoxShapeSource::ModeNames[1]));
  MemberDocument::SetMember(&shapeMember, "fromSize", static_cast<MemberDocument&&>(payload));
  MemberDocument::SetMember(&members, "shape", static_cast<MemberDocument&&>(shapeMember));
  BoxVolumeModuleSettings fromMembers;
  ReadRecordMember(fromMembers, &members);
  EXPECT_EQ(fromMembers.shape.mode, 1);
  EXPECT_EQ(fromMembers.shape.fromSize.size, 1.0f);
  EXPECT_EQ(fromMembers.paramA, 6.0f);
  EXPECT_TRUE(fromMembers.flag);
  EXPECT_FALSE(DocumentFailureFlag());
}

}  // namespace
}  // namespace engine
