#pragma once
// Message headers and composite fields.
//
// A module that exchanges messages with peers holds an IdBlock: the ids
// reserved for it in the session's id table. Every message starts with a
// 5-bit message id (firstId + sub-index) under the message id key; the
// receiving module reads it with its own IdBlock, which accepts only ids of
// its own block. Messages to peers of one stream mode share one buffer, so a
// message is built and handed to the transport before the next one begins.
//
// Also here: a float pair and a 3D vector under one key, and the bit-stream
// form of a timeline state blob (bit count, then that many data bits).
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr FieldKey kMessageIdKey = FieldKey::Make(0xb2b09f5cu, -1, 3);
inline constexpr int32_t kMessageIdBits = 5;
// Every connected session message opens with its kind (0..2, 2 bits), read
// by the session's receiver before the message id: kind 0 goes to the
// handler's lead-in and body readers, kind 1 to its body reader alone.
inline constexpr FieldKey kMessageKindKey = FieldKey::Make(0x4a072a12u);
inline constexpr int32_t kMessageKindBits = 2;
inline constexpr int32_t kMessageBufferBytes = 262144;

inline constexpr uint32_t kTimelineStateBlobClassHash = 0xa6e90ecfu;
inline constexpr FieldKey kStateBlobBitCountKey = FieldKey::Make(0xf30ac1deu, -1, 3);
inline constexpr FieldKey kStateBlobDataKey = FieldKey::Make(0xd48df59du, -1, 3);
inline constexpr int32_t kTimelineStateBlobBytes = 614400;

// What message headers need from the network session.
class MessageSession {
 public:
  virtual ~MessageSession() = default;
  // The transport's flag byte of a peer: the stream mode of messages to it
  // (bits 0-1 pick the tag mode and the message buffer).
  virtual void GetPeerFlagByte(uint8_t* out, int32_t peer) = 0;
  // One of the four message buffers of kMessageBufferBytes (index 0-3).
  virtual uint8_t* MessageBuffer(int32_t index) = 0;
  // The session's id table: its entry count, and the key that owns an id.
  virtual int32_t IdEntryCount() const = 0;
  virtual int32_t IdEntryKey(int32_t id) const = 0;
  // Reserves `count` consecutive ids under the key (or finds the key's
  // block); the first id, or -1 when the session has no room or no table.
  virtual int32_t AcquireIds(uint32_t key, int32_t count) {
    (void)key;
    (void)count;
    return -1;
  }
};

struct IdBlock {
  MessageSession* session = nullptr;
  int32_t firstId = 0;
  int32_t key = 0;  // the NameHash under which the ids were reserved
  int32_t count = 0;

  // Reserves (or finds) the key's block in the owner's id table and keeps
  // owner, first id, key and count; the first id, or -1 (with no owner kept)
  // when there is no owner or it refuses.
  int32_t Init(MessageSession* owner, uint32_t blockKey, int32_t blockCount);

  // Places `out` over the message buffer of the peer's stream mode (peer
  // index modulo 32) and writes the message kind (0) and the message id.
  // Callers test out->errorFlag before writing the body.
  void BeginWrite(int32_t peer, int32_t subIndex, BitWriter* out) const;
  void BeginWriteInMode(uint8_t modeByte, int32_t subIndex, BitWriter* out) const;
  // Reads the message id. True, with the sub-index, when it belongs to this
  // block; false with no message when it belongs to another module (the
  // reader stays usable for that module's check); an id beyond the table is
  // logged at level 5.
  bool ReadHeader(int32_t* subIndex, BitReader* reader) const;
};

// Each component as a 32-bit float field under the key; every component is
// attempted, and each failure leaves its own message.
void WriteFloat2Field(BitWriter* writer, FieldKey key, const Float2& value);
void WriteVector3Field(BitWriter* writer, FieldKey key, const Float3& value);

// The bit-stream form of a timeline state blob's native data: its byte array
// and the number of valid bits in it. A count larger than the array holds is
// refused on both sides: the writer writes nothing, and the reader stores 0
// and leaves the array as it was. Nothing is allocated.
bool WriteTimelineStateBlobData(BitWriter* writer, const EngineArray& bytes, uint32_t bitCount);
bool ReadTimelineStateBlobData(BitReader* reader, EngineArray* bytes, uint32_t* bitCount);

}  // namespace engine
