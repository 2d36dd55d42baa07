/*
 * Holds the storage operations of several container fields and converts them to and from node
 * trees, member documents and a tagged binary stream. In the two document forms, readers skip
 * input of the wrong shape, and element failures travel through a shared failure flag that some
 * readers clear and others leave for their caller. In the binary form, a list or map is a count
 * followed by its elements in order; its reader checks the count against the data before resizing
 * and returns false on failure. Writers and readers of one form must therefore keep the same
 * element order.
 */
#include "core/objects/container_fields.h"

#include <new>

#include "engine/memory.h"

namespace engine {

namespace {

// The child key that carries an entry's name when the table key itself is empty.
constexpr const char* kNameKey = "name";

// The smallest binary sizes of the elements, for the count checks.
constexpr int64_t kPairBytes = 12;       // tag, value, index
// 4 + 4 + 1 + 16 * 4 = 73. The name's characters are left out because a name may be empty, so this
// is a lower bound.
constexpr int64_t kTransformBytes = 73;  // name length, tag, bool, 16 floats

// Node tree lists: an array node sets the count (new elements start at
// their defaults) and reads element i into element i; a keyed table
// appends one element per entry with a value.
template <class Field, class Read>
void ReadListNode(const DocumentNode& node, Field& field, Read read) {
  // An array replaces the field's length, while a table adds to what is there: a field of 2
  // elements read from a table with 3 filled entries ends with 5.
  if (IsArrayNode(node)) {
    const DocumentArray array = node.GetArray();
    if (!field.Resize(array.GetCount())) return;
    for (int32_t i = 0; i < field.Count(); ++i) read(array.GetElement(i), field.At(i));
  } else if (IsTableNode(node)) {
    const DocumentTable table = node.GetTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      // The null test comes first, so an entry without a value does not grow the field. Growing by
      // one each time keeps skipped entries from leaving gaps.
      if (table.GetEntry(i).IsNull() || !field.Resize(field.Count() + 1)) continue;
      read(table.GetChildAt(i), field.At(field.Count() - 1));
    }
  }
}

}  // namespace

// ---- node-tree maps -------------------------------------------------------------

bool NodeMapEntryName(const DocumentTable& table, int32_t index, InternedString* name) {
  // The table key wins; the "name" child is looked at only when the key is unset or empty. False
  // means the entry has no name at all.
  InternedString key = table.GetKeyAt(index);
  if (!key.IsSet() || key.View().empty()) {
    const DocumentNode named = table.GetChildAt(index).GetTable().GetChild(std::string_view(kNameKey));
    const EngineString text = named.GetString();
    // An empty text alone is not a missing name: a "name" child that is present but empty gives
    // the valid empty name. MarkEmptyNodeMapName writes that child.
    if (text.Empty() && !named.HasValue()) return false;
    key = InternedString::FromText(text.GetView());
  }
  *name = key;
  return true;
}

// Reads the source's name from the entry's string under TypeKeyName. An unset result means the
// entry names no source.
InternedString NodeMapCopySourceName(const DocumentNode& entry) {
  const EngineString copyOf = entry.GetTable().GetString(TypeKeyName);
  if (copyOf.Empty()) return InternedString();
  return InternedString::FromText(copyOf.GetView());
}

// Without this child, an entry written under an empty key would be taken by NodeMapEntryName as
// nameless when read back. Entries with a real name are left as they are.
void MarkEmptyNodeMapName(InternedString name, DocumentNode& value) {
  if (!name.View().empty()) return;
  DocumentTable named = value.GetTable();
  named.SetChild(std::string_view(kNameKey), DocumentNode::FromString(""));
  value = named.ToNode();
}

// ---- containers ---------------------------------------------------------------

bool ValueIndexPairArray::Resize(int32_t count) {
  // A negative count is refused before the storage is touched. Only added slots get defaults:
  // going from 2 to 5 sets elements 2, 3 and 4, and shrinking sets none.
  if (count < 0) return false;
  const int32_t old = items.count;
  if (!items.Resize(count, ElementWord)) return false;
  for (int32_t i = old; i < count; ++i) At(i) = ValueIndexPair{};
  return true;
}

