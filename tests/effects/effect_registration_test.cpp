/*
 * Drives the effect bindings as a script would and reads back the native state they leave. The
 * main path runs from a script object made by class hash, through binding it to a model part and
 * writing properties or calling methods by hash, to an extension record on the bound
 * ModelInstance. View effects go another way, into one process-wide manager with two views, fed by
 * a controller, a named table and timed effects. Much of this state is global, so the tests clear
 * it or put back what they replaced. Where work is queued the order counts: the plane job takes in
 * posted changes at ApplyPending, and RunItem then updates a listed component.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "core/entity/entity_world.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/objects/models/model_object.h"
#include "core/objects/script/part_script.h"
#include "core/reflection/type_key.h"
#include "effects/modules/effect_modules.h"
#include "effects/modules/module_settings.h"
#include "effects/registration/effect_class_descs.h"
#include "effects/registration/effect_classes.h"
#include "effects/registration/plane_component.h"
#include "effects/registration/timed_items.h"
#include "effects/registration/view_effects.h"
#include "effects/types/effect_types.h"
#include "engine/document/document_node.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "core/objects/ui_class_desc.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/class_layout.h"
#include "render/frame/render_settings.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

// ----- class descriptors and type identity -------------------------------------------

TEST(EffectTypeIdentity, RegistriesAreMadeOnceAndListedUnderTheirNames) {
  // The lettered getters name the same registries in another order: C is part A's, A is part B's
  // and B is the table entries'.
  TypeCatalogue* const getters[3] = {GetPartAClassDesc(), GetPartBClassDesc(), GetTableEntryClassDesc()};
  EXPECT_EQ(getters[0], GetEffectClassDescC());
  EXPECT_EQ(getters[1], GetEffectClassDescA());
  EXPECT_EQ(getters[2], GetEffectClassDescB());
  EXPECT_EQ(GetEffectClassDescD(), GetEmitterSetEntryClassDesc());
  for (TypeCatalogue* catalogue : getters) {
    ASSERT_NE(catalogue, nullptr);
    // Looking a registry up by the name it carries must give the same object, not an equal one.
    EXPECT_EQ(FindClassDesc(catalogue->Name().View()), catalogue);
  }
  EXPECT_EQ(GetPartAClassDesc(), getters[0]);
  EXPECT_EQ(GetTableEntryClassDesc()->Name().View(), EntryDescriptorBaseTypeName);

  // Two threads at a first call get one registry.
  std::atomic<TypeCatalogue*> seen[2];
  std::thread a([&] { seen[0] = GetPartBClassDesc(); });
  std::thread b([&] { seen[1] = GetPartBClassDesc(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0].load(), seen[1].load());
}

TEST(EffectTypeIdentity, KindTestsFollowTheChainAndKeysRegisterParentsFirst) {
  // Two levels below the module descriptor: own, intermediate, base.
  EXPECT_TRUE(IsKindOfCurveResourceModule(CurveResourceModuleTypeName));
  EXPECT_TRUE(IsKindOfCurveResourceModule(ResourceModuleTypeName));
  EXPECT_TRUE(IsKindOfCurveResourceModule(TimedEffectTypeName));
  EXPECT_TRUE(IsKindOfCurveResourceModule(BaseEffectTypeName));
  EXPECT_FALSE(IsKindOfCurveResourceModule(DistanceFadeTypeName));  // a sibling branch
  EXPECT_FALSE(IsKindOfCurveResourceModule(""));
  EXPECT_FALSE(IsKindOfEmptySettings(BaseEffectTypeName));  // a separate root

  // The child is asked for before its parents are in this test, so its getter has to see to their
  // registration itself. A key set before its parent would carry a chain without it.
  TypeKey* child = GetExtendedResourceModuleSettingsTypeKey();
  ASSERT_TRUE(child->IsSet());
  EXPECT_TRUE(child->IsA(*GetDerivedModuleDescriptorTypeKeyB()));
  EXPECT_TRUE(child->IsA(*GetEffectModuleDescriptorTypeKey()));
  EXPECT_TRUE(child->IsA(*GetEffectDescriptorTypeKey()));
}

TEST(EffectTypeIdentity, AKeyAskedByTwoThreadsAtOnceRegistersOnce) {
  // Static because a registered key stays in the registry for the life of the process; both
  // lambdas can also use it without a capture.
  static TypeKey key;
  // Otherwise the parents' own registrations could fall between the two counts and spoil the
  // difference of one.
  GetEffectModuleDescriptorTypeKey();  // the parents are registered first
  const int32_t before = GetTypeRegistry()->Count();
  // When the test is repeated in one process the key is already set and the count cannot grow, so
  // the exact growth is checked only the first time.
  const bool fresh = !key.IsSet();
  std::thread a([] { RegisterTypeKeyUnderEffectModuleDescriptor(&key); });
  std::thread b([] { RegisterTypeKeyUnderEffectModuleDescriptor(&key); });
  a.join();
  b.join();
  ASSERT_TRUE(key.IsSet());
  EXPECT_TRUE(key.IsA(*GetEffectModuleDescriptorTypeKey()));
  if (fresh) {
    EXPECT_EQ(GetTypeRegistry()->Count(), before + 1);
  }
}

// ----- extension records -------------------------------------------------------------

template <int N>
struct FillerRecord final : ExtensionRecord {
  // Each N is a type of its own with its own pair of statics, so each gets its own id on the first
  // call and the same id afterwards. Lists tell records apart by this id, which lets many fillers
  // stand in one list.
  static int32_t StaticTypeId() {
    static int32_t state = 0, id = 0;
    return GetOnceTypeId(&state, &id);
  }
  int32_t TypeId() const override { return StaticTypeId(); }
};

// Expands to one making call per N in the sequence, so the list grows by as many records as the
// sequence is long.
template <int... N>
void FillWith(ExtensionList& list, std::integer_sequence<int, N...>) {
  (list.Get<FillerRecord<N>>(true), ...);
}

TEST(ExtensionRecords, ListsFindMakeOnceKeepOrderAndRefuseWhenFull) {
  ModelInstance model(1);
  ExtensionList& list = model.Extensions();
  EXPECT_EQ(FindEffect(&model), nullptr);
  // Without the make flag the call is a pure search: it returns null and, as SlotCount shows, does
  // not even set up slots.
  EXPECT_EQ(GetOrCreateEffect(&model, false), nullptr);
  EXPECT_EQ(list.SlotCount(), 0);

  EffectExtension* effect = GetOrCreateEffect(&model, true);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(GetOrCreateEffect(&model, true), effect);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(effect->parameter, 5.0f);
  // A new record starts with all 32 mask bits set. A binding given an element list later replaces
  // them with the listed bits only.
  EXPECT_EQ(effect->mask, 0xffffffffu);
  EXPECT_EQ(effect->limit, EffectExtension::NoLimit);

  LightExtension* light = GetOrCreateLight(&model, true);
  ColorExtension* colour = GetOrCreateColor(&model, true);
  ASSERT_NE(light, nullptr);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(FindLight(&model), light);
  EXPECT_EQ(light->value1, 200.0f);
  EXPECT_EQ(light->value4, 0.25f);
  // One variable serves the three id getters. Each comparison reads the id through the returned
  // pointer before the next call can overwrite it.
  int32_t id = 0;
  EXPECT_EQ(list.TypeIdAt(0), *GetEffectExtensionTypeId(&id));
  EXPECT_EQ(list.TypeIdAt(1), *GetLightExtensionTypeId(&id));
  EXPECT_EQ(list.TypeIdAt(2), *GetColorExtensionTypeId(&id));
  EXPECT_NE(list.TypeIdAt(0), list.TypeIdAt(1));

  // Full: nothing is made, the records held stay.
  FillWith(list, std::make_integer_sequence<int, ExtensionList::Capacity - 3>());
  // The three records made above and Capacity - 3 fillers reach the capacity exactly, so the plane
  // asked for next is the first one too many.
  EXPECT_EQ(list.Count(), ExtensionList::Capacity);
  EXPECT_EQ(GetOrCreatePlane(&model, true), nullptr);
  EXPECT_EQ(list.Count(), ExtensionList::Capacity);
  // Only making is refused in a full list; a record it already holds is still found, at the same
  // address.
  EXPECT_EQ(GetOrCreateEffect(&model, true), effect);
}

TEST(ExtensionRecords, NodeListsAreMadeOnlyWhenAskedAndMarksFollowTheNode) {
  ModelInstance model(1);
  model.Nodes().Add("root", 1, -1, Float3{});
  model.Nodes().Add("arm", 2, 0, Float3{});
  SceneNode* arm = model.FindNodeByName("arm");
  EXPECT_EQ(GetOrCreateNodeEffect(&model.Nodes(), arm, false), nullptr);
  // A node has a list of its own, apart from the model's, and the refused making call before must
  // not have left an empty one behind.
  EXPECT_EQ(model.Nodes().GetNodeAt(arm->index, false), nullptr);  // none made

  SetNodeMark(&model, "arm", false);  // clearing makes nothing
  EXPECT_EQ(model.Nodes().GetNodeAt(arm->index, false), nullptr);
  // Marking the node has to clear this bit. It is set by hand first, as the check below could
  // otherwise pass with nothing having been cleared.
  arm->SetStateFlags(0x100, true);
  SetNodeMark(&model, "arm", true);
  ASSERT_NE(FindNodeMark(&model.Nodes(), arm), nullptr);
  EXPECT_EQ(FindNodeMark(&model.Nodes(), arm)->flag, 1);
  EXPECT_EQ(arm->stateFlags & 0x100u, 0u);
  // Unmarking keeps the record and sets its flag to 0, unlike the first clearing above, which
  // found no record to change.
  SetNodeMark(&model, "arm", false);
  EXPECT_EQ(FindNodeMark(&model.Nodes(), arm)->flag, 0);
  SetNodeMark(&model, "leg", true);  // no such node: nothing
}

// ----- script classes ------------------------------------------------------------------

// A VM with the six classes, vector and colour classes, and a model part
// that scripts can bind to.
class BindingFixture : public ::testing::Test {
 protected:
  // The environment and the vector and colour classes come before the six effect classes, because
  // objects of those hold script vectors and colours; a new plane component, for one, already has
  // a normal. What was current before is kept for TearDown.
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    vectorClass_ = vm_.CreateClass("Vector3");
    SetScriptVectorCallbacks(vectorClass_.Get());
    SetScriptVectorClass(vectorClass_.Get());
    colourClass_ = vm_.CreateClass("Colour");
    SetScriptColourCallbacks(colourClass_.Get());
    SetScriptColourClass(colourClass_.Get());
    for (int32_t i = 0; i < 6; ++i) {
      classes_[i] = vm_.CreateClass(("effectBinding" + std::to_string(i)).c_str());
      // Index i ties a hash to its class, so classes_[i] is the class of
      // EffectBindingClassHashes[i]. The view effect test relies on this when it takes classes_[3]
      // for the controller's class.
      ASSERT_TRUE(DefineEffectBindingClass(EffectBindingClassHashes[i], classes_[i].Get()));
    }
    partClass_ = vm_.CreateClass("ModelPart");
    // Objects of this class are nothing but a holder for a native pointer, so the size and
    // alignment they report are the holder's.
    const ScriptSizeCallable size = [] { return NativeHolderSize; };
    const ScriptSizeCallable alignment = [] { return NativeHolderAlignment; };
    partClass_->SetCallbacks(&size, &alignment, nullptr);
    model_ = std::make_unique<ModelInstance>(7);
    // The root has no parent, given as -1, and the blade names index 0, the root, as its own.
    model_->Nodes().Add("root", 7, -1, Float3{});
    model_->Nodes().Add("blade", 8, 0, Float3{});
    part_ = std::make_unique<ModelObject>();
    part_->model = model_.get();
    // The script object refers to the part weakly and does not keep it alive, so the fixture owns
    // the part and frees it in TearDown.
    CreateWeakRefScriptObject(&partObject_, &partClass_, part_.get(), part_->WeakBlockSlot());
    ASSERT_TRUE(partObject_);
    // Plane components post themselves to whichever job is current. With the fixture's job in
    // place a test decides when changes are applied and when an item runs.
    previousJob_ = SetNodePlaneJob(&job_);
    GetViewEffectManager().Clear();
  }
  // Takes things down so that nothing is left pointing at what is gone. Pending plane changes are
  // applied while job_ is still the current job, the script object goes before the native part it
  // refers to, and the part lets go of the model while the model still exists.
  void TearDown() override {
    job_.ApplyPending();
    SetNodePlaneJob(previousJob_);
    GetViewEffectManager().Clear();
    NamedViewEffectTable::Get().Clear();
    ReleaseEffectBindingClasses(&environment_);
    partObject_.Reset();
    part_->model = nullptr;
    part_.reset();
    SetScriptColourClass(nullptr);
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previous_);
  }
  ScriptRef New(uint32_t classHash) {
    ScriptRef out;
    EXPECT_TRUE(NewEffectBindingObject(classHash, &out));
    return out;
  }
  // Invokes a method as a script would and returns the error code it left, 0 for none. The error
  // is cleared first, because one left by an earlier call would otherwise be reported for this
  // one. The method's own return value is dropped.
  int32_t Call(const ScriptRef& self, uint32_t method, std::vector<ScriptValue> args) {
    vm_.ClearError();
    ScriptValue result;
    vm_.InvokeByHash(self.Get(), method, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data(),
                     &result);
    return vm_.GetError().code;
  }
  // Keeps the same rule as Call: the old error is cleared, and the result is the code this write
  // left.
  int32_t Set(const ScriptRef& self, uint32_t property, ScriptValue value) {
    vm_.ClearError();
    vm_.SetProperty(self.Get(), property, &value);
    return vm_.GetError().code;
  }
  ScriptValue Get(const ScriptRef& self, uint32_t property) {
    ScriptValue out;
    vm_.GetProperty(self.Get(), property, &out);
    return out;
  }
  // Components are on the scripts' scale of 0 to 255 and are passed on unchecked, which lets tests
  // send negative, infinite or NaN ones.
  ScriptRef Colour(float r, float g, float b, float a) {
    ScriptRef out;
    const float rgba[4] = {r, g, b, a};
    NewScriptColour(rgba, &out);
    return out;
  }
  // The argument of a bind call: the script object of the fixture's one part.
  ScriptValue Bound() { return ScriptValue::FromObject(partObject_.Get()); }

  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef vectorClass_, colourClass_, partClass_;
  ClassRef classes_[6];
  std::unique_ptr<ModelInstance> model_;
  std::unique_ptr<ModelObject> part_;
  ScriptRef partObject_;
  // RunItem hands a listed item to this callback, which updates it as a NodePlaneComponent. The
  // items are untyped, so only such components may be posted here.
  ObjectListJob job_{"plane test",
                     [](void*, void* item) { NodePlaneComponent::Update(static_cast<NodePlaneComponent*>(item)); },
                     nullptr, 1};
  TimedItemJob* previousJob_ = nullptr;
};

TEST_F(BindingFixture, TablesListTheMembersInOrderWithTheirFlags) {
  struct Row {
    uint32_t classHash;
    std::vector<std::pair<uint32_t, int32_t>> members;  // hash, property flags (-1: a method)
  };
  const Row rows[] = {
      {NodeEffectParamsClassHash,
       {{0xb53e163d, 1}, {0x304eb673, 1}, {0xf47ec1b2, 0}, {0xf5ef360d, 1}, {0x33e536df, 1}, {0x5651fcdf, 1},
        {0xf1d72fe6, 1}}},
      {NodeEffectBindingClassHash,
       {{BindMemberHash, -1}, {EnableMemberHash, -1}, {DisableMemberHash, -1}, {0xf815247a, -1}, {0xcf31a817, -1},
        {0x15335a5c, -1}, {0xf02b409d, -1}, {0x2749ed08, -1}}},
      {NodeColorBindingClassHash,
       {{0xb53e163d, 0}, {0xf47ec1b2, 0}, {BindMemberHash, -1}, {EnableMemberHash, -1}, {DisableMemberHash, -1}}},
      {ViewEffectControllerClassHash,
       {{0x1c77b53f, -1}, {0x9647d8e6, -1}, {0x4dd15845, -1}, {0x3cf1ce5a, -1}, {0xb214df71, -1}, {0x68553113, -1},
        {0x299cecc1, -1}, {0x10d47f38, -1}, {0x95bfb75f, -1}, {0x3fdfb359, -1}, {0x06154872, -1}, {0x59e95a46, -1},
        {0xe641cecb, -1}, {0x805510c6, -1}, {0xf4924f80, -1}, {0xa051edec, -1}, {0x1a89f825, -1}}},
      {NodePlaneComponentClassHash,
       {{0xd65491d5, 0}, {0xa96f41ef, 1}, {0x9f5323e0, 1}, {0x03d487ad, 1}, {0xdddeb565, 1}, {0x1c005086, 1},
        {0xc3e31c25, 1}, {0xa0f030d5, 1}, {0x3e5087cf, 1}, {0xb474407e, 1}, {0x4810d255, 1}, {0xff79e111, 1},
        {0x13eedd52, 1}, {0x2f6acbce, 1}, {0x13894023, 1}, {0xd91b378c, 1}, {BindMemberHash, -1}}},
      {NodeLightBindingClassHash,
       {{0xf1d72fe6, 0}, {0x33e536df, 0}, {0xe5cedf85, 0}, {0x3a99b33a, 0}, {0xa99f91d2, 0}, {0x7729df8c, 0},
        {0x64004c2a, 0}, {0xde357fcd, 0}, {0x7b7ec04e, 0}, {BindMemberHash, -1}, {EnableMemberHash, -1},
        {DisableMemberHash, -1}}},
  };
  // The rows pin the order of the members as well as their hashes, since a member's index decides
  // its slot.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.classHash);
    ScriptBindingTable* table = EffectBindingTable(row.classHash);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->EntryCount(), static_cast<int32_t>(row.members.size()));
    for (int32_t i = 0; i < table->EntryCount(); ++i) {
      const ScriptBindingEntry* entry = table->EntryAt(i);
      EXPECT_EQ(entry->MemberHash(), row.members[i].first) << i;
      // The offset follows from the index alone, so a member put in the middle would move the
      // slots of those after it.
      EXPECT_EQ(entry->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i));
      if (row.members[i].second < 0) {
        EXPECT_EQ(entry->Kind(), ScriptEntryKind::Method) << i;
      } else {
        ASSERT_EQ(entry->Kind(), ScriptEntryKind::Property) << i;
        // The kind was asserted just above, which is what makes this downcast valid.
        EXPECT_EQ(static_cast<const ScriptPropertyEntry*>(entry)->flags, static_cast<uint32_t>(row.members[i].second));
      }
    }
  }
  // Building a class again applies the same table; nothing is added twice.
  ScriptBindingTable* light = EffectBindingTable(NodeLightBindingClassHash);
  const ClassRef again = vm_.CreateClass("lightAgain");
  ASSERT_TRUE(DefineEffectBindingClass(NodeLightBindingClassHash, again.Get()));
  EXPECT_EQ(EffectBindingTable(NodeLightBindingClassHash), light);
  // Still the nine properties and three methods of the first build; a table that was appended to
  // again would hold 24.
  EXPECT_EQ(light->EntryCount(), 12);
  // An unknown class hash is refused, not given an empty table.
  EXPECT_FALSE(DefineEffectBindingClass(0x12345678u, again.Get()));
}

TEST_F(BindingFixture, ThunksReportWrongCallsAndLeaveTheNativeAlone) {
  ScriptRef light = New(NodeLightBindingClassHash);
  NodeLightBinding* native = NodeLightBindingOf(light.Get());
  ASSERT_NE(native, nullptr);
  // Two wrong calls, two codes. Enable takes no argument, so passing one is a count error; bind
  // takes one, so an integer passes the count and fails on its type. Neither may leave something
  // bound.
  EXPECT_EQ(Call(light, EnableMemberHash, {ScriptValue::FromInt(1)}), platform::ScriptErrorArgumentCount);
  EXPECT_EQ(Call(light, BindMemberHash, {ScriptValue::FromInt(1)}), platform::ScriptErrorArgumentType);
  EXPECT_FALSE(native->bound.Alive());

  // A four-float setter given null or a plain object: the argument error.
  EXPECT_EQ(Set(light, 0x3a99b33au, ScriptValue()), platform::ScriptErrorArgumentType);
  // The part is a real script object but not a colour, so being an object is not enough. The
  // default still in vectorB shows that the refused setter did not write.
  EXPECT_EQ(Set(light, 0x3a99b33au, ScriptValue::FromObject(partObject_.Get())), platform::ScriptErrorArgumentType);
  EXPECT_EQ(native->vectorB.x, DefaultColor.x);
}

TEST_F(BindingFixture, LightBindingFillsTheRecordAndSwitchesTheFlags) {
  ScriptRef light = New(NodeLightBindingClassHash);
  NodeLightBinding* b = NodeLightBindingOf(light.Get());
  ASSERT_NE(b, nullptr);
  // These defaults matter beyond the new object: bind copies f0 to f3 into value1 to value4 of the
  // record, where the checks below look for the same numbers.
  EXPECT_EQ(b->f0, -1.0f);
  EXPECT_EQ(b->f1, -1.0f);
  EXPECT_EQ(b->f2, 0.0f);
  EXPECT_EQ(b->f3, 0.25f);
  EXPECT_EQ(b->vectorA.w, DefaultColor.w);
  b->NotifyChanged();  // nothing bound: nothing made
  EXPECT_EQ(FindLight(model_.get()), nullptr);

  // The render settings are shared by the whole process, so the switch is turned off again at the
  // end of the test.
  GetRenderSettings().effectLighting = true;
  EXPECT_EQ(Call(light, BindMemberHash, {Bound()}), 0);
  // Binding alone makes the record, fills it and sets enabled; no enable call has been made yet.
  LightExtension* record = FindLight(model_.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value1, -1.0f);
  EXPECT_EQ(record->value2, -1.0f);
  EXPECT_EQ(record->value3, 0.0f);
  EXPECT_EQ(record->value4, 0.25f);
  EXPECT_EQ(record->colourA.x, b->vectorA.x);
  EXPECT_EQ(record->enabled, 1);

  // Vector B reads back times the factor.
  EXPECT_EQ(Set(light, 0x3a99b33au, ScriptValue::FromObject(Colour(0, 255, 0, 51).Get())), 0);
  float rgba[4] = {};
  // Reading does not undo the scaling of the setter: 51 written comes back as 51 times
  // VectorFactor[3]. Writing back what was read would therefore scale it a second time.
  ASSERT_TRUE(ReadScriptColour(ScriptRef(Get(light, 0x3a99b33au).AsObject()), rgba));
  EXPECT_FLOAT_EQ(rgba[1], 255.0f * NodeLightBinding::VectorFactor[1]);
  EXPECT_FLOAT_EQ(rgba[3], 51.0f * NodeLightBinding::VectorFactor[3]);
  // A component of no number or infinite is refused, and the vector and the
  // record keep what they had.
  const Vector4 colourB = record->colourB;
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_NE(Set(light, 0x3a99b33au, ScriptValue::FromObject(Colour(0, bad, 0, 51).Get())), 0);
    // The second property sets vector A, with the bad number now in the first component, so both
    // colour setters and two positions are covered.
    EXPECT_NE(Set(light, 0xe5cedf85u, ScriptValue::FromObject(Colour(bad, 0, 0, 1).Get())), 0);
  }
  EXPECT_EQ(b->vectorB.y, 255.0f * NodeLightBinding::VectorFactor[1]);
  EXPECT_TRUE(std::isfinite(b->vectorA.x));
  EXPECT_EQ(record->colourB.y, colourB.y);
  EXPECT_TRUE(std::isfinite(record->colourA.x));

  // b2 alone waits for the next notification.
  EXPECT_EQ(Set(light, 0x7b7ec04eu, ScriptValue::FromBool(true)), 0);
  EXPECT_EQ(record->flag3, 0);
  // This setter notifies, and a notification carries the whole binding into the record: the flag
  // written before arrives together with the 0.5.
  EXPECT_EQ(Set(light, 0xde357fcdu, ScriptValue::FromFloat(0.5f)), 0);
  EXPECT_EQ(record->flag3, 1);
  EXPECT_EQ(record->value4, 0.5f);

  // Vector B along the test direction: lit; disable then enable.
  EXPECT_EQ(Call(light, DisableMemberHash, {}), 0);
  // The 6 is both bits at once, so disabling sets DisabledBit without clearing LitBit.
  EXPECT_EQ(model_->flags & (NodeLightBinding::LitBit | NodeLightBinding::DisabledBit), 6u);
  EXPECT_EQ(record->enabled, 0);
  EXPECT_FALSE(b->TestLightRecord());  // a disabled record fails the test
  EXPECT_EQ(Call(light, EnableMemberHash, {}), 0);
  EXPECT_EQ(model_->flags & NodeLightBinding::DisabledBit, 0u);
  EXPECT_EQ(record->enabled, 1);
  EXPECT_TRUE(b->TestLightRecord());
  // The model's own node carries a lit bit of its own beside the one in the model's flags.
  EXPECT_NE(model_->OwnNode()->stateFlags & NodeLightBinding::NodeLitBit, 0u);
  // Written straight into the native, past the setter, so the record hears of it only through the
  // notifications that follow. LitBit is then no sign of the present state: it stays set while
  // TestLightRecord already answers false.
  b->vectorB = Vector4{};  // below the threshold: the lit bit stays set
  b->NotifyChanged();
  b->NotifyChanged();
  EXPECT_NE(model_->flags & NodeLightBinding::LitBit, 0u);
  EXPECT_FALSE(b->TestLightRecord());

  // The last release keeps the record, disabled.
  light.Reset();
  EXPECT_EQ(FindLight(model_.get()), record);
  EXPECT_EQ(record->enabled, 0);
  GetRenderSettings().effectLighting = false;
}

TEST_F(BindingFixture, EffectAndColourBindingsWriteTheirRecords) {
  ScriptRef params = New(NodeEffectParamsClassHash);
  NodeEffectParams* p = NodeEffectParamsOf(params.Get());
  ASSERT_NE(p, nullptr);
  // Ramp A gets two equal ends, 5 and 5, and ramp B the ends 10 and 2, so that one needs the
  // minimum gap and the other does not.
  p->p0 = 1.0f;
  p->p2 = 5.0f;
  p->p3 = 5.0f;  // hi - lo below the gap: lo moves to hi - gap
  p->p5 = 10.0f;
  p->p4 = 2.0f;
  EXPECT_EQ(Set(params, 0xf47ec1b2u, ScriptValue::FromObject(Colour(255, 0, 0, 255).Get())), 0);
  ScriptRef effect = New(NodeEffectBindingClassHash);
  EXPECT_EQ(Call(effect, BindMemberHash, {Bound()}), 0);
  EXPECT_EQ(Call(effect, 0x2749ed08u, {ScriptValue::FromObject(params.Get())}), 0);
  EffectExtension* record = FindEffect(model_.get());
  ASSERT_NE(record, nullptr);
  // A ramp is kept as a scale and an offset, with scale * x + offset being 0 at its starting end.
  // Ramp A's ends are both 5, which would mean dividing by zero, so the lower one moves down and
  // the width becomes RampGap.
  const float lo = 5.0f - RampGap;
  EXPECT_FLOAT_EQ(record->rampAScale, RampNumeratorA / (5.0f - lo));
  EXPECT_FLOAT_EQ(record->rampAOffset, -(record->rampAScale * lo));
  // Ramp B is wide enough and is used as given: its width is 10 - 2 = 8 and it is 0 at 10. The
  // same 10 also becomes the record's limit, checked below.
  EXPECT_FLOAT_EQ(record->rampBScale, RampNumeratorB / 8.0f);
  EXPECT_FLOAT_EQ(record->rampBOffset, -(record->rampBScale * 10.0f));
  EXPECT_FLOAT_EQ(record->colour.x, 1.0f);
  EXPECT_FLOAT_EQ(record->colour.y, 0.0f);
  EXPECT_EQ(record->limit, 10.0f);

  // A node's record with an empty element list: mask 0.
  ScriptRef list;
  // The list is empty at first, which differs from a new record's mask: no element listed means no
  // bit, not all of them.
  ASSERT_TRUE(NewScriptArray(&list, ScriptType::Int()));
  EXPECT_EQ(Call(effect, 0xcf31a817u,
                 {ScriptValue::FromString("blade"), ScriptValue::FromObject(params.Get()),
                  ScriptValue::FromObject(list.Get())}),
            0);
  SceneNode* blade = model_->FindNodeByName("blade");
  EffectExtension* nodeRecord = GetOrCreateNodeEffect(&model_->Nodes(), blade, false);
  ASSERT_NE(nodeRecord, nullptr);
  EXPECT_EQ(nodeRecord->mask, 0u);
  EXPECT_EQ(nodeRecord->enabled, 1);
  ScriptValue three = ScriptValue::FromInt(35);  // bit 35 & 31 = 3
  // The script array is changed in place, and the same list object is passed again in the next
  // call.
  GetScriptArray(list)->PushBack(three);
  EXPECT_EQ(Call(effect, 0xcf31a817u,
                 {ScriptValue::FromString("blade"), ScriptValue::FromObject(params.Get()),
                  ScriptValue::FromObject(list.Get())}),
            0);
  // 35 & 31 = 3 and 1 << 3 = 8. nodeRecord was fetched before this second call, so the call
  // updated the existing record and did not make another.
  EXPECT_EQ(nodeRecord->mask, 0x8u);
  // This method is given no node name and still reaches the blade's record.
  EXPECT_EQ(Call(effect, 0xf02b409du, {}), 0);
  EXPECT_EQ(nodeRecord->enabled, 0);

  ScriptRef colour = New(NodeColorBindingClassHash);
  EXPECT_EQ(Set(colour, 0xb53e163du, ScriptValue::FromFloat(2.0f)), 0);  // nothing bound: nothing made
  EXPECT_EQ(model_->Extensions().Find<ColorExtension>(), nullptr);
  EXPECT_EQ(Call(colour, BindMemberHash, {Bound()}), 0);
  ColorExtension* tint = model_->Extensions().Find<ColorExtension>();
  ASSERT_NE(tint, nullptr);
  // The 2 set before binding was kept by the binding and is applied now: it multiplies the default
  // colour's fourth component, scaled from bytes to units.
  EXPECT_FLOAT_EQ(tint->colour.w, 2.0f * DefaultColor.w * ColourByteToUnit);
  EXPECT_EQ(Call(colour, EnableMemberHash, {}), 0);
  EXPECT_EQ(tint->enabled, 1);
  // Releasing a binding's script object disables the record it wrote but leaves it on the model,
  // so tint can still be read afterwards; the effect binding below does the same.
  colour.Reset();
  EXPECT_EQ(tint->enabled, 0);
  effect.Reset();
  EXPECT_EQ(record->enabled, 0);
}

// A colour component below zero has no gamma power: it writes no light of
// that colour, never a value of no number, into the model's record.
TEST_F(BindingFixture, ANegativeColourComponentWritesNoLightOfIt) {
  ScriptRef colour = New(NodeColorBindingClassHash);
  EXPECT_EQ(Call(colour, BindMemberHash, {Bound()}), 0);
  EXPECT_EQ(Set(colour, 0xb53e163du, ScriptValue::FromFloat(1.0f)), 0);
  // Traced by component: -30 gives 0, because a fractional power of a negative number is NaN; 51 /
  // 255 = 0.2 is raised to the gamma; 0 stays 0; and the 255 of the fourth gives 1.
  EXPECT_EQ(Set(colour, 0xf47ec1b2u, ScriptValue::FromObject(Colour(-30, 51, 0, 255).Get())), 0);
  ColorExtension* tint = model_->Extensions().Find<ColorExtension>();
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->colour.x, 0.0f);
  EXPECT_FLOAT_EQ(tint->colour.y, std::pow(0.2f, ColourGamma));
  EXPECT_EQ(tint->colour.z, 0.0f);
  EXPECT_FLOAT_EQ(tint->colour.w, 1.0f);
}

TEST_F(BindingFixture, PlaneComponentsWriteOnlyWhileActiveAndBound) {
  ScriptRef plane = New(NodePlaneComponentClassHash);
  NodePlaneComponent* c = NodePlaneComponentOf(plane.Get());
  ASSERT_NE(c, nullptr);
  Float3 normal;
  // A new component already holds a script vector for its normal, so it can be updated before a
  // script has set one.
  ASSERT_TRUE(ReadScriptVector3(c->normal, &normal));
  EXPECT_EQ(normal.y, 1.0f);

  // Unbound, or bound to an object that is gone: no record.
  c->active = 1;
  NodePlaneComponent::Update(c);
  EXPECT_EQ(model_->Extensions().Find<PlaneExtension>(), nullptr);
  // This model outlives the object bound to it, so a record written through the stale binding
  // would show up in its count.
  ModelInstance otherModel(9);
  auto other = std::make_unique<ModelObject>();
  other->model = &otherModel;
  c->bound.Bind(other.get());
  // The model is a local that the object does not own, so the link is cut before the object is
  // freed.
  other->model = nullptr;
  other.reset();
  NodePlaneComponent::Update(c);
  EXPECT_EQ(otherModel.Extensions().Count(), 0);
  c->active = 0;

  // The same state twice posts once.
  EXPECT_EQ(Set(plane, 0xd65491d5u, ScriptValue::FromBool(true)), 0);
  EXPECT_EQ(Set(plane, 0xd65491d5u, ScriptValue::FromBool(true)), 0);
  EXPECT_EQ(job_.pending.count, 1);
  // A post only queues the component in pending; from here on it is listed and RunItem can reach
  // it.
  job_.ApplyPending();
  EXPECT_EQ(job_.GetCount(), 1);

  EXPECT_EQ(Call(plane, BindMemberHash, {Bound()}), 0);
  EXPECT_EQ(Set(plane, 0xc3e31c25u, ScriptValue::FromFloat(-3.0f)), 0);
  EXPECT_EQ(Set(plane, 0x1c005086u, ScriptValue::FromFloat(0.5f)), 0);
  job_.RunItem(0);
  PlaneExtension* record = model_->Extensions().Find<PlaneExtension>();
  ASSERT_NE(record, nullptr);
  // The -3 written is stored as its magnitude. The distance of 0.5 reaches the record with Eps
  // added to it.
  EXPECT_EQ(c->falloff, 3.0f);
  EXPECT_EQ(record->falloffTerm, NodePlaneComponent::One);
  EXPECT_FLOAT_EQ(record->distanceTerm, 0.5f + NodePlaneComponent::Eps);
  EXPECT_EQ(record->plane.y, 1.0f);
  // A script's vector of no number or infinite reads as gone: the default
  // normal, point and colour vector, where the plane became no number.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Holds a second reference, so the old normal survives the overwriting and can be put back after
  // the checks.
  ScriptRef kept = c->normal;
  NewScriptVector3(Float3{nan, 1.0f, 0.0f}, &c->normal);
  NewScriptVector3(Float3{0.0f, inf, 0.0f}, &c->point);
  NewScriptVector3(Float3{-inf, 0.0f, 0.0f}, &c->colourVector);
  NewScriptVector3(Float3{nan, nan, nan}, &c->offset);
  // All four vectors are bad at once here. For the offset only the finite result is checked, while
  // the plane and the colour vector must show their defaults.
  job_.RunItem(0);
  for (const float v : {record->plane.x, record->plane.y, record->plane.z, record->plane.w, record->colourVector.x,
                        record->offset.x, record->offset.y})
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(record->plane.y, 1.0f);
  EXPECT_EQ(record->colourVector.y, NodePlaneComponent::One);
  c->normal = kept;

  // Inactive but still listed: the record is there, not written.
  EXPECT_EQ(Set(plane, 0xd65491d5u, ScriptValue::FromBool(false)), 0);
  EXPECT_EQ(Set(plane, 0x1c005086u, ScriptValue::FromFloat(0.25f)), 0);
  // The removal posted by the deactivation is still pending, so RunItem reaches the component and
  // Update itself has to look at the active state. The new 0.25 must not arrive: the record keeps
  // 0.5 + Eps.
  job_.RunItem(0);
  EXPECT_FLOAT_EQ(record->distanceTerm, 0.5f + NodePlaneComponent::Eps);

  // The last release waits for the job: freed when the removal is applied.
  EXPECT_EQ(Set(plane, 0xd65491d5u, ScriptValue::FromBool(true)), 0);
  // The removal left pending above and the addition posted now are applied together and leave one
  // entry, not none or two.
  job_.ApplyPending();
  EXPECT_EQ(job_.GetCount(), 1);
  plane.Reset();
  // Still listed after its last reference went: a component freed at this point would leave the
  // job an item pointing at freed memory.
  EXPECT_EQ(job_.GetCount(), 1);
  job_.ApplyPending();
  EXPECT_EQ(job_.GetCount(), 0);
}

// The record's colours and values as the update writes them: each colour
// converted while its object exists and the distance lies below the limit,
// else the default colour; the four floats, the offset and the last value
// copied as they are.
TEST_F(BindingFixture, PlaneColoursFollowTheirObjectsAndTheDistanceLimit) {
  ScriptRef plane = New(NodePlaneComponentClassHash);
  NodePlaneComponent* c = NodePlaneComponentOf(plane.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Call(plane, BindMemberHash, {Bound()}), 0);
  // Activating posts the component, and it must be applied before RunItem(0) has an item to run.
  EXPECT_EQ(Set(plane, 0xd65491d5u, ScriptValue::FromBool(true)), 0);
  job_.ApplyPending();
  c->firstColour = Colour(255, 51, 0, 255);
  c->thirdFloat = 1.0f;
  c->fourthFloat = 2.0f;
  c->fifthFloat = 3.0f;
  c->sixthFloat = 4.0f;
  c->seventhFloat = 5.0f;
  NewScriptVector3(Float3{7.0f, 8.0f, 9.0f}, &c->offset);
  const float red[4] = {255, 51, 0, 255};
  // The expected colour comes from the conversion function itself, so the test is about which
  // colour gets chosen and not about how it is converted.
  const Vector4 converted = ConvertColour(red);
  struct Case {
    float distance;
    bool firstConverted;
  };
  // The second case sits exactly on the limit: 0.5 gives the converted colour, Limit itself
  // already gives the default.
  for (const Case k : {Case{0.5f, true}, Case{NodePlaneComponent::Limit, false}}) {
    c->distance = k.distance;
    job_.RunItem(0);
    const PlaneExtension* record = model_->Extensions().Find<PlaneExtension>();
    ASSERT_NE(record, nullptr);
    const Vector4 first = k.firstConverted ? converted : DefaultColor;
    EXPECT_FLOAT_EQ(record->firstColour.x, first.x) << k.distance;
    EXPECT_FLOAT_EQ(record->firstColour.y, first.y) << k.distance;
    EXPECT_FLOAT_EQ(record->firstColour.w, first.w) << k.distance;
    EXPECT_EQ(record->secondColour.x, DefaultColor.x) << "no second colour object";
    // thirdFloat to sixthFloat arrive in a to d in that order, and seventhFloat in last. Five
    // different numbers make a swapped pair visible.
    EXPECT_EQ(record->a, 1.0f);
    EXPECT_EQ(record->b, 2.0f);
    EXPECT_EQ(record->c, 3.0f);
    EXPECT_EQ(record->d, 4.0f);
    EXPECT_EQ(record->last, 5.0f);
    EXPECT_EQ(record->offset.y, 8.0f);
  }
  // Posts the component's removal, which TearDown applies before it puts the former job back.
  EXPECT_EQ(Set(plane, 0xd65491d5u, ScriptValue::FromBool(false)), 0);
}

// The components write their bound models' records, which the entity
// update moves on other workers: the module's own job holds each instance
// until the entity worlds' end node has run.
TEST(NodePlaneJob, RunsAfterTheEntityUpdate) {
  // With no job current, the one found after Init can only be the module's own.
  TimedItemJob* previous = SetNodePlaneJob(nullptr);
  ASSERT_TRUE(NodePlaneModule::Init());
  TimedItemJob* job = GetNodePlaneJob();
  ASSERT_NE(job, nullptr);
  // The entity world nodes may already exist in this process; they are destroyed at the end only
  // if this test made them.
  const bool made = EntityWorldsEndNode == nullptr;
  ASSERT_TRUE(CreateEntityWorldNodes());
  job->Resize(1);
  CoreJobNode* instance = job->Instance(0);
  ThreadPool queue("plane order", 0, 0, 64, -1, 0, false);
  // Both nodes start the frame as not yet run. An end node that still counted as finished would
  // hold nothing back.
  EntityWorldsEndNode->Reset();
  instance->Reset();
  job->PrepareFrame();
  // The submit is accepted although the instance cannot run yet: it waits on the end node and is
  // not queued. Submitting the end node releases it, and the wait below returns once it has run.
  ASSERT_TRUE(queue.Submit(instance));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "queued before the entity update ran";
  ASSERT_TRUE(queue.Submit(EntityWorldsEndNode));
  ASSERT_TRUE(queue.WaitForNode(instance));
  if (made) DestroyEntityWorldNodes();
  NodePlaneModule::Shutdown();
  SetNodePlaneJob(previous);
}

TEST_F(BindingFixture, ViewEffectsPushAndRemoveByTypeAndView) {
  ViewEffectManager& views = GetViewEffectManager();
  ScriptRef controller = New(ViewEffectControllerClassHash);
  TimedViewEffect* state = ViewEffectControllerOf(controller.Get());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(MostRecentTimedViewEffect(), state);
  EXPECT_EQ(state->weakSelf.Get(), controller.Get());
  // The descriptor the object's first field holds goes to the state once.
  ScriptClass* controllerClass = classes_[3].Get();
  ASSERT_FALSE(controllerClass->ObjectCallable(0).IsEmpty());
  // True means the callable found nothing to take. Once the field holds a descriptor the same call
  // returns false, as checked below.
  EXPECT_TRUE(vm_.RunObjectCallable(controller.Get()));  // no field: nothing taken
  platform::LayoutOf(controllerClass)->AddMember("timing", platform::FieldMember, ScriptType());
  auto* timing = new TimedViewEffectDescriptor();
  timing->duration = 4.0f;
  // Converted to the base before it is stored, because a raw pointer value carries no type that
  // could adjust the address later.
  const ScriptValue pointer = ScriptValue::FromPointer(static_cast<RecordDescriptor*>(timing));
  ASSERT_EQ(platform::SetField(controller.Get(), 0, pointer), 0);
  EXPECT_FALSE(vm_.RunObjectCallable(controller.Get()));
  CountedObject::Release(timing);  // the state holds its own count
  ASSERT_NE(state->GetDescriptor(), nullptr);
  EXPECT_EQ(state->GetDescriptor()->duration, 4.0f);
  EXPECT_FALSE(controllerClass->ObjectCallable(1).IsEmpty());

  // View -1 stands for both views, so type 5 appears in view 0 and in view 1, and the 0.7 lands in
  // values[2].
  EXPECT_EQ(Call(controller, 0x10d47f38u, {ScriptValue::FromFloat(0.7f), ScriptValue::FromInt(-1)}), 0);
  ASSERT_NE(views.Find(0, 5), nullptr);
  ASSERT_NE(views.Find(1, 5), nullptr);
  EXPECT_EQ(views.Find(1, 5)->values[2], 0.7f);
  views.Clear();
  // The fourth argument is now view 1, so only that view gets the effect. The clearing before it
  // matters, as view 0 still held one from the call above.
  EXPECT_EQ(Call(controller, 0x299cecc1u,
                 {ScriptValue::FromFloat(1), ScriptValue::FromFloat(2), ScriptValue::FromBool(true),
                  ScriptValue::FromInt(1), ScriptValue::FromBool(false)}),
            0);
  EXPECT_EQ(views.Find(0, 5), nullptr);
  EXPECT_NE(views.Find(1, 5), nullptr);

  SetEffect6(0.5f, 1, 2);
  EXPECT_NE(views.Find(0, 6), nullptr);
  SetEffect6(Effect67Threshold, 1, 2);  // at the threshold: removed from both
  EXPECT_EQ(views.Find(0, 6), nullptr);
  EXPECT_EQ(views.Find(1, 6), nullptr);

  // The first argument is the duration of 2, the other four the colour. The pushed type 3 effect
  // has a curve that falls from 1 at time 0 to 0 at time 2.
  EXPECT_EQ(Call(controller, 0x4dd15845u,
                 {ScriptValue::FromFloat(2), ScriptValue::FromFloat(255), ScriptValue::FromFloat(0),
                  ScriptValue::FromFloat(0), ScriptValue::FromFloat(255)}),
            0);
  const ViewEffectRecord* flash = views.Find(0, 3);
  ASSERT_NE(flash, nullptr);
  const auto* curve = flash->curve.GetAs<KeyframeCurve>();
  ASSERT_NE(curve, nullptr);
  EXPECT_FLOAT_EQ(curve->Evaluate(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(curve->Evaluate(2.0f), 0.0f);
  // Takes the type 3 effect off again without needing an argument.
  EXPECT_EQ(Call(controller, 0x9647d8e6u, {}), 0);
  EXPECT_EQ(views.Find(0, 3), nullptr);

  // The named table: an entry without a curve gets one key and duration 0;
  // a duplicate name plays the first.
  DocumentNode root;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText("red = { flagA = true, colour = [255, 0, 0, 255] }\n"
                                "blue = { curve = [[0, 1], [3, 0]] }\n",
                                root, error));
  DocumentTable table = root.GetTable();
  ASSERT_TRUE(NamedViewEffectTable::Get().ReadEntries(table));
  ViewEffectRecord second;
  second.type = 3;
  second.name = InternedString::FromCString("red");
  second.duration = 9.0f;
  // Append accepts a second entry of the same name; the lookup returns the first match, so the 9
  // must not turn up in the checks below.
  NamedViewEffectTable::Get().Append(second);
  const ViewEffectRecord* red = NamedViewEffectTable::Get().Find(InternedString::FromCString("red"));
  ASSERT_NE(red, nullptr);
  ASSERT_NE(red->curve.GetAs<KeyframeCurve>(), nullptr);
  EXPECT_EQ(red->curve.GetAs<KeyframeCurve>()->keys.size(), 1u);
  EXPECT_EQ(red->duration, 0.0f);
  // An entry's duration is the time of its last curve key: the keys [0, 1] and [3, 0] give 3.
  EXPECT_EQ(NamedViewEffectTable::Get().Find(InternedString::FromCString("blue"))->duration, 3.0f);
  EXPECT_EQ(Call(controller, 0x1c77b53fu, {ScriptValue::FromString("red")}), 0);
  ASSERT_NE(views.Find(1, 3), nullptr);
  EXPECT_EQ(views.Find(1, 3)->duration, 0.0f);
  // flags[0] is the document's flagA, carried through the table entry into the record pushed by
  // name.
  EXPECT_EQ(views.Find(1, 3)->flags[0], 1);

  // The built-in effect by name only.
  EXPECT_EQ(LookupBuiltinViewEffect("nope", nullptr), -1);
  const ViewEffectRecord* builtin = nullptr;
  EXPECT_EQ(LookupBuiltinViewEffect(BuiltinViewEffectName, &builtin), 5);
  views.Clear();
  PlayBuiltin("nope");
  // Clear also sets the push count back to 0, so this shows that the unknown name pushed nothing
  // at all.
  EXPECT_EQ(views.PushCount(), 0);
  PlayBuiltin(BuiltinViewEffectName);
  EXPECT_EQ(views.Find(0, 5)->values[1], 1.0f);
  StopBuiltin(BuiltinViewEffectName);
  EXPECT_EQ(views.Find(0, 5), nullptr);
}

TEST_F(BindingFixture, AViewEffectNumberThatIsNotFiniteIsRefusedAndPushesNothing) {
  ViewEffectManager& views = GetViewEffectManager();
  ScriptRef controller = New(ViewEffectControllerClassHash);
  const ScriptValue nan = ScriptValue::FromFloat(std::numeric_limits<float>::quiet_NaN());
  const ScriptValue inf = ScriptValue::FromFloat(std::numeric_limits<float>::infinity());
  const ScriptValue one = ScriptValue::FromFloat(1.0f);
  // Each refused row holds exactly one bad number, and its position varies from first to last, so
  // a method that checked only its first argument would fail here.
  const struct {
    uint32_t method;
    std::vector<ScriptValue> args;
  } calls[] = {
      {0x4dd15845u, {nan, one, one, one, one}},  // flash out: its duration
      {0xb214df71u, {one, one, inf, one, one}},  // flash in: a colour channel
      {0x299cecc1u, {one, nan, ScriptValue::FromBool(true), ScriptValue::FromInt(-1), ScriptValue::FromBool(false)}},
      {0x10d47f38u, {inf, ScriptValue::FromInt(-1)}},
      {0x805510c6u, {nan, one, one}},
      {0x805510c6u, {one, one, one}},  // a finite one goes through
      {0x1a89f825u, {ScriptValue::FromBool(true), one, one, one, one, nan}},
  };
  views.Clear();
  for (const auto& c : calls) {
    // Read anew for each call, since the finite row does push and raises the count for the rows
    // after it.
    const int32_t pushes = views.PushCount();
    // Worked out from the arguments and not listed in the row. Only float values are looked at;
    // integers and booleans count as finite.
    const bool finite = std::all_of(c.args.begin(), c.args.end(), [](const ScriptValue& v) {
      return !v.Is(ScriptValueTag::Float) || std::isfinite(v.AsFloat());
    });
    // Two booleans are compared: the call must succeed exactly when its numbers are finite, so an
    // error on the good row fails just as silence on a bad one does.
    EXPECT_EQ(Call(controller, c.method, c.args) == 0, finite) << std::hex << c.method;
    if (!finite) {
      EXPECT_EQ(views.PushCount(), pushes) << std::hex << c.method;
    }
  }
  EXPECT_GT(views.PushCount(), 0) << "the finite call pushed its effect";
}

TEST(NamedViewEffects, LoadAppendsTheEntriesOfTheResourcesTable) {
  // The process id keeps test runs at the same time from writing or deleting each other's folder.
  const std::string folder = ::testing::TempDir() + "named_view_effects_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/flashes.txt";
  {
    // The stream lives in a block of its own, so the text is flushed and the file closed before
    // Load opens it.
    std::ofstream out(path);
    out << "flashes = { a = { curve = [[0, 1], [2, 0]] }, b = { flagB = true } }\n";
  }
  NamedViewEffectTable& table = NamedViewEffectTable::Get();
  table.Clear();
  ASSERT_TRUE(table.Load(path));
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.Find(InternedString::FromCString("a"))->duration, 2.0f);
  // Load adds to what the table holds, so a file that cannot be read must leave the two entries in
  // place.
  EXPECT_FALSE(table.Load(folder + "/missing.txt"));
  EXPECT_EQ(table.Count(), 2);
  table.Clear();
  std::filesystem::remove_all(folder);
}

TEST(TimedViewEffect, EndsTypeZeroOnceItsDurationPassed) {
  ViewEffectManager& views = GetViewEffectManager();
  views.Clear();
  TimedViewEffect* effect = TimedViewEffect::Create();
  auto* descriptor = new TimedViewEffectDescriptor();
  descriptor->duration = 1.0f;
  effect->SetDescriptor(descriptor);
  // SetDescriptor took a count of its own, so the one from new is given back here and the effect
  // alone keeps the descriptor alive.
  CountedObject::Release(descriptor);
  // A record left at its defaults has type 0, the type this effect removes from both views when it
  // ends.
  ViewEffectRecord zero;
  views.Push(0, zero);
  views.Push(1, zero);
  effect->Update(0.5f);  // inactive: nothing
  EXPECT_EQ(effect->elapsed, 0.0f);
  effect->flags |= TimedViewEffect::ActiveBit;
  // The duration is tested before time is added. The first call goes from 0 to 0.75; the second
  // finds 0.75 below 1 and goes on to 1.5; the third finds 1.5 past 1, removes the effects and
  // clears the active bit without adding.
  effect->Update(0.75f);
  effect->Update(0.75f);
  EXPECT_EQ(effect->elapsed, 1.5f);
  EXPECT_NE(views.Find(0, 0), nullptr);
  effect->Update(0.75f);  // past the duration: removed, no time added
  EXPECT_EQ(effect->elapsed, 1.5f);
  EXPECT_EQ(views.Find(0, 0), nullptr);
  EXPECT_EQ(views.Find(1, 0), nullptr);
  EXPECT_EQ(effect->flags & TimedViewEffect::ActiveBit, 0u);

  effect->text = EngineString("shown");
  // This function is given no instance and works on the most recent one, so after the release
  // below it has to cope with there being none.
  ResetTimedEffectText();
  EXPECT_EQ(effect->text.View(), "");
  TimedViewEffect::Release(effect);
  EXPECT_EQ(MostRecentTimedViewEffect(), nullptr);
  ResetTimedEffectText();  // nothing to reset
  views.Clear();
}

// The module's start registers the descriptor type with the UI registry;
// a record made from another starts as a copy of it, base and timing.
TEST(TimedViewEffect, TheStartRegistersTheDescriptorTypeWhoseCopyTakesBaseAndTiming) {
  ASSERT_TRUE(TimedViewEffectModule::Init());
  const MemberDesc* type = GetUiClassDesc()->FindType(TimedViewEffectDescriptor::TypeName);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->flags[0], 1);
  EXPECT_EQ(type->flags[2], 0);
  RecordDescriptor* base = CreateRecord(type);
  ASSERT_NE(base, nullptr);
  // The record was made from this descriptor's own type, so the cast from the base is valid.
  auto* timing = static_cast<TimedViewEffectDescriptor*>(base);
  timing->headerIndex = 7;
  timing->firstValue = 0.25f;
  timing->secondValue = 0.5f;
  timing->duration = 3.0f;
  // The empty node sets nothing, so each value checked on the copy must have come from base.
  RecordDescriptor* copy = CreateRecordFromNode(type, DocumentNode(), base);
  ASSERT_NE(copy, nullptr);
  const auto* made = static_cast<TimedViewEffectDescriptor*>(copy);
  EXPECT_EQ(made->typeRecord, type);
  EXPECT_EQ(made->headerIndex, 7);
  EXPECT_EQ(made->firstValue, 0.25f);
  EXPECT_EQ(made->secondValue, 0.5f);
  EXPECT_EQ(made->duration, 3.0f);
  // Both records point at the registered type, so they are released before the module shuts down.
  CountedObject::Release(copy);
  CountedObject::Release(base);
  TimedViewEffectModule::Shutdown();
}

// A descriptor's timing read from a document keeps the value before for one
// that is no number or past float's range: a duration of no number never ends.
TEST(TimedViewEffect, ATimingThatIsNoFiniteNumberKeepsTheValueBefore) {
  MemberDocument doc;
  ParseResult result;
  ASSERT_TRUE(MemberDocument::Parse(
      R"({"timing": {"first": 0.25, "second": "half", "duration": 1e300}})", doc, result));
  TimedViewEffectDescriptor descriptor;
  // Starting values are set for the two members whose input is bad, so that keeping them can be
  // told from falling back to a default.
  descriptor.secondValue = 0.5f;
  descriptor.duration = 2.0f;
  // The members are judged one by one: 0.25 is taken, the text leaves 0.5, and 1e300, far above
  // float's largest value of about 3.4e38, leaves 2. One bad member does not stop a good one from
  // being read.
  descriptor.ReadMember(&doc);
  EXPECT_EQ(descriptor.firstValue, 0.25f);
  EXPECT_EQ(descriptor.secondValue, 0.5f);
  EXPECT_EQ(descriptor.duration, 2.0f);
}

// Every instance is a job node of its own: the frame runs each, not only the
// one made last, and a node that ends its effect stops adding time.
TEST(TimedViewEffect, TheFrameRunsEveryInstance) {
  // The worker count matters while the job system starts, so the setting goes back to 0 straight
  // afterwards.
  JobWorkerThreads.SetValue(2);
  ASSERT_TRUE(StartJobSystem());
  JobWorkerThreads.SetValue(0);
  // A sixteenth is exact in binary, so the sums of frame times below can be compared for equality.
  SetFixedFrameTime(0.0625f);
  ViewEffectManager& views = GetViewEffectManager();
  views.Clear();
  auto* shortOne = new TimedViewEffectDescriptor();
  shortOne->duration = 0.2f;
  auto* longOne = new TimedViewEffectDescriptor();
  longOne->duration = 10.0f;
  TimedViewEffect* first = TimedViewEffect::Create();
  TimedViewEffect* second = TimedViewEffect::Create();
  first->SetDescriptor(shortOne);
  second->SetDescriptor(longOne);
  // Each effect holds its own count on its descriptor by now, so the counts from new are given
  // back.
  CountedObject::Release(shortOne);
  CountedObject::Release(longOne);
  first->flags |= TimedViewEffect::ActiveBit;
  second->flags |= TimedViewEffect::ActiveBit;
  views.Push(0, ViewEffectRecord{});
  views.Push(1, ViewEffectRecord{});
  // The first effect adds 0.0625 in four frames and reaches 0.25; the fifth finds that past 0.2
  // and ends it without adding. The second adds in all five frames and stands at 0.3125.
  for (int frame = 0; frame < 5; ++frame) TickFrame();
  EXPECT_EQ(first->flags & TimedViewEffect::ActiveBit, 0u) << "the older instance ran too";
  EXPECT_EQ(first->elapsed, 0.25f);
  EXPECT_EQ(views.Find(0, 0), nullptr);
  EXPECT_EQ(views.Find(1, 0), nullptr);
  EXPECT_EQ(second->elapsed, 0.3125f);
  EXPECT_NE(second->flags & TimedViewEffect::ActiveBit, 0u);
  TimedViewEffect::Release(first);
  // One more frame takes the second effect from 0.3125 to 0.375, which shows that releasing one
  // node leaves the rest of the frame intact.
  TickFrame();  // the released node is gone from the frame; the other runs on
  EXPECT_EQ(second->elapsed, 0.375f);
  // The last instance is released before the job system stops, because it is a node of the frame
  // that system runs.
  TimedViewEffect::Release(second);
  views.Clear();
  SetFixedFrameTime(0.0f);
  StopJobSystem();
}

// ----- order and searches --------------------------------------------------------------

TEST(TimedItemOrder, UnmeasuredFirstThenLongestAndKeyedInsertModes) {
  TimedEntry entries[4] = {{nullptr, 3.0f, 1}, {nullptr, -1.0f, 1}, {nullptr, 5.0f, 1}, {nullptr, 0.0f, 1}};
  SortTimedEntries(entries, entries + 4);
  // A negative cost means not measured and goes to the front, while 0 is a real cost and comes
  // last. A plain descending sort would put the -1 at the end.
  const float expected[4] = {-1.0f, 5.0f, 3.0f, 0.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i].cost, expected[i]);

  KeyedObjectHead objects[4] = {{nullptr, nullptr, 10}, {nullptr, nullptr, 30}, {nullptr, nullptr, 20},
                                {nullptr, nullptr, 20}};
  EngineArray array;
  for (KeyedObjectHead* o : {&objects[0], &objects[1], &objects[2]}) {
    // Insert takes the address of the element, and the element is itself a pointer, hence the
    // extra variable.
    void* element = o;
    EXPECT_GE(SortedPointerArray::Insert(&array, &element, 1), 0);
  }
  const uint64_t twenty = 20, forty = 40;
  // The keys went in as 10, 30, 20 and are kept as 10, 20, 30, so 20 is at index 1. The search is
  // given the address of a key, not of an object.
  EXPECT_EQ(SortedPointerArray::Find(array, &twenty), 1);
  EXPECT_EQ(SortedPointerArray::Find(array, &forty), -1);
  void* duplicate = &objects[3];
  // The mode decides what happens when the key is already there. Mode 1 returns the index of the
  // element present and adds nothing; mode 2 puts the new one in front of its equal, at index 1,
  // and the old one moves to 2; the unknown mode 7 returns -1 and changes nothing.
  EXPECT_EQ(SortedPointerArray::Insert(&array, &duplicate, 1), 1);
  EXPECT_EQ(array.count, 3);
  EXPECT_EQ(SortedPointerArray::Insert(&array, &duplicate, 7), -1);
  EXPECT_EQ(array.count, 3);
  EXPECT_EQ(SortedPointerArray::Insert(&array, &duplicate, 2), 1);
  EXPECT_EQ(array.count, 4);
  EXPECT_EQ(ArrayAt<void*>(array, 1), duplicate);
  EXPECT_EQ(ArrayAt<void*>(array, 2), &objects[2]);
  // Only the array's own storage is freed; the objects are locals and the array merely pointed at
  // them.
  array.Free(0x8000008u);
}

// Each search looks only at its own word of each element, null included.
TEST(TimedItemOrder, PointerSearchesReadTheirOwnWord) {
  int a = 0, b = 0;
  void* pairs[3][2] = {{&b, &a}, {nullptr, nullptr}, {&a, &b}};
  // Six 8-byte words make an element, and the one searched is index 5, at byte 40. Row 0 leaves it
  // null, so null is found at 0, while &b is found at 1 although it also stands first in row 0.
  void* wide[3][6] = {};
  wide[0][0] = &b;  // the first word is not searched
  wide[1][5] = &b;
  wide[2][5] = &a;
  // The rows with a count of 0 or -1 must give -1 without an element being read, even for the null
  // pointer that would match row 1.
  struct Case {
    int32_t (*search)(const void*, int32_t, const void*);
    const void* items;
    int32_t count;
    const void* pointer;
    int32_t index;
  } cases[] = {
      {&FindPointerIndexSecondWord, pairs, 3, &b, 2},
      {&FindPointerIndexSecondWord, pairs, 3, &a, 0},
      {&FindPointerIndexSecondWord, pairs, 3, nullptr, 1},
      {&FindPointerIndexSecondWord, pairs, 0, &a, -1},
      {&FindPointerIndexSecondWord, pairs, -1, nullptr, -1},
      {&FindPointerIndexAt40, wide, 3, &b, 1},
      {&FindPointerIndexAt40, wide, 3, &a, 2},
      {&FindPointerIndexAt40, wide, 3, nullptr, 0},
      {&FindPointerIndexAt40, wide, 1, &b, -1},
  };
  // The distance from the start of the table is the row's index, printed to tell the cases apart
  // when one fails.
  for (const Case& c : cases) EXPECT_EQ(c.search(c.items, c.count, c.pointer), c.index) << (&c - cases);
}

}  // namespace
}  // namespace engine
