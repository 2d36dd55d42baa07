#pragma once
// The value records the session module hands to scripts, with their
// defaults, and the copies of record arrays. (SessionRequest lives with the
// group session.)
#include <cstdint>

#include "engine/array.h"
#include "engine/document/member_document.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {

struct EntryRecord {
  EngineString first;
  EngineString second;
  bool flagA = false;
  bool flagB = false;
  EngineString third;
  MemberDocument data;  // null: no document

  // A new document value holding a copy of `data`.
  ScriptRef GetDataValue() const;
};

struct DetailRecord {
  EngineString first;
  EngineString second;
  int32_t numberA = -1;
  int32_t numberB = 3;
  MemberDocument dataA = MemberDocument::NewValue();
  MemberDocument dataB = MemberDocument::NewValue();
  bool flagA = false;
  bool flagB = false;
  EngineString third;
};

inline constexpr uint32_t EntryRecordWord = MakeElementWord(sizeof(EntryRecord), 8);
inline constexpr uint32_t DetailRecordWord = MakeElementWord(sizeof(DetailRecord), 8);

// `out` starts empty; a source with records reserves exactly their count and
// copies each in order; an empty source leaves `out` without storage.
// False when memory runs out (out is then empty).
bool CopyEntryRecordArray(EngineArray* out, const EngineArray& source);
bool CopyDetailRecordArray(EngineArray* out, const EngineArray& source);
// Destroy every record, empty the array and free its storage.
void DestroyEntryRecordArray(EngineArray* array);
void DestroyDetailRecordArray(EngineArray* array);

}  // namespace engine