// A linear search in storage order that returns the first match, or null when the name is not
// there.
NamedTransformEntry* NamedTransformMap::Find(InternedString name) const {
  for (int32_t i = 0; i < items.count; ++i) {
    if (At(i).name == name) return &At(i);
  }
  return nullptr;
}

// An existing entry comes back with its value untouched, so reading a document into a filled map
// updates entries in place. A new one starts with a default value; callers must check for null.
NamedTransformEntry* NamedTransformMap::FindOrAdd(InternedString name) {
  if (NamedTransformEntry* found = Find(name)) return found;
  const NamedTransformEntry fresh{name, {}};
  return static_cast<NamedTransformEntry*>(items.Grow(ElementWord, &fresh));
}

bool NamedTransformMap::Resize(int32_t count) {
  if (count < 0) return false;
  const int32_t old = items.count;
  if (!items.Resize(count, ElementWord)) return false;
  for (int32_t i = old; i < count; ++i) At(i) = NamedTransformEntry{};
  return true;
}

// Blocks come from the engine allocator, so the matching operator delete must free them. A
// throwing operator new may not return null, hence the exception on failure.
void* StringObject::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void StringObject::operator delete(void* block) noexcept { EngineFree(block); }

StringObjectHolder::StringObjectHolder() : owned_(new StringObject()) {}

// Each holder owns its own object and deletes it, so a copy takes the text and never the pointer.
StringObjectHolder::StringObjectHolder(const StringObjectHolder& other) : owned_(new StringObject()) {
  owned_->text = other.Text();
}

StringObjectHolder& StringObjectHolder::operator=(const StringObjectHolder& other) {
  // The held object stays and only its text changes, so a pointer obtained from Object() remains
  // valid across an assignment.
  if (this != &other) owned_->text = other.Text();
  return *this;
}

StringObjectHolder::~StringObjectHolder() {
  delete owned_;
  owned_ = nullptr;
}

// The result is a reference, so the fallback must outlive the call; a static empty string does.
const EngineString& StringObjectHolder::Text() const {
  static const EngineString empty;
  return owned_ != nullptr ? owned_->text : empty;
}

void StringObjectHolder::SetText(std::string_view text) {
  if (owned_ != nullptr) owned_->text.Assign(text);
}

// ---- value-index pairs ----------------------------------------------------------

void ReadNodeField(const DocumentNode& node, ValueIndexPairArray& field) {
  ReadListNode(node, field, [](const DocumentNode& element, ValueIndexPair& pair) { ReadRecordNode(pair, element); });
  // Clears the failure flag, so a pair that could not be read does not count as a failure of the
  // whole field.
  DocumentFailureFlag() = false;
}

void WriteNodeField(const ValueIndexPairArray& field, DocumentNode& out) {
  DocumentArray array;
  array.SetEmpty();
  for (int32_t i = 0; i < field.Count(); ++i) {
    DocumentNode element;
    WriteRecordNode(field.At(i), element);
    array.Append(static_cast<DocumentNode&&>(element));
  }
  out = array.ToNode();
}

// A value that is not an array leaves the field unchanged and raises no failure, unlike the float
// list reader.
void ReadMemberField(const MemberDocument* value, ValueIndexPairArray& field) {
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  const size_t size = MemberDocument::GetSize(value);
  if (size > static_cast<size_t>(INT32_MAX) || !field.Resize(static_cast<int32_t>(size))) return;
  for (int32_t i = 0; i < field.Count(); ++i) {
    const MemberDocument* element = MemberDocument::GetElement(value, static_cast<size_t>(i));
    // An absent element leaves its slot alone, which for a newly added slot means the default
    // pair.
    if (IsPresentMember(element)) ReadRecordMember(field.At(i), element);
  }
  DocumentFailureFlag() = false;
}

void WriteMemberField(const ValueIndexPairArray& field, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (int32_t i = 0; i < field.Count(); ++i) {
    MemberDocument element;
    WriteRecordMember(field.At(i), element);
    MemberDocument::Append(&out, static_cast<MemberDocument&&>(element));
  }
}

void WriteTaggedField(const ValueIndexPairArray& field, TaggedBinaryWriter& writer) {
  writer.WriteUInt(static_cast<uint32_t>(field.Count()));
  for (int32_t i = 0; i < field.Count(); ++i) WriteRecordTagged(field.At(i), writer);
}

