/*
 * Checks records that refer to objects by name: their ids and kinds, their three stored forms
 * (node tree, member document, tagged stream), and how a name turns into a live object. A Tracked
 * object adds one to a Gone counter when destroyed, so a test can tell exactly when the last count
 * on it was dropped. The fixture installs Resolve, which answers from a table and counts its
 * calls; walks over a record go through it for names that hold no target yet. The
 * NamedRefRecordsTest cases run without that fixture and set targets by hand where they need them.
 */
#include "effects/records/named_refs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/log_capture.h"

namespace engine {
namespace {

// A record that says when it goes.
struct Gone {
  int32_t count = 0;
};
class Tracked : public DataRecordBase {
 public:
  // The counter is borrowed, so the Gone has to outlive the last count on this object, including
  // counts held in some record's cached target.
  explicit Tracked(Gone* gone) : gone_(gone) {}
  ~Tracked() override { ++gone_->count; }
  void WalkTargets(const NamedTargetVisitor& visitor) override {
    // Passes this object as the owner, so a visitor that asks to descend into a Tracked is told
    // whose reference it sees next.
    for (NamedObjectRef& r : refs) WalkNamedRefTarget(visitor, r, this);
  }
  NamedObjectRefList refs;

 private:
  Gone* gone_;
};

// The lookup: names of a table, every call counted.
struct Lookup {
  std::map<std::string, CountedObject*> objects;
  int32_t calls = 0;
};
// The resolver is installed as a plain function and carries no state of its own, so it finds the
// current test's table through this pointer.
Lookup* g_lookup = nullptr;
CountedRef Resolve(const NamedObjectRef& reference, const DataRecordBase*) {
  ++g_lookup->calls;
  auto it = g_lookup->objects.find(std::string(reference.name.View()));
  // The table holds bare pointers and keeps nothing alive; the CountedRef built here adds a count
  // for the caller. A name that is missing gives an empty reference.
  return it == g_lookup->objects.end() ? CountedRef() : CountedRef(it->second);
}

struct NamedRefsTest : ::testing::Test {
  void SetUp() override {
    g_lookup = &lookup;
    // Set after g_lookup, because Resolve dereferences that pointer without a check. TearDown
    // undoes the two in the reverse order for the same reason.
    SetNamedObjectResolver(&Resolve);
  }
  void TearDown() override {
    SetNamedObjectResolver(nullptr);
    g_lookup = nullptr;
  }
  Lookup lookup;
};

NamedObjectRef Named(const char* name) {
  NamedObjectRef r;
  // The target stays empty: a reference made here has a name and has resolved to nothing yet.
  r.name = EngineString::FromCString(name);
  return r;
}

std::vector<std::string> Names(const NamedObjectRefList& list) {
  std::vector<std::string> out;
  for (const NamedObjectRef& r : list) out.emplace_back(r.name.View());
  return out;
}

std::vector<uint8_t> BinaryOf(const RecordIO& record) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  record.WriteBinary(writer);
  // Position after the write is the length of the record, so the vector holds exactly its bytes
  // and tests can cut or patch it counting from the end.
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Position());
}
bool ReadBinary(RecordIO& record, const std::vector<uint8_t>& bytes) {
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  return record.ReadBinary(reader);
}

