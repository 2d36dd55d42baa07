/*
 * Reads and writes the small animation records (named enumerations, keyed string pairs, named
 * floats and references by name) in three forms: document nodes, member documents and a tagged
 * binary stream. The two text forms are lenient: a missing or unknown value generally leaves the
 * record as it was, so a document can be read over defaults or earlier data. The binary form is
 * strict: tags must match, counts are checked against the data, and a false result leaves a partly
 * filled record. Node and member readers share a document failure flag, which has to be taken
 * after a field so that it does not stop the next record.
 */
#include "anim/animation_records.h"

#include <cstring>

#include "engine/document/document_fields.h"
#include "engine/document/node_kinds.h"

namespace engine {

namespace {

// Smallest stream forms, for the count checks: a string is at least its
// u32 length.
constexpr int64_t MinPairBytes = 4 + 4 + 4 + 4 + 4 + 4;
// The tag, the name's length and the float: 12 bytes, the size of a record with an empty name.
constexpr int64_t MinNamedFloatBytes = 4 + 4 + 4;

// Reads the flag the last field left and clears it: true means stop.
bool FieldFailed() { return TakeDocumentFailure(); }

// Returns the index of the matching name, 0 or 1, and otherwise the mode passed in, so unknown
// text keeps the current mode.
int32_t ModeFromText(std::string_view text, int32_t mode) {
  for (int32_t i = 0; i < 2; ++i) {
    if (text == anim_text::ModeNames[i]) return i;
  }
  return mode;
}

// Only modes 0 and 1 have a name. Mode 2 is written as a default node and any other number as an
// empty string, so neither comes back from the text as the number it was. ModeMember follows the
// same rule, and the two must stay alike; the binary form keeps the number itself.
DocumentNode ModeNode(int32_t mode) {
  if (mode == 0 || mode == 1) return DocumentNode::FromString(anim_text::ModeNames[mode]);
  if (mode == 2) return DocumentNode();
  return DocumentNode::FromString("");
}

MemberDocument ModeMember(int32_t mode) {
  if (mode == 0 || mode == 1) return MemberDocument::FromCString(anim_text::ModeNames[mode]);
  if (mode == 2) return MemberDocument::NewValue();
  return MemberDocument::FromString("");
}

// Called before an array is sized, so that a damaged count cannot ask for a huge allocation. A
// count of 1000 named floats, for instance, needs at least 12000 bytes of data. A refusal leaves
// its reason in the reader.
bool CountFits(TaggedBinaryReader& reader, uint32_t count, int64_t minSize, const char* what) {
  if (TaggedCountFits(reader, count, minSize)) return true;
  reader.Refuse(what);
  return false;
}

}  // namespace

// ----- enumerations --------------------------------------------------------------

template <int32_t N>
void TextEnum<N>::ReadText(std::string_view text) {
  // Empty text and text that matches no name both leave value unchanged.
  if (text.empty()) return;
  for (int32_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      value = i;
      return;
    }
  }
}

template <int32_t N>
void TextEnum<N>::WriteNode(DocumentNode& out) const {
  // None writes nothing, and out keeps what it held. A value outside the names is written as an
  // empty string, which ReadText ignores, so reading it back keeps the reader's earlier value.
  if (value == None) return;
  out = DocumentNode::FromString(value >= 0 && value < N ? names[value] : "");
}

template <int32_t N>
void TextEnum<N>::WriteMember(MemberDocument& out) const {
  if (value == None) return;
  out = MemberDocument::FromCString(value >= 0 && value < N ? names[value] : "");
}

template <int32_t N>
void TextEnum<N>::ReadNode(const DocumentNode& node) {
  if (node.HasValue()) ReadText(node.GetString().View());
}

template <int32_t N>
void TextEnum<N>::ReadMember(const MemberDocument* member) {
  ReadText(MemberDocument::GetStringView(member));
}

template <int32_t N>
void TextEnum<N>::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(tag);
  // The number itself is written, None and values without a name included. A negative value passes
  // through the unsigned word, and the cast in ReadBinary restores it.
  writer.WriteUInt(static_cast<uint32_t>(value));
}

