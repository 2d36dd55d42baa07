// Statistics of the shader blob coding: how many instructions, words and
// compressed bytes each opcode accounts for and how long the varints of each
// kind are, gathered over many modules and blobs and printed as a report.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "codecs/shaderblob/opcode_table.h"
#include "codecs/shaderblob/shader_blob.h"
#include "engine/memory.h"

namespace engine {

namespace {

constexpr uint32_t OpDecorate = 71;
constexpr uint32_t OpMemberDecorate = 72;
constexpr uint32_t OpVectorShuffle = 79;
constexpr uint32_t OpPackedShuffle = 13;
constexpr uint32_t DecorationOffset = 35;
// Cells 1 to 5 count varints of that many bytes, five being the longest the reader accepts, and
// cell 0 counts reads made at the end of the stream. The histogram arrays of ShaderBlobStats are
// declared with the same six cells, so both must change together.
constexpr uint32_t LengthCells = 6;

// Report scales: words to bytes, bytes to kilobytes, shares to percent.
constexpr float WordScale = 4.0f;
constexpr float SizeScale = 1.0f / 1024.0f;
constexpr float PercentScale = 100.0f;
// The report indexes each ranking up to this row without a check, so it must not exceed
// OpcodeCodingRowCount.
constexpr int ReportRows = 30;

// Skips one varint and counts its length in `histogram` (cell 0: the stream
// had already ended). A varint over five bytes is malformed: false.
bool SkipCounted(const uint8_t*& cursor, const uint8_t* end, uint64_t* histogram,
                 uint32_t* value = nullptr) {
  // Only TooLong stops the walk. A varint cut short by the end of the stream is still counted
  // under the bytes it consumed, and callers see the end through the cursor. A null histogram
  // skips a varint that belongs to none of the four counted kinds.
  const VarintResult r = ReadVarintChecked(cursor, end);
  if (r.status == VarintRead::TooLong) return false;
  if (histogram != nullptr) histogram[std::min(r.length, LengthCells - 1)] += 1;
  if (value != nullptr) *value = r.value;
  return true;
}

}  // namespace

// Returns a record with every counter at zero, or null when the heap gives no memory. The caller
// owns it and hands it back to DestroyShaderBlobStats, which frees it with the same size.
ShaderBlobStats* CreateShaderBlobStats() {
  void* memory = HeapAllocate(sizeof(ShaderBlobStats));
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, sizeof(ShaderBlobStats));
  return static_cast<ShaderBlobStats*>(memory);
}

void DestroyShaderBlobStats(ShaderBlobStats* record) {
  if (record != nullptr) HeapFreeSized(record, sizeof(ShaderBlobStats));
}

// Resets the counters in place, so one record can serve several measurements, and returns the
// pointer it was given, null included.
ShaderBlobStats* ClearShaderBlobStats(ShaderBlobStats* record) {
  if (record != nullptr) std::memset(record, 0, sizeof(ShaderBlobStats));
  return record;
}

// Adds one uncompressed module to the record. The module count and the full word count are added
// before the walk, and a malformed instruction ends it with false, so a failed call still leaves
// its partial tallies in the record.
bool GatherSpirvStats(ShaderBlobStats* record, const uint32_t* words, size_t byteSize) {
  const size_t wordCount = byteSize / 4;
  if (record == nullptr || !IsSpirvModule(words, wordCount)) return false;
  record->moduleCount += 1;
  record->wordTotal += wordCount;
  // Instructions start after the five header words.
  size_t pos = 5;
  while (pos < wordCount) {
    // The first word of an instruction holds its word count in the high half and the opcode in the
    // low half: 0x00040047 is opcode 71 with four words.
    const uint32_t count = words[pos] >> 16;
    const uint32_t op = words[pos] & 0xFFFF;
    // A count of 0 would keep the loop on the same word forever. Comparing with the words left,
    // rather than adding count to pos, keeps the next position inside the module.
    if (count == 0 || count > wordCount - pos) return false;
    // Opcodes past the coding table have no row to count in; they still add to instructionTotal.
    if (op < OpcodeCodingRowCount) {
      record->instructionsByOpcode[op] += 1;
      record->wordsByOpcode[op] += count;
    }
    record->instructionTotal += 1;
    pos += count;
  }
  return true;
}

