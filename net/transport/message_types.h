#pragma once
// The transport's nine message types. Every message starts with a 24-bit
// header: type in bits 0-3, payload length in bits 4-21, the sender's tag
// mode in bits 22-23; the payload follows as keyed fields in that tag mode.
// The table fixes each type's length bounds and its payload codec.
#include <cstdint>

#include "engine/string.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr int32_t kMessageTypeCount = 9;
inline constexpr int32_t kMessageHeaderBits = 24;
// The 18-bit length field: the largest payload a header can announce.
inline constexpr int32_t kMaxMessagePayload = 0x3FFFF;
// The largest message the variable types and the reliable channels accept.
inline constexpr int32_t kMaxMessageBytes = 0x40000;

enum MessageType : int32_t {
  kPingType = 0,
  kPongType = 1,
  kUserDatagramType = 2,
  kConnectRequestType = 3,
  kConnectRefusedType = 4,
  kConnectAcceptType = 5,
  kDisconnectNoticeType = 6,
  kReservedControlType = 7,
  kPeerUserDataType = 8,
};

enum : uint16_t {
  kMessageVariableSize = 1,
  kMessageNoPayload = 2,
};

// A peer's identity: 16 random bytes and a set flag.
struct PeerIdentity {
  uint8_t bytes[16] = {};
  uint8_t set = 0;
  bool Matches(const PeerIdentity& other) const;
  // The 16 bytes as 32 hexadecimal digits; "(no identity)" when not set.
  EngineString ToText() const;
};
static_assert(sizeof(PeerIdentity) == 17);

// Eight bytes as sixteen lower-case hexadecimal digits, first byte first.
EngineString FormatBytes8(const uint8_t bytes[8]);

// The null 64-bit id.
inline bool IsNullId(uint64_t id) { return id == 0; }
inline void MakeNullId(uint64_t* id) { *id = 0; }

// The in-memory message records; their sizes are the payload lengths the
// headers carry.
struct PingMessage {
  uint16_t sequence = 0;
  uint32_t sendTime = 0;
  uint8_t flag = 0;
};
struct PongMessage {
  uint16_t sequence = 0;
  uint32_t sendTime = 0;
};
// Connection nonces: each side of a connection draws a random nonzero
// 32-bit nonce when its record starts and hands it to the other in the
// request or the accept. Every later message and packet for that
// connection carries the receiver's nonce, so one that did not come from
// the connection (a sender forging the peer's address without seeing its
// traffic) is dropped before it can act.
// With keys agreed under a session secret, the request and the accept
// carry their sender's ephemeral public key (all zero otherwise).
struct ConnectRequest {
  uint32_t requesterId = 0;
  PeerIdentity identity;
  uint32_t nonce = 0;  // the requester's
  uint8_t publicKey[32] = {};
};
struct ConnectRefused {
  uint32_t requesterId = 0;
  uint32_t code = 0;
  uint32_t nonce = 0;  // the requester's, from its request
};
struct ConnectAccept {
  uint32_t receiverId = 0;
  uint32_t senderId = 0;
  uint32_t receiverNonce = 0;
  uint32_t senderNonce = 0;
  uint8_t publicKey[32] = {};
};
struct DisconnectNotice {
  uint32_t receiverId = 0;
  uint32_t senderId = 0;
  uint32_t reason = 0;
  uint32_t detail = 0;
  uint32_t receiverNonce = 0;
};
// Type 7 carries the transport's connect challenge (ours, ahead of the
// handshake): flag 1 is a challenge to a requester, with the cookie its
// endpoint must echo; flag 0 is the echo, sent just before the connect
// request in the same packet. The value travels as 32 bits.
struct ReservedControlMessage {
  uint32_t value = 0;
  uint8_t flag = 0;
};
static_assert(sizeof(PingMessage) == 12 && sizeof(PongMessage) == 8 && sizeof(ConnectRequest) == 60);
static_assert(sizeof(ConnectRefused) == 12 && sizeof(ConnectAccept) == 48 && sizeof(DisconnectNotice) == 20);
static_assert(sizeof(ReservedControlMessage) == 8);

// The highest reason a disconnect notice may carry.
inline constexpr uint32_t kMaxDisconnectReason = 16;

