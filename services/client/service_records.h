#pragma once
// The records that service answers become before scripts see them: one
// record per record class, a plain value of fields (32-bit integers, bools,
// texts and counted references to script objects, among them arrays of
// further record objects). Every class's fields, kinds, defaults and the
// properties that read them stand in one table; a record copies field by
// field (an object field is counted once more, so a copy shares its arrays)
// and destroys field by field.
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "engine/script/values/script_object.h"

namespace engine {

enum class RecordFieldKind : uint8_t { Int32 = 0, Bool = 1, String = 2, Object = 3 };

inline constexpr int32_t ServiceRecordFieldsMax = 9;

struct RecordFieldLayout {
  RecordFieldKind kind;
  int32_t defaultValue;  // Int32 and Bool; texts start empty, objects null
  uint32_t property;     // the property that reads and writes it; 0 for none
};

struct RecordClassLayout {
  uint32_t nameHash;
  const char* name;
  int32_t fieldCount;
  RecordFieldLayout fields[ServiceRecordFieldsMax];
};

// Every record class with a record, and the one of a class hash (null for
// none).
int32_t ServiceRecordClassCount();
const RecordClassLayout* ServiceRecordClassAt(int32_t index);
const RecordClassLayout* FindServiceRecordClass(uint32_t nameHash);

class ServiceRecord {
 public:
  // The class's defaults; a null class gives a record without fields.
  explicit ServiceRecord(const RecordClassLayout* layout);
  ServiceRecord(const ServiceRecord& other) = default;
  ServiceRecord& operator=(const ServiceRecord& other) = default;
  ~ServiceRecord() = default;

  const RecordClassLayout* Layout() const { return layout_; }
  int32_t FieldCount() const { return layout_ != nullptr ? layout_->fieldCount : 0; }
  // Fields are numbered from 1. A field of another kind or outside the
  // record reads as 0, false, empty or null, and is not written (false).
  int32_t Int(int32_t field) const;
  bool Bool(int32_t field) const;
  std::string_view Text(int32_t field) const;
  ScriptObject* Object(int32_t field) const;
  bool SetInt(int32_t field, int32_t value);
  bool SetBool(int32_t field, bool value);
  bool SetText(int32_t field, std::string_view text);
  bool SetObject(int32_t field, ScriptObject* object);

 private:
  bool Is(int32_t field, RecordFieldKind kind) const;

  const RecordClassLayout* layout_ = nullptr;
  int32_t ints_[ServiceRecordFieldsMax] = {};  // Int32 and Bool fields
  EngineString texts_[ServiceRecordFieldsMax];
  ScriptRef objects_[ServiceRecordFieldsMax];
};

}  // namespace engine
