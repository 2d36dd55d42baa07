#pragma once
// The animation module's small data types in the three data formats: keyed
// string pairs (a key, two texts and a mode), named floats (a layer name and
// its threshold), references by name and three enumerations stored as
// texts in the documents and as {type word, value} in the stream.
//
// Document readers merge and never fail outward: a field whose value cannot
// be taken raises the thread's document failure flag, the record reader
// clears it and stops that record (array readers go on with the next one).
// Stream readers answer false at the first wrong type word or when the
// stream fails; a count that the data left cannot hold stops the read with
// the stream's own error before anything is resized.
#include <cstdint>
#include <vector>

#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/document/document_fields.h"
#include "engine/string.h"

namespace engine {

// Type words of the stream form.
inline constexpr uint32_t KeyedStringPairArrayTag = 0x1af21f52u;
inline constexpr uint32_t KeyedStringPairTag = 0xebafad75u;
inline constexpr uint32_t PairModeTag = 0x50fe9a79u;
inline constexpr uint32_t NamedFloatTag = 0x2ab1704bu;
inline constexpr uint32_t AnimationChoiceTag = 0x7221853au;
inline constexpr uint32_t AnimationOptionTag = 0x43041004u;

// The module's member names and texts, shared by both document forms and by
// every reader and writer of these types.
namespace anim_text {
inline constexpr const char* First = "first";
inline constexpr const char* Second = "second";
inline constexpr const char* Mode = "mode";
inline constexpr const char* Rules = "rules";
inline constexpr const char* Key = "key";
inline constexpr const char* Base = "base";
inline constexpr const char* Name = "name";
inline constexpr const char* Value = "value";
inline constexpr const char* ModeNames[2] = {"replace", "append"};
inline constexpr const char* ChoiceNames[6] = {"first", "second", "third", "fourth", "fifth", "sixth"};
inline constexpr const char* OptionNames[5] = {"default", "pooled", "linear", "tracked", "batch"};
}  // namespace anim_text

// A text-stored enumeration: enumerators 0 .. N-1 by name, N the "none"
// value that writes nothing, anything else the empty text.
template <int32_t N>
struct TextEnum {
  static constexpr int32_t None = N;
  int32_t value = 0;
  const char* const* names = nullptr;
  uint32_t tag = 0;

