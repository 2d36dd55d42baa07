/*
 * Turns one talker's queued packets into continuous playback. Each frame tick runs Ingest,
 * Schedule and Feed in that order: packets become slots sorted by sequence, due slots move to the
 * play list with gaps filled, and the play list is decoded into the output. A slot is owned by one
 * place at a time, the free list, the ordered list, the play list or the method holding it, and
 * changes hands by pointer. The base sequence and base time anchor the play times, and are chosen
 * anew after a gap or when nothing is waiting.
 */
#include "audio/voice/voice_stream.h"

#include <cstring>

#include "audio/voice/voice_settings.h"
#include "script/shared/log_emitters.h"
#include "platform/audio/audio_event_system.h"

namespace engine {

namespace {

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();
constexpr uint32_t SlotWord = ElementWordOf<VoiceReceiveStream::Slot>();
constexpr uint32_t PointerWord = ElementWordOf<void*>();

constexpr TypedLogSite<uint32_t> kRestart(4, "voice", "talker {} restarted its numbering");
constexpr TypedLogSite<uint32_t, int64_t> kPlayListFull(5, "voice",
                                                        "play list full, frame dropped: talker {}, sequence {}");
constexpr TypedLogSite<uint32_t> kEmptyPacket(5, "voice", "empty packet of talker {}");
constexpr TypedLogSite<uint32_t> kDecodeFailed(5, "voice", "frame of talker {} not decoded");
constexpr TypedLogSite<uint32_t> kStarted(2, "voice", "talker {} is heard");
constexpr TypedLogSite<uint32_t> kStopped(2, "voice", "talker {} is no longer heard");
constexpr TypedLogSite<uint32_t, int64_t> kProcess(1, "voice", "talker {}: tick at {}");
constexpr TypedLogSite<uint32_t, uint32_t, int32_t, int32_t, int64_t, int32_t, int64_t, int32_t> kState(
    1, "voice",
    "phase {}, talker {}: {} bytes free for packets, {} ordered from {}, {} to play from {}, {} bytes free to "
    "the output");
constexpr TypedLogSite<uint32_t, int64_t, int64_t> kBase(1, "voice", "talker {}: sequence {} plays at {}");
constexpr TypedLogSite<uint32_t> kMissing(1, "voice", "talker {}: a frame is missing, concealed");

// With a 20 ms frame, 50 becomes (50 + 19) / 20 * 20 = 60 and 60 stays 60; zero and negative
// values give 0.
int64_t RoundUp(int64_t value, int64_t frame) {
  if (value <= 0) return 0;
  return (value + frame - 1) / frame * frame;
}

// A queue or pre-fill setting in ms, bounded, rounded up to a frame.
int64_t BufferedMs(int64_t value, int64_t frame) {
  return RoundUp(value < VoiceReceiveStream::MaxBufferedMs ? value : VoiceReceiveStream::MaxBufferedMs, frame);
}

}  // namespace

VoiceReceiveStream::VoiceReceiveStream(const TalkerRef& talker, int32_t sampleRate, int32_t channels,
                                       int32_t voiceGroup)
    : talker_(talker) {
  // Has to come first: the pre-fill size below needs the frame length and bytes per ms that
  // Construct sets.
  Construct(sampleRate, channels);
  output_ = new VoicePlaybackOutput(
      static_cast<int32_t>(BufferedMs(GetVoiceSettings().prefillMs.Value(), frameMs_)) * bytesPerMs_, voiceGroup);
  Reset();
}

VoiceReceiveStream::VoiceReceiveStream(const TalkerRef& talker, int32_t sampleRate, int32_t channels,
                                       VoicePlaybackOutput* output)
    : talker_(talker), output_(output) {
  Construct(sampleRate, channels);
  Reset();
}

void VoiceReceiveStream::Construct(int32_t sampleRate, int32_t channels) {
  sampleRate_ = sampleRate;
  channels_ = channels;
  // Two bytes per sample: 16,000 Hz mono gives 32 bytes per ms, so 640 bytes for a 20 ms frame.
  bytesPerMs_ = channels * (sampleRate / 1000) * 2;
  decoder_ = new VoiceFrameDecoder;
  decoder_->Init(sampleRate, channels);
  frameMs_ = decoder_->FrameMs();
  frameBytes_ = static_cast<int32_t>(frameMs_) * bytesPerMs_;
}

VoiceReceiveStream::~VoiceReceiveStream() {
  decoder_->ReleaseDecoder();
  VoiceCounted::Release(decoder_);
  VoiceCounted::Release(output_);
  slotStorage_.Free();
  slots_.Free();
  freeSlots_.Free();
  ordered_.Free();
  playList_.Free();
  packets_.Reset();
}

// Puts the slots back on the free list, except `keep`. Slot i is tied to the i-th stretch of the
// storage, which is long enough for a header plus one decoded frame, so a rebuild changes no
// slot's data pointer unless the storage itself was resized.
void VoiceReceiveStream::RebuildPool(const Slot* keep) {
  freeSlots_.count = 0;
  auto* base = static_cast<uint8_t*>(slotStorage_.items);
  for (int32_t i = 0; i < slots_.count; ++i) {
    Slot* slot = &ArrayAt<Slot>(slots_, i);
    if (slot == keep) continue;
    *slot = Slot{0, 0, 0, 0, false, base + static_cast<size_t>(i) * (frameBytes_ + VoicePacketHeaderBytes)};
    freeSlots_.Grow(PointerWord, &slot);
  }
}

void VoiceReceiveStream::Reset() { ResetState(true); }

void VoiceReceiveStream::ResetState(bool resizePool) {
  ordered_.count = 0;
  playList_.count = 0;
  const VoiceSettings& s = GetVoiceSettings();
  // Rounded down to whole frames: 50 ms becomes 40 with a 20 ms frame. Values of 0 or less mean no
  // fixed delay.
  playoutDelay_ = s.playoutDelayMs.Value() > 0 ? s.playoutDelayMs.Value() / frameMs_ * frameMs_ : 0;
  queueMs_ = BufferedMs(s.queueMs.Value(), frameMs_);
  prefillMs_ = BufferedMs(s.prefillMs.Value(), frameMs_);
  maxPlay_ = (queueMs_ + 2 * prefillMs_) / frameMs_;
  // Enough for both lists to be full with one more slot in hand: a play list of 7 needs 7 + 12 + 1
  // = 20 slots.
  const int32_t count = static_cast<int32_t>(maxPlay_) + MaxOrdered + 1;
  // A restart found while parsing keeps the pool (the slot being parsed
  // lives in it); the new sizes apply at the next reset.
  if (resizePool && slots_.count != count) {
    slotStorage_.Resize(count * (frameBytes_ + VoicePacketHeaderBytes), ByteWord);
    slots_.Resize(count, SlotWord);
    freeSlots_.Reserve(count, PointerWord);
    ordered_.Reserve(MaxOrdered + 1, PointerWord);
    playList_.Reserve(static_cast<int32_t>(maxPlay_) + 1, PointerWord);
  }
  restartCandidate_ = 0;
  sequenceWraps_ = 0;
  lastSequence_ = 0;
  sendWraps_ = 0;
  lastSendTime_ = 0;
  receiveWraps_ = 0;
  lastReceiveTime_ = 0;
  arrivalDelay_ = 0;
  hasArrivalDelay_ = false;
  maxSequence_ = -1;
  running_ = 0;
  baseSequence_ = UnsetSequence;
  baseTime_ = 0;
  jitter_.Reset(frameMs_);
  RebuildPool(nullptr);
}

// Drops the waiting audio but, unlike Reset, keeps the numbering, the wrap counts and the jitter
// state, so the talker's next packets are still judged against the earlier ones. Both lists must
// give their slots back here because the pool is not rebuilt.
void VoiceReceiveStream::Flush() {
  packets_.Reset();
  for (int32_t i = 0; i < ordered_.count; ++i) FreeSlot(ArrayAt<Slot*>(ordered_, i));
  for (int32_t i = 0; i < playList_.count; ++i) FreeSlot(ArrayAt<Slot*>(playList_, i));
  ordered_.count = 0;
  playList_.count = 0;
}

bool VoiceReceiveStream::PushPacket(const uint8_t* packet) { return packets_.WritePacket(packet); }

// Example: the last delay was 50, a packet was sent at 1000, and the window runs from 1010 to
// 1200. It is expected 40 into the window and is stamped 1050, not 1200. Sent at 1170, it would be
// expected at 210, past the window's 190, so it is stamped 1200 and the remembered delay drops to
// 30. The two clocks need not agree, since their offset is part of the delay.
uint32_t VoiceReceiveStream::ArrivalTime(uint32_t sendTime, uint32_t lookedAt, uint32_t handedAt) {
  uint32_t arrival = handedAt;
  // Signed spans on the wrapping tick: the window from the last look to
  // the hand-over, and where in it the last delay puts this packet (the
  // window's start while no delay is known: the receiver's stall is never
  // the network's).
  const int32_t window = static_cast<int32_t>(handedAt - lookedAt);
  if (window > 0) {
    const int32_t expected = hasArrivalDelay_ ? static_cast<int32_t>(sendTime + arrivalDelay_ - lookedAt) : 0;
    arrival = lookedAt + static_cast<uint32_t>(expected < 0 ? 0 : (expected > window ? window : expected));
  }
  arrivalDelay_ = arrival - sendTime;
  hasArrivalDelay_ = true;
  return arrival;
}

// Widens a wrapping 32-bit value to 64 bits. Any step backward counts as a wrap: 6 after
// 4294967290 raises the count to 1 and gives 4294967302.
int64_t VoiceReceiveStream::Extend(uint32_t value, int32_t* wraps, uint32_t* last) {
  if (value < *last) ++*wraps;
  *last = value;
  return static_cast<int64_t>(*wraps) * 4294967296LL + value;
}

void VoiceReceiveStream::Tick(uint32_t now) {
  const uint32_t frame = static_cast<uint32_t>(frameMs_);
  // With a 20 ms frame, 1234 is cut to 1220, so further calls before 1240 return at the next line.
  // If several frames have passed since the last call, Process still runs once and Schedule
  // catches up on all that is due.
  now -= now % frame;
  if (now == lastTick_) return;
  if (now < lastTick_) ++tickWraps_;
  lastTick_ = now;
  Process(static_cast<int64_t>(tickWraps_) * 4294967296LL + now);
}

int64_t VoiceReceiveStream::PlayoutTime(int64_t now) const {
  // The 1 taken off keeps an exact multiple where it is: with a 20 ms frame, allowance plus delay
  // of 80 gives 80, while 70 also gives 80.
  const int64_t t = jitter_.Allowance(now) + playoutDelay_ - 1;
  // The smallest multiple of the frame above t: floor(t / frame) + 1
  // frames (division truncates toward zero, so a negative t rounds down
  // by hand; a negative allowance can bring t below 0).
  const int64_t floor = t >= 0 ? t / frameMs_ : -((-t + frameMs_ - 1) / frameMs_);
  return (floor + 1) * frameMs_;
}

// A full table refuses the callback and returns false. Callbacks cannot be removed again, so
// whatever they refer to must outlive the stream's ticks.
bool VoiceReceiveStream::AddStartedCallback(TalkerCallback callback) {
  if (startedCount_ >= MaxCallbacks) return false;
  started_[startedCount_++] = std::move(callback);
  return true;
}

bool VoiceReceiveStream::AddStoppedCallback(TalkerCallback callback) {
  if (stoppedCount_ >= MaxCallbacks) return false;
  stopped_[stoppedCount_++] = std::move(callback);
  return true;
}

// Runs the callbacks inside Process, and so under the lock the stream is ticked with.
void VoiceReceiveStream::CallAll(TalkerCallback* list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (list[i]) list[i](talker_);
  }
}

