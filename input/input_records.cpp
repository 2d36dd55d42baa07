// The input records in the three data formats: binding lists, the binding
// descriptors, LookSettings with its BoolOrCurve values, the named lists of
// look settings and LookPreferences.
#include <cmath>
#include <cstring>

#include "core/reflection/class_desc.h"
#include "effects/records/record_format.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/log.h"
#include "input/binding_descriptors.h"
#include "input/devices/input_device_list.h"
#include "input/input_system.h"

namespace engine {

namespace {

namespace tag = InputRecordTag;

// Document keys.
constexpr const char* ListKey = "list";
constexpr const char* DeviceKey = "device";
constexpr const char* CombinationsKey = "combinations";
constexpr const char* CodesKey = "codes";
constexpr const char* ValueKey = "value";
constexpr const char* CurveKey = "curve";
constexpr const char* HoldLimitKey = "holdLimit";
// The index is the slot in Axis2DBindings::bindingLists, so "bindingsC" fills slot 2. The binary
// form carries no keys and relies on the slot order instead.
constexpr const char* BindingListKeys[4] = {"bindingsA", "bindingsB", "bindingsC", "bindingsD"};
constexpr const char* ButtonListKey = "bindings";
constexpr const char* MouseSensitivityKey = "mouseSensitivity";
constexpr const char* SettingsListKey = "settings";
constexpr const char* DeviceNameKey = "deviceName";
constexpr const char* AccelerationKey = "acceleration";
constexpr const char* ThresholdKey = "threshold";
// Runs parallel to CurveFields further down: index i here names the member that CurveFields[i]
// points to. The second axis comes before the first in both, and reordering one array alone would
// load curves into the wrong fields.
constexpr const char* CurveKeys[5] = {"rampUp", "secondAxisCurve", "firstAxisCurve", "rampDown", "releaseCurve"};
constexpr const char* SensitivityKey = "sensitivity";
constexpr const char* SensitivitySecondKey = "second";
constexpr const char* SensitivityFirstKey = "first";
constexpr const char* ResponseCurveKey = "responseCurve";
constexpr const char* InnerDeadZoneKey = "innerDeadZone";
constexpr const char* RangeFirstKey = "rangeFirst";
constexpr const char* RangeSecondKey = "rangeSecond";
constexpr const char* InvertKey = "invert";
constexpr const char* ScaleKey = "scale";
// BoolOrCurve: the mode member (under the registry's type key) and its two
// names.
constexpr const char* ModeNames[2] = {"constant", "curve"};
// Named-object lists.
constexpr const char* ReservedKey = "_";
// Gives an entry its name when the table key it stands under is empty.
constexpr const char* NameKey = "name";
// Names another entry of the same list whose settings a new entry starts from.
constexpr const char* BaseKey = "base";
constexpr const char* NullTypeText = "null";

// The fewest bytes an element takes in the stream, for the count checks.
constexpr int64_t MinEntryBytes = 12;        // word, name length, combination count
constexpr int64_t MinCombinationBytes = 8;   // word, code count
constexpr int64_t MinNamedEntryBytes = 8;    // name length, type id
// Stands in the stream where a named entry has no settings. It can't clash with a real id, since
// ids are small positions in the registry.
constexpr uint32_t NullTypeId = 0xffffffffu;

// Reads one marker word and compares it with the expected one. Both a stream that ends early and a
// wrong word make the caller stop; a wrong word also refuses the reader with the given message.
// The word is consumed either way, so a caller can't try a second record type at the same place.
bool ExpectWord(TaggedBinaryReader& reader, uint32_t word, const char* what) {
  uint32_t read = NullTypeId;
  if (!reader.ReadTag(&read)) return false;
  if (read == word) return true;
  return reader.Refuse(what);
}

// A float of the binary forms: one that is no finite number is refused, as
// the shared field readers refuse it, since every look step and hold time
// read from it would become no number.
bool ReadFinite(TaggedBinaryReader& reader, float* out) {
  float read = 0.0f;
  if (!reader.ReadFloat(&read)) return false;
  // The value goes through a local, so the caller's field keeps its old number when the read is
  // refused.
  if (!std::isfinite(read)) return reader.Refuse(NonFiniteFieldMessage);
  *out = read;
  return true;
}

// One failure flag is shared by the document and member readers. A record reader does nothing when
// the flag is already set on entry, stops reading fields once one of them sets it, and clears it
// before returning, so a bad record doesn't block the next one.
bool Failed() { return DocumentFailureFlag(); }

// Runs a field read unless an earlier one failed.
template <class Fn>
void Step(Fn&& fn) {
  // The test comes right before the call, so in a row of steps the first failure skips the rest,
  // while the fields read before it keep their new values.
  if (!Failed()) fn();
}

// A missing key leaves the field as it is. That is how a partial document changes just the fields
// it names and how defaults or copied template values survive a read.
template <class T>
void ReadChild(const DocumentTable& table, const char* key, T& field) {
  const DocumentNode child = table.GetChild(std::string_view(key));
  if (child.HasValue()) ReadNodeField(child, field);
}
template <class T>
void WriteChild(DocumentTable& table, const char* key, const T& field) {
  DocumentNode node;
  WriteNodeField(field, node);
  table.SetChild(std::string_view(key), static_cast<DocumentNode&&>(node));
}
// The member form of ReadChild, with the same rule: a member that is not present leaves the field
// alone.
template <class T>
void ReadMemberOf(const MemberDocument* object, const char* key, T& field) {
  const MemberDocument* value = MemberDocument::GetMember(object, key);
  if (IsPresentMember(value)) ReadMemberField(value, field);
}
template <class T>
void WriteMemberOf(MemberDocument& object, const char* key, const T& field) {
  MemberDocument value;
  WriteMemberField(field, value);
  MemberDocument::SetMember(&object, key, static_cast<MemberDocument&&>(value));
}

// The record's fields go into the output node (merged) or value.
void MergeInto(DocumentNode& out, const DocumentTable& table) {
  // A table already in the output is extended, not replaced. WriteLookSettingsListNode depends on
  // this: it puts the type key into the node first and then lets LookSettings::WriteNode add the
  // fields beside it.
  if (IsTableNode(out)) {
    DocumentTable target = out.GetTable();
    target.CopyContentsFrom(table, true);
    out = target.ToNode();
  } else {
    out = table.ToNode();
  }
}

// Starts the object for the bindings and tuning records, with the type member in place before the
// fields are added. LookSettings::WriteMember doesn't come through here and sets its type name
// itself.
MemberDocument NewRecordValue(const RecordIO* record) {
  MemberDocument value = MemberDocument::NewObject();
  if (record != nullptr) WriteRecordTypeMember(*record, value);
  return value;
}

// ----- codes and combinations ----------------------------------------------------------

void ReadCodesNode(const DocumentNode& node, std::vector<int32_t>& codes) {
  // Accepts two shapes that treat old content differently. An array sets the length, so codes {5,
  // 6} read from [9] become {9}. A table appends its values in table order, so the same codes read
  // from a table with the one value 9 become {5, 6, 9}. A node of another kind changes nothing.
  if (IsArrayNode(node)) {
    const DocumentArray array = node.GetArray();
    codes.resize(static_cast<size_t>(array.GetCount()));
    for (int32_t i = 0; i < array.GetCount(); ++i) ReadNodeField(array.GetElement(i), codes[static_cast<size_t>(i)]);
  } else if (IsTableNode(node)) {
    const DocumentTable table = node.GetTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      const DocumentNode child = table.GetChildAt(i);
      // A child without a value takes no slot, so the codes after it move up.
      if (!child.HasValue()) continue;
      codes.emplace_back();
      ReadNodeField(child, codes.back());
    }
  }
}

// Follows the same two shapes as ReadCodesNode one level up: an array sets the number of
// combinations, a table adds to those already there. Each element is itself a code list in either
// shape, so the two can be mixed.
void ReadCombinationsNode(const DocumentNode& node, std::vector<std::vector<int32_t>>& combinations) {
  if (IsArrayNode(node)) {
    const DocumentArray array = node.GetArray();
    combinations.resize(static_cast<size_t>(array.GetCount()));
    for (int32_t i = 0; i < array.GetCount(); ++i) ReadCodesNode(array.GetElement(i), combinations[static_cast<size_t>(i)]);
  } else if (IsTableNode(node)) {
    const DocumentTable table = node.GetTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      const DocumentNode child = table.GetChildAt(i);
      if (!child.HasValue()) continue;
      combinations.emplace_back();
      ReadCodesNode(child, combinations.back());
    }
  }
}