// Walks the compressed stream without restoring the module, skipping each operand the way it was
// coded and crediting the bytes passed to the opcode. It leaves moduleCount and the instruction
// counts alone; those come from GatherSpirvStats. As there, a false return keeps what was added so
// far.
bool GatherShaderBlobStats(ShaderBlobStats* record, const uint8_t* blob, size_t blobSize) {
  if (record == nullptr || !IsShaderBlob(blob, blobSize)) return false;
  record->blobByteTotal += blobSize;
  const uint8_t* cursor = blob + ShaderBlobHeaderSize;
  const uint8_t* const end = blob + blobSize;
  while (cursor < end) {
    const uint8_t* const start = cursor;
    uint32_t head = 0;
    if (!SkipCounted(cursor, end, record->headLengthCounts, &head)) return false;
    // The head interleaves two 16-bit numbers so that small ones give a short varint: bits 0-3 and
    // 8-19 are the remapped opcode, bits 4-7 and 20-31 the coded length. For 0x427 the code is
    // 0x40 | 7 = 0x47 and the coded length 2.
    const uint32_t code = ((head >> 4) & 0xFFF0u) | (head & 0xFu);
    const uint32_t op = RemapOpcode(code);
    // The coded length alone can reach 0xFFFF and the base comes on top, so the sum is kept wide
    // instead of being cut to 16 bits.
    const uint64_t count =
        static_cast<uint64_t>(((head >> 16) & 0xFFF0u) | ((head >> 4) & 0xFu)) +
        InstructionLengthBase(op);
    // A packed shuffle has the operand layout of a plain vector shuffle, so the table lookups and
    // the byte tally use opcode 79 for both forms.
    const uint32_t realOp = op == OpPackedShuffle ? OpVectorShuffle : op;
    // Index of the next word of the restored instruction; word 0 is the head, and the type and
    // result ids move it on.
    uint64_t i = 1;
    if (OpcodeCarriesTypeId(realOp)) {
      if (!SkipCounted(cursor, end, record->typeLengthCounts)) return false;
      i = 2;
    }
    if (OpcodeCarriesResultId(realOp)) {
      if (!SkipCounted(cursor, end, record->relativeIdLengthCounts)) return false;
      ++i;
    }
    if (op == OpDecorate || op == OpMemberDecorate) {
      if (!SkipCounted(cursor, end, nullptr)) return false;
      ++i;
    }
    if (op == OpMemberDecorate) {
      if (cursor >= end) return false;
      // The members of this form are counted by a byte of their own, not by the instruction's word
      // count, which is why this branch tallies its bytes itself and skips the general operand
      // loop below.
      const uint32_t n = *cursor++;
      for (uint32_t j = 0; j < n; ++j) {
        uint32_t decoration = 0;
        if (!SkipCounted(cursor, end, nullptr)) return false;
        if (!SkipCounted(cursor, end, nullptr, &decoration)) return false;
        uint32_t k = 0;
        const int fixed = MemberDecorationOperandCount(decoration);
        if (fixed >= 0) {
          k = static_cast<uint32_t>(fixed);
        } else if (!SkipCounted(cursor, end, nullptr, &k)) {
          return false;
        }
        if (decoration == DecorationOffset) k = 1;
        // A malformed count can claim billions of operands; the walk ends
        // with the stream (every further varint reads as at-end).
        for (uint32_t w = 0; w < k && cursor < end; ++w) {
          if (!SkipCounted(cursor, end, nullptr)) return false;
        }
      }
      record->blobBytesByOpcode[OpMemberDecorate] += static_cast<uint64_t>(cursor - start);
      continue;
    }
    const uint32_t relative = OpcodeResultRelativeCount(realOp);
    // An instruction may have fewer operands than the table's relative count, so the word count
    // bounds this loop too.
    for (uint32_t r = 0; r < relative && i < count; ++r, ++i) {
      if (!SkipCounted(cursor, end, record->relativeIdLengthCounts)) return false;
    }
    // Up to nine words, the packed form keeps all remaining shuffle components in a single byte;
    // longer ones go through the general operand loop.
    if (op == OpPackedShuffle && count <= 9) {
      if (cursor < end) ++cursor;
    } else {
      const bool varints = OpcodeOperandsAsVarints(realOp);
      for (; i < count; ++i) {
        if (varints) {
          if (cursor >= end) {
            // Every remaining operand is due at the end of the stream: count
            // them at once rather than one by one (a head can claim 65,535).
            record->plainVarintLengthCounts[0] += count - i;
            break;
          }
          if (!SkipCounted(cursor, end, record->plainVarintLengthCounts)) return false;
        } else {
          // Operands not coded as varints are stored as whole four-byte words, so a shorter rest
          // means a broken stream.
          if (end - cursor < 4) return false;
          cursor += 4;
        }
      }
    }
    if (realOp < OpcodeCodingRowCount) {
      record->blobBytesByOpcode[realOp] += static_cast<uint64_t>(cursor - start);
    }
  }
  return true;
}

