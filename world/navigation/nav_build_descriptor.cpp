/*
 * Holds and copies a navigation build descriptor, moves it in and out of two document forms and a
 * tagged binary form, and registers the entries that create such descriptors. The reading and
 * writing methods pass through NavBuildOwnPart: writing exports the live arrays into it and then
 * emits it, while reading fills one from the input and hands it to AssignOwnPart, which swaps the
 * new arrays in. The settings member travels separately, after the own part. Keyed objects are
 * reference counted and stored by key alone, so a read finds the objects again among those the
 * descriptor already holds. Registration ties a create and a copy function to a class description,
 * and optionally a source creator.
 */
#include "world/navigation/nav_build_descriptor.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "core/reflection/class_desc.h"
#include "core/reflection/object_type_registry.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/memory.h"

namespace engine {

// Elements are cleared before the array holding them is freed, because Free on the outer array is
// given no knowledge of the counts, inner arrays or strings inside it. The keys are plain integers
// and need no clearing first.
NavBuildDescriptor::~NavBuildDescriptor() {
  ClearNamedValues();
  namedValues.Free();
  ClearKeyGroups();
  keyGroups.Free();
  ClearValueTables();
  keys.Free();
  ClearKeyedObjects();
  keyedObjects.Free();
}

// Gives back one count per held object and empties the list. The storage stays allocated for
// reuse, so a caller that wants it gone must call Free afterwards.
void NavBuildDescriptor::ClearKeyedObjects() {
  for (int32_t i = 0; i < keyedObjects.count; ++i) {
    NavBuildKeyedObject& pair = ArrayAt<NavBuildKeyedObject>(keyedObjects, i);
    CountedObject::Release(pair.object);
    pair.object = nullptr;
  }
  keyedObjects.count = 0;
}

// The tables sit in a fixed member array, so just their contents are freed. Slots at or beyond
// valueTableCount are not touched, which is why the count must cover exactly the tables that own
// storage.
void NavBuildDescriptor::ClearValueTables() {
  for (int32_t i = 0; i < valueTableCount; ++i) valueTables[i].Free();
  valueTableCount = 0;
}

// Each element is itself an array that owns storage. The inner arrays must be freed while the
// outer count still tells how many there are.
void NavBuildDescriptor::ClearKeyGroups() {
  for (int32_t i = 0; i < keyGroups.count; ++i) ArrayAt<EngineArray>(keyGroups, i).Free();
  keyGroups.count = 0;
}

// The entries were made with placement new in raw array storage, so their destructors have to be
// run by hand to let go of the names.
void NavBuildDescriptor::ClearNamedValues() {
  for (int32_t i = 0; i < namedValues.count; ++i) ArrayAt<NavBuildNamedValue>(namedValues, i).~NavBuildNamedValue();
  namedValues.count = 0;
}

bool NavBuildDescriptor::AddKeyedObject(uint64_t key, CountedObject* object) {
  const NavBuildKeyedObject pair{key, object};
  if (keyedObjects.Grow(KeyedObjectWord, &pair) == nullptr) return false;
  // The count is taken after the slot is secured, so a failed Grow leaves the caller's object
  // untouched. A null object is accepted and stored under its key.
  if (object != nullptr) object->AddRef();
  return true;
}

bool NavBuildDescriptor::AddNamedValue(int32_t value, const EngineString& name) {
  void* slot = namedValues.Grow(NamedValueWord);
  if (slot == nullptr) return false;
  // The slot is raw storage. The entry must be constructed before its name is assigned, since
  // assigning a string works on an already living one.
  auto* entry = ::new (slot) NavBuildNamedValue();
  entry->value = value;
  entry->name = name;
  return true;
}

// Returns the next free slot, emptied, for the caller to fill, or null once MaxValueTables are in
// use. The pointer leads into the descriptor itself, so it must not outlive it, and
// ClearValueTables makes the slot available again.
EngineArray* NavBuildDescriptor::AddValueTable() {
  if (valueTableCount >= MaxValueTables) return nullptr;
  EngineArray* table = &valueTables[valueTableCount++];
  *table = EngineArray();
  return table;
}

// Replaces the contents of `to` part by part and returns false if something could not be copied. A
// failure in one part does not stop the later ones, so `to` can end up holding a partial copy. The
// settings are left to CopyNavBuildDescriptor.
bool NavBuildDescriptor::CopyFrom(NavBuildDescriptor* to, const NavBuildDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  bool complete = DescriptorBase::CopyFrom(to, from);
  // Copying onto itself must stop here, because the steps below clear the target's lists before
  // reading the source's.
  if (to == from) return complete;

  // Counts on the new objects are taken before the old ones go, so an
  // object in both lists never reaches zero on the way.
  for (int32_t i = 0; i < from->keyedObjects.count; ++i) {
    CountedObject* object = ArrayAt<NavBuildKeyedObject>(from->keyedObjects, i).object;
    if (object != nullptr) object->AddRef();
  }
  to->ClearKeyedObjects();
  if (to->keyedObjects.Reserve(from->keyedObjects.count, KeyedObjectWord)) {
    for (int32_t i = 0; i < from->keyedObjects.count; ++i)
      ArrayAt<NavBuildKeyedObject>(to->keyedObjects, i) = ArrayAt<NavBuildKeyedObject>(from->keyedObjects, i);
    // The counts taken above now belong to the copied pairs, so they are not taken again here.
    to->keyedObjects.count = from->keyedObjects.count;
  } else {
    // No room for the pairs, so the counts taken in advance have no owner and are given back. The
    // target list stays empty.
    for (int32_t i = 0; i < from->keyedObjects.count; ++i)
      CountedObject::Release(ArrayAt<NavBuildKeyedObject>(from->keyedObjects, i).object);
    complete = false;
  }

  // On failure the list is emptied, so that the target does not go on showing keys that differ
  // from the source's.
  if (!to->keys.AssignFrom(from->keys, KeyWord)) {
    to->keys.count = 0;
    complete = false;
  }
  to->intValue = from->intValue;
  to->wideValue = from->wideValue;

  to->ClearValueTables();
  // Bounds the loop by the size of the fixed array even if the source's count were larger.
  const int32_t tables = from->valueTableCount < MaxValueTables ? from->valueTableCount : MaxValueTables;
  for (int32_t i = 0; i < tables; ++i) {
    const EngineArray& source = from->valueTables[i];
    EngineArray& table = to->valueTables[to->valueTableCount];
    if (!table.ConstructFrom(source.count, ValueWord, source.items)) {
      complete = false;
      break;
    }
    // The count rises after a table is built, so at each moment it covers just the finished ones.
    // If the third of four tables fails, the target is left with two, and ClearValueTables frees
    // exactly those.
    ++to->valueTableCount;
  }

  to->ClearKeyGroups();
  if (to->keyGroups.Reserve(from->keyGroups.count, ArrayWord)) {
    for (int32_t i = 0; i < from->keyGroups.count; ++i) {
      const EngineArray& source = ArrayAt<EngineArray>(from->keyGroups, i);
      // The target's count doubles as the write position: it starts at zero after the clear and
      // moves on once a group is complete, so a failed group is not counted.
      EngineArray& group = ArrayAt<EngineArray>(to->keyGroups, to->keyGroups.count);
      if (!group.ConstructFrom(source.count, KeyWord, source.items)) {
        complete = false;
        break;
      }
      ++to->keyGroups.count;
    }
  } else {
    complete = false;
  }

  to->ClearNamedValues();
  if (to->namedValues.Reserve(from->namedValues.count, NamedValueWord)) {
    for (int32_t i = 0; i < from->namedValues.count; ++i) {
      const NavBuildNamedValue& source = ArrayAt<NavBuildNamedValue>(from->namedValues, i);
      // Reserve supplies raw storage, so each entry is constructed in place before its members are
      // assigned. The count is set once after the loop, when all the entries exist.
      auto* entry = ::new (&ArrayAt<NavBuildNamedValue>(to->namedValues, i)) NavBuildNamedValue();
      entry->value = source.value;
      entry->name = source.name;
    }
    to->namedValues.count = from->namedValues.count;
  } else {
    complete = false;
  }
  return complete;
}

bool CopyNavBuildDescriptor(NavBuildDescriptor* to, const NavBuildDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  bool complete = NavBuildDescriptor::CopyFrom(to, from);
  // The non-short-circuit `&=` matters: the settings are copied even when the descriptor part came
  // out incomplete, and the result reports a failure of either.
  complete &= NavBuildSettings::CopyFrom(&to->settings, &from->settings);
  return complete;
}

// ---- the descriptor part in the stored forms ----------------------------------

struct NavBuildOwnPart {
  // Just the keys of the keyed objects. The objects themselves are not stored, and AssignOwnPart
  // looks them up again by key.
  std::vector<uint64_t> objectKeys;
  std::vector<uint64_t> keys;
  int32_t intValue = 0;
  uint64_t wideValue = 0;
  // One inner vector per value table; AssignOwnPart refuses more than MaxValueTables of them.
  std::vector<std::vector<NavBuildValue16>> tables;
  std::vector<std::vector<uint64_t>> groups;
  std::vector<std::pair<int32_t, EngineString>> named;
};

namespace {

namespace keys = nav_descriptor_keys;

// The fewest stream bytes per element, against which counts are bounded.
constexpr int64_t WideBytes = 8;
// The least a nested list can take: an empty one still stores its length.
constexpr int64_t CountBytes = 4;
// Four 32-bit words of 4 bytes each.
constexpr int64_t ValueBytes = 16;
constexpr int64_t NamedValueBytes = 8;  // the value and the name's length

std::vector<uint64_t> ToVector(const EngineArray& array) {
  const auto* items = ArrayItems<uint64_t>(array);
  return std::vector<uint64_t>(items, items + array.count);
}

// Copies the live state into the plain form, replacing what the part held. The readers of the
// document forms also start from this, so that members absent from the input keep their present
// values.
void ExportOwnPart(const NavBuildDescriptor& d, NavBuildOwnPart& part) {
  part.objectKeys.clear();
  for (int32_t i = 0; i < d.keyedObjects.count; ++i)
    part.objectKeys.push_back(ArrayAt<NavBuildKeyedObject>(d.keyedObjects, i).key);
  part.keys = ToVector(d.keys);
  part.intValue = d.intValue;
  part.wideValue = d.wideValue;
  part.tables.clear();
  for (int32_t t = 0; t < d.valueTableCount && t < NavBuildDescriptor::MaxValueTables; ++t) {
    const auto* items = ArrayItems<NavBuildValue16>(d.valueTables[t]);
    part.tables.emplace_back(items, items + d.valueTables[t].count);
  }
  part.groups.clear();
  for (int32_t g = 0; g < d.keyGroups.count; ++g) part.groups.push_back(ToVector(ArrayAt<EngineArray>(d.keyGroups, g)));
  part.named.clear();
  for (int32_t i = 0; i < d.namedValues.count; ++i) {
    const NavBuildNamedValue& entry = ArrayAt<NavBuildNamedValue>(d.namedValues, i);
    part.named.emplace_back(entry.value, entry.name);
  }
}

// Writes all 16 digits, so 255 becomes 0x00000000000000ff. That is 18 characters and a terminator,
// which fits the buffer. Text is used because a number held as a double is exact just up to 2^53,
// and these values use all 64 bits.
EngineString WideText(uint64_t value) {
  char text[24];
  FormatString(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(value));
  return EngineString(text);
}

// Hex with 0x (up to 16 digits) or decimal (up to 2^64 - 1), nothing else.
bool ParseWide(std::string_view text, uint64_t* out) {
  uint64_t value = 0;
  // Needs at least one digit after the prefix. A bare "0x" falls through to the decimal branch and
  // is refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    // Sixteen hex digits fill 64 bits exactly. One more would shift the top digit out unnoticed.
    if (text.size() > 16) return false;
    for (const char c : text) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      // Each digit moves the value up four bits: "0x1F" gives 1, then 1 * 16 + 15 = 31.
      value = value << 4 | static_cast<uint64_t>(digit);
    }
  } else {
    if (text.empty()) return false;
    for (const char c : text) {
      if (c < '0' || c > '9') return false;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. With
      // 1844674407370955161 read so far, a next digit of 5 gives exactly 2^64 - 1 and passes,
      // while for 6 the limit drops to 1844674407370955160 and the text is refused.
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
    }
  }
  *out = value;
  return true;
}

