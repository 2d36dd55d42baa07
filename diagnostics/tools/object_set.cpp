/*
 * Keeps a locked table of factories by type name and uses it to rebuild the objects of a keyed
 * entry list from three storage formats. The descriptor's readers find or add an entry, make its
 * object through the CreateFrom functions and let the object read its own data; the writers store
 * the type name ahead of that data so the readers know what to make. The node-tree and member
 * readers merge into what the descriptor already holds, while the binary reader replaces the
 * entries by position. Types must be registered before a document naming them is read.
 */
#include "diagnostics/tools/object_set.h"

#include <map>
#include <mutex>
#include <string>

#include "core/reflection/class_desc.h"
#include "engine/document/document_fields.h"

namespace engine {

namespace {

namespace Key = ObjectSetKey;

// The lock and the map are function-local statics, built on first use, so a type can register
// itself during static initialization of another source file.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, SetObjectFactory, std::less<>>& Factories() {
  static std::map<std::string, SetObjectFactory, std::less<>> factories;
  return factories;
}

// The holder keeps a plain pointer and calls this to free it. Hold passes a SetObject*, so the
// cast back is exact and the virtual destructor runs.
void DeleteSetObject(void* object) { delete static_cast<SetObject*>(object); }

// The smallest an entry can take in the stream: its key and its type name,
// each a 4-byte length.
constexpr int64_t MinBinaryEntrySize = 8;

// Reads the member while no earlier one failed.
template <class F>
void Step(F&& read) {
  // The flag belongs to the thread. Once a read sets it, later steps are skipped and their fields
  // keep their old values.
  if (!DocumentFailureFlag()) read();
}

// An absent or null member keeps the field.
template <class T>
void ReadPresent(const MemberDocument* member, T& field) {
  if (IsPresentMember(member)) ReadMemberField(member, field);
}

}  // namespace

void RegisterSetObjectType(std::string_view typeName, SetObjectFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryLock());
  Factories()[std::string(typeName)] = factory;
}

void UnregisterSetObjectType(std::string_view typeName) {
  std::lock_guard<std::mutex> lock(FactoryLock());
  auto it = Factories().find(typeName);
  if (it != Factories().end()) Factories().erase(it);
}

SetObject* CreateSetObject(std::string_view typeName) {
  SetObjectFactory factory = nullptr;
  {
    // The lock covers just the lookup. The factory runs after it is released, so a factory may
    // itself register or create types without deadlocking on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(FactoryLock());
    auto it = Factories().find(typeName);
    if (it != Factories().end()) factory = it->second;
  }
  return factory != nullptr ? factory() : nullptr;
}

SetObject* ObjectSetEntry::Object() const {
  return holder.IsNull() ? nullptr : static_cast<SetObject*>(holder.table->TargetOf(holder.index));
}

void ObjectSetEntry::Hold(SetObject* object) {
  // Ownership passes in either case: when the holder cannot take the object, it is deleted here
  // instead of leaking.
  if (!holder.Assign(object, &DeleteSetObject)) delete object;
}

void ReadChildInto(SetObject* object, const DocumentTable& table) {
  if (object == nullptr) return;
  const DocumentNode child = table.GetChild(Key::Type);
  if (IsTableNode(child)) object->ReadDocument(child.GetTable());
}

SetObject* CreateFromTable(const DocumentTable& table) {
  // The temporary string lives until the end of this full expression, so its view stays valid for
  // the lookup.
  SetObject* object = CreateSetObject(table.GetString(Key::Type).View());
  if (object != nullptr) object->ReadDocument(table);
  return object;
}

void ReadTableWith(const DocumentNode& node, SetTableReader read, void* context) {
  if (read != nullptr && IsTableNode(node)) read(context, node.GetTable());
}

SetObject* CreateFromMembers(const MemberDocument* value) {
  const MemberDocument* typeName =
      MemberDocument::GetType(value) == MemberType::Object ? MemberDocument::GetMember(value, Key::Type) : nullptr;
  // A missing member and a value that is no object both arrive here as null and are turned away by
  // the same type test.
  if (MemberDocument::GetType(typeName) != MemberType::String) return nullptr;
  SetObject* object = CreateSetObject(MemberDocument::GetStringView(typeName));
  if (object != nullptr) object->ReadMembers(value);
  return object;
}