// Null when the pool is empty, which callers must handle. The caller owns the slot until it puts
// it in a list or frees it. The data pointer is kept, but its bytes are left over from the last
// use.
VoiceReceiveStream::Slot* VoiceReceiveStream::TakeSlot() {
  if (freeSlots_.count == 0) return nullptr;
  Slot* slot = ArrayAt<Slot*>(freeSlots_, --freeSlots_.count);
  slot->playTime = 0;
  slot->sendTime = 0;
  slot->receiveTime = 0;
  slot->sequence = 0;
  slot->missing = false;
  slot->decoded = false;
  return slot;
}

// Must be called once per taken slot: a slot on the free list twice would be handed out for two
// frames.
void VoiceReceiveStream::FreeSlot(Slot* slot) { freeSlots_.Grow(PointerWord, &slot); }

void VoiceReceiveStream::TraceState(uint32_t phase) const {
  // The output's room is a call into the event system: asked only when a
  // trace line can be written.
  if (!IsLoggingEnabled() && GetLogLevelLimit() > 1) return;
  auto firstTime = [](const EngineArray& list) {
    return list.count > 0 ? ArrayAt<Slot*>(list, 0)->playTime : int64_t{-1};
  };
  kState.Log(phase, talker_.id, packets_.FreeSpace(), ordered_.count, firstTime(ordered_), playList_.count,
             firstTime(playList_), output_->FreeBytes());
}

