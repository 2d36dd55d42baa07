// Pending entries of class descriptors, definition documents by name
// (dotted names, qualified names, refused paths), reloads in place and the
// definition listeners.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/globals/command_registry.h"
#include "core/reflection/class_desc.h"
#include "engine/document/document_node.h"
#include "engine/log_capture.h"
#include "tests/core/definition_documents.h"

namespace engine {
namespace {

using testing_support::ServeDefinitionDocument;
using testing_support::ServeDefinitionNode;
std::map<std::string, std::string>& Documents() { return testing_support::DefinitionDocuments(); }
std::vector<std::string>& LoadedPaths() { return testing_support::LoadedDefinitionPaths(); }

// An entry that keeps the `value` of its document.
class ValueEntry : public ClassEntry {
 public:
  using ClassEntry::ClassEntry;
  // A null document counts as success and leaves `value` as it was, so an entry can be updated
  // without one.
  bool UpdateFrom(const MemberDocument* first, const MemberDocument*) override {
    if (first == nullptr) return true;
    MemberDocument::ReadInt(first, "value", value);
    return true;
  }
  // Reads into a local first, so a node without a readable `value` keeps the number the entry
  // already had.
  bool UpdateFromNode(const DocumentNode& node) override {
    int32_t read = 0;
    if (node.GetTable().GetChild(std::string_view("value")).ReadInt(read)) value = read;
    return true;
  }
  // The base moves its own part first. The cast relies on the other entry being a `ValueEntry`
  // too, which holds here because `CreateEntry` and `Pending` make no other kind.
  void TakeContentFrom(ClassEntry& other) override {
    ClassEntry::TakeContentFrom(other);
    value = static_cast<ValueEntry&>(other).value;
  }
  int32_t value = 0;
};

class ValueDesc : public ClassDesc {
 public:
  // The folder is fixed to "defs/", which is why the tests serve their documents under keys such
  // as "defs/plain.def".
  explicit ValueDesc(std::string_view name, bool listed = false) : ClassDesc(name, "defs/", listed, 0) {}
  ClassEntry* CreateEntry(std::string_view name) override { return new ValueEntry(name); }
};

// Queues an entry under its name without resolving the parent, which is only a name at this point
// and may be queued later or not at all. The returned pointer lets a test check that resolving
// hands back this very object and not a new one.
ValueEntry* Pending(ValueDesc& desc, const char* name, const char* parent) {
  auto* entry = new ValueEntry(name);
  entry->parentName = parent;
  EXPECT_TRUE(desc.AddPendingEntry(entry));
  return entry;
}

class ClassDescPendingTest : public ::testing::Test {
 protected:
  // The documents and the list of loaded paths are shared by all tests, so both are emptied first.
  // The loaders are global too: the previous ones are kept for `TearDown` to put back. Member
  // documents are switched on here, and the node test switches them off again for itself.
  void SetUp() override {
    Documents().clear();
    LoadedPaths().clear();
    previous_ = SetDefinitionLoader(&ServeDefinitionDocument);
    previousNode_ = SetDefinitionNodeLoader(&ServeDefinitionNode);
    SetUseMemberDefinitions(true);
  }
  void TearDown() override {
    SetDefinitionLoader(previous_);
    SetDefinitionNodeLoader(previousNode_);
    SetUseMemberDefinitions(false);
  }
  DefinitionLoader previous_ = nullptr;
  DefinitionNodeLoader previousNode_ = nullptr;
};

TEST_F(ClassDescPendingTest, DocumentPathsFromNames) {
  ValueDesc desc("PendingTest.paths");
  Documents()["defs/plain.def"] = R"({"value": 1})";
  Documents()["other/dotted.json"] = R"({"value": 2})";
  Documents()["defs/outer.def"] = R"({"inner": {"value": 3}})";
  MemberDocument out;
  EXPECT_TRUE(desc.LoadDefinitionDocument("plain", out));
  EXPECT_TRUE(desc.LoadDefinitionDocument("other/dotted.json", out));  // a dotted name is the path
  // Loads "defs/outer.def" and hands back its `inner` member. The value 3 read below shows that
  // `out` holds that member and not the whole document.
  EXPECT_TRUE(desc.LoadQualifiedDocument("outer::inner", out));
  int32_t value = 0;
  EXPECT_TRUE(MemberDocument::ReadInt(&out, "value", value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(desc.LoadQualifiedDocument("outer::missing", out));
  // Names that would leave the folder never reach the loader.
  LogCapture log;
  LoadedPaths().clear();
  // Covers an absolute path, a climb at the front, a climb in the middle of a dotted name, and
  // both backslash forms. The last, "a\..\b", is refused although it would end up inside the
  // folder again.
  for (const char* name : {"/etc/passwd.def", "../up", "a/../../b.json", "\\\\server\\x.def", "a\\..\\b"}) {
    EXPECT_FALSE(desc.LoadDefinitionDocument(name, out)) << name;
  }
  EXPECT_TRUE(LoadedPaths().empty());
  EXPECT_TRUE(log.Contains("not a path inside"));
}

TEST_F(ClassDescPendingTest, APendingParentResolvesFirst) {
  ValueDesc desc("PendingTest.parents");
  ValueEntry* child = Pending(desc, "child", "parent");
  ValueEntry* parent = Pending(desc, "parent", "grand");
  ValueEntry* grand = Pending(desc, "grand", NoParentName);
  EXPECT_EQ(desc.PendingCount(), 3);
  // Resolving `child` pulls in `parent`, and that pulls in `grand`, so one call empties the whole
  // queue and links all three.
  EXPECT_EQ(desc.ResolvePending("child", false), child);
  EXPECT_EQ(desc.PendingCount(), 0);
  EXPECT_EQ(child->parent, parent);
  EXPECT_EQ(parent->parent, grand);
  EXPECT_EQ(grand->parent, nullptr);
  EXPECT_EQ(desc.FindByName("grand"), grand);
  EXPECT_TRUE(LoadedPaths().empty());  // no reload: no document
  // The name has left the queue, so a second call finds nothing to resolve and gives null, even
  // though the entry itself now exists.
  EXPECT_EQ(desc.ResolvePending("child", false), nullptr);

  // With reload (through GetOrCreate) the entries take their documents.
  Documents()["defs/b.def"] = R"({"value": 5})";
  ValueEntry* b = Pending(desc, "b", "a");
  ValueEntry* a = Pending(desc, "a", "");
  // No document is served for `a`; it still resolves and becomes the parent of `b`, whose own
  // document gives 5.
  EXPECT_EQ(desc.GetOrCreate("b"), b);
  EXPECT_EQ(b->value, 5);
  EXPECT_EQ(b->parent, a);
  // A cycle of pending parents ends: the one met again is not pending any more.
  ValueEntry* x = Pending(desc, "x", "y");
  ValueEntry* y = Pending(desc, "y", "x");
  EXPECT_EQ(desc.ResolvePending("x", false), x);
  EXPECT_EQ(x->parent, y);
  // `y` asks for `x` while `x` is still being resolved, so it ends with no parent and the links
  // form no loop.
  EXPECT_EQ(y->parent, nullptr);
}

TEST_F(ClassDescPendingTest, AChainDeeperThanTheLimitGivesTheDefaultEntry) {
  ValueDesc desc("PendingTest.deep");
  auto* fallback = new ValueEntry("fallback");
  ASSERT_TRUE(desc.AddEntry(fallback));
  desc.SetDefaultEntry(fallback);
  // Four links more than the limit. The last entry has `NoParentName`, so the error can come only
  // from the depth and not from a parent that is missing.
  const int chain = MaxParentDepth + 4;
  for (int i = 0; i < chain; ++i) {
    const std::string name = std::string("n").append(std::to_string(i));
    const std::string parent = std::string("n").append(std::to_string(i + 1));
    Pending(desc, name.c_str(), i + 1 < chain ? parent.c_str() : NoParentName);
  }
  LogCapture log;
  ClassEntry* top = desc.ResolvePending("n0", false);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(log.Contains("nest too deeply"));
  // The level at the limit took the default entry as its parent.
  ClassEntry* last = desc.FindByName("n" + std::to_string(MaxParentDepth - 1));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->parent, fallback);
  EXPECT_GT(desc.PendingCount(), 0);
}

TEST_F(ClassDescPendingTest, AReloadKeepsTheObjectAndListenersRunOnce) {
  ValueDesc desc("PendingTest.reload");
  int calls = 0;
  // Starts at a value no check below expects, so the comparison also proves that the listener ran.
  int32_t nestingSeen = -1;
  const int32_t key = AddDefinitionListener([&] {
    ++calls;
    nestingSeen = GetDefinitionNesting();
  });
  MemberDocument first;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"value": 1})", first));
  const int32_t before = GetDefinitionNesting();
  auto* entry = static_cast<ValueEntry*>(desc.DefineEntry("thing", nullptr, &first, nullptr));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(calls, 1);
  // The listener sees the nesting level that held before the call, so it runs once the
  // definition's own nesting has been left again.
  EXPECT_EQ(nestingSeen, before);
  EXPECT_EQ(GetDefinitionNesting(), before);
  MemberDocument second;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"value": 9})", second));
  EXPECT_TRUE(desc.ReloadEntry("thing", &second));
  // The reload changes 1 to 9 inside the same object, so pointers held elsewhere, such as the
  // parent links of other entries, stay good.
  EXPECT_EQ(desc.FindByName("thing"), entry);
  EXPECT_EQ(entry->value, 9);
  // A pending entry of the name is the one defined.
  ValueEntry* waiting = Pending(desc, "later", NoParentName);
  EXPECT_EQ(desc.DefineEntry("later", nullptr, &first, nullptr), waiting);
  EXPECT_EQ(waiting->value, 1);
  EXPECT_TRUE(RemoveDefinitionListener(key));
}

