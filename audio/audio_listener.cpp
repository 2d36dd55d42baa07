/*
 * Keeps track of the one active listener and does its work each frame: it sends the followed
 * object's position and motion to the event system, advances the mix and steps the timed bus
 * fades. Fades are only recorded when requested and move when Run is called. The free functions at
 * the end pass script requests to the audio or event system and do nothing, or answer with a
 * neutral value, when that system is absent.
 */
#include "audio/audio_listener.h"

#include <atomic>
#include <cmath>

#include "audio/audio_settings.h"
#include "audio/audio_system.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "engine/atomics.h"
#include "platform/audio/audio_event_system.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// A plain pointer without a count: being active does not keep a listener alive, so the destructor
// has to take itself out.
std::atomic<AudioListener*> g_active{nullptr};
void* g_startState = nullptr;
const char* const kListenerName = "";

platform::AudioEventSystem* Events() { return platform::GetAudioEventSystem(); }

// Turns a fade's map key back into the bus name. It works only because StartBusFade stores the
// address of interned text, so a key made any other way would be read as a bad pointer.
const char* BusText(uint64_t key) { return reinterpret_cast<const char*>(key); }

}  // namespace

AudioListener* GetActiveAudioListener() { return g_active.load(std::memory_order_acquire); }
// Returns the listener that was active before; no counts change on either one.
AudioListener* SetActiveAudioListener(AudioListener* listener) { return g_active.exchange(listener); }

// Created on first use and handed out by reference so it can be changed. Listeners copy the values
// when constructed, so a change affects only those made later.
AudioFadeDefaults& GetAudioFadeDefaults() {
  static AudioFadeDefaults defaults;
  return defaults;
}

AudioListener::AudioListener() : IndexedJobNode(&kListenerName, true) {
  const AudioFadeDefaults& defaults = GetAudioFadeDefaults();
  fadeInLevel = defaults.fadeInLevel;
  fadeInTime = defaults.fadeInTime;
  fadeOutTime = defaults.fadeOutTime;
  // A new listener replaces the active one at once; the earlier listener is neither told nor
  // released.
  SetActiveAudioListener(this);
  RegisterIndexed();
  mix.blendSpeed = 1.0f;
  mix.flags |= MixBlendEnabled;
}

AudioListener::~AudioListener() {
  MarkPendingIfIndexed();
  // Only a listener that is the active one clears the global; another
  // listener going away leaves the active one in place.
  AudioListener* self = this;
  // On a mismatch compare_exchange writes the current pointer into its first argument, so a local
  // copy of this is needed there.
  g_active.compare_exchange_strong(self, nullptr);
  followed_.Reset();
  busFades_.Clear();
  scriptObject_.Release();
}

void AudioListener::AddRef() { AtomicIncrement(&count_); }

int32_t AudioListener::Release(AudioListener* listener) {
  if (listener == nullptr) return 0;
  const int32_t left = AtomicDecrement(&listener->count_);
  // A script may let go of it while the frame graph runs its node.
  if (left <= 0) ReleaseAfterFrameGraph(listener, [](void* object) { delete static_cast<AudioListener*>(object); });
  return left;
}

int32_t AudioListener::RefCount() const { return AtomicLoad(&count_); }

// Null unbinds. Otherwise the reference goes through the object's weak block, so binding does not
// keep the script object alive.
void AudioListener::BindScriptObject(ScriptObject* object) {
  if (object == nullptr) {
    scriptObject_.Release();
  } else {
    scriptObject_.Assign(object, object->WeakBlockSlot());
  }
}