namespace {

struct Ranked {
  uint32_t opcode;
  uint64_t value;
};

// Fills `out`, which needs OpcodeCodingRowCount elements, with the largest value first. The stable
// sort leaves equal values in ascending opcode order, so the report comes out the same on each
// run.
void RankByValue(const uint64_t* values, Ranked* out) {
  for (uint32_t op = 0; op < OpcodeCodingRowCount; ++op) out[op] = {op, values[op]};
  std::stable_sort(out, out + OpcodeCodingRowCount,
                   [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
}

}  // namespace

void PrintShaderBlobStats(const ShaderBlobStats* record) {
  if (record == nullptr) return;
  Ranked byInstructions[OpcodeCodingRowCount];
  Ranked byWords[OpcodeCodingRowCount];
  Ranked byBytes[OpcodeCodingRowCount];
  RankByValue(record->instructionsByOpcode, byInstructions);
  RankByValue(record->wordsByOpcode, byWords);
  RankByValue(record->blobBytesByOpcode, byBytes);

  // The printf formats take 32-bit unsigned arguments, so counters are narrowed here and only
  // their low 32 bits are shown.
  const auto low = [](uint64_t v) { return static_cast<uint32_t>(v); };
  std::printf("shader modules: %u, words: %u, size: %.1f KB\n", low(record->moduleCount),
              low(record->wordTotal),
              static_cast<double>(static_cast<float>(record->wordTotal) * WordScale * SizeScale));

  std::printf("instructions by count:\n");
  for (int k = 0; k < ReportRows; ++k) {
    const Ranked& r = byInstructions[k];
    std::printf("%2d: %3u %-32s %10u %6.2f%%\n", k, r.opcode, OpcodeNames[r.opcode], low(r.value),
                static_cast<double>(static_cast<float>(r.value) /
                                    static_cast<float>(record->instructionTotal) * PercentScale));
  }

  std::printf("instructions by size:\n");
  for (int k = 0; k < ReportRows; ++k) {
    const Ranked& r = byWords[k];
    // The sizes per instruction in both size rankings divide by the counts from GatherSpirvStats,
    // so they mean something only when the same modules were gathered in both forms.
    const float instructions = static_cast<float>(record->instructionsByOpcode[r.opcode]);
    std::printf("%2d: %-32s %10u bytes %6.2f%% %8.2f bytes each\n", k, OpcodeNames[r.opcode],
                low(r.value * 4),
                static_cast<double>(static_cast<float>(r.value) /
                                    static_cast<float>(record->wordTotal) * PercentScale),
                static_cast<double>(static_cast<float>(r.value) * WordScale / instructions));
  }

  std::printf("varint lengths:\n");
  std::printf("%6s %10s %10s %10s %10s\n", "bytes", "head", "type", "relative", "plain");
  // Starts at length 1: cell 0 holds reads past the end of the stream, which have no length to
  // report.
  for (uint32_t len = 1; len < LengthCells; ++len) {
    std::printf("%6u %10u %10u %10u %10u\n", len, low(record->headLengthCounts[len]),
                low(record->typeLengthCounts[len]), low(record->relativeIdLengthCounts[len]),
                low(record->plainVarintLengthCounts[len]));
  }

  std::printf("compressed bytes by opcode:\n");
  for (int k = 0; k < ReportRows; ++k) {
    // The percentage is taken of whole blobs, headers included, so the shares of all opcodes
    // together stay below 100%.
    const Ranked& r = byBytes[k];
    const float instructions = static_cast<float>(record->instructionsByOpcode[r.opcode]);
    std::printf("%2d: %-32s %10u bytes %6.2f%% %8.2f bytes each\n", k, OpcodeNames[r.opcode],
                low(r.value),
                static_cast<double>(static_cast<float>(r.value) /
                                    static_cast<float>(record->blobByteTotal) * PercentScale),
                static_cast<double>(static_cast<float>(r.value) / instructions));
  }
}

}  // namespace engine
