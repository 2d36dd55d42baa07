#include "net/transport/reliable_channel.h"

#include <algorithm>
#include <cstring>

#include "engine/hash.h"
#include "engine/memory.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/rate_meter.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "script/bitstream/bit_packer.h"

namespace engine {

namespace {

constexpr FieldKey Key(const char* name) { return FieldKey::Make(NameHash(name), -1, 3); }
const FieldKey kHasKey = Key("fragments.has");
const FieldKey kStepKey = Key("fragments.step");
const FieldKey kNearKey = Key("fragments.near");
const FieldKey kSeqKey = Key("fragments.sequence");
const FieldKey kLastKey = Key("fragments.last");
const FieldKey kLenKey = Key("fragments.length");
const FieldKey kDataKey = Key("fragments.data");

constexpr int32_t kSendFragmentOverhead = 40;
constexpr int32_t kReceiveFragmentOverhead = 24;
// Pacing: rates are bits per second, send times milliseconds.
constexpr float kPaceTimeScale = 1000.0f;
constexpr int32_t kPaceCreditMs = 250;
constexpr int32_t kCongestedUpper = kReliableSendCapacity * 3 / 4;
constexpr int32_t kCongestedLower = kReliableSendCapacity / 2;
// At most one window warning per channel in this many milliseconds.
constexpr int32_t kCongestedLogIntervalMs = 1000;

BitStreamMessage kWriteFieldFailed{"fragment section: field not written", -1};
BitStreamMessage kWriteCloseFailed{"fragment section: closing code not written", -1};
BitStreamMessage kReadHasFailed{"fragment section: presence bit not read", -1};
BitStreamMessage kReadCodeFailed{"fragment section: sequence code not read", -1};
BitStreamMessage kReadFieldFailed{"fragment section: fragment field not read", -1};
BitStreamMessage kReadLengthRange{"fragment section: last fragment longer than a fragment", -1};

const NetLogSite kTooLarge{6, kNetChannelCategory, "message of {} bytes refused: the limit is {}"};
const NetLogSite kSendTrace{1, kNetChannelCategory, "message {} ({}) of {} bytes"};
const NetLogSite kWindowFull{4, kNetChannelCategory, "{}: send window full ({}), message of {} bytes, {} bits, {} queued"};
const NetLogSite kFragmentQueued{2, kNetChannelCategory, "{}: fragment {} of {} bits, {} bytes"};
const NetLogSite kCongestedOn{
    4, kNetChannelCategory, "window past {}: {} {} holds {} of {} at pace {} (crossings since the last such line: {})"};
const NetLogSite kCongestedOff{3, kNetChannelCategory, "{}: send window back below {}"};
const NetLogSite kMessageQueued{2, kNetChannelCategory, "{}: {} of {} bytes as {} bits in {} fragments"};
const NetLogSite kFirstMessage{1, kNetChannelCategory, "first message {} ({}) of {} bytes"};
const NetLogSite kFirstMissing{5, kNetChannelCategory, "{}: first message without a reserved fragment"};
const NetLogSite kFirstTooBig{5, kNetChannelCategory, "{}: first message of {} bits does not fit its fragment"};
const NetLogSite kResetLog{2, kNetChannelCategory, "{}: channel reset"};
const NetLogSite kResetReceiveLog{2, kNetChannelCategory, "{}: receive side reset"};
const NetLogSite kFragmentSize{2, kNetChannelCategory, "fragment size {} requested, {} applied, {} bits per fragment"};
const NetLogSite kCounterFull{5, kNetChannelCategory, "{}: no free counter slot for type {} key {}"};
const NetLogSite kWriteTrace{1, kNetChannelCategory, "packet {} carries message {}"};
const NetLogSite kFragmentWritten{2, kNetChannelCategory, "{}: fragment {} written, {} bits, {} bytes"};
const NetLogSite kNotEstablished{2, kNetChannelCategory, "{}: fragment {} before the channel was established"};
const NetLogSite kNotEstablishedIssue{5, kNetIssueCategory, "{}: first fragment was not 1"};
const NetLogSite kNoPrevious{4, kNetChannelCategory, "{}: relative fragment code without a first fragment"};
const NetLogSite kNoPreviousGap{5, kNetChannelCategory, "{}: gap code without a first fragment"};
const NetLogSite kOldFragment{2, kNetChannelCategory, "{}: old or repeated fragment {}"};
const NetLogSite kNoPlace{2, kNetChannelCategory, "{}: no place for fragment {} (count {} base {} newest {})"};
const NetLogSite kDuplicate{2, kNetChannelCategory, "{}: duplicate fragment {}"};
const NetLogSite kStored{2, kNetChannelCategory, "{}: fragment {} stored"};
const NetLogSite kReleased{2, kNetChannelCategory, "{}: fragment {} acknowledged, {} bits, {} bytes"};
const NetLogSite kJoinedTooLarge{5, kNetChannelCategory, "{}: joined message exceeds {} bytes"};
const NetLogSite kReassembled{2, kNetChannelCategory, "{}: {} of {} bytes from {} bits in {} fragments"};
const NetLogSite kUnreadable{4, kNetChannelCategory, "{}: message {} ({}) from {} fragments of {} bytes unreadable"};
const NetLogSite kPopReceive{2, kNetChannelCategory, "{}: receive fragment {} ({} bits, {} bytes) released"};

uint32_t LengthBitsFor(int32_t fragmentBits) {
  uint32_t n = 0;
  while ((1u << n) < static_cast<uint32_t>(fragmentBits)) ++n;
  return n;
}

}  // namespace

int32_t ExpandFragmentSequence(int32_t value, int32_t base) {
  int32_t d = (value & 0xfff) - (base & 0xfff);
  if (d > 2048) d -= 4096;
  else if (d <= -2048) d += 4096;
  return base + d;
}

int32_t ReliableChannel::ContiguousReceived() const {
  // Fragments stay received until they are popped, and only received ones
  // from the head are popped: the run only grows between window resets, so
  // it goes on from where it was last found instead of from the head.
  int32_t n = contiguousReceived_;
  if (n < receiveWindow_.LastReleased()) n = receiveWindow_.LastReleased();
  while (n < receiveWindow_.Newest()) {
    const int32_t index = receiveWindow_.IndexOf(n + 1);
    const ReceiveFragment* f = index < 0 ? nullptr : receiveSlots_[index];
    if (!f || f->sequence != n + 1 || !(f->flags & 1)) break;
    ++n;
  }
  contiguousReceived_ = n;
  return n;
}

void FragmentCounters::Clear() {
  skipFirst = 0;
  for (auto& type : slots)
    for (auto& s : type) s = Slot{0, 0};
}

ReliableChannel::ReliableChannel()
    : staging_(static_cast<uint8_t*>(EngineAlloc(kMaxMessageBytes))),
      receiveBuffer_(static_cast<uint8_t*>(EngineAlloc(kMaxMessageBytes))) {
  // Without its buffers the channel is refused by the transport's start.
  // The staging buffer is cleared because a written message's last byte
  // keeps the bits above its end; the receive buffer is not, since a
  // message is read only from the bytes just joined into it.
  if (staging_ != nullptr) std::memset(staging_, 0, kMaxMessageBytes);
  sendWindow_.Reset(true, 0);
  receiveWindow_.Reset(true, 0);
}

ReliableChannel::~ReliableChannel() {
  while (sendHead_) PopSendFragment();
  while (receiveHead_) PopReceiveFragment();
  freeSend_.Clear();
  freeReceive_.Clear();
  EngineFree(staging_);
  EngineFree(receiveBuffer_);
}

const char* ReliableChannel::Address() const { return owner_ ? owner_->address.CStr() : ""; }

const char* ReliableChannel::TypeName(int32_t type) const { return types_ ? types_->GetName(type) : ""; }

void ReliableChannel::Attach(ChannelOwner* owner, const MessageTypeTable* types) {
  attached_ = true;
  owner_ = owner;
  types_ = types;
  Reset();
  SetFragmentSize(ConfiguredTagMode(), kMaxFragmentBytes);
}

uint8_t* ReliableChannel::Detach() {
  Reset();
  freeSend_.Clear();
  freeReceive_.Clear();
  attached_ = false;
  owner_ = nullptr;
  return staging_;
}

uint8_t* ReliableChannel::Reset() {
  kResetLog(Address());
  if (attached_) {
    while (sendHead_) {
      if (counters_.skipFirst) counters_.skipFirst = 0;
      else UncountFragment(sendHead_);
      PopSendFragment();
    }
    while (receiveHead_) PopReceiveFragment();
  }
  failed_ = firstReserved_ = hasSent_ = established_ = false;
  settledPrefix_ = nullptr;
  receivedLasts_ = 0;
  pendingCount_ = 0;
  sendFragments_ = inFlightFragments_ = 0;
  for (PacketFragments& p : packetFragments_) p = PacketFragments{};
  for (SendFragment*& slot : sendSlots_) slot = nullptr;
  maxSends_ = 1;
  sendWindow_.Reset(true, 0);
  receiveWindow_.Reset(true, 0);
  contiguousReceived_ = 0;
  sendQueueBytes_ = receiveQueueBytes_ = 0;
  congested_ = false;
  counters_.Clear();
  return staging_;
}

void ReliableChannel::ResetReceive() {
  kResetReceiveLog(Address());
  while (receiveHead_) PopReceiveFragment();
  receiveWindow_.Reset(true, 0);
  contiguousReceived_ = 0;
  receivedLasts_ = 0;
}

void ReliableChannel::Establish() {
  if (established_) return;
  ResetReceive();
  established_ = true;
}

void ReliableChannel::SetFragmentSize(uint8_t tagMode, int32_t bytes) {
  fragmentBytes_ = bytes < 1 ? 1 : (bytes > kMaxFragmentBytes ? kMaxFragmentBytes : bytes);
  RecomputeFragmentBits();
  kFragmentSize(bytes, fragmentBytes_, RequiredBits(tagMode));
}

void ReliableChannel::RecomputeFragmentBits() {
  fragmentBits_ = fragmentBytes_ * 8;
  lengthBits_ = LengthBitsFor(fragmentBits_);
  for (int32_t& bits : requiredBits_) bits = -1;
}

void* ReliableChannel::TakeBlock(FreeBlocks* pool, size_t size) {
  FreeBlock* b = pool->head;
  if (!b) return EngineAllocSecondary(size);
  pool->head = b->next;
  pool->count -= 1;
  return b;
}

void ReliableChannel::GiveBlock(FreeBlocks* pool, void* block) {
  if (pool->count >= kPooledFragments) {
    EngineFree(block);
    return;
  }
  FreeBlock* b = static_cast<FreeBlock*>(block);
  b->next = pool->head;
  pool->head = b;
  pool->count += 1;
}

void ReliableChannel::FreeBlocks::Clear() {
  while (head) {
    FreeBlock* b = head;
    head = b->next;
    EngineFree(b);
  }
  count = 0;
}

SendFragment* ReliableChannel::AppendSendFragment(int32_t bytes) {
  // Every block has room for the largest fragment, so released ones serve any later fragment.
  if (bytes > kMaxFragmentBytes) return nullptr;
  void* block = TakeBlock(&freeSend_, sizeof(SendFragment) + kMaxFragmentBytes);
  if (!block) return nullptr;
  SendFragment* f = static_cast<SendFragment*>(block);
  std::memset(f, 0, sizeof(SendFragment));
  f->byteCount = static_cast<uint8_t>(bytes);
  sendQueueBytes_ += kSendFragmentOverhead + bytes;
  ++sendFragments_;
  if (sendTail_) sendTail_->next = f;
  else sendHead_ = f;
  sendTail_ = f;
  return f;
}

void ReliableChannel::PopSendFragment() {
  SendFragment* f = sendHead_;
  if (!f) return;
  if (settledPrefix_ == f) settledPrefix_ = nullptr;
  if (f->flags & kFragmentPending) --pendingCount_;
  if (f->flags & (kFragmentInFlight0 | kFragmentInFlight1)) --inFlightFragments_;
  --sendFragments_;
  const int32_t slot = sendWindow_.IndexOf(sendWindow_.Oldest());
  if (slot >= 0 && sendSlots_[slot] == f) sendSlots_[slot] = nullptr;
  sendHead_ = f->next;
  if (!sendHead_) sendTail_ = nullptr;
  sendQueueBytes_ -= kSendFragmentOverhead + f->byteCount;
  GiveBlock(&freeSend_, f);
}

inline ReceiveFragment* ReliableChannel::AppendReceiveFragment(int32_t bytes) {
  if (bytes > kMaxFragmentBytes) return nullptr;
  void* block = TakeBlock(&freeReceive_, sizeof(ReceiveFragment) + kMaxFragmentBytes);
  if (!block) return nullptr;
  ReceiveFragment* f = static_cast<ReceiveFragment*>(block);
  // Only the record is cleared: whoever fills the slot writes its payload
  // bytes whole (a fragment read into it clears them first).
  std::memset(f, 0, sizeof(ReceiveFragment));
  receiveQueueBytes_ += kReceiveFragmentOverhead + bytes;
  if (receiveTail_) receiveTail_->next = f;
  else receiveHead_ = f;
  receiveTail_ = f;
  return f;
}

inline void ReliableChannel::PopReceiveFragment() {
  ReceiveFragment* f = receiveHead_;
  if (!f) return;
  if (kPopReceive.Writes()) kPopReceive(Address(), f->sequence, f->bitCount, f->byteCount);
  receiveHead_ = f->next;
  if (!receiveHead_) receiveTail_ = nullptr;
  receiveQueueBytes_ -= kReceiveFragmentOverhead + fragmentBytes_;
  const int32_t slot = receiveWindow_.IndexOf(f->sequence);
  if (slot >= 0 && receiveSlots_[slot] == f) receiveSlots_[slot] = nullptr;
  if (receiveWindow_.Oldest() == f->sequence) receiveWindow_.Release();
  GiveBlock(&freeReceive_, f);
}

int32_t ReliableChannel::CountFragments(uint32_t typeIndex, uint8_t key, int32_t n) {
  if (n <= 0) return -1;
  if (typeIndex >= static_cast<uint32_t>(kMessageTypeCount)) return -1;
  auto& slots = counters_.slots[typeIndex];
  const auto add = [&](int32_t i) {
    slots[i].count = static_cast<int16_t>(slots[i].count + n);
    return i;
  };
  for (int32_t i = 0; i < 4; ++i)
    if (slots[i].key == key && slots[i].count > 0) return add(i);
  for (int32_t i = 0; i < 4; ++i)
    if (slots[i].key == key) return add(i);
  for (int32_t i = 0; i < 4; ++i)
    if (slots[i].count == 0) {
      slots[i] = FragmentCounters::Slot{key, 0};
      return add(i);
    }
  kCounterFull(Address(), typeIndex, key);
  return -1;
}

int32_t ReliableChannel::UncountFragment(const SendFragment* f) {
  if (f->typeIndex >= static_cast<uint32_t>(kMessageTypeCount)) return 4;
  auto& slots = counters_.slots[f->typeIndex];
  for (int32_t i = 0; i < 4; ++i)
    if (slots[i].key == f->key && slots[i].count > 0) return --slots[i].count, i;
  return 4;
}

uint32_t ReliableChannel::CountOutstanding(int32_t typeIndex, uint8_t key) const {
  if (typeIndex < 0 || typeIndex >= kMessageTypeCount) return 0;
  uint32_t sum = 0;
  for (const auto& s : counters_.slots[typeIndex])
    if (s.key == key && s.count > 0) sum += static_cast<uint32_t>(s.count);
  return sum;
}

bool ReliableChannel::NothingOutstanding() const {
  for (const auto& type : counters_.slots)
    for (const auto& s : type)
      if (s.count != 0) return false;
  return true;
}

uint8_t ReliableChannel::ReserveFirstFragment() {
  if (sendWindow_.Full()) return 0;
  SendFragment* f = AppendSendFragment(fragmentBytes_);
  if (!f) return 0;
  sendWindow_.Push();
  sendSlots_[sendWindow_.IndexOf(sendWindow_.Newest())] = f;
  std::memset(f->Payload(), 0, static_cast<size_t>(fragmentBytes_));
  firstReserved_ = true;
  counters_.skipFirst = 1;
  return static_cast<uint8_t>(fragmentBytes_);
}

void ReliableChannel::SendFirstMessage(int32_t typeIndex, MessageBytes* message, uint8_t key) {
  const MessageBytes m = *message;
  *message = MessageBytes{};
  kFirstMessage(NextSequenceId(), TypeName(typeIndex), m.size);
  if (!firstReserved_ || !sendHead_ || !types_) {
    kFirstMissing(Address());
    failed_ = true;
    firstReserved_ = false;
    return;
  }
  firstReserved_ = false;
  BitWriter w;
  w.Init(ConfiguredTagMode());
  BitBufferView view{staging_, kMaxMessageBytes};
  w.AttachBuffer(&view, 0, kStagingBits);
  types_->WriteMessage(&w, typeIndex, m);
  const int32_t bits = w.BitsWritten();
  if (w.errorFlag || bits > fragmentBits_) {
    // The first message must fit its reserved fragment whole.
    kFirstTooBig(Address(), bits);
    failed_ = true;
    if (w.errorFlag) ClearWriterErrorText();
    return;
  }
  SendFragment* f = sendHead_;
  settledPrefix_ = nullptr;  // the reserved fragment becomes pending
  f->typeIndex = static_cast<uint32_t>(typeIndex);
  f->key = key;
  if (f->flags & (kFragmentInFlight0 | kFragmentInFlight1)) --inFlightFragments_;
  if (f->flags & kFragmentPending) --pendingCount_;
  f->flags = kFragmentPending | kFragmentLast;
  ++pendingCount_;
  f->bitCount = static_cast<uint16_t>(bits);
  f->sendCount = 0;
  std::memcpy(f->Payload(), staging_, static_cast<size_t>((bits + 7) / 8));
  kFragmentQueued(Address(), 1, bits, (bits + 7) / 8);
  CountFragments(f->typeIndex, f->key, 1);
  counters_.skipFirst = 0;
}

void ReliableChannel::Send(int32_t messageId, int32_t typeIndex, uint8_t tagMode, MessageBytes* message,
                           uint8_t key) {
  const MessageBytes m = *message;
  *message = MessageBytes{};
  if (m.size > kMaxMessageBytes || m.size < 0) {
    kTooLarge(m.size, kMaxMessageBytes);
    return;
  }
  if (messageId != -2) kSendTrace(messageId, TypeName(typeIndex), m.size);
  if (!types_) return;
  hasSent_ = true;
  BitWriter w;
  w.Init(tagMode);
  BitBufferView view{staging_, kMaxMessageBytes};
  w.AttachBuffer(&view, 0, kStagingBits);
  // An untagged byte body goes into the fragments straight from the
  // caller's bytes: only its header is staged.
  const uint8_t* body = nullptr;
  int32_t total = 0;
  if (types_->WriteHeaderBeforeBytes(&w, typeIndex, m)) {
    body = m.data;
    total = w.BitsWritten() + m.size * 8;
  } else {
    types_->WriteMessage(&w, typeIndex, m);
    total = w.BitsWritten();
  }
  const int32_t staged = (w.BitsWritten() + 7) / 8;
  // The message's bytes from..from + count: the staged ones, then the body's.
  auto take = [&](uint8_t* out, int64_t from, int32_t count) {
    if (!body) {
      std::memcpy(out, staging_ + from, static_cast<size_t>(count));
      return;
    }
    int32_t k = 0;
    if (from < staged) {
      k = std::min(count, static_cast<int32_t>(staged - from));
      std::memcpy(out, staging_ + from, static_cast<size_t>(k));
    }
    if (count - k == kMaxFragmentBytes) std::memcpy(out + k, body + (from + k - staged), kMaxFragmentBytes);
    else if (count > k) std::memcpy(out + k, body + (from + k - staged), static_cast<size_t>(count - k));
  };
  if (w.errorFlag || ((total + 7) / 8) * 8 > kStagingBits) {
    // A message that could not be serialized whole is never queued in part.
    kTooLarge(m.size, kMaxMessageBytes);
    if (w.errorFlag) ClearWriterErrorText();
    return;
  }
  int32_t n = 0;
  // A failed channel queues nothing; the loop fails it only as it stops.
  for (const bool refused = Check(nullptr, 0); !refused;) {
    if (sendWindow_.Full()) {
      kWindowFull(Address(), sendWindow_.Count(), m.size, total, n);
      failed_ = true;
      break;
    }
    const int32_t remaining = total - n * fragmentBits_;
    const bool last = remaining <= fragmentBits_;
    const int32_t bitCount = last ? remaining : fragmentBits_;
    const int32_t byteCount = last ? (remaining + 7) / 8 : fragmentBytes_;
    SendFragment* f = AppendSendFragment(byteCount);
    if (!f) {
      failed_ = true;
      break;
    }
    sendWindow_.Push();
    sendSlots_[sendWindow_.IndexOf(sendWindow_.Newest())] = f;
    f->typeIndex = static_cast<uint32_t>(typeIndex);
    f->key = key;
    f->flags = static_cast<uint8_t>(kFragmentPending | (last ? kFragmentLast : 0));
    ++pendingCount_;
    f->messageId = messageId;
    f->bitCount = static_cast<uint16_t>(bitCount);
    f->sendCount = 0;
    if (kFragmentQueued.Writes()) kFragmentQueued(Address(), sendWindow_.Newest(), bitCount, byteCount);
    take(f->Payload(), static_cast<int64_t>(n) * fragmentBytes_, byteCount);
    ++n;
    if (last) break;
  }
  // The message's fragments share a type and a key: one count for all.
  CountFragments(static_cast<uint32_t>(typeIndex), key, n);
  if (!congested_ && sendWindow_.Count() >= kCongestedUpper) {
    // A sender that keeps its window full crosses the thresholds many times
    // a second: one line per interval, with the number of crossings.
    const int32_t now = GetTransportTimeMs();
    ++congestedCrossings_;
    congestedLogged_ =
        congestedLogTime_ == kNeverLogged || AbsDistance(now, congestedLogTime_) >= kCongestedLogIntervalMs;
    if (congestedLogged_) {
      kCongestedOn(kCongestedUpper, Address(), TypeName(typeIndex), sendWindow_.Count(), kReliableSendCapacity,
                   paceRate_, congestedCrossings_);
      congestedLogTime_ = now;
      congestedCrossings_ = 0;
    }
    congested_ = true;
  } else if (congested_ && sendWindow_.Count() <= kCongestedLower) {
    if (congestedLogged_) kCongestedOff(Address(), kCongestedLower);
    congested_ = false;
  }
  kMessageQueued(Address(), TypeName(typeIndex), m.size, total, n);
}

void ReliableChannel::GetStats(uint32_t out[9]) const {
  for (int32_t i = 0; i < 9; ++i) out[i] = 0;
  if (!attached_) return;
  out[0] = static_cast<uint32_t>(receiveWindow_.Newest());
  out[1] = static_cast<uint32_t>(receiveWindow_.LastReleased());
  out[2] = static_cast<uint32_t>(receiveWindow_.Count());
  out[3] = static_cast<uint32_t>(receiveQueueBytes_);
  out[4] = static_cast<uint32_t>(sendWindow_.Newest());
  out[5] = static_cast<uint32_t>(sendWindow_.LastReleased());
  out[6] = static_cast<uint32_t>(sendWindow_.Count());
  out[7] = static_cast<uint32_t>(sendQueueBytes_);
}

bool ReliableChannel::HasUnsentFragments() const { return sendFragments_ > inFlightFragments_; }

bool ReliableChannel::AllInFlight() const { return !HasUnsentFragments(); }

bool ReliableChannel::MaySendNow() const {
  if (paceRate_ == 0 || congested_) return true;
  return static_cast<uint32_t>(GetTransportTimeMs()) >= nextSendTime_;
}

int32_t ReliableChannel::FragmentsAllowed(int32_t requiredBits) {
  if (paceRate_ == 0 || congested_ || !owner_ || !owner_->sentBytes || requiredBits <= 0)
    return sendWindow_.Count();
  RateMeter* meter = owner_->sentBytes;
  meter->Advance();
  const float S = static_cast<float>(meter->windowValue);
  if (S <= 0.0f) return sendWindow_.Count();
  const float allowed = static_cast<float>(paceRate_) / static_cast<float>(requiredBits) *
                        static_cast<float>(meter->windowMs) / (S * kPaceTimeScale);
  const int32_t n = allowed >= static_cast<float>(kReliableSendCapacity) ? kReliableSendCapacity
                                                                         : static_cast<int32_t>(allowed);
  return n < 1 ? 1 : n;
}

void ReliableChannel::AdvanceSendTime(int32_t bits) {
  if (paceRate_ == 0 || congested_) return;
  const uint32_t now = static_cast<uint32_t>(GetTransportTimeMs());
  const uint32_t late = now - nextSendTime_;
  const uint32_t credit = late < static_cast<uint32_t>(kPaceCreditMs) ? late : kPaceCreditMs;
  nextSendTime_ = now + static_cast<uint32_t>(kPaceTimeScale / static_cast<float>(paceRate_) * bits) - credit;
}

bool ReliableChannel::Check(int32_t* reason, int32_t) {
  if (!(attached_ && failed_)) return false;
  if (reason) *reason = 10;
  return true;
}

bool ReliableChannel::WantsToSend(bool* urgent) {
  if (pendingCount_ <= 0) return false;
  bool wants = established_;
  // Before establishment only fragment 1 may go, and it can only be near the head.
  int32_t sequence = sendWindow_.Oldest();
  for (const SendFragment* f = sendHead_; !wants && f && sequence <= 1; f = f->next, ++sequence)
    wants = sequence == 1 && (f->flags & kFragmentPending);
  if (wants && urgent) *urgent = true;
  return wants;
}

int32_t ReliableChannel::RequiredBits(uint8_t tagMode) {
  // Asked for every packet by every section list: kept per mode.
  int32_t& cached = requiredBits_[tagMode & 3];
  if (cached < 0) cached = ComputeRequiredBits(tagMode);
  return cached;
}

int32_t ReliableChannel::ComputeRequiredBits(uint8_t tagMode) const {
  return GetTagBitCount(tagMode, kDataKey) + GetTagBitCount(tagMode, kLenKey) + GetTagBitCount(tagMode, kLastKey) +
         GetTagBitCount(tagMode, kSeqKey) + 2 * GetTagBitCount(tagMode, kNearKey) +
         2 * GetTagBitCount(tagMode, kStepKey) + GetTagBitCount(tagMode, kHasKey) + fragmentBits_ +
         static_cast<int32_t>(lengthBits_) + 19;
}

int32_t ReliableChannel::PlannedBits(uint8_t tagMode) {
  return pendingCount_ > 0 ? RequiredBits(tagMode) : GetTagBitCount(tagMode, kHasKey) + 1;
}

bool ReliableChannel::Write(uint32_t logId, int32_t P, BitWriter* w, int32_t, int32_t reservedBits,
                            int32_t* sizes) {
  const int32_t start = w->cursorBit;
  const int32_t room = BitsLeftOf(*w) - reservedBits;
  const uint8_t mode = static_cast<uint8_t>(w->modeByte & 3);
  const int32_t F = RequiredBits(mode);
  const bool pacing = paceRate_ != 0 && !congested_;
  const int32_t G = pacing ? FragmentsAllowed(F) : sendWindow_.Count();
  if (P == -1) return false;
  pendingNotWritten_ = 0;
  bool remains = false;
  int32_t written = 0;
  // The fields of each fragment go through the packer, its payload straight
  // into the buffer once the packer is flushed and the room is known.
  BitPacker packer(w);
  const int32_t dataTagBits = w->Mode() == TagMode::Hashed ? kFieldTagBits : 0;
  // The end of the writer's region, never past its buffer: each fragment's
  // room is the distance to it (BitsLeft without asking it again).
  const int64_t regionEnd = RegionEndOf(*w);
  auto put = [&](bool ok) {
    if (!ok) w->Fail(&kWriteFieldFailed);
  };
  if (!(pacing && !MaySendNow()) && !sendWindow_.Empty()) {
    int32_t i = sendWindow_.Oldest();
    int32_t previous = 0;
    int32_t visited = 0;
    SendFragment* f = sendHead_;
    // Without pacing every entry may be visited, and the entries of the
    // settled prefix would only be skipped: start after them.
    const bool fromPrefix = !pacing && established_ && settledPrefix_;
    if (fromPrefix) {
      f = settledPrefix_->next;
      i = settledPrefixSequence_ + 1;
    }
    bool prefixSettled = true;
    int32_t pendingBefore = 0;
    int32_t firstWritten = 0, lastWritten = 0;
    // A stream's fragments follow one another: each after the first of a
    // packet is a fresh full one right after the one before. Its code is
    // then always the same three bits (step, near, not last), and it is
    // written here with only what can differ between such fragments asked,
    // with the same bits and bookkeeping as the walk below.
    const bool runs = dataTagBits == 0 && established_ && !kWriteTrace.Writes() && !kFragmentWritten.Writes();
    const int32_t roomEnd = start + room;
    for (; f && visited < G && i <= sendWindow_.Newest(); f = f->next, ++i, ++visited) {
      if (runs && written > 0 && i == previous + 1 && (f->flags & ~kFragmentSentOnce) == kFragmentPending &&
          f->sendCount == 0 && f->bitCount == fragmentBits_ && roomEnd - w->cursorBit >= F && packer.Ready() &&
          regionEnd - w->cursorBit >= F) {
        packer.PutWord(3, 3);
        bitstream_detail::CopyBitsHere(w->buffer, w->byteCapacity, w->cursorBit, f->Payload(), f->byteCount, 0,
                                       f->bitCount);
        w->cursorBit += f->bitCount;
        ++inFlightFragments_;
        f->packetSequence[0] = static_cast<uint32_t>(P);
        f->sendCount = 1;
        f->flags |= kFragmentInFlight0 | kFragmentSentOnce;
        if (maxSends_ <= 1) {
          f->flags &= static_cast<uint8_t>(~kFragmentPending);
          --pendingCount_;
          if (prefixSettled) {
            settledPrefix_ = f;
            settledPrefixSequence_ = i;
          }
        } else {
          ++pendingBefore;
          prefixSettled = false;
        }
        lastWritten = i;
        previous = i;
        ++written;
        continue;
      }
      kWriteTrace(logId, f->messageId);
      if ((f->flags & kFragmentPending) && f->sendCount >= maxSends_) {
        if (f->flags & (kFragmentInFlight0 | kFragmentInFlight1)) {
          f->flags &= static_cast<uint8_t>(~kFragmentPending);
          --pendingCount_;
        } else {
          f->sendCount = 0;
        }
      }
      if (!established_ && i != 1) break;
      if (!(f->flags & kFragmentPending)) {
        if (prefixSettled) {
          settledPrefix_ = f;
          settledPrefixSequence_ = i;
        }
        continue;
      }
      if (room - (w->cursorBit - start) < F) {
        remains = true;
        if (written == 0) failed_ = true;
        break;
      }
      // The fragment's code: where it stands against the one before, and
      // a last fragment's length.
      const bool first = written == 0;
      const bool far = first || i - previous > 16;
      const bool near = far || i - previous == 1;
      const int32_t seqBits = far ? 12 : (near ? 0 : 4);
      const uint32_t seq = far ? static_cast<uint32_t>(i & 0xfff) : static_cast<uint32_t>(i - previous - 1);
      const bool last = f->flags & kFragmentLast;
      const uint32_t length = static_cast<uint32_t>(f->bitCount - 1);
      const int32_t lengthBits = static_cast<int32_t>(lengthBits_);
      // The code's fields in their order on the wire, the flags with flag set.
      auto code = [&](auto&& field) __attribute__((always_inline)) {
        if (first) field(kHasKey, 1u, 1, true);
        field(kStepKey, far ? 0u : 1u, 1, true);
        field(kNearKey, near ? 1u : 0u, 1, true);
        if (seqBits > 0) field(kSeqKey, seq, seqBits, false);
        field(kLastKey, last ? 1u : 0u, 1, true);
        if (last) field(kLenKey, length, lengthBits, false);
      };
      // F less a full payload bounds the code and its tags.
      if (dataTagBits == 0 && packer.Ready() && regionEnd - w->cursorBit >= F - fragmentBits_ + f->bitCount) {
        // Untagged, with room for the code and the payload: the code is one
        // store, the payload follows it.
        uint64_t word = 0;
        int32_t n = 0;
        code([&](FieldKey, uint32_t value, int32_t bits, bool) __attribute__((always_inline)) {
          word |= (static_cast<uint64_t>(value) & bitstream_detail::LowMask(bits)) << n;
          n += bits;
        });
        packer.PutWord(word, n);
        bitstream_detail::CopyBits(w->buffer, w->byteCapacity, w->cursorBit, f->Payload(), f->byteCount, 0,
                                   f->bitCount);
        w->cursorBit += f->bitCount;
      } else {
        code([&](FieldKey key, uint32_t value, int32_t bits, bool flag) {
          put(flag ? packer.Bool(key, value != 0) : packer.Int(key, bits, value));
        });
        packer.Flush();
        if (packer.Ready() && BitsLeftOf(*w) >= dataTagBits + f->bitCount) {
          packer.Tag(kDataKey);
          packer.Flush();
          bitstream_detail::CopyBits(w->buffer, w->byteCapacity, w->cursorBit, f->Payload(), f->byteCount, 0,
                                     f->bitCount);
          w->cursorBit += f->bitCount;
        } else {
          put(w->WriteBits(kDataKey, f->Payload(), f->bitCount));
        }
      }
      if (kFragmentWritten.Writes()) kFragmentWritten(Address(), i, f->bitCount, f->byteCount);
      if (f->sendCount < 2) {
        if (!(f->flags & (kFragmentInFlight0 | kFragmentInFlight1))) ++inFlightFragments_;
        f->packetSequence[f->sendCount] = static_cast<uint32_t>(P);
        f->flags |= static_cast<uint8_t>(kFragmentInFlight0 << f->sendCount);
        f->sendCount += 1;
      }
      f->flags |= kFragmentSentOnce;
      if (f->sendCount >= maxSends_) {
        f->flags &= static_cast<uint8_t>(~kFragmentPending);
        --pendingCount_;
      } else {
        ++pendingBefore;
      }
      if (written == 0) firstWritten = i;
      lastWritten = i;
      if (prefixSettled && !(f->flags & kFragmentPending)) {
        settledPrefix_ = f;
        settledPrefixSequence_ = i;
      } else {
        prefixSettled = false;
      }
      previous = i;
      ++written;
    }
    if (written > 0) packetFragments_[P & 255] = PacketFragments{P, firstWritten, lastWritten};
    // The pending fragments from the walk's stopping point on.
    pendingNotWritten_ = pendingCount_ - pendingBefore;
    if (pacing) AdvanceSendTime(w->cursorBit - start);
  }
  if (written > 0) {
    if (!packer.Bool(kStepKey, false) || !packer.Bool(kNearKey, false)) w->Fail(&kWriteCloseFailed);
  } else if (!packer.Bool(kHasKey, false)) {
    w->Fail(&kWriteCloseFailed);
  }
  packer.Flush();
  if (sizes) sizes[statsSlot_ + 1] = (w->cursorBit - start) / 8;
  return remains;
}

// The slot of S, the sequence after the newest in a window with room: a
// fresh one, empty (null when no block is left for it).
[[gnu::always_inline]] inline ReceiveFragment* ReliableChannel::OpenNextSlot(int32_t S) {
  ReceiveFragment* f = AppendReceiveFragment(fragmentBytes_);
  if (!f) return nullptr;
  receiveWindow_.Push();
  f->sequence = S;
  // S is the newest now, so the window holds it; the index is checked all
  // the same before it is used.
  if (const int32_t at = receiveWindow_.IndexOf(S); at >= 0) receiveSlots_[at] = f;
  return f;
}

[[gnu::always_inline]] inline void ReliableChannel::Fill(ReceiveFragment* slot, bool last, int32_t bits, int32_t bytes) {
  slot->flags = static_cast<uint8_t>(1 | (last ? 2 : 0));
  if (last) receivedLasts_ += 1;
  slot->bitCount = static_cast<uint16_t>(bits);
  slot->byteCount = static_cast<uint8_t>(bytes);
  if (kStored.Writes()) kStored(Address(), slot->sequence);
  // The received run reaches it when it reached the one before: the step
  // ContiguousReceived would make over it, made now (it goes on from here).
  if (std::max(contiguousReceived_, receiveWindow_.LastReleased()) == slot->sequence - 1)
    contiguousReceived_ = slot->sequence;
}

int32_t ReliableChannel::Read(PacketInfo* info, BitReader* r) {
  if (info->sequence == -1) return 0;
  BitFieldReader fields(r);
  bool has = false;
  if (!fields.Bool(kHasKey, &has)) return r->Fail(&kReadHasFailed), 1;
  if (!has) return 0;
  const bool discard = owner_ && owner_->discardIncoming;
  int32_t previous = -1;
  uint8_t payload[kMaxFragmentBytes];
  // The longest code: step, near, a 12-bit sequence, last and the length.
  const int32_t longestCode = 15 + static_cast<int32_t>(lengthBits_);
  // A stream's fragments follow one another: after the first of a packet,
  // a fresh full fragment right after the one before has the three code
  // bits step, near and not last, and opens the slot after the newest. It
  // is read here straight into that slot, with the same outcome as the
  // field reads below; anything else goes through them.
  const uint8_t mode = static_cast<uint8_t>(r->modeByte & 3);
  const bool runs = !discard && (mode == 0 || mode == 3) && r->buffer != nullptr && r->cursorBit >= 0;
  const int64_t regionEnd = RegionEndOf(*r);
  for (;;) {
    if (runs && previous != -1 && previous + 1 != 1 && previous == receiveWindow_.Newest() &&
        !receiveWindow_.Full() && r->errorFlag == 0 && regionEnd - r->cursorBit >= 3 + fragmentBits_ &&
        bitstream_detail::GetBits(r->buffer, r->byteCapacity, r->cursorBit, 3) == 3) {
      const int32_t sequence = previous + 1;
      if (ReceiveFragment* slot = OpenNextSlot(sequence)) {
        r->cursorBit += 3;
        bitstream_detail::CopyBitsHere(slot->Payload(), fragmentBytes_, 0, r->buffer, r->byteCapacity, r->cursorBit,
                                       fragmentBits_);
        r->cursorBit += fragmentBits_;
        Fill(slot, false, fragmentBits_, fragmentBytes_);
        previous = sequence;
        continue;
      }
    }
    fields.Load(longestCode);
    bool step = false, near = false;
    if (!fields.Bool(kStepKey, &step) || !fields.Bool(kNearKey, &near)) return r->Fail(&kReadCodeFailed), 1;
    int32_t sequence = -1;
    if (!step && !near) return 0;
    if (!step && near) {
      int32_t value = 0;
      if (!fields.Int(kSeqKey, 12, &value)) return r->Fail(&kReadFieldFailed), 1;
      if (!discard) {
        sequence = ExpandFragmentSequence(value, ContiguousReceived());
        if (!established_ && sequence != 1) {
          kNotEstablished(Address(), sequence);
          if (RaiseNetIssue(owner_ ? owner_->peerIndex : -1, 7, "fragment before establishment"))
            kNotEstablishedIssue(Address());
          return 2;
        }
      }
    } else if (step && near) {
      if (!discard) {
        if (previous == -1) return kNoPrevious(Address()), 1;
        sequence = previous + 1;
      }
    } else {
      int32_t v = 0;
      if (!fields.Int(kSeqKey, 4, &v)) return r->Fail(&kReadFieldFailed), 1;
      if (!discard) {
        if (previous == -1) return kNoPreviousGap(Address()), 1;
        sequence = previous + v + 1;
      }
    }
    bool last = false;
    if (!fields.Bool(kLastKey, &last)) return r->Fail(&kReadFieldFailed), 1;
    int32_t bits = fragmentBits_, bytes = fragmentBytes_;
    if (last) {
      int32_t v = 0;
      if (!fields.Int(kLenKey, static_cast<int32_t>(lengthBits_), &v)) return r->Fail(&kReadFieldFailed), 1;
      bits = v + 1;
      bytes = (v + 8) / 8;
      if (bits > fragmentBits_) return r->Fail(&kReadLengthRange), 1;
    }
    // A fragment that opens an empty slot is read into it; every other one
    // (the first, old, repeated or placeless ones, and those of a peer
    // being discarded) through a local buffer and AcceptFragment.
    ReceiveFragment* slot = discard || sequence == 1 ? nullptr : EmptySlotFor(sequence);
    if (slot) {
      // The bits are merged into the bytes there: a last fragment's final
      // byte is cleared first, so it holds no stray bits above its end.
      if (bits < bytes * 8) slot->Payload()[bytes - 1] = 0;
      if (!fields.Bits(kDataKey, slot->Payload(), bits)) return r->Fail(&kReadFieldFailed), 1;
      Fill(slot, last, bits, bytes);
      previous = sequence;
      continue;
    }
    // The bits are merged into the bytes already there, and a last fragment
    // leaves the top of its final byte unread: clear the bytes first so the
    // stored fragment, and whatever is sent on from it, holds no stack garbage.
    std::memset(payload, 0, static_cast<size_t>(bytes));
    if (!fields.Bits(kDataKey, payload, bits)) return r->Fail(&kReadFieldFailed), 1;
    if (discard) continue;
    if (!AcceptFragment(sequence, last, bits, bytes, static_cast<uint8_t>(r->modeByte & 3), payload)) return 2;
    previous = sequence;
  }
}

bool ReliableChannel::AcceptFragment(int32_t S, bool last, int32_t bits, int32_t bytes, uint8_t tagMode,
                                     const uint8_t* payload) {
  if (bytes > fragmentBytes_ || bits > fragmentBits_ || bits < 0) return false;
  if (S == 1 && last && types_ && !established_) {
    BitReader peek;
    peek.Init(tagMode);
    ConstBitBufferView view{payload, bytes};
    peek.AttachBuffer(&view, 0, bits);
    uint32_t header = 0;
    if (types_->ReadHeader(&peek, &header) && HeaderType(header) == kConnectAcceptType) {
      ResetReceive();
      established_ = true;
    }
    peek.ReleaseErrorText();
  }
  if (S <= receiveWindow_.LastReleased()) {
    kOldFragment(Address(), S);
    return true;
  }
  ReceiveFragment* slot = SlotFor(S);
  if (!slot) {
    kNoPlace(Address(), S, receiveWindow_.Count(), receiveWindow_.LastReleased(), receiveWindow_.Newest());
    return false;
  }
  if (slot->flags & 1) {
    kDuplicate(Address(), S);
    return true;
  }
  std::memcpy(slot->Payload(), payload, static_cast<size_t>(bytes));
  Fill(slot, last, bits, bytes);
  return true;
}

ReceiveFragment* ReliableChannel::SlotFor(int32_t S) {
  while (S > receiveWindow_.Newest()) {
    if (receiveWindow_.Full()) return nullptr;
    ReceiveFragment* f = AppendReceiveFragment(fragmentBytes_);
    if (!f) return nullptr;
    receiveWindow_.Push();
    f->sequence = receiveWindow_.Newest();
    receiveSlots_[receiveWindow_.IndexOf(f->sequence)] = f;
  }
  const int32_t index = receiveWindow_.IndexOf(S);
  return index < 0 ? nullptr : receiveSlots_[index];
}

ReceiveFragment* ReliableChannel::EmptySlotFor(int32_t S) {
  if (S <= receiveWindow_.LastReleased()) return nullptr;
  // The next fragment of a stream opens the slot after the newest: a fresh
  // one, empty.
  if (S == receiveWindow_.Newest() + 1 && !receiveWindow_.Full()) return OpenNextSlot(S);
  ReceiveFragment* slot = SlotFor(S);
  return slot && !(slot->flags & 1) ? slot : nullptr;
}


void ReliableChannel::OnPacketAck(int32_t P, bool delivered) {
  // Only the fragments the packet carried need a visit when it is known
  // which they were; otherwise the whole queue is walked.
  SendFragment* from = sendHead_;
  int32_t sequence = sendWindow_.Oldest();
  int32_t last = sendWindow_.Newest();
  PacketFragments& carried = packetFragments_[P & 255];
  if (carried.packet == P && carried.last != 0) {
    if (carried.first > sequence) {
      const int32_t slot = sendWindow_.IndexOf(carried.first);
      from = slot >= 0 ? sendSlots_[slot] : nullptr;
      sequence = carried.first;
    }
    last = carried.last;
    carried = PacketFragments{};
  }
  for (SendFragment* f = from; f && sequence <= last; f = f->next, ++sequence) {
    for (int32_t s = 0; s < f->sendCount && s < 2; ++s) {
      const uint8_t bit = static_cast<uint8_t>(kFragmentInFlight0 << s);
      if (!(f->flags & bit) || f->packetSequence[s] != static_cast<uint32_t>(P)) continue;
      f->flags &= static_cast<uint8_t>(~bit);
      if (!(f->flags & (kFragmentInFlight0 | kFragmentInFlight1))) --inFlightFragments_;
      if (delivered) {
        if (f->flags & kFragmentPending) --pendingCount_;
        f->flags = static_cast<uint8_t>((f->flags & ~kFragmentPending) | kFragmentAcknowledged);
      } else if (!(f->flags & (kFragmentPending | kFragmentInFlight0 | kFragmentInFlight1 | kFragmentAcknowledged))) {
        f->flags |= kFragmentPending;
        ++pendingCount_;
        f->sendCount = 0;
        settledPrefix_ = nullptr;  // a re-armed fragment may lie inside it
      }
    }
  }
  while (sendHead_ && (sendHead_->flags & kFragmentAcknowledged)) {
    if (kReleased.Writes())
      kReleased(Address(), sendWindow_.Oldest(), sendHead_->bitCount, sendHead_->byteCount);
    if (counters_.skipFirst && sendWindow_.Oldest() == 1) counters_.skipFirst = 0;
    else UncountFragment(sendHead_);
    PopSendFragment();
    sendWindow_.Release();
  }
}

bool ReliableChannel::Reassemble(uint8_t tagMode, uint8_t* buffer, int32_t capacity, ReassembledMessage* out,
                                 bool inPlace) {
  if (receiveWindow_.Empty() || !types_ || receivedLasts_ == 0) return false;
  int32_t fragments = 0;
  bool complete = false;
  for (ReceiveFragment* f = receiveHead_; f && (f->flags & 1); f = f->next) {
    ++fragments;
    if (f->flags & 2) {
      complete = true;
      break;
    }
  }
  if (!complete) return false;
  int32_t joined = 0;
  ReceiveFragment* f = receiveHead_;
  for (int32_t k = 0; k < fragments; ++k, f = f->next) {
    const int32_t n = (f->flags & 2) ? (f->bitCount + 7) / 8 : fragmentBytes_;
    if (joined + n > kMaxMessageBytes) {
      kJoinedTooLarge(Address(), kMaxMessageBytes);
      failed_ = true;
      return false;
    }
    // A full fragment is a copy of known size, made in line.
    if (n == kMaxFragmentBytes) std::memcpy(receiveBuffer_ + joined, f->Payload(), kMaxFragmentBytes);
    else std::memcpy(receiveBuffer_ + joined, f->Payload(), static_cast<size_t>(n));
    joined += n;
  }
  BitReader r;
  r.Init(tagMode);
  ConstBitBufferView view{receiveBuffer_, joined};
  r.AttachBuffer(&view, 0, joined * 8);
  int32_t type = -1, size = 0;
  const uint8_t* data = buffer;
  const bool read = inPlace ? types_->ReadMessageInPlace(&r, &type, buffer, capacity, &size, &data)
                            : types_->ReadMessage(&r, &type, buffer, capacity, &size);
  if (!read) {
    kUnreadable(Address(), type, TypeName(type), fragments, joined);
    failed_ = true;
    r.ReleaseErrorText();
    return false;
  }
  out->type = type;
  out->size = size;
  out->data = data;
  out->tagMode = static_cast<uint8_t>(r.modeByte & 3);
  for (int32_t k = 0; k < fragments; ++k) PopReceiveFragment();
  receivedLasts_ -= 1;
  kReassembled(Address(), TypeName(type), size, joined * 8, fragments);
  return true;
}

}  // namespace engine
