#pragma once
// The audio event system: named events (defined in code, or loaded from
// sound banks, sound_bank.h), counted event instances whose state moves
// Starting -> Valid -> (Stopping) -> Finished as AdvanceFrame runs, buses, a
// listener, voice groups and streams, and a record of every call for tests.
//
// With an output (SetOutput before Start) events of banks play through
// OpenAL Soft: an instance takes a source from a fixed pool, its 3D
// attributes, level, parameters and bus become the source's position, gain,
// pitch and low-pass filter, and one-shots finish when their sound ends.
// The loopback output mixes into memory only when asked (AdvanceFrame mixes
// the frame's time, RenderMix any number of frames): no clock, no device.
// Without an output the system keeps records only and nothing is heard.
//
// Instance state word, parameter mask and spin lock are public fields: the
// audio module reads them directly under the spin lock, and AdvanceFrame
// changes the state word under it too.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/array.h"
#include "engine/callable.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {
class CoreJobNode;
}

namespace engine::platform {

struct SoundBankEvent;

// Bits of AudioEventInstance::state.
enum AudioInstanceState : uint32_t {
  AudioInstanceValid = 0x2,
  AudioInstanceStarting = 0x4,
  AudioInstanceFinished = 0x10,
  AudioInstancePositional = 0x20,
  AudioInstanceStopping = 0x40,
  AudioInstanceIgnoresPause = 0x200,
};

// Indexed parameters the audio module sends.
enum AudioParameterIndex : int32_t {
  AudioParameterDistance = 0,
  AudioParameterSpeed = 1,
  AudioParameterRadialSpeed = 2,
  AudioParameterAcceleration = 3,
  AudioParameterBlendLevel = 5,
  AudioParameterHeading = 8,
  AudioParameterFlag = 11,
};
constexpr int32_t AudioParameterCount = 16;

// One event of the table.
struct AudioEventDefinition {
  EngineString name;
  bool oneShot = false;
  int32_t maxInstances = -1;  // -1: no limit
  bool stealing = false;      // at the limit, the oldest instance is stopped for the new one
  uint32_t parameterMask = 0; // bit i: the event has indexed parameter i
  bool positional = true;
  bool ignoresPause = false;
  float duration = 0.0f;      // seconds of play; 0 or below: until stopped
  uint8_t otherFlag = 0;
  // Set for the events of a loaded bank (what they play); null for events
  // defined in code, which play nothing.
  const SoundBankEvent* bankEvent = nullptr;
  bool removed = false;       // its bank was unloaded
  uint32_t nameHash = 0;      // NameHash(name), set by DefineEvent
};

struct AudioEventInfo {
  uint32_t id = 0;
  uint8_t flag = 0;
  uint8_t oneShot = 0;
  int32_t maxInstances = -1;
  uint8_t stealing = 0;
};

// What CreateInstance starts from: inline parameters, no allocation.
struct AudioStartRecord {
  static constexpr int32_t MaxIndexed = 8;
  static constexpr int32_t MaxNamed = 8;
  struct Indexed {
    int32_t index;
    float value;
  };
  struct Named {
    const char* name;
    float value;
  };
  Float3 position;
  uint32_t word0 = 0;
  uint16_t half0 = 0;
  uint8_t startPaused = 0;
  Indexed indexed[MaxIndexed] = {};
  int32_t indexedCount = 0;
  Named named[MaxNamed] = {};
  int32_t namedCount = 0;

  bool AddIndexed(int32_t index, float value);
  // False (nothing stored) once the eight entries are taken.
  bool AddNamed(const char* name, float value);
};
// The audio module's name of AddNamed.
inline bool AppendNamedParameter(AudioStartRecord& record, const char* name, float value) {
  return record.AddNamed(name, value);
}

// The spin lock of an instance: compare-exchange in a loop, a pause every
// 100 failed attempts.
void LockAudioSpin(int32_t* lock);
void UnlockAudioSpin(int32_t* lock);
class AudioSpinGuard {
 public:
  explicit AudioSpinGuard(int32_t* lock) : lock_(lock) { LockAudioSpin(lock_); }
  ~AudioSpinGuard() { UnlockAudioSpin(lock_); }
  AudioSpinGuard(const AudioSpinGuard&) = delete;
  AudioSpinGuard& operator=(const AudioSpinGuard&) = delete;

