#pragma once
// The per-opcode coding rules of the shader blob format, shared by the
// encoder, the decoder and the statistics.
#include <cstdint>

namespace engine {

struct OpcodeCodingRow {
  uint8_t carriesResultId;      // Result <id>: zigzag difference from the previous result id
  uint8_t carriesTypeId;        // word 1 is a Result Type: plain varint
  uint8_t resultRelativeCount;  // this many following operands: zigzag(previous result - operand)
  uint8_t operandsAsVarints;    // remaining operands: varints, else four raw bytes each
};

constexpr uint32_t OpcodeCodingRowCount = 331;  // opcodes 0 to 330 (OpModuleProcessed)
extern const OpcodeCodingRow OpcodeCodingTable[OpcodeCodingRowCount];
extern const char* const OpcodeNames[OpcodeCodingRowCount];

// Opcodes above 330 read as a row of zeros.
inline bool OpcodeCarriesResultId(uint32_t opcode) {
  return opcode < OpcodeCodingRowCount && OpcodeCodingTable[opcode].carriesResultId != 0;
}
inline bool OpcodeCarriesTypeId(uint32_t opcode) {
  return opcode < OpcodeCodingRowCount && OpcodeCodingTable[opcode].carriesTypeId != 0;
}
inline uint32_t OpcodeResultRelativeCount(uint32_t opcode) {
  return opcode < OpcodeCodingRowCount ? OpcodeCodingTable[opcode].resultRelativeCount : 0;
}
inline bool OpcodeOperandsAsVarints(uint32_t opcode) {
  return opcode < OpcodeCodingRowCount && OpcodeCodingTable[opcode].operandsAsVarints != 0;
}

}  // namespace engine
