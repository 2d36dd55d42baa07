// The audio event system's sound: loaded banks, and the OpenAL Soft output
// the instances of their events play through.
#define AL_ALEXT_PROTOTYPES 1
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/sound_bank.h"
#include "platform/audio/sound_file.h"

namespace engine::platform {

namespace {

// Sounds longer than this stream from disk whatever the bank says; a bank
// holds at most kBankSampleLimit samples loaded whole.
constexpr int64_t kWholeFrameLimit = int64_t{1} << 21;  // about 44 s at 48 kHz
// A sound whose file ends inside its data plays what it holds, with a word.
constexpr LogSite kCutSoundWarning(4, "audio",
                                   "sound bank \"{}\": {} is cut short: it holds {} frames its header states; the rest "
                                   "is silence");
constexpr int64_t kBankSampleLimit = int64_t{1} << 26;  // 128 MiB of 16-bit samples
// A streaming source keeps this many buffers of this many frames queued.
constexpr int32_t kStreamBuffers = 4;
constexpr int32_t kStreamFrames = 8192;
// The mix is made in pieces of at most this many frames, streams refilled
// between them.
constexpr int32_t kMixPiece = 1024;
// The most of a frame's mix held at once.
constexpr int32_t kFramePiece = int32_t{1} << 16;
// Voice streams: queued buffers above this are dropped (a device that does
// not keep up, or a loopback mix nobody asks for).
constexpr int32_t kVoiceQueueLimit = 32;

ALenum FormatOf(int32_t channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

ALenum DistanceModelOf(AudioRolloff rolloff) {
  switch (rolloff) {
    case AudioRolloff::Linear:
      return AL_LINEAR_DISTANCE_CLAMPED;
    case AudioRolloff::Exponent:
      return AL_EXPONENT_DISTANCE_CLAMPED;
    case AudioRolloff::Inverse:
      break;
  }
  return AL_INVERSE_DISTANCE_CLAMPED;
}

float Clamp(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

struct BankSound {
  std::string path;
  SoundFileInfo info;
  bool streamed = false;  // too long to hold whole: every event streams it
  bool whole = false;     // an event plays it from a buffer
  ALuint buffer = 0;      // whole sounds, while an output is open
};

struct LoadedBank;

struct EventPlay : SoundBankEvent {
  LoadedBank* bank = nullptr;
  std::vector<int32_t> soundIndex;  // into the bank's sounds, one per entry of `sounds`
  mutable uint32_t pick = 0;        // the next sound, in turn
};

struct LoadedBank {
  EngineString name;
  std::vector<std::unique_ptr<EventPlay>> events;
  std::vector<BankSound> sounds;
};

// A sound read from disk while it plays.
struct StreamFeed {
  SoundFileReader reader;
  ALuint buffers[kStreamBuffers] = {};
  ALenum format = AL_FORMAT_MONO16;
  bool loop = false;
  bool ended = false;
  std::vector<int16_t> scratch;

  int64_t frames = kStreamFrames;  // per buffer

  // The queue is refilled between pieces of the mix: each buffer holds at
  // least what one piece takes at the highest pitch, so that the others
  // still play while it is refilled (a 192 kHz sound at pitch 8 takes 32
  // of its frames for each frame of a 48 kHz mix).
  void SizeFor(int32_t outputRate) {
    const double step = static_cast<double>(MaxEventPitch) * reader.Info().sampleRate / (outputRate > 0 ? outputRate : 1);
    frames = std::max<int64_t>(kStreamFrames, static_cast<int64_t>(std::ceil(step * kMixPiece)));
  }

  // Reads the next piece into `buffer`; false at the end of a one-shot.
  bool FillOne(ALuint buffer) {
    const SoundFileInfo& info = reader.Info();
    scratch.resize(static_cast<size_t>(frames * info.channels));
    int64_t got = reader.Read(scratch.data(), frames);
    if (got == 0 && loop && reader.Rewind()) got = reader.Read(scratch.data(), frames);
    if (got <= 0) {
      ended = true;
      return false;
    }
    alBufferData(buffer, format, scratch.data(), static_cast<ALsizei>(got * info.channels * 2), info.sampleRate);
    return true;
  }
};

struct Voice {
  ALuint source = 0;
  ALuint filter = 0;
  AudioEventInstance* instance = nullptr;  // the live list holds its count
  const EventPlay* event = nullptr;
  bool started = false;
  bool paused = false;
  uint64_t order = 0;  // when it was taken, for stealing
  std::unique_ptr<StreamFeed> stream;
};

struct VoicePcm {
  ALuint source = 0;
  std::vector<ALuint> spare;  // played buffers to fill again
  int32_t queued = 0;
};

// OpenAL Soft's limiter holds a float mix at full scale, not under it:
// the last few hundredths bend smoothly towards a ceiling below it, so that
// no sample of the mix (or the 16-bit file written from it) is at full
// scale. What lies under the knee is left exactly as mixed.
void SoftenPeaks(float* samples, int32_t count) {
  constexpr float kKnee = 0.95f, kRoom = 0.99f - kKnee;
  for (int32_t i = 0; i < count; ++i) {
    const float a = std::fabs(samples[i]);
    if (a <= kKnee) continue;
    samples[i] = std::copysign(kKnee + kRoom * std::tanh((a - kKnee) / kRoom), samples[i]);
  }
}

void SetThreadContext(ALCcontext* context, bool threadLocal) {
  if (threadLocal) {
    alcSetThreadContext(context);
  } else {
    alcMakeContextCurrent(context);
  }
}

}  // namespace

struct AudioEventSystem::Playback {
  std::vector<std::unique_ptr<LoadedBank>> banks;

  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  ALCdevice* microphone = nullptr;
  std::vector<int16_t> recorded;
  bool loopback = false;
  bool threadLocal = false;
  bool efx = false;
  int32_t rate = 0;
  std::vector<Voice> voices;
  std::vector<VoicePcm> voicePcm;  // by voice stream handle
  int64_t played = 0;
  int64_t missed = 0;
  uint64_t orders = 0;
  double mixCarry = 0.0;
  WaveFileWriter mixFile;
  std::vector<float> piece;

  bool Open() const { return context != nullptr; }
  void MakeCurrent() const {
    if (context != nullptr) SetThreadContext(context, threadLocal);
  }

  // Reads a whole sound into a buffer of the output (again each time an
  // output opens: the samples are not kept beside the buffer).
  bool Upload(BankSound& sound, EngineString* why) {
    if (!sound.whole || sound.buffer != 0 || !Open()) return true;
    std::vector<int16_t> samples;
    SoundFileInfo info;
    if (!ReadWholeSound(sound.path, kWholeFrameLimit, &samples, &info, why)) return false;
    sound.info.frames = info.frames;  // what the file holds, whatever its header said
    alGenBuffers(1, &sound.buffer);
    alBufferData(sound.buffer, FormatOf(info.channels), samples.data(),
                 static_cast<ALsizei>(samples.size() * sizeof(int16_t)), info.sampleRate);
    return true;
  }
  void DeleteBuffers(LoadedBank& bank) {
    for (BankSound& sound : bank.sounds) {
      if (sound.buffer != 0 && Open()) alDeleteBuffers(1, &sound.buffer);
      sound.buffer = 0;
    }
  }

  void StopVoice(Voice& v) {
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);  // unqueues every buffer
    if (v.stream != nullptr) alDeleteBuffers(kStreamBuffers, v.stream->buffers);
    v.stream.reset();
    v.instance = nullptr;
    v.event = nullptr;
    v.started = false;
    v.paused = false;
  }
};

AudioEventSystem::Playback& AudioEventSystem::EnsurePlayback() {
  if (playback_ == nullptr) playback_ = new Playback();
  return *playback_;
}

void AudioEventSystem::DestroyPlayback() {
  CloseMicrophone();
  CloseOutput();
  delete playback_;
  playback_ = nullptr;
}

void AudioEventSystem::SetOutput(const OutputOptions& options) {
  MutexLock hold(playbackLock_);
  outputOptions_ = options;
}

bool AudioEventSystem::HasOutput() const {
  MutexLock hold(playbackLock_);
  return playback_ != nullptr && playback_->Open();
}

bool AudioEventSystem::IsLoopback() const {
  MutexLock hold(playbackLock_);
  return playback_ != nullptr && playback_->Open() && playback_->loopback;
}

int32_t AudioEventSystem::OutputRate() const {
  MutexLock hold(playbackLock_);
  return playback_ != nullptr && playback_->Open() ? playback_->rate : 0;
}

EngineString AudioEventSystem::OutputDescription() const {
  MutexLock hold(playbackLock_);
  const OutputOptions& o = outputOptions_;
  std::string text;
  switch (o.kind) {
    case OutputKind::None:
      return EngineString("none");
    case OutputKind::Loopback:
      text = "loopback";
      break;
    case OutputKind::Device:
      text = "device ";
      text += o.deviceName.Empty() ? std::string_view("(default)") : o.deviceName.View();
      break;
  }
  const int32_t rate = playback_ != nullptr && playback_->Open() ? playback_->rate
                       : o.kind == OutputKind::Loopback      ? o.sampleRate
                                                             : 0;
  if (rate > 0) text += ", " + std::to_string(rate) + " Hz";
  text += ", " + std::to_string(o.sourceCount < 1 ? 1 : (o.sourceCount > 256 ? 256 : o.sourceCount)) + " sources";
  return EngineString(text);
}

void AudioEventSystem::OpenOutput() {
  MutexLock hold(playbackLock_);
  outputError_ = EngineString();
  const OutputOptions& o = outputOptions_;
  if (o.kind == OutputKind::None) return;
  Playback& p = EnsurePlayback();
  if (p.Open()) return;
  auto fail = [&](const char* why) {
    outputError_ = why;
    CloseOutput();
  };
  const ALCint sources = o.sourceCount < 1 ? 1 : (o.sourceCount > 256 ? 256 : o.sourceCount);
  p.loopback = o.kind == OutputKind::Loopback;
  if (p.loopback) {
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return fail("OpenAL has no loopback device");
    p.device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (p.device == nullptr) return fail("the loopback device could not be opened");
    const ALCint rate = o.sampleRate < MinSoundRate ? MinSoundRate : (o.sampleRate > MaxSoundRate ? MaxSoundRate : o.sampleRate);
    if (alcIsRenderFormatSupportedSOFT(p.device, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT) != ALC_TRUE) {
      return fail("the loopback device cannot mix stereo floats at that rate");
    }
    // No head-related filtering: the mix is plain panned gain, measurable
    // as the bank's numbers say; the limiter only acts on what would pass
    // full scale.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT,
                                 o.limiter ? ALC_TRUE : ALC_FALSE, ALC_MONO_SOURCES, sources + 8,
                                 ALC_STEREO_SOURCES, 8, 0};
    p.context = alcCreateContext(p.device, attributes);
  } else {
    p.device = alcOpenDevice(o.deviceName.Empty() ? nullptr : o.deviceName.CStr());
    if (p.device == nullptr) return fail("no sound device could be opened");
    const ALCint attributes[] = {ALC_OUTPUT_LIMITER_SOFT, o.limiter ? ALC_TRUE : ALC_FALSE, ALC_MONO_SOURCES,
                                 sources + 8, ALC_STEREO_SOURCES, 8, 0};
    p.context = alcCreateContext(p.device, attributes);
  }
  if (p.context == nullptr) return fail("OpenAL could not make a context");
  p.threadLocal = alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") == ALC_TRUE;
  p.MakeCurrent();
  ALCint rate = 0;
  alcGetIntegerv(p.device, ALC_FREQUENCY, 1, &rate);
  p.rate = rate > 0 ? rate : o.sampleRate;
  p.efx = alcIsExtensionPresent(p.device, "ALC_EXT_EFX") == ALC_TRUE;
  if (alIsExtensionPresent("AL_EXT_source_distance_model") == AL_TRUE) alEnable(AL_SOURCE_DISTANCE_MODEL);
  p.voices.resize(static_cast<size_t>(sources));
  for (Voice& v : p.voices) {
    alGenSources(1, &v.source);
    if (p.efx) {
      alGenFilters(1, &v.filter);
      alFilteri(v.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    }
  }
  if (alGetError() != AL_NO_ERROR) return fail("OpenAL could not make the source pool");
  for (auto& bank : p.banks) {
    // A sound gone from disk since its bank loaded plays nothing.
    for (BankSound& sound : bank->sounds) p.Upload(sound, nullptr);
  }
  p.played = 0;
  p.missed = 0;
  p.mixCarry = 0.0;
}

void AudioEventSystem::CloseOutput() {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr) return;
  Playback& p = *playback_;
  StopMixFile();
  if (p.context != nullptr) {
    p.MakeCurrent();
    for (Voice& v : p.voices) {
      if (v.instance != nullptr) v.instance->voice_ = -1;
      p.StopVoice(v);
      alDeleteSources(1, &v.source);
      if (v.filter != 0) alDeleteFilters(1, &v.filter);
    }
    for (VoicePcm& s : p.voicePcm) {
      if (s.source == 0) continue;
      alSourceStop(s.source);
      alSourcei(s.source, AL_BUFFER, 0);
      alDeleteSources(1, &s.source);
      if (!s.spare.empty()) alDeleteBuffers(static_cast<ALsizei>(s.spare.size()), s.spare.data());
    }
    for (auto& bank : p.banks) p.DeleteBuffers(*bank);
    // Queued voice buffers go with the context's device.
    SetThreadContext(nullptr, p.threadLocal);
    if (alcGetCurrentContext() == p.context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(p.context);
  }
  if (p.device != nullptr) alcCloseDevice(p.device);
  p.context = nullptr;
  p.device = nullptr;
  p.voices.clear();
  p.voicePcm.clear();
}

// --- Banks ---------------------------------------------------------------------

bool AudioEventSystem::IsBankLoaded(std::string_view name) const {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr) return false;
  for (const auto& bank : playback_->banks) {
    if (bank->name == name) return true;
  }
  return false;
}

bool AudioEventSystem::LoadBank(std::string_view name, EngineString* error) {
  if (IsBankLoaded(name)) return true;
  SoundBank read;
  if (!ReadSoundBankFile(name, &read, error)) return false;
  auto bank = std::make_unique<LoadedBank>();
  bank->name = read.name;
  auto fail = [&](size_t event, const std::string& field, const std::string& why) {
    if (error != nullptr) {
      *error = EngineString::Format("sound bank \"%s\": events[%zu]%s%s: %s", read.name.CStr(), event,
                                    field.empty() ? "" : ".", field.c_str(), why.c_str());
    }
    return false;
  };
  int64_t wholeSamples = 0;
  for (size_t e = 0; e < read.events.size(); ++e) {
    auto play = std::make_unique<EventPlay>();
    static_cast<SoundBankEvent&>(*play) = std::move(read.events[e]);
    play->bank = bank.get();
    {
      MutexLock hold(liveLock_);
      const int32_t other = FindDefinition(play->name.View());
      if (other >= 0 && ArrayAt<AudioEventDefinition>(definitions_, other).bankEvent != nullptr) {
        const auto* owner = static_cast<const EventPlay*>(ArrayAt<AudioEventDefinition>(definitions_, other).bankEvent);
        return fail(e, "name", std::string("already defined by sound bank \"") + owner->bank->name.CStr() + "\"");
      }
    }
    for (size_t s = 0; s < play->sounds.size(); ++s) {
      const std::string field = "sounds[" + std::to_string(s) + "]";
      const std::string& path = play->sounds[s];
      int32_t found = -1;
      for (size_t k = 0; k < bank->sounds.size(); ++k) {
        if (bank->sounds[k].path == path) found = static_cast<int32_t>(k);
      }
      if (found < 0) {
        BankSound sound;
        sound.path = path;
        SoundFileReader reader;
        EngineString why;
        if (!reader.Open(path, &why)) return fail(e, field, path + ": " + why.CStr());
        sound.info = reader.Info();
        if (sound.info.missingFrames > 0) {
          kCutSoundWarning.Log({read.name.View(), std::string_view(path),
                                std::to_string(sound.info.frames) + " of the " +
                                    std::to_string(sound.info.frames + sound.info.missingFrames)});
        }
        sound.streamed = sound.info.frames > kWholeFrameLimit;
        bank->sounds.push_back(std::move(sound));
        found = static_cast<int32_t>(bank->sounds.size() - 1);
      }
      BankSound& sound = bank->sounds[static_cast<size_t>(found)];
      if (play->positional && sound.info.channels != 1) {
        return fail(e, field, path + ": a 3D event plays mono sounds only");
      }
      // "stream" is the event's: another event may play the same file whole.
      if (!sound.streamed && !play->stream) sound.whole = true;
      play->soundIndex.push_back(found);
    }
    bank->events.push_back(std::move(play));
  }
  for (BankSound& sound : bank->sounds) {
    if (!sound.whole) continue;
    wholeSamples += sound.info.frames * sound.info.channels;
    if (wholeSamples > kBankSampleLimit) {
      if (error != nullptr) {
        *error = EngineString::Format("sound bank \"%s\": %s: the bank's sounds loaded whole pass %lld samples",
                                      read.name.CStr(), sound.path.c_str(), static_cast<long long>(kBankSampleLimit));
      }
      return false;
    }
  }

  MutexLock hold(playbackLock_);
  Playback& p = EnsurePlayback();
  p.MakeCurrent();
  // Whole sounds are read once every check has passed.
  for (BankSound& sound : bank->sounds) {
    EngineString why;
    if (p.Upload(sound, &why)) continue;
    p.DeleteBuffers(*bank);
    if (error != nullptr) {
      *error = EngineString::Format("sound bank \"%s\": %s: %s", read.name.CStr(), sound.path.c_str(), why.CStr());
    }
    return false;
  }
  {
    MutexLock live(liveLock_);
    for (const auto& play : bank->events) {
      AudioEventDefinition d;
      d.name = play->name;
      d.oneShot = !play->loop;
      d.maxInstances = play->maxInstances;
      d.stealing = play->stealing;
      d.positional = play->positional;
      d.bankEvent = play.get();
      // Without a source (no output, or the pool taken) a one-shot lasts
      // as long as its first sound.
      if (!play->loop && !play->soundIndex.empty()) {
        const SoundFileInfo& info = bank->sounds[static_cast<size_t>(play->soundIndex[0])].info;
        d.duration = static_cast<float>(static_cast<double>(info.frames) / info.sampleRate / play->pitch);
      }
      for (const SoundBankParameter& parameter : play->parameters) {
        if (parameter.index >= 0) d.parameterMask |= 1u << parameter.index;
      }
      // A code definition of the same name gives way to the bank's, its
      // parameters kept.
      const int32_t held = FindDefinition(d.name.View());
      if (held >= 0) d.parameterMask |= ArrayAt<AudioEventDefinition>(definitions_, held).parameterMask;
      const int32_t removed = FindDefinition(d.name.View(), true);
      if (removed >= 0) {
        AudioEventDefinition& slot = ArrayAt<AudioEventDefinition>(definitions_, removed);
        d.nameHash = slot.nameHash;
        slot = d;
      } else {
        DefineEvent(d);
      }
    }
  }
  void* slot = bankNames_.Grow(ElementWordOf<EngineString>());
  if (slot != nullptr) ::new (slot) EngineString(bank->name);
  p.banks.push_back(std::move(bank));
  return true;
}

bool AudioEventSystem::UnloadBank(std::string_view name) {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr) return false;
  Playback& p = *playback_;
  for (size_t b = 0; b < p.banks.size(); ++b) {
    LoadedBank* bank = p.banks[b].get();
    if (bank->name != name) continue;
    p.MakeCurrent();
    {
      MutexLock live(liveLock_);
      for (int32_t i = 0; i < live_.count; ++i) {
        AudioEventInstance* instance = ArrayAt<AudioEventInstance*>(live_, i);
        const AudioEventDefinition& d = ArrayAt<AudioEventDefinition>(definitions_, instance->definition_);
        if (d.bankEvent == nullptr || static_cast<const EventPlay*>(d.bankEvent)->bank != bank) continue;
        FinishInstance(instance);
        ReleaseVoice(instance);
      }
      for (int32_t i = 0; i < definitions_.count; ++i) {
        AudioEventDefinition& d = ArrayAt<AudioEventDefinition>(definitions_, i);
        if (d.bankEvent == nullptr || static_cast<const EventPlay*>(d.bankEvent)->bank != bank) continue;
        d.bankEvent = nullptr;
        d.removed = true;
      }
    }
    p.DeleteBuffers(*bank);
    for (int32_t i = 0; i < bankNames_.count; ++i) {
      if (ArrayAt<EngineString>(bankNames_, i) != name) continue;
      ArrayAt<EngineString>(bankNames_, i).~EngineString();
      bankNames_.RemoveAt(i, 1, ElementWordOf<EngineString>());
      break;
    }
    p.banks.erase(p.banks.begin() + static_cast<std::ptrdiff_t>(b));
    return true;
  }
  return false;
}

