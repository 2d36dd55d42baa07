/*
 * Turns type names in documents and type indices in binary data into counted references to
 * records, and writes them back. The document readers end in one of two creation functions, which
 * find the type in a registry, choose a base record and build a new record over it; the binary
 * reader makes a fresh record and lets it read itself. Arrays of references live in raw engine
 * storage, so their slots are constructed and destroyed by ResizeDescriptorRefArray, which the
 * other array functions rely on. Nested references are limited by a guard that stays alive while
 * the inner records are read.
 */
#include "core/objects/descriptor_refs.h"

#include <new>

#include "core/objects/object_registries.h"
#include "engine/memory.h"

namespace engine {

namespace {

// A null record and a record without a type both give the empty name.
std::string_view TypeNameOf(const RecordDescriptor* record) {
  return record != nullptr && record->typeRecord != nullptr ? record->typeRecord->name.View() : std::string_view();
}

// A node-tree text: its interned text, or the value converted to text.
EngineString NodeText(const DocumentNode& node) { return node.GetString(); }

void ReadRefIntoSlot(const TypeRecordRegistry* registry, const DocumentNode& node, std::string_view fallback,
                     DescriptorRef& slot) {
  // The result is stored even when it is null, so a node that names an unknown type clears the
  // slot. The slot's old record goes in as the possible base.
  slot = CreateObjectFromDocumentNode(registry, node, fallback, slot);
}

}  // namespace

// ---- arrays of references ---------------------------------------------------------

bool ResizeDescriptorRefArray(EngineArray& array, int32_t count) {
  if (count < 0) return false;
  // Room is secured before any slot is touched, which is what leaves the array unchanged on
  // failure.
  if (count > array.capacity && !array.Reserve(count, DescriptorRefWord)) return false;
  // At most one of the two loops runs: going from 5 to 3 destroys slots 3 and 4, going from 3 to 5
  // constructs them. New slots need placement new because the storage is raw, and assigning to it
  // would treat stray bytes as a reference to release.
  for (int32_t i = count; i < array.count; ++i) DescriptorRefAt(array, i).~DescriptorRef();
  for (int32_t i = array.count; i < count; ++i) ::new (&DescriptorRefAt(array, i)) DescriptorRef();
  array.count = count;
  return true;
}

void FreeDescriptorRefArray(EngineArray& array) {
  // Must come before the storage is freed, since this is the step that releases the references.
  ResizeDescriptorRefArray(array, 0);
  array.Free(DescriptorRefWord);
}

bool AssignDescriptorRefArray(EngineArray& to, const EngineArray& from) {
  if (&to == &from) return true;
  // Counted into fresh storage first, so that shared records stay alive.
  EngineArray copy;
  // A failure here leaves `to` with its old references.
  if (!ResizeDescriptorRefArray(copy, from.count)) return false;
  for (int32_t i = 0; i < from.count; ++i) DescriptorRefAt(copy, i) = DescriptorRefAt(from, i);
  FreeDescriptorRefArray(to);
  // `to` takes over the storage and the references in it, so `copy` must not be freed as well.
  to = copy;
  return true;
}

// ---- creation by type name ----------------------------------------------------------

DescriptorRef CreateObjectFromMemberDocument(const TypeRecordRegistry* registry, const MemberDocument* value,
                                             const RecordDescriptor* current) {
  if (registry == nullptr) return {};
  const MemberDocument* typeMember = MemberDocument::GetMember(value, TypeKeyName);
  // A member value has no fallback name: without a `type` member the result is null, even if
  // `current` holds a record.
  if (!IsPresentMember(typeMember)) return {};
  const std::string_view name = MemberDocument::GetStringView(typeMember);
  const MemberDesc* type = registry->FindOrResolveType(name);
  if (type == nullptr) return {};
  // Serves two purposes: it is the result itself when the value holds nothing but its type, and
  // otherwise the base for members the value leaves out. In the first case holders share one
  // record, so a change made through one reference shows in the others.
  DescriptorRef shared = type->defaultDescriptor;
  // A value that only names its type is the type's shared default.
  if (MemberDocument::GetSize(value) == 1) return shared;
  // A record of another type cannot serve as the base, so the type's default takes its place.
  if (current != nullptr && TypeNameOf(current) != name) current = nullptr;
  const RecordDescriptor* base = current != nullptr ? current : RecordOf(shared);
  return CountedRef::Adopt(CreateRecordFromMember(type, value, base));
}

DescriptorRef CreateObjectFromDocumentNode(const TypeRecordRegistry* registry, const DocumentNode& node,
                                           std::string_view fallback, DescriptorRef current) {
  if (registry == nullptr) return {};
  const DocumentTable table = node.GetTable();
  EngineString name = table.GetString(TypeKeyName);
  const bool fromTypeKey = !name.Empty();
  // The none name has this meaning only under the type key; under the class key it is looked up
  // like any other type name.
  if (fromTypeKey && name.View() == NoneTypeName) return {};
  if (name.Empty()) name = table.GetString(ClassKeyName);
  if (name.Empty()) {
    // With no name in the node, an existing record wins over `fallback`, which is used only when
    // there is no current record.
    if (current) {
      name = TypeNameOf(RecordOf(current));
    } else {
      const MemberDesc* type = registry->FindOrResolveType(fallback);
      if (type == nullptr) return {};
      // The fallback type's default becomes the base, as no earlier record exists to read over.
      current = type->defaultDescriptor;
      name = type->name;
    }
  } else if (current && TypeNameOf(RecordOf(current)) != name.View()) {
    // The node names a different type, so the old record is dropped and the base passed on is
    // null, not the named type's default.
    current.Reset();
  }
  const MemberDesc* type = registry->FindOrResolveType(name.View());
  if (type == nullptr) return {};
  // Lives until the new record has been read, so references nested inside it are counted against
  // the same depth limit.
  RecordNestingGuard guard;
  if (guard.TooDeep()) {
    RaiseDocumentFailure();
    return {};
  }
  return CountedRef::Adopt(CreateRecordFromNode(type, node, RecordOf(current)));
}

// ---- field readers and writers ------------------------------------------------------

void ReadDescriptorRefArray(const MemberDocument* value, EngineArray& field) {
  // A value that is not an array leaves the field as it was, whereas an empty array clears it.
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  const size_t size = MemberDocument::GetSize(value);
  // The size is checked against the int32 range before the cast, which could otherwise turn a
  // large size into a negative or small count.
  if (size > static_cast<size_t>(INT32_MAX) || !ResizeDescriptorRefArray(field, static_cast<int32_t>(size))) return;
  const TypeRecordRegistry* registry = GetElementTypeRegistry();
  RecordNestingGuard guard;
  if (guard.TooDeep()) {
    RaiseDocumentFailure();
    return;
  }
  for (int32_t i = 0; i < field.count; ++i) {
    DescriptorRef& slot = DescriptorRefAt(field, i);
    // Surviving slots still hold their old records, so element i is read over the record at
    // position i if the types match. An element without a usable type sets its slot to null.
    slot = CreateObjectFromMemberDocument(registry, MemberDocument::GetElement(value, static_cast<size_t>(i)),
                                          RecordOf(slot));
  }
}

void WriteDescriptorRefArray(const EngineArray& field, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (int32_t i = 0; i < field.count; ++i) {
    MemberDocument element;
    // A null reference becomes a null element, which keeps the positions of the later ones.
    WriteDescriptorRefMember(DescriptorRefAt(field, i), element);
    MemberDocument::Append(&out, static_cast<MemberDocument&&>(element));
  }
}

void ReadDescriptorRefList(const DocumentNode& node, EngineArray& field) {
  const TypeRecordRegistry* registry = GetElementTypeRegistry();
  if (IsArrayNode(node)) {
    const DocumentArray array = node.GetArray();
    if (!ResizeDescriptorRefArray(field, array.GetCount())) return;
    for (int32_t i = 0; i < field.count; ++i) {
      const DocumentNode element = array.GetElement(i);
      // An element without a value keeps what its slot held; a slot newly added by the resize
      // stays null.
      if (!element.HasValue()) continue;
      const EngineString fallback = element.GetTable().IsScalar() ? NodeText(element) : EngineString();
      ReadRefIntoSlot(registry, element, fallback.View(), DescriptorRefAt(field, i));
    }
  } else if (IsTableNode(node)) {
    const DocumentTable table = node.GetTable();
    // A table appends where an array replaces by position: with 2 references held, a table of 3
    // non-null entries leaves 5. Reading the same table again therefore adds its entries again.
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      const DocumentTable entry = table.GetEntry(i);
      if (entry.IsNull()) continue;
      if (!ResizeDescriptorRefArray(field, field.count + 1)) return;
      // The new slot is null, so an entry without a type name of its own gets its type from its
      // key.
      ReadElementDescriptorRef(table.GetChildAt(i), table.GetKeyAt(i).View(), DescriptorRefAt(field, field.count - 1));
    }
  }
}

