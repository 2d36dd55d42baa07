/*
 * Exercises the ribbon effect types and their module start-up and shutdown, then the stored forms
 * of their settings records. The first tests work on process-wide state (the type catalogue and
 * registry, the scene hooks, the script environment, the script class slots), so they compare
 * counts with a baseline and put the environment back. The record tests set fields away from their
 * defaults, write the record as tagged binary, a node tree or a member document, and read it into
 * a fresh one. Others damage the stored data first, to fix which fields survive a bad choice and
 * which input is refused.
 */
#include "effects/ribbons/ribbon_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/scene/scene_hooks.h"
#include "effects/modules/effect_modules.h"
#include "effects/records/descriptor_records.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_script_classes.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/effect_system.h"
#include "effects/runtime/particle_trail.h"
#include "effects/types/catalogues.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "record_round_trip.h"

namespace engine {
namespace {

TEST(RibbonTypes, EightEntriesWithKeysUnderTheBaseAndInstancesOfCountOne) {
  RegisterRibbonEffectTypes();
  TypeCatalogue* catalogue = GetEffectModuleClassDesc();
  // The baseline is taken after the first registration, so the test holds whether or not something
  // earlier in the process has already registered the types.
  const int32_t members = catalogue->MemberCount();
  const int32_t keys = GetTypeRegistry()->Count();
  EXPECT_EQ(RegisterRibbonEffectTypes(), 0);  // again: no second record, no second key
  EXPECT_EQ(catalogue->MemberCount(), members);
  EXPECT_EQ(GetTypeRegistry()->Count(), keys);

  ASSERT_TRUE(RibbonTypeKey(0).IsSet());
  EXPECT_TRUE(RibbonTypeKey(0).IsA(*GetEffectModuleDescriptorTypeKey()));
  TypedMemberDesc* base = catalogue->FindTypedMember(RibbonEffectBaseTypeName);
  ASSERT_NE(base, nullptr);
  // The base entry is in the catalogue as a parent and makes no instance, which is why the loop
  // below starts at 1.
  EXPECT_EQ(base->createInstance(), nullptr);
  for (int32_t order = 1; order < RibbonTypeCount; ++order) {
    TypedMemberDesc* entry = catalogue->FindTypedMember(RibbonTypeNames[order]);
    ASSERT_NE(entry, nullptr) << order;
    EXPECT_EQ(entry->parentName.View(), RibbonEffectBaseTypeName);
    EXPECT_TRUE(RibbonTypeKey(order).IsA(RibbonTypeKey(0))) << order;
    TypedInstance* instance = entry->createInstance();
    ASSERT_NE(instance, nullptr) << order;
    // The way an instance is freed depends on its type: a ribbon effect starts with a count of one
    // and goes through Release, which gives up that one reference, while anything else is deleted
    // directly.
    if (auto* ribbon = dynamic_cast<RibbonEffect*>(instance)) {
      EXPECT_EQ(ribbon->refCount.load(), 1);
      RibbonEffect::Release(ribbon);
    } else {
      delete instance;  // the particle trail is no ribbon effect
    }
  }
  TypedInstance* bolt = catalogue->FindTypedMember(LightningTypeName)->createInstance();
  EXPECT_NE(dynamic_cast<LightningEffect*>(bolt), nullptr);
  // Release takes the ribbon base, so the pointer goes down to the concrete effect first and from
  // there up to RibbonEffect.
  RibbonEffect::Release(static_cast<RibbonEffect*>(static_cast<LightningEffect*>(bolt)));
}

TEST(RibbonTypes, ABeamCopyOwnsItsTextsAndCurve) {
  RegisterRibbonEffectTypes();
  CatalogueMemberDesc* entry = GetEffectModuleClassDesc()->FindMember(BeamTypeName);
  ASSERT_NE(entry, nullptr);
  CatalogueDescriptorRef from = entry->CreateDescriptor();
  CatalogueDescriptorRef to = entry->CreateDescriptor();
  auto* source = from.As<BeamSettings>();
  source->labels.labelA = EngineString("start");
  source->labels.labelB = EngineString("end");
  source->widthProfile.keys = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  source->maxLength = 12.0f;
  // The new curve is handed straight to the reference, and the test never deletes it itself.
  source->widthCurve = FloatCurveRef::Adopt(new FloatCurve());
  // The destination comes first. The source is changed only after this call, so texts or keys
  // shared between the two records would show up in the copy: its second key must still have y 0.5
  // when the source's has become 9.
  entry->copyDescriptor(to.Get(), from.Get());
  source->labels.labelA = EngineString("changed");
  source->widthProfile.keys[1].y = 9.0f;
  const auto* copy = to.As<BeamSettings>();
  EXPECT_EQ(copy->labels.labelA.View(), "start");
  EXPECT_EQ(copy->labels.labelB.View(), "end");
  EXPECT_EQ(copy->widthProfile.keys[1].y, 0.5f);
  EXPECT_EQ(copy->maxLength, 12.0f);
  EXPECT_EQ(copy->widthCurve.Get(), source->widthCurve.Get());  // curves are shared
}

TEST(RibbonTypes, EmitterShapeKeysRegisterLazilyUnderTheirParents) {
  // These three keys are fetched before the registry is counted, so their own registration does
  // not enter the difference checked below.
  TypeKey* member = GetEmitterShapeGroupMemberKey();
  TypeKey* shape = GetEmitterShapeTypeKey();
  TypeKey* group = GetEmitterShapeGroupKey();
  ASSERT_TRUE(member->IsSet() && shape->IsSet() && group->IsSet());
  EXPECT_TRUE(member->IsA(*group));
  EXPECT_TRUE(group->IsA(*shape));
  EXPECT_FALSE(shape->IsA(*group));
  // Keys stay registered for the process: a repeated run registers none.
  static bool firstRun = true;
  // With K keys at this point, asking for the shape key again adds none, and keys A and B bring
  // the count to K + 2 on the first run. In a repeated run they exist already and it stays at K.
  // The first figure needs that nothing earlier in the process has asked for A or B.
  const int32_t keys = GetTypeRegistry()->Count();
  EXPECT_EQ(GetEmitterShapeTypeKey(), shape);
  EXPECT_TRUE(GetEmitterShapeKeyA()->IsA(*shape));
  EXPECT_TRUE(GetEmitterShapeKeyB()->IsA(*shape));
  EXPECT_EQ(GetTypeRegistry()->Count(), keys + (firstRun ? 2 : 0));
  firstRun = false;
  EXPECT_EQ(NoTypeId(), -1);
}

TEST(RibbonModule, RegistersTypesAlwaysAndHandlersWithAnEnvironment) {
  // The first half of the test depends on no environment being installed, which is why the tests
  // here restore the previous one when they finish.
  EXPECT_EQ(GetScriptEnvironment(), nullptr);
  // Other code may have hooks in this list, so the checks count from this baseline and not from
  // zero.
  const int32_t teardownHooks = SceneHookCount(SceneHookList::SceneUnload);
  // False reports that no script handlers were registered. The types and the unload hook are in
  // place all the same, as the next checks show.
  EXPECT_FALSE(RibbonModule::Init());
  EXPECT_NE(GetEffectModuleClassDesc()->FindMember(SweptRibbonTypeName), nullptr);
  // The scene's teardown lets the renderer's ribbons go: one hook, however
  // often the module starts, gone at its shutdown.
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneUnload), teardownHooks + 1);
  RibbonModule::Init();
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneUnload), teardownHooks + 1);

  ScriptVm vm;
  const ClassRef beam = vm.CreateClass("ribbon class");
  DefineRibbonScriptClass(RibbonScriptClass::Beam, beam.Get());
  WeakRef& slot = RibbonScriptClassSlot(RibbonScriptClass::Beam);
  ASSERT_TRUE(slot.IsAlive());
  // Shutdown takes the unload hook away even without an environment, but leaves the class slot
  // filled. The second shutdown below, with an environment installed, is the one that empties it.
  RibbonModule::Shutdown();  // no environment: nothing to remove, the class reference stays
  EXPECT_EQ(slot.Get(), beam.Get());
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneUnload), teardownHooks);

  ScriptEnvironment environment{&vm};
  // The environment is a local object, so the previous pointer is kept and set again before the
  // test ends. Otherwise the process would go on pointing at a destroyed environment.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  EXPECT_TRUE(RibbonModule::Init());
  // The script class hashes have one handler apiece after Init and none after Shutdown.
  for (uint32_t hash : EmitterShapeModule::ClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << hash;
  RibbonModule::Shutdown();
  for (uint32_t hash : EmitterShapeModule::ClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 0) << hash;
  EXPECT_TRUE(slot.IsNull()) << "the module lets go of its classes";
  SetScriptEnvironment(previous);
}

