/*
 * Checks how a descriptor comes by its type key and how its named fields travel through the binary
 * and document forms. The key tests wire owners and class descriptors by hand, run ResolveTypeKey
 * or FinishBinaryRead, and look at both the descriptor's key and the key pointer held by the
 * class. The NamedDescriptor tests write a filled descriptor, read it into a fresh one and compare
 * the two. TagCheck is a process-wide setting, which the binary test changes and puts back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/objects/typed_descriptor.h"
#include "core/reflection/class_desc.h"
#include "engine/document/tagged_binary.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

// A descriptor whose class default is a key of the test's choice.
class KeyedDescriptor : public TypedDescriptor {
 public:
  const TypeKey* DefaultTypeKey() const override { return defaultKey; }
  // Not owned. It stays null in the parent descriptor, which is given its key directly.
  const TypeKey* defaultKey = nullptr;
};

TypeKey* RegisteredKey() {
  // Keys are never unregistered: each is kept to the end of the process,
  // reachable from here.
  static std::vector<std::unique_ptr<TypeKey>>* kept = new std::vector<std::unique_ptr<TypeKey>>();
  // Each key has an allocation of its own, so the address given to EnsureModuleTypeKey stays valid
  // when the vector grows.
  kept->push_back(std::make_unique<TypeKey>());
  EnsureModuleTypeKey(kept->back().get());
  return kept->back().get();
}

TEST(TypedDescriptorKeyTest, OwnedPrimaryAndSharedClassCases) {
  TypeKey* classDefault = RegisteredKey();
  KeyedDescriptor parentPrimary;
  // Set before anything is resolved, because the first case registers its new key beneath this
  // one.
  parentPrimary.typeKey = *RegisteredKey();
  DescriptorOwner parentOwner;
  parentOwner.primary = &parentPrimary;
  ClassDesc* classDesc = new ClassDesc("keyed", "test/", false, 0);

  // Owned class, this is the primary, no class default: registered under
  // the parent owner's primary key, and the class points at the key.
  {
    KeyedDescriptor d;
    d.defaultKey = classDefault;
    DescriptorOwner owner;
    owner.parent = &parentOwner;
    owner.primary = &d;
    d.owner = &owner;
    // The second value tells whether the class is owned: 1 in the owned cases, 0 in the shared
    // ones further down.
    d.classRef = {classDesc, 1};
    d.ResolveTypeKey();
    ASSERT_TRUE(d.typeKey.IsSet());
    EXPECT_TRUE(d.typeKey.IsA(parentPrimary.typeKey));
    // A class default is available here, but useClassDefault is off, so the descriptor gets a key
    // of its own instead.
    EXPECT_NE(TypeKey::Compare(&d.typeKey, classDefault), 0);
    EXPECT_EQ(classDesc->typeKey, &d.typeKey);
    // The class now points at a key inside d. Clearing it makes sure the next check sees a pointer
    // set by e and not one left over.
    classDesc->typeKey = nullptr;

    // With useClassDefault the key is the class default.
    KeyedDescriptor e;
    e.defaultKey = classDefault;
    owner.primary = &e;
    owner.useClassDefault = 1;
    e.owner = &owner;
    e.classRef = {classDesc, 1};
    e.ResolveTypeKey();
    EXPECT_EQ(TypeKey::Compare(&e.typeKey, classDefault), 0);
    EXPECT_EQ(classDesc->typeKey, &e.typeKey);
    // Cleared again so that the null check below shows that other left the class alone, and so
    // that nothing points into e once this block ends.
    classDesc->typeKey = nullptr;

    // Owned, but the owner's primary is another descriptor: untouched.
    KeyedDescriptor other;
    other.defaultKey = classDefault;
    // The owner's primary is still e and useClassDefault is still on, so it is being another
    // descriptor than the primary that keeps other from taking the default.
    other.owner = &owner;
    other.classRef = {classDesc, 1};
    other.ResolveTypeKey();
    EXPECT_FALSE(other.typeKey.IsSet());
    EXPECT_EQ(classDesc->typeKey, nullptr);
  }

  // Shared class: a warning; the default only with useClassDefault.
  for (uint8_t useDefault : {0, 1}) {
    LogCapture capture;
    KeyedDescriptor d;
    d.defaultKey = classDefault;
    DescriptorOwner owner;
    owner.name = "crate";
    owner.useClassDefault = useDefault;
    owner.primary = &d;
    d.owner = &owner;
    d.classRef = {classDesc, 0};
    d.ResolveTypeKey();
    // The warning is recognised by the owner's name in the captured log; it is expected whether or
    // not the default is taken.
    EXPECT_TRUE(capture.Contains("crate")) << int(useDefault);
    EXPECT_EQ(d.typeKey.IsSet(), useDefault != 0);
  }
  delete classDesc;
}

TEST(TypedDescriptorKeyTest, BinaryReadTakesTheDefaultAndKeepsAClassPointerOnceSet) {
  TypeKey* classDefault = RegisteredKey();
  ClassDesc* classDesc = new ClassDesc("binary keyed", "test/", false, 0);
  KeyedDescriptor first;
  first.defaultKey = classDefault;
  first.classRef = {classDesc, 0};
  // The argument carries the result of reading the base part. With true the descriptor takes the
  // class default, even though no owner is set here.
  EXPECT_TRUE(first.FinishBinaryRead(true));
  EXPECT_EQ(TypeKey::Compare(&first.typeKey, classDefault), 0);
  EXPECT_EQ(classDesc->typeKey, &first.typeKey);

  // Shares classDesc with first. Both live until after the delete, so the class's pointer into
  // first stays valid throughout.
  KeyedDescriptor second;
  second.defaultKey = classDefault;
  second.classRef = {classDesc, 0};
  EXPECT_TRUE(second.FinishBinaryRead(true));
  EXPECT_EQ(classDesc->typeKey, &first.typeKey) << "a class keeps the key it points at";

  // A failed base part: false, key unchanged.
  KeyedDescriptor failed;
  failed.defaultKey = classDefault;
  EXPECT_FALSE(failed.FinishBinaryRead(false));
  EXPECT_FALSE(failed.typeKey.IsSet());
  delete classDesc;
}

// The bytes are copied out because the stream holding them ends with this function.
std::vector<uint8_t> WriteBinary(const NamedDescriptor& d) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  d.WriteBinary(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// The caller takes over the reference, as the tests do with CountedRef::Adopt. A new descriptor
// has an empty nodeName and keepWorld false, so losing either on the way shows up.
NamedDescriptor* Filled() {
  auto* d = new NamedDescriptor();
  d->objectName = "door";
  d->nodeName = "hinge";
  d->keepWorld = true;
  return d;
}

// Compares the names by content together with keepWorld; the type key is left out.
bool SameFields(const NamedDescriptor& a, const NamedDescriptor& b) {
  return std::strcmp(a.objectName.CStr(), b.objectName.CStr()) == 0 &&
         std::strcmp(a.nodeName.CStr(), b.nodeName.CStr()) == 0 && a.keepWorld == b.keepWorld;
}

TEST(NamedDescriptorTest, BinaryLeadsWithItsTagUnlessTheCheckIsOff) {
  CountedRef written = CountedRef::Adopt(Filled());
  const auto& source = *written.GetAs<NamedDescriptor>();
  for (uint32_t check : {NamedDescriptor::OwnTag, NoRecordTag}) {
    // The setting governs writing and reading alike: with NoRecordTag the writer leaves the tag
    // out and the reader expects none, so both have to run under the same value.
    NamedDescriptor::TagCheck() = check;
    const std::vector<uint8_t> bytes = WriteBinary(source);
    uint32_t first = 0;
    ASSERT_GE(bytes.size(), 4u);
    std::memcpy(&first, bytes.data(), 4);
    EXPECT_EQ(first == NamedDescriptor::OwnTag, check != NoRecordTag);

    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    CountedRef read = CountedRef::Adopt(new NamedDescriptor());
    EXPECT_TRUE(read.GetAs<NamedDescriptor>()->ReadBinary(reader));
    EXPECT_TRUE(SameFields(*read.GetAs<NamedDescriptor>(), source));
    // Nothing may be left over, which shows that the reader consumed exactly what the writer
    // produced.
    EXPECT_EQ(reader.Remaining(), 0);
  }
  // Restored for later tests, and because the bytes written next must lead with a tag.
  NamedDescriptor::TagCheck() = NamedDescriptor::OwnTag;

  // Another tag: false, and fields and key stay as they were.
  std::vector<uint8_t> bytes = WriteBinary(source);
  // Flips one bit in the first of the four tag bytes. The fields behind the tag stay intact, which
  // is why the untagged read below can still use them.
  bytes[0] ^= 0x01;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  CountedRef keep = CountedRef::Adopt(new NamedDescriptor());
  auto* target = keep.GetAs<NamedDescriptor>();
  target->objectName = "kept";
  EXPECT_FALSE(target->ReadBinary(reader));
  EXPECT_STREQ(target->objectName.CStr(), "kept");
  EXPECT_FALSE(target->typeKey.IsSet());

  // The untagged reader reads what follows the tag.
  MemoryStream body(bytes.data() + 4, bytes.size() - 4);
  TaggedBinaryReader bodyReader(body);
  EXPECT_TRUE(target->ReadBinaryUntagged(bodyReader));
  EXPECT_TRUE(SameFields(*target, source));
}

TEST(NamedDescriptorTest, DocumentReadsLeaveMissingFieldsAndStopAtAFailure) {
  // Member document without nodeName: nodeName unchanged.
  MemberDocument doc = MemberDocument::NewObject();
  MemberDocument::SetMember(&doc, "objectName", MemberDocument::FromCString("lift"));
  MemberDocument::SetMember(&doc, "keepWorld", MemberDocument::FromBool(true));
  CountedRef ref = CountedRef::Adopt(new NamedDescriptor());
  auto* d = ref.GetAs<NamedDescriptor>();
  // Given a value beforehand, so that "unchanged" can be told from "reset to empty".
  d->nodeName = "old node";
  d->ReadMember(&doc);
  EXPECT_STREQ(d->objectName.CStr(), "lift");
  EXPECT_STREQ(d->nodeName.CStr(), "old node");
  EXPECT_TRUE(d->keepWorld);

  // A node tree whose objectName does not read: the rest is skipped, and
  // the failure does not outlive the read.
  DocumentTable table;
  // An empty table stands where a string is expected, and that makes this field fail to read.
  table.SetChild(std::string_view("objectName"), DocumentTable().ToNode());
  table.SetChild(std::string_view("nodeName"), DocumentNode::FromString("arm"));
  table.SetChild(std::string_view("keepWorld"), DocumentNode::FromBool(true));
  CountedRef other = CountedRef::Adopt(new NamedDescriptor());
  auto* e = other.GetAs<NamedDescriptor>();
  e->ReadNode(table.ToNode());
  // The node name and keepWorld entries were valid, so finding the initial values here shows that
  // reading stopped at the first failure.
  EXPECT_STREQ(e->nodeName.CStr(), "");
  EXPECT_FALSE(e->keepWorld);
  EXPECT_FALSE(DocumentFailureFlag());

  // Written and read back in both document forms.
  CountedRef source = CountedRef::Adopt(Filled());
  DocumentNode node;
  source.GetAs<NamedDescriptor>()->WriteNode(node);
  MemberDocument member;
  source.GetAs<NamedDescriptor>()->WriteMember(member);
  CountedRef viaNode = CountedRef::Adopt(new NamedDescriptor());
  viaNode.GetAs<NamedDescriptor>()->ReadNode(node);
  CountedRef viaMember = CountedRef::Adopt(new NamedDescriptor());
  viaMember.GetAs<NamedDescriptor>()->ReadMember(&member);
  EXPECT_TRUE(SameFields(*viaNode.GetAs<NamedDescriptor>(), *source.GetAs<NamedDescriptor>()));
  EXPECT_TRUE(SameFields(*viaMember.GetAs<NamedDescriptor>(), *source.GetAs<NamedDescriptor>()));
}

}  // namespace
}  // namespace engine
