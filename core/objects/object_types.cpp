/*
 * Keeps type records sorted by name, makes descriptors from them and turns descriptors into parts.
 * A lookup widens in steps: listed types first, then pending declarations, which become listed on
 * first use, then definition documents, whose base type is loaded before them. A derived type's
 * default record starts as a copy of its base's defaults, and its own document is read over that.
 * Types are listed before their default is made, and the registry owns the records and handlers it
 * has accepted.
 */
#include "core/objects/object_types.h"

#include <new>

#include "engine/document/document_node.h"
#include "engine/memory.h"

namespace engine {

namespace {

constexpr uint32_t PointerWord = 0x8000008u;

// The place of `name` in a name-sorted array of type records (unsigned
// bytes); `found` tells whether it is there.
int32_t LowerBoundIn(const EngineArray& records, std::string_view name, bool* found) {
  int32_t lo = 0;
  int32_t hi = records.count;
  *found = false;
  while (lo != hi) {
    const int32_t mid = (lo + hi) >> 1;
    const int c = ArrayAt<MemberDesc*>(records, mid)->name.View().compare(name);
    if (c > 0) {
      hi = mid;
    } else if (c < 0) {
      lo = mid + 1;
    } else {
      *found = true;
      return mid;
    }
  }
  return lo;
}

// The type's shared default record, made once the type is listed.
void MakeDefaultRecord(MemberDesc* record) {
  // An existing default is kept. A type without a create function gets none and stays listed all
  // the same.
  if (record->defaultDescriptor) return;
  if (RecordDescriptor* defaults = CreateRecord(record)) record->defaultDescriptor = CountedRef::Adopt(defaults);
}

}  // namespace

TypeHandlerBase::~TypeHandlerBase() = default;
RecordDescriptor::~RecordDescriptor() = default;

void* TypeHandlerBase::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(void*));
  // A throwing operator new must not return null, because the new expression constructs in the
  // block without testing it.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void TypeHandlerBase::operator delete(void* block) noexcept { EngineFree(block); }

// ---- TypeRecordRegistry -----------------------------------------------------

TypeRecordRegistry::TypeRecordRegistry(std::string_view name, std::string_view category)
    : ClassDesc(name, "", true, 0), category_(category) {}

TypeRecordRegistry::TypeRecordRegistry(std::string_view name, std::string_view category, std::string_view folder)
    : ClassDesc(name, folder, true, 0), category_(category) {}

// A record sits in either types_ or pending_, never both, because resolving takes it out of one
// before adding it to the other; so nothing is deleted twice. Descriptors point back at these
// records through typeRecord and must not be asked for their type afterwards.
TypeRecordRegistry::~TypeRecordRegistry() {
  for (int32_t i = 0; i < types_.count; ++i) delete ArrayAt<MemberDesc*>(types_, i);
  types_.Free(PointerWord);
  for (int32_t i = 0; i < handlers_.count; ++i) delete ArrayAt<TypeHandlerBase*>(handlers_, i);
  handlers_.Free(PointerWord);
  for (int32_t i = 0; i < pending_.count; ++i) delete ArrayAt<MemberDesc*>(pending_, i);
  pending_.Free(PointerWord);
}

int32_t TypeRecordRegistry::LowerBound(std::string_view name, bool* found) const {
  return LowerBoundIn(types_, name, found);
}

MemberDesc* TypeRecordRegistry::FindType(std::string_view name) const {
  bool found = false;
  const int32_t index = LowerBound(name, &found);
  return found ? ArrayAt<MemberDesc*>(types_, index) : nullptr;
}

MemberDesc* TypeRecordRegistry::TypeAt(int32_t index) const {
  // The unsigned cast checks both ends at once: -1 becomes 4294967295 and fails the test.
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(types_.count) ? ArrayAt<MemberDesc*>(types_, index)
                                                                             : nullptr;
}

// On false the caller still owns the record. The type index follows insertion order, not array
// position: with declared_ at 5, inserting "B" and then "A" gives B index 5 and A index 6,
// although A now stands before B.
bool TypeRecordRegistry::InsertType(MemberDesc* record) {
  if (record == nullptr) return false;
  bool found = false;
  const int32_t index = LowerBound(record->name.View(), &found);
  if (found) return false;
  if (types_.InsertAt(index, 1, &record, PointerWord) == nullptr) return false;
  record->typeIndex = declared_++;
  return true;
}