void WriteDescriptorRefList(const EngineArray& field, DocumentNode& out) {
  DocumentArray array;
  array.SetEmpty();
  for (int32_t i = 0; i < field.count; ++i) {
    DocumentNode element;
    WriteDescriptorRefNode(DescriptorRefAt(field, i), element);
    array.Append(static_cast<DocumentNode&&>(element));
  }
  out = array.ToNode();
}

void ReadDescriptorRefThrough(const TypeRecordRegistry* registry, const DocumentNode& node, std::string_view fieldName,
                              DescriptorRef& field) {
  // Absence means "keep", so clearing a field takes a node that has a value, such as the one
  // WriteDescriptorRefNode makes for null.
  if (!node.HasValue()) return;
  EngineString fallback(fieldName);
  if (node.GetTable().IsScalar()) fallback = NodeText(node);
  ReadRefIntoSlot(registry, node, fallback.View(), field);
}

void ReadElementDescriptorRef(const DocumentNode& node, std::string_view fieldName, DescriptorRef& field) {
  ReadDescriptorRefThrough(GetElementTypeRegistry(), node, fieldName, field);
}

void ReadSingleDescriptorRef(const DocumentNode& node, std::string_view fieldName, DescriptorRef& field) {
  ReadDescriptorRefThrough(GetSingleTypeRegistry(), node, fieldName, field);
}