TEST(NamedRefRecordsTest, IdsAndKinds) {
  // The ids are compared with literals because a tagged stream carries them: a changed id would
  // make stored data unreadable.
  EXPECT_EQ(RefListRecord::Tag, 0x79440bb4u);
  EXPECT_EQ(RefListRecordB::Tag, 0x8394c69du);
  EXPECT_EQ(ClassNameRecord::Tag, 0x48048a12u);
  EXPECT_EQ(DataRecordBaseB::Tag, 0x26de6912u);
  RefListRecord a;
  RefListRecordB b;
  ClassNameRecord c;
  DataRecordBaseB baseB;
  DataRecordBase base;
  const char* all[] = {"RefListRecord", "RefListRecordB", "ClassNameRecord", "DataRecordBaseB", "DataRecordBase"};
  struct Case {
    const DataRecordBase* record;
    std::vector<std::string> kinds;  // in the order compared
  } cases[] = {
      {&a, {"RefListRecord", "DataRecordBase"}},
      {&b, {"RefListRecordB", "DataRecordBase"}},
      {&c, {"ClassNameRecord", "DataRecordBaseB", "DataRecordBase"}},
      {&baseB, {"DataRecordBaseB", "DataRecordBase"}},
      {&base, {"DataRecordBase"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.record->GetTypeName());
    EXPECT_EQ(k.kinds.front(), k.record->GetTypeName());
    // Asks each record about all five names, so a kind that is wrongly accepted fails as well as
    // one that is missing. For example, RefListRecordB must deny being a RefListRecord.
    for (const char* name : all) {
      const bool listed = std::find(k.kinds.begin(), k.kinds.end(), name) != k.kinds.end();
      EXPECT_EQ(k.record->IsKindOf(name), listed) << name;
    }
    EXPECT_FALSE(k.record->IsKindOf("DataRecord"));
    EXPECT_FALSE(k.record->IsKindOf(nullptr));
  }
}

TEST(NamedRefRecordsTest, EveryFormKeepsEveryName) {
  RefListRecordB b;
  b.ref = Named("lead");
  b.text = EngineString::FromCString("one");
  b.textB = EngineString::FromCString("two");
  b.refs = {Named("x"), Named("y")};
  ClassNameRecord c;
  c.ref = Named("owner");
  c.className = InternedString::FromCString("Crate");

  // Shared by the three forms below, each of which reads into fresh records, so a matching value
  // can only have come through that form.
  auto check = [&](RefListRecordB& rb, ClassNameRecord& rc) {
    EXPECT_EQ(rb.ref.name.View(), "lead");
    EXPECT_EQ(rb.text.View(), "one");
    EXPECT_EQ(rb.textB.View(), "two");
    EXPECT_EQ(Names(rb.refs), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(rc.ref.name.View(), "owner");
    EXPECT_EQ(rc.className.View(), "Crate");
  };
  {
    SCOPED_TRACE("node tree");
    DocumentNode nb, nc;
    b.WriteNode(nb);
    c.WriteNode(nc);
    RefListRecordB rb;
    ClassNameRecord rc;
    rb.ReadNode(nb);
    rc.ReadNode(nc);
    check(rb, rc);
    // A typeless reference node (older data) gives no name and keeps the one held.
    DocumentTable older = nb.GetTable();
    older.SetChild("refA", DocumentNode());
    RefListRecordB kept;
    kept.ref = Named("held");
    kept.ReadNode(older.ToNode());
    EXPECT_EQ(kept.ref.name.View(), "held");
  }
  {
    SCOPED_TRACE("member document");
    MemberDocument mb, mc;
    b.WriteMember(mb);
    c.WriteMember(mc);
    RefListRecordB rb;
    ClassNameRecord rc;
    rb.ReadMember(&mb);
    rc.ReadMember(&mc);
    check(rb, rc);
  }
  {
    SCOPED_TRACE("tagged stream");
    RefListRecordB rb;
    ClassNameRecord rc;
    EXPECT_TRUE(ReadBinary(rb, BinaryOf(b)));
    EXPECT_TRUE(ReadBinary(rc, BinaryOf(c)));
    check(rb, rc);
    // Another record's id fails before anything is read.
    RefListRecord other;
    other.text = EngineString::FromCString("kept");
    EXPECT_FALSE(ReadBinary(other, BinaryOf(b)));
    EXPECT_EQ(other.text.View(), "kept");
    // A stream that ends inside the list fails.
    std::vector<uint8_t> cut = BinaryOf(b);
    // Removes the final byte, which belongs to the name "y", the last entry of the list.
    cut.resize(cut.size() - 1);
    RefListRecordB shortRead;
    EXPECT_FALSE(ReadBinary(shortRead, cut));
  }
}

TEST(NamedRefRecordsTest, AShorterListReleasesTheDroppedTargetsAndARenamedOneForgetsItsTarget) {
  Gone gone;
  RefListRecord record;
  record.refs = {Named("a"), Named("b"), Named("c")};
  // Adopt takes over the count the new object starts with, so each reference is its target's sole
  // holder and dropping it destroys the object at once.
  for (NamedObjectRef& r : record.refs) r.target = CountedRef::Adopt(new Tracked(&gone));
  CountedObject* first = record.refs[0].target.Get();
  // The same name read again keeps what it resolved to.
  RefListRecord same;
  same.refs = {Named("a"), Named("b")};
  ASSERT_TRUE(ReadBinary(record, BinaryOf(same)));
  // The list went from three entries to two: "c" was dropped with its target, while "a" and "b"
  // kept theirs.
  EXPECT_EQ(gone.count, 1);
  EXPECT_EQ(record.refs[0].target.Get(), first);
  // Another name drops the old name's object: a resolve looks the new one up.
  RefListRecord shorter;
  shorter.refs = {Named("z")};
  ASSERT_TRUE(ReadBinary(record, BinaryOf(shorter)));
  // Two more are gone: "a" was renamed to "z" in place and "b" fell off the end, on top of the
  // earlier "c".
  EXPECT_EQ(gone.count, 3);
  ASSERT_EQ(record.refs.size(), 1u);
  EXPECT_EQ(record.refs[0].name.View(), "z");
  EXPECT_EQ(record.refs[0].target.Get(), nullptr);
  // A count beyond the bytes left changes nothing.
  std::vector<uint8_t> huge = BinaryOf(shorter);
  // Counting from the end, "z" takes one byte and its length four, so the sixth byte from the end
  // belongs to the count. Setting it asks for far more entries than the stream could hold.
  huge[huge.size() - 6] = 0x7f;  // the list count's top byte (before the length of "z" and "z")
  EXPECT_FALSE(ReadBinary(record, huge));
  EXPECT_EQ(record.refs.size(), 1u);
}

TEST_F(NamedRefsTest, ResolutionIsLazyAndSticks) {
  Gone gone;
  CountedRef found = CountedRef::Adopt(new Tracked(&gone));
  NamedObjectRef empty;
  EXPECT_EQ(ResolveTarget(empty, nullptr), nullptr);
  EXPECT_EQ(lookup.calls, 0);  // an empty name looks nothing up

  RefListRecord record;
  record.refs = {Named("later")};
  int32_t visits = 0;
  const NamedTargetVisitor count = [&](CountedObject*, DataRecordBase*) {
    ++visits;
    return false;
  };
  record.WalkTargets(count);
  record.WalkTargets(count);
  EXPECT_EQ(lookup.calls, 2);  // not found: looked up by every walk
  EXPECT_EQ(visits, 0);
  // The table borrows the object; found keeps it alive until it is reset inside the last walk.
  lookup.objects["later"] = found.Get();
  record.WalkTargets(NamedTargetVisitor());  // an empty visitor still resolves
  EXPECT_EQ(record.refs[0].target.Get(), found.Get());
  EXPECT_EQ(visits, 0);
  record.WalkTargets(count);
  // Two misses and one hit make three calls. This walk added none, since the target was already
  // held by the reference.
  EXPECT_EQ(lookup.calls, 3);  // cached since
  EXPECT_EQ(visits, 1);

  // The step holds its own count: dropping every other one mid-step keeps
  // the object alive until the step ends.
  int32_t countDuringStep = 0;
  record.WalkTargets([&](CountedObject* object, DataRecordBase* owner) {
    countDuringStep = object->RefCount();
    // The cast holds because the walk started on a RefListRecord, which hands itself over as
    // owner.
    static_cast<RefListRecord*>(owner)->refs[0].target.Reset();
    lookup.objects.clear();
    found.Reset();
    EXPECT_EQ(gone.count, 0);
    return false;
  });
  EXPECT_EQ(countDuringStep, 3);  // ours, the cache's and the step's
  // With found, the cache and the table entry all cleared during the visit, the step's own count
  // was the last one, and its end destroyed the object.
  EXPECT_EQ(gone.count, 1);
}

TEST_F(NamedRefsTest, WalksVisitReferencesInOrderAndDescendOnRequest) {
  ClassNameRecord c;
  c.baseRefs = {Named("b0"), Named("b1")};
  c.ref = Named("own");
  std::vector<std::string> seen;
  c.ForEachRef([&](NamedObjectRef* r) { seen.emplace_back(r->name.View()); });
  // The references of the base part come first, then the record's own one.
  EXPECT_EQ(seen, (std::vector<std::string>{"b0", "b1", "own"}));
  c.ForEachRef(NamedRefVisitor());  // nothing to call

  RefListRecord list;
  list.ref = Named("lead");  // not walked
  list.refs = {Named("r0")};
  seen.clear();
  list.ForEachRef([&](NamedObjectRef* r) { seen.emplace_back(r->name.View()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"r0"}));

  // r0 -> inner (which names "leaf"); descending only when asked.
  Gone gone;
  auto* inner = new Tracked(&gone);
  inner->refs = {Named("leaf")};
  auto* leaf = new Tracked(&gone);
  // "lead" is given an object on purpose: if the walk did follow list.ref, leaf would turn up in
  // the visited lists and the comparisons would fail.
  lookup.objects = {{"r0", inner}, {"leaf", leaf}, {"lead", leaf}};
  std::vector<CountedObject*> visited;
  list.WalkTargets([&](CountedObject* object, DataRecordBase*) {
    visited.push_back(object);
    // Returning true asks the walk to go on into that object's references, so inner leads to leaf;
    // for leaf it returns false.
    return object == inner;
  });
  EXPECT_EQ(visited, (std::vector<CountedObject*>{inner, leaf}));
  visited.clear();
  list.WalkTargets([&](CountedObject* object, DataRecordBase*) {
    visited.push_back(object);
    return false;
  });
  EXPECT_EQ(visited, (std::vector<CountedObject*>{inner}));
  // The list was declared before gone and is destroyed after it, so its cached target must go
  // here. Releasing inner then destroys it along with its hold on leaf, and the last release
  // destroys leaf.
  list.refs.clear();
  CountedObject::Release(inner);
  CountedObject::Release(leaf);
  EXPECT_EQ(gone.count, 2);
}

TEST_F(NamedRefsTest, ACycleWithAVisitorThatAlwaysDescendsEnds) {
  Gone gone;
  auto* loop = new Tracked(&gone);
  loop->refs = {Named("loop")};
  lookup.objects["loop"] = loop;
  RefListRecord start;
  start.refs = {Named("loop")};
  // Must exist before the walk starts in order to catch the message logged when the depth limit is
  // reached.
  LogCapture log;
  int32_t visits = 0;
  start.WalkTargets([&](CountedObject*, DataRecordBase*) {
    ++visits;
    return true;
  });
  // One visit comes from start itself, and each permitted level of descent adds another, which
  // gives the limit plus one.
  EXPECT_EQ(visits, MaxTargetWalkDepth + 1);
  EXPECT_TRUE(log.Contains("named reference walk stopped"));
  // Once resolved, loop holds a count on itself that no outside release could bring to zero. It is
  // still alive after this line through start's reference and the count from its creation.
  loop->refs.clear();  // the object's reference to itself
  start.refs.clear();
  CountedObject::Release(loop);
  EXPECT_EQ(gone.count, 1);
}

// A record holding one reference.
struct RefHolder {
  static constexpr uint32_t TypeHash = 0x5eed0032u;
  NamedObjectRef ref;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("ref", self.ref);
  }
};

// In every form, a reference read with the name it has keeps the object it
// resolved to; read with another name it lets the object go.
TEST(NamedRefRecordsTest, AReadNameKeepsTheTargetOnlyWhenItIsTheSame) {
  enum class Form { Node, Member, Binary };
  for (const Form form : {Form::Node, Form::Member, Form::Binary}) {
    for (const char* name : {"a", "b"}) {
      SCOPED_TRACE(std::string(name) + " form " + std::to_string(static_cast<int>(form)));
      // Declared before holder, so a target still held at the end of the pass is destroyed while
      // its counter exists.
      Gone gone;
      RefHolder holder;
      holder.ref = Named("a");
      holder.ref.target = CountedRef::Adopt(new Tracked(&gone));
      RefHolder written;
      written.ref = Named(name);
      if (form == Form::Node) {
        DocumentNode node;
        WriteToNode(written, node);
        ReadFromNode(node, holder);
      } else if (form == Form::Member) {
        MemberDocument value;
        WriteRecordMember(written, value);
        ReadFromMember(&value, holder);
      } else {
        MemoryStream out;
        TaggedBinaryWriter writer(out);
        WriteTagged(written, writer);
        MemoryStream in(out.Data(), out.Position());
        TaggedBinaryReader reader(in);
        ASSERT_TRUE(ReadTagged(holder, reader));
      }
      EXPECT_EQ(holder.ref.name.View(), name);
      const bool same = std::string(name) == "a";
      EXPECT_EQ(holder.ref.target.Get() != nullptr, same);
      // Reading "a" over "a" leaves the object alone and the counter at 0; reading "b" drops the
      // sole count and brings it to 1.
      EXPECT_EQ(gone.count, same ? 0 : 1);
    }
  }
}

}  // namespace
}  // namespace engine
