/*
 * Tests how effect instances are played, paused, hidden, attached, timed and grouped, and when
 * particle systems and their emitters are drawn. A recording instance writes the hooks it receives
 * into one shared call log, and tests compare that log with the expected strings, so they clear it
 * just before the step they measure. Owners are simulated by global hooks that a fixture installs
 * before each test and puts back afterwards. The group tests build on that fixture, adding a small
 * type catalogue whose factories supply the children.
 */
#include "effects/runtime/effect_instance.h"

#include <gtest/gtest.h>

#include "effects/particles/emitter_instance.h"

#include <string>
#include <vector>

#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_group_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "engine/log_capture.h"
#include "engine/random.h"
#include "render/scene/model_instance.h"

namespace engine {
namespace {

// Shared by the instances of all tests and not reset between them, so a test that reads it has to
// clear it first. The order of entries is the order in which hooks ran, across instances too.
std::vector<std::string> g_calls;

// Logs hooks as "name:hook", followed by the arguments where they matter. It derives from the
// timed instance so that the countdown can be tested with the same class.
class RecordingInstance : public TimedEffectInstance {
 public:
  void OnPlay() override { g_calls.push_back(name.CStr() + std::string(":play")); }
  void OnStop() override { g_calls.push_back(name.CStr() + std::string(":stop")); }
  void OnPause() override { g_calls.push_back(name.CStr() + std::string(":pause")); }
  void OnResume() override { g_calls.push_back(name.CStr() + std::string(":resume")); }
  void OnHide(int32_t reason, uint8_t s) override {
    // The logged state is the one after the change: hiding a fresh instance for reason 0 gives
    // "x:hide0/8". std::to_string promotes the byte to int, so it prints as a number and not as a
    // character.
    g_calls.push_back(name.CStr() + std::string(":hide") + std::to_string(reason) + "/" + std::to_string(s));
  }
  void OnShow(int32_t reason, uint8_t s) override {
    g_calls.push_back(name.CStr() + std::string(":show") + std::to_string(reason) + "/" + std::to_string(s));
  }
  void OnAttach(EffectOwner*, SceneNode* node) override {
    g_calls.push_back(name.CStr() + std::string(":attach:") + (node != nullptr ? node->name.CStr() : "null"));
  }
  void Update(EffectOwner* owner, float frameTime) override {
    g_calls.push_back(name.CStr() + std::string(":update"));
    // The base call keeps the countdown running; without it a recorded instance would log updates
    // but use up no time.
    TimedEffectInstance::Update(owner, frameTime);
  }
  void OnDetach() override {
    g_calls.push_back(name.CStr() + std::string(":detach"));
    // Detaching ends the instance's life, so a detached instance must come from new and its
    // pointer is dead afterwards. Tests that do not detach delete the instance themselves or keep
    // it on the stack.
    delete this;
  }
  bool IsFinished() override { return finished; }
  bool Accepts() override { return accepts; }
  void Apply(void* value, EffectOwner*, float frameTime) override {
    // The untyped value is read as a C string, so callers must pass terminated text.
    // std::to_string writes six decimals, which is why 0.5 appears as "0.500000".
    g_calls.push_back(name.CStr() + std::string(":apply:") + static_cast<const char*>(value) + "/" +
                      std::to_string(frameTime));
  }
  void SetTransformSource(const void* a, const void* b) override {
    g_calls.push_back(name.CStr() + std::string(":source:") + static_cast<const char*>(a) +
                      static_cast<const char*>(b));
  }
  bool finished = true;
  bool accepts = false;
};

// The raw descriptor is handed over to the returned reference, so nothing here deletes it.
CatalogueDescriptorRef MakeDescriptor(bool alwaysVisible = false) {
  EffectModuleDescriptor* d = new EffectModuleDescriptor();
  d->alwaysVisible = alwaysVisible;
  return CatalogueDescriptorRef::Adopt(d);
}

// The caller owns the result and ends it with delete or by detaching it, not both.
RecordingInstance* MakeInstance(const char* name, bool alwaysVisible = false) {
  RecordingInstance* instance = new RecordingInstance();
  instance->name = name;
  instance->AssignDescriptor(MakeDescriptor(alwaysVisible));
  return instance;
}

// Hide and show per reason: the state after each step and the hooks called.
TEST(EffectInstance, HideAndShowPerReason) {
  struct Step {
    char op;  // h hide, s show, H hide all, S show all
    int32_t reason;
    uint8_t state;
    const char* call;  // "" when no hook runs
  };
  struct Case {
    const char* name;
    bool alwaysVisible;
    std::vector<Step> steps;
  };
  // Reason 0 maps to bit 0x08, reason 1 to 0x10 and -1 to 0x04, so hiding for 0 and then 1 gives
  // 0x18, logged as 24. The hook runs when the hidden test for that reason changes the answer:
  // under 0x04 reason 0 already counts as hidden, so Hide(0) is silent, while Show(0) runs its
  // hook although the state stays 0x04. Reason 2 has no bit, so hiding calls the hook but leaves
  // nothing for Show to undo.
  const Case cases[] = {
      {"reason bits", false, {{'h', 0, 0x08, "x:hide0/8"}, {'h', 0, 0x08, ""}, {'h', 1, 0x18, "x:hide1/24"},
                              {'s', 0, 0x10, "x:show0/16"}, {'s', 0, 0x10, ""}}},
      {"all hides over reasons", false, {{'h', -1, 0x04, "x:hide-1/4"}, {'h', 0, 0x04, ""},
                                         {'s', 0, 0x04, "x:show0/4"}, {'s', -1, 0x00, "x:show-1/0"}}},
      {"other reasons change no bit", false, {{'h', 2, 0x00, "x:hide2/0"}, {'s', 2, 0x00, ""}}},
      {"always visible refuses all", true, {{'H', 0, 0x00, ""}, {'h', -1, 0x00, ""}, {'h', 0, 0x08, "x:hide0/8"},
                                            {'s', 0, 0x00, "x:show0/0"}}},
      {"hide all and show all", false, {{'H', 0, 0x04, "x:hide-1/4"}, {'H', 0, 0x04, ""},
                                        {'S', 0, 0x00, "x:show-1/0"}, {'S', 0, 0x00, ""}}},
  };
  for (const Case& c : cases) {
    RecordingInstance* instance = MakeInstance("x", c.alwaysVisible);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // Cleared per step, so the first entry belongs to this step and an empty log means that no
      // hook ran.
      g_calls.clear();
      if (step.op == 'h') instance->Hide(step.reason);
      if (step.op == 's') instance->Show(step.reason);
      if (step.op == 'H') instance->HideAll();
      if (step.op == 'S') instance->ShowAll();
      EXPECT_EQ(instance->state, step.state) << c.name << " step " << i;
      // An empty log is turned into an empty string before the comparison, because indexing an
      // empty vector would be undefined.
      EXPECT_EQ(g_calls.empty() ? std::string() : g_calls[0], step.call) << c.name << " step " << i;
    }
    delete instance;
  }
}

// Pausing an instance that is not playing sets the state but calls no hook, and Play does not lift
// the pause. The first update is therefore swallowed, and updates get through after Resume.
TEST(EffectInstance, PauseBeforePlayGatesTheUpdate) {
  RecordingInstance* instance = MakeInstance("x");
  g_calls.clear();
  instance->Pause();
  EXPECT_EQ(instance->state, EffectPaused);
  instance->Play();
  instance->UpdateIfActive(nullptr, 0.1f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"x:play"}));
  instance->Resume();
  instance->UpdateIfActive(nullptr, 0.1f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"x:play", "x:resume", "x:update"}));
  g_calls.clear();
  // Restart is a stop followed by a play, and both hooks run even though the instance is already
  // playing.
  instance->Restart();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"x:stop", "x:play"}));
  delete instance;
}

