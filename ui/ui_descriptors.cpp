/*
 * Reads, writes, copies and declares descriptors that hold one or two counted references to UI
 * objects. One class serves all six types: a constant row gives the name, tag, member keys and
 * object count, and the methods loop over that row. The work for a single object sits in shared
 * functions, which find its type by index in the binary stream and by class name in documents,
 * then build a record of that type. Readings that can nest hold a RecordNestingGuard, so data
 * nested too deep ends in a null or failed result. The declaring functions at the end register a
 * factory and a copy function for each type.
 */
#include "ui/ui_descriptors.h"

#include <new>

#include "engine/document/tagged_binary.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "core/objects/ui_class_desc.h"
#include "ui/ui_definition_registry.h"

namespace engine {

namespace {

// Stands in the stream where a type index would be; read as signed it is -1, which cannot clash
// with a real type because the writer requires typeIndex >= 0.
constexpr uint32_t NoObject = 0xffffffffu;
// Used alone for UiDescriptor and mixed into PairB's tag: 0xd31be74b ^ 0x03e4e957 = 0xd0ff0e1c.
constexpr uint32_t BaseTag = 0x03e4e957u;
constexpr uint32_t PairTag = 0xd31be74bu;

// The caller has already found a string under the class key, so a single member must be that name
// and nothing in the document overrides the default object.
bool OnlyClassName(const MemberDocument* document) { return MemberDocument::GetSize(document) == 1; }

const MemberDesc* TypeNamed(std::string_view name) { return GetUiClassDesc()->FindType(name); }

// The type a class name stands for and its default object: a descriptor
// type's shared default, else the record of the UI definition of that name
// (loaded from its document on first use, the registry's default entry
// when there is none).
const MemberDesc* ClassNamed(std::string_view name, UiObjectRef* fallback) {
  // A declared type wins over a UI definition of the same name.
  if (const MemberDesc* type = TypeNamed(name)) {
    *fallback = UiObjectDefault(type);
    return type;
  }
  UiDefinitionEntry* entry = GetUiDefinitions()->GetEntry(name);
  RecordDescriptor* record = entry != nullptr ? entry->Record() : nullptr;
  // On this path the fallback stays untouched, so a null type comes with no default object.
  if (record == nullptr || record->typeRecord == nullptr) return nullptr;
  *fallback = UiObjectRef(record);
  return record->typeRecord;
}

}  // namespace

// The second key is null when the count is 1; loops over the keys stop at the count and do not
// reach it.
const UiReferenceType UiDescriptorType{"UiDescriptor", BaseTag, {UiObjectNames::NameB, nullptr}, 1};
const UiReferenceType UiDescriptorPairAType{
    "UiDescriptorPairA", PairTag, {UiObjectNames::NameA, UiObjectNames::NameB}, 2};
const UiReferenceType UiDescriptorPairBType{
    "UiDescriptorPairB", PairTag ^ BaseTag, {UiObjectNames::NameA, UiObjectNames::NameB}, 2};
// PairC has PairA's tag, so the tag check in ReadBinary cannot tell the two apart. In a stream
// written by WriteUiObjectRef the type index before the record does that.
const UiReferenceType UiDescriptorPairCType{
    "UiDescriptorPairC", PairTag, {UiObjectNames::NameA, UiObjectNames::NameB}, 2};
const UiReferenceType UiDescriptorSingleType{"UiDescriptorSingle", 0x809808c0u, {UiObjectNames::NameS, nullptr}, 1};
const UiReferenceType UiDescriptorPairDType{
    "UiDescriptorPairD", 0xac4914aau, {UiObjectNames::NameD, UiObjectNames::NameB}, 2};

UiObjectRef UiObjectDefault(const MemberDesc* type) {
  if (type == nullptr) return UiObjectRef();
  auto* mutableType = const_cast<MemberDesc*>(type);
  // The first call fills the cache in the type itself, which is why the const is cast away. Later
  // calls hand out the same record, so a change made through one reference shows in all of them.
  if (mutableType->defaultDescriptor.Get() == nullptr) {
    mutableType->defaultDescriptor = CountedRef::Adopt(CreateRecord(type));
  }
  return mutableType->defaultDescriptor;
}

bool WriteUiObjectRef(const RecordDescriptor* object, TaggedBinaryWriter& writer) {
  // A record without a type or with a negative index is written as no object, since a reader could
  // not find its type again.
  const bool present = object != nullptr && object->typeRecord != nullptr && object->typeRecord->typeIndex >= 0;
  if (!writer.WriteUInt(present ? static_cast<uint32_t>(object->typeRecord->typeIndex) : NoObject)) return false;
  if (present) object->WriteBinary(writer);
  // The record's WriteBinary returns nothing, so its errors are picked up from the writer.
  return !writer.Failed();
}

bool ReadUiObjectRef(UiObjectRef* field, TaggedBinaryReader& reader) {
  uint32_t index = 0;
  if (!reader.ReadUInt(&index)) return false;
  // No object is a valid value: it clears the field and succeeds, and no record follows it in the
  // stream.
  if (index == NoObject) {
    field->Reset();
    return true;
  }
  // Must live until the record is read: a record holding UI objects comes back into this function
  // through its ReadBinary.
  RecordNestingGuard guard;
  if (guard.TooDeep()) return false;
  const MemberDesc* type = GetUiClassDesc()->FindTypeByIndex(static_cast<int32_t>(index));
  UiObjectRef object = UiObjectRef::Adopt(CreateRecord(type));
  // The field is replaced only after the whole record has been read. On failure it keeps its old
  // object, though the reader has already moved on.
  if (UiObjectOf(object) == nullptr || !UiObjectOf(object)->ReadBinary(reader)) return false;
  *field = static_cast<UiObjectRef&&>(object);
  return true;
}

UiObjectRef ReadUiObjectFromMember(const MemberDocument* document, const RecordDescriptor* previous) {
  const MemberDocument* name = MemberDocument::GetMember(document, UiObjectNames::ClassKey);
  // Without a string under the class key the result is null even when there is a previous object;
  // the table reading below keeps the previous type instead.
  if (MemberDocument::GetType(name) != MemberType::String) return UiObjectRef();
  // A definition may name itself: its loading nests in this reading.
  RecordNestingGuard guard;
  if (guard.TooDeep()) return UiObjectRef();
  UiObjectRef fallback;
  const MemberDesc* type = nullptr;
  // A creator, when set, replaces the lookup by name completely, and the type is then taken from
  // the object it made.
  if (const UiDefinitionRegistry::ObjectCreator create = GetUiDefinitions()->GetObjectCreator()) {
    fallback = create(MemberDocument::GetStringView(name));
    type = UiObjectOf(fallback) != nullptr ? UiObjectOf(fallback)->typeRecord : nullptr;
  } else {
    type = ClassNamed(MemberDocument::GetStringView(name), &fallback);
  }
  if (type == nullptr) return UiObjectRef();
  // With nothing to override, the default goes out as it is and no new record is made.
  if (OnlyClassName(document)) return fallback;
  // The previous object can be the base only if its type is the same; after a change of type the
  // reading starts from the default.
  const RecordDescriptor* base = previous != nullptr && previous->typeRecord == type ? previous : UiObjectOf(fallback);
  return UiObjectRef::Adopt(CreateRecordFromMember(type, document, base));
}

UiObjectRef ReadUiObjectFromTable(const DocumentTable& table, const RecordDescriptor* previous,
                                  std::string_view defaultName) {
  EngineString name = table.GetString(UiObjectNames::ClassKey);
  // The second key counts only when the first gives an empty text.
  if (name.Empty()) name = table.GetString(UiObjectNames::SecondClassKey);
  // Tested before the previous object is looked at, so this text clears a field that held one.
  if (name.View() == UiObjectNames::NullText) return UiObjectRef();
  RecordNestingGuard guard;
  if (guard.TooDeep()) return UiObjectRef();
  const MemberDesc* type = nullptr;
  UiObjectRef fallback;
  if (name.Empty() && previous != nullptr) {
    type = previous->typeRecord;
    fallback = UiObjectDefault(type);
  } else if (name.Empty()) {
    // Nothing to go on but the default's name: its class supplies the
    // template and the type.
    if (defaultName.empty()) return UiObjectRef();
    type = ClassNamed(defaultName, &fallback);
  } else {
    type = ClassNamed(name.View(), &fallback);
    // Dropping a previous object of another type makes the fallback the template below.
    if (previous != nullptr && previous->typeRecord != type) previous = nullptr;
  }
  if (type == nullptr) return UiObjectRef();
  // A table that holds only a class name also gives a new record here, unlike the member reading,
  // which returns the default itself.
  return UiObjectRef::Adopt(
      CreateRecordFromNode(type, table.ToNode(), previous != nullptr ? previous : UiObjectOf(fallback)));
}

void ReadUiObjectNode(const DocumentNode& node, UiObjectRef* field, std::string_view defaultName) {
  if (!node.HasValue()) return;
  *field = ReadUiObjectFromTable(node.GetTable(), UiObjectOf(*field), defaultName);
}

ScriptRef ResolveScriptReference(const RecordDescriptor* record) {
  ScriptRef out;
  ScriptEnvironment* environment = GetScriptEnvironment();
  // Only the type's name is used; no member values of the record go into the new script object.
  if (record == nullptr || record->typeRecord == nullptr || record->typeRecord->name.Empty() || environment == nullptr) {
    return out;
  }
  const ClassRef scriptClass = environment->BuildClass(record->typeRecord->name.View());
  ScriptVm* vm = environment->Vm();
  if (scriptClass.Get() == nullptr || vm == nullptr) return out;
  vm->CreateObject(environment->ObjectAllocator(), scriptClass, &out);
  return out;
}

std::vector<EngineString> SplitText(std::string_view text, std::string_view separator) {
  std::vector<EngineString> out;
  // An empty separator would be found at every position without moving the start forward, so the
  // loop would not end; the text is kept as one piece.
  if (separator.empty()) {
    if (!text.empty()) out.emplace_back(text);
    return out;
  }
  size_t start = 0;
  // The start may equal the size after a trailing separator. For "a,,b," split at "," the starts
  // are 0, 2, 3 and 5, and the pieces are "a" and "b".
  while (start <= text.size()) {
    const size_t found = text.find(separator, start);
    const size_t end = found == std::string_view::npos ? text.size() : found;
    if (end > start) out.emplace_back(text.substr(start, end - start));
    if (found == std::string_view::npos) break;
    start = found + separator.size();
  }
  return out;
}

bool UiDescriptorTypeIsA(std::string_view name, const char* ownName, const char* parentName) {
  if (ownName != nullptr && name == ownName) return true;
  if (parentName != nullptr && name == parentName) return true;
  // Both sides read as seven bytes, zero-padded past their ends.
  constexpr size_t Compared = 7;
  const std::string_view root(UiDescriptorRootCategory);
  for (size_t i = 0; i < Compared; ++i) {
    const char a = i < name.size() ? name[i] : '\0';
    const char b = i < root.size() ? root[i] : '\0';
    if (a != b) return false;
    // Both sides ended at the same byte, so the names are equal.
    if (a == '\0') return true;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The descriptors

bool UiReferenceDescriptor::IsTypeNamed(std::string_view name) const {
  // PairB and PairC derive from PairA; every type is of the root category.
  const bool derived = type_ == &UiDescriptorPairBType || type_ == &UiDescriptorPairCType;
  // The parent test compares addresses of the constant rows, so type_ has to point at those rows
  // and not at copies.
  return UiDescriptorTypeIsA(name, type_->name, derived ? UiDescriptorPairAType.name : nullptr);
}

void UiReferenceDescriptor::ReadNode(const DocumentNode& node) {
  const DocumentTable table = node.GetTable();
  for (int32_t i = 0; i < type_->count; ++i) {
    // The key doubles as the class name of last resort: a "uiObject" child without a type, read
    // into an empty field, takes the class named "uiObject".
    ReadUiObjectNode(table.GetChild(type_->members[i]), &objects[i], type_->members[i]);
  }
}

void UiReferenceDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table = out.GetTable();
  WriteRecordTypeNode(*this, table);
  for (int32_t i = 0; i < type_->count; ++i) {
    const RecordDescriptor* object = UiObjectOf(objects[i]);
    // A null object leaves its key out here, while WriteMember sets every key.
    if (object == nullptr) continue;
    DocumentNode child;
    object->WriteNode(child);
    table.SetChild(type_->members[i], child);
  }
  out = table.ToNode();
}

void UiReferenceDescriptor::ReadMember(const MemberDocument* value) {
  if (value == nullptr || MemberDocument::GetType(value) == MemberType::Null) return;
  for (int32_t i = 0; i < type_->count; ++i) {
    const MemberDocument* member = MemberDocument::GetMember(value, type_->members[i]);
    if (member == nullptr || MemberDocument::GetType(member) == MemberType::Null) continue;
    // The old object is the base for reading and is then replaced, even by null when the class
    // name leads nowhere.
    objects[i] = ReadUiObjectFromMember(member, UiObjectOf(objects[i]));
  }
}

void UiReferenceDescriptor::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  for (int32_t i = 0; i < type_->count; ++i) {
    MemberDocument value;
    if (const RecordDescriptor* object = UiObjectOf(objects[i])) object->WriteMember(value);
    MemberDocument::SetMember(&out, type_->members[i], value);
  }
}

void UiReferenceDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(type_->tag);
  // No count is written. The reader takes it from the same row, so changing a row's count or order
  // changes the stream layout.
  for (int32_t i = 0; i < type_->count; ++i) WriteUiObjectRef(UiObjectOf(objects[i]), writer);
}