void WriteDescriptorRefNode(const DescriptorRef& field, DocumentNode& out) {
  out = DocumentNode();
  if (const RecordDescriptor* record = RecordOf(field)) {
    record->WriteNode(out);
    return;
  }
  // A null reference names the type "None", which reads back as null (a
  // node without value would leave the reader's field as it was).
  DocumentTable none;
  none.SetChild(std::string_view(TypeKeyName), DocumentNode::FromString(NoneTypeName));
  out = none.ToNode();
}

void WriteDescriptorRefMember(const DescriptorRef& field, MemberDocument& out) {
  out = MemberDocument::NewNull();
  if (const RecordDescriptor* record = RecordOf(field)) record->WriteMember(out);
}

// ---- tagged binary ----------------------------------------------------------------

void WriteDescriptorRefBinary(TaggedBinaryWriter& writer, const DescriptorRef& field) {
  const RecordDescriptor* record = RecordOf(field);
  const MemberDesc* type = record != nullptr ? record->typeRecord : nullptr;
  // A record whose type has no valid index is written as a null reference, without a body, and so
  // reads back as null.
  if (type == nullptr || type->typeIndex < 0) {
    writer.WriteUInt(NullTypeIndex);
    return;
  }
  writer.WriteUInt(static_cast<uint32_t>(type->typeIndex));
  record->WriteBinary(writer);
}