TEST(EffectInstance, PlayOnAttachFollowsTheChance) {
  struct Case {
    bool playOnAttach;
    float chance;
    bool plays;
  };
  // The chances sit at the ends of the range, or below it, so the outcome does not depend on the
  // random draw: 1 plays, 0 and -1 do not. The first row shows that a full chance counts for
  // nothing when playing on attach is off.
  const Case cases[] = {{false, 1.0f, false}, {true, 1.0f, true}, {true, 0.0f, false}, {true, -1.0f, false}};
  for (const Case& c : cases) {
    RecordingInstance* instance = MakeInstance("x");
    EffectModuleDescriptor* d = instance->descriptor.As<EffectModuleDescriptor>();
    d->playOnAttach = c.playOnAttach;
    d->playChance = c.chance;
    g_calls.clear();
    instance->Attach(nullptr);
    EXPECT_EQ(instance->IsPlaying(), c.plays) << c.chance;
    // Play has to be the last hook of an attach. Calling back() relies on Attach having logged at
    // least one hook, also when nothing is played.
    EXPECT_EQ(g_calls.back() == "x:play", c.plays) << c.chance;
    delete instance;
  }
}

// The hidden test per reason, and the value handed on only to an instance
// that accepts it.
TEST(EffectInstance, HiddenTestsAndAcceptedValues) {
  struct Case {
    uint8_t state;
    bool reasonAll, reason0, reason1, reason2;
  };
  // Bit 0x04 hides for all the reasons tested, even reason 2, which has no bit of its own. The
  // reverse does not hold: 0x18 has both reason bits set, yet the test for -1 stays false.
  const Case cases[] = {{0x00, false, false, false, false},
                        {0x04, true, true, true, true},
                        {0x08, false, true, false, false},
                        {0x10, false, false, true, false},
                        {0x18, false, true, true, false}};
  RecordingInstance* instance = MakeInstance("x");
  for (const Case& c : cases) {
    instance->state = c.state;
    // The cast makes a failure message print the state as a number; a uint8_t would be streamed as
    // a character.
    EXPECT_EQ(instance->TestModeFlags(-1), c.reasonAll) << int(c.state);
    EXPECT_EQ(instance->TestModeFlags(0), c.reason0) << int(c.state);
    EXPECT_EQ(instance->TestModeFlags(1), c.reason1) << int(c.state);
    EXPECT_EQ(instance->TestModeFlags(2), c.reason2) << int(c.state);
  }
  char value[] = "v";
  g_calls.clear();
  instance->NotifyIfAccepted(value, nullptr, 0.5f);
  EXPECT_TRUE(g_calls.empty());
  instance->accepts = true;
  instance->NotifyIfAccepted(value, nullptr, 0.5f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"x:apply:v/0.500000"}));
  delete instance;
}

