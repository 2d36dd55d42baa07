#include <gtest/gtest.h>

#include <thread>

#include "audio/audio_module.h"
#include "core/globals/engine_core_globals.h"
#include "core/jobs/frame_tick.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "tests/audio/audio_fixture.h"

namespace engine::audiotest {
namespace {

using AudioSystemTest = AudioFixture;

// Sets the effective frame-mode word for one scope.
class FrameMode {
 public:
  explicit FrameMode(uint32_t bits) : saved_(FrameModeFlags) { FrameModeFlags = bits; }
  ~FrameMode() { FrameModeFlags = saved_; }

 private:
  uint32_t saved_;
};

TEST_F(AudioSystemTest, DelayedResumeCountsElevenFramesAfterArming) {
  system->Pause(true, true);
  system->ArmDelayedResume();
  EXPECT_EQ(system->ResumeCounter(), 0);
  for (int frame = 1; frame <= 11; ++frame) {
    system->Update(0.016f);
    EXPECT_TRUE(system->IsPaused()) << frame;
  }
  EXPECT_EQ(system->ResumeCounter(), 11);
  system->Update(0.016f);
  EXPECT_FALSE(system->IsPaused());
  EXPECT_EQ(system->ResumeCounter(), -1);

  // A blocked resume does not count; pausing again with hold disarms.
  system->Pause(true, true);
  system->ArmDelayedResume();
  system->SetResumeBlocked(true);
  for (int i = 0; i < 20; ++i) system->Update(0.016f);
  EXPECT_EQ(system->ResumeCounter(), 0);
  system->Pause(false, true);
  EXPECT_EQ(system->ResumeCounter(), -1);
  system->ClearResumeBlock();
  EXPECT_FALSE(system->IsPaused());
}

TEST_F(AudioSystemTest, FrameModeMasksOfTheResumeAndTheWindowState) {
  system->Pause(true, false);
  {
    FrameMode mode(0x80);  // one of 0xA6: not armed
    system->ArmDelayedResume();
    EXPECT_EQ(system->ResumeCounter(), -1);
  }
  {
    FrameMode mode(0x2);  // arms nothing, clears the pause flags without touching sounds
    system->ArmDelayedResume();
    EXPECT_EQ(system->ResumeCounter(), -1);
    EXPECT_FALSE(system->IsPaused());
  }
  SoundInstance* sound = NewSound("loop");
  sound->Play();
  struct Case {
    uint32_t oldState;
    uint32_t newState;
    int pauses;
  };
  const Case cases[] = {{0x0, 0x20, 1}, {0x2, 0x0, -1}, {0x2, 0x20, 0}, {0x1, 0x4, 0}};
  for (const Case& c : cases) {
    const uint32_t id = sound->EventInstance()->Id();
    events.ClearCalls();
    system->OnWindowStateChanged(c.oldState, c.newState);
    const int calls = events.CountCalls(AudioCall::SetPaused, id);
    EXPECT_EQ(calls, c.pauses == 0 ? 0 : 1) << c.oldState << " -> " << c.newState;
    if (calls == 1) {
      EXPECT_EQ(events.CallAt(0).index, c.pauses > 0 ? 1 : 0);
    }
  }
}

TEST_F(AudioSystemTest, ListenerVelocityFromTheViewAndSubEpsilonMovesAccumulate) {
  system->UpdateListener(0.1f);
  EXPECT_FALSE(system->IsListenerKnown());  // no view: nothing known
  SetView({1, 0, 0});
  system->UpdateListener(0.1f);
  EXPECT_TRUE(system->IsListenerKnown());
  EXPECT_EQ(LengthSquared(system->ListenerVelocity()), 0.0f);
  EXPECT_FLOAT_EQ(system->PreviousListenerPosition().x, 1.0f);
  SetView({2, 0, 0});
  system->UpdateListener(0.5f);
  EXPECT_FLOAT_EQ(system->ListenerVelocity().x, 2.0f);
  // Moves below the epsilon: zero velocity, the previous position kept.
  SetView({2.0005f, 0, 0});
  system->UpdateListener(0.1f);
  EXPECT_EQ(LengthSquared(system->ListenerVelocity()), 0.0f);
  SetView({2.0010f, 0, 0});
  system->UpdateListener(0.1f);
  EXPECT_FLOAT_EQ(system->PreviousListenerPosition().x, 2.0f);
  SetView({2.01f, 0, 0});
  system->UpdateListener(0.1f);
  EXPECT_NEAR(system->ListenerVelocity().x, 0.1f, 1e-4f);
  // A frame with no elapsed time gives no velocity (no division by 0).
  SetView({3, 0, 0});
  system->UpdateListener(0.0f);
  EXPECT_EQ(LengthSquared(system->ListenerVelocity()), 0.0f);
}

TEST_F(AudioSystemTest, FinishedSoundsReachTheMainThreadWithTheirFinishedMember) {
  ScriptVm vm;
  ScriptVm* oldVm = SetScriptVm(&vm);
  ClassRef soundClass = vm.CreateClass("SoundInstance");
  ASSERT_TRUE(ScriptVm::ApplyBindingTable(GetSoundInstanceTable(), soundClass.Get()));
  int started = 0;
  int finished = 0;
  vm.ImplementMember(soundClass->Scope(), SoundStartedMember, [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
    ++started;
    return false;
  });
  vm.ImplementMember(soundClass->Scope(), SoundFinishedMember, [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
    ++finished;
    return false;
  });
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), soundClass, &object);