// The two documents seen through one set of calls, so that the part's
// reading and writing is written once.
struct NodeForm {
  using Value = DocumentNode;
  static Value Member(const Value& object, const char* key) { return object.GetTable().GetChild(std::string_view(key)); }
  static bool Present(const Value& value) { return value.HasValue(); }
  static bool IsArray(const Value& value) { return IsArrayNode(value); }
  static size_t Size(const Value& value) { return static_cast<size_t>(value.GetArray().GetCount()); }
  static Value Element(const Value& array, size_t i) { return array.GetArray().GetElement(static_cast<int32_t>(i)); }
  static bool Int(const Value& value, int64_t* out) {
    // Tables and arrays are turned away before the converting read, so conversion is asked for on
    // single values alone.
    if (!value.HasValue() || IsTableNode(value) || IsArrayNode(value)) return false;
    return value.ReadInt64(*out, NodeConvertRead);
  }
  static bool Text(const Value& value, EngineString* out) {
    if (!value.HasValue() || IsTableNode(value) || IsArrayNode(value)) return false;
    return value.ReadString(*out, NodeConvertRead);
  }
  static Value FromInt(int64_t value) { return DocumentNode::FromInt64(value); }
  static Value FromText(std::string_view text) { return DocumentNode::FromString(text); }
  struct Array {
    DocumentArray array;
    Array() { array.SetEmpty(); }
    void Add(Value value) { array.Append(std::move(value)); }
    Value Done() { return array.ToNode(); }
  };
  struct Object {
    DocumentTable table;
    void Set(const char* key, Value value) { table.SetChild(std::string_view(key), std::move(value)); }
    Value Done() { return table.ToNode(); }
  };
};