// Supplies an owner with a model and an effect component by replacing the global owner hooks for
// the length of one test.
class OwnerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_model = &model_;
    g_component = &component_;
    EffectOwnerHooks hooks;
    // The lambdas capture nothing and reach the fixture through the static pointers. A test can
    // thus take the model away mid-run by setting g_model to null, without installing new hooks.
    hooks.modelOf = [](EffectOwner*) { return g_model; };
    hooks.effectComponentOf = [](EffectOwner*) { return g_component; };
    // The earlier hooks are kept for TearDown, which also drops whatever a test changed on top of
    // these.
    previous_ = SetEffectOwnerHooks(hooks);
  }
  void TearDown() override { SetEffectOwnerHooks(previous_); }
  // A non-null token and not a real owner: the hooks installed here ignore their argument and must
  // go on doing so, since the address is that of the fixture.
  EffectOwner* Owner() { return reinterpret_cast<EffectOwner*>(this); }

  static inline ModelInstance* g_model = nullptr;
  static inline EffectComponent* g_component = nullptr;
  // The tests give the root node the same 7, while the hand node gets 99; root is the node that an
  // empty or unknown attach name falls back to.
  ModelInstance model_{7};
  EffectComponent component_;
  EffectOwnerHooks previous_;
};

TEST_F(OwnerFixture, AttachNodeFallsBackToTheModelsOwnNode) {
  model_.Nodes().Add("root", 7, -1, Float3{1, 2, 3});
  model_.Nodes().Add("hand", 99, 0, Float3{4, 5, 6});
  struct Case {
    const char* attachName;
    const char* attached;
    Float3 position;
  };
  const Case cases[] = {{"", "root", {1, 2, 3}}, {"hand", "hand", {4, 5, 6}}, {"missing", "root", {1, 2, 3}}};
  for (const Case& c : cases) {
    RecordingInstance* instance = MakeInstance("x");
    instance->descriptor.As<EffectModuleDescriptor>()->attachNodeName = c.attachName;
    g_calls.clear();
    instance->Attach(Owner());
    ASSERT_NE(instance->attachNode, nullptr) << c.attachName;
    EXPECT_EQ(instance->attachNode->name, c.attached) << c.attachName;
    // The hook is given the model's own node even where the named node was found: for "hand" it
    // still logs root, while attachNode points to hand.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"x:attach:root"})) << c.attachName;
    // Comparing y is enough to tell the nodes apart, 2 for root and 5 for hand.
    EXPECT_EQ(instance->GetAttachPosition(Owner()).y, c.position.y) << c.attachName;
    delete instance;
  }
  // No owner model: the node passed comes back and nothing is attached.
  g_model = nullptr;
  RecordingInstance* instance = MakeInstance("x");
  EXPECT_EQ(instance->ResolveAttachNode(Owner(), nullptr), nullptr);
  EXPECT_EQ(instance->attachNode, nullptr);
  EXPECT_EQ(instance->GetAttachPosition(nullptr).x, EffectDefaultPosition.x);
  delete instance;
}

