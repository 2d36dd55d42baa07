/*
 * Runs one listener's snapshot events through four handles and one flags word. Update clears
 * finished events, moves the blend, then sends headings and parameter fades. A blend takes the
 * playing event out of current into its home end, and CollapseBlend or the survivor path in
 * UpdateBlend brings one back. While MixBlendActive is set the blend owns the sound, so the plain
 * snapshot and parameter calls are refused. Each handle holds its own reference, so two handles
 * may share one event.
 */
#include "audio/audio_mix_state.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "audio/audio_view.h"
#include "audio/parameter_fade.h"
#include "engine/log.h"
#include "platform/audio/audio_event_system.h"
#include "script/shared/vector_ops.h"

namespace engine {

namespace {

using platform::AudioEventInstance;
using platform::AudioSpinGuard;

// The low byte repeats the element size, 0x20 for 32 bytes and 0x28 for 40, so a changed struct
// needs a new word as well as a new assert.
constexpr uint32_t BlendEntryWord = 0x8000020u;
constexpr uint32_t MixParameterWord = 0x8000028u;
static_assert(sizeof(BlendEntry) == 32 && sizeof(MixParameter) == 40, "element words of the mix tables");

constexpr LogSite kStartSnapshot(3, "audio.mix", "start snapshot {}");
constexpr LogSite kStopSnapshot(3, "audio.mix", "stop snapshot, immediate {}");
constexpr LogSite kStopHandle(3, "audio.mix", "stop snapshot {}");
constexpr LogSite kRefusedInBlend(4, "audio.mix", "refused during a blend: {}");
constexpr LogSite kBlendEndFailed(5, "audio.mix", "blend snapshot could not start: {}");
constexpr LogSite kBlendEndFinished(5, "audio.mix", "blend snapshot finished: {}");
constexpr LogSite kBlendState(3, "audio.mix", "blend: {}");
// A record of its own: a site keeps the argument count of its first use.
constexpr LogSite kBlendRequest(3, "audio.mix", "blend requested: {}, {}, target {}");

bool IsNone(const EngineString& name) { return name == AudioMixState::NoneSnapshotName; }

bool HasMaskBit(AudioEventInstance* instance, int32_t bit) {
  AudioSpinGuard spin(&instance->spinLock);
  return (instance->parameterMask & (1u << bit)) != 0;
}

// The signed angle from `from` to `to` about `axis` (both in the plane
// normal to it); false when either is degenerate.
bool SignedAngle(const Float3& from, const Float3& to, const Float3& axis, float* out) {
  // The inputs need no unit length: both atan2 arguments scale with lf * lt, so the scale drops
  // out and only the angle is left.
  const float lf = Length(from);
  const float lt = Length(to);
  if (lf <= 0.0f || lt <= 0.0f) return false;
  *out = std::atan2(Dot(Cross(from, to), axis), Dot(from, to));
  return true;
}

}  // namespace

// --- Snapshot handles ----------------------------------------------------------

SnapshotHandle::~SnapshotHandle() { AudioEventInstance::Release(instance); }

bool SnapshotHandle::IsValid() const {
  if (instance == nullptr) return false;
  AudioSpinGuard spin(&instance->spinLock);
  return (instance->state & platform::AudioInstanceValid) != 0;
}

bool SnapshotHandle::IsFinished() const {
  if (instance == nullptr) return false;
  AudioSpinGuard spin(&instance->spinLock);
  return (instance->state & platform::AudioInstanceFinished) != 0;
}

// Ends the event and forgets it, while Reset and Assign only move references and leave a shared
// event playing. The name is cleared even when no event is held.
void SnapshotHandle::StopAndClear(bool immediate) {
  if (instance != nullptr) {
    kStopHandle.Log({name.View()});
    {
      // The inner scope frees the lock before the release below, which may drop the last reference
      // and with it the lock itself.
      AudioSpinGuard spin(&instance->spinLock);
      instance->Stop(immediate);
    }
    AudioEventInstance::Release(instance);
    instance = nullptr;
  }
  name.Clear();
}

void SnapshotHandle::Assign(const SnapshotHandle& other) {
  if (this == &other) return;
  name = other.name;
  // The new reference is taken before the old one is dropped: when both handles hold the same
  // event, the count cannot touch zero in between.
  if (other.instance != nullptr) other.instance->AddRef();
  AudioEventInstance* old = instance;
  instance = other.instance;
  AudioEventInstance::Release(old);
}

void SnapshotHandle::Reset() {
  AudioEventInstance::Release(instance);
  instance = nullptr;
  name.Clear();
}

// --- The mix state -------------------------------------------------------------

AudioMixState::AudioMixState() = default;

AudioMixState::~AudioMixState() {
  ClearBlendTable();
  blendTable.Free();
  ClearParameters();
  parameters.Free();
}

void AudioMixState::ClearBlendTable() {
  for (int32_t i = 0; i < blendTable.count; ++i) ArrayAt<BlendEntry>(blendTable, i).~BlendEntry();
  blendTable.count = 0;
}

void AudioMixState::ClearParameters() {
  for (int32_t i = 0; i < parameters.count; ++i) ArrayAt<MixParameter>(parameters, i).~MixParameter();
  parameters.count = 0;
}

const MixParameter* AudioMixState::FindParameter(std::string_view name) const {
  for (int32_t i = 0; i < parameters.count; ++i) {
    const MixParameter& p = ArrayAt<MixParameter>(parameters, i);
    if (p.name == name) return &p;
  }
  return nullptr;
}

void AudioMixState::SendToInstance(AudioEventInstance* instance, std::string_view name, float value) const {
  if (instance == nullptr) return;
  const EngineString text(name);
  AudioSpinGuard spin(&instance->spinLock);
  instance->SetParameterByName(text.CStr(), value);
}

AudioEventInstance* AudioMixState::StartEvent(std::string_view name, bool silent) const {
  platform::AudioEventSystem* system = platform::GetAudioEventSystem();
  if (system == nullptr) return nullptr;
  platform::AudioStartRecord record;
  int32_t inRecord = 0;
  for (; inRecord < parameters.count; ++inRecord) {
    const MixParameter& p = ArrayAt<MixParameter>(parameters, inRecord);
    // inRecord stops at the first parameter the record refuses, and the loop after the start goes
    // on from there: with ten parameters, 0 to 7 travel in the record and 8 and 9 follow by name.
    if (!record.AddNamed(p.name.CStr(), p.current)) break;
  }
  if (silent) record.AddIndexed(platform::AudioParameterBlendLevel, 0.0f);
  AudioEventInstance* instance = system->CreateInstance(name, record);
  // Parameters past the record's eight go by name once the event exists.
  for (int32_t i = inRecord; instance != nullptr && i < parameters.count; ++i) {
    const MixParameter& p = ArrayAt<MixParameter>(parameters, i);
    AudioSpinGuard spin(&instance->spinLock);
    instance->SetParameterByName(p.name.CStr(), p.current);
  }
  return instance;
}

// Replaces the current snapshot and lets the old one fade in previous; an empty name only stops
// what plays. Asking again for the name that already plays does not restart it.
void AudioMixState::StartSnapshot(std::string_view name) {
  kStartSnapshot.Log({name});
  if ((flags & MixBlendActive) != 0) {
    kRefusedInBlend.Log({name});
    return;
  }
  if (current.IsValid() && current.name == name) return;
  // previous has room for one fading event, so an older one is cut before StopSnapshot moves
  // current into it.
  if (previous.instance != nullptr) previous.StopAndClear(true);
  StopSnapshot(false);
  current.name = name;
  if (name.empty()) return;
  AudioEventInstance::Release(current.instance);
  current.instance = StartEvent(name, false);
}

void AudioMixState::StopSnapshot(bool immediate) {
  kStopSnapshot.Log({immediate ? "true" : "false"});
  // Moving is tested as well as active, because after EndBlend current and a blend end can share
  // one event until FinishBlend sorts them out.
  if ((flags & (MixBlendActive | MixBlendMoving)) != 0) {
    kRefusedInBlend.Log({"stop snapshot"});
    return;
  }
  if (current.instance == nullptr) return;
  if (immediate) {
    current.StopAndClear(true);
  } else {
    // previous takes its own reference first, since StopAndClear drops the one in current; this
    // keeps the fading event alive until Update sees it finished.
    previous.Assign(current);
    current.StopAndClear(false);
  }
}

void AudioMixState::SetParameter(std::string_view name, float value, float fadeTime) {
  if ((flags & MixBlendActive) != 0) {
    kRefusedInBlend.Log({name});
    return;
  }
  RecordParameter(name, value, fadeTime);
  SendToInstance(current.instance, name, value);
}

// Sets the target that UpdateParameterFades moves towards. A new name with value 1 and fade 2 is
// stored at 1 with no fade; a second call with value 0 and fade 2 leaves current at 1, to reach 0
// over later updates.
void AudioMixState::RecordParameter(std::string_view name, float value, float fadeTime) {
  MixParameter* entry = const_cast<MixParameter*>(FindParameter(name));
  if (entry == nullptr) {
    void* slot = parameters.Grow(MixParameterWord);
    if (slot == nullptr) return;
    entry = ::new (slot) MixParameter{EngineString(name), -1.0f, -1.0f, 0.0f};
  } else {
    entry->fadeTime = fadeTime;
  }
  entry->target = value;
  if (entry->fadeTime < FadeEpsilon) entry->current = value;  // a new entry never fades
}

void AudioMixState::Update(float dt) {
  // Finished events go first, so that nothing below sends to them through these two handles. The
  // blend comes before the headings because it may hand an end's event to current.
  if (current.IsFinished()) current.StopAndClear(true);
  if (previous.IsFinished()) previous.StopAndClear(true);
  UpdateBlend(dt);
  UpdateHeading(current);
  UpdateHeading(snapshotA);
  UpdateHeading(snapshotB);
  UpdateParameterFades(dt);
}

void AudioMixState::UpdateParameterFades(float dt) {
  for (int32_t i = 0; i < parameters.count; ++i) {
    MixParameter& p = ArrayAt<MixParameter>(parameters, i);
    // The time left is not clamped: a negative remainder jumps next time.
    if (StepParameterFade(&p.current, p.target, &p.fadeTime, dt, FadeEpsilon, SnapThreshold, false)) {
      SendToInstance(current.instance, p.name.View(), p.current);
    }
  }
}

void AudioMixState::UpdateHeading(SnapshotHandle& handle) {
  if (handle.instance == nullptr || !HasMaskBit(handle.instance, platform::AudioParameterHeading)) return;
  const Matrix4* view = GetAudioView(0);
  if (view == nullptr) return;
  Float3 forward{view->m[2][0], view->m[2][1], view->m[2][2]};
  // Takes the vertical part out, so looking up or down does not turn the heading; only the
  // direction over the ground counts.
  forward = forward - kAudioUpAxis * Dot(forward, kAudioUpAxis);
  NormalizeVector3OrUp(&forward);
  float angle;
  if (!SignedAngle(kAudioForwardAxis, forward, kAudioUpAxis, &angle)) return;
  AudioSpinGuard spin(&handle.instance->spinLock);
  handle.instance->SetParameterByIndex(platform::AudioParameterHeading, angle);
}

void AudioMixState::Reset() {
  // Clears the whole word, MixBlendEnabled too, so a blend jumps to its targets until that bit is
  // set again; blendSpeed stays as it was.
  flags = 0;
  for (SnapshotHandle* h : {&snapshotA, &snapshotB, &current, &previous}) {
    if (h->instance != nullptr) h->StopAndClear(true);
  }
  ClearBlendTable();
  ClearParameters();
  blendTarget = -1.0f;
  blendPosition = -1.0f;
}

// Replaces the two ends and the value table between blends. An end whose name is unchanged keeps
// its event. StopAndClear wipes the name of a changed end, so the new one is written after it.
void AudioMixState::SetBlendSetup(const BlendSetup& setup) {
  if ((flags & MixBlendActive) != 0) return;
  if (snapshotA.name != setup.nameA) {
    if (snapshotA.instance != nullptr) snapshotA.StopAndClear(false);
    snapshotA.name = setup.nameA;
  }
  if (snapshotB.name != setup.nameB) {
    if (snapshotB.instance != nullptr) snapshotB.StopAndClear(false);
    snapshotB.name = setup.nameB;
  }
  ClearBlendTable();
  for (int32_t i = 0; i < setup.entries.count; ++i) {
    void* slot = blendTable.Grow(BlendEntryWord);
    if (slot != nullptr) ::new (slot) BlendEntry(ArrayAt<BlendEntry>(setup.entries, i));
  }
}

// homeA names the end the blend starts from and, on disable, the end the table values go back to.
// Enabling an active blend or disabling an idle one only logs.
void AudioMixState::SetBlend(bool enable, bool homeA, float target) {
  char targetText[32];
  std::snprintf(targetText, sizeof(targetText), "%g", static_cast<double>(target));
  kBlendRequest.Log({enable ? "enable" : "disable", homeA ? "home A" : "home B", targetText});
  if ((flags & MixBlendActive) != 0) {
    if (!enable) EndBlend(homeA);
  } else if (enable) {
    StartBlend(homeA, target);
  }
}

void AudioMixState::SetBlendTarget(float target) {
  if ((flags & MixBlendActive) == 0) return;
  // Requests within 0.001 of the position or the target are dropped. At position 0.3 heading for
  // 0.8, a request for 0.8005 changes nothing and one for 0.6 takes over.
  if (std::fabs(target - blendPosition) >= BlendEpsilon && std::fabs(target - blendTarget) >= BlendEpsilon) {
    blendTarget = target;
  }
}

void AudioMixState::StartBlend(bool homeA, float target) {
  kBlendState.Log({"start"});
  StartBlendSnapshots(homeA);
  CaptureBlendValues(homeA);
  // Either part is enough: a table without snapshots blends only values, and two snapshots without
  // a table blend only levels. Active is set last, as StartBlendSnapshots may call StartSnapshot,
  // which refuses once it is set.
  if ((flags & (MixBlendSnapshots | MixBlendValues)) != 0) {
    flags |= MixBlendActive;
    blendTarget = target;
    blendPosition = homeA ? 0.0f : 1.0f;
  }
}

bool AudioMixState::StartBlendSnapshots(bool homeA) {
  if (snapshotA.name.Empty() || snapshotB.name.Empty()) return false;
  if (current.instance != nullptr) {
    // The home end adopts the event already playing, name included, so the sound goes on unbroken.
    // If current is already the far end, there is nothing to blend to.
    if (homeA) {
      if (current.name == snapshotB.name) return false;
      snapshotA.Assign(current);
    } else {
      if (current.name == snapshotA.name) return false;
      snapshotB.Assign(current);
    }
    current.Reset();
  }
  if (snapshotA.name == snapshotB.name) {
    const EngineString name = snapshotA.name;
    StartSnapshot(name.View());
    return false;
  }
  if (snapshotA.instance == nullptr && !IsNone(snapshotA.name)) {
    snapshotA.instance = StartEvent(snapshotA.name.View(), !homeA);
    if (snapshotA.instance == nullptr) {
      snapshotB.StopAndClear(true);
      kBlendEndFailed.Log({snapshotA.name.View()});
      return false;
    }
  }
  if (snapshotB.instance == nullptr && !IsNone(snapshotB.name)) {
    snapshotB.instance = StartEvent(snapshotB.name.View(), homeA);
    if (snapshotB.instance == nullptr) {
      snapshotA.StopAndClear(true);
      kBlendEndFailed.Log({snapshotB.name.View()});
      return false;
    }
  }
  flags |= MixBlendSnapshots;
  kBlendState.Log({"snapshots started"});
  return true;
}

bool AudioMixState::CaptureBlendValues(bool homeA) {
  if (blendTable.count == 0) return false;
  for (int32_t i = 0; i < blendTable.count; ++i) {
    BlendEntry& entry = ArrayAt<BlendEntry>(blendTable, i);
    // The home end's value becomes the one in force now, so the blend starts without a jump. With
    // homeA, a parameter at 0.7 and a table from 0 to 1, valueA turns to 0.7 and position 0.5
    // gives 0.85. A name not recorded yet keeps its table value.
    if (const MixParameter* p = FindParameter(entry.name.View())) (homeA ? entry.valueA : entry.valueB) = p->current;
  }
  flags |= MixBlendValues;
  kBlendState.Log({"values captured"});
  return true;
}

void AudioMixState::UpdateBlend(float dt) {
  const bool finishedA = snapshotA.IsFinished();
  const bool finishedB = snapshotB.IsFinished();
  if (finishedA) kBlendEndFinished.Log({snapshotA.name.View()});
  if (finishedB) kBlendEndFinished.Log({snapshotB.name.View()});
  if (!finishedA && !finishedB) {
    if (std::fabs(blendTarget - -1.0f) < BlendEpsilon) return;
    // With MixBlendEnabled the position moves by dt * blendSpeed: at speed 1 and dt 0.1, 0.3
    // heading for 0.8 becomes 0.4. Without it, the position takes the target at once.
    if ((flags & MixBlendEnabled) != 0 && std::fabs(blendPosition - -1.0f) >= BlendEpsilon) {
      // Set before FinishBlend can be called, which returns at once without it.
      flags |= MixBlendMoving;
      const float step = dt * blendSpeed;
      const float remaining = blendTarget - blendPosition;
      if (std::fabs(remaining) <= step) {
        FinishBlend();
        return;
      }
      blendPosition += remaining > 0.0f ? step : -step;
    } else {
      blendPosition = blendTarget;
      blendTarget = -1.0f;
    }
    ApplyBlend();
    return;
  }
  // The end that still plays becomes current; the other stops.
  auto promote = [this](SnapshotHandle& survivor, SnapshotHandle& other) {
    current.Reset();
    current.name = survivor.name;
    current.instance = survivor.instance;
    // The reference moves and is not counted again, so the survivor must forget the pointer
    // without a release.
    survivor.instance = nullptr;
    survivor.name.Clear();
    other.StopAndClear(true);
  };
  if (snapshotA.IsValid()) {
    promote(snapshotA, snapshotB);
  } else if (snapshotB.IsValid()) {
    promote(snapshotB, snapshotA);
  }
  flags &= ~(MixBlendActive | MixBlendSnapshots | MixBlendMoving);
}

void AudioMixState::ApplyBlend() {
  if ((flags & MixBlendSnapshots) != 0) {
    const float levels[2] = {1.0f - blendPosition, blendPosition};
    AudioEventInstance* ends[2] = {snapshotA.instance, snapshotB.instance};
    for (int32_t i = 0; i < 2; ++i) {
      if (ends[i] == nullptr) continue;
      AudioSpinGuard spin(&ends[i]->spinLock);
      if ((ends[i]->parameterMask & (1u << platform::AudioParameterBlendLevel)) != 0) {
        ends[i]->SetParameterByIndex(platform::AudioParameterBlendLevel, levels[i]);
      } else {
        ends[i]->SetLevel(levels[i]);
      }
    }
  }
  if ((flags & MixBlendValues) != 0) {
    for (int32_t i = 0; i < blendTable.count; ++i) {
      const BlendEntry& entry = ArrayAt<BlendEntry>(blendTable, i);
      float value;
      // At the ends the table value is used as it is, so it comes out exact. Between them, 2 and 6
      // at position 0.25 give 3.
      if (blendPosition <= 0.0f) {
        value = entry.valueA;
      } else if (blendPosition >= 1.0f) {
        value = entry.valueB;
      } else {
        value = (entry.valueB - entry.valueA) * blendPosition + entry.valueA;
      }
      SendToInstance(snapshotA.instance, entry.name.View(), value);
      SendToInstance(snapshotB.instance, entry.name.View(), value);
      SendToInstance(current.instance, entry.name.View(), value);
      // No fade, so the recorded value follows the blend at once and a snapshot started later
      // begins with it.
      RecordParameter(entry.name.View(), value, 0.0f);
    }
  }
}

void AudioMixState::FinishBlend() {
  if ((flags & MixBlendMoving) == 0) return;
  flags &= ~MixBlendMoving;
  // The position takes the target before the target is cleared, and ApplyBlend runs while the part
  // flags are still set, as it does nothing without them.
  blendPosition = blendTarget;
  blendTarget = -1.0f;
  ApplyBlend();
  // An active blend rests here until SetBlendTarget gives it a new target; the steps below are for
  // a blend that was ended while it moved.
  if ((flags & MixBlendActive) != 0) return;
  if ((flags & MixBlendSnapshots) != 0) {
    if (current.instance != nullptr && current.instance == snapshotA.instance) {
      snapshotA.Reset();
      snapshotB.StopAndClear(true);
    } else if (current.instance != nullptr && current.instance == snapshotB.instance) {
      snapshotA.StopAndClear(true);
      snapshotB.Reset();
    }
  }
  blendTarget = -1.0f;
  blendPosition = -1.0f;
  flags &= ~(MixBlendSnapshots | MixBlendValues);
  kBlendState.Log({"finished"});
}

void AudioMixState::EndBlend(bool homeA) {
  // Must come before blendTarget is overwritten below, as CollapseBlend picks the winner of a
  // moving blend by it.
  if ((flags & MixBlendSnapshots) != 0) CollapseBlend();
  if ((flags & MixBlendValues) != 0) {
    // The values travel back to the home end: at position 1 with homeA the target is 0, and the
    // moving bit lets UpdateBlend carry on after active is cleared. If they are already there, the
    // value blend ends now.
    blendTarget = homeA ? 0.0f : 1.0f;
    if (std::fabs(blendTarget - blendPosition) >= BlendEpsilon) flags |= MixBlendMoving;
    if ((flags & MixBlendMoving) == 0) {
      flags &= ~MixBlendValues;
      blendTarget = -1.0f;
      blendPosition = -1.0f;
    }
  }
  kBlendState.Log({"end"});
  flags &= ~MixBlendActive;
}

void AudioMixState::CollapseBlend() {
  kBlendState.Log({"collapse"});
  const bool moving = (flags & MixBlendMoving) != 0;
  // A moving blend is judged by where it is going: from 0.2 on the way to 0.9, B wins. At exactly
  // 0.5 A wins.
  const float x = moving ? blendTarget : blendPosition;
  const bool bWins = x > 0.5f;
  SnapshotHandle& winner = bWins ? snapshotB : snapshotA;
  SnapshotHandle& loser = bWins ? snapshotA : snapshotB;
  if (winner.instance != nullptr || IsNone(winner.name)) {
    if (winner.instance != nullptr) current.Assign(winner);
    // While the blend moves, both ends keep their events and are left to FinishBlend.
    if (!moving) {
      loser.StopAndClear(false);
      winner.Reset();
    }
  } else {
    // The winning end never played: the other end takes over.
    if (loser.instance != nullptr) current.Assign(loser);
    if (!moving) {
      winner.Reset();
      loser.Reset();
    }
  }
  if (moving) {
    kBlendState.Log({"collapse while moving"});
  } else {
    kBlendState.Log({"collapsed"});
    flags &= ~MixBlendSnapshots;
  }
}

}  // namespace engine
