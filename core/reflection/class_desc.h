#pragma once
// Class descriptors of the reflection system.
//
// A ClassDesc names a class and keeps a registry of its entries (named
// instances of the class, such as definitions loaded from documents): the
// entries sorted by name, their names, and their 32-bit keys sorted by key.
// Entries are owned by their descriptor: removing or replacing one deletes
// it.
//
// The module class descriptor (GetModuleClassDesc) is one process-wide
// descriptor that collects one PropertyDesc per registered component type,
// in name order, and holds the program's type-key registry.
//
// Registration and entry operations run on the main thread during module
// start-up and loading; GetModuleClassDesc may be called from any thread.
#include <cstdint>
#include <string_view>

#include "core/reflection/type_key.h"
#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/callable.h"
#include "engine/document/member_document.h"
#include "engine/string.h"

namespace engine {

class DescriptorBase;
class DocumentNode;

// One named entry of a class descriptor. Derived classes hold the content;
// the virtual operations below are what the registry needs of it.
class ClassEntry {
 public:
  // The key is the NameHash of the name.
  explicit ClassEntry(std::string_view name);
  virtual ~ClassEntry();
  ClassEntry(const ClassEntry&) = delete;
  ClassEntry& operator=(const ClassEntry&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  const EngineString& Name() const { return name_; }
  uint32_t Key() const { return key_; }

  // State word: 1 marks the entry for PurgeMarkedEntries.
  int32_t state = 0;
  // Set once the entry's content came from its definition.
  bool loaded = false;
  // Whoever defined the entry (not owned).
  void* owner = nullptr;
  // The name of the entry it derives from (empty or NoParentName: none),
  // and that entry once the entry was resolved (not owned).
  EngineString parentName;
  ClassEntry* parent = nullptr;

  // Called once after a new entry was added by DefineEntry.
  virtual void Initialize() {}
  // Takes content from one or two definition documents (either may be
  // null). False when a document does not describe this entry.
  virtual bool UpdateFrom(const MemberDocument* first, const MemberDocument* second);
  // Takes content from a node-tree definition (the form read while member
  // definitions are off). False when the node does not describe this entry.
  virtual bool UpdateFromNode(const DocumentNode& node);
  // Takes over the content of another entry of the same class (the other
  // entry is deleted afterwards).
  virtual void TakeContentFrom(ClassEntry& other);

 private:
  EngineString name_;
  uint32_t key_;
};

// Member of the definition documents that names the class of an instance.
inline constexpr const char* DefinitionTypeMember = "type";
// Extension of definition documents found by bare name.
inline constexpr const char* DefinitionExtension = ".def";
// Separator of two-part names "A::B": the entry B of the class named A.
inline constexpr const char* TwoPartSeparator = "::";
// The parent name of an entry that derives from none.
inline constexpr const char* NoParentName = "None";
// Pending entries resolve their parents at most this many levels deep.
inline constexpr int32_t MaxParentDepth = 64;

// Loads a definition document from a path; false when there is none. The
// default reads the file and parses its member-document text.
using DefinitionLoader = bool (*)(std::string_view path, MemberDocument& out);
// Installs a loader (null restores the default); returns the previous one.
DefinitionLoader SetDefinitionLoader(DefinitionLoader loader);

// Node-tree definitions: the loader of a node-tree document for a path
// (the default reads the file and parses its text), and the process-wide
// switch between the two forms: the setting resources.descriptionsAsValues,
// which the UI's definitions follow too (on: member documents; off, the
// default: GetOrCreate, pending entries, RecreateEntry and ReloadEntry
// without a document load node-tree documents, cached by name, and entries
// take them through UpdateFromNode).
using DefinitionNodeLoader = bool (*)(std::string_view path, DocumentNode& out);
DefinitionNodeLoader SetDefinitionNodeLoader(DefinitionNodeLoader loader);
bool UseMemberDefinitions();
void SetUseMemberDefinitions(bool on);

// Called after every DefineEntry (and every other definition made from a
// document).
using DefinitionListener = Callable<void()>;
// Adds a listener to the global list; returns a key for RemoveDefinitionListener.
int32_t AddDefinitionListener(DefinitionListener listener);
bool RemoveDefinitionListener(int32_t key);
// The nesting depth of definitions from documents in progress (0 outside).
int32_t GetDefinitionNesting();
// A definition from a document begins or ends; the end tells every
// listener, in the order added.
void BeginDefinition();
void EndDefinition();

class ClassDesc {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  // `name` names the class; `folder` is the folder of its definition
  // documents (a bare entry name loads folder + name + DefinitionExtension).
  // With addToGlobalList the descriptor can be found by FindClassDesc.
  ClassDesc(std::string_view name, std::string_view folder, bool addToGlobalList, int32_t value);
  // Deletes every entry and leaves the global list.
  virtual ~ClassDesc();
  ClassDesc(const ClassDesc&) = delete;
  ClassDesc& operator=(const ClassDesc&) = delete;

