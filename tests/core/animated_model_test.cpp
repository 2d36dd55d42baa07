/*
 * Tests the animated model component from binding to removal, with a player that records its
 * commands and counts its advances. Each test starts from a fixture descriptor with three clips,
 * builds an owner with a bound component, and calls the component directly or sends it messages.
 * Three results are checked: the commands taken from the player, the script events drained by
 * Pump, and the component's entry in the update job. The hooks, the job and the animated entity
 * world are shared, so SetUp and TearDown start and stop the module around every test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "components_test_support.h"
#include "core/components/component_messages.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/message_handlers.h"
#include "entity_test_support.h"

namespace engine {
namespace {

using comptest::ComponentScriptFixture;
using comptest::Owner;
using platform::AnimationClip;
using platform::AnimationCommand;
using Kind = AnimationCommand::Kind;

// Visibility hook that reports every model as seen; without a hook, models count as hidden.
bool Seen(const ModelInstance*) { return true; }
// Stands in for the random source, so a random start time can be computed by hand.
float Half() { return 0.5f; }

// Fills in the name, range and layer; the other fields keep their defaults, and tests change them
// where they matter.
AnimationClip Clip(const char* name, float start, float end, int32_t layer = 0) {
  AnimationClip c;
  c.name = name;
  c.start = start;
  c.end = end;
  c.layer = layer;
  return c;
}

class AnimatedModelTest : public EntityWorldsTest, public ComponentScriptFixture {
 protected:
  void SetUp() override {
    EntityWorldsTest::SetUp();
    ASSERT_TRUE(InitAnimatedModels());
    SetModelVisibilityTest(&Seen);
    // One Update moves time by 0.1 s. All four marks of walk, at 0.05 to 0.08, fall into the first
    // step, and wave, 0.1 s long, runs out in it.
    FrameDeltaTime = 0.1f;
    descriptor = new AnimatedModelDescriptor();
    AnimationClip walk = Clip("walk", 0.0f, 2.0f);
    walk.marks = {{0.05f, "step", 27}, {0.06f, "", 30}, {0.07f, "hit", 31}, {0.08f, "sound", 5}};
    descriptor->AddClip(1, walk);
    descriptor->AddClip(2, Clip("run", 1.0f, 3.0f));
    AnimationClip wave = Clip("wave", 0.0f, 0.1f, 1);
    wave.quickPlay = true;
    descriptor->AddClip(3, wave);
  }
  void TearDown() override {
    // The owner goes first, because its component uses the descriptor and is listed in the job.
    // The fixture's own reference and the module follow, and the base class comes last.
    owner.reset();
    DescriptorBase::Release(descriptor);
    SetModelVisibilityTest(nullptr);
    SetAnimatedModelRandom(nullptr);
    ShutdownAnimatedModels();
    EntityWorldsTest::TearDown();
  }
  // An owner with a bound component of the fixture's descriptor.
  AnimatedModelComponent* MakeBound() {
    // Assigning a new owner destroys the previous one together with its component. After a second
    // call, a pointer from the first must not be used any more.
    owner = std::make_unique<Owner>();
    auto* c = new AnimatedModelComponent();
    owner->Add(c);
    // The descriptor has to be set before Bind, which builds the player from its clips and may
    // start one at once. Wrap gives the component the script object that its events go to.
    c->ApplyDescriptor(DescriptorRef(descriptor));
    Wrap(c, modelClass);
    c->Bind();
    return c;
  }
  // Empties the record after copying it, so each call returns only the commands issued since the
  // last one.
  std::vector<AnimationCommand> TakeCommands(AnimatedModelComponent* c) {
    std::vector<AnimationCommand> out = c->Player()->Commands();
    c->Player()->ClearCommands();
    return out;
  }

  AnimatedModelDescriptor* descriptor = nullptr;
  std::unique_ptr<Owner> owner;
};

TEST_F(AnimatedModelTest, BindMakesThePlayerJoinsTheJobMovesTheEntityAndAutoPlays) {
  descriptor->autoPlay = 1;
  descriptor->autoPlayMode2 = 1;
  descriptor->autoPlayClip = EngineString(std::string_view("run"));
  AnimatedModelComponent* c = MakeBound();
  ASSERT_NE(c->Player(), nullptr);
  EXPECT_EQ(owner->model->animationPlayer, c->Player()) << "the model holds the player";
  EXPECT_EQ(c->Player()->ClipCount(), 3);
  EXPECT_EQ(GetAnimatedModelJob()->IndexOf(c), 0) << "added at once";
  EXPECT_EQ(owner->GetEntity()->GetWorld(), GetAltWorld());
  const auto commands = TakeCommands(c);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].kind, Kind::PlayFull);
  // Clips are numbered from 0 in the order they were added, so run is 1 here although its handle
  // is 2.
  EXPECT_EQ(commands[0].clip, 1);
  EXPECT_EQ(commands[0].mode, 2);
  EXPECT_FLOAT_EQ(commands[0].weight, 1.0f);
}

TEST_F(AnimatedModelTest, AutoPlayWithoutANameTakesClipZeroOnlyWhenItMayStartAlone) {
  descriptor->autoPlay = 1;
  AnimatedModelComponent* c = MakeBound();
  auto commands = TakeCommands(c);
  ASSERT_EQ(commands.size(), 1u);
  // No clip is named, so the first one, walk, is taken.
  EXPECT_EQ(commands[0].clip, 0);
  EXPECT_EQ(commands[0].mode, 1);

  AnimationClip still = Clip("still", 0.0f, 1.0f);
  // Without its flags the clip may not start by itself, and the binding below must issue no
  // command.
  still.flags = 0;
  auto* other = new AnimatedModelDescriptor();
  other->autoPlay = 1;
  other->AddClip(1, still);
  // Copying replaces the fixture's clips and settings in place, so MakeBound picks them up. The
  // local descriptor can be released afterwards.
  AnimatedModelDescriptor::CopyFrom(descriptor, other);
  DescriptorBase::Release(other);
  c = MakeBound();
  EXPECT_TRUE(TakeCommands(c).empty());
}

TEST_F(AnimatedModelTest, TheUpdateJobTakesItsTwoSettingsWhenTheModelsStart) {
  ObjectListJob* job = GetAnimatedModelJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->measureCost, 0);
  EXPECT_EQ(job->boostPriority, 0);
  // Set by name, as a settings file does, then the module starts again.
  AnimationJobOption->SetBool(true);
  BoostAnimationJobPriority->SetBool(true);
  ASSERT_TRUE(AnimationJobOption.Value() && BoostAnimationJobPriority.Value());
  // The settings are read when the module starts, so changing them has no effect on the running
  // job until this restart.
  ShutdownAnimatedModels();
  EXPECT_FALSE(HasAltWorld()) << "the animated entity group goes with the module";
  ASSERT_TRUE(InitAnimatedModels());
  EXPECT_TRUE(HasAltWorld());
  // The job has to be fetched again, since the earlier pointer belongs to the module that was shut
  // down.
  job = GetAnimatedModelJob();
  EXPECT_EQ(job->measureCost, 1) << "the components' updates are timed";
  EXPECT_EQ(job->boostPriority, 1);
  // The settings outlast the module, so they are put back for the tests that follow.
  AnimationJobOption->SetBool(false);
  BoostAnimationJobPriority->SetBool(false);
  ShutdownAnimatedModels();
  ASSERT_TRUE(InitAnimatedModels());
  EXPECT_EQ(GetAnimatedModelJob()->measureCost, 0);
}

TEST_F(AnimatedModelTest, NoUpdateJobKeepsTheComponentOutOfTheJob) {
  descriptor->noUpdateJob = 1;
  AnimatedModelComponent* c = MakeBound();
  EXPECT_EQ(GetAnimatedModelJob()->IndexOf(c), -1);
  c->QueueRemoval();
  // A component that was never listed must not leave a removal behind either.
  EXPECT_EQ(GetAnimatedModelJob()->pending.count, 0);
}

TEST_F(AnimatedModelTest, UpdateRunsOnlyForAnEnabledSeenModel) {
  struct Case {
    const char* what;
    uint32_t modelFlags;
    bool suspended;
    bool visibilityService;
    bool updateWhenHidden;
    bool advances;
  };
  // The disabled and suspended rows ask for updates while hidden and still do not advance, so that
  // setting overrides only the visibility checks. In the last row it overrides both hidden bits,
  // 0x8001, and the missing service.
  const Case cases[] = {
      {"plain", 0, false, true, false, true},
      {"disabled", 0x20000, false, true, true, false},
      {"suspended", 0, true, true, true, false},
      {"hidden bit 0", 0x1, false, true, false, false},
      {"hidden bit 15", 0x8000, false, true, false, false},
      {"no visibility service", 0, false, false, false, false},
      {"hidden but updates when hidden", 0x8001, false, false, true, true},
  };
  for (const Case& k : cases) {
    descriptor->updateWhenHidden = k.updateWhenHidden ? 1 : 0;
    // Every case gets a new component, so its count of advances starts at 0.
    AnimatedModelComponent* c = MakeBound();
    c->Play("walk", 0.0f, "", false);
    owner->model->flags = k.modelFlags;
    c->suspended = k.suspended ? 1 : 0;
    SetModelVisibilityTest(k.visibilityService ? &Seen : nullptr);
    // Clears what binding and playing have set, so the bits seen afterwards can only come from the
    // Update below.
    owner->GetEntity()->ClearFlagBits(0xffffffffu);
    c->Update();
    EXPECT_EQ(c->Player()->Advances(), k.advances ? 1 : 0) << k.what;
    // 0x821 is three bits, and all of them must be set after an advance; a skipped update must not
    // leave the full set.
    EXPECT_EQ((owner->GetEntity()->Flags() & 0x821) == 0x821, k.advances) << k.what;
  }
}

TEST_F(AnimatedModelTest, EventsGoToTheirMembersThroughTheScriptQueue) {
  AnimatedModelComponent* c = MakeBound();
  c->Play("walk", 0.0f, "", false);
  c->Update();
  // Each mark's number selects the script member. The mark without a name reports the clip's name
  // instead, and the sound mark passes 6, one more than its number 5.
  EXPECT_EQ(Pump(), (std::vector<std::string>{"1a8aaa82:step", "14b2b4c0:walk", "5f4c341d:hit", "b0ad5602:sound,6"}));
  // A clip that runs out is reported once it finished.
  c->Play("wave", 0.0f, "", false);
  c->Update();
  EXPECT_EQ(Pump(), (std::vector<std::string>{"d4b05a79:wave"}));
}

TEST_F(AnimatedModelTest, EventsOfAComponentWhoseScriptObjectWentAreDropped) {
  AnimatedModelComponent* c = MakeBound();
  c->Play("walk", 0.0f, "", false);
  c->Update();
  // The events are already queued at this point, so the check for a live script object has to
  // happen when they are delivered. The Stop below covers events posted after the object went.
  vm.KillObject(c->scriptObject.Get());
  EXPECT_TRUE(Pump().empty());
  c->Stop("walk");
  EXPECT_TRUE(Pump().empty());
}

TEST_F(AnimatedModelTest, PlayingOverAnUnfinishedClipReportsTheReplacedOne) {
  AnimatedModelComponent* c = MakeBound();
  c->Play("walk", 0.0f, "", false);
  // Both clips are on layer 0, so run takes walk's place. Wave plays on layer 1 and replaces
  // nothing.
  c->Play("run", 0.0f, "blend", false);
  EXPECT_EQ(Pump(), (std::vector<std::string>{"6f83d4e0:walk"}));
  c->Play("wave", 0.0f, "", false);  // another layer
  EXPECT_TRUE(Pump().empty());
}

TEST_F(AnimatedModelTest, StopPauseAndResumePostTheirMembersAndUnknownNamesNothing) {
  AnimatedModelComponent* c = MakeBound();
  c->Play("walk", 0.0f, "", false);
  c->Pause("");
  c->Resume("walk", "");
  c->Stop("walk");
  c->Stop("");
  c->Stop("nope");
  c->Pause("nope");
  c->Stop("walk:1");  // a part of a clip
  // Pausing with an empty name reports the current clip, while stopping with an empty name means
  // all clips and reports an empty one. The unknown names and walk:1 add neither an event nor a
  // command, which leaves five commands including the first Play.
  EXPECT_EQ(Pump(), (std::vector<std::string>{"861c7dd0:walk", "b15db9f7:walk", "d335b9f5:walk", "d335b9f5:"}));
  const auto commands = TakeCommands(c);
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[1].kind, Kind::Pause);
  EXPECT_EQ(commands[2].kind, Kind::Resume);
  EXPECT_EQ(commands[3].kind, Kind::Stop);
  EXPECT_EQ(commands[4].kind, Kind::StopAll);
  // Resuming a clip that does not play plays it.
  c->Resume("run", "queue");
  const auto resumed = TakeCommands(c);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].kind, Kind::PlayFull);
  // Mode 3 is what the text queue stands for.
  EXPECT_EQ(resumed[0].mode, 3);
}

TEST_F(AnimatedModelTest, QueriesAnswerFromTheCurrentClipOfLayerZero) {
  AnimatedModelComponent* c = MakeBound();
  EXPECT_EQ(c->GetProgress(), 0.0f);
  EXPECT_EQ(c->GetCurrentClipName(), "");
  c->Play("run", 1.0f, "", false);
  EXPECT_EQ(c->GetCurrentClipName(), "run");
  EXPECT_TRUE(c->GetEmptyText().empty()) << "empty while a clip plays";
  // The start time counts from the beginning of the clip. Run covers 1 to 3, so a start of 1 is
  // time 2, and the progress is (2 - 1) / (3 - 1) = 0.5.
  EXPECT_FLOAT_EQ(c->GetTime(), 2.0f);
  EXPECT_FLOAT_EQ(c->GetProgress(), 0.5f);
  EXPECT_FLOAT_EQ(c->GetClipLength("run"), 2.0f);
  EXPECT_EQ(c->GetClipLength("nope"), 0.0f);
  EXPECT_TRUE(c->IsClipPlaying("run"));
  EXPECT_FALSE(c->IsClipPlaying("walk"));
  EXPECT_TRUE(c->HasClip("wave"));
  EXPECT_FALSE(c->HasClip("nope"));
  // Without a model every query is neutral.
  AnimatedModelComponent unbound;
  // This component has no owner, descriptor or player, and each query must still return its empty
  // value.
  EXPECT_FALSE(unbound.HasClip("run"));
  EXPECT_FALSE(unbound.IsClipPlaying("run"));
  EXPECT_EQ(unbound.GetClipLength("run"), 0.0f);
  EXPECT_EQ(unbound.GetCurrentClipName(), "");
}

TEST_F(AnimatedModelTest, SeekAndTheFractionSetterClampToTheClip) {
  AnimatedModelComponent* c = MakeBound();
  // Run covers 1 to 3, so a fraction of 0.25 gives 1 + 0.25 * 2 = 1.5. Fractions below 0 end at 1
  // and those above 1 at 3.
  const struct {
    float fraction;
    float time;
  } cases[] = {{-1.0f, 1.0f}, {-0.5f, 1.0f}, {0.25f, 1.5f}, {0.5f, 2.0f}, {2.0f, 3.0f}};
  c->Play("run", 0.0f, "", false);
  for (const auto& k : cases) {
    c->Seek(k.fraction, false);
    EXPECT_FLOAT_EQ(c->GetTime(), k.time) << "seek " << k.fraction;
    c->SetFraction(k.fraction);
    EXPECT_FLOAT_EQ(c->GetTime(), k.time) << "fraction " << k.fraction;
  }
  // Nothing playing: the default clip, started when asked.
  AnimatedModelComponent* fresh = MakeBound();
  // The default clip is walk, from 0 to 2, so half of it is time 1. It has to be started before
  // the seek, which would otherwise have no clip to move.
  fresh->Seek(0.5f, true);
  const auto commands = TakeCommands(fresh);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, Kind::PlayShort);
  EXPECT_EQ(commands[0].mode, 3);
  EXPECT_EQ(commands[1].kind, Kind::Seek);
  EXPECT_FLOAT_EQ(commands[1].time, 1.0f);
}

TEST_F(AnimatedModelTest, SpeedModesAndRandomStart) {
  AnimatedModelComponent* c = MakeBound();
  // Speeds outside the range are pulled to the nearer limit, and 0 is a valid speed.
  for (const auto& [given, stored] : {std::pair{-1.0f, AnimatedModelComponent::SpeedMin}, {0.0f, 0.0f},
                                       {2.5f, 2.5f}, {100.0f, AnimatedModelComponent::SpeedMax}}) {
    c->SetSpeed(given);
    EXPECT_EQ(c->speed, stored) << given;
  }
  EXPECT_EQ(AnimatedModelComponent::PlayModeFromText("blend"), 2);
  EXPECT_EQ(AnimatedModelComponent::PlayModeFromText("restart"), 1);
  EXPECT_EQ(AnimatedModelComponent::PlayModeFromText("queue"), 3);
  // The text is matched by case, and unknown text falls back to mode 0.
  EXPECT_EQ(AnimatedModelComponent::PlayModeFromText("Blend"), 0);

  // Takes effect without a new binding, as the component uses this same descriptor. The start is
  // 0.5 (random) * 0.5 (setting) * 2 s = 0.5, and only a start of 0 is replaced by it.
  descriptor->randomStart = 0.5f;
  SetAnimatedModelRandom(&Half);
  c->Play("run", 0.0f, "", false);
  c->Play("run", 0.3f, "", false);
  const auto commands = TakeCommands(c);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_FLOAT_EQ(commands[0].start, 0.5f) << "half of half the clip's 2 s";
  EXPECT_FLOAT_EQ(commands[1].start, 0.3f) << "a real start time stays";
}

TEST_F(AnimatedModelTest, PlayNowAdvancesASuspendedComponentOnceAndLeavesItSuspended) {
  AnimatedModelComponent* c = MakeBound();
  c->suspended = 1;
  c->Play("run", 0.0f, "", true);
  EXPECT_EQ(c->Player()->Advances(), 1);
  EXPECT_EQ(c->suspended, 1);
  // The single advance belonged to the Play call, so an ordinary update must still skip the
  // suspended component.
  c->Update();
  EXPECT_EQ(c->Player()->Advances(), 1);
}

TEST_F(AnimatedModelTest, AModelThatWentLeavesTheComponentNeutral) {
  AnimatedModelComponent* c = MakeBound();
  c->Play("walk", 0.0f, "", false);
  delete owner->model;  // the object let its model go
  // The owner and its model part each hold the pointer, and both must be cleared so that nothing
  // reaches the deleted model.
  owner->model = nullptr;
  owner->modelPart->model = nullptr;
  EXPECT_EQ(c->Player(), nullptr);
  c->Update();
  c->Stop("walk");
  EXPECT_FALSE(c->IsClipPlaying("walk"));
  EXPECT_EQ(c->GetProgress(), 0.0f);
  EXPECT_TRUE(Pump().empty());
}

TEST_F(AnimatedModelTest, RootMotionMovesTheModel) {
  auto* other = new AnimatedModelDescriptor();
  AnimationClip slide = Clip("slide", 0.0f, 5.0f);
  // Given per second, so one step of 0.1 s moves the model by 0.1 in x and 0.2 in z. The
  // translation is in row 3 of the matrix.
  slide.rootMotionPerSecond = {1.0f, 0.0f, 2.0f};
  other->AddClip(1, slide);
  other->applyRootMotion = 1;
  AnimatedModelDescriptor::CopyFrom(descriptor, other);
  DescriptorBase::Release(other);
  AnimatedModelComponent* c = MakeBound();
  c->Play("slide", 0.0f, "", false);
  c->Update();
  EXPECT_NEAR(owner->model->WorldMatrix().m[3][0], 0.1f, 1e-5f);
  EXPECT_NEAR(owner->model->WorldMatrix().m[3][2], 0.2f, 1e-5f);
}

TEST_F(AnimatedModelTest, RemovalIsDeferredAndAComponentFreedFirstLeavesNoEntry) {
  AnimatedModelComponent* c = MakeBound();
  ObjectListJob* job = GetAnimatedModelJob();
  c->QueueRemoval();
  EXPECT_EQ(job->IndexOf(c), 0) << "still listed until the apply";
  // Removals take effect only here, so the list does not change when they are queued.
  job->ApplyPending();
  EXPECT_EQ(job->IndexOf(c), -1);

  c = MakeBound();
  c->QueueRemoval();
  // Kept only as an address to search for; the component behind it is gone after the reset.
  void* freed = c;
  owner.reset();  // the part goes before the job applies its removal
  EXPECT_EQ(job->IndexOf(freed), -1);
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);

  // A rebinding after an end keeps the component listed.
  c = MakeBound();
  c->QueueRemoval();
  // Binding again must cancel the queued removal, or the apply below would drop a component that
  // is in use.
  c->Bind();
  job->ApplyPending();
  EXPECT_EQ(job->IndexOf(c), 0);
}

TEST_F(AnimatedModelTest, HandlersBindAtTheStartAndQueueTheRemovalAtTheEnd) {
  MessageHandlerTable table;
  RegisterAnimatedModelHandlers(&table);
  RegisterAnimatedModelHandlers(&table);  // once per table
  int32_t count = 0;
  const MessageHandlerEntry* start = table.Handlers(ComponentStartMessageKind(), &count);
  // Still one handler after two registrations; a second entry would bind each component twice.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(start[0].priority, 1000u);
  const MessageHandlerEntry* end = table.Handlers(ComponentEndMessageKind(), &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(end[0].priority, 10000u);

  owner = std::make_unique<Owner>();
  auto* c = new AnimatedModelComponent();
  owner->Add(c);
  c->ApplyDescriptor(DescriptorRef(descriptor));
  // Bind is not called here, so the player found afterwards shows that the start message did it.
  EXPECT_TRUE(table.Run(ComponentStartMessageKind(), owner->object, nullptr));
  EXPECT_NE(c->Player(), nullptr);
  EXPECT_TRUE(table.Run(ComponentEndMessageKind(), owner->object, nullptr));
  EXPECT_EQ(GetAnimatedModelJob()->pending.count, 1);
}

TEST_F(AnimatedModelTest, DescriptorCopiesCountTheClipHandles) {
  auto* copy = new AnimatedModelDescriptor();
  copy->AddClip(9, Clip("old", 0.0f, 1.0f));
  const platform::VmHandle old = copy->clipSet[0].clip;
  // One count belongs to the clip set and one to this local copy of the handle.
  EXPECT_EQ(old.Count(), 2);
  descriptor->randomStart = 0.25f;
  descriptor->updateWhenHidden = 1;
  ASSERT_TRUE(AnimatedModelDescriptor::CopyFrom(copy, descriptor));
  EXPECT_EQ(old.Count(), 1) << "the old clip set let go of its count";
  ASSERT_EQ(copy->clipSet.size(), 3u);
  // The handle is now shared by both descriptors, so each holds one count and releasing the copy
  // leaves the original's clips alive.
  EXPECT_EQ(copy->clipSet[0].clip.Count(), 2);
  EXPECT_EQ(copy->randomStart, 0.25f);
  EXPECT_EQ(copy->updateWhenHidden, 1);
  DescriptorBase::Release(copy);
}

}  // namespace
}  // namespace engine