template <int32_t N>
bool TextEnum<N>::ReadBinary(TaggedBinaryReader& reader) {
  if (!NextTagIs(reader, tag)) return false;
  uint32_t word = 0;
  if (!reader.ReadUInt(&word)) return false;
  value = static_cast<int32_t>(word);
  return true;
}

// The member bodies are in this source file, so other files can link only against the sizes
// instantiated here. An enumeration with another number of names needs its own line.
template struct TextEnum<2>;
template struct TextEnum<5>;
template struct TextEnum<6>;

// Consumes the tag even when it differs, so a caller cannot try another record type at the same
// place. A mismatch only returns false and does not mark the reader as failed; callers must
// therefore test the result and not rely on Failed().
bool NextTagIs(TaggedBinaryReader& reader, uint32_t tag) {
  uint32_t word = 0;
  return reader.ReadTag(&word) && word == tag;
}

// ----- keyed string pairs ----------------------------------------------------------

KeyedStringPair* FindKeyedStringPair(KeyedStringPairArray& array, InternedString key) {
  // Returns the first match, so of two pairs with the same key the later one is not found. The
  // pointer leads into the array and is valid only until the array grows.
  for (KeyedStringPair& pair : array) {
    if (pair.key == key) return &pair;
  }
  return nullptr;
}

void ReadKeyedStringPairNode(KeyedStringPair& pair, const DocumentTable& entry) {
  ReadNodeField(entry.GetChild(anim_text::First), pair.first);
  // A field that failed ends the record here: the fields read before it stay, and the later ones
  // keep their old values.
  if (FieldFailed()) return;
  ReadNodeField(entry.GetChild(anim_text::Second), pair.second);
  if (FieldFailed()) return;
  const DocumentNode mode = entry.GetChild(anim_text::Mode);
  if (mode.HasValue()) pair.mode = ModeFromText(mode.GetString().View(), pair.mode);
  // Takes a flag that reading the mode may have left; otherwise the next record would stop after
  // its first field.
  FieldFailed();
}

void ReadKeyedStringPairMember(KeyedStringPair& pair, const MemberDocument* value) {
  ReadPresentMember(value, anim_text::First, pair.first);
  if (FieldFailed()) return;
  ReadPresentMember(value, anim_text::Second, pair.second);
  if (FieldFailed()) return;
  pair.mode = ModeFromText(MemberDocument::GetStringView(MemberDocument::GetMember(value, anim_text::Mode)), pair.mode);
  FieldFailed();
}

void WriteKeyedStringPairNode(const KeyedStringPair& pair, DocumentNode& out) {
  DocumentTable table;
  table.SetChild(anim_text::First, DocumentNode::FromString(pair.first.View()));
  table.SetChild(anim_text::Second, DocumentNode::FromString(pair.second.View()));
  table.SetChild(anim_text::Mode, ModeNode(pair.mode));
  out = table.ToNode();
}

void WriteKeyedStringPairMember(const KeyedStringPair& pair, MemberDocument& out) {
  // An out that is already an object is kept, and its other members survive; anything else is
  // replaced by a new object.
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  MemberDocument::SetMember(&out, anim_text::First, MemberDocument::FromString(pair.first.View()));
  MemberDocument::SetMember(&out, anim_text::Second, MemberDocument::FromString(pair.second.View()));
  MemberDocument::SetMember(&out, anim_text::Mode, ModeMember(pair.mode));
}

// Writes the pair tag, both strings, the mode tag and the mode. A pair's key is not part of this;
// WriteKeyedStringPairsBinary puts it in front.
void WriteStringPairRuleBinary(const StringPairRule& rule, TaggedBinaryWriter& writer) {
  writer.WriteTag(KeyedStringPairTag);
  writer.WriteString(rule.first.View());
  writer.WriteString(rule.second.View());
  writer.WriteTag(PairModeTag);
  writer.WriteInt(rule.mode);
}

bool ReadStringPairRuleBinary(StringPairRule& rule, TaggedBinaryReader& reader) {
  if (!NextTagIs(reader, KeyedStringPairTag)) return false;
  return ReadStringPairRuleBinaryBody(rule, reader);
}

