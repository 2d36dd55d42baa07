#pragma once
// Container fields of the object model's records in the three formats:
// maps of named transforms, arrays of value-index pairs, float lists and a
// string held in an owned object.
//
// Readers merge: entries and elements the document does not mention keep
// their values, maps are matched by name (first match, linear). A failed
// field of a map entry or a pair is confined to that element: the readers
// clear the document failure flag before they go on. Binary counts are
// checked against the bytes left before anything grows.
#include <cstdint>
#include <type_traits>

#include "core/objects/record_io.h"
#include "engine/array.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// {value, index}; binary tag 0x90493da6.
struct ValueIndexPair {
  static constexpr uint32_t Tag = 0x90493da6u;
  float value = 0.0f;
  int32_t index = -1;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("value", self.value);
    v("index", self.index);
  }
};

// {enabled, matrix}; binary tag 0x82077003.
struct FlaggedTransform {
  static constexpr uint32_t Tag = 0x82077003u;
  bool enabled = false;
  Matrix4 matrix;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("enabled", self.enabled);
    v("matrix", self.matrix);
  }
};

struct NamedTransformEntry {
  InternedString name;
  FlaggedTransform value;
};

// The containers own their storage (plain elements).
struct ValueIndexPairArray {
  static constexpr uint32_t ElementWord = ElementWordOf<ValueIndexPair>();
  EngineArray items;

  ValueIndexPairArray() = default;
  ValueIndexPairArray(const ValueIndexPairArray& other) { items.AssignFrom(other.items, ElementWord); }
  ValueIndexPairArray& operator=(const ValueIndexPairArray& other) {
    items.AssignFrom(other.items, ElementWord);
    return *this;
  }
  ~ValueIndexPairArray() { items.Free(ElementWord); }
  int32_t Count() const { return items.count; }
  ValueIndexPair& At(int32_t i) const { return ArrayAt<ValueIndexPair>(items, i); }
  // New elements are {0.0, -1}; false when memory runs out.
  bool Resize(int32_t count);
};

struct FloatList {
  static constexpr uint32_t ElementWord = ElementWordOf<float>();
  EngineArray items;

  FloatList() = default;
  FloatList(const FloatList& other) { items.AssignFrom(other.items, ElementWord); }
  FloatList& operator=(const FloatList& other) {
    items.AssignFrom(other.items, ElementWord);
    return *this;
  }
  ~FloatList() { items.Free(ElementWord); }
  int32_t Count() const { return items.count; }
  float& At(int32_t i) const { return ArrayAt<float>(items, i); }
  // New elements are 0.0; false when memory runs out.
  bool Resize(int32_t count) { return count >= 0 && items.Resize(count, ElementWord); }
};

struct NamedTransformMap {
  static constexpr uint32_t ElementWord = ElementWordOf<NamedTransformEntry>();
  EngineArray items;

  NamedTransformMap() = default;
  NamedTransformMap(const NamedTransformMap& other) { items.AssignFrom(other.items, ElementWord); }
  NamedTransformMap& operator=(const NamedTransformMap& other) {
    items.AssignFrom(other.items, ElementWord);
    return *this;
  }
  ~NamedTransformMap() { items.Free(ElementWord); }
  int32_t Count() const { return items.count; }
  NamedTransformEntry& At(int32_t i) const { return ArrayAt<NamedTransformEntry>(items, i); }
  // The entry of that name, or null.
  NamedTransformEntry* Find(InternedString name) const;
  // The entry of that name, appended with the defaults when missing.
  NamedTransformEntry* FindOrAdd(InternedString name);
  // New entries: empty name, disabled, identity.
  bool Resize(int32_t count);
};

// An engine object holding a text, owned by its holder.
class StringObject {
 public:
  StringObject() = default;
  virtual ~StringObject() = default;
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;
  EngineString text;
};

// Owns one StringObject (made by the constructor); copies make their own.
class StringObjectHolder {
 public:
  StringObjectHolder();
  StringObjectHolder(const StringObjectHolder& other);
  StringObjectHolder& operator=(const StringObjectHolder& other);
  virtual ~StringObjectHolder();

  // Empty when the holder has no object (its allocation failed).
  const EngineString& Text() const;
  void SetText(std::string_view text);
  StringObject* Object() const { return owned_; }

 private:
  StringObject* owned_;
};

// ---- node-tree maps ------------------------------------------------------------------

// The name a node-tree map entry stands for: its key, or, when it has none,
// the text of its `name` child. False when neither names it (the entry is
// skipped); an explicit empty `name` is the entry of the empty name.
bool NodeMapEntryName(const DocumentTable& table, int32_t index, InternedString* name);
// The name in the entry's `type` child: the entry a new entry starts as a
// copy of. Unset when the child is absent or empty.
InternedString NodeMapCopySourceName(const DocumentNode& entry);
// Names an unkeyed entry of the empty name by a `name` child, so that the
// node reader finds it again.
void MarkEmptyNodeMapName(InternedString name, DocumentNode& value);

// The map entry that table entry `index` reads into: the entry of its name,
// or a new one appended with the defaults that starts as a copy of the
// value of the entry its `type` names (read earlier or held before). Null
// when the table entry names nothing or the map cannot grow. The copy is
// taken before the map grows, since growing may move the entries.
template <class Map>
auto NodeMapTarget(Map& map, const DocumentTable& table, int32_t index) -> decltype(map.FindOrAdd(InternedString())) {
  InternedString name;
  if (!NodeMapEntryName(table, index, &name)) return nullptr;
  if (auto* found = map.Find(name)) return found;
  using Value = std::remove_cvref_t<decltype(map.Find(name)->value)>;
  Value start{};
  const InternedString copyOf = NodeMapCopySourceName(table.GetChildAt(index));
  if (copyOf.IsSet()) {
    if (const auto* source = map.Find(copyOf)) start = source->value;
  }
  auto* target = map.FindOrAdd(name);
  if (target != nullptr) target->value = static_cast<Value&&>(start);
  return target;
}

// ---- the formats ------------------------------------------------------------------

void ReadNodeField(const DocumentNode& node, ValueIndexPairArray& field);
void WriteNodeField(const ValueIndexPairArray& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, ValueIndexPairArray& field);
void WriteMemberField(const ValueIndexPairArray& field, MemberDocument& out);
void WriteTaggedField(const ValueIndexPairArray& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(ValueIndexPairArray& field, TaggedBinaryReader& reader);

void ReadNodeField(const DocumentNode& node, FloatList& field);
void WriteNodeField(const FloatList& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, FloatList& field);
void WriteMemberField(const FloatList& field, MemberDocument& out);
void WriteTaggedField(const FloatList& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(FloatList& field, TaggedBinaryReader& reader);

void ReadNodeField(const DocumentNode& node, NamedTransformMap& field);
void WriteNodeField(const NamedTransformMap& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, NamedTransformMap& field);
void WriteMemberField(const NamedTransformMap& field, MemberDocument& out);
void WriteTaggedField(const NamedTransformMap& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(NamedTransformMap& field, TaggedBinaryReader& reader);

void ReadNodeField(const DocumentNode& node, StringObjectHolder& field);
void WriteNodeField(const StringObjectHolder& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, StringObjectHolder& field);
void WriteMemberField(const StringObjectHolder& field, MemberDocument& out);
void WriteTaggedField(const StringObjectHolder& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(StringObjectHolder& field, TaggedBinaryReader& reader);

}  // namespace engine