  const EngineString& Name() const { return name_; }
  // The type key of the class's descriptors, set by the descriptor that owns
  // the type when it is read (not owned).
  TypeKey* typeKey = nullptr;
  const EngineString& Folder() const { return folder_; }
  int32_t Value() const { return value_; }

  // ----- entries -----------------------------------------------------------
  // Binary search of the entries by name; null when absent. A two-part name
  // "A::B" looks for the entry B of the class named A.
  ClassEntry* FindByName(std::string_view name) const;
  // The entry with that key (first added wins a shared key); null when none.
  ClassEntry* FindByKey(uint32_t key) const;
  // Adds an entry the descriptor takes ownership of. With unique names an
  // entry of the same name is replaced (and deleted afterwards); adding the
  // same entry twice changes nothing. Otherwise the entry is inserted at its
  // sorted place (after entries of the same name) and its key joins the key
  // index unless present. False (the entry deleted) when memory runs out;
  // null is refused.
  bool AddEntry(ClassEntry* entry);
  // Removes the entry (at `index`, or where its name is found when index is
  // -1) from every index and deletes it; false when it is not there.
  // (RemoveMember of the effect registries.)
  bool RemoveEntry(ClassEntry* entry, int32_t index = -1);
  // Makes the entries a copy of the pointer array (ClassEntry*), sorted by
  // name, and rebuilds the name and key indexes. Entries that were held and
  // are not in the array are deleted; the descriptor owns the new ones.
  // (RebuildIndices of the effect registries.)
  bool SetEntries(const EngineArray& entries);
  // Deletes every entry and every pending entry, forgets the names, the key
  // index, the default entry and the cached definition documents (found
  // and failed alike); the descriptor stays usable and listed.
  void Clear();
  // Copies the entry pointers into `out` (an array of ClassEntry*).
  bool ListEntries(EngineArray& out) const;
  int32_t EntryCount() const { return entries_.count; }
  ClassEntry* EntryAt(int32_t index) const;
  // The names of the entries, in the entries' order (EngineString).
  const EngineArray& EntryNames() const { return entryNames_; }

  // The entry of that name: found; else made by CreateEntryByName; else
  // created from its definition document when the document names a known
  // class; else the default entry, filled from its own definition document
  // the first time it stands in. Null when all of that fails and there is
  // no default entry.
  // (FindOrLoadMember of the effect registries.)
  ClassEntry* GetOrCreate(std::string_view name);
  // Defines an entry from two documents: an existing entry is updated from
  // them; otherwise a new one is created (CreateEntry), given its owner,
  // added, initialised and updated. Every definition listener is called
  // afterwards. Returns the entry (null when it could not be made).
  // (CreateOrUpdateMember of the effect registries.)
  ClassEntry* DefineEntry(std::string_view name, void* owner, const MemberDocument* first,
                          const MemberDocument* second);
  // Defines an entry under the entry named `parentName`: that entry is found
  // or loaded as GetOrCreate does, then DefineEntry with it as the owner and
  // the document (null: an entry declared without content); the default
  // entry stands for a parent nothing else gives. Null when the parent
  // cannot be had at all; nothing is defined then.
  ClassEntry* DefineEntryUnder(std::string_view name, std::string_view parentName,
                               const MemberDocument* document = nullptr);
  // For an existing entry only: builds a new entry from `document` (or the
  // loaded definition document when null), moves its content into the
  // existing one and deletes the new one. False when the entry or the
  // document is missing.
  // (ReloadMember of the effect registries.) Registries that keep their
  // entries apart (the object model's type registries) rebuild theirs.
  virtual bool ReloadEntry(std::string_view name, const MemberDocument* document);
  // Takes the entry out, re-creates its content (from its definition
  // document with fromDocument, else as the class makes a new entry of that
  // name, CreateEntry) and adds it again. False when the entry does not
  // exist.
  bool RecreateEntry(std::string_view name, bool fromDocument);
  // From the last entry to the first: every entry whose state word is 1 is
  // logged (level 3) and removed. Returns the number removed.
  // (PurgeFailedMembers of the effect registries.)
  int32_t PurgeMarkedEntries();

