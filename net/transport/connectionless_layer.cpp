/*
 * Packs messages for one endpoint at a time into a datagram, and unpacks such datagrams on
 * arrival. A packet is a chain: a true bit before each message and a false bit at the end.
 * QueueMessage appends to the open packet and flushes it when the destination changes or no more
 * fits; otherwise the packet waits for Flush or FlushFor. OnPacket walks the same chain and passes
 * each message to the dispatcher. Init has to run before anything is queued.
 */
#include "net/transport/connectionless_layer.h"

#include <cstring>

#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

constexpr FieldKey kMoreKey = FieldKey::Make(0xf220e72cu, -1, 3);

BitStreamMessage kMoreNotWritten{"connectionless packet: more bit not written", -1};
BitStreamMessage kEndNotWritten{"connectionless packet: closing bit not written", -1};
BitStreamMessage kMoreNotRead{"connectionless packet: more bit not read", -1};
BitStreamMessage kNextNotRead{"connectionless packet: bit after a message not read", -1};

const NetLogSite kQueuedTrace{1, kNetMessageCategory, "message {} ({}) queued, {} bytes"};
const NetLogSite kPacketTrace{1, kNetMessageCategory, "packet {} {} {} bytes"};
const NetLogSite kMessageUnreadable{4, kNetMessageCategory, "connectionless message {} ({}) of {} bytes from {} unreadable"};
const NetLogSite kMessageRead{2, kNetMessageCategory, "connectionless message {} ({}) of {} bytes from {}"};
const NetLogSite kReceivedTrace{1, kNetMessageCategory, "message {} ({}) received, {} bytes"};
const NetLogSite kMessageIdTrace{1, kNetMessageCategory, "packet {} carried message {}"};

}  // namespace

// Takes back a partly written message: the cursor returns, the error is cleared, and all bits from
// the position on are zero again, as OpenPacket left them.
void RollbackWriter(BitWriter* writer, int32_t bitPosition) {
  writer->cursorBit = bitPosition;
  writer->errorFlag = 0;
  const int32_t byte = bitPosition >> 3;
  if (byte >= writer->byteCapacity) return;
  const int32_t keep = bitPosition & 7;
  int32_t from = byte;
  if (keep) {
    // For position 13 this is byte 1 with keep 5: the mask 0x1f holds its low five bits, and
    // clearing goes on from byte 2.
    writer->buffer[byte] &= static_cast<uint8_t>((1u << keep) - 1);
    from = byte + 1;
  }
  if (from < writer->byteCapacity)
    std::memset(writer->buffer + from, 0, static_cast<size_t>(writer->byteCapacity - from));
}

ConnectionlessLayer::ConnectionlessLayer() : receiveBuffer_(kMaxMessageBytes) {}

bool ConnectionlessLayer::Init(ConnectionlessSender* link, const MessageTypeTable* types) {
  link_ = link;
  types_ = types;
  if (link_) link_->SetConnectionlessLayer(this);
  const int32_t limit = net_settings::DatagramLimit.Value() - 2;
  // A limit of zero or below gives an empty buffer; cast to size_t, a negative one would become a
  // huge size.
  packetBuffer_.assign(static_cast<size_t>(limit > 0 ? limit : 0), 0);
  writer_.Init(ConfiguredTagMode());
  destination_.Clear();
  open_ = false;
  socketIndex_ = -1;
  initialised_ = true;
  return true;
}

void ConnectionlessLayer::Shutdown() {
  if (!initialised_) return;
  if (link_) link_->SetConnectionlessLayer(nullptr);
  link_ = nullptr;
  types_ = nullptr;
  dispatcher_ = nullptr;
  // A packet still open is dropped here, not sent.
  open_ = false;
  messageIdCount_ = 0;
  initialised_ = false;
}

void ConnectionlessLayer::OpenPacket(const NetEndpoint& to) {
  writer_.Init(ConfiguredTagMode());
  std::memset(packetBuffer_.data(), 0, packetBuffer_.size());
  BitBufferView view{packetBuffer_.data(), static_cast<int32_t>(packetBuffer_.size())};
  writer_.AttachBuffer(&view, 0, static_cast<int32_t>(packetBuffer_.size()) * 8);
  destination_ = to;
  open_ = true;
  messageIdCount_ = 0;
}

