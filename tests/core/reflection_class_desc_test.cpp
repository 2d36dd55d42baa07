/*
 * Checks how class descriptors hold component properties and named entries. The first tests
 * register component types and fetch the shared descriptors from several threads. The later ones
 * drive a test descriptor whose entries count themselves, so that a wrong deletion or a leak shows
 * up as a wrong live count. Definition documents come from a map in memory through a replaced
 * loader, which also records the requested paths and so makes caching visible. The loader, the
 * definition switch and the counters are process-wide state, which the fixture sets before each
 * entry test and mostly puts back afterwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/reflection/class_desc.h"
#include "core/reflection/descriptor.h"
#include "core/reflection/object_type_registry.h"
#include "engine/hash.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

// ---------------------------------------------------------------------------
// Component types in the module class descriptor

DescriptorBase* CreateA() { return new DescriptorBase(); }
// Does the same as CreateA; only its address differs, which lets a test tell which registration
// was kept.
DescriptorBase* CreateB() { return new DescriptorBase(); }
bool CopyA(DescriptorBase* to, const DescriptorBase* from) { return DescriptorBase::CopyFrom(to, from); }
void* ComponentA(const DescriptorBase*) { return nullptr; }

// Reads by index rather than by lookup, so the result shows the stored order.
std::vector<std::string> PropertyNames(const ModuleClassDesc& desc) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < desc.PropertyCount(); ++i) names.emplace_back(desc.PropertyAt(i)->name.View());
  return names;
}

TEST(ModuleClassDescTest, PropertiesStayInByteOrderOfTheirNames) {
  ModuleClassDesc desc("TestModule.order", "test/");
  // Given out of order on purpose. "Mesh" is a prefix of "Mesh2" and must come first, and the name
  // starting with byte 0xC3 would sort before "A" if bytes were compared as signed.
  for (const char* name : {"Mesh", "audio", "Beam", "\xc3\x84rger", "Mesh2", "A"}) {
    ASSERT_NE(RegisterComponentType(&desc, name, "cat", {}), nullptr) << name;
  }
  // Unsigned bytes: upper case before lower case, bytes of 0x80 and above last.
  EXPECT_EQ(PropertyNames(desc), (std::vector<std::string>{"A", "Beam", "Mesh", "Mesh2", "audio", "\xc3\x84rger"}));
  EXPECT_EQ(desc.FindProperty("0"), nullptr);  // before every name
  EXPECT_EQ(desc.FindProperty("zz"), nullptr);
  EXPECT_EQ(desc.FindProperty("\xff"), nullptr);  // after every name
  EXPECT_EQ(desc.FindProperty("Mesh")->name, "Mesh");
}

TEST(ModuleClassDescTest, TheFirstRegistrationOfANameWins) {
  ModuleClassDesc desc("TestModule.first", "test/");
  TypeKey firstKey;
  TypeKey secondKey;
  // The descriptor keeps the address of the key passed in, not a copy, as the typeKey check
  // further down relies on.
  PropertyDesc* first =
      RegisterComponentType(&desc, "Proxy", "first category", {&CreateA, &CopyA, &ComponentA, &firstKey});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->create, &CreateA);
  EXPECT_EQ(first->copy, &CopyA);
  EXPECT_EQ(first->createComponent, &ComponentA);
  EXPECT_EQ(first->category, "first category");
  EXPECT_EQ(first->flags[0], 1);
  EXPECT_EQ(first->flags[2], 0);
  EXPECT_TRUE(firstKey.IsSet());

  // A repeated name returns the existing property and ignores the new functions and category, so
  // the null copy and component functions here don't wipe the ones already set.
  PropertyDesc* second = RegisterComponentType(&desc, "Proxy", "second category", {&CreateB, nullptr, nullptr, &secondKey});
  EXPECT_EQ(second, first);
  EXPECT_EQ(desc.PropertyCount(), 1);
  EXPECT_EQ(first->create, &CreateA);
  EXPECT_EQ(first->category, "first category");
  EXPECT_EQ(first->typeKey, &firstKey);
  // The later key is still registered, under the module type key.
  ASSERT_TRUE(secondKey.IsSet());
  EXPECT_TRUE(secondKey.HasTypeIndex(GetModuleTypeKey()->TypeIndex()));
}

TEST(ModuleClassDescTest, CreatedOnceForAllThreads) {
  std::vector<ModuleClassDesc*> seen(4, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector that is already full size, so no lock is
  // needed. The slots are read only after the joins.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = GetModuleClassDesc(); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (ModuleClassDesc* desc : seen) EXPECT_EQ(desc, seen[0]);
  EXPECT_EQ(seen[0]->Name(), ModuleClassName);
  EXPECT_EQ(FindClassDesc(ModuleClassName), seen[0]);
  // The type registry is reached through the module descriptor, so both getters must lead to the
  // same object.
  EXPECT_EQ(GetTypeRegistry(), seen[0]->Types());
}

// The object types' descriptor is made once the same way and joins the
// class list apart from the module descriptor.
TEST(ModuleClassDescTest, TheObjectTypesDescriptorIsCreatedOnceForAllThreads) {
  std::vector<ModuleClassDesc*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = GetNavClassDesc(); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (ModuleClassDesc* desc : seen) EXPECT_EQ(desc, seen[0]);
  EXPECT_NE(seen[0], GetModuleClassDesc());
  // Listing it leaves the module descriptor found under its own name (the
  // object types' name is also the object creation registry's, so which of
  // the two a lookup by that name finds depends on which came first).
  EXPECT_EQ(FindClassDesc(ModuleClassName), GetModuleClassDesc());
  EXPECT_NE(FindClassDesc(seen[0]->Name().View()), nullptr);
}

// ---------------------------------------------------------------------------
// Entries

int g_liveEntries = 0;

// An entry that counts its live instances, its updates and its initializations. The tag shows
// which source filled it: a constructor argument, one document or two.
class CountedEntry : public ClassEntry {
 public:
  explicit CountedEntry(std::string_view name, int tag = 0) : ClassEntry(name), tag(tag) { ++g_liveEntries; }
  ~CountedEntry() override { --g_liveEntries; }
  // The first document sets the tag and the second adds to it, so 4 and 10 give 14. A "bad" member
  // in the first makes the update fail, but only after the tags have been read. Having no first
  // document counts as success.
  bool UpdateFrom(const MemberDocument* first, const MemberDocument* second) override {
    ++updates;
    int32_t read = 0;
    if (MemberDocument::ReadInt(first, "tag", read)) tag = read;
    if (MemberDocument::ReadInt(second, "tag", read)) tag += read;
    return first == nullptr || MemberDocument::GetMember(first, "bad") == nullptr;
  }
  void Initialize() override { ++initialized; }
  // The cast holds because the test descriptors create nothing but CountedEntry. Of the fields
  // declared here only the tag moves; the two counters stay with the receiving object.
  void TakeContentFrom(ClassEntry& other) override {
    ClassEntry::TakeContentFrom(other);
    tag = static_cast<CountedEntry&>(other).tag;
  }
  int tag;
  int updates = 0;
  int initialized = 0;
};

// A descriptor whose documents live under "defs/". The unique flag chooses between replacing an
// entry of the same name and keeping both.
class TestClass : public ClassDesc {
 public:
  TestClass(std::string_view name, bool unique = true) : ClassDesc(name, "defs/", true, 7), unique_(unique) {}
  bool KeepsUniqueNames() const override { return unique_; }
  // Stands for entries a class can make without a document. Only "built-in" succeeds, with tag 99;
  // null for other names lets the lookup go on to its next source.
  ClassEntry* CreateEntryByName(std::string_view name) override {
    return name == "built-in" ? new CountedEntry(name, 99) : nullptr;
  }
  ClassEntry* CreateEntry(std::string_view name) override { return new CountedEntry(name); }

 private:
  bool unique_;
};

// The loader is installed as a plain function pointer and cannot carry state, so it reaches the
// running fixture's map and path list through these globals.
std::map<std::string, std::string>* g_files = nullptr;
std::vector<std::string>* g_loads = nullptr;

// The path is recorded before the lookup, so failed loads are listed too. A path missing from the
// list therefore means the descriptor answered from its cache.
bool FakeLoader(std::string_view path, MemberDocument& out) {
  g_loads->emplace_back(path);
  auto found = g_files->find(std::string(path));
  return found != g_files->end() && MemberDocument::ParseView(found->second, out);
}

class ClassDescEntriesTest : public ::testing::Test {
 protected:
  // The globals are pointed at this fixture before the loader that dereferences them is installed.
  void SetUp() override {
    g_liveEntries = 0;
    g_files = &files_;
    g_loads = &loads_;
    previous_ = SetDefinitionLoader(&FakeLoader);
    SetUseMemberDefinitions(true);
  }
  // The previous loader goes back in before the globals are cleared, so FakeLoader is not left
  // installed with null pointers behind it.
  void TearDown() override {
    SetUseMemberDefinitions(false);
    SetDefinitionLoader(previous_);
    g_files = nullptr;
    g_loads = nullptr;
  }
  std::vector<std::string> Names(const ClassDesc& desc) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < desc.EntryCount(); ++i) names.emplace_back(desc.EntryAt(i)->Name().View());
    return names;
  }
  // Reads the separate list of names kept beside the entries. Comparing it with Names() shows
  // whether an insertion or removal changed both in the same way.
  std::vector<std::string> IndexNames(const ClassDesc& desc) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < desc.EntryNames().count; ++i)
      names.emplace_back(ArrayAt<EngineString>(desc.EntryNames(), i).View());
    return names;
  }
  std::map<std::string, std::string> files_;
  std::vector<std::string> loads_;
  DefinitionLoader previous_ = nullptr;
};

TEST_F(ClassDescEntriesTest, AddFindReplaceAndRemoveKeepEveryIndexInStep) {
  {
    // The inner block ends the descriptor's life before the last count, which checks that its
    // destructor deletes the remaining entries.
    TestClass desc("EntriesA");
    for (const char* name : {"m", "c", "x"}) ASSERT_TRUE(desc.AddEntry(new CountedEntry(name)));
    EXPECT_EQ(Names(desc), (std::vector<std::string>{"c", "m", "x"}));
    EXPECT_EQ(IndexNames(desc), Names(desc));
    EXPECT_EQ(desc.FindByName("a"), nullptr);  // before every entry
    EXPECT_EQ(desc.FindByName("z"), nullptr);  // after every entry
    EXPECT_EQ(desc.FindByName("d"), nullptr);
    ClassEntry* m = desc.FindByName("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(desc.FindByKey(NameHash("m")), m);

    EXPECT_TRUE(desc.AddEntry(m));  // the same entry again: nothing changes
    EXPECT_EQ(desc.EntryCount(), 3);

    // Three entries plus the new one, less the deleted one, leaves 3 alive. The pointer m dangles
    // from here on and must not be used again.
    auto* replacement = new CountedEntry("m", 5);
    ASSERT_TRUE(desc.AddEntry(replacement));  // replaces and deletes the old one
    EXPECT_EQ(g_liveEntries, 3);
    EXPECT_EQ(desc.FindByName("m"), replacement);
    EXPECT_EQ(desc.FindByKey(NameHash("m")), replacement);

    // Removing also deletes the entry, so the replacement pointer is dead after this call.
    EXPECT_TRUE(desc.RemoveEntry(replacement));
    EXPECT_EQ(g_liveEntries, 2);
    EXPECT_EQ(Names(desc), (std::vector<std::string>{"c", "x"}));
    EXPECT_EQ(IndexNames(desc), Names(desc));
    EXPECT_EQ(desc.FindByKey(NameHash("m")), nullptr);
  }
  EXPECT_EQ(g_liveEntries, 0);  // the descriptor deletes what it holds
}

TEST_F(ClassDescEntriesTest, WithoutUniqueNamesEntriesOfOneNameAccumulate) {
  TestClass desc("EntriesB", false);
  auto* first = new CountedEntry("same", 1);
  auto* second = new CountedEntry("same", 2);
  ASSERT_TRUE(desc.AddEntry(first));
  ASSERT_TRUE(desc.AddEntry(second));
  EXPECT_EQ(desc.EntryCount(), 2);
  EXPECT_EQ(desc.EntryAt(0), first);  // in the order they came
  EXPECT_EQ(desc.FindByKey(NameHash("same")), first);  // the key once
  EXPECT_TRUE(desc.RemoveEntry(first, 0));
  // Removing the first holder of a key must hand the key to the remaining entry of that name
  // instead of dropping it.
  EXPECT_EQ(desc.FindByKey(NameHash("same")), second);
}

TEST_F(ClassDescEntriesTest, SetEntriesSortsAndRebuildsTheIndexes) {
  TestClass desc("EntriesC");
  ASSERT_TRUE(desc.AddEntry(new CountedEntry("dropped")));
  // Deliberately unsorted: "q", "b", "k" must come out as "b", "k", "q", so fresh[1] ends up first
  // and fresh[2] second.
  ClassEntry* fresh[] = {new CountedEntry("q"), new CountedEntry("b"), new CountedEntry("k")};
  EngineArray array;
  ASSERT_TRUE(array.ConstructFrom(3, MakeElementWord(8, 8), fresh));
  ASSERT_TRUE(desc.SetEntries(array));
  // Freed before the checks, which shows that the descriptor doesn't go on using the caller's
  // array. The entries themselves now belong to the descriptor.
  array.Free();
  EXPECT_EQ(Names(desc), (std::vector<std::string>{"b", "k", "q"}));
  EXPECT_EQ(IndexNames(desc), Names(desc));
  EXPECT_EQ(desc.FindByKey(NameHash("k")), fresh[2]);
  EXPECT_EQ(g_liveEntries, 3);  // the entry not in the array is gone

  EngineArray listed;
  // Fills an array that the caller has to free.
  ASSERT_TRUE(desc.ListEntries(listed));
  ASSERT_EQ(listed.count, 3);
  EXPECT_EQ(ArrayAt<ClassEntry*>(listed, 0), fresh[1]);
  listed.Free();
}

// After a clear the descriptor holds nothing, forgets its documents (a
// failed load is tried again) and takes new entries as before.
TEST_F(ClassDescEntriesTest, ClearEmptiesEveryIndexAndTheDocumentCache) {
  TestClass desc("EntriesClear");
  for (const char* name : {"b", "a"}) ASSERT_TRUE(desc.AddEntry(new CountedEntry(name)));
  desc.SetDefaultEntry(desc.FindByName("a"));
  // A pending entry is owned as well but kept apart from the listed ones, which is why the live
  // count below is 3 with two entries added.
  ASSERT_TRUE(desc.AddPendingEntry(new CountedEntry("waiting")));
  MemberDocument document;
  // Puts a failed load into the cache, so that the successful load after the clear proves the
  // cache was emptied.
  EXPECT_FALSE(desc.LoadDefinitionDocument("later", document));
  ASSERT_EQ(g_liveEntries, 3);

  desc.Clear();
  EXPECT_EQ(g_liveEntries, 0);
  EXPECT_EQ(desc.EntryCount(), 0);
  EXPECT_EQ(desc.EntryNames().count, 0);
  EXPECT_EQ(desc.PendingCount(), 0);
  EXPECT_EQ(desc.DefaultEntry(), nullptr);
  EXPECT_EQ(desc.FindByKey(NameHash("a")), nullptr);
  // Clearing drops the contents only; the descriptor can still be found by its name.
  EXPECT_EQ(FindClassDesc("EntriesClear"), &desc);

  files_["defs/later.def"] = R"({"tag": 1})";
  EXPECT_TRUE(desc.LoadDefinitionDocument("later", document));
  ASSERT_TRUE(desc.AddEntry(new CountedEntry("c")));
  EXPECT_EQ(IndexNames(desc), (std::vector<std::string>{"c"}));
  EXPECT_NE(desc.FindByKey(NameHash("c")), nullptr);
}

TEST_F(ClassDescEntriesTest, PurgeRemovesMarkedEntriesAndLogsEach) {
  LogCapture capture;
  TestClass desc("EntriesD");
  for (const char* name : {"a", "b", "c", "d"}) ASSERT_TRUE(desc.AddEntry(new CountedEntry(name)));
  desc.FindByName("b")->state = 1;
  desc.FindByName("d")->state = 1;
  // Only state 1 marks an entry for purging. State 2 on "c" shows that a nonzero state alone isn't
  // enough.
  desc.FindByName("c")->state = 2;
  EXPECT_EQ(desc.PurgeMarkedEntries(), 2);
  EXPECT_EQ(Names(desc), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(capture.Contains("'d'"));
  EXPECT_TRUE(capture.Contains("'b'"));
}

TEST_F(ClassDescEntriesTest, GetOrCreateTriesEachSourceInTurn) {
  TestClass desc("EntriesE");
  // Not used directly, but it has to exist: constructing it makes the class name in loaded.def
  // resolvable.
  TestClass other("EntriesE.other");
  files_["defs/loaded.def"] = R"({"type": "EntriesE.other", "tag": 12})";
  files_["defs/unknown.def"] = R"({"type": "NoSuchClass"})";
  files_["defs/fallback.def"] = R"({"tag": 3})";

  ClassEntry* builtIn = desc.GetOrCreate("built-in");  // the class's own creation
  ASSERT_NE(builtIn, nullptr);
  EXPECT_EQ(static_cast<CountedEntry*>(builtIn)->tag, 99);
  EXPECT_EQ(desc.GetOrCreate("built-in"), builtIn);  // found the second time

  int told = 0;
  int nestingSeen = -1;
  const int32_t listener = AddDefinitionListener([&] {
    ++told;
    nestingSeen = GetDefinitionNesting();
  });
  // The document's type picks the class that creates the entry, yet the entry is added to the
  // descriptor that was asked.
  ClassEntry* loaded = desc.GetOrCreate("loaded");  // from its definition document
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(static_cast<CountedEntry*>(loaded)->tag, 12);
  EXPECT_TRUE(loaded->loaded);
  EXPECT_EQ(desc.FindByName("loaded"), loaded);
  EXPECT_EQ(told, 1) << "a definition made from a document is told once";
  // Listeners are told once the nesting count is back at zero, so they don't run in the middle of
  // a definition.
  EXPECT_EQ(nestingSeen, 0);

  // The document exists but its class doesn't, and no default entry is set yet, so nothing is left
  // to return.
  EXPECT_EQ(desc.GetOrCreate("unknown"), nullptr);  // a class nobody knows, and no default
  EXPECT_EQ(told, 1) << "nothing was defined";
  EXPECT_EQ(GetDefinitionNesting(), 0);
  EXPECT_TRUE(RemoveDefinitionListener(listener));

  auto* fallback = new CountedEntry("fallback");
  ASSERT_TRUE(desc.AddEntry(fallback));
  desc.SetDefaultEntry(fallback);
  // The failed name falls back to the default entry, which is filled from its own document,
  // fallback.def, on this first use. That is where tag 3 comes from.
  EXPECT_EQ(desc.GetOrCreate("unknown"), fallback);  // the default, filled from its document
  EXPECT_EQ(fallback->tag, 3);
  EXPECT_TRUE(fallback->loaded);
  // It stands for every later name too, without loading its document again.
  fallback->tag = 30;
  // The tag was changed to 30 by hand; reading the document again would put it back to 3.
  EXPECT_EQ(desc.GetOrCreate("unknown"), fallback);
  EXPECT_EQ(desc.GetOrCreate("another"), fallback);
  EXPECT_EQ(fallback->tag, 30);
}

TEST_F(ClassDescEntriesTest, DefinitionDocumentsArePathedAndCached) {
  TestClass desc("EntriesF");
  files_["defs/thing.def"] = R"({"tag": 1})";
  files_["other/place.txt"] = R"({"tag": 2})";
  MemberDocument document;
  EXPECT_TRUE(desc.LoadDefinitionDocument("thing", document));
  EXPECT_TRUE(desc.LoadDefinitionDocument("thing", document));
  EXPECT_TRUE(desc.LoadDefinitionDocument("other/place.txt", document));  // a dot: the name is the path
  EXPECT_FALSE(desc.LoadDefinitionDocument("missing", document));
  // A failed load is cached as well: a document written later is not seen.
  files_["defs/missing.def"] = R"({"tag": 3})";
  EXPECT_FALSE(desc.LoadDefinitionDocument("missing", document));
  // Five calls reach the loader three times: the second "thing" and the second "missing" are
  // answered from the cache.
  EXPECT_EQ(loads_, (std::vector<std::string>{"defs/thing.def", "other/place.txt", "defs/missing.def"}));
  // The failed loads leave the output document alone, so it still holds the last successful one,
  // with tag 2.
  int32_t tag = 0;
  EXPECT_TRUE(MemberDocument::ReadInt(&document, "tag", tag));
  EXPECT_EQ(tag, 2);
}

TEST_F(ClassDescEntriesTest, DefineReloadAndRecreate) {
  TestClass desc("EntriesG");
  int calls = 0;
  int nestingSeen = -1;
  const int32_t key = AddDefinitionListener([&] {
    ++calls;
    nestingSeen = GetDefinitionNesting();
  });
  MemberDocument first;
  MemberDocument second;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"tag": 4})", first));
  ASSERT_TRUE(MemberDocument::ParseView(R"({"tag": 10})", second));
  int owner = 0;

  // A new entry takes the owner, is initialized once and reads both documents, 4 + 10 = 14.
  auto* made = static_cast<CountedEntry*>(desc.DefineEntry("def", &owner, &first, &second));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->owner, &owner);
  EXPECT_EQ(made->initialized, 1);
  EXPECT_EQ(made->tag, 14);
  // The same name again updates the existing object in place. The tag becomes 4, not 18, because
  // the first document overwrites it, and Initialize doesn't run a second time.
  EXPECT_EQ(desc.DefineEntry("def", nullptr, &first, nullptr), made);  // updated, not made again
  EXPECT_EQ(made->tag, 4);
  EXPECT_EQ(made->initialized, 1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(nestingSeen, 0);
  EXPECT_TRUE(RemoveDefinitionListener(key));

  MemberDocument update;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"tag": 40})", update));
  // Reloading keeps the object, so pointers held elsewhere stay valid. It works only on existing
  // entries and doesn't create "absent".
  EXPECT_TRUE(desc.ReloadEntry("def", &update));
  EXPECT_EQ(made->tag, 40);
  EXPECT_EQ(desc.FindByName("def"), made);
  EXPECT_FALSE(desc.ReloadEntry("absent", &update));
  // With no document passed, the descriptor looks for defs/def.def, which isn't there yet. This
  // failure is cached and decides the recreate step below.
  EXPECT_FALSE(desc.ReloadEntry("def", nullptr));  // no definition document
  MemberDocument bad;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"bad": 1})", bad));
  // The update reports failure through the "bad" member, and the reload passes that on.
  EXPECT_FALSE(desc.ReloadEntry("def", &bad));
  EXPECT_EQ(made->tag, 40);

  files_["defs/def.def"] = R"({"tag": 8})";
  // The failed load above stays cached: this descriptor does not read the
  // document written since; another one does.
  EXPECT_TRUE(desc.RecreateEntry("def", true));
  EXPECT_EQ(made->tag, 40);
  {
    TestClass other("EntriesG2");
    // A second descriptor has its own document cache, so it finds the file and the recreated entry
    // gets tag 8 instead of 40.
    auto* again = static_cast<CountedEntry*>(other.DefineEntry("def", nullptr, &update, nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(other.RecreateEntry("def", true));
    EXPECT_EQ(again->tag, 8);
  }
  // Without the document the entry goes back to a fresh one's content, tag 0, while its address
  // and its place in the descriptor stay the same.
  EXPECT_TRUE(desc.RecreateEntry("def", false));
  EXPECT_EQ(made->tag, 0);
  EXPECT_EQ(desc.FindByName("def"), made);
  EXPECT_EQ(desc.EntryCount(), 1);
  EXPECT_FALSE(desc.RecreateEntry("absent", false));
  // Just the one held entry is alive: recreating leaves no temporary object behind, and the second
  // descriptor has deleted its own.
  EXPECT_EQ(g_liveEntries, 1);
}

// An entry defined under a parent names the parent, found or loaded, as its
// owner; without a parent nothing is defined.
TEST_F(ClassDescEntriesTest, DefineUnderAParentFindsOrLoadsTheParentFirst) {
  TestClass desc("EntriesU");
  files_["defs/base.def"] = R"({"type": "EntriesU", "tag": 2})";
  MemberDocument content;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"tag": 5})", content));

  // The parent isn't present yet. Looking it up creates "built-in" through the class's own
  // creation, and the child then points to it as owner.
  auto* child = static_cast<CountedEntry*>(desc.DefineEntryUnder("child", "built-in", &content));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->owner, desc.FindByName("built-in"));
  EXPECT_EQ(child->tag, 5);

  // Without content the child keeps tag 0; the parent's tag of 2 isn't copied into it.
  auto* declared = static_cast<CountedEntry*>(desc.DefineEntryUnder("declared", "base"));
  ASSERT_NE(declared, nullptr);
  ClassEntry* base = desc.FindByName("base");
  ASSERT_NE(base, nullptr);  // loaded from its document on the way
  EXPECT_EQ(static_cast<CountedEntry*>(base)->tag, 2);
  EXPECT_EQ(declared->owner, base);
  EXPECT_EQ(declared->tag, 0);

  EXPECT_EQ(desc.DefineEntryUnder("orphan", "nowhere", &content), nullptr);
  EXPECT_EQ(desc.FindByName("orphan"), nullptr);
  // "built-in", "child", "base" and "declared". The refused orphan leaves nothing behind.
  EXPECT_EQ(desc.EntryCount(), 4);
  desc.SetDefaultEntry(base);
  ClassEntry* adopted = desc.DefineEntryUnder("adopted", "nowhere");
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(adopted->owner, base) << "the default entry stands in for the parent";
}

TEST_F(ClassDescEntriesTest, TwoPartNamesAndInstancesFromDocuments) {
  // Both descriptors must be alive for the two-part lookup: the part before "::" picks the class
  // by name, and the rest is looked up in that class, whichever descriptor was asked.
  TestClass holder("EntriesH");
  ASSERT_TRUE(holder.AddEntry(new CountedEntry("inner", 6)));
  TestClass desc("EntriesI");
  ClassEntry* found = desc.FindByName("EntriesH::inner");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(static_cast<CountedEntry*>(found)->tag, 6);
  // A known class without the entry and an unknown class both give null.
  EXPECT_EQ(desc.FindByName("EntriesH::absent"), nullptr);
  EXPECT_EQ(desc.FindByName("NoClass::inner"), nullptr);

  MemberDocument document;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "EntriesH", "tag": 2})", document));
  // The instance is made by the class the document names but isn't added to it, so the caller owns
  // it and deletes it.
  ClassEntry* instance = ClassDesc::CreateInstanceFromDocument(&document);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(static_cast<CountedEntry*>(instance)->tag, 2);
  delete instance;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "Nobody"})", document));
  EXPECT_EQ(ClassDesc::CreateInstanceFromDocument(&document), nullptr);
  // A null document is accepted and gives null, just as an unknown type does.
  EXPECT_EQ(ClassDesc::CreateInstanceFromDocument(nullptr), nullptr);
}

}  // namespace
}  // namespace engine