// Pending records are sorted by name too, but get no type index until they are resolved. Only
// pending_ is checked for duplicates; DeclarePendingDescriptorType looks through the listed types
// first.
bool TypeRecordRegistry::AddPendingType(MemberDesc* record) {
  if (record == nullptr) return false;
  bool found = false;
  const int32_t index = LowerBoundIn(pending_, record->name.View(), &found);
  if (found) return false;
  return pending_.InsertAt(index, 1, &record, PointerWord) != nullptr;
}

MemberDesc* TypeRecordRegistry::FindPendingType(std::string_view name) const {
  bool found = false;
  const int32_t index = LowerBoundIn(pending_, name, &found);
  return found ? ArrayAt<MemberDesc*>(pending_, index) : nullptr;
}

MemberDesc* TypeRecordRegistry::ResolvePendingType(std::string_view name) {
  bool found = false;
  const int32_t index = LowerBoundIn(pending_, name, &found);
  if (!found) return nullptr;
  MemberDesc* record = ArrayAt<MemberDesc*>(pending_, index);
  // From here until InsertType succeeds this function owns the record, so each early return below
  // has to delete it.
  pending_.RemoveAt(index, 1, PointerWord);
  // The name may have been listed directly after it was put aside. The listed record wins, since
  // others may already point to it.
  if (MemberDesc* listed = FindType(record->name.View())) {
    delete record;
    return listed;
  }
  if (!InsertType(record)) {
    delete record;
    return nullptr;
  }
  MakeDefaultRecord(record);
  return record;
}

MemberDesc* TypeRecordRegistry::FindOrResolveType(std::string_view name) const {
  if (MemberDesc* listed = FindType(name)) return listed;
  if (FindPendingType(name) == nullptr) return nullptr;
  // Resolving is the registry's own registration step, reached through a
  // lookup; the registry object itself is never a constant.
  return const_cast<TypeRecordRegistry*>(this)->ResolvePendingType(name);
}

MemberDesc* TypeRecordRegistry::FindOrLoadType(std::string_view name) const {
  if (MemberDesc* known = FindOrResolveType(name)) return known;
  // Loading adds a type, as resolving does.
  return const_cast<TypeRecordRegistry*>(this)->LoadType(name, 0);
}

MemberDesc* TypeRecordRegistry::LoadType(std::string_view name, int32_t depth) {
  if (MemberDesc* known = FindOrResolveType(name)) return known;
  // A base chain deeper than the limit (or one that names itself again) is
  // cut: the document's type stays unknown.
  if (Folder().Empty() || name.empty() || depth >= MaxParentDepth) return nullptr;
  // The definitions come in the form the process-wide switch names: member
  // documents, or node-tree tables (the default).
  const bool asMembers = UseMemberDefinitions();
  MemberDocument document;
  DocumentNode node;
  EngineString baseText;
  if (asMembers) {
    if (!LoadQualifiedDocument(name, document)) return nullptr;
    const MemberDocument* typeMember = MemberDocument::GetMember(&document, TypeKeyName);
    if (MemberDocument::GetType(typeMember) != MemberType::String) return nullptr;
    baseText.Assign(MemberDocument::GetStringView(typeMember));
  } else {
    if (!LoadDefinitionNode(name, node)) return nullptr;
    baseText = node.GetTable().GetString(TypeKeyName);
  }
  // This is a view into baseText, which must stay unchanged until the category has been assigned.
  const std::string_view baseName = baseText.View();
  // Without a base there is nothing to take the create and copy functions from, so the document
  // cannot define a type.
  if (baseName.empty() || baseName == name) return nullptr;
  // The depth ends loops of names. If A names B and B names A, the calls run A at 0, B at 1, A at
  // 2 and so on until MaxParentDepth yields null, and every level then returns null as well.
  MemberDesc* base = LoadType(baseName, depth + 1);
  // Loading the base can run create functions and further lookups, so the name is searched again
  // before a second record is made for it.
  if (base == nullptr || FindType(name) != nullptr) return FindType(name);
  auto* record = new (std::nothrow) MemberDesc();
  if (record == nullptr) return nullptr;
  // A type from a document adds values but no code: it shares the base's functions and handler.
  // The category holds the base's name, which ReloadEntry follows to walk up the chain.
  record->copy = base->copy;
  record->create = base->create;
  record->flags[0] = base->flags[0];
  record->category.Assign(baseName);
  record->name.Assign(name);
  record->handlerIndex = base->handlerIndex;
  // Listed before its defaults are read, so that a lookup of this name during the read finds the
  // record instead of loading the document again.
  if (!InsertType(record)) {
    delete record;
    return nullptr;
  }
  // Pairs with EndDefinition below; no return may be added between the two. If no defaults can be
  // made, the type stays listed without them.
  BeginDefinition();
  const auto* baseDefaults = base->defaultDescriptor.GetAs<RecordDescriptor>();
  RecordDescriptor* defaults = asMembers ? CreateRecordFromMember(record, &document, baseDefaults)
                                         : CreateRecordFromNode(record, node, baseDefaults);
  if (defaults != nullptr) {
    // The copy of the base's values took its type too: the record is of
    // the new type.
    defaults->typeRecord = record;
    record->defaultDescriptor = CountedRef::Adopt(defaults);
  }
  EndDefinition();
  return record;
}