 private:
  int32_t* lock_;
};

class AudioEventSystem;

class AudioEventInstance {
 public:
  // Read and written under `spinLock`.
  uint32_t state = 0;
  uint32_t parameterMask = 0;
  int32_t spinLock = 0;

  void AddRef();
  // Drops one count; deleted at 0. Null is ignored.
  static void Release(AudioEventInstance* instance);
  int32_t RefCount() const;

  // The operations below are called with the spin lock held.
  void SetPaused(bool paused);
  // Immediate: Finished at once; else Stopping, Finished on the next frame.
  void Stop(bool immediate);
  void EventAction();
  void SetLevel(float level);
  void Set3DAttributes(const Float3& position, const Float3& forward, const Float3& velocity);
  void Get3DAttributes(Float3* position, Float3* velocity) const;
  uint32_t GetValue() const;
  // The value GetValue answers (the instance id until set); for tests.
  void SetValue(uint32_t value) { value_ = value; }
  void SetParameterByName(const char* name, float value);
  void SetParameterByIndex(int32_t index, float value);
  void ResetParameter(int32_t index);

  // Inspection for tests.
  uint32_t Id() const { return id_; }
  const EngineString& EventName() const { return eventName_; }
  bool IsPaused() const { return paused_; }
  float Level() const { return level_; }
  float IndexedValue(int32_t index) const;
  // The last value sent by name; false when the name was never set.
  bool NamedValue(std::string_view name, float* value) const;
  Float3 Position() const { return position_; }
  Float3 Forward() const { return forward_; }
  Float3 Velocity() const { return velocity_; }
  float Elapsed() const { return elapsed_; }

 private:
  friend class AudioEventSystem;
  AudioEventInstance() = default;
  ~AudioEventInstance();

  struct NamedEntry {
    EngineString name;
    float value;
  };
  // Stores a named value without recording a call (the runtime's own).
  void StoreNamed(std::string_view name, float value);

  AudioEventSystem* system_ = nullptr;
  int32_t refCount_ = 1;
  uint32_t id_ = 0;
  int32_t definition_ = -1;
  EngineString eventName_;
  bool paused_ = false;
  float level_ = 1.0f;
  float elapsed_ = 0.0f;
  float duration_ = 0.0f;
  Float3 position_;
  Float3 forward_;
  Float3 velocity_;
  float indexed_[AudioParameterCount] = {};
  EngineArray named_;  // NamedEntry
  uint32_t value_ = 0;
  int32_t voice_ = -1;  // the output's voice playing it, -1 for none
  bool probed_ = false;  // has an occlusion probe to release when it ends
};

// Kinds of recorded calls.
enum class AudioCall : uint8_t {
  Start,
  Shutdown,
  StopAll,
  AdvanceFrame,
  FlushCommands,
  CreateInstance,
  SetListener,
  SetBusVolume,
  SetMasterVolume,
  SetPaused,
  Stop,
  EventAction,
  SetLevel,
  Set3DAttributes,
  SetParameterByName,
  SetParameterByIndex,
  ResetParameter,
  PrepareListener,
  RunStateCommand,
  RunFlagCommand,
  RunCommand,
  ForwardHook,
  LoadByName,
  LoadByNameWithObject,
  LoadByOwnerName,
  SecondaryCommand,
  SecondaryClear,
};

struct AudioCallRecord {
  AudioCall call = AudioCall::Start;
  uint32_t instance = 0;  // instance id, 0 for system calls
  int32_t index = 0;      // parameter index, bool argument
  float value = 0.0f;
  EngineString name;      // event, parameter or bus name
};

class AudioEventSystem {
 public:
  AudioEventSystem();
  ~AudioEventSystem();
  AudioEventSystem(const AudioEventSystem&) = delete;
  AudioEventSystem& operator=(const AudioEventSystem&) = delete;

