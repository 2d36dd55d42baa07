/*
 * Carries named bit streams from local sources to peers and back over a message session. Sources
 * append updates to their channel's buffer, and a link for each channel and peer remembers how far
 * that peer has come. A link first exchanges serials through open messages, then sends a snapshot
 * of the source's state, then the stream, one chunk at a time until each is acknowledged. Run does
 * the sending, channels before peers, and OnMessage the receiving; both work on the same links.
 * Bind must come first, as nothing is sent without a session and a sender.
 */
#include "world/timeline/bit_channel.h"

#include <algorithm>
#include <cstring>

#include "engine/hash.h"
#include "engine/log.h"
#include "net/transport/transport_clock.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

// Keys of the message fields. The handlers read the fields in the order in which the send methods
// write them, so a change to one side needs the same change on the other.
constexpr FieldKey kNameHashKey = FieldKey::Make(0x21fcfa20u);
constexpr FieldKey kSerialKey = FieldKey::Make(0x7610b27eu);
constexpr FieldKey kLocalSerialKey = FieldKey::Make(0xb384f60au);
constexpr FieldKey kRemoteSerialKey = FieldKey::Make(0x9696899eu);
constexpr FieldKey kChunkBitsKey = FieldKey::Make(0xf30ac1deu);
constexpr FieldKey kLastChunkKey = FieldKey::Make(0x9b8f4f35u);
constexpr FieldKey kToggleKey = FieldKey::Make(0x611b6654u);
constexpr FieldKey kPayloadKey = FieldKey::Make(0xd48df59du);
constexpr FieldKey kAcceptedKey = FieldKey::Make(0xa82b3be5u);

BitStreamMessage kOpenHashRead{"bit channel open: the channel name hash could not be read", -1};
BitStreamMessage kOpenSerialRead{"bit channel open: the serial could not be read", -1};
BitStreamMessage kDataFieldRead{"bit channel data: a header field could not be read", -1};
BitStreamMessage kDataPayloadRead{"bit channel data: the payload could not be read", -1};
BitStreamMessage kAckFieldRead{"bit channel acknowledgement: a field could not be read", -1};

const LogSite g_unknownKind(5, "timeline", "bit channel message kind {} is not defined");
const LogSite g_receiveOverflow(3, "timeline", "bit channel: a peer's message would pass the receive buffer, dropped");
const LogSite g_tooManyLinks(3, "timeline", "bit channel: a peer opened more channels than the side keeps, ignored");

constexpr const char* kTraceCategory = "timeline";
constexpr const char* kTraceFunction = "BitChannelHub::TraceMessage";
RegisteredLogSite g_traceKindSite{1, kTraceCategory, kTraceFunction, "channel message {}: {} {}"};
RegisteredLogSite g_traceChannelSite{1, kTraceCategory, kTraceFunction, "channel message {}: channel {} {}"};
RegisteredLogSite g_traceSizeSite{1, kTraceCategory, kTraceFunction, "channel message {}: {} {} bytes"};

// Rounds up to whole bytes: 9 written bits give (9 + 7) / 8 = 2.
int32_t WrittenBytes(const BitWriter& writer) { return (writer.cursorBit - writer.startBit + 7) / 8; }

}  // namespace