bool CreateFromBinary(TaggedBinaryReader& reader, ObjectSetEntry* entry) {
  EngineString typeName;
  if (entry == nullptr || !reader.ReadString(&typeName)) return false;
  // The old object goes as soon as a name has been read, so an empty or unknown name leaves the
  // entry empty.
  entry->Hold(nullptr);
  if (typeName.Length() == 0) return true;
  SetObject* object = CreateSetObject(typeName.View());
  if (object == nullptr) return false;
  entry->Hold(object);
  return object->ReadBinary(reader);
}

void ReadChoiceFromNode(const DocumentNode& node, int32_t& field) {
  EngineString text;
  if (!node.ReadString(text)) return;
  // The comparison is exact: "medium" gives 2, while "Medium" matches nothing and the field stays
  // as it was.
  for (int32_t i = 0; i < 6; ++i) {
    if (text.View() == ChoiceTexts[i]) {
      field = i;
      return;
    }
  }
}

bool ReadChoiceBinary(TaggedBinaryReader& reader, int32_t& field) {
  EngineString text;
  if (!reader.ReadString(&text)) return false;
  for (int32_t i = 0; i < 6; ++i) {
    if (text.View() == ChoiceTexts[i]) {
      field = i;
      break;
    }
  }
  // An unknown text still counts as success: it has been consumed, so the stream stands at the
  // next field. False means that the text itself could not be read.
  return true;
}

// ---- ObjectSetDescriptor ----------------------------------------------------------------

ObjectSetEntry& ObjectSetDescriptor::EntryFor(InternedString key) {
  for (ObjectSetEntry& entry : entries) {
    if (entry.key == key) return entry;
  }
  // Adding may move the entries, so a reference from an earlier call must not be used after this
  // one. The readers fetch a fresh one per item.
  entries.push_back(ObjectSetEntry{key, VmHandle()});
  return entries.back();
}

