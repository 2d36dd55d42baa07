/*
 * Starts outgoing messages and recognises incoming ones by id, and carries float pairs, vectors
 * and state blobs as keyed fields. An IdBlock first reserves its ids; BeginWrite then looks up the
 * peer's stream mode, lays the writer over the session's buffer for that mode and writes kind and
 * id. ReadHeader starts at the id, so the kind must have been read already. Functions returning
 * nothing report failure through the stream's errorFlag.
 */
#include "script/bitstream/message_header.h"

#include "engine/log.h"
#include "script/bitstream/stream_internal.h"

namespace engine {

using namespace bitstream_detail;

namespace {

const LogSite g_undefinedMessageId(5, "net", "a message id is not defined in the session's id table");

}  // namespace

// A refused reservation still stores key and count but leaves firstId at -1 and session null,
// which the other methods test.
int32_t IdBlock::Init(MessageSession* owner, uint32_t blockKey, int32_t blockCount) {
  key = static_cast<int32_t>(blockKey);
  count = blockCount;
  firstId = owner != nullptr ? owner->AcquireIds(blockKey, blockCount) : -1;
  session = firstId >= 0 ? owner : nullptr;
  return firstId;
}

void IdBlock::BeginWrite(int32_t peer, int32_t subIndex, BitWriter* out) const {
  uint8_t mode = 0;
  // Mode 0 stands when there is no session. Peer 33 uses the flag byte of peer 1.
  if (session) session->GetPeerFlagByte(&mode, peer & 31);
  BeginWriteInMode(mode, subIndex, out);
}

void IdBlock::BeginWriteInMode(uint8_t modeByte, int32_t subIndex, BitWriter* out) const {
  out->context = nullptr;
  out->errorFlag = 0;
  out->modeByte = modeByte;
  out->buffer = session ? session->MessageBuffer(modeByte & 3) : nullptr;
  out->byteCapacity = kMessageBufferBytes;
  out->startBit = 0;
  out->cursorBit = 0;
  out->bitCapacity = kMessageBufferBytes * 8;
  // Kind comes before id because the receiver reads them in that order. In Hashed mode the two
  // take 8 + 2 + 8 + 5 = 23 bits, in None mode 7.
  if (!out->WriteInt32(kMessageKindKey, kMessageKindBits, 0)) {
    FailWriter(out, kMessageIdWrite);
    return;
  }
  if (!out->WriteInt32(kMessageIdKey, kMessageIdBits, firstId + subIndex)) FailWriter(out, kMessageIdWrite);
}

bool IdBlock::ReadHeader(int32_t* subIndex, BitReader* reader) const {
  int32_t id = 0;
  if (!reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id)) {
    FailReader(reader, kMessageIdRead);
    return false;
  }
  // Without a session the table counts as empty, so the id falls through to the log below.
  const int32_t entries = session ? session->IdEntryCount() : 0;
  if (id >= 0 && id < entries) {
    if (session->IdEntryKey(id) != key) return false;  // another module's message
    *subIndex = id - firstId;
    return true;
  }
  g_undefinedMessageId.Log();
  return false;
}

// Both components carry the same key, so position alone tells them apart: x must go first.
void WriteFloat2Field(BitWriter* writer, FieldKey key, const Float2& value) {
  if (!writer->WriteFloat(key, 32, value.x)) FailWriter(writer, kFloat2First);
  if (!writer->WriteFloat(key, 32, value.y)) FailWriter(writer, kFloat2Second);
}

void WriteVector3Field(BitWriter* writer, FieldKey key, const Float3& value) {
  if (!writer->WriteFloat(key, 32, value.x)) FailWriter(writer, kVector3X);
  if (!writer->WriteFloat(key, 32, value.y)) FailWriter(writer, kVector3Y);
  if (!writer->WriteFloat(key, 32, value.z)) FailWriter(writer, kVector3Z);
}

namespace {

// Bits the blob's byte array holds (its element count is in bytes), at most
// what one bit block can carry.
uint64_t BlobCapacityBits(const EngineArray& bytes) {
  if (!bytes.items || bytes.count <= 0) return 0;
  // Widened before multiplying: 300,000,000 bytes give 2,400,000,000 bits, which a 32-bit int
  // cannot hold. The cap at INT32_MAX keeps the callers' casts to int32_t in range.
  const uint64_t bits = static_cast<uint64_t>(bytes.count) * 8;
  return bits < INT32_MAX ? bits : INT32_MAX;
}

}  // namespace

bool WriteTimelineStateBlobData(BitWriter* writer, const EngineArray& bytes, uint32_t bitCount) {
  if (bitCount > BlobCapacityBits(bytes)) {
    FailWriter(writer, kBlobWriteCountTooLarge);
    return false;
  }
  if (!writer->WriteInt32B(kStateBlobBitCountKey, 32, bitCount)) {
    FailWriter(writer, kBlobCountWrite);
    return false;
  }
  if (!writer->WriteBits(kStateBlobDataKey, bytes.items, static_cast<int32_t>(bitCount))) {
    FailWriter(writer, kBlobDataWrite);
    return false;
  }
  return true;
}

// If the data bits cannot be read, *bitCount still holds the announced count, so the return value
// decides whether the blob is valid.
bool ReadTimelineStateBlobData(BitReader* reader, EngineArray* bytes, uint32_t* bitCount) {
  if (!reader->ReadInt32B(kStateBlobBitCountKey, 32, bitCount)) {
    FailReader(reader, kBlobCountRead);
    return false;
  }
  // The count comes from the peer: it must fit the array (and so stay far
  // below 2^31) before any data bits are read into it.
  if (*bitCount > BlobCapacityBits(*bytes)) {
    *bitCount = 0;
    FailReader(reader, kBlobCountTooLarge);
    return false;
  }
  if (!reader->ReadBits(kStateBlobDataKey, bytes->items, static_cast<int32_t>(*bitCount))) {
    FailReader(reader, kBlobDataRead);
    return false;
  }
  return true;
}

}  // namespace engine