// An element that is no table leaves the entry untouched, and a missing device or combinations key
// leaves that part of it. In an array, such an element still holds its place in the list.
void ReadEntryNode(const DocumentNode& node, InputBindingEntry& entry) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  ReadChild(table, DeviceKey, entry.deviceName);
  const DocumentNode combinations = table.GetChild(std::string_view(CombinationsKey));
  if (combinations.HasValue()) ReadCombinationsNode(combinations, entry.combinations);
}

// Writes arrays at both levels whatever shape was read. An entry for device "pad" with two
// combinations becomes {"device": "pad", "combinations": [[3, 7], [9]]}.
void WriteEntryNode(const InputBindingEntry& entry, DocumentNode& out) {
  DocumentTable table;
  WriteChild(table, DeviceKey, entry.deviceName);
  DocumentArray combinations;
  // An entry without combinations still writes the key, with the array as SetEmpty leaves it.
  combinations.SetEmpty();
  for (const std::vector<int32_t>& combination : entry.combinations) {
    DocumentArray codes;
    codes.SetEmpty();
    for (int32_t code : combination) codes.Append(DocumentNode::FromInt(code));
    combinations.Append(codes.ToNode());
  }
  table.SetChild(std::string_view(CombinationsKey), combinations.ToNode());
  out = table.ToNode();
}

// Member documents have just the array shape here; a value of another type leaves the codes as
// they were.
void ReadCodesMember(const MemberDocument* value, std::vector<int32_t>& codes) {
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  const size_t count = MemberDocument::GetSize(value);
  codes.resize(count);
  for (size_t i = 0; i < count; ++i) MemberDocument::ReadInt(MemberDocument::GetElement(value, i), codes[i]);
}

// Here a combination is an object with its codes under a key, not a bare array as in the node
// form: [{"codes": [3, 7]}, {"codes": [9]}]. An element that is not present keeps its slot, so
// later combinations don't shift.
void ReadCombinationsMember(const MemberDocument* value, std::vector<std::vector<int32_t>>& combinations) {
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  const size_t count = MemberDocument::GetSize(value);
  combinations.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const MemberDocument* combination = MemberDocument::GetElement(value, i);
    if (IsPresentMember(combination)) ReadCodesMember(MemberDocument::GetMember(combination, CodesKey), combinations[i]);
    // Cleared within the loop, so a failure in one combination is not carried into the next one or
    // out to the entry.
    DocumentFailureFlag() = false;
  }
}

}  // namespace

// ----- binding lists ----------------------------------------------------------------------

void WriteBindingList(const InputBindingList& list, TaggedBinaryWriter& writer) {
  // The stream holds a marker and a count at each level. One entry with the single combination {3,
  // 7} gives the list word, 1, the entry word, the device name, 1, the combination word, 2, then 3
  // and 7. ReadBindingList takes the same steps in the same order, so the two must change
  // together.
  writer.WriteTag(tag::BindingList);
  writer.WriteTag(static_cast<uint32_t>(list.entries.size()));
  for (const InputBindingEntry& entry : list.entries) {
    writer.WriteTag(tag::BindingEntry);
    WriteTaggedField(entry.deviceName, writer);
    writer.WriteTag(static_cast<uint32_t>(entry.combinations.size()));
    for (const std::vector<int32_t>& combination : entry.combinations) {
      writer.WriteTag(tag::Combination);
      writer.WriteTag(static_cast<uint32_t>(combination.size()));
      // Codes travel as unsigned words with the same bits: -1 goes out as 0xFFFFFFFF and the cast
      // in the reader turns it back into -1.
      for (int32_t code : combination) writer.WriteUInt(static_cast<uint32_t>(code));
    }
  }
}

// Fills the list in place and stops at the first word or count that doesn't fit. On false the list
// may already have its new length, with some entries read and others blank or still old, so its
// content then means nothing as a whole.
bool ReadBindingList(InputBindingList& list, TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::BindingList, "not a binding list")) return false;
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  // The count is checked against the bytes left before the resize, so a damaged one can't ask for
  // a huge list. At 12 bytes for the smallest entry, 30 bytes hold at most 2, and a count of 3 is
  // refused.
  if (!TaggedCountFits(reader, count, MinEntryBytes)) return reader.Refuse("binding list longer than the data left");
  list.entries.resize(count);
  for (InputBindingEntry& entry : list.entries) {
    if (!ExpectWord(reader, tag::BindingEntry, "not a binding entry")) return false;
    if (!ReadTaggedField(entry.deviceName, reader)) return false;
    uint32_t combinations = 0;
    if (!reader.ReadTag(&combinations)) return false;
    if (!TaggedCountFits(reader, combinations, MinCombinationBytes)) {
      return reader.Refuse("combination list longer than the data left");
    }
    entry.combinations.resize(combinations);
    for (std::vector<int32_t>& combination : entry.combinations) {
      if (!ExpectWord(reader, tag::Combination, "not a combination")) return false;
      uint32_t codes = 0;
      if (!reader.ReadTag(&codes)) return false;
      // A code takes at least 4 bytes, so a count of 3 with 8 bytes left is refused before the
      // resize.
      if (!TaggedCountFits(reader, codes, 4)) return reader.Refuse("code list longer than the data left");
      combination.resize(codes);
      for (int32_t& code : combination) {
        uint32_t value = 0;
        if (!reader.ReadUInt(&value)) return false;
        code = static_cast<int32_t>(value);
      }
    }
  }
  return true;
}

// An array sets the length of the list and fills it by position; entries already at those
// positions are read over, so a key missing in the document keeps the old part. A table appends
// its children behind the entries already there, in table order.
void ReadBindingListNode(const DocumentNode& node, InputBindingList& list) {
  if (IsArrayNode(node)) {
    const DocumentArray array = node.GetArray();
    list.entries.resize(static_cast<size_t>(array.GetCount()));
    for (int32_t i = 0; i < array.GetCount(); ++i) ReadEntryNode(array.GetElement(i), list.entries[static_cast<size_t>(i)]);
  } else if (IsTableNode(node)) {
    const DocumentTable table = node.GetTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      const DocumentNode child = table.GetChildAt(i);
      if (!child.HasValue()) continue;
      list.entries.emplace_back();
      ReadEntryNode(child, list.entries.back());
    }
  }
}

void WriteBindingListNode(const InputBindingList& list, DocumentNode& out) {
  DocumentArray array;
  array.SetEmpty();
  for (const InputBindingEntry& entry : list.entries) {
    DocumentNode node;
    WriteEntryNode(entry, node);
    array.Append(static_cast<DocumentNode&&>(node));
  }
  out = array.ToNode();
}