// --- Voices --------------------------------------------------------------------

void AudioEventSystem::ReleaseVoice(AudioEventInstance* instance) {
  MutexLock hold(playbackLock_);
  if (instance->voice_ < 0 || playback_ == nullptr || !playback_->Open()) {
    instance->voice_ = -1;
    return;
  }
  Playback& p = *playback_;
  p.MakeCurrent();
  const size_t index = static_cast<size_t>(instance->voice_);
  if (index < p.voices.size() && p.voices[index].instance == instance) p.StopVoice(p.voices[index]);
  instance->voice_ = -1;
}

namespace {

// What a voice plays now, taken from its instance under the spin lock.
struct InstanceView {
  uint32_t state = 0;
  bool paused = false;
  float gain = 1.0f;
  float pitch = 1.0f;
  float gainHf = 1.0f;
  Float3 position;
  Float3 velocity;
};

}  // namespace

void AudioEventSystem::SyncVoices() {
  Playback& p = *playback_;
  // The listener and the master volume.
  const ALfloat orientation[6] = {listenerForward_.x, listenerForward_.y, listenerForward_.z,
                                  listenerUp_.x,      listenerUp_.y,      listenerUp_.z};
  const bool oriented = Length(listenerForward_) > 0.0f && Length(listenerUp_) > 0.0f;
  alListener3f(AL_POSITION, listenerPosition_.x, listenerPosition_.y, listenerPosition_.z);
  alListener3f(AL_VELOCITY, listenerVelocity_.x, listenerVelocity_.y, listenerVelocity_.z);
  if (oriented) alListenerfv(AL_ORIENTATION, orientation);
  alListenerf(AL_GAIN, masterVolume_ < 0.0f ? 0.0f : masterVolume_);

  MutexLock hold(liveLock_);
  for (int32_t i = 0; i < live_.count; ++i) {
    AudioEventInstance* instance = ArrayAt<AudioEventInstance*>(live_, i);
    const AudioEventDefinition& d = ArrayAt<AudioEventDefinition>(definitions_, instance->definition_);
    const auto* event = static_cast<const EventPlay*>(d.bankEvent);
    InstanceView view;
    {
      AudioSpinGuard spin(&instance->spinLock);
      view.state = instance->state;
      view.paused = instance->paused_;
      view.position = instance->position_;
      view.velocity = instance->velocity_;
      if (event != nullptr) {
        view.gain = event->volume * ConvertAudioLevel(instance->level_);
        view.pitch = event->pitch;
        for (const SoundBankParameter& parameter : event->parameters) {
          float value = 0.0f;
          if (parameter.index >= 0) {
            value = instance->indexed_[parameter.index];
          } else if (!instance->NamedValue(parameter.name.View(), &value)) {
            continue;  // never sent: the parameter leaves the sound as it is
          }
          const float factor = parameter.Map(value);
          if (parameter.target == AudioParameterTarget::Volume) view.gain *= factor;
          if (parameter.target == AudioParameterTarget::Pitch) view.pitch *= factor;
          if (parameter.target == AudioParameterTarget::LowPass) view.gainHf *= factor;
        }
      }
    }
    if ((view.state & AudioInstanceFinished) != 0) {
      ReleaseVoice(instance);
      continue;
    }
    if (event == nullptr || event->soundIndex.empty() || (view.state & AudioInstanceValid) == 0) continue;
    if (!event->bus.Empty()) view.gain *= GetBusVolume(event->bus.View());

    if (instance->voice_ < 0) {
      if (instance->elapsed_ > 0.0f) continue;  // it found no source when it began: it plays silent
      size_t free = 0;
      while (free < p.voices.size() && p.voices[free].instance != nullptr) ++free;
      if (free == p.voices.size() && event->stealing) {
        // A stealing event takes the source that has played longest; the
        // instance it belonged to is stopped, as at the instance limit.
        for (size_t k = 0; k < p.voices.size(); ++k) {
          if (free == p.voices.size() || p.voices[k].order < p.voices[free].order) free = k;
        }
        AudioEventInstance* victim = p.voices[free].instance;
        FinishInstance(victim);
        victim->voice_ = -1;
        p.StopVoice(p.voices[free]);
      }
      if (free == p.voices.size()) {
        ++p.missed;
        instance->elapsed_ = 1e-6f;  // counted once
        continue;
      }
      Voice& v = p.voices[free];
      const BankSound& sound =
          event->bank->sounds[static_cast<size_t>(event->soundIndex[event->pick++ % event->soundIndex.size()])];
      v.instance = instance;
      v.event = event;
      v.order = ++p.orders;
      instance->voice_ = static_cast<int32_t>(free);
      alSourcei(v.source, AL_SOURCE_RELATIVE, event->positional ? AL_FALSE : AL_TRUE);
      alSourcef(v.source, AL_REFERENCE_DISTANCE, event->minDistance);
      alSourcef(v.source, AL_MAX_DISTANCE, event->maxDistance);
      alSourcef(v.source, AL_ROLLOFF_FACTOR, event->positional ? event->rolloffFactor : 0.0f);
      alSourcei(v.source, AL_DISTANCE_MODEL, DistanceModelOf(event->rolloff));
      alSourcef(v.source, AL_MAX_GAIN, MaxEventVolume);
      if (!event->positional) {
        // At the listener and still: a source used by a 3D event before
        // keeps no position or Doppler shift.
        alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(v.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
      }
      if (sound.streamed || event->stream) {
        v.stream = std::make_unique<StreamFeed>();
        EngineString why;
        if (v.stream->reader.Open(sound.path, &why)) {
          v.stream->format = FormatOf(v.stream->reader.Info().channels);
          v.stream->loop = event->loop;
          v.stream->SizeFor(p.rate);
          alGenBuffers(kStreamBuffers, v.stream->buffers);
          for (ALuint buffer : v.stream->buffers) {
            if (v.stream->FillOne(buffer)) alSourceQueueBuffers(v.source, 1, &buffer);
          }
        }
        alSourcei(v.source, AL_LOOPING, AL_FALSE);
      } else {
        alSourcei(v.source, AL_BUFFER, static_cast<ALint>(sound.buffer));
        alSourcei(v.source, AL_LOOPING, event->loop ? AL_TRUE : AL_FALSE);
      }
    }
    Voice& v = p.voices[static_cast<size_t>(instance->voice_)];
    if (event->positional) {
      alSource3f(v.source, AL_POSITION, view.position.x, view.position.y, view.position.z);
      alSource3f(v.source, AL_VELOCITY, view.velocity.x, view.velocity.y, view.velocity.z);
    }
    alSourcef(v.source, AL_GAIN, Clamp(view.gain, 0.0f, MaxEventVolume));
    alSourcef(v.source, AL_PITCH, Clamp(view.pitch, MinEventPitch, MaxEventPitch));
    if (v.filter != 0) {
      alFilterf(v.filter, AL_LOWPASS_GAIN, 1.0f);
      // OpenAL Soft's shelf takes the gain as its square root (the high band
      // ends at the square of what is set): the root is set, so that the
      // band falls by what the bank asks.
      alFilterf(v.filter, AL_LOWPASS_GAINHF, std::sqrt(Clamp(view.gainHf, 0.0f, 1.0f)));
      alSourcei(v.source, AL_DIRECT_FILTER, static_cast<ALint>(v.filter));
    }
    if (!v.started && !view.paused) {
      alSourcePlay(v.source);
      v.started = true;
      ++p.played;
    } else if (v.started && view.paused != v.paused) {
      if (view.paused) {
        alSourcePause(v.source);
      } else {
        alSourcePlay(v.source);
      }
    }
    v.paused = view.paused;
  }
}

void AudioEventSystem::PollVoices() {
  Playback& p = *playback_;
  for (Voice& v : p.voices) {
    if (v.instance == nullptr || !v.started || v.paused) continue;
    ALint state = AL_STOPPED;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (v.stream != nullptr) {
      ALint done = 0;
      alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &done);
      for (ALint i = 0; i < done; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(v.source, 1, &buffer);
        if (v.stream->FillOne(buffer)) alSourceQueueBuffers(v.source, 1, &buffer);
      }
      ALint queued = 0;
      alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
      if (state == AL_STOPPED && queued > 0) {
        alSourcePlay(v.source);  // it ran dry before the refill: go on
        continue;
      }
      if (queued > 0) continue;
    } else if (state != AL_STOPPED) {
      continue;
    }
    // The sound has ended: the instance finishes, the source goes back.
    AudioEventInstance* instance = v.instance;
    FinishInstance(instance);
    instance->voice_ = -1;
    p.StopVoice(v);
  }
}

