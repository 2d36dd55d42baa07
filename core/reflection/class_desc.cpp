/*
 * Keeps named entries for each class descriptor and makes missing ones on demand from definition
 * files. Every ClassDesc owns its entries, sorted by name, with a parallel array of names and an
 * index by key hash; the three must change together. GetOrCreate leads through the listed entries,
 * the pending ones and the definition loaders to the default entry. Definitions come as member
 * documents or document nodes, each with its own cache. A mutex guards the global list of
 * descriptors, while entries and caches are used without a lock. ModuleClassDesc adds sorted
 * property records for part types.
 */
#include "core/reflection/class_desc.h"

#include <new>
#include <vector>

#include "core/globals/registry_variables.h"
#include "engine/atomics.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/memory.h"
#include "engine/paths.h"
#include "engine/sync.h"

namespace engine {

namespace {

// The arrays carry no element type, so each insert, removal, reserve or free must be given the
// word that fits the array's elements. A KeyedEntry takes 16 bytes: a 4-byte key, padding and an
// 8-byte pointer.
constexpr uint32_t PointerWord = MakeElementWord(8, 8);  // 0x8000008
constexpr uint32_t KeyedWord = MakeElementWord(16, 8);
constexpr uint32_t CachedWord = MakeElementWord(32, 8);
constexpr uint32_t NameWord = ElementWordOf<EngineString>();

// Byte-wise comparison of zero-terminated texts (unsigned bytes).
// (char_traits<char> compares as unsigned char.)
int CompareNames(std::string_view a, std::string_view b) { return a.compare(b); }

constexpr LogSite PurgedEntrySite(3, "reflection", "removing the marked entry '{}'");
constexpr LogSite ParentChainSite(5, "reflection", "the parents of '{}' nest too deeply; the default entry stands for it");
constexpr LogSite RefusedPathSite(4, "reflection", "the definition name '{}' is not a path inside the definitions' folder");

// A parent name can say "none" in two ways, by being empty or by being NoParentName.
bool HasParent(const EngineString& parentName) { return !parentName.Empty() && parentName.View() != NoParentName; }

// ----- global lists ---------------------------------------------------------

constinit Mutex g_listMutex;
std::vector<ClassDesc*>* g_classes = nullptr;  // guarded by g_listMutex

struct ListenerSlot {
  int32_t key;
  DefinitionListener listener;
};
std::vector<ListenerSlot>* g_listeners = nullptr;  // main thread
int32_t g_nextListenerKey = 1;
// Definitions now in progress. It is raised before an entry is made or updated and lowered before
// the listeners run.
int32_t g_definitionNesting = 0;

// False both when the file cannot be read and when its text does not parse; callers cannot tell
// the two apart.
bool DefaultDefinitionLoader(std::string_view path, MemberDocument& out) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return MemberDocument::ParseView(text, out);
}

DefinitionLoader g_loader = &DefaultDefinitionLoader;

bool DefaultDefinitionNodeLoader(std::string_view path, DocumentNode& out) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  DocumentTextError error;
  return ParseDocumentText(text, out, error);
}

DefinitionNodeLoader g_nodeLoader = &DefaultDefinitionNodeLoader;
constexpr uint32_t CachedNodeWord = MakeElementWord(32, 8);

}  // namespace

// The built-in loader is reported as null, and null selects it again, so a caller can restore the
// former state by passing the returned value back.
DefinitionLoader SetDefinitionLoader(DefinitionLoader loader) {
  DefinitionLoader previous = g_loader;
  g_loader = loader != nullptr ? loader : &DefaultDefinitionLoader;
  return previous == &DefaultDefinitionLoader ? nullptr : previous;
}

DefinitionNodeLoader SetDefinitionNodeLoader(DefinitionNodeLoader loader) {
  DefinitionNodeLoader previous = g_nodeLoader;
  g_nodeLoader = loader != nullptr ? loader : &DefaultDefinitionNodeLoader;
  return previous == &DefaultDefinitionNodeLoader ? nullptr : previous;
}

// Read anew at each load, so a change takes effect with the next definition. Nothing has to be
// converted, because the two formats are cached apart.
bool UseMemberDefinitions() { return RegistryResourcesDescriptionsAsValues->Value(); }
void SetUseMemberDefinitions(bool on) { RegistryResourcesDescriptionsAsValues->SetValue(on); }

int32_t AddDefinitionListener(DefinitionListener listener) {
  if (g_listeners == nullptr) g_listeners = new std::vector<ListenerSlot>();
  // Keys count up from 1 and a removed key is not handed out again, so a stale key cannot remove a
  // later listener.
  const int32_t key = g_nextListenerKey++;
  g_listeners->push_back(ListenerSlot{key, static_cast<DefinitionListener&&>(listener)});
  return key;
}

bool RemoveDefinitionListener(int32_t key) {
  if (g_listeners == nullptr) return false;
  for (auto it = g_listeners->begin(); it != g_listeners->end(); ++it) {
    if (it->key == key) {
      g_listeners->erase(it);
      return true;
    }
  }
  return false;
}

int32_t GetDefinitionNesting() { return g_definitionNesting; }

void BeginDefinition() { ++g_definitionNesting; }