// Without a model the owner's transform source stands in for a node, quietly;
// a model without any node is the one case that logs.
TEST_F(OwnerFixture, OnlyAModelWithoutNodesLogs) {
  // Static storage lets the capture-free lambda below use the arrays, and keeps the pointers it
  // hands out valid.
  static const char a[] = "a";
  static const char b[] = "b";
  // Starts from the hooks already installed, so the model and component lookups of the fixture
  // keep working and just the transform source is added.
  EffectOwnerHooks hooks = GetEffectOwnerHooks();
  hooks.transformSourceOf = [](EffectOwner*, const void** first, const void** second) {
    *first = a;
    *second = b;
    return true;
  };
  SetEffectOwnerHooks(hooks);
  RecordingInstance* instance = MakeInstance("spark");
  LogCapture capture;
  g_model = nullptr;
  g_calls.clear();
  SceneNode given;
  EXPECT_EQ(instance->ResolveAttachNode(Owner(), &given), &given);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"spark:source:ab"}));
  EXPECT_EQ(instance->GetOwnerRef(), nullptr);
  EXPECT_EQ(capture.Count(), 0u);
  g_model = &model_;  // no nodes at all
  g_calls.clear();
  instance->Attach(Owner());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"spark:attach:null"}));
  EXPECT_EQ(instance->GetOwnerRef(), nullptr);
  // An assertion that ends the test, because the next lines index the first entry.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 5u);
  EXPECT_EQ(capture.Entries()[0].arguments, (std::vector<std::string>{"spark"}));
  model_.Nodes().Add("root", 7, -1, Float3{});
  // A second attach of the same instance looks the node up again, so a node added since the failed
  // attach is now found.
  instance->Attach(Owner());
  EXPECT_EQ(instance->GetOwnerRef(), model_.Nodes().At(0));
  delete instance;
}

// A particle system's emitters are drawn while its owner's model is not
// hidden to the effects (bits 0 and 15); without a model they always are.
TEST_F(OwnerFixture, ParticleSystemsAreDrawableWhileTheirModelIsShown) {
  ParticleSystemInstance system;
  EXPECT_TRUE(system.IsDrawable());
  // The update is what gives the system its model. The loop below changes the flags without
  // updating again, so the flags are read when IsDrawable is asked and not copied here.
  system.Update(Owner(), 0.0f);
  for (uint32_t flags : {0x0u, 0x2u, 0x1u, 0x8000u}) {
    model_.flags = flags;
    EXPECT_EQ(system.IsDrawable(), (flags & 0x8001u) == 0) << flags;
  }
  system.Update(nullptr, 0.0f);  // the owner went: nothing left to hide it
  EXPECT_TRUE(system.IsDrawable());
  model_.flags = 0;
}