// Reads through borrowed pointers into the document but builds by value, so Value here is the
// reading type and the From functions return whole documents. Values obtained by Member or Element
// must not outlive the document they come from.
struct MemberForm {
  using Value = const MemberDocument*;
  static Value Member(Value object, const char* key) { return MemberDocument::GetMember(object, key); }
  static bool Present(Value value) { return IsPresentMember(value); }
  static bool IsArray(Value value) { return MemberDocument::GetType(value) == MemberType::Array; }
  static size_t Size(Value value) { return MemberDocument::GetSize(value); }
  static Value Element(Value array, size_t i) { return MemberDocument::GetElement(array, i); }
  static bool Int(Value value, int64_t* out) { return MemberDocument::GetInt64(value, *out); }
  static bool Text(Value value, EngineString* out) {
    if (MemberDocument::GetType(value) != MemberType::String) return false;
    *out = EngineString(MemberDocument::GetStringView(value));
    return true;
  }
  // The number goes through a double. The callers here pass 32-bit values, which a double holds
  // exactly; 64-bit values are written with FromText instead.
  static MemberDocument FromInt(int64_t value) { return MemberDocument::FromNumber(static_cast<double>(value)); }
  static MemberDocument FromText(std::string_view text) { return MemberDocument::FromString(text); }
  struct Array {
    MemberDocument array = MemberDocument::NewArray();
    void Add(MemberDocument value) { MemberDocument::Append(&array, std::move(value)); }
    // Moves the array out, so a builder gives its result once and is not to be used again.
    MemberDocument Done() { return std::move(array); }
  };
  struct Object {
    MemberDocument object = MemberDocument::NewObject();
    void Set(const char* key, MemberDocument value) { MemberDocument::SetMember(&object, key, std::move(value)); }
    MemberDocument Done() { return std::move(object); }
  };
};