// Also gives null for an object that still exists in memory but is already marked destroyed, so
// callers need only one test.
ScriptObject* AudioListener::GetScriptObject() const {
  auto* object = scriptObject_.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

void AudioListener::Follow(const ScriptRef& object) {
  followed_ = object;
  Entity* entity = ResolveEntityScriptRef(&followed_);
  if (entity == nullptr) return;
  AttachmentRef link = entity->ParentAttachmentRef();
  TransformAttachment* attachment = link.Get();
  Matrix4 m;
  if (attachment != nullptr && attachment->IsValid() && attachment->Evaluate(&m)) {
    // Starts the velocity from the new object's own position. Without this, switching from the
    // origin to an object at x = 100 with a frame time of 0.02 would report 5000 units per second
    // for one frame.
    previousPosition_ = m.GetTranslation();
  }
}

void AudioListener::StartBusFade(std::string_view bus, float level, float fadeTime) {
  platform::AudioEventSystem* events = Events();
  const InternedString key = InternedString::FromText(TextRef(bus));
  const float target = platform::ConvertAudioLevel(level);
  // Fades this short are applied at once, which also keeps the division by fadeTime below away
  // from zero.
  if (std::fabs(fadeTime) < TimeEpsilon) {
    if (events != nullptr) events->SetBusVolume(key.View(), target);
    return;
  }
  const float current = events != nullptr ? events->GetBusVolume(key.View()) : 0.0f;
  // From a volume of 0.2 to a target of 0.8 over 2 seconds the rate is 0.3 per second; after a
  // frame of 0.5 seconds, 1.5 remain and the volume is 0.35. Without an event system the fade is
  // taken to start from 0.
  BusFade fade{fadeTime, (target - current) / fadeTime, current, target};
  // One fade per bus: a new request replaces the running one and carries on from the volume the
  // bus has now.
  busFades_.InsertOrAssign(reinterpret_cast<uint64_t>(key.CStr()), fade);
}

void AudioListener::FadeIn() { StartBusFade(MasterBusName, fadeInLevel, fadeInTime * FadeTimeUnit); }
void AudioListener::FadeOut() { StartBusFade(MasterBusName, 0.0f, fadeOutTime * FadeTimeUnit); }

// Buses stay at the volume last set; the dropped fades never reach their targets.
void AudioListener::ClearBusFades() { busFades_.ClearKeepBuckets(); }

void AudioListener::InvokeMember(ScriptObject* argument, uint32_t handle) {
  ScriptObject* self = GetScriptObject();
  ScriptVm* vm = GetScriptVm();
  // Nothing is called without a live bound script object, a script VM and a resolved member, so
  // notifications on an unbound listener are silently dropped.
  if (self == nullptr || vm == nullptr || handle == InvalidMemberHandle) return;
  ScriptRef hold(argument);
  ScriptRef target(self);
  ScriptValue value = ScriptValue::FromObject(argument);
  vm->InvokeMember(self, handle, 1, &value);
}

void AudioListener::NotifyStarted(ScriptObject* emitter) { InvokeMember(emitter, ListenerStartedHandle()); }
void AudioListener::NotifyFinished(ScriptObject* emitter) { InvokeMember(emitter, ListenerFinishedHandle()); }

void AudioListener::Run() {
  platform::AudioEventSystem* events = Events();
  const float dt = FrameDeltaTime;
  if (Entity* entity = ResolveEntityScriptRef(&followed_)) {
    AttachmentRef link = entity->ParentAttachmentRef();
    TransformAttachment* attachment = link.Get();
    Matrix4 m;
    if (attachment != nullptr && attachment->IsValid() && events != nullptr) {
      // Comes before the attributes are set, and runs even when the transform then fails to
      // evaluate.
      events->PrepareListener(1);
      if (attachment->Evaluate(&m)) {
        const Float3 position = m.GetTranslation();
        Float3 velocity;
        // With a frame time near zero the division is skipped and the previous position is kept,
        // so the movement counts towards the next frame that has a duration. A move of 0.1 in 0.02
        // seconds gives 5 units per second.
        if (std::fabs(dt) >= TimeEpsilon) {
          velocity = (position - previousPosition_) * (VelocityScale / dt);
          previousPosition_ = position;
        }
        // Row 2 of the world matrix serves as forward and row 1 as up.
        const Float3 forward{m.m[2][0], m.m[2][1], m.m[2][2]};
        Float3 up{m.m[1][0], m.m[1][1], m.m[1][2]};
        // The up vector is flipped unless the listenerUpAsIs setting is on.
        if (!GetAudioSettings().listenerUpAsIs.Value()) up = Float3{-up.x, -up.y, -up.z};
        events->SetListenerAttributes(0, position, velocity, forward, up);
      }
    }
  }
  mix.Update(dt);
  for (auto it = busFades_.Begin(); it != busFades_.End();) {
    BusFade& fade = it.node->value;
    fade.remaining -= dt;
    // A fade whose time runs out exactly counts as ended. The last step writes the stored target
    // instead of adding to current, so rounding and uneven frame times leave no error in the final
    // volume.
    if (fade.remaining > 0.0f) {
      fade.current += dt * fade.rate;
      if (events != nullptr) events->SetBusVolume(BusText(it.node->key), fade.current);
      it = busFades_.Next(it);
    } else {
      if (events != nullptr) events->SetBusVolume(BusText(it.node->key), fade.target);
      // Erase hands back the iterator to go on from, which allows removing entries during the
      // walk.
      it = busFades_.Erase(it);
    }
  }
}

// ---- sliders and module-wide functions -----------------------------------------

float GainFromSlider(float slider) {
  // A slider of 1 gives a gain of 1, and 0.5 gives about 0.032. A slider of 0 gives just the
  // minimum gain, which fails the strict comparison below and becomes true silence.
  const float gain = std::pow(MinimumAudibleGain, 1.0f - slider);
  return gain > MinimumAudibleGain ? gain : 0.0f;
}

float SliderFromGain(float gain) {
  // Raising the gain to the minimum keeps log away from zero and stops the slider from going below
  // 0. A gain of 1 maps to 1, about 0.032 to 0.5, and 0 to 0.
  const float g = gain > MinimumAudibleGain ? gain : MinimumAudibleGain;
  return 1.0f - std::log(g) / std::log(MinimumAudibleGain);
}

void StopUnownedByOwner(const ScriptRef& owner) {
  if (AudioSystem* audio = GetAudioSystem()) audio->StopByOwner(owner);
}

void SetUnownedParameter(std::string_view name, float value) {
  if (AudioSystem* audio = GetAudioSystem()) audio->SetParameterOnUnowned(name, value);
}

void PlayOneShot(const ScriptRef& emitter) {
  if (AudioSystem* audio = GetAudioSystem()) audio->PlayFromEmitterObject(emitter);
}

float GetBusVolumeSlider(std::string_view bus) {
  platform::AudioEventSystem* events = Events();
  // Without an event system the gain is taken as 0, so the slider reads 0.
  return SliderFromGain(events != nullptr ? events->GetBusVolume(bus) : 0.0f);
}

void SetBusVolumeSlider(std::string_view bus, float slider) {
  if (platform::AudioEventSystem* events = Events()) events->SetBusVolume(bus, GainFromSlider(slider));
}

void SetMasterVolumeSlider(float slider) {
  if (platform::AudioEventSystem* events = Events()) events->SetMasterVolume(GainFromSlider(slider));
}

void SecondaryAudioCommand(std::string_view name) {
  if (platform::SecondaryAudioInterface* secondary = platform::GetSecondaryAudioInterface()) {
    secondary->SecondaryCommand(name);
  }
}

void SecondaryAudioClear() {
  if (platform::SecondaryAudioInterface* secondary = platform::GetSecondaryAudioInterface()) {
    secondary->SecondaryClear();
  }
}

// False can mean that there is no event system or that the command itself answered false; the same
// holds for the two commands below.
bool EventSystemCommandWithState() {
  platform::AudioEventSystem* events = Events();
  return events != nullptr && events->RunStateCommand(g_startState);
}

bool EventSystemCommandWithFlag(bool flag) {
  platform::AudioEventSystem* events = Events();
  return events != nullptr && events->RunFlagCommand(flag);
}

bool EventSystemCommand() {
  platform::AudioEventSystem* events = Events();
  return events != nullptr && events->RunCommand();
}

// Only the pointer is kept: whoever sets it must keep the state valid for as long as
// EventSystemCommandWithState may be called.
void SetModuleStartState(void* state) { g_startState = state; }
void* GetModuleStartState() { return g_startState; }

}  // namespace engine
