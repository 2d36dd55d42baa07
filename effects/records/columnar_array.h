#pragma once
// Arrays of reflected records stored column by column in the tagged binary
// stream. A record type description (ReflectedType) says how its elements
// are stored: the element count n (u32), then for a type with members a
// header word (low 16 bits: the count m of member columns that follow; bit
// 16: a list of indexed members comes first; bit 17: a u16 version follows
// for the type's handler), then the indexed members (u16 k, then k times
// the u16 member index and its column), then member columns 0..m-1 in order
// (a u8 0 for a member not stored). A column is a u8 mode: 1, every
// element's value; 2, a presence bitmask of (n + 7) / 8 bytes (element i in
// bit i & 7 of byte i >> 3) and the values of the flagged elements. Members
// after the last one that any element holds are trimmed. A type without
// members is one column of itself, or its own array form.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

class RecordTypeDescription {
 public:
  // Flags: elements may hold the default (HasValue tests it); never stored;
  // has members; every element stored without a presence test; the type
  // stores whole arrays itself.
  static constexpr uint32_t HasPresenceTest = 1u << 0;
  static constexpr uint32_t NeverStored = 1u << 1;
  static constexpr uint32_t HasMembers = 1u << 2;
  static constexpr uint32_t StoreEvery = 1u << 3;
  static constexpr uint32_t HasBulkRead = 1u << 4;
  static constexpr int32_t NoVersion = -1;

  struct Member {
    const RecordTypeDescription* type;
    size_t offset;     // of the member inside the element
    int32_t tag = -1;  // -1: stored by the array code; anything else: not
    bool Stored() const { return tag == -1; }
  };
  using ElementReadHook = bool (*)(void* element, TaggedBinaryReader& reader, void* context);
  using ElementWriteHook = void (*)(const void* element, TaggedBinaryWriter& writer, void* context);

  RecordTypeDescription() = default;
  explicit RecordTypeDescription(uint32_t typeFlags) : flags(typeFlags) {}
  RecordTypeDescription(const RecordTypeDescription&) = delete;
  RecordTypeDescription& operator=(const RecordTypeDescription&) = delete;
  virtual ~RecordTypeDescription() = default;

  // One element (a member's value for member types). The record forms: the
  // members in order, each by its type.
  virtual bool HasValue(const void* element, void* context) const;
  virtual void Write(const void* element, TaggedBinaryWriter& writer, void* context) const;
  virtual bool Read(void* element, TaggedBinaryReader& reader, void* context) const;
  // Whole arrays, for types with HasBulkRead (none stored otherwise).
  virtual void WriteArray(const void* elements, uint32_t count, size_t stride, TaggedBinaryWriter& writer) const;
  virtual bool ReadArray(void* elements, uint32_t count, size_t stride, TaggedBinaryReader& reader) const;

  void AddMember(const RecordTypeDescription* type, size_t offset) { members.push_back({type, offset}); }

  uint32_t flags = HasMembers;
  int32_t version = NoVersion;
  void (*handleValue)(void* context, uint16_t version) = nullptr;  // the stored version on reading
  std::vector<Member> members;
  std::vector<int32_t> indexedMembers;
  ElementReadHook readBefore = nullptr;
  ElementReadHook readAfter = nullptr;
  ElementWriteHook writeBefore = nullptr;
  ElementWriteHook writeAfter = nullptr;
};
// The reflection's name of the same description.
using ReflectedType = RecordTypeDescription;

// At most this many elements in one array.
inline constexpr uint32_t MaxColumnRecords = 1u << 16;

// ---- the array code over elements of any stride ----------------------------------

// False when the type has NeverStored; true when it has no presence test;
// else whether any element's member at `offset` holds a value.
bool AnyHasValue(const RecordTypeDescription& memberType, size_t offset, const void* elements, uint32_t count,
                 size_t stride, void* context);
// One member across all elements, led by its mode.
void WriteColumn(const RecordTypeDescription& memberType, size_t offset, const void* elements, uint32_t count,
                 size_t stride, TaggedBinaryWriter& writer, void* context);
// Reads a column of the given mode (0: nothing). False for a mode other than
// 0, 1 and 2 or a failed read.
bool ReadColumn(uint8_t mode, const RecordTypeDescription& memberType, size_t offset, void* elements, uint32_t count,
                size_t stride, TaggedBinaryReader& reader, void* context);
// The count, then the elements.
void WriteReflectedElements(const RecordTypeDescription& type, const void* elements, uint32_t count, size_t stride,
                            TaggedBinaryWriter& writer, void* context);
// One outermost array read, its nested arrays included, constructs at most
// this many elements: an inner array of defaults takes eight bytes of the
// stream, so an outer count times the inner counts is bounded by nothing
// else (65,536 lists of 65,536 points each asked for hundreds of gigabytes).
inline constexpr uint64_t MaxReflectedElementsPerRead = 1u << 18;

// The reads inside one outermost array read share its element budget; the
// budget starts over when the outermost scope opens.
class ReflectedReadScope {
 public:
  ReflectedReadScope();
  ~ReflectedReadScope();
  ReflectedReadScope(const ReflectedReadScope&) = delete;
  ReflectedReadScope& operator=(const ReflectedReadScope&) = delete;
};

// The count, at most MaxColumnRecords (elements that hold only defaults
// take no bytes, so the stream's length bounds nothing more), and within
// what is left of the open scope's element budget.
bool ReadReflectedCount(TaggedBinaryReader& reader, uint32_t* count);
// What follows the count. False at the first failed read, for a member
// count or an indexed member at or above the type's member count (elements
// keep what was read).
bool ReadReflectedElements(const RecordTypeDescription& type, void* elements, uint32_t count, size_t stride,
                           TaggedBinaryReader& reader, void* context);

