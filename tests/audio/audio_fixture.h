/*
 * Exchanges the module's current event system, sound system, finished queue and view source for
 * the fixture's own before a test, and puts the former ones back afterwards. Sounds and entities
 * made through the helpers are remembered and released in TearDown, so tests do not release them.
 * A derived fixture calls this SetUp first and then defines further events.
 */
#pragma once
// The audio tests' world: a started event system stand-in with a few
// events, an AudioSystem and a finished queue installed as the module's, a
// primary view the test moves, and an owner whose per-world record the test
// fills.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_system.h"
#include "audio/audio_view.h"
#include "audio/sound_instance.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "platform/audio/audio_event_system.h"

namespace engine::audiotest {

using platform::AudioCall;
using platform::AudioEventDefinition;
using platform::AudioEventInstance;
using platform::AudioEventSystem;

// The view source is installed as a plain function pointer with no room for a fixture, so its
// state lives in globals.
inline Matrix4 g_view;
inline bool g_hasView = false;
inline const Matrix4* TestView(int32_t index) { return index == 0 && g_hasView ? &g_view : nullptr; }

// Answers from public fields that a test sets directly. The sounds are bare pointers on which the
// record holds no reference.
class TestOwnerRecord : public SoundOwnerRecord {
 public:
  bool IsDisabled() const override { return disabled; }
  Mutex& InstanceLock() override { return lock; }
  int32_t InstanceCount() const override { return static_cast<int32_t>(sounds.size()); }
  // There is no range check: index has to be from 0 to InstanceCount() - 1.
  SoundInstance* InstanceAt(int32_t index) const override { return sounds[static_cast<size_t>(index)]; }
  bool GetVelocity(const TransformAttachment*, Float3* out) const override {
    *out = velocity;
    return true;
  }
  bool disabled = false;
  Mutex lock;
  std::vector<SoundInstance*> sounds;
  Float3 velocity;
};

class TestOwner : public SoundOwner {
 public:
  // With hasRecord off, the owner has no record in the current world.
  SoundOwnerRecord* RecordForCurrentWorld() override { return hasRecord ? &record : nullptr; }
  const char* OwnerName() const override { return "test owner"; }
  TestOwnerRecord record;
  bool hasRecord = true;
};

class AudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    oldEvents_ = platform::SetAudioEventSystem(&events);
    events.Start();
    DefineLoop("loop", 0xF);
    AudioEventDefinition shot;
    shot.name = "shot";
    shot.oneShot = true;
    shot.duration = 0.5f;
    shot.parameterMask = 0xF;
    events.DefineEvent(shot);
    system = new AudioSystem;
    system->Resume();  // the constructor leaves it paused
    oldSystem_ = SetAudioSystem(system);
    queue = new FinishedSoundQueue;
    oldQueue_ = SetFinishedSoundQueue(queue);
    // These globals outlast a test, so the view left by an earlier one is cleared here.
    g_hasView = false;
    g_view = Matrix4{};
    oldView_ = SetAudioViewSource(&TestView);
  }
  void TearDown() override {
    // The queue is drained and the sounds are released while the fixture's system and queue are
    // still installed; both are deleted only afterwards.
    queue->Drain();
    for (SoundInstance* s : made_) SoundInstance::Release(s);
    SetAudioViewSource(oldView_);
    SetFinishedSoundQueue(oldQueue_);
    delete queue;
    SetAudioSystem(oldSystem_);
    delete system;
    events.Shutdown();
    platform::SetAudioEventSystem(oldEvents_);
    // Entities go last, after the sounds that may follow them.
    for (Entity* e : entities_) e->Release();
  }

  // Bit n of mask stands for indexed parameter n, so 0xF covers 0 to 3.
  void DefineLoop(const char* name, uint32_t mask) {
    AudioEventDefinition loop;
    loop.name = name;
    loop.parameterMask = mask;
    events.DefineEvent(loop);
  }
  // A sound the fixture releases at the end.
  SoundInstance* NewSound(const char* event, SoundOwner* owner = nullptr) {
    SoundInstance* s = SoundInstance::Create();
    made_.push_back(s);
    s->SetOwner(owner);
    // Without an event the sound is left with no name set.
    if (event != nullptr) s->SetEventName(InternedString::FromCString(event));
    return s;
  }
  // An entity at `position` that the sound follows.
  Entity* Follow(SoundInstance* sound, const Float3& position) {
    Entity* e = Entity::Create("followed");
    entities_.push_back(e);
    e->SetWorldMatrix(Matrix4::Translation(position));
    TransformAttachment* a = NewEntityFollowAttachment(e);
    sound->SetFollowAttachment(a);
    // The sound holds its own reference by now, so the one from the creation is given back;
    // otherwise the attachment would never be freed.
    TransformAttachment::Release(a);
    return e;
  }
  void SetView(const Float3& position) {
    g_hasView = true;
    g_view = Matrix4::Translation(position);
  }
  // Starting -> Valid.
  void Advance(float dt = 0.0f) { events.AdvanceFrame(dt); }

  AudioEventSystem events;
  AudioSystem* system = nullptr;
  FinishedSoundQueue* queue = nullptr;

 private:
  AudioEventSystem* oldEvents_ = nullptr;
  AudioSystem* oldSystem_ = nullptr;
  FinishedSoundQueue* oldQueue_ = nullptr;
  AudioViewSource oldView_ = nullptr;
  std::vector<SoundInstance*> made_;
  std::vector<Entity*> entities_;
};

}  // namespace engine::audiotest