int32_t AudioEventSystem::RenderMix(float* out, int32_t frames) {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr || !playback_->Open() || !playback_->loopback || frames <= 0) return 0;
  Playback& p = *playback_;
  p.MakeCurrent();
  SyncVoices();
  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < kMixPiece ? frames - done : kMixPiece;
    float* piece = out + static_cast<ptrdiff_t>(done) * 2;
    alcRenderSamplesSOFT(p.device, piece, n);
    if (outputOptions_.limiter) SoftenPeaks(piece, 2 * n);
    done += n;
    PollVoices();
  }
  return frames;
}

void AudioEventSystem::MixFrame(float dt) {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr || !playback_->Open()) return;
  Playback& p = *playback_;
  p.MakeCurrent();
  if (!p.loopback) {
    SyncVoices();
    PollVoices();
    return;
  }
  // Whole frames of the mix per frame of the game; the fraction carries.
  p.mixCarry += static_cast<double>(dt > 0.0f ? dt : 0.0f) * p.rate;
  const int64_t frames = static_cast<int64_t>(p.mixCarry + 1e-3);
  p.mixCarry -= static_cast<double>(frames);
  if (frames <= 0) {
    SyncVoices();
    return;
  }
  // A long frame is mixed in pieces: all its time, in bounded memory.
  for (int64_t done = 0; done < frames;) {
    const int32_t n = frames - done > kFramePiece ? kFramePiece : static_cast<int32_t>(frames - done);
    p.piece.resize(static_cast<size_t>(n) * 2);
    RenderMix(p.piece.data(), n);
    if (p.mixFile.IsOpen()) p.mixFile.WriteFloat(p.piece.data(), n);
    done += n;
  }
}