bool ConnectionlessLayer::QueueMessage(int32_t messageId, const NetEndpoint& to, int32_t type,
                                       MessageBytes* payload) {
  // The payload is taken over and the caller's copy emptied before any check, so it is gone even
  // when the answer is false.
  const MessageBytes message = *payload;
  *payload = MessageBytes{};
  if (!initialised_ || !types_) return false;
  if (messageId != -2) kQueuedTrace(messageId, types_->GetName(type), message.size);
  if (open_ && destination_ != to) Flush();
  for (;;) {
    bool fresh = false;
    if (!open_) {
      OpenPacket(to);
      fresh = true;
    }
    // The id list holds 1,024 messages; the next one opens a new packet.
    if (messageIdCount_ >= kConnectionlessMaxMessages) {
      Flush();
      continue;
    }
    // Marked before the leading bit, so that a rollback removes the bit together with its message.
    const int32_t mark = writer_.cursorBit;
    if (!writer_.WriteBool(kMoreKey, true)) writer_.Fail(&kMoreNotWritten);
    types_->WriteMessage(&writer_, type, message);
    // One bit must remain for the closing bit Flush writes; a message that fills the buffer to its
    // last bit is taken back.
    if (!writer_.errorFlag && writer_.BitsLeft() >= 1) {
      messageIds_[messageIdCount_++] = messageId;
      return true;
    }
    RollbackWriter(&writer_, mark);
    ClearWriterErrorText();
    // A message that does not fit an empty packet fits none, so the loop ends here. Otherwise the
    // earlier messages are flushed and this one is tried once more in a new packet.
    if (fresh) {
      open_ = false;  // nothing to send for an empty packet
      return false;
    }
    Flush();
  }
}

void ConnectionlessLayer::Flush() {
  if (!open_) return;
  // With no socket or no link the packet is discarded, although QueueMessage has answered true for
  // its messages.
  if (socketIndex_ == -1 || !link_) {
    open_ = false;
    return;
  }
  if (!writer_.WriteBool(kMoreKey, false)) writer_.Fail(&kEndNotWritten);
  link_->SendTracedBitStream(socketIndex_, &writer_, messageIds_, messageIdCount_, destination_);
  open_ = false;
}

void ConnectionlessLayer::FlushFor(const NetEndpoint& endpoint) {
  if (open_ && destination_ == endpoint) Flush();
}

bool ConnectionlessLayer::OnPacket(int32_t slot, const NetEndpoint& from, uint32_t receiveTime, BitReader* reader) {
  if (reader->errorFlag || !types_) return false;
  const int32_t packetId = NextPacketTraceId();
  kPacketTrace(packetId, "connectionless", (reader->BitsLeft() + 7) / 8);
  bool more = false;
  if (!reader->ReadBool(kMoreKey, &more)) {
    reader->Fail(&kMoreNotRead);
    return false;
  }
  // Announced once per packet, ahead of its messages; a packet that carries none is not announced.
  if (more && dispatcher_) dispatcher_->OnConnectionlessPacket(slot, from);
  while (more) {
    int32_t type = -1;
    int32_t length = 0;
    if (!types_->ReadMessage(reader, &type, receiveBuffer_.data(), static_cast<int32_t>(receiveBuffer_.size()),
                             &length)) {
      kMessageUnreadable(type, types_->GetName(type), length, from.Describe());
      // Messages read earlier from this packet have already been dispatched, so false does not
      // mean that nothing was delivered.
      return false;
    }
    // The level is tested first so that the endpoint's text is not built for a record nobody will
    // see.
    if (kMessageRead.Level() >= NetLogThreshold()) kMessageRead(type, types_->GetName(type), length, from.Describe());
    if (dispatcher_) {
      // The message points into receiveBuffer_, which the next ReadMessage reuses, so the
      // dispatcher must copy whatever it keeps.
      dispatcher_->OnConnectionlessMessage(
          slot, from, type, ControlMessage{receiveBuffer_.data(), length, receiveTime, static_cast<uint8_t>(reader->modeByte & 3)});
    }
    const int32_t messageId = NextSequenceId();
    kReceivedTrace(messageId, types_->GetName(type), length);
    kMessageIdTrace(packetId, messageId);
    if (!reader->ReadBool(kMoreKey, &more) || reader->errorFlag) {
      reader->Fail(&kNextNotRead);
      return false;
    }
  }
  return true;
}

}  // namespace engine