// Accepts a 64-bit value as text or as a non-negative integer. Once the value reads as text,
// ParseWide decides: malformed text is refused and not tried again as a number.
template <class Form, class V>
bool ReadWide(const V& value, uint64_t* out) {
  EngineString text;
  if (Form::Text(value, &text)) return ParseWide(text.View(), out);
  int64_t number = 0;
  if (!Form::Int(value, &number) || number < 0) return false;
  *out = static_cast<uint64_t>(number);
  return true;
}

// Reads into a separate vector and moves it out at the end, so `out` keeps its old contents if one
// element is bad.
template <class Form, class V>
bool ReadWideList(const V& value, std::vector<uint64_t>* out) {
  if (!Form::IsArray(value)) return false;
  std::vector<uint64_t> read(Form::Size(value));
  for (size_t i = 0; i < read.size(); ++i) {
    if (!ReadWide<Form>(Form::Element(value, i), &read[i])) return false;
  }
  *out = std::move(read);
  return true;
}

// Requires exactly four elements, each from 0 to 2^32 - 1. The words are written as they are read,
// so after a false result `out` may be partly filled and must be dropped.
template <class Form, class V>
bool ReadValue16(const V& value, NavBuildValue16* out) {
  if (!Form::IsArray(value) || Form::Size(value) != 4) return false;
  for (size_t w = 0; w < 4; ++w) {
    int64_t word = 0;
    if (!Form::Int(Form::Element(value, w), &word) || word < 0 || word > UINT32_MAX) return false;
    out->words[w] = static_cast<uint32_t>(word);
  }
  return true;
}

// Each member in turn into `part` (which starts as what the descriptor
// holds); false at the first member that cannot be read.
template <class Form, class V>
bool ReadOwnPartFrom(const V& object, NavBuildOwnPart& part) {
  // An absent member is skipped and keeps what the part started with; this holds for each member
  // below as well.
  V value = Form::Member(object, keys::KeyedObjects);
  if (Form::Present(value)) {
    std::vector<uint64_t> read;
    if (!ReadWideList<Form>(value, &read)) return false;
    // Keys are added to the held ones and not put in their place, and a key already listed is
    // passed over. Held keys 1 and 2 with a document listing 2 and 3 give 1, 2, 3. The held keys
    // keep their positions, which AssignOwnPart uses to match objects.
    for (const uint64_t key : read) {
      if (std::find(part.objectKeys.begin(), part.objectKeys.end(), key) == part.objectKeys.end())
        part.objectKeys.push_back(key);
    }
  }
  value = Form::Member(object, keys::Keys);
  // Unlike the object keys, a list that is present replaces the held one completely, even when it
  // is empty.
  if (Form::Present(value) && !ReadWideList<Form>(value, &part.keys)) return false;
  value = Form::Member(object, keys::IntValue);
  if (Form::Present(value)) {
    int64_t number = 0;
    // The check comes before the cast, because narrowing an out-of-range number would silently
    // change it.
    if (!Form::Int(value, &number) || number < INT32_MIN || number > INT32_MAX) return false;
    part.intValue = static_cast<int32_t>(number);
  }
  value = Form::Member(object, keys::WideValue);
  if (Form::Present(value) && !ReadWide<Form>(value, &part.wideValue)) return false;
  value = Form::Member(object, keys::ValueTables);
  if (Form::Present(value)) {
    // The table limit is checked before anything is allocated for the tables.
    if (!Form::IsArray(value) || Form::Size(value) > static_cast<size_t>(NavBuildDescriptor::MaxValueTables))
      return false;
    std::vector<std::vector<NavBuildValue16>> tables(Form::Size(value));
    for (size_t t = 0; t < tables.size(); ++t) {
      const V table = Form::Element(value, t);
      if (!Form::IsArray(table)) return false;
      tables[t].resize(Form::Size(table));
      for (size_t i = 0; i < tables[t].size(); ++i) {
        if (!ReadValue16<Form>(Form::Element(table, i), &tables[t][i])) return false;
      }
    }
    // Moved in after all the tables were read, so a bad value deep inside one does not leave a
    // half-read set in the part.
    part.tables = std::move(tables);
  }
  value = Form::Member(object, keys::KeyGroups);
  if (Form::Present(value)) {
    if (!Form::IsArray(value)) return false;
    std::vector<std::vector<uint64_t>> groups(Form::Size(value));
    for (size_t g = 0; g < groups.size(); ++g) {
      if (!ReadWideList<Form>(Form::Element(value, g), &groups[g])) return false;
    }
    part.groups = std::move(groups);
  }
  value = Form::Member(object, keys::NamedValues);
  if (Form::Present(value)) {
    if (!Form::IsArray(value)) return false;
    std::vector<std::pair<int32_t, EngineString>> named(Form::Size(value));
    for (size_t i = 0; i < named.size(); ++i) {
      const V entry = Form::Element(value, i);
      int64_t number = 0;
      const V numberValue = Form::Member(entry, keys::Value);
      if (!Form::Int(numberValue, &number) || number < INT32_MIN || number > INT32_MAX) return false;
      // Both the number and the name are required in each entry; one missing or of the wrong kind
      // fails the whole read.
      if (!Form::Text(Form::Member(entry, keys::Name), &named[i].second)) return false;
      named[i].first = static_cast<int32_t>(number);
    }
    part.named = std::move(named);
  }
  return true;
}

