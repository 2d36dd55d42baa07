/*
 * Exercises a spawner descriptor from registration through copying to its three stored forms:
 * document node, member document and tagged binary. The fixture registers the game object types
 * first, because the tests build their object types through a registered factory. Tests usually
 * read into a descriptor that already holds a type, since the forms differ in what an absent type
 * does: the node form keeps the old one, while the member and binary forms drop it. Writers report
 * failure through a flag beside their output, so the tests check that flag as well as the data.
 */
#include "gameobjects/spawner_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/document/document_fields.h"
#include "engine/stream.h"
#include "gameobjects/object_type.h"
#include "gameobjects/registration.h"
#include "core/objects/ui_class_desc.h"

namespace engine {
namespace {

// Needs the registration done in SetUp, as the looked-up factory is called directly. The caller
// takes over the new object's count, which is why each use passes the result to CountedRef::Adopt.
ObjectType* NewType(std::string_view name) {
  auto* type = static_cast<ObjectType*>(GetNavClassDesc()->FindProperty(ObjectTypeClassName)->create());
  type->name = EngineString(name);
  return type;
}

class SpawnerDescriptorTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The call repeats for each test, so
  // registering again in the same process must also succeed.
  void SetUp() override { ASSERT_TRUE(RegisterGameObjectTypes()); }
};

// The member forms: factory and copy, flag bytes, name and category, the
// first record of a name kept.
TEST_F(SpawnerDescriptorTest, RegistersAsAMemberRecordAndKeepsTheFirstOfAName) {
  TypeRecordRegistry registry("Spawners", NoneTypeName);
  const struct {
    MemberDesc* record;
    const char* name;
    const char* category;
  } cases[] = {{AddSpawnerDescriptorMember(&registry, "Maker", "Given"), "Maker", "Given"},
               {AddSpawnerDescriptorMember(&registry), SpawnerDescriptorClassName, DescriptorTypeCategory}};
  // Both registrations ran while the array was built, so each lookup happens with the other record
  // already present.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.record, nullptr);
    EXPECT_EQ(registry.FindType(c.name), c.record);
    EXPECT_EQ(c.record->category.View(), c.category);
    EXPECT_EQ(c.record->flags[0], 1);
    EXPECT_EQ(c.record->flags[2], 0);
    EXPECT_EQ(c.record->copy, &CopySpawnerDescriptor);
    RecordDescriptor* made = c.record->create();
    // The factory returns the base type; the cast proves which class it really made. The object is
    // still released through the base pointer.
    auto* spawner = dynamic_cast<SpawnerDescriptor*>(made);
    ASSERT_NE(spawner, nullptr);
    EXPECT_FALSE(spawner->spawnType);
    EXPECT_TRUE(spawner->namePrefix.Empty());
    EXPECT_TRUE(spawner->replaceSpawned);
    CountedObject::Release(made);
  }
  // A repeated name returns the existing record and ignores the new category: it stays "Given",
  // not "Other".
  EXPECT_EQ(AddSpawnerDescriptorMember(&registry, "Maker", "Other"), cases[0].record);
  EXPECT_EQ(cases[0].record->category.View(), "Given");
  EXPECT_EQ(AddSpawnerDescriptorMember(nullptr), nullptr);
  // This registry is shared by the whole process, so the record outlives the test, unlike those in
  // the local registry above.
  MemberDesc* ui = AddSpawnerDescriptorMember(GetUiClassDesc());
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(GetUiClassDesc()->FindType(SpawnerDescriptorClassName), ui);
}