// Writes up to three log lines that share one sequence number, so that they can be matched up. The
// header bytes are taken off the size, which leaves what was written after BeginWrite.
void BitChannelHub::TraceMessage(const BitWriter& writer, int32_t headerBytes, const char* kindText,
                                 int32_t channelIndex) {
  const int32_t sequence = NextSequenceId();
  const int32_t size = WrittenBytes(writer) - headerBytes;
  if (kindText == nullptr) kindText = "";
  if (!IsLoggingEnabled()) {
    LogDirect(0, 1, kTraceCategory, kTraceFunction, "channel message %d: sent %s", sequence, kindText);
    if (sequence == -2) return;
    LogDirect(0, 1, kTraceCategory, kTraceFunction, "channel message %d: channel %d of the hub", sequence,
              channelIndex);
    LogDirect(0, 1, kTraceCategory, kTraceFunction, "channel message %d: payload %d bytes", sequence, size);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t kindId = g_traceKindSite.Id(&RegisterLogMessageU32StrStr);
  if (IsLogMessageEnabled(logger, kindId)) EmitLogRecordU32StrStr(logger, kindId, sequence, "sent", kindText);
  if (sequence == -2) return;
  const int32_t channelId = g_traceChannelSite.Id(&RegisterLogMessageU32U32Str);
  if (IsLogMessageEnabled(logger, channelId))
    EmitLogRecordU32U32Str(logger, channelId, sequence, static_cast<uint32_t>(channelIndex), "of the hub");
  const int32_t sizeId = g_traceSizeSite.Id(&RegisterLogMessageU32StrU32);
  if (IsLogMessageEnabled(logger, sizeId)) EmitLogRecordU32StrU32(logger, sizeId, sequence, "payload", size);
}

// Cuts the weak references held by channels, so that a hub finds a null source on its next step
// and releases the channel instead of calling a dead object.
BitChannelSource::~BitChannelSource() { WeakRefBlock::DetachTarget(&weakBlock_); }

// Takes the room from the buffer's present size, so the buffer must be allocated before this call.
void BitChannel::OpenWriter(uint8_t modeByte) {
  writer.Init(modeByte);
  BitBufferView view{buffer.data(), static_cast<int32_t>(buffer.size())};
  writer.AttachBuffer(&view, 0, static_cast<int32_t>(buffer.size()) * 8);
}

// Makes the slot free for another channel. The buffer is zeroed but keeps its size, which
// RegisterChannel relies on: it allocates only for a slot it has just added.
void BitChannel::Reset(uint8_t modeByte) {
  // A writer that failed left its messages in the process-wide writer text;
  // they go with the writer, or they would stand in front of the next
  // owner's failure (and fill the text's room).
  writer.ReleaseErrorText();
  name.clear();
  source.Release();
  std::fill(buffer.begin(), buffer.end(), 0);
  OpenWriter(modeByte);
}

// Puts both directions of the link back to their start. An initialTotal of -1 means that no
// snapshot has been taken, so StepPeer takes a new one. The serials and openAcked are left alone;
// callers that need a new handshake set them as well.
void BitChannelLink::ResetTransfer() {
  initialTotal = -1;
  initialSent = -1;
  streamAcked = 0;
  receivedBits = 0;
  lastChunkBits = 0;
  receiveToggle = 0;
  sendToggle = 0;
}

void BitChannelLink::Clear() {
  ResetTransfer();
  nameHash = 0;
  localSerial = 0;
  remoteSerial = 0;
  openAcked = 0;
  nextSendTime = 0.0f;
  channelIndex = -1;
}

// Hands out a free link as it stands, so the caller has to fill or clear its fields. Adding a link
// can move the others, which makes earlier pointers into links invalid.
BitChannelLink* BitChannelPeer::AcquireLink() {
  for (BitChannelLink& link : links)
    if (link.IsFree()) return &link;
  links.emplace_back();
  return &links.back();
}

// A cleared link has the hash 0 too, so a search for 0 must also check that the link is in use.
BitChannelLink* BitChannelPeer::FindLink(uint32_t nameHash) {
  for (BitChannelLink& link : links)
    if (link.nameHash == nameHash && (nameHash != 0 || !link.IsFree())) return &link;
  return nullptr;
}

void BitChannelHub::Bind(MessageSession* session, int32_t firstId, BitChannelSender* sender, bool roleFlag) {
  ids_.session = session;
  ids_.firstId = firstId;
  ids_.key = static_cast<int32_t>(kBitChannelMessageKey);
  ids_.count = kBitChannelMessageCount;
  sender_ = sender;
  roleFlag_ = roleFlag ? 1 : 0;
}

// Runs from 1 to 65535 and then starts at 1 again. 0 is left out because it stands for "not
// opened", and the upper limit keeps a serial within the 16 bits that data messages give it.
int32_t BitChannelHub::NextSerial() {
  serialCounter_ = serialCounter_ >= 65535 ? 1 : serialCounter_ + 1;
  if (serialCounter_ == 0) serialCounter_ = 1;
  return serialCounter_;
}

int32_t BitChannelHub::FindChannel(const std::string& name) const {
  for (size_t i = 0; i < channels_.size(); ++i)
    if (!channels_[i].IsFree() && channels_[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t BitChannelHub::ChunkRoom(uint8_t modeByte) {
  // Eight field tags of the message and the tag of its kind go out with
  // every chunk.
  return kBitChannelChunkBits - 8 * GetTagBitCount(modeByte, kMessageIdKey.Hash()) -
         GetTagBitCount(modeByte, kMessageKindKey.Hash());
}

// Tells each source that is still alive that the hub is going, so that it does not keep using it.
BitChannelHub::~BitChannelHub() {
  for (BitChannel& channel : channels_) {
    channel.writer.ReleaseErrorText();
    if (channel.IsFree()) continue;
    if (auto* source = static_cast<BitChannelSource*>(channel.source.Get())) source->OnHubDestroyed(this);
  }
}

// A name that is already registered returns true and keeps its first source; the new one is not
// taken. An empty name or a null source returns false.
bool BitChannelHub::RegisterChannel(const std::string& name, BitChannelSource* source) {
  if (name.empty() || source == nullptr) return false;
  if (FindChannel(name) >= 0) return true;
  size_t index = 0;
  while (index < channels_.size() && !channels_[index].IsFree()) ++index;
  if (index == channels_.size()) {
    channels_.emplace_back();
    channels_.back().buffer.assign(kBitChannelBufferBytes, 0);
    channels_.back().OpenWriter(modeByte_);
  }
  BitChannel& channel = channels_[index];
  channel.name = name;
  channel.source.Assign(source);
  const uint32_t hash = NameHash(name);
  for (BitChannelPeer& peer : peers_) {
    // A link may exist already, when the peer opened this name before there was a local channel
    // for it. It is then joined to the channel and keeps the peer's serial.
    BitChannelLink* link = peer.FindLink(hash);
    if (link == nullptr) {
      link = peer.AcquireLink();
      link->nameHash = hash;
    }
    link->channelIndex = static_cast<int32_t>(index);
    // A fresh serial without an acknowledgement makes StepPeer send an open message, and the peer
    // sees from the new number that the transfer starts over.
    link->openAcked = 0;
    link->localSerial = NextSerial();
    link->ResetTransfer();
    // The peer's open message came while there was no source to tell, so the source hears of it
    // now.
    if (link->remoteSerial != 0) source->OnPeerOpened();
  }
  return true;
}

// Frees a channel slot and parts the links from it. No message is sent: with a local serial of 0,
// data still on its way under the old serial finds no link in OnData and is ignored.
void BitChannelHub::DetachLinks(int32_t index) {
  for (BitChannelPeer& peer : peers_) {
    for (BitChannelLink& link : peer.links) {
      if (link.channelIndex != index) continue;
      link.channelIndex = -1;
      link.localSerial = 0;
      // A link that the peer has opened stays, without a channel, so that a later registration of
      // the same name finds the peer's serial. One that the peer never opened is cleared.
      if (link.remoteSerial == 0) link.Clear();
    }
  }
  channels_[index].Reset(modeByte_);
}

// Releases the first match and stops. A null argument looks for a channel whose source no longer
// exists.
void BitChannelHub::UnregisterChannel(BitChannelSource* source) {
  for (size_t i = 0; i < channels_.size(); ++i) {
    if (channels_[i].IsFree()) continue;
    const bool match = source == nullptr ? channels_[i].source.IsNull() : channels_[i].source.Get() == source;
    if (match) {
      DetachLinks(static_cast<int32_t>(i));
      return;
    }
  }
}

void BitChannelHub::ReleaseChannel(int32_t index) { DetachLinks(index); }

int32_t BitChannelHub::AddPeer(uint32_t key) {
  // The low five bits of a key go into the message header as a number from 0 to 31; key 67, for
  // example, gives 3. Keys below 32 are refused, which also keeps 0 free as the mark of a removed
  // peer.
  if (key < 32) return -1;
  // Adding a known key again returns its index and leaves its links and their progress as they
  // are.
  for (size_t i = 0; i < peers_.size(); ++i)
    if (peers_[i].key == key) return static_cast<int32_t>(i);
  size_t index = 0;
  while (index < peers_.size() && !peers_[index].IsFree()) ++index;
  if (index == peers_.size()) peers_.emplace_back();
  BitChannelPeer& peer = peers_[index];
  peer.key = key;
  peer.links.clear();
  for (size_t c = 0; c < channels_.size(); ++c) {
    if (channels_[c].IsFree()) continue;
    BitChannelLink link;
    link.channelIndex = static_cast<int32_t>(c);
    link.nameHash = NameHash(channels_[c].name);
    link.localSerial = NextSerial();
    peer.links.push_back(std::move(link));
  }
  return static_cast<int32_t>(index);
}

// The entry stays in the list with key 0 instead of being erased, because the other peers are
// addressed by index. AddPeer can use it again.
void BitChannelHub::RemovePeer(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= peers_.size()) return;
  peers_[index].key = 0;
  peers_[index].links.clear();
  peers_[index].links.shrink_to_fit();
}

// Sources are not told, and their channels are gone afterwards: they have to register again for
// the next session. The serial counter runs on.
void BitChannelHub::OnSessionClosed() {
  ids_.session = nullptr;
  sender_ = nullptr;
  roleFlag_ = 0;
  // The records go with the session; a failed writer's messages go with its
  // record, as when a channel is given up.
  for (BitChannel& channel : channels_) channel.writer.ReleaseErrorText();
  channels_.clear();
  peers_.clear();
}

// Null for a link without a local channel and for a channel whose source has been destroyed.
BitChannelSource* BitChannelHub::SourceOf(const BitChannelLink& link) const {
  if (link.channelIndex < 0 || static_cast<size_t>(link.channelIndex) >= channels_.size()) return nullptr;
  return channels_[link.channelIndex].source.GetAs<BitChannelSource>();
}

// Channels go first, so that updates written in this call can be sent to the peers in the same
// call. The loop checks the size on each turn because a source may register channels while it
// writes.
void BitChannelHub::Run(float now) {
  now_ = now;
  for (size_t i = 0; i < channels_.size(); ++i) StepChannel(static_cast<int32_t>(i));
  for (BitChannelPeer& peer : peers_)
    if (!peer.IsFree()) StepPeer(peer);
}

// Drops the channel if its source is gone; otherwise shortens the buffer, lets the source append
// its updates and, if the source wants that, reads them back to it.
void BitChannelHub::StepChannel(int32_t index) {
  BitChannel& channel = channels_[index];
  if (channel.IsFree()) return;
  BitChannelSource* source = channel.source.GetAs<BitChannelSource>();
  if (source == nullptr) {
    ReleaseChannel(index);
    return;
  }
  // Compaction: once every live peer holding the stream has acknowledged
  // enough of it, the acknowledged whole bytes leave the buffer.
  uint32_t least = static_cast<uint32_t>(channel.WrittenBits());
  // The slowest peer decides how much can go. A link without a snapshot does not count, since it
  // will start from the stream's length at the time its snapshot is taken. With no link to wait
  // for, everything written may go.
  for (const BitChannelPeer& peer : peers_) {
    if (peer.IsFree()) continue;
    for (const BitChannelLink& link : peer.links)
      if (link.channelIndex == index && link.IsLive() && link.initialTotal != -1)
        least = std::min(least, static_cast<uint32_t>(link.streamAcked));
  }
  if (least >= kBitChannelCompactBits) {
    // Only whole bytes move, so bit positions within a byte stay the same. If the least is 8003
    // bits, 1000 bytes leave, and a link that stood at 8003 then stands at 3. Cursor and links
    // must shift by the same amount, or they would point at different bits.
    const int32_t bytes = static_cast<int32_t>(least / 8);
    std::memmove(channel.buffer.data(), channel.buffer.data() + bytes, channel.buffer.size() - bytes);
    std::fill(channel.buffer.end() - bytes, channel.buffer.end(), 0);
    channel.writer.cursorBit -= bytes * 8;
    for (BitChannelPeer& peer : peers_) {
      if (peer.IsFree()) continue;
      for (BitChannelLink& link : peer.links)
        if (link.channelIndex == index && link.IsLive()) link.streamAcked -= bytes * 8;
    }
  }
  const int32_t before = channel.WrittenBits();
  source->WriteUpdates(&channel.writer);
  // The source may have unregistered or released itself meanwhile.
  if (channels_[index].source.Get() != source) return;
  // The channel is looked up by index again, because the source's call may have made the list grow
  // and move.
  const int32_t after = channels_[index].WrittenBits();
  if (source->WantsLocalEcho() && after != before) {
    BitReader reader;
    reader.Init(modeByte_);
    ConstBitBufferView view{channels_[index].buffer.data(), static_cast<int32_t>(channels_[index].buffer.size())};
    reader.AttachBuffer(&view, 0, static_cast<int32_t>(channels_[index].buffer.size()) * 8);
    // Narrows the reader to the bits just written: with 120 before and 200 after, the source reads
    // 80 bits. If the source moved the cursor back, the maximum leaves an empty range.
    reader.cursorBit = before;
    reader.bitCapacity = std::max(after, before);
    source->Receive(&reader, true);
    reader.ReleaseErrorText();
  }
}

// Takes each link one step further. The checks are in the order of the link's life, and each stage
// that is not finished ends the step for that link.
void BitChannelHub::StepPeer(BitChannelPeer& peer) {
  for (BitChannelLink& link : peer.links) {
    if (link.IsFree() || link.channelIndex < 0 || static_cast<size_t>(link.channelIndex) >= channels_.size()) continue;
    BitChannel& channel = channels_[link.channelIndex];
    const uint32_t written = static_cast<uint32_t>(channel.WrittenBits());
    // The reset drops the snapshot too, so the peer gets the whole state anew and not the long run
    // of missed updates.
    if (written - static_cast<uint32_t>(link.streamAcked) > kBitChannelBacklogBits) {
      // Too far behind: start the link again with a fresh serial.
      link.ResetTransfer();
      link.localSerial = NextSerial();
      link.openAcked = 0;
    }
    // Has no timer: the open message is repeated on each run until an acknowledgement with the
    // current serial arrives.
    if (!link.openAcked) {
      SendOpen(peer, BitChannelMessage::Open, link.nameHash, link.localSerial, link.channelIndex);
      continue;
    }
    // The peer has not opened this name itself, so it has no serial to which data could be
    // addressed.
    if (link.remoteSerial == 0) continue;
    if (link.initialTotal == -1) {
      if (link.initialBuffer.empty()) link.initialBuffer.assign(kBitChannelBufferBytes, 0);
      BitWriter writer;
      writer.Init(modeByte_);
      BitBufferView view{link.initialBuffer.data(), kBitChannelBufferBytes};
      writer.AttachBuffer(&view, 0, kBitChannelBufferBits);
      if (BitChannelSource* source = channel.source.GetAs<BitChannelSource>()) source->WriteInitialState(&writer);
      link.initialTotal = writer.BitsWritten();
      link.initialSent = 0;
      // The snapshot stands for all that the stream held up to now. If the stream is at 500 bits,
      // this peer gets the snapshot and then the stream from bit 500 on.
      link.streamAcked = channels_[link.channelIndex].WrittenBits();
      writer.ReleaseErrorText();
    }
    // One chunk per link and interval, be it new or repeated. The offsets move only in OnDataAck,
    // so a lost chunk is sent again from the same place.
    if (now_ < link.nextSendTime) continue;
    link.nextSendTime = now_ + kBitChannelResendInterval;
    const int32_t total = channels_[link.channelIndex].WrittenBits();
    // The snapshot must be through before any stream bits, which build on it. An empty snapshot
    // goes straight on to the stream.
    if (static_cast<uint32_t>(link.initialSent) < static_cast<uint32_t>(link.initialTotal)) {
      SendDataChunk(link.initialTotal, link.initialSent, link.initialBuffer.data(), link, peer);
    } else if (static_cast<uint32_t>(link.streamAcked) < static_cast<uint32_t>(total)) {
      SendDataChunk(total, link.streamAcked, channels_[link.channelIndex].buffer.data(), link, peer);
    }
  }
}

// Does nothing without a session or sender. The link is not changed, so StepPeer tries again on a
// later run.
void BitChannelHub::SendOpen(const BitChannelPeer& peer, BitChannelMessage kind, uint32_t hash, int32_t serial,
                             int32_t channelIndex) {
  if (sender_ == nullptr || ids_.session == nullptr) return;
  BitWriter writer;
  ids_.BeginWrite(static_cast<int32_t>(peer.key & 31), static_cast<int32_t>(kind), &writer);
  const int32_t header = WrittenBytes(writer);
  writer.WriteNameHash(kNameHashKey, hash);
  writer.WriteInt32(kSerialKey, 32, serial);
  TraceMessage(writer, header, kind == BitChannelMessage::Open ? "open" : "open acknowledgement", channelIndex);
  sender_->SendMessage(peer.key, writer);
  writer.ReleaseErrorText();
}

// Sends the next bits from the acknowledged offset without changing the link. With 2500 bits in
// total, 1000 acknowledged and room for 1200, this chunk has 1200 bits and is not the last; the
// next has 300 and is.
void BitChannelHub::SendDataChunk(int32_t total, int32_t acked, const uint8_t* buffer, BitChannelLink& link,
                                  const BitChannelPeer& peer) {
  if (sender_ == nullptr || ids_.session == nullptr) return;
  const int32_t remaining = total - acked;
  const int32_t n = std::min(remaining, ChunkRoom(modeByte_));
  BitWriter writer;
  ids_.BeginWrite(static_cast<int32_t>(peer.key & 31), static_cast<int32_t>(BitChannelMessage::Data), &writer);
  const int32_t header = WrittenBytes(writer);
  writer.WriteU16(kLocalSerialKey, 16, static_cast<uint16_t>(link.localSerial));
  writer.WriteU16(kRemoteSerialKey, 16, static_cast<uint16_t>(link.remoteSerial));
  writer.WriteU16(kChunkBitsKey, 16, static_cast<uint16_t>(n));
  writer.WriteBool(kLastChunkKey, n == remaining);
  writer.WriteBool(kToggleKey, link.sendToggle != 0);
  TraceMessage(writer, header, "data", link.channelIndex);
  writer.WriteBitsAt(kPayloadKey, buffer, acked, n);
  TraceMessage(writer, header, "data", link.channelIndex);
  sender_->SendMessage(peer.key, writer);
  writer.ReleaseErrorText();
}

// Also answers a repeated chunk, since the first answer may have been lost.
void BitChannelHub::SendDataAck(const BitChannelPeer& peer, const BitChannelLink& link) {
  if (sender_ == nullptr || ids_.session == nullptr) return;
  BitWriter writer;
  ids_.BeginWrite(static_cast<int32_t>(peer.key & 31), static_cast<int32_t>(BitChannelMessage::DataAck), &writer);
  const int32_t header = WrittenBytes(writer);
  writer.WriteU16(kLocalSerialKey, 16, static_cast<uint16_t>(link.localSerial));
  writer.WriteU16(kRemoteSerialKey, 16, static_cast<uint16_t>(link.remoteSerial));
  // Returns the toggle of the chunk being answered. Accepting a chunk with toggle 0 turns
  // receiveToggle to 1, so this writes 0, and writes 0 again if the same chunk is repeated.
  writer.WriteBool(kToggleKey, link.receiveToggle == 0);
  // The size that was accepted, not that of a repeat, which may be longer because the stream has
  // grown. If 100 bits were taken and the repeat carries 160, the answer is 100 and the sender
  // goes on with the other 60.
  writer.WriteU16(kAcceptedKey, 16, static_cast<uint16_t>(link.lastChunkBits));
  TraceMessage(writer, header, "data acknowledgement", link.channelIndex);
  sender_->SendMessage(peer.key, writer);
  writer.ReleaseErrorText();
}

// False means an unknown peer or a message that could not be used. Messages that are merely out of
// date are ignored and return true.
bool BitChannelHub::OnMessage(BitReader* reader, int32_t peerIndex) {
  if (peerIndex < 0 || static_cast<size_t>(peerIndex) >= peers_.size() || peers_[peerIndex].IsFree()) return false;
  int32_t kind = 0;
  if (!ids_.ReadHeader(&kind, reader)) return false;
  BitChannelPeer& peer = peers_[peerIndex];
  switch (static_cast<BitChannelMessage>(kind)) {
    case BitChannelMessage::Open:
    case BitChannelMessage::OpenAck: {
      uint32_t hash = 0;
      int32_t serial = 0;
      if (!reader->ReadNameHash(kNameHashKey, &hash)) {
        reader->Fail(&kOpenHashRead);
        return false;
      }
      if (!reader->ReadInt32(kSerialKey, 32, &serial)) {
        reader->Fail(&kOpenSerialRead);
        return false;
      }
      return OnOpen(peer, hash, serial, kind == static_cast<int32_t>(BitChannelMessage::OpenAck));
    }
    case BitChannelMessage::Data:
      return OnData(peer, reader);
    case BitChannelMessage::DataAck:
      return OnDataAck(peer, reader);
  }
  g_unknownKind.LogInt(kind);
  return false;
}

bool BitChannelHub::OnOpen(BitChannelPeer& peer, uint32_t hash, int32_t serial, bool ack) {
  if (ack) {
    BitChannelLink* link = peer.FindLink(hash);
    // An answer to an earlier serial is ignored, so a late one cannot complete a handshake that
    // has since been restarted.
    if (link != nullptr && serial == link->localSerial) link->openAcked = 1;
    return true;
  }
  BitChannelLink* link = peer.FindLink(hash);
  if (link == nullptr) {
    // Names without a local channel cost a link each: keep their number
    // bounded so a peer cannot grow the table without end.
    int32_t foreign = 0;
    for (const BitChannelLink& l : peer.links) foreign += (!l.IsFree() && l.channelIndex < 0) ? 1 : 0;
    if (foreign >= kBitChannelMaxForeignLinks) {
      g_tooManyLinks.Log();
      return true;
    }
    link = peer.AcquireLink();
    link->Clear();
    link->nameHash = hash;
  }
  // A repeated open message has the known serial and must not disturb a transfer in progress; it
  // is just answered again. A new serial resets both directions, so that the toggles on both sides
  // start from 0 together.
  if (serial != link->remoteSerial) {
    const int32_t local = link->localSerial;
    link->remoteSerial = serial;
    link->ResetTransfer();
    // The source is told only when both sides have the name open. If neither has, the link is of
    // no more use and is cleared.
    if (local != 0 && serial != 0) {
      if (BitChannelSource* source = SourceOf(*link)) source->OnPeerOpened();
    } else if (local == 0 && serial == 0) {
      link->Clear();
    }
  }
  // The answer carries the peer's own serial, which the peer compares with its current one.
  SendOpen(peer, BitChannelMessage::OpenAck, hash, serial, link->channelIndex);
  return true;
}

bool BitChannelHub::OnData(BitChannelPeer& peer, BitReader* reader) {
  uint16_t s1 = 0, s2 = 0, n = 0;
  bool last = false, toggle = false;
  if (!reader->ReadU16(kLocalSerialKey, 16, &s1) || !reader->ReadU16(kRemoteSerialKey, 16, &s2) ||
      !reader->ReadU16(kChunkBitsKey, 16, &n) || !reader->ReadBool(kLastChunkKey, &last) ||
      !reader->ReadBool(kToggleKey, &toggle)) {
    reader->Fail(&kDataFieldRead);
    return false;
  }
  BitChannelLink* link = nullptr;
  // The sender's local serial is the remote one here, and the other way round. Data from before a
  // restart matches no link and is dropped without an answer.
  for (BitChannelLink& l : peer.links)
    if (!l.IsFree() && l.remoteSerial == s1 && l.localSerial == s2) link = &l;
  if (link == nullptr) return true;
  // Any other toggle means that this chunk was taken before: its payload is skipped and only the
  // acknowledgement goes out again.
  if ((toggle ? 1 : 0) == link->receiveToggle) {
    if (link->receivedBits + static_cast<int32_t>(n) > kBitChannelBufferBits) {
      // A protocol peer cannot get here (its backlog is bounded): drop the
      // message being assembled rather than write past the buffer.
      g_receiveOverflow.Log();
      link->receivedBits = 0;
      return false;
    }
    if (link->receiveBuffer.empty()) link->receiveBuffer.assign(kBitChannelBufferBytes, 0);
    if (!reader->ReadBitsAt(kPayloadKey, link->receiveBuffer.data(), link->receivedBits, n)) {
      reader->Fail(&kDataPayloadRead);
      return false;
    }
    // The toggle turns only after the payload has been read, so a chunk that failed to read can
    // still be accepted when it is repeated.
    link->receiveToggle ^= 1;
    link->lastChunkBits = n;
    link->receivedBits += n;
    if (last) {
      if (BitChannelSource* source = SourceOf(*link)) {
        BitReader message;
        message.Init(modeByte_);
        ConstBitBufferView view{link->receiveBuffer.data(), kBitChannelBufferBytes};
        // The source sees just the assembled bits, not the rest of the buffer: chunks of 1200 and
        // 300 bits make a message of 1500.
        message.AttachBuffer(&view, 0, link->receivedBits > 0 ? link->receivedBits : 0);
        message.bitCapacity = link->receivedBits;
        link->receivedBits = 0;
        source->Receive(&message, false);
        message.ReleaseErrorText();
      } else {
        // The source may be gone before the channel is released. The message is dropped but still
        // acknowledged, so the sender does not repeat it for ever.
        link->receivedBits = 0;
      }
    }
  }
  SendDataAck(peer, *link);
  return true;
}

bool BitChannelHub::OnDataAck(BitChannelPeer& peer, BitReader* reader) {
  uint16_t s1 = 0, s2 = 0, n = 0;
  bool toggle = false;
  if (!reader->ReadU16(kLocalSerialKey, 16, &s1) || !reader->ReadU16(kRemoteSerialKey, 16, &s2) ||
      !reader->ReadBool(kToggleKey, &toggle) || !reader->ReadU16(kAcceptedKey, 16, &n)) {
    reader->Fail(&kAckFieldRead);
    return false;
  }
  BitChannelLink* link = nullptr;
  for (BitChannelLink& l : peer.links)
    if (!l.IsFree() && l.localSerial == s2 && l.remoteSerial == s1) link = &l;
  // An acknowledgement with the other toggle belongs to an earlier chunk. Counting it again would
  // skip bits that the peer has not received.
  if (link == nullptr || (toggle ? 1 : 0) != link->sendToggle) return true;
  int32_t rest = n;
  // Accepted bits count towards the snapshot until it is complete, then towards the stream. With
  // 300 of 500 snapshot bits sent, an answer of 200 completes it and leaves nothing for the
  // stream.
  if (link->initialSent != link->initialTotal && link->initialTotal >= 0) {
    const int32_t take = std::min(rest, link->initialTotal - link->initialSent);
    link->initialSent += take;
    rest -= take;
  }
  // A peer cannot acknowledge bits that were never written.
  const int32_t written = link->channelIndex >= 0 ? channels_[link->channelIndex].WrittenBits() : link->streamAcked;
  // If 400 bits are acknowledged and 450 written, an answer of 100 moves the offset to 450, not
  // 500. The inner maximum keeps it from going back.
  link->streamAcked = std::min(link->streamAcked + rest, std::max(written, link->streamAcked));
  link->sendToggle ^= 1;
  return true;
}

}  // namespace engine
