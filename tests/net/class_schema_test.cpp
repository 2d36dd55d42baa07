/*
 * Builds network entries from script class layouts and checks what they hold, then covers path
 * texts, class references and the table that stores entries. BuildClassEntry walks a class or a
 * descriptor root and gathers nested objects, remote methods and replicated fields as paths, with
 * the fields ordered by the hash of their path text. An entry's vectors run in parallel, so a path
 * and its hash, flag, parameters or mode share one index and have to be reordered together. Host
 * and peer must reach the same schema hash from the same class, although they keep different
 * parameters and modes.
 */
#include "net/session/class_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/hash.h"
#include "engine/log_capture.h"
#include "net/session/path_text.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::FieldMember;
using platform::MethodMember;

// A descriptor root with a fixed list of child classes. An index outside the list gives an empty
// reference, so a path step to a missing child finds no class instead of reading past the vector.
class Descriptor : public NetDescriptorRoot {
 public:
  Descriptor(ClassRef own, std::vector<ClassRef> children) : own_(std::move(own)), children_(std::move(children)) {}
  ClassRef OwnClass() const override { return own_; }
  int32_t ChildCount() const override { return static_cast<int32_t>(children_.size()); }
  ClassRef ChildClass(int32_t c) const override {
    return c >= 0 && c < ChildCount() ? children_[static_cast<size_t>(c)] : ClassRef();
  }

 private:
  ClassRef own_;
  std::vector<ClassRef> children_;
};

std::vector<ScriptValue> Text(std::string_view t) { return {ScriptValue::FromString(t)}; }
std::vector<ScriptValue> Int(int32_t v) { return {ScriptValue::FromInt(v)}; }

// Takes encoded steps: member n is 2n and child n is 2n + 1. So {1, 8} means child 0, then member
// 4.
FieldPath Path(std::initializer_list<uint32_t> steps) {
  FieldPath path;
  for (uint32_t s : steps) path.Push(s);
  return path;
}

class ClassSchemaTest : public testing_support::ScriptFixture {
 protected:
  // hostEntry has to be set before the build, which decides by it what parameters and modes to
  // keep.
  NetClassEntry Build(const ClassRef& c, bool host = false) {
    NetClassEntry entry;
    entry.hostEntry = host;
    BuildClassEntry(ClassOrObjectRef::FromClass(c), &entry);
    return entry;
  }
  // A class with replicated fields, in the order given.
  ClassRef Fields(std::string_view name, std::initializer_list<std::string_view> fields) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    // An unreplicated member in front moves the replicated fields to member 1 and up, so a
    // position among the fields cannot pass for a member index.
    layout->AddMember("plain", FieldMember, ScriptType::Int());
    for (std::string_view field : fields) {
      // The value 3 gives the attribute something that a host entry would keep and a peer entry
      // must not.
      layout->AddMember(field, FieldMember, ScriptType::Float()).AddAttribute(net_attributes::ReplicatedField, Int(3));
    }
    return made;
  }
};

TEST_F(ClassSchemaTest, AClassWithoutNetworkMembersHasOnlyItsRootObject) {
  ClassLayout* layout = nullptr;
  const ClassRef plain = Class("Plain", &layout);
  layout->AddMember("x", FieldMember, ScriptType::Int());
  const NetClassEntry entry = Build(plain);
  EXPECT_EQ(entry.id, NameHash("Plain"));
  ASSERT_EQ(entry.objectPaths.size(), 1u);
  // The root is itself the first object, with an empty path, and -1 says that it has no id member.
  EXPECT_EQ(entry.objectPaths[0].count, 0);
  EXPECT_EQ(entry.objectIdMembers, std::vector<int32_t>{-1});
  EXPECT_TRUE(entry.methodPaths.empty());
  EXPECT_TRUE(entry.fieldPaths.empty());
  EXPECT_EQ(entry.schemaHash, 0u);
}

