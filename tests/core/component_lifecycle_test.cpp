// Objects made from descriptors start their animated model and effect list
// components at set-up, and end them once when they are torn down.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "core/components/animated_model.h"
#include "core/components/component_messages.h"
#include "core/components/effect_list.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/objects/transform_holder.h"
#include "entity_test_support.h"
#include "model_test_support.h"

namespace engine {
namespace {

// Set only between the fixture's SetUp and TearDown; at other times Note drops its line.
std::vector<std::string>* g_log = nullptr;
void Note(const std::string& line) {
  if (g_log != nullptr) g_log->push_back(line);
}

// Instances that start when bound (a start chance of 1) and log their life.
struct LoggedEffect : ListedEffect {
  // Counts instances made minus instances destroyed, which lets a test tell a leaked effect from
  // one that was released.
  LoggedEffect() { ++live; }
  ~LoggedEffect() override { --live; }
  void OnBound(CompositeObject*) override { Note("create " + std::string(name.View())); }
  float StartChance() const override { return 1.0f; }
  bool WantsUpdates() override { return true; }
  void OnPrepare() override { Note("prepare " + std::string(name.View())); }
  // The effect deletes itself, so the caller must not touch it afterwards. The line is logged
  // first because it reads the name member.
  void Release() override {
    Note("release " + std::string(name.View()));
    delete this;
  }
  static inline int live = 0;
};
ListedEffect* MakeEffect(const DescriptorBase*) { return new LoggedEffect(); }
DescriptorBase* MakeEffectDescriptor(std::string_view, const DocumentTable&) { return new DescriptorBase(); }

// A part made before the set-up that looks at the animated model then.
bool g_boundBeforeSetUp = false;
// Latches what it sees: once any probe finds a bound model the flag stays true until the next
// SetUp. A missing model, or one without a player, leaves it as it was.
class ProbePart : public TransformHolder {
 public:
  bool OnCreate(const SpawnRecord* spawn) override {
    AnimatedModelComponent* model = FindAnimatedModel(Owner());
    g_boundBeforeSetUp = g_boundBeforeSetUp || (model != nullptr && model->Player() != nullptr);
    return TransformHolder::OnCreate(spawn);
  }
};
// The nothrow form gives null when memory runs out, instead of throwing through the part creation
// code.
RefHolderBase* CreateProbe(PartList*, ClassDesc*, PartEntry*) { return new (std::nothrow) ProbePart(); }
const PropertyDesc* ProbeType() {
  // Static because its address is handed to the declaration, which runs again for each object
  // made: every run has to pass the same key, and one that outlives the call.
  static TypeKey key;
  return DeclarePartType(nullptr, "LifecycleProbePart", "test", {nullptr, nullptr, &CreateProbe, &key, GetModuleTypeKey()});
}

// Objects of this name refuse their set-up after the bind (priority 1000)
// and before the model's set-up and the effects' creation.
constexpr std::string_view kRefusing = "refusing";
// Counts end messages over all objects of a test, so it has to be compared before a second object
// is torn down.
int32_t g_endRuns = 0;
void InstallTestHandlers() {
  // The static's initializer runs once per process, while SetUp runs once per test. Without it
  // each test would insert the handlers again, and one teardown would count several ends.
  static const bool installed = [] {
    MessageHandlerTable* table = GetObjectHandlerTable();
    RegisterAnimatedModelHandlers(table);
    RegisterEffectListHandlers(table);
    table->Insert(GetObjectSetupMessageKind(), 5000,
                  [](CompositeObject* object, void*) { return object->GetName().View() != kRefusing; });
    table->Insert(GetObjectEndMessageKind(), 1, [](CompositeObject*, void*) {
      ++g_endRuns;
      return true;
    });
    return true;
  }();
  (void)installed;
}

// Reports every model as visible, so that visibility never decides a result here.
bool Seen(const ModelInstance*) { return true; }

platform::AnimationClip Clip(const char* name) {
  platform::AnimationClip clip;
  clip.name = name;
  clip.end = 2.0f;
  return clip;
}

class ComponentLifecycleTest : public EntityWorldsTest {
 protected:
  void SetUp() override {
    // The base fixture comes up first and, in TearDown, goes down last, so its worlds enclose all
    // that is set here.
    EntityWorldsTest::SetUp();
    g_log = &log;
    ASSERT_TRUE(InitAnimatedModels());
    ASSERT_TRUE(InitEffectLists());
    SetListedEffectFactory({&MakeEffect, &MakeEffectDescriptor});
    SetModelVisibilityTest(&Seen);
    InstallTestHandlers();
    DeclareTypedRecordTypes();
    AddResource("test/lamp");
    g_boundBeforeSetUp = false;
    g_endRuns = 0;
  }
  // Objects go first, from the end of the live list, while the factory, the modules and the log
  // still exist: destroying an object can release effects, and those write to the log.
  void TearDown() override {
    while (LiveObjectCount() > 0) DestroyObject(LiveObjectAt(LiveObjectCount() - 1));
    SetListedEffectFactory({});
    SetModelVisibilityTest(nullptr);
    ShutdownEffectLists();
    ShutdownAnimatedModels();
    g_log = nullptr;
    // Checked after the objects and the modules are gone, so an effect still counted here was
    // leaked.
    EXPECT_EQ(LoggedEffect::live, 0);
    EntityWorldsTest::TearDown();
  }