template <class Form>
void WriteWideList(const std::vector<uint64_t>& list, typename Form::Array& out) {
  for (const uint64_t key : list) out.Add(Form::FromText(WideText(key).View()));
}

// Writes all the members, including empty lists, under the same keys that ReadOwnPartFrom looks
// up. An empty list has to be written for a later read to clear a list held by the target, since a
// missing member would leave it alone.
template <class Form>
void WriteOwnPartTo(const NavBuildOwnPart& part, typename Form::Object& out) {
  {
    typename Form::Array list;
    WriteWideList<Form>(part.objectKeys, list);
    out.Set(keys::KeyedObjects, list.Done());
  }
  {
    typename Form::Array list;
    WriteWideList<Form>(part.keys, list);
    out.Set(keys::Keys, list.Done());
  }
  out.Set(keys::IntValue, Form::FromInt(part.intValue));
  out.Set(keys::WideValue, Form::FromText(WideText(part.wideValue).View()));
  {
    typename Form::Array tables;
    for (const std::vector<NavBuildValue16>& table : part.tables) {
      typename Form::Array values;
      for (const NavBuildValue16& v : table) {
        typename Form::Array words;
        // The words go out as plain numbers, as ReadValue16 expects; they fit in 32 bits and lose
        // nothing in either form.
        for (const uint32_t word : v.words) words.Add(Form::FromInt(word));
        values.Add(words.Done());
      }
      tables.Add(values.Done());
    }
    out.Set(keys::ValueTables, tables.Done());
  }
  {
    typename Form::Array groups;
    for (const std::vector<uint64_t>& group : part.groups) {
      typename Form::Array list;
      WriteWideList<Form>(group, list);
      groups.Add(list.Done());
    }
    out.Set(keys::KeyGroups, groups.Done());
  }
  {
    typename Form::Array named;
    for (const auto& [value, name] : part.named) {
      typename Form::Object entry;
      entry.Set(keys::Name, Form::FromText(name.View()));
      entry.Set(keys::Value, Form::FromInt(value));
      named.Add(entry.Done());
    }
    out.Set(keys::NamedValues, named.Done());
  }
}

// Writes a length and then 8 bytes per key, the layout that ReadWides expects.
void WriteWides(TaggedBinaryWriter& writer, const std::vector<uint64_t>& list) {
  writer.WriteLength(list.size());
  for (const uint64_t key : list) writer.WriteUInt64(key);
}

// A count of elements of at least `minBytes` each that the data left holds.
bool ReadCount(TaggedBinaryReader& reader, int64_t minBytes, uint32_t most, uint32_t* count) {
  if (!reader.ReadLength(count)) return false;
  // The count comes from the input, so it is checked before callers size a vector by it. With 100
  // bytes left and 8 bytes per element, a count of 12 can fit and 13 cannot.
  if (*count > most || !TaggedCountFits(reader, *count, minBytes))
    return reader.Refuse("descriptor part count is negative or exceeds the data left");
  return true;
}

bool ReadWides(TaggedBinaryReader& reader, std::vector<uint64_t>* out) {
  uint32_t count = 0;
  if (!ReadCount(reader, WideBytes, UINT32_MAX, &count)) return false;
  out->resize(count);
  for (uint64_t& key : *out) {
    if (!reader.ReadUInt64(&key)) return false;
  }
  return true;
}

// The binary form carries no member names: meaning follows from position alone. The order here
// must stay in step with ReadOwnPartBinary, and a change to one needs the same change in the
// other.
void WriteOwnPartBinary(const NavBuildOwnPart& part, TaggedBinaryWriter& writer) {
  WriteWides(writer, part.objectKeys);
  WriteWides(writer, part.keys);
  writer.WriteInt(part.intValue);
  writer.WriteUInt64(part.wideValue);
  writer.WriteLength(part.tables.size());
  for (const std::vector<NavBuildValue16>& table : part.tables) {
    writer.WriteLength(table.size());
    for (const NavBuildValue16& v : table) {
      for (const uint32_t word : v.words) writer.WriteUInt(word);
    }
  }
  writer.WriteLength(part.groups.size());
  for (const std::vector<uint64_t>& group : part.groups) WriteWides(writer, group);
  writer.WriteLength(part.named.size());
  for (const auto& [value, name] : part.named) {
    writer.WriteInt(value);
    writer.WriteString(name.View());
  }
}