TEST_F(ClassSchemaTest, FieldsAreOrderedByPathTextHashAndFollowTheirNamesNotTheirPositions) {
  const NetClassEntry entry = Build(Fields("A", {"speed", "health", "angle"}));
  ASSERT_EQ(entry.fieldPaths.size(), 3u);
  EXPECT_TRUE(std::is_sorted(entry.fieldPathHashes.begin(), entry.fieldPathHashes.end()));
  for (size_t i = 0; i < 3; ++i) {
    // Hashes the text of the path stored at the same index, so a hash that was sorted without its
    // path would be noticed.
    const EngineString text = FormatFieldPathOf(entry.root, entry.fieldPaths[i]);
    EXPECT_EQ(entry.fieldPathHashes[i], NameHash(text.View()));
    EXPECT_EQ(entry.fieldParameters[i].first, -1) << "a peer entry keeps no host parameters";
  }

  // No field keeps its place: speed goes from member 1 to 2, health from 2 to 3 and angle from 3
  // to 1. Whichever has the lowest hash, its first step must therefore differ, while the hashes
  // stay equal.
  const NetClassEntry moved = Build(Fields("B", {"angle", "speed", "health"}));
  EXPECT_EQ(moved.fieldPathHashes, entry.fieldPathHashes);
  EXPECT_EQ(moved.fieldTypeHashes, entry.fieldTypeHashes);
  EXPECT_EQ(moved.schemaHash, entry.schemaHash);
  EXPECT_NE(moved.fieldPaths[0].steps[0], entry.fieldPaths[0].steps[0]) << "the member moved";

  // One name changes and the positions do not, so the difference has to come from the name.
  const NetClassEntry renamed = Build(Fields("C", {"speed", "health", "heading"}));
  EXPECT_NE(renamed.schemaHash, entry.schemaHash);
  EXPECT_NE(renamed.fieldPathHashes, entry.fieldPathHashes);
}

TEST_F(ClassSchemaTest, NestedObjectsMethodsIdsAndHostParameters) {
  ClassLayout* innerLayout = nullptr;
  const ClassRef inner = Class("Inner", &innerLayout);
  // The type names a class that is created further down, so adding the member cannot depend on
  // that class being there.
  innerLayout->AddMember("owner", FieldMember, ScriptType::Object("Id")).AddAttribute(net_attributes::ObjectId);
  innerLayout->AddMember("mode", FieldMember, ScriptType::Int())
      .AddAttribute(net_attributes::ReplicatedField, {ScriptValue::FromInt(4), ScriptValue::FromString(field_modes::Mode2)})
      .AddAttribute(net_attributes::FieldParameter, Int(12));
  ClassLayout* idLayout = nullptr;
  Class("Id", &idLayout);
  ClassLayout* layout = nullptr;
  const ClassRef outer = Class("Outer", &layout);
  // The members are numbered in the order they are added: label 0, inner 1, Fire 2, Ping 3, self
  // 4. Their steps are twice that, so inner is step 2 and Fire is step 4.
  layout->AddMember("label", FieldMember, ScriptType::String()).AddAttribute(net_attributes::ReplicatedField, Text("t"));
  layout->AddMember("inner", FieldMember, ScriptType::Object("Inner")).AddAttribute(net_attributes::NestedObject);
  layout->AddMember("Fire", MethodMember, ScriptType::Void()).AddAttribute(net_attributes::RemoteMethod, Int(1));
  layout->AddMember("Ping", MethodMember, ScriptType::Void()).AddAttribute(net_attributes::RemoteMethodMark);
  // Following this member would nest Outer in itself without end.
  layout->AddMember("self", FieldMember, ScriptType::Object("Outer")).AddAttribute(net_attributes::NestedObject);

  const NetClassEntry host = Build(outer, true);
  ASSERT_EQ(host.objectPaths.size(), 2u) << "the self-nesting member is refused";
  EXPECT_EQ(host.objectPaths[1], Path({FieldPath::MemberStep(1)}));
  // The second object is Inner, whose id member "owner" is its member 0.
  EXPECT_EQ(host.objectIdMembers, (std::vector<int32_t>{-1, 0}));
  ASSERT_EQ(host.methodPaths.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const bool fire = host.methodPaths[i] == Path({4});
    EXPECT_EQ(host.methodFlags[i], fire) << "only a remote attribute with a value sets the flag";
  }
  ASSERT_EQ(host.fieldPaths.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    if (host.fieldPaths[i] == Path({0})) {
      // The attribute on label holds a text and no number, and the first parameter is then 1.
      EXPECT_EQ(host.fieldParameters[i].first, 1);
      EXPECT_EQ(host.fieldModes[i], 0);
    } else {
      // The path goes through inner, member 1 of Outer, to mode, member 1 of Inner.
      EXPECT_EQ(host.fieldPaths[i], Path({2, 2}));
      EXPECT_EQ(host.fieldParameters[i].first, 4);
      EXPECT_EQ(host.fieldParameters[i].second, 12);
      EXPECT_EQ(host.fieldModes[i], 2);
    }
  }
  const NetClassEntry peer = Build(outer, false);
  EXPECT_EQ(peer.schemaHash, host.schemaHash);
  // The same attributes give other modes on a peer: label has 5 here and 0 on the host, the nested
  // field 0 here and 2 on the host. The schema hashes agree all the same.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(peer.fieldModes[i], peer.fieldPaths[i] == Path({0}) ? 5 : 0);
}