// The listeners run at the end of nested definitions too, not just the outermost. Since the count
// is lowered first, a listener can call GetDefinitionNesting and take 0 to mean that no definition
// is still open.
void EndDefinition() {
  --g_definitionNesting;
  if (g_listeners == nullptr) return;
  // A copy: a listener may add or remove listeners.
  std::vector<ListenerSlot> listeners = *g_listeners;
  // A listener removed during this round by an earlier one is still called, because the copy holds
  // it; one added during the round waits for the next.
  for (ListenerSlot& slot : listeners) slot.listener();
}

// Names are compared exactly, and of two descriptors with one name the first listed is found. The
// lock ends with the call, so it does not keep the returned descriptor alive.
ClassDesc* FindClassDesc(std::string_view name) {
  MutexLock lock(g_listMutex);
  if (g_classes == nullptr) return nullptr;
  for (ClassDesc* desc : *g_classes) {
    if (desc->Name().View() == name) return desc;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// ClassEntry
// ---------------------------------------------------------------------------

ClassEntry::ClassEntry(std::string_view name) : name_(name), key_(NameHash(name)) {}

ClassEntry::~ClassEntry() = default;

void* ClassEntry::operator new(size_t size) {
  // A failed allocation leaves as an exception, unlike a failed array insert, which the methods
  // below report through their results. A plain new of an entry therefore never yields null.
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void ClassEntry::operator delete(void* block) noexcept { EngineFree(block); }

// The base entry reads nothing and accepts any document, so a class without content of its own
// still gets entries from definitions. A false from an override makes the CreateEntryFrom methods
// drop the new entry.
bool ClassEntry::UpdateFrom(const MemberDocument*, const MemberDocument*) { return true; }

bool ClassEntry::UpdateFromNode(const DocumentNode&) { return true; }

// Moves over content alone. Name, key, parent and owner stay with this entry, so its place in the
// indexes remains right after a reload.
void ClassEntry::TakeContentFrom(ClassEntry& other) {
  state = other.state;
  loaded = other.loaded;
}

// ---------------------------------------------------------------------------
// ClassDesc
// ---------------------------------------------------------------------------

void* ClassDesc::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void ClassDesc::operator delete(void* block) noexcept { EngineFree(block); }

ClassDesc::ClassDesc(std::string_view name, std::string_view folder, bool addToGlobalList, int32_t value)
    : name_(name), value_(value), folder_(folder) {
  // Only a listed descriptor can be found by FindClassDesc, and so be named by a definition's type
  // or by the first part of a two-part name.
  if (addToGlobalList) {
    MutexLock lock(g_listMutex);
    if (g_classes == nullptr) g_classes = new std::vector<ClassDesc*>();
    g_classes->push_back(this);
    listed_ = true;
  }
}

ClassDesc::~ClassDesc() {
  // Taken off the global list before its entries go, so that a lookup by name cannot hand out a
  // descriptor that is half destroyed.
  if (listed_) {
    MutexLock lock(g_listMutex);
    for (auto it = g_classes->begin(); it != g_classes->end(); ++it) {
      if (*it == this) {
        g_classes->erase(it);
        break;
      }
    }
  }
  Clear();
  // Clear sets the counts of these three arrays to 0 but keeps their storage, which is released
  // here.
  entryNames_.Free(NameWord);
  documentCache_.Free(CachedWord);
  nodeCache_.Free(CachedNodeWord);
}

// Deletes listed and pending entries alike, so pointers to either end here. The cached definitions
// go as well, failed loads among them, and the next request reads the files again. The descriptor
// can be filled anew afterwards.
void ClassDesc::Clear() {
  entriesByKey_.Free(KeyedWord);
  for (int32_t i = 0; i < entries_.count; ++i) delete ArrayAt<ClassEntry*>(entries_, i);
  entries_.Free(PointerWord);
  // The names' storage is kept for the entries to come.
  for (int32_t i = 0; i < entryNames_.count; ++i) ArrayAt<EngineString>(entryNames_, i).~EngineString();
  entryNames_.count = 0;
  for (int32_t i = 0; i < pending_.count; ++i) delete ArrayAt<ClassEntry*>(pending_, i);
  pending_.Free(PointerWord);
  // The default entry was one of the entries (it is not owned apart).
  defaultEntry_ = nullptr;
  for (int32_t i = 0; i < documentCache_.count; ++i) {
    CachedDocument& cached = ArrayAt<CachedDocument>(documentCache_, i);
    cached.name.~EngineString();
    // Null for a remembered failed load, where delete does nothing.
    delete cached.document;
  }
  documentCache_.count = 0;
  for (int32_t i = 0; i < nodeCache_.count; ++i) {
    CachedNode& cached = ArrayAt<CachedNode>(nodeCache_, i);
    cached.name.~EngineString();
    delete cached.node;
  }
  nodeCache_.count = 0;
}

ClassEntry* ClassDesc::EntryAt(int32_t index) const {
  return index >= 0 && index < entries_.count ? ArrayAt<ClassEntry*>(entries_, index) : nullptr;
}

// Gives the first position whose name is not less than the one sought, which is both where a match
// begins and where a new name belongs. With entries a, c, c the name b gives 1, c gives 1 and d
// gives 3, the count, so callers check the range before they read.
int32_t ClassDesc::LowerBoundByName(std::string_view name) const {
  int32_t low = 0;
  int32_t high = entries_.count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (CompareNames(ArrayAt<ClassEntry*>(entries_, mid)->Name().View(), name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// The same search over the key index, which holds at most one element per key.
int32_t ClassDesc::LowerBoundByKey(uint32_t key) const {
  int32_t low = 0;
  int32_t high = entriesByKey_.count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (ArrayAt<KeyedEntry>(entriesByKey_, mid).key < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// In a two-part name the text before the first separator picks a class descriptor and the rest is
// looked up there, not in this one. Otherwise the first of several entries with the name is
// returned.
ClassEntry* ClassDesc::FindByName(std::string_view name) const {
  const size_t separator = name.find(TwoPartSeparator);
  if (separator != std::string_view::npos) {
    ClassDesc* owner = FindClassDesc(name.substr(0, separator));
    return owner != nullptr ? owner->FindByName(name.substr(separator + 2)) : nullptr;
  }
  const int32_t index = LowerBoundByName(name);
  if (index < entries_.count) {
    ClassEntry* entry = ArrayAt<ClassEntry*>(entries_, index);
    if (entry->Name().View() == name) return entry;
  }
  return nullptr;
}

ClassEntry* ClassDesc::FindByKey(uint32_t key) const {
  const int32_t index = LowerBoundByKey(key);
  if (index < entriesByKey_.count && ArrayAt<KeyedEntry>(entriesByKey_, index).key == key) {
    return ArrayAt<KeyedEntry>(entriesByKey_, index).entry;
  }
  return nullptr;
}

// The first entry with a key keeps the place: a later one with the same key, through an equal name
// or an equal hash, is left out and the result is still true. False means that the array could not
// grow.
bool ClassDesc::InsertKey(uint32_t key, ClassEntry* entry) {
  const int32_t index = LowerBoundByKey(key);
  if (index < entriesByKey_.count && ArrayAt<KeyedEntry>(entriesByKey_, index).key == key) return true;
  const KeyedEntry keyed{key, entry};
  return entriesByKey_.InsertAt(index, 1, &keyed, KeyedWord) != nullptr;
}

// Reads the key from the entry, so it must run before the entry is deleted. An entry that was
// never the one indexed under its key changes nothing here.
void ClassDesc::RemoveKey(const ClassEntry* entry) {
  const int32_t index = LowerBoundByKey(entry->Key());
  if (index < entriesByKey_.count && ArrayAt<KeyedEntry>(entriesByKey_, index).entry == entry) {
    entriesByKey_.RemoveAt(index, 1, KeyedWord);
    // Another entry with the same key takes the place in the index.
    for (int32_t i = 0; i < entries_.count; ++i) {
      // Needed because InsertKey left such entries out; without this search they would be listed
      // but no longer found by key.
      ClassEntry* other = ArrayAt<ClassEntry*>(entries_, i);
      if (other != entry && other->Key() == entry->Key()) {
        InsertKey(other->Key(), other);
        break;
      }
    }
  }
}

void ClassDesc::DeleteEntry(ClassEntry* entry) {
  // The default entry is also an ordinary entry, so the pointer is dropped before it can dangle.
  if (entry == defaultEntry_) defaultEntry_ = nullptr;
  delete entry;
}

// Takes ownership of the entry whatever the result: after a false for a non-null entry it is
// already deleted and must not be touched. Adding a listed entry again changes nothing. With
// unique names an equal name replaces and deletes the old entry, so pointers to that one become
// invalid; otherwise both stay listed.
bool ClassDesc::AddEntry(ClassEntry* entry) {
  if (entry == nullptr) return false;
  const std::string_view name = entry->Name().View();
  int32_t index = LowerBoundByName(name);
  for (int32_t i = index; i < entries_.count && ArrayAt<ClassEntry*>(entries_, i)->Name().View() == name; ++i) {
    if (ArrayAt<ClassEntry*>(entries_, i) == entry) return true;  // added already
  }
  if (KeepsUniqueNames() && index < entries_.count) {
    ClassEntry* existing = ArrayAt<ClassEntry*>(entries_, index);
    if (existing->Name().View() == name) {
      // Replace in place; the names index keeps its text.
      ArrayAt<ClassEntry*>(entries_, index) = entry;
      // The new entry already stands in the list, so this can pick it as the successor for the
      // key. The InsertKey that follows then finds the key taken and changes nothing.
      RemoveKey(existing);
      InsertKey(entry->Key(), entry);
      DeleteEntry(existing);
      return true;
    }
  }
  // After entries of the same name.
  while (index < entries_.count && ArrayAt<ClassEntry*>(entries_, index)->Name().View() == name) ++index;
  // Behind its namesakes, so FindByName goes on returning the one added first.
  if (entries_.InsertAt(index, 1, &entry, PointerWord) == nullptr) {
    delete entry;
    return false;
  }
  void* nameSlot = entryNames_.InsertAt(index, 1, nullptr, NameWord);
  if (nameSlot == nullptr || !InsertKey(entry->Key(), entry)) {
    if (nameSlot != nullptr) {
      static_cast<EngineString*>(nameSlot)->~EngineString();
      entryNames_.RemoveAt(index, 1, NameWord);
    }
    entries_.RemoveAt(index, 1, PointerWord);
    delete entry;
    return false;
  }
  new (nameSlot) EngineString(name);
  return true;
}

// The index is a hint. When it does not lead to this very entry, the entry is searched among those
// of its name by address, since several may share the name. A true result means the entry has been
// deleted.
bool ClassDesc::RemoveEntry(ClassEntry* entry, int32_t index) {
  if (entry == nullptr) return false;
  if (index < 0 || index >= entries_.count || ArrayAt<ClassEntry*>(entries_, index) != entry) {
    index = -1;
    const std::string_view name = entry->Name().View();
    for (int32_t i = LowerBoundByName(name); i < entries_.count; ++i) {
      ClassEntry* candidate = ArrayAt<ClassEntry*>(entries_, i);
      if (candidate->Name().View() != name) break;
      if (candidate == entry) {
        index = i;
        break;
      }
    }
    if (index < 0) return false;
  }
  ArrayAt<EngineString>(entryNames_, index).~EngineString();
  entryNames_.RemoveAt(index, 1, NameWord);
  entries_.RemoveAt(index, 1, PointerWord);
  // Comes after the entry has left entries_ and before its deletion, as RemoveKey still reads its
  // key.
  RemoveKey(entry);
  DeleteEntry(entry);
  return true;
}

// Makes the names and the key index again from entries_, which must already be sorted by name. The
// storage of both is used again.
bool ClassDesc::RebuildIndexes() {
  for (int32_t i = 0; i < entryNames_.count; ++i) ArrayAt<EngineString>(entryNames_, i).~EngineString();
  entryNames_.count = 0;
  entriesByKey_.count = 0;
  // All the space is taken at once because the loop constructs names directly in the storage, past
  // the current count.
  if (!entryNames_.Reserve(entries_.count, NameWord)) return false;
  for (int32_t i = 0; i < entries_.count; ++i) {
    ClassEntry* entry = ArrayAt<ClassEntry*>(entries_, i);
    new (ArrayItems<EngineString>(entryNames_) + i) EngineString(entry->Name());
    // Raised name by name, so that an early return leaves only constructed strings inside the
    // count.
    entryNames_.count = i + 1;
    if (!InsertKey(entry->Key(), entry)) return false;
  }
  return true;
}

// Replaces the whole list and takes ownership of the entries passed in. The pointers are copied
// first, so a failed copy leaves the old list as it was. The caller's array is only read.
bool ClassDesc::SetEntries(const EngineArray& entries) {
  EngineArray copy;
  if (!copy.ConstructFrom(entries.count, PointerWord, entries.items)) return false;
  // Stable insertion sort by name: entries of one name keep their order.
  auto** items = ArrayItems<ClassEntry*>(copy);
  for (int32_t i = 1; i < copy.count; ++i) {
    ClassEntry* moving = items[i];
    int32_t j = i;
    // The strict comparison stops at an equal name and so keeps the order: b1, a, b2 becomes a,
    // b1, b2, and b2 does not pass b1.
    while (j > 0 && CompareNames(items[j - 1]->Name().View(), moving->Name().View()) > 0) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = moving;
  }
  // Entries held before and not kept are deleted.
  for (int32_t i = 0; i < entries_.count; ++i) {
    ClassEntry* old = ArrayAt<ClassEntry*>(entries_, i);
    bool kept = false;
    // Compared by address, so an entry that is in both lists survives, while an old one is deleted
    // even if a new entry has its name.
    for (int32_t k = 0; k < copy.count && !kept; ++k) kept = items[k] == old;
    if (!kept) DeleteEntry(old);
  }
  entries_.Free(PointerWord);
  entries_ = copy;
  // The key index still points at the deleted entries until this call empties it.
  return RebuildIndexes();
}

// Copies the pointers only; the entries still belong to this descriptor and may go with the next
// change.
bool ClassDesc::ListEntries(EngineArray& out) const { return out.AssignFrom(entries_, PointerWord); }

// The base makes nothing, which sends GetOrCreate on to the definitions.
ClassEntry* ClassDesc::CreateEntryByName(std::string_view) { return nullptr; }

ClassEntry* ClassDesc::CreateEntry(std::string_view name) { return new ClassEntry(name); }

// The new entry is in no index yet and belongs to the caller until AddEntry takes it. One that
// refuses its document is deleted, and null is returned.
ClassEntry* ClassDesc::CreateEntryFromDocument(std::string_view name, const MemberDocument* document) {
  ClassEntry* entry = CreateEntry(name);
  if (entry == nullptr) return nullptr;
  if (!entry->UpdateFrom(document, nullptr)) {
    delete entry;
    return nullptr;
  }
  entry->loaded = true;
  return entry;
}

ClassEntry* ClassDesc::CreateEntryFromNode(std::string_view name, const DocumentNode& node) {
  ClassEntry* entry = CreateEntry(name);
  if (entry == nullptr) return nullptr;
  if (!entry->UpdateFromNode(node)) {
    delete entry;
    return nullptr;
  }
  entry->loaded = true;
  return entry;
}

// True says that the definition was found and handed to the entry. The entry is changed in place,
// so pointers to it stay valid.
bool ClassDesc::UpdateFromDefinition(std::string_view name, ClassEntry& entry) {
  if (UseMemberDefinitions()) {
    MemberDocument document;
    if (!LoadQualifiedDocument(name, document)) return false;
    entry.UpdateFrom(&document, nullptr);
  } else {
    DocumentNode node;
    if (!LoadDefinitionNode(name, node)) return false;
    entry.UpdateFromNode(node);
  }
  return true;
}

// The definition itself names its class, so the entry may be made by another descriptor than this
// one. It is not listed here; GetOrCreate adds it to the descriptor that was asked. A type that no
// listed descriptor bears gives null.
ClassEntry* ClassDesc::CreateFromDefinition(std::string_view name) {
  if (UseMemberDefinitions()) {
    MemberDocument document;
    if (!LoadQualifiedDocument(name, document)) return nullptr;
    const std::string_view typeName =
        MemberDocument::GetStringView(MemberDocument::GetMember(&document, DefinitionTypeMember));
    ClassDesc* cls = FindClassDesc(typeName);
    return cls != nullptr ? cls->CreateEntryFromDocument(name, &document) : nullptr;
  }
  DocumentNode node;
  if (!LoadDefinitionNode(name, node)) return nullptr;
  const EngineString typeName = node.GetTable().GetString(DefinitionTypeMember);
  ClassDesc* cls = FindClassDesc(typeName.View());
  return cls != nullptr ? cls->CreateEntryFromNode(name, node) : nullptr;
}

// Tries the listed entries, the pending ones, CreateEntryByName and the definitions in this order,
// and falls back to the default entry. Null means that a made entry could not be listed or that
// there is no default entry. A caller that needs the entry of exactly this name has to compare
// names, because the default one comes back under its own.
ClassEntry* ClassDesc::GetOrCreate(std::string_view name) {
  if (ClassEntry* found = FindByName(name)) return found;
  if (ClassEntry* resolved = ResolvePending(name, true)) return resolved;
  if (ClassEntry* made = CreateEntryByName(name)) {
    return AddEntry(made) ? made : nullptr;
  }
  // An entry made from its document is a definition: the listeners hear of
  // it once it is listed (and of nothing when no document made one).
  ++g_definitionNesting;
  if (ClassEntry* made = CreateFromDefinition(name)) {
    const bool added = AddEntry(made);
    EndDefinition();
    return added ? made : nullptr;
  }
  --g_definitionNesting;
  // The default entry stands for every name nothing else gives, not only
  // the first one asked for; it takes its own document on first use.
  if (defaultEntry_ != nullptr && !defaultEntry_->loaded) {
    UpdateFromDefinition(defaultEntry_->Name().View(), *defaultEntry_);
    // Set even when no definition was found, so that the load is not repeated for each unknown
    // name.
    defaultEntry_->loaded = true;
  }
  return defaultEntry_;
}

// Updates an entry that exists and makes one otherwise, so pointers held to an existing entry stay
// valid. The owner is set on a new entry only. Every path reaches EndDefinition, so the listeners
// are called even when nothing could be made.
ClassEntry* ClassDesc::DefineEntry(std::string_view name, void* owner, const MemberDocument* first,
                                   const MemberDocument* second) {
  BeginDefinition();
  ClassEntry* entry = FindByName(name);
  // A pending entry first takes its own definition and parent; the given documents are then
  // applied on top.
  if (entry == nullptr) entry = ResolvePending(name, true);
  if (entry != nullptr) {
    entry->UpdateFrom(first, second);
  } else {
    entry = CreateEntry(name);
    if (entry != nullptr) {
      entry->owner = owner;
      if (AddEntry(entry)) {
        // By now the owner is set and the entry can be found by name, but none of the given
        // content has been read.
        entry->Initialize();
        entry->UpdateFrom(first, second);
      } else {
        entry = nullptr;
      }
    }
  }
  EndDefinition();
  return entry;
}

ClassEntry* ClassDesc::DefineEntryUnder(std::string_view name, std::string_view parentName,
                                        const MemberDocument* document) {
  // May itself load a definition, or give the default entry when the parent's name is unknown. The
  // parent is passed on as the owner, so an entry that already exists keeps the owner it has.
  ClassEntry* parent = GetOrCreate(parentName);
  if (parent == nullptr) return nullptr;
  return DefineEntry(name, parent, document, nullptr);
}

// Builds a fresh entry on the side and takes over its content. The listed entry keeps its address,
// and when loading or creation fails it is unchanged.
bool ClassDesc::ReloadEntry(std::string_view name, const MemberDocument* document) {
  ClassEntry* existing = FindByName(name);
  if (existing == nullptr) return false;
  MemberDocument loaded;
  ClassEntry* fresh = nullptr;
  // The setting matters only when no document is given; a given one is always read as a member
  // document.
  if (document == nullptr && !UseMemberDefinitions()) {
    DocumentNode node;
    if (!LoadDefinitionNode(name, node)) return false;
    fresh = CreateEntryFromNode(name, node);
  } else {
    if (document == nullptr) {
      if (!LoadDefinitionDocument(name, loaded)) return false;
      document = &loaded;
    }
    fresh = CreateEntryFromDocument(name, document);
  }
  if (fresh == nullptr) return false;
  existing->TakeContentFrom(*fresh);
  delete fresh;
  return true;
}

// Makes the content anew, from the definition or as an empty entry, while the entry object and its
// address stay. With several entries of the name the first is taken.
bool ClassDesc::RecreateEntry(std::string_view name, bool fromDocument) {
  const int32_t index = LowerBoundByName(name);
  if (index >= entries_.count || ArrayAt<ClassEntry*>(entries_, index)->Name().View() != name) return false;
  ClassEntry* entry = ArrayAt<ClassEntry*>(entries_, index);
  // Out of every index while its content is made again.
  ArrayAt<EngineString>(entryNames_, index).~EngineString();
  entryNames_.RemoveAt(index, 1, NameWord);
  entries_.RemoveAt(index, 1, PointerWord);
  // Only the indexes let go of the entry here. It is not deleted, so a default entry remains the
  // default.
  RemoveKey(entry);

  ClassEntry* fresh = nullptr;
  if (fromDocument && !UseMemberDefinitions()) {
    DocumentNode node;
    if (LoadDefinitionNode(name, node)) fresh = CreateEntryFromNode(name, node);
  } else if (fromDocument) {
    MemberDocument document;
    if (LoadDefinitionDocument(name, document)) fresh = CreateEntryFromDocument(name, &document);
  } else {
    fresh = CreateEntry(name);
  }
  if (fresh != nullptr) {
    entry->TakeContentFrom(*fresh);
    delete fresh;
  }
  // The result tells whether the entry is listed again. If no fresh entry could be made, it
  // returns with its old content. When listing fails, AddEntry has deleted it.
  return AddEntry(entry);
}

int32_t ClassDesc::PurgeMarkedEntries() {
  int32_t removed = 0;
  // Runs backwards because a removal shifts the later entries down. With entries 1 and 2 of four
  // marked, removing 2 moves only entry 3, which was already looked at.
  for (int32_t i = entries_.count - 1; i >= 0; --i) {
    ClassEntry* entry = ArrayAt<ClassEntry*>(entries_, i);
    if (entry->state != 1) continue;
    // Logged before the removal, which deletes the entry together with its name.
    PurgedEntrySite.Log({entry->Name().View()});
    RemoveEntry(entry, i);
    ++removed;
  }
  return removed;
}

bool ClassDesc::LoadDefinitionDocument(std::string_view name, MemberDocument& out) {
  if (name.empty()) return false;
  // Comes before both cache and path, so a refused name is neither remembered nor given to the
  // loader.
  if (!IsContainedPath(name)) {
    RefusedPathSite.Log({name});
    return false;
  }
  // The cache, in name order.
  int32_t low = 0;
  int32_t high = documentCache_.count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (CompareNames(ArrayAt<CachedDocument>(documentCache_, mid).name.View(), name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // On a miss, low is also the place where the new cache element belongs. The loader must
  // therefore not load through this descriptor, as that could shift the positions.
  if (low < documentCache_.count && ArrayAt<CachedDocument>(documentCache_, low).name.View() == name) {
    const MemberDocument* cached = ArrayAt<CachedDocument>(documentCache_, low).document;
    if (cached == nullptr) return false;
    out = *cached;
    return true;
  }

  EngineString path;
  // Any dot makes the name a path of its own, used as it stands. A name without one, such as door,
  // becomes the folder, then door, then DefinitionExtension.
  if (name.find('.') != std::string_view::npos) {
    path.Assign(name);
  } else {
    path.Assign(folder_.View());
    path.Append(name);
    path.Append(DefinitionExtension);
  }
  MemberDocument loaded;
  const bool ok = g_loader(path.View(), loaded);
  // A failed load is cached too: the same name is not tried again.
  MemberDocument* kept = ok ? new (std::nothrow) MemberDocument(loaded) : nullptr;
  // A null document in the cache means a failed load. When the load worked but the copy could not
  // be allocated, nothing is stored, or the next request would take the good file for a bad one.
  if (!ok || kept != nullptr) {
    void* slot = documentCache_.InsertAt(low, 1, nullptr, CachedWord);
    if (slot != nullptr) {
      new (slot) CachedDocument{EngineString(name), kept};
    } else {
      // Without room in the cache the load still succeeds; it is just not remembered.
      delete kept;
    }
  }
  if (!ok) return false;
  out = static_cast<MemberDocument&&>(loaded);
  return true;
}

// Reads the document named before the separator and gives the member named after it. The whole
// document is cached under the first part, so its other members need no further file read.
bool ClassDesc::LoadQualifiedDocument(std::string_view name, MemberDocument& out) {
  const size_t separator = name.find(TwoPartSeparator);
  if (separator == std::string_view::npos) return LoadDefinitionDocument(name, out);
  MemberDocument whole;
  if (!LoadDefinitionDocument(name.substr(0, separator), whole)) return false;
  const MemberDocument* child = MemberDocument::GetMember(&whole, name.substr(separator + 2));
  const MemberType type = MemberDocument::GetType(child);
  // A member that is present but null counts as missing.
  if (child == nullptr || type == MemberType::Null) return false;
  out = *child;
  return true;
}

// The node counterpart, which handles two-part names itself. The part before the first separator
// holds no further one, so the call to itself goes one level deep and uses the cache for the whole
// file.
bool ClassDesc::LoadDefinitionNode(std::string_view name, DocumentNode& out) {
  const size_t separator = name.find(TwoPartSeparator);
  if (separator != std::string_view::npos) {
    DocumentNode whole;
    if (!LoadDefinitionNode(name.substr(0, separator), whole)) return false;
    const DocumentNode child = whole.GetTable().GetChild(name.substr(separator + 2));
    if (!IsTableNode(child)) return false;
    out = child;
    return true;
  }
  if (name.empty()) return false;
  if (!IsContainedPath(name)) {
    RefusedPathSite.Log({name});
    return false;
  }
  int32_t low = 0;
  int32_t high = nodeCache_.count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (CompareNames(ArrayAt<CachedNode>(nodeCache_, mid).name.View(), name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < nodeCache_.count && ArrayAt<CachedNode>(nodeCache_, low).name.View() == name) {
    const DocumentNode* cached = ArrayAt<CachedNode>(nodeCache_, low).node;
    if (cached == nullptr) return false;
    out = *cached;
    return true;
  }
  EngineString path;
  if (name.find('.') != std::string_view::npos) {
    path.Assign(name);
  } else {
    path.Assign(Folder().View());
    path.Append(name);
    path.Append(DefinitionExtension);
  }
  DocumentNode loaded;
  // A text that parses but has no table at its root counts as a failed load and is remembered as
  // one.
  const bool ok = g_nodeLoader(path.View(), loaded) && IsTableNode(loaded);
  // A failed load is cached too: the same name is not tried again.
  DocumentNode* kept = ok ? new (std::nothrow) DocumentNode(loaded) : nullptr;
  if (!ok || kept != nullptr) {
    void* slot = nodeCache_.InsertAt(low, 1, nullptr, CachedNodeWord);
    if (slot != nullptr) {
      new (slot) CachedNode{EngineString(name), kept};
    } else {
      delete kept;
    }
  }
  if (!ok) return false;
  out = static_cast<DocumentNode&&>(loaded);
  return true;
}

// Puts the folder before the name and adds nothing else: no extension is appended and a dot has no
// special meaning, so the caller gives the full file name.
bool ClassDesc::UncachedPath(std::string_view name, EngineString* path) const {
  if (name.empty()) return false;
  if (!IsContainedPath(name)) {
    RefusedPathSite.Log({name});
    return false;
  }
  *path = EngineString(folder_.View());
  path->Append(name);
  return true;
}

// Reads the file at each call and leaves the cache alone. The loader writes straight into out, so
// its content after a failure depends on the loader.
bool ClassDesc::LoadDocumentUncached(std::string_view name, MemberDocument& out) const {
  EngineString path;
  return UncachedPath(name, &path) && g_loader(path.View(), out);
}

bool ClassDesc::LoadNodeUncached(std::string_view name, DocumentNode& out) const {
  EngineString path;
  if (!UncachedPath(name, &path)) return false;
  DocumentNode loaded;
  // Loaded into a local node first, so out keeps its value when the file is missing or is no
  // table.
  if (!g_nodeLoader(path.View(), loaded) || !IsTableNode(loaded)) return false;
  out = static_cast<DocumentNode&&>(loaded);
  return true;
}

// Takes ownership as AddEntry does, but here the first entry of a name wins and a second is
// deleted. Listed entries are not looked at: while one has the same name, GetOrCreate finds it and
// the pending one stays where it is.
bool ClassDesc::AddPendingEntry(ClassEntry* entry) {
  if (entry == nullptr) return false;
  const std::string_view name = entry->Name().View();
  int32_t low = 0;
  int32_t high = pending_.count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (CompareNames(ArrayAt<ClassEntry*>(pending_, mid)->Name().View(), name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  const bool listed = low < pending_.count && ArrayAt<ClassEntry*>(pending_, low)->Name().View() == name;
  if (listed || pending_.InsertAt(low, 1, &entry, PointerWord) == nullptr) {
    delete entry;
    return false;
  }
  return true;
}

// Turns a pending entry into a listed one, its parent first. With reload the parent may come from
// any source of GetOrCreate and the entry reads its own definition; without it the parent is
// sought among listed and pending entries only, and no file is read. Null means that nothing of
// this name is pending or that listing failed.
ClassEntry* ClassDesc::ResolvePending(std::string_view name, bool reload) {
  int32_t index = -1;
  for (int32_t low = 0, high = pending_.count; low < high;) {
    const int32_t mid = low + (high - low) / 2;
    const int c = CompareNames(ArrayAt<ClassEntry*>(pending_, mid)->Name().View(), name);
    if (c == 0) {
      index = mid;
      break;
    }
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (index < 0) return nullptr;
  // At the limit the entry stays pending, and the result is the default entry, which may be null.
  if (resolveDepth_ >= MaxParentDepth) {
    ParentChainSite.Log({name});
    return defaultEntry_;
  }
  ClassEntry* entry = ArrayAt<ClassEntry*>(pending_, index);
  // Out of the list first, so that a parent naming this entry again finds
  // nothing pending instead of going round.
  pending_.RemoveAt(index, 1, PointerWord);
  // Counts the calls that are nested through parents. If A names B and B names C, all pending,
  // they enter at depths 0, 1 and 2, and are listed in the order C, B, A.
  ++resolveDepth_;
  ClassEntry* parent = nullptr;
  if (HasParent(entry->parentName)) {
    const std::string_view parentName = entry->parentName.View();
    if (reload) {
      parent = GetOrCreate(parentName);
    } else {
      parent = FindByName(parentName);
      if (parent == nullptr) parent = ResolvePending(parentName, false);
    }
  }
  --resolveDepth_;
  entry->parent = parent;
  // Without a definition the entry is still listed, with loaded left as it was.
  if (reload && UpdateFromDefinition(name, *entry)) entry->loaded = true;
  return AddEntry(entry) ? entry : nullptr;
}

// The entry bears the name of its class and is put in no list, so the caller owns it. A type
// member that is not a string, or names no listed descriptor, gives null.
ClassEntry* ClassDesc::CreateInstanceFromDocument(const MemberDocument* document) {
  const MemberDocument* type = MemberDocument::GetMember(document, DefinitionTypeMember);
  if (MemberDocument::GetType(type) != MemberType::String) return nullptr;
  ClassDesc* cls = FindClassDesc(MemberDocument::GetStringView(type));
  if (cls == nullptr) return nullptr;
  return cls->CreateEntryFromDocument(cls->Name().View(), document);
}

// ---------------------------------------------------------------------------
// ModuleClassDesc
// ---------------------------------------------------------------------------

ModuleClassDesc::ModuleClassDesc(std::string_view name, std::string_view folder) : ClassDesc(name, folder, true, 0) {}

// The properties belong to this class and go first; the base destructor then unlists the
// descriptor and deletes the entries.
ModuleClassDesc::~ModuleClassDesc() { ReleaseProperties(); }

void ModuleClassDesc::ReleaseProperties() {
  for (int32_t i = 0; i < properties_.count; ++i) delete ArrayAt<PropertyDesc*>(properties_, i);
  properties_.Free(PointerWord);
}

int32_t ModuleClassDesc::LowerBoundProperty(std::string_view name) const {
  int32_t low = 0;
  int32_t high = properties_.count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (CompareNames(ArrayAt<PropertyDesc*>(properties_, mid)->name.View(), name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

PropertyDesc* ModuleClassDesc::FindProperty(std::string_view name) const {
  const int32_t index = LowerBoundProperty(name);
  if (index < properties_.count) {
    PropertyDesc* property = ArrayAt<PropertyDesc*>(properties_, index);
    if (property->name.View() == name) return property;
  }
  return nullptr;
}

PropertyDesc* ModuleClassDesc::PropertyAt(int32_t index) const {
  return index >= 0 && index < properties_.count ? ArrayAt<PropertyDesc*>(properties_, index) : nullptr;
}

// Property names are unique. On false the property still belongs to the caller, unlike with
// AddEntry, which deletes what it cannot list.
bool ModuleClassDesc::InsertProperty(PropertyDesc* property) {
  if (property == nullptr) return false;
  const int32_t index = LowerBoundProperty(property->name.View());
  if (index < properties_.count && ArrayAt<PropertyDesc*>(properties_, index)->name == property->name) return false;
  return properties_.InsertAt(index, 1, &property, PointerWord) != nullptr;
}

namespace {

constinit int32_t g_moduleDescState = OnceNotStarted;
ModuleClassDesc* g_moduleDesc = nullptr;

}  // namespace

// Null when the memory for the descriptor could not be had. The release store pairs with the
// acquire load, so a thread that sees the pointer also sees the finished object. The constructor
// takes g_listMutex, so the first call must not be made while holding it.
ModuleClassDesc* GetModuleClassDesc() {
  RunOnce(&g_moduleDescState, [] {
    void* block = EngineAlloc(sizeof(ModuleClassDesc), alignof(ModuleClassDesc));
    if (block == nullptr) return;
    // The global placement form is named because ClassDesc has its own operator new, which a plain
    // new expression would look up first.
    ModuleClassDesc* desc = ::new (block) ModuleClassDesc(ModuleClassName, ModuleClassFolder);
    __atomic_store_n(&g_moduleDesc, desc, __ATOMIC_RELEASE);
  });
  return __atomic_load_n(&g_moduleDesc, __ATOMIC_ACQUIRE);
}

TypeRegistry* GetTypeRegistry() {
  ModuleClassDesc* desc = GetModuleClassDesc();
  if (desc != nullptr) return desc->Types();
  // Without the descriptor (no memory at its creation) keys still register.
  static TypeRegistry fallback;
  return &fallback;
}

// The property is not yet in any descriptor, and the caller owns it until InsertProperty succeeds.
PropertyDesc* NewComponentProperty(std::string_view name, std::string_view category, const ComponentTypeInfo& info) {
  auto* property = new (std::nothrow) PropertyDesc();
  if (property == nullptr) return nullptr;
  property->name.Assign(name);
  property->create = info.create;
  property->copy = info.copy;
  property->flags[0] = 1;
  property->category.Assign(category);
  property->flags[2] = 0;
  property->createComponent = info.createComponent;
  property->typeKey = info.typeKey;
  return property;
}

// A null descriptor stands for the module's. If the name is already registered, its first record
// is returned unchanged, and the new functions and category are ignored.
PropertyDesc* RegisterComponentType(ModuleClassDesc* desc, std::string_view name, std::string_view category,
                                    const ComponentTypeInfo& info) {
  if (desc == nullptr) desc = GetModuleClassDesc();
  if (desc == nullptr) return nullptr;
  PropertyDesc* result = desc->FindProperty(name);
  if (result == nullptr) {
    PropertyDesc* property = NewComponentProperty(name, category, info);
    if (property == nullptr) return nullptr;
    if (!desc->InsertProperty(property)) {
      delete property;
      return nullptr;
    }
    result = property;
  }
  // Also done for a name that was already registered. The parent is the module's key, so a key
  // that belongs under another parent must be registered before it is passed in.
  if (info.typeKey != nullptr && !info.typeKey->IsSet()) desc->Types()->Register(info.typeKey, GetModuleTypeKey());
  return result;
}

}  // namespace engine
