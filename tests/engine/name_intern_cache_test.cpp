#include "engine/document/name_intern_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace engine