// Fills the part in the order WriteOwnPartBinary uses. Nothing is optional here and the object
// keys are taken as the full list, not merged with held ones as in the document forms.
bool ReadOwnPartBinary(TaggedBinaryReader& reader, NavBuildOwnPart& part) {
  if (!ReadWides(reader, &part.objectKeys) || !ReadWides(reader, &part.keys)) return false;
  if (!reader.ReadInt(&part.intValue) || !reader.ReadUInt64(&part.wideValue)) return false;
  uint32_t count = 0;
  if (!ReadCount(reader, CountBytes, NavBuildDescriptor::MaxValueTables, &count)) return false;
  part.tables.resize(count);
  for (std::vector<NavBuildValue16>& table : part.tables) {
    uint32_t values = 0;
    // Each table has its own count, checked against the data left at that point, after the earlier
    // tables have been consumed.
    if (!ReadCount(reader, ValueBytes, UINT32_MAX, &values)) return false;
    table.resize(values);
    for (NavBuildValue16& v : table) {
      for (uint32_t& word : v.words) {
        if (!reader.ReadUInt(&word)) return false;
      }
    }
  }
  if (!ReadCount(reader, CountBytes, UINT32_MAX, &count)) return false;
  part.groups.resize(count);
  for (std::vector<uint64_t>& group : part.groups) {
    if (!ReadWides(reader, &group)) return false;
  }
  if (!ReadCount(reader, NamedValueBytes, UINT32_MAX, &count)) return false;
  part.named.resize(count);
  for (auto& [value, name] : part.named) {
    if (!reader.ReadInt(&value) || !reader.ReadString(&name)) return false;
  }
  return !reader.Failed();
}

bool BuildWides(EngineArray& out, const std::vector<uint64_t>& list) {
  return out.ConstructFrom(static_cast<int32_t>(list.size()), NavBuildDescriptor::KeyWord, list.data());
}

}  // namespace

// Turns a part into live engine arrays and puts them in place of the current ones. A key with no
// held object is kept with a null object. Returns false with the descriptor unchanged if a table
// too many is given or an array cannot be built.
bool NavBuildDescriptor::AssignOwnPart(const NavBuildOwnPart& part) {
  // Everything is built aside first, so that running out of memory leaves
  // the descriptor as it was; the old arrays go once the new ones stand.
  EngineArray objects, newKeys, groups, named;
  EngineArray tables[MaxValueTables];
  int32_t tableCount = 0;
  int32_t groupCount = 0;
  int32_t namedCount = 0;
  // Undoes what has been built so far, guided by the counters, and returns false so that a failing
  // step can end with `return discard()`. The counters must therefore rise only after an element
  // is complete.
  auto discard = [&] {
    for (int32_t i = 0; i < objects.count; ++i) CountedObject::Release(ArrayAt<NavBuildKeyedObject>(objects, i).object);
    objects.Free();
    newKeys.Free();
    for (int32_t t = 0; t < tableCount; ++t) tables[t].Free();
    for (int32_t g = 0; g < groupCount; ++g) ArrayAt<EngineArray>(groups, g).Free();
    groups.Free();
    for (int32_t i = 0; i < namedCount; ++i) ArrayAt<NavBuildNamedValue>(named, i).~NavBuildNamedValue();
    named.Free();
    return false;
  };
  if (part.tables.size() > static_cast<size_t>(MaxValueTables)) return false;
  const auto size = [](size_t n) { return static_cast<int32_t>(n); };
  if (!objects.Reserve(size(part.objectKeys.size()), KeyedObjectWord)) return discard();
  for (size_t i = 0; i < part.objectKeys.size(); ++i) {
    // The object held at the same place under the same key, else the first
    // held under the key.
    const uint64_t key = part.objectKeys[i];
    CountedObject* object = nullptr;
    // Place is tried first because a key may be held more than once. With A and B both held under
    // key 5, the keys 5, 5 find A and then B; searching by key alone would give A twice.
    if (i < static_cast<size_t>(keyedObjects.count) && ArrayAt<NavBuildKeyedObject>(keyedObjects, size(i)).key == key) {
      object = ArrayAt<NavBuildKeyedObject>(keyedObjects, size(i)).object;
    } else {
      for (int32_t k = 0; k < keyedObjects.count; ++k) {
        if (ArrayAt<NavBuildKeyedObject>(keyedObjects, k).key == key) {
          object = ArrayAt<NavBuildKeyedObject>(keyedObjects, k).object;
          break;
        }
      }
    }
    // The new list takes its own count while the old list still holds one. Clearing the old list
    // later then cannot bring an object that is kept down to zero.
    if (object != nullptr) object->AddRef();
    ArrayAt<NavBuildKeyedObject>(objects, objects.count++) = NavBuildKeyedObject{key, object};
  }
  if (!BuildWides(newKeys, part.keys)) return discard();
  for (const std::vector<NavBuildValue16>& table : part.tables) {
    if (!tables[tableCount].ConstructFrom(size(table.size()), ValueWord, table.data())) return discard();
    ++tableCount;
  }
  if (!groups.Reserve(size(part.groups.size()), ArrayWord)) return discard();
  for (const std::vector<uint64_t>& group : part.groups) {
    EngineArray& inner = ArrayAt<EngineArray>(groups, groupCount);
    // The reserved storage is raw, so the inner array is set to empty before it is built into.
    inner = EngineArray();
    if (!BuildWides(inner, group)) return discard();
    groups.count = ++groupCount;
  }
  if (!named.Reserve(size(part.named.size()), NamedValueWord)) return discard();
  for (const auto& [value, name] : part.named) {
    auto* entry = ::new (&ArrayAt<NavBuildNamedValue>(named, namedCount)) NavBuildNamedValue();
    entry->value = value;
    entry->name = name;
    named.count = ++namedCount;
  }

  // Building is over and the swap begins. The local arrays hand their storage to the members by
  // plain assignment, so they must not be freed after this point.
  ClearKeyedObjects();
  keyedObjects.Free();
  keyedObjects = objects;
  keys.Free();
  keys = newKeys;
  intValue = part.intValue;
  wideValue = part.wideValue;
  ClearValueTables();
  // The old tables were freed just above, so overwriting the slots loses no storage.
  for (int32_t t = 0; t < tableCount; ++t) valueTables[t] = tables[t];
  valueTableCount = tableCount;
  ClearKeyGroups();
  keyGroups.Free();
  keyGroups = groups;
  ClearNamedValues();
  namedValues.Free();
  namedValues = named;
  return true;
}

