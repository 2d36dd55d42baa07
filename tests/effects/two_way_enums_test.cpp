#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/records/shape_records.h"
#include "effects/ribbons/lightning_effect.h"
#include "record_round_trip.h"

namespace engine {
namespace {

using namespace test;

// A holder of one enumeration field, to see what a holder stores under its key.
template <class E>
struct Holder {
  static constexpr uint32_t TypeHash = 0x0badf00du;
  E mode;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("mode", self.mode);
  }
};

template <class E>
void CheckEnumeration(const char* name) {
  SCOPED_TRACE(name);
  // Values 0 and 1 are texts; 2 (the count) stores the key with no value;
  // anything else an empty text.
  for (int32_t value : {0, 1, 2, 3, -1}) {
    SCOPED_TRACE(value);
    Holder<E> holder;
    holder.mode.value = value;
    DocumentNode node;
    WriteToNode(holder, node);
    const DocumentNode child = node.GetTable().GetChild(std::string_view("mode"));
    MemberDocument member;
    WriteRecordMember(holder, member);
    const MemberDocument* field = MemberDocument::GetMember(&member, "mode");
    if (value == 2) {
      EXPECT_FALSE(child.HasValue());
      EXPECT_EQ(MemberDocument::GetType(field), MemberType::Null);
    } else {
      const char* text = value == 0 || value == 1 ? E::Names[value] : "";
      EXPECT_STREQ(child.GetString().CStr(), text);
      EXPECT_EQ(MemberDocument::GetStringView(field), std::string_view(text));
    }
    // Reading any of these back onto value 1: the two texts store their
    // values, no value and the empty text keep the field.
    Holder<E> back;
    back.mode.value = 1;
    ReadFromNode(node, back);
    EXPECT_EQ(back.mode.value, value == 0 ? 0 : 1);
    back.mode.value = 1;
    ReadFromMember(&member, back);
    EXPECT_EQ(back.mode.value, value == 0 ? 0 : 1);
  }
  // An unknown text and another case of a known one keep the field.
  for (const char* text : {"Neither", "dual", "inward"}) {
    E field;
    field.value = 1;
    ReadFromNode(DocumentNode::FromString(text), field);
    MemberDocument value = MemberDocument::FromCString(text);
    ReadFromMember(&value, field);
    EXPECT_EQ(field.value, 1) << text;
  }
}

TEST(TwoWayEnums, DocumentFormsOfBothEnumerations) {
  CheckEnumeration<TwoWayEnumC>("C");
  CheckEnumeration<TwoWayEnumF>("F");
}

// The shape records' two-valued modes follow the same rules: two texts of
// their own and the count 2.
TEST(TwoWayEnums, DocumentFormsOfTheShapeEnumerations) {
  CheckEnumeration<ShapeCountSign>("count sign");
  CheckEnumeration<ShapePairMode>("pair mode");
  CheckEnumeration<ShapeColorSource>("colour source");
  CheckEnumeration<BranchEnd>("branch end");
  CheckEnumeration<ShapeFadeTarget>("fade target");
}

std::vector<uint8_t> Stream(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.begin(), bytes.size());
  return bytes;
}

TEST(TwoWayEnums, TheStreamChecksTheHashAndKeepsAnyValue) {
  struct Case {
    uint32_t hash;
    bool isC;
    bool accepted;
  };
  // Each enumeration refuses the other's hash and a neighbour's (0x2708ab38, G).
  const Case cases[] = {{0x61da6c50u, true, true},   {0x3fef25f1u, true, false},  {0x2708ab38u, true, false},
                        {0x3fef25f1u, false, true},  {0x61da6c50u, false, false}, {0x2708ab38u, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.hash << (c.isC ? " C" : " F"));
    const std::vector<uint8_t> bytes = Stream({c.hash, 7u});
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    int32_t value = 1;
    bool ok = false;
    if (c.isC) {
      TwoWayEnumC e;
      e.value = 1;
      ok = ReadTagged(e, reader);
      value = e.value;
    } else {
      TwoWayEnumF e;
      e.value = 1;
      ok = ReadTagged(e, reader);
      value = e.value;
    }
    EXPECT_EQ(ok, c.accepted);
    // 7 is kept as read; a refused value is neither stored nor consumed.
    EXPECT_EQ(value, c.accepted ? 7 : 1);
    EXPECT_EQ(in.Remaining(), c.accepted ? 0 : 4);
  }
}

TEST(TwoWayEnums, FRoundTripsInTheThreeForms) {
  for (int32_t value : {0, 1}) {
    TwoWayEnumF written;
    written.value = value;
    for (Format format : {Format::NodeTree, Format::MemberDocument, Format::TaggedBinary}) {
      TwoWayEnumF back;
      back.value = 1 - value;
      ReadBack(written, back, format);
      EXPECT_EQ(back.value, value) << static_cast<int>(format);
    }
  }
  TwoWayEnumF seven;
  seven.value = 7;
  TwoWayEnumF back;
  ReadBack(seven, back, Format::TaggedBinary);
  EXPECT_EQ(back.value, 7);
  EXPECT_EQ(Words(Bytes(seven)), (std::vector<uint32_t>{0x3fef25f1u, 7u}));
}

}  // namespace
}  // namespace engine