struct MessageBytes {
  const uint8_t* data = nullptr;
  int32_t size = 0;
};

using MessageWriteFn = void (*)(BitWriter* writer, MessageBytes payload);
using MessageReadFn = bool (*)(BitReader* reader, uint8_t* payload, int32_t length);
using MessageHandlerFn = void (*)(MessageBytes payload);

struct MessageTypeEntry {
  uint8_t defined = 0;
  int32_t minSize = 0;
  int32_t maxSize = 0;
  const char* name = nullptr;
  uint16_t flags = 0;
  MessageWriteFn write = nullptr;
  MessageReadFn read = nullptr;
  MessageHandlerFn handler = nullptr;
};

class MessageTypeTable {
 public:
  void Clear();
  void Define(int32_t type, const char* name, uint16_t flags, int32_t minSize, int32_t maxSize, MessageWriteFn write,
              MessageReadFn read, MessageHandlerFn handler = nullptr);
  // The nine transport types with their codecs.
  void DefineTransportTypes();
  const MessageTypeEntry* Entry(int32_t type) const;
  // The type's name; empty for a type above 8 or not defined.
  const char* GetName(int32_t type) const;

  // Header, then the payload in the writer's tag mode. A payload longer than
  // the header can announce, or a header that does not fit, fails the writer
  // (nothing written).
  void WriteMessage(BitWriter* writer, int32_t type, MessageBytes payload) const;
  void WriteHeader(BitWriter* writer, uint32_t header) const;
  // WriteMessage's header alone, for an untagged byte body written from a
  // byte boundary: true when written, and the body's bytes are then to
  // follow it unchanged. False, with nothing written, for any other message.
  bool WriteHeaderBeforeBytes(BitWriter* writer, int32_t type, MessageBytes payload) const;
  // The header check: 24 raw bits; false when the reader has failed, the
  // type is above 8 or undefined, or the length is outside the type's bounds
  // (logged at level 5 with length, minimum and maximum).
  bool ReadHeader(BitReader* reader, uint32_t* header) const;
  // Header and payload into buffer (what the payload's reader leaves
  // unwritten reads as zero); switches the reader to the header's tag mode.
  // A length beyond the buffer's capacity fails.
  bool ReadMessage(BitReader* reader, int32_t* type, uint8_t* buffer, int32_t capacity, int32_t* length) const;
  // ReadMessage for a reader whose bytes stay put until the payload is used:
  // a byte body that starts on a byte boundary is left where it is (*data
  // points at it, buffer is untouched); any other payload is read into
  // buffer (*data is buffer). The same checks refuse the same messages.
  bool ReadMessageInPlace(BitReader* reader, int32_t* type, uint8_t* buffer, int32_t capacity, int32_t* length,
                          const uint8_t** data) const;
  int32_t Invoke(int32_t type, MessageBytes payload) const;

 private:
  bool Read(BitReader* reader, int32_t* type, uint8_t* buffer, int32_t capacity, int32_t* length,
            const uint8_t** data) const;

  MessageTypeEntry entries_[kMessageTypeCount];
};

inline constexpr uint32_t MakeMessageHeader(int32_t type, int32_t length, uint8_t tagMode) {
  return (static_cast<uint32_t>(type) & 0xF) | ((static_cast<uint32_t>(length) & 0x3FFFF) << 4) |
         ((static_cast<uint32_t>(tagMode) & 3) << 22);
}
inline constexpr int32_t HeaderType(uint32_t header) { return static_cast<int32_t>(header & 0xF); }
inline constexpr int32_t HeaderLength(uint32_t header) { return static_cast<int32_t>((header >> 4) & 0x3FFFF); }
inline constexpr uint8_t HeaderTagMode(uint32_t header) { return static_cast<uint8_t>((header >> 22) & 3); }

// Every payload byte as one field of 8 x length bits.
void WriteByteBody(BitWriter* writer, MessageBytes payload);
bool ReadByteBody(BitReader* reader, uint8_t* payload, int32_t length);

// Connection event names for log lines (codes 1 to 12, a default otherwise).
const char* ConnectionEventName(int32_t code);

}  // namespace engine