void AudioEventSystem::WatchOutput(float dt) {
  if (outputOptions_.kind != OutputKind::Device) return;
  bool connected = true;
  {
    MutexLock hold(playbackLock_);
    if (!outputLost_) {
      if (playback_ == nullptr || !playback_->Open()) return;
      ALCint value = ALC_TRUE;
      // Without the extension a device is taken to stay.
      if (alcIsExtensionPresent(playback_->device, "ALC_EXT_disconnect") == ALC_TRUE) {
        alcGetIntegerv(playback_->device, ALC_CONNECTED, 1, &value);
      }
      connected = value != ALC_FALSE;
    } else {
      reopenWait_ -= dt > 0.0f ? dt : 0.0f;
      if (reopenWait_ > 0.0f) return;
      reopenWait_ = 1.0f;
      // A lost device handle stays lost: the output is made anew on the
      // device the options name.
      CloseOutput();
      OpenOutput();
      connected = playback_ != nullptr && playback_->Open();
    }
  }
  // The hooks close and open voice streams, so they run with no lock held.
  NoteOutputConnection(connected);
}

// Half a second of recording between two frames before the oldest is lost.
constexpr ALCsizei kMicrophoneSamples = AudioEventSystem::VoiceSampleRate / 2;

bool AudioEventSystem::HasMicrophone() const {
  MutexLock hold(playbackLock_);
  return playback_ != nullptr && playback_->microphone != nullptr;
}

