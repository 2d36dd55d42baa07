#pragma once
// IdValue: an identifier text with a derived display form in which the
// identifier is obfuscated (for showing only; it grants nothing). The
// display form is rebuilt whenever the text is set and is never set on its
// own. In bit streams the value travels as its text: a 16-bit length, then
// the characters.
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace engine {

class BitReader;
class BitWriter;

inline constexpr uint32_t IdValueLengthFieldHash = 0x4d272660;
inline constexpr uint32_t IdValueTextFieldHash = 0x63546e78;
// Chunks of the text obfuscated one at a time (characters).
inline constexpr size_t IdChunkLength = 16;

struct IdValue {
  EngineString text;
  EngineString display;

  // A non-empty text and its display form; an empty one empties both.
  void SetText(std::string_view value);
  bool IsValid() const { return !text.Empty(); }
  // Equal texts, whatever the display forms.
  bool Equals(const IdValue& other) const { return text == other.text; }
};

// The 256-entry permutation the obfuscation substitutes with, built from
// the fixed seed (the same everywhere).
void BuildScrambleTable(std::array<uint8_t, 256>* out);
// Each chunk of up to 16 characters read as one hexadecimal number, passed
// twice through substitution and bit permutation, each giving 32 hex digits
// (second pass, then first). Empty when a chunk is no hexadecimal number.
EngineString ObfuscateId(std::string_view text);

// False, with the stream's error set and a message, when a field fails.
// Reading checks the length against the bits left before it reads, and
// leaves the value as it was on failure.
bool WriteIdValue(BitWriter* writer, const IdValue& value);
bool ReadIdValue(BitReader* reader, IdValue* value);

}  // namespace engine