// Rebuilds a listed type in place: the record's address and type index stay the same, so pointers
// to it remain good. On false the record is unchanged, though its base may have been loaded on the
// way.
bool TypeRecordRegistry::ReloadEntry(std::string_view name, const MemberDocument* document) {
  MemberDesc* record = FindType(name);
  // An entry the descriptor keeps as a class descriptor does is rebuilt so.
  if (record == nullptr) return ClassDesc::ReloadEntry(name, document);
  // A document handed in is in member form, so it overrides the process-wide switch.
  const bool asMembers = document != nullptr || UseMemberDefinitions();
  MemberDocument loaded;
  DocumentNode node;
  EngineString baseText;
  if (asMembers) {
    if (document == nullptr) {
      if (!LoadQualifiedDocument(name, loaded)) return false;
      document = &loaded;
    }
    const MemberDocument* typeMember = MemberDocument::GetMember(document, TypeKeyName);
    // A missing type name is accepted here, unlike in LoadType, because the listed record already
    // has functions to fall back on.
    if (MemberDocument::GetType(typeMember) == MemberType::String) {
      baseText.Assign(MemberDocument::GetStringView(typeMember));
    }
  } else {
    if (!LoadDefinitionNode(name, node)) return false;
    baseText = node.GetTable().GetString(TypeKeyName);
  }
  const std::string_view baseName = baseText.View();
  const MemberDesc* base = nullptr;
  if (!baseName.empty() && baseName != NoneTypeName) {
    if (baseName == name) return false;
    // Starts at depth 1, as the base is one step up from this type. The load may insert into
    // types_, but that moves only pointers, so `record` stays good.
    base = LoadType(baseName, 1);
    if (base == nullptr) return false;
    // A base that derives from the type itself would close a loop of bases.
    const MemberDesc* above = base;
    // Say C is based on B and B on A. Reloading A with C as its base walks C, B, A, meets the
    // record itself and refuses.
    for (int32_t depth = 0; above != nullptr && depth < MaxParentDepth; ++depth) {
      if (above == record) return false;
      above = FindType(above->category.View());
    }
  }
  // The new defaults are read before anything of the type changes: a kind
  // that makes no record leaves the type as it was.
  MemberDesc fresh;
  // Creation reads only the copy and create functions from this temporary; the other fields are
  // taken from the base once it has succeeded.
  fresh.copy = base != nullptr ? base->copy : record->copy;
  fresh.create = base != nullptr ? base->create : record->create;
  fresh.name.Assign(name);
  BeginDefinition();
  const auto* baseDefaults = base != nullptr ? base->defaultDescriptor.GetAs<RecordDescriptor>() : nullptr;
  RecordDescriptor* defaults = asMembers ? CreateRecordFromMember(&fresh, document, baseDefaults)
                                         : CreateRecordFromNode(&fresh, node, baseDefaults);
  const bool made = defaults != nullptr;
  if (made) {
    record->copy = fresh.copy;
    record->create = fresh.create;
    // With no base named, the flag, category and handler index stay as they were.
    if (base != nullptr) {
      record->flags[0] = base->flags[0];
      record->category.Assign(baseName);
      record->handlerIndex = base->handlerIndex;
    }
    // The defaults still point at the local `fresh`, or at the base's type after the copy, so they
    // must be pointed at the lasting record before returning.
    defaults->typeRecord = record;
    record->defaultDescriptor = CountedRef::Adopt(defaults);
  }
  EndDefinition();
  return made;
}

