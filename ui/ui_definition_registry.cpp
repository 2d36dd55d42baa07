/*
 * Turns a definition's name into an entry of the UI class descriptor, with a record built from a
 * document. GetEntry drives the path: look the name up, else resolve it to a file, read and parse
 * that, build a record of the type the document names and add the entry; when a step fails, the
 * default entry is the answer. The entries live in the descriptor from GetUiClassDesc, while the
 * registry object keeps the parsed documents, the reader and the default entry's pointer. Code
 * that removes entries therefore has to look after that pointer too.
 */
#include "ui/ui_definition_registry.h"

#include <algorithm>

#include "core/globals/registry_variables.h"
#include "core/objects/object_types.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

namespace {

constexpr LogSite RefusedNameSite(4, "ui", "the UI definition name '{}' is not a path inside the definitions' folder");
constexpr LogSite PurgedSite(3, "ui", "removing the unused UI definition '{}'");

// Gives the first item whose name is not less than the wanted one: either the match or the place
// to insert it. Callers must compare the name themselves, and the list must stay sorted by name.
template <class T>
auto LowerBound(std::vector<T>& list, std::string_view name) {
  return std::lower_bound(list.begin(), list.end(), name,
                          [](const T& item, std::string_view key) { return item.name.View() < key; });
}

}  // namespace

UiDefinitionEntry::UiDefinitionEntry(std::string_view name, RecordDescriptor* record)
    : ClassEntry(name), record_(record) {
  // The record is already there when the entry is made, so GetDefault reads an entry again only if
  // something has cleared this flag since.
  loaded = true;
}
UiDefinitionEntry::~UiDefinitionEntry() { CountedObject::Release(record_); }

void UiDefinitionEntry::ReplaceRecord(RecordDescriptor* record) {
  // The new record is in place before the old one is released, so the entry never points at a
  // record it has given up.
  RecordDescriptor* old = record_;
  record_ = record;
  CountedObject::Release(old);
}

bool UiDefinitionRegistry::UseMemberDocuments() { return RegistryResourcesDescriptionsAsValues->Value(); }
void UiDefinitionRegistry::SetUseMemberDocuments(bool value) { RegistryResourcesDescriptionsAsValues->SetValue(value); }

EngineString UiDefinitionRegistry::ResolveFileName(std::string_view name) {
  EngineString out;
  if (!IsContainedPath(name)) return out;
  out.Assign(UiDefinitionTexts::FolderPrefix);
  out.Append(name);
  // "hud/map" becomes "data/ui/definitions/screens/hud/map.ui.def", while "hud/map.def" only gets
  // the folder in front.
  if (name.find('.') == std::string_view::npos) {
    out.Append(UiDefinitionTexts::UiSuffix);
    out.Append(UiDefinitionTexts::DefinitionSuffix);
  }
  return out;
}

