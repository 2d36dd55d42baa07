#pragma once
// VoiceChat: the local end of voice chat. It captures the microphone
// through the audio event system, decides what to send (push-to-talk or
// voice activation through the activity gate), encodes it into packets for
// the network link, and plays every remote talker through a receive stream.
//
// Remote talkers are bounded: one stream per connection slot for client
// references (a new generation in a slot takes the stream over) and one per
// 7-bit id otherwise, 160 at most; other references are refused.
//
// Locks: `sendLock` guards capture, the gate and the send pipeline;
// `streamLock` the streams. Both are recursive; no operation holds both.
// The most recently built chat is the current one, which the frame tick and
// the event system's device hooks act on.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "audio/voice/voice_gate.h"
#include "audio/voice/voice_io.h"
#include "audio/voice/voice_packet.h"
#include "audio/voice/voice_send.h"
#include "audio/voice/voice_stream.h"
#include "engine/weak_ref.h"
#include "engine/callable.h"
#include "engine/sync.h"

namespace engine::platform {
class AudioEventSystem;
}

namespace engine {

class ScriptObject;

class VoiceChat {
 public:
  static constexpr int32_t ClientStreamSlots = 32;
  static constexpr int32_t PlainStreamIds = 128;
  static constexpr int32_t MaxStreams = ClientStreamSlots + PlainStreamIds;
  static constexpr const char* VoiceGroupName = "voice";

  // Native observers (tests, the headless run). The script object the chat
  // is linked to hears the same as deferred events of its class.
  struct Events {
    Callable<void(const TalkerRef& talker)> talkerStarted;
    Callable<void(const TalkerRef& talker)> talkerStopped;
    Callable<void(bool talking)> talkingChanged;
    Callable<void(bool available)> deviceChanged;
  };

  VoiceChat(int32_t sampleRate, int32_t channels);
  ~VoiceChat();
  VoiceChat(const VoiceChat&) = delete;
  VoiceChat& operator=(const VoiceChat&) = delete;

  void AddRef();
  static void Release(VoiceChat* chat);

  void Start();
  void Stop() { active_ = 0; }
  bool IsActive() const { return active_ != 0; }
  // now 0: read the clock.
  void Update(uint32_t now);
  void UpdateStreams(uint32_t now);
  // The per-frame work on the current chat.
  static void FrameTick();
  void CapturePump();
  bool PushPcm(const uint8_t* pcm, int32_t bytes);
  bool HasOutgoing();
  // Whole packets that fit into `size`, each stamped with its send time;
  // returns the bytes taken.
  int32_t TakePackets(uint8_t* buffer, int32_t size);
  // Packets back to back, the i-th from talkers[i]. Each packet is bounded
  // by the bytes left; the walk stops at the first bad length.
  void ReceivePackets(const uint8_t* bytes, int32_t count, const TalkerRef* talkers, int32_t talkerCount);
  // Counted; null for a reference no stream can take.
  VoiceReceiveStream* FindOrCreateStream(const TalkerRef& talker);
  void CloseOutputs();
  void ReopenOutputs();
  void BeginTransmit();
  void EndTransmit();
  void SetVoiceActivation(bool on);
  void SetTalkerPaused(const TalkerRef& talker, bool paused);
  void SetVoiceVolume(float value);
  float GetVoiceLevel() const;
  bool QueryVoiceStatus() const;
  bool QueryVoiceValue(std::string_view text) const;

  Events& GetEvents() { return events_; }
  void SetScriptObject(WeakRef object) { scriptObject_ = object; }
  // Links the chat to its script object (weakly): the object to raise the
  // class's script-implemented members on.
  void AttachScriptSelf(ScriptObject* object);
  const WeakRef& ScriptObjectRef() const { return scriptObject_; }
  // Replaces the capture source (counted; taken over), e.g. a file source.
  void SetCaptureSource(VoiceCaptureSource* source);
  VoiceSendPipeline* Pipeline() const { return pipeline_; }
  VoiceActivityGate* Gate() const { return gate_; }
  int32_t VoiceGroup() const { return voiceGroup_; }
  int32_t StreamCount() const;
  // Under the stream lock; null when the index holds none.
  VoiceReceiveStream* StreamAt(int32_t index) const;
  bool IsTransmitting() const { return transmitting_ != 0; }
  bool IsVoiceActivation() const { return voiceActivation_ != 0; }
  bool IsTalking() const { return talking_ != 0; }
  int64_t DroppedBlocks() const { return droppedBlocks_; }
  Mutex& SendLock() { return sendLock_; }
  Mutex& StreamLock() { return streamLock_; }

 private:
  int32_t StreamIndex(const TalkerRef& talker) const;
  VoiceReceiveStream* CreateStream(const TalkerRef& talker);
  void TickStreams(uint32_t now);
  // The chat has taken what reached it up to now (see ArrivalTime).
  void NoteLook();

  int32_t count_ = 1;
  WeakRef scriptObject_;
  int32_t sampleRate_;
  int32_t channels_;
  int32_t voiceGroup_ = -1;
  platform::AudioEventSystem* hookSystem_ = nullptr;  // where deviceHooks_ were added
  int32_t deviceHooks_[3] = {-1, -1, -1};
  mutable Mutex streamLock_;
  mutable Mutex sendLock_;
  VoiceSendPipeline* pipeline_ = nullptr;
  VoiceReceiveStream* streams_[MaxStreams] = {};
  EngineArray captureBuffer_;  // bytes
  VoiceCaptureSource* captureSource_ = nullptr;
  VoiceActivityGate* gate_ = nullptr;
  uint8_t active_ = 0;
  uint8_t transmitting_ = 0;
  uint8_t voiceActivation_ = 0;
  uint8_t talking_ = 0;
  int64_t droppedBlocks_ = 0;
  EngineArray gateOutput_;  // bytes
  uint8_t packet_[VoicePacketMaxBytes];
  // The tick of the chat's last look for packets (a stream tick or a
  // hand-over); packets handed over later reached it after that.
  std::atomic<uint32_t> lookedAt_{0};
  std::atomic<bool> looked_{false};
  Events events_;
};

// The current chat (null when none).
VoiceChat* GetCurrentVoiceChat();

}  // namespace engine