TEST_F(ClassDescPendingTest, NodeTreeDefinitionsWhenMemberDocumentsAreOff) {
  // The one switch of every definition reader is the setting, as a settings
  // file or command sets it.
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set resources.descriptionsAsValues false"), false));
  EXPECT_FALSE(UseMemberDefinitions());
  ValueDesc desc("PendingTest.nodes", true);
  Documents()["defs/thing.def"] = "type = \"PendingTest.nodes\"\nvalue = 4\n";
  Documents()["defs/group.def"] = "inner = { value = 6 }\n";
  ValueEntry* thing = static_cast<ValueEntry*>(desc.GetOrCreate("thing"));
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->value, 4);
  DocumentNode node;
  EXPECT_TRUE(desc.LoadDefinitionNode("group::inner", node));
  // Reloads read the node form too, into the same object.
  Documents()["defs/thing.def"] = "type = \"PendingTest.nodes\"\nvalue = 8\n";
  EXPECT_TRUE(desc.ReloadEntry("thing", nullptr));
  EXPECT_EQ(desc.FindByName("thing"), thing);
  // The text now says 8, but the reload reads the document cached by the first load.
  // "defs/waiting.def" below is put in place before anything asks for it, so its 2 is seen.
  EXPECT_EQ(thing->value, 4);  // the cached document
  ValueEntry* waiting = Pending(desc, "waiting", NoParentName);
  Documents()["defs/waiting.def"] = "value = 2\n";
  EXPECT_EQ(desc.GetOrCreate("waiting"), waiting);
  EXPECT_EQ(waiting->value, 2);
  // A failed load is cached: the loader is asked once.
  LoadedPaths().clear();
  EXPECT_FALSE(desc.LoadDefinitionNode("missing", node));
  EXPECT_FALSE(desc.LoadDefinitionNode("missing", node));
  EXPECT_EQ(LoadedPaths().size(), 1u);
  EXPECT_FALSE(desc.LoadDefinitionNode("../escape", node));
}

