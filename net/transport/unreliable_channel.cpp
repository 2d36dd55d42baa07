/*
 * Packs small messages and provider data into one section of a packet and unpacks them at the
 * other end. The section is a head flag with optional data, a list of length and bytes pairs
 * closed by a length of 0, then one flag with optional data per tail provider. Queue copies
 * messages into a byte buffer, Write moves those that fit into the packet and keeps the rest for
 * the next one, and OnPacketAck later reports the ids that travelled in it. Read fills a separate
 * buffer that must be emptied by DropReceived or DeliverReceived before the next packet is read.
 */
#include "net/transport/unreliable_channel.h"

#include <cstring>

#include "net/transport/connectionless_layer.h"
#include "net/transport/message_types.h"
#include "net/transport/net_log.h"
#include "net/transport/sequence_window.h"
#include "script/bitstream/bit_packer.h"

namespace engine {

namespace {

// Reader and writer must use the same key for a field. The tag bits a key costs depend on the tag
// mode, which is why each size calculation asks GetTagBitCount.
constexpr FieldKey kHeadPresentKey = FieldKey::Make(0x405403bcu, -1, 3);
constexpr FieldKey kLengthKey = FieldKey::Make(0xfa0f258cu, -1, 3);
constexpr FieldKey kMessageKey = FieldKey::Make(0xf7145d76u, -1, 3);
constexpr FieldKey kTailPresentKey = FieldKey::Make(0xe49fc765u, -1, 3);
// Ten bits give 1,024 patterns, 0 to 1,023, so this width and kMaxUnreliableMessage have to change
// together.
constexpr int32_t kLengthBits = 10;

// A presence flag and a message length, the fields nearly every packet
// carries, through the packer: the bits and failures of WriteBool and
// WriteInt32 without a library call each.
bool WriteFlag(BitWriter* w, FieldKey key, bool value) {
  BitPacker packer(w);
  return packer.Bool(key, value);
}
bool WriteLength(BitWriter* w, int32_t length) {
  BitPacker packer(w);
  return packer.Int(kLengthKey, kLengthBits, static_cast<uint32_t>(length));
}

BitStreamMessage kWriteFieldFailed{"unreliable section: field not written", -1};
BitStreamMessage kWriteEndFailed{"unreliable section: closing length not written", -1};
BitStreamMessage kWritePresenceFailed{"unreliable section: provider presence not written", -1};
BitStreamMessage kReadLengthFailed{"unreliable section: length not read", -1};
BitStreamMessage kReadLengthRange{"unreliable section: message length out of range", -1};
BitStreamMessage kReadRoomShort{"unreliable section: messages exceed the packet payload", -1};
BitStreamMessage kReadMessageFailed{"unreliable section: message not read", -1};
BitStreamMessage kReadPresenceFailed{"unreliable section: provider presence not read", -1};
BitStreamMessage kReadNoProvider{"unreliable section: data for a provider that is not registered", -1};

const NetLogSite kTooLarge{6, kNetChannelCategory, "unreliable message of {} bytes refused: the limit is {}"};
const NetLogSite kEmpty{4, kNetChannelCategory, "empty unreliable message {} refused: a length of 0 ends the list"};
const NetLogSite kQueuedTrace{1, kNetChannelCategory, "message {} ({}) of {} bytes"};
const NetLogSite kDiscarded{5, kNetChannelCategory, "{} queued unreliable messages discarded"};
const NetLogSite kProviderFull{4, kNetChannelCategory, "provider {} refused: the list holds two"};
const NetLogSite kProviderWriteFailed{2, kNetChannelCategory, "{}: packet {} provider write failed ({}) key {} {}"};
const NetLogSite kProviderReadFailed{5, kNetChannelCategory, "provider {} failed to read for peer {}"};
const NetLogSite kProviderNoPacket{5, kNetChannelCategory, "provider data in an unsequenced packet from peer {}"};

// True means the provider is in the list afterwards. A duplicate counts as success and is found
// before the room check, so adding it again works even on a full list; null is refused without a
// log line.
bool AddTo(SectionProvider** list, int32_t* count, SectionProvider* p) {
  if (!p) return false;
  for (int32_t i = 0; i < *count; ++i)
    if (list[i] == p) return true;
  if (*count >= kMaxProviders) {
    kProviderFull(p->Name());
    return false;
  }
  list[(*count)++] = p;
  return true;
}

// The last entry fills the gap, so removal can change the order: taking A out of [A, B] leaves B
// at index 0. Tail providers are told apart on the wire by position alone, so both ends need the
// same order.
void RemoveFrom(SectionProvider** list, int32_t* count, SectionProvider* p) {
  for (int32_t i = 0; i < *count; ++i)
    if (list[i] == p) {
      list[i] = list[*count - 1];
      list[--*count] = nullptr;
      return;
    }
}

// Narrows the writer's limit for the scope; a limit that would pass below
// the cursor stops at the cursor.
class Narrowing {
 public:
  // With 50 bits left, a request for 80 cuts 50 and one for -5 cuts nothing, so the capacity never
  // moves below the cursor or grows.
  Narrowing(BitWriter* w, int32_t bits) : w_(w), saved_(w->bitCapacity) {
    const int32_t left = BitsLeftOf(*w);
    const int32_t cut = bits > left ? (left > 0 ? left : 0) : (bits > 0 ? bits : 0);
    w->bitCapacity -= cut;
  }
  // Puts back the absolute capacity seen at construction, so these objects must end in the reverse
  // order of their creation, as nested scopes do.
  ~Narrowing() { w_->bitCapacity = saved_; }