  // ----- pending entries ---------------------------------------------------
  // Entries registered before their parent is known wait here (owned, by
  // name) until a lookup resolves them.
  // Adds a pending entry (owned from then on); false (the entry deleted)
  // when memory runs out, or when the name is pending already.
  bool AddPendingEntry(ClassEntry* entry);
  int32_t PendingCount() const { return pending_.count; }
  // Moves the pending entry of that name into the entries and returns it;
  // null when none is pending. Its parent is found first: with reload
  // through GetOrCreate, after which the entry takes its content from its
  // definition document; without, among the entries or by resolving the
  // pending parent the same way. A chain of parents deeper than
  // MaxParentDepth is cut (logged, level 5): the entry stays pending and
  // the default entry stands for it.
  ClassEntry* ResolvePending(std::string_view name, bool reload);

  // The entry returned by GetOrCreate when nothing else gives one.
  void SetDefaultEntry(ClassEntry* entry) { defaultEntry_ = entry; }
  ClassEntry* DefaultEntry() const { return defaultEntry_; }

  // ----- definition documents ---------------------------------------------
  // The definition document of `name`: `name` itself is the path when it
  // contains a dot, else folder + name + DefinitionExtension. Documents are
  // cached by name, and so are failed loads (a name that found no document
  // is not looked for again). True when a document came back. A name that would leave
  // the folder (an absolute path, a ".." component) is refused.
  // (LoadNamedDocument of the effect registries.)
  bool LoadDefinitionDocument(std::string_view name, MemberDocument& out);
  // A two-part name "A::B" is the member B of the document of A; any other
  // name goes to LoadDefinitionDocument.
  bool LoadQualifiedDocument(std::string_view name, MemberDocument& out);
  // The node-tree definition of `name`, found and cached as the member
  // documents are ("A::B": the child table B of the document of A). True
  // when a table came back.
  bool LoadDefinitionNode(std::string_view name, DocumentNode& out);
  // The document at folder + name exactly (no dot test, no extension),
  // loaded afresh on every call and never cached: the member form, or the
  // node-tree table. False when none came back or the name would leave the
  // folder.
  bool LoadDocumentUncached(std::string_view name, MemberDocument& out) const;
  bool LoadNodeUncached(std::string_view name, DocumentNode& out) const;
  // Reads the document's type member, finds the class of that name and
  // creates an instance of it from the document; null when the class is
  // unknown or makes no instance.
  static ClassEntry* CreateInstanceFromDocument(const MemberDocument* document);

  // ----- operations of derived classes, by role ----------------------------
  // Whether entries of one name replace each other (default true).
  virtual bool KeepsUniqueNames() const { return true; }
  // The class's own creation by name (default none).
  virtual ClassEntry* CreateEntryByName(std::string_view name);
  // A new empty entry for DefineEntry and the document paths.
  virtual ClassEntry* CreateEntry(std::string_view name);
  // An entry of this class built from a definition document (default: a new
  // entry updated from the document; null when the update fails).
  virtual ClassEntry* CreateEntryFromDocument(std::string_view name, const MemberDocument* document);
  // The same from a node-tree definition.
  virtual ClassEntry* CreateEntryFromNode(std::string_view name, const DocumentNode& node);

 protected:
  struct KeyedEntry {
    uint32_t key;
    ClassEntry* entry;
  };
  struct CachedDocument {
    EngineString name;
    MemberDocument* document;  // null: the load failed (not tried again)
  };
  struct CachedNode {
    EngineString name;
    DocumentNode* node;  // null: the load failed (not tried again)
  };
  // Fills `entry` from its definition in the current form; false when there is none.
  bool UpdateFromDefinition(std::string_view name, ClassEntry& entry);
  // A new entry of the class named by the definition's type, made from it.
  ClassEntry* CreateFromDefinition(std::string_view name);

 private:
  // folder + name for the uncached loads; false for an empty name or one
  // that would leave the folder.
  bool UncachedPath(std::string_view name, EngineString* path) const;
  int32_t LowerBoundByName(std::string_view name) const;
  int32_t LowerBoundByKey(uint32_t key) const;
  bool InsertKey(uint32_t key, ClassEntry* entry);
  void RemoveKey(const ClassEntry* entry);
  bool RebuildIndexes();
  void DeleteEntry(ClassEntry* entry);