MemberDesc* TypeRecordRegistry::FindTypeByIndex(int32_t typeIndex) const {
  if (typeIndex < 0) return nullptr;
  // The array is ordered by name, not by type index, so this has to be a linear search.
  for (int32_t i = 0; i < types_.count; ++i) {
    MemberDesc* type = ArrayAt<MemberDesc*>(types_, i);
    if (type->typeIndex == typeIndex) return type;
  }
  return nullptr;
}

// ---- Records by type -----------------------------------------------------------

RecordDescriptor* CreateRecord(const MemberDesc* type) {
  if (type == nullptr || type->create == nullptr) return nullptr;
  RecordDescriptor* record = type->create();
  if (record != nullptr) record->typeRecord = type;
  return record;
}

namespace {

RecordDescriptor* CreateFromBase(const MemberDesc* type, const RecordDescriptor* base) {
  RecordDescriptor* record = CreateRecord(type);
  // Runs after the type is set, so a copy that carries the base's typeRecord replaces it; callers
  // making a new type set it again.
  if (record != nullptr && base != nullptr && type->copy != nullptr) type->copy(record, base);
  return record;
}

}  // namespace

RecordDescriptor* CreateRecordFromNode(const MemberDesc* type, const DocumentNode& node, const RecordDescriptor* base) {
  RecordDescriptor* record = CreateFromBase(type, base);
  // Reading comes after the base's values are in place, so what the node supplies has the last
  // word.
  if (record != nullptr) record->ReadNode(node);
  return record;
}

RecordDescriptor* CreateRecordFromMember(const MemberDesc* type, const MemberDocument* value,
                                         const RecordDescriptor* base) {
  RecordDescriptor* record = CreateFromBase(type, base);
  if (record != nullptr) record->ReadMember(value);
  return record;
}

// On -1 the handler still belongs to the caller. Handlers are only appended, which keeps the
// indices held by type records valid.
int32_t TypeRecordRegistry::AddHandler(TypeHandlerBase* handler) {
  if (handler == nullptr || handlers_.Grow(PointerWord, &handler) == nullptr) return -1;
  return handlers_.count - 1;
}

TypeHandlerBase* TypeRecordRegistry::HandlerAt(int32_t index) const {
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(handlers_.count)
             ? ArrayAt<TypeHandlerBase*>(handlers_, index)
             : nullptr;
}

// ---- Declarations -------------------------------------------------------------

PropertyDesc* DeclarePartType(ModuleClassDesc* desc, std::string_view name, std::string_view category,
                              const PartTypeInfo& info, PartDeclaration form) {
  // A null descriptor stands for the module's own class descriptor.
  if (desc == nullptr) desc = GetModuleClassDesc();
  if (desc == nullptr) return nullptr;
  PropertyDesc* record = desc->FindProperty(name);
  // A second declaration of a name changes nothing in its record: after RecordOnly, a Full one
  // still leaves createPart unset, and only the key registration further down can take effect.
  if (record == nullptr) {
    auto* made = new (std::nothrow) PropertyDesc();
    if (made == nullptr) return nullptr;
    made->name.Assign(name);
    made->create = info.create;
    made->copy = info.copy;
    made->flags[0] = 1;
    made->category.Assign(category);
    made->flags[2] = 0;
    // RecordOnly leaves createPart unset, so the functions that create parts return null for such
    // a type.
    if (form != PartDeclaration::RecordOnly) made->createPart = info.createPart;
    if (form == PartDeclaration::Full) made->typeKey = info.typeKey;
    if (!desc->InsertProperty(made)) {
      delete made;
      return nullptr;
    }
    record = made;
    // The shared default descriptor of the type: what documents that only
    // name the type stand for, and the base of every new part's settings.
    if (info.create != nullptr) {
      if (DescriptorBase* defaults = info.create()) {
        defaults->typeRecord = record;
        record->defaultDescriptor = CountedRef::Adopt(defaults);
      }
    }
  }
  if (form == PartDeclaration::Full && info.typeKey != nullptr && !info.typeKey->IsSet()) {
    desc->Types()->Register(info.typeKey, info.parentKey);
  }
  return record;
}

namespace {

// A descriptor type's record as both declarations make it, not yet listed.
MemberDesc* NewDescriptorTypeRecord(std::string_view name, std::string_view category, const RecordTypeInfo& info) {
  auto* record = new (std::nothrow) MemberDesc();
  if (record == nullptr) return nullptr;
  record->copy = info.copy;
  record->create = info.create;
  record->flags[0] = 1;
  record->category.Assign(category);
  record->flags[2] = 0;
  record->name.Assign(name);
  return record;
}

}  // namespace