  SoundInstance* first = NewSound("loop");
  SoundInstance* middle = NewSound("shot");
  SoundInstance* last = NewSound("loop");
  middle->BindScriptObject(object.Get());
  for (SoundInstance* s : {first, middle, last}) s->Play();
  EXPECT_EQ(started, 1);
  system->AddUnowned(middle);  // already there: not added again
  ASSERT_EQ(system->UnownedCount(), 3);
  Advance();
  system->Update(0.1f);
  events.AdvanceFrame(1.0f);  // the one-shot ends
  events.ClearCalls();
  system->Update(0.1f);
  // The middle one left the list; its neighbours were both updated.
  EXPECT_EQ(system->UnownedCount(), 2);
  EXPECT_EQ(system->UnownedAt(0), first);
  EXPECT_EQ(system->UnownedAt(1), last);
  EXPECT_EQ(events.CountCalls(AudioCall::SetParameterByIndex, last->EventInstance()->Id()), 1);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(queue->Drain(), 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(queue->Drain(), 0);
  SetScriptVm(oldVm);
}

TEST_F(AudioSystemTest, SoundsFinishedByAnEndedThreadReachTheNextDrain) {
  SoundInstance* sound = NewSound("shot");
  const int32_t refs = sound->RefCount();
  std::thread worker([&] { EXPECT_TRUE(queue->Push(sound)); });
  worker.join();  // the worker's list goes with it
  EXPECT_EQ(sound->RefCount(), refs + 1);  // still held for the drain
  EXPECT_EQ(queue->Drain(), 1);
  EXPECT_EQ(sound->RefCount(), refs);
  EXPECT_EQ(queue->Drain(), 0);
  // A queue destroyed with sounds left by an ended thread releases them.
  auto* other = new FinishedSoundQueue;
  std::thread second([&] { EXPECT_TRUE(other->Push(sound)); });
  second.join();
  delete other;
  EXPECT_EQ(sound->RefCount(), refs);
}

TEST_F(AudioSystemTest, PauseSkipsSoundsThatIgnoreIt) {
  AudioEventDefinition menu;
  menu.name = "menu";
  menu.ignoresPause = true;
  events.DefineEvent(menu);
  SoundInstance* loop = NewSound("loop");
  SoundInstance* ui = NewSound("menu");
  loop->Play();
  ui->Play();
  system->Pause(false, false);
  EXPECT_TRUE(loop->EventInstance()->IsPaused());
  EXPECT_FALSE(ui->EventInstance()->IsPaused());
  system->Resume();
  system->Pause(true, false);
  EXPECT_TRUE(ui->EventInstance()->IsPaused());
  system->Resume();
  EXPECT_FALSE(ui->EventInstance()->IsPaused());
  // Output off: the unowned pause switch is ignored.
  system->SetFlagBits(AudioOutputOff, true);
  system->SetUnownedPaused(true);
  EXPECT_FALSE(loop->EventInstance()->IsPaused());
}

// The two resume messages bring the unowned sounds back; the keyed one only
// with its text.
TEST_F(AudioSystemTest, ResumeMessagesResumeTheUnownedSounds) {
  SoundInstance* sound = NewSound("loop");
  sound->Play();
  system->SetUnownedPaused(true);
  ASSERT_TRUE(sound->EventInstance()->IsPaused());
  system->OnResumeIfMessage("other");
  EXPECT_TRUE(sound->EventInstance()->IsPaused());
  system->OnResumeIfMessage(AudioSystem::ResumeMessageText);
  EXPECT_FALSE(sound->EventInstance()->IsPaused());
  system->SetUnownedPaused(true);
  system->OnResumeMessage();
  EXPECT_FALSE(sound->EventInstance()->IsPaused());
}

// The module's hooks for the sounds no emitter owns, and its forward to
// the event system.
TEST_F(AudioSystemTest, TheUnownedHooksHoldAndReleaseTheUnownedSoundsAndTheForwardReachesTheEvents) {
  AudioEventDefinition menu;
  menu.name = "menu";
  menu.ignoresPause = true;
  events.DefineEvent(menu);
  SoundInstance* ui = NewSound("menu");
  ui->Play();
  AudioPauseUnownedHook();
  EXPECT_TRUE(ui->EventInstance()->IsPaused());
  AudioResumeUnownedHook();
  EXPECT_FALSE(ui->EventInstance()->IsPaused());
  events.ClearCalls();
  AudioEventSystemHook(7, 8, 9);
  ASSERT_EQ(events.CountCalls(AudioCall::ForwardHook), 1);
  EXPECT_EQ(events.CallAt(0).index, 7);
}

// The scene unload's halt: every sound held and stopped, the runtime's
// queued commands flushed at once only in a developer's run.
TEST_F(AudioSystemTest, TheHaltStopsEverythingAndFlushesOnlyInDeveloperMode) {
  BoolVariable& developer = *CoreCoreDeveloperMode;
  const bool saved = developer.Value();
  for (const bool on : {false, true}) {
    developer.SetValue(on);
    system->Resume();
    events.ClearCalls();
    AudioHaltHook();
    EXPECT_TRUE(system->IsPaused());
    EXPECT_TRUE(system->IsPauseHeld());
    EXPECT_EQ(events.CountCalls(AudioCall::StopAll), 1);
    EXPECT_EQ(events.CountCalls(AudioCall::FlushCommands), on ? 1 : 0);
  }
  developer.SetValue(saved);
}

}  // namespace
}  // namespace engine::audiotest