// Takes an array and works by position, as the array shape of the node form does. A value of
// another type, or a missing one, leaves the whole list as it was.
void ReadBindingListMember(const MemberDocument* value, InputBindingList& list) {
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  const size_t count = MemberDocument::GetSize(value);
  list.entries.resize(count);
  for (size_t i = 0; i < count; ++i) {
    InputBindingEntry& entry = list.entries[i];
    const MemberDocument* element = MemberDocument::GetElement(value, i);
    if (!IsPresentMember(element)) {
      // An element that is not present blanks its entry but keeps the place, so element i of the
      // document stays entry i of the list.
      entry = InputBindingEntry{};
      continue;
    }
    ReadMemberOf(element, DeviceKey, entry.deviceName);
    // A failure inside one entry never stops the list.
    if (DocumentFailureFlag()) {
      // The flag is cleared for the next entry, and this entry skips its combinations: they stay
      // as they were before the read.
      DocumentFailureFlag() = false;
      continue;
    }
    ReadCombinationsMember(MemberDocument::GetMember(element, CombinationsKey), entry.combinations);
    DocumentFailureFlag() = false;
  }
}

void WriteBindingListMember(const InputBindingList& list, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (const InputBindingEntry& entry : list.entries) {
    MemberDocument element = MemberDocument::NewObject();
    WriteMemberOf(element, DeviceKey, entry.deviceName);
    MemberDocument combinations = MemberDocument::NewArray();
    for (const std::vector<int32_t>& combination : entry.combinations) {
      MemberDocument codes = MemberDocument::NewArray();
      for (int32_t code : combination) MemberDocument::Append(&codes, MemberDocument::FromInt(code));
      // The codes are wrapped in an object because ReadCombinationsMember looks them up under
      // their key; a bare array would not be found there.
      MemberDocument object = MemberDocument::NewObject();
      MemberDocument::SetMember(&object, CodesKey, static_cast<MemberDocument&&>(codes));
      MemberDocument::Append(&combinations, static_cast<MemberDocument&&>(object));
    }
    MemberDocument::SetMember(&element, CombinationsKey, static_cast<MemberDocument&&>(combinations));
    MemberDocument::Append(&out, static_cast<MemberDocument&&>(element));
  }
}

namespace {

// A binding list member: a table (object) holding the list under one key.
void ReadListMemberNode(const DocumentTable& table, const char* key, InputBindingList& list) {
  // The list sits one level down, as in {"bindings": {"list": [...]}}. An array placed directly
  // under the outer key is no table and is ignored, which leaves the list unchanged.
  const DocumentNode member = table.GetChild(std::string_view(key));
  if (!IsTableNode(member)) return;
  const DocumentNode inner = member.GetTable().GetChild(std::string_view(ListKey));
  if (inner.HasValue()) ReadBindingListNode(inner, list);
  DocumentFailureFlag() = false;  // a malformed list does not stop the record
}
void WriteListMemberNode(DocumentTable& table, const char* key, const InputBindingList& list) {
  DocumentTable member;
  DocumentNode inner;
  WriteBindingListNode(list, inner);
  member.SetChild(std::string_view(ListKey), static_cast<DocumentNode&&>(inner));
  table.SetChild(std::string_view(key), member.ToNode());
}
// The member form of the same nesting. It clears the flag on the way out too, so a bad list costs
// only itself and the caller goes on with its next list or field.
void ReadListMemberValue(const MemberDocument* object, const char* key, InputBindingList& list) {
  const MemberDocument* member = MemberDocument::GetMember(object, key);
  if (IsPresentMember(member)) ReadBindingListMember(MemberDocument::GetMember(member, ListKey), list);
  DocumentFailureFlag() = false;
}
void WriteListMemberValue(MemberDocument& object, const char* key, const InputBindingList& list) {
  MemberDocument member = MemberDocument::NewObject();
  MemberDocument inner;
  WriteBindingListMember(list, inner);
  MemberDocument::SetMember(&member, ListKey, static_cast<MemberDocument&&>(inner));
  MemberDocument::SetMember(&object, key, static_cast<MemberDocument&&>(member));
}

// The float record: a table (object) with one float.
void ReadFloatRecordNode(const DocumentTable& table, const char* key, float& value) {
  // The number is wrapped in a table of its own, as in {"mouseSensitivity": {"value": 1.5}}. A
  // plain number under the key is no table and leaves the value as it was.
  const DocumentNode member = table.GetChild(std::string_view(key));
  if (IsTableNode(member)) ReadChild(member.GetTable(), ValueKey, value);
}
void WriteFloatRecordNode(DocumentTable& table, const char* key, float value) {
  DocumentTable member;
  WriteChild(member, ValueKey, value);
  table.SetChild(std::string_view(key), member.ToNode());
}
void ReadFloatRecordMember(const MemberDocument* object, const char* key, float& value) {
  const MemberDocument* member = MemberDocument::GetMember(object, key);
  if (IsPresentMember(member)) ReadMemberOf(member, ValueKey, value);
}
void WriteFloatRecordMember(MemberDocument& object, const char* key, float value) {
  MemberDocument member = MemberDocument::NewObject();
  WriteMemberOf(member, ValueKey, value);
  MemberDocument::SetMember(&object, key, static_cast<MemberDocument&&>(member));
}

// ----- BoolOrCurve in documents ------------------------------------------------------------

int32_t ModeOfText(std::string_view text) {
  // The position in ModeNames is the mode number: "constant" gives 0 and "curve" gives 1. The
  // match is exact, so "Curve" gives -1, which both callers treat as unknown.
  for (int32_t i = 0; i < 2; ++i) {
    if (text == ModeNames[i]) return i;
  }
  return -1;
}

// The mode key is optional, and the mode decides which other key is looked at. A value in mode 0
// given a table with just "curve" and no mode stays as it is, since only "value" is read then; to
// switch over, the table must name the mode "curve" as well.
void ReadBoolOrCurveNode(const DocumentNode& node, BoolOrCurve& value) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  const DocumentNode modeNode = table.GetChild(std::string_view(TypeKeyName));
  if (modeNode.HasValue()) {
    EngineString text;
    if (!modeNode.ReadString(text)) return;
    const int32_t mode = ModeOfText(text.View());
    if (mode < 0) return;  // an unknown mode leaves the value
    value.mode = mode;
  }
  if (value.mode == 0) {
    // The field is read through a bool that starts from the current value, so a missing key keeps
    // the meaning while the stored number becomes 0 or 1: a constant of 5 is stored back as 1.
    bool constant = value.constant != 0;
    ReadChild(table, ValueKey, constant);
    value.constant = constant ? 1 : 0;
  } else if (value.mode == 1) {
    ReadChild(table, CurveKey, value.curve);
  }
}

// Only the current mode's value, no mode member: a record read back keeps
// the mode it had.
void WriteBoolOrCurveNode(const BoolOrCurve& value, DocumentNode& out) {
  DocumentTable table;
  if (value.mode == 0) {
    WriteChild(table, ValueKey, value.constant != 0);
  } else if (value.mode == 1) {
    WriteChild(table, CurveKey, value.curve);
  }
  out = table.ToNode();
}

