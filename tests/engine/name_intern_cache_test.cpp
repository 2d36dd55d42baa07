#include "engine/document/name_intern_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/document_fields.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

namespace engine {
namespace {

// Texts whose keys come closest: every length up to 40, and for each the
// same text with one byte changed at every position (a key that missed a
// byte would give two of them one name). Read twice, in two orders, through
// one cache: each name is the one interning gives.
TEST(NameInternCacheTest, EveryTextGetsItsOwnInternedName) {
  std::vector<std::string> texts;
  for (size_t length = 1; length <= 40; ++length) {
    std::string base;
    for (size_t i = 0; i < length; ++i) base += static_cast<char>('a' + i % 26);
    texts.push_back(base);
    for (size_t at = 0; at < length; ++at) {
      std::string changed = base;
      changed[at] = at % 2 == 0 ? 'Z' : '\0';
      texts.push_back(changed);
    }
  }
  NameInternCache* cache = ThreadNameCache();
  ASSERT_NE(cache, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string& text = texts[pass == 0 ? k : texts.size() - 1 - k];
      const InternedString name = InternCachedName(cache, text);
      ASSERT_EQ(name, InternedString::FromText(TextRef(text))) << pass << " " << k;
      ASSERT_EQ(name.View(), text);
    }
  }
  EXPECT_FALSE(InternCachedName(cache, std::string_view()).IsSet());
  EXPECT_EQ(InternCachedName(nullptr, "plain"), InternedString::FromCString("plain"));
}

// Puts the read names' budget back however the test ends.
class ReadBudgetScope {
 public:
  explicit ReadBudgetScope(size_t bytes) : saved_(InternedString::SetReadInternBudget(bytes)) {}
  ~ReadBudgetScope() { InternedString::SetReadInternBudget(saved_); }

 private:
  size_t saved_;
};

// One name field in a stream of its own, read as a record's field is.
bool ReadNameField(std::string_view text, InternedString& field, std::string* error) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  if (!writer.WriteString(text)) return false;
  MemoryStream in(out.Data(), out.ByteSize());
  TaggedBinaryReader reader(in);
  const bool read = ReadTaggedField(field, reader) && !reader.Failed();
  *error = std::string(reader.GetError());
  return read;
}

// Names read out of documents are kept for good, so they share a budget:
// past it a name new to the process fails the read with its message and
// takes nothing, while names interned before, and the empty name, still
// read. Through both document forms and both the cached and uncached paths.
TEST(NameInternCacheTest, NewReadNamesStopAtTheirBudget) {
  // Names new to the process on every run, also under --gtest_repeat.
  static int run = 0;
  const std::string prefix = "read-budget-" + std::to_string(++run) + "-name-";
  const InternedString known = InternedString::FromText(TextRef(prefix + "known"));

  size_t accepted = 0;
  std::string refusedText;
  {
    // Room for a few names of this length, not for many.
    const size_t limit = InternedString::ReadInternedBytes() + 256;
    ReadBudgetScope budget(limit);
    std::string error;
    for (int i = 0; i < 64 && refusedText.empty(); ++i) {
      const std::string text = prefix + std::to_string(i);
      InternedString field = known;
      if (ReadNameField(text, field, &error)) {
        ASSERT_EQ(field.View(), text);
        ++accepted;
        continue;
      }
      refusedText = text;
      EXPECT_EQ(error, ReadNamesSpentMessage);
      EXPECT_EQ(field, known) << "a refused read changed the field";
    }
    ASSERT_FALSE(refusedText.empty()) << "the budget never ran out";
    EXPECT_GE(accepted, 1u);
    EXPECT_LE(InternedString::ReadInternedBytes(), limit);

    const size_t count = InternedString::InternedCount();
    InternedString field;
    EXPECT_FALSE(ReadNameField(refusedText, field, &error));
    EXPECT_FALSE(InternCachedName(nullptr, refusedText).IsSet());
    EXPECT_FALSE(InternedString::FromReadText(TextRef(refusedText), &field));
    EXPECT_FALSE(field.IsSet());
    const MemberDocument member = MemberDocument::FromString(refusedText);
    TakeDocumentFailure();
    ReadMemberField(&member, field);
    EXPECT_TRUE(TakeDocumentFailure());
    EXPECT_EQ(InternedString::InternedCount(), count) << "a refused name was interned";

    // What the process holds already still reads, as does no name.
    ASSERT_TRUE(ReadNameField(known.View(), field, &error)) << error;
    EXPECT_EQ(field, known);
    ASSERT_TRUE(ReadNameField(prefix + "0", field, &error)) << error;
    ASSERT_TRUE(ReadNameField("", field, &error)) << error;
    EXPECT_FALSE(field.IsSet());
  }
  // With the budget back, the refused name reads.
  InternedString field;
  std::string error;
  ASSERT_TRUE(ReadNameField(refusedText, field, &error)) << error;
  EXPECT_EQ(field.View(), refusedText);
}

}  // namespace
}  // namespace engine