DescriptorRef ReadDescriptorRefBinary(const TypeRecordRegistry* registry, TaggedBinaryReader& reader) {
  uint32_t index = NullTypeIndex;
  // A null reference and a failed read both return null; callers tell them apart with
  // reader.Failed().
  if (!reader.ReadUInt(&index) || index == NullTypeIndex) return {};
  // The range test comes before the cast because an index such as 0x80000000 does not fit a signed
  // int32.
  const MemberDesc* type =
      registry != nullptr && index <= static_cast<uint32_t>(INT32_MAX) ? registry->FindTypeByIndex(static_cast<int32_t>(index)) : nullptr;
  if (type == nullptr) {
    // The record's bytes cannot be passed over without its type.
    reader.Refuse("a reference names a type index that no declared type has");
    return {};
  }
  RecordNestingGuard guard;
  if (guard.TooDeep()) {
    reader.Refuse("references nest too deeply");
    return {};
  }
  DescriptorRef made = CountedRef::Adopt(CreateRecord(type));
  if (!made) {
    reader.Refuse("a referenced record could not be made");
    return {};
  }
  if (!RecordOf(made)->ReadBinary(reader) || reader.Failed()) {
    // Some records may report a mismatch without failing the stream, so the failure is recorded
    // here; callers look only at the stream.
    if (!reader.Failed()) reader.Refuse("a referenced record does not match its type");
    return {};
  }
  return made;
}

bool ReadDescriptorRefArrayBinary(EngineArray& field, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadUInt(&count)) return false;
  // Every reference takes at least its 4-byte type index.
  if (!TaggedCountFits(reader, count, 4)) return reader.Refuse("a reference count is negative or exceeds the data");
  if (!ResizeDescriptorRefArray(field, static_cast<int32_t>(count))) return reader.Refuse("out of memory");
  const TypeRecordRegistry* registry = GetElementTypeRegistry();
  for (int32_t i = 0; i < field.count; ++i) {
    // Unlike the document readers, this does not use the slot's old record as a base. On failure
    // the array keeps its new size, the references read so far and a null in the failing slot.
    DescriptorRefAt(field, i) = ReadDescriptorRefBinary(registry, reader);
    if (reader.Failed()) return false;
  }
  return true;
}

void WriteDescriptorRefArrayBinary(const EngineArray& field, TaggedBinaryWriter& writer) {
  // The reader needs the count first and then one reference per slot, so null slots are written
  // too.
  writer.WriteUInt(static_cast<uint32_t>(field.count));
  for (int32_t i = 0; i < field.count; ++i) WriteDescriptorRefBinary(writer, DescriptorRefAt(field, i));
}

// ---- a shared reference block ---------------------------------------------------

SharedRefBlock* SharedRefBlock::Create(DescriptorRef held) {
  void* memory = EngineAlloc(sizeof(SharedRefBlock), alignof(SharedRefBlock));
  if (memory == nullptr) return nullptr;
  // The count starts at 1 and belongs to the caller, who gives it up through Release.
  auto* block = ::new (memory) SharedRefBlock();
  block->held = static_cast<DescriptorRef&&>(held);
  return block;
}

void SharedRefBlock::AddRef(SharedRefBlock* block) {
  // Relaxed order is enough because the caller must already own a count, so the block cannot be
  // freed during the call.
  if (block != nullptr) __atomic_add_fetch(&block->count, 1, __ATOMIC_RELAXED);
}

void SharedRefBlock::Release(SharedRefBlock** block) {
  if (block == nullptr || *block == nullptr) return;
  SharedRefBlock* shared = *block;
  *block = nullptr;
  // The release half publishes this holder's writes and the acquire half lets the last holder see
  // them all before it tears the block down.
  if (__atomic_sub_fetch(&shared->count, 1, __ATOMIC_ACQ_REL) >= 1) return;
  // Only the held reference is released; whatever `word` points to is left alone and remains its
  // user's concern.
  shared->held.Reset();
  shared->~SharedRefBlock();
  // The block was built by placement new in EngineAlloc memory, so it is destroyed by hand and
  // returned to the same allocator.
  EngineFree(shared);
}

}  // namespace engine