// Chooses the mode as ReadBoolOrCurveNode does: named by the document if present, otherwise the
// one the value already has. The two forms differ in how the curve itself is filled.
void ReadBoolOrCurveMember(const MemberDocument* object, BoolOrCurve& value) {
  if (MemberDocument::GetType(object) != MemberType::Object) return;
  const MemberDocument* modeValue = MemberDocument::GetMember(object, TypeKeyName);
  if (IsPresentMember(modeValue)) {
    const int32_t mode = ModeOfText(MemberDocument::GetStringView(modeValue));
    if (mode < 0) return;
    value.mode = mode;
  }
  if (value.mode == 0) {
    bool constant = value.constant != 0;
    ReadMemberOf(object, ValueKey, constant);
    value.constant = constant ? 1 : 0;
  } else if (value.mode == 1) {
    // A fresh curve, so records that shared the old one keep it.
    value.curve = KeyframeCurveRef::Adopt(new KeyframeCurve());
    // Without a curve member the fresh curve stays as constructed. The keys of the old one are not
    // carried over, even when the mode was already 1.
    ReadMemberOf(object, CurveKey, value.curve);
  }
}

void WriteBoolOrCurveMember(const BoolOrCurve& value, MemberDocument& out) {
  out = MemberDocument::NewObject();
  if (value.mode == 0) {
    WriteMemberOf(out, ValueKey, value.constant != 0);
  } else if (value.mode == 1) {
    WriteMemberOf(out, CurveKey, value.curve);
  }
}

}  // namespace

// The mode is written here, unlike in the document forms, because the reader needs it to know what
// follows: a bool for 0, a curve for 1 and nothing for other modes.
void WriteBoolOrCurve(const BoolOrCurve& value, TaggedBinaryWriter& writer) {
  writer.WriteTag(tag::BoolOrCurve);
  writer.WriteInt(value.mode);
  if (value.mode == 0) {
    writer.WriteBool(value.constant != 0);
  } else if (value.mode == 1) {
    WriteTaggedField(value.curve, writer);
  }
}

bool ReadBoolOrCurve(BoolOrCurve& value, TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::BoolOrCurve, "not a constant-or-curve value")) return false;
  int32_t mode = 0;
  if (!reader.ReadInt(&mode)) return false;
  // Nothing follows a mode of -1, so the reader stands right at the next value when this returns.
  if (mode == -1) return true;  // the value stays as it was
  value.mode = mode;
  if (mode == 0) {
    bool constant = false;
    if (!reader.ReadBool(&constant)) return false;
    value.constant = constant ? 1 : 0;
  } else if (mode == 1) {
    return ReadTaggedField(value.curve, reader);
  }
  // A mode other than 0 or 1 is kept with no data read for it, which matches what WriteBoolOrCurve
  // puts out.
  return true;
}

// ----- LookSettings -------------------------------------------------------------------------

namespace {
// The binary form writes the five values in this order with no keys between them, so a changed
// order makes older streams load into the wrong fields. The document forms pair each place with
// CurveKeys.
BoolOrCurve LookSettings::*const CurveFields[5] = {&LookSettings::rampUp, &LookSettings::secondAxisCurve,
                                                   &LookSettings::firstAxisCurve, &LookSettings::rampDown,
                                                   &LookSettings::releaseCurve};
}  // namespace

// The layout is fixed by order: device name, the acceleration part with its threshold and five
// values, the sensitivity part, then the dead zone and the range. The second axis's sensitivity
// goes before the first's. ReadBinary must mirror a change made here.
void LookSettings::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(tag::LookSettings);
  WriteTaggedField(deviceName, writer);
  writer.WriteTag(tag::Acceleration);
  writer.WriteFloat(accelThreshold);
  for (BoolOrCurve LookSettings::*field : CurveFields) WriteBoolOrCurve(this->*field, writer);
  writer.WriteTag(tag::Sensitivity);
  writer.WriteFloat(sensitivitySecond);
  writer.WriteFloat(sensitivityFirst);
  // The registry's type id (0xFFFFFFFF for none), then the record's body.
  WriteUiObjectRef(UiObjectOf(responseCurveRef), writer);
  writer.WriteFloat(innerDeadZone);
  writer.WriteFloat(rangeFirst);
  writer.WriteFloat(rangeSecond);
}

// Reads straight into this object, so a false return can leave it with some new and some old
// fields. ReadLookSettingsList therefore reads into a new object and hands it to the entry only
// after success.
bool LookSettings::ReadBinary(TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::LookSettings, "not a look settings record")) return false;
  if (!ReadTaggedField(deviceName, reader)) return false;
  if (!ExpectWord(reader, tag::Acceleration, "look settings without their acceleration part")) return false;
  if (!ReadFinite(reader, &accelThreshold)) return false;
  for (BoolOrCurve LookSettings::*field : CurveFields) {
    if (!ReadBoolOrCurve(this->*field, reader)) return false;
  }
  if (!ExpectWord(reader, tag::Sensitivity, "look settings without their sensitivity part")) return false;
  if (!ReadFinite(reader, &sensitivitySecond) || !ReadFinite(reader, &sensitivityFirst)) return false;
  // A record of the registry's type id replaces the previous one; the null
  // id clears it. An unknown id or a failing body fails the record.
  if (!ReadUiObjectRef(&responseCurveRef, reader)) return reader.Refuse("look settings with an unreadable response curve");
  // The reads run left to right and stop at the first failure, so this order is also the order in
  // the stream.
  return ReadFinite(reader, &innerDeadZone) && ReadFinite(reader, &rangeFirst) && ReadFinite(reader, &rangeSecond);
}

// Reads over the current values. A field that fails ends the record: with a bad threshold, the
// device name keeps its new value, while the curves, the sensitivities, the dead zone and the
// range keep their old ones. The failure isn't reported to the caller, as the flag is cleared at
// the end.
void LookSettings::ReadNode(const DocumentNode& node) {
  if (IsTableNode(node) && !Failed()) {
    const DocumentTable table = node.GetTable();
    Step([&] { ReadChild(table, DeviceNameKey, deviceName); });
    Step([&] {
      const DocumentNode acceleration = table.GetChild(std::string_view(AccelerationKey));
      if (!IsTableNode(acceleration)) return;
      const DocumentTable part = acceleration.GetTable();
      ReadChild(part, ThresholdKey, accelThreshold);
      // The loop tests the flag itself, since Step tested it just once before this whole block
      // ran. A failed threshold read thus skips the five curves, and a failed curve skips those
      // after it.
      for (int32_t i = 0; i < 5 && !Failed(); ++i) {
        const DocumentNode child = part.GetChild(std::string_view(CurveKeys[i]));
        if (child.HasValue()) ReadBoolOrCurveNode(child, this->*CurveFields[i]);
      }
    });
    Step([&] {
      const DocumentNode sensitivity = table.GetChild(std::string_view(SensitivityKey));
      if (!IsTableNode(sensitivity)) return;
      const DocumentTable part = sensitivity.GetTable();
      ReadChild(part, SensitivitySecondKey, sensitivitySecond);
      if (!Failed()) ReadChild(part, SensitivityFirstKey, sensitivityFirst);
      // A member without value leaves the curve as it is.
      if (!Failed()) ReadUiObjectNode(part.GetChild(std::string_view(ResponseCurveKey)), &responseCurveRef);
    });
    Step([&] { ReadChild(table, InnerDeadZoneKey, innerDeadZone); });
    Step([&] { ReadChild(table, RangeFirstKey, rangeFirst); });
    Step([&] { ReadChild(table, RangeSecondKey, rangeSecond); });
  }
  DocumentFailureFlag() = false;
}

