/*
 * Calls the animated model and effect list components through a script VM, by member hash as a
 * script would, and checks the results against the components' own state. SetUp gives one owner
 * both components and wraps each in a script object, so a test can compare the script's view with
 * the C++ view of the same instance. The modules, the effect factory and the context object source
 * are global state, so whatever a test or SetUp installs has to be taken out again.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "components_test_support.h"
#include "core/jobs/frame_pacing.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

using comptest::ComponentScriptFixture;
using comptest::Owner;

// Keeps its script object in a plain field, empty until a test fills it, so that the value
// provider's answer can be compared with a known object.
struct NamedEffect : ListedEffect {
  void GetScriptObject(ScriptRef* out) override { *out = object; }
  ScriptRef object;
};
// A global because the lambda that reads it captures nothing.
CompositeObject* g_context = nullptr;
ListedEffect* MakeNamed(const DescriptorBase*) { return new NamedEffect(); }

class ComponentClassesTest : public ::testing::Test, public ComponentScriptFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitAnimatedModels());
    ASSERT_TRUE(InitEffectLists());
    // Has to be in place before CreateAll below, which needs it to make the effects. The second
    // slot can stay null because the entries' descriptors are built by hand here.
    SetListedEffectFactory({&MakeNamed, nullptr});
    owner = std::make_unique<Owner>();
    auto* d = new AnimatedModelDescriptor();
    platform::AnimationClip run;
    run.name = "run";
    // The clip runs from 1 to 3, so its length (2) differs from its end, and a fraction differs
    // from a time. With a start of 0 the tests could not tell these apart.
    run.start = 1.0f;
    run.end = 3.0f;
    d->AddClip(1, run);
    model = new AnimatedModelComponent();
    owner->Add(model);
    model->ApplyDescriptor(CountedRef::Adopt(d));
    model->Bind();
    Wrap(model, modelClass);
    auto* list = new EffectListDescriptor();
    // Tests rely on this order: "sparks" is item 0 and "smoke" is item 1.
    list->entries.push_back({InternedString::FromCString("sparks"), CountedRef::Adopt(new DescriptorBase())});
    list->entries.push_back({InternedString::FromCString("smoke"), CountedRef::Adopt(new DescriptorBase())});
    effects = new EffectListComponent();
    owner->Add(effects);
    effects->ApplyDescriptor(CountedRef::Adopt(list));
    effects->CreateAll();
    Wrap(effects, effectClass);
  }
  void TearDown() override {
    // The components go first, while the modules and the factory they were made with are still up.
    owner.reset();
    SetListedEffectFactory({});
    ShutdownEffectLists();
    ShutdownAnimatedModels();
  }
  // Arguments are taken by value, so the vector owns them for the whole invocation. The outcome of
  // the invocation is not returned: a test that expects a failure looks at the VM's error count or
  // its reports.
  ScriptValue Call(ScriptObject* self, uint32_t hash, std::vector<ScriptValue> args) {
    ScriptValue result;
    vm.InvokeByHash(self, hash, static_cast<int32_t>(args.size()), args.data(), &result);
    return result;
  }
  static ScriptValue S(const char* text) { return ScriptValue::FromString(text); }

  std::unique_ptr<Owner> owner;
  AnimatedModelComponent* model = nullptr;
  EffectListComponent* effects = nullptr;
};

TEST_F(ComponentClassesTest, TheEnabledPropertyIsTheNegationOfSuspended) {
  ScriptObject* self = model->scriptObject.Get();
  ScriptValue v;
  vm.GetProperty(self, 0x2a158748u, &v);
  EXPECT_TRUE(v.AsBool());
  ScriptValue off = ScriptValue::FromBool(false);
  vm.SetProperty(self, 0x2a158748u, &off);
  EXPECT_EQ(model->suspended, 1);
}

TEST_F(ComponentClassesTest, TheFractionSetterSetsTheClipPosition) {
  ScriptObject* self = model->scriptObject.Get();
  Call(self, 0x237d66aeu, {S("run"), ScriptValue::FromFloat(0.0f), S("")});
  // A fraction maps to start + fraction * length, so 0.25 gives 1 + 0.25 * 2 = 1.5. Unclamped,
  // -0.5 would give 0 and 2.0 would give 5; they are held to the clip's ends, 1 and 3.
  for (const auto& [fraction, time] : {std::pair{-0.5f, 1.0f}, {0.25f, 1.5f}, {2.0f, 3.0f}}) {
    Call(self, 0x136b8746u, {ScriptValue::FromFloat(fraction)});
    EXPECT_FLOAT_EQ(Call(self, 0xc7afa724u, {}).AsFloat(), time) << fraction;
  }
  Call(self, 0x69321aebu, {ScriptValue::FromFloat(50.0f)});
  EXPECT_FLOAT_EQ(Call(self, 0xa43b439fu, {}).AsFloat(), AnimatedModelComponent::SpeedMax);
  EXPECT_TRUE(Call(self, 0x24d189ceu, {S("run")}).AsBool());
  // The length, 3 - 1 = 2, not the end time.
  EXPECT_FLOAT_EQ(Call(self, 0xe5b67f45u, {S("run")}).AsFloat(), 2.0f);
  EXPECT_EQ(std::string(Call(self, 0xea656714u, {}).AsString()->View()), "run");
}

TEST_F(ComponentClassesTest, AFractionStartOrSpeedThatIsNotFiniteIsRefusedAndTheClipKeepsItsPlace) {
  ScriptObject* self = model->scriptObject.Get();
  Call(self, 0x237d66aeu, {S("run"), ScriptValue::FromFloat(0.0f), S("")});
  Call(self, 0x136b8746u, {ScriptValue::FromFloat(0.25f)});
  Call(self, 0x69321aebu, {ScriptValue::FromFloat(2.0f)});
  // Read back rather than written as literals, so the checks below don't depend on how the setters
  // limit a valid value.
  const float time = Call(self, 0xc7afa724u, {}).AsFloat();
  const float speed = Call(self, 0xa43b439fu, {}).AsFloat();
  // Out of range values are clamped, but these must be refused. NaN compares false with every
  // bound, so a clamp built on comparisons can't be relied on to catch it.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    // Taken afresh for each value: the four calls that follow must add exactly four errors, one
    // for each refused call.
    const int32_t errors = vm.ErrorCount();
    Call(self, 0x136b8746u, {ScriptValue::FromFloat(bad)});
    Call(self, 0x237d66aeu, {S("run"), ScriptValue::FromFloat(bad), S("")});
    Call(self, 0x0bdfc6a7u, {S("run"), ScriptValue::FromFloat(bad), S(""), ScriptValue::FromBool(true)});
    Call(self, 0x69321aebu, {ScriptValue::FromFloat(bad)});
    EXPECT_EQ(vm.ErrorCount(), errors + 4) << bad;
    EXPECT_FLOAT_EQ(Call(self, 0xc7afa724u, {}).AsFloat(), time) << bad;
    EXPECT_FLOAT_EQ(Call(self, 0xa43b439fu, {}).AsFloat(), speed) << bad;
  }
}

TEST_F(ComponentClassesTest, TheEffectListMethodsWorkByName) {
  ScriptObject* self = effects->scriptObject.Get();
  Call(self, 0xd8d3572cu, {S("smoke")});
  EXPECT_TRUE(effects->GetItemAt(1)->IsRunning());
  // Pausing is checked through the flag on the item itself, and again by name only.
  Call(self, 0x87ad4d99u, {S("smoke"), ScriptValue::FromInt(1)});
  EXPECT_NE(effects->GetItemAt(1)->flags & ListedEffect::PausedBit1, 0);
  // No name is passed, and item 0, which this test had not started, now runs.
  Call(self, 0x830b05f7u, {});
  EXPECT_TRUE(effects->GetItemAt(0)->IsRunning());
  Call(self, 0x40d7560cu, {});
  EXPECT_FALSE(effects->GetItemAt(0)->IsRunning());
  const int32_t errors = vm.ErrorCount();
  Call(self, 0x15da40dau, {S("nothing")});  // logged, no script error
  EXPECT_EQ(vm.ErrorCount(), errors);
  ScriptValue names = Call(self, 0x63644af3u, {});
  ScriptRef array(names.AsObject());
  ScriptArrayPayload* payload = GetScriptArray(array);
  ASSERT_NE(payload, nullptr);
  ASSERT_EQ(payload->Count(), 2);
  EXPECT_EQ(std::string(payload->At(0).AsString()->View()), "sparks");
}

TEST_F(ComponentClassesTest, AnEmptyHandleOrAGoneComponentIsABadSelf) {
  ScriptRef empty;
  vm.CreateObject(vm.ObjectAllocator(), modelClass, &empty);  // the class's own constructor: an empty handle
  // Drops whatever creating the object recorded, so that report 0 belongs to the call under test.
  vm.ClearRecords();
  Call(empty.Get(), 0x941a6d83u, {});
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::BadSelf);

  // This second reference keeps the script object alive once the component and its own reference
  // are gone.
  ScriptRef effectObject = effects->scriptObject;
  owner.reset();  // the component goes; the script object stays
  vm.ClearRecords();
  Call(effectObject.Get(), 0x830b05f7u, {});
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::BadSelf);

  vm.ClearRecords();
  // The handle is still empty, yet the report is about the argument count: that check comes before
  // the one on self.
  Call(empty.Get(), 0x382b023du, {});
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::ArgumentCount);
}

TEST_F(ComponentClassesTest, TablesListTheMembersInOrder) {
  // Literal on purpose: adding or removing a bound member means changing the count here too.
  EXPECT_EQ(AnimatedModelBindingTable()->EntryCount(), 24);
  EXPECT_EQ(EffectListBindingTable()->EntryCount(), 13);
  EXPECT_NE(AnimatedModelMemberHandles()[AnimatedModelComponent::ClipFinished], InvalidMemberHandle)
      << "defining the class took the declared members' handles";
  EXPECT_EQ(AnimatedModelClassHash(), 0xef6c1a02u);
  EXPECT_EQ(EffectListClassHash(), 0x37d837c0u);
}

TEST_F(ComponentClassesTest, TheValueProviderAnswersNamesAndInstancesOfTheContextObject) {
  ScriptValueProvider provider = FindScriptValueProvider(EffectValueProviderName);
  ASSERT_EQ(provider, &ResolveEffectValue) << "registered by the module";
  EXPECT_FALSE(RegisterScriptValueProvider(EffectValueProviderName, &ResolveEffectValue)) << "listed once";
  ScriptValue out;
  // With true the provider answers with the name as a string; this test has set no context object
  // yet.
  provider("sparks", true, &out);
  ASSERT_TRUE(out.Is(ScriptValueTag::String));
  EXPECT_EQ(out.AsString()->View(), "sparks");

  // The cast holds because MakeNamed makes every item of this list.
  auto* smoke = static_cast<NamedEffect*>(effects->GetItemAt(1));
  vm.CreateObject(vm.ObjectAllocator(), effectClass, &smoke->object);
  SetContextObjectSource([] { return g_context; });
  g_context = owner->object;
  // With false the name is looked up among the effects of the context object, so "smoke" yields
  // the object stored in item 1, while an unknown name yields a null object.
  provider("smoke", false, &out);
  EXPECT_EQ(out.AsObject(), smoke->object.Get());
  provider("none", false, &out);
  EXPECT_EQ(out.AsObject(), nullptr);
  g_context = nullptr;
  provider("smoke", false, &out);
  EXPECT_EQ(out.AsObject(), nullptr) << "no context object";
  // The source is global and would otherwise carry over into later tests.
  SetContextObjectSource(nullptr);
}

}  // namespace
}  // namespace engine