bool UiReferenceDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  uint32_t tag = 0;
  if (!reader.ReadTag(&tag) || tag != type_->tag) return false;
  return ReadBinaryUntagged(reader);
}

bool UiReferenceDescriptor::ReadBinaryUntagged(TaggedBinaryReader& reader) {
  for (int32_t i = 0; i < type_->count; ++i) {
    // Stops at the first failure; an object read before it stays in place, so after false the
    // descriptor may be partly new.
    if (!ReadUiObjectRef(&objects[i], reader)) return false;
  }
  return true;
}

UiReferenceDescriptor* CreateUiReferenceDescriptor(const UiReferenceType& type) {
  return new UiReferenceDescriptor(&type);
}

bool CopyUiReferenceDescriptor(UiReferenceDescriptor* to, const UiReferenceDescriptor* from) {
  // Types are compared by the address of their row, so PairA and PairC do not copy into each other
  // although their tags are equal.
  if (to == nullptr || from == nullptr || &to->Type() != &from->Type()) return false;
  // Copies references, not records: both descriptors then share the same objects.
  for (int32_t i = 0; i < 2; ++i) to->objects[i] = from->objects[i];
  return true;
}

namespace {

// Fixes the type row at compile time, which gives each type a factory without arguments that can
// be registered as a plain function.
template <const UiReferenceType* T>
RecordDescriptor* MakeDescriptor() {
  return CreateUiReferenceDescriptor(*T);
}
bool CopyDescriptor(RecordDescriptor* to, const RecordDescriptor* from) {
  // A record of another class casts to null, and the copy then reports false.
  return CopyUiReferenceDescriptor(dynamic_cast<UiReferenceDescriptor*>(to),
                                   dynamic_cast<const UiReferenceDescriptor*>(from));
}

}  // namespace