void AudioEventSystem::OpenMicrophone() {
  bool recording = false;
  {
    MutexLock hold(playbackLock_);
    if (!running_ || outputOptions_.kind != OutputKind::Device) return;
    Playback& p = EnsurePlayback();
    if (p.microphone != nullptr) return;
    p.microphone = alcCaptureOpenDevice(nullptr, VoiceSampleRate, AL_FORMAT_MONO16, kMicrophoneSamples);
    if (p.microphone != nullptr) alcCaptureStart(p.microphone);
    recording = p.microphone != nullptr;
  }
  // The hooks may start or stop capture again, so no lock is held.
  NoteMicrophone(recording);
}

void AudioEventSystem::CloseMicrophone() {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr || playback_->microphone == nullptr) return;
  alcCaptureStop(playback_->microphone);
  alcCaptureCloseDevice(playback_->microphone);
  playback_->microphone = nullptr;
}

void AudioEventSystem::PollMicrophone() {
  bool lost = false;
  int32_t bytes = 0;
  {
    MutexLock hold(playbackLock_);
    if (playback_ == nullptr || playback_->microphone == nullptr) return;
    Playback& p = *playback_;
    ALCint connected = ALC_TRUE;
    if (alcIsExtensionPresent(p.microphone, "ALC_EXT_disconnect") == ALC_TRUE) {
      alcGetIntegerv(p.microphone, ALC_CONNECTED, 1, &connected);
    }
    if (connected == ALC_FALSE) {
      lost = true;
    } else {
      ALCint samples = 0;
      alcGetIntegerv(p.microphone, ALC_CAPTURE_SAMPLES, 1, &samples);
      if (samples > kMicrophoneSamples) samples = kMicrophoneSamples;
      if (samples > 0) {
        p.recorded.resize(static_cast<size_t>(samples));
        alcCaptureSamples(p.microphone, p.recorded.data(), samples);
        bytes = samples * static_cast<int32_t>(sizeof(int16_t));
      }
    }
  }
  if (lost) {
    CloseMicrophone();
    NoteMicrophone(false);
    return;
  }
  // The captured bytes' lock is taken before the playback's elsewhere, so
  // the recording goes in with the playback's lock free (only the frame
  // writes `recorded`).
  if (bytes > 0) FeedCapture(playback_->recorded.data(), bytes);
}

