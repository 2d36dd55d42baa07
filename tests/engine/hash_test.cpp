#include "engine/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace engine {
namespace {

using namespace engine::literals;

struct NamedHash {
  const char* name;
  uint32_t hash;
};

// Values that native code and data files agree on; a change here breaks every
// binding and stored tag.
constexpr NamedHash KnownHashes[] = {
    {"Add", 0x97e85999},  {"Remove", 0xe84664c8}, {"speed", 0x8e5a0472},
    {"radius", 0x5a0c58fd}, {"name", 0xc3634219},   {"value", 0x4c124fc8},
    {"hash", 0x064d2a2c},   {"data", 0xd48df59d},   {"", 0},
    // Bytes of 0x80 and above are sign-extended (unsigned bytes would give
    // 0x255834ba for the first).
    {"\xc3\xa9", 0x3072965e}, {"caf\xc3\xa9", 0x3ed81058},
};

constexpr bool AllKnownHashesHoldAtCompileTime() {
  for (const NamedHash& entry : KnownHashes) {
    if (NameHash(entry.name) != entry.hash) return false;
  }
  return true;
}
static_assert(AllKnownHashesHoldAtCompileTime());
static_assert("Add"_nh == 0x97e85999u);
static_assert(""_nh == 0u);
static_assert(NameHash(std::string_view("speed")) == 0x8e5a0472u);

TEST(NameHashTest, KnownValuesAtRunTime) {
  for (const NamedHash& entry : KnownHashes) {
    // A runtime copy keeps the compiler from folding the call.
    const std::string name = entry.name;
    EXPECT_EQ(NameHash(name), entry.hash) << '"' << entry.name << '"';
    EXPECT_EQ(NameHash(name.c_str()), entry.hash) << '"' << entry.name << '"';
  }
  EXPECT_EQ(NameHash(static_cast<const char*>(nullptr)), 0u);
}

TEST(NameHashTest, LengthIsPartOfTheName) {
  // Only the given bytes and one terminator count, not what follows them.
  const char text[] = "speedometer";
  EXPECT_EQ(NameHash(std::string_view(text, 5)), NameHash("speed"));
  EXPECT_NE(NameHash("speed"), NameHash("speedometer"));
}

TEST(NameHashTest, HashDataOverTheTerminatedNameMatchesNameHash) {
  for (const NamedHash& entry : KnownHashes) {
    EXPECT_EQ(HashData(0, entry.name, std::strlen(entry.name) + 1), entry.hash) << '"' << entry.name << '"';
  }
  // Chaining depends on the previous value.
  EXPECT_NE(HashData(1, "name", 4), HashData(0, "name", 4));
  EXPECT_EQ(HashData(7, nullptr, 0), HashFinish(7));
}

}  // namespace
}  // namespace engine