  // --- The event table --------------------------------------------------
  // Adds or replaces an event by name; returns its id (from 1).
  uint32_t DefineEvent(const AudioEventDefinition& definition);

  // --- Sound banks ---------------------------------------------------------
  // Reads the bank through the file layer (sound_bank.h), checks every sound
  // file it names, loads the sounds (with an output) and defines its events.
  // False, with `error` naming the bank and the field, when anything is out
  // of rule; then nothing changes (no other bank or event is touched). A
  // bank already loaded is left as it is (true).
  bool LoadBank(std::string_view name, EngineString* error);
  // Stops the bank's instances at once and removes its events.
  bool UnloadBank(std::string_view name);
  bool IsBankLoaded(std::string_view name) const;

  // --- Output -------------------------------------------------------------
  enum class OutputKind : uint8_t {
    None,      // records only
    Loopback,  // mixed into memory when asked (headless runs and tests)
    Device,    // the system's sound device through OpenAL Soft
  };
  struct OutputOptions {
    OutputKind kind = OutputKind::None;
    int32_t sampleRate = 48000;  // loopback only; a device keeps its own
    int32_t sourceCount = 32;    // sources in the pool (1 to 256)
    EngineString deviceName;     // Device: empty for the default
    // OpenAL Soft's output limiter: a mix of many loud sounds is brought
    // under full scale rather than clipped. Off only where a test measures
    // gains above full scale.
    bool limiter = true;
  };
  // Takes effect at the next Start.
  void SetOutput(const OutputOptions& options);
  // True while Start's output is open.
  bool HasOutput() const;
  bool IsLoopback() const;
  // Why the last Start has no output although one was asked for.
  const EngineString& OutputError() const { return outputError_; }
  int32_t OutputRate() const;
  // The output the next Start opens (the kind and, for a device, its name)
  // or the one open now, as a short text for the log.
  EngineString OutputDescription() const;
  // Loopback: applies what changed since the last mix and mixes `frames`
  // stereo frames into `out` (interleaved floats). The frames mixed: 0
  // without a loopback output.
  int32_t RenderMix(float* out, int32_t frames);
  // Writes every frame AdvanceFrame mixes to a 16-bit stereo wave file
  // through the engine's file layer (the folder is made); StopMixFile
  // completes the file (Shutdown does too).
  bool StartMixFile(std::string_view path, EngineString* error);
  bool StopMixFile();
  int64_t MixFileFrames() const;
  // Sources started since Start, and those playing now.
  int64_t SourcesPlayed() const;
  int32_t SourcesPlaying() const;
  // Instances that found every source of the pool taken and play silent
  // (an instance of a stealing event takes the source that has played
  // longest instead, stopping its instance).
  int64_t SourcesMissed() const;

  // --- Life -------------------------------------------------------------
  bool Start();
  void Shutdown();
  bool IsRunning() const { return running_; }
  // Stops every live instance (immediate when `immediate`).
  void StopAll(bool immediate);
  // Moves every live instance on by `dt` seconds (paused ones keep their
  // time), then lets go of the finished ones.
  void AdvanceFrame(float dt);
  void FlushCommands();

  // --- Events -----------------------------------------------------------
  bool GetEventDescription(std::string_view name, AudioEventInfo* out) const;
  // A new instance (one count for the caller) in state Starting, or null
  // when the event is unknown, the system not running or the limit reached
  // without stealing.
  AudioEventInstance* CreateInstance(std::string_view name, const AudioStartRecord& record);