// Takes over the handler on every path: it is either stored in the registry or deleted, so the
// caller must not touch it after the call.
MemberDesc* DeclareDescriptorType(TypeRecordRegistry* registry, std::string_view name, std::string_view category,
                                  const RecordTypeInfo& info, TypeHandlerBase* handler) {
  if (registry == nullptr) {
    delete handler;
    return nullptr;
  }
  if (MemberDesc* listed = registry->FindType(name)) {
    delete handler;
    return listed;
  }
  MemberDesc* record = NewDescriptorTypeRecord(name, category, info);
  if (record == nullptr) {
    delete handler;
    return nullptr;
  }
  if (!registry->InsertType(record)) {
    delete record;
    delete handler;
    return nullptr;
  }
  MakeDefaultRecord(record);
  if (handler != nullptr) {
    const int32_t index = registry->AddHandler(handler);
    // Failing to store the handler does not undo the declaration; the type stays listed and is
    // returned.
    if (index < 0) {
      delete handler;
    } else {
      record->handlerIndex = static_cast<int16_t>(index);
    }
  }
  return record;
}

MemberDesc* DeclarePendingDescriptorType(TypeRecordRegistry* registry, std::string_view name,
                                         std::string_view category, const RecordTypeInfo& info) {
  if (registry == nullptr) return nullptr;
  if (MemberDesc* listed = registry->FindType(name)) return listed;
  if (MemberDesc* pending = registry->FindPendingType(name)) return pending;
  MemberDesc* record = NewDescriptorTypeRecord(name, category, info);
  if (record == nullptr) return nullptr;
  if (!registry->AddPendingType(record)) {
    delete record;
    return nullptr;
  }
  // The pointer may not outlast resolving: if the name gets listed directly in the meantime,
  // ResolvePendingType deletes this record and returns the listed one.
  return record;
}

TypeHandlerBase* GetTypeHandler(const TypeRecordRegistry* registry, const DescriptorRef* descriptor) {
  if (registry == nullptr || descriptor == nullptr || !*descriptor) return nullptr;
  const auto* record = descriptor->GetAs<RecordDescriptor>()->typeRecord;
  // A negative index means no handler. Others are positions in this registry's own array, so the
  // descriptor's type has to be listed in the same registry.
  if (record == nullptr || record->handlerIndex < 0) return nullptr;
  return registry->HandlerAt(record->handlerIndex);
}

// ---- Parts from descriptors -------------------------------------------------

RefHolderBase* CreatePartFromDescriptorWith(PartList* list, DescriptorRef descriptor, ClassDesc* classDesc) {
  const PropertyDesc* type = TypeRecordOf(descriptor.GetAs<DescriptorBase>());
  if (type == nullptr || type->createPart == nullptr) return nullptr;
  PartEntry entry;
  entry.descriptor = descriptor;
  // The entry is a local, so createPart may use its address only during the call.
  RefHolderBase* part = type->createPart(list, classDesc, &entry);
  if (part == nullptr) return nullptr;
  // The type's defaults go first so that the descriptor's own settings override them. The
  // descriptor is moved from last, after the entry has taken its copy.
  part->ApplyDescriptor(DescriptorRef(type->defaultDescriptor.Get()));
  part->ApplyDescriptor(static_cast<DescriptorRef&&>(descriptor));
  return part;
}

RefHolderBase* CreatePartFromDescriptor(DescriptorRef descriptor) {
  // List and class descriptor are both null here, so a createPart reached this way has to accept
  // that.
  return CreatePartFromDescriptorWith(nullptr, static_cast<DescriptorRef&&>(descriptor), nullptr);
}

RefHolderBase* CreatePartOfType(PartList* list, const PropertyDesc* type, ClassDesc* classDesc, PartEntry* entry) {
  if (type == nullptr || type->createPart == nullptr) return nullptr;
  RefHolderBase* part = type->createPart(list, classDesc, entry);
  // Only the type's defaults are applied; settings in `entry` are left to createPart or the
  // caller.
  if (part != nullptr) part->ApplyDescriptor(DescriptorRef(type->defaultDescriptor.Get()));
  return part;
}

}  // namespace engine