MemberDesc* DeclareUiReferenceType(int32_t number) {
  // Types 2 and 3 derive from type 1; the others are root types.
  switch (number) {
    case 1:
      return AddUiDescriptorType(UiDescriptorPairAType.name, NoneTypeName, &MakeDescriptor<&UiDescriptorPairAType>,
                                 &CopyDescriptor);
    case 2:
      return AddUiDescriptorType(UiDescriptorPairBType.name, UiDescriptorPairAType.name,
                                 &MakeDescriptor<&UiDescriptorPairBType>, &CopyDescriptor);
    case 3:
      return AddUiDescriptorType(UiDescriptorPairCType.name, UiDescriptorPairAType.name,
                                 &MakeDescriptor<&UiDescriptorPairCType>, &CopyDescriptor);
    case 4:
      return AddUiDescriptorType(UiDescriptorPairDType.name, NoneTypeName, &MakeDescriptor<&UiDescriptorPairDType>,
                                 &CopyDescriptor);
    case 5:
      return AddUiDescriptorType(UiDescriptorSingleType.name, NoneTypeName, &MakeDescriptor<&UiDescriptorSingleType>,
                                 &CopyDescriptor);
    case 6:
      return AddUiDescriptorType(UiDescriptorType.name, NoneTypeName, &MakeDescriptor<&UiDescriptorType>,
                                 &CopyDescriptor);
    default:
      return nullptr;
  }
}

MemberDesc* DeclareUiReferenceTypes() {
  MemberDesc* last = nullptr;
  // Number 1 comes first so that PairA is declared before PairB and PairC name it as their parent.
  for (int32_t number = 1; number <= 6; ++number) last = DeclareUiReferenceType(number);
  return last;
}

}  // namespace engine