// Writes no type key of its own; a caller that needs one puts it into the output first and the
// fields are merged in beside it.
void LookSettings::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteChild(table, DeviceNameKey, deviceName);
  DocumentTable acceleration;
  WriteChild(acceleration, ThresholdKey, accelThreshold);
  for (int32_t i = 0; i < 5; ++i) {
    DocumentNode curve;
    WriteBoolOrCurveNode(this->*CurveFields[i], curve);
    acceleration.SetChild(std::string_view(CurveKeys[i]), static_cast<DocumentNode&&>(curve));
  }
  table.SetChild(std::string_view(AccelerationKey), acceleration.ToNode());
  DocumentTable sensitivity;
  WriteChild(sensitivity, SensitivitySecondKey, sensitivitySecond);
  WriteChild(sensitivity, SensitivityFirstKey, sensitivityFirst);
  // With no response curve the key is left out, and ReadNode takes a missing key as no change.
  if (const RecordDescriptor* curve = UiObjectOf(responseCurveRef)) {
    DocumentNode child;
    curve->WriteNode(child);
    sensitivity.SetChild(std::string_view(ResponseCurveKey), child);
  }
  table.SetChild(std::string_view(SensitivityKey), sensitivity.ToNode());
  WriteChild(table, InnerDeadZoneKey, innerDeadZone);
  WriteChild(table, RangeFirstKey, rangeFirst);
  WriteChild(table, RangeSecondKey, rangeSecond);
  MergeInto(out, table);
}

// Follows ReadNode step by step, with one difference in the response curve: a sensitivity object
// without that member clears the curve here, while a value with no sensitivity object at all
// leaves it alone.
void LookSettings::ReadMember(const MemberDocument* value) {
  if (IsPresentMember(value) && !Failed()) {
    Step([&] { ReadMemberOf(value, DeviceNameKey, deviceName); });
    Step([&] {
      const MemberDocument* acceleration = MemberDocument::GetMember(value, AccelerationKey);
      if (!IsPresentMember(acceleration)) return;
      ReadMemberOf(acceleration, ThresholdKey, accelThreshold);
      for (int32_t i = 0; i < 5 && !Failed(); ++i) {
        const MemberDocument* curve = MemberDocument::GetMember(acceleration, CurveKeys[i]);
        if (IsPresentMember(curve)) ReadBoolOrCurveMember(curve, this->*CurveFields[i]);
      }
    });
    Step([&] {
      const MemberDocument* sensitivity = MemberDocument::GetMember(value, SensitivityKey);
      if (!IsPresentMember(sensitivity)) return;
      ReadMemberOf(sensitivity, SensitivitySecondKey, sensitivitySecond);
      if (!Failed()) ReadMemberOf(sensitivity, SensitivityFirstKey, sensitivityFirst);
      // Read through the registry with the previous record as default: an
      // absent or null member clears the curve.
      if (!Failed()) {
        responseCurveRef = ReadUiObjectFromMember(MemberDocument::GetMember(sensitivity, ResponseCurveKey),
                                                  UiObjectOf(responseCurveRef));
      }
    });
    Step([&] { ReadMemberOf(value, InnerDeadZoneKey, innerDeadZone); });
    Step([&] { ReadMemberOf(value, RangeFirstKey, rangeFirst); });
    Step([&] { ReadMemberOf(value, RangeSecondKey, rangeSecond); });
  }
  DocumentFailureFlag() = false;
}

void LookSettings::WriteMember(MemberDocument& out) const {
  MemberDocument value = MemberDocument::NewObject();
  // ReadLookSettingsListMember finds the type through this member and empties an entry that lacks
  // it, so the record could not be read back from a list without it.
  MemberDocument::SetMember(&value, TypeKeyName, MemberDocument::FromCString(LookSettingsTypeName));
  WriteMemberOf(value, DeviceNameKey, deviceName);
  MemberDocument acceleration = MemberDocument::NewObject();
  WriteMemberOf(acceleration, ThresholdKey, accelThreshold);
  for (int32_t i = 0; i < 5; ++i) {
    MemberDocument curve;
    WriteBoolOrCurveMember(this->*CurveFields[i], curve);
    MemberDocument::SetMember(&acceleration, CurveKeys[i], static_cast<MemberDocument&&>(curve));
  }
  MemberDocument::SetMember(&value, AccelerationKey, static_cast<MemberDocument&&>(acceleration));
  MemberDocument sensitivity = MemberDocument::NewObject();
  WriteMemberOf(sensitivity, SensitivitySecondKey, sensitivitySecond);
  WriteMemberOf(sensitivity, SensitivityFirstKey, sensitivityFirst);
  if (const RecordDescriptor* curve = UiObjectOf(responseCurveRef)) {
    MemberDocument written;
    curve->WriteMember(written);
    MemberDocument::SetMember(&sensitivity, ResponseCurveKey, static_cast<MemberDocument&&>(written));
  }
  MemberDocument::SetMember(&value, SensitivityKey, static_cast<MemberDocument&&>(sensitivity));
  WriteMemberOf(value, InnerDeadZoneKey, innerDeadZone);
  WriteMemberOf(value, RangeFirstKey, rangeFirst);
  WriteMemberOf(value, RangeSecondKey, rangeSecond);
  out = static_cast<MemberDocument&&>(value);
}

// ----- named lists of look settings ------------------------------------------------------------

