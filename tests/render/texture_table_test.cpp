// The texture table on its own: versions, shapes and the textures' lives.
#include "render/scenedraw/texture_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/validated_device.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;

TEST(TextureTableTest, AVersionGoesUpOnceAndAnotherTextureAtAGoneOnesAddressIsItsOwn) {
  std::unique_ptr<gpu::Device> device = testing::MakeValidatedDevice();
  ASSERT_NE(device, nullptr);
  std::vector<uint8_t> red(4 * 4 * 4, 0), wide(8 * 4 * 4, 0);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  auto pixels = [](const std::vector<uint8_t>& bytes, int32_t width) {
    TextureTable::Pixels p;
    p.width = width;
    p.height = 4;
    p.levels.push_back(TextureTable::Level{bytes.data(), bytes.size()});
    return p;
  };
  {
    TextureTable table(device.get());
    int32_t key = 0;
    const TextureTable::Identity identity{&key, 0};
    auto owner = std::make_shared<int32_t>(1);
    struct Step {
      uint64_t version;
      const std::vector<uint8_t>* bytes;
      int32_t width;
      int64_t sent;  // bytes sent by this step
    };
    const Step steps[] = {{5, &red, 4, 64}, {5, &red, 4, 0}, {6, &red, 4, 64}, {7, &wide, 8, 128}, {0, &red, 4, 64},
                          {0, &red, 4, 64}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.version);
      const int64_t before = table.BytesSent();
      gpu::Image* image = table.Get(identity, step.version, pixels(*step.bytes, step.width), owner);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(device->ImageWidth(image), step.width);
      EXPECT_EQ(table.BytesSent() - before, step.sent);
      EXPECT_EQ(table.Has(identity, step.version), step.version != 0);
      EXPECT_EQ(table.Find(identity), image);
    }
    table.EndFrame();
    EXPECT_EQ(table.Count(), 1);
    // The owner gone, the entry is nothing of a texture at the same address
    // (asked before the frame's end), and goes at the end.
    owner.reset();
    EXPECT_FALSE(table.Has(identity, 0));
    EXPECT_EQ(table.Find(identity), nullptr);
    auto next = std::make_shared<int32_t>(2);
    const int64_t before = table.BytesSent();
    ASSERT_NE(table.Get(identity, 5, pixels(red, 4), next), nullptr);
    EXPECT_EQ(table.BytesSent() - before, 64);
    next.reset();
    table.EndFrame();
    EXPECT_EQ(table.Count(), 0);
    // Unasked for, an entry without an owner goes after UnusedFrames.
    table.Get(identity, 9, pixels(red, 4));
    for (uint64_t f = 0; f < TextureTable::UnusedFrames; ++f) table.EndFrame();
    EXPECT_EQ(table.Count(), 1);
    table.EndFrame();
    EXPECT_EQ(table.Count(), 0);
  }
  testing::ExpectNoValidationMessages(device.get());
}

}  // namespace
}  // namespace engine
