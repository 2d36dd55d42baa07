/*
 * Drives SoundInstance through the fixture's event system and checks what reaches the playing
 * event: parameters by index and by name, refused starts, detaching, reference counts and emitter
 * settings. The usual path is to create a sound, give it an owner or parameters, and call Play,
 * which attaches an event instance unless the start is refused. Advance and Update follow where
 * needed, and values are read back from that instance or from the recorded calls. Tests with an
 * owner edit its record between calls, and the sound sees the change on its next Play or Update.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/sound_emitter.h"
#include "engine/memory.h"
#include "tests/audio/audio_fixture.h"

namespace engine::audiotest {
namespace {

using SoundInstanceTest = AudioFixture;

InternedString Name(const char* text) { return InternedString::FromCString(text); }

TEST_F(SoundInstanceTest, MotionParametersAgainstTheListener) {
  TestOwner owner;
  SoundInstance* sound = NewSound("loop", &owner);
  // A 3-4-5 triangle keeps the numbers round: from the origin the distance is sqrt(9 + 16) = 5.
  Follow(sound, {3, 4, 0});
  owner.record.velocity = {1, 0, 0};
  sound->Play();
  Advance();
  AudioEventInstance* e = sound->EventInstance();
  ASSERT_NE(e, nullptr);

  SetView({0, 0, 0});
  system->UpdateListener(0.0f);  // first view frame: velocity stays zero
  EXPECT_EQ(LengthSquared(system->ListenerVelocity()), 0.0f);
  // Update returns true once a sound is finished, so false means it is still in use. The step of 0
  // s must still record the velocity (1, 0, 0), because the acceleration below is measured against
  // it.
  EXPECT_FALSE(sound->Update(0.0f));
  EXPECT_FLOAT_EQ(e->IndexedValue(0), 5.0f);  // distance
  EXPECT_FLOAT_EQ(e->IndexedValue(1), 1.0f);  // speed
  // Moving along +x with the listener to the lower left: the component
  // towards the listener is cos(d, r) x |r| = -3/5.
  EXPECT_NEAR(e->IndexedValue(2), -0.6f, 1e-5f);
  // No acceleration on the first update (no previous velocity).
  EXPECT_EQ(events.CountCalls(AudioCall::SetParameterByIndex, e->Id()), 3);

  owner.record.velocity = {3, 0, 0};
  EXPECT_FALSE(sound->Update(0.5f));
  EXPECT_FLOAT_EQ(e->IndexedValue(3), 4.0f);  // |(3 - 1) / 0.5|
}

// No view is set, so there is no listener. Indices 0 and 2 need one and are reset on each of the
// two updates. Speed, index 1, is set both times, and acceleration, index 3, only on the second,
// which has an earlier velocity to compare with.
TEST_F(SoundInstanceTest, WithoutAListenerDistanceAndRadialSpeedAreReset) {
  TestOwner owner;
  SoundInstance* sound = NewSound("loop", &owner);
  Follow(sound, {1, 0, 0});
  owner.record.velocity = {2, 0, 0};
  sound->Play();
  Advance();
  sound->Update(0.1f);
  owner.record.velocity = {4, 0, 0};
  sound->Update(0.1f);
  const uint32_t id = sound->EventInstance()->Id();
  int resets[4] = {};
  int sets[4] = {};
  for (int32_t i = 0; i < events.CallCount(); ++i) {
    const auto call = events.CallAt(i);
    // Higher indices, such as the flag at 11, would run past the four counters.
    if (call.instance != id || call.index > 3) continue;
    if (call.call == AudioCall::ResetParameter) ++resets[call.index];
    if (call.call == AudioCall::SetParameterByIndex) ++sets[call.index];
  }
  EXPECT_EQ(resets[0], 2);
  EXPECT_EQ(resets[2], 2);
  EXPECT_EQ(sets[0] + sets[2], 0);
  EXPECT_EQ(sets[1], 2);
  EXPECT_EQ(sets[3], 1);
}

TEST_F(SoundInstanceTest, FadesReachTheirTargetWithoutOvershoot) {
  // The fade is linear from 0: with a target of 10, a 1 s fade and 0.25 s frames, the first update
  // gives 10 * 0.25 = 2.5 and the fourth arrives.
  struct Case {
    float fade;
    float dt;
    int frames;
    float expectedAfterFirst;
  };
  const Case cases[] = {
      {0.0f, 0.1f, 1, 10.0f},   // no fade: jumps
      {1.0f, 0.25f, 4, 2.5f},   // a quarter per frame
      {0.1f, 0.5f, 1, 10.0f},   // a frame longer than the fade lands on the target
  };
  for (const Case& c : cases) {
    SoundInstance* sound = NewSound("loop");
    sound->SetParameter(Name("level"), 10.0f, c.fade);
    sound->Play();
    Advance();
    sound->Update(c.dt);
    EXPECT_NEAR(sound->ParameterAt(0).current, c.expectedAfterFirst, 1e-4f) << c.fade;
    // With the update above this makes frames + 3 in all, so three run after the target is reached
    // and any overshoot would show. The 1 s case gets 1 + 6 = 7 updates.
    for (int f = 1; f < c.frames + 3; ++f) sound->Update(c.dt);
    const SoundParameter p = sound->ParameterAt(0);
    EXPECT_FLOAT_EQ(p.current, 10.0f) << c.fade;
    EXPECT_GE(p.fadeTime, 0.0f);
    float sent = 0.0f;
    // The stored value could be right while the event got a stale one, so the value sent is
    // checked too.
    ASSERT_TRUE(sound->EventInstance()->NamedValue("level", &sent));
    EXPECT_FLOAT_EQ(sent, 10.0f);
  }
}

TEST_F(SoundInstanceTest, PlayStartsWithTheCurrentValueOfARunningFade) {
  SoundInstance* sound = NewSound("loop");
  sound->SetParameter(Name("p"), 8.0f, 0.0f);
  sound->Play();
  Advance();
  sound->Update(0.1f);                       // current 8
  sound->SetParameter(Name("p"), 0.0f, 1.0f);  // fade towards 0
  sound->Update(0.5f);                       // current 4, 0.5 s left
  // Playing again in mid-fade must send the value reached so far, 8 - 8 * 0.5 = 4. Sending the
  // target 0 or the old 8 would make the parameter jump.
  sound->Play();
  float value = -1.0f;
  ASSERT_TRUE(sound->EventInstance()->NamedValue("p", &value));
  EXPECT_FLOAT_EQ(value, 4.0f);
}

TEST_F(SoundInstanceTest, MoreThanEightParametersAreAllSent) {
  SoundInstance* sound = NewSound("loop");
  for (int i = 0; i < 11; ++i)
    sound->SetParameter(Name(std::string("n").append(std::to_string(i)).c_str()), float(i), 0.0f);
  // No Update follows, so Play itself has to send all eleven parameters, n0 to n10.
  sound->Play();
  for (int i = 0; i < 11; ++i) {
    // Starts at -1 because n0 is expected to be 0, and a lookup that wrote nothing would otherwise
    // match it.
    float value = -1.0f;
    EXPECT_TRUE(sound->EventInstance()->NamedValue(std::string("n").append(std::to_string(i)), &value)) << i;
    EXPECT_FLOAT_EQ(value, float(i));
  }
}

TEST_F(SoundInstanceTest, FlagParameterGoesAsIndex11) {
  for (bool flag : {true, false}) {
    SoundInstance* sound = NewSound("loop");
    sound->SetFlagParameter(flag);
    sound->Play();
    EXPECT_FLOAT_EQ(sound->EventInstance()->IndexedValue(11), flag ? 1.0f : 0.0f);
  }
}

TEST_F(SoundInstanceTest, OneLoopingCopyPerOwnerButOneShotsRepeat) {
  TestOwner owner;
  SoundInstance* first = NewSound("loop", &owner);
  SoundInstance* second = NewSound("loop", &owner);
  // The record lists the sounds it started.
  owner.record.sounds = {first};
  first->Play();
  // Both sounds are listed before the second one plays: the check has to find the first, already
  // running the same loop, and refuse. The first was listed alone when it played and was not
  // refused on its own account.
  owner.record.sounds = {first, second};
  second->Play();
  EXPECT_NE(first->EventInstance(), nullptr);
  EXPECT_EQ(second->EventInstance(), nullptr);

  SoundInstance* a = NewSound("shot", &owner);
  SoundInstance* b = NewSound("shot", &owner);
  owner.record.sounds = {a, b};
  a->Play();
  b->Play();
  EXPECT_NE(a->EventInstance(), nullptr);
  EXPECT_NE(b->EventInstance(), nullptr);
}

// The emitter takes its lock and then its sounds' (updating, releasing);
// a sound starting looks for a duplicate under the owner's lock, and must
// not hold its own lock while it waits for that one.
TEST_F(SoundInstanceTest, TheDuplicateCheckTakesTheOwnersLockWithoutTheSoundsOwn) {
  struct ProbingRecord : TestOwnerRecord {
    const SoundInstance* playing = nullptr;
    int takes = 0;
    int underOwnLock = 0;
    Mutex& InstanceLock() override {
      ++takes;
      // InstanceLock only hands out the lock, so this probe runs just before the caller can take
      // it. That is the moment when holding the sound's own lock could deadlock against the
      // emitter's opposite order.
      if (playing != nullptr && playing->LockHeldHere()) ++underOwnLock;
      return lock;
    }
  };
  struct ProbingOwner : SoundOwner {
    SoundOwnerRecord* RecordForCurrentWorld() override { return &record; }
    const char* OwnerName() const override { return "probing owner"; }
    ProbingRecord record;
  } owner;
  SoundInstance* first = NewSound("loop", &owner);
  SoundInstance* second = NewSound("loop", &owner);
  owner.record.sounds = {first};
  owner.record.playing = first;
  first->Play();
  owner.record.sounds = {first, second};
  owner.record.playing = second;
  second->Play();
  // One take for each Play shows that the check ran. Without that, a zero count under the sound's
  // own lock would prove nothing.
  EXPECT_EQ(owner.record.takes, 2);
  EXPECT_EQ(owner.record.underOwnLock, 0);
  EXPECT_NE(first->EventInstance(), nullptr);
  EXPECT_EQ(second->EventInstance(), nullptr) << "still refused as a duplicate";
}

TEST_F(SoundInstanceTest, StartRefusals) {
  // A disabled owner record refuses, unless the sound ignores the owner's world.
  TestOwner owner;
  owner.record.disabled = true;
  SoundInstance* refused = NewSound("loop", &owner);
  refused->Play();
  EXPECT_EQ(refused->EventInstance(), nullptr);
  // A refusal is not final: the same object can start on a later Play once the reason is gone.
  refused->SetIgnoreOwnerWorld(true);
  refused->Play();
  EXPECT_NE(refused->EventInstance(), nullptr);
  // A held pause refuses one-shots.
  system->Pause(false, true);
  SoundInstance* shot = NewSound("shot");
  shot->Play();
  EXPECT_EQ(shot->EventInstance(), nullptr);
  // An unknown event: no instance, no valid event.
  SoundInstance* unknown = NewSound("nothing");
  EXPECT_FALSE(unknown->HasValidEvent());
  unknown->Play();
  EXPECT_EQ(unknown->EventInstance(), nullptr);
  // With no event to drive, Update reports the sound as finished at once.
  EXPECT_TRUE(unknown->Update(0.1f));
}

TEST_F(SoundInstanceTest, DetachStopsLoopsAndKeepsOneShotsSounding) {
  TestOwner owner;
  SoundInstance* loop = NewSound("loop", &owner);
  SoundInstance* shot = NewSound("shot", &owner);
  loop->Play();
  shot->Play();
  Advance();
  AudioEventInstance* loopEvent = loop->EventInstance();
  AudioEventInstance* shotEvent = shot->EventInstance();
  // Detach makes the sounds drop their handles, so the test takes its own counts to read both
  // states afterwards. They are given back at the end.
  loopEvent->AddRef();
  shotEvent->AddRef();
  loop->Detach();
  shot->Detach();
  // Both sounds now count as unowned, the stopped loop as well as the one-shot.
  EXPECT_EQ(system->UnownedCount(), 2);
  EXPECT_NE(loopEvent->state & platform::AudioInstanceFinished, 0u);
  EXPECT_NE(shotEvent->state & platform::AudioInstanceValid, 0u);
  EXPECT_TRUE(shot->Update(0.1f));  // its handle is gone: finished for the system
  AudioEventInstance::Release(loopEvent);
  AudioEventInstance::Release(shotEvent);
}

TEST_F(SoundInstanceTest, ReleaseCountsAndTheLastStopsTheEvent) {
  EXPECT_EQ(SoundInstance::Release(nullptr), 0);
  TestOwner owner;  // owned: the audio system holds no count
  // An owner without a record does not keep the sound from starting.
  owner.hasRecord = false;
  SoundInstance* sound = SoundInstance::Create();
  sound->SetOwner(&owner);
  sound->SetEventName(Name("loop"));
  sound->Play();
  AudioEventInstance* e = sound->EventInstance();
  e->AddRef();
  sound->AddRef();
  // Release returns the count that is left. Create and AddRef made two, so the event plays on
  // after the first release and stops with the second.
  EXPECT_EQ(SoundInstance::Release(sound), 1);
  EXPECT_EQ(e->state & platform::AudioInstanceFinished, 0u);
  EXPECT_EQ(SoundInstance::Release(sound), 0);
  EXPECT_NE(e->state & platform::AudioInstanceFinished, 0u);
  AudioEventInstance::Release(e);

  EngineArray array;
  SoundInstance* items[3] = {SoundInstance::Create(), nullptr, SoundInstance::Create()};
  for (SoundInstance* s : items) array.Grow(ElementWordOf<SoundInstance*>(), &s);
  // Null entries are allowed. The call releases the sounds and sets the count to 0, while the
  // array's storage stays until Free.
  ReleaseSoundInstances(array);
  EXPECT_EQ(array.count, 0);
  array.Free();

  // A heap-held array: its sounds released, then its storage and header.
  DeleteSoundInstanceArray(nullptr);
  // DeleteSoundInstanceArray gives back the header too, so the header is built in memory from
  // EngineAlloc and not on the stack.
  auto* held = ::new (EngineAlloc(sizeof(EngineArray), alignof(EngineArray))) EngineArray();
  SoundInstance* kept = SoundInstance::Create();
  // One count belongs to the array entry and one to the test. The 1 left afterwards shows that the
  // entry was released exactly once.
  kept->AddRef();
  SoundInstance* entries[2] = {kept, nullptr};
  for (SoundInstance* s : entries) held->Grow(ElementWordOf<SoundInstance*>(), &s);
  DeleteSoundInstanceArray(held);
  EXPECT_EQ(kept->RefCount(), 1);
  SoundInstance::Release(kept);
}

TEST_F(SoundInstanceTest, EmitterSettingsReadOnlyKind4AndTheLastWins) {
  StoredPropertySet set;
  const int32_t event = set.AddMember("event", StoredPropertyKind);
  const int32_t wrongKind = set.AddMember("staticPosition", 3);
  const int32_t flag = set.AddMember("flagParameter", StoredPropertyKind);
  const int32_t other = set.AddMember("somethingElse", StoredPropertyKind);
  set.Store(event, ScriptValue::FromString("nothing"));
  // The first name is an unknown event, so a valid event below can only come from this later
  // store.
  set.Store(event, ScriptValue::FromString("loop"));
  // The value is true on purpose: if a member of kind 3 were read, the static position would be
  // switched on.
  set.Store(wrongKind, ScriptValue::FromBool(true));
  set.Store(flag, ScriptValue::FromBool(true));
  set.Store(other, ScriptValue::FromBool(true));
  SoundEmitterObject emitter;
  emitter.properties = &set;
  SoundInstance* sound = NewSound(nullptr);
  ApplyEmitterSettings(&emitter, sound);
  EXPECT_EQ(sound->GetEventName(), Name("loop"));
  EXPECT_TRUE(sound->HasValidEvent());
  EXPECT_FALSE(sound->StaticPosition());
  EXPECT_TRUE(sound->FlagParameter());
  // No properties: nothing changes.
  SoundEmitterObject bare;
  ApplyEmitterSettings(&bare, sound);
  EXPECT_EQ(sound->GetEventName(), Name("loop"));
}

}  // namespace
}  // namespace engine::audiotest