bool AudioEventSystem::StartMixFile(std::string_view path, EngineString* error) {
  MutexLock hold(playbackLock_);
  Playback& p = EnsurePlayback();
  if (!p.Open() || !p.loopback) {
    if (error != nullptr) *error = "the mix is written from the loopback output only";
    return false;
  }
  const std::string folder = GetDirectoryPart(path);
  if (!folder.empty()) MakeDirectory(folder);
  if (!p.mixFile.Open(path, 2, p.rate)) {
    if (error != nullptr) *error = EngineString::Format("%.*s could not be written", static_cast<int>(path.size()), path.data());
    return false;
  }
  return true;
}

bool AudioEventSystem::StopMixFile() {
  MutexLock hold(playbackLock_);
  return playback_ == nullptr || playback_->mixFile.Close();
}

int64_t AudioEventSystem::MixFileFrames() const {
  MutexLock hold(playbackLock_);
  return playback_ != nullptr ? playback_->mixFile.FramesWritten() : 0;
}

int64_t AudioEventSystem::SourcesPlayed() const {
  MutexLock hold(playbackLock_);
  return playback_ != nullptr ? playback_->played : 0;
}

int64_t AudioEventSystem::SourcesMissed() const {
  MutexLock hold(playbackLock_);
  return playback_ != nullptr ? playback_->missed : 0;
}

