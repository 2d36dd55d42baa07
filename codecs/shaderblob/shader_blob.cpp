// Shader blob coding primitives, the encoder and the decoder.
#include "codecs/shaderblob/shader_blob.h"

#include <cstring>

#include "codecs/shaderblob/opcode_table.h"

namespace engine {

namespace {

// Compresses a SPIR-V module into a byte stream and rebuilds it word for word, apart from debug
// instructions stripped on request. After a six-word header come varint heads, each followed by
// operands coded as the opcode table directs. Encoder and decoder walk the stream in step: both
// keep the previous result id and the previous decoration target, start them at zero and must
// update them at the same points. The helpers for opcode remapping, length bases and decoration
// operand counts serve both sides, so changing one changes the format.
constexpr uint32_t OpDecorate = 71;
constexpr uint32_t OpMemberDecorate = 72;
constexpr uint32_t OpVectorShuffle = 79;
constexpr uint32_t OpPackedShuffle = 13;  // unassigned in SPIR-V; exists only inside blobs
constexpr uint32_t DecorationOffset = 35;
constexpr uint32_t MaxRunLength = 255;  // the run's count is one byte
constexpr uint32_t MaxWordCount = 0xFFFF;

// The subtraction is unsigned, so one comparison tests both bounds: 0x10000 to 0x10300 pass, while
// 0xFFFF wraps to 0xFFFFFFFF and fails.
bool VersionAccepted(uint32_t version) { return version - 0x10000u <= 0x300u; }

// Building the word by shifts needs no alignment and gives the same value on hosts of either byte
// order.
uint32_t LoadLittleEndian(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void StoreLittleEndian(uint8_t* bytes, uint32_t word) {
  bytes[0] = static_cast<uint8_t>(word);
  bytes[1] = static_cast<uint8_t>(word >> 8);
  bytes[2] = static_cast<uint8_t>(word >> 16);
  bytes[3] = static_cast<uint8_t>(word >> 24);
}

}  // namespace

// The null and length tests must come first, because the magic and version are read through words.
// Five words is the length of a SPIR-V header.
bool CheckModuleHeader(const uint32_t* words, size_t wordCount, uint32_t magic) {
  return words != nullptr && wordCount >= 5 && words[0] == magic && VersionAccepted(words[1]);
}

bool IsSpirvModule(const uint32_t* words, size_t wordCount) {
  return CheckModuleHeader(words, wordCount, SpirvMagic);
}

// With StripDebugInstructions set, the encoder drops what this accepts and leaves no mark in the
// stream, so decoding cannot bring it back.
bool IsDebugInstruction(uint32_t opcode) {
  return (opcode >= 2 && opcode <= 8) || opcode == 317 || opcode == 330;
}

// Counts the operand words after the decoration number; -1 makes the encoder store the count in
// the stream. Moving a decoration from one case to another makes existing blobs that use it decode
// differently.
int MemberDecorationOperandCount(uint32_t decoration) {
  switch (decoration) {
    case 0: case 2: case 3: case 4: case 5:
      return 0;
    case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
      return 1;
    default:
      return -1;
  }
}

// A number may stand in at most one pair, or the decoder, which calls this same function, would
// get a different opcode back. Numbers in no pair, such as OpPackedShuffle, pass through
// unchanged.
uint32_t RemapOpcode(uint32_t number) {
  // Twelve frequent opcodes swap places with the codes below 16, so that
  // their heads fit one byte. The mapping is its own inverse.
  static constexpr uint32_t Pairs[12][2] = {{0, 71},  {1, 61},  {2, 62},   {3, 65},
                                            {4, 79},  {7, 72},  {8, 248},  {9, 59},
                                            {10, 133}, {11, 129}, {14, 32}, {15, 127}};
  for (const auto& pair : Pairs) {
    if (number == pair[0]) return pair[1];
    if (number == pair[1]) return pair[0];
  }
  return number;
}

// The smallest word count that can be coded for the opcode. OpVectorShuffle and OpPackedShuffle
// must share a base, because the encoder checks the length before it switches from one to the
// other.
uint32_t InstructionLengthBase(uint32_t opcode) {
  switch (opcode) {
    case OpVectorShuffle: case OpPackedShuffle: return 5;
    case OpDecorate: return 3;
    case 61: case 65: return 4;  // OpLoad, OpAccessChain
    default: return 1;
  }
}

// wordCount must not be below the base, or the unsigned result wraps; CompressShaderBlob checks
// this first.
uint32_t EncodeInstructionLength(uint32_t opcode, uint32_t wordCount) {
  return wordCount - InstructionLengthBase(opcode);
}

// The sum can exceed 16 bits: 0xFFFF with base 5 gives 65540. The decoder therefore tests it
// against MaxWordCount.
uint32_t DecodeInstructionLength(uint32_t opcode, uint32_t codedLength) {
  return codedLength + InstructionLengthBase(opcode);
}

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02. Zero still takes one byte, and the largest value takes five.
void AppendVarint(std::vector<uint8_t>& buffer, uint32_t value) {
  while (value >= 0x80) {
    buffer.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  buffer.push_back(static_cast<uint8_t>(value));
}

void AppendWordBytes(std::vector<uint8_t>& buffer, uint32_t word) {
  uint8_t bytes[4];
  StoreLittleEndian(bytes, word);
  buffer.insert(buffer.end(), bytes, bytes + 4);
}

void AppendInstructionHead(std::vector<uint8_t>& buffer, uint32_t wordCount, uint32_t opcode) {
  const uint32_t o = RemapOpcode(opcode);
  // The base is looked up by the real opcode, not the remapped one.
  const uint32_t l = EncodeInstructionLength(opcode, wordCount);
  // From the low end: four opcode bits, four length bits, the rest of the opcode from bit 8 and
  // the rest of the length from bit 20. An OpDecorate of four words has remapped opcode 0 and
  // coded length 1, so its head is 0x10 and fits one byte.
  const uint32_t head =
      ((l & 0xFFFFFFF0u) << 16) | ((o & 0xFFFFFFF0u) << 4) | ((l & 0xFu) << 4) | (o & 0xFu);
  AppendVarint(buffer, head);
}

// Moves cursor past the bytes it reads, on failure too. AtEnd means there was no byte at all,
// CutShort that the input ended inside a varint, TooLong that a sixth byte was reached.
VarintResult ReadVarintChecked(const uint8_t*& cursor, const uint8_t* end) {
  VarintResult result{0, 0, VarintRead::Ok};
  if (cursor >= end) {
    result.status = VarintRead::AtEnd;
    return result;
  }
  uint32_t shift = 0;
  while (cursor < end) {
    const uint8_t byte = *cursor++;
    ++result.length;
    if (result.length > 5) {
      result.status = VarintRead::TooLong;
      return result;
    }
    result.value |= static_cast<uint32_t>(byte & 0x7F) << shift;
    shift += 7;
    if ((byte & 0x80) == 0) return result;
  }
  result.status = VarintRead::CutShort;
  return result;
}

bool ReadInstructionHead(const uint8_t*& cursor, const uint8_t* end, uint32_t* wordCount, uint32_t* opcode) {
  const VarintResult r = ReadVarintChecked(cursor, end);
  if (r.status != VarintRead::Ok) return false;
  const uint32_t head = r.value;
  // The opcode has to be recovered before the length, whose base depends on it.
  const uint32_t op = RemapOpcode(((head >> 4) & 0xFFF0u) | (head & 0xFu));
  *opcode = op;
  *wordCount = DecodeInstructionLength(op, ((head >> 16) & 0xFFF0u) | ((head >> 4) & 0xFu));
  return true;
}

// Appends to output and keeps what it already holds. A refusal partway through leaves the bytes
// written so far in place, so the caller has to discard them.
bool CompressShaderBlob(const uint32_t* words, size_t byteSize, std::vector<uint8_t>& output,
                        uint32_t flags) {
  // A size that is not whole words would make a blob that its own decoder
  // refuses; refuse it here instead.
  if (byteSize % 4 != 0) return false;
  const size_t wordCount = byteSize / 4;
  if (!IsSpirvModule(words, wordCount)) return false;

  if (output.capacity() < output.size() + byteSize / 2) output.reserve(output.size() + byteSize / 2);
  const size_t blobStart = output.size();
  AppendWordBytes(output, ShaderBlobMagic);
  for (int k = 1; k <= 4; ++k) AppendWordBytes(output, words[k]);
  // Kept as an index, since later appends may move the buffer.
  const size_t sizeField = output.size();
  AppendWordBytes(output, static_cast<uint32_t>(byteSize));
  (void)blobStart;

  size_t keptWords = wordCount;
  uint32_t previousResult = 0;
  uint32_t previousTarget = 0;
  const bool strip = (flags & StripDebugInstructions) != 0;

  size_t pos = 5;
  while (pos < wordCount) {
    const uint32_t* ins = words + pos;
    uint32_t count = ins[0] >> 16;
    uint32_t op = ins[0] & 0xFFFF;
    if (count == 0 || count > wordCount - pos) return false;
    // Skipping happens before previousResult can change. The decoder never sees these
    // instructions, so counting their ids would shift the later differences.
    if (strip && IsDebugInstruction(op)) {
      keptWords -= count;
      pos += count;
      continue;
    }
    // Opcode 13 is the blob's packed shuffle; an input instruction with it
    // would not come back unchanged.
    if (op == OpPackedShuffle) return false;
    // Shorter than the length base: the coded length would wrap.
    if (count < InstructionLengthBase(op)) return false;
    // The words the coding reads before the operands must be present.
    const uint32_t fixedWords = 1 + (OpcodeCarriesTypeId(op) ? 1 : 0) +
                                (OpcodeCarriesResultId(op) ? 1 : 0) +
                                ((op == OpDecorate || op == OpMemberDecorate) ? 1 : 0);
    if (count < fixedWords) return false;

    uint8_t swizzle = 0;
    // Up to four components below 4 fit one byte at two bits each: 0, 1, 2, 3 gives 0x1B. Absent
    // components count as zero, and the word count in the head tells the decoder how many to write
    // back.
    if (op == OpVectorShuffle && count <= 9) {
      uint32_t c[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < 4; ++k) {
        if (count > 5 + k) c[k] = ins[5 + k];
      }
      if (c[0] < 4 && c[1] < 4 && c[2] < 4 && c[3] < 4) {
        op = OpPackedShuffle;
        swizzle = static_cast<uint8_t>((c[0] << 6) | (c[1] << 4) | (c[2] << 2) | c[3]);
      }
    }

    // From here a packed shuffle is coded by the table row of opcode 13, but decoded by that of
    // OpVectorShuffle. The two rows must agree and code words 3 and 4 as relative operands,
    // because only the swizzle byte follows.
    AppendInstructionHead(output, count, op);
    uint32_t i = 1;
    if (OpcodeCarriesTypeId(op)) {
      AppendVarint(output, ins[1]);
      i = 2;
    }
    if (OpcodeCarriesResultId(op)) {
      AppendVarint(output, ZigzagEncode(static_cast<int32_t>(ins[i] - previousResult)));
      previousResult = ins[i];
      ++i;
    }
    if (op == OpDecorate || op == OpMemberDecorate) {
      AppendVarint(output, ZigzagEncode(static_cast<int32_t>(ins[i] - previousTarget)));
      previousTarget = ins[i];
      ++i;
    }
    if (op == OpMemberDecorate) {
      // A run of member decorations of one structure shares one head and
      // one target: a count byte, then per member the index difference, the
      // decoration and its operands.
      const uint32_t structure = ins[1];
      const size_t countByte = output.size();
      output.push_back(0);
      uint32_t n = 0;
      uint32_t previousMember = 0;
      uint32_t previousOffset = 0;
      size_t runPos = pos;
      // The first pass rereads the instruction at pos, so n ends up at least 1. With 300
      // decorations of one structure, runs of 255 and 45 result, the second with its own head and
      // a target difference of 0.
      while (runPos < wordCount && n < MaxRunLength) {
        const uint32_t* member = words + runPos;
        const uint32_t memberCount = member[0] >> 16;
        if (memberCount == 0 || memberCount > wordCount - runPos) return false;
        if ((member[0] & 0xFFFF) != OpMemberDecorate) break;
        if (memberCount < 4) return false;
        if (member[1] != structure) break;
        // Not zigzag coded: a falling index wraps to a large varint, and the decoder's addition
        // wraps it back.
        AppendVarint(output, member[2] - previousMember);
        previousMember = member[2];
        const uint32_t decoration = member[3];
        AppendVarint(output, decoration);
        const int fixed = MemberDecorationOperandCount(decoration);
        // The count of a known decoration is not stored, so a different length could not be
        // restored. This also guarantees that member[4] exists for DecorationOffset.
        if (fixed >= 0 && memberCount != 4u + static_cast<uint32_t>(fixed)) return false;
        if (fixed < 0) AppendVarint(output, memberCount - 4);
        if (decoration == DecorationOffset) {
          // Offsets 0, 16, 32 are stored as 0, 16, 16.
          AppendVarint(output, member[4] - previousOffset);
          previousOffset = member[4];
        } else {
          for (uint32_t k = 4; k < memberCount; ++k) AppendVarint(output, member[k]);
        }
        ++n;
        runPos += memberCount;
      }
      output[countByte] = static_cast<uint8_t>(n);
      pos = runPos;
      continue;
    }
    const uint32_t relative = OpcodeResultRelativeCount(op);
    // previousResult is by now this instruction's own id if it has one, else the latest earlier
    // one. Result 50 with operand 48 stores the difference 2.
    for (uint32_t k = 0; k < relative && i < count; ++k, ++i) {
      AppendVarint(output, ZigzagEncode(static_cast<int32_t>(previousResult - ins[i])));
    }
    if (op == OpPackedShuffle) {
      output.push_back(swizzle);
    } else {
      const bool varints = OpcodeOperandsAsVarints(op);
      for (; i < count; ++i) {
        if (varints) {
          AppendVarint(output, ins[i]);
        } else {
          AppendWordBytes(output, ins[i]);
        }
      }
    }
    pos += count;
  }
  // The header was written with the full input size; after stripping it must give the size the
  // decoder will produce.
  if (keptWords != wordCount) {
    StoreLittleEndian(output.data() + sizeField, static_cast<uint32_t>(keptWords * 4));
  }
  return true;
}

bool IsShaderBlob(const uint8_t* blob, size_t blobSize) {
  if (blob == nullptr || blobSize < ShaderBlobHeaderSize) return false;
  return LoadLittleEndian(blob) == ShaderBlobMagic && VersionAccepted(LoadLittleEndian(blob + 4));
}

// Gives the bytes DecompressShaderBlob needs in its output buffer, or 0 if the blob is not
// recognised.
uint32_t GetShaderBlobSpirvSize(const uint8_t* blob, size_t blobSize) {
  return IsShaderBlob(blob, blobSize) ? LoadLittleEndian(blob + 20) : 0;
}

namespace {

// Writes decoded words into the caller's buffer, never past the size the
// header promises.
class WordSink {
 public:
  WordSink(uint32_t* out, size_t capacityWords) : out_(out), capacity_(capacityWords) {}
  bool Put(uint32_t word) {
    if (written_ >= capacity_) return false;
    StoreWord(out_, word);
    ++written_;
    return true;
  }
  size_t Written() const { return written_; }

 private:
  uint32_t* out_;  // the next word to write
  size_t capacity_;
  size_t written_ = 0;
};

// A varint that the stream must hold: a truncated or overlong one fails the
// decode (a blob cut short would otherwise decode to made-up operands).
bool ReadRequiredVarint(const uint8_t*& cursor, const uint8_t* end, uint32_t& value) {
  const VarintResult r = ReadVarintChecked(cursor, end);
  value = r.value;
  return r.status == VarintRead::Ok;
}

}  // namespace

// outputSize is in bytes and may exceed the size in the header. On failure the buffer may already
// hold part of the module.
bool DecompressShaderBlob(const uint8_t* blob, size_t blobSize, uint32_t* output,
                          size_t outputSize) {
  if (!IsShaderBlob(blob, blobSize)) return false;
  const uint32_t spirvSize = LoadLittleEndian(blob + 20);
  if (spirvSize < 20 || outputSize < spirvSize || output == nullptr) return false;

  WordSink sink(output, spirvSize / 4);
  sink.Put(SpirvMagic);
  for (int k = 1; k <= 4; ++k) sink.Put(LoadLittleEndian(blob + 4 * k));

  const uint8_t* cursor = blob + ShaderBlobHeaderSize;
  const uint8_t* const end = blob + blobSize;
  uint32_t previousResult = 0;
  uint32_t previousTarget = 0;

  while (cursor < end) {
    uint32_t count = 0;
    uint32_t op = 0;
    if (!ReadInstructionHead(cursor, end, &count, &op)) return false;
    if (count > MaxWordCount) return false;
    // The table and the output need the real opcode, while op still tells whether a swizzle byte
    // follows.
    const uint32_t realOp = op == OpPackedShuffle ? OpVectorShuffle : op;
    if (!sink.Put((count << 16) | realOp)) return false;

    uint32_t i = 1;
    uint32_t value = 0;
    if (OpcodeCarriesTypeId(realOp)) {
      if (i >= count || !ReadRequiredVarint(cursor, end, value) || !sink.Put(value)) return false;
      i = 2;
    }
    if (OpcodeCarriesResultId(realOp)) {
      if (i >= count || !ReadRequiredVarint(cursor, end, value)) return false;
      previousResult += static_cast<uint32_t>(ZigzagDecode(value));
      if (!sink.Put(previousResult)) return false;
      ++i;
    }
    if (op == OpDecorate || op == OpMemberDecorate) {
      if (i >= count || !ReadRequiredVarint(cursor, end, value)) return false;
      previousTarget += static_cast<uint32_t>(ZigzagDecode(value));
      if (!sink.Put(previousTarget)) return false;
      ++i;
    }
    if (op == OpMemberDecorate) {
      if (cursor >= end) return false;
      const uint32_t n = *cursor++;
      const uint32_t structure = previousTarget;
      uint32_t previousMember = 0;
      uint32_t previousOffset = 0;
      for (uint32_t j = 0; j < n; ++j) {
        uint32_t delta = 0;
        uint32_t decoration = 0;
        if (!ReadRequiredVarint(cursor, end, delta)) return false;
        previousMember += delta;
        if (!ReadRequiredVarint(cursor, end, decoration)) return false;
        uint32_t k = 0;
        const int fixed = MemberDecorationOperandCount(decoration);
        if (fixed >= 0) {
          k = static_cast<uint32_t>(fixed);
        } else if (!ReadRequiredVarint(cursor, end, k)) {
          return false;
        }
        // Keeps k + 4 within the 16-bit word count and stops the addition from wrapping.
        if (k > MaxWordCount - 4) return false;
        if (j == 0) {
          // The first member shares the head already written: its length
          // must be the one that head announced.
          if (k + 4 != count) return false;
        } else {
          // Later members need their own head and structure id, which the stream holds just once
          // per run.
          if (!sink.Put(((k + 4) << 16) | OpMemberDecorate) || !sink.Put(structure)) return false;
        }
        if (!sink.Put(previousMember) || !sink.Put(decoration)) return false;
        if (decoration == DecorationOffset) {
          if (!ReadRequiredVarint(cursor, end, value)) return false;
          previousOffset += value;
          if (!sink.Put(previousOffset)) return false;
        } else {
          for (uint32_t w = 0; w < k; ++w) {
            if (!ReadRequiredVarint(cursor, end, value) || !sink.Put(value)) return false;
          }
        }
      }
      // An empty run is only the head and the structure id.
      if (n == 0 && count != 2) return false;
      continue;
    }
    const uint32_t relative = OpcodeResultRelativeCount(realOp);
    for (uint32_t r = 0; r < relative && i < count; ++r, ++i) {
      if (!ReadRequiredVarint(cursor, end, value)) return false;
      if (!sink.Put(previousResult - static_cast<uint32_t>(ZigzagDecode(value)))) return false;
    }
    if (op == OpPackedShuffle && count <= 9) {
      if (cursor >= end) return false;
      const uint8_t b = *cursor++;
      const uint32_t components[4] = {static_cast<uint32_t>(b >> 6), (b >> 4) & 3u, (b >> 2) & 3u,
                                      b & 3u};
      for (uint32_t k = 0; k < 4; ++k) {
        // Only the components the word count covers are written: a count of 7 emits two.
        if (count > 5 + k && !sink.Put(components[k])) return false;
      }
      continue;
    }
    const bool varints = OpcodeOperandsAsVarints(realOp);
    for (; i < count; ++i) {
      if (varints) {
        if (!ReadRequiredVarint(cursor, end, value)) return false;
      } else {
        if (end - cursor < 4) return false;
        ReadWordBytes(cursor, &value);
      }
      if (!sink.Put(value)) return false;
    }
  }
  // Fails a stream that ends with fewer words than the header promises, and also a promised size
  // that is not whole words.
  return sink.Written() * 4 == spirvSize;
}

}  // namespace engine