  // --- Commands and loading ------------------------------------------------
  // Recorded; the commands answer true while running.
  bool RunStateCommand(void* state);
  bool RunFlagCommand(bool flag);
  bool RunCommand();
  void ForwardHook(uint64_t a, uint64_t b, uint64_t c);
  bool KnowsName(std::string_view name) const;
  // Names the loads may ask for (KnowsName); the calls are recorded.
  void AddKnownName(std::string_view name);
  void LoadByName(std::string_view name);
  void LoadByNameWithObject(std::string_view name, void* object);
  void LoadByOwnerName(std::string_view owner, std::string_view name);
  // The runtime's current name (empty until set).
  const EngineString& CurrentName() const { return currentName_; }
  void SetCurrentName(std::string_view name) { currentName_ = EngineString(name); }
  // A description of the runtime for reports.
  const char* DescriptionText() const { return "audio event system stand-in"; }

  // --- Frame jobs ------------------------------------------------------------
  // The runtime's four core job nodes, made on first use; each counts its
  // runs (audio_runtime_nodes.cpp, so that users of the rest need no job
  // system).
  static constexpr int32_t RuntimeNodeCount = 4;
  CoreJobNode* RuntimeNode(int32_t index);
  int32_t RuntimeNodeRuns(int32_t index) const;

  // --- Listener and buses -----------------------------------------------
  // Readies the listener update (recorded with the argument).
  void PrepareListener(int32_t argument);
  void SetListenerAttributes(int32_t index, const Float3& position, const Float3& velocity, const Float3& forward,
                             const Float3& up);
  float GetBusVolume(std::string_view bus) const;
  void SetBusVolume(std::string_view bus, float volume);
  void SetMasterVolume(float volume);
  // Names of the loaded banks (the configuration's list).
  const EngineArray& BankNames() const { return bankNames_; }  // EngineString
  // Replaces the bank-name list (tests: the configuration's list).
  void SetBankNames(std::initializer_list<std::string_view> names);

  // --- Voice -------------------------------------------------------------
  // Voice PCM is signed 16-bit, 48,000 Hz mono. Playback streams buffer what
  // is written (up to StreamCapacityBytes) and play it out at 48,000 samples
  // per second of AdvanceFrame time, through the output when there is one;
  // the last StreamCapacityBytes they played can be read back (a ring: older
  // bytes are dropped). Any 48 kHz mono PCM source (decoded video sound
  // too) may play through a stream of a group of its own.
  static constexpr int32_t VoiceSampleRate = 48000;
  static constexpr int32_t StreamCapacityBytes = 96000;  // one second

  // A handle >= 0; -1 while not running.
  int32_t OpenVoiceGroup(std::string_view name);
  void CloseVoiceGroup(int32_t group);
  // With a device output, capturing records from the system's default
  // microphone (VoiceSampleRate, mono, 16-bit): StartCapture opens it, each
  // AdvanceFrame moves what it recorded into the captured bytes, StopCapture
  // closes it. Whether a microphone records goes to device-event list 2 (1
  // it does, 0 none could be opened or it was lost) whenever that changes,
  // the first attempt included. Other outputs have no microphone: their
  // capture is only what FeedCapture gives.
  void StartCapture();
  void StopCapture();
  bool IsCapturing() const { return capturing_; }
  bool HasMicrophone() const;
  // PCM bytes captured while capturing (kept; otherwise dropped, as a muted
  // microphone).
  void FeedCapture(const void* pcm, int32_t bytes);
  // Hands over everything captured since the last call (the array is
  // replaced: count = bytes delivered).
  void ReadCapture(EngineArray* out);
  // -1 for a group that is not open.
  int32_t OpenVoiceStream(int32_t group);
  void CloseVoiceStream(int32_t stream);
  // True when every byte was taken (all or nothing).
  bool WriteStream(int32_t stream, const void* pcm, int32_t bytes);
  int32_t GetStreamFreeBytes(int32_t stream) const;
  // Playing: the stream has buffered audio and is not paused.
  bool IsStreamPlaying(int32_t stream) const;
  void SetStreamPaused(int32_t stream, bool paused);
  void SetGroupVolume(int32_t group, float volume);
  float GetGroupLevel(int32_t group) const;
  bool QueryVoiceStatus() const { return running_; }
  bool QueryVoiceValue(std::string_view text) const;
  // Moves up to `bytes` of what the stream played into `out`; returns them.
  int32_t ReadPlayed(int32_t stream, void* out, int32_t bytes);
  int32_t PlayedBytes(int32_t stream) const;
  int32_t OpenStreamCount() const;
  // Plays `dt` seconds of every playback stream (AdvanceFrame does it with
  // the frame time); for callers that run voice on a clock of their own.
  void AdvanceVoice(float dt);
  // The three device-event lists the voice chat appends to (device lost,
  // device restored, capture changed); RaiseDeviceEvent calls list i with
  // the event's value (the capture flag in its low byte for list 2).
  // Returns the hook's key for RemoveDeviceHook; -1 when the list is full
  // (8) or the list index is bad.
  using DeviceHook = Callable<void(int32_t value)>;
  int32_t AddDeviceHook(int32_t list, DeviceHook hook);
  // Frees the hook's slot; false for a key that holds no hook.
  bool RemoveDeviceHook(int32_t key);
  void RaiseDeviceEvent(int32_t list, int32_t value = 0);
  int32_t DeviceHookCount(int32_t list) const;
  // The sound device's connection, which AdvanceFrame watches while the
  // output is a device: losing it runs device-event list 0 once; getting an
  // output back (the frame tries to reopen it once a second) runs list 1.
  // A report that changes nothing calls no list.
  void NoteOutputConnection(bool connected);
  bool OutputLost() const { return outputLost_; }