  // An object of a model, an animated model that plays "walk" at once and
  // an effect list of two effects.
  static CompositeObject* Make(std::string_view name) {
    auto* object = new ObjectDescriptor();
    ModelDescriptor* model = NewModelDescriptor();
    model->modelName.SetText("test/lamp");
    object->layout.AddPart(model);
    // The layout holds its own reference to the part, so the one from creation is given up here.
    // The other parts below follow the same pattern.
    DescriptorBase::Release(model);
    auto* probe = new DescriptorBase();
    probe->typeRecord = ProbeType();
    object->layout.AddPart(probe);
    DescriptorBase::Release(probe);
    auto* animated = static_cast<AnimatedModelDescriptor*>(AnimatedModelDescriptor::Create());
    animated->typeRecord = GetAnimatedModelType();
    animated->AddClip(1, Clip("walk"));
    // Makes the bind itself start the clip, which gives the tests a command to count.
    animated->autoPlay = 1;
    animated->autoPlayClip = EngineString(std::string_view("walk"));
    object->layout.AddPart(animated);
    DescriptorBase::Release(animated);
    auto* effects = static_cast<EffectListDescriptor*>(EffectListDescriptor::Create());
    effects->typeRecord = GetEffectListType();
    // The order of the entries shows up in the log: "a" comes before "b" at every step.
    for (const char* effect : {"a", "b"}) {
      effects->entries.push_back({InternedString::FromCString(effect), CountedRef::Adopt(new DescriptorBase())});
    }
    object->layout.AddPart(effects);
    DescriptorBase::Release(effects);
    ObjectSource source;
    source.name = name;
    ObjectInitContext context;
    context.source = &source;
    // The name is supplied both in the source and in this slot. The refusing handler later
    // compares the finished object's name.
    context.strings[3] = source.name;
    return CreateObjectFromDescriptor(CountedRef::Adopt(object), &context);
  }

  std::vector<std::string> log;
};

TEST_F(ComponentLifecycleTest, SetUpBindsTheModelThenCreatesAndPreparesTheEffects) {
  CompositeObject* object = Make("lamp");
  ASSERT_NE(object, nullptr);
  EXPECT_FALSE(g_boundBeforeSetUp) << "the parts' create step comes before the bind";
  AnimatedModelComponent* model = FindAnimatedModel(object);
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->Player(), nullptr);
  // A second bind would issue the auto play again and leave two commands.
  EXPECT_EQ(model->Player()->Commands().size(), 1u) << "bound once: one auto play";
  EXPECT_TRUE(model->IsClipPlaying("walk"));
  // Index 0 also shows that no component of an earlier test is still listed ahead of this one.
  EXPECT_EQ(GetAnimatedModelJob()->IndexOf(model), 0);

