/*
 * Checks descriptor classes through their stored forms, their type names and their registration.
 * Written and ReadsBack pass a record through the tagged binary form as 32-bit words, so a test
 * can state the exact stream. The root class writes a single zero word and each derived class
 * writes two.
 */
#include "gameobjects/components/empty_descriptors.h"

#include <gtest/gtest.h>

#include "core/objects/object_registries.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "gameobjects/bones/spring_settings.h"
#include "gameobjects/components/kinematic_transform.h"

namespace engine {
namespace {

// The byte size is divided by 4, so the words cover the whole stream only when a record writes
// whole words, as these do.
std::vector<uint32_t> Written(const RecordIO& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  record.WriteBinary(writer);
  std::vector<uint32_t> words(stream.ByteSize() / 4);
  std::memcpy(words.data(), stream.Data(), words.size() * 4);
  return words;
}

// The result is the record's own verdict; words left over after the read are not looked at.
bool ReadsBack(RecordIO& record, std::vector<uint32_t> words) {
  MemoryStream stream(words.data(), words.size() * 4);
  TaggedBinaryReader reader(stream);
  return record.ReadBinary(reader);
}

TEST(EmptyDescriptorsTest, TagsAndNodesOfTheFourClasses) {
  EmptyDescriptor root;
  EmptyDescriptorA a;
  EmptyDescriptorB b;
  EmptyDescriptorC c;
  EXPECT_EQ(Written(root), (std::vector<uint32_t>{0}));
  for (RecordIO* derived : std::initializer_list<RecordIO*>{&a, &b, &c}) {
    EXPECT_EQ(Written(*derived), (std::vector<uint32_t>{0, 0})) << derived->GetTypeName();
    EXPECT_TRUE(ReadsBack(*derived, {0, 0}));
    // The length is right and only the first word is wrong, so the refusal comes from its value
    // and not from a short stream.
    EXPECT_FALSE(ReadsBack(*derived, {7, 0}));
    // Reading from a node always succeeds and leaves the failure flag clear.
    DocumentFailureFlag() = true;
    derived->ReadNode(DocumentNode());
    EXPECT_FALSE(DocumentFailureFlag());
    // A member value clears it only when one is there.
    DocumentFailureFlag() = true;
    derived->ReadMember(nullptr);
    EXPECT_TRUE(DocumentFailureFlag());
    const MemberDocument value = MemberDocument::NewObject();
    derived->ReadMember(&value);
    EXPECT_FALSE(DocumentFailureFlag());
  }
  EXPECT_FALSE(ReadsBack(root, {1}));
}

TEST(EmptyDescriptorsTest, NamesAnswerForTheirChains) {
  EmptyDescriptorB b;
  EmptyDescriptor root;
  EXPECT_TRUE(b.IsTypeNamed(EmptyDescriptorBName));
  EXPECT_TRUE(b.IsTypeNamed(root.GetTypeName()));
  EXPECT_FALSE(b.IsTypeNamed(EmptyDescriptorCName));
  // One extra letter shows that the whole name is compared and not just its beginning.
  EXPECT_FALSE(b.IsTypeNamed(std::string(EmptyDescriptorBName) + "x"));
  // The chain of the root class does not reach DescriptorBase, unlike those of the two other types
  // checked below.
  EXPECT_FALSE(root.IsTypeNamed(type_names::DescriptorBase));

  KinematicTransformDescriptor kinematic;
  // IsOfTypeName takes the address of a name pointer, so the names are kept in an array whose
  // elements have one.
  const char* names[] = {KinematicTransformDescriptor::TypeNameOf(), type_names::NamedDescriptor,
                         type_names::DescriptorBase, "KinematicTransformX"};
  EXPECT_TRUE(kinematic.IsOfTypeName(&names[0]));
  EXPECT_TRUE(kinematic.IsOfTypeName(&names[1]));
  EXPECT_TRUE(kinematic.IsOfTypeName(&names[2]));
  EXPECT_FALSE(kinematic.IsOfTypeName(&names[3]));
  SpringBoneSettings settings;
  EXPECT_TRUE(settings.IsTypeNamed(type_names::DescriptorBase));
}

TEST(EmptyDescriptorsTest, DeclaredOnceInBothRegistries) {
  DeclareEmptyDescriptorTypes();
  const MemberDesc* type = GetElementTypeRegistry()->FindType(EmptyDescriptorCName);
  ASSERT_NE(type, nullptr);
  // Declaring again must keep the first registration, so a type pointer fetched earlier still
  // matches the registry.
  DeclareEmptyDescriptorTypes();
  EXPECT_EQ(GetElementTypeRegistry()->FindType(EmptyDescriptorCName), type);
  RecordDescriptor* made = CreateRecord(GetSingleTypeRegistry()->FindType(EmptyDescriptorBName));
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetTypeName(), EmptyDescriptorBName);
  // The created record is counted, and the test gives back its reference by hand.
  CountedObject::Release(made);
}

}  // namespace
}  // namespace engine