// A method's flag stays with its method when the methods are put in path
// order, on host and peer entries alike: one of the two member orders below
// is not the path order.
TEST_F(ClassSchemaTest, MethodFlagsFollowTheirMethodsIntoPathOrder) {
  int32_t n = 0;
  for (const bool fireFirst : {true, false}) {
    ClassLayout* layout = nullptr;
    // Both layouts live in one environment, so each round needs a class name of its own.
    const ClassRef made = Class("Methods" + std::to_string(n++), &layout);
    // Fire's attribute has a value and Ping's has none, so just Fire should carry the flag.
    const auto fire = [&] { layout->AddMember("Fire", MethodMember, ScriptType::Void()).AddAttribute(net_attributes::RemoteMethod, Int(1)); };
    const auto ping = [&] { layout->AddMember("Ping", MethodMember, ScriptType::Void()).AddAttribute(net_attributes::RemoteMethod); };
    if (fireFirst) {
      fire();
      ping();
    } else {
      ping();
      fire();
    }
    const uint32_t fireStep = FieldPath::MemberStep(fireFirst ? 0 : 1);
    for (const bool host : {true, false}) {
      const NetClassEntry entry = Build(made, host);
      ASSERT_EQ(entry.methodPaths.size(), 2u);
      ASSERT_EQ(entry.methodFlags.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(entry.methodFlags[i], entry.methodPaths[i] == Path({fireStep}))
            << "host " << host << ", Fire first " << fireFirst << ", method " << i;
      }
    }
  }
}

TEST_F(ClassSchemaTest, PathTextsAndMemberLookupsFromDescriptorRoots) {
  ClassLayout* childLayout = nullptr;
  const ClassRef child = Class("Child", &childLayout);
  // The text of this attribute is what a path shows for the child, as in "[wheel]".
  childLayout->AddAttribute(net_attributes::NestedObject, Text("wheel"));
  // Four members come before spin, which makes it member 4 and its step 8.
  for (const char* name : {"a", "b", "c", "d", "spin"}) childLayout->AddMember(name, FieldMember, ScriptType::Float());
  ClassLayout* rootLayout = nullptr;
  const ClassRef rootClass = Class("Car", &rootLayout);
  rootLayout->AddMember("speed", FieldMember, ScriptType::Float());
  auto* descriptor = new Descriptor(rootClass, {child});
  const ClassOrObjectRef root = ClassOrObjectRef::FromRoot(descriptor);
  // root keeps the descriptor alive from here on.
  NetDescriptorRoot::Release(descriptor);

  const MemberInfo* spin = FindMemberAtPathOf(root, Path({FieldPath::ChildStep(0), FieldPath::MemberStep(4)}));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->name.View(), "spin");
  EXPECT_EQ(FindMemberAtPathOf(root, Path({1})), nullptr) << "a child step ends at no member";
  EXPECT_EQ(FindMemberAtPathOf(root, Path({3, 0})), nullptr) << "child 1 does not exist";
  // An empty path stands for the root object, which is not a member.
  EXPECT_EQ(FindMemberAtPathOf(root, FieldPath{}), nullptr);
  EXPECT_EQ(FormatFieldPathOf(root, Path({1, 8})).View(), "[wheel].spin");
  EXPECT_EQ(FormatFieldPathOf(root, Path({0})).View(), ".speed");
  EXPECT_EQ(FormatFieldPathOf(ClassOrObjectRef::FromClass(rootClass), Path({0, 2})).View(), ".speed")
      << "the text stops before a step past the members";

  ClassLayout* longLayout = nullptr;
  const ClassRef chain = Class("Chain", &longLayout);
  // Each step adds 41 characters, a dot and 40 letters, so ten steps ask for 410. The text is cut
  // to exactly its capacity.
  longLayout->AddMember(std::string(40, 'n'), FieldMember, ScriptType::Object("Chain"));
  FieldPath deep;
  for (int32_t i = 0; i < 10; ++i) deep.Push(0);
  EXPECT_EQ(FormatFieldPathOf(ClassOrObjectRef::FromClass(chain), deep).Length(), kPathTextCapacity);

  NetClassEntry entry;
  BuildClassEntry(root, &entry);
  ASSERT_EQ(entry.objectPaths.size(), 2u);
  // The child hangs on the descriptor and not on a member, so its path is the single step 1.
  EXPECT_EQ(entry.objectPaths[1], Path({1}));
}