 private:
  BitWriter* w_;
  int32_t saved_;
};

}  // namespace

// Clear comes first, while the old owner and tail list are still in place, so the old tail
// providers hear OnDetach. Tail providers have to be added again after each Attach; the head list
// is left as it is. The reserves only avoid later allocations and set no limit.
void UnreliableChannel::Attach(ChannelOwner* owner) {
  Clear();
  owner_ = owner;
  for (auto& p : tailProviders_) p = nullptr;
  tailCount_ = 0;
  const size_t payload = owner && owner->maxPayloadBytes > 0 ? static_cast<size_t>(owner->maxPayloadBytes) : 0;
  outRecords_.reserve(256);
  keptRecords_.reserve(256);
  inRecords_.reserve(256);
  outBytes_.reserve(payload);
  keptBytes_.reserve(payload);
  inBytes_.reserve(payload);
  sentPackets_.reserve(64);
  packetIds_.reserve(kMaxUnreliablePerPacket);
}

// The owner is dropped after Clear because Clear takes the peer index for OnDetach from it.
int32_t UnreliableChannel::Detach() {
  Clear();
  owner_ = nullptr;
  for (auto& p : tailProviders_) p = nullptr;
  tailCount_ = 0;
  return 0;
}

// Tells the tail providers of the detach but leaves them registered, so a further Clear with the
// same owner tells them again. Ids of packets still in flight are forgotten, and no outcome is
// reported for them.
void UnreliableChannel::Clear() {
  if (owner_ && owner_->peerIndex != -1)
    for (int32_t i = 0; i < tailCount_; ++i)
      if (tailProviders_[i]) tailProviders_[i]->OnDetach(owner_->peerIndex);
  outRecords_.clear();
  outBytes_.clear();
  keptRecords_.clear();
  keptBytes_.clear();
  inRecords_.clear();
  inBytes_.clear();
  sentPackets_.clear();
}

void UnreliableChannel::Queue(int32_t messageId, uint8_t tagMode, MessageBytes* message) {
  const MessageBytes m = *message;
  *message = MessageBytes{};
  if (m.size > kMaxUnreliableMessage || m.size < 0) {
    // The logged limit is 1,024, the first size refused, not the largest one accepted.
    kTooLarge(m.size, kMaxUnreliableMessage + 1);
    return;
  }
  if (m.size > 0 && !m.data) return;
  // On the wire a length of 0 closes the section's message list: an empty
  // message would cut off the messages written after it.
  if (m.size == 0) {
    kEmpty(messageId);
    return;
  }
  // Id -2 only skips the trace line; the message is queued like the others.
  if (messageId != -2) kQueuedTrace(messageId, Name(), m.size);
  // Only the start is stored. MessageLength takes the end from the next record, so bytes and
  // records must be appended together and in the same order.
  const int32_t offset = static_cast<int32_t>(outBytes_.size());
  outBytes_.insert(outBytes_.end(), m.data, m.data + m.size);
  outRecords_.push_back(OutRecord{messageId, offset, tagMode});
}

bool UnreliableChannel::HasDataToSend() {
  if (!outRecords_.empty()) return true;
  const int32_t peer = PeerIndex();
  for (int32_t i = 0; i < tailCount_; ++i)
    if (tailProviders_[i]->HasData(peer)) return true;
  // Asks only the first head provider, the one that Write and Read use.
  return headCount_ > 0 && headProviders_[0]->HasData(peer);
}

// The result covers messages and providers, while `providerData`, which may be null, reports the
// providers alone.
bool UnreliableChannel::WantsToSend(bool* providerData) {
  const int32_t peer = PeerIndex();
  bool any = false;
  for (int32_t i = 0; i < tailCount_ && !any; ++i) any = tailProviders_[i]->HasData(peer);
  for (int32_t i = 0; i < headCount_ && !any; ++i) any = headProviders_[i]->HasData(peer);
  if (providerData) *providerData = any;
  return !outBytes_.empty() || any;
}

// Room for what must follow the messages: the closing length and one flag per tail provider. With
// tags of 0 bits and two tail providers that is 10 + 2 = 12 bits.
int32_t UnreliableChannel::KeepFreeBits(uint8_t mode) const {
  return GetTagBitCount(mode, kLengthKey) + kLengthBits + tailCount_ * (GetTagBitCount(mode, kTailPresentKey) + 1);
}

// The smallest complete section, with no message and no provider data: 13 bits in the same
// example, one more for the head flag.
int32_t UnreliableChannel::RequiredBits(uint8_t mode) {
  return GetTagBitCount(mode, kHeadPresentKey) + 1 + KeepFreeBits(mode);
}

// With starts at 0 and 40 and 100 bytes in the buffer, the lengths are 40 and 60.
int32_t UnreliableChannel::MessageLength(size_t i) const {
  const int32_t end = i + 1 < outRecords_.size() ? outRecords_[i + 1].offset : static_cast<int32_t>(outBytes_.size());
  return end - outRecords_[i].offset;
}

// A provider that fails costs only its own data: the writer goes back to the mark before the flag,
// and an absent flag takes its place, so the section stays readable. Packets without a sequence
// (-1) carry no provider data, and ReadProvider refuses it in them.
void UnreliableChannel::WriteProvider(int32_t P, BitWriter* w, FieldKey key, SectionProvider* provider) {
  const int32_t mark = w->cursorBit;
  const int32_t peer = PeerIndex();
  const bool present = P != -1 && provider && provider->HasData(peer);
  if (!WriteFlag(w, key, present)) {
    w->Fail(&kWritePresenceFailed);
    return;
  }
  if (!present || provider->Write(peer, P, w)) return;
  char keyText[16];
  FormatFieldHashText(keyText, key.Hash());
  // Logged before the clear below, which removes the error text this line quotes.
  kProviderWriteFailed(owner_ ? owner_->address.CStr() : "", P, GetWriterErrorText(), keyText, provider->Name());
  RollbackWriter(w, mark);
  ClearWriterErrorText();
  w->WriteBool(key, false);
}

// The result says whether something is still waiting for a later packet, not whether writing
// worked; stream failures are recorded on the writer. `sizes` may be null and receives whole bytes
// rounded down, so 15 bits count as 1.
bool UnreliableChannel::Write(uint32_t, int32_t P, BitWriter* w, int32_t, int32_t reservedBits, int32_t* sizes) {
  if (!owner_ || owner_->connectionState <= 2) return false;
  const uint8_t mode = static_cast<uint8_t>(w->modeByte & 3);
  const int32_t keepFree = KeepFreeBits(mode);
  const int32_t lengthCost = GetTagBitCount(mode, kLengthKey) + kLengthBits;
  const int32_t messageTag = GetTagBitCount(mode, kMessageKey);
  // Bits the caller needs after this section; they stay out of reach until Write returns.
  Narrowing reserved(w, reservedBits);
  int32_t mark = w->cursorBit;
  {
    // Keeps the head provider and the messages from using up the room of the closing length and
    // the tail flags. Without it a full packet could lack its end mark.
    Narrowing free(w, keepFree);
    WriteProvider(P, w, kHeadPresentKey, headCount_ > 0 ? headProviders_[0] : nullptr);
    if (sizes) sizes[kSizeHeadProviders] = (w->cursorBit - mark) / 8;
    mark = w->cursorBit;
    keptRecords_.clear();
    keptBytes_.clear();
    packetIds_.clear();
    int32_t written = 0;
    for (size_t i = 0; i < outRecords_.size(); ++i) {
      const OutRecord& rec = outRecords_[i];
      const int32_t L = MessageLength(i);
      if ((rec.tagMode & 3) != mode) continue;  // written for another tag mode: dropped
      const int32_t room = BitsLeftOf(*w);
      // The message's own length field is part of its cost; the closing length is already held
      // back. With tags of 0 bits, 20 bytes cost 160 + 10 = 170 bits.
      const int32_t cost = messageTag + 8 * L + lengthCost;
      // A message that does not fit is kept and the loop goes on, so a smaller one may overtake
      // it. With 200 bits of room and no tags, 30 bytes (250 bits) wait while the next 10 bytes
      // (90 bits) go out.
      if (room > lengthCost && written < kMaxUnreliablePerPacket && cost <= room) {
        if (!WriteLength(w, L)) w->Fail(&kWriteFieldFailed);
        if (!w->WriteBits(kMessageKey, outBytes_.data() + rec.offset, 8 * L)) w->Fail(&kWriteFieldFailed);
        ++written;
        // Without a sequence there is no acknowledgement to match, so no outcome is reported for
        // these ids.
        if (P != -1) packetIds_.push_back(rec.messageId);
      } else {
        // The start is taken anew because the kept bytes are packed without the gaps of the
        // messages that left.
        const int32_t offset = static_cast<int32_t>(keptBytes_.size());
        keptBytes_.insert(keptBytes_.end(), outBytes_.begin() + rec.offset, outBytes_.begin() + rec.offset + L);
        keptRecords_.push_back(OutRecord{rec.messageId, offset, rec.tagMode});
      }
    }
    if (P != -1 && !packetIds_.empty()) sentPackets_.push_back(SentIds{static_cast<uint32_t>(P), packetIds_});
  }
  {
    // The closing length may now use the room held for it, but not that of the tail flags.
    Narrowing tails(w, tailCount_ * (GetTagBitCount(mode, kTailPresentKey) + 1));
    if (!WriteLength(w, 0)) w->Fail(&kWriteEndFailed);
  }
  if (sizes) sizes[kSizeUnreliable] = (w->cursorBit - mark) / 8;
  mark = w->cursorBit;
  for (int32_t i = 0; i < tailCount_; ++i) {
    // Each provider leaves one flag's room for those after it: of two, the first holds back one
    // flag and the second none.
    Narrowing later(w, (tailCount_ - 1 - i) * (GetTagBitCount(mode, kTailPresentKey) + 1));
    WriteProvider(P, w, kTailPresentKey, tailProviders_[i]);
  }
  if (sizes) sizes[kSizeTailProviders] = (w->cursorBit - mark) / 8;
  // The kept messages become the queue, and the old buffers are reused for the next packet.
  outRecords_.swap(keptRecords_);
  outBytes_.swap(keptBytes_);
  keptRecords_.clear();
  keptBytes_.clear();
  if (!outRecords_.empty()) return true;
  for (int32_t i = 0; i < tailCount_; ++i)
    if (tailProviders_[i]->HasData(PeerIndex())) return true;
  return false;
}

// Returns 0 to go on, 1 for an error and 2 when the provider rejects the packet. A flag that is
// off ends the matter before the provider is looked at, so an unregistered provider matters only
// when data is present.
int32_t UnreliableChannel::ReadProvider(PacketInfo* info, BitReader* r, FieldKey key, SectionProvider* provider) {
  const int32_t P = info->sequence;
  bool present = false;
  if (!BitFieldReader(r).Bool(key, &present)) return r->Fail(&kReadPresenceFailed), 1;
  if (!present) return 0;
  if (!provider) return r->Fail(&kReadNoProvider), 1;
  if (P == -1) return kProviderNoPacket(PeerIndex()), 1;
  const int32_t result = provider->Read(PeerIndex(), P, r);
  if (result == 1) return kProviderReadFailed(provider->Name(), PeerIndex()), 1;
  if (result == SectionProvider::kProviderNotTaken) {
    // The provider has read past its bits, so the reader stands at the next field and the rest of
    // the section can still be read.
    info->discarded = 1;
    return 0;
  }
  return result == 0 ? 0 : 2;
}

// Records are appended while bytes are written from the start of the buffer, so messages left from
// an earlier packet would get wrong offsets. After a failure, the records read so far remain until
// DropReceived.
int32_t UnreliableChannel::Read(PacketInfo* info, BitReader* r) {
  if (ReadProvider(info, r, kHeadPresentKey, headCount_ > 0 ? headProviders_[0] : nullptr) != 0) {
    kProviderReadFailed(headCount_ > 0 ? headProviders_[0]->Name() : "none", PeerIndex());
    return 1;
  }
  int32_t L = 0;
  if (!BitFieldReader(r).Int(kLengthKey, kLengthBits, &L)) return r->Fail(&kReadLengthFailed), 1;
  const size_t capacity = owner_ && owner_->maxPayloadBytes > 0 ? static_cast<size_t>(owner_->maxPayloadBytes) : 0;
  // Most packets carry no unreliable message: their room is not cleared.
  inBytes_.resize(L != 0 ? capacity : 0);
  size_t used = 0;
  while (L != 0) {
    if (L < 0 || L > kMaxUnreliableMessage) return r->Fail(&kReadLengthRange), 1;
    // `used` never exceeds `capacity`, so the unsigned subtraction cannot wrap. With a capacity of
    // 1,200 and 1,000 used, a length of 300 fails before a byte is copied.
    if (capacity - used < static_cast<size_t>(L)) return r->Fail(&kReadRoomShort), 1;
    if (!r->ReadBits(kMessageKey, inBytes_.data() + used, 8 * L)) return r->Fail(&kReadMessageFailed), 1;
    inRecords_.push_back(InRecord{static_cast<uint32_t>(L), static_cast<uint8_t>(r->modeByte & 3)});
    used += static_cast<size_t>(L);
    if (!BitFieldReader(r).Int(kLengthKey, kLengthBits, &L)) return r->Fail(&kReadLengthFailed), 1;
  }
  // Cuts the buffer from full capacity to the bytes filled; shrinking keeps their contents.
  inBytes_.resize(used);
  for (int32_t i = 0; i < tailCount_; ++i) {
    const int32_t result = ReadProvider(info, r, kTailPresentKey, tailProviders_[i]);
    if (result != 0) return result;
  }
  return 0;
}

// The result points into the receive buffer and is good only until DropReceived or the next Read.
// Each call adds up the lengths before `index`; DeliverReceived keeps a running offset instead.
UnreliableMessage UnreliableChannel::Received(int32_t index) const {
  if (index < 0 || index >= ReceivedCount()) return UnreliableMessage{};
  size_t offset = 0;
  for (int32_t i = 0; i < index; ++i) offset += inRecords_[static_cast<size_t>(i)].length;
  const InRecord& rec = inRecords_[static_cast<size_t>(index)];
  return UnreliableMessage{inBytes_.data() + offset, static_cast<int32_t>(rec.length), rec.tagMode};
}

void UnreliableChannel::DropReceived() {
  inRecords_.clear();
  inBytes_.clear();
}

// Affects only messages not yet written. Those already in a packet keep their ids and still get an
// outcome.
void UnreliableChannel::DiscardQueued(bool report) {
  if (outRecords_.empty()) return;
  if (report) kDiscarded(static_cast<int32_t>(outRecords_.size()));
  outRecords_.clear();
  outBytes_.clear();
}

bool UnreliableChannel::AddHeadProvider(SectionProvider* p) { return AddTo(headProviders_, &headCount_, p); }
bool UnreliableChannel::AddTailProvider(SectionProvider* p) { return AddTo(tailProviders_, &tailCount_, p); }
void UnreliableChannel::RemoveHeadProvider(SectionProvider* p) { RemoveFrom(headProviders_, &headCount_, p); }
void UnreliableChannel::RemoveTailProvider(SectionProvider* p) { RemoveFrom(tailProviders_, &tailCount_, p); }

// Tail providers hear of each packet, also of those without messages, for which no id entry
// exists.
void UnreliableChannel::OnPacketAck(int32_t P, bool delivered, bool flag) {
  const int32_t peer = PeerIndex();
  for (int32_t i = 0; i < tailCount_; ++i) tailProviders_[i]->OnPacketAck(peer, P, delivered, flag);
  for (size_t i = 0; i < sentPackets_.size(); ++i) {
    if (sentPackets_[i].packetSequence != static_cast<uint32_t>(P)) continue;
    // The last argument is inverted: true means the message was not delivered. The handler runs
    // while the id list is being walked, so it must not call Clear or Detach on this channel.
    if (owner_ && owner_->outcomes)
      for (int32_t id : sentPackets_[i].ids) owner_->outcomes->OnMessageOutcome(peer, id, !delivered);
    sentPackets_.erase(sentPackets_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

}  // namespace engine
