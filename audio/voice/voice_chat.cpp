/*
 * Moves voice both ways through one chat object. On the way out, CapturePump reads a block from
 * the capture source, passes it through the activity gate or the push-to-talk test, and has the
 * send pipeline encode it into packets that TakePackets copies out. On the way in, ReceivePackets
 * sorts packets into one stream per talker, and TickStreams advances those streams. Each direction
 * works under its own lock. Device hooks close and reopen the outputs of the current chat, while
 * talker and talking changes go to the native observers first and then to script events.
 */
#include "audio/voice/voice_chat.h"

#include <cstring>

#include "audio/voice/voice_blocks.h"
#include "audio/voice/voice_script_classes.h"
#include "audio/voice/voice_settings.h"
#include "script/shared/log_emitters.h"
#include "engine/atomics.h"
#include "engine/time.h"
#include "engine/script/values/script_object.h"
#include "platform/audio/audio_event_system.h"

namespace engine {

namespace {

// Element word for captureBuffer_, whose count is then a number of bytes.
constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();

constexpr TypedLogSite<uint32_t, int32_t> kQueueFull(5, "voice",
                                                     "packet dropped, queue of talker {} full: {} bytes");
constexpr TypedLogSite<uint32_t, uint32_t> kNoStream(5, "voice",
                                                     "packet dropped, no stream for talker {} {}");

// Holds no reference. When the newest chat dies this becomes null, even if an older chat still
// lives.
VoiceChat* g_current = nullptr;

// Asked for anew at each use, since the system may be absent or replaced during a chat's life;
// callers test for null.
platform::AudioEventSystem* EventSystem() { return platform::GetAudioEventSystem(); }

}  // namespace

VoiceChat* GetCurrentVoiceChat() { return g_current; }

VoiceChat::VoiceChat(int32_t sampleRate, int32_t channels) : sampleRate_(sampleRate), channels_(channels) {
  streamLock_.Init();
  sendLock_.Init();
  g_current = this;
  if (platform::AudioEventSystem* events = EventSystem()) {
    // The hooks act on whichever chat is current when the device changes.
    hookSystem_ = events;
    // The hooks capture nothing and look the chat up when they run, so they hold no pointer to a
    // chat that may be gone. Kind 0 closes the outputs before observers hear false; kind 1 reopens
    // them before observers hear true.
    deviceHooks_[0] = events->AddDeviceHook(0, [](int32_t) {
      if (VoiceChat* chat = GetCurrentVoiceChat()) {
        chat->CloseOutputs();
        if (chat->events_.deviceChanged) chat->events_.deviceChanged(false);
      }
    });
    deviceHooks_[1] = events->AddDeviceHook(1, [](int32_t) {
      if (VoiceChat* chat = GetCurrentVoiceChat()) {
        chat->ReopenOutputs();
        if (chat->events_.deviceChanged) chat->events_.deviceChanged(true);
      }
    });
    voiceGroup_ = events->OpenVoiceGroup(VoiceGroupName);
    // The flag travels in the low byte of the event's value.
    deviceHooks_[2] = events->AddDeviceHook(2, [](int32_t value) {
      if (VoiceChat* chat = GetCurrentVoiceChat()) {
        const bool flag = (value & 0xff) != 0;
        if (chat->events_.deviceChanged) chat->events_.deviceChanged(flag);
        RaiseVoiceChatFlagEvent(chat, VoiceChatEvent::DeviceFlag, flag);
      }
    });
  }
  pipeline_ = new VoiceSendPipeline(sampleRate, channels);
  captureSource_ = new VoiceCaptureSource;
  gate_ = new VoiceActivityGate;
  gate_->Init(sampleRate, channels);
}

VoiceChat::~VoiceChat() {
  // A chat's hooks go with it, so the device lists never fill with the
  // hooks of chats long gone (later chats would hear no device change).
  if (hookSystem_ != nullptr && hookSystem_ == EventSystem()) {
    // Keys mean something only to the system that gave them out, hence the test that the present
    // system is still the one hooked.
    for (int32_t key : deviceHooks_) hookSystem_->RemoveDeviceHook(key);
  }
  if (EventSystem() != nullptr) EventSystem()->CloseVoiceGroup(voiceGroup_);
  // Only this chat's own pointer is cleared: a newer chat stays current.
  if (g_current == this) g_current = nullptr;
  // Cap warnings still counted are said before the chat's streams go.
  VoiceJitterEstimator::FlushCapWarnings();
  VoiceCounted::Release(gate_);
  VoiceCounted::Release(captureSource_);
  captureBuffer_.Free();
  gateOutput_.Free();
  // Gives up the table's own reference; a stream with other holders outlives this loop.
  for (VoiceReceiveStream*& stream : streams_) {
    VoiceCounted::Release(stream);
    stream = nullptr;
  }
  VoiceCounted::Release(pipeline_);
  streamLock_.Destroy();
  sendLock_.Destroy();
  scriptObject_.Release();
}

// A null or destroyed object leaves an existing link as it was.
void VoiceChat::AttachScriptSelf(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return;
  scriptObject_.Assign(object, object->WeakBlockSlot());
}

void VoiceChat::AddRef() { AtomicIncrement(&count_); }

// The count starts at 1 for the creator, so a chat nobody else referenced is deleted by the
// creator's one release.
void VoiceChat::Release(VoiceChat* chat) {
  if (chat != nullptr && AtomicDecrement(&chat->count_) <= 0) delete chat;
}

// The lock keeps CapturePump from reading a source while it is being released. The new source gets
// no extra reference: the caller's passes to the chat. With null, CapturePump reads nothing.
void VoiceChat::SetCaptureSource(VoiceCaptureSource* source) {
  MutexLock hold(sendLock_);
  VoiceCounted::Release(captureSource_);
  captureSource_ = source;
}

// Flushes the streams and the capture source and resets the pipeline before `active_` lets Update
// and FrameTick run. The inner block ends the stream lock before the send lock is taken, so the
// two are not held together.
void VoiceChat::Start() {
  {
    MutexLock hold(streamLock_);
    for (VoiceReceiveStream* stream : streams_) {
      if (stream != nullptr) stream->Flush();
    }
  }
  MutexLock hold(sendLock_);
  if (captureSource_ != nullptr) captureSource_->Flush();
  pipeline_->Reset();
  active_ = 1;
}

// The clock is read for a `now` of 0 only; NoteLook reads it again itself, because ReceivePackets
// compares that tick with the real clock and not with a time chosen by the caller.
void VoiceChat::TickStreams(uint32_t now) {
  if (now == 0) now = GetTickMilliseconds();
  MutexLock hold(streamLock_);
  for (VoiceReceiveStream* stream : streams_) {
    if (stream != nullptr) stream->Tick(now);
  }
  NoteLook();
}

void VoiceChat::Update(uint32_t now) {
  if (active_ == 0) return;
  CapturePump();
  TickStreams(now);
}

// Plays remote talkers without touching capture, and does so even when the chat is not active.
void VoiceChat::UpdateStreams(uint32_t now) { TickStreams(now); }

// Both callers hold streamLock_, as does the reader in ReceivePackets, so the relaxed stores need
// no ordering of their own.
void VoiceChat::NoteLook() {
  lookedAt_.store(GetTickMilliseconds(), std::memory_order_relaxed);
  looked_.store(true, std::memory_order_relaxed);
}

void VoiceChat::FrameTick() {
  VoiceChat* chat = g_current;
  if (chat == nullptr || chat->active_ == 0) return;
  const uint32_t now = GetTickMilliseconds();
  chat->CapturePump();
  // A tick count of exactly 0 is passed as 1, as TickStreams takes 0 to mean that no time was
  // given.
  chat->TickStreams(now != 0 ? now : 1);
}

void VoiceChat::CapturePump() {
  MutexLock hold(sendLock_);
  const int32_t frames = GetVoiceSettings().captureFrames.Value();
  // Bytes of 16-bit PCM in `captureFrames` frames of 20 ms. At 48,000 Hz, mono, with 3 frames: 960
  // * 1 * 3 * 2 = 5,760. The product is 64-bit so that a large setting cannot wrap; a size of 0 or
  // above the ring's capacity leaves the buffer as it was.
  const int64_t size = static_cast<int64_t>(sampleRate_ / 50) * channels_ * (frames > 0 ? frames : 0) * 2;
  if (size > 0 && size <= VoiceRing128K::Capacity) captureBuffer_.Resize(static_cast<int32_t>(size), ByteWord);
  const int32_t n = captureSource_ != nullptr && captureBuffer_.count > 0
                        ? captureSource_->Read(static_cast<uint8_t*>(captureBuffer_.items), captureBuffer_.count)
                        : 0;
  if (n > 0) {
    const auto* pcm = static_cast<const uint8_t*>(captureBuffer_.items);
    // Voice activation takes precedence: `transmitting_` is not looked at while it is on.
    if (voiceActivation_ != 0) {
      gate_->Push(pcm, n);
      const bool t = gate_->IsTalking();
      // Observers hear changes only, not every block: talking, talking, silent raises one true and
      // one false.
      if (t != (talking_ != 0)) {
        talking_ = t ? 1 : 0;
        if (events_.talkingChanged) events_.talkingChanged(t);
        RaiseVoiceChatFlagEvent(this, VoiceChatEvent::TalkingChanged, t);
      }
      // The gate decides which audio goes on, so its output is sent and not the block just read;
      // it may be empty.
      gate_->TakeOutput(&gateOutput_);
      if (gateOutput_.count > 0 && !PushPcm(static_cast<const uint8_t*>(gateOutput_.items), gateOutput_.count)) {
        ++droppedBlocks_;
      }
    } else if (transmitting_ != 0) {
      if (!PushPcm(pcm, n)) ++droppedBlocks_;
    } else {
      ++droppedBlocks_;  // push-to-talk released: read and dropped
    }
  }
  // Runs even when nothing was read, so PCM that came in through PushPcm from elsewhere is encoded
  // as well.
  pipeline_->EncodePending();
}

bool VoiceChat::PushPcm(const uint8_t* pcm, int32_t bytes) {
  // CapturePump calls this with the lock already held, which works because the mutex is recursive.
  MutexLock hold(sendLock_);
  return pipeline_->PushPcm(pcm, bytes);
}

bool VoiceChat::HasOutgoing() {
  MutexLock hold(sendLock_);
  return pipeline_->Packets().PeekPacketLength() > 0;
}

int32_t VoiceChat::TakePackets(uint8_t* buffer, int32_t size) {
  MutexLock hold(sendLock_);
  int32_t taken = 0;
  for (;;) {
    const int32_t length = pipeline_->Packets().PeekPacketLength();
    // Packets leave whole and in order. With 1,000 bytes of room and three packets of 400, two are
    // taken, 800 is returned and the third stays queued for the next call. A length below the
    // header size, as from an empty queue, ends the loop too.
    if (length < VoicePacketHeaderBytes || length > size - taken) break;
    if (!pipeline_->Packets().ReadPacket(buffer + taken, size - taken)) break;
    SetVoicePacketSendTime(buffer + taken, GetTickMilliseconds());
    taken += length;
  }
  return taken;
}

// Clients use slots 0 to 31 by the low five bits of the id, so ids 5 and 37 share slot 5. Plain
// ids follow from 32: id 3 gives 35, id 127 gives 159, and id 128 is refused with -1.
int32_t VoiceChat::StreamIndex(const TalkerRef& talker) const {
  if (talker.isClient != 0) return static_cast<int32_t>(talker.id & 0x1f);
  if (talker.id < static_cast<uint32_t>(PlainStreamIds)) return ClientStreamSlots + static_cast<int32_t>(talker.id);
  return -1;
}

VoiceReceiveStream* VoiceChat::CreateStream(const TalkerRef& talker) {
  auto* stream = new VoiceReceiveStream(talker, sampleRate_, channels_, voiceGroup_);
  // The callbacks point back to this chat and look up its observers when they run, so observers
  // set after the stream was made are heard too.
  stream->AddStartedCallback([this](const TalkerRef& t) {
    if (events_.talkerStarted) events_.talkerStarted(t);
    RaiseVoiceChatTalkerEvent(this, VoiceChatEvent::TalkerStarted, t);
  });
  stream->AddStoppedCallback([this](const TalkerRef& t) {
    if (events_.talkerStopped) events_.talkerStopped(t);
    RaiseVoiceChatTalkerEvent(this, VoiceChatEvent::TalkerStopped, t);
  });
  return stream;
}

// The table keeps the reference a stream is born with, and the caller gets one more, which it must
// release.
VoiceReceiveStream* VoiceChat::FindOrCreateStream(const TalkerRef& talker) {
  const int32_t index = StreamIndex(talker);
  if (index < 0) return nullptr;
  MutexLock hold(streamLock_);
  VoiceReceiveStream*& stream = streams_[index];
  if (stream == nullptr) {
    stream = CreateStream(talker);
  } else if (!(stream->Talker() == talker)) {
    // A new connection in the slot: its talker takes the stream over.
    stream->SetTalker(talker);
    // Flushed and reset so that the new talker does not inherit the queue or timing of the one
    // before.
    stream->Flush();
    stream->Reset();
  }
  stream->AddRef();
  return stream;
}

void VoiceChat::ReceivePackets(const uint8_t* bytes, int32_t count, const TalkerRef* talkers, int32_t talkerCount) {
  if (bytes == nullptr || count <= 0 || talkers == nullptr) return;
  MutexLock hold(streamLock_);
  // Every packet of the call is handed over now; it reached this chat
  // after the chat last looked (its last stream tick or hand-over).
  const uint32_t now = GetTickMilliseconds();
  // Before the first look there is no earlier tick, so the window shrinks to `now` alone.
  // Otherwise, with a look at 1,000 and this call at 1,016, the packets came in somewhere between
  // the two.
  const uint32_t lookedAt = looked_.load(std::memory_order_relaxed) ? lookedAt_.load(std::memory_order_relaxed) : now;
  WalkVoicePackets(bytes, count, [&](const uint8_t* packet, int32_t length, int32_t i) {
    // The length test also keeps the copy below within `packet_`. Returning skips this packet
    // only; the index still counts it, so later packets keep their own talkers.
    if (i >= talkerCount || length > VoicePacketMaxBytes) return;  // no talker named: dropped
    VoiceReceiveStream* stream = FindOrCreateStream(talkers[i]);
    if (stream == nullptr) {
      kNoStream.Log(talkers[i].isClient, talkers[i].id);
      return;
    }
    // Copied because the input is const and the receive time is written into the header. `packet_`
    // is shared by all calls and guarded by the stream lock.
    std::memcpy(packet_, packet, static_cast<size_t>(length));
    const uint32_t sent = VoicePacketHeader::Read(packet_).sendTime;
    SetVoicePacketReceiveTime(packet_, stream->ArrivalTime(sent, lookedAt, now));
    if (!stream->PushPacket(packet_)) kQueueFull.Log(talkers[i].Slot(), length);
    VoiceCounted::Release(stream);
  });
  // Noted after the walk, so the whole call is measured against the look before it.
  NoteLook();
}

int32_t VoiceChat::StreamCount() const {
  MutexLock hold(streamLock_);
  int32_t n = 0;
  for (VoiceReceiveStream* stream : streams_) n += stream != nullptr ? 1 : 0;
  return n;
}

// Takes no lock and adds no reference: the caller holds StreamLock() for as long as it uses the
// pointer.
VoiceReceiveStream* VoiceChat::StreamAt(int32_t index) const {
  return index >= 0 && index < MaxStreams ? streams_[index] : nullptr;
}

void VoiceChat::CloseOutputs() {
  platform::AudioEventSystem* events = EventSystem();
  {
    MutexLock hold(streamLock_);
    for (VoiceReceiveStream* stream : streams_) {
      if (stream == nullptr) continue;
      if (events != nullptr) events->CloseVoiceStream(stream->Output()->Handle());
      // Dropped with or without a system to close it in: a handle kept past
      // a change of event system would name another system's stream.
      stream->Output()->SetHandle(-1);
      stream->Reset();
    }
  }
  if (events != nullptr) events->CloseVoiceGroup(voiceGroup_);
}

void VoiceChat::ReopenOutputs() {
  platform::AudioEventSystem* events = EventSystem();
  if (events != nullptr) {
    // The group comes first, as each stream is opened in it.
    voiceGroup_ = events->OpenVoiceGroup(VoiceGroupName);
    MutexLock hold(streamLock_);
    for (VoiceReceiveStream* stream : streams_) {
      if (stream != nullptr) stream->Output()->SetHandle(events->OpenVoiceStream(voiceGroup_));
    }
  }
  {
    MutexLock hold(sendLock_);
    gate_->Reset();
  }
  // Under voice activation no BeginTransmit would start capture again, so it is restarted here.
  if (voiceActivation_ != 0 && events != nullptr) events->StartCapture();
}

// Without an event system the call changes nothing, not even the flag. Under voice activation
// capture already runs, so only the flag is set.
void VoiceChat::BeginTransmit() {
  platform::AudioEventSystem* events = EventSystem();
  if (events == nullptr) return;
  transmitting_ = 1;
  if (voiceActivation_ == 0) events->StartCapture();
}

void VoiceChat::EndTransmit() {
  platform::AudioEventSystem* events = EventSystem();
  if (events == nullptr) return;
  // Capture goes on under voice activation, since the gate needs to hear the microphone.
  if (voiceActivation_ == 0) events->StopCapture();
  transmitting_ = 0;
}

void VoiceChat::SetVoiceActivation(bool on) {
  platform::AudioEventSystem* events = EventSystem();
  if (events == nullptr) return;
  voiceActivation_ = on ? 1 : 0;
  {
    MutexLock hold(sendLock_);
    gate_->Reset();
  }
  if (on) {
    events->StartCapture();
  } else if (transmitting_ == 0) {
    events->StopCapture();
  }
}

void VoiceChat::SetTalkerPaused(const TalkerRef& talker, bool paused) {
  // A talker not heard before gets its stream here, so it can be paused ahead of its first packet.
  VoiceReceiveStream* stream = FindOrCreateStream(talker);
  if (stream == nullptr) return;
  if (EventSystem() != nullptr) EventSystem()->SetStreamPaused(stream->Output()->Handle(), paused);
  VoiceCounted::Release(stream);
}

void VoiceChat::SetVoiceVolume(float value) {
  if (EventSystem() != nullptr) EventSystem()->SetGroupVolume(voiceGroup_, value);
}

float VoiceChat::GetVoiceLevel() const { return EventSystem() != nullptr ? EventSystem()->GetGroupLevel(voiceGroup_) : 0.0f; }

bool VoiceChat::QueryVoiceStatus() const { return EventSystem() != nullptr && EventSystem()->QueryVoiceStatus(); }

bool VoiceChat::QueryVoiceValue(std::string_view text) const {
  return EventSystem() != nullptr && EventSystem()->QueryVoiceValue(text);
}

}  // namespace engine