// One class forgotten on its own: its handler goes when there is an
// environment, and its class reference goes either way.
TEST(RibbonModule, ForgettingOneClassDropsItsReferenceWithOrWithoutAnEnvironment) {
  ScriptVm vm;
  const ClassRef trail = vm.CreateClass("ribbon class");
  WeakRef& slot = RibbonScriptClassSlot(RibbonScriptClass::Trail);
  // This has to hold for the first half to cover the case without an environment, so the test
  // stops here if one is installed.
  ASSERT_EQ(GetScriptEnvironment(), nullptr);
  DefineRibbonScriptClass(RibbonScriptClass::Trail, trail.Get());
  ASSERT_TRUE(slot.IsAlive());
  EmitterShapeModule::ForgetClass(RibbonScriptClass::Trail);
  EXPECT_TRUE(slot.IsNull());

  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ASSERT_TRUE(RibbonModule::Init());
  // The slot was emptied by the first ForgetClass, so the class is defined again. Without this the
  // null check below would pass without proving anything.
  DefineRibbonScriptClass(RibbonScriptClass::Trail, trail.Get());
  EmitterShapeModule::ForgetClass(RibbonScriptClass::Trail);
  EXPECT_TRUE(slot.IsNull());
  EXPECT_EQ(environment.HandlerCount(0xfbb3ce79u), 0);
  EXPECT_EQ(environment.HandlerCount(0x2bee787bu), 1) << "the other classes stay";
  RibbonModule::Shutdown();
  SetScriptEnvironment(previous);
}

}  // namespace
namespace {

// Writes a record through its base reference and returns the bytes. They are copied into a vector
// because the stream that holds them ends with this function.
std::vector<uint8_t> SettingsBytes(const CatalogueDescriptor& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteRecordBinary(record, writer);
  const auto* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

// Gives the first four bytes of the stored record as a number in the machine's own byte order;
// this is the hash that identifies the record's kind. The record must store at least four bytes,
// and memcpy avoids reading the word through a misaligned pointer.
uint32_t Lead(const CatalogueDescriptor& record) {
  const std::vector<uint8_t> bytes = SettingsBytes(record);
  uint32_t word = 0;
  std::memcpy(&word, bytes.data(), 4);
  return word;
}

// Returns the reader's verdict, false when the stream is refused. It does not itself look for
// bytes left over after the record.
bool ReadSettings(CatalogueDescriptor& into, const std::vector<uint8_t>& bytes) {
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  return ReadRecordBinary(into, reader);
}

TEST(RibbonSettingsRecords, LeadsAndDefaultsOfTheKinds) {
  RibbonSettings common;
  LightningSettings bolt;
  BeamSettings beam;
  SweptRibbonSettings swept;
  // The leads are part of the stored format: if one changes, data written with the old value is no
  // longer recognised as that kind.
  EXPECT_EQ(Lead(common), 0xcdcc39f7u);  // the manual ribbon's record too
  EXPECT_EQ(Lead(bolt), 0xbf4146a3u);
  EXPECT_EQ(Lead(beam), 0x9dcc147fu);
  EXPECT_EQ(Lead(swept), 0xb43f74c0u);
  BallisticArcSettings arc;
  EXPECT_EQ(Lead(arc), 0x5e8b3ae9u);
  // These defaults matter beyond construction, because a field that a read never reaches keeps the
  // value it was constructed with.
  EXPECT_EQ(arc.maxArcLength, 50.0f);
  EXPECT_EQ(arc.scriptValueA, -1.0f);
  EXPECT_TRUE(common.shapeToggleB);
  EXPECT_FALSE(common.switch2 || common.shapeToggleA);
  EXPECT_EQ(common.integerC, -1);
  EXPECT_EQ(common.expireWhenDone, true);
  EXPECT_EQ(bolt.displacement.constant, 0.3f);
  EXPECT_EQ(bolt.branchLength.constant, 0.7f);
  EXPECT_EQ(bolt.branchProbability.constant, 0.5f);
  EXPECT_EQ(bolt.displacement.mode, 0);
  EXPECT_EQ(bolt.levelRange.x, 5.0f);
  EXPECT_EQ(bolt.noiseRate, 1);
  EXPECT_EQ(bolt.maxBranchDepth, 4);
  EXPECT_EQ(bolt.branchAngleDegrees, 15.0f);
  EXPECT_EQ(bolt.branchWidth, 0.75f);
  EXPECT_EQ(beam.maxLength, 50.0f);
  EXPECT_EQ(beam.labels.mode, 0);
  EXPECT_FALSE(beam.labels.labelA.Empty());
  EXPECT_NE(beam.labels.labelA.View(), beam.labels.labelB.View());
  EXPECT_EQ(swept.minMove, 0.01f);
  TrailSettings trail;
  EXPECT_EQ(Lead(trail), 0x81581437u);
  EXPECT_TRUE(trail.twoFlagToggleB);
  EXPECT_FALSE(trail.twoFlagToggleA);
  EXPECT_EQ(trail.twoFlagValueB, 3.0f);
  // Values that differ from the defaults are needed here, since a read that did nothing would
  // otherwise pass the comparison.
  trail.twoFlagValueE = 2.0f;
  trail.twoFlagToggleA = true;
  trail.shapeSettings.settingB = 0.5f;
  TrailSettings trailBack;
  ASSERT_TRUE(ReadSettings(trailBack, SettingsBytes(trail)));
  EXPECT_EQ(trailBack.twoFlagValueE, 2.0f);
  EXPECT_TRUE(trailBack.twoFlagToggleA);
  EXPECT_EQ(trailBack.shapeSettings.settingB, 0.5f);
  // The swept ribbon's stream begins with 0xb43f74c0 where a trail expects 0x81581437, so it is
  // refused.
  EXPECT_FALSE(ReadSettings(trailBack, SettingsBytes(swept)));
  // The particle trail is the one-switch kind.
  ParticleTrailDescriptor particleTrail;
  EXPECT_EQ(Lead(particleTrail), 0xc21d4849u);
  EXPECT_FALSE(particleTrail.shapeFlag);
  particleTrail.shapeFlag = true;
  particleTrail.mainSettings.shapeValueC = 2.0f;
  ParticleTrailDescriptor particleTrailBack;
  ASSERT_TRUE(ReadSettings(particleTrailBack, SettingsBytes(particleTrail)));
  EXPECT_TRUE(particleTrailBack.shapeFlag);
  EXPECT_EQ(particleTrailBack.mainSettings.shapeValueC, 2.0f);
  EXPECT_FALSE(ReadSettings(particleTrailBack, SettingsBytes(trail)));

  // The module level's stream is refused by the emitter-shape level.
  EffectModuleDescriptor module;
  RibbonSettings into;
  EXPECT_FALSE(ReadSettings(into, SettingsBytes(module)));
  // The same object is used again on purpose: a refused read must not stop a later good one.
  EXPECT_TRUE(ReadSettings(into, SettingsBytes(common)));
  LightningSettings wrong;
  EXPECT_FALSE(ReadSettings(wrong, SettingsBytes(beam)));
}

TEST(RibbonSettingsRecords, KindsRoundTripInEveryForm) {
  LightningSettings bolt;
  bolt.integerC = 7;
  bolt.firstMode.value = 2;
  bolt.animated = true;
  bolt.branchesToTarget.value = 1;
  bolt.levelRange = Float2{3.0f, 6.0f};
  bolt.branchLength.mode = 1;
  auto* curve = new FloatCurve();
  curve->keys = {{0.0f, 0.5f}, {1.0f, 2.0f}};
  curve->Bake();
  bolt.branchLength.curve = FloatCurveRef::Adopt(curve);
  bolt.maxBranchDepth = 2;
  bolt.emitFromSurface = true;
  // Shared by the three stored forms. A failing ASSERT inside the lambda returns from the lambda
  // alone, which is enough to keep the curve from being dereferenced when it is null.
  auto check = [](const LightningSettings& b) {
    EXPECT_EQ(b.integerC, 7);
    EXPECT_EQ(b.firstMode.value, 2);
    EXPECT_TRUE(b.animated);
    EXPECT_EQ(b.branchesToTarget.value, 1);
    EXPECT_EQ(b.levelRange.y, 6.0f);
    EXPECT_EQ(b.branchLength.mode, 1);
    ASSERT_NE(b.branchLength.curve.Get(), nullptr);
    EXPECT_EQ(b.branchLength.curve->keys.size(), 2u);
    EXPECT_EQ(b.maxBranchDepth, 2);
    EXPECT_TRUE(b.emitFromSurface);
  };
  const std::vector<uint8_t> bytes = SettingsBytes(bolt);
  LightningSettings fromBytes;
  ASSERT_TRUE(ReadSettings(fromBytes, bytes));
  check(fromBytes);
  // Cuts the stream at each length from 0 to one byte short of the whole. A truncated record has
  // to be reported as a failure wherever the cut falls, and a fresh target is used so that no
  // attempt builds on the one before.
  for (size_t n = 0; n < bytes.size(); ++n) {
    LightningSettings partial;
    EXPECT_FALSE(ReadSettings(partial, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n))) << n;
  }
  DocumentNode node;
  WriteRecordNode(bolt, node);
  EXPECT_EQ(std::string(node.GetTable().GetKeyAt(0).View()), "curveShapeToggleA");  // own fields first
  LightningSettings fromNode;
  ReadRecordNode(fromNode, node);
  check(fromNode);
  MemberDocument value;
  WriteRecordMember(bolt, value);
  LightningSettings fromMember;
  ReadRecordMember(fromMember, &value);
  check(fromMember);

  BeamSettings beam;
  beam.labels.labelB = EngineString("far");
  beam.labels.mode = 1;
  beam.widthProfile.keys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  beam.aimed = true;
  BeamSettings beamBack;
  ASSERT_TRUE(ReadSettings(beamBack, SettingsBytes(beam)));
  EXPECT_EQ(beamBack.AimSource(), 1);
  EXPECT_EQ(beamBack.labels.labelB.View(), "far");
  EXPECT_EQ(beamBack.widthProfile.keys.size(), 2u);
  EXPECT_TRUE(beamBack.aimed);
}

// The stored forms of both alternatives of a choice, whichever is selected.
template <class Choice>
std::vector<uint8_t> BothAlternatives(Choice choice) {
  std::vector<uint8_t> bytes;
  for (int32_t kind : {0, 1}) {
    // The parameter is a copy, so switching its mode leaves the caller's choice alone. Writing it
    // under mode 0 and then mode 1 exposes the alternative that is not selected, which a single
    // write would not show.
    choice.mode = kind;
    const std::vector<uint8_t> one = test::Bytes(choice);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// The two choices of the shape kinds in the stream: kind -1 takes the lead
// and the kind and changes nothing; a kind past the alternatives is kept,
// nothing is read after it, and it is written back as the lead and itself.
template <class Choice>
void CheckStoredKindsOf(const Choice& held, const char* name) {
  for (const int32_t kind : {-1, 5}) {
    SCOPED_TRACE(testing::Message() << name << " kind " << kind);
    // Four bytes of lead, four of kind and one that must stay unread: 9 - 8 leaves the single
    // remaining byte expected below. A reader that went on to fetch a value for the unknown kind
    // would run into it.
    std::vector<uint8_t> bytes(9, 0x7f);  // the last byte belongs to the next field
    const uint32_t lead = Choice::TypeHash;
    std::memcpy(bytes.data(), &lead, 4);
    std::memcpy(bytes.data() + 4, &kind, 4);
    Choice back = held;
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    // An unknown kind is not a read failure; the record goes on with its next field.
    ASSERT_TRUE(ReadTagged(back, reader));
    EXPECT_EQ(in.Remaining(), 1);
    if (kind == -1) {
      EXPECT_EQ(back.mode, held.mode);
    } else {
      EXPECT_EQ(back.mode, kind);
      EXPECT_EQ(test::Bytes(back), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
    }
    // Whatever happened to the mode, neither alternative's value may have changed.
    EXPECT_EQ(BothAlternatives(back), BothAlternatives(held));
  }
}

TEST(RibbonSettingsRecords, TheKindsChoicesInTheStream) {
  BeamTextChoice texts;
  texts.labelA = EngineString("near");
  texts.labelB = EngineString("far");
  // Mode 1 instead of the default 0 lets the check tell a kept mode from one that was reset.
  texts.mode = 1;
  CheckStoredKindsOf(texts, "text choice");
  BoltFloatOrCurve value{0.3f};
  value.curve = test::Curve(1.0f, 2.0f);
  value.mode = 1;
  CheckStoredKindsOf(value, "float or curve");

  // In a bolt, a second value of kind -1 keeps its constant, curve and kind,
  // and the fields after it are read.
  LightningSettings written;
  written.branchLength.constant = 0.125f;
  written.branchProbability.constant = 0.25f;
  written.maxBranchDepth = 2;
  written.emitFromSurface = true;
  std::vector<uint8_t> bytes = SettingsBytes(written);
  uint8_t pattern[4];
  const uint32_t lead = BoltFloatOrCurve::TypeHash;
  std::memcpy(pattern, &lead, 4);
  // Finds the stored choices by their lead. The first hit is skipped by searching on from four
  // bytes past it; the second belongs to branchLength, as the checks at the end confirm.
  auto first = std::search(bytes.begin(), bytes.end(), pattern, pattern + 4);
  ASSERT_NE(first, bytes.end());
  const auto second = std::search(first + 4, bytes.end(), pattern, pattern + 4);
  ASSERT_NE(second, bytes.end());
  const int32_t minusOne = -1;
  std::memcpy(&*(second + 4), &minusOne, 4);
  // Stored with kind 0, the choice takes 12 bytes: lead, kind and constant. Kind -1 carries no
  // value, so the last four must go, or the reader would take the constant for the start of the
  // next field.
  bytes.erase(second + 8, second + 12);  // the constant of kind 0
  LightningSettings into;
  into.branchLength.mode = 1;
  // Different from the 0.125 written above, so a stored constant that slipped through would be
  // noticed.
  into.branchLength.constant = 9.0f;
  into.branchLength.curve = test::Curve(0.0f, 1.0f);
  const FloatCurve* kept = into.branchLength.curve.Get();
  ASSERT_TRUE(ReadSettings(into, bytes));
  EXPECT_EQ(into.branchLength.mode, 1);
  EXPECT_EQ(into.branchLength.constant, 9.0f);
  EXPECT_EQ(into.branchLength.curve.Get(), kept);
  // Reading 0.25 here shows that the stream was still in step after the shortened choice.
  EXPECT_EQ(into.branchProbability.constant, 0.25f);
  EXPECT_EQ(into.maxBranchDepth, 2);
  EXPECT_TRUE(into.emitFromSurface);
}

TEST(RibbonSettingsRecords, TheKindsChoicesInTheDocuments) {
  // A curve value without its curve stores its kind text and the curve's
  // key with a null value; reading that back keeps the curve held.
  BoltFloatOrCurve empty{0.3f};
  empty.mode = 1;
  MemberDocument value;
  WriteToMember(empty, value);
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&value, UnionSelectorKey)), "Curve");
  // A missing key would give a null pointer here. The key is there and its value is of type Null,
  // which is a different case.
  const MemberDocument* curve = MemberDocument::GetMember(&value, value_text::Curve);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(MemberDocument::GetType(curve), MemberType::Null);
  BoltFloatOrCurve held{0.3f};
  held.curve = test::Curve(1.0f, 2.0f);
  const FloatCurve* kept = held.curve.Get();
  ReadFromMember(&value, held);
  // The kind does come from the document while the curve pointer stays the same, so the null value
  // neither clears nor replaces the curve.
  EXPECT_EQ(held.mode, 1);
  EXPECT_EQ(held.curve.Get(), kept);

  // A text choice of an unknown kind text keeps both texts and its kind,
  // and the beam still reads the fields after it.
  BeamSettings written;
  // Both fields come after the text choice in reading order and differ from their defaults, so
  // finding them in the result shows that reading went on past the choice.
  written.viewModelDepthFactor = 2.5f;
  written.widthProfile.keys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  auto expectKept = [](const BeamSettings& beam) {
    EXPECT_EQ(beam.labels.mode, 1);
    EXPECT_EQ(beam.labels.labelA.View(), "near");
    EXPECT_EQ(beam.labels.labelB.View(), "far");
    EXPECT_EQ(beam.viewModelDepthFactor, 2.5f);
    EXPECT_EQ(beam.widthProfile.keys.size(), 2u);
  };
  auto holding = [](BeamSettings& beam) {
    beam.labels.labelA = EngineString("near");
    beam.labels.labelB = EngineString("far");
    beam.labels.mode = 1;
  };
  {
    DocumentNode node;
    WriteRecordNode(written, node);
    DocumentTable choice;
    choice.SetChild(std::string_view(UnionSelectorKey), DocumentNode::FromString("Sideways"));
    // A usable text is supplied as well. With an unknown kind it must not be taken, so labelA has
    // to stay "near" and not become "other".
    choice.SetChild(std::string_view("firstText"), DocumentNode::FromString("other"));
    DocumentTable table = node.GetTable();
    table.SetChild(std::string_view("textChoice"), choice.ToNode());
    BeamSettings beam;
    holding(beam);
    ReadRecordNode(beam, table.ToNode());
    SCOPED_TRACE("node tree");
    expectKept(beam);
  }
  {
    MemberDocument doc;
    WriteRecordMember(written, doc);
    MemberDocument choice = MemberDocument::NewObject();
    MemberDocument::SetMember(&choice, UnionSelectorKey, MemberDocument::FromCString("Sideways"));
    // The choice is passed as an rvalue and not used afterwards.
    MemberDocument::SetMember(&doc, "textChoice", static_cast<MemberDocument&&>(choice));
    BeamSettings beam;
    holding(beam);
    ReadRecordMember(beam, &doc);
    SCOPED_TRACE("member document");
    expectKept(beam);
  }
}

// A value of a choice's alternative that cannot be read leaves the failure
// raised: the kind's own level stops after the choice (its base level and
// the fields before the choice are read).
TEST(RibbonSettingsRecords, AFailedChoiceAlternativeEndsTheKindsLevel) {
  BeamSettings beam;
  beam.maxLength = 20.0f;
  beam.shapeSettings.settingD = 3.0f;
  beam.viewModelDepthFactor = 2.5f;
  MemberDocument doc;
  WriteRecordMember(beam, doc);
  // The beam was written with its default kind 0, whose value is the text under "firstText". A
  // number in its place makes that alternative unreadable.
  MemberDocument::SetMember(MemberDocument::GetMember(&doc, "textChoice"), "firstText", MemberDocument::FromNumber(3));
  BeamSettings beamBack;
  ReadRecordMember(beamBack, &doc);
  EXPECT_EQ(beamBack.shapeSettings.settingD, 3.0f);
  EXPECT_EQ(beamBack.maxLength, 20.0f);
  // 2.5 was stored, but this field follows the failed choice and so keeps its default of 1.
  // maxLength comes before the choice and was read.
  EXPECT_EQ(beamBack.viewModelDepthFactor, 1.0f);
  // The failure ends with the record and does not stay raised, so it cannot affect the next read.
  EXPECT_FALSE(DocumentFailureFlag());

  LightningSettings bolt;
  bolt.noiseRate = 3;
  bolt.ageSpread = 0.5f;
  bolt.maxBranchDepth = 2;
  MemberDocument boltDoc;
  WriteRecordMember(bolt, boltDoc);
  // "curveValueA" is the key of displacement. Text where a number belongs fails that choice, so
  // noiseRate before it is read as 3, while ageSpread and maxBranchDepth after it keep 0 and 4
  // instead of the stored 0.5 and 2.
  MemberDocument::SetMember(MemberDocument::GetMember(&boltDoc, "curveValueA"), value_text::ConstantKey,
                            MemberDocument::FromCString("much"));
  LightningSettings boltBack;
  ReadRecordMember(boltBack, &boltDoc);
  EXPECT_EQ(boltBack.noiseRate, 3);
  EXPECT_EQ(boltBack.displacement.constant, 0.3f);
  EXPECT_EQ(boltBack.ageSpread, 0.0f);
  EXPECT_EQ(boltBack.maxBranchDepth, 4);
  EXPECT_FALSE(DocumentFailureFlag());
}

// What a ribbon reads of its colour, end fades and motion comes from the
// stored blocks after a read in any form.
TEST(RibbonSettingsRecords, TheGradientAndMotionAreBakedFromTheStoredBlocks) {
  LightningSettings stored;
  auto* colours = new ColorCurve();
  colours->keys = {{0.0f, Color{0.0f, 0.0f, 0.0f, 255.0f}}, {1.0f, Color{255.0f, 0.0f, 0.0f, 255.0f}}};
  stored.mainSettings.colorOrCurve = ColorCurveRef::Adopt(colours);
  stored.mainSettings.flaggedValues = TwoFlaggedFloatsParams{0.25f, false, 2.0f, true};
  stored.mainSettings.twoWayValue.value = 1;
  stored.shapeMotion.vectorC = Float3{0.0f, -9.0f, 0.0f};
  auto* force = new FloatCurve();
  // A straight line from 0 to 1 makes a sample's value equal to its position, so the table check
  // below also tests where the samples are taken.
  force->keys = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  stored.shapeMotion.motionCurve = FloatCurveRef::Adopt(force);
  stored.shapeMotion.valueM.constantValue = 3.0f;
  stored.shapeSettings.settingD = 0.5f;
  auto check = [](const LightningSettings& b) {
    const RibbonGradient& g = b.colourGradient;
    ASSERT_EQ(g.table.size(), 256u);
    // Cell i is sampled at (i + 0.5) / 256. With red rising from 0 to 255, cell 0 holds about
    // 0.498 and cell 255 about 254.5, so neither end of the curve is hit exactly.
    EXPECT_NEAR(g.table[0].x, 255.0f * 0.5f / 256.0f, 1e-3f);  // sampled at the cells' centres
    EXPECT_NEAR(g.table[255].x, 255.0f * 255.5f / 256.0f, 1e-3f);
    EXPECT_EQ(g.fadeMode, 1);
    EXPECT_EQ(g.headFade, 0.25f);
    EXPECT_FALSE(g.headFadeAbsolute);
    EXPECT_EQ(g.tailFade, 2.0f);
    EXPECT_TRUE(g.tailFadeAbsolute);
    EXPECT_EQ(b.motion.drift.y, -9.0f);
    ASSERT_TRUE(b.motion.forceTable.present);
    // The same centre rule with 64 cells: sample 63 lies at 63.5 / 64, about 0.992.
    EXPECT_NEAR(b.motion.forceTable.samples[63], 63.5f / 64.0f, 1e-5f);
    EXPECT_EQ(b.motion.pushStrength, 3.0f);
    // The strength of 3 is carried over even though there is no curve to make a table from.
    EXPECT_FALSE(b.motion.pushTable.present);  // no push curve: no push
    EXPECT_EQ(b.BoltLifetime(), 0.5f);
  };
  LightningSettings fromBytes;
  ASSERT_TRUE(ReadSettings(fromBytes, SettingsBytes(stored)));
  check(fromBytes);
  DocumentNode node;
  WriteRecordNode(stored, node);
  LightningSettings fromNode;
  ReadRecordNode(fromNode, node);
  check(fromNode);
  MemberDocument value;
  WriteRecordMember(stored, value);
  LightningSettings fromMember;
  ReadRecordMember(fromMember, &value);
  check(fromMember);

  // A record read without a colour curve leaves no table from before.
  LightningSettings plain;
  // Reads into the record that already holds both tables from the earlier read, so stale baked
  // data would be seen. The force table has to go along with the colour table.
  ASSERT_TRUE(ReadSettings(fromBytes, SettingsBytes(plain)));
  EXPECT_TRUE(fromBytes.colourGradient.table.empty());
  EXPECT_FALSE(fromBytes.motion.forceTable.present);
}

// The emitter-shape level carries its three blocks between the mode and the
// fade pair, each led by its own hash, in every form.
TEST(RibbonSettingsRecords, TheShapeBlocksLieBetweenTheModeAndTheFadePair) {
  RibbonSettings common;
  common.firstMode.value = 1;
  common.mainSettings.shapeValueC = 3.0f;
  common.mainSettings.flaggedLimit.valueFlag = true;
  common.shapeSettings.settingE = 4.0f;
  common.shapeSettings.appearance.mode = 3;
  common.shapeSettings.appearance.nameColorOption.objectName = "shard";
  common.shapeMotion.sources.resize(1);
  common.shapeMotion.sources[0].sourceName = "wind";
  common.integerC = 9;
  const std::vector<uint8_t> bytes = SettingsBytes(common);
  // Gives the offset of the first place where the word is stored, or the size of the stream when
  // it is absent. That is why the loop also checks the offset against bytes.size().
  auto at = [&bytes](uint32_t word) {
    uint8_t pattern[4];
    std::memcpy(pattern, &word, 4);
    return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), pattern, pattern + 4) - bytes.begin());
  };
  size_t last = 0;
  for (uint32_t lead : {0x790a9467u, 0x68544446u, 0x4797cfb1u, 0x7c3c7d0cu, 0x12d26602u}) {
    // Starting from 0 and comparing strictly makes the offsets rise from one lead to the next, and
    // keeps the first of them off the start of the stream, where the record's own lead lies.
    EXPECT_GT(at(lead), last) << std::hex << lead;
    EXPECT_LT(at(lead), bytes.size()) << std::hex << lead;
    last = at(lead);
  }
  auto check = [](const RibbonSettings& r) {
    EXPECT_EQ(r.mainSettings.shapeValueC, 3.0f);
    EXPECT_TRUE(r.mainSettings.flaggedLimit.valueFlag);
    EXPECT_EQ(r.shapeSettings.settingE, 4.0f);
    EXPECT_EQ(r.shapeSettings.appearance.mode, 3);
    EXPECT_EQ(r.shapeSettings.appearance.nameColorOption.objectName.View(), "shard");
    ASSERT_EQ(r.shapeMotion.sources.size(), 1u);
    EXPECT_EQ(r.shapeMotion.sources[0].sourceName.View(), "wind");
    EXPECT_EQ(r.integerC, 9);
  };
  RibbonSettings fromBytes;
  ASSERT_TRUE(ReadSettings(fromBytes, bytes));
  check(fromBytes);
  DocumentNode node;
  WriteRecordNode(common, node);
  RibbonSettings fromNode;
  ReadRecordNode(fromNode, node);
  check(fromNode);
  MemberDocument value;
  WriteRecordMember(common, value);
  RibbonSettings fromMember;
  ReadRecordMember(fromMember, &value);
  check(fromMember);
  // A kind reads its base level with the blocks too.
  LightningSettings bolt;
  bolt.mainSettings.coefE = 0.5f;
  LightningSettings boltBack;
  ASSERT_TRUE(ReadSettings(boltBack, SettingsBytes(bolt)));
  EXPECT_EQ(boltBack.mainSettings.coefE, 0.5f);
}

