#pragma once
// Compressed shader blobs: SPIR-V modules (versions 1.0 to 1.3) stored as a
// 24-byte header and a stream of varint-coded instructions, optionally without
// their debug instructions, and restored word for word.
//
// Header (six little-endian 32-bit words): magic 0x534D4F4C, the SPIR-V
// version, generator, bound and schema words, and the byte size of the module
// the blob decodes to. The instruction stream follows at byte 24 and runs to
// the end of the blob.
//
// The codec keeps no state: any number of threads may encode and decode at
// once on separate outputs. It reports success as a bool and logs nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

constexpr uint32_t SpirvMagic = 0x07230203;
constexpr uint32_t ShaderBlobMagic = 0x534D4F4C;
constexpr size_t ShaderBlobHeaderSize = 24;

enum ShaderBlobFlags : uint32_t {
  StripDebugInstructions = 1u << 0,
};

// Appends the blob of one module to `output` (never clears it, so a blob may
// follow other data). Refuses, appending nothing: a null input, fewer than
// five words, a byte size that is not a multiple of four, a wrong magic or a
// version outside 1.0-1.3. Refuses later (keeping what was appended so far):
// instructions of word count 0 or running past the end, instructions shorter
// than the words their coding reads, opcode 13 (the blob's own packed
// shuffle), and member decorations whose operand count is wrong.
bool CompressShaderBlob(const uint32_t* words, size_t byteSize, std::vector<uint8_t>& output,
                        uint32_t flags);

// A blob header: not null, at least 24 bytes, the magic and an accepted version.
bool IsShaderBlob(const uint8_t* blob, size_t blobSize);
// The decoded module's byte size, or 0 when the header is refused.
uint32_t GetShaderBlobSpirvSize(const uint8_t* blob, size_t blobSize);
// Restores the module into `output` (outputSize bytes, at least
// GetShaderBlobSpirvSize). True only when exactly the recorded size was
// written from a well-formed stream; never writes past the recorded size.
bool DecompressShaderBlob(const uint8_t* blob, size_t blobSize, uint32_t* output,
                          size_t outputSize);

// Header checks shared with the statistics.
bool CheckModuleHeader(const uint32_t* words, size_t wordCount, uint32_t magic);
bool IsSpirvModule(const uint32_t* words, size_t wordCount);

// The coding primitives.
bool IsDebugInstruction(uint32_t opcode);
// 0 or 1 for the decorations with a fixed operand count, -1 for the others.
int MemberDecorationOperandCount(uint32_t decoration);
uint32_t RemapOpcode(uint32_t number);  // its own inverse
uint32_t EncodeInstructionLength(uint32_t opcode, uint32_t wordCount);
uint32_t DecodeInstructionLength(uint32_t opcode, uint32_t codedLength);
uint32_t InstructionLengthBase(uint32_t opcode);
inline uint32_t ZigzagEncode(int32_t value) {
  return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}
inline int32_t ZigzagDecode(uint32_t value) {
  return static_cast<int32_t>((value >> 1) ^ (0u - (value & 1u)));
}
void AppendVarint(std::vector<uint8_t>& buffer, uint32_t value);
void AppendWordBytes(std::vector<uint8_t>& buffer, uint32_t word);
void AppendInstructionHead(std::vector<uint8_t>& buffer, uint32_t wordCount, uint32_t opcode);

// Reading a varint: Ok, or where the stream could not give one. A varint is
// at most five bytes; longer groups are malformed.
enum class VarintRead : uint8_t { Ok, AtEnd, CutShort, TooLong };
struct VarintResult {
  uint32_t value;
  uint32_t length;  // bytes consumed (0 when the stream was already at its end)
  VarintRead status;
};
VarintResult ReadVarintChecked(const uint8_t*& cursor, const uint8_t* end);
// The plain read: true with the value when a whole varint was there.
inline bool ReadVarint(const uint8_t*& cursor, const uint8_t* end, uint32_t* value) {
  const VarintResult r = ReadVarintChecked(cursor, end);
  if (r.status != VarintRead::Ok) return false;
  *value = r.value;
  return true;
}

// An instruction head read back: the word count (the coded length plus the
// opcode's base) and the opcode, the packed shuffle coming back as 13. False
// when the stream holds no whole head.
bool ReadInstructionHead(const uint8_t*& cursor, const uint8_t* end, uint32_t* wordCount, uint32_t* opcode);
// Four bytes as a word, least significant first; the caller ensures they are there.
inline bool ReadWordBytes(const uint8_t*& cursor, uint32_t* word) {
  *word = static_cast<uint32_t>(cursor[0]) | (static_cast<uint32_t>(cursor[1]) << 8) |
          (static_cast<uint32_t>(cursor[2]) << 16) | (static_cast<uint32_t>(cursor[3]) << 24);
  cursor += 4;
  return true;
}
inline void StoreWord(uint32_t*& cursor, uint32_t word) { *cursor++ = word; }

// Statistics over modules and blobs, for measuring the coding.
struct ShaderBlobStats {
  uint64_t instructionsByOpcode[331];
  uint64_t wordsByOpcode[331];
  uint64_t blobBytesByOpcode[331];
  uint64_t headLengthCounts[6];
  uint64_t typeLengthCounts[6];
  uint64_t relativeIdLengthCounts[6];
  uint64_t plainVarintLengthCounts[6];
  uint64_t instructionTotal;
  uint64_t wordTotal;
  uint64_t blobByteTotal;
  uint64_t moduleCount;
};
ShaderBlobStats* CreateShaderBlobStats();
void DestroyShaderBlobStats(ShaderBlobStats* record);
ShaderBlobStats* ClearShaderBlobStats(ShaderBlobStats* record);
bool GatherSpirvStats(ShaderBlobStats* record, const uint32_t* words, size_t byteSize);
bool GatherShaderBlobStats(ShaderBlobStats* record, const uint8_t* blob, size_t blobSize);
void PrintShaderBlobStats(const ShaderBlobStats* record);

}  // namespace engine
