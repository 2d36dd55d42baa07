/*
 * Builds the effect module's type registries on first use and fills them with record types,
 * pairing request and spawn classes with handler objects. Handler makers sit in two atomic slots
 * that registration reads, so a maker has to be installed before the registration that should use
 * it. The creation functions go the other way: they look a key up in a registry and build a
 * counted record from a member document or node. The array helpers keep entry pointers sorted by
 * name for binary search.
 */
#include "effects/gameplay/effect_registries.h"

#include <atomic>
#include <iterator>

#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_requests.h"
#include "script/shared/sort.h"
#include "core/objects/ui_class_desc.h"
#include "engine/hook_directory.h"

namespace engine::gameplay {

// The handler's own direction when its class gives none: the request's.
Float3 EffectRequestHandler::Direction(const DescriptorRef&, void*, const EffectRequest& r) { return r.vector; }

namespace {

constexpr uint32_t PointerWord = 0x8000008u;

// Registry names and the category of their records.
constexpr const char* RegistryCategory = "EffectGameplay";

// Null until a maker is installed; registration then falls back to base handlers. Being atomic,
// the slot can be set on one thread and read on another without a data race.
std::atomic<RequestHandlerFactory> g_handlerFactory{nullptr};
// The default definition's type record, pending or made (the registry
// owns it and keeps it for the program).
RecordTypeEntry* g_defaultDefinitionEntry = nullptr;
std::atomic<SpawnHandlerFactory> g_spawnFactory{nullptr};
ENGINE_HOOK_SLOT(RequestHandlerFactory, "effect requests", g_handlerFactory.load() != nullptr);
ENGINE_HOOK_SLOT(SpawnHandlerFactory, "surface spawns", g_spawnFactory.load() != nullptr);

// Without a maker the spawn class still gets a handler, but a base one: its Submit returns false,
// so requests are refused instead of meeting a null handler.
EffectRequestHandler* NewSpawnHandler(std::string_view typeName) {
  const SpawnHandlerFactory factory = g_spawnFactory.load();
  return factory != nullptr ? factory(typeName) : new EffectRequestHandler(typeName);
}

}  // namespace

// Only later registrations see the new maker. Handlers already created stay as they are.
void SetRequestHandlerFactory(RequestHandlerFactory factory) { g_handlerFactory.store(factory); }
void SetSpawnHandlerFactory(SpawnHandlerFactory factory) { g_spawnFactory.store(factory); }

// Function statics: built once, by whichever thread asks first.
EffectRequestClassDesc* GetEffectRequestClassDesc() {
  // The object is held by pointer and not deleted here, so its entries stay usable even while
  // other statics are destroyed at exit.
  static EffectRequestClassDesc* registry = new EffectRequestClassDesc("EffectRequestClass", RegistryCategory);
  return registry;
}

TypeRecordRegistry* GetEffectDefinitionClassDesc() {
  // The folder argument sets this registry apart from the others here: a definition name that the
  // program did not register can still be loaded from a file there.
  static TypeRecordRegistry* registry =
      new TypeRecordRegistry("EffectDefinition", RegistryCategory, EffectDefinitionFolder);
  return registry;
}

EffectSpawnClassDesc* GetEffectSpawnClassDesc() {
  static EffectSpawnClassDesc* registry = new EffectSpawnClassDesc("EffectSpawnClass", RegistryCategory);
  return registry;
}

TypeRecordRegistry* GetSurfaceClassDesc() {
  static TypeRecordRegistry* registry = new TypeRecordRegistry("EffectSurface", RegistryCategory);
  return registry;
}

TypeRecordRegistry* GetParticleRecordClassDesc() {
  static TypeRecordRegistry* registry = new TypeRecordRegistry("ParticleRecord", RegistryCategory);
  return registry;
}

RecordTypeEntry* AddRecordType(TypeRecordRegistry* registry, std::string_view name, std::string_view parent,
                               const RecordTypeInfo& info) {
  return DeclareDescriptorType(registry, name, parent, info);
}

// The handler stores the name as a string_view, not a copy, so the text behind `name` must outlive
// the handler. A literal or a TypeName constant does; a temporary string would leave it dangling.
RecordTypeEntry* AddHandledRecordType(TypeRecordRegistry* registry, std::string_view name, std::string_view parent,
                                      const RecordTypeInfo& info) {
  // A listed name frees the new handler and keeps the listed entry.
  return DeclareDescriptorType(registry, name, parent, info, new EffectRequestHandler(name));
}

RecordTypeEntry* AddIndexedRecordType(TypeRecordRegistry* registry, std::string_view name, std::string_view parent,
                                      const RecordTypeInfo& info) {
  return DeclareDescriptorType(registry, name, parent, info);
}

namespace {

// Relies on the array being sorted by entry name and holding no null pointers, since the key
// function dereferences the entries it visits.
SortedSearchResult SearchEntries(const EngineArray& entries, std::string_view name) {
  return SearchSortedByKey<RecordTypeEntry*>(entries, name,
                                             [](const RecordTypeEntry* entry) { return entry->name.View(); });
}

}  // namespace

// Keeps the array sorted by placing the entry where the search says it belongs. With "a" and "c"
// listed, adding "b" inserts at 1 and moves "c" to 2; adding another "c" under policy 0 overwrites
// the pointer at 1 and the length stays 2. A result of -1 can mean a null entry, an unknown policy
// or a failed insertion.
int32_t InsertEntry(EngineArray& entries, RecordTypeEntry* entry, int32_t policy) {
  if (entry == nullptr) return -1;
  const SortedInsertStep step = DecideSortedInsert(SearchEntries(entries, entry->name.View()), policy);
  if (step.replace) {
    // Only the pointer is overwritten. The displaced entry is not freed here, so its owner remains
    // responsible for it.
    ArrayAt<RecordTypeEntry*>(entries, step.index) = entry;
    return step.index;
  }
  if (!step.insert) return step.index;
  // The element is the pointer itself, hence the address of the local `entry`; the record it
  // points to is not copied.
  if (entries.InsertAt(step.index, 1, &entry, PointerWord) == nullptr) return -1;
  return step.index;
}

int32_t FindEntryIndex(const EngineArray& entries, std::string_view name) {
  return SearchEntries(entries, name).index;
}

// A null registry and an unknown key both end in an empty reference, so callers need to test the
// result before using it.
DescriptorRef CreateFromMemberDocument(const TypeRecordRegistry* registry, std::string_view key,
                                       const MemberDocument* value, const RecordDescriptor* base) {
  const RecordTypeEntry* type = registry != nullptr ? registry->FindOrLoadType(key) : nullptr;
  if (type == nullptr) return {};
  return CountedRef::Adopt(CreateRecordFromMember(type, value, base));
}

DescriptorRef CreateFromNode(const TypeRecordRegistry* registry, std::string_view key, const DocumentNode& node,
                             const RecordDescriptor* base) {
  const RecordTypeEntry* type = registry != nullptr ? registry->FindOrLoadType(key) : nullptr;
  if (type == nullptr) return {};
  return CountedRef::Adopt(CreateRecordFromNode(type, node, base));
}

// The value serves twice: its type member picks the record type, then the whole value is read as
// the record's data. A type member that is not a string gives an empty reference before the
// registry is consulted.
DescriptorRef CreateFromTypedMemberDocument(const TypeRecordRegistry* registry, const MemberDocument* value) {
  const MemberDocument* typeMember = MemberDocument::GetMember(value, TypeKeyName);
  if (MemberDocument::GetType(typeMember) != MemberType::String) return {};
  return CreateFromMemberDocument(registry, MemberDocument::GetStringView(typeMember), value, nullptr);
}

void RegisterRequestRecordTypes() {
  // The default definition first: events without a definition of their own
  // name it. It waits among the pending types until CreateDefaultDefinition
  // or its first lookup makes it.
  g_defaultDefinitionEntry = DeclarePendingDescriptorType(
      GetEffectDefinitionClassDesc(), DefaultDefinitionRecord::TypeName, RootRecordTypeName,
      RecordInfoOf<DefaultDefinitionRecord>());
  // The request classes' handler indices follow this order (0 to 6); each
  // class gets its own handler (effect_handlers.h) when the maker is there.
  EffectRequestClassDesc* requests = GetEffectRequestClassDesc();
  struct RequestClass {
    const char* name;
    const char* parent;
    RecordTypeInfo info;
  };
  // Parents stand before the classes that name them: the entry at 5 derives from the one at 3,
  // which derives from the one at 2. The position is also the number given to the maker, so moving
  // a row changes which behaviour a class receives.
  const RequestClass classes[] = {
      {BaseRequestDefinition::TypeName, RootRecordTypeName, RecordInfoOf<BaseRequestDefinition>()},
      {PlainRequestDefinition::TypeName, BaseRequestDefinition::TypeName, RecordInfoOf<PlainRequestDefinition>()},
      {TargetedRequestDefinition::TypeName, BaseRequestDefinition::TypeName,
       RecordInfoOf<TargetedRequestDefinition>()},
      {DirectedAreaDefinition::TypeName, TargetedRequestDefinition::TypeName, RecordInfoOf<DirectedAreaDefinition>()},
      {WideAreaDefinition::TypeName, TargetedRequestDefinition::TypeName, RecordInfoOf<WideAreaDefinition>()},
      {DirectedAreaDefinitionB::TypeName, DirectedAreaDefinition::TypeName, RecordInfoOf<DirectedAreaDefinitionB>()},
      {AreaDefinition::TypeName, TargetedRequestDefinition::TypeName, RecordInfoOf<AreaDefinition>()},
  };
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(classes)); ++i) {
    const RequestClass& c = classes[i];
    const RequestHandlerFactory factory = g_handlerFactory.load();
    // For i = 3 the maker is asked for handler 3 with DirectedAreaDefinition's type name. A
    // handler is made on every run, even for a class already listed; the declaration then frees
    // the surplus one.
    EffectRequestHandler* handler = factory != nullptr ? factory(i, c.name) : new EffectRequestHandler(c.name);
    DeclareDescriptorType(requests, c.name, c.parent, c.info, handler);
  }
}