TEST(RibbonSettingsRecords, TheFadePairIsSixteenWordsAndStopsAtAWrongInnerLead) {
  using record_detail::ReadTaggedAny;
  using record_detail::WriteTaggedAny;
  FadePairParams pair;
  pair.farFade.alphaFactor = 0.5f;
  pair.extraValue = 2.0f;
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTaggedAny(pair, writer);
  ASSERT_EQ(stream.ByteSize(), 64u);
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(stream.Data()),
                             static_cast<const uint8_t*>(stream.Data()) + stream.ByteSize());
  FadePairParams back;
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    ASSERT_TRUE(ReadTaggedAny(back, reader));
    EXPECT_EQ(back.farFade.alphaFactor, 0.5f);
    EXPECT_EQ(back.extraValue, 2.0f);
  }
  // The far set begins at byte 32, after the pair's own 4-byte lead and the 28 bytes of the near
  // set. Flipping one bit there leaves the outer lead valid, so the failure comes from the nested
  // set.
  bytes[4 + 28] ^= 1;  // the far set's lead
  FadePairParams kept;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadTaggedAny(kept, reader));
  // The far set and the value after it keep their defaults of 1 and 0, although 0.5 and 2 are in
  // the stream.
  EXPECT_EQ(kept.farFade.alphaFactor, 1.0f);
  EXPECT_EQ(kept.extraValue, 0.0f);

  // A document without the near set keeps its defaults and reads the far set.
  DocumentTable table;
  DocumentNode far;
  record_detail::WriteNodeAny(pair.farFade, far);
  table.SetChild("farFade", far);
  FadePairParams fromDoc;
  // Unlike the binary form, where a wrong inner lead ends the read, a document may leave out a
  // member and the ones after it are still read.
  record_detail::ReadNodeAny(table.ToNode(), fromDoc);
  EXPECT_EQ(fromDoc.nearFade.fadeEnd, 1.0f);
  EXPECT_EQ(fromDoc.farFade.alphaFactor, 0.5f);
}

}  // namespace
}  // namespace engine
