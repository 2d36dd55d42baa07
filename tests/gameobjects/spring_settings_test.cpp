/*
 * Checks that spring bone settings survive their binary, member and node forms, and what a target
 * keeps when the input is partial or broken. The helpers write settings or hand-made tags to bytes
 * and read bytes into a target the test chooses, because the target's earlier content affects the
 * result. A bad header leaves the target untouched, but a bad record further in leaves the records
 * read before it. In documents, absent members keep the target's values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "gameobjects/bones/spring_settings.h"

namespace engine {
namespace {

// Appends rather than replaces, so it expects empty settings. The numbers are all exact in binary
// floating point, which lets the round trips be compared with plain equality.
void Fill(SpringBoneSettings& s) {
  s.nodeSettings.push_back({EngineString("hair_01"), 2.5f, 0.5f, 1.5f, true, 20.0f, false, 0.25f});
  s.nodeSettings.push_back({EngineString("hair_02"), 3.0f, 0.25f, 2.0f, false, 0.0f, true, 1.0f});
  s.colliderSettings.push_back({EngineString("neck"), EngineString("head"), 0.125f, true});
}

using Bytes = std::vector<uint8_t>;

bool ReadBack(const Bytes& bytes, SpringBoneSettings* into) {
  MemoryStream view(bytes.data(), bytes.size());
  TaggedBinaryReader reader(view);
  return into->ReadBinary(reader);
}

Bytes Written(const SpringBoneSettings& s) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  s.WriteBinary(writer);
  return Bytes(stream.Data(), stream.Data() + stream.ByteSize());
}

// Lets a test write any sequence of tags, including streams that the settings' own writer would
// not produce.
template <class Write>
Bytes Raw(Write write) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  write(writer);
  return Bytes(stream.Data(), stream.Data() + stream.ByteSize());
}

void ExpectEqual(const SpringBoneSettings& a, const SpringBoneSettings& b) {
  EXPECT_EQ(a.nodeSettings, b.nodeSettings);
  EXPECT_EQ(a.colliderSettings, b.colliderSettings);
}

TEST(SpringSettingsTest, BinaryRoundTripAndResizing) {
  SpringBoneSettings sample;
  Fill(sample);
  const Bytes bytes = Written(sample);
  SpringBoneSettings read;
  ASSERT_TRUE(ReadBack(bytes, &read));
  ExpectEqual(read, sample);

  // Fewer records than present shrink the arrays; none read to empty.
  SpringBoneSettings empty;
  // The target still holds two nodes and one collider from the read above, so empty arrays here
  // prove that reading removes records.
  ASSERT_TRUE(ReadBack(Written(empty), &read));
  EXPECT_TRUE(read.nodeSettings.empty());
  EXPECT_TRUE(read.colliderSettings.empty());

  // A wrong record tag in the middle fails: the record after it keeps the
  // defaults of a new record.
  Bytes broken = Written(sample);
  const uint32_t tag = SpringNodeSettingsTag;
  uint8_t* data = broken.data();
  size_t second = 0;
  int seen = 0;
  // Tries every byte offset, as the records' positions are not known here. The count rises only on
  // a match, so the second match marks the second node record.
  for (size_t i = 0; i + 4 <= broken.size(); ++i) {
    if (std::memcmp(data + i, &tag, 4) == 0 && ++seen == 2) second = i;
  }
  // Zero means that no second tag was found; a real one cannot be at 0 because the first match
  // lies before it.
  ASSERT_GT(second, 0u);
  data[second] ^= 0xff;
  // The arrays were empty before this read. The size of 2 checked next shows that the array is
  // resized before its records are read, and that a failure does not roll it back.
  ASSERT_FALSE(ReadBack(broken, &read));
  ASSERT_EQ(read.nodeSettings.size(), 2u);
  EXPECT_EQ(read.nodeSettings[0], sample.nodeSettings[0]);
  const SpringBoneNodeSettings defaults;
  EXPECT_EQ(read.nodeSettings[1], defaults);
  EXPECT_EQ(defaults.mass, 1.0f);
  EXPECT_EQ(defaults.maxAngle, 10.0f);
}

TEST(SpringSettingsTest, BadStreamsFailWithoutTouchingTheDescriptor) {
  SpringBoneSettings sample, target;
  Fill(sample);
  Fill(target);
  EXPECT_FALSE(ReadBack(Raw([](TaggedBinaryWriter& w) { w.WriteTag(0x12345678u); }), &target));
  ExpectEqual(target, sample);

  // A count far past the bytes left is refused before any resize.
  const Bytes huge = Raw([](TaggedBinaryWriter& w) {
    // Claims 2147483647 records with no bytes behind them, so trusting the count would mean a huge
    // allocation.
    w.WriteTag(SpringBoneSettingsTag);
    w.WriteTag(0x7fffffffu);
  });
  EXPECT_FALSE(ReadBack(huge, &target));
  ExpectEqual(target, sample);
}

TEST(SpringSettingsTest, DocumentFormsRoundTripAndKeepMissingMembers) {
  SpringBoneSettings sample;
  Fill(sample);
  MemberDocument member;
  sample.WriteMember(member);
  SpringBoneSettings read;
  read.ReadMember(&member);
  ExpectEqual(read, sample);
  // Written into an object, its other members stay.
  MemberDocument owner = MemberDocument::NewObject();
  MemberDocument::SetMember(&owner, "note", MemberDocument::FromString("kept"));
  sample.WriteMember(owner);
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&owner, "note")), "kept");
  SpringBoneSettings again;
  again.ReadMember(&owner);
  ExpectEqual(again, sample);

  DocumentNode node;
  sample.WriteNode(node);
  SpringBoneSettings fromTree;
  fromTree.ReadNode(node);
  ExpectEqual(fromTree, sample);

  // A node object without a mass leaves the new record's 1.0.
  MemberDocument doc = MemberDocument::NewObject();
  MemberDocument nodes = MemberDocument::NewArray();
  MemberDocument one = MemberDocument::NewObject();
  MemberDocument::SetMember(&one, "name", MemberDocument::FromString("tail"));
  MemberDocument::SetMember(&one, "stiffness", MemberDocument::FromNumber(4.0));
  // The cast moves the value into its parent, so one must not be used afterwards.
  MemberDocument::Append(&nodes, static_cast<MemberDocument&&>(one));
  MemberDocument::SetMember(&doc, "nodes", static_cast<MemberDocument&&>(nodes));
  SpringBoneSettings partial;
  Fill(partial);
  // The list of one cuts the two filled records down to the first, which is read over in place.
  // Its mass therefore stays at Fill's 1.5, while the fresh settings below start from the default
  // 1.0.
  partial.ReadMember(&doc);
  ASSERT_EQ(partial.nodeSettings.size(), 1u);
  EXPECT_EQ(partial.nodeSettings[0].mass, 1.5f);  // the record present keeps its value
  EXPECT_EQ(partial.nodeSettings[0].stiffness, 4.0f);
  EXPECT_EQ(partial.colliderSettings.size(), 1u);  // no colliders member: kept
  SpringBoneSettings fresh;
  fresh.ReadMember(&doc);
  EXPECT_EQ(fresh.nodeSettings[0].mass, 1.0f);

  SpringBoneSettings self;
  Fill(self);
  // Copying onto itself must not clear the arrays before reading them.
  EXPECT_TRUE(CopySpringBoneSettings(&self, &self));
  ExpectEqual(self, sample);
}

}  // namespace
}  // namespace engine
