#pragma once
// The UI definitions: named entries of the UI class descriptor, each a
// record of one of its descriptor types read from the definition document
// of its name. A name without a '.' is completed with the suffixes; every
// file is looked up below the definitions folder, and a name that would
// leave it (absolute, or with a ".." component) is refused. Documents are
// cached by the name asked for, in node-tree or member-document form by
// the setting, failed loads as well, so each name is read once. Entries are
// found by name or by id (the NameHash of the name).
//
// Entries start with a use count of 1 (the registry's own); PurgeUnused
// removes those nobody else uses. UI thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/reflection/class_desc.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

class RecordDescriptor;

struct UiDefinitionTexts {
  static constexpr const char* UiSuffix = ".ui";
  static constexpr const char* DefinitionSuffix = ".def";
  static constexpr const char* TypeKey = "type";
  static constexpr const char* RootKey = "definition";
  static constexpr const char* FolderPrefix = "data/ui/definitions/screens/";
};
static_assert(std::string_view(UiDefinitionTexts::FolderPrefix).size() == 28, "the folder prefix has 28 characters");

class UiDefinitionEntry final : public ClassEntry {
 public:
  UiDefinitionEntry(std::string_view name, RecordDescriptor* record);  // takes the record's count
  ~UiDefinitionEntry() override;
  RecordDescriptor* Record() const { return record_; }
  // Takes the new record's count; the old record is released.
  void ReplaceRecord(RecordDescriptor* record);
  uint32_t Id() const { return Key(); }
  int32_t useCount = 1;

 private:
  RecordDescriptor* record_;
};

struct UiDefinitionRef {
  DocumentTable view;     // node-tree form
  MemberDocument member;  // member-document form
  EngineString fileName;
};

class UiDefinitionRegistry {
 public:
  // Reads a file's text; false when there is none. The default reads from disk.
  using Reader = bool (*)(std::string_view path, std::string* text);

  // The entry of the name: held, loaded from its definition, else the
  // default entry (null when none).
  UiDefinitionEntry* GetEntry(std::string_view name);
  UiDefinitionEntry* FindByName(std::string_view name) const;
  UiDefinitionEntry* FindById(uint32_t id) const;
  // The definition of the name (cached); false when none was found.
  bool LoadDefinition(std::string_view name, UiDefinitionRef* out);
  // The file a name resolves to (below the folder); empty when refused.
  static EngineString ResolveFileName(std::string_view name);
  bool RemoveEntry(UiDefinitionEntry* entry);
  // Reads an existing entry again from the given definition (node-tree
  // form) or, without one, from its definition document; false when the
  // entry or a definition of a known type is missing.
  bool ReloadEntry(std::string_view name, const DocumentTable* definition);
  // The default entry, read from its definition first while it is not
  // loaded.
  UiDefinitionEntry* GetDefault();
  // From the last entry to the first: entries used by nobody else go.
  bool PurgeUnused();
  // Every entry and both caches go; the default entry stays.
  void Clear();
  std::vector<UiDefinitionEntry*> GetEntries() const;
  void SetDefaultEntry(UiDefinitionEntry* entry) { defaultEntry_ = entry; }

  void SetReader(Reader reader) { reader_ = reader; }
  // Makes a UI object by class name; when one is set, the member-document
  // reader of UI objects takes what it makes in place of the named type's
  // default object. None by default.
  using ObjectCreator = CountedRef (*)(std::string_view className);
  void SetObjectCreator(ObjectCreator creator) { creator_ = creator; }
  ObjectCreator GetObjectCreator() const { return creator_; }
  // The setting resources.descriptionsAsValues (default false), the one
  // switch of every definition reader (the class descriptors' too): member
  // documents instead of node-tree documents.
  static bool UseMemberDocuments();
  static void SetUseMemberDocuments(bool value);
  int32_t DocumentReads() const { return reads_; }

 private:
  template <class T>
  struct Cached {
    EngineString name;
    bool found;
    T value;
  };
  bool Read(std::string_view path, std::string* text);
  // A new record of the definition's type, read from it; null without one.
  RecordDescriptor* RecordFrom(const UiDefinitionRef& definition) const;

  std::vector<Cached<DocumentTable>> nodeDefinitions_;
  std::vector<Cached<MemberDocument>> memberDefinitions_;
  UiDefinitionEntry* defaultEntry_ = nullptr;
  Reader reader_ = nullptr;
  ObjectCreator creator_ = nullptr;
  int32_t reads_ = 0;
};

// The module's registry, over the entries of GetUiClassDesc.
UiDefinitionRegistry* GetUiDefinitions();

}  // namespace engine