  // --- Records for tests -------------------------------------------------
  int32_t LiveInstanceCount() const;
  int32_t LiveInstanceCount(std::string_view name) const;
  int32_t CallCount() const;
  AudioCallRecord CallAt(int32_t index) const;
  // Calls of one kind, optionally of one instance (0: any).
  int32_t CountCalls(AudioCall call, uint32_t instance = 0) const;
  void ClearCalls();
  Float3 ListenerPosition() const { return listenerPosition_; }
  Float3 ListenerVelocity() const { return listenerVelocity_; }
  Float3 ListenerForward() const { return listenerForward_; }
  Float3 ListenerUp() const { return listenerUp_; }
  float MasterVolume() const { return masterVolume_; }

  void Record(AudioCall call, uint32_t instance, int32_t index, float value, std::string_view name);
  // Off by default: per-frame calls in large runs need not be kept.
  void SetRecording(bool on) { recording_ = on; }

 private:
  friend class AudioEventInstance;
  int32_t FindDefinition(std::string_view name, bool withRemoved = false) const;
  void FinishInstance(AudioEventInstance* instance);
  void StepInstances(float dt);
  void ApplyOcclusion();
  struct OcclusionDue {
    AudioEventInstance* instance;
    Float3 position;
    float size;
  };
  std::vector<OcclusionDue> occlusionDue_;  // kept between frames: no allocation per frame
  void DestroyPlayback();

  struct Playback;
  Playback* playback_ = nullptr;
  Playback& EnsurePlayback();
  OutputOptions outputOptions_;
  EngineString outputError_;
  mutable Mutex playbackLock_;
  void OpenOutput();
  void CloseOutput();
  void SyncVoices();
  void PollVoices();
  void ReleaseVoice(AudioEventInstance* instance);
  void MixFrame(float dt);
  void WatchOutput(float dt);
  void OpenMicrophone();
  void CloseMicrophone();
  void PollMicrophone();
  void NoteMicrophone(bool recording);
  int8_t microphoneState_ = -1;  // -1 not tried yet, else whether it records
  bool outputLost_ = false;
  float reopenWait_ = 0.0f;
  void QueueVoicePcm(int32_t stream, const uint8_t* pcm, int32_t bytes, float volume);
  // True when the output still holds as much of the stream as it queues:
  // the stream waits rather than having a piece dropped between the two.
  bool VoiceOutputFull(int32_t stream);
  void CloseVoicePcm(int32_t stream);