void VoiceReceiveStream::Process(int64_t now) {
  kProcess.Log(talker_.id, now);
  TraceState(0);
  Ingest(now);
  TraceState(1);
  Schedule(now);
  TraceState(2);
  Feed();
  TraceState(3);
  // Read after Feed, so a talker whose output was started in this tick is reported in the same
  // tick. `audible_` remembers the last report, so callbacks run only on a change.
  const bool playing = output_->IsPlaying();
  if (audible_ != 0 && !playing) {
    audible_ = 0;
    kStopped.Log(talker_.id);
    CallAll(stopped_, stoppedCount_);
  } else if (audible_ == 0 && playing) {
    audible_ = 1;
    kStarted.Log(talker_.id);
    CallAll(started_, startedCount_);
  }
}

// Sorts a packet by its unsigned distance from the newest sequence: 0 to 2999 ahead is normal, 1
// to 100 behind is refused, and anything else is a jump. One jump only notes the number that would
// follow it; when that number arrives, the talker is taken to have restarted. After 500, a packet
// 10000 sets the candidate 10001, and 10001 then resets the stream. The candidate is 0 after a
// reset, so a talker beginning again at 0 can be recognised at once.
bool VoiceReceiveStream::ParseHeader(Slot* slot) {
  const VoicePacketHeader h = VoicePacketHeader::Read(slot->data);
  const uint32_t s = h.sequence;
  const uint32_t t = h.sendTime;
  const uint32_t d = s - lastSequence_;
  if (d < 3000) {
    // Wraps are counted only on this forward path, as an older packet would look like one.
    // Sequence 2 after 4294967295 is a distance of 3 and raises the count.
    if (s < lastSequence_) ++sequenceWraps_;
    if (t < lastSendTime_) ++sendWraps_;
    lastSequence_ = s;
    lastSendTime_ = t;
  } else if (d > 4294967195u) {
    return false;  // 1 to 100 behind: old
  } else if (s == restartCandidate_) {
    kRestart.Log(talker_.Slot());
    ResetState(false);
    // Reset rebuilt the pool; this slot is in flight and keeps its packet.
    for (int32_t i = 0; i < freeSlots_.count; ++i) {
      if (ArrayAt<Slot*>(freeSlots_, i) == slot) {
        freeSlots_.RemoveAt(i, 1, PointerWord);
        break;
      }
    }
    lastSequence_ = s;
    lastSendTime_ = t;
  } else {
    restartCandidate_ = s + 1;
  }
  slot->sequence = static_cast<int64_t>(sequenceWraps_) * 4294967296LL + s;
  slot->sendTime = static_cast<int64_t>(sendWraps_) * 4294967296LL + t;
  return true;
}

