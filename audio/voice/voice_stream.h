#pragma once
// VoiceReceiveStream: plays one remote talker. Arriving packets wait in a
// packet queue; every 20 ms tick, Process moves them into an ordered list,
// gives each a play-out time from the first packet of its talk spurt (the
// play-out delay plus the jitter allowance), moves due frames into a play
// list (concealing missing ones), decodes them into the talker's playback
// output, and reports when the talker starts and stops being heard.
//
// Packets come from the network: lengths are checked against the slot size,
// a sequence far behind cannot make the schedule walk, and concealment is
// bounded per tick. No allocation per packet (slots come from a pool sized
// at Reset). Runs under the owning chat's stream lock.
#include <cstdint>

#include "audio/voice/voice_codec.h"
#include "audio/voice/voice_io.h"
#include "audio/voice/voice_jitter.h"
#include "audio/voice/voice_packet.h"
#include "audio/voice/voice_ring.h"
#include "engine/array.h"
#include "engine/callable.h"

namespace engine {

class VoiceReceiveStream : public VoiceCounted {
 public:
  static constexpr int32_t MaxOrdered = 12;
  static constexpr int32_t MaxCallbacks = 4;
  static constexpr int64_t UnsetSequence = INT64_MAX;
  // The most a queue or pre-fill setting buffers, in ms: the settings file's
  // values size each talker's slot pool and its silence, and a larger one
  // asked for more memory than a stream can use (past the 32-bit sizes).
  static constexpr int64_t MaxBufferedMs = 10000;

  struct Slot {
    int64_t playTime;
    int64_t sendTime;
    int64_t receiveTime;
    int64_t sequence;
    bool missing;  // a concealed frame, not a packet
    uint8_t* data;  // the packet, then the decoded frame
    // `data` holds the frame already: a frame the output refused stays at
    // the head of the play list and is written again as it is, never
    // decoded a second time from its own samples.
    bool decoded = false;
  };

  using TalkerCallback = Callable<void(const TalkerRef& talker)>;

  // Opens a playback output in the voice group (the settings' pre-fill),
  // then Reset.
  VoiceReceiveStream(const TalkerRef& talker, int32_t sampleRate, int32_t channels, int32_t voiceGroup);
  // Builds on a given output (counted; taken over), for file sinks and tests.
  VoiceReceiveStream(const TalkerRef& talker, int32_t sampleRate, int32_t channels, VoicePlaybackOutput* output);
  ~VoiceReceiveStream() override;

  void Reset();
  void Flush();
  bool PushPacket(const uint8_t* packet);
  // The receive time a packet sent at `sendTime` is stamped with when it is
  // handed over at `handedAt`, the receiver having last looked for packets
  // at `lookedAt` (the same tick clock; equal when unknown). The packet
  // reached the receiver somewhere in between, and when the receiver was
  // busy (a long frame) that span is long: the moment taken is the one in
  // it at which the talker's last delay would have brought it, so that the
  // receiver's own stalls are not counted as the network's delay; only a
  // packet that cannot have come with that delay moves it.
  uint32_t ArrivalTime(uint32_t sendTime, uint32_t lookedAt, uint32_t handedAt);
  // The caller's millisecond tick, cut to a frame; each new frame runs
  // Process once.
  void Tick(uint32_t now);
  void Process(int64_t now);
  void SetPaused(bool paused) { output_->SetPaused(paused); }
  void OpenOutput(int32_t voiceGroup) { output_->Open(voiceGroup); }
  void CloseOutput() { output_->Close(); }
  int64_t PlayoutTime(int64_t now) const;

  bool AddStartedCallback(TalkerCallback callback);
  bool AddStoppedCallback(TalkerCallback callback);

  const TalkerRef& Talker() const { return talker_; }
  void SetTalker(const TalkerRef& talker) { talker_ = talker; }
  VoicePlaybackOutput* Output() const { return output_; }
  VoiceJitterEstimator& Jitter() { return jitter_; }
  int64_t MaxPlay() const { return maxPlay_; }
  int32_t SlotCount() const { return slots_.count; }
  int32_t FreeSlotCount() const { return freeSlots_.count; }
  int32_t OrderedCount() const { return ordered_.count; }
  const Slot& OrderedAt(int32_t i) const { return *ArrayAt<Slot*>(ordered_, i); }
  int32_t PlayListCount() const { return playList_.count; }
  const Slot& PlayListAt(int32_t i) const { return *ArrayAt<Slot*>(playList_, i); }
  bool IsRunning() const { return running_ != 0; }
  bool IsAudible() const { return audible_ != 0; }
  int64_t BaseSequence() const { return baseSequence_; }
  int64_t BaseTime() const { return baseTime_; }
  int64_t FramesDecoded() const { return framesDecoded_; }
  int64_t FramesConcealed() const { return framesConcealed_; }
  int32_t PacketQueueFree() const { return packets_.FreeSpace(); }

 private:
  void Construct(int32_t sampleRate, int32_t channels);
  Slot* TakeSlot();
  void FreeSlot(Slot* slot);
  void RebuildPool(const Slot* keep);
  void ResetState(bool resizePool);
  bool ParseHeader(Slot* slot);
  void Ingest(int64_t now);
  void Schedule(int64_t now);
  void Feed();
  // The stream's state as a trace line: phase 0 before the tick's work, 1-3 after
  // each of its steps.
  void TraceState(uint32_t phase) const;
  bool DecodeSlot(Slot* slot);
  void InsertOrdered(Slot* slot);
  void CallAll(TalkerCallback* list, int32_t count);
  static int64_t Extend(uint32_t value, int32_t* wraps, uint32_t* last);

  TalkerCallback started_[MaxCallbacks];
  TalkerCallback stopped_[MaxCallbacks];
  int32_t startedCount_ = 0;
  int32_t stoppedCount_ = 0;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  int32_t bytesPerMs_ = 0;
  int64_t frameMs_ = VoiceFrameMs;
  int32_t frameBytes_ = 0;
  VoiceRing64K packets_;
  TalkerRef talker_;
  VoiceFrameDecoder* decoder_ = nullptr;
  EngineArray slotStorage_;  // bytes
  EngineArray slots_;        // Slot
  EngineArray freeSlots_;    // Slot*
  EngineArray ordered_;      // Slot*, by sequence
  EngineArray playList_;     // Slot*
  int64_t maxPlay_ = 0;
  int64_t playoutDelay_ = 0;
  int64_t queueMs_ = 0;
  int64_t prefillMs_ = 0;
  uint32_t restartCandidate_ = 0;
  int32_t sequenceWraps_ = 0;
  uint32_t lastSequence_ = 0;
  int32_t sendWraps_ = 0;
  uint32_t lastSendTime_ = 0;
  uint8_t running_ = 0;
  int64_t baseSequence_ = UnsetSequence;
  int64_t baseTime_ = 0;
  int64_t maxSequence_ = -1;
  int32_t receiveWraps_ = 0;
  uint32_t lastReceiveTime_ = 0;
  // The delay (receive stamp - send stamp, both clocks) the last packet
  // handed over was stamped with; unset until one was.
  uint32_t arrivalDelay_ = 0;
  bool hasArrivalDelay_ = false;
  int32_t tickWraps_ = 0;
  uint32_t lastTick_ = 0;
  uint8_t audible_ = 0;
  VoicePlaybackOutput* output_ = nullptr;
  VoiceJitterEstimator jitter_;
  int64_t framesDecoded_ = 0;
  int64_t framesConcealed_ = 0;
  uint8_t scratch_[VoicePacketMaxBytes];
};

}  // namespace engine