namespace {

// Type ids are positions in the input registry, which holds its types in
// name order.
int32_t TypeIdOf(ModuleClassDesc* registry, std::string_view name) {
  // An id holds only as long as the set of registered types does: a new type whose name sorts
  // before this one moves it from, say, 2 to 3, and a stream written earlier then names another
  // type. A missing registry ends the loop at once and gives -1.
  for (int32_t i = 0; registry != nullptr && i < registry->PropertyCount(); ++i) {
    if (registry->PropertyAt(i)->name.View() == name) return i;
  }
  return -1;
}

// A new LookSettings through the registry's type; null for another type.
LookSettings* CreateSettings(const PropertyDesc* type) {
  // The caller owns the object that comes back and has to adopt or release it. An object of
  // another class is released here, so a null result leaves nothing to free.
  if (type == nullptr || type->create == nullptr) return nullptr;
  DescriptorBase* made = type->create();
  auto* settings = dynamic_cast<LookSettings*>(made);
  if (settings == nullptr) DescriptorBase::Release(made);
  return settings;
}

// Gives the first entry of that name. The pointer leads into the vector and is no longer valid
// once an entry is added, so callers use it at once or fetch it anew after a push_back.
LookSettingsEntry* FindEntry(std::vector<LookSettingsEntry>& list, InternedString name) {
  for (LookSettingsEntry& entry : list) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Takes over the caller's reference. A known name keeps its place and gets the new object; a new
// name goes to the end, so entries stay in the order in which they first appeared.
void Store(std::vector<LookSettingsEntry>& list, InternedString name, LookSettings* adopted) {
  LookSettingsEntry* entry = FindEntry(list, name);
  if (entry == nullptr) {
    list.push_back({name, CountedRef()});
    entry = &list.back();
  }
  entry->settings = CountedRef::Adopt(adopted);
}

}  // namespace

// An entry is its name, a type id and the record's body; one without settings ends after the null
// id. That shortest form, a name length and an id, is where the 8 bytes in MinNamedEntryBytes come
// from.
void WriteLookSettingsList(const std::vector<LookSettingsEntry>& list, TaggedBinaryWriter& writer) {
  writer.WriteTag(static_cast<uint32_t>(list.size()));
  for (const LookSettingsEntry& entry : list) {
    WriteTaggedField(entry.name, writer);
    ModuleClassDesc* registry = GetInputClassDesc();
    const auto* settings = entry.settings.GetAs<LookSettings>();
    const int32_t id = settings != nullptr ? TypeIdOf(registry, LookSettingsTypeName) : -1;
    // The count and the name are already written at this point, so the writer is refused and the
    // list breaks off instead of storing an id that no reader could resolve.
    if (settings != nullptr && id < 0) {
      writer.Refuse("look settings of no registered type");
      return;
    }
    writer.WriteUInt(settings != nullptr ? static_cast<uint32_t>(id) : NullTypeId);
    if (settings != nullptr) settings->WriteBinary(writer);
  }
}

bool ReadLookSettingsList(std::vector<LookSettingsEntry>& list, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  if (!TaggedCountFits(reader, count, MinNamedEntryBytes)) return reader.Refuse("named list longer than the data left");
  // The list takes the length in the stream, so old entries past it go. Those that remain get a
  // new name and either new settings or none, so nothing is merged here, unlike in the document
  // forms.
  list.resize(count);
  for (LookSettingsEntry& entry : list) {
    if (!ReadTaggedField(entry.name, reader)) return false;
    ModuleClassDesc* registry = GetInputClassDesc();
    uint32_t id = NullTypeId;
    if (!reader.ReadUInt(&id)) return false;
    if (id == NullTypeId) {
      entry.settings.Reset();
      continue;
    }
    // The id comes from the stream and is checked before it is used as a position: with 3
    // registered types 0 to 2 pass, and 3 or more gives no type and refuses the read. Comparing as
    // unsigned keeps large ids from turning negative.
    const PropertyDesc* type =
        registry != nullptr && id < static_cast<uint32_t>(registry->PropertyCount()) ? registry->PropertyAt(id) : nullptr;
    LookSettings* settings = CreateSettings(type);
    if (settings == nullptr) return reader.Refuse("named list entry of an unknown type");
    // Adopted before the body is read, so a failing body frees the object on the way out. The
    // entry keeps its previous settings until the new ones are complete.
    CountedRef made = CountedRef::Adopt(settings);
    if (!settings->ReadBinary(reader)) return false;
    entry.settings = static_cast<CountedRef&&>(made);
  }
  return true;
}

// Merges named tables into the list: entries the document doesn't mention stay. One it does
// mention gets a new object that starts from a template, the entry's current settings or those of
// its base, and then reads the table over it. Other holders of the old object thus see no change.
void ReadLookSettingsListNode(const DocumentNode& node, std::vector<LookSettingsEntry>& list) {
  if (!IsTableNode(node)) return;
  ModuleClassDesc* registry = GetInputClassDesc();
  const DocumentTable table = node.GetTable();
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    InternedString name = table.GetKeyAt(i);
    if (name.View() == ReservedKey) continue;
    const DocumentNode child = table.GetChildAt(i);
    if (!IsTableNode(child)) continue;
    const DocumentTable entryTable = child.GetTable();
    // With an empty key the name is taken from inside the entry's table; if that is empty too, the
    // entry is skipped.
    if (!name.IsSet() || name.View().empty()) {
      name = InternedString::FromText(TextRef(entryTable.GetString(NameKey).View()));
      if (name.View().empty()) continue;
    }
    const LookSettings* templateSettings = nullptr;
    // The entry's own settings win over the base, so a second read of the same document keeps
    // earlier changes to fields it doesn't name.
    if (LookSettingsEntry* existing = FindEntry(list, name)) templateSettings = existing->settings.GetAs<LookSettings>();
    if (templateSettings == nullptr) {
      const EngineString base = entryTable.GetString(BaseKey);
      if (!base.View().empty()) {
        // The base must be in the list already, from an earlier read or from higher up in this
        // table. If "pad2" names the base "pad" and "pad" comes after it in a first read, no
        // template is found.
        if (LookSettingsEntry* named = FindEntry(list, InternedString::FromText(TextRef(base.View())))) {
          templateSettings = named->settings.GetAs<LookSettings>();
        }
      }
    }
    EngineString typeText = entryTable.GetString(TypeKeyName);
    // The type key goes first, and the class key counts only when that one is empty.
    if (typeText.View().empty()) typeText = entryTable.GetString(ClassKeyName);
    if (typeText.View() == NullTypeText) continue;  // no object: an existing entry keeps its own
    const PropertyDesc* type = nullptr;
    if (typeText.View().empty()) {
      // Without a type text, an entry that has a template is taken as look settings. One without a
      // template has its own name tried as the type, so a new entry needs a type text, a usable
      // base or a name that is itself a registered type.
      type = registry != nullptr ? registry->FindProperty(templateSettings != nullptr ? LookSettingsTypeName
                                                                                      : name.View())
                                 : nullptr;
    } else {
      type = registry != nullptr ? registry->FindProperty(typeText.View()) : nullptr;
      // A template holds look settings, so it is dropped when the document names another type.
      if (typeText.View() != LookSettingsTypeName) templateSettings = nullptr;
    }
    LookSettings* settings = CreateSettings(type);
    if (settings == nullptr) continue;
    // The order matters. The template may be the entry's own current object, which Store can let
    // go of, so it is copied first; the document is read afterwards so that its fields win over
    // the copied ones.
    if (templateSettings != nullptr) LookSettings::Copy(settings, templateSettings);
    settings->ReadNode(child);
    Store(list, name, settings);
  }
}

void WriteLookSettingsListNode(const std::vector<LookSettingsEntry>& list, DocumentNode& out) {
  DocumentTable table;
  for (const LookSettingsEntry& entry : list) {
    DocumentNode node;
    if (const auto* settings = entry.settings.GetAs<LookSettings>()) {
      // The type key has to be in the node before WriteNode merges the fields in, since
      // LookSettings::WriteNode doesn't write it.
      DocumentTable withType;
      WriteChild(withType, TypeKeyName, InternedString::FromCString(LookSettingsTypeName));
      node = withType.ToNode();
      settings->WriteNode(node);
    }
    table.SetChild(std::string_view(entry.name.View()), static_cast<DocumentNode&&>(node));
  }
  out = table.ToNode();
}

// Goes through the members in order and finds or adds an entry for each name. Unlike the node
// form, it knows no base, class or reserved key, and the type has to be named in the value itself.
void ReadLookSettingsListMember(const MemberDocument* value, std::vector<LookSettingsEntry>& list) {
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  ModuleClassDesc* registry = GetInputClassDesc();
  const size_t count = MemberDocument::GetSize(value);
  for (size_t i = 0; i < count; ++i) {
    const InternedString name = InternedString::FromText(TextRef(MemberDocument::GetMemberName(value, i)));
    const MemberDocument* member = MemberDocument::GetMemberValue(value, i);
    LookSettingsEntry* entry = FindEntry(list, name);
    // The entry is added before its value is looked at, so a name can end up in the list without
    // settings. FindSettings skips such entries.
    if (entry == nullptr) {
      list.push_back({name, CountedRef()});
      entry = &list.back();
    }
    if (!IsPresentMember(member)) continue;
    // The registry's rules for an object made from a member value: no type
    // or a type it does not know gives no object; a value that only names
    // its type gives the type's shared default; any other value is read
    // over the entry's current object.
    const MemberDocument* typeName = MemberDocument::GetMember(member, TypeKeyName);
    const PropertyDesc* type = registry != nullptr && IsPresentMember(typeName)
                                   ? registry->FindProperty(MemberDocument::GetStringView(typeName))
                                   : nullptr;
    LookSettings* settings = CreateSettings(type);
    if (settings == nullptr) {
      // An existing entry loses its settings here, whereas the node form leaves them in place when
      // the type is unknown.
      entry->settings.Reset();
      continue;
    }
    // The type was found through a member of this value, so a size of 1 means there is nothing
    // besides the type. The object just made isn't needed then and is released.
    if (MemberDocument::GetSize(member) == 1) {
      DescriptorBase::Release(settings);
      // The default is one object shared between entries, so settings held in a list must not be
      // changed in place. The list readers keep to this: they fill a new object and swap the
      // reference.
      entry->settings.Assign(const_cast<LookSettings*>(LookSettings::Default()));
      continue;
    }
    // Copying the current settings first lets a value that names a few fields change just those.
    if (const auto* current = entry->settings.GetAs<LookSettings>()) LookSettings::Copy(settings, current);
    settings->ReadMember(member);
    entry->settings = CountedRef::Adopt(settings);
  }
}