  EngineString name_;
  int32_t value_ = 0;
  EngineArray entriesByKey_;  // KeyedEntry, sorted by key
  EngineArray documentCache_;  // CachedDocument, sorted by name
  EngineArray nodeCache_;      // CachedNode, sorted by name
  EngineString extraText_;
  EngineString folder_;
  EngineArray entries_;     // ClassEntry*, sorted by name
  EngineArray entryNames_;  // EngineString, the names of entries_
  ClassEntry* defaultEntry_ = nullptr;
  EngineArray pending_;  // ClassEntry*, sorted by name
  int32_t resolveDepth_ = 0;
  bool listed_ = false;
};

// The class descriptor of that name from the global class list, or null.
ClassDesc* FindClassDesc(std::string_view name);

// ----- component types ------------------------------------------------------

using DescriptorFactory = DescriptorBase* (*)();
using DescriptorCopyFunction = bool (*)(DescriptorBase* to, const DescriptorBase* from);
// Creates a component from its descriptor; the result belongs to the caller.
using ComponentFactory = void* (*)(const DescriptorBase* descriptor);

class RefHolderBase;
struct PartList;
struct PartEntry;
// Creates the object part that a descriptor of a part type configures (the
// object model's part creation passes the list being built, the class
// descriptor and the entry); null when it cannot be made.
using PartFactory = RefHolderBase* (*)(PartList* list, ClassDesc* classDesc, PartEntry* entry);
using PropertyCreator = void* (*)();

// The property descriptor of one component type.
struct PropertyDesc {
  EngineString name;
  DescriptorFactory create = nullptr;   // the type's descriptor factory
  DescriptorCopyFunction copy = nullptr;  // copies a descriptor of the type
  uint8_t flags[3] = {};
  EngineString category;
  ComponentFactory createComponent = nullptr;
  TypeKey* typeKey = nullptr;  // the component type's key (not owned)
  // The type's shared default descriptor (counted), applied to every new
  // part before the part's own descriptor; may be null.
  CountedRef defaultDescriptor;
  // The type's index in its registry's binary form; -1 until assigned.
  int32_t typeIndex = -1;
  // Part types only: the part a descriptor of the type configures.
  PartFactory createPart = nullptr;
  // Makes the type's own object (null when none); the object is the
  // caller's, released through its type's own release.
  PropertyCreator creator = nullptr;
};

// What a module tells about its component type.
struct ComponentTypeInfo {
  DescriptorFactory create = nullptr;
  DescriptorCopyFunction copy = nullptr;
  ComponentFactory createComponent = nullptr;
  TypeKey* typeKey = nullptr;
};

// The module class descriptor: the property descriptors in name order and
// the program's type-key registry.
class ModuleClassDesc : public ClassDesc {
 public:
  ModuleClassDesc(std::string_view name, std::string_view folder);
  ~ModuleClassDesc() override;

  // Binary search by name (byte-wise, unsigned); null when absent.
  PropertyDesc* FindProperty(std::string_view name) const;
  int32_t PropertyCount() const { return properties_.count; }
  PropertyDesc* PropertyAt(int32_t index) const;
  // Inserts `property` (owned from then on) at its place in name order.
  // When a property of that name exists nothing is inserted and false is
  // returned; the caller keeps `property`.
  bool InsertProperty(PropertyDesc* property);
  // Deletes every property descriptor (the descriptor stays usable).
  void ReleaseProperties();

  TypeRegistry* Types() { return &types_; }

 private:
  int32_t LowerBoundProperty(std::string_view name) const;

  EngineArray properties_;  // PropertyDesc*, sorted by name
  TypeRegistry types_;
};

// Names of the module class descriptor.
inline constexpr const char* ModuleClassName = "Module";
inline constexpr const char* ModuleClassFolder = "modules/";

// The process-wide module class descriptor, created once on first use
// (thread-safe) and kept until the process ends.
ModuleClassDesc* GetModuleClassDesc();

// Registers a component type with the module class descriptor (`desc`, or
// the module class descriptor when null): a PropertyDesc named `name` with
// the type's factories, first flag byte 1, third 0 and the category, kept in
// name order. The first registration of a name wins: a later one with the
// same name inserts nothing and returns the existing descriptor unchanged.
// Either way, when the component's type key is not set it is registered
// under the module type key. Null when memory runs out.
PropertyDesc* RegisterComponentType(ModuleClassDesc* desc, std::string_view name, std::string_view category,
                                    const ComponentTypeInfo& info);
// A new property descriptor of a component type as RegisterComponentType
// builds it (not inserted anywhere; the caller owns it). Null when memory
// runs out.
PropertyDesc* NewComponentProperty(std::string_view name, std::string_view category, const ComponentTypeInfo& info);

}  // namespace engine