  bool running_ = false;
  bool recording_ = true;
  uint32_t nextInstanceId_ = 1;
  EngineArray definitions_;  // AudioEventDefinition
  mutable Mutex liveLock_;
  EngineArray live_;         // AudioEventInstance*, the system's count on each
  EngineArray buses_;        // BusEntry
  EngineArray bankNames_;    // EngineString
  mutable Mutex callLock_;
  EngineArray calls_;        // AudioCallRecord
  Float3 listenerPosition_;
  Float3 listenerVelocity_;
  Float3 listenerForward_;
  Float3 listenerUp_;
  float masterVolume_ = 1.0f;
  EngineString currentName_;
  EngineArray knownNames_;  // EngineString
  struct RuntimeNodes;
  RuntimeNodes* runtimeNodes_ = nullptr;
  void (*runtimeNodesDeleter_)(RuntimeNodes*) = nullptr;

  struct VoiceStreamState;
  void DestroyVoice();
  VoiceStreamState* StreamAt(int32_t stream) const;
  mutable Mutex voiceLock_;
  bool capturing_ = false;
  EngineArray captured_;   // bytes
  EngineArray groups_;     // VoiceGroupState
  EngineArray streams_;    // VoiceStreamState*, by handle; null once closed
  static constexpr int32_t MaxDeviceHooks = 8;
  DeviceHook hooks_[3][MaxDeviceHooks];
  int32_t hookCounts_[3] = {};
  double playCarry_ = 0.0;
};

// The process-wide event system (null when absent); Set returns the old one.
AudioEventSystem* GetAudioEventSystem();
AudioEventSystem* SetAudioEventSystem(AudioEventSystem* system);

// A second audio interface some platforms have; absent by default.
class SecondaryAudioInterface {
 public:
  virtual ~SecondaryAudioInterface() = default;
  virtual void SecondaryCommand(std::string_view name) = 0;
  virtual void SecondaryClear() = 0;
};
SecondaryAudioInterface* GetSecondaryAudioInterface();
SecondaryAudioInterface* SetSecondaryAudioInterface(SecondaryAudioInterface* secondary);

// The runtime's helpers of the occlusion probes. Keys are 32-bit; all ones
// is never a key.
uint32_t OcclusionKeyFromHandle(uint64_t handle);
// The target drops from 1.0 to the factor; both clamp to [0, 1].
void LowerAudibility(float* target, float factor);
// Adds the step, clamped to [0, 1].
void RaiseAudibility(float* target, float step);
// The smoothed value moved towards the target by rate x elapsed (never past
// it).
float ApproachAudibility(float smoothed, float target, float elapsed, float rate);
// The engine's conversion of a requested volume level to a linear gain.
float ConvertAudioLevel(double level);

// What the runtime asks of the audio module's occlusion probes: each frame,
// before the mix, every playing positional instance is measured from the
// listener (handle: OcclusionHandleOf its id; probe size: its event's
// minimum distance, 0 for events defined in code) and the audibility goes to
// the instance's "occlusion" parameter, which a bank may map onto the
// event's low-pass; a finished instance's probe is released. A sound that is
// not positional is measured, when at all, by whoever places it.
class AudioOcclusionProbes {
 public:
  virtual ~AudioOcclusionProbes() = default;
  virtual void UpdateProbe(uint64_t handle, const Float3& listener, const Float3& emitter, float* outAudibility,
                           float probeSize, bool queryFlag) = 0;
  virtual void ReleaseProbe(uint64_t handle) = 0;
};
// The runtime's probe handles have the top bit of the key set, so they meet
// no handle of the module's own (which keep it clear).
constexpr uint64_t OcclusionHandleOf(uint32_t instanceId) { return 0x80000000u | instanceId; }
// The name of the parameter the audibility is sent as.
inline constexpr const char* OcclusionParameterName = "occlusion";

// The engine's audio-occlusion slot: the probe table the runtime consults
// (null when there is none).
AudioOcclusionProbes* GetAudioOcclusionSlot();
void SetAudioOcclusionSlot(AudioOcclusionProbes* table);

}  // namespace engine::platform