int32_t AudioEventSystem::SourcesPlaying() const {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr) return 0;
  int32_t n = 0;
  for (const Voice& v : playback_->voices) n += v.instance != nullptr && v.started && !v.paused ? 1 : 0;
  return n;
}

// --- Voice streams ---------------------------------------------------------------

// Unqueues what the output has played of the stream into its spares.
static void ReclaimPlayed(VoicePcm& s) {
  ALint done = 0;
  alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &done);
  for (ALint i = 0; i < done; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(s.source, 1, &buffer);
    s.spare.push_back(buffer);
    --s.queued;
  }
}

bool AudioEventSystem::VoiceOutputFull(int32_t stream) {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr || !playback_->Open() || stream < 0) return false;
  Playback& p = *playback_;
  if (p.voicePcm.size() <= static_cast<size_t>(stream) || p.voicePcm[static_cast<size_t>(stream)].source == 0) return false;
  p.MakeCurrent();
  VoicePcm& s = p.voicePcm[static_cast<size_t>(stream)];
  ReclaimPlayed(s);
  return s.queued >= kVoiceQueueLimit;
}

void AudioEventSystem::QueueVoicePcm(int32_t stream, const uint8_t* pcm, int32_t bytes, float volume) {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr || !playback_->Open() || stream < 0 || bytes < 2) return;
  Playback& p = *playback_;
  p.MakeCurrent();
  if (p.voicePcm.size() <= static_cast<size_t>(stream)) p.voicePcm.resize(static_cast<size_t>(stream) + 1);
  VoicePcm& s = p.voicePcm[static_cast<size_t>(stream)];
  if (s.source == 0) {
    alGenSources(1, &s.source);
    alSourcei(s.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(s.source, AL_ROLLOFF_FACTOR, 0.0f);
    if (alGetError() != AL_NO_ERROR) {
      s.source = 0;
      return;
    }
  }
  ReclaimPlayed(s);
  if (s.queued >= kVoiceQueueLimit) return;
  ALuint buffer = 0;
  if (!s.spare.empty()) {
    buffer = s.spare.back();
    s.spare.pop_back();
  } else {
    alGenBuffers(1, &buffer);
  }
  alBufferData(buffer, AL_FORMAT_MONO16, pcm, bytes & ~1, VoiceSampleRate);
  alSourceQueueBuffers(s.source, 1, &buffer);
  ++s.queued;
  alSourcef(s.source, AL_GAIN, volume < 0.0f ? 0.0f : volume);
  ALint state = AL_STOPPED;
  alGetSourcei(s.source, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING) alSourcePlay(s.source);
}

void AudioEventSystem::CloseVoicePcm(int32_t stream) {
  MutexLock hold(playbackLock_);
  if (playback_ == nullptr || !playback_->Open() || stream < 0 ||
      static_cast<size_t>(stream) >= playback_->voicePcm.size()) {
    return;
  }
  Playback& p = *playback_;
  p.MakeCurrent();
  VoicePcm& s = p.voicePcm[static_cast<size_t>(stream)];
  if (s.source == 0) return;
  ALint queued = 0;
  alSourceStop(s.source);
  alGetSourcei(s.source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(s.source, 1, &buffer);
    s.spare.push_back(buffer);
  }
  alDeleteSources(1, &s.source);
  if (!s.spare.empty()) alDeleteBuffers(static_cast<ALsizei>(s.spare.size()), s.spare.data());
  s = VoicePcm{};
}

}  // namespace engine::platform
