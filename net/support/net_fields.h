#pragma once
// Small tagged fields of the session's messages and the snapshot code: bare
// ids, short zero-terminated names, and the size of an object-id field
// (13-bit index, optionally the 19-bit generation). Id fields that carry
// their text are the bit stream's NameHash fields; pair records, host class
// records and their counted arrays are the class tables'
// (net/session/class_tables.h).
//
// Lengths come from peers: a name is read into a fixed buffer of 256
// characters.
#include <cstdint>
#include <string_view>

#include "core/globals/config_variable.h"
#include "engine/string.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/name_hash_field.h"

namespace engine {

inline constexpr uint32_t kObjectIdIndexHash = 0x8bbd1edfu;
inline constexpr uint32_t kObjectIdGenerationHash = 0x1e99d5a2u;

inline constexpr int32_t kShortStringBufferSize = 256;

// Object-id fields carry the generation (the session's switch of the same
// meaning, under the name the field codecs use).
BoolVariable& ObjectIdGenerationsEnabled();

// The 32-bit value of a NameHash field alone; the key is not written.
bool WriteIdValue(FieldKey key, BitWriter* writer, uint32_t value);
bool ReadIdValue(FieldKey key, BitReader* reader, uint32_t* out);

// The bits an object-id field takes in the stream's tag mode.
int32_t ObjectIdFieldBitCount(const BitWriter* stream, bool withGeneration);
int32_t ObjectIdFieldBitCount(const BitReader* stream, bool withGeneration);

// The key's tag, n = length + 1 in 8 bits, the text with its zero (under
// the keys of a NameHash field's text). Names of more than 254 characters
// do not fit.
bool WriteShortString(FieldKey key, BitWriter* writer, std::string_view text);
// Reads into `buffer` (zeroed first, always terminated); the length.
bool ReadShortStringText(FieldKey key, BitReader* reader, char (&buffer)[kShortStringBufferSize], int32_t* length);
bool ReadShortString(FieldKey key, BitReader* reader, InternedString* out);

}  // namespace engine