bool UiDefinitionRegistry::Read(std::string_view path, std::string* text) {
  // Counts attempts, failed ones and those of a custom reader included; names answered from a
  // cache do not get here.
  ++reads_;
  if (reader_ != nullptr) return reader_(path, text);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  text->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

bool UiDefinitionRegistry::LoadDefinition(std::string_view name, UiDefinitionRef* out) {
  out->fileName = ResolveFileName(name);
  if (out->fileName.Empty()) {
    RefusedNameSite.Log({name});
    return false;
  }
  if (UseMemberDocuments()) {
    // Each form has its own cache, so a name already loaded in one form is read once more after
    // the setting changes.
    auto at = LowerBound(memberDefinitions_, name);
    if (at == memberDefinitions_.end() || at->name.View() != name) {
      std::string text;
      MemberDocument root;
      bool found = Read(out->fileName.View(), &text) && MemberDocument::ParseView(text, root);
      const MemberDocument* definition = found ? MemberDocument::GetMember(&root, UiDefinitionTexts::RootKey) : nullptr;
      found = definition != nullptr && MemberDocument::GetType(definition) != MemberType::Null;
      // Inserting at the lower bound keeps the list sorted. The insertion invalidates the old
      // iterator, so the returned one takes its place for the lines below.
      at = memberDefinitions_.insert(
          at, Cached<MemberDocument>{EngineString(name), found, found ? *definition : MemberDocument()});
    }
    out->member = at->value;
    return at->found;
  }
  auto at = LowerBound(nodeDefinitions_, name);
  if (at == nodeDefinitions_.end() || at->name.View() != name) {
    std::string text;
    DocumentNode root;
    DocumentTextError error;
    bool found = Read(out->fileName.View(), &text) && ParseDocumentText(text, root, error);
    DocumentTable definition;
    if (found) {
      const DocumentNode child = root.GetTable().GetChild(UiDefinitionTexts::RootKey);
      const DocumentTable view = child.GetTable();
      // A root key holding a single value counts as no definition, since only a table can carry
      // the type key and the fields.
      found = !view.IsNull() && !view.IsScalar();
      if (found) definition = view;
    }
    at = nodeDefinitions_.insert(at, Cached<DocumentTable>{EngineString(name), found, definition});
  }
  out->view = at->value;
  return at->found;
}

UiDefinitionEntry* UiDefinitionRegistry::FindByName(std::string_view name) const {
  TypeRecordRegistry* types = GetUiClassDesc();
  // Two-part names belong to another class: the descriptor resolves them.
  if (name.find(TwoPartSeparator) != std::string_view::npos) {
    return dynamic_cast<UiDefinitionEntry*>(types->FindByName(name));
  }
  // An entry's key is the NameHash of its name: the key index is a search
  // over plain words. Two names of one key fall back to the name index.
  ClassEntry* keyed = types->FindByKey(NameHash(name));
  if (keyed != nullptr && keyed->Name().View() == name) return dynamic_cast<UiDefinitionEntry*>(keyed);
  // The name index sits beside the entries in the same order.
  const EngineArray& names = types->EntryNames();
  const EngineString* first = static_cast<const EngineString*>(names.items);
  const EngineString* last = first + names.count;
  const EngineString* at = std::lower_bound(
      first, last, name, [](const EngineString& item, std::string_view key) { return item.View() < key; });
  if (at == last || at->View() != name) return nullptr;
  // The position in the name list serves as the entry index, which holds only while both keep one
  // order. With the names a, c and f, looking for c gives 1.
  return dynamic_cast<UiDefinitionEntry*>(types->EntryAt(static_cast<int32_t>(at - first)));
}

UiDefinitionEntry* UiDefinitionRegistry::FindById(uint32_t id) const {
  return dynamic_cast<UiDefinitionEntry*>(GetUiClassDesc()->FindByKey(id));
}

// Must run under the same setting as the LoadDefinition call that filled the reference, because
// that call fills just one of the two forms.
RecordDescriptor* UiDefinitionRegistry::RecordFrom(const UiDefinitionRef& definition) const {
  TypeRecordRegistry* types = GetUiClassDesc();
  if (UseMemberDocuments()) {
    const MemberDocument* type = MemberDocument::GetMember(&definition.member, UiDefinitionTexts::TypeKey);
    return CreateRecordFromMember(types->FindType(MemberDocument::GetStringView(type)), &definition.member, nullptr);
  }
  const EngineString type = definition.view.GetString(UiDefinitionTexts::TypeKey);
  return CreateRecordFromNode(types->FindType(type.View()), definition.view.ToNode(), nullptr);
}

UiDefinitionEntry* UiDefinitionRegistry::GetEntry(std::string_view name) {
  if (UiDefinitionEntry* found = FindByName(name)) return found;
  UiDefinitionRef definition;
  if (LoadDefinition(name, &definition)) {
    if (RecordDescriptor* record = RecordFrom(definition)) {
      auto* entry = new UiDefinitionEntry(name, record);
      if (GetUiClassDesc()->AddEntry(entry)) return entry;
    }
  }
  // A name whose document failed to load gets no entry, so the next call comes this way again, but
  // the cached failure spares it another read.
  return GetDefault();
}

bool UiDefinitionRegistry::ReloadEntry(std::string_view name, const DocumentTable* given) {
  UiDefinitionEntry* entry = FindByName(name);
  if (entry == nullptr) return false;
  UiDefinitionRef definition;
  RecordDescriptor* record = nullptr;
  if (given != nullptr) {
    const EngineString type = given->GetString(UiDefinitionTexts::TypeKey);
    record = CreateRecordFromNode(GetUiClassDesc()->FindType(type.View()), given->ToNode(), nullptr);
  } else if (LoadDefinition(name, &definition)) {
    record = RecordFrom(definition);
  }
  // Up to here the entry is untouched, so a failed reload leaves its old record in use. On success
  // only the record is swapped, and pointers to the entry stay good.
  if (record == nullptr) return false;
  entry->ReplaceRecord(record);
  entry->loaded = true;
  return true;
}

UiDefinitionEntry* UiDefinitionRegistry::GetDefault() {
  if (defaultEntry_ != nullptr && !defaultEntry_->loaded) {
    ReloadEntry(defaultEntry_->Name().View(), nullptr);
    // Set even when the reload failed, so a missing document is not tried again on every call; the
    // entry then keeps the record it had.
    defaultEntry_->loaded = true;
  }
  return defaultEntry_;
}

bool UiDefinitionRegistry::RemoveEntry(UiDefinitionEntry* entry) {
  // Forgotten before the entry goes, so GetDefault cannot hand out a removed entry.
  if (entry == defaultEntry_) defaultEntry_ = nullptr;
  return entry != nullptr && GetUiClassDesc()->RemoveEntry(entry, -1);
}

bool UiDefinitionRegistry::PurgeUnused() {
  TypeRecordRegistry* types = GetUiClassDesc();
  // Counting down keeps the remaining indexes right: removing entry 2 of 5 moves entries 3 and 4
  // down, and both were already looked at. Counting up would skip one.
  for (int32_t i = types->EntryCount() - 1; i >= 0; --i) {
    auto* entry = dynamic_cast<UiDefinitionEntry*>(types->EntryAt(i));
    if (entry == nullptr || entry->useCount != 1) continue;
    // Logged before the removal, because the name belongs to the entry.
    PurgedSite.Log({entry->Name().View()});
    if (entry == defaultEntry_) defaultEntry_ = nullptr;
    types->RemoveEntry(entry, i);
  }
  return true;
}

std::vector<UiDefinitionEntry*> UiDefinitionRegistry::GetEntries() const {
  std::vector<UiDefinitionEntry*> out;
  TypeRecordRegistry* types = GetUiClassDesc();
  for (int32_t i = 0; i < types->EntryCount(); ++i) {
    if (auto* entry = dynamic_cast<UiDefinitionEntry*>(types->EntryAt(i))) out.push_back(entry);
  }
  return out;
}

void UiDefinitionRegistry::Clear() {
  // GetEntries returns a list of its own, so removing entries from the descriptor does not disturb
  // this loop.
  for (UiDefinitionEntry* entry : GetEntries()) {
    if (entry != defaultEntry_) GetUiClassDesc()->RemoveEntry(entry, -1);
  }
  // With the caches empty, failed names get a new chance too: the next load reads the file again.
  nodeDefinitions_.clear();
  memberDefinitions_.clear();
}

UiDefinitionRegistry* GetUiDefinitions() {
  // Made on the first call, so it does not depend on the order in which global objects are
  // initialised.
  static UiDefinitionRegistry registry;
  return &registry;
}

}  // namespace engine