// The uncached loads take the name as it stands after the folder and read
// the file anew each time, in either form.
TEST_F(ClassDescPendingTest, UncachedLoadsReadTheNamedFileEveryTime) {
  ValueDesc desc("PendingTest.uncached");
  // Both spellings exist with different values, so the number read tells which file was taken: 1
  // for the bare name, 9 if an extension had been added.
  Documents()["defs/exact"] = R"({"value": 1})";
  Documents()["defs/exact.def"] = R"({"value": 9})";
  MemberDocument out;
  int32_t value = 0;
  ASSERT_TRUE(desc.LoadDocumentUncached("exact", out));
  EXPECT_TRUE(MemberDocument::ReadInt(&out, "value", value));
  EXPECT_EQ(value, 1) << "no extension is added";
  Documents()["defs/exact"] = R"({"value": 2})";
  ASSERT_TRUE(desc.LoadDocumentUncached("exact", out));
  EXPECT_TRUE(MemberDocument::ReadInt(&out, "value", value));
  EXPECT_EQ(value, 2) << "read again, not cached";
  Documents()["other.json"] = R"({"value": 3})";
  // The name is looked for as "defs/other.json", which is not served. `LoadDefinitionDocument`
  // differs here: it takes a dotted name as the full path.
  EXPECT_FALSE(desc.LoadDocumentUncached("other.json", out)) << "a dot does not make the name a path";

  Documents()["defs/tree"] = "value = 5\n";
  DocumentNode node;
  EXPECT_TRUE(desc.LoadNodeUncached("tree", node));
  LoadedPaths().clear();
  EXPECT_FALSE(desc.LoadNodeUncached("absent", node));
  EXPECT_FALSE(desc.LoadNodeUncached("absent", node));
  // Two failed loads leave two requests, where the cached `LoadDefinitionNode` asks once and
  // remembers the failure.
  EXPECT_EQ(LoadedPaths(), (std::vector<std::string>{"defs/absent", "defs/absent"}));
  LogCapture log;
  EXPECT_FALSE(desc.LoadDocumentUncached("../escape", out));
  EXPECT_FALSE(desc.LoadNodeUncached("/abs", node));
  EXPECT_EQ(LoadedPaths().size(), 2u) << "names that leave the folder never reach the loader";
}

}  // namespace
}  // namespace engine