bool ReadTaggedField(ValueIndexPairArray& field, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadUInt(&count)) return false;
  // Checked before the resize so that a damaged count cannot ask for a huge allocation. With 120
  // bytes left, at most 10 pairs of 12 bytes can follow.
  if (!TaggedCountFits(reader, count, kPairBytes)) return reader.Refuse("a pair count is negative or exceeds the data");
  if (!field.Resize(static_cast<int32_t>(count))) return reader.Refuse("out of memory");
  for (int32_t i = 0; i < field.Count(); ++i) {
    if (!ReadRecordTagged(field.At(i), reader)) return false;
  }
  return true;
}

// ---- float lists ------------------------------------------------------------------

void ReadNodeField(const DocumentNode& node, FloatList& field) {
  // New elements start at 0.0, so that a failed element read leaves a
  // defined value.
  ReadListNode(node, field, [](const DocumentNode& element, float& value) { ReadNodeField(element, value); });
}

void WriteNodeField(const FloatList& field, DocumentNode& out) {
  DocumentArray array;
  array.SetEmpty();
  for (int32_t i = 0; i < field.Count(); ++i) array.Append(DocumentNode::FromFloat(field.At(i)));
  out = array.ToNode();
}

void ReadMemberField(const MemberDocument* value, FloatList& field) {
  // A wrong type is reported here, and the flag is not cleared at the end, so the caller also sees
  // failures left by single elements.
  if (MemberDocument::GetType(value) != MemberType::Array) {
    RaiseDocumentFailure();
    return;
  }
  const size_t size = MemberDocument::GetSize(value);
  if (size > static_cast<size_t>(INT32_MAX) || !field.Resize(static_cast<int32_t>(size))) return;
  for (int32_t i = 0; i < field.Count(); ++i) {
    ReadMemberField(MemberDocument::GetElement(value, static_cast<size_t>(i)), field.At(i));
  }
}

void WriteMemberField(const FloatList& field, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (int32_t i = 0; i < field.Count(); ++i) MemberDocument::Append(&out, MemberDocument::FromNumber(field.At(i)));
}

void WriteTaggedField(const FloatList& field, TaggedBinaryWriter& writer) {
  writer.WriteUInt(static_cast<uint32_t>(field.Count()));
  for (int32_t i = 0; i < field.Count(); ++i) writer.WriteFloat(field.At(i));
}

bool ReadTaggedField(FloatList& field, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadUInt(&count)) return false;
  // A float takes 4 bytes, so 16 remaining bytes allow a count of 4 at most.
  if (!TaggedCountFits(reader, count, 4)) return reader.Refuse("a float count is negative or exceeds the data");
  if (!field.Resize(static_cast<int32_t>(count))) return reader.Refuse("out of memory");
  // Single reads are not tested; the reader's failed state after the loop decides the result.
  for (int32_t i = 0; i < field.Count(); ++i) reader.ReadFloat(&field.At(i));
  return !reader.Failed();
}

// ---- named transforms ---------------------------------------------------------------

namespace {

// Reads "enabled" first and gives up on the entry if that fails, leaving the matrix as it was. A
// matrix failure is cleared, so it does not carry over into the next entry.
void ReadTransformNode(const DocumentNode& node, FlaggedTransform& value) {
  const DocumentTable table = node.GetTable();
  ReadNodeField(table.GetChild(std::string_view("enabled")), value.enabled);
  if (TakeDocumentFailure()) return;
  ReadNodeField(table.GetChild(std::string_view("matrix")), value.matrix);
  DocumentFailureFlag() = false;
}

}  // namespace

void ReadNodeField(const DocumentNode& node, NamedTransformMap& field) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    // The map is not emptied beforehand. A null target skips just this entry, and the loop goes
    // on.
    NamedTransformEntry* target = NodeMapTarget(field, table, i);
    if (target != nullptr) ReadTransformNode(table.GetChildAt(i), target->value);
  }
}

void WriteNodeField(const NamedTransformMap& field, DocumentNode& out) {
  DocumentTable table;
  for (int32_t i = 0; i < field.Count(); ++i) {
    const NamedTransformEntry& entry = field.At(i);
    DocumentNode value;
    WriteRecordNode(entry.value, value);
    // Must follow WriteRecordNode, because the empty name is added to the table which that call
    // produced.
    MarkEmptyNodeMapName(entry.name, value);
    table.SetChild(entry.name.View(), static_cast<DocumentNode&&>(value));
  }
  out = table.ToNode();
}