// The entry's name becomes the member name, so of two entries with the same name a reader could
// tell just one apart. Store and the document readers look a name up before adding it, which keeps
// names single.
void WriteLookSettingsListMember(const std::vector<LookSettingsEntry>& list, MemberDocument& out) {
  out = MemberDocument::NewObject();
  for (const LookSettingsEntry& entry : list) {
    MemberDocument value;
    if (const auto* settings = entry.settings.GetAs<LookSettings>()) settings->WriteMember(value);
    MemberDocument::SetMember(&out, entry.name.View(), static_cast<MemberDocument&&>(value));
  }
}

// ----- LookTuning fields -------------------------------------------------------------------------

const LookSettings* LookTuningFields::FindSettings(InternedString deviceName) const {
  // Matches the device name inside the settings, not the name of the list entry; the two may
  // differ. The first match in list order wins, and null means no settings for that device. The
  // list owns the result, so it is not to be kept past a change of the list.
  for (const LookSettingsEntry& entry : settingsList) {
    const auto* settings = entry.settings.GetAs<LookSettings>();
    if (settings != nullptr && settings->deviceName == deviceName) return settings;
  }
  return nullptr;
}

// Has no record word of its own: LookTuning and LookBindings put theirs in front and share this
// part.
void LookTuningFields::WriteTuningBody(TaggedBinaryWriter& writer) const {
  writer.WriteTag(tag::FloatRecord);
  writer.WriteFloat(mouseSensitivity);
  WriteLookSettingsList(settingsList, writer);
}

// The sensitivity is set before the list is read, so it can already be new when a damaged list
// makes this return false.
bool LookTuningFields::ReadTuningBody(TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::FloatRecord, "not a float record")) return false;
  if (!ReadFinite(reader, &mouseSensitivity)) return false;
  return ReadLookSettingsList(settingsList, reader);
}

// A sensitivity that fails to read skips the list as well. The flag is left set on return, and the
// calling record's ReadNode clears it.
void LookTuningFields::ReadTuningNode(const DocumentTable& table) {
  Step([&] { ReadFloatRecordNode(table, MouseSensitivityKey, mouseSensitivity); });
  Step([&] {
    const DocumentNode list = table.GetChild(std::string_view(SettingsListKey));
    if (list.HasValue()) ReadLookSettingsListNode(list, settingsList);
  });
}

void LookTuningFields::WriteTuningNode(DocumentTable& table) const {
  WriteFloatRecordNode(table, MouseSensitivityKey, mouseSensitivity);
  DocumentNode list;
  WriteLookSettingsListNode(settingsList, list);
  table.SetChild(std::string_view(SettingsListKey), static_cast<DocumentNode&&>(list));
}

void LookTuningFields::ReadTuningMember(const MemberDocument* value) {
  Step([&] { ReadFloatRecordMember(value, MouseSensitivityKey, mouseSensitivity); });
  Step([&] { ReadLookSettingsListMember(MemberDocument::GetMember(value, SettingsListKey), settingsList); });
}

void LookTuningFields::WriteTuningMember(MemberDocument& value) const {
  WriteFloatRecordMember(value, MouseSensitivityKey, mouseSensitivity);
  MemberDocument list;
  WriteLookSettingsListMember(settingsList, list);
  MemberDocument::SetMember(&value, SettingsListKey, static_cast<MemberDocument&&>(list));
}

// Afterwards both lists refer to the same settings objects. Replacing an entry's object in one
// list doesn't touch the other, but writing into a shared object would show in both.
void LookTuningFields::CopyTuning(const LookTuningFields& from) {
  mouseSensitivity = from.mouseSensitivity;
  if (&from == this) return;
  settingsList = from.settingsList;  // names copied, the records shared by count
}

// ----- ButtonBindings -----------------------------------------------------------------------------

bool ButtonBindings::Copy(RecordDescriptor* to, const RecordDescriptor* from) {
  // A null pointer or a record of another class gives a null cast, so the copy returns false
  // before the target is changed.
  auto* target = dynamic_cast<ButtonBindings*>(to);
  const auto* source = dynamic_cast<const ButtonBindings*>(from);
  if (target == nullptr || source == nullptr) return false;
  if (target != source) target->bindingList = source->bindingList;
  target->holdLimit = source->holdLimit;
  return true;
}

void ButtonBindings::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(tag::ButtonBindings);
  WriteBindingList(bindingList, writer);
  writer.WriteFloat(holdLimit);
}

// The hold limit follows the list in the stream and is read only when the whole list was; a
// refused limit leaves the new bindings in place.
bool ButtonBindings::ReadBinary(TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::ButtonBindings, "not a button bindings record")) return false;
  return ReadBindingList(bindingList, reader) && ReadFinite(reader, &holdLimit);
}

void ButtonBindings::ReadNode(const DocumentNode& node) {
  if (IsTableNode(node) && !Failed()) {
    const DocumentTable table = node.GetTable();
    // Not wrapped in a Step, because the call clears the flag itself. A malformed binding list
    // therefore doesn't keep the hold limit from being read.
    ReadListMemberNode(table, ButtonListKey, bindingList);
    Step([&] { ReadChild(table, HoldLimitKey, holdLimit); });
  }
  DocumentFailureFlag() = false;
}

void ButtonBindings::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteListMemberNode(table, ButtonListKey, bindingList);
  WriteChild(table, HoldLimitKey, holdLimit);
  MergeInto(out, table);
}

void ButtonBindings::ReadMember(const MemberDocument* value) {
  if (IsPresentMember(value) && !Failed()) {
    ReadListMemberValue(value, ButtonListKey, bindingList);
    Step([&] { ReadMemberOf(value, HoldLimitKey, holdLimit); });
  }
  DocumentFailureFlag() = false;
}

void ButtonBindings::WriteMember(MemberDocument& out) const {
  // Collected in a local and moved out at the end, so the output is replaced as a whole and not
  // merged as in WriteNode.
  MemberDocument value = NewRecordValue(this);
  WriteListMemberValue(value, ButtonListKey, bindingList);
  WriteMemberOf(value, HoldLimitKey, holdLimit);
  out = static_cast<MemberDocument&&>(value);
}

// ----- Axis2DBindings -----------------------------------------------------------------------------

bool Axis2DBindings::Copy(RecordDescriptor* to, const RecordDescriptor* from) {
  // The casts also accept a class derived from this one, which LookBindings::Copy uses to have its
  // four lists copied here before it adds the tuning.
  auto* target = dynamic_cast<Axis2DBindings*>(to);
  const auto* source = dynamic_cast<const Axis2DBindings*>(from);
  if (target == nullptr || source == nullptr) return false;
  if (target != source) {
    for (int32_t i = 0; i < 4; ++i) target->bindingLists[i] = source->bindingLists[i];
  }
  return true;
}

// Four lists in slot order, with no count and no record word. The word is left to the caller, so
// LookBindings can use the same body under its own.
void Axis2DBindings::WriteBody(TaggedBinaryWriter& writer) const {
  for (const InputBindingList& list : bindingLists) WriteBindingList(list, writer);
}

// Stops at the first bad list: if the third fails, the first two are already new and the fourth is
// still old.
bool Axis2DBindings::ReadBody(TaggedBinaryReader& reader) {
  for (InputBindingList& list : bindingLists) {
    if (!ReadBindingList(list, reader)) return false;
  }
  return true;
}