TEST_F(ClassSchemaTest, RemoteMethodParametersMustBeNetworkReferences) {
  ClassLayout* referenceLayout = nullptr;
  const ClassRef reference = Class("Player", &referenceLayout);
  referenceLayout->AddAttribute(net_attributes::NetworkReference);
  ClassLayout* layout = nullptr;
  const ClassRef target = Class("Target", &layout);
  MemberInfo& good = layout->AddMember("Hit", MethodMember, ScriptType::Void());
  good.AddAttribute(net_attributes::RemoteMethod);
  // An array passes when its elements are network references: the check looks through the array
  // type at Player.
  good.parameters.push_back({EngineString("who"), MakeScriptArrayType(ScriptType::Object("Player"))});
  EngineString error;
  EXPECT_TRUE(ValidateRemoteMethods(target.Get(), &error));
  // Added to the same class, so one bad parameter fails the class even though Hit is still valid.
  // The other remote attribute is used here, which shows that the check covers methods marked
  // either way.
  MemberInfo& bad = layout->AddMember("Score", MethodMember, ScriptType::Void());
  bad.AddAttribute(net_attributes::RemoteMethodMark);
  bad.parameters.push_back({EngineString("points"), ScriptType::Int()});
  EXPECT_FALSE(ValidateRemoteMethods(target.Get(), &error));
  // The message has to name the parameter, or the script's writer could not find it among several
  // methods.
  EXPECT_NE(std::string(error.View()).find("points"), std::string::npos);
}

TEST_F(ClassSchemaTest, MethodHashesAreTheSignatureDigest) {
  ClassLayout* layout = nullptr;
  const ClassRef target = Class("Digested", &layout);
  MemberInfo& method = layout->AddMember("Fire", MethodMember, ScriptType::Void());
  method.AddAttribute(net_attributes::RemoteMethod);
  method.parameters.push_back({EngineString("count"), ScriptType::Int()});
  const NetClassEntry entry = Build(target);
  ASSERT_EQ(entry.methodSignatureHashes.size(), 1u);
  // The lengths leave out the closing zero, unlike the hash of a class name, which includes it.
  uint32_t expected = HashData(0, "Fire", 4);
  expected = HashData(expected, "count", 5);
  expected = HashData(expected, "count", 5);
  EXPECT_EQ(entry.methodSignatureHashes[0], expected) << "an int parameter adds its name twice";
}

TEST_F(ClassSchemaTest, TheDescriptorTableKeepsItsEntriesInPlaceAndRefusesThe4097th) {
  const ClassRef unit = Fields("TableUnit", {"hp"});
  ReplicationDescriptorTable table;
  NetClassEntry* first = table.Add("TableUnit");
  ASSERT_NE(first, nullptr);
  // The first entry is filled before the others are added, so a table that moved or rebuilt its
  // entries would lose the address or the field path checked below.
  BuildClassEntry(ClassOrObjectRef::FromClass(unit), first);
  const int32_t counted = unit->RefCount();
  // Starts at 1 because one entry is already in, and so fills the table exactly to its limit.
  for (int32_t i = 1; i < kMaxReplicationDescriptors; ++i) ASSERT_NE(table.Add("Other"), nullptr);
  EXPECT_EQ(&table.At(0), first) << "replicas point at entries: they never move";
  EXPECT_EQ(first->fieldPaths.size(), 1u);
  // Created after the table is full, so the one captured message must come from the refused Add.
  LogCapture log;
  EXPECT_EQ(table.Add("Late"), nullptr);
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].level, 5u);
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_LT(unit->RefCount(), counted) << "clearing releases the entries' class references";
  // The table hands out the same storage again. The entry has to come back empty, or the next
  // class would be mixed with the fields of TableUnit.
  EXPECT_EQ(table.Add("Again"), first);
  EXPECT_TRUE(first->fieldPaths.empty());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

class PathTextTest : public testing_support::ScriptFixture {};