void ReadMemberField(const MemberDocument* value, NamedTransformMap& field) {
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
    const InternedString key = InternedString::FromText(TextRef(MemberDocument::GetMemberName(value, i)));
    // The entry is added before its value is looked at, so a name with an absent value still gets
    // an entry. A name that occurs twice updates the same entry, and a failed add ends the whole
    // read.
    NamedTransformEntry* target = field.FindOrAdd(key);
    if (target == nullptr) return;
    const MemberDocument* member = MemberDocument::GetMemberValue(value, i);
    if (!IsPresentMember(member)) continue;
    const MemberDocument* enabled = MemberDocument::GetMember(member, "enabled");
    if (IsPresentMember(enabled)) ReadMemberField(enabled, target->value.enabled);
    // A bad "enabled" skips this entry's matrix but not the entries after it.
    if (TakeDocumentFailure()) continue;
    const MemberDocument* matrix = MemberDocument::GetMember(member, "matrix");
    if (IsPresentMember(matrix)) ReadMemberField(matrix, target->value.matrix);
    DocumentFailureFlag() = false;
  }
}

void WriteMemberField(const NamedTransformMap& field, MemberDocument& out) {
  out = MemberDocument::NewObject();
  for (int32_t i = 0; i < field.Count(); ++i) {
    const NamedTransformEntry& entry = field.At(i);
    MemberDocument value;
    WriteRecordMember(entry.value, value);
    MemberDocument::SetMember(&out, entry.name.View(), static_cast<MemberDocument&&>(value));
  }
}

void WriteTaggedField(const NamedTransformMap& field, TaggedBinaryWriter& writer) {
  writer.WriteUInt(static_cast<uint32_t>(field.Count()));
  for (int32_t i = 0; i < field.Count(); ++i) {
    // The name goes before the transform, the order in which ReadTaggedField takes them back.
    writer.WriteString(field.At(i).name.View());
    WriteRecordTagged(field.At(i).value, writer);
  }
}

bool ReadTaggedField(NamedTransformMap& field, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadUInt(&count)) return false;
  if (!TaggedCountFits(reader, count, kTransformBytes)) {
    return reader.Refuse("a transform count is negative or exceeds the data");
  }
  // Unlike the document readers, this one fills entries by position and does not look names up, so
  // the stream's count becomes the map's size. The resize comes before the entries are read, so a
  // failure partway leaves the new size with only the earlier entries filled.
  if (!field.Resize(static_cast<int32_t>(count))) return reader.Refuse("out of memory");
  for (int32_t i = 0; i < field.Count(); ++i) {
    if (!ReadTaggedField(field.At(i).name, reader)) return false;
    if (!ReadRecordTagged(field.At(i).value, reader)) return false;
  }
  return true;
}

// ---- held strings -------------------------------------------------------------------

void ReadNodeField(const DocumentNode& node, StringObjectHolder& field) {
  // Reads straight into the held object's text, so the object stays the same; a holder without one
  // ignores the input.
  if (field.Object() != nullptr) ReadNodeField(node, field.Object()->text);
}
// Writing goes through Text(), so a holder without an object is written as an empty string.
void WriteNodeField(const StringObjectHolder& field, DocumentNode& out) { WriteNodeField(field.Text(), out); }
void ReadMemberField(const MemberDocument* value, StringObjectHolder& field) {
  if (field.Object() != nullptr) ReadMemberField(value, field.Object()->text);
}
void WriteMemberField(const StringObjectHolder& field, MemberDocument& out) { WriteMemberField(field.Text(), out); }
void WriteTaggedField(const StringObjectHolder& field, TaggedBinaryWriter& writer) {
  writer.WriteString(field.Text().View());
}
bool ReadTaggedField(StringObjectHolder& field, TaggedBinaryReader& reader) {
  EngineString text;
  // The string is read into a local first, so a failed read leaves the held text unchanged.
  if (reader.ReadString(&text)) field.SetText(text.View());
  return true;
}

}  // namespace engine
