#include <gtest/gtest.h>

#include <set>

#include "core/globals/startup_globals.h"
#include "render/shaders/shader_params.h"

namespace engine {
namespace {

int32_t OpCount(ShaderParamOpKind kind) {
  int32_t n = 0;
  for (int32_t i = 0; i < ShaderParamOpCount; ++i) n += ShaderParamOps[i].op == static_cast<uint8_t>(kind);
  return n;
}

TEST(ShaderParamsTest, TheProgramsDeclarationsAreEnteredBeforeTheEntry) {
  EnsureStartupGlobals();
  ShaderParamGroup* groups = GetShaderParamGroups();
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(ShaderParamDeclCount, 486);
  EXPECT_EQ(OpCount(ShaderParamOpKind::Declare), 400);
  EXPECT_EQ(OpCount(ShaderParamOpKind::DeclareNamed), 86);
  EXPECT_EQ(OpCount(ShaderParamOpKind::AddMember), 450);
  EXPECT_EQ(OpCount(ShaderParamOpKind::Close), 69);
  EXPECT_EQ(OpCount(ShaderParamOpKind::Share), 151);

  // Every entry of the groups: each declaration once plus the shares.
  uint32_t entries = 0;
  for (int32_t g = 0; g < ShaderParamGroupCount; ++g) entries += groups[g].count;
  EXPECT_EQ(entries, 486u + 151u);
  // A shared reference is the declaration itself, in both groups.
  ShaderParamDecl* frame = ShaderParamTable[2];
  ASSERT_NE(frame, nullptr);
  int32_t holders = 0;
  for (int32_t g = 0; g < ShaderParamGroupCount; ++g)
    for (uint32_t i = 0; i < groups[g].count; ++i) holders += groups[g].decls[i] == frame;
  EXPECT_EQ(holders, 1 + 47);

  // The members grew the buffers: 37,379 units over the closed ones.
  int64_t grown = 0;
  for (int32_t i = 0; i < ShaderParamDeclCount; ++i) grown += ShaderParamDecls[i].size - ShaderParamDecls[i].initialSize;
  EXPECT_EQ(grown, 37379);
  // The frame code reads these well-known buffers: each was declared and
  // closed with its members added.
  for (int32_t position : {7, 9, 10, 11, 12, 13, 14, 16, 17, 20, 21, 22}) {
    ASSERT_NE(ShaderParamTable[position], nullptr) << position;
    EXPECT_EQ(NamedParamSize[position], ShaderParamTable[position]->size) << position;
    EXPECT_GT(NamedParamSize[position], 0) << position;
    EXPECT_EQ(NamedParamKind[position], ShaderParamTable[position]->kind) << position;
  }
  // Every program's own buffer published its slot; eight programs have a
  // second buffer of kind 4.
  int32_t kind4 = 0;
  for (int32_t g = 0; g < ShaderProgramCount; ++g) {
    EXPECT_EQ(GroupKind3Slot[g], 4) << g;
    kind4 += GroupKind4Slot[g] == 5;
  }
  EXPECT_EQ(kind4, 8);
  EXPECT_EQ(ShaderParamSentinels.invalidLogMessageId, g_processSentinels.invalidLogMessageId);
  EXPECT_EQ(ShaderParamSentinels.secondValue, g_processSentinels.secondValue);
}

// A small declaration set of our own, walked through the same operations.
TEST(ShaderParamsTest, OperationsFollowDeclarationOrder) {
  EnsureStartupGlobals();
  ClearShaderParamState();
  ShaderParamDecl decls[] = {
      {"ParticleConstants", 3, 3, 0, 5, 0},  // well known (position 7), kind 3
      {"Program3Extra", 3, 4, 2, 6, 2},      // not well known, kind 4
      {"First", 3, 1, 1, 2, 1},
      {"Second", 3, 1, 1, 3, 1},
      {"ParticleConstants", 4, 5, 0, 9, 0},  // the same name closed again later
  };
  const ShaderParamOp ops[] = {
      {uint8_t(ShaderParamOpKind::DeclareNamed), 0, 0, 0}, {uint8_t(ShaderParamOpKind::AddMember), 4, 0, 0},
      {uint8_t(ShaderParamOpKind::AddMember), 1, 0, 0},    {uint8_t(ShaderParamOpKind::Close), 0, 0, 0},
      {uint8_t(ShaderParamOpKind::DeclareNamed), 1, 0, 0}, {uint8_t(ShaderParamOpKind::AddMember), 3, 0, 0},
      {uint8_t(ShaderParamOpKind::Close), 0, 0, 0},        {uint8_t(ShaderParamOpKind::Declare), 2, 3, 30},
      {uint8_t(ShaderParamOpKind::Declare), 3, 3, 30},     {uint8_t(ShaderParamOpKind::Share), 5, 7, 0},
      {uint8_t(ShaderParamOpKind::Share), 99, 7, 0},       {uint8_t(ShaderParamOpKind::Declare), 2, 3, 500},
  };
  RunShaderParamOps(ops, static_cast<int32_t>(std::size(ops)), decls, 5, nullptr);
  ShaderParamGroup* groups = GetShaderParamGroups();
  EXPECT_EQ(decls[0].size, 5);  // members grew only the current buffer
  EXPECT_EQ(decls[1].size, 5);
  EXPECT_EQ(NamedParamSize[7], 5);  // the close published the grown size
  EXPECT_EQ(NamedParamSlot[7], 5);
  EXPECT_EQ(GroupKind3Slot[3], 5);
  EXPECT_EQ(GroupKind4Slot[3], 6);
  EXPECT_EQ(ShaderParamTable[30], &decls[3]);  // the later one of a position
  EXPECT_EQ(groups[3].count, 5u);              // both, plus the buffers, plus the out-of-table declaration
  EXPECT_EQ(groups[5].count, 1u);
  EXPECT_EQ(groups[5].decls[0], &decls[0]);    // the declaration itself
  // A later close of another buffer of the same name overwrites the entries.
  const ShaderParamOp later[] = {{uint8_t(ShaderParamOpKind::DeclareNamed), 4, 0, 0},
                                 {uint8_t(ShaderParamOpKind::Close), 0, 0, 0}};
  RunShaderParamOps(later, 2, decls, 5, nullptr);
  EXPECT_EQ(NamedParamKind[7], 5);
  EXPECT_EQ(NamedParamSlot[7], 9);
  EXPECT_EQ(GroupKind3Slot[4], 0);  // kind 5 sets neither program slot

  // A group holds 64 declarations; more are refused.
  ShaderParamGroup full;
  for (int32_t i = 0; i < ShaderParamGroupRoom; ++i) EXPECT_TRUE(full.Add(&decls[2]));
  EXPECT_FALSE(full.Add(&decls[2]));

  // Put the program's own declarations back for the other tests.
  ClearShaderParamState();
  RunShaderParamOps(ShaderParamOps, ShaderParamOpCount, ShaderParamDecls, ShaderParamDeclCount, nullptr);
  EXPECT_EQ(ShaderParamTable[7]->name, std::string_view("ParticleConstants"));
}

}  // namespace
}  // namespace engine
