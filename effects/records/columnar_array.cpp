#include "effects/records/columnar_array.h"

#include <cstring>

namespace engine::effects {

namespace {

size_t SizeOf(ColumnType type) {
  switch (type) {
    case ColumnType::Float:
    case ColumnType::Int: return 4;
    case ColumnType::Byte: return 1;
    case ColumnType::Vector3: return 12;
  }
  return 0;
}

bool ReadU16(TaggedBinaryReader& reader, uint16_t* out) {
  uint8_t bytes[2];
  if (!reader.ReadBytes(bytes, 2)) return false;
  *out = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return true;
}

bool ReadValue(TaggedBinaryReader& reader, size_t size, uint8_t* out) { return reader.ReadBytes(out, size); }

}  // namespace

bool ReadColumn(uint8_t encoding, std::vector<ColumnRecord>& records, size_t offset, ColumnType type,
                TaggedBinaryReader& reader) {
  const size_t size = SizeOf(type);
  if (size == 0 || offset > ColumnRecord::DataBytes || size > ColumnRecord::DataBytes - offset) return false;
  switch (encoding) {
    case 0:
      return true;
    case 1:
      for (ColumnRecord& record : records) {
        if (!ReadValue(reader, size, record.data + offset)) return false;
      }
      return true;
    case 2: {
      uint8_t value[12];
      if (!ReadValue(reader, size, value)) return false;
      for (ColumnRecord& record : records) std::memcpy(record.data + offset, value, size);
      return true;
    }
    default:
      return false;
  }
}

bool ReadColumnarArray(const RecordTypeDescription& type, std::vector<ColumnRecord>& records,
                       TaggedBinaryReader& reader, void* context) {
  uint32_t count = 0;
  if (!reader.ReadLength(&count, MaxColumnRecords)) return false;
  const int64_t left = reader.Remaining();
  if (left >= 0 && static_cast<int64_t>(count) > left) return false;  // not even a byte per record
  records.clear();
  records.resize(count);
  if ((type.flags & RecordTypeDescription::HasMembers) != 0) {
    uint32_t word = 0;
    if (!reader.ReadUInt(&word)) return false;
    const uint32_t memberCount = word & 0xffffu;
    if ((word & (1u << 17)) != 0) {
      uint16_t value = 0;
      if (!ReadU16(reader, &value)) return false;
      if (type.handleValue != nullptr) type.handleValue(context, value);
    }
    if (type.readBefore != nullptr) {
      for (ColumnRecord& record : records) {
        if (!type.readBefore(record, reader, context)) return false;
      }
    }
    if ((word & (1u << 16)) != 0) {
      uint16_t chosen = 0;
      if (!ReadU16(reader, &chosen)) return false;
      for (uint16_t c = 0; c < chosen; ++c) {
        uint16_t index = 0;
        uint8_t encoding = 0;
        if (!ReadU16(reader, &index) || !reader.ReadUInt8(&encoding)) return false;
        if (index >= type.members.size()) return false;  // no such member
        const RecordTypeDescription::Member& member = type.members[index];
        if (!ReadColumn(encoding, records, member.offset, member.type, reader)) return false;
      }
    }
    if (memberCount > type.members.size()) return false;
    for (uint32_t m = 0; m < memberCount; ++m) {
      uint8_t encoding = 0;
      if (!reader.ReadUInt8(&encoding)) return false;
      if (encoding == 0) continue;
      const RecordTypeDescription::Member& member = type.members[m];
      if (!ReadColumn(encoding, records, member.offset, member.type, reader)) return false;
    }
    if (type.readAfter != nullptr) {
      for (ColumnRecord& record : records) {
        if (!type.readAfter(record, reader, context)) return false;
      }
    }
    return true;
  }
  if ((type.flags & RecordTypeDescription::HasBulkRead) != 0 && type.bulkRead != nullptr) {
    return type.bulkRead(type, records.data(), count, reader);
  }
  // The whole record's data as one column.
  uint8_t encoding = 0;
  if (!reader.ReadUInt8(&encoding)) return false;
  for (size_t chunk = 0; chunk < ColumnRecord::DataBytes; chunk += 4) {
    if (!ReadColumn(encoding, records, chunk, ColumnType::Int, reader)) return false;
  }
  return true;
}

}  // namespace engine::effects