template <class E>
void WriteReflectedArray(const RecordTypeDescription& type, const std::vector<E>& elements,
                         TaggedBinaryWriter& writer, void* context) {
  WriteReflectedElements(type, elements.data(), static_cast<uint32_t>(elements.size()), sizeof(E), writer, context);
}

// The array is emptied and holds n newly constructed elements before they
// are read.
template <class E>
bool ReadReflectedArray(const RecordTypeDescription& type, std::vector<E>& elements, TaggedBinaryReader& reader,
                        void* context) {
  const ReflectedReadScope scope;
  uint32_t count = 0;
  if (!ReadReflectedCount(reader, &count)) return false;
  elements.clear();
  elements.resize(count);
  return ReadReflectedElements(type, elements.data(), count, sizeof(E), reader, context);
}

// ---- member types ------------------------------------------------------------------

// A plain value of the stream (float, int32_t, bool, uint8_t, a text, a
// vector). With a presence test, a value equal to T{} counts as none.
template <class T>
class PrimitiveType final : public RecordTypeDescription {
 public:
  explicit PrimitiveType(uint32_t typeFlags = HasPresenceTest) : RecordTypeDescription(typeFlags) {}
  bool HasValue(const void* element, void*) const override { return !IsEmptyValue(*static_cast<const T*>(element)); }
  void Write(const void* element, TaggedBinaryWriter& writer, void*) const override {
    if constexpr (std::is_same_v<T, uint8_t>) {
      writer.WriteUInt8(*static_cast<const T*>(element));
    } else {
      WriteTaggedField(*static_cast<const T*>(element), writer);
    }
  }
  bool Read(void* element, TaggedBinaryReader& reader, void*) const override {
    if constexpr (std::is_same_v<T, uint8_t>) {
      return reader.ReadUInt8(static_cast<T*>(element));
    } else {
      return ReadTaggedField(*static_cast<T*>(element), reader) && !reader.Failed();
    }
  }

 private:
  static bool IsEmptyValue(const T& value) {
    if constexpr (std::is_same_v<T, EngineString>) {
      return value.Empty();
    } else if constexpr (std::is_same_v<T, Float3>) {
      return value.x == 0.0f && value.y == 0.0f && value.z == 0.0f;
    } else {
      return value == T{};
    }
  }
};

// An array member (std::vector<E>) whose elements are of a type with
// members: each element's array is stored whole, as a reflected array.
template <class E>
class ArrayOfType final : public RecordTypeDescription {
 public:
  explicit ArrayOfType(const RecordTypeDescription* elementType)
      : RecordTypeDescription(HasPresenceTest | StoreEvery), elementType_(elementType) {}
  bool HasValue(const void* element, void*) const override {
    return !static_cast<const std::vector<E>*>(element)->empty();
  }
  void Write(const void* element, TaggedBinaryWriter& writer, void* context) const override {
    WriteReflectedArray(*elementType_, *static_cast<const std::vector<E>*>(element), writer, context);
  }
  bool Read(void* element, TaggedBinaryReader& reader, void* context) const override {
    return ReadReflectedArray(*elementType_, *static_cast<std::vector<E>*>(element), reader, context);
  }
  const RecordTypeDescription* ElementType() const { return elementType_; }

 private:
  const RecordTypeDescription* elementType_;
};

// The offset of a member inside its element type.
template <class E, class M>
size_t MemberOffset(M E::*member) {
  static const E probe{};
  return static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                             reinterpret_cast<const char*>(&probe));
}

// ---- the particle system's record --------------------------------------------------

// The record the particle system's columnar arrays hold: an inner array,
// two vectors set from the module's constants, a name, and a block of member
// data.
struct ColumnRecord {
  static constexpr size_t DataBytes = 64;
  std::vector<uint8_t> inner;
  Float3 first{0.0f, 0.0f, 0.0f};
  Float3 second{1.0f, 1.0f, 1.0f};
  EngineString text;
  uint8_t data[DataBytes] = {};
};

// Reads the array (elements constructed anew; ReadReflectedArray).
bool ReadColumnarArray(const RecordTypeDescription& type, std::vector<ColumnRecord>& records,
                       TaggedBinaryReader& reader, void* context);

// ---- the effect lists --------------------------------------------------------------

// A point of an effect list entry: the value starts at the largest finite
// float (stored always), the rest empty.
struct EffectPointRecord {
  float value = 3.40282347e+38f;
  int32_t counter = 0;
  bool flag = false;
  EngineString name;
  Float3 offset{0.0f, 0.0f, 0.0f};
};
struct EffectOrientationRecord {
  Float3 direction{0.0f, 0.0f, 0.0f};
  EngineString name;
  Float3 up{0.0f, 0.0f, 0.0f};
};
struct EffectListEntry {
  std::vector<EffectPointRecord> points;
  EffectOrientationRecord orientation;
  EngineString name;
  float weight = 0.0f;
};

// Built once, on first use, and kept (members in the order above; every one
// has members and is stored with every element).
const RecordTypeDescription& GetEffectListEntryType();
const RecordTypeDescription& GetEffectOrientationType();
const RecordTypeDescription& GetEffectPointType();
// The array-of records of the list entries and of the points (built once).
const RecordTypeDescription& GetEffectListArrayType();

// The process's effect list.
std::vector<EffectListEntry>& GlobalEffectList();
// From format version 2 on, reads the global effect list (an array of
// EffectListEntry) from the stream; earlier versions hold none. Returns 0;
// a failed read shows in the reader.
int32_t LoadEffectList(int32_t formatVersion, TaggedBinaryReader& reader);

}  // namespace engine