// The owner's render object holds an emitter back only through the
// settings' switch: hidden bits suppress it; with bit 22 the scene decides.
bool g_sceneShows = true;
TEST_F(OwnerFixture, AnEmitterIsSuppressedByItsOwnersRenderObjectThroughTheSettingsSwitch) {
  ParticleSystemInstance system;
  EmitterSettings settings;
  EmitterInstance emitter;
  // The settings and the owner are borrowed from locals of this test; both pointers are cleared at
  // the end, before the emitter is destroyed.
  emitter.settings = &settings;
  EXPECT_TRUE(emitter.IsOwnerSuppressed()) << "no owner";
  emitter.owner = &system;
  EXPECT_TRUE(emitter.IsOwnerSuppressed()) << "an owner without a render object";
  system.Update(Owner(), 0.0f);
  // The verdict is global and outlives the test unless it is reset. It reads a namespace variable
  // so that each case can choose the answer.
  SetOwnerSceneVerdict([](const ModelInstance*) { return g_sceneShows; });
  struct Case {
    uint8_t flag;
    uint32_t flags;
    bool sceneShows;
    bool suppressed;
  };
  // Each row sets the scene's answer against the result where it should not count. With the switch
  // off, hidden bits and a refusing scene change nothing; with it on, 0x1 and 0x8000 suppress even
  // though the scene would show the object. The scene's answer matters just in the last two rows.
  const Case cases[] = {
      {0, 0x8001u, false, false},       // the switch off: never
      {1, 0x0u, false, false},          // no bit 22: the scene is not asked
      {1, 0x1u, true, true},            // hidden
      {1, 0x8000u, true, true},         // hidden
      {1, OwnerSceneTestBit, true, false},
      {1, OwnerSceneTestBit, false, true},
  };
  for (const Case& c : cases) {
    // The flag is set through the emitter but lands in the settings object it points to, which the
    // next line checks.
    emitter.SetSettingsFlag(c.flag);
    EXPECT_EQ(settings.ownerSuppression, c.flag);
    model_.flags = c.flags;
    g_sceneShows = c.sceneShows;
    EXPECT_EQ(emitter.IsOwnerSuppressed(), c.suppressed) << int(c.flag) << " " << std::hex << c.flags;
  }
  // The last case leaves the switch on and the scene bit set, so the answer below comes from the
  // absent verdict alone.
  SetOwnerSceneVerdict(nullptr);
  EXPECT_FALSE(emitter.IsOwnerSuppressed()) << "without a scene every object is shown";
  emitter.owner = nullptr;
  emitter.settings = nullptr;
  model_.flags = 0;
}

TEST_F(OwnerFixture, TimedInstancesMarkTheirComponent) {
  struct Case {
    float duration;
    bool expireWhenDone;
    float frame;
    uint8_t componentState;
  };
  // A duration of 0 means no countdown, so the component is left unmarked even with expireWhenDone
  // set. With 2 seconds, a frame of 1 leaves time and marks it running, and a frame of 3 uses it
  // up and marks it expired, or still running if expireWhenDone is off.
  const Case cases[] = {{0.0f, true, 1.0f, 0}, {2.0f, true, 1.0f, EffectComponentRunning},
                        {2.0f, true, 3.0f, EffectComponentExpired}, {2.0f, false, 3.0f, EffectComponentRunning}};
  for (const Case& c : cases) {
    RecordingInstance instance;
    CatalogueDescriptorRef d = MakeDescriptor();
    d.As<EffectModuleDescriptor>()->duration = c.duration;
    d.As<EffectModuleDescriptor>()->expireWhenDone = c.expireWhenDone;
    instance.Reset(d);
    EXPECT_EQ(instance.timeLeft, c.duration);
    // The component is shared by all cases, so a mark left by the one before would otherwise show
    // up in this result.
    component_.ClearState(0xff);
    instance.Advance(Owner(), c.frame);
    EXPECT_EQ(component_.State(), c.componentState) << c.duration << " " << c.frame;
  }
}

