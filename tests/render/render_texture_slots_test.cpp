/*
 * Exercises the renderer's render texture slots together with the pool keys they share. Creating a
 * slot makes a texture of the exact size asked for and counts a user on the rounded size key;
 * releasing it undoes both, and the key leaves the pool with its last user. The tests compare the
 * texture register's count with the one taken at their start, which shows leaks without depending
 * on what the fixture made.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {


class RenderTextureSlotsTest : public RenderFixture {
 protected:
  int32_t SizeKeyCount() const { return renderer->renderTextureSlots.sizeKeys.count; }
  int32_t SizeKeyUsers(int32_t i) const { return ArrayAt<SizeKeyEntry>(renderer->renderTextureSlots.sizeKeys, i).users; }
};

TEST_F(RenderTextureSlotsTest, SizesRoundingToOneKeyShareItsPoolEntry) {
  const int32_t textures = platform::GetTextureRegister()->TextureCount();
  // Both sides round up to multiples of 128: 1000 x 600 becomes 1024 x 640, which is already the
  // second slot's size, so one key serves both.
  const int32_t a = renderer->CreateRenderTextureSlot(1000, 600);
  const int32_t b = renderer->CreateRenderTextureSlot(1024, 640);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  const uint64_t key = RenderTargetPool::MakeKey(1024, 640);
  EXPECT_EQ(renderer->GetRenderTextureKey(a), key);
  EXPECT_EQ(renderer->GetRenderTextureKey(b), key);
  ASSERT_EQ(SizeKeyCount(), 1);
  EXPECT_EQ(SizeKeyUsers(0), 2);
  EXPECT_TRUE(journal.Pool()->HasKey(key));
  // Each texture keeps the exact size asked for.
  EXPECT_EQ(renderer->GetRenderTexture(a)->Width(), 1000);
  EXPECT_EQ(renderer->GetRenderTexture(a)->Height(), 600);
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures + 2);

  renderer->ReleaseRenderTextureSlot(a);
  EXPECT_TRUE(journal.Pool()->HasKey(key)) << "one user left";
  // If this repeat lowered the user count again, the key would be gone while b still needs it.
  renderer->ReleaseRenderTextureSlot(a);  // a second release changes nothing
  renderer->ReleaseRenderTextureSlot(b);
  EXPECT_FALSE(journal.Pool()->HasKey(key));
  EXPECT_EQ(SizeKeyCount(), 0);
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures);
  // Each released index is reused once.
  const int32_t c = renderer->CreateRenderTextureSlot(10, 10);
  const int32_t d = renderer->CreateRenderTextureSlot(10, 10);
  const int32_t e = renderer->CreateRenderTextureSlot(10, 10);
  EXPECT_NE(c, d);
  // Slots 0 and 1 were freed above and go to c and d in either order. With no freed index left, e
  // must extend the table to index 2.
  EXPECT_TRUE(c != e && d != e && e == 2) << c << " " << d << " " << e;
}

TEST_F(RenderTextureSlotsTest, KeysRoundUpAndSizesOutOfRangeAreRefused) {
  const struct {
    int32_t width, height, factor;
    uint64_t key;
  } keys[] = {
      {300, 200, 2, RenderTargetPool::MakeKey(640, 512)},
      {1, 1, 1, RenderTargetPool::MakeKey(128, 128)},
      {128, 129, 1, RenderTargetPool::MakeKey(128, 256)},
  };
  // The factor applies before rounding: 300 x 200 at 2 is 600 x 400, which rounds to 640 x 512. An
  // exact 128 stays, while 129 goes up to 256.
  for (const auto& k : keys) {
    const int32_t size[2] = {k.width, k.height};
    EXPECT_EQ(ScaledSizeKey(size, k.factor), k.key) << k.width << "x" << k.height;
  }
  const int32_t refused[][2] = {{0, 10}, {10, 0}, {-4, 10}, {16385, 1}, {1, 16385}};
  for (const auto& size : refused) {
    EXPECT_EQ(renderer->CreateRenderTextureSlot(size[0], size[1]), -1) << size[0] << "x" << size[1];
  }
  EXPECT_EQ(SizeKeyCount(), 0) << "a refused size takes no key";
  EXPECT_EQ(renderer->renderTextureSlots.Count(), 0);
  // 16384 is the largest side accepted; 16385 was refused above.
  EXPECT_GE(renderer->CreateRenderTextureSlot(16384, 1), 0);
  EXPECT_EQ(renderer->GetRenderTexture(7), nullptr);
  // An index without a slot answers with all bits set, since 0 could not be told from a key as
  // clearly as -1 is from an index.
  EXPECT_EQ(renderer->GetRenderTextureKey(-1), ~uint64_t{0});
}

TEST_F(RenderTextureSlotsTest, ReleasingAllDestroysPendingSlotsTextures) {
  const int32_t textures = platform::GetTextureRegister()->TextureCount();
  const int32_t a = renderer->CreateRenderTextureSlot(64, 64);
  const int32_t b = renderer->CreateRenderTextureSlot(300, 64);
  renderer->renderTextureSlots.At(a)->pending = 1;
  renderer->RequestRenderTextureRelease(b);
  // A release pass that meets a pending slot clears the mark and keeps the texture, so the request
  // takes effect in a later pass.
  renderer->renderTextureSlots.At(b)->pending = 1;
  renderer->ReleaseRequestedRenderTextureSlots();
  EXPECT_NE(renderer->GetRenderTexture(b), nullptr) << "pending this frame: released in a later one";
  EXPECT_EQ(renderer->renderTextureSlots.At(b)->pending, 0);
  // Marked again right before the call, to show that releasing everything does not wait for
  // pending slots as the requested release does.
  renderer->renderTextureSlots.At(a)->pending = 1;
  renderer->ReleaseAllRenderTextureSlots();
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures);
  EXPECT_EQ(SizeKeyCount(), 0);
  EXPECT_FALSE(journal.Pool()->HasKey(RenderTargetPool::MakeKey(128, 128)));
}

}  // namespace
}  // namespace engine::testing
