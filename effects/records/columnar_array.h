#pragma once
// Record arrays stored column by column in the tagged binary stream: the
// element count, then, for record types with members, a word whose low 16
// bits count the members that follow in order (bit 16: a list of chosen
// members first; bit 17: a 16-bit value for the type's handler), each
// column led by its encoding byte (0: not stored; 1: one value per record;
// 2: one value for every record).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine::effects {

// The record the columnar arrays hold: an inner array, two vectors set from
// the module's constants, a name, and a block of member data.
struct ColumnRecord {
  static constexpr size_t DataBytes = 64;
  std::vector<uint8_t> inner;
  Float3 first{0.0f, 0.0f, 0.0f};
  Float3 second{1.0f, 1.0f, 1.0f};
  EngineString text;
  uint8_t data[DataBytes] = {};
};

enum class ColumnType : int32_t { Float = 0, Int = 1, Byte = 2, Vector3 = 3 };

struct RecordTypeDescription {
  static constexpr uint32_t HasMembers = 1u << 2;
  static constexpr uint32_t HasBulkRead = 1u << 4;
  struct Member {
    ColumnType type;
    size_t offset;  // into ColumnRecord::data
  };
  uint32_t flags = HasMembers;
  std::vector<Member> members;
  bool (*readBefore)(ColumnRecord& record, TaggedBinaryReader& reader, void* context) = nullptr;
  bool (*readAfter)(ColumnRecord& record, TaggedBinaryReader& reader, void* context) = nullptr;
  void (*handleValue)(void* context, uint16_t value) = nullptr;
  bool (*bulkRead)(const RecordTypeDescription& type, ColumnRecord* records, uint32_t count,
                   TaggedBinaryReader& reader) = nullptr;
};

// At most this many records in one array.
inline constexpr uint32_t MaxColumnRecords = 1u << 16;

// Reads one member of every record with an encoding. False for an unknown
// encoding, a member outside the record's data or a failed read.
bool ReadColumn(uint8_t encoding, std::vector<ColumnRecord>& records, size_t offset, ColumnType type,
                TaggedBinaryReader& reader);
// Reads the array. False at the first failed read, for a count the stream
// cannot hold and for a member index outside the type (records read before
// keep what was read).
bool ReadColumnarArray(const RecordTypeDescription& type, std::vector<ColumnRecord>& records,
                       TaggedBinaryReader& reader, void* context);

}  // namespace engine::effects
