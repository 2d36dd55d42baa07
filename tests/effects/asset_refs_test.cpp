/*
 * Checks what asset references carry when records are copied, written and read. A path travels
 * with the reference, while the link behind it, which holds what has been resolved, belongs to one
 * reference and starts afresh in a copy. Curves work the other way: copies share one counted
 * object. Two small records list their fields for the generic readers and writers, so the tests
 * reach the references through whole records.
 */
#include "effects/records/asset_refs.h"
#include "effects/records/effect_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

struct AssetHolder {
  static constexpr uint32_t TypeHash = 0xa55e7001u;
  ObjectAssetRef model;
  TextureSetAssetRef textures;
  IndexedAssetRef item;
  FloatCurveRef curve;
  // Self is deduced, so the one list serves a const record being written and a mutable one being
  // read.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("model", self.model);
    v("textures", self.textures);
    v("item", self.item);
    v("curve", self.curve);
  }
};

TEST(AssetRefs, CopiesTakeOnlyThePath) {
  AssetHolder source;
  source.model.SetPath("models/lamp");
  source.model.GetLink()->object = &source;
  source.model.GetLink()->loaded = true;
  source.textures.SetPath("textures/smoke");
  source.textures.GetLink()->textures[2].id = 5;
  source.item.SetPath("items/spark");
  source.item.GetLink()->index = 3;

  AssetHolder assigned;
  // The target's link has state of its own beforehand; expecting Unresolved afterwards shows that
  // assignment resets it instead of leaving the 9.
  assigned.item.GetLink()->index = 9;
  assigned = source;
  const AssetHolder constructed = source;
  for (const AssetHolder* copy : {static_cast<const AssetHolder*>(&assigned), &constructed}) {
    EXPECT_EQ(copy->model.Path(), "models/lamp");
    EXPECT_EQ(copy->model.GetLink()->object, nullptr);
    EXPECT_FALSE(copy->model.GetLink()->loaded);
    EXPECT_NE(copy->model.GetLink(), source.model.GetLink());
    EXPECT_EQ(copy->textures.GetLink()->textures[2].id, 0);
    EXPECT_EQ(copy->item.Path(), "items/spark");
    EXPECT_EQ(copy->item.GetLink()->index, IndexedAssetLink::Unresolved);
  }
}

// Records share a curve by count; a reader builds a new curve instead of
// writing into the shared one.
TEST(AssetRefs, SharedCurvesLiveWhileARecordHoldsThem) {
  FloatCurve* curve = new FloatCurve();
  curve->keys = {{0.0f, 1.0f}, {1.0f, 2.0f}};
  std::vector<AssetHolder> records(3);
  // Adopt takes over the count the new curve starts with: three records then make 3, not 4.
  records[0].curve = FloatCurveRef::Adopt(curve);
  records[1] = records[0];
  records[2] = records[0];
  EXPECT_EQ(curve->RefCount(), 3);
  // Erasing two of the three moves the last record to the front, and the count falls from 3 to 1;
  // the raw pointer stays valid through that one record.
  records.erase(records.begin(), records.begin() + 2);
  EXPECT_EQ(curve->RefCount(), 1);

  AssetHolder other = records[0];
  MemberDocument value;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"curve": [[0, 5], [1, 6]]})", value));
  ReadFromMember(&value, other);
  // The copy brought the count to 2; reading gives it a curve of its own and lets the shared one
  // go, which still yields 1 at time 0, not the document's 5.
  EXPECT_NE(other.curve.Get(), curve);
  EXPECT_EQ(curve->Evaluate(0.0f), 1.0f);
  EXPECT_EQ(curve->RefCount(), 1);
}

TEST(AssetRefs, PathsRoundTripInEveryForm) {
  AssetHolder source;
  source.model.SetPath("models/lamp");
  source.textures.SetPath("textures/smoke");
  source.item.SetPath("items/spark");

  AssetHolder fromNode, fromMember, fromStream;
  DocumentNode node;
  WriteToNode(source, node);
  ReadFromNode(node, fromNode);
  MemberDocument value;
  WriteToMember(source, value);
  ReadFromMember(&value, fromMember);
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(source, writer);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  ASSERT_TRUE(ReadTagged(fromStream, reader));
  for (const AssetHolder* back : {&fromNode, &fromMember, &fromStream}) {
    EXPECT_EQ(back->model.Path(), "models/lamp");
    EXPECT_EQ(back->textures.Path(), "textures/smoke");
    EXPECT_EQ(back->item.Path(), "items/spark");
  }
  // Every prefix of the stream fails.
  for (size_t length = 0; length < stream.ByteSize(); ++length) {
    MemoryStream part(stream.Data(), length);
    TaggedBinaryReader partReader(part);
    AssetHolder back;
    EXPECT_FALSE(ReadTagged(back, partReader)) << length;
  }
}

struct SheetList {
  static constexpr uint32_t TypeHash = 0xa55e7002u;
  std::vector<TextureSetAssetRef> sheets;
  std::vector<NameEntry> names;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("sheets", self.sheets);
    v("names", self.names);
  }
};

// Lists take the document's length (arrays) or grow by its entries (node
// tables); elements below the new length keep what a null element leaves.
TEST(AssetRefs, ListsOfReferencesAndNames) {
  SheetList list;
  // Three elements meet a document array of two: the null leaves "a", "c" replaces "b", and the
  // third element is dropped.
  list.sheets.resize(3);
  list.sheets[0].SetPath("a");
  list.sheets[1].SetPath("b");
  MemberDocument value;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"sheets": [null, "c"], "names": [{"entryName": "n"}]})", value));
  ReadFromMember(&value, list);
  ASSERT_EQ(list.sheets.size(), 2u);
  EXPECT_EQ(list.sheets[0].Path(), "a");
  EXPECT_EQ(list.sheets[1].Path(), "c");
  ASSERT_EQ(list.names.size(), 1u);
  EXPECT_EQ(list.names[0].name, InternedString::FromCString("n"));

  DocumentNode node;
  WriteToNode(list, node);
  SheetList back;
  // This list starts empty, so its length comes from the node's entries alone.
  ReadFromNode(node, back);
  ASSERT_EQ(back.sheets.size(), 2u);
  EXPECT_EQ(back.sheets[1].Path(), "c");
  EXPECT_EQ(back.names[0].name, list.names[0].name);
}

}  // namespace
}  // namespace engine
