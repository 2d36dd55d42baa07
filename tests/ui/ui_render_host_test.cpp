/*
 * Pins the raw layout of the display and memory records that UiRenderHost applies, and the
 * reference counts it holds on its surface, current object and buffers. Init is run twice to show
 * that a repeat lets go of what the first run took, and Shutdown to show that the host's own count
 * is dropped.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "ui/host/ui_render_host.h"
#include "ui/host/ui_texture.h"

namespace engine {
namespace {

// Reads by byte offset through memcpy, so the check depends on the record's layout and not on its
// field names, and alignment does not matter.
template <class T>
T At(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof(T));
  return value;
}

TEST(UiRenderHost, TheRecordsHoldTheirValuesAtTheirOffsets) {
  UiRenderHost host(1920, 1080);
  ASSERT_TRUE(host.Init());
  const UiDisplayConfig& d = host.AppliedDisplay();
  const uint32_t words[] = {1920, 1080, 1, 540, 2, 960, 540};
  // Seven 4-byte words fill offsets 0 to 27, which puts the float at 28.
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(At<uint32_t>(&d, 4 * i), words[i]) << i;
  EXPECT_EQ(At<float>(&d, 28), UiRenderHost::StageScale);
  EXPECT_EQ(At<uint32_t>(&d, 32), 500u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&d) + 36, UiRenderHost::DisplayConstant, 16), 0);
  // Two neighbouring bytes that are both 1, read as one 16-bit value.
  EXPECT_EQ(At<uint16_t>(&d, 52), 0x101);
  EXPECT_EQ(At<uint8_t>(&d, 54), 1);

  const UiMeshCacheParams& m = host.AppliedMemory();
  const uint64_t longs[] = {0x300000, 0xc00000, 0x300000, 0x400000, 0x200000, 0x40000};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(At<uint64_t>(&m, 8 * i), longs[i]) << i;
  const uint32_t tail[] = {24, 5, 0x2000, 0x4000, 0x1800};
  // The six 8-byte values end at 48, where these five 4-byte ones begin.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(At<uint32_t>(&m, 48 + 4 * i), tail[i]) << i;
  // The mesh cache itself keeps its own cap and list limit.
  EXPECT_EQ(host.meshCache.Params().memoryLimit, 0x1000000u);
  EXPECT_EQ(host.meshCache.Params().listKeepLimit, 0xa00000u);

  // The host's surface has its size; a second initialisation replaces it.
  auto* surface = static_cast<UiSurface*>(host.Surface());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->width, 1920);
  EXPECT_EQ(surface->height, 1080);
  // The test's own count keeps the old surface alive through the second Init, so its address
  // cannot be reused and its count can still be read.
  surface->AddRef();
  ASSERT_TRUE(host.Init());
  EXPECT_NE(host.Surface(), surface);
  EXPECT_EQ(surface->RefCount(), 1) << "the host let go of the old one";
  surface->Release();
}

TEST(UiRenderHost, InitialisationHoldsTheRendererCurrentObjectUntilShutdown) {
  UiRenderHost host(640, 480);
  EXPECT_EQ(host.Current(), nullptr);
  ASSERT_TRUE(host.Init());
  UiObject* current = host.Current();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current, host.CurrentObject().Get()) << "the renderer's own current object";
  EXPECT_EQ(current->RefCount(), 2);  // the renderer's and the host's
  ASSERT_TRUE(host.Init());
  EXPECT_EQ(host.Current(), current);
  EXPECT_EQ(current->RefCount(), 2) << "a second initialisation let go of the first count";
  EXPECT_TRUE(host.Shutdown());
  EXPECT_EQ(host.Current(), nullptr);
  // The pointer is still valid after Shutdown because the renderer keeps its count.
  EXPECT_EQ(current->RefCount(), 1);
}

TEST(UiRenderHost, TheDefaultBufferIsFlaggedAndTheOthersTakeTheirSize) {
  UiRenderHost host(800, 600);
  ASSERT_TRUE(host.CreateDefaultBuffer());
  ASSERT_NE(host.DefaultBuffer(), nullptr);
  EXPECT_EQ(host.DefaultBuffer()->flag, 1u);
  EXPECT_EQ(host.DefaultBuffer()->size[0], 0u);
  UiRenderBuffer* buffer = host.CreateBufferOfSize({320, 200});
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->flag, 0u);
  EXPECT_EQ(buffer->size[1], 200u);
  EXPECT_EQ(buffer->sizeAgain[0], 320u);
  EXPECT_EQ(buffer->Count(), 1);
  // The count from CreateBufferOfSize belongs to the caller, who gives it back before the host
  // shuts down.
  buffer->Release();
  host.Shutdown();
  EXPECT_EQ(host.DefaultBuffer(), nullptr);
}

}  // namespace
}  // namespace engine