TEST_F(SpawnerDescriptorTest, CopyCountsTheTypeAndSurvivesCopyingOntoItself) {
  SpawnerDescriptor a;
  a.spawnType = CountedRef::Adopt(NewType("Crate"));
  a.namePrefix = EngineString("box");
  a.replaceSpawned = false;
  // Here a holds the only count on the type. A copy that released the target's type before taking
  // the source's would destroy it.
  ASSERT_TRUE(CopySpawnerDescriptor(&a, &a));
  ASSERT_NE(a.SpawnType(), nullptr);
  EXPECT_EQ(a.SpawnType()->name.View(), "Crate");
  SpawnerDescriptor b;
  ASSERT_TRUE(CopySpawnerDescriptor(&b, &a));
  // The same pointer is expected: copying shares the type and does not clone it.
  EXPECT_EQ(b.SpawnType(), a.SpawnType());
  EXPECT_EQ(b.namePrefix.View(), "box");
  EXPECT_FALSE(b.replaceSpawned);
  a.spawnType.Reset();
  EXPECT_EQ(b.SpawnType()->name.View(), "Crate");  // b's own count
  EXPECT_FALSE(CopySpawnerDescriptor(&b, nullptr));
}

TEST_F(SpawnerDescriptorTest, DocumentFormsRoundTripWithoutATypeAndRefuseOneWithIt) {
  SpawnerDescriptor written;
  written.namePrefix = EngineString("crate_");
  written.replaceSpawned = false;

  DocumentNode node;
  written.WriteNode(node);
  ASSERT_TRUE(node.HasValue());
  EXPECT_EQ(node.GetTable().GetString(TypeKeyName, "").View(), SpawnerDescriptorClassName);
  MemberDocument value;
  written.WriteMember(value);
  ASSERT_EQ(MemberDocument::GetType(&value), MemberType::Object);

  // Each read starts from a descriptor holding a type: the node form's
  // empty type child keeps it, the member form's empty member drops it.
  SpawnerDescriptor fromNode;
  fromNode.spawnType = CountedRef::Adopt(NewType("Kept"));
  fromNode.ReadNode(node);
  SpawnerDescriptor fromMember;
  fromMember.spawnType = CountedRef::Adopt(NewType("Dropped"));
  fromMember.ReadMember(&value);
  for (const SpawnerDescriptor* read : {&fromNode, &fromMember}) {
    EXPECT_EQ(read->namePrefix.View(), "crate_");
    EXPECT_FALSE(read->replaceSpawned);
  }
  ASSERT_NE(fromNode.SpawnType(), nullptr);
  EXPECT_EQ(fromNode.SpawnType()->name.View(), "Kept");
  EXPECT_EQ(fromMember.SpawnType(), nullptr);

  // A type child names its class and reads over the current type.
  DocumentTable typeTable;
  typeTable.SetChild(std::string_view(TypeKeyName), DocumentNode::FromString(ObjectTypeClassName));
  typeTable.SetChild(std::string_view("name"), DocumentNode::FromString("Barrel"));
  DocumentTable spawnerTable;
  spawnerTable.SetChild(std::string_view(SpawnTypeKey), typeTable.ToNode());
  fromNode.ReadNode(spawnerTable.ToNode());
  ASSERT_NE(fromNode.SpawnType(), nullptr);
  EXPECT_EQ(fromNode.SpawnType()->name.View(), "Barrel");
  EXPECT_EQ(fromNode.namePrefix.View(), "crate_");  // absent children keep their fields
  MemberDocument typed;
  // By now fromMember has no type, so this read has to create one from the class name, whereas
  // fromNode above already held "Kept".
  ASSERT_TRUE(MemberDocument::ParseView(R"({"spawnType":{"type":"ObjectType","name":"Urn"}})", typed));
  fromMember.ReadMember(&typed);
  ASSERT_NE(fromMember.SpawnType(), nullptr);
  EXPECT_EQ(fromMember.SpawnType()->name.View(), "Urn");

  // With a type neither document writer writes a record that would read
  // back without it.
  DocumentNode untouchedNode = DocumentNode::FromString("before");
  MemberDocument untouchedValue = MemberDocument::FromCString("before");
  // Cleared first so that a failure left by earlier document work cannot satisfy the first check
  // below.
  DocumentFailureFlag() = false;
  fromNode.WriteNode(untouchedNode);
  EXPECT_TRUE(TakeDocumentFailure());
  fromNode.WriteMember(untouchedValue);
  EXPECT_TRUE(TakeDocumentFailure());
  // A refused write must leave its target as it was, not half filled.
  EXPECT_EQ(untouchedNode.GetString().View(), "before");
  EXPECT_EQ(MemberDocument::GetStringView(&untouchedValue), "before");
}