// For a caller that has already consumed the pair tag, as ReadStringPairRuleBinary has. The reads
// must keep the writer's order, since only the mode has a tag of its own to check.
bool ReadStringPairRuleBinaryBody(StringPairRule& rule, TaggedBinaryReader& reader) {
  if (!reader.ReadString(&rule.first) || !reader.ReadString(&rule.second)) return false;
  if (!NextTagIs(reader, PairModeTag)) return false;
  return reader.ReadInt(&rule.mode);
}

void WriteKeyedStringPairsBinary(const KeyedStringPairArray& array, TaggedBinaryWriter& writer) {
  writer.WriteTag(KeyedStringPairArrayTag);
  writer.WriteLength(array.size());
  for (const KeyedStringPair& pair : array) {
    WriteTaggedField(pair.key, writer);
    WriteStringPairRuleBinary(pair, writer);
  }
}

bool ReadKeyedStringPairsBinaryTagged(KeyedStringPairArray& array, TaggedBinaryReader& reader) {
  if (!NextTagIs(reader, KeyedStringPairArrayTag)) return false;
  return ReadKeyedStringPairsBinaryUntagged(array, reader);
}

bool ReadKeyedStringPairsBinaryUntagged(KeyedStringPairArray& array, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadLength(&count)) return false;
  if (!CountFits(reader, count, MinPairBytes, "keyed string pair count beyond the data")) return false;
  // The old entries are overwritten by position, not merged by key as in the text readers. After a
  // failure the array still has count entries, some of them unread, so a caller should drop it
  // when the result is false.
  array.resize(count);
  for (KeyedStringPair& pair : array) {
    if (!ReadTaggedField(pair.key, reader)) return false;
    if (!ReadStringPairRuleBinary(pair, reader)) return false;
  }
  return !reader.Failed();
}

// Merges by key: with pairs a and b in the array, an object with members b and c updates b,
// appends c and leaves a alone. A value that is not an object changes nothing.
void ReadKeyedStringPairsMember(const MemberDocument* value, KeyedStringPairArray& array) {
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  const size_t count = MemberDocument::GetSize(value);
  for (size_t i = 0; i < count; ++i) {
    const InternedString key = InternedString::FromText(MemberDocument::GetMemberName(value, i));
    KeyedStringPair* pair = FindKeyedStringPair(array, key);
    if (pair == nullptr) {
      array.emplace_back();
      pair = &array.back();
      pair->key = key;
    }
    const MemberDocument* member = MemberDocument::GetMemberValue(value, i);
    // A member without a usable value still leaves its pair in the array, with the default fields
    // if it is new.
    if (IsPresentMember(member)) ReadKeyedStringPairMember(*pair, member);
  }
}

void WriteKeyedStringPairsMember(const KeyedStringPairArray& array, MemberDocument& out) {
  out = MemberDocument::NewObject();
  for (const KeyedStringPair& pair : array) {
    MemberDocument member = MemberDocument::NewObject();
    WriteKeyedStringPairMember(pair, member);
    MemberDocument::SetMember(&out, pair.key.View(), std::move(member));
  }
}

void ReadKeyedStringPairsNode(KeyedStringPairArray& array, const DocumentNode& node) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  const int32_t count = table.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const DocumentTable entry = table.GetEntry(i);
    InternedString key = table.GetKeyAt(i);
    // An entry without a table key may name itself in its Key field. With neither there is nothing
    // to file it under, and it is skipped.
    if (!key.IsSet() || key.View().empty()) {
      EngineString text;
      ReadNodeField(entry.GetChild(anim_text::Key), text);
      FieldFailed();
      if (text.Length() == 0) continue;
      key = InternedString::FromText(text.View());
    }
    KeyedStringPair* pair = FindKeyedStringPair(array, key);
    if (pair == nullptr) {
      KeyedStringPair fresh;
      EngineString baseName;
      ReadNodeField(entry.GetChild(anim_text::Base), baseName);
      FieldFailed();
      // A new pair can start from another one. If A has first x and second y, an entry B with base
      // A and second z becomes x, z. The base must already be in the array, from before or from an
      // earlier entry of this table; an unknown name is ignored. For a pair that already exists
      // the base is not read.
      if (baseName.Length() != 0) {
        if (const KeyedStringPair* base = FindKeyedStringPair(array, InternedString::FromText(baseName.View()))) {
          fresh.first = base->first;
          fresh.second = base->second;
          fresh.mode = base->mode;
        }
      }
      fresh.key = key;
      // Base points into the array and must not be used after this, because the append may move
      // the elements.
      array.push_back(std::move(fresh));
      pair = &array.back();
    }
    // Read last, so that the entry's own fields win over those copied from the base.
    ReadKeyedStringPairNode(*pair, entry);
  }
}

