/*
 * Turns message records into bit stream fields and back, under a 24-bit header. A table maps each
 * type to its length bounds and a pair of codec functions, and must be filled before use, since an
 * undefined type is refused on reading. Writing packs type, length and tag mode into the header
 * and then calls the codec; reading checks the header against the table, adopts its tag mode and
 * either decodes into the caller's buffer or points at bytes already in the stream. Failures mark
 * the stream through its error flag, and refused input is also logged.
 */
#include "net/transport/message_types.h"

#include <cstring>

#include "net/transport/net_log.h"
#include "net/transport/sequence_window.h"

namespace engine {

namespace {

// A header's length is what its sender wrote: a warning, limited like the
// payload lines below; level 5 is kept for the reports that pass the peer
// event table, which this one does not.
const NetLogSite kLengthOutOfBounds{4, kNetMessageCategory, "message length {} outside {}..{}"};
// Logged for every header ReadHeader turns down, so a length outside the bounds produces this line
// as well as the one above.
const NetLogSite kHeaderRefused{4, kNetMessageCategory, "message header refused (type {}, reader failed {})"};
// What a peer sent that does not read is the peer's fault, not this
// process's: a warning, limited like every line a sender can cause.
const NetLogSite kPayloadBeyond{4, kNetMessageCategory,
                                 "message {} of {} bytes unreadable: longer than the room or the bits that follow"};
const NetLogSite kPayloadUnreadable{4, kNetMessageCategory, "message {} of {} bytes unreadable: {} ({} bits in, {} left)"};

// Fail takes the address of a message, so these and the tables below have static storage and stay
// valid after the codec returns.
BitStreamMessage kHeaderOverflow{"message header does not fit in the stream", -1};
BitStreamMessage kPayloadTooLong{"message payload longer than its header can announce", -1};
BitStreamMessage kHeaderShort{"stream ends inside a message header", -1};

// The writer and the reader of a field must use the same key, the same width and the same
// position; changing one side alone makes the two disagree on the stream.
constexpr FieldKey Key(uint32_t hash) { return FieldKey::Make(hash, -1, 3); }

// Shared by the ping and pong sequence (16 bits) and the control message's value (32 bits).
constexpr FieldKey kSequenceKey = Key(0x63546e78u);
constexpr FieldKey kSendTimeKey = Key(0xe7faacb7u);
constexpr FieldKey kPingFlagKey = Key(0xf7c9ad7cu);
// Also keys the senderId of the accept and of the disconnect notice.
constexpr FieldKey kRequesterKey = Key(0x66743a38u);
constexpr FieldKey kIdentityKey = Key(0x6b5959f7u);
// Also keys the requesterId of a refusal, where the requester is the one receiving.
constexpr FieldKey kReceiverKey = Key(0xd6435095u);
constexpr FieldKey kCodeKey = Key(0x6de72ce8u);
constexpr FieldKey kReasonKey = Key(0x45013b57u);
constexpr FieldKey kDetailKey = Key(0x80174deeu);
constexpr FieldKey kReservedFlagKey = Key(0x7e0d8145u);
constexpr FieldKey kByteBodyKey = Key(0x98129280u);
constexpr FieldKey kNonceKey = Key(0x3b9d51c4u);
constexpr FieldKey kSenderNonceKey = Key(0xa40e7f19u);
constexpr FieldKey kPublicKeyKey = Key(0x2c6f93e1u);

// One fixed message per field and direction.
BitStreamMessage kWriteFieldFailed[] = {
    {"ping sequence not written", -1},   {"ping send time not written", -1},   {"ping flag not written", -1},
    {"requester id not written", -1},    {"identity not written", -1},        {"receiver id not written", -1},
    {"refusal code not written", -1},    {"sender id not written", -1},       {"disconnect reason not written", -1},
    {"disconnect detail not written", -1}, {"control flag not written", -1},  {"control value not written", -1},
    {"message bytes not written", -1},   {"disconnect reason above 16", -1}, {"nonce not written", -1},
    {"public key not written", -1},
};
BitStreamMessage kReadFieldFailed[] = {
    {"ping sequence not read", -1},   {"ping send time not read", -1},   {"ping flag not read", -1},
    {"requester id not read", -1},    {"identity not read", -1},        {"receiver id not read", -1},
    {"refusal code not read", -1},    {"sender id not read", -1},       {"disconnect reason not read", -1},
    {"disconnect detail not read", -1}, {"control flag not read", -1},  {"control value not read", -1},
    {"message bytes not read", -1},   {"disconnect reason above 16", -1}, {"nonce not read", -1},
    {"public key not read", -1},
};
// Both tables are indexed by Field.
enum Field { kFSeq, kFTime, kFPing, kFReq, kFId, kFRecv, kFCode, kFSend, kFReason, kFDetail, kFResFlag, kFResValue,
             // The order must match both tables entry for entry. kFReasonRange is no field of its
             // own: it stands for a reason that was read but is too high.
             kFBytes, kFReasonRange, kFNonce, kFPublicKey };

// A record with its padding zeroed too, so that read payloads compare
// byte for byte.
template <class T>
void ZeroFill(T* v) {
  // Member initialisers leave padding unset. PingMessage, for example, has two padding bytes after
  // sequence and three after flag, and Store copies them along with the rest.
  std::memset(static_cast<void*>(v), 0, sizeof *v);
}

// Copies instead of casting, because the payload bytes need not be aligned for T. A null or short
// payload gives a record with all members zero.
template <class T>
T Load(MessageBytes p) {
  T v{};
  if (p.data && p.size >= static_cast<int32_t>(sizeof(T))) std::memcpy(&v, p.data, sizeof(T));
  return v;
}
// Writes the whole record or nothing. For the fixed types the header check has already made length
// equal to sizeof(T); if it were shorter, the zeros set by Read would remain.
template <class T>
void Store(uint8_t* out, int32_t length, const T& v) {
  if (length >= static_cast<int32_t>(sizeof(T))) std::memcpy(out, &v, sizeof(T));
}

// Marks the writer as failed but does not stop the caller, so a write codec runs through its
// remaining fields and the failure shows in the writer's error flag.
void W(BitWriter* w, bool ok, Field f) {
  if (!ok) w->Fail(&kWriteFieldFailed[f]);
}
// Passes ok through, so that a read codec can leave at the first bad field, before it stores
// anything in the output.
bool R(BitReader* r, bool ok, Field f) {
  if (!ok) r->Fail(&kReadFieldFailed[f]);
  return ok;
}

// The header announces 12 bytes, the size of the record in memory, while the fields carry only 16
// and 32 bits and a flag. The announced length is therefore not the space the fields take in the
// stream.
void WritePing(BitWriter* w, MessageBytes p) {
  const PingMessage m = Load<PingMessage>(p);
  W(w, w->WriteU16(kSequenceKey, 16, m.sequence), kFSeq);
  W(w, w->WriteInt32B(kSendTimeKey, 32, m.sendTime), kFTime);
  W(w, w->WriteBool(kPingFlagKey, m.flag != 0), kFPing);
}
bool ReadPing(BitReader* r, uint8_t* out, int32_t n) {
  PingMessage m;
  ZeroFill(&m);
  bool flag = false;
  if (!R(r, r->ReadU16(kSequenceKey, 16, &m.sequence), kFSeq)) return false;
  if (!R(r, r->ReadInt32B(kSendTimeKey, 32, &m.sendTime), kFTime)) return false;
  if (!R(r, r->ReadBool(kPingFlagKey, &flag), kFPing)) return false;
  // Read through a bool first, so the stored byte is exactly 0 or 1.
  m.flag = flag ? 1 : 0;
  Store(out, n, m);
  return !r->errorFlag;
}

void WritePong(BitWriter* w, MessageBytes p) {
  const PongMessage m = Load<PongMessage>(p);
  W(w, w->WriteU16(kSequenceKey, 16, m.sequence), kFSeq);
  W(w, w->WriteInt32B(kSendTimeKey, 32, m.sendTime), kFTime);
}
bool ReadPong(BitReader* r, uint8_t* out, int32_t n) {
  PongMessage m;
  ZeroFill(&m);
  if (!R(r, r->ReadU16(kSequenceKey, 16, &m.sequence), kFSeq)) return false;
  if (!R(r, r->ReadInt32B(kSendTimeKey, 32, &m.sendTime), kFTime)) return false;
  Store(out, n, m);
  return !r->errorFlag;
}

void WriteConnectRequest(BitWriter* w, MessageBytes p) {
  const ConnectRequest m = Load<ConnectRequest>(p);
  W(w, w->WriteInt32B(kRequesterKey, 32, m.requesterId), kFReq);
  // 136 bits are the 17 bytes of PeerIdentity: 16 identity bytes and the set flag. Adding a member
  // there means changing this width in the reader and the writer.
  W(w, w->WriteBits(kIdentityKey, &m.identity, 136), kFId);
  W(w, w->WriteInt32B(kNonceKey, 32, m.nonce), kFNonce);
  W(w, w->WriteBits(kPublicKeyKey, m.publicKey, 256), kFPublicKey);
}
bool ReadConnectRequest(BitReader* r, uint8_t* out, int32_t n) {
  ConnectRequest m;
  ZeroFill(&m);
  if (!R(r, r->ReadInt32B(kRequesterKey, 32, &m.requesterId), kFReq)) return false;
  if (!R(r, r->ReadBits(kIdentityKey, &m.identity, 136), kFId)) return false;
  if (!R(r, r->ReadInt32B(kNonceKey, 32, &m.nonce), kFNonce)) return false;
  if (!R(r, r->ReadBits(kPublicKeyKey, m.publicKey, 256), kFPublicKey)) return false;
  Store(out, n, m);
  return !r->errorFlag;
}

void WriteConnectRefused(BitWriter* w, MessageBytes p) {
  const ConnectRefused m = Load<ConnectRefused>(p);
  W(w, w->WriteInt32B(kReceiverKey, 32, m.requesterId), kFRecv);
  // Three bits hold codes 0 to 7; a larger code needs a wider field on both sides.
  W(w, w->WriteInt32B(kCodeKey, 3, m.code), kFCode);
  W(w, w->WriteInt32B(kNonceKey, 32, m.nonce), kFNonce);
}
bool ReadConnectRefused(BitReader* r, uint8_t* out, int32_t n) {
  ConnectRefused m;
  ZeroFill(&m);
  if (!R(r, r->ReadInt32B(kReceiverKey, 32, &m.requesterId), kFRecv)) return false;
  if (!R(r, r->ReadInt32B(kCodeKey, 3, &m.code), kFCode)) return false;
  if (!R(r, r->ReadInt32B(kNonceKey, 32, &m.nonce), kFNonce)) return false;
  Store(out, n, m);
  return !r->errorFlag;
}

// The receiver's nonce goes before the sender's. The two have separate keys but share one failure
// text, so a log line does not tell which of them failed.
void WriteConnectAccept(BitWriter* w, MessageBytes p) {
  const ConnectAccept m = Load<ConnectAccept>(p);
  W(w, w->WriteInt32B(kReceiverKey, 32, m.receiverId), kFRecv);
  W(w, w->WriteInt32B(kRequesterKey, 32, m.senderId), kFSend);
  W(w, w->WriteInt32B(kNonceKey, 32, m.receiverNonce), kFNonce);
  W(w, w->WriteInt32B(kSenderNonceKey, 32, m.senderNonce), kFNonce);
  W(w, w->WriteBits(kPublicKeyKey, m.publicKey, 256), kFPublicKey);
}
bool ReadConnectAccept(BitReader* r, uint8_t* out, int32_t n) {
  ConnectAccept m;
  ZeroFill(&m);
  if (!R(r, r->ReadInt32B(kReceiverKey, 32, &m.receiverId), kFRecv)) return false;
  if (!R(r, r->ReadInt32B(kRequesterKey, 32, &m.senderId), kFSend)) return false;
  if (!R(r, r->ReadInt32B(kNonceKey, 32, &m.receiverNonce), kFNonce)) return false;
  if (!R(r, r->ReadInt32B(kSenderNonceKey, 32, &m.senderNonce), kFNonce)) return false;
  if (!R(r, r->ReadBits(kPublicKeyKey, m.publicKey, 256), kFPublicKey)) return false;
  Store(out, n, m);
  return !r->errorFlag;
}

void WriteDisconnect(BitWriter* w, MessageBytes p) {
  const DisconnectNotice m = Load<DisconnectNotice>(p);
  W(w, w->WriteInt32B(kReceiverKey, 32, m.receiverId), kFRecv);
  W(w, w->WriteInt32B(kRequesterKey, 32, m.senderId), kFSend);
  // Five bits hold 0 to 31, wider than the permitted 0 to 16, which is why the reader checks the
  // range as well.
  W(w, w->WriteInt32B(kReasonKey, 5, m.reason), kFReason);
  W(w, w->WriteInt32B(kDetailKey, 32, m.detail), kFDetail);
  W(w, w->WriteInt32B(kNonceKey, 32, m.receiverNonce), kFNonce);
}
bool ReadDisconnect(BitReader* r, uint8_t* out, int32_t n) {
  DisconnectNotice m;
  ZeroFill(&m);
  if (!R(r, r->ReadInt32B(kReceiverKey, 32, &m.receiverId), kFRecv)) return false;
  if (!R(r, r->ReadInt32B(kRequesterKey, 32, &m.senderId), kFSend)) return false;
  if (!R(r, r->ReadInt32B(kReasonKey, 5, &m.reason), kFReason)) return false;
  if (!R(r, r->ReadInt32B(kDetailKey, 32, &m.detail), kFDetail)) return false;
  if (!R(r, r->ReadInt32B(kNonceKey, 32, &m.receiverNonce), kFNonce)) return false;
  // Reasons 17 to 31 fit the field but are refused here, before Store, so the output buffer never
  // holds one.
  if (m.reason > kMaxDisconnectReason) {
    r->Fail(&kReadFieldFailed[kFReasonRange]);
    return false;
  }
  Store(out, n, m);
  return !r->errorFlag;
}

// The flag travels first although value comes first in the record: the order of these calls, not
// the struct layout, sets the order in the stream.
void WriteReserved(BitWriter* w, MessageBytes p) {
  const ReservedControlMessage m = Load<ReservedControlMessage>(p);
  W(w, w->WriteBool(kReservedFlagKey, m.flag != 0), kFResFlag);
  W(w, w->WriteInt32B(kSequenceKey, 32, m.value), kFResValue);
}
bool ReadReserved(BitReader* r, uint8_t* out, int32_t n) {
  ReservedControlMessage m;
  ZeroFill(&m);
  bool flag = false;
  if (!R(r, r->ReadBool(kReservedFlagKey, &flag), kFResFlag)) return false;
  if (!R(r, r->ReadInt32B(kSequenceKey, 32, &m.value), kFResValue)) return false;
  m.flag = flag ? 1 : 0;
  Store(out, n, m);
  return !r->errorFlag;
}

}  // namespace

EngineString FormatBytes8(const uint8_t bytes[8]) {
  return EngineString::Format("%02x%02x%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                              bytes[5], bytes[6], bytes[7]);
}

// Two groups of eight bytes joined, giving 32 digits.
EngineString PeerIdentity::ToText() const {
  if (!set) return EngineString("(no identity)");
  EngineString text = FormatBytes8(bytes);
  text.Append(FormatBytes8(bytes + 8).View());
  return text;
}

// Two unset identities do not match, even though their bytes are equal.
bool PeerIdentity::Matches(const PeerIdentity& other) const {
  return set && other.set && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

// Counts 8 bits per character of the key's text plus 16. A key without an index gives 8 * 8 + 16 =
// 80; one whose text is 11 characters long gives 8 * 11 + 16 = 104.
int32_t TextTagBitCount(FieldKey key) {
  // Eight hexadecimal digits, and "[index]" for array elements.
  if (key.Index() < 0) return 8 * 8 + 16;
  char text[64];
  return 8 * FormatFieldKeyText(text, key) + 16;
}

// The largest payload is 0x3FFFF bytes, or 2097144 bits, so the product fits in 32 bits. The
// address of this function also serves as a mark: WriteHeaderBeforeBytes compares against it to
// recognise plain byte bodies.
void WriteByteBody(BitWriter* writer, MessageBytes payload) {
  W(writer, writer->WriteBits(kByteBodyKey, payload.data, payload.size * 8), kFBytes);
}

// Read compares an entry's reader with this function to decide whether a payload may stay in
// place. A type given a wrapper around it would decode the same bytes but lose that shortcut.
bool ReadByteBody(BitReader* reader, uint8_t* payload, int32_t length) {
  if (!R(reader, reader->ReadBits(kByteBodyKey, payload, length * 8), kFBytes)) return false;
  return !reader->errorFlag;
}

void MessageTypeTable::Clear() {
  for (MessageTypeEntry& e : entries_) e = MessageTypeEntry{};
}

// A type outside 0 to 8 is ignored, and defining a type again replaces its whole entry. The name
// is kept as a pointer, so the text must outlive the table.
void MessageTypeTable::Define(int32_t type, const char* name, uint16_t flags, int32_t minSize, int32_t maxSize,
                              MessageWriteFn write, MessageReadFn read, MessageHandlerFn handler) {
  if (type < 0 || type >= kMessageTypeCount) return;
  entries_[type] = MessageTypeEntry{1, minSize, maxSize, name, flags, write, read, handler};
}

// Clears first, so handlers and types set earlier are lost; call it before adding any. Fixed types
// have equal minimum and maximum, which must match the sizes asserted for their records. None of
// these entries has a handler.
void MessageTypeTable::DefineTransportTypes() {
  Clear();
  Define(kPingType, "ping", 0, 12, 12, WritePing, ReadPing);
  Define(kPongType, "pong", 0, 8, 8, WritePong, ReadPong);
  // The minimum of 1 makes ReadHeader refuse an empty datagram.
  Define(kUserDatagramType, "user datagram", kMessageVariableSize, 1, kMaxMessagePayload,
         WriteByteBody, ReadByteBody);
  Define(kConnectRequestType, "connect request", 0, 60, 60, WriteConnectRequest, ReadConnectRequest);
  Define(kConnectRefusedType, "connect refused", 0, 12, 12, WriteConnectRefused, ReadConnectRefused);
  Define(kConnectAcceptType, "connect accept", 0, 48, 48, WriteConnectAccept, ReadConnectAccept);
  Define(kDisconnectNoticeType, "disconnect notice", 0, 20, 20, WriteDisconnect, ReadDisconnect);
  Define(kReservedControlType, "control", 0, 8, 8, WriteReserved, ReadReserved);
  Define(kPeerUserDataType, "peer data", kMessageVariableSize, 1, kMaxMessagePayload,
         WriteByteBody, ReadByteBody);
}

// The single gate for type numbers: a null result covers both an out-of-range type and one that
// was not defined, so callers test just the pointer.
const MessageTypeEntry* MessageTypeTable::Entry(int32_t type) const {
  if (type < 0 || type >= kMessageTypeCount || !entries_[type].defined) return nullptr;
  return &entries_[type];
}

const char* MessageTypeTable::GetName(int32_t type) const {
  const MessageTypeEntry* e = Entry(type);
  return e && e->name ? e->name : "";
}

// The room is checked before the first byte, so a header is never cut off halfway. A writer that
// has already failed is left as it is.
void MessageTypeTable::WriteHeader(BitWriter* writer, uint32_t header) const {
  if (writer->errorFlag) return;
  if (writer->BitsLeft() < kMessageHeaderBits) {
    writer->Fail(&kHeaderOverflow);
    return;
  }
  // Lowest byte first. Type 2 with length 100 and tag mode 0 is 2 + 100 * 16 = 1602, or 0x642,
  // written as 42 06 00.
  writer->WriteSmall(static_cast<uint8_t>(header), 8);
  writer->WriteSmall(static_cast<uint8_t>(header >> 8), 8);
  writer->WriteSmall(static_cast<uint8_t>(header >> 16), 8);
}

// The size is checked first because the header keeps only 18 bits of it: 0x40000 would be
// announced as 0.
void MessageTypeTable::WriteMessage(BitWriter* writer, int32_t type, MessageBytes payload) const {
  if (payload.size < 0 || payload.size > kMaxMessagePayload) {
    writer->Fail(&kPayloadTooLong);
    return;
  }
  // Only the low two bits of modeByte go into the header; they tell the reader how the fields that
  // follow are tagged.
  WriteHeader(writer, MakeMessageHeader(type, payload.size, writer->modeByte));
  const MessageTypeEntry* e = Entry(type);
  if (!e || (e->flags & kMessageNoPayload) || !e->write) return;
  e->write(writer, payload);
}

// Lets a caller append a large body itself instead of passing it through the bit writer. It
// accepts only the case where the field would be the plain bytes, and the caller can fall back to
// WriteMessage on false if the writer has not failed.
bool MessageTypeTable::WriteHeaderBeforeBytes(BitWriter* writer, int32_t type, MessageBytes payload) const {
  if (writer->errorFlag || !payload.data || payload.size <= 0 || payload.size > kMaxMessagePayload) return false;
  const MessageTypeEntry* e = Entry(type);
  if (!e || (e->flags & kMessageNoPayload) || e->write != WriteByteBody) return false;
  // Tags would put extra bits before the body, and an unaligned cursor would shift its bytes. The
  // header is three whole bytes, so a cursor aligned here is still aligned where the body starts.
  if (writer->Mode() != TagMode::None || (writer->cursorBit & 7) != 0) return false;
  WriteHeader(writer, MakeMessageHeader(type, payload.size, writer->modeByte));
  return writer->errorFlag == 0;
}

bool MessageTypeTable::ReadHeader(BitReader* reader, uint32_t* header) const {
  if (reader->errorFlag) return false;
  if (reader->BitsLeft() < kMessageHeaderBits) {
    reader->Fail(&kHeaderShort);
    return false;
  }
  // Reassembled in the order WriteHeader used. The word is handed out before the table checks, so
  // that Read can log the type of a header it refuses.
  uint32_t word = reader->ReadSmall(8);
  word |= static_cast<uint32_t>(reader->ReadSmall(8)) << 8;
  word |= static_cast<uint32_t>(reader->ReadSmall(8)) << 16;
  *header = word;
  const MessageTypeEntry* e = Entry(HeaderType(word));
  // The 4-bit type field can hold 9 to 15, which have no entry.
  if (!e) return false;
  const int32_t length = HeaderLength(word);
  // For fixed types this demands the exact record size; a ping of 11 or 13 bytes is refused.
  if (length < e->minSize || length > e->maxSize) {
    kLengthOutOfBounds(length, e->minSize, e->maxSize);
    return false;
  }
  return true;
}

// The null data pointer turns off the in-place path, so the payload ends up in buffer.
bool MessageTypeTable::ReadMessage(BitReader* reader, int32_t* type, uint8_t* buffer, int32_t capacity,
                                   int32_t* length) const {
  return Read(reader, type, buffer, capacity, length, nullptr);
}

bool MessageTypeTable::ReadMessageInPlace(BitReader* reader, int32_t* type, uint8_t* buffer, int32_t capacity,
                                          int32_t* length, const uint8_t** data) const {
  *data = buffer;
  return Read(reader, type, buffer, capacity, length, data);
}

// Shared by both public readers. The header is checked first, then the room, and only then is
// anything written to buffer, so a false length costs no work. On failure *length is either
// untouched, when the header was refused, or 0.
bool MessageTypeTable::Read(BitReader* reader, int32_t* type, uint8_t* buffer, int32_t capacity, int32_t* length,
                            const uint8_t** data) const {
  // Starts at 0 because ReadHeader leaves it alone when the stream is too short; the log line then
  // shows type 0.
  uint32_t header = 0;
  if (!ReadHeader(reader, &header)) {
    kHeaderRefused(HeaderType(header), reader->errorFlag != 0);
    return false;
  }
  *type = HeaderType(header);
  const int32_t n = HeaderLength(header);
  // Replaces the low two bits and keeps the others: 0x05 with tag mode 2 becomes 0x06. The reader
  // stays in this mode after the message.
  reader->modeByte = static_cast<uint8_t>((reader->modeByte & ~3u) | HeaderTagMode(header));
  // Cannot be null here, since ReadHeader has found an entry for the same type.
  const MessageTypeEntry* e = Entry(*type);
  *length = 0;
  if (e->flags & kMessageNoPayload) return true;
  // A byte body announcing more than the bits that follow is refused before
  // anything is zeroed.
  if (n > capacity || !buffer || ((e->flags & kMessageVariableSize) && static_cast<int64_t>(n) * 8 > reader->BitsLeft())) {
    // Reached for a null buffer too. For a byte body of 10 bytes, 79 remaining bits are one too
    // few.
    kPayloadBeyond(e->name, n);
    return false;
  }
  // An untagged byte body on a byte boundary is the n bytes at the cursor,
  // within the stream (checked above).
  if (data && e->read == ReadByteBody && reader->Mode() == TagMode::None && (reader->cursorBit & 7) == 0 &&
      reader->buffer && static_cast<int64_t>(n) * 8 <= reader->BitsLeft()) {
    *data = reader->buffer + (reader->cursorBit >> 3);
    // Steps over the body as if it had been read. With the cursor at bit 24 and n = 10, *data is
    // three bytes into the stream and the cursor moves to bit 104.
    reader->cursorBit += n * 8;
    *length = n;
    return true;
  }
  // A record's reader may leave padding or a short body unwritten: those
  // bytes read as zero. A byte body's reader writes every byte it accepts
  // (whole or not at all), so its buffer needs no clearing first.
  const bool fills = e->read == ReadByteBody;
  // n is at most capacity here, so the clearing stays inside the buffer.
  if (!fills) std::memset(buffer, 0, static_cast<size_t>(n));
  if (!e->read || !e->read(reader, buffer, n)) {
    // After a failed byte body the buffer is zeroed, so the caller finds neither its old contents
    // nor part of the new ones.
    if (fills) std::memset(buffer, 0, static_cast<size_t>(n));
    kPayloadUnreadable(e->name, n, GetReaderErrorText(), reader->BitsRead(), reader->BitsLeft());
    return false;
  }
  *length = n;
  return true;
}

// A type without an entry or a handler is passed over silently, and the result is 0 in every case.
// The payload goes to the handler unchecked against the type's bounds, which are applied only in
// ReadHeader.
int32_t MessageTypeTable::Invoke(int32_t type, MessageBytes payload) const {
  const MessageTypeEntry* e = Entry(type);
  if (e && e->handler) e->handler(payload);
  return 0;
}

const char* ConnectionEventName(int32_t code) {
  static const char* const kNames[] = {"opened",   "connecting", "accepted", "connected", "refused", "timed out",
                                       "released", "reset",      "stalled",  "rejected",  "closed",  "given up"};
  // Codes start at 1 and the array at 0, so code 4 gives kNames[3], "connected". A new name also
  // needs the upper limit raised.
  if (code >= 1 && code <= 12) return kNames[code - 1];
  return "unknown";
}

}  // namespace engine
