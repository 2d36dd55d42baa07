#include "platform/render/texture_register.h"

#include <gtest/gtest.h>

#include "engine/memory.h"
#include "engine/modules/engine_modules.h"

namespace engine::platform {
namespace {

// A texture is released by its own register only: an owner that releases
// it through another (the one installed after its own went) must neither
// drop a reference nor free it.
TEST(TextureRegisterTest, AReleaseCountsDownItsOwnTexturesAndLeavesAnotherRegistersAlone) {
  TextureRegister own;
  TextureRegister other;
  Texture* texture = own.CreateTexture("shared", 0, 1, nullptr);
  ASSERT_NE(texture, nullptr);
  texture->references = 2;
  other.ReleaseTexture(texture);
  other.ReleaseTexture(nullptr);
  EXPECT_EQ(texture->references, 2);
  EXPECT_FALSE(other.DestroyTexture(texture));
  own.ReleaseTexture(texture);
  EXPECT_EQ(own.FindTexture("shared"), texture);
  own.SelectTexture(texture);
  own.ReleaseTexture(texture);
  EXPECT_EQ(own.FindTexture("shared"), nullptr);
  EXPECT_EQ(own.SelectedTexture(), nullptr);
  EXPECT_EQ(own.TextureCount(), 0);
  EXPECT_EQ(own.TexturesMade(), 1);
  // The defaults are 1 x 1 and no named texture.
  ASSERT_NE(own.DefaultTexture(0), nullptr);
  EXPECT_EQ(own.DefaultTexture(0)->Width(), 1);
  EXPECT_NE(own.DefaultTexture(0)->Pixels(nullptr), nullptr);
}

// The run's register is the texture manager module's: installed from its
// start, and at its end freed with what it still holds and replaced by the
// process's own, so a run leaves no texture behind.
TEST(TextureRegisterTest, TheTextureModuleInstallsTheRunsRegisterAndFreesItAtItsEnd) {
  TextureRegister* before = GetTextureRegister();
  ASSERT_NE(before, nullptr);
  const int64_t liveBefore = GetAllocationStats().liveBlocks;
  ASSERT_TRUE(TextureManagerModule::Init(nullptr));
  TextureRegister* run = GetTextureRegister();
  EXPECT_NE(run, before);
  Texture* kept = run->CreateTexture("left at the end", 0, 1, nullptr);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->SetStorage(1, 8, 8, 1));
  TextureManagerModule::Shutdown(nullptr);
  EXPECT_EQ(GetTextureRegister(), before);
  EXPECT_EQ(GetTextureRegister()->FindTexture("left at the end"), nullptr);
  EXPECT_EQ(GetAllocationStats().liveBlocks, liveBefore);
}

}  // namespace
}  // namespace engine::platform
