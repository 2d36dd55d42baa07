#include "world/navigation/nav_build_descriptor.h"

#include <new>

#include "core/reflection/class_desc.h"
#include "core/reflection/object_type_registry.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"

namespace engine {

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

void NavBuildDescriptor::ClearKeyedObjects() {
  for (int32_t i = 0; i < keyedObjects.count; ++i) {
    NavBuildKeyedObject& pair = ArrayAt<NavBuildKeyedObject>(keyedObjects, i);
    CountedObject::Release(pair.object);
    pair.object = nullptr;
  }
  keyedObjects.count = 0;
}

void NavBuildDescriptor::ClearValueTables() {
  for (int32_t i = 0; i < valueTableCount; ++i) valueTables[i].Free();
  valueTableCount = 0;
}

void NavBuildDescriptor::ClearKeyGroups() {
  for (int32_t i = 0; i < keyGroups.count; ++i) ArrayAt<EngineArray>(keyGroups, i).Free();
  keyGroups.count = 0;
}

void NavBuildDescriptor::ClearNamedValues() {
  for (int32_t i = 0; i < namedValues.count; ++i) ArrayAt<NavBuildNamedValue>(namedValues, i).~NavBuildNamedValue();
  namedValues.count = 0;
}

bool NavBuildDescriptor::AddKeyedObject(uint64_t key, CountedObject* object) {
  const NavBuildKeyedObject pair{key, object};
  if (keyedObjects.Grow(KeyedObjectWord, &pair) == nullptr) return false;
  if (object != nullptr) object->AddRef();
  return true;
}

bool NavBuildDescriptor::AddNamedValue(int32_t value, const EngineString& name) {
  void* slot = namedValues.Grow(NamedValueWord);
  if (slot == nullptr) return false;
  auto* entry = ::new (slot) NavBuildNamedValue();
  entry->value = value;
  entry->name = name;
  return true;
}

EngineArray* NavBuildDescriptor::AddValueTable() {
  if (valueTableCount >= MaxValueTables) return nullptr;
  EngineArray* table = &valueTables[valueTableCount++];
  *table = EngineArray();
  return table;
}

bool NavBuildDescriptor::CopyFrom(NavBuildDescriptor* to, const NavBuildDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  bool complete = DescriptorBase::CopyFrom(to, from);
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
    to->keyedObjects.count = from->keyedObjects.count;
  } else {
    for (int32_t i = 0; i < from->keyedObjects.count; ++i)
      CountedObject::Release(ArrayAt<NavBuildKeyedObject>(from->keyedObjects, i).object);
    complete = false;
  }

  if (!to->keys.AssignFrom(from->keys, KeyWord)) {
    to->keys.count = 0;
    complete = false;
  }
  to->intValue = from->intValue;
  to->wideValue = from->wideValue;

  to->ClearValueTables();
  const int32_t tables = from->valueTableCount < MaxValueTables ? from->valueTableCount : MaxValueTables;
  for (int32_t i = 0; i < tables; ++i) {
    const EngineArray& source = from->valueTables[i];
    EngineArray& table = to->valueTables[to->valueTableCount];
    if (!table.ConstructFrom(source.count, ValueWord, source.items)) {
      complete = false;
      break;
    }
    ++to->valueTableCount;
  }

  to->ClearKeyGroups();
  if (to->keyGroups.Reserve(from->keyGroups.count, ArrayWord)) {
    for (int32_t i = 0; i < from->keyGroups.count; ++i) {
      const EngineArray& source = ArrayAt<EngineArray>(from->keyGroups, i);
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
  complete &= NavBuildSettings::CopyFrom(&to->settings, &from->settings);
  return complete;
}

void NavBuildDescriptor::ReadDocument(const DocumentTable& document) {
  const DocumentNode child = document.GetChild(std::string_view(NavSettingsEntryName));
  if (child.HasValue()) settings.ReadNode(child);
}

void NavBuildDescriptor::WriteDocument(DocumentTable& document) const {
  DocumentNode child;
  settings.WriteNode(child);
  document.SetChild(std::string_view(NavSettingsEntryName), std::move(child));
}

void NavBuildDescriptor::ReadMember(const MemberDocument* value) {
  const MemberDocument* entry = MemberDocument::GetMember(value, NavSettingsEntryName);
  if (entry != nullptr && MemberDocument::GetType(entry) != MemberType::Null) settings.ReadMember(entry);
}

void NavBuildDescriptor::WriteMember(MemberDocument* document) const {
  if (document == nullptr) return;
  if (MemberDocument::GetType(document) == MemberType::Null) *document = MemberDocument::NewObject();
  MemberDocument entry;
  settings.WriteMember(entry);
  MemberDocument::SetMember(document, NavSettingsEntryName, std::move(entry));
}

bool NavBuildDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return ReadNavBuildTypeTag(&reader) && ReadBinaryBody(reader);
}

bool NavBuildDescriptor::ReadBinaryBody(TaggedBinaryReader& reader) { return settings.ReadBinaryTagged(reader); }

bool NavBuildDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  if (!writer.WriteTag(NavBuildTypeHash)) return false;
  settings.WriteBinary(writer);
  return !writer.Failed();
}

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

bool CopyNavBuildDescriptorEntry(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<NavBuildDescriptor*>(to);
  const auto* source = dynamic_cast<const NavBuildDescriptor*>(from);
  return target != nullptr && source != nullptr && CopyNavBuildDescriptor(target, source);
}

PropertyDesc* AddNavPropertyDesc(ModuleClassDesc* desc, std::string_view name, std::string_view category) {
  ComponentTypeInfo info;
  info.create = &NewNavBuildDescriptor;
  info.copy = &CopyNavBuildDescriptorEntry;
  return desc != nullptr ? RegisterComponentType(desc, name, category, info) : nullptr;
}

bool AddNavBuildEntries() {
  ModuleClassDesc* desc = GetNavClassDesc();
  bool ok = desc != nullptr;
  for (const char* name : NavBuildEntryNames) ok = ok && AddNavPropertyDesc(desc, name, NavBuildEntryCategory) != nullptr;
  return ok;
}

}  // namespace engine
