#pragma once
// The scene components module's four asset descriptor types: made known to
// the entity-core class descriptor (created by name, copied) and given a
// type handler each in the file service. The second type's handler queues
// script sources for one batch compile, recompiled when the recompile event
// is raised; the third and fourth make objects from documents by class name.
#include <cstdint>
#include <string_view>
#include <vector>

#include "effects/records/named_refs.h"
#include "engine/document/document_node.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {
struct ServiceRegistry;
class FileService;
}  // namespace engine

namespace script {
class ScriptSourceBatch;
}

namespace engine::gameobjects {

using AssetDescriptorA = ClassNameRecord;
using AssetDescriptorB = RefListRecord;
using AssetDescriptorC = RefListRecordB;

// A set of child descriptors (each named, like AssetDescriptorC) and its
// reference list.
class AssetDescriptorD final : public DataRecordBase {
 public:
  static constexpr const char* TypeName = "AssetDescriptorD";
  const char* GetTypeName() const override { return TypeName; }
  bool IsTypeNamed(std::string_view name) const override {
    return name == TypeName || DataRecordBase::IsTypeNamed(name);
  }

  NamedObjectRef ref;                // the referenced text asset (what a made set reads)
  std::vector<CountedRef> children;  // AssetDescriptorC records
  NamedObjectRefList refs;
};

enum class AssetKind : int32_t { A, B, C, D };
inline constexpr int32_t AssetKindCount = 4;

const char* AssetTypeName(AssetKind kind);
const char* AssetCategory(AssetKind kind);

// Set while the types are declared (also while the module runs script text).
extern uint8_t g_sceneAssetRegistrationFlag;

// Makes the type known to the entity-core class descriptor unless it knows
// it already (an entry of that name, or a listed type).
void EnsureAssetDescriptorType(AssetKind kind);
// The type's member descriptor in a registry (name and category given);
// a listed name keeps its first.
MemberDesc* RegisterAssetDescriptorMember(TypeRecordRegistry* registry, AssetKind kind, std::string_view name,
                                          std::string_view category);
// The same under the type's own name and category.
MemberDesc* DeclareAssetDescriptorMember(TypeRecordRegistry* registry, AssetKind kind);
RecordDescriptor* NewAssetDescriptor(AssetKind kind);
// Field by field; false when either is not of the kind. Self-assignment
// changes nothing.
bool AssignAssetDescriptor(AssetKind kind, RecordDescriptor* to, const RecordDescriptor* from);
// EnsureAssetDescriptorType, then a new handler of the type in the service
// (a null service gets none).
void RegisterAssetTypeHandler(FileService* service, AssetKind kind);

// An object a document makes for a script class: the object's name (its
// script class's), the UI class descriptor its document named (empty when
// it named none), the document with the class's two texts added, and a new
// script object of the class.
class DocumentInstance final : public CountedObject {
 public:
  EngineString name;
  EngineString descriptorName;
  ClassRef scriptClass;
  DocumentTable view;
  ScriptRef instance;
};
// The UI side's creation of such an object; null without memory or when
// the class makes no script object.
CountedRef CreateUiDocumentObject(std::string_view name, const ClassEntry* descriptor, const DocumentTable& view,
                                  const ClassRef& scriptClass);
// A text that an asset reference names (a script source or a document).
class TextAsset final : public CountedObject {
 public:
  EngineString text;
};
// The text of the asset a descriptor's reference (`ref`) resolves to; false
// when it resolves to nothing or to something that is no text asset.
bool ReadReferencedText(NamedObjectRef& reference, const DataRecordBase* owner, EngineString* out);

// The module's instances by name: a new one replaces (and releases) the
// one of its name; all go at the module's shutdown.
void RegisterDocumentInstance(const CountedRef& instance);
CountedRef FindDocumentInstance(std::string_view name);

// Makes an object of a class the module class descriptor holds (a
// document whose class is neither a UI class descriptor nor a script
// class): null when no class of that name exists. Installed by the
// provider of the classes.
using DocumentObjectCreator = CountedRef (*)(std::string_view className, std::string_view name,
                                             const DocumentTable& view);
void SetDocumentObjectCreator(DocumentObjectCreator creator);
inline constexpr const char* DocumentClassKey = "class";
inline constexpr const char* DocumentChildrenKey = "children";
// The document's class ("class") is looked up among the UI class
// descriptors, else among the script classes (its descriptor, and its
// ancestors', then made in the UI registry); an object is made only when a
// script class named `name` exists, and is registered. A class that is
// neither goes to the installed creator. Null when nothing is made.
CountedRef InstantiateFromDocument(const DocumentTable& view, std::string_view name);
// The module's named-object lookup (installed at its start-up, removed at
// its shutdown): in a set of child descriptors (AssetDescriptorD), a name
// is one of its children's, and the reference resolves to the object made
// for that child or, before one is made, to the child's record. Null in any
// other record's scope.
CountedRef ResolveChildReference(const NamedObjectRef& reference, const DataRecordBase* context);
// Parses the text; null when it does not parse.
CountedRef InstantiateDescriptorDocument(const AssetDescriptorC& descriptor, std::string_view text);
// Makes the object of each child from the child's table under the
// children key. With bindChildren each child then takes the object made
// for it (else the one registered under its name); without, the objects
// live on through their registration alone.
void InstantiateChildDocuments(AssetDescriptorD& descriptor, std::string_view text, bool bindChildren = true);

// The event that recompiles the queued sources, and the sub-inits in their
// order B, A, C, D (each true) and the shutdown of B's state.
inline constexpr const char* RecompileScriptsEvent = "RecompileScripts";
bool SceneAssetsModuleInit(ServiceRegistry* context);
void SceneAssetsModuleShutdown();
script::ScriptSourceBatch* GetScriptSourceBatch();
void RecompileScriptSources(int64_t a, int64_t b, int64_t c);

}  // namespace engine::gameobjects