TEST_F(PathTextTest, ClassOrObjectReferencesCompareByKindAndClass) {
  const ClassRef a = Class("A");
  const ClassRef b = Class("B");
  EXPECT_TRUE(ClassOrObjectRef().Equals(ClassOrObjectRef()));
  EXPECT_FALSE(ClassOrObjectRef().Equals(ClassOrObjectRef::FromClass(a)));
  EXPECT_TRUE(ClassOrObjectRef::FromClass(a).Equals(ClassOrObjectRef::FromClass(a)));
  EXPECT_FALSE(ClassOrObjectRef::FromClass(a).Equals(ClassOrObjectRef::FromClass(b)));

  // Reports its own deletion through a flag, which lets the test see when the last reference goes.
  struct Counted : Descriptor {
    Counted(ClassRef own, bool* deleted) : Descriptor(std::move(own), {}), deleted_(deleted) {}
    ~Counted() override { *deleted_ = true; }
    bool* deleted_;
  };
  bool deleted = false;
  auto* root = new Counted(a, &deleted);
  ClassOrObjectRef held = ClassOrObjectRef::FromRoot(root);
  // From here held has the one reference. The copy adds a second, and resetting the copy must not
  // delete the root.
  NetDescriptorRoot::Release(root);
  EXPECT_FALSE(held.Equals(ClassOrObjectRef::FromClass(a))) << "kinds differ although the class is the same";
  ClassOrObjectRef copy = held;
  copy.Reset();
  EXPECT_FALSE(deleted);
  ClassOrObjectRef moved = std::move(held);
  // Reading the moved-from reference is intended: it must be empty, or two holders would release
  // one reference.
  EXPECT_EQ(held.Kind(), 0);
  EXPECT_EQ(moved.GetClass().Get(), a.Get());
  moved.Reset();
  EXPECT_TRUE(deleted);
}

TEST_F(PathTextTest, ValuePathTextsNameMembersTypesIndicesAndKeys) {
  ClassLayout* layout = nullptr;
  const ClassRef bag = Class("Bag", &layout);
  layout->AddMember("items", platform::FieldMember, MakeScriptArrayType(ScriptType::Int()));
  layout->AddMember("names", platform::FieldMember, MakeScriptMapType(ScriptType::String()));
  layout->AddAttribute(net_attributes::HostAlias, Text("sack"));
  layout->AddAttribute(net_attributes::PeerClass, Int(3));

  ValuePath path;
  path.Push(ValuePathElement::MakeMemberIndex(0));
  path.Push(ValuePathElement::MakeElementIndex(4));
  // The member step prints name and type, ".items:array", and the element step adds "[4]".
  EXPECT_EQ(FormatValuePath(bag.Get(), path).View(), ".items:array[4]");
  ValuePath keyed;
  keyed.Push(ValuePathElement::MakeMemberIndex(1));
  keyed.Push(ValuePathElement::MakeMapKey("x"));
  keyed.Push(ValuePathElement::MakeElementIndex(0));
  // The key step prints "{x}" and leads to a string, so the index after it cannot be resolved and
  // prints "<?>".
  EXPECT_EQ(FormatValuePath(bag.Get(), keyed).View(), ".names:dict{x}<?>") << "a string has no elements";

  ScriptType type;
  EXPECT_TRUE(GetStepTypeOf(ClassOrObjectRef::FromClass(bag), FieldPath::MemberStep(0), &type));
  EXPECT_TRUE(IsScriptArrayType(type));
  // A plain class has no descriptor children, so even child 0 is refused. Member 7 fails because
  // the class has two members.
  EXPECT_FALSE(GetStepTypeOf(ClassOrObjectRef::FromClass(bag), FieldPath::ChildStep(0), &type));
  EXPECT_FALSE(GetStepTypeOf(ClassOrObjectRef::FromClass(bag), FieldPath::MemberStep(7), &type));

  EXPECT_EQ(GetAttributeText(net_attributes::HostAlias, bag.Get()).View(), "sack");
  EXPECT_TRUE(GetAttributeText(net_attributes::PeerClass, bag.Get()).Empty()) << "an int value has no text";
  EXPECT_TRUE(GetAttributeText(net_attributes::AliasA, bag.Get()).Empty());
  // Presence does not depend on the kind of value: this attribute gave no text above and still
  // counts as present.
  EXPECT_TRUE(ClassHasAttribute(net_attributes::PeerClass, bag.Get()));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(ClassSchemaTest, NestingPast32StepsIsRefused) {
  // Level i nests level i + 1 through its only member; 40 levels in all.
  std::vector<ClassRef> levels;
  for (int32_t i = 0; i < 40; ++i) {
    ClassLayout* layout = nullptr;
    levels.push_back(Class("Level" + std::to_string(i), &layout));
    // The last level names Level40, which is not created. The walk stops long before it would need
    // that class.
    layout->AddMember("next", FieldMember, ScriptType::Object("Level" + std::to_string(i + 1)))
        .AddAttribute(net_attributes::NestedObject);
  }
  const NetClassEntry entry = Build(levels[0]);
  // The root has no steps and the paths below it have 1 to 32, which makes 33 objects. Levels 33
  // to 39 are dropped, while the objects found before them stay in the entry.
  ASSERT_EQ(entry.objectPaths.size(), static_cast<size_t>(kMaxPathSteps + 1));
  EXPECT_EQ(entry.objectPaths.back().count, kMaxPathSteps);
}

}  // namespace
}  // namespace engine