// Takes over the slot. The list stays strictly ascending, so of two packets with the same sequence
// the one already there is kept. Adding 7 to 5, 6, 8 ends the search at index 2, in front of the
// 8.
void VoiceReceiveStream::InsertOrdered(Slot* slot) {
  int32_t lo = 0;
  int32_t hi = ordered_.count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (ArrayAt<Slot*>(ordered_, mid)->sequence < slot->sequence) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < ordered_.count && ArrayAt<Slot*>(ordered_, lo)->sequence == slot->sequence) {
    FreeSlot(slot);  // a duplicate
    return;
  }
  ordered_.InsertAt(lo, 1, &slot, PointerWord);
}

void VoiceReceiveStream::Ingest(int64_t now) {
  // Schedule found a gap in an earlier tick and left later packets waiting. The first of them
  // becomes the new base and keeps the play time it already had.
  if (running_ == 0 && ordered_.count > 0) {
    baseSequence_ = ArrayAt<Slot*>(ordered_, 0)->sequence;
    baseTime_ = ArrayAt<Slot*>(ordered_, 0)->playTime;
    kBase.Log(talker_.id, baseSequence_, baseTime_);
  }
  const int32_t slotBytes = frameBytes_ + VoicePacketHeaderBytes;
  // The count limits the ordered list to MaxOrdered entries and bounds the work per tick, since
  // skipped and rejected packets use it up too.
  for (int32_t n = MaxOrdered - ordered_.count; n > 0; --n) {
    const int32_t length = packets_.PeekPacketLength();
    if (length < VoicePacketHeaderBytes || packets_.UsedSpace() < length) break;
    if (length > slotBytes) {
      packets_.Discard(length);  // larger than any frame of ours: skipped
      continue;
    }
    Slot* slot = TakeSlot();
    // The packet has not been read yet, so it stays queued for a later tick.
    if (slot == nullptr) break;
    packets_.ReadPacket(slot->data, slotBytes);
    bool reject = !ParseHeader(slot);
    // Late: its play-out time has already passed in the running schedule.
    if (!reject && running_ != 0 && slot->sequence < baseSequence_ + (now - baseTime_) / frameMs_) reject = true;
    if (reject) {
      FreeSlot(slot);
      ++jitter_.rejectedRun;
      continue;
    }
    slot->receiveTime = Extend(VoicePacketHeader::Read(slot->data).receiveTime, &receiveWraps_, &lastReceiveTime_);
    jitter_.Update(slot->sendTime, slot->receiveTime);
    // The unset base is the largest 64-bit value, so the first packet of a spurt always lands
    // here. A lower sequence in the same pass moves the base again. The jitter update above comes
    // first so that the play-out time includes this packet.
    if (running_ == 0 && slot->sequence < baseSequence_) {
      baseSequence_ = slot->sequence;
      baseTime_ = PlayoutTime(now);
      kBase.Log(talker_.id, baseSequence_, baseTime_);
    }
    jitter_.rejectedRun = 0;
    InsertOrdered(slot);
  }
  if (ordered_.count > 0) running_ = 1;
  // Recomputed for the whole list because the base may just have moved: sequence 103 with base 100
  // at 2000 plays at 2060.
  for (int32_t i = 0; i < ordered_.count; ++i) {
    Slot* slot = ArrayAt<Slot*>(ordered_, i);
    slot->playTime = (slot->sequence - baseSequence_) * frameMs_ + baseTime_;
  }
}