// Null until RegisterRequestRecordTypes has run, so callers during start-up must allow for that.
RecordTypeEntry* DefaultDefinitionEntry() { return g_defaultDefinitionEntry; }

// Finds the type by name rather than through the kept entry, so RegisterRequestRecordTypes has to
// declare it first.
void CreateDefaultDefinition() {
  GetEffectDefinitionClassDesc()->ResolvePendingType(DefaultDefinitionRecord::TypeName);
}

void RegisterSpawnRecordTypes() {
  EffectSpawnClassDesc* spawns = GetEffectSpawnClassDesc();
  // Both spawn classes share the surface spawn behaviour when the program has it.
  DeclareDescriptorType(spawns, SurfaceSpawnDefinition::TypeName, RootRecordTypeName,
                        RecordInfoOf<SurfaceSpawnDefinition>(), NewSpawnHandler(SurfaceSpawnDefinition::TypeName));
  // Declared second because it names the first spawn class as its parent; the order also fixes the
  // handler indices, 0 and then 1.
  DeclareDescriptorType(spawns, SurfaceSpawnDefinitionB::TypeName, SurfaceSpawnDefinition::TypeName,
                        RecordInfoOf<SurfaceSpawnDefinitionB>(), NewSpawnHandler(SurfaceSpawnDefinitionB::TypeName));
}

void RegisterParticleRecordType() {
  AddRecordType(GetParticleRecordClassDesc(), ParticleEffectRecord::TypeName, RootRecordTypeName,
                RecordInfoOf<ParticleEffectRecord>());
}

// The effect tables belong to the UI module's registry.
void RegisterImpactEffectSetType() {
  AddRecordType(GetUiClassDesc(), ImpactEffectSet::TypeName, RegistryCategory, RecordInfoOf<ImpactEffectSet>());
}
void RegisterSurfaceEffectTableType() {
  AddRecordType(GetUiClassDesc(), SurfaceEffectTable::TypeName, RegistryCategory, RecordInfoOf<SurfaceEffectTable>());
}

// The default definition is left pending here, and the particle record type is not included:
// CreateDefaultDefinition and RegisterParticleRecordType are separate calls.
void RegisterEffectRecordTypes() {
  RegisterRequestRecordTypes();
  RegisterSpawnRecordTypes();
  RegisterImpactEffectSetType();
  RegisterSurfaceEffectTableType();
}

}  // namespace engine::gameplay