  EffectListComponent* effects = FindEffectList(object);
  ASSERT_NE(effects, nullptr);
  // Both creates come before either prepare, so the list is walked twice. An effect can therefore
  // count on its siblings being there when it is prepared.
  EXPECT_EQ(log, (std::vector<std::string>{"create a", "create b", "prepare a", "prepare b"}));
  ASSERT_EQ(effects->GetCount(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_NE(effects->GetItemAt(i)->flags & ListedEffect::RunningBit, 0) << i;
  EXPECT_EQ(GetEffectListJob()->IndexOf(effects), 0);
  EXPECT_NE(object->activationState & CompositeObject::ReadyFlag, 0u);
}

TEST_F(ComponentLifecycleTest, TeardownEndsThePartsOnceAndTheRemovalsTakeThemOut) {
  CompositeObject* object = Make("lamp");
  AnimatedModelComponent* model = FindAnimatedModel(object);
  EffectListComponent* effects = FindEffectList(object);
  // Drops the set-up lines, so that the comparison below sees teardown lines only.
  log.clear();
  object->TearDown();
  // The repeat is deliberate: a second teardown must run no end handlers, queue no further
  // removals and release nothing again.
  object->TearDown();
  EXPECT_EQ(g_endRuns, 1);
  EXPECT_EQ(GetAnimatedModelJob()->pending.count, 1) << "one removal queued";
  EXPECT_EQ(GetEffectListJob()->pending.count, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"release a", "release b"})) << "cleared once";
  EXPECT_EQ(LoggedEffect::live, 0);
  EXPECT_EQ(GetAnimatedModelJob()->IndexOf(model), 0) << "listed until the removal applies";
  // Applied by hand here, so the test can look at the job both before and after the removal takes
  // effect.
  GetAnimatedModelJob()->ApplyPending();
  GetEffectListJob()->ApplyPending();
  EXPECT_EQ(GetAnimatedModelJob()->IndexOf(model), -1);
  EXPECT_EQ(GetEffectListJob()->IndexOf(effects), -1);
  // Comes last because the checks above still look the two components up by pointer, and they
  // belong to this object.
  DestroyObject(object);
  EXPECT_EQ(g_endRuns, 1) << "the destruction asks again: nothing more";
  EXPECT_EQ(GetAnimatedModelJob()->pending.count, 0);
  EXPECT_EQ(GetEffectListJob()->pending.count, 0);
}

TEST_F(ComponentLifecycleTest, ARefusedSetUpDestroysTheHalfMadeObjectAndEndsItOnce) {
  // Baselines rather than zeros, so the checks only ask that the refused object changes nothing.
  const int32_t live = LiveObjectCount();
  const int32_t listed = GetAnimatedModelJob()->GetCount();
  const int32_t posted = GetAnimatedModelJob()->pending.count;
  // The handlers run in priority order: the bind at 1000 succeeds, then the one at 5000 returns
  // false for this name. The creation has to undo the bind, and the caller gets null.
  EXPECT_EQ(Make(kRefusing), nullptr);
  EXPECT_EQ(g_endRuns, 1);
  EXPECT_EQ(LiveObjectCount(), live) << "nothing half made is listed";
  // The bind came before the refusal: the part joined its job and left it
  // again with the object, and no removal of it stays posted.
  EXPECT_EQ(GetAnimatedModelJob()->GetCount(), listed);
  EXPECT_EQ(GetAnimatedModelJob()->pending.count, posted);
  EXPECT_EQ(LoggedEffect::live, 0) << "the set-up stopped before the effects";

  CompositeObject* lamp = Make("lamp");
  ASSERT_NE(lamp, nullptr);
  // The refused object used this same model name, so activating by model name would also come
  // across any remnant of it. The new object must still be reached and activated.
  ActivateObjectsByModelName("test/lamp");
  EXPECT_NE(lamp->activationState & CompositeObject::ActivatedFlag, 0u);
}

}  // namespace
}  // namespace engine