  // An empty or unknown text leaves the value.
  void ReadText(std::string_view text);
  // None leaves `out` as it was.
  void WriteNode(DocumentNode& out) const;
  void WriteMember(MemberDocument& out) const;
  void ReadNode(const DocumentNode& node);
  void ReadMember(const MemberDocument* value);
  void WriteBinary(TaggedBinaryWriter& writer) const;
  bool ReadBinary(TaggedBinaryReader& reader);
};

struct PairMode : TextEnum<2> {
  PairMode(int32_t v = 0) : TextEnum<2>{v, anim_text::ModeNames, PairModeTag} {}
};
struct AnimationChoice : TextEnum<6> {
  AnimationChoice(int32_t v = 0) : TextEnum<6>{v, anim_text::ChoiceNames, AnimationChoiceTag} {}
};
struct AnimationOption : TextEnum<5> {
  AnimationOption(int32_t v = 0) : TextEnum<5>{v, anim_text::OptionNames, AnimationOptionTag} {}
};

// {key, first, second, mode}; mode 0 and 1 are stored as texts, 2 without.
struct KeyedStringPair {
  InternedString key;
  EngineString first;
  EngineString second;
  int32_t mode = 0;
};
// The other name of the same record and of its array (key plus rule).
using KeyedStringPairRule = KeyedStringPair;
using StringPairRule = KeyedStringPair;  // one rule; its key is the table's
using KeyedStringPairArray = std::vector<KeyedStringPair>;
using StringPairRuleMap = KeyedStringPairArray;

// {name, value}; new records hold {empty, -1}.
struct NamedFloat {
  EngineString name;
  float value = -1.0f;
};
using LayerThreshold = NamedFloat;
using NamedFloatArray = std::vector<NamedFloat>;

// Reads the member `key` of an object into a field when it is present and
// not null (an absent member keeps the field and raises nothing).
template <class T>
void ReadPresentMember(const MemberDocument* object, std::string_view key, T& field);

// The record found under `key` (interned texts compare by identity), or null.
KeyedStringPair* FindKeyedStringPair(KeyedStringPairArray& array, InternedString key);

// The value part of one pair from a node-tree entry and from a member
// object; the mode as a text (unknown texts leave it).
void ReadKeyedStringPairNode(KeyedStringPair& pair, const DocumentTable& entry);
void ReadKeyedStringPairMember(KeyedStringPair& pair, const MemberDocument* value);
void WriteKeyedStringPairNode(const KeyedStringPair& pair, DocumentNode& out);
void WriteKeyedStringPairMember(const KeyedStringPair& pair, MemberDocument& out);

// One rule on its own (its key belongs to the map). Stream: tag 0xebafad75,
// first, second, the mode's tag, the mode; the body reader starts at first.
// A wrong tag answers false with the fields read so far kept.
void WriteStringPairRuleBinary(const StringPairRule& rule, TaggedBinaryWriter& writer);
bool ReadStringPairRuleBinary(StringPairRule& rule, TaggedBinaryReader& reader);
bool ReadStringPairRuleBinaryBody(StringPairRule& rule, TaggedBinaryReader& reader);

// Arrays of pairs. Stream: tag, u32 count, count records (each the key and
// then the rule's own stream form).
void WriteKeyedStringPairsBinary(const KeyedStringPairArray& array, TaggedBinaryWriter& writer);
bool ReadKeyedStringPairsBinaryTagged(KeyedStringPairArray& array, TaggedBinaryReader& reader);
bool ReadKeyedStringPairsBinaryUntagged(KeyedStringPairArray& array, TaggedBinaryReader& reader);
inline bool ReadKeyedStringPairsBinary(KeyedStringPairArray& array, TaggedBinaryReader& reader) {
  return ReadKeyedStringPairsBinaryUntagged(array, reader);
}
void ReadKeyedStringPairsMember(const MemberDocument* value, KeyedStringPairArray& array);
void WriteKeyedStringPairsMember(const KeyedStringPairArray& array, MemberDocument& out);
void ReadKeyedStringPairsNode(KeyedStringPairArray& array, const DocumentNode& node);
void WriteKeyedStringPairsNode(const KeyedStringPairArray& array, DocumentNode& out);

// The map form: the array under the rules key.
void ReadStringPairRuleMapNode(StringPairRuleMap& map, const DocumentNode& node);
void WriteStringPairRuleMapNode(const StringPairRuleMap& map, DocumentNode& out);
void ReadStringPairRuleMapMember(StringPairRuleMap& map, const MemberDocument* value);
void WriteStringPairRuleMapMember(const StringPairRuleMap& map, MemberDocument& out);

// One named float. Stream: tag, name, value.
void ReadNamedFloatNode(NamedFloat& record, const DocumentNode& node);
void ReadNamedFloatMember(NamedFloat& record, const MemberDocument* value);
void WriteNamedFloatNode(const NamedFloat& record, DocumentNode& out);
void WriteNamedFloatMember(const NamedFloat& record, MemberDocument& out);
void WriteNamedFloatBinary(const NamedFloat& record, TaggedBinaryWriter& writer);
bool ReadNamedFloatBinary(NamedFloat& record, TaggedBinaryReader& reader);
bool ReadNamedFloatBinaryBody(NamedFloat& record, TaggedBinaryReader& reader);

// Arrays of named floats. The node form takes an array (one record per
// element) or a table (records appended for its non-null entries).
void ReadNamedFloatsMember(const MemberDocument* value, NamedFloatArray& array);
void WriteNamedFloatsMember(const NamedFloatArray& array, MemberDocument& out);
void ReadNamedFloatsNode(NamedFloatArray& array, const DocumentNode& node);
void WriteNamedFloatsNode(const NamedFloatArray& array, DocumentNode& out);
// Stream: u32 count, then count records.
void WriteNamedFloatsBinary(const NamedFloatArray& array, TaggedBinaryWriter& writer);
bool ReadNamedFloatsBinary(NamedFloatArray& array, TaggedBinaryReader& reader);

// A reference by name: only the name is stored.
struct AnimationNameRef {
  InternedString name;
  bool resolved = false;
  void* target = nullptr;
  int32_t index = 0;
};
bool ReadNamedRefBinary(AnimationNameRef& ref, TaggedBinaryReader& reader);
void WriteNamedRefBinary(const AnimationNameRef& ref, TaggedBinaryWriter& writer);
void ReadNamedRefMember(const MemberDocument* value, AnimationNameRef& ref);
void WriteNamedRefMember(const AnimationNameRef& ref, MemberDocument& out);
void ReadNamedRefNode(AnimationNameRef& ref, std::string_view child, const DocumentTable& node);
void WriteNamedRefNode(const AnimationNameRef& ref, DocumentNode& out);
void WriteNameNode(InternedString name, DocumentNode& out);

// Reads a u32 and tells whether it is `tag`; the stream moves on either way.
bool NextTagIs(TaggedBinaryReader& reader, uint32_t tag);

template <class T>
void ReadPresentMember(const MemberDocument* object, std::string_view key, T& field) {
  const MemberDocument* member = MemberDocument::GetMember(object, key);
  if (IsPresentMember(member)) ReadMemberField(member, field);
}

}  // namespace engine
