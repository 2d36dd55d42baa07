#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/hash.h"
#include "engine/script/script_names.h"

namespace engine {
namespace {

// A script finds a member by name or by hash, so within one class each name
// must lead to one hash and each hash to one name, and a name whose own
// hash is another member's hash would make the two lookups disagree. The
// rows of one class may come from several modules' tables; they are judged
// together.
TEST(ModuleNameTablesTest, EveryClassNamesEachMemberOnceAndNoNameHashesToAnotherMember) {
  struct ClassRows {
    std::map<std::string, uint32_t> hashOfName;
    std::map<uint32_t, std::string> nameOfHash;
  };
  std::map<uint32_t, ClassRows> byClass;
  std::map<uint32_t, std::string> classNames;
  size_t rows = 0;
  for (const ScriptNameTable* table : ScriptNameTables()) {
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->module, nullptr);
    for (const ScriptNameRow& row : table->rows) {
      ++rows;
      SCOPED_TRACE(::testing::Message() << table->module << ": class 0x" << std::hex << row.classHash << " member 0x"
                                        << row.hash);
      ASSERT_NE(row.name, nullptr);
      EXPECT_GT(std::strlen(row.name), 0u);
      ASSERT_NE(row.summary, nullptr);
      EXPECT_GT(std::strlen(row.summary), 0u);
      if (row.kind == ScriptNameKind::Class) {
        EXPECT_EQ(row.hash, row.classHash) << "a class row names its own class";
        EXPECT_NE(row.classHash, 0u);
        auto [it, added] = classNames.emplace(row.classHash, row.name);
        if (!added) {
          EXPECT_EQ(it->second, row.name) << "the class has two names";
        }
        continue;
      }
      EXPECT_EQ(row.kind == ScriptNameKind::Function, row.classHash == 0u) << row.name;
      ClassRows& members = byClass[row.classHash];
      auto [byName, nameAdded] = members.hashOfName.emplace(row.name, row.hash);
      if (!nameAdded) {
        EXPECT_EQ(byName->second, row.hash) << row.name << " names two members";
      }
      auto [byHash, hashAdded] = members.nameOfHash.emplace(row.hash, row.name);
      if (!hashAdded) {
        EXPECT_EQ(byHash->second, row.name) << "one member has two names";
      }
    }
  }
  EXPECT_GT(rows, 0u) << "no module registered its names";

  for (const auto& [classHash, members] : byClass) {
    for (const auto& [name, hash] : members.hashOfName) {
      const uint32_t own = NameHash(name);
      if (own == hash) continue;
      const auto other = members.nameOfHash.find(own);
      EXPECT_TRUE(other == members.nameOfHash.end())
          << "class 0x" << std::hex << classHash << ": the name " << name << " hashes to the member 0x" << own << " ("
          << (other != members.nameOfHash.end() ? other->second : "") << ")";
    }
  }
}

}  // namespace
}  // namespace engine