void Axis2DBindings::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(tag::Axis2DBindings);
  WriteBody(writer);
}

bool Axis2DBindings::ReadBinary(TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::Axis2DBindings, "not a two-axis bindings record")) return false;
  return ReadBody(reader);
}

void Axis2DBindings::ReadNodeBody(const DocumentTable& table) {
  // The flag is cleared after each list, so a malformed "bindingsB" still lets "bindingsC" and
  // "bindingsD" be read.
  for (int32_t i = 0; i < 4; ++i) ReadListMemberNode(table, BindingListKeys[i], bindingLists[i]);
}

void Axis2DBindings::WriteNodeBody(DocumentTable& table) const {
  for (int32_t i = 0; i < 4; ++i) WriteListMemberNode(table, BindingListKeys[i], bindingLists[i]);
}

void Axis2DBindings::ReadMemberBody(const MemberDocument* value) {
  for (int32_t i = 0; i < 4; ++i) ReadListMemberValue(value, BindingListKeys[i], bindingLists[i]);
}

void Axis2DBindings::WriteMemberBody(MemberDocument& value) const {
  for (int32_t i = 0; i < 4; ++i) WriteListMemberValue(value, BindingListKeys[i], bindingLists[i]);
}

void Axis2DBindings::ReadNode(const DocumentNode& node) {
  // A flag already set on entry means the record is skipped, yet it is cleared below, so the next
  // record is read again.
  if (IsTableNode(node) && !Failed()) ReadNodeBody(node.GetTable());
  DocumentFailureFlag() = false;
}

void Axis2DBindings::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteNodeBody(table);
  MergeInto(out, table);
}

void Axis2DBindings::ReadMember(const MemberDocument* value) {
  if (IsPresentMember(value) && !Failed()) ReadMemberBody(value);
  DocumentFailureFlag() = false;
}

void Axis2DBindings::WriteMember(MemberDocument& out) const {
  MemberDocument value = NewRecordValue(this);
  WriteMemberBody(value);
  out = static_cast<MemberDocument&&>(value);
}

// ----- LookTuning and LookBindings ---------------------------------------------------------------

void LookTuning::WriteBinary(TaggedBinaryWriter& writer) const {
  // The word tells this record from LookBindings, whose stream ends in the same tuning body but
  // has four binding lists before it.
  writer.WriteTag(tag::LookTuning);
  WriteTuningBody(writer);
}

bool LookTuning::ReadBinary(TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::LookTuning, "not a look tuning record")) return false;
  return ReadTuningBody(reader);
}

void LookTuning::ReadNode(const DocumentNode& node) {
  if (IsTableNode(node) && !Failed()) ReadTuningNode(node.GetTable());
  DocumentFailureFlag() = false;
}

void LookTuning::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteTuningNode(table);
  MergeInto(out, table);
}

void LookTuning::ReadMember(const MemberDocument* value) {
  // The two tuning parts are steps of one chain, so a bad sensitivity leaves the settings list as
  // it was.
  if (IsPresentMember(value) && !Failed()) ReadTuningMember(value);
  DocumentFailureFlag() = false;
}

void LookTuning::WriteMember(MemberDocument& out) const {
  MemberDocument value = NewRecordValue(this);
  WriteTuningMember(value);
  out = static_cast<MemberDocument&&>(value);
}

bool LookBindings::Copy(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* target = dynamic_cast<LookBindings*>(to);
  const auto* source = dynamic_cast<const LookBindings*>(from);
  // Both casts are checked before the lists are copied, so a mismatch changes nothing. A plain
  // Axis2DBindings target is refused here, although Axis2DBindings::Copy would take it.
  if (target == nullptr || source == nullptr || !Axis2DBindings::Copy(to, from)) return false;
  target->CopyTuning(*source);
  return true;
}

// The stream is this record's word, the four binding lists, then the tuning body with the
// sensitivity and the named settings. ReadBinary joins its two calls with a short-circuit in the
// same order.
void LookBindings::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(tag::LookBindings);
  WriteBody(writer);
  WriteTuningBody(writer);
}

bool LookBindings::ReadBinary(TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::LookBindings, "not a look bindings record")) return false;
  return ReadBody(reader) && ReadTuningBody(reader);
}

void LookBindings::ReadNode(const DocumentNode& node) {
  if (IsTableNode(node) && !Failed()) {
    const DocumentTable table = node.GetTable();
    // Both halves lie side by side in one table, which works because their keys differ:
    // "bindingsA" to "bindingsD" here, "mouseSensitivity" and "settings" for the tuning. A new key
    // in one half must not repeat one of the other.
    ReadNodeBody(table);
    ReadTuningNode(table);
  }
  DocumentFailureFlag() = false;
}

void LookBindings::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteNodeBody(table);
  WriteTuningNode(table);
  MergeInto(out, table);
}

void LookBindings::ReadMember(const MemberDocument* value) {
  if (IsPresentMember(value) && !Failed()) {
    // Failures in the binding lists are cleared as they occur, so the tuning part is read even
    // after a malformed list.
    ReadMemberBody(value);
    ReadTuningMember(value);
  }
  DocumentFailureFlag() = false;
}

void LookBindings::WriteMember(MemberDocument& out) const {
  MemberDocument value = NewRecordValue(this);
  WriteMemberBody(value);
  WriteTuningMember(value);
  out = static_cast<MemberDocument&&>(value);
}

// ----- LookPreferences -----------------------------------------------------------------------------

void WriteLookPreferences(const LookPreferences& preferences, TaggedBinaryWriter& writer) {
  writer.WriteTag(tag::LookPreferences);
  writer.WriteBool(preferences.invert);
  writer.WriteFloat(preferences.scale);
}

bool ReadLookPreferences(LookPreferences& preferences, TaggedBinaryReader& reader) {
  if (!ExpectWord(reader, tag::LookPreferences, "not a look preferences record")) return false;
  // The invert flag is read first and stays changed if the scale is then refused as not finite.
  return reader.ReadBool(&preferences.invert) && ReadFinite(reader, &preferences.scale);
}

// A missing key keeps the preference as it was. A failed invert read also skips the scale, and the
// flag is cleared at the end, so the caller gets no sign of it.
void ReadLookPreferencesNode(const DocumentNode& node, LookPreferences& preferences) {
  if (IsTableNode(node) && !Failed()) {
    const DocumentTable table = node.GetTable();
    Step([&] { ReadChild(table, InvertKey, preferences.invert); });
    Step([&] { ReadChild(table, ScaleKey, preferences.scale); });
  }
  DocumentFailureFlag() = false;
}

void WriteLookPreferencesNode(const LookPreferences& preferences, DocumentNode& out) {
  DocumentTable table;
  WriteChild(table, InvertKey, preferences.invert);
  WriteChild(table, ScaleKey, preferences.scale);
  // Merged like the records above, so a table the caller already started keeps its place and gains
  // these two keys.
  MergeInto(out, table);
}

void ReadLookPreferencesMember(const MemberDocument* value, LookPreferences& preferences) {
  if (IsPresentMember(value) && !Failed()) {
    Step([&] { ReadMemberOf(value, InvertKey, preferences.invert); });
    Step([&] { ReadMemberOf(value, ScaleKey, preferences.scale); });
  }
  DocumentFailureFlag() = false;
}

void WriteLookPreferencesMember(const LookPreferences& preferences, MemberDocument& out) {
  // Replaces the output outright and adds no type member, so the place in the document must tell a
  // reader what the object is.
  out = MemberDocument::NewObject();
  WriteMemberOf(out, InvertKey, preferences.invert);
  WriteMemberOf(out, ScaleKey, preferences.scale);
}

}  // namespace engine