void WriteKeyedStringPairsNode(const KeyedStringPairArray& array, DocumentNode& out) {
  DocumentTable table;
  for (const KeyedStringPair& pair : array) {
    DocumentNode entry;
    WriteKeyedStringPairNode(pair, entry);
    table.SetChild(pair.key, std::move(entry));
  }
  out = table.ToNode();
}

void ReadStringPairRuleMapNode(StringPairRuleMap& map, const DocumentNode& node) {
  if (!IsTableNode(node)) return;
  // The pairs sit one level down, under Rules. If that child is missing or is no table, the map
  // stays as it is.
  ReadKeyedStringPairsNode(map, node.GetTable().GetChild(anim_text::Rules));
  FieldFailed();
}

void WriteStringPairRuleMapNode(const StringPairRuleMap& map, DocumentNode& out) {
  DocumentNode rules;
  WriteKeyedStringPairsNode(map, rules);
  DocumentTable outer;
  outer.SetChild(anim_text::Rules, std::move(rules));
  out = outer.ToNode();
}

void ReadStringPairRuleMapMember(StringPairRuleMap& map, const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  ReadKeyedStringPairsMember(MemberDocument::GetMember(value, anim_text::Rules), map);
  FieldFailed();
}

void WriteStringPairRuleMapMember(const StringPairRuleMap& map, MemberDocument& out) {
  // Only the Rules member is replaced when out is already an object, so a caller can add the map
  // to an object with other members.
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  MemberDocument rules;
  WriteKeyedStringPairsMember(map, rules);
  MemberDocument::SetMember(&out, anim_text::Rules, std::move(rules));
}

// ----- named floats ------------------------------------------------------------------

void ReadNamedFloatNode(NamedFloat& record, const DocumentNode& node) {
  const DocumentTable table = node.GetTable();
  ReadNodeField(table.GetChild(anim_text::Name), record.name);
  if (FieldFailed()) return;
  ReadNodeField(table.GetChild(anim_text::Value), record.value);
  FieldFailed();
}

void ReadNamedFloatMember(NamedFloat& record, const MemberDocument* value) {
  // An absent element leaves the record alone, which ReadNamedFloatsMember relies on for gaps in
  // its array.
  if (!IsPresentMember(value)) return;
  ReadPresentMember(value, anim_text::Name, record.name);
  if (FieldFailed()) return;
  ReadPresentMember(value, anim_text::Value, record.value);
  FieldFailed();
}

void WriteNamedFloatNode(const NamedFloat& record, DocumentNode& out) {
  DocumentTable table;
  table.SetChild(anim_text::Name, DocumentNode::FromString(record.name.View()));
  table.SetChild(anim_text::Value, DocumentNode::FromFloat(record.value));
  out = table.ToNode();
}

void WriteNamedFloatMember(const NamedFloat& record, MemberDocument& out) {
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  MemberDocument::SetMember(&out, anim_text::Name, MemberDocument::FromString(record.name.View()));
  MemberDocument::SetMember(&out, anim_text::Value, MemberDocument::FromNumber(record.value));
}

void WriteNamedFloatBinary(const NamedFloat& record, TaggedBinaryWriter& writer) {
  writer.WriteTag(NamedFloatTag);
  writer.WriteString(record.name.View());
  writer.WriteFloat(record.value);
}

bool ReadNamedFloatBinary(NamedFloat& record, TaggedBinaryReader& reader) {
  if (!NextTagIs(reader, NamedFloatTag)) return false;
  return ReadNamedFloatBinaryBody(record, reader);
}

bool ReadNamedFloatBinaryBody(NamedFloat& record, TaggedBinaryReader& reader) {
  // The two results are not tested one by one: the reader remembers a failure, and Failed()
  // reports it for both.
  reader.ReadString(&record.name);
  reader.ReadFloat(&record.value);
  return !reader.Failed();
}

