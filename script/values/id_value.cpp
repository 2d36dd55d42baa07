#include "script/values/id_value.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/random.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

namespace {

constexpr uint32_t kScrambleSeed = 0x1d2c3b4au;
constexpr uint32_t kPermutationStride = 13;  // odd: visits all 64 positions
static_assert(kPermutationStride % 2 == 1, "the stride must be odd");

BitStreamMessage kLengthWrite{"identifier value: the length could not be written", -1};
BitStreamMessage kTextWrite{"identifier value: the text could not be written", -1};
BitStreamMessage kLengthRead{"identifier value: the length could not be read", -1};
BitStreamMessage kTextRead{"identifier value: the text could not be read", -1};

const std::array<uint8_t, 256>& ScrambleTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> built{};
    BuildScrambleTable(&built);
    return built;
  }();
  return table;
}

// Bytes are taken from the low end and pushed in from the right, so the lowest byte ends up
// highest. Adding off to the index makes equal bytes substitute differently by position: for v = 0
// the eight lookups use entries 0, 8, 16 and so on up to 56.
uint64_t Pass(uint64_t v) {
  const std::array<uint8_t, 256>& table = ScrambleTable();
  uint64_t out = 0;
  for (uint32_t off = 0; off < 64; off += 8) out = (out << 8) | table[(off + (v >> off)) & 0xff];
  uint64_t permuted = 0;
  uint32_t p = 0;
  // p runs 0, 13, 26, 39, 52, 1, 14 and on, so bit 0 of out becomes bit 63 of the result and bit
  // 13 becomes bit 62. An even stride would repeat positions and lose bits.
  for (int i = 0; i < 64; ++i) {
    permuted = (permuted << 1) | ((out >> p) & 1u);
    p = (p + kPermutationStride) % 64;
  }
  return permuted;
}

// The input format: the whole chunk is one hexadecimal number.
bool ParseChunk(std::string_view chunk, uint64_t* out) {
  const char* end = chunk.data() + chunk.size();
  const auto [next, error] = std::from_chars(chunk.data(), end, *out, 16);
  // from_chars stops at the first character that is no hex digit, so the test against end refuses
  // a partly parsed chunk such as 12-4.
  return error == std::errc() && next == end;
}

}  // namespace

void BuildScrambleTable(std::array<uint8_t, 256>* out) {
  std::array<uint8_t, 256> left{};
  for (int i = 0; i < 256; ++i) left[i] = static_cast<uint8_t>(i);
  RandomGenerator random;
  random.Seed(kScrambleSeed);
  uint32_t remaining = 256;
  for (int i = 0; i < 256; ++i) {
    // Draws without repeats: the last unused value fills the gap left by the pick, so each byte
    // value enters the table once. The final round has remaining = 1 and can only pick 0.
    const uint32_t pick = random.Next() % remaining;
    (*out)[i] = left[pick];
    left[pick] = left[remaining - 1];
    --remaining;
  }
}

EngineString ObfuscateId(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const std::string_view chunk = text.substr(0, IdChunkLength);
    text.remove_prefix(chunk.size());
    uint64_t value = 0;
    if (!ParseChunk(chunk, &value)) return EngineString();
    const uint64_t first = Pass(value);
    const uint64_t second = Pass(first);
    // Room for two 16-digit numbers and the terminating null. A text of 20 characters makes chunks
    // of 16 and 4 and gives 64 digits.
    char piece[33];
    std::snprintf(piece, sizeof(piece), "%016llx%016llx", static_cast<unsigned long long>(second),
                  static_cast<unsigned long long>(first));
    result += piece;
  }
  return EngineString(std::string_view(result));
}

void IdValue::SetText(std::string_view value) {
  if (value.empty()) {
    text = EngineString();
    display = EngineString();
    return;
  }
  // A text that is not hexadecimal is still stored and counts as valid; only its display form
  // stays empty.
  text = EngineString(value);
  // The display format shows the obfuscated text as it is.
  display = ObfuscateId(value);
}

bool WriteIdValue(BitWriter* writer, const IdValue& value) {
  const std::string_view text = value.text.View();
  if (text.size() > 0xffff || !writer->WriteU16(FieldKey::Make(IdValueLengthFieldHash), 16,
                                                static_cast<uint16_t>(text.size()))) {
    writer->Fail(&kLengthWrite);
    return false;
  }
  if (!writer->WriteBits(FieldKey::Make(IdValueTextFieldHash), text.data(), static_cast<int32_t>(text.size()) * 8)) {
    writer->Fail(&kTextWrite);
    return false;
  }
  return true;
}

bool ReadIdValue(BitReader* reader, IdValue* value) {
  uint16_t length = 0;
  if (!reader->ReadU16(FieldKey::Make(IdValueLengthFieldHash), 16, &length)) {
    reader->Fail(&kLengthRead);
    return false;
  }
  // A length the stream cannot hold is refused before anything is read.
  if (static_cast<int64_t>(length) * 8 > reader->BitsLeft()) {
    reader->Fail(&kTextRead);
    return false;
  }
  std::vector<char> characters(length);
  if (!reader->ReadBits(FieldKey::Make(IdValueTextFieldHash), characters.data(), static_cast<int32_t>(length) * 8)) {
    reader->Fail(&kTextRead);
    return false;
  }
  value->SetText(std::string_view(characters.data(), characters.size()));
  return true;
}

}  // namespace engine
