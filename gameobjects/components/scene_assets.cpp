/*
 * Declares four kinds of asset record to the entity-core class descriptor and gives the file
 * service a handler for each. Text loaded for kind B is queued in a shared batch that the
 * recompile event compiles, while text for kinds C and D is parsed as a document and turned into
 * objects. Objects made for script classes are kept in one list sorted by name, which keeps them
 * alive and lets a later document find them again. References inside a kind D record resolve to
 * its children's objects through the resolver that start-up installs. Start-up sets up the
 * creator, resolver, batch and handlers; shutdown clears the batch, the list and its own hooks.
 */
#include "gameobjects/components/scene_assets.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "core/entity/entity_module.h"
#include "core/objects/object_types.h"
#include "core/objects/ui_class_desc.h"
#include "core/reflection/class_desc.h"
#include "core/scene/file_service.h"
#include "engine/named_callbacks.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "gameobjects/components/script_class_desc.h"
#include "gameobjects/registration.h"
#include "net/session/class_lookup.h"
#include "script/utility/source_handlers.h"
#include "ui/ui_lookups.h"

namespace engine::gameobjects {

uint8_t g_sceneAssetRegistrationFlag = 0;

namespace {

constexpr const char* kSharedCategory = "SceneAsset";

// Null until a provider is installed; a document naming a class that is neither a UI class nor a
// script class then makes nothing.
std::atomic<DocumentObjectCreator> g_creator{nullptr};
script::ScriptSourceBatch* g_batch = nullptr;
// Raised by one before each compile, so the first gets 1 and the second 2. Shutdown does not reset
// it, so a batch made later carries on from the last number.
int64_t g_stamp = 0;
// DocumentInstance objects, sorted by name (main thread).
std::vector<CountedRef> g_instances;

// Null for an object of another type. The list helpers below use the result unchecked, which holds
// because RegisterDocumentInstance is the only way into g_instances and refuses other types.
const DocumentInstance* AsInstance(const CountedRef& ref) { return dynamic_cast<const DocumentInstance*>(ref.Get()); }

// Gives the first instance whose name is not less than the key, which need not be a match: with
// "a" and "c" held, "b" gives "c" and "d" gives the end. Callers must test for the end and then
// compare the name.
std::vector<CountedRef>::iterator LowerBoundInstance(std::string_view name) {
  return std::lower_bound(g_instances.begin(), g_instances.end(), name,
                          [](const CountedRef& held, std::string_view key) { return AsInstance(held)->name.View() < key; });
}

ClassRef FindScriptClass(std::string_view name) {
  // The length is passed along because a string_view need not end in a null character.
  return FindScriptClassByName(GetScriptEnvironment(), name.data(), static_cast<int32_t>(name.size()));
}

template <class T>
RecordDescriptor* Make() {
  return new T();
}

// Declared without a general body, so a record type without its own specialization fails to build
// instead of being copied wrongly. Specializations have to stand before InfoOf, which takes their
// addresses.
template <class T>
bool Assign(RecordDescriptor* to, const RecordDescriptor* from);

template <>
bool Assign<ClassNameRecord>(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* d = dynamic_cast<ClassNameRecord*>(to);
  auto* s = dynamic_cast<const ClassNameRecord*>(from);
  // Both casts are tested before anything is written, so a mismatch returns false with the target
  // unchanged.
  if (d == nullptr || s == nullptr) return false;
  if (d == s) return true;
  d->baseRefs = s->baseRefs;
  d->ref = s->ref;
  d->className = s->className;
  d->classRef = s->classRef;
  return true;
}

template <>
bool Assign<RefListRecord>(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* d = dynamic_cast<RefListRecord*>(to);
  auto* s = dynamic_cast<const RefListRecord*>(from);
  if (d == nullptr || s == nullptr) return false;
  if (d == s) return true;
  d->ref = s->ref;
  d->text = s->text;
  d->refs = s->refs;
  return true;
}

template <>
bool Assign<RefListRecordB>(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* d = dynamic_cast<RefListRecordB*>(to);
  auto* s = dynamic_cast<const RefListRecordB*>(from);
  if (d == nullptr || s == nullptr) return false;
  if (d == s) return true;
  d->ref = s->ref;
  d->text = s->text;
  d->textB = s->textB;
  d->refs = s->refs;
  d->runtimeObject = s->runtimeObject;  // the new count is taken before the old is released
  return true;
}

template <>
bool Assign<AssetDescriptorD>(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* d = dynamic_cast<AssetDescriptorD*>(to);
  auto* s = dynamic_cast<const AssetDescriptorD*>(from);
  if (d == nullptr || s == nullptr) return false;
  // Needed here more than in the other copies: clearing the children of a record assigned to
  // itself would empty the very list being read.
  if (d == s) return true;
  d->ref = s->ref;
  d->children.clear();
  d->children.reserve(s->children.size());
  // Copies references, not records, so both sets share their children, and an object bound to a
  // child through one set is seen through the other.
  for (const CountedRef& child : s->children) d->children.push_back(child);
  d->refs = s->refs;
  return true;
}

// Pairs the create and copy functions of a kind. NewAssetDescriptor and AssignAssetDescriptor call
// the pointers without a test, so kind must be one of the four enumerators; the empty result at
// the end has none to call.
RecordTypeInfo InfoOf(AssetKind kind) {
  switch (kind) {
    case AssetKind::A:
      return {&Make<ClassNameRecord>, &Assign<ClassNameRecord>};
    case AssetKind::B:
      return {&Make<RefListRecord>, &Assign<RefListRecord>};
    case AssetKind::C:
      return {&Make<RefListRecordB>, &Assign<RefListRecordB>};
    case AssetKind::D:
      return {&Make<AssetDescriptorD>, &Assign<AssetDescriptorD>};
  }
  return {};
}

// Queues a text under the descriptor's name: the text loaded for it, or
// that of the asset it refers to when the descriptor is made.
class HandlerB final : public AssetTypeHandler {
 public:
  void OnTextLoaded(std::string_view text, RecordDescriptor* descriptor) override {
    auto* record = dynamic_cast<RefListRecord*>(descriptor);
    // The batch is looked up at each call, so a handler registered before the batch exists uses it
    // once it is there. Text that arrives without a batch is dropped.
    if (record == nullptr || g_batch == nullptr) return;
    g_batch->Queue(record->text.View(), text);
  }
  void Create(RecordDescriptor* descriptor) override {
    auto* record = dynamic_cast<RefListRecord*>(descriptor);
    EngineString text;
    // Takes the same path as loaded text, so the source is only queued here; compiling waits for
    // RecompileScriptSources.
    if (record != nullptr && ReadReferencedText(record->ref, record, &text)) OnTextLoaded(text.View(), record);
  }
};

// A loaded text's object replaces the descriptor's; the object of the
// referenced asset's text, made when the descriptor is, is let go at once
// (it lives on through its registration).
class HandlerC final : public AssetTypeHandler {
 public:
  void OnTextLoaded(std::string_view text, RecordDescriptor* descriptor) override {
    auto* record = dynamic_cast<RefListRecordB*>(descriptor);
    if (record == nullptr) return;
    // Assigned even when nothing was made: text that does not parse leaves the record without an
    // object. InstantiateChildDocuments differs, as a child there keeps its earlier object.
    record->runtimeObject = InstantiateDescriptorDocument(*record, text);  // the old instance released
  }
  void Create(RecordDescriptor* descriptor) override {
    auto* record = dynamic_cast<RefListRecordB*>(descriptor);
    EngineString text;
    if (record != nullptr && ReadReferencedText(record->ref, record, &text)) {
      // An object from the installed creator is not registered, so this list does not keep it once
      // the result is dropped.
      InstantiateDescriptorDocument(*record, text.View());
    }
  }
};

class HandlerD final : public AssetTypeHandler {
 public:
  void OnTextLoaded(std::string_view text, RecordDescriptor* descriptor) override {
    auto* record = dynamic_cast<AssetDescriptorD*>(descriptor);
    if (record != nullptr) InstantiateChildDocuments(*record, text);
  }
  // The set made: its children's objects come from the referenced text and
  // are registered, but the children take them only when a text is loaded.
  void Create(RecordDescriptor* descriptor) override {
    auto* record = dynamic_cast<AssetDescriptorD*>(descriptor);
    EngineString text;
    if (record != nullptr && ReadReferencedText(record->ref, record, &text)) {
      InstantiateChildDocuments(*record, text.View(), false);
    }
  }
};

std::unique_ptr<AssetTypeHandler> NewHandler(AssetKind kind) {
  switch (kind) {
    case AssetKind::B:
      return std::unique_ptr<AssetTypeHandler>(new (std::nothrow) HandlerB());
    case AssetKind::C:
      return std::unique_ptr<AssetTypeHandler>(new (std::nothrow) HandlerC());
    case AssetKind::D:
      return std::unique_ptr<AssetTypeHandler>(new (std::nothrow) HandlerD());
    // Kind A has no text handling of its own and gets the base handler.
    case AssetKind::A:
      break;
  }
  return std::unique_ptr<AssetTypeHandler>(new (std::nothrow) AssetTypeHandler());
}

}  // namespace

// The record's own type name, which its documents carry.
const char* AssetTypeName(AssetKind kind) {
  switch (kind) {
    case AssetKind::A:
      return ClassNameRecord::TypeName;
    case AssetKind::B:
      return RefListRecord::TypeName;
    case AssetKind::C:
      return RefListRecordB::TypeName;
    case AssetKind::D:
      return AssetDescriptorD::TypeName;
  }
  return "";
}

const char* AssetCategory(AssetKind kind) { return kind == AssetKind::A ? "SceneClass" : kSharedCategory; }

MemberDesc* RegisterAssetDescriptorMember(TypeRecordRegistry* registry, AssetKind kind, std::string_view name,
                                          std::string_view category) {
  return DeclareDescriptorType(registry, name, category, InfoOf(kind));
}

MemberDesc* DeclareAssetDescriptorMember(TypeRecordRegistry* registry, AssetKind kind) {
  return RegisterAssetDescriptorMember(registry, kind, AssetTypeName(kind), AssetCategory(kind));
}

void EnsureAssetDescriptorType(AssetKind kind) {
  auto* registry = dynamic_cast<TypeRecordRegistry*>(GetEntityModuleClassDesc());
  if (registry == nullptr) return;
  const std::string_view name = AssetTypeName(kind);
  // Two lookups guard the declaration: an entry of this name ends the call here, and a type merely
  // listed under it skips the declaration below.
  if (registry->FindByName(name) != nullptr) return;
  // The earlier value is put back rather than zero, so a caller that had already set the flag
  // still finds it set afterwards.
  const uint8_t saved = g_sceneAssetRegistrationFlag;
  g_sceneAssetRegistrationFlag = 1;
  if (registry->FindType(name) == nullptr) DeclareAssetDescriptorMember(registry, kind);
  g_sceneAssetRegistrationFlag = saved;
}

RecordDescriptor* NewAssetDescriptor(AssetKind kind) { return InfoOf(kind).create(); }

bool AssignAssetDescriptor(AssetKind kind, RecordDescriptor* to, const RecordDescriptor* from) {
  return InfoOf(kind).copy(to, from);
}

void RegisterAssetTypeHandler(FileService* service, AssetKind kind) {
  // Declared before the handler is registered, so the type is known by the time the service can
  // use the handler. Without a service the type is still declared.
  EnsureAssetDescriptorType(kind);
  if (service != nullptr) service->RegisterTypeHandler(AssetTypeName(kind), NewHandler(kind));
}

bool ReadReferencedText(NamedObjectRef& reference, const DataRecordBase* owner, EngineString* out) {
  // The cast turns both an unresolved reference and a target of another type into null, so one
  // test covers the two, and out is left unchanged on failure.
  const auto* asset = dynamic_cast<const TextAsset*>(ResolveTarget(reference, owner));
  if (asset == nullptr) return false;
  *out = asset->text;
  return true;
}

void SetDocumentObjectCreator(DocumentObjectCreator creator) { g_creator.store(creator); }

CountedRef CreateUiDocumentObject(std::string_view name, const ClassEntry* descriptor, const DocumentTable& view,
                                  const ClassRef& scriptClass) {
  if (!scriptClass) return CountedRef();
  ScriptRef instance;
  // Made before the DocumentInstance, so a class that yields no script object leaves nothing
  // behind to undo.
  NewUiInstance(&instance, scriptClass);
  if (!instance) return CountedRef();
  auto* made = new DocumentInstance();
  made->name = name;
  if (descriptor != nullptr) made->descriptorName = descriptor->Name();
  made->scriptClass = scriptClass;
  made->view = view;
  made->instance = static_cast<ScriptRef&&>(instance);
  // Adopt takes over the count the new object starts with instead of adding another.
  return CountedRef::Adopt(made);
}

void RegisterDocumentInstance(const CountedRef& instance) {
  // Also catches the empty reference that InstantiateFromDocument passes on when no object was
  // made.
  const DocumentInstance* made = AsInstance(instance);
  if (made == nullptr) return;
  auto at = LowerBoundInstance(made->name.View());
  // Equal names are replaced in place and others inserted at the lower bound, so the list stays
  // sorted and without duplicates, as the binary search requires.
  if (at != g_instances.end() && AsInstance(*at)->name.View() == made->name.View()) {
    *at = instance;  // the one it replaces is released
  } else {
    g_instances.insert(at, instance);
  }
}

CountedRef FindDocumentInstance(std::string_view name) {
  auto at = LowerBoundInstance(name);
  return at != g_instances.end() && AsInstance(*at)->name.View() == name ? *at : CountedRef();
}

// Two names play different parts: the document's class selects the UI descriptor, while name
// selects the script class of the object. With class "Panel" and name "Menu", the object is a
// "Menu" instance that records the descriptor found for "Panel". A document without a class still
// makes an object, with no descriptor name.
CountedRef InstantiateFromDocument(const DocumentTable& view, std::string_view name) {
  const EngineString className = view.GetString(DocumentClassKey);
  ClassEntry* descriptor = nullptr;
  if (className.Length() != 0) {
    descriptor = GetUiClassDesc()->FindByName(className.View());
    if (descriptor == nullptr) {
      const ClassRef documentClass = FindScriptClass(className.View());
      if (documentClass) {
        descriptor = EnsureScriptClassDesc(documentClass.Get());
      } else {
        // Neither a UI class descriptor nor a script class: the classes of
        // the module class descriptor, which the scene's own documents name.
        const DocumentObjectCreator creator = g_creator.load();
        return creator != nullptr ? creator(className.View(), name, view) : CountedRef();
      }
    }
  }
  const ClassRef objectClass = FindScriptClass(name);
  if (!objectClass) return CountedRef();
  // The view is const, so the class's texts are added to a copy and the caller's table is not
  // written to.
  DocumentTable table = view;
  SetScriptClassTexts(&table, objectClass.Get());
  CountedRef made = CreateUiDocumentObject(name, descriptor, table, objectClass);
  RegisterDocumentInstance(made);
  return made;
}

CountedRef InstantiateDescriptorDocument(const AssetDescriptorC& descriptor, std::string_view text) {
  DocumentNode root;
  DocumentTextError error;
  if (!ParseDocumentText(text, root, error)) return CountedRef();
  return InstantiateFromDocument(root.GetTable(), descriptor.text.View());
}

void InstantiateChildDocuments(AssetDescriptorD& descriptor, std::string_view text, bool bindChildren) {
  DocumentNode root;
  DocumentTextError error;
  if (!ParseDocumentText(text, root, error)) return;
  const DocumentTable children = root.GetTable().GetTable(DocumentChildrenKey);
  // Driven by the record's children, not by the document's: a table in the document whose name
  // matches no child is never read.
  for (const CountedRef& child : descriptor.children) {
    auto* record = dynamic_cast<RefListRecordB*>(child.Get());
    if (record == nullptr) continue;
    // The instance lives on through its owner's registration. Where this
    // document made none, the child takes the one an earlier document
    // registered under its name (the module's own classes' objects are not
    // registered, so they are taken as made).
    CountedRef made = InstantiateFromDocument(children.GetTable(record->text.View()), record->text.View());
    if (!bindChildren) continue;
    if (!made) made = FindDocumentInstance(record->text.View());
    // When neither this document nor the list has an object, the child keeps the one it already
    // had.
    if (made) record->runtimeObject = made;
  }
}

script::ScriptSourceBatch* GetScriptSourceBatch() { return g_batch; }

void RecompileScriptSources(int64_t, int64_t, int64_t) {
  // The test covers an event raised while no batch exists, such as after shutdown. The three
  // arguments are part of the event callback's signature and are not used.
  if (g_batch != nullptr) g_batch->CompileAll(++g_stamp);
}

namespace {

// The module's document objects: descriptors of the classes the module
// class descriptor holds, read from the document (the object's name is its
// owner's record, not the descriptor's).
CountedRef CreateDocumentObject(std::string_view className, std::string_view, const DocumentTable& view) {
  return CreateOfClassFromTable(GetModuleClassDesc(), className, view);
}

}  // namespace

CountedRef ResolveChildReference(const NamedObjectRef& reference, const DataRecordBase* context) {
  const auto* set = dynamic_cast<const AssetDescriptorD*>(context);
  // An empty name is refused up front, as it would otherwise match a child that has no name.
  if (set == nullptr || reference.name.Empty()) return CountedRef();
  for (const CountedRef& child : set->children) {
    const auto* record = dynamic_cast<const RefListRecordB*>(child.Get());
    if (record == nullptr || record->text.View() != reference.name.View()) continue;
    // The first child of that name decides, even if a later one shares it. Before its object is
    // made the result is the record itself, so callers must be ready for either type.
    return record->runtimeObject ? record->runtimeObject : child;
  }
  return CountedRef();
}

bool SceneAssetsModuleInit(ServiceRegistry* context) {
  // The creator and the resolver are set before the handlers are registered, since making objects
  // from documents relies on them.
  SetDocumentObjectCreator(&CreateDocumentObject);
  SetNamedObjectResolver(&ResolveChildReference);
  auto* files = context != nullptr ? static_cast<FileService*>(context->GetEntry(FileService::ServiceTypeId())) : nullptr;
  RegisterAssetTypeHandler(files, AssetKind::B);
  // Guards the subscription as well as the batch, so a second start-up while a batch exists does
  // not subscribe the callback twice.
  if (g_batch == nullptr) {
    ScriptEnvironment* environment = GetScriptEnvironment();
    g_batch = new (std::nothrow) script::ScriptSourceBatch(environment != nullptr ? environment->Vm() : nullptr);
    auto* events =
        context != nullptr ? static_cast<NamedEventService*>(context->GetEntry(GetNamedEventServiceTypeId())) : nullptr;
    if (events != nullptr) events->Subscribe(TextRef(RecompileScriptsEvent), &RecompileScriptSources);
  }
  RegisterAssetTypeHandler(files, AssetKind::A);
  RegisterAssetTypeHandler(files, AssetKind::C);
  RegisterAssetTypeHandler(files, AssetKind::D);
  return true;
}

void SceneAssetsModuleShutdown() {
  // Each hook is removed only if it is still this module's own, so one that another provider has
  // installed since stays in place.
  if (g_creator.load() == &CreateDocumentObject) SetDocumentObjectCreator(nullptr);
  if (GetNamedObjectResolver() == &ResolveChildReference) SetNamedObjectResolver(nullptr);
  delete g_batch;
  g_batch = nullptr;
  // Drops only the list's counts; an object that a record still holds as its runtimeObject lives
  // until that record lets it go.
  g_instances.clear();
}

}  // namespace engine::gameobjects