// Applies a document over the current state. Does nothing while a read error is already pending.
// Otherwise the own part is assigned as a whole or not at all, and the settings follow if no error
// is pending after that.
void NavBuildDescriptor::ReadDocument(const DocumentTable& document) {
  if (DocumentReadError()) return;
  NavBuildOwnPart part;
  // Starting from the current state is what lets a document name just some of the members and
  // leave the others as they are.
  ExportOwnPart(*this, part);
  if (!ReadOwnPartFrom<NodeForm>(document.ToNode(), part) || !AssignOwnPart(part)) RaiseDocumentFailure();
  if (!DocumentReadError()) {
    const DocumentNode child = document.GetChild(std::string_view(NavSettingsEntryName));
    if (child.HasValue()) settings.ReadNode(child);
  }
  // Cleared on the way out, since a flag left set would make the next ReadDocument or ReadMember
  // return at once.
  DocumentReadError() = false;
}

// Builds the own part in a table of its own and then copies it into the caller's document. The
// settings go in last, as one child under their entry name, where ReadDocument looks for them.
void NavBuildDescriptor::WriteDocument(DocumentTable& document) const {
  NavBuildOwnPart part;
  ExportOwnPart(*this, part);
  NodeForm::Object own;
  WriteOwnPartTo<NodeForm>(part, own);
  document.CopyContentsFrom(own.table, true);
  DocumentNode child;
  settings.WriteNode(child);
  document.SetChild(std::string_view(NavSettingsEntryName), std::move(child));
}

// The same steps as ReadDocument for the other document form. A value that is not an object is
// ignored without raising a failure.
void NavBuildDescriptor::ReadMember(const MemberDocument* value) {
  if (DocumentReadError() || MemberDocument::GetType(value) != MemberType::Object) return;
  NavBuildOwnPart part;
  ExportOwnPart(*this, part);
  if (!ReadOwnPartFrom<MemberForm>(value, part) || !AssignOwnPart(part)) RaiseDocumentFailure();
  if (!DocumentReadError()) {
    const MemberDocument* entry = MemberDocument::GetMember(value, NavSettingsEntryName);
    if (IsPresentMember(entry)) settings.ReadMember(entry);
  }
  DocumentReadError() = false;
}

void NavBuildDescriptor::WriteMember(MemberDocument* document) const {
  if (document == nullptr) return;
  // A null document becomes an empty object, so that there is something to merge members into.
  if (MemberDocument::GetType(document) == MemberType::Null) *document = MemberDocument::NewObject();
  NavBuildOwnPart part;
  ExportOwnPart(*this, part);
  MemberForm::Object own;
  WriteOwnPartTo<MemberForm>(part, own);
  MemberDocument::MergeMembers(document, &own.object);
  MemberDocument entry;
  settings.WriteMember(entry);
  MemberDocument::SetMember(document, NavSettingsEntryName, std::move(entry));
}

// Expects the type tag first. ReadBinaryBody starts after the tag and serves a caller that has
// consumed it already.
bool NavBuildDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return ReadNavBuildTypeTag(&reader) && ReadBinaryBody(reader);
}