// A timed instance played again after its budget ran out starts a full
// budget: its component runs on rather than expiring on the next frame. A
// replay starts the budget over the same way.
TEST_F(OwnerFixture, PlayAndReplayStartTheBudgetOver) {
  TimedEffectInstance instance;
  CatalogueDescriptorRef d = MakeDescriptor();
  d.As<EffectModuleDescriptor>()->duration = 2.0f;
  d.As<EffectModuleDescriptor>()->expireWhenDone = true;
  instance.Reset(d);
  // UpdateIfActive passes over an instance that is not playing, so without this the budget would
  // not be spent.
  instance.Play();
  component_.ClearState(0xff);
  instance.UpdateIfActive(Owner(), 3.0f);
  ASSERT_EQ(component_.State(), EffectComponentExpired);

  // The component gets a raw pointer to a local. The list is emptied at the end because the
  // component, a fixture member, outlives the instance.
  component_.instances.push_back(&instance);
  component_.RestartAll();
  EXPECT_EQ(instance.timeLeft, 2.0f);
  instance.UpdateIfActive(Owner(), 0.5f);
  EXPECT_EQ(component_.State(), EffectComponentRunning);

  // The restart gave 2.0 and the last frame took 0.5, so 1.5 is left. A frame of 2.0 overshoots
  // it, and the time left stops at 0 instead of going negative.
  instance.UpdateIfActive(Owner(), 2.0f);
  EXPECT_EQ(instance.timeLeft, 0.0f);
  component_.ReplayPlaying();
  EXPECT_EQ(instance.timeLeft, 2.0f);
  component_.instances.clear();
}

// ----- groups --------------------------------------------------------------------

TypedInstance* MakeRecording() { return new RecordingInstance(); }
// Both registered types share this descriptor factory and differ in the instance factory alone.
CatalogueDescriptor* MakeModuleDescriptor() { return new EffectModuleDescriptor(); }

class GroupFixture : public OwnerFixture {
 protected:
  void SetUp() override {
    OwnerFixture::SetUp();
    model_.Nodes().Add("root", 7, -1, Float3{});
    member_ = RegisterTypeUnkeyed(&catalogue_, "recording", RootTypeName,
                                  TypeFunctions{&MakeModuleDescriptor, nullptr, &MakeRecording});
    // A type with a descriptor but no instance, used to get an empty slot in a group. The cast
    // gives the lambda the same return type as MakeRecording; a plain nullptr would make it
    // std::nullptr_t.
    none_ = RegisterTypeUnkeyed(&catalogue_, "none", RootTypeName,
                                TypeFunctions{&MakeModuleDescriptor, nullptr, [] { return static_cast<TypedInstance*>(nullptr); }});
  }
  // Builds the group and its child descriptors but no child instances; those appear on attach.
  // Children play on attach, while the group's own descriptor is left at its defaults. The tests
  // end the returned group with Detach.
  EffectGroupInstance* MakeGroup(const std::vector<std::pair<const char*, CatalogueMemberDesc*>>& children) {
    EffectGroupDescriptor* d = new EffectGroupDescriptor();
    for (const auto& [childName, member] : children) {
      CatalogueDescriptorRef child = member->CreateDescriptor();
      child.As<EffectModuleDescriptor>()->playOnAttach = true;
      d->childEffects.push_back(ChildEffect{EngineString(childName), child});
    }
    EffectGroupInstance* group = new EffectGroupInstance();
    group->AssignDescriptor(CatalogueDescriptorRef::Adopt(d));
    return group;
  }
  TypeCatalogue catalogue_{"GroupTest", "test", true};
  TypedMemberDesc* member_ = nullptr;
  TypedMemberDesc* none_ = nullptr;
};