const ObjectSetEntry* ObjectSetDescriptor::Find(InternedString key) const {
  for (const ObjectSetEntry& entry : entries) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

TypeKey* ObjectSetDescriptor::ClassTypeKey() {
  static TypeKey key;
  return EnsureTypeKeyUnder(&key, GetModuleTypeKey());
}

DescriptorBase* ObjectSetDescriptor::Create() { return new ObjectSetDescriptor(); }

bool ObjectSetDescriptor::Copy(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<ObjectSetDescriptor*>(to);
  const auto* source = dynamic_cast<const ObjectSetDescriptor*>(from);
  if (target == nullptr || source == nullptr) return false;
  if (target == source) return true;
  // The result speaks for the typed part alone; the members below are copied whether or not it
  // succeeded.
  const bool copied = target->TypedDescriptor::CopyFrom(*source);
  // Copies the handles, not the objects: both descriptors then refer to the same ones.
  target->entries = source->entries;
  for (int32_t i = 0; i < 5; ++i) target->flags[i] = source->flags[i];
  target->text = source->text;
  target->value = source->value;
  return copied;
}

bool ObjectSetDescriptor::Register() {
  const PropertyDesc* entry = RegisterComponentType(nullptr, TypeName, Category, {&Create, &Copy, nullptr, ClassTypeKey()});
  return entry != nullptr;
}

void ObjectSetDescriptor::ReadDocument(const DocumentTable& table) {
  // Clears what an earlier read on this thread may have left; otherwise the steps below would be
  // skipped.
  DocumentFailureFlag() = false;
  ResolveTypeKey();
  // Only a table lists entries.
  Step([&] { ReadTableWith(table.GetChild(Key::Entries), &ReadEntryTable, this); });
  for (int32_t i = 0; i < 5; ++i) Step([&] { ReadNodeField(table.GetChild(Key::Flags[i]), flags[i]); });
  Step([&] { ReadNodeField(table.GetChild(Key::Text), text); });
  Step([&] { ReadNodeField(table.GetChild(Key::Value), value); });
  DocumentFailureFlag() = false;
}

void ObjectSetDescriptor::ReadEntryTable(void* context, const DocumentTable& list) {
  auto* self = static_cast<ObjectSetDescriptor*>(context);
  for (int32_t i = 0; i < list.GetCount() && !DocumentFailureFlag(); ++i) {
    const DocumentTable item = list.GetEntry(i);
    InternedString key = list.GetKeyAt(i);
    // An item without a usable key falls back to its "name" text. With neither it is skipped,
    // since there is nothing to file it under.
    if (!key.IsSet() || key.View().empty()) {
      const EngineString name = item.GetString("name");
      if (name.Length() == 0) continue;
      key = InternedString::FromText(TextRef(name.View()));
    }
    // Items resolving to the same key land in one entry, the later one read last. Entries the list
    // does not name stay as they are.
    ObjectSetEntry& entry = self->EntryFor(key);
    // An object of the named type already held reads the table again.
    SetObject* object = entry.Object();
    if (object != nullptr && object->TypeName() == item.GetString(Key::Type).View()) {
      object->ReadDocument(item);
    } else {
      // A different type replaces the held object. An unknown type name gives null, which empties
      // the entry.
      entry.Hold(CreateFromTable(item));
    }
  }
}

void ObjectSetDescriptor::WriteDocument(DocumentTable& table) const {
  DocumentTable list;
  for (const ObjectSetEntry& entry : entries) {
    DocumentTable item;
    if (const SetObject* object = entry.Object()) {
      item.SetChild(Key::Type, DocumentNode::FromString(object->TypeName()));
      object->WriteDocument(item);
    }
    // An entry without an object is stored as an empty table, so its key survives the round trip.
    list.SetChild(entry.key, item.ToNode());
  }
  table.SetChild(Key::Entries, list.ToNode());
  for (int32_t i = 0; i < 5; ++i) table.SetChild(Key::Flags[i], DocumentNode::FromBool(flags[i]));
  table.SetChild(Key::Text, DocumentNode::FromString(text.View()));
  table.SetChild(Key::Value, DocumentNode::FromFloat(value));
}

void ObjectSetDescriptor::ReadMembers(const MemberDocument* document) {
  if (!IsPresentMember(document)) return;
  DocumentFailureFlag() = false;
  Step([&] {
    const MemberDocument* list = MemberDocument::GetMember(document, Key::Entries);
    if (MemberDocument::GetType(list) != MemberType::Object) return;  // an array or anything else lists nothing
    for (size_t i = 0; i < MemberDocument::GetSize(list) && !DocumentFailureFlag(); ++i) {
      const std::string_view name = MemberDocument::GetMemberName(list, i);
      const MemberDocument* item = MemberDocument::GetMemberValue(list, i);
      // The entry is made before the item is examined, so a member without an object still adds
      // its key.
      ObjectSetEntry& entry = EntryFor(InternedString::FromText(TextRef(name)));
      // A member without a type name keeps the entry's object.
      const MemberDocument* typeName = MemberDocument::GetType(item) == MemberType::Object
                                           ? MemberDocument::GetMember(item, Key::Type)
                                           : nullptr;
      if (MemberDocument::GetType(typeName) != MemberType::String) continue;
      // Makes a new object even when the entry holds one of the same type, unlike ReadEntryTable,
      // which rereads in place. An unknown type name empties the entry.
      entry.Hold(CreateFromMembers(item));
    }
  });
  for (int32_t i = 0; i < 5; ++i) Step([&] { ReadPresent(MemberDocument::GetMember(document, Key::Flags[i]), flags[i]); });
  Step([&] {
    const MemberDocument* member = MemberDocument::GetMember(document, Key::Text);
    // Other kinds of value leave the text alone and do not stop the read.
    if (MemberDocument::GetType(member) == MemberType::String) text = MemberDocument::GetString(member);
  });
  Step([&] { ReadPresent(MemberDocument::GetMember(document, Key::Value), value); });
  DocumentFailureFlag() = false;
}

void ObjectSetDescriptor::WriteMembers(MemberDocument& out) const {
  // An object passed in keeps its other members; anything else is replaced by a new object.
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  MemberDocument list = MemberDocument::NewObject();
  for (const ObjectSetEntry& entry : entries) {
    MemberDocument item;
    if (const SetObject* object = entry.Object()) {
      item = MemberDocument::NewObject();
      MemberDocument::SetMember(&item, Key::Type, MemberDocument::FromString(object->TypeName()));
      object->WriteMembers(item);
    }
    MemberDocument::SetMember(&list, entry.key.View(), std::move(item));
  }
  MemberDocument::SetMember(&out, Key::Entries, std::move(list));
  for (int32_t i = 0; i < 5; ++i) MemberDocument::SetMember(&out, Key::Flags[i], MemberDocument::FromBool(flags[i]));
  MemberDocument::SetMember(&out, Key::Text, MemberDocument::FromString(text.View()));
  MemberDocument::SetMember(&out, Key::Value, MemberDocument::FromNumber(value));
}

bool ObjectSetDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  uint32_t tag = 0;
  // The tag is only peeked at until it matches, so after a mismatch the caller can try another
  // reader at the same position.
  if (!reader.PeekTag(&tag) || tag != TypeHash) return false;
  reader.ReadTag(&tag);
  if (!FinishBinaryRead(!reader.Failed())) return false;
  uint32_t count = 0;
  // The count is checked before the resize, so a damaged one cannot cause a huge allocation: 1000
  // entries need at least 8000 bytes, and with 100 left the read fails here.
  if (!reader.ReadUInt(&count) || !TaggedCountFits(reader, count, MinBinaryEntrySize)) return false;
  entries.resize(count);
  for (ObjectSetEntry& entry : entries) {
    // The resize keeps existing entries, so their old objects are released before the slots are
    // refilled. Keys are overwritten by position and not matched as in the other readers.
    entry.holder.Release();
    if (!ReadTaggedField(entry.key, reader)) return false;
    // An unknown type's data cannot be skipped: its size is its own.
    if (!CreateFromBinary(reader, &entry)) return false;
  }
  for (bool& flag : flags) reader.ReadBool(&flag);
  reader.ReadString(&text);
  reader.ReadFloat(&value);
  return true;
}

void ObjectSetDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  // The stream carries no member names, so the order here must match ReadBinary step for step:
  // tag, count, entries, five flags, text, number.
  writer.WriteTag(TypeHash);
  writer.WriteUInt(static_cast<uint32_t>(entries.size()));
  for (const ObjectSetEntry& entry : entries) {
    WriteTaggedField(entry.key, writer);
    const SetObject* object = entry.Object();
    // The empty name marks an entry without an object; CreateFromBinary then expects no object
    // data after it.
    writer.WriteString(object != nullptr ? object->TypeName() : std::string_view());
    if (object != nullptr) object->WriteBinary(writer);
  }
  for (bool flag : flags) writer.WriteBool(flag);
  writer.WriteString(text.View());
  writer.WriteFloat(value);
}

// ---- FourTextRecord -----------------------------------------------------------------------

void FourTextRecord::ReadDocument(const DocumentTable& table) {
  DocumentFailureFlag() = false;
  for (int32_t i = 0; i < 4; ++i) Step([&] { ReadNodeField(table.GetChild(Key::Texts[i]), texts[i]); });
  DocumentFailureFlag() = false;
}

void FourTextRecord::WriteDocument(DocumentTable& table) const {
  for (int32_t i = 0; i < 4; ++i) table.SetChild(Key::Texts[i], DocumentNode::FromString(texts[i].View()));
}

void FourTextRecord::ReadMembers(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  // The texts are taken independently: a missing or non-string member keeps its old text and the
  // next one is still read.
  for (int32_t i = 0; i < 4; ++i) {
    const MemberDocument* member = MemberDocument::GetMember(value, Key::Texts[i]);
    if (MemberDocument::GetType(member) == MemberType::String) texts[i] = MemberDocument::GetString(member);
  }
}

void FourTextRecord::WriteMembers(MemberDocument& out) const {
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  for (int32_t i = 0; i < 4; ++i) MemberDocument::SetMember(&out, Key::Texts[i], MemberDocument::FromString(texts[i].View()));
}

bool FourTextRecord::ReadBinary(TaggedBinaryReader& reader) {
  uint32_t tag = 0;
  if (!reader.PeekTag(&tag) || tag != TypeHash) return false;
  reader.ReadTag(&tag);
  return ReadBinaryBody(reader);
}

// Starts after the tag, for a caller that has already taken it. On a failed read, the texts before
// it keep their new values.
bool FourTextRecord::ReadBinaryBody(TaggedBinaryReader& reader) {
  for (EngineString& text : texts) {
    if (!reader.ReadString(&text)) return false;
  }
  return true;
}

void FourTextRecord::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(TypeHash);
  // Four texts without a count: ReadBinaryBody relies on the array's fixed size.
  for (const EngineString& text : texts) writer.WriteString(text.View());
}

}  // namespace engine