void ReadNamedFloatsMember(const MemberDocument* value, NamedFloatArray& array) {
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  const size_t count = MemberDocument::GetSize(value);
  // Records are matched by position. With three in the array and two elements in the document, the
  // third is dropped, and the first two keep the fields their elements do not give.
  array.resize(count);
  for (size_t i = 0; i < count; ++i) ReadNamedFloatMember(array[i], MemberDocument::GetElement(value, i));
}

void WriteNamedFloatsMember(const NamedFloatArray& array, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (const NamedFloat& record : array) {
    MemberDocument element = MemberDocument::NewObject();
    WriteNamedFloatMember(record, element);
    MemberDocument::Append(&out, std::move(element));
  }
}

// Accepts two layouts. An array sizes the list to its own length and reads by position; a table
// appends one record per entry to those already there. The table's keys are not used, since the
// name comes from the entry's Name field.
void ReadNamedFloatsNode(NamedFloatArray& array, const DocumentNode& node) {
  if (IsArrayNode(node)) {
    const DocumentArray elements = node.GetArray();
    const int32_t count = elements.GetCount();
    array.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ReadNamedFloatNode(array[static_cast<size_t>(i)], elements.GetElement(i));
    return;
  }
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  const int32_t count = table.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const DocumentNode entry = table.GetChildAt(i);
    // Empty and null entries are passed over before a record is appended, so they leave no blank
    // records behind.
    if (!entry.HasValue() || entry.GetType() == NullNodeType) continue;
    array.emplace_back();
    ReadNamedFloatNode(array.back(), entry);
  }
}

void WriteNamedFloatsNode(const NamedFloatArray& array, DocumentNode& out) {
  DocumentArray elements;
  elements.SetEmpty();
  for (const NamedFloat& record : array) {
    DocumentNode element;
    WriteNamedFloatNode(record, element);
    elements.Append(std::move(element));
  }
  out = elements.ToNode();
}

void WriteNamedFloatsBinary(const NamedFloatArray& array, TaggedBinaryWriter& writer) {
  // Unlike the keyed pairs, this list has no tag of its own: it starts with the length, and only
  // the records are tagged. ReadNamedFloatsBinary expects exactly that.
  writer.WriteLength(array.size());
  for (const NamedFloat& record : array) WriteNamedFloatBinary(record, writer);
}

bool ReadNamedFloatsBinary(NamedFloatArray& array, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadLength(&count)) return false;
  if (!CountFits(reader, count, MinNamedFloatBytes, "named float count beyond the data")) return false;
  // Replaces the old records with fresh ones, so nothing of the former contents remains, not even
  // when a later read fails.
  array.assign(count, NamedFloat{});
  for (NamedFloat& record : array) {
    if (!ReadNamedFloatBinary(record, reader)) return false;
  }
  return !reader.Failed();
}

// ----- references by name --------------------------------------------------------------

bool ReadNamedRefBinary(AnimationNameRef& ref, TaggedBinaryReader& reader) {
  return ReadTaggedField(ref.name, reader);
}

void WriteNamedRefBinary(const AnimationNameRef& ref, TaggedBinaryWriter& writer) {
  WriteTaggedField(ref.name, writer);
}

void ReadNamedRefMember(const MemberDocument* value, AnimationNameRef& ref) {
  // Only a string sets the reference; a value of another type leaves the name as it was.
  if (MemberDocument::GetType(value) == MemberType::String) {
    ref.name = InternedString::FromText(MemberDocument::GetStringView(value));
  }
}

void WriteNamedRefMember(const AnimationNameRef& ref, MemberDocument& out) {
  out = MemberDocument::FromString(ref.name.View());
}

void ReadNamedRefNode(AnimationNameRef& ref, std::string_view child, const DocumentTable& node) {
  // Takes the parent table and the child's name, while WriteNamedRefNode fills only the child and
  // leaves placing it to the caller. The failure flag is not taken here, so the caller has to
  // check it.
  ReadNodeField(node.GetChild(child), ref.name);
}

void WriteNamedRefNode(const AnimationNameRef& ref, DocumentNode& out) { WriteNameNode(ref.name, out); }

void WriteNameNode(InternedString name, DocumentNode& out) { out = DocumentNode::FromName(name); }

}  // namespace engine
