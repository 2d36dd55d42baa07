#pragma once
// Small tagged fields of the session's messages and the snapshot code:
// 32-bit ids that may carry their own text (for reading captured traffic),
// arrays behind a 16-bit count, raw 32- and 8-bit values, pairs of words,
// bare ids, short zero-terminated names, and the size of an object-id field
// (13-bit index, optionally the 19-bit generation).
//
// Counts and lengths come from peers: a count is checked against the bits
// left before an array grows, and a name is read into a fixed buffer of 256
// characters. Arrays of 65,536 elements or more are not written at all (the
// 16-bit count could not say how many follow).
#include <cstdint>
#include <vector>

#include "core/globals/config_variable.h"
#include "engine/string.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr FieldKey kIdTextPresentKey = FieldKey::Make(0x874f43c3u);
inline constexpr FieldKey kIdValueKey = FieldKey::Make(0x064d2a2cu);
inline constexpr FieldKey kIdTextLengthKey = FieldKey::Make(0x5329f456u, -1, 1);
inline constexpr FieldKey kIdTextKey = FieldKey::Make(0x2642b39du, -1, 1);
inline constexpr FieldKey kCountedArrayCountKey = FieldKey::Make(0xf30ac1deu);
inline constexpr FieldKey kPairFirstWordKey = FieldKey::Make(0xea6bc8e4u);
inline constexpr FieldKey kPairSecondWordKey = FieldKey::Make(0xa865d97bu);
inline constexpr FieldKey kIdRecordIdKey = FieldKey::Make(0x173d58c8u);
// A group is the host's class record: its entry id and two alias hashes as
// id fields, then its field parameters as a counted array of pairs.
inline constexpr FieldKey kGroupValueKeys[3] = {FieldKey::Make(0xe1196120u), FieldKey::Make(0x7429ba5bu),
                                                FieldKey::Make(0x038122b9u)};
inline constexpr FieldKey kGroupPairsKey = FieldKey::Make(0xe26af955u);
inline constexpr uint32_t kObjectIdIndexHash = 0x8bbd1edfu;
inline constexpr uint32_t kObjectIdGenerationHash = 0x1e99d5a2u;

inline constexpr int32_t kMaxCountedArrayElements = 0xffff;
inline constexpr int32_t kShortStringBufferSize = 256;

// While set, id fields carry the id's text. Off (the plain form) unless a
// caller sets it.
uint8_t IdTextEnabled();
void SetIdTextEnabled(bool enabled);

// Object-id fields carry the generation (the session's switch of the same
// meaning, under the name the field codecs use).
BoolVariable& ObjectIdGenerationsEnabled();

struct NetPair {
  uint32_t first = 0xffffffffu;
  uint32_t second = 0xffffffffu;
};

// The id record's second word as the reader makes it.
inline constexpr uint32_t kDefaultIdRecordValue = 0;

struct NetIdRecord {
  uint32_t id = 0;
  uint32_t value = kDefaultIdRecordValue;
};

struct NetGroup {
  uint32_t values[3] = {};
  std::vector<NetPair> pairs;
};

bool WriteIdField(FieldKey key, BitWriter* writer, uint32_t id);
bool ReadIdField(FieldKey key, BitReader* reader, uint32_t* out);

bool WriteRaw32(FieldKey key, BitWriter* writer, uint32_t value);
bool WriteRaw8(FieldKey key, BitWriter* writer, uint32_t value);
bool ReadRaw32(FieldKey key, BitReader* reader, uint32_t* out);
bool ReadRaw8(FieldKey key, BitReader* reader, uint8_t* out);

// The key's tag, then the two words as raw 32-bit fields.
bool WritePair(FieldKey key, BitWriter* writer, const NetPair& pair);
bool ReadPair(FieldKey key, BitReader* reader, NetPair* out);
// One 32-bit field under the id value key; the key is not written.
bool WriteIdValue(FieldKey key, BitWriter* writer, uint32_t value);
bool ReadIdValue(FieldKey key, BitReader* reader, uint32_t* out);

bool WriteIdRecord(FieldKey key, BitWriter* writer, const NetIdRecord& record);
bool ReadIdRecord(FieldKey key, BitReader* reader, NetIdRecord* out);
bool WriteGroup(FieldKey key, BitWriter* writer, const NetGroup& group);
bool ReadGroup(FieldKey key, BitReader* reader, NetGroup* out);

// The 16-bit count, then each element under the key. The writer empties
// and releases the array whatever happened.
bool WriteCountedArray(FieldKey key, BitWriter* writer, std::vector<NetPair>* array);
bool WriteCountedArray(FieldKey key, BitWriter* writer, std::vector<NetIdRecord>* array);
bool WriteCountedArray(FieldKey key, BitWriter* writer, std::vector<NetGroup>* array);
bool ReadCountedArray(FieldKey key, BitReader* reader, std::vector<NetPair>* array);
bool ReadCountedArray(FieldKey key, BitReader* reader, std::vector<NetIdRecord>* array);
bool ReadCountedArray(FieldKey key, BitReader* reader, std::vector<NetGroup>* array);

// The bits an object-id field takes in the stream's tag mode.
int32_t ObjectIdFieldBitCount(const BitWriter* stream, bool withGeneration);
int32_t ObjectIdFieldBitCount(const BitReader* stream, bool withGeneration);

// The key's tag, n = length + 1 in 8 bits, the text with its zero. Names of
// more than 254 characters do not fit.
bool WriteShortString(FieldKey key, BitWriter* writer, std::string_view text);
// Reads into `buffer` (zeroed first, always terminated); the length.
bool ReadShortStringText(FieldKey key, BitReader* reader, char (&buffer)[kShortStringBufferSize], int32_t* length);
bool ReadShortString(FieldKey key, BitReader* reader, InternedString* out);

}  // namespace engine
