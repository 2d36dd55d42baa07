#pragma once
// Small keyed tables of named sub-records (named text-and-number pairs,
// named texts). Entries keep their insertion order; a key is found by a
// linear search on interned names, the first match winning. Readers merge:
// an entry the document names is updated in place or appended, every other
// entry keeps its value. In the node tree a new entry may start from a
// sibling entry it names under the base key.
#include <cstdint>
#include <string_view>
#include <vector>

#include "effects/records/record_format.h"

namespace engine {

namespace keyed_text {
inline constexpr char Text[] = "text";
inline constexpr char Number[] = "number";
inline constexpr char Base[] = "base";
}  // namespace keyed_text

struct TextNumber {
  static constexpr uint32_t TypeHash = 0xf061636du;
  EngineString text;
  int32_t number = 0;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(keyed_text::Text, self.text);
    v(keyed_text::Number, self.number);
  }
};

// A text alone, with or without a lead of its own.
template <uint32_t Hash>
struct TextOf {
  static constexpr uint32_t TypeHash = Hash;
  // Stored tables hold the word all ones before a text without a lead.
  static constexpr bool KeepsAllOnesLead = true;
  EngineString text;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(keyed_text::Text, self.text);
  }
};
using TextOnly = TextOf<NoTypeHash>;

// `NameKey` names the member that keys an unnamed node-tree entry,
// `BaseKey` the one naming the entry a new entry starts from.
template <class Value, const char* NameKey = keyed_text::Text, const char* BaseKey = keyed_text::Base>
class KeyedTable {
 public:
  struct Entry {
    InternedString key;
    Value value;
  };

  KeyedTable() = default;
  KeyedTable(const KeyedTable&) = default;
  KeyedTable(KeyedTable&&) = default;
  KeyedTable& operator=(KeyedTable&&) = default;
  // Two empty tables stay as they are: descriptor copies meet many of them.
  KeyedTable& operator=(const KeyedTable& other) {
    if (!(entries.empty() && other.entries.empty())) entries = other.entries;
    return *this;
  }

  Value* Find(InternedString key) {
    for (Entry& entry : entries) {
      if (entry.key == key) return &entry.value;
    }
    return nullptr;
  }
  const Value* Find(InternedString key) const { return const_cast<KeyedTable*>(this)->Find(key); }

  // Member document: an object with one member per entry.
  void ReadMember(const MemberDocument* value) {
    if (MemberDocument::GetType(value) != MemberType::Object) return;
    const size_t count = MemberDocument::GetSize(value);
    for (size_t i = 0; i < count; ++i) {
      const std::string_view name = MemberDocument::GetMemberName(value, i);
      const InternedString key =
          InternedString::FromText(TextRef(name.data(), static_cast<int64_t>(name.size())));
      Value* target = Find(key);
      if (target == nullptr) target = &Append(key);
      ReadFromMember(MemberDocument::GetMemberValue(value, i), *target);
      DocumentFailureFlag() = false;
    }
  }
  void WriteMember(MemberDocument& out) const {
    out = MemberDocument::NewObject();
    for (const Entry& entry : entries) {
      MemberDocument value;
      WriteToMember(entry.value, value);
      MemberDocument::SetMember(&out, entry.key.View(), static_cast<MemberDocument&&>(value));
    }
  }

  // Node tree: a table of entry tables; an unnamed entry is keyed by its
  // text member (skipped when that is empty).
  void ReadNode(const DocumentNode& node) {
    if (!IsTableNode(node)) return;
    const DocumentTable table = node.GetTable();
    const int32_t count = table.GetCount();
    for (int32_t i = 0; i < count; ++i) {
      const DocumentTable child = table.GetEntry(i);
      InternedString key = table.GetKeyAt(i);
      if (!key.IsSet()) {
        const EngineString text = child.GetString(NameKey);
        if (text.Empty()) continue;
        key = InternedString::FromText(text.GetView());
      }
      Value* target = Find(key);
      if (target == nullptr) {
        // The base is looked up before the new entry has its key, so an
        // entry never starts from itself.
        Value start{};
        const EngineString base = child.GetString(BaseKey);
        if (!base.Empty()) {
          if (const Value* from = Find(InternedString::FromText(base.GetView()))) start = *from;
        }
        target = &Append(key);
        *target = start;
      }
      ReadFromNode(child.ToNode(), *target);
      DocumentFailureFlag() = false;
    }
  }
  void WriteNode(DocumentNode& out) const {
    DocumentTable table;
    for (const Entry& entry : entries) {
      DocumentNode node;
      WriteToNode(entry.value, node);
      table.SetChild(entry.key, static_cast<DocumentNode&&>(node));
    }
    out = table.ToNode();
  }

  // Stream: the count, then per entry its name and its value. The table
  // takes the count read (surplus entries go, new ones start empty); false
  // at the first entry that fails.
  void WriteBinary(TaggedBinaryWriter& writer) const {
    writer.WriteTag(static_cast<uint32_t>(entries.size()));
    for (const Entry& entry : entries) {
      WriteTaggedField(entry.key, writer);
      WriteTagged(entry.value, writer);
    }
  }
  bool ReadBinary(TaggedBinaryReader& reader) {
    uint32_t count = 0;
    if (!reader.ReadTag(&count)) return false;
    // A name takes at least its length, a value at least its lead.
    if (!TaggedCountFits(reader, count, 4 + MinTaggedSize<Value>())) {
      return reader.Refuse("a keyed table count is negative or exceeds the data");
    }
    entries.resize(count);
    for (Entry& entry : entries) {
      if (!ReadTaggedField(entry.key, reader) || !ReadTagged(entry.value, reader)) return false;
    }
    return !reader.Failed();
  }

  std::vector<Entry> entries;

 private:
  Value& Append(InternedString key) {
    entries.push_back(Entry{key, Value{}});
    return entries.back().value;
  }
};

using TextNumberTable = KeyedTable<TextNumber>;
using TextTable = KeyedTable<TextOnly>;

// Tables as fields of records, in every form.
template <class Value, const char* N, const char* B>
void ReadNodeField(const DocumentNode& node, KeyedTable<Value, N, B>& field) {
  field.ReadNode(node);
}
template <class Value, const char* N, const char* B>
void WriteNodeField(const KeyedTable<Value, N, B>& field, DocumentNode& out) {
  field.WriteNode(out);
}
template <class Value, const char* N, const char* B>
void ReadMemberField(const MemberDocument* value, KeyedTable<Value, N, B>& field) {
  field.ReadMember(value);
}
template <class Value, const char* N, const char* B>
void WriteMemberField(const KeyedTable<Value, N, B>& field, MemberDocument& out) {
  field.WriteMember(out);
}
template <class Value, const char* N, const char* B>
void WriteTaggedField(const KeyedTable<Value, N, B>& field, TaggedBinaryWriter& writer) {
  field.WriteBinary(writer);
}
template <class Value, const char* N, const char* B>
bool ReadTaggedField(KeyedTable<Value, N, B>& field, TaggedBinaryReader& reader) {
  return field.ReadBinary(reader);
}

}  // namespace engine