void VoiceReceiveStream::Schedule(int64_t now) {
  // Nothing is waiting: the spurt is over, and the next packet gets a fresh play-out time.
  if (ordered_.count == 0) {
    running_ = 0;
    baseSequence_ = UnsetSequence;
    return;
  }
  int64_t c = ArrayAt<Slot*>(ordered_, 0)->playTime;
  int32_t i = 0;
  int64_t concealed = 0;
  // Walks frame by frame up to now. Play times lie whole frames apart, so an exact match is enough
  // to tell a packet from a gap: with packets at 2000 and 2040 and now at 2040, the frame at 2020
  // is concealed.
  while (c <= now) {
    Slot* slot;
    if (i < ordered_.count && ArrayAt<Slot*>(ordered_, i)->playTime == c) {
      slot = ArrayAt<Slot*>(ordered_, i);
      if (slot->sequence > maxSequence_) maxSequence_ = slot->sequence;
      ++i;
    } else {
      // A missing frame; at most a play list's worth per tick.
      if (concealed >= maxPlay_) break;
      slot = TakeSlot();
      if (slot == nullptr) break;
      slot->missing = true;
      slot->playTime = c;
      kMissing.Log(talker_.id);
      ++concealed;
      // A gap ends the running schedule, so the next Ingest takes a new base from the packets
      // still waiting, or from the next one to arrive.
      running_ = 0;
      baseSequence_ = UnsetSequence;
      maxSequence_ = -1;
    }
    if (playList_.count < maxPlay_) {
      playList_.Grow(PointerWord, &slot);
    } else {
      kPlayListFull.Log(talker_.id, slot->sequence);
      FreeSlot(slot);
    }
    c += frameMs_;
  }
  // These slots now belong to the play list or the pool; only their pointers are removed.
  ordered_.RemoveAt(0, i, PointerWord);
}