// The bytes come back even when writing failed, so callers must look at the flag before relying on
// them. They are copied out because the stream ends with this function.
std::string WriteSpawner(const SpawnerDescriptor& descriptor, bool* failed) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  descriptor.WriteBinary(writer);
  *failed = writer.Failed();
  return std::string(stream.View());
}

TEST_F(SpawnerDescriptorTest, BinaryFormCarriesTheTypeAndFailsCleanly) {
  SpawnerDescriptor none;
  none.namePrefix = EngineString("p");
  // Starts as true so that the check below passes only if the helper really stored the writer's
  // state.
  bool failed = true;
  const std::string bytes = WriteSpawner(none, &failed);
  EXPECT_FALSE(failed);
  // Tag, no type, then straight on to the prefix.
  ASSERT_GE(bytes.size(), 8u);
  // Bytes 0 to 3 hold the record tag and bytes 4 to 7 the marker for no type. Copying them out
  // avoids reading integers from a possibly unaligned address.
  uint32_t words[2];
  std::memcpy(words, bytes.data(), 8);
  EXPECT_EQ(words[0], ObjectRecordTag);
  EXPECT_EQ(words[1], 0xffffffffu);

  SpawnerDescriptor typed;
  typed.spawnType = CountedRef::Adopt(NewType("Crate"));
  // The default is true, so only a reader that really takes the stored value ends with false.
  typed.replaceSpawned = false;
  const std::string typedBytes = WriteSpawner(typed, &failed);
  EXPECT_FALSE(failed);
  for (const std::string* stored : {&bytes, &typedBytes}) {
    MemoryStream stream(stored->data(), stored->size());
    TaggedBinaryReader reader(stream);
    SpawnerDescriptor read;
    // With "Old" in place, the first stream must clear the type and the second must replace it; a
    // reader that skipped the type would leave "Old" behind.
    read.spawnType = CountedRef::Adopt(NewType("Old"));
    ASSERT_TRUE(read.ReadBinary(reader));
    if (stored == &bytes) {
      EXPECT_EQ(read.SpawnType(), nullptr);
      EXPECT_EQ(read.namePrefix.View(), "p");
      EXPECT_TRUE(read.replaceSpawned);
    } else {
      ASSERT_NE(read.SpawnType(), nullptr);
      EXPECT_EQ(read.SpawnType()->name.View(), "Crate");
      EXPECT_FALSE(read.replaceSpawned);
    }
  }
  // Every cut of the stream, and a wrong tag, fail.
  for (size_t cut = 0; cut < typedBytes.size(); ++cut) {
    // Cuts run from 0 to one byte short of the full size, so no trailing field may be treated as
    // optional. A fresh descriptor each time keeps the cuts independent.
    MemoryStream stream(typedBytes.data(), cut);
    TaggedBinaryReader reader(stream);
    SpawnerDescriptor read;
    EXPECT_FALSE(read.ReadBinary(reader)) << cut;
  }
  std::string wrongTag = bytes;
  // One flipped bit in the tag leaves the rest of the stream valid, so only the tag check can
  // reject it. The prefix "p" that follows must not reach the descriptor.
  wrongTag[0] ^= 1;
  MemoryStream stream(wrongTag.data(), wrongTag.size());
  TaggedBinaryReader reader(stream);
  SpawnerDescriptor read;
  EXPECT_FALSE(read.ReadBinary(reader));
  EXPECT_TRUE(read.namePrefix.Empty());

  // A type whose links cannot be written back is refused, not cut short.
  typed.SpawnType()->InsertLink(0, "door");
  // The same descriptor was written without failure before the link was added, so the link alone
  // causes the refusal. The returned bytes are ignored.
  WriteSpawner(typed, &failed);
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace engine
