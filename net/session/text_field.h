#pragma once
// A text as a keyed bit-stream record: after the record's own tag, a bit
// telling an empty text; when not empty, a 16-bit length and that many
// 8-bit characters.
#include <cstdint>

#include "engine/string.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr uint32_t TextEmptyKey = 0xb3160d05u;
inline constexpr uint32_t TextLengthKey = 0x050ecd8cu;
inline constexpr uint32_t TextCharactersKey = 0x7f5e411bu;
inline constexpr uint32_t kMaxTextFieldLength = 0xffffu;

// False after a stream failure. A text longer than 65,535 characters fails
// the writer: its length would not survive the 16-bit field.
bool WriteTextField(BitWriter* writer, FieldKey key, std::string_view text);
// False after a stream failure; `out` is written only on success. The
// length is checked against the bits left before room is made for it.
bool ReadTextField(BitReader* reader, FieldKey key, EngineString* out);

}  // namespace engine