TEST_F(GroupFixture, ChildrenAreBuiltPlayedAndForwardedInOrder) {
  EffectGroupInstance* group = MakeGroup({{"a", member_}, {"gap", none_}, {"b", member_}});
  g_calls.clear();
  group->Attach(Owner());
  ASSERT_EQ(group->children.size(), 3u);
  // The failed child keeps its slot as null, so positions in children match those in childEffects,
  // and code walking the list has to expect null.
  EXPECT_EQ(group->children[1], nullptr);
  // A child goes through attach, stop and play before the next one is attached. The stop and play
  // pair is the one Restart logs.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a:attach:root", "a:stop", "a:play", "b:attach:root", "b:stop",
                                               "b:play"}));
  g_calls.clear();
  group->Hide(1);
  // The repeat adds nothing to the log. The 17 logged by the first call is 0x10 for reason 1 plus
  // 0x01, a bit these played children carry and an instance that was not played lacks.
  group->Hide(1);
  group->Pause();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a:hide1/17", "b:hide1/17"}));  // the group is not playing: no pause
  g_calls.clear();
  group->Play();
  group->Pause();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a:play", "b:play", "a:pause", "b:pause"}));

  // The casts hold because slots 0 and 2 were filled by MakeRecording. Both pointers die in the
  // second attach further down.
  auto* a = static_cast<RecordingInstance*>(group->children[0]);
  auto* b = static_cast<RecordingInstance*>(group->children[2]);
  EXPECT_TRUE(group->HasChild(a));
  EXPECT_FALSE(group->HasChild(group));
  // One unfinished child keeps the whole group unfinished, whereas one accepting child is enough
  // for the group to accept.
  a->finished = false;
  EXPECT_FALSE(group->IsFinished());
  EXPECT_FALSE(group->Accepts());
  b->accepts = true;
  EXPECT_TRUE(group->Accepts());

  // A second attach lets the old children go first.
  g_calls.clear();
  group->OnAttach(Owner(), nullptr);
  // The first two entries are the old children leaving; whatever follows comes from building the
  // new ones, which the last check sees detached under the same names.
  EXPECT_EQ(g_calls[0], "a:detach");
  EXPECT_EQ(g_calls[1], "b:detach");
  g_calls.clear();
  group->Detach();  // ends the group itself
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a:detach", "b:detach"}));
}

// A new descriptor reaches the existing children entry by entry: a child
// past the new list keeps its own, and no child is rebuilt.
TEST_F(GroupFixture, ResetHandsEachChildItsEntryWithoutRebuilding) {
  EffectGroupInstance* group = MakeGroup({{"a", member_}, {"gap", none_}, {"b", member_}});
  group->Attach(Owner());
  EffectInstance* a = group->children[0];
  EffectInstance* b = group->children[2];
  // Remembered before the reset, to show that the third child keeps its value.
  const float bDuration = b->descriptor.As<EffectModuleDescriptor>()->duration;
  EXPECT_FALSE(group->HasChild(nullptr)) << "an empty slot is no child";

  EffectGroupDescriptor* next = new EffectGroupDescriptor();
  // Two entries meet three slots: 4.0 goes to the first child, 5.0 falls on the empty slot and
  // reaches nobody, and the third child has no entry.
  for (float duration : {4.0f, 5.0f}) {
    CatalogueDescriptorRef child = member_->CreateDescriptor();
    child.As<EffectModuleDescriptor>()->duration = duration;
    next->childEffects.push_back(ChildEffect{EngineString("n"), child});
  }
  g_calls.clear();
  group->Reset(CatalogueDescriptorRef::Adopt(next));
  EXPECT_EQ(group->GroupDescriptor(), next);
  ASSERT_EQ(group->children.size(), 3u);
  EXPECT_EQ(group->children[0], a);
  EXPECT_EQ(group->children[1], nullptr);
  EXPECT_EQ(group->children[2], b);
  EXPECT_EQ(a->descriptor.As<EffectModuleDescriptor>()->duration, 4.0f);
  EXPECT_EQ(b->descriptor.As<EffectModuleDescriptor>()->duration, bDuration);
  // The reset runs no hook on the children. The message may call front() because it is evaluated
  // just when the check fails, and then the log is not empty.
  EXPECT_TRUE(g_calls.empty()) << g_calls.front();
  group->Detach();
}

// With no children the group counts as finished but not as idle, and it neither needs listing nor
// accepts values. The calls that follow check that forwarding to an empty list is harmless.
TEST_F(GroupFixture, AnEmptyGroupIsFinishedAndIgnoresEverything) {
  EffectGroupInstance* group = MakeGroup({});
  group->Attach(Owner());
  EXPECT_TRUE(group->IsFinished());
  EXPECT_FALSE(group->NeedsListing());
  EXPECT_FALSE(group->IsIdle());
  EXPECT_FALSE(group->Accepts());
  group->Play();
  group->Hide(0);
  group->Update(Owner(), 0.1f);
  group->Detach();
}

}  // namespace
}  // namespace engine