// Replaces the packet in the slot with its samples. The length is read from the packet's own
// bytes, so it means something only before decoding, hence the early return. A packet with nothing
// behind its header is concealed like a missing one.
bool VoiceReceiveStream::DecodeSlot(Slot* slot) {
  if (slot->decoded) return true;
  bool ok;
  const int32_t length = slot->missing ? 0 : VoicePacketLength(slot->data);
  if (slot->missing || length <= VoicePacketHeaderBytes) {
    if (!slot->missing) kEmptyPacket.Log(talker_.id);
    ++framesConcealed_;
    ok = decoder_->Decode(nullptr, 0, slot->data, frameBytes_) >= 0;
  } else {
    if (length > VoicePacketMaxBytes || length > frameBytes_ + VoicePacketHeaderBytes) return false;
    // The samples are written over the packet, so the decoder must read from a copy.
    std::memcpy(scratch_, slot->data, static_cast<size_t>(length));
    ++framesDecoded_;
    ok = decoder_->Decode(scratch_ + VoicePacketHeaderBytes, length - VoicePacketHeaderBytes, slot->data,
                          frameBytes_) >= 0;
  }
  slot->decoded = ok;
  return ok;
}

void VoiceReceiveStream::Feed() {
  if (playList_.count > 0 && !output_->IsPlaying()) output_->Start();
  // Asked after Start, because starting writes the pre-fill silence. Only whole frames count: 1500
  // free bytes hold two frames of 640.
  const int32_t room = frameBytes_ > 0 ? output_->FreeBytes() / frameBytes_ : 0;
  const int32_t n = playList_.count < room ? playList_.count : room;
  int32_t consumed = 0;
  for (; consumed < n; ++consumed) {
    Slot* slot = ArrayAt<Slot*>(playList_, consumed);
    if (!DecodeSlot(slot)) {
      kDecodeFailed.Log(talker_.id);
      // Still counts as consumed, so a frame that cannot be decoded is dropped and does not block
      // those behind it.
      continue;
    }
    if (!output_->Write(slot->data, frameBytes_)) break;
  }
  for (int32_t k = 0; k < consumed; ++k) FreeSlot(ArrayAt<Slot*>(playList_, k));
  playList_.RemoveAt(0, consumed, PointerWord);
}

}  // namespace engine