// The own part is in place before the settings are read, so a false result from the settings comes
// with the new own part already assigned.
bool NavBuildDescriptor::ReadBinaryBody(TaggedBinaryReader& reader) {
  NavBuildOwnPart part;
  if (!ReadOwnPartBinary(reader, part) || !AssignOwnPart(part)) return false;
  return settings.ReadBinaryTagged(reader);
}

// Writes the tag, the own part and the settings in the order the reading side takes them. After
// the tag, failures are picked up by the single check at the end.
bool NavBuildDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  if (!writer.WriteTag(NavBuildTypeHash)) return false;
  NavBuildOwnPart part;
  ExportOwnPart(*this, part);
  WriteOwnPartBinary(part, writer);
  settings.WriteBinary(writer);
  return !writer.Failed();
}

// The tag is consumed even when it does not match, so the reader cannot be handed on as if it had
// not been read.
bool ReadNavBuildTypeTag(TaggedBinaryReader* reader) {
  uint32_t tag = 0;
  return reader != nullptr && reader->ReadTag(&tag) && tag == NavBuildTypeHash;
}

DescriptorBase* NewNavBuildDescriptor() {
  // The descriptors' allocator throws when it runs out; the factory answers
  // null instead.
  try {
    return new NavBuildDescriptor();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The registry works with base pointers, so both sides are checked by dynamic_cast. A null or a
// descriptor of another type gives false and nothing is copied.
bool CopyNavBuildDescriptorEntry(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<NavBuildDescriptor*>(to);
  const auto* source = dynamic_cast<const NavBuildDescriptor*>(from);
  return target != nullptr && source != nullptr && CopyNavBuildDescriptor(target, source);
}

// Registers the type with the create and copy functions that the registry calls through base
// pointers. A null class description gives null.
PropertyDesc* AddNavPropertyDesc(ModuleClassDesc* desc, std::string_view name, std::string_view category) {
  ComponentTypeInfo info;
  info.create = &NewNavBuildDescriptor;
  info.copy = &CopyNavBuildDescriptorEntry;
  return desc != nullptr ? RegisterComponentType(desc, name, category, info) : nullptr;
}

NavSourceBase::~NavSourceBase() = default;

namespace {

class NavSourceA final : public NavSourceBase {
 public:
  char Kind() const override { return 'A'; }
};
class NavSourceB final : public NavSourceBase {
 public:
  char Kind() const override { return 'B'; }
};

// Constructs the source in engine memory and returns null if there is none. The cast to the base
// comes before the conversion to void*, so the address is that of the NavSourceBase, which is the
// type DestroyNavSource takes.
template <class Source>
void* CreateNavSource() {
  void* memory = EngineAlloc(sizeof(Source), alignof(Source));
  return memory != nullptr ? static_cast<NavSourceBase*>(::new (memory) Source()) : nullptr;
}

}  // namespace

void* CreateNavSourceA() { return CreateNavSource<NavSourceA>(); }
void* CreateNavSourceB() { return CreateNavSource<NavSourceB>(); }

// Counterpart of CreateNavSource: the destructor is run by hand and the memory goes back with
// EngineFree. A plain delete would not match the way the memory was obtained.
void DestroyNavSource(NavSourceBase* source) {
  if (source == nullptr) return;
  source->~NavSourceBase();
  EngineFree(source);
}

void GetCreatorA(PropertyCreator* out) {
  if (out != nullptr) *out = &CreateNavSourceA;
}
void GetCreatorB(PropertyCreator* out) {
  if (out != nullptr) *out = &CreateNavSourceB;
}

PropertyDesc* AddNavPropertyDescWithCreator(ModuleClassDesc* desc, std::string_view name, std::string_view category,
                                            PropertyCreator creator) {
  // An entry already held under the name keeps its own creator: a second
  // start-up or another entry of that name must not retarget it.
  const bool held = desc != nullptr && desc->FindProperty(name) != nullptr;
  PropertyDesc* entry = AddNavPropertyDesc(desc, name, category);
  if (entry != nullptr && !held) entry->creator = creator;
  return entry;
}

// Shorthand that files the creator under the standard source name and category.
PropertyDesc* AddNavPropertyDescWithCreator(ModuleClassDesc* desc, PropertyCreator creator) {
  return AddNavPropertyDescWithCreator(desc, NavSourceEntryName, NavBuildEntryCategory, creator);
}

// Registers the two build entries, each with its own creator. Returns false if there is no class
// description or an entry could not be added.
bool AddNavBuildEntries() {
  ModuleClassDesc* desc = GetNavClassDesc();
  PropertyCreator creators[2] = {};
  GetCreatorA(&creators[0]);
  GetCreatorB(&creators[1]);
  // The second entry is filed under the first: the region build belongs to
  // the mesh build.
  const char* categories[2] = {NavBuildEntryCategory, NavBuildEntryNames[0]};
  bool ok = desc != nullptr;
  for (int32_t i = 0; i < 2; ++i) {
    // `ok &&` stops at the first failure, so the second entry is not added when the first, whose
    // name is its category, is missing.
    ok = ok && AddNavPropertyDescWithCreator(desc, NavBuildEntryNames[i], categories[i], creators[i]) != nullptr;
  }
  return ok;
}

}  // namespace engine
