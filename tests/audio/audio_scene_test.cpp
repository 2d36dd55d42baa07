/*
 * Drives emitter records, unowned sounds, the listener and the message handlers by hand, with no
 * running game loop. EmitterTest builds a script VM whose component class counts the started and
 * finished notices, so a played sound can be followed from the record's list through its event
 * instance to the script member. Notices are queued: a test sees them only after it pumps the VM's
 * event queue. Sounds move on only when a test advances the event system, and records and fades
 * only when it calls Update or Run. ListenerTest fixes the frame time so that fades take a known
 * number of steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_listener.h"
#include "audio/audio_script_classes.h"
#include "audio/emitter_component.h"
#include "audio/sound_emitter.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/message_handlers.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/audio/audio_fixture.h"

namespace engine::audiotest {
namespace {

InternedString Name(const char* text) { return InternedString::FromCString(text); }

// A world with a VM, the emitter-object class bound, an owner with one
// emitter record and a few limited one-shot events.
class EmitterTest : public AudioFixture {
 protected:
  // The VM has to be installed and both classes bound before the record's script object is
  // created. The two notice members are implemented on the component class because that object is
  // created from it, so notices sent to the record end in the counters here.
  void SetUp() override {
    AudioFixture::SetUp();
    oldVm_ = SetScriptVm(&vm);
    emitterClass = vm.CreateClass("SoundEmitter");
    BindAudioClass(AudioClassId::SoundEmitter, emitterClass.Get());
    componentClass = vm.CreateClass("EmitterComponent");
    BindAudioClass(AudioClassId::EmitterComponent, componentClass.Get());
    vm.ImplementMember(componentClass->Scope(), SoundStartedMember, [this](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
      ++started;
      return false;
    });
    vm.ImplementMember(componentClass->Scope(), SoundFinishedMember,
                       [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         ++finished;
                         // The finished notice carries one argument, the script object of the
                         // emitter that started the sound. With another argument count the pointer
                         // keeps its old value, and the comparison in the test would show it.
                         if (argc == 1) lastFinishedArgument = argv[0].AsObject();
                         return false;
                       });
    Define("limited", 2, false);
    Define("stolen", 2, true);
    record = new AudioEmitterComponent();
    record->SetSoundOwner(&owner);
    owner.records[0] = record;
    vm.CreateObject(vm.ObjectAllocator(), componentClass, &record->scriptObject);
    record->Activate();
  }
  // The order matters. StopAll queues finished notices, and they are pumped while the record, its
  // script object and the counters still exist. The emitter refs go before the property sets,
  // since each emitter points at its set without owning it. The old VM comes back before the base
  // fixture is torn down.
  void TearDown() override {
    record->StopAll();
    vm.EventQueue().Pump();
    for (ScriptRef& e : emitters_) e.Reset();
    record->scriptObject.Reset();
    delete record;
    for (StoredPropertySet* p : properties_) delete p;
    SetScriptVm(oldVm_);
    AudioFixture::TearDown();
  }
  // Each event defined here is a one-shot of 0.5 s. With max 2, a third sound of the event is
  // dropped when stealing is false; when it is true, the third plays and one of the two earlier
  // sounds is stopped.
  void Define(const char* name, int32_t max, bool stealing) {
    AudioEventDefinition d;
    d.name = name;
    d.oneShot = true;
    d.maxInstances = max;
    d.stealing = stealing;
    d.duration = 0.5f;
    events.DefineEvent(d);
  }
  // An emitter object whose event property names `event`.
  ScriptRef Emitter(const char* event) {
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), emitterClass, &object);
    // The native emitter gets a plain pointer to this set, so properties_ keeps it for deletion in
    // TearDown. The copy in emitters_ keeps the object itself alive, which lets a test pass
    // Emitter("shot") as a temporary.
    auto* set = new StoredPropertySet();
    properties_.push_back(set);
    set->Store(set->AddMember("event", StoredPropertyKind), ScriptValue::FromString(event));
    object.GetNativeAs<SoundEmitterObject>()->properties = set;
    emitters_.push_back(object);
    return object;
  }
  SoundInstance* At(int32_t i) { return record->InstanceAt(i); }

  // Members are destroyed in reverse order, so the VM outlives the class refs and the emitter refs
  // declared after it.
  ScriptVm vm;
  ClassRef emitterClass;
  ClassRef componentClass;
  AudioEmitterOwner owner;
  // Listed in owner.records, but deleted by TearDown.
  AudioEmitterComponent* record = nullptr;
  int started = 0;
  int finished = 0;
  // Not a counted reference: use it only to compare addresses while the test holds the emitter.
  ScriptObject* lastFinishedArgument = nullptr;

 private:
  ScriptVm* oldVm_ = nullptr;
  std::vector<ScriptRef> emitters_;
  std::vector<StoredPropertySet*> properties_;
};

// The limit is 2. After "limited", "shot", "limited" the list holds three sounds, but only two
// count towards the limit, so the next "limited" is refused and the list stays at 3.
TEST_F(EmitterTest, VoiceLimitWithoutStealingDropsTheThirdAndCountsOnlyLiveSoundsOfTheEvent) {
  ScriptRef e = Emitter("limited");
  record->Play(e, ScriptRef());
  record->Play(Emitter("shot"), ScriptRef());  // another event does not count
  record->Play(e, ScriptRef());
  ASSERT_EQ(record->InstanceCount(), 3);
  record->Play(e, ScriptRef());
  EXPECT_EQ(record->InstanceCount(), 3);  // dropped without a notice
  vm.EventQueue().Pump();
  EXPECT_EQ(finished, 0);
  // A finished sound no longer counts, even before it is reaped.
  At(0)->Stop(true);
  // One live "limited" sound is left, so this one fits under the limit. The list grows to 4
  // because the stopped sound stays in it until an update removes it.
  record->Play(e, ScriptRef());
  EXPECT_EQ(record->InstanceCount(), 4);
}

// A record no owner keeps (one the object model made as its object's part)
// owns its sounds itself: the audio system does not take them as unowned,
// and a sound another holder keeps forgets the record when it goes.
TEST_F(EmitterTest, ARecordWithoutAnOwnerOwnsItsSoundsItself) {
  auto* alone = new AudioEmitterComponent();
  alone->Play(Emitter("shot"), ScriptRef());
  ASSERT_EQ(alone->InstanceCount(), 1);
  SoundInstance* sound = alone->InstanceAt(0);
  EXPECT_NE(sound->EventInstance(), nullptr);
  EXPECT_EQ(system->UnownedCount(), 0);
  ASSERT_NE(sound->GetOwner(), nullptr);
  EXPECT_EQ(sound->GetOwner()->RecordForCurrentWorld(), alone);
  // This extra reference keeps the sound alive past the delete, so that its cleared owner can be
  // read. The Release at the end of the test gives it back.
  sound->AddRef();
  delete alone;
  EXPECT_EQ(sound->GetOwner(), nullptr);
  // Also when the record stopped its sounds before it went.
  alone = new AudioEmitterComponent();
  ASSERT_TRUE(alone->AddInstance(sound));
  EXPECT_NE(sound->GetOwner(), nullptr);
  alone->StopAll();
  EXPECT_EQ(sound->GetOwner(), nullptr);
  delete alone;
  SoundInstance::Release(sound);
}

// The instance's value is its rank. Ranks {5, 9} stop index 1 and {9, 5} stop index 0; with {7, 7}
// neither is greater and the earlier one, index 0, is stopped.
TEST_F(EmitterTest, StealingStopsTheGreatestRankAtOnceAndTiesTheEarlier) {
  struct Case {
    uint32_t ranks[2];
    int32_t stopped;
  };
  for (const Case& c : {Case{{5, 9}, 1}, Case{{9, 5}, 0}, Case{{7, 7}, 0}}) {
    // Empties the list left by the previous case, so that indices 0 and 1 are the two new sounds.
    record->StopAll();
    ScriptRef e = Emitter("stolen");
    record->Play(e, ScriptRef());
    record->Play(e, ScriptRef());
    ASSERT_EQ(record->InstanceCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
      // The rank is written under the instance's own spin lock. The guard ends with each pass of
      // the loop, so no lock is held when the third Play looks at the ranks.
      platform::AudioSpinGuard spin(&At(i)->EventInstance()->spinLock);
      At(i)->EventInstance()->SetValue(c.ranks[i]);
    }
    SoundInstance* first = At(0);
    SoundInstance* second = At(1);
    record->Play(e, ScriptRef());
    // The stolen sound is finished but still listed, hence 3 and not 2.
    EXPECT_EQ(record->InstanceCount(), 3);
    EXPECT_EQ((c.stopped == 0 ? first : second)->IsFinished(), true) << c.ranks[0] << " " << c.ranks[1];
    EXPECT_EQ((c.stopped == 0 ? second : first)->IsFinished(), false);
  }
}

TEST_F(EmitterTest, AFinishingSoundGivesOneNoticeAndLeavesInTheSameFrame) {
  ScriptRef e = Emitter("shot");
  record->Play(e, ScriptRef());
  record->Play(Emitter("loop"), ScriptRef());
  Advance();
  events.AdvanceFrame(1.0f);  // the one-shot ends
  record->Update();
  EXPECT_EQ(record->InstanceCount(), 1);
  // A second update must not queue a second notice for the sound that has already left; the count
  // of 1 after the pump proves it.
  record->Update();
  vm.EventQueue().Pump();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(lastFinishedArgument, e.Get());  // the sound's emitter object
  // The ended sound also went into the finished-sound queue, once. Draining it here leaves that
  // queue empty.
  EXPECT_EQ(queue->Drain(), 1);
}

TEST_F(EmitterTest, NoticesHoldTheirTargetWeakly) {
  record->Play(Emitter("shot"), ScriptRef());
  record->StopAll();  // a finished notice queued
  // Only the flag marks the object as destroyed; the record's ref still holds its memory, so the
  // flag can be cleared again below.
  record->scriptObject->flags |= ScriptObject::DestroyedFlag;
  vm.EventQueue().Pump();
  EXPECT_EQ(finished, 0);  // the target died before the queue ran
  record->scriptObject->flags &= ~ScriptObject::DestroyedFlag;
  record->Play(Emitter("shot"), ScriptRef());
  record->StopAll();
  vm.EventQueue().Pump();
  // The count is 1, not 2: the notice skipped while the target was flagged is lost, not delivered
  // later.
  EXPECT_EQ(finished, 1);
}

TEST_F(EmitterTest, ParametersStaySortedAndReachLaterSoundsWithoutFade) {
  const InternedString b = Name("b-param");
  const InternedString a = Name("a-param");
  record->SetParameter(b, 1.0f, 2.0f);
  record->SetParameter(a, 2.0f, 0.0f);
  // Setting b again replaces its target of 1 with 3 and adds no entry, so the count stays at 2.
  record->SetParameter(b, 3.0f, 2.0f);
  ASSERT_EQ(record->ParameterCount(), 2);
  // The order is that of the names' sort values, which need not be alphabetical, so the test
  // compares those values and not a and b.
  EXPECT_LT(record->ParameterAt(0).SortValue(), record->ParameterAt(1).SortValue());
  SoundInstance* sound = NewSound("loop");
  EXPECT_TRUE(record->AddInstance(sound));
  EXPECT_FALSE(record->AddInstance(sound));  // already listed: nothing changes
  EXPECT_EQ(record->InstanceCount(), 1);
  ASSERT_EQ(sound->ParameterCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const SoundParameter p = sound->ParameterAt(i);
    EXPECT_EQ(p.target, p.name == b ? 3.0f : 2.0f);
    // b was set with a fade of 2 s, yet a sound that joins later starts at the target 3 with no
    // fade.
    EXPECT_EQ(p.fadeTime, 0.0f);
  }
}

TEST_F(EmitterTest, PauseModes) {
  record->Play(Emitter("shot"), ScriptRef());
  record->Play(Emitter("loop"), ScriptRef());
  Advance();
  record->PauseAll(AudioEmitterComponent::PauseKeepOneShots);
  EXPECT_FALSE(At(0)->EventInstance()->IsPaused());
  EXPECT_TRUE(At(1)->EventInstance()->IsPaused());
  record->ResumeAll();
  // Unlike PauseKeepOneShots above, this mode pauses the one-shot as well.
  record->PauseAll(2);
  EXPECT_TRUE(At(0)->EventInstance()->IsPaused());
  record->ResumeAll();
  record->PauseAll(AudioEmitterComponent::PauseStopOneShots);
  EXPECT_TRUE(At(0)->IsFinished());
  EXPECT_TRUE(At(1)->EventInstance()->IsPaused());
}

// The world's pause notices and a restart of one emitter object's sounds:
// a restart plays afresh, so only the named owner's sound leaves the pause.
TEST_F(EmitterTest, PauseNoticesAndARestartOfOneOwnersSounds) {
  DefineLoop("hum", 0xF);
  ScriptRef first = Emitter("loop"), second = Emitter("hum");
  record->Play(first, ScriptRef());
  record->Play(second, ScriptRef());
  Advance();
  ASSERT_NE(At(0)->EventInstance(), nullptr);
  ASSERT_NE(At(1)->EventInstance(), nullptr);
  record->OnPauseChanged(true);
  EXPECT_TRUE(At(0)->EventInstance()->IsPaused());
  EXPECT_TRUE(At(1)->EventInstance()->IsPaused());
  record->OnPauseChanged(false);
  EXPECT_FALSE(At(0)->EventInstance()->IsPaused());
  record->OnPauseChanged(true);
  // A sound's owner id is the address of its emitter's script object, widened to 64 bits.
  record->RestartByOwnerId(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(second.Get())));
  EXPECT_TRUE(At(0)->EventInstance()->IsPaused()) << "another owner's sound stays paused";
  ASSERT_NE(At(1)->EventInstance(), nullptr);
  EXPECT_FALSE(At(1)->EventInstance()->IsPaused());
  record->OnResume();
  EXPECT_FALSE(At(0)->EventInstance()->IsPaused());

  // Without a descriptor that keeps them apart from the world, its sounds
  // pause with it and its one-shots stop.
  record->Play(Emitter("shot"), ScriptRef());
  Advance();
  record->PauseUnlessIgnoringWorld();
  EXPECT_TRUE(At(0)->EventInstance()->IsPaused());
  // The new one-shot is at index 2, behind the two loops that are still listed.
  EXPECT_TRUE(At(2)->IsFinished());
}

// Unowned sounds restart from their emitter object's settings as they are
// now: by one emitter only its own sounds, all of them at once otherwise.
TEST_F(EmitterTest, UnownedSoundsRestartWithTheirEmittersCurrentSettings) {
  DefineLoop("hum", 0xF);
  ScriptRef first = Emitter("loop"), second = Emitter("hum");
  system->PlayFromEmitterObject(first);
  system->PlayFromEmitterObject(second);
  ASSERT_EQ(system->UnownedCount(), 2);
  SoundInstance* a = system->UnownedAt(0);
  SoundInstance* b = system->UnownedAt(1);
  Advance();
  // The event instance's id tells a restart from undisturbed play: a restart makes a new instance
  // with another id, even for the same event.
  const uint32_t playingB = b->EventInstance()->Id();
  StoredPropertySet changed;
  changed.Store(changed.AddMember("event", StoredPropertyKind), ScriptValue::FromString("shot"));
  auto* emitter = first.GetNativeAs<SoundEmitterObject>();
  // Swapping the set changes what the emitter names while its sound is still playing the old
  // event. The running sound takes up "shot" only when it is restarted.
  emitter->properties = &changed;

  system->RestartByEmitter(emitter);
  EXPECT_EQ(a->GetEventName(), Name("shot"));
  ASSERT_NE(a->EventInstance(), nullptr);
  EXPECT_EQ(a->EventInstance()->EventName(), "shot");
  EXPECT_EQ(b->EventInstance()->Id(), playingB) << "another emitter's sound plays on";

  system->RestartAll();
  ASSERT_NE(b->EventInstance(), nullptr);
  EXPECT_NE(b->EventInstance()->Id(), playingB);
  EXPECT_EQ(b->EventInstance()->EventName(), "hum");
  EXPECT_EQ(system->UnownedCount(), 2) << "a restart keeps each sound listed once";
  // The set is a local of this test, but emitters_ keeps the emitter until TearDown, so the
  // pointer is cleared before the set goes out of scope.
  emitter->properties = nullptr;
}

TEST_F(EmitterTest, ARecordJoinsItsJobOnItsNextFramePreparation) {
  ObjectListJob* old = SetEmitterUpdateJob(NewEmitterUpdateJob());
  ObjectListJob* job = GetEmitterUpdateJob();
  record->Activate();
  // Activate only queues the record. It gets its index when ApplyPending runs, and Deactivate
  // takes effect in the same delayed way.
  EXPECT_EQ(job->IndexOf(record), -1);
  job->ApplyPending();
  EXPECT_EQ(job->IndexOf(record), 0);
  EXPECT_TRUE(record->IsEntityFlagClear());
  record->Deactivate();
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);
  // The setter returns the job it replaces, so this puts the old job back and deletes the one made
  // for the test.
  delete SetEmitterUpdateJob(old);
}

// ---- listener ------------------------------------------------------------------------

class ListenerTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    // Each Run moves a fade on by half a second, so a fade of 2 s takes four runs.
    FrameDeltaTime = 0.5f;
  }
  void TearDown() override {
    FrameDeltaTime = 0.0f;
    AudioFixture::TearDown();
  }
};

TEST_F(ListenerTest, FadesEndOnTheirTargetAndASecondReplacesTheFirst) {
  AudioListener listener;
  events.SetBusVolume("music", 1.0f);
  listener.StartBusFade("music", 0.0f, 2.0f);
  for (int i = 0; i < 3; ++i) listener.Run();
  // Three runs are 1.5 s of the 2 s fade: 1 - 1.5 / 2 = 0.25.
  EXPECT_FLOAT_EQ(events.GetBusVolume("music"), 0.25f);
  listener.Run();
  EXPECT_EQ(events.GetBusVolume("music"), 0.0f);  // the target itself on the last step
  EXPECT_EQ(listener.BusFades().Count(), 0);

  listener.StartBusFade("music", 1.0f, 0.0f);  // time 0: at once
  EXPECT_EQ(events.GetBusVolume("music"), 1.0f);
  listener.StartBusFade("music", 0.0f, 10.0f);
  // The second fade starts from the current volume 1 and reaches 0.5 after two runs. Had the 10 s
  // fade to 0 stayed, the count would be 2.
  listener.StartBusFade("music", 0.5f, 1.0f);
  EXPECT_EQ(listener.BusFades().Count(), 1);
  listener.Run();
  listener.Run();
  EXPECT_FLOAT_EQ(events.GetBusVolume("music"), 0.5f);
}

TEST_F(ListenerTest, OnlyTheActiveListenerClearsTheGlobal) {
  auto* first = new AudioListener();
  auto* second = new AudioListener();
  // Creating a listener makes it the active one, so the later of the two holds the global.
  EXPECT_EQ(GetActiveAudioListener(), second);
  AudioListener::Release(first);
  EXPECT_EQ(GetActiveAudioListener(), second);
  AudioListener::Release(second);
  EXPECT_EQ(GetActiveAudioListener(), nullptr);
}

TEST_F(ListenerTest, SlidersMapToGains) {
  struct Case {
    float slider;
    float gain;
  };
  // A slider below 0 is treated as 0, so -1 gives silence and not a negative gain.
  for (const Case& c : {Case{1.0f, 1.0f}, Case{0.0f, 0.0f}, Case{-1.0f, 0.0f}}) {
    EXPECT_FLOAT_EQ(GainFromSlider(c.slider), c.gain) << c.slider;
  }
  EXPECT_FLOAT_EQ(SliderFromGain(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(SliderFromGain(0.0f), 0.0f);
  // The ends are fixed points and compared directly. A middle value goes through both conversions
  // and may pick up rounding, so it gets a tolerance.
  EXPECT_NEAR(SliderFromGain(GainFromSlider(0.5f)), 0.5f, 1e-5f);
}

}  // namespace
}  // namespace engine::audiotest

namespace engine::audiotest {
namespace {

TEST(EmitterHandlersTest, FourObjectEventsOncePerTableInPriorityOrder) {
  MessageHandlerTable table;
  AudioEmitterComponent::RegisterTypeHandlers(&table);
  AudioEmitterComponent::RegisterTypeHandlers(&table);  // the class bit is set: nothing more
  struct Case {
    int32_t kind;
    uint32_t priority;
  };
  for (const Case& c : {Case{AudioComponentDisabledKind(), 10000}, Case{AudioComponentEnabledKind(), 10000},
                        Case{GetObjectSecondSetupMessageKind(), 100000}, Case{GetObjectEndMessageKind(), 1000}}) {
    int32_t count = 0;
    const MessageHandlerEntry* entries = table.Handlers(c.kind, &count);
    // The table was registered twice, so a repeated entry would show as a count of 2.
    ASSERT_EQ(count, 1) << c.kind;
    EXPECT_EQ(entries[0].priority, c.priority);
    // An object without an emitter part: the handler lets the run go on.
    CompositeObject object;
    EXPECT_TRUE(entries[0].handler(&object, nullptr));
  }
}

}  // namespace
}  // namespace engine::audiotest
